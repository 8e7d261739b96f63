// The prop list: reading it, the moving-prop list, finding props, segment tests over the props, what
// it refuses, and the dynamics meeting a moving prop through g_pAnimatedPropManager.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/dynamics/TDynamics.h"
#include "library/props/AnimatedProp.h"
#include "library/props/AnimatedPropList.h"
#include "library/props/SplineProp.h"
#include "tests/dynamics/StepTestUtil.h"
#include "tests/props/PropTestUtil.h"

using namespace proptest;

namespace
{
class PropListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Still at 0; and, stepped half a second, raised by 1.
        m_World.Add("still.txt", "\"prop.hie\" \"floor_col.txt\" \"\" 1 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0\n");
        m_World.Add("lift.txt", "\"prop.hie\" \"high_col.txt\" \"\" 2 1.0 0.0 2.0 0.0 0.0 1.0 0.0 0.0 "
                                "1.0 0.0 -2.0 0.0 0.0 1.0 0.0 0.0\n");
        m_World.Add("rider.txt", "\"prop.hie\" \"floor_col.txt\" \"line.hie\" \"\" 10.0\n");
        m_World.Floor("high", 2.0f, 5.0f);
    }
    void TearDown() override
    {
        EXPECT_EQ(AnimatedProp::GetMovingList().Count(), 0);
        EXPECT_EQ(g_pAnimatedPropManager, nullptr);
    }

    PropWorld m_World;
};

TEST_F(PropListTest, AnEmptyNameGivesAnEmptyList)
{
    for (const char* name : {static_cast<const char*>(nullptr), ""})
    {
        TAnimatedPropList list(name);
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(list.GetProp(0), nullptr);
        EXPECT_EQ(g_pAnimatedPropManager, &list);
        list.Update(kStep);
        list.Interpolate(kStep, 0.5f);
        TCollisionHit hit{};
        list.LineTest(&hit, Vec3{0, 10, 0}, Vec3{0, -10, 0}, false, false);
        EXPECT_EQ(hit.m_kind, COL_HIT_NONE);
        EXPECT_FLOAT_EQ(hit.m_fraction, 1.0f);
    }
}

TEST_F(PropListTest, PropsEnterTheMovingListInOrderAndLeaveIt)
{
    m_World.Add("level_props.txt", "2\n0 \"still.txt\"\n1 \"rider.txt\"\n");
    {
        TAnimatedPropList list("level_props.txt");
        ASSERT_EQ(list.GetCount(), 2);
        EXPECT_EQ(list.GetProp(0)->m_iListIndex, 0);
        EXPECT_EQ(list.GetProp(1)->m_iListIndex, 1);
        EXPECT_NE(dynamic_cast<SplineProp*>(list.GetProp(1)), nullptr);
        EXPECT_EQ(list.GetProp(2), nullptr);
        EXPECT_EQ(list.GetProp(-1), nullptr);
        ASSERT_EQ(g_pAnimatedPropManager, &list);
        ASSERT_EQ(g_pAnimatedPropManager->GetCollidablePropCount(), 2);
        EXPECT_EQ(g_pAnimatedPropManager->GetCollidableProp(0), list.GetProp(0));
        EXPECT_EQ(g_pAnimatedPropManager->GetCollidableProp(1), list.GetProp(1));
        EXPECT_EQ(g_pAnimatedPropManager->GetCollidableProp(2), nullptr);
        // Names are compared whole and with their case.
        EXPECT_EQ(list.FindByName(TString("rider.txt")), list.GetProp(1));
        EXPECT_EQ(list.FindByName(TString("Rider.txt")), nullptr);
        EXPECT_EQ(list.FindByName(TString("rider")), nullptr);
    }
}

