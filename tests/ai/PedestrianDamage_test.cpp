// A pedestrian hit on bare pedestrians with bodies of their own in a world of one floor: the impact
// thresholds, the damage spread over limbs and head, the one-legged style or death, the translucent
// mode, and the awards to the local player (the billiard bonus by age, combos, credits and time).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/entry/AppEntry.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "ai/PedData.h"
#include "ai/PedManager.h"
#include "ai/Pedestrian.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TStringsDatabase.h"
#include "tests/ai/PedTestUtil.h"
#include "tests/car/CarFixture.h"
#include "tests/common/ScopedGlobal.h"
#include "tools/demogen/DemoDatabase.h"
#include "tests/common/TempLog.h"
#include "tests/effects/EmitterTestUtil.h"
#include "vehicles/CarDriver.h"

namespace
{
constexpr float kFrame = 0.02f;
constexpr float kMass = 70.0f;
// Where a test's ragdoll body stands; its model frame is the body's (a wheel body has its centre of
// mass at its origin).
const Vec3 kAt{0.0f, 0.5f, 0.0f};
// The damage points in the pedestrian's frame.
const Vec3 kLeftArm{0.3f, 1.3f, 0.0f};
const Vec3 kLeftLeg{0.15f, 0.3f, 0.0f};
const Vec3 kHead{0.0f, 1.8f, 0.0f};

using pedtest::ParkedCar;

class PedHitTest : public cartest::CarAssetsFixture
{
protected:
    void SetUp() override
    {
        // The texts before the asset manager looks at the folder.
        const std::string page = "COMBO \"Combo\" BILLIARD_BONUS \"Billiard\" PILE_DRIVER_BONUS \"100%s\" "
                                 "STYLE_BONUS \"Style\" BBQ_BONUS \"Barbecue\" WHAT_A_PUNT_BONUS \"Punt\"";
        m_Folders.WriteGame(std::string(DEMO_TEXT_FOLDER) + "/PedBonusStrings_" + DEMO_LANGUAGES[0] + ".txt",
                            std::vector<uint8_t>(page.begin(), page.end()));
        cartest::CarAssetsFixture::SetUp();
        if (HasFatalFailure())
            return;
        TStringsDatabase::SetLanguage(DEMO_LANGUAGES[0]);
        TDynamics::Init(nullptr, 0.0f);
        // A floor, and a wall far off so that the meshes' bounds stand high enough to hold a body.
        Quad({{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}, {50, 0, -50}}, {0, 1, 0});
        Quad({{49, 0, -50}, {49, 10, -50}, {49, 10, 50}, {49, 0, 50}}, {-1, 0, 0});
        m_pCar = std::make_unique<ParkedCar>();
        ASSERT_NE(m_pCar->m_Car.m_pBody, nullptr);
        m_pCar->m_Car.m_pBody->m_pose.pos = Vec3{5.0f, 0.9f, 0.0f};
        g_GameDataSettings.iDifficulty = 0;
        m_pMessages = std::make_unique<THudMessages>(nullptr, 640, 480);
        m_pMessages->SetMode(2);
        g_pHudMessages = m_pMessages.get();
        ped_LoadBonusStrings();
    }
    void TearDown() override
    {
        ped_FreeBonusStrings();
        g_pHudMessages = nullptr;
        m_pMessages.reset();
        m_Peds.clear();
        m_pCar.reset();
        m_Meshes.clear();
        TDynamics::Shutdown();
        cartest::CarAssetsFixture::TearDown();
    }
    void Quad(std::vector<Vec3> corners, const Vec3& normal)
    {
        m_Meshes.push_back(pedtest::StaticQuad(std::move(corners), normal));
    }

