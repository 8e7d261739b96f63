// Plank bridges: where the planks hang and how they are joined, the chain settling under gravity and
// freezing as a whole, waking when touched, and the assets that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ai/ArticulatedBridge.h"
#include "library/dynamics/TRigidBody.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace
{
// Plank models are a transform node; bodies boxes of 10 x 0.2 x B.
class BridgeTest : public ::testing::Test
{
protected:
    // The dynamics world starts before a bridge is built and the two assets go in first, since
    // each test loads its bridges by these names.
    BridgeTest()
    {
        TDynamics::Init(nullptr, 0.0f);
        THieWriteDesc model;
        Mat34 identity;
        identity.SetIdentity();
        model.matrices = {{identity, ""}};
        model.nodes = {{HNODE_TRANSFORM, 0, -1, -1}};
        m_Assets.Add("plank.hie", hie_WriteDescriptor(model));
        // The vector holds half extents, so a plank's box is 10 x 0.2 x 2. It stays 2 long even
        // where a bridge text gives another B; the cases with B = 5 and 2.5 check placement only
        // and run no steps.
        m_Assets.Add("plank.dcol", dyntest::BodyBlock(50.0f, Vec3{5.0f, 0.1f, 1.0f}));
    }
    ~BridgeTest() override
    {
        TDynamics::Shutdown();
        // Each test's list is a local and is gone before the fixture is destroyed, so a chain
        // still registered here was left behind by a bridge.
        EXPECT_EQ(TArticulatedBody::ArticulatedBodyList.Count(), 0);
    }

    // A bridge asset "<name>" of n planks of length B from start to end.
    void Bridge(const std::string& name, int32_t n, const Vec3& s, const Vec3& e, float B,
                const std::string& body = "plank.dcol")
    {
        char text[256];
        // Three decimals are written, so coordinates finer than 0.001 would be lost; 9.6 and 4.05
        // come through. The field order is model, body, plank count, start, end, plank length.
        std::snprintf(text, sizeof text, "\"plank.hie\" \"%s\" %d %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", body.c_str(),
                      int(n), double(s.x), double(s.y), double(s.z), double(e.x), double(e.y), double(e.z), double(B));
        m_Assets.Add(name, std::string(text));
    }

    // Fixed steps as the tick runs them: the bridge, then the dynamics.
    static void Run(ArticulatedBridgeList& list, int32_t steps)
    {
        for (int32_t i = 0; i < steps; ++i)
        {
            // A step of 0.04 s makes 25 steps one second. Bodies outside the bridge, such as the
            // load, are not stepped here and need their own Step call.
            list.Step(0.04f);
            TDynamics::Step(0.04f);
        }
        list.Interpolate(0.04f, 1.0f);
    }

    dyntest::AssetFolder m_Assets;
};

struct PlacementCase
{
    const char* what;
    int32_t n;
    Vec3 start, end;
    // Plank i hangs at (i + 0.5) x B, except the last, which hangs at L - B/2. With B = 2 and L =
    // 9.6 that gives 1, 3, 5, 7 and then 8.6 instead of 9. A single plank follows the rule for the
    // last: L = 6 gives 5.
    float B;
    // Distances of the plank centres from the start along the heading.
    std::vector<float> along;
    Vec3 heading;
};

TEST_F(BridgeTest, PlanksHangFromTheStartAndTheLastMeetsTheEnd)
{
    // A span of 0.05 counts as none: the heading falls back to +z and the last plank lands at 0 -
    // 1 = -1, behind the start. In the turned case (6, 0, 8) has length 10, so the heading is
    // (0.6, 0, 0.8) and the last centre lies at 10 - 2.5 = 7.5.
    const PlacementCase cases[] = {
        {"n x B shorter than L", 4, {0, 2, 0}, {0, 2, 10}, 2.0f, {1, 3, 5, 9}, {0, 0, 1}},
        {"n x B longer than L", 5, {0, 2, 0}, {0, 2, 9.6f}, 2.0f, {1, 3, 5, 7, 8.6f}, {0, 0, 1}},
        {"one plank", 1, {0, 0, 0}, {0, 0, 6}, 2.0f, {5}, {0, 0, 1}},
        {"start and end coincide", 3, {4, 1, 4}, {4, 1, 4.05f}, 2.0f, {1, 3, -1}, {0, 0, 1}},
        {"turned heading", 2, {0, 0, 0}, {6, 0, 8}, 5.0f, {2.5f, 7.5f}, {0.6f, 0, 0.8f}},
        {"sloping", 2, {0, 0, 0}, {0, 3, 4}, 2.5f, {1.25f, 3.75f}, {0, 0.6f, 0.8f}},
    };
    for (const PlacementCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bridge("b.txt", c.n, c.start, c.end, c.B);
        m_Assets.Add("list.txt", std::string("1 \"b.txt\"\n"));
        ArticulatedBridgeList list("list.txt");
        ASSERT_EQ(list.GetCount(), 1);
        const ArticulatedBridge& bridge = *list.GetBridge(0);
        ASSERT_EQ(bridge.GetPlankCount(), c.n);
        EXPECT_EQ(list.CountPlanks(), c.n);
        // Two world hinges at each end and two between each pair of neighbours.
        EXPECT_EQ(bridge.GetJoints().m_count, 2 * c.n + 2);
        for (int32_t i = 0; i < c.n; ++i)
        {
            const TRigidBody* body = bridge.GetPlankBody(i);
            // The centres follow the full heading, slope included, while the planks themselves
            // stay level. The sloping case puts plank 0 at y = 1.25 x 0.6 = 0.75.
            const Vec3 want = c.start + c.heading * c.along[size_t(i)];
            EXPECT_NEAR(body->m_pose.pos.x, want.x, 1e-4f) << "plank " << i;
            EXPECT_NEAR(body->m_pose.pos.y, want.y, 1e-4f) << "plank " << i;
            EXPECT_NEAR(body->m_pose.pos.z, want.z, 1e-4f) << "plank " << i;
            // Level whatever the slope: the plank's z is the heading flattened.
            Vec3 z;
            body->m_pose.Rotate(&z, Vec3{0, 0, 1});
            const float flat = std::sqrt(c.heading.x * c.heading.x + c.heading.z * c.heading.z);
            EXPECT_NEAR(z.x, c.heading.x / flat, 1e-4f);
            EXPECT_NEAR(z.y, 0.0f, 1e-4f);
            EXPECT_NEAR(z.z, c.heading.z / flat, 1e-4f);
            EXPECT_TRUE(body->IsSimulated());
            EXPECT_FALSE(body->InWorldCollision());
            // Only the first plank is entered for body collision. The others take part as its
            // children, which the parent and flag checks below confirm.
            EXPECT_EQ(body->InBodyCollision(), i == 0);
            if (i > 0)
            {
                EXPECT_EQ(body->m_pParent, bridge.GetPlankBody(0));
                // Plank 0 is the parent and not among its own children, so plank i has the child
                // flag at i - 1.
                EXPECT_EQ(bridge.GetPlankBody(0)->m_pChildFlags[i - 1], RB_CHILD_COLLIDES);
            }
        }
        // The first world hinges hold the start edge where the first plank's corners are.
        const TConstraint* first = bridge.GetJoints().m_pHead->joint;
        Vec3 corner;
        // This is the corner at the plank's near edge, half of the width of 10 to the side and B/2
        // back. For the single plank it lies at 5 - 1 = 4 along the span, not at the start point,
        // and the hinge is expected there too.
        bridge.GetPlankBody(0)->m_pose.TransformPoint(&corner, Vec3{-5.0f, 0.0f, -0.5f * c.B});
        // Without a second body the hinge ties the plank to the world, so its B anchor can be
        // compared with a world position.
        EXPECT_EQ(first->m_pBodyB, nullptr);
        EXPECT_NEAR((first->m_anchorB - corner).Length(), 0.0f, 1e-4f);
    }
}

TEST_F(BridgeTest, SagsAndSettlesIntoOneFrozenChain)
{
    // Five planks of 2 make 10 over a span of 9.6; the spare 0.4 is what lets the chain sag.
    Bridge("b.txt", 5, {0, 2, 0}, {0, 2, 9.6f}, 2.0f);
    m_Assets.Add("list.txt", std::string("1 \"b.txt\"\n"));
    ArticulatedBridgeList list("list.txt");
    ArticulatedBridge& bridge = *list.GetBridge(0);
    Run(list, 25);
    EXPECT_FALSE(list.IsFrozen());
    // The middle hangs lower than the ends, which the hinges hold near the banks.
    EXPECT_LT(list.GetLowestY(), 2.0f - 0.01f);
    EXPECT_NEAR(bridge.GetPlankBody(0)->m_pose.pos.y, 2.0f, 0.2f);
    int32_t steps = 25;
    // The cap of 1000 steps, or 40 s, ends the loop if the chain never comes to rest, and the
    // assertion after it then reports the failure.
    while (!list.IsFrozen() && steps < 1000)
    {
        Run(list, 1);
        ++steps;
    }
    ASSERT_TRUE(list.IsFrozen()) << "still moving after " << steps << " steps";
    EXPECT_LT(list.GetLowestY(), 2.0f - 0.01f);
    for (int32_t i = 0; i < 5; ++i)
    {
        // Freezing acts on the whole chain: every plank leaves the simulation and its rest timer
        // goes back to zero, so that a later wake starts counting afresh.
        EXPECT_FALSE(bridge.GetPlankBody(i)->IsSimulated());
        EXPECT_EQ(bridge.GetPlankBody(i)->m_restTime, 0.0f);
    }
}

TEST_F(BridgeTest, ALoadWakesItSagsItAndWhenGoneItSleepsAgain)
{
    Bridge("b.txt", 5, {0, 2, 0}, {0, 2, 9.6f}, 2.0f);
    m_Assets.Add("list.txt", std::string("1 \"b.txt\"\n"));
    ArticulatedBridgeList list("list.txt");
    int32_t steps = 0;
    // The chain has to be at rest before the load is dropped, so that the empty shape measured
    // below is the settled one.
    while (!list.IsFrozen() && steps < 1000)
    {
        Run(list, 1);
        ++steps;
    }
    ASSERT_TRUE(list.IsFrozen());
    const float empty = list.GetLowestY();

    // A car's weight dropped on the middle plank.
    std::unique_ptr<TRigidBody> load(dyntest::MakeBody(1200.0f, Vec3{0.8f, 0.5f, 0.8f}));
    Pose pose;
    pose.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
    // Above the middle of the span, 9.6 / 2 = 4.8. The box's underside starts at 2.8 - 0.5 = 2.3,
    // clear of an unsagged plank's top at 2.1, so it falls onto the planks and does not start
    // inside them.
    pose.pos = Vec3{0.0f, 2.8f, 4.8f};
    load->SetPose(pose);
    load->Activate();
    for (int32_t i = 0; i < 40; ++i)
    {
        // The load belongs to no bridge, so it is stepped by hand, ahead of the bridge and the
        // dynamics.
        load->Step(0.04f);
        Run(list, 1);
    }
    EXPECT_FALSE(list.IsFrozen());
    EXPECT_LT(list.GetLowestY(), empty - 0.05f);
    EXPECT_GT(load->m_pose.pos.y, 1.0f) << "the load went through the planks";

    // Destroying the body takes the weight off; the chain must then settle again without outside
    // help.
    load.reset();
    steps = 0;
    while (!list.IsFrozen() && steps < 1000)
    {
        Run(list, 1);
        ++steps;
    }
    EXPECT_TRUE(list.IsFrozen()) << "still moving " << steps << " steps after the load went";
    // It sleeps where it came to rest, near its empty shape.
    EXPECT_NEAR(list.GetLowestY(), empty, 0.15f);
}

TEST_F(BridgeTest, StillForASecondEveryPlankFreezesAndMotionIsDamped)
{
    Bridge("b.txt", 3, {0, 2, 0}, {0, 2, 6}, 2.0f);
    m_Assets.Add("list.txt", std::string("1 \"b.txt\"\n"));
    ArticulatedBridgeList list("list.txt");
    ArticulatedBridge& bridge = *list.GetBridge(0);
    // The timers are set by hand and only the list is stepped, so the outcome depends on these
    // three values and not on how the chain happens to move.
    const auto rest = [&](float a, float b, float c) {
        bridge.GetPlankBody(0)->m_restTime = a;
        bridge.GetPlankBody(1)->m_restTime = b;
        bridge.GetPlankBody(2)->m_restTime = c;
    };
    // One plank not yet still for a second keeps the chain awake; the others' timers stop at 1.
    rest(1.5f, 3.0f, 0.5f);
    list.Step(0.04f);
    EXPECT_FALSE(list.IsFrozen());
    EXPECT_EQ(bridge.GetPlankBody(0)->m_restTime, 1.0f);
    EXPECT_EQ(bridge.GetPlankBody(1)->m_restTime, 1.0f);
    EXPECT_EQ(bridge.GetPlankBody(2)->m_restTime, 0.5f);
    // Exactly a second is not past it.
    rest(1.0f, 1.2f, 1.2f);
    list.Step(0.04f);
    EXPECT_FALSE(list.IsFrozen());
    rest(1.01f, 1.2f, 1.2f);
    list.Step(0.04f);
    EXPECT_TRUE(list.IsFrozen());
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(bridge.GetPlankBody(i)->m_restTime, 0.0f);

    // Woken, a plank's motion loses exp(-dt) a step besides the body's own drag.
    TRigidBody* middle = bridge.GetPlankBody(1);
    // The freeze has just zeroed the timers, so the next step cannot put the chain back to sleep
    // at once.
    middle->Wake();
    middle->m_velocity = Vec3{2.0f, 0.0f, 0.0f};
    middle->m_angularVelocity = Vec3{0.0f, 0.0f, 1.0f};
    list.Step(0.04f);
    EXPECT_FALSE(list.IsFrozen());
    // The two factors give 2 x exp(-0.0408), about 1.920. The dynamics is not stepped here, so
    // both losses come from the list's own step.
    EXPECT_NEAR(middle->m_velocity.x, 2.0f * std::exp(-0.04f) * std::exp(-0.02f * 0.04f), 1e-4f);
    // Only an upper bound, about 0.961: the spin must lose at least the chain's damping, and the
    // body may take more.
    EXPECT_LT(middle->m_angularVelocity.z, std::exp(-0.04f) + 1e-5f);
}

TEST_F(BridgeTest, AnEmptyNameIsAnEmptyList)
{
    ArticulatedBridgeList list("");
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.CountPlanks(), 0);
    // With no plank to wait for, the list counts as frozen, so a loop that waits for rest ends at
    // once.
    EXPECT_TRUE(list.IsFrozen());
    list.Step(0.04f);
    list.Draw();
}