// Two props hit at fractions 0.7 (the still floor, first) and 0.4 (the lifted one): the nearer hit, or
// with stopAtFirst the first prop's; hits come back in the world.
TEST_F(PropListTest, SegmentTestsReturnTheNearestHitInTheWorld)
{
    m_World.Add("level_props.txt", "2 0 \"lift.txt\" 0 \"still.txt\"\n");
    TAnimatedPropList list("level_props.txt");
    // The lift half-way up key 0: its floor at local height 5 stands at 6.
    for (int i = 0; i < 25; ++i)
        list.Update(0.02f);
    TCollisionHit hit{};
    list.LineTest(&hit, Vec3{0.5f, 10.0f, 0.5f}, Vec3{0.5f, 0.0f, 0.5f}, false, false);
    ASSERT_NE(hit.m_kind, COL_HIT_NONE);
    EXPECT_NEAR(hit.m_fraction, 0.4f, 1e-3f);
    EXPECT_NEAR(hit.m_point.y, 6.0f, 1e-3f);
    EXPECT_NEAR(hit.m_normal.y, 1.0f, 1e-5f);
    list.LineTest(&hit, Vec3{0.5f, 10.0f, 0.5f}, Vec3{0.5f, 0.0f, 0.5f}, true, false);
    EXPECT_NEAR(hit.m_fraction, 0.4f, 1e-3f);

    m_World.Add("reversed.txt", "2 0 \"still.txt\" 0 \"lift.txt\"\n");
    TAnimatedPropList reversed("reversed.txt");
    for (int i = 0; i < 25; ++i)
        reversed.Update(0.02f);
    reversed.LineTest(&hit, Vec3{0.5f, 10.0f, 0.5f}, Vec3{0.5f, 0.0f, 0.5f}, true, false);
    EXPECT_NEAR(hit.m_fraction, 1.0f, 1e-3f);
    reversed.LineTest(&hit, Vec3{0.5f, 10.0f, 0.5f}, Vec3{0.5f, 0.0f, 0.5f}, false, false);
    EXPECT_NEAR(hit.m_fraction, 0.4f, 1e-3f);
    // A segment beside every floor meets nothing.
    reversed.LineTest(&hit, Vec3{9.0f, 10.0f, 0.0f}, Vec3{9.0f, 0.0f, 0.0f}, false, false);
    EXPECT_EQ(hit.m_kind, COL_HIT_NONE);
    EXPECT_FLOAT_EQ(hit.m_fraction, 1.0f);
}

struct ListRefusal
{
    const char* name;
    const char* list;
    const char* expect;
};

class ListRefusalTest : public PropListTest, public ::testing::WithParamInterface<ListRefusal>
{
};

// A refused list leaves nothing behind: no prop in the moving list, the dynamics' manager as it was.
TEST_P(ListRefusalTest, IsFatalAndLeavesNothing)
{
    const ListRefusal& c = GetParam();
    if (c.list)
        m_World.Add("bad_props.txt", c.list);
    const std::string error = ErrorOf([] { TAnimatedPropList list("bad_props.txt"); });
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListRefusalTest,
    ::testing::Values(ListRefusal{"Missing", nullptr, "bad_props.txt"},
                      ListRefusal{"UnknownType", "2 0 \"still.txt\" 2 \"still.txt\"\n", "Unknown Animated Prop type"},
                      ListRefusal{"NegativeCount", "-1\n", "\"bad_props.txt\" cannot be used"},
                      ListRefusal{"CountBeyondTheText", "1000000 0 \"still.txt\"\n", "\"bad_props.txt\" cannot be used"},
                      ListRefusal{"BadPropAfterAGoodOne", "2 0 \"still.txt\" 0 \"absent.txt\"\n",
                                  "Unable to retrieve asset: absent.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the dynamics ---------------------------------------------------------------------------------

class PropDynamicsTest : public steptest::StepWorld
{
protected:
    void TearDown() override
    {
        StepWorld::TearDown();
        EXPECT_EQ(g_pAnimatedPropManager, nullptr);
    }
    PropWorld m_World;
};

// A box resting on a lift's floor is carried up with it, and a ray down meets the floor where the lift
// has taken it; without the list nothing moves the box.
TEST_F(PropDynamicsTest, ABodyRidesTheMovingPropAndARayMeetsIt)
{
    m_World.Add("lift.txt", "\"prop.hie\" \"floor_col.txt\" \"\" 2 2.0 0.0 1.0 0.0 0.0 1.0 0.0 0.0 "
                            "2.0 0.0 -1.0 0.0 0.0 1.0 0.0 0.0\n");
    m_World.Add("level_props.txt", "1 0 \"lift.txt\"\n");
    float liftHeight = 0.0f;
    float boxHeight = 0.0f;
    {
        TAnimatedPropList list("level_props.txt");
        TRigidBody* box = Box(steptest::At(0.0f, 0.5f, 0.0f));
        for (int i = 0; i < 25; ++i)
        {
            list.Update(kStep);
            TDynamics::Step(kStep);
        }
        liftHeight = list.GetProp(0)->m_Pose.pos.y;
        boxHeight = box->m_modelPose.pos.y;
        TCollisionHit hit{};
        g_pAnimatedPropManager->LineTest(&hit, Vec3{1.0f, 5.0f, 1.0f}, Vec3{1.0f, -5.0f, 1.0f}, false, false);
        ASSERT_NE(hit.m_kind, COL_HIT_NONE);
        EXPECT_NEAR(hit.m_point.y, liftHeight, 1e-3f);
        bodies.clear();
    }
    // One second into the rise: half-way up, eased.
    EXPECT_NEAR(liftHeight, 0.5f, 1e-3f);
    EXPECT_NEAR(boxHeight, liftHeight + 0.5f, 0.05f);

    TRigidBody* box = Box(steptest::At(0.0f, 0.5f, 0.0f));
    for (int i = 0; i < 25; ++i)
        TDynamics::Step(kStep);
    EXPECT_NEAR(box->m_modelPose.pos.y, 0.5f, 1e-4f);
}
}  // namespace
