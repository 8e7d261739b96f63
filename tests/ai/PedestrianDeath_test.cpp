// Hits on the demo block's pedestrians, whose sets, skins and bodies are the demo figure's: parts
// thrown off by the damage or a burst, the one-legged hop, getting up or dying where a ragdoll comes
// to rest, and the flag woman who dies on her feet.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Core/game/kzGame.h"
#include "ai/PedData.h"
#include "ai/Pedestrian.h"
#include "effects/BloodSplatterManager.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/GameDataSettings.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/dynamics/TRigidBody.h"
#include "tests/ai/PedTestUtil.h"
#include "tests/collision/CollisionTestUtil.h"
#include "tests/common/ScopedGlobal.h"
#include "tools/demogen/DemoBlood.h"

namespace
{
class PedDeathTest : public pedtest::PedAssetsFixture
{
protected:
    void SetUp() override
    {
        // The blood sheets go in before the fixture opens the folder.
        std::string error;
        ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", demo_BuildBloodFiles(), error), 0) << error;
        pedtest::PedAssetsFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_pParts = std::make_unique<BloodSplatterManager>("Human_BloodSplatter.txt", &kzGame::s_fLevelTime, 32);
        g_pBloodSplatterManager = m_pParts.get();
    }
    void TearDown() override
    {
        g_pBloodSplatterManager = nullptr;
        m_pParts.reset();
        pedtest::PedAssetsFixture::TearDown();
    }
    // A ragdoll of the male type lying at rest in the pose turned by angle about the axis.
    Pedestrian* Lying(const Vec3& axis, float angle)
    {
        Pedestrian* p = Make(DEMO_PED_TYPE_MALE, Vec3{0.0f, 0.0f, 0.0f});
        EXPECT_NE(p->m_pBody, nullptr);
        p->m_bVisible = true;
        p->Ragdoll();
        Pose pose = p->m_pBody->m_pose;
        pose.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
        pose.q.RotateUnitAxis(axis, angle);
        pose.pos = Vec3{0.0f, 0.2f, 0.0f};
        p->m_pBody->SetPose(pose);
        p->m_bHitMark = true;
        p->m_pBody->m_restTime = 1.0f;
        return p;
    }

    std::unique_ptr<BloodSplatterManager> m_pParts;
    ScopedGlobal<BloodSplatterManager*> m_KeepParts{g_pBloodSplatterManager};
};
}  // namespace

TEST_F(PedDeathTest, AHeadKnockedPastTwoFliesOffAndABurstThrowsEveryPart)
{
    const Vec3 head{0.0f, 1.8f, 0.0f};
    Pedestrian* off = Make(DEMO_PED_TYPE_MALE, Vec3{2.0f, 0.0f, 0.0f});
    off->ApplyDamage(6.0f, Vec3{2.0f, 0.0f, 0.0f} + head);
    EXPECT_TRUE(off->m_bDead);
    EXPECT_EQ(off->m_iPartsThrown, 1);
    EXPECT_EQ(m_pParts->Pool().LiveCount(), 1);

    Pedestrian* on = Make(DEMO_PED_TYPE_MALE, Vec3{-2.0f, 0.0f, 0.0f});
    on->ApplyDamage(5.0f, Vec3{-2.0f, 0.0f, 0.0f} + head);
    EXPECT_TRUE(on->m_bDead);
    EXPECT_EQ(on->m_iPartsThrown, 0);

    // Every part but the face flies, from where the model stands.
    Pedestrian* burst = Make(DEMO_PED_TYPE_MALE, Vec3{6.0f, 0.0f, 0.0f});
    burst->BlowApart();
    EXPECT_EQ(burst->m_iPartsThrown, PED_PART_COUNT - 1);
    EXPECT_EQ(m_pParts->Pool().LiveCount(), PED_PART_COUNT);
    EXPECT_EQ(burst->m_iState, PED_STATE_GONE);
    EXPECT_FALSE(burst->m_bActive);
    // Once gone, again does nothing.
    burst->BlowApart();
    EXPECT_EQ(burst->m_iPartsThrown, PED_PART_COUNT - 1);
}

TEST_F(PedDeathTest, ALegLostToTwoHitsHopsWhereTheSetCan)
{
    Pedestrian* p = Make(DEMO_PED_TYPE_MALE);
    ASSERT_TRUE(p->HasClip(PED_ANIM_NO_LEFT_LEG_HOP));
    p->ApplyDamage(3.0f, Vec3{0.15f, 0.3f, 0.0f});
    p->ApplyDamage(3.0f, Vec3{0.15f, 0.3f, 0.0f});
    EXPECT_EQ(p->m_LimbLevel[PED_LIMB_LEFT_LEG], 2);
    EXPECT_EQ(p->m_iStyle, PED_STYLE_NO_LEFT_LEG);
    EXPECT_FALSE(p->m_bDead);
    // The level changed by one: no part was thrown off.
    EXPECT_EQ(p->m_iPartsThrown, 0);
}

