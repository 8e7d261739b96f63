// The pedestrians' navigation network on small hand-made graphs: link limits, the weighted choice
// with its reluctant way back, pass-through and end nodes, crossings that wait for the lights, the
// spreading of invisible waiters, the link tree's nearest queries, placing and spreading walkers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/PedNav.h"
#include "ai/Pedestrian.h"
#include "ai/TAIPath.h"
#include "library/foundation/Random.h"
#include "library/math/Geometry.h"
#include "library/scene/THierarchy.h"
#include "tests/ai/PathFiles.h"

namespace
{
// A bare walker in use at a point: no model, no body, just the fields the network reads.
std::unique_ptr<Pedestrian> Walker(const Vec3& at, bool visible = true)
{
    auto p = std::make_unique<Pedestrian>();
    p->m_bActive = 1;
    p->m_bVisible = visible;
    p->m_ModelFrame.pos = at;
    p->m_iState = PED_STATE_WALK;
    return p;
}

float DistanceXZ(const Vec3& a, const Vec3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// The target a walker sent along a link gets lies within a quarter of the node's width of its end
// (the sideways spread), on one side only.
void ExpectTargetNear(const Pedestrian& p, const PedNavNode& end, float spread)
{
    EXPECT_LE(DistanceXZ(p.m_Target, end.m_Position), spread + 1e-4f);
    EXPECT_TRUE(p.m_bFollowTarget);
}
}  // namespace

TEST(PedNavNode, RefusesRepeatedLinksAndAnEleventh)
{
    PedNavNode node;
    EXPECT_FLOAT_EQ(node.m_fWidth, 2.0f);
    PedNavNode targets[PED_NAV_MAX_LINKS + 1];
    for (int32_t i = 0; i < PED_NAV_MAX_LINKS; ++i)
        EXPECT_EQ(node.AddLink(&targets[i], i - 1), &targets[i]);
    EXPECT_EQ(node.AddLink(&targets[PED_NAV_MAX_LINKS], -1), nullptr);
    EXPECT_EQ(node.m_iLinkCount, PED_NAV_MAX_LINKS);

    PedNavNode other;
    other.AddLink(&targets[0], 4);
    EXPECT_EQ(other.AddLink(&targets[0], -1), nullptr);
    EXPECT_EQ(other.m_iLinkCount, 1);
    EXPECT_EQ(other.m_Links[0].m_iRoadIntersection, 4);
    EXPECT_FLOAT_EQ(other.m_Links[0].m_fWeight, 1.0f);

    for (int32_t index : {-1, 1, 10})
        EXPECT_EQ(other.GetLinkTarget(index), nullptr) << index;
    EXPECT_EQ(other.GetLinkTarget(0), &targets[0]);

    // A copy takes links and kind, never the place.
    node.SetKind(PED_NODE_END);
    node.m_Position = Vec3{1, 2, 3};
    PedNavNode copy;
    copy.CopyFrom(node);
    EXPECT_EQ(copy.m_iLinkCount, PED_NAV_MAX_LINKS);
    EXPECT_EQ(copy.GetLinkTarget(9), &targets[9]);
    EXPECT_EQ(copy.GetKind(), PED_NODE_END);
    EXPECT_FLOAT_EQ(copy.m_Position.x, 0.0f);
}

TEST(PedNavChoice, TheWayBackIsTakenOnlyWhenNothingElseIs)
{
    struct Case
    {
        const char* name;
        std::vector<float> weights;
        int32_t back;  // the link that leads to the previous node, -1 none
        int32_t expected;
    };
    const Case cases[] = {
        {"only the way back", {1.0f}, 0, 0},
        {"way back at link 3 of 4, the others of no weight", {0.0f, 0.0f, 0.0f, 5.0f}, 3, 3},
        {"one weighted among none", {0.0f, 2.0f, 0.0f}, -1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PedNavNode here, prev;
        here.m_Position = Vec3{0, 0, 0};
        std::vector<std::unique_ptr<PedNavNode>> ends;
        for (size_t i = 0; i < c.weights.size(); ++i)
        {
            PedNavNode* to = &prev;
            if (int32_t(i) != c.back)
            {
                ends.push_back(std::make_unique<PedNavNode>());
                to = ends.back().get();
            }
            to->m_Position = Vec3{10.0f * std::cos(float(i)), 0.0f, 10.0f * std::sin(float(i))};
            ASSERT_NE(here.AddLink(to, -1), nullptr);
            here.m_Links[i].m_fWeight = c.weights[i];
        }
        // Whatever the draw, including the first and the last numbers the generator gives.
        for (uint32_t seed : {1u, 7u, 12345u, 99991u})
        {
            rnd_Seed(seed);
            for (int32_t draw = 0; draw < 50; ++draw)
            {
                auto p = Walker(here.m_Position);
                ASSERT_TRUE(here.ChooseNext(p.get(), &prev));
                EXPECT_EQ(p->m_iNavLink, c.expected);
                EXPECT_EQ(p->m_pNavNode, &here);
                EXPECT_EQ(p->m_iState, PED_STATE_WALK);
                ExpectTargetNear(*p, *here.m_Links[c.expected].m_pTarget, here.m_fWidth * 0.25f * std::sqrt(2.0f));
            }
        }
    }

    // Weights 1 and 3 share the draws a quarter to three quarters.
    PedNavNode here, a, b;
    a.m_Position = Vec3{10, 0, 0};
    b.m_Position = Vec3{0, 0, 10};
    here.AddLink(&a, -1);
    here.AddLink(&b, -1);
    here.m_Links[1].m_fWeight = 3.0f;
    rnd_Seed(5);
    int32_t second = 0;
    const int32_t draws = 4000;
    for (int32_t i = 0; i < draws; ++i)
    {
        auto p = Walker(Vec3{0, 0, 0});
        ASSERT_TRUE(here.ChooseNext(p.get(), nullptr));
        second += p->m_iNavLink == 1;
    }
    EXPECT_NEAR(float(second) / float(draws), 0.75f, 0.03f);

    // A node that leads nowhere sends nobody.
    PedNavNode dead;
    auto p = Walker(Vec3{0, 0, 0});
    EXPECT_FALSE(dead.ChooseNext(p.get(), nullptr));
    EXPECT_EQ(p->m_pNavNode, nullptr);
}

TEST(PedNavChoice, APassThroughNodeHoldsNobody)
{
    PedNavNode a, pass, c, d;
    a.m_Position = Vec3{0, 0, 0};
    pass.m_Position = Vec3{10, 0, 0};
    c.m_Position = Vec3{20, 0, 0};
    d.m_Position = Vec3{10, 0, 10};
    pass.SetKind(PED_NODE_PASS_THROUGH);
    a.AddLink(&pass, -1);
    pass.AddLink(&a, -1);
    pass.AddLink(&c, -1);
    rnd_Seed(3);
    for (int32_t i = 0; i < 20; ++i)
    {
        auto p = Walker(a.m_Position);
        ASSERT_TRUE(a.ChooseNext(p.get(), nullptr));
        // It chose again at the pass-through node, and not the way back: it walks on to c.
        EXPECT_EQ(p->m_pNavNode, &pass);
        EXPECT_EQ(pass.GetLinkTarget(p->m_iNavLink), &c);
        ExpectTargetNear(*p, c, pass.m_fWidth * 0.25f * std::sqrt(2.0f));
    }

    // One that leads nowhere stops the choice before it.
    PedNavNode e, blind;
    blind.SetKind(PED_NODE_PASS_THROUGH);
    blind.m_Position = Vec3{5, 0, 0};
    e.AddLink(&blind, -1);
    auto p = Walker(e.m_Position);
    EXPECT_FALSE(e.ChooseNext(p.get(), nullptr));

    // Two that only lead to each other (a damaged node file can make them) end the choice too.
    PedNavNode f, ring1, ring2;
    ring1.SetKind(PED_NODE_PASS_THROUGH);
    ring2.SetKind(PED_NODE_PASS_THROUGH);
    f.AddLink(&ring1, -1);
    ring1.AddLink(&ring2, -1);
    ring2.AddLink(&ring1, -1);
    auto q = Walker(f.m_Position);
    EXPECT_FALSE(f.ChooseNext(q.get(), nullptr));
}

TEST(PedNavWalk, ANewcomerIsBroughtInAtTheNode)
{
    PedNavNode here, there;
    here.m_Position = Vec3{3, 1.5f, 4};
    there.m_Position = Vec3{13, 1.5f, 4};
    here.AddLink(&there, -1);
    auto p = Walker(Vec3{0, 0, 0});
    p->m_bActive = 0;
    ASSERT_TRUE(here.ChooseNext(p.get(), nullptr));
    EXPECT_TRUE(p->m_bActive);
    EXPECT_FLOAT_EQ(p->GetPosition().x, 3.0f);
    EXPECT_FLOAT_EQ(p->GetPosition().z, 4.0f);
    // Heading for the target, which lies beside the link's end.
    EXPECT_GT(p->m_Heading.x, 0.99f);

    // One in use only takes the node's height.
    auto q = Walker(Vec3{2, 0, 4});
    ASSERT_TRUE(here.ChooseNext(q.get(), nullptr));
    EXPECT_FLOAT_EQ(q->GetPosition().x, 2.0f);
    EXPECT_FLOAT_EQ(q->GetPosition().y, 1.5f);
}

TEST(PedNavWalk, AnEndNodeTakesTheWalkerOffAndDistributingBringsItBack)
{
    PedNavNetwork net;
    net.Init(0, nullptr, nullptr);
    PedNavNode* a = net.AddNode(Vec3{0, 0, 0}, 0, 0);
    PedNavNode* end = net.AddNode(Vec3{10, 0, 0}, PED_NODE_END, 0);
    PedNavNode* b = net.AddNode(Vec3{0, 0, 10}, 0, 0);
    a->AddLink(end, -1);
    a->AddLink(b, -1);
    b->AddLink(a, -1);
    net.BuildTree();

    auto p = Walker(Vec3{9.9f, 0, 0.1f});
    ASSERT_TRUE(a->StartWalk(p.get(), end));
    EXPECT_EQ(p->m_iNavLink, 0);
    EXPECT_LE(DistanceXZ(p->m_Target, end->m_Position), a->m_fWidth * 0.5f * std::sqrt(2.0f));
    // At the target: the end node takes it off the network.
    p->m_Target = p->GetPosition();
    a->StepPed(p.get(), 0.2f);
    EXPECT_FALSE(p->m_bActive);

    Pedestrian* peds[] = {p.get()};
    net.SetPeds(peds, 1);
    rnd_Seed(11);
    net.DistributePeds();
    EXPECT_TRUE(p->m_bActive);
    EXPECT_EQ(p->m_iBehaviour, PED_BEHAVIOUR_PATH_FOLLOWER);
    EXPECT_EQ(p->m_iState, PED_STATE_WALK);
    ASSERT_NE(p->m_pNavNode, nullptr);
    const PedNavNode* from = p->m_pNavNode;
    const PedNavNode* to = from->GetLinkTarget(p->m_iNavLink);
    ASSERT_NE(to, nullptr);
    Vec3 closest;
    EXPECT_LT(geom_ClosestPointOnSegment(from->m_Position, to->m_Position, p->GetPosition(), &closest), 1e-6f);
}

TEST(PedNavWalk, DistributingSpreadsWalkersByLinkLength)
{
    PedNavNetwork net;
    net.Init(0, nullptr, nullptr);
    PedNavNode* a = net.AddNode(Vec3{0, 0, 0}, 0, 0);
    PedNavNode* b = net.AddNode(Vec3{10, 0, 0}, 0, 0);
    PedNavNode* c = net.AddNode(Vec3{10, 0, 30}, 0, 0);
    PedNavNode* lonely = net.AddNode(Vec3{50, 0, 50}, 0, 0);
    a->AddLink(b, -1);  // 10 long
    b->AddLink(c, -1);  // 30 long; c leads nowhere
    (void)lonely;
    net.BuildTree();
    std::vector<std::unique_ptr<Pedestrian>> crowd;
    std::vector<Pedestrian*> peds;
    for (int32_t i = 0; i < 400; ++i)
    {
        crowd.push_back(Walker(Vec3{0, 0, 0}));
        crowd.back()->m_bActive = 0;
        peds.push_back(crowd.back().get());
    }
    // One already in use is left where it is.
    crowd[0]->m_bActive = 1;
    crowd[0]->m_ModelFrame.pos = Vec3{-7, 0, -7};
    net.SetPeds(peds.data(), int32_t(peds.size()));
    rnd_Seed(2);
    net.DistributePeds();
    EXPECT_FLOAT_EQ(crowd[0]->GetPosition().x, -7.0f);
    int32_t onShort = 0;
    for (size_t i = 1; i < crowd.size(); ++i)
    {
        const Pedestrian& p = *crowd[i];
        ASSERT_TRUE(p.m_bActive);
        const Vec3 at = p.GetPosition();
        if (p.m_pNavNode == a)
        {
            ++onShort;
            EXPECT_NEAR(at.z, 0.0f, 1e-5f);
        }
        else
        {
            EXPECT_EQ(p.m_pNavNode, b);
            EXPECT_NEAR(at.x, 10.0f, 1e-5f);
        }
        EXPECT_EQ(p.m_iState, PED_STATE_WALK);
    }
    EXPECT_NEAR(float(onShort) / float(crowd.size() - 1), 0.25f, 0.06f);
}

TEST(PedNavWalk, TurningBackWalksTheLinkTheOtherWay)
{
    PedNavNode a, b, c, blind;
    a.m_Position = Vec3{0, 0, 0};
    b.m_Position = Vec3{10, 0, 0};
    c.m_Position = Vec3{10, 0, 10};
    a.AddLink(&b, -1);
    a.AddLink(&blind, -1);
    b.AddLink(&c, -1);
    b.AddLink(&a, -1);
    c.AddLink(&a, -1);
    c.AddLink(&b, -1);
    c.AddLink(&blind, -1);

    auto p = Walker(Vec3{5, 0, 0});
    ASSERT_TRUE(a.StartWalk(p.get(), &b));
    EXPECT_EQ(PedNavNode::TurnBack(p.get()), 1);
    EXPECT_EQ(p->m_pNavNode, &b);
    EXPECT_EQ(b.GetLinkTarget(p->m_iNavLink), &a);
    EXPECT_LT(p->m_Heading.x, -0.9f);

    // Towards a node with no way back: it goes on, and the count of that node's links comes back.
    auto q = Walker(Vec3{0, 0, 5});
    ASSERT_TRUE(c.StartWalk(q.get(), &a));
    EXPECT_EQ(PedNavNode::TurnBack(q.get()), 2);
    EXPECT_EQ(q->m_pNavNode, &c);
    // Towards a node without links: nothing.
    auto r = Walker(Vec3{0, 0, 0});
    ASSERT_TRUE(a.StartWalk(r.get(), &blind));
    EXPECT_EQ(PedNavNode::TurnBack(r.get()), 0);
    // A node it does not link to is no walk.
    EXPECT_FALSE(blind.StartWalk(r.get(), &a));
    EXPECT_FALSE(a.StartWalk(r.get(), &c));
}

TEST(PedNavCrossing, AnInvisibleWaiterIsSpreadTwoApart)
{
    PedNavNode kerb;
    auto first = Walker(Vec3{0, 0, 0});
    ASSERT_TRUE(kerb.AddOccupant(first.get(), 0));

    struct Case
    {
        bool visible;
        float expectedX;
    };
    // Each invisible newcomer at the same spot steps back one heading at a time until it stands 2.0
    // from every waiter; a visible one stays where it is seen.
    const Case cases[] = {{false, -2.0f}, {false, -4.0f}, {true, 0.0f}, {false, -6.0f}};
    std::vector<std::unique_ptr<Pedestrian>> kept;
    for (const Case& c : cases)
    {
        auto p = Walker(Vec3{0, 0, 0}, c.visible);
        p->m_Heading = Vec3{1, 0, 0};
        ASSERT_TRUE(kerb.AddOccupant(p.get(), 0));
        EXPECT_FLOAT_EQ(p->GetPosition().x, c.expectedX);
        kept.push_back(std::move(p));
    }
    EXPECT_EQ(kerb.m_iOccupantCount, 5);

    // One that cannot move away gives up after a hundred tries and is put back.
    auto stuck = Walker(Vec3{0, 0, 0}, false);
    stuck->m_Heading = Vec3{0, 0, 0};
    EXPECT_FALSE(kerb.AddOccupant(stuck.get(), 0));
    EXPECT_FLOAT_EQ(stuck->GetPosition().x, 0.0f);
    EXPECT_EQ(kerb.m_iOccupantCount, 5);

    // The list holds twenty.
    while (kerb.m_iOccupantCount < PED_NAV_MAX_OCCUPANTS)
        ASSERT_TRUE(kerb.AddOccupant(first.get(), 0));
    EXPECT_FALSE(kerb.AddOccupant(first.get(), 0));
    kerb.ClearOccupants();
    EXPECT_EQ(kerb.m_iOccupantCount, 0);
}

class PedNavLightsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A road along x through the origin under one set of lights: intersection 0.
        TAIPathWriteSpec spec;
        spec.sections.push_back(PathSection({{-10, 0, 0}, {0, 0, 0}}));
        spec.sections.push_back(PathSection({{0, 0, 0}, {10, 0, 0}}));
        spec.intersections.push_back({Vec3{0, 0, 0}, 4.0f, 0.0f, 2, 0});
        spec.subIntersections.push_back({0, 2});
        spec.sections[1].subIntersection = 0;
        const std::string name = WritePathFiles(m_Folders, spec, "crossing");
        MountPathFiles();
        m_pPath = std::make_unique<TAIPath>(name.c_str(), 0, false, 4);
        m_pLight = m_pPath->GetGraph(1).m_pSubIntersection->m_pParent;
    }
    // Phase 0 with more than 7 s left lets pedestrians over.
    void Green()
    {
        m_pLight->SetFieldInt(3, 0);
        m_pLight->SetFieldFloat(1, 8.0f);
    }
    void Red() { m_pLight->SetFieldInt(3, 1); }