TEST_F(BridgeTest, DamagedAssetsAreFatalAndLeaveNoJoints)
{
    // The sound bridge is listed ahead of a damaged one in two cases, so that a finished bridge
    // exists when the loading fails and has to be released as well.
    Bridge("good.txt", 2, {0, 0, 0}, {0, 0, 4}, 2.0f);
    Bridge("none.txt", 0, {0, 0, 0}, {0, 0, 4}, 2.0f);
    Bridge("negative.txt", -3, {0, 0, 0}, {0, 0, 4}, 2.0f);
    Bridge("huge.txt", 1001, {0, 0, 0}, {0, 0, 4}, 2.0f);
    Bridge("nobody.txt", 2, {0, 0, 0}, {0, 0, 4}, 2.0f, "gone.dcol");
    // No names follow the count, and the expected error is the count itself: it is refused before
    // a bridge is looked up.
    m_Assets.Add("overfull.txt", std::string("257\n"));
    m_Assets.Add("negcount.txt", std::string("-1\n"));
    const struct
    {
        std::string list;
        std::string error;
    } cases[] = {
        {"missing.txt", "Unable to retrieve asset: missing.txt"},
        {"1 \"gone.txt\"", "Unable to retrieve asset: gone.txt"},
        {"2 \"good.txt\" \"nobody.txt\"", "Unable to retrieve asset: gone.dcol"},
        {"2 \"good.txt\" \"none.txt\"", "none.txt\": plank count 0"},
        {"1 \"negative.txt\"", "negative.txt\": plank count -3"},
        {"1 \"huge.txt\"", "huge.txt\": plank count 1001"},
        {"overfull.txt", "bridge count 257"},
        {"negcount.txt", "bridge count -1"},
    };
    // Taken before the first case, so a body or model that outlives a refused list shows up as a
    // difference.
    const int32_t bodies = TRigidBody::GetLiveCount();
    const int32_t models = THierarchy::GetLiveCount();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.list);
        std::string name = c.list;
        // An entry with a quote in it is the text of a list and is stored under a name first; one
        // without is already an asset name.
        if (c.list.find('"') != std::string::npos)
        {
            m_Assets.Add("l.txt", c.list + "\n");
            name = "l.txt";
        }
        const std::string error = ErrorOf([&] { ArticulatedBridgeList list(name.c_str()); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(TArticulatedBody::ArticulatedBodyList.Count(), 0);
        EXPECT_EQ(TRigidBody::GetLiveCount(), bodies);
        EXPECT_EQ(THierarchy::GetLiveCount(), models);
        dyntest::ExpectWorldEmpty();
    }
}
}  // namespace
