#include "library/dynamics/TSpringNet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/common/RecordingRender.h"

namespace
{
const Vec3 kZero{0, 0, 0};
const Vec3 kNoGravity{0, 9.81f, 0};  // an extra acceleration that cancels gravity

TSpringNode Node(const Vec3& position, float restDistance, const Vec3& velocity = kZero)
{
    return TSpringNode{0.1f, 10.0f, restDistance, kZero, velocity, position};
}

bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The car's antenna: five nodes laid upward from the anchor, linked each to the node before it.
struct Antenna
{
    Antenna()
    {
        const float rest[5] = {0, 0.5f, 0.35f, 0.25f, 0.1f};
        float y = 0.0f;
        for (int32_t i = 0; i < 5; ++i)
        {
            y += rest[i];
            nodes[i] = Node({0, y, 0}, rest[i]);
        }
        const TSpringLink links[4] = {
            {4, 3, 0.1f, 30.0f, 0.99f}, {3, 2, 0.25f, 40.0f, 0.99f}, {2, 1, 0.35f, 50.0f, 0.99f}, {1, 0, 0.5f, 50.0f, 0.99f}};
        for (const TSpringLink& l : links)
            EXPECT_TRUE(net.AddLink(l));
    }
    TSpringNode nodes[5];
    TSpringNet net{TSpringNodeSet{nodes, 5}};
};

struct PairCase
{
    const char* name;
    Vec3 offset;  // node 1 from the anchor; its length is the link's rest length
    Vec3 velocity;  // shared by both nodes
};
void PrintTo(const PairCase& c, std::ostream* os)
{
    *os << c.name;
}

const PairCase kPairCases[] = {
    {"BelowAtRest", {0, -0.5f, 0}, kZero},
    {"SidewaysMoving", {2, 0, 0}, {1, -3, 0.5f}},
    {"SlantedMoving", {0.75f, 1.0f, 0}, {-4, 0, 2}},
};

class SpringPairTest : public ::testing::TestWithParam<PairCase>
{
};

// At rest length with equal velocities a link pushes neither node: the free node moves exactly as an
// unlinked one does, and the anchor gathers no force.
TEST_P(SpringPairTest, RestLengthAndEqualVelocitiesExchangeNoForce)
{
    const PairCase& c = GetParam();
    const float rest = c.offset.Length();
    const Vec3 anchor{1, 2, 3};
    TSpringNode linked[2] = {Node(anchor, 0, c.velocity), Node(anchor + c.offset, rest, c.velocity)};
    TSpringNode free[2] = {linked[0], linked[1]};
    TSpringNet linkedNet(TSpringNodeSet{linked, 2});
    TSpringNet freeNet(TSpringNodeSet{free, 2});
    ASSERT_TRUE(linkedNet.AddLink({1, 0, rest, 50.0f, 0.99f}));

    linkedNet.Step(0.01f, anchor, c.velocity, kNoGravity);
    freeNet.Step(0.01f, anchor, c.velocity, kNoGravity);
    EXPECT_EQ(linked[0].force.x, 0.0f);
    EXPECT_EQ(linked[0].force.y, 0.0f);
    EXPECT_EQ(linked[0].force.z, 0.0f);
    EXPECT_EQ(std::memcmp(&linked[1], &free[1], sizeof(TSpringNode)), 0);
}

INSTANTIATE_TEST_SUITE_P(SpringNet, SpringPairTest, ::testing::ValuesIn(kPairCases),
                         [](const ::testing::TestParamInfo<PairCase>& info) { return info.param.name; });

TEST(SpringNet, StretchedLinkPullsBothEndsTogether)
{
    // Node 1 one unit below a link of rest 0.5: the anchor is pulled down by (1 - 0.5) x 50.
    TSpringNode nodes[2] = {Node({0, 0, 0}, 0), Node({0, -1, 0}, 1)};
    TSpringNet net(TSpringNodeSet{nodes, 2});
    ASSERT_TRUE(net.AddLink({1, 0, 0.5f, 50.0f, 0.0f}));
    net.Step(0.01f, kZero, kZero, kNoGravity);
    EXPECT_FLOAT_EQ(nodes[0].force.y, -25.0f);
    // Node 1 was pulled up (25 x inverse mass 10 x dt) before its distance was restored.
    EXPECT_NEAR(nodes[1].velocity.y, 2.5f, 1e-5f);
    EXPECT_NEAR(nodes[1].position.y, -1.0f, 1e-6f);
}

TEST(SpringNet, EveryNodeEndsItsRestDistanceFromThePrevious)
{
    Antenna a;
    // The anchor swings about while the extra acceleration changes: whatever the forces, the chain's
    // distances hold after every step.
    for (int32_t step = 0; step < 200; ++step)
    {
        const float t = float(step) * 0.02f;
        const Vec3 anchor{std::sin(t * 3.0f), 0.5f * std::cos(t * 5.0f), t};
        const Vec3 velocity{3.0f * std::cos(t * 3.0f), -2.5f * std::sin(t * 5.0f), 1.0f};
        const Vec3 extra{40.0f * std::cos(t), 100.0f, -60.0f * std::sin(t * 2.0f)};
        a.net.Step(0.02f, anchor, velocity, extra);
        for (int32_t j = 1; j < 5; ++j)
        {
            const Vec3 d = a.nodes[j].position - a.nodes[j - 1].position;
            ASSERT_NEAR(d.Length(), a.nodes[j].restDistance, 1e-5f) << "step " << step << " node " << j;
        }
    }
}

TEST(SpringNet, AnchorTakesTheGivenPointAndVelocity)
{
    Antenna a;
    const Vec3 anchor{5, -2, 7}, velocity{1, 2, -3};
    a.net.Step(0.04f, anchor, velocity, kZero);
    EXPECT_EQ(std::memcmp(&a.nodes[0].position, &anchor, sizeof anchor), 0);
    EXPECT_EQ(std::memcmp(&a.nodes[0].velocity, &velocity, sizeof velocity), 0);
    // The chain came along: node 1 is half a unit from the new anchor.
    EXPECT_NEAR((a.nodes[1].position - anchor).Length(), 0.5f, 1e-5f);
}

TEST(SpringNet, ChainHangsDownWithoutExtraAcceleration)
{
    // Laid out sideways, the chain falls under gravity until it hangs below its anchor.
    TSpringNode nodes[3] = {Node({0, 0, 0}, 0), Node({0.5f, 0, 0}, 0.5f), Node({1.0f, 0, 0}, 0.5f)};
    TSpringNet net(TSpringNodeSet{nodes, 3});
    ASSERT_TRUE(net.AddLink({2, 1, 0.5f, 50.0f, 0.99f}));
    ASSERT_TRUE(net.AddLink({1, 0, 0.5f, 50.0f, 0.99f}));
    for (int32_t step = 0; step < 500; ++step)
        net.Step(0.02f, kZero, kZero, kZero);
    for (int32_t j = 1; j < 3; ++j)
    {
        EXPECT_NEAR(nodes[j].position.x, 0.0f, 0.01f) << "node " << j;
        EXPECT_NEAR(nodes[j].position.y, -0.5f * float(j), 1e-4f) << "node " << j;
        EXPECT_EQ(nodes[j].position.z, 0.0f) << "node " << j;
        EXPECT_TRUE(Finite(nodes[j].velocity));
    }
}

TEST(SpringNet, NeverAppendsBeyondItsCapacity)
{
    Antenna a;
    EXPECT_EQ(a.net.m_capacity, 4);
    EXPECT_EQ(a.net.m_linkCount, 4);
    const TSpringLink last = a.net.m_pLinks[3];
    EXPECT_FALSE(a.net.AddLink({1, 2, 9.0f, 9.0f, 9.0f}));
    EXPECT_EQ(a.net.m_linkCount, 4);
    EXPECT_EQ(std::memcmp(&a.net.m_pLinks[3], &last, sizeof last), 0);

    // A single node leaves no room at all; none after Free either.
    TSpringNode one[1] = {Node(kZero, 0)};
    TSpringNet single(TSpringNodeSet{one, 1});
    EXPECT_EQ(single.m_capacity, 0);
    EXPECT_FALSE(single.AddLink({0, 0, 1, 1, 1}));
    a.net.Free();
    EXPECT_EQ(a.net.m_pLinks, nullptr);
    EXPECT_FALSE(a.net.AddLink({1, 0, 1, 1, 1}));
}

TEST(SpringNet, LinkToANodeOutsideTheSetIsRefused)
{
    TSpringNode nodes[3] = {Node(kZero, 0), Node({0, -1, 0}, 1), Node({0, -2, 0}, 1)};
    TSpringNet net(TSpringNodeSet{nodes, 3});
    EXPECT_FALSE(net.AddLink({3, 0, 1, 1, 1}));
    EXPECT_FALSE(net.AddLink({1, -1, 1, 1, 1}));
    EXPECT_EQ(net.m_linkCount, 0);
    EXPECT_TRUE(net.AddLink({2, 1, 1, 1, 1}));
}

TEST(SpringNet, ZeroLengthLinkGivesNoForceAndNoNaN)
{
    // Node 1 sits on the anchor and node 2 on node 1: the links have no direction.
    TSpringNode nodes[3] = {Node(kZero, 0), Node(kZero, 0.5f), Node(kZero, 0.25f)};
    TSpringNet net(TSpringNodeSet{nodes, 3});
    ASSERT_TRUE(net.AddLink({1, 0, 0.5f, 50.0f, 0.99f}));
    ASSERT_TRUE(net.AddLink({2, 1, 0.0f, 50.0f, 0.99f}));
    net.Step(0.02f, kZero, kZero, kNoGravity);
    EXPECT_EQ(nodes[0].force.LengthSq(), 0.0f);
    for (int32_t j = 0; j < 3; ++j)
    {
        EXPECT_TRUE(Finite(nodes[j].position)) << "node " << j;
        EXPECT_TRUE(Finite(nodes[j].velocity)) << "node " << j;
    }
    // Node 1, without any direction, is put back below the anchor; node 2 then lies above it.
    EXPECT_NEAR(nodes[1].position.y, -0.5f, 1e-6f);
    EXPECT_NEAR(nodes[2].position.y, -0.25f, 1e-6f);
    for (int32_t step = 0; step < 50; ++step)
        net.Step(0.02f, kZero, kZero, kZero);
    for (int32_t j = 0; j < 3; ++j)
        EXPECT_TRUE(Finite(nodes[j].position)) << "node " << j;
}

TEST(SpringNet, DrawsTwoStripsPerSegmentAndRestoresTheRenderer)
{
    RecordingRender render;
    render.Initialize(640, 480, 32);
    render.SetState(RSTATE_DEPTHTEST);
    render.SetVertexFormat(VFMT_COUNTED | VFMT_NORMAL);
    render.SetWorldMatrix(rendertest::Translation(3, 0, 0));
    g_pRender = &render;
    const TRenderStatePair pair = render.GetRequestedPair();
    const TRenderMatrixBlock block = render.GetCurrentBlock();

    // In front of the camera at the origin looking down -z, off to the side so no strip is edge-on.
    TSpringNode nodes[3] = {Node({1, 0, -5}, 0), Node({1, 0.5f, -5}, 0.5f), Node({1, 1.0f, -5}, 0.5f)};
    TSpringNet net(TSpringNodeSet{nodes, 3});
    net.Draw();
    render.Flush();
    g_pRender = nullptr;

    ASSERT_EQ(render.polygons.size(), 4u);
    for (const auto& p : render.polygons)
    {
        ASSERT_EQ(p.vertices.size(), 4u);
        EXPECT_EQ(p.state.texture, nullptr);
        EXPECT_EQ(p.state.flags & (RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED), RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED);
        for (const TClipVertex& v : p.vertices)
        {
            EXPECT_EQ(v.colour, 0xFFFF00FFu);
            // Drawn with the identity world matrix: the nodes' x of 1 at depth 5, not moved by 3.
            EXPECT_NEAR(v.x / v.w, 0.2f * render.GetProjectionMatrix()->At(0, 0), 0.05f);
        }
    }
    EXPECT_EQ(render.GetRequestedPair().flags, pair.flags);
    EXPECT_EQ(render.GetRequestedPair().texture, pair.texture);
    EXPECT_EQ(std::memcmp(&render.GetCurrentBlock(), &block, sizeof block), 0);
    EXPECT_EQ(render.GetVertexFormat(), VFMT_COUNTED | VFMT_NORMAL);
    EXPECT_EQ(render.GetStateStackDepth(), 0);
    EXPECT_EQ(render.GetMatrixStackDepth(), 0);
}
}  // namespace