    TestGameFolders m_Folders{"bkn_pednav"};
    std::unique_ptr<TAIPath> m_pPath;
    THierarchyNode* m_pLight = nullptr;
};

TEST_F(PedNavLightsTest, RedHoldsWalkersAtTheKerbAndGreenReleasesThemTogether)
{
    ASSERT_EQ(m_pPath->NearestIntersection(Vec3{0, 0, 5}), 0);
    PedNavNetwork net;
    std::unique_ptr<Pedestrian> crowd[3] = {Walker(Vec3{0, 0, 5}), Walker(Vec3{0.5f, 0, 5}), Walker(Vec3{-9, 0, 20})};
    Pedestrian* peds[] = {crowd[0].get(), crowd[1].get(), crowd[2].get()};
    net.Init(3, peds, m_pPath.get());
    EXPECT_EQ(ped_GetNavAIPath(), m_pPath.get());
    PedNavNode* near = net.AddNode(Vec3{0, 0, 5}, 0, 0);
    PedNavNode* far = net.AddNode(Vec3{0, 0, -5}, 0, 0);
    PedNavNode* away = net.AddNode(Vec3{-10, 0, 20}, 0, 0);
    near->AddLink(far, 0);
    far->AddLink(near, 0);
    away->AddLink(near, -1);
    net.BuildTree();

    Red();
    rnd_Seed(4);
    for (int32_t i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(near->ChooseNext(peds[i], nullptr));
        EXPECT_EQ(peds[i]->m_iState, PED_STATE_WAIT_ROAD);
        // It knows where it is going once the lights change, but stays at the kerb till then.
        EXPECT_LT(peds[i]->m_Heading.z, -0.9f);
        EXPECT_FALSE(peds[i]->m_bFollowTarget);
    }
    EXPECT_EQ(near->m_iOccupantCount, 2);
    // A link over no road never waits.
    ASSERT_TRUE(away->ChooseNext(peds[2], nullptr));
    EXPECT_EQ(peds[2]->m_iState, PED_STATE_WALK);

    // Still red: they wait.
    net.BehaviourStep(0.2f, nullptr);
    EXPECT_EQ(peds[0]->m_iState, PED_STATE_WAIT_ROAD);
    EXPECT_EQ(peds[1]->m_iState, PED_STATE_WAIT_ROAD);
    EXPECT_EQ(near->m_iOccupantCount, 2);

    Green();
    net.BehaviourStep(0.2f, nullptr);
    EXPECT_EQ(peds[0]->m_iState, PED_STATE_WALK);
    EXPECT_EQ(peds[1]->m_iState, PED_STATE_WALK);
    EXPECT_TRUE(peds[0]->m_bFollowTarget);
    EXPECT_TRUE(peds[1]->m_bFollowTarget);
    EXPECT_EQ(near->m_iOccupantCount, 0);

    // Without an AI path nobody waits.
    PedNavNetwork plain;
    plain.Init(0, nullptr, nullptr);
    PedNavNode* a = plain.AddNode(Vec3{0, 0, 5}, 0, 0);
    PedNavNode* b = plain.AddNode(Vec3{0, 0, -5}, 0, 0);
    a->AddLink(b, 0);
    Red();
    auto p = Walker(Vec3{0, 0, 5});
    ASSERT_TRUE(a->ChooseNext(p.get(), nullptr));
    EXPECT_EQ(p->m_iState, PED_STATE_WALK);
    EXPECT_EQ(a->m_iOccupantCount, 0);
}