    // A visible pedestrian standing with its body at the point, the local player's car its target.
    Pedestrian* Ped(const Vec3& at = kAt)
    {
        auto p = std::make_unique<Pedestrian>();
        p->m_bActive = 1;
        p->m_bVisible = true;
        p->m_fEyeDistSq = 1.0f;
        p->m_iState = PED_STATE_IDLE;
        p->m_ModelFrame.pos = at;
        p->m_pBody = new TRigidBody;
        p->m_pBody->InitWheel(0.3f, 0.3f, kMass);
        p->m_pBody->Activate();
        Pose pose;
        pose.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
        pose.pos = at;
        p->m_pBody->SetPose(pose);
        p->m_pBody->Freeze();
        p->m_pCar = m_pCar.get();
        m_Peds.push_back(std::move(p));
        return m_Peds.back().get();
    }
    // What the dynamics leaves on a body that something struck this step: an impact of the given
    // strength (per unit of inverse mass) at the point of the pedestrian's own frame.
    static void Strike(Pedestrian& p, float impact, const Vec3& localPoint, TRigidBody* by)
    {
        TRigidBody& body = *p.m_pBody;
        body.Wake();
        body.m_bHitByBody = true;
        body.m_pLastHitBy = by;
        body.m_lastHitTime = TDynamics::GetTime();
        body.m_hitImpulse = impact * body.m_mass;
        body.m_hitNormal = Vec3{-1.0f, 0.0f, 0.0f};
        body.m_hitPoint = body.m_pose.pos + localPoint;
        body.m_velocity = Vec3{3.0f, 0.0f, 0.0f};
    }
    TRigidBody* CarBody() const { return m_pCar->m_Car.m_pBody; }
    std::vector<std::string> Popups() const
    {
        std::vector<std::string> out;
        for (void* p : m_pMessages->GetTextPopups())
            out.push_back(static_cast<const THudPopup*>(p)->text.c_str());
        return out;
    }

    std::vector<std::unique_ptr<TStaticCollision>> m_Meshes;
    std::unique_ptr<ParkedCar> m_pCar;
    std::vector<std::unique_ptr<Pedestrian>> m_Peds;
    std::unique_ptr<THudMessages> m_pMessages;
    PlayerInfo m_Player;
    ScopedGlobal<PlayerInfo*> m_LocalPlayer{kzGame::s_pLocalPlayer, &m_Player};
    ScopedGlobal<TGameDataSettings> m_KeepSettings{g_GameDataSettings};
    ScopedGlobal<float> m_KeepLevelTime{kzGame::s_fLevelTime};
    ScopedGlobal<uint8_t> m_KeepFragile{g_AppGlobalEffectSwitches[PED_MODE_FRAGILE]};
    ScopedGlobal<uint8_t> m_KeepTranslucent{g_AppGlobalEffectSwitches[PED_MODE_TRANSLUCENT]};
    ScopedGlobal<uint8_t> m_KeepInvulnerable{g_AppGlobalEffectSwitches[PED_MODE_INVULNERABLE]};
};

bool BlownApart(const Pedestrian& p)
{
    return p.m_bDead && p.m_iState == PED_STATE_GONE && !p.m_bActive;
}
}  // namespace

TEST_F(PedHitTest, ImpactsAboveTwoDamageAndAboveTheKillThresholdBlowApart)
{
    struct Case
    {
        float impact;
        bool fragile;
        float armDamage;  // of the left arm, where it is struck
        bool blown;
    };
    const Case cases[] = {
        {2.0f, false, 0.0f, false},          // exactly the threshold: nothing
        {2.0001f, false, 0.80004f, false},   // 0.4 x the impact
        {24.0f, false, 3.0f, false},         // the kill threshold itself still only damages
        {24.01f, false, 0.0f, true},
        {0.5f, true, 0.0f, true},            // fragile: anything above 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.impact << (c.fragile ? " fragile" : ""));
        g_AppGlobalEffectSwitches[PED_MODE_FRAGILE] = c.fragile ? 1 : 0;
        Pedestrian& p = *Ped();
        Strike(p, c.impact, kLeftArm, CarBody());
        p.Update(kFrame);
        EXPECT_EQ(BlownApart(p), c.blown);
        if (c.blown)
            continue;
        EXPECT_TRUE(p.m_bRagdoll);
        EXPECT_EQ(p.m_iState, PED_STATE_RAGDOLL);
        EXPECT_NEAR(p.m_fLimbDamage[PED_LIMB_LEFT_ARM], c.armDamage, 1e-5f);
        const bool damaged = c.armDamage > 0.0f;
        EXPECT_EQ(p.m_fBodyBlood, damaged ? 1.0f : 0.0f);
        EXPECT_EQ(p.m_fBleedTimer > 0.0f, damaged);
        EXPECT_EQ(p.m_LimbLevel[PED_LIMB_LEFT_ARM], uint8_t(c.armDamage));
        EXPECT_FALSE(p.m_bDead);
    }
}

TEST_F(PedHitTest, InvulnerableRagdollsTumbleWithoutDamage)
{
    g_AppGlobalEffectSwitches[PED_MODE_INVULNERABLE] = 1;
    Pedestrian& p = *Ped();
    Strike(p, 100.0f, kHead, CarBody());
    p.Update(kFrame);
    EXPECT_TRUE(p.m_bRagdoll);
    EXPECT_FALSE(p.m_bDead);
    EXPECT_EQ(p.m_fHeadDamage, 0.0f);
}

