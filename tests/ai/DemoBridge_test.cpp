// The demo block's plank bridge and boat, loaded from what the generator writes: the bridge's five
// planks between the ramp tops, and the boat's morph, body, option file and closed path round the pond.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/ArticulatedBridge.h"
#include "ai/Pathfollower.h"
#include "library/anim/TMorphMesh.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/math/SplineBezier.h"
#include "library/scene/SplineHierarchy.h"
#include "library/scene/THierarchy.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"
#include "tools/demogen/DemoBridge.h"
#include "tools/demogen/DemoLevel.h"

namespace
{
// The generated files go through the ordinary asset sources, so the tests cover the written
// formats as well as the numbers behind them.
class DemoBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // The files must be on disk before a test loads its list, and a failed write ends the
        // set-up here with the generator's message.
        ASSERT_GE(demo_WriteFileList(m_Game.Path(), demo_BuildBridgeFiles(), error), 0) << error;
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        spline_UseHierarchies();
        hie_SetRender(&m_Render);
        TDynamics::Init(nullptr, 0.0f);
    }
    void TearDown() override
    {
        // The globals are unhooked here, while the render member they point to still exists;
        // members are destroyed only after TearDown.
        TDynamics::Shutdown();
        hie_SetRender(nullptr);
        spline_RemoveHierarchies();
        AssetMgr_Destroy();
    }

    // The folder is declared ahead of the two variables that take its path. Members are destroyed
    // in reverse, so the environment is restored before the folder object goes.
    TempDir m_Game{"bkn_demobridge"};
    ScopedEnv m_GameEnv{"BKN_GAME_DIR", m_Game.Path().c_str()};
    ScopedEnv m_UserEnv{"BKN_USER_DIR", m_Game.Path().c_str()};
    RecordingRender m_Render;
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &m_Render};
};

TEST_F(DemoBridgeTest, FivePlanksHangBetweenTheRampTops)
{
    ArticulatedBridgeList list(DEMO_BRIDGE_LIST);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.CountPlanks(), DEMO_BRIDGE_PLANKS);
    const ArticulatedBridge& bridge = *list.GetBridge(0);
    // A plank's position is its centre, so half the thickness below the ramp height brings its
    // upper face level with the ramp tops.
    const float top = DEMO_RAMP_HEIGHT - 0.5f * DEMO_PLANK_THICKNESS;
    for (int32_t i = 0; i < DEMO_BRIDGE_PLANKS; ++i)
    {
        const Vec3 at = bridge.GetPlankBody(i)->m_pose.pos;
        EXPECT_FLOAT_EQ(at.x, DEMO_BRIDGE_X);
        EXPECT_NEAR(at.y, top, 1e-4f);
        // The last plank's far edge meets the north ramp's top.
        const float want = i == DEMO_BRIDGE_PLANKS - 1 ? DEMO_BRIDGE_Z0 + DEMO_BRIDGE_SPAN - 0.5f * DEMO_PLANK_LENGTH
                                                        : DEMO_BRIDGE_Z0 + (float(i) + 0.5f) * DEMO_PLANK_LENGTH;
        EXPECT_NEAR(at.z, want, 1e-4f) << i;
        EXPECT_NEAR(bridge.GetPlankBody(i)->m_mass, DEMO_PLANK_MASS, 1e-3f);
        EXPECT_NE(bridge.GetPlankModel(i), nullptr);
    }
}

TEST_F(DemoBridgeTest, TheBoatRunsRoundThePondWithItsOptions)
{
    PathfollowerManager followers(DEMO_FOLLOWER_LIST);
    ASSERT_EQ(followers.GetCount(), 1);
    Pathfollower& boat = *followers.GetFollower(0);
    // The pointers are asserted, not merely expected, because the lines after them dereference
    // them.
    ASSERT_NE(boat.GetMesh(), nullptr);
    EXPECT_EQ(boat.GetMesh()->GetKeyCount(), 2);
    EXPECT_FALSE(boat.GetMesh()->IsPlayOnce());
    ASSERT_NE(boat.GetBody(), nullptr);
    ASSERT_NE(boat.GetSpline(), nullptr);
    EXPECT_TRUE(boat.GetSpline()->IsClosed());
    EXPECT_FLOAT_EQ(boat.GetSpline()->m_fBankAmount, 0.3f);
    const float length = boat.GetSpline()->CalcLength();
    // The rate is the share of the path covered in a second, so its inverse is the lap time: a lap
    // of 12.5 s would give 0.08.
    EXPECT_NEAR(boat.GetRate(), DEMO_BOAT_SPEED / length, 1e-6f);
    // A lap in 10 to 15 s, always over the water.
    EXPECT_GT(length / DEMO_BOAT_SPEED, 10.0f);
    EXPECT_LT(length / DEMO_BOAT_SPEED, 15.0f);
    const float phase = boat.GetPhase();
    // Forty updates of 0.25 s make 10 s, less than one lap by the bound above.
    for (int32_t i = 0; i < 40; ++i)
    {
        followers.Update(0.25f);
        const Vec3 at = boat.GetMatrix().pos;
        // The boat's position keeps at least 1 unit inside the pond's edges. The half sizes hold x
        // and z only, so index 1 there goes with index 2 of the centre.
        EXPECT_LT(std::fabs(at.x - DEMO_POND_CENTRE[0]), DEMO_POND_HALF[0] - 1.0f) << i;
        EXPECT_LT(std::fabs(at.z - DEMO_POND_CENTRE[2]), DEMO_POND_HALF[1] - 1.0f) << i;
        EXPECT_FALSE(boat.IsPhysical());
    }
    // Adding 1 keeps the difference positive when the phase has wrapped: from 0.6 to 0.4 is -0.2,
    // which becomes 0.8, the share covered in 10 s at a rate of 0.08.
    EXPECT_NEAR(std::fmod(boat.GetPhase() - phase + 1.0f, 1.0f), std::fmod(10.0f * boat.GetRate(), 1.0f), 1e-3f);
}
}  // namespace
