// What the power-ups do to the demo car and the race: lasting effects started and ended back to rest,
// the upgrades and their caps, cash and time, the held items fired with the buttons (jump, booster,
// hover, spikes, tail, punch), the repulsor's push, the throw's target and the network's checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core/entry/AppEntry.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "Network/NetNode.h"
#include "ai/PedManager.h"
#include "ai/Pedestrian.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/sound/SoundMessages.h"
#include "rules/PowerupEffects.h"
#include "rules/PowerupEffectsInternal.h"
#include "rules/PowerupManager.h"
#include "rules/PowerupScripts.h"
#include "tests/car/CarFixture.h"
#include "tests/collision/CollisionTestUtil.h"
#include "tests/common/QuietNetNode.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "vehicles/CarDriver.h"

namespace
{
class TestCar : public CarDriver
{
public:
    TestCar() : CarDriver(0, DEMO_CAR_DESCRIPTOR, false) {}
    void ReadControls(float) override {}
};

class Crowd : public PedManager
{
public:
    Pedestrian& Add(const Vec3& at)
    {
        auto p = std::make_unique<Pedestrian>();
        p->m_bActive = 1;
        p->m_iState = PED_STATE_IDLE;
        p->m_ModelFrame.pos = at;
        peds.push_back(std::move(p));
        return *peds.back();
    }
    int32_t NumPeds() const override { return int32_t(peds.size()); }
    Pedestrian* GetPed(int32_t index) const override
    {
        return index >= 0 && index < NumPeds() ? peds[size_t(index)].get() : nullptr;
    }
    std::vector<std::unique_ptr<Pedestrian>> peds;
};

// What the effects play, by sample name.
std::vector<std::string> g_Played;
const char* const kSampleNames[] = {"POWERUPFAIL", "ROOJUMP", "BOING1", "ZAP1", "FLAMETHROWER", "GRENADE1", "OILSLICK"};
int32_t FindSample(const char* name)
{
    for (int32_t i = 0; i < 7; ++i)
        if (std::strcmp(name, kSampleNames[i]) == 0)
            return i;
    return -1;
}
void Heard(int32_t sample)
{
    if (sample >= 0 && sample < 7)
        g_Played.push_back(kSampleNames[sample]);
}
int32_t Play2D(int32_t sample, float, uint32_t, float, int32_t)
{
    Heard(sample);
    return 1;
}
int32_t Play3D(int32_t sample, float, uint32_t, const float*, const float*, float, int32_t)
{
    Heard(sample);
    return 2;
}
const TSoundFront kFront{FindSample, Play2D, Play3D};

// The state changes the network would send.
struct Notice
{
    int32_t type;
    bool on;
};
std::vector<Notice> g_Notices;

// The scripted random numbers: the next one each call, the last repeated.
std::vector<int32_t> g_Randoms;
size_t g_RandomAt = 0;
int32_t ScriptedRand()
{
    const int32_t r = g_Randoms.empty() ? 0 : g_Randoms[std::min(g_RandomAt, g_Randoms.size() - 1)];
    ++g_RandomAt;
    return r;
}

// The network node for these cases: what the effects send, as the calls a test installs see it.
class RecordingNode : public QuietNetNode
{
public:
    std::function<void(PlayerInfo*, const Vec3&, const Vec3&, int32_t)> sendDropping;
    std::function<void(PlayerInfo*, const Vec3&, const Vec3&, const Vec3&)> sendMortar;
    std::function<void(PlayerInfo*, int32_t, bool)> sendStateChange;
    std::function<void(PlayerInfo*)> sendRepulsion;
    std::function<void(PlayerInfo*, int32_t)> sendThrowRequest;

    void SendExcretion(PlayerInfo* player, const float v[6], uint8_t kind) override
    {
        if (sendDropping)
            sendDropping(player, Vec3{v[0], v[1], v[2]}, Vec3{v[3], v[4], v[5]}, kind);
    }
    void SendShootSlaughterMortar(uint16_t, PlayerInfo* player, const float v[9]) override
    {
        if (sendMortar)
            sendMortar(player, Vec3{v[0], v[1], v[2]}, Vec3{v[3], v[4], v[5]}, Vec3{v[6], v[7], v[8]});
    }
    void SendPowerupStateChange(PlayerInfo* player, int32_t type, int32_t on) override
    {
        if (sendStateChange)
            sendStateChange(player, type, on == 1);
    }
    void SendRepulsification(PlayerInfo* player) override
    {
        if (sendRepulsion)
            sendRepulsion(player);
    }
    void SendThrowPowerup(PlayerInfo* player, uint32_t kind) override
    {
        if (sendThrowRequest)
            sendThrowRequest(player, int32_t(kind));
    }

};

class PowerupEffectsTest : public cartest::CarAssetsFixture
{
protected:
    void SetUp() override
    {
        cartest::CarAssetsFixture::SetUp();
        if (HasFatalFailure())
            return;
        TStringsDatabase::SetLanguage(DEMO_LANGUAGES[0]);
        TDynamics::Init(nullptr, 0.0f);
        m_pDb = std::make_unique<BleakDB>("Options.txt");
        g_pBleakDB = m_pDb.get();
        m_pDb->m_pCurrentRace = &m_Race;
        m_Race.m_fCountdown = 60.0f;
        m_pCar = std::make_unique<TestCar>();
        ASSERT_NE(m_pCar->m_Car.m_pBody, nullptr);
        Body().m_pose.pos = Vec3{0.0f, 0.0f, 0.0f};
        m_Player.m_pVehicle = m_pCar.get();
        m_Player.m_uCredits = 0;
        Sound_SetFront(&kFront);
        pwr::ResetSounds();
        g_Played.clear();
        g_Notices.clear();
        g_Randoms.clear();
        g_RandomAt = 0;
        app_ClearGlobalEffectSwitches();
    }
    void TearDown() override
    {
        m_Tasks.RemoveAll();
        Sound_SetFront(nullptr);
        pwr::ResetSounds();
        m_Player.m_pVehicle = nullptr;
        m_pCar.reset();
        if (m_pDb)
            m_pDb->m_pCurrentRace = nullptr;
        g_pBleakDB = nullptr;
        m_pDb.reset();
        TDynamics::Shutdown();
        TStringsDatabase::UnloadAll();
        app_ClearGlobalEffectSwitches();
        cartest::CarAssetsFixture::TearDown();
    }