TEST_F(PedNavLightsTest, TheNetworkForgetsTheLevelsPathWhenItGoes)
{
    {
        PedNavNetwork net;
        net.Init(0, nullptr, m_pPath.get());
        EXPECT_EQ(ped_GetNavAIPath(), m_pPath.get());
    }
    EXPECT_EQ(ped_GetNavAIPath(), nullptr);
}

TEST(PedNavTree, NearestQueriesMatchEveryLinkTriedInTurn)
{
    PedNavNetwork net;
    net.Init(0, nullptr, nullptr);
    EXPECT_EQ(net.CountLinks(), 0);
    net.BuildTree();
    EXPECT_EQ(net.GetTree(), nullptr);
    Vec3 untouched{1, 2, 3};
    EXPECT_FALSE(net.NearestPoint(Vec3{0, 0, 0}, &untouched));
    EXPECT_FLOAT_EQ(untouched.x, 1.0f);

    // A jittered grid of 8 x 8 nodes joined both ways to the right and forward, some heights.
    rnd_Seed(9);
    const int32_t n = 8;
    for (int32_t i = 0; i < n * n; ++i)
        net.AddNode(Vec3{float(i % n) * 12.0f + float(rnd_Rand() % 300) / 100.0f, float(rnd_Rand() % 100) / 100.0f,
                         float(i / n) * 12.0f + float(rnd_Rand() % 300) / 100.0f},
                    0, 0);
    for (int32_t i = 0; i < n * n; ++i)
    {
        if (i % n + 1 < n)
        {
            net.GetNode(i)->AddLink(net.GetNode(i + 1), -1);
            net.GetNode(i + 1)->AddLink(net.GetNode(i), -1);
        }
        if (i / n + 1 < n)
            net.GetNode(i)->AddLink(net.GetNode(i + n), -1);
    }
    EXPECT_EQ(net.GetNode(-1), nullptr);
    EXPECT_EQ(net.GetNode(n * n), nullptr);
    net.BuildTree();
    const int32_t links = net.CountLinks();
    ASSERT_NE(net.GetTree(), nullptr);
    EXPECT_EQ(net.GetTree()->GetNodeCount(), 2 * links - 1);

    for (int32_t q = 0; q < 400; ++q)
    {
        const Vec3 at{float(rnd_Rand() % 10000) / 100.0f - 5.0f, float(rnd_Rand() % 300) / 100.0f - 1.0f,
                      float(rnd_Rand() % 10000) / 100.0f - 5.0f};
        float best = 25.0f;
        Vec3 bestPoint{0, 0, 0};
        for (int32_t i = 0; i < net.GetNodeCount(); ++i)
        {
            const PedNavNode* node = net.GetNode(i);
            for (int32_t k = 0; k < node->m_iLinkCount; ++k)
            {
                Vec3 c;
                const float d = geom_ClosestPointOnSegment(node->m_Position, node->GetLinkTarget(k)->m_Position, at, &c);
                if (d < best)
                {
                    best = d;
                    bestPoint = c;
                }
            }
        }
        Vec3 point{-1, -1, -1};
        const bool found = net.NearestPoint(at, &point);
        EXPECT_EQ(found, best < 25.0f) << at.x << " " << at.z;
        if (found && best < 25.0f)
            EXPECT_NEAR((point - at).LengthSq(), best, 1e-3f);
    }
}