TEST_F(PedHitTest, TwoHitsOnALegLeaveItOnOneLegOrDead)
{
    // 1.2 then 2.4: the second goes from level 1 to 2, a single level. A set without the one-legged
    // hop cannot walk on one leg, so the pedestrian dies of it.
    Pedestrian& p = *Ped(Vec3{0, 0, 0});
    p.ApplyDamage(3.0f, kLeftLeg);
    EXPECT_NEAR(p.m_fLimbDamage[PED_LIMB_LEFT_LEG], 1.2f, 1e-5f);
    EXPECT_EQ(p.m_LimbLevel[PED_LIMB_LEFT_LEG], 1);
    EXPECT_FALSE(p.m_bDead);
    p.ApplyDamage(3.0f, kLeftLeg);
    EXPECT_NEAR(p.m_fLimbDamage[PED_LIMB_LEFT_LEG], 2.4f, 1e-5f);
    EXPECT_EQ(p.m_LimbLevel[PED_LIMB_LEFT_LEG], 2);
    EXPECT_EQ(p.m_iPartsThrown, 0);
    EXPECT_EQ(p.m_iStyle, PED_STYLE_NORMAL);
    EXPECT_TRUE(p.m_bDead);
}

namespace
{
// A bare pedestrian that notes the event records the replay hands back to it.
class EventPed : public Pedestrian
{
public:
    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override
    {
        if (channelId == m_iEventChannel && payload && length == 4)
        {
            const auto* b = static_cast<const uint8_t*>(payload);
            m_Seen.push_back({uint32_t(b[0] | b[1] << 8), uint32_t(b[2] | b[3] << 8)});
        }
        Pedestrian::ApplyReplayEvent(channelId, blockTime, replayTime, length, payload);
    }
    std::vector<std::pair<uint32_t, uint32_t>> m_Seen;
};
}  // namespace

TEST_F(PedHitTest, OnlyALimbThatJumpsTwoLevelsOrMoreIsRecorded)
{
    // The replay's event channel hears of the body's first blood and of the arm's jump from level 0
    // to 2, not of the leg's two single steps.
    fxtest::ReplayRig rig;
    EventPed p;
    p.m_bActive = 1;
    p.m_iEventChannel = rig.stream.AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, p.GetClientId()});
    rig.Record(1.0f, [&] { p.ApplyDamage(3.0f, kLeftLeg); });
    rig.Record(2.0f, [&] { p.ApplyDamage(3.0f, kLeftLeg); });
    rig.Record(3.0f, [&] { p.ApplyDamage(6.0f, kLeftArm); });
    rig.Play(-1);
    rig.stream.PlayTo(-1.0e9f);
    p.m_Seen.clear();
    rig.stream.SetDirection(1);
    rig.stream.PlayTo(1.0e9f);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {uint32_t(PED_EVENT_BODY_LEVEL), 1u}, {uint32_t(PED_EVENT_LIMB_LEVEL) + uint32_t(PED_LIMB_LEFT_ARM), 2u}};
    EXPECT_EQ(p.m_Seen, expected);
}

TEST_F(PedHitTest, HeadHitsKillAndTheNearestPointTakesTheDamage)
{
    struct Case
    {
        Vec3 point;
        float impact;
        float head;
        int32_t limb;  // the limb that takes it, -1 the head
        bool dead;
    };
    const Case cases[] = {
        {kHead, 6.0f, 2.0f, -1, true},   // 2.4 capped at 2
        {kHead, 5.0f, 2.0f, -1, true},   // exactly 2, above 1: killed
        {kHead, 2.5f, 1.0f, -1, false},  // 1.0 is not above 1
        // Half way between the two arms' points: the earlier row (left) takes it.
        {Vec3{0.0f, 1.3f, 0.0f}, 2.5f, 0.0f, PED_LIMB_LEFT_ARM, false},
        {Vec3{-0.2f, 0.2f, 0.0f}, 2.5f, 0.0f, PED_LIMB_RIGHT_LEG, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.impact << " at " << c.point.x << "," << c.point.y);
        Pedestrian& p = *Ped(Vec3{0, 0, 0});
        p.ApplyDamage(c.impact, c.point);
        EXPECT_NEAR(p.m_fHeadDamage, c.head, 1e-5f);
        for (int32_t j = 0; j < PED_LIMB_COUNT; ++j)
            EXPECT_NEAR(p.m_fLimbDamage[j], j == c.limb ? 1.0f : 0.0f, 1e-5f) << j;
        EXPECT_EQ(p.m_HeadLevel, uint8_t(c.head));
        EXPECT_EQ(p.m_bDead, c.dead);
    }
}