    TRigidBody& Body() { return *m_pCar->m_Car.m_pBody; }
    HeldItem* Hold(int32_t type, float amount)
    {
        m_Powerups.AddHeldItem(type, amount);
        return m_Powerups.Selected1();
    }
    // One frame of the button on the item, the level clock moved on by dt first.
    void Frame(HeldItem* item, bool changed, bool down, float dt = 0.04f, PlayerInfo* player = nullptr)
    {
        kzGame::s_fLevelTime += dt;
        FireHeldItem(&m_Powerups, player ? player : &m_Player, item, changed, down);
    }
    const TSpringData* Spring() const
    {
        const Task* task = m_Tasks.FindById(TASK_POWERUP_SPRING);
        return task ? static_cast<const TSpringData*>(task->GetData(0)) : nullptr;
    }

    std::unique_ptr<BleakDB> m_pDb;
    RaceInfo m_Race;
    std::unique_ptr<TestCar> m_pCar;
    PlayerInfo m_Player;
    TaskList m_Tasks;
    PowerupManager m_Powerups{PowerupManager::EmptyTag{}};
    ScopedGlobal<TaskList*> m_UseTasks{kzGame::s_pTaskList, &m_Tasks};
    ScopedGlobal<PlayerInfo*> m_UsePlayer{kzGame::s_pLocalPlayer, &m_Player};
    ScopedGlobal<PowerupManager*> m_UsePowerups{kzGame::s_pPowerups, &m_Powerups};
    ScopedGlobal<PedManager*> m_NoPeds{kzGame::s_pPedManager, nullptr};
    ScopedGlobal<uint8_t> m_NotNetwork{kzGame::s_bNetworkGame, uint8_t(0)};
    ScopedGlobal<float> m_KeepLevelTime{kzGame::s_fLevelTime, 100.0f};
    ScopedGlobal<int32_t (*)()> m_UseRandoms{g_pfnPowerupRand, ScriptedRand};
    // The machine's node while the case runs.
    RecordingNode m_Node;
};

// --- lasting effects ------------------------------------------------------------------------------

// Each lasting effect changes its fields and its end puts every one back to rest.
TEST_F(PowerupEffectsTest, ALastingEffectStartsAndEndsBackToRest)
{
    using Read = std::function<std::vector<float>(CarDriver&)>;
    struct Case
    {
        int32_t type;
        Read read;
        std::vector<float> started;
        std::vector<float> rest;
        // What the car's own step does in between (the own-gravity step turns the gravity).
        std::function<void(CarDriver&)> meanwhile;
    };
    const auto body = [](CarDriver& d) -> TRigidBody& { return *d.m_Car.m_pBody; };
    const Case cases[] = {
        {24, [](CarDriver& d) { return std::vector<float>{d.m_Car.m_PowerScale, d.m_Car.m_GripScale}; }, {1.5f, 1.0f}, {1.0f, 1.0f}, nullptr},
        {25, [](CarDriver& d) { return std::vector<float>{d.m_Car.m_PowerScale, d.m_Car.m_GripScale}; }, {2.0f, 1.5f}, {1.0f, 1.0f}, nullptr},
        {28,
         [&](CarDriver& d) {
             return std::vector<float>{float(d.m_Car.m_bWallRide), d.m_Car.m_PowerScale, d.m_Car.m_GripScale, body(d).m_waterDrag};
         },
         {1.0f, 10.0f, 2.0f, 0.0f},
         {0.0f, 1.0f, 1.0f, 1.0f},
         nullptr},
        {32,
         [&](CarDriver& d) {
             const Vec3 g = body(d).m_gravity;
             return std::vector<float>{float(d.m_Car.m_bCustomGravity), g.x, g.y, g.z};
         },
         {1.0f, 0.0f, -9.81f, 0.0f},
         {0.0f, 0.0f, -9.81f, 0.0f},
         [&](CarDriver& d) { body(d).m_gravity = Vec3{3.0f, 0.0f, 4.0f}; }},
        {33, [](CarDriver& d) { return std::vector<float>{d.m_Car.m_PopTimer}; }, {10.0f}, {-1.0f}, nullptr},
        {36, [](CarDriver& d) { return std::vector<float>{d.m_UpdateTimeFactor}; }, {5.0f}, {1.0f}, nullptr},
        {39, [](CarDriver& d) { return std::vector<float>{d.m_Car.m_DampingScale, d.m_Car.m_StiffnessScale}; }, {0.0f, 0.0f}, {1.0f, 1.0f}, nullptr},
        {83, [&](CarDriver& d) { return std::vector<float>{body(d).m_gravityScale}; }, {0.2f}, {1.0f}, nullptr},
        {84, [&](CarDriver& d) { return std::vector<float>{body(d).m_restitution, float(body(d).m_bBouncy)}; }, {1.8f, 1.0f}, {0.0f, 0.0f}, nullptr},
        {86, [&](CarDriver& d) { return std::vector<float>{body(d).m_gravityScale}; }, {3.0f}, {1.0f}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // The car as the level gives it: the body's restitution 0, every factor at rest.
        Body().m_restitution = 0.0f;
        Body().m_gravity = Vec3{0.0f, -9.81f, 0.0f};
        EXPECT_EQ(c.read(*m_pCar), c.rest) << "at rest before";
        StartPowerupEffect(&m_Powerups, &m_Player, c.type);
        EXPECT_EQ(c.read(*m_pCar), c.started) << "started";
        if (c.meanwhile)
            c.meanwhile(*m_pCar);
        EndPowerupEffect(&m_Powerups, &m_Player, c.type);
        EXPECT_EQ(c.read(*m_pCar), c.rest) << "ended";
    }
}

// Type 36 speeds up the car's per-frame update (here the spikes coming out), not its physics.
TEST_F(PowerupEffectsTest, TheTimeFactorSpeedsUpTheCarsFrameUpdate)
{
    const auto extension = [&](float factor) {
        m_pCar->m_UpdateTimeFactor = factor;
        m_pCar->m_Car.m_SpikeExtension = 0.0f;
        m_pCar->m_Car.m_bSpikes = 1;
        const Vec3 velocity = Body().m_velocity;
        m_pCar->Simulate(0.01f, 1.0f, 0.0f);
        EXPECT_EQ(Body().m_velocity.y, velocity.y);
        m_pCar->m_Car.m_bSpikes = 0;
        return m_pCar->m_Car.m_SpikeExtension;
    };
    const float normal = extension(1.0f);
    StartPowerupEffect(&m_Powerups, &m_Player, 36);
    const float fast = extension(m_pCar->m_UpdateTimeFactor);
    ASSERT_GT(normal, 0.0f);
    ASSERT_LT(fast, 1.0f);
    EXPECT_FLOAT_EQ(fast, 5.0f * normal);
    EndPowerupEffect(&m_Powerups, &m_Player, 36);
    EXPECT_FLOAT_EQ(extension(m_pCar->m_UpdateTimeFactor), normal);
}

// The end of the storm changes nothing: the storm just stops with its timer.
TEST_F(PowerupEffectsTest, TheStormsEndDoesNothing)
{
    Body().m_pose.pos = Vec3{5.0f, 6.0f, 7.0f};
    StartPowerupEffect(&m_Powerups, &m_Player, 110);
    EXPECT_EQ(PowerupManager::s_MeteorCentre.x, 5.0f);
    Body().m_pose.pos = Vec3{50.0f, 60.0f, 70.0f};
    const float power = m_pCar->m_Car.m_PowerScale;
    EndPowerupEffect(&m_Powerups, &m_Player, 110);
    EXPECT_EQ(PowerupManager::s_MeteorCentre.x, 5.0f);
    EXPECT_EQ(PowerupManager::s_MeteorCentre.z, 7.0f);
    EXPECT_EQ(m_pCar->m_Car.m_PowerScale, power);
    EXPECT_EQ(m_Powerups.Timers().Count(), 0);
}

// A missing vehicle or a type outside the table does nothing.
TEST_F(PowerupEffectsTest, NoVehicleOrNoSuchTypeDoesNothing)
{
    PlayerInfo walker;
    StartPowerupEffect(&m_Powerups, &walker, 24);
    StartPowerupEffect(&m_Powerups, &m_Player, 111);
    StartPowerupEffect(&m_Powerups, &m_Player, -1);
    EXPECT_EQ(m_pCar->m_Car.m_PowerScale, 1.0f);
    EXPECT_EQ(m_Powerups.Held1().Count(), 0);
}

// --- upgrades, cash and time ----------------------------------------------------------------------

// Fitted upgrades never pass the slots, slots never pass the maximum; the double steps stop at the
// cap after one.
TEST_F(PowerupEffectsTest, UpgradesStopAtTheirCaps)
{
    struct Levels
    {
        int32_t level, slots, maximum;
    };
    struct Case
    {
        const char* name;
        int32_t type;
        Levels before;  // the same in every category
        Levels armour, power, offensive;
    };
    const Case cases[] = {
        {"armour +1", 1, {1, 3, 5}, {2, 3, 5}, {1, 3, 5}, {1, 3, 5}},
        {"power full", 2, {3, 3, 5}, {3, 3, 5}, {3, 3, 5}, {3, 3, 5}},
        {"all three +1", 4, {0, 2, 5}, {1, 2, 5}, {1, 2, 5}, {1, 2, 5}},
        {"offensive twice, room for one", 7, {2, 3, 5}, {2, 3, 5}, {2, 3, 5}, {3, 3, 5}},
        {"armour twice", 5, {0, 3, 5}, {2, 3, 5}, {0, 3, 5}, {0, 3, 5}},
        {"all three twice, room for one", 8, {1, 2, 5}, {2, 2, 5}, {2, 2, 5}, {2, 2, 5}},
        {"power filled", 10, {0, 4, 5}, {0, 4, 5}, {4, 4, 5}, {0, 4, 5}},
        {"all filled", 12, {1, 4, 5}, {4, 4, 5}, {4, 4, 5}, {4, 4, 5}},
        {"offensive slot +1", 15, {0, 4, 5}, {0, 4, 5}, {0, 4, 5}, {0, 5, 5}},
        {"armour slot at the maximum", 13, {0, 5, 5}, {0, 5, 5}, {0, 5, 5}, {0, 5, 5}},
        {"power slots twice, room for one", 18, {0, 4, 5}, {0, 4, 5}, {0, 5, 5}, {0, 4, 5}},
        {"all slots twice", 20, {0, 1, 5}, {0, 3, 5}, {0, 3, 5}, {0, 3, 5}},
        {"all slots twice, room for one", 20, {0, 4, 5}, {0, 5, 5}, {0, 5, 5}, {0, 5, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (TCarUpgrade& u : m_pCar->m_Car.m_Upgrades)
            u = TCarUpgrade{c.before.level, c.before.slots, c.before.maximum};
        StartPowerupEffect(&m_Powerups, &m_Player, c.type);
        const Levels want[3] = {c.armour, c.power, c.offensive};
        for (int32_t i = 0; i < CAR_UPGRADE_COUNT; ++i)
        {
            const TCarUpgrade& u = m_pCar->m_Car.m_Upgrades[i];
            EXPECT_EQ(u.m_Level, want[i].level) << "category " << i;
            EXPECT_EQ(u.m_Slots, want[i].slots) << "category " << i;
            EXPECT_EQ(u.m_Maximum, want[i].maximum) << "category " << i;
        }
    }
}

// Cash and time come in whole steps over their ranges, the random drawing the step.
TEST_F(PowerupEffectsTest, CashAndTimeComeInStepsOverTheirRanges)
{
    struct Case
    {
        int32_t type;
        int32_t random;
        uint32_t credits;
        float seconds;
    };
    const Case cases[] = {
        {71, 0, 1250, 0.0f},     {71, 32767, 2500, 0.0f}, {71, 16384, 2000, 0.0f}, {72, 0, 5000, 0.0f},
        {72, 32767, 10000, 0.0f}, {68, 0, 0, 15.0f},      {68, 32767, 0, 30.0f},   {68, 16384, 0, 23.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) + " random " + std::to_string(c.random));
        m_Player.m_uCredits = 0;
        m_Race.m_fCountdown = 60.0f;
        g_Randoms = {c.random};
        g_RandomAt = 0;
        StartPowerupEffect(&m_Powerups, &m_Player, c.type);
        EXPECT_EQ(m_Player.m_uCredits, c.credits);
        EXPECT_FLOAT_EQ(m_Race.m_fCountdown, 60.0f + c.seconds);
    }
}

// --- held items -----------------------------------------------------------------------------------

// Holding the jump button jumps once; only a new press jumps again.
TEST_F(PowerupEffectsTest, HoldingTheJumpButtonJumpsOnce)
{
    StartPowerupEffect(&m_Powerups, &m_Player, 41);
    HeldItem* jump = m_Powerups.Selected1();
    ASSERT_NE(jump, nullptr);
    ASSERT_EQ(jump->amount, 5.0f);
    Frame(jump, true, true);
    Frame(jump, false, true);
    Frame(jump, false, true);
    EXPECT_FLOAT_EQ(Body().m_velocity.y, 10.0f);
    EXPECT_EQ(jump->amount, 4.0f);
    Frame(jump, true, false);
    Frame(jump, true, true);
    EXPECT_FLOAT_EQ(Body().m_velocity.y, 20.0f);
    EXPECT_EQ(jump->amount, 3.0f);
    EXPECT_EQ(g_Played, (std::vector<std::string>{"ROOJUMP", "ROOJUMP"}));
}

// The booster, hover and spikes run on while their button is down and lose only the time it is
// down, and only for the local player; at nothing left the state goes off.
TEST_F(PowerupEffectsTest, TimedItemsCountDownOnlyWhileHeldAndOnlyForTheLocalPlayer)
{
    struct Case
    {
        int32_t type;
        std::function<bool(CarDriver&)> on;
    };
    const Case cases[] = {
        {27, [](CarDriver& d) { return d.m_Car.m_bThrust != 0; }},
        {106, [](CarDriver& d) { return d.m_bHover != 0; }},
        {107, [](CarDriver& d) { return d.m_bSpikes != 0; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type));
        HeldItem item{c.type, 2.0f, 0};
        // Down for three frames of 0.5 s: the first only stamps the clock.
        Frame(&item, true, true, 0.5f);
        EXPECT_TRUE(c.on(*m_pCar));
        Frame(&item, false, true, 0.5f);
        Frame(&item, false, true, 0.5f);
        EXPECT_FLOAT_EQ(item.amount, 1.0f);
        // Up: nothing is lost however long.
        Frame(&item, true, false, 0.5f);
        Frame(&item, false, false, 3.0f);
        EXPECT_FLOAT_EQ(item.amount, 1.0f);
        EXPECT_FALSE(c.on(*m_pCar));
        // Another player's item does not count down here.
        PlayerInfo other;
        other.m_PlayerFlag = 1;
        other.m_pVehicle = m_pCar.get();
        Frame(&item, true, true, 0.5f, &other);
        Frame(&item, false, true, 0.5f, &other);
        EXPECT_FLOAT_EQ(item.amount, 1.0f);
        Frame(&item, true, false, 0.5f, &other);
        // Down again until it runs out: off with the last of it.
        Frame(&item, true, true, 0.5f);
        Frame(&item, false, true, 0.6f);
        Frame(&item, false, true, 0.6f);
        EXPECT_LE(item.amount, 0.0f);
        EXPECT_FALSE(c.on(*m_pCar));
        Frame(&item, true, false, 0.5f);
    }
}

// An item cycled away while its button was down leaves its stamp behind; the next press of that
// button starts afresh and does not take the time in between.
TEST_F(PowerupEffectsTest, ANewPressDoesNotCountTheTimeTheItemWasAway)
{
    for (int32_t type : {27, 106, 107})
    {
        SCOPED_TRACE("type " + std::to_string(type));
        HeldItem item{type, 10.0f, 0};
        Frame(&item, true, true, 0.5f);
        Frame(&item, false, true, 0.5f);
        EXPECT_FLOAT_EQ(item.amount, 9.5f);
        // Away for 5 s (no frames for it), then pressed again.
        kzGame::s_fLevelTime += 5.0f;
        Frame(&item, true, true, 0.5f);
        EXPECT_FLOAT_EQ(item.amount, 9.5f);
        Frame(&item, true, false, 0.5f);
    }
}

// Pressing another item's button while hovering ends the hover; holding it does not.
TEST_F(PowerupEffectsTest, PressingAnotherItemEndsTheHover)
{
    HeldItem hover{106, 20.0f, 0};
    HeldItem jump{41, 5.0f, 0};
    Frame(&hover, true, true);
    ASSERT_EQ(m_pCar->m_bHover, 1);
    Frame(&jump, false, false);
    Frame(&jump, false, true);
    EXPECT_EQ(m_pCar->m_bHover, 1);
    Frame(&jump, true, true);
    EXPECT_EQ(m_pCar->m_bHover, 0);
}

// Switching a held state off from outside (the selection moving on, or the network) turns it off.
TEST_F(PowerupEffectsTest, StateChangesSwitchTheHeldStates)
{
    struct Case
    {
        int32_t type;
        std::function<bool(CarDriver&)> on;
    };
    const Case cases[] = {
        {27, [](CarDriver& d) { return d.m_Car.m_bThrust != 0; }},
        {106, [](CarDriver& d) { return d.m_bHover != 0; }},
        {107, [](CarDriver& d) { return d.m_bSpikes != 0; }},
        {109, [](CarDriver& d) { return d.m_bBadGas != 0; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type));
        DoPowerupStateChange(&m_Player, c.type, true);
        EXPECT_TRUE(c.on(*m_pCar));
        DoPowerupStateChange(&m_Player, c.type, false);
        EXPECT_FALSE(c.on(*m_pCar));
    }
}

// Cycling away from a held booster, hover or spikes item switches its state off.
TEST_F(PowerupEffectsTest, CyclingAwayFromAHeldStateSwitchesItOff)
{
    struct Case
    {
        int32_t type;
        std::function<bool(CarDriver&)> on;
    };
    const Case cases[] = {
        {27, [](CarDriver& d) { return d.m_Car.m_bThrust != 0; }},
        {106, [](CarDriver& d) { return d.m_bHover != 0; }},
        {107, [](CarDriver& d) { return d.m_bSpikes != 0; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type));
        m_Powerups.ClearHeld(41);
        Hold(41, 5.0f);
        HeldItem* item = Hold(c.type, 10.0f);
        ASSERT_EQ(item->type, c.type);
        Frame(item, true, true);
        ASSERT_TRUE(c.on(*m_pCar));
        m_Powerups.SelectNextItem();
        ASSERT_NE(m_Powerups.Selected1(), item);
        EXPECT_FALSE(c.on(*m_pCar));
        m_Powerups.ClearHeld(c.type);
        Frame(item, true, false);
    }
}

// The tail: 97 fits it and gives the release item; firing the release links it and ends 97's timer.
TEST_F(PowerupEffectsTest, TheTailIsFittedThenLinkedByItsRelease)
{
    m_pCar->m_Car.LoadMortarTail();
    m_Powerups.GiveNow(&m_Player, 97);
    TCar& car = m_pCar->m_Car;
    ASSERT_EQ(car.m_bMortarTail, 1);
    EXPECT_EQ(car.m_bMortarReleased, 0);
    HeldItem* release = m_Powerups.Selected1();
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->type, 98);
    ASSERT_NE(m_Powerups.FindTimer(97, &m_Player), nullptr);
    // A second 97 while the tail is fitted and not linked gives nothing more.
    StartPowerupEffect(&m_Powerups, &m_Player, 97);
    EXPECT_EQ(m_Powerups.CountHeld(98), 1);

    Frame(release, true, true);
    EXPECT_EQ(car.m_bMortarReleased, 1);
    EXPECT_EQ(release->amount, 0.0f);
    EXPECT_EQ(m_Powerups.FindTimer(97, nullptr), nullptr);
    car.UnfitMortarTail();
    car.FreeMortarTail();
}

// The end of 97 (its timer or the cleanser) links a tail still hanging and takes the release item.
TEST_F(PowerupEffectsTest, TheTailsEndLinksItAndTakesTheReleaseItem)
{
    m_pCar->m_Car.LoadMortarTail();
    Hold(41, 5.0f);
    StartPowerupEffect(&m_Powerups, &m_Player, 97);
    ASSERT_EQ(m_Powerups.Selected1()->type, 98);
    EndPowerupEffect(&m_Powerups, &m_Player, 97);
    EXPECT_EQ(m_pCar->m_Car.m_bMortarReleased, 1);
    EXPECT_EQ(m_Powerups.CountHeld(98), 0);
    ASSERT_NE(m_Powerups.Selected1(), nullptr);
    EXPECT_EQ(m_Powerups.Selected1()->type, 41);
    m_pCar->m_Car.UnfitMortarTail();
    m_pCar->m_Car.FreeMortarTail();
}

// --- pushes ---------------------------------------------------------------------------------------

// The punch takes the nearest live pedestrian ahead (anything within 1 unit counts as ahead) and
// pushes it by 600 (v - c) / (d^2 + 10) without recoil; without one it fails and spends nothing.
TEST_F(PowerupEffectsTest, ThePunchPushesTheNearestPedestrianAhead)
{
    struct Case
    {
        const char* name;
        std::vector<Vec3> peds;
        int victim;  // -1 none
    };
    const Case cases[] = {
        {"straight ahead", {{0.0f, 0.0f, 5.0f}}, 0},
        {"the nearer of two", {{0.0f, 0.0f, 12.0f}, {1.0f, 0.0f, 8.0f}}, 1},
        {"beside the car, within 1", {{0.6f, 0.0f, -0.5f}}, 0},
        {"outside the cone", {{4.0f, 0.0f, 5.0f}}, -1},
        {"behind", {{0.0f, 0.0f, -5.0f}}, -1},
        {"30 away", {{0.0f, 0.0f, 30.0f}}, -1},
    };
    Crowd crowd;
    ScopedGlobal<PedManager*> useCrowd(kzGame::s_pPedManager, &crowd);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        crowd.peds.clear();
        m_Tasks.RemoveAll();
        g_Played.clear();
        for (const Vec3& at : c.peds)
            crowd.Add(at);
        HeldItem punch{66, 5.0f, 0};
        Frame(&punch, true, true);
        const TSpringData* spring = Spring();
        if (c.victim < 0)
        {
            EXPECT_EQ(spring, nullptr);
            EXPECT_EQ(punch.amount, 5.0f);
            EXPECT_EQ(g_Played, std::vector<std::string>{"POWERUPFAIL"});
            continue;
        }
        ASSERT_NE(spring, nullptr);
        const Vec3 d = c.peds[size_t(c.victim)];
        const Vec3 want = d * (600.0f / (d.LengthSq() + 10.0f));
        EXPECT_FLOAT_EQ(spring->Impulse.x, want.x);
        EXPECT_FLOAT_EQ(spring->Impulse.y, want.y);
        EXPECT_FLOAT_EQ(spring->Impulse.z, want.z);
        EXPECT_EQ(spring->bNoRecoil, 1);
        EXPECT_EQ(punch.amount, 4.0f);
        EXPECT_EQ(g_Played, std::vector<std::string>{"BOING1"});
    }
}

// A pedestrian whose position is no number gives an impulse that is none: the push is skipped with
// its line, and the game goes on.
TEST_F(PowerupEffectsTest, ANonFinitePunchIsSkipped)
{
    TempLog log;
    Crowd crowd;
    ScopedGlobal<PedManager*> useCrowd(kzGame::s_pPedManager, &crowd);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    crowd.Add(Vec3{nan, 0.0f, nan});
    HeldItem punch{66, 5.0f, 0};
    Frame(&punch, true, true);
    EXPECT_EQ(Spring(), nullptr);
    EXPECT_EQ(log.Count("HACKY FALLOFF"), 1);
}

// The repulsion reaches 36 units and pushes by 1240 / max(d, 18) along the line, with recoil.
TEST_F(PowerupEffectsTest, TheRepulsionPushesWithinItsRange)
{
    struct Case
    {
        Vec3 at;
        bool pushed;
        Vec3 impulse;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 10.0f}, true, {0.0f, 0.0f, 1240.0f / 18.0f}},
        {{30.0f, 0.0f, 0.0f}, true, {1240.0f / 30.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, -35.9f}, true, {0.0f, 0.0f, -1240.0f / 35.9f}},
        {{0.0f, 0.0f, 36.0f}, false, {}},
        // On the same spot the push goes straight up.
        {{0.0f, 0.0f, 0.0f}, true, {0.0f, 1240.0f / 18.0f, 0.0f}},
        {{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f}, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.at.z);
        m_Tasks.RemoveAll();
        TRigidBody target;
        target.m_pose.pos = c.at;
        EXPECT_EQ(RepulseOne(&m_Player, &target), c.pushed);
        const TSpringData* spring = Spring();
        if (!c.pushed)
        {
            EXPECT_EQ(spring, nullptr);
            continue;
        }
        ASSERT_NE(spring, nullptr);
        EXPECT_NEAR(spring->Impulse.x, c.impulse.x, 1e-3f);
        EXPECT_NEAR(spring->Impulse.y, c.impulse.y, 1e-3f);
        EXPECT_NEAR(spring->Impulse.z, c.impulse.z, 1e-3f);
        EXPECT_EQ(spring->bNoRecoil, 0);
        EXPECT_EQ(spring->pTarget, &target);
        m_Tasks.RemoveAll();
    }
}