TEST(PedNavTree, PlacingTakesTheNearestLinkWithinTheRadiusOrIdles)
{
    PedNavNetwork net;
    net.Init(0, nullptr, nullptr);
    PedNavNode* a = net.AddNode(Vec3{0, 0, 0}, 0, 0);
    PedNavNode* b = net.AddNode(Vec3{20, 0, 0}, 0, 0);
    PedNavNode* c = net.AddNode(Vec3{20, 0, 20}, 0, 0);
    a->AddLink(b, -1);
    b->AddLink(c, -1);
    net.BuildTree();
    struct Case
    {
        Vec3 at;
        float radius;
        bool placed;
        PedNavNode* from;
    };
    const Case cases[] = {
        {{5, 0, 3}, 10.0f, true, a},
        {{18, 0, 12}, 10.0f, true, b},
        {{5, 0, 9.9f}, 10.0f, true, a},
        {{5, 0, 10.1f}, 10.0f, false, nullptr},
        {{5, 0, 6}, 5.0f, false, nullptr},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.at.x << " " << k.at.z << " within " << k.radius);
        auto p = Walker(k.at);
        p->m_iState = PED_STATE_STAND;
        EXPECT_EQ(net.PlacePed(p.get(), k.radius), k.placed);
        EXPECT_EQ(p->m_iState, k.placed ? PED_STATE_WALK : PED_STATE_IDLE);
        // It walks from where it stands.
        EXPECT_FLOAT_EQ(p->GetPosition().x, k.at.x);
        EXPECT_FLOAT_EQ(p->GetPosition().z, k.at.z);
        if (k.placed)
        {
            EXPECT_EQ(p->m_pNavNode, k.from);
            EXPECT_TRUE(p->m_bFollowTarget);
        }
    }
}