TEST_F(PedHitTest, DamageSummedAboveNineBlowsApart)
{
    // Head 1 + blood 1 + three limbs at 3 = 11.
    Pedestrian& p = *Ped(Vec3{0, 0, 0});
    p.m_fHeadDamage = 0.6f;
    p.m_fLimbDamage[PED_LIMB_LEFT_ARM] = 3.0f;
    p.m_fLimbDamage[PED_LIMB_RIGHT_ARM] = 3.0f;
    p.ApplyDamage(7.5f, Vec3{0.15f, 0.3f, 0.0f});
    EXPECT_TRUE(BlownApart(p));
}

TEST_F(PedHitTest, TranslucentPedestriansAreNeverKnockedNorPaid)
{
    g_AppGlobalEffectSwitches[PED_MODE_TRANSLUCENT] = 1;
    Pedestrian& p = *Ped();
    const uint32_t credits = m_Player.m_uCredits;
    Strike(p, 50.0f, kHead, CarBody());
    p.Update(kFrame);
    EXPECT_FALSE(p.m_bRagdoll);
    EXPECT_FALSE(p.m_bDead);
    EXPECT_FALSE(p.m_pBody->IsSimulated());
    EXPECT_EQ(p.m_pBody->m_velocity.LengthSq(), 0.0f);
    EXPECT_EQ(m_Player.m_uCredits, credits);
}

TEST_F(PedHitTest, AKillPaysThePedestrianCreditsTimesTheComboAndItsSeconds)
{
    TempLog log;
    Pedestrian& p = *Ped();
    m_Player.m_fPedComboClock = 5.0f;
    const uint32_t credits = m_Player.m_uCredits;
    Strike(p, 10.0f, kHead, CarBody());
    p.Update(kFrame);
    ASSERT_TRUE(p.m_bDead);
    EXPECT_EQ(m_Player.m_uCredits, credits + 300u);
    EXPECT_EQ(m_Player.m_iPedCombo, 1);
    EXPECT_EQ(m_Player.m_iPedsKilled, 1);
    EXPECT_EQ(m_Player.m_fPedComboClock, 0.0f);
    EXPECT_EQ(log.Count("ped-award: t=0.00 ped=-1 direct=1 combo=1 credits=300 seconds=15 bonus=\"\""), 1);
    // Dead already: no second award.
    p.Kill();
    EXPECT_EQ(m_Player.m_iPedsKilled, 1);
}

TEST_F(PedHitTest, SixKillsTwoSecondsApartCountTheComboUp)
{
    const uint32_t credits = m_Player.m_uCredits;
    m_Player.m_fPedComboClock = 100.0f;
    for (int32_t i = 0; i < 6; ++i)
    {
        Pedestrian& p = *Ped(kAt + Vec3{float(i) * 2.0f, 0.0f, 0.0f});
        p.m_pBody->m_pLastHitBy = CarBody();
        p.m_pBody->m_lastHitTime = TDynamics::GetTime();
        p.Kill();
        m_Player.m_fPedComboClock = 2.0f;  // exactly 2 s: still a combo
    }
    const std::vector<std::string> popups = Popups();
    const std::vector<std::string> expected = {"x2 Combo", "x3 Combo", "x4 Combo", "x5 Combo", "x6 Combo"};
    EXPECT_EQ(popups, expected);
    EXPECT_EQ(m_Player.m_uCredits, credits + 300u * (1 + 2 + 3 + 4 + 5 + 6));
    // Past 2 s the count starts again.
    m_Player.m_fPedComboClock = 2.01f;
    Pedestrian& late = *Ped(Vec3{-3, 0.5f, 0});
    late.m_pBody->m_pLastHitBy = CarBody();
    late.Kill();
    EXPECT_EQ(m_Player.m_iPedCombo, 1);
}

TEST_F(PedHitTest, AKillByWhatThePlayerPushedPaysTheBilliardBonusForTenSeconds)
{
    struct Case
    {
        float age;  // of the barrel's touch by the car
        bool paid;
    };
    for (const Case& c : {Case{9.0f, true}, Case{11.0f, false}})
    {
        SCOPED_TRACE(c.age);
        const float now = TDynamics::GetTime();
        TRigidBody barrel;
        barrel.InitWheel(0.4f, 0.8f, 50.0f);
        barrel.m_pLastHitBy = CarBody();
        barrel.m_lastHitTime = now - c.age;
        Pedestrian& p = *Ped();
        p.m_pBody->m_pLastHitBy = &barrel;
        p.m_pBody->m_lastHitTime = now;
        m_Player.m_fPedComboClock = 5.0f;
        const uint32_t credits = m_Player.m_uCredits;
        const size_t popups = Popups().size();
        p.Kill();
        EXPECT_TRUE(p.m_bDead);
        EXPECT_EQ(m_Player.m_uCredits, credits + (c.paid ? 5u * 300u + 300u : 0u));
        EXPECT_EQ(Popups().size(), popups + (c.paid ? 1u : 0u));
        if (c.paid)
        {
            EXPECT_EQ(Popups().back(), "Billiard");
        }
        p.m_pBody->m_pLastHitBy = nullptr;
    }
}