// A wall between the two cars stops the repulsion.
TEST_F(PowerupEffectsTest, AWallStopsTheRepulsion)
{
    // Both faces, so that the wall stops the line whichever way a face is taken.
    coltest::MeshSpec front, back;
    front.vertices = {{-5.0f, -5.0f, 5.0f}, {5.0f, -5.0f, 5.0f}, {5.0f, 5.0f, 5.0f}, {-5.0f, 5.0f, 5.0f}};
    back.vertices = front.vertices;
    front.leaves = {{0, {0, 1, 2, 3}}};
    back.leaves = {{0, {3, 2, 1, 0}}};
    TStaticCollision frontMesh(coltest::MakeMesh(front));
    TStaticCollision backMesh(coltest::MakeMesh(back));
    TRigidBody target;
    target.m_pose.pos = Vec3{0.0f, 0.0f, 10.0f};
    EXPECT_FALSE(RepulseOne(&m_Player, &target));
    target.m_pose.pos = Vec3{0.0f, 0.0f, 4.0f};
    EXPECT_TRUE(RepulseOne(&m_Player, &target));
}

// --- throws ---------------------------------------------------------------------------------------

// A throw reaches a car within 30 units of the point 1 above the thrower, inside the cone of 0.9
// along its forward axis, on a clear line, that is not wasted and not the thrower's own.
TEST_F(PowerupEffectsTest, AThrowTargetIsNearAheadAndInSight)
{
    TestCar otherCar;
    PlayerInfo other;
    other.m_PlayerFlag = 1;
    other.m_pVehicle = &otherCar;
    struct Case
    {
        const char* name;
        Vec3 at;
        bool wasted;
        bool hits;
    };
    const Case cases[] = {
        {"ahead", {0.0f, 1.0f, 20.0f}, false, true},
        {"29.9 ahead", {0.0f, 1.0f, 29.9f}, false, true},
        {"30 ahead", {0.0f, 1.0f, 30.0f}, false, false},
        {"just inside the cone", {4.0f, 1.0f, 9.0f}, false, true},
        {"outside the cone", {5.0f, 1.0f, 9.0f}, false, false},
        {"behind", {0.0f, 1.0f, -10.0f}, false, false},
        {"wasted", {0.0f, 1.0f, 20.0f}, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        otherCar.m_Car.m_pBody->m_pose.pos = c.at;
        otherCar.m_Car.m_Damage.m_bWasted = c.wasted ? 1 : 0;
        EXPECT_EQ(TestThrowTarget(&other, &m_Player), c.hits);
    }
    EXPECT_FALSE(TestThrowTarget(&m_Player, &m_Player));
    otherCar.m_Car.m_Damage.m_bWasted = 0;
    other.m_pVehicle = nullptr;
    EXPECT_FALSE(TestThrowTarget(&other, &m_Player)) << "out of the game";
}

// Outside network games nothing can be thrown: no target, and the caught power-up stays held.
TEST_F(PowerupEffectsTest, ACaughtPowerupCannotBeThrownOutsideNetworkGames)
{
    m_Powerups.StorePowerup(24);
    HeldItem* caught = m_Powerups.Selected1();
    ASSERT_NE(caught, nullptr);
    int requests = 0;
    static int* s_pRequests = nullptr;
    s_pRequests = &requests;
    m_Node.sendThrowRequest = [](PlayerInfo*, int32_t) { ++*s_pRequests; };
    UseStoredPowerup(&m_Powerups, &m_Player, 24, true, true);
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(FindThrowTarget(&m_Player), nullptr);
    ThrowPowerup(&m_Player, nullptr, 24);
    EXPECT_EQ(caught->amount, 1.0f);
    // In a network game the press asks the server.
    kzGame::s_bNetworkGame = 1;
    UseStoredPowerup(&m_Powerups, &m_Player, 24, true, true);
    UseStoredPowerup(&m_Powerups, &m_Player, 24, false, true);
    EXPECT_EQ(requests, 1);
}

// --- droppings and shots -------------------------------------------------------------------------

// What the network would carry of a dropping or a mortar shot.
struct Dropping
{
    int32_t kind;
    Vec3 at;
    Vec3 normal;
};
std::vector<Dropping> g_Droppings;

// In a network game every dropping and shot goes out as a notice: the mine and the smoke canister on
// fairly level ground 1.5 half-lengths behind the car, raised by 0.12; the oil one half-length behind
// the drawn frame; the bomb and the mortar above the car's top. A steep slope drops nothing and
// spends nothing.
TEST_F(PowerupEffectsTest, DroppingsLandWhereTheCarLeavesThem)
{
    kzGame::s_bNetworkGame = 1;
    m_Node.sendDropping = [](PlayerInfo*, const Vec3& at, const Vec3& normal, int32_t kind) {
        g_Droppings.push_back({kind, at, normal});
    };
    m_Node.sendMortar = [](PlayerInfo*, const Vec3& at, const Vec3& velocity, const Vec3&) {
        g_Droppings.push_back({-1, at, velocity});
    };
    g_Droppings.clear();
    // The drawn frame a little behind the body, as between two steps.
    Body().m_renderPose = Body().m_pose;
    Body().m_renderPose.pos.z -= 0.25f;
    const TRigidBody& body = Body();
    const AABox& box = body.m_pShape->m_localBox;
    const float floorY = -box.half.y;
    struct Case
    {
        int32_t type;
        float slope;  // the floor's rise per unit of z
        int32_t kind;  // -2: nothing dropped
        Vec3 at;
        Vec3 normal;
    };
    const float behind = -1.5f * box.half.z;
    const Case cases[] = {
        {91, 0.0f, 0, {0.0f, floorY + 0.12f, behind}, {0.0f, 1.0f, 0.0f}},
        {108, 0.0f, 3, {0.0f, floorY + 0.12f, behind}, {0.0f, 1.0f, 0.0f}},
        {91, 1.0f, -2, {}, {}},
        {92, 0.0f, 1, {0.0f, body.m_renderPose.pos.y, body.m_renderPose.pos.z - box.half.z}, {0.0f, 1.0f, 0.0f}},
        {95, 0.0f, 2, {0.0f, box.centre.y + box.half.y + 0.6f, 0.0f}, {0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) + " slope " + std::to_string(c.slope));
        g_Droppings.clear();
        // A floor under the car, wide enough for the probe behind it.
        coltest::MeshSpec floor;
        floor.vertices = {{-20.0f, floorY - 20.0f * c.slope, -20.0f}, {-20.0f, floorY + 20.0f * c.slope, 20.0f},
                          {20.0f, floorY + 20.0f * c.slope, 20.0f}, {20.0f, floorY - 20.0f * c.slope, -20.0f}};
        floor.leaves = {{0, {0, 1, 2, 3}}};
        TStaticCollision mesh(coltest::MakeMesh(floor));
        HeldItem item{c.type, 5.0f, 0};
        Frame(&item, true, true);
        if (c.kind == -2)
        {
            EXPECT_TRUE(g_Droppings.empty());
            EXPECT_EQ(item.amount, 5.0f);
            continue;
        }
        ASSERT_EQ(g_Droppings.size(), 1u);
        const Dropping& d = g_Droppings[0];
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_NEAR(d.at.x, c.at.x, 1e-3f);
        EXPECT_NEAR(d.at.y, c.at.y, 1e-3f);
        EXPECT_NEAR(d.at.z, c.at.z, 1e-3f);
        EXPECT_NEAR(d.normal.y, c.normal.y, 1e-3f);
        EXPECT_EQ(item.amount, 4.0f);
    }
    // The mortar leaves above the car's top at 24 forward and 1.6 up on top of the car's own speed.
    g_Droppings.clear();
    Body().m_velocity = Vec3{1.0f, 2.0f, 3.0f};
    HeldItem mortar{94, 5.0f, 0};
    Frame(&mortar, true, true);
    ASSERT_EQ(g_Droppings.size(), 1u);
    EXPECT_EQ(g_Droppings[0].kind, -1);
    EXPECT_NEAR(g_Droppings[0].at.y, box.centre.y + box.half.y + 0.6f, 1e-3f);
    EXPECT_NEAR(g_Droppings[0].normal.x, 1.0f, 1e-4f);
    EXPECT_NEAR(g_Droppings[0].normal.y, 3.6f, 1e-4f);
    EXPECT_NEAR(g_Droppings[0].normal.z, 27.0f, 1e-4f);
    EXPECT_EQ(mortar.amount, 4.0f);
}

// The flame takes the first pedestrian in order that is alive, not burning, not targeted, within 30
// of the point above the car and in the cone; the pay comes at once.
TEST_F(PowerupEffectsTest, TheFlameTakesTheFirstPedestrianItCanReach)
{
    Crowd crowd;
    ScopedGlobal<PedManager*> useCrowd(kzGame::s_pPedManager, &crowd);
    struct Ped
    {
        Vec3 at;
        bool dead;
        int32_t state;
        bool targeted;
    };
    struct Case
    {
        const char* name;
        std::vector<Ped> peds;
        int victim;
        bool immune;
    };
    const Case cases[] = {
        {"the first of two ahead", {{{0, 0, 20}, false, PED_STATE_IDLE, false}, {{0, 0, 10}, false, PED_STATE_IDLE, false}}, 0, false},
        {"dead, burning and targeted are passed over",
         {{{0, 0, 5}, true, PED_STATE_IDLE, false},
          {{0, 0, 6}, false, PED_STATE_BURNING, false},
          {{0, 0, 7}, false, PED_STATE_IDLE, true},
          {{0, 0, 8}, false, PED_STATE_IDLE, false}},
         3,
         false},
        {"30 away", {{{0, 0, 30}, false, PED_STATE_IDLE, false}}, -1, false},
        {"outside the cone", {{{6, 0, 10}, false, PED_STATE_IDLE, false}}, -1, false},
        {"pedestrians unhurt", {{{0, 0, 10}, false, PED_STATE_IDLE, false}}, -1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        crowd.peds.clear();
        m_Tasks.RemoveAll();
        g_Played.clear();
        m_Player.m_uCredits = 0;
        m_Player.m_iPedsKilled = 0;
        g_AppGlobalEffectSwitches[PED_MODE_INVULNERABLE] = c.immune ? 1 : 0;
        for (const Ped& p : c.peds)
        {
            Pedestrian& ped = crowd.Add(p.at);
            ped.m_bDead = p.dead;
            ped.m_iState = p.state;
            ped.m_bTargeted = p.targeted;
        }
        HeldItem flame{93, 20.0f, 0};
        Frame(&flame, true, true);
        const Task* task = m_Tasks.FindById(TASK_POWERUP_FLAME);
        if (c.victim < 0)
        {
            EXPECT_EQ(task, nullptr);
            EXPECT_EQ(flame.amount, 20.0f);
            EXPECT_EQ(m_Player.m_iPedsKilled, 0);
            // Unhurt pedestrians make the flamethrower do nothing at all.
            EXPECT_EQ(g_Played, c.immune ? std::vector<std::string>{} : std::vector<std::string>{"POWERUPFAIL"});
            continue;
        }
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(static_cast<const TFlameData*>(task->GetData(0))->iPed, c.victim);
        EXPECT_TRUE(crowd.peds[size_t(c.victim)]->m_bTargeted);
        EXPECT_EQ(flame.amount, 19.0f);
        EXPECT_EQ(m_Player.m_iPedsKilled, 1);
        EXPECT_GT(m_Player.m_uCredits, 0u);
        EXPECT_EQ(g_Played, std::vector<std::string>{"FLAMETHROWER"});
    }
}

// The cleanser ends every lasting effect at once, the timers with it.
TEST_F(PowerupEffectsTest, TheCleanserEndsEveryLastingEffect)
{
    m_Powerups.GiveNow(&m_Player, 24);
    m_Powerups.GiveNow(&m_Player, 85);
    m_Powerups.GiveNow(&m_Player, 76);
    ASSERT_EQ(m_pCar->m_Car.m_PowerScale, 1.5f);
    ASSERT_EQ(m_pCar->m_bViewWobble, 1);
    ASSERT_EQ(m_Powerups.Timers().Count(), 2);
    HeldItem* cleanser = m_Powerups.Selected1();
    ASSERT_NE(cleanser, nullptr);
    ASSERT_EQ(cleanser->type, 76);
    Frame(cleanser, true, true);
    EXPECT_EQ(m_Powerups.Timers().Count(), 0);
    EXPECT_EQ(m_pCar->m_Car.m_PowerScale, 1.0f);
    EXPECT_EQ(m_pCar->m_bViewWobble, 0);
    EXPECT_EQ(cleanser->amount, 0.0f);
}

// Another player's storm rains here too: its notice sets the centre at that car and starts a timer;
// the local player's own notice, or an off, does not.
TEST_F(PowerupEffectsTest, AnotherPlayersStormRainsHereToo)
{
    TestCar otherCar;
    otherCar.m_Car.m_pBody->m_pose.pos = Vec3{40.0f, 2.0f, -8.0f};
    PlayerInfo other;
    other.m_PlayerFlag = 1;
    other.m_pVehicle = &otherCar;
    DoPowerupStateChange(&m_Player, 110, true);
    DoPowerupStateChange(&other, 110, false);
    EXPECT_EQ(m_Powerups.Timers().Count(), 0);
    DoPowerupStateChange(&other, 110, true);
    ASSERT_EQ(m_Powerups.Timers().Count(), 1);
    const auto* timer = static_cast<const PowerupEffectTimer*>(m_Powerups.Timers().Head()->pItem);
    EXPECT_EQ(timer->type, 110);
    EXPECT_EQ(timer->time, 20.0f);
    EXPECT_EQ(timer->player, &other);
    EXPECT_EQ(timer->flags, 5);
    EXPECT_EQ(PowerupManager::s_MeteorCentre.x, 40.0f);
    EXPECT_EQ(PowerupManager::s_MeteorCentre.z, -8.0f);
    other.m_pVehicle = nullptr;
}

// --- the network's entries ------------------------------------------------------------------------

// A notice with a type outside the table or an on byte other than 0 and 1 is dropped.
TEST_F(PowerupEffectsTest, NetworkNoticesAreChecked)
{
    TempLog log;
    struct Case
    {
        int32_t type;
        int32_t on;
        bool taken;
    };
    const Case cases[] = {{106, 1, true}, {106, 0, true}, {111, 1, false}, {-3, 0, false}, {106, 2, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.on));
        m_pCar->m_bHover = 1;
        EXPECT_EQ(OnNetPowerupStateChange(&m_Player, c.type, c.on), c.taken);
        EXPECT_EQ(m_pCar->m_bHover, c.taken && c.on == 0 ? 0 : 1);
    }
    EXPECT_FALSE(OnNetThrowPowerup(&m_Player, &m_Player, 200));
    EXPECT_EQ(log.Count("refused"), 4);
}

// In a network game the local player's lasting states go out when they change.
TEST_F(PowerupEffectsTest, TheLocalStatesGoOutInANetworkGame)
{
    kzGame::s_bNetworkGame = 1;
    m_Node.sendStateChange = [](PlayerInfo*, int32_t type, bool on) { g_Notices.push_back({type, on}); };
    HeldItem spikes{107, 15.0f, 0};
    Frame(&spikes, true, true);
    Frame(&spikes, true, false);
    EndPowerupEffect(&m_Powerups, &m_Player, 24);
    ASSERT_EQ(g_Notices.size(), 3u);
    EXPECT_EQ(g_Notices[0].type, 107);
    EXPECT_TRUE(g_Notices[0].on);
    EXPECT_EQ(g_Notices[1].type, 107);
    EXPECT_FALSE(g_Notices[1].on);
    EXPECT_EQ(g_Notices[2].type, 24);
    EXPECT_FALSE(g_Notices[2].on);
}
}  // namespace