TEST_F(PedDeathTest, ARagdollAtRestGetsUpFromItsBackOrFrontAndDiesOnItsSide)
{
    const float quarter = 1.5707963f;
    struct Case
    {
        const char* name;
        Vec3 axis;
        float angle;
        bool getsUp;
    };
    const Case cases[] = {
        {"face up", {1, 0, 0}, -quarter, true},
        {"face down", {1, 0, 0}, quarter, true},
        {"on its side", {0, 0, 1}, quarter, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pedestrian* p = Lying(c.axis, c.angle);
        p->Update(0.02f);
        EXPECT_EQ(p->m_bDead, !c.getsUp);
        if (!c.getsUp)
        {
            EXPECT_STREQ(p->m_pHowKilled, "side");
            continue;
        }
        EXPECT_FALSE(p->m_bRagdoll);
        EXPECT_EQ(p->m_iState, PED_STATE_GET_UP);
        EXPECT_FALSE(p->m_pBody->IsSimulated());
        // Upright, facing level along the ground.
        EXPECT_NEAR(p->m_ModelFrame.rot.m[1][1], 1.0f, 1e-5f);
        EXPECT_NEAR(p->m_Facing.y, 0.0f, 1e-5f);
        EXPECT_NEAR(std::hypot(p->m_Facing.x, p->m_Facing.z), 1.0f, 1e-4f);
    }
}

TEST_F(PedDeathTest, TheFlagWomanDiesOnHerFeetAndWavesOn)
{
    Pedestrian* p = Make(DEMO_PED_TYPE_FLAG_WOMAN);
    p->m_iBehaviour = PED_BEHAVIOUR_FLAG_WAVER;
    p->m_iState = PED_STATE_TAUNT;
    p->m_bVisible = true;
    p->m_pCar = m_pCar.get();
    TRigidBody& body = *p->m_pBody;
    body.Wake();
    body.m_bHitByBody = true;
    body.m_pLastHitBy = m_pCar->m_Car.m_pBody;
    body.m_hitImpulse = 10.0f * body.m_mass;
    body.m_hitPoint = body.m_pose.pos;
    p->Update(0.02f);
    EXPECT_TRUE(p->m_bDead);
    EXPECT_FALSE(p->m_bRagdoll);
    EXPECT_EQ(p->m_iState, PED_STATE_TAUNT);
    EXPECT_FALSE(body.IsSimulated());
    EXPECT_TRUE(p->m_bActive);
}

TEST_F(PedDeathTest, ACarDrivenThroughAWalkerKnocksItDownAndPaysForTheKill)
{
    coltest::MeshSpec floor;
    floor.vertices = {{-500, 0, -500}, {-500, 0, 500}, {500, 0, 500}, {500, 0, -500}};
    floor.leaves = {{0, {0, 1, 2, 3}}};
    coltest::MeshSpec wall;
    wall.vertices = {{499, 0, -500}, {499, 10, -500}, {499, 10, 500}, {499, 0, 500}};
    wall.leaves = {{0, {0, 1, 2, 3}}};
    TStaticCollision ground(coltest::MakeMesh(floor));
    TStaticCollision far(coltest::MakeMesh(wall));
    PlayerInfo player;
    ScopedGlobal<PlayerInfo*> local{kzGame::s_pLocalPlayer, &player};
    ScopedGlobal<TGameDataSettings> settings{g_GameDataSettings};
    g_GameDataSettings.iDifficulty = 0;
    player.m_fPedComboClock = 5.0f;
    const uint32_t credits = player.m_uCredits;

    Pedestrian* p = Make(DEMO_PED_TYPE_MALE, Vec3{0.0f, 0.0f, 0.0f});
    p->m_bVisible = true;
    p->m_fEyeDistSq = 1.0f;
    p->m_pCar = m_pCar.get();
    p->SetState(PED_STATE_IDLE, true);
    TRigidBody& car = *m_pCar->m_Car.m_pBody;
    Pose pose = car.m_pose;
    pose.pos = Vec3{-6.0f, 1.0f, 0.0f};
    car.SetPose(pose);
    car.m_gravity = Vec3{0.0f, 0.0f, 0.0f};
    car.Wake();
    bool knocked = false;
    for (int32_t i = 0; i < 1000 && p->m_bActive && !p->m_bDead; ++i)
    {
        // The car stops dead once it has struck, so that what it threw flies free.
        car.m_velocity = knocked ? Vec3{0.0f, 0.0f, 0.0f} : Vec3{20.0f, 0.0f, 0.0f};
        car.Step(0.02f);
        p->Update(0.02f);
        TDynamics::Step(0.02f);
        knocked = knocked || p->m_bRagdoll;
    }
    // Struck at 20, it loses a limb, slides on and dies where it comes to rest on its side; the
    // car's touch is its last, so the kill is the player's.
    EXPECT_TRUE(knocked);
    EXPECT_EQ(p->m_pBody->m_pLastHitBy, &car);
    EXPECT_EQ(p->m_fBodyBlood, 1.0f);
    EXPECT_TRUE(p->m_bDead);
    EXPECT_STREQ(p->m_pHowKilled, "side");
    EXPECT_EQ(player.m_uCredits, credits + 300u);
    EXPECT_EQ(player.m_iPedsKilled, 1);
}