TEST_F(PedHitTest, DirectKillBonusesForADropAPuntAPinAndASlide)
{
    // The punt counts only for a touch stamped after the level's first 7 s of dynamics time, the
    // style only for a touch less than 1 s old.
    struct Case
    {
        const char* what;
        Vec3 fall;          // the velocity copy
        Vec3 flight;        // the body's velocity
        float stamp;        // of the pedestrian's last touch, the dynamics clock standing at 0
        bool pinned;        // a touch of the wall from the side, the car's touch fresh
        Vec3 carVelocity;   // in the car's frame it is sideways when x is above 1
        float carYaw;       // the car turned about the vertical
        int32_t bonuses;
        std::vector<std::string> popups;
    };
    const Case cases[] = {
        {"plain", {0, 0, 0}, {0, 0, 0}, 0.0f, false, {0, 0, 5}, 0.0f, 0, {}},
        {"dropped (its text is not on the page)", {0, -7.5f, 0}, {0, -7.5f, 0}, 0.0f, false, {0, 0, 5}, 0.0f, 1, {}},
        {"dropped, not punted", {0, -7.5f, 0}, {25, -7.5f, 0}, 7.5f, false, {0, 0, 5}, 0.0f, 1, {}},
        {"punted", {0, 0, 0}, {25, 0, 0}, 7.5f, false, {0, 0, 5}, 0.0f, 1, {"Punt"}},
        {"punted too early", {0, 0, 0}, {25, 0, 0}, 7.0f, false, {0, 0, 5}, 0.0f, 0, {}},
        {"too slow to punt", {0, 0, 0}, {19, 0, 0}, 7.5f, false, {0, 0, 5}, 0.0f, 0, {}},
        {"pinned (the text is shown, not used as a format)", {0, 0, 0}, {0, 0, 0}, 0.0f, true, {0, 0, 5}, 0.0f, 1, {"100%s"}},
        {"slide", {0, 0, 0}, {0, 0, 0}, 0.0f, false, {1.5f, 0, 5}, 0.0f, 1, {"Style"}},
        {"slide touched a second ago", {0, 0, 0}, {0, 0, 0}, -1.0f, false, {1.5f, 0, 5}, 0.0f, 0, {}},
        // Turned a quarter: straight ahead is along x, sideways along z.
        {"turned car driving straight", {0, 0, 0}, {0, 0, 0}, 0.0f, false, {5, 0, 0}, 1.5707963f, 0, {}},
        {"turned car sliding", {0, 0, 0}, {0, 0, 0}, 0.0f, false, {5, 0, 1.5f}, 1.5707963f, 1, {"Style"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Pedestrian& p = *Ped();
        TRigidBody* car = CarBody();
        car->m_pose.q.Set(0.0f, std::sin(0.5f * c.carYaw), 0.0f, std::cos(0.5f * c.carYaw));
        car->m_velocity = c.carVelocity;
        car->m_lastHitTime = c.pinned ? TDynamics::GetTime() : -5.0f;
        TContactReport wall{{1, 0, 0}, {0, 1, 0}, 0, 1.0f, nullptr, RB_REPORT_WORLD, nullptr};
        TContactReport byCar{{-1, 0, 0}, {0, 1, 0}, 0, 1.0f, car, RB_REPORT_BODY, &wall};
        p.m_pBody->m_pContactReports = c.pinned ? &byCar : nullptr;
        p.m_pBody->m_pLastHitBy = car;
        p.m_pBody->m_lastHitTime = c.stamp;
        p.m_pBody->m_velocity = c.flight;
        p.m_BodyVelocity = c.fall;
        m_Player.m_fPedComboClock = 5.0f;
        const uint32_t credits = m_Player.m_uCredits;
        const size_t before = Popups().size();
        p.Kill();
        p.m_pBody->m_pContactReports = nullptr;
        std::vector<std::string> popups = Popups();
        popups.erase(popups.begin(), popups.begin() + std::ptrdiff_t(before));
        EXPECT_EQ(m_Player.m_uCredits, credits + 300u + uint32_t(c.bonuses) * 1500u);
        EXPECT_EQ(popups, c.popups);
    }
}
