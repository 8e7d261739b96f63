// The human driver on the real demo car, its controls read from keys held on the scripted input
// back end: repairs, keyboard steering, the gearbox with and without auto-reverse, the brake and hand
// brake damage, the outside-world check, cunning stunts and the choice of a recovery spot.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "gamedata/BleakDB.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "library/car/CarGameValues.h"
#include "library/car/CarParts.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/input/TInputDevice.h"
#include "library/input/TInputManager.h"
#include "library/render/TRender.h"
#include "platform/input/InputFake.h"
#include "tests/car/CarFixture.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tools/demogen/DemoCity.h"
#include "vehicles/CarControls.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/PoseTrail.h"
#include "vehicles/TCamera.h"

namespace
{
// Default keys of the car actions (scan codes).
constexpr uint8_t kUp = 200, kDown = 208, kLeft = 203, kRight = 205, kSpace = 57, kBackspace = 14;
constexpr uint8_t kKey0 = 11, kKey1 = 2;
constexpr float kStep = cartest::kLogicStep;

// The game camera's eye where no snap leaves it: a recovery's snap puts it behind the car.
constexpr float kNoEye = -12345.0f;

class HumanDriverTest : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        VehicleWorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        g_CarGameValues.fGameTime = 10.0f;
        // The player record recovers on the game clock.
        kzGame::s_fGameClock = 10.0f;

        inp_SetBackend(&m_Fake);
        m_pManager = std::make_unique<TInputManager>(nullptr, true);
        m_pControls = std::make_unique<CarControls>(m_pManager.get());
        m_pDriver = std::make_unique<HumanDriver>(m_pControls.get(), 0, DEMO_CAR_DESCRIPTOR);
        PlaceOnRoad();
        // The level's game camera, following this car.
        m_pCamera = std::make_unique<TCamera>();
        m_pCamera->SetTarget(m_pDriver.get(), 0);
        // Settle on the suspension, no key down.
        Run(25);
        // The settling left its first pose on the trail.
        ClearTrail();
    }
    void TearDown() override
    {
        m_pCamera.reset();
        m_pDriver.reset();
        m_pControls.reset();
        m_pManager.reset();
        inp_SetBackend(nullptr);
        input_ResetNames();
        if (g_pPlayerDB == m_pDB.get())
            g_pPlayerDB = nullptr;
        if (g_pBleakDB == m_pDB.get())
            g_pBleakDB = nullptr;
        m_pDB.reset();
        VehicleWorldFixture::TearDown();
    }

    TCar& Car() const { return m_pDriver->m_Car; }
    TRigidBody& Body() const { return *m_pDriver->m_Car.m_pBody; }

    void Place(const Vec3& origin, float yaw = 0.0f) const { cartest::PlaceCarBody(Body(), origin, yaw); }
    void PlaceOnRoad() const { Place(Vec3{cartest::kRoadX, 0.1f, cartest::kRoadZ}); }
    void ClearTrail() const
    {
        Pose pose;
        while (m_pDriver->m_pTrail->Pop(&pose))
        {
        }
    }
    // Moves the body there at rest and lets the world's probes see the wheels' new surroundings, as
    // a step of the world would have before the driver's next update.
    void Teleport(const Pose& pose) const
    {
        Body().SetPose(pose);
        Body().ResetMotion();
        TDynamics::Step(kStep);
        Body().SetPose(pose);
        Body().ResetMotion();
    }

    // One logic step as the world step runs it: the devices read, the clock on, the driver, the world.
    void Step()
    {
        m_pManager->Poll(kStep);
        // The game controls' own input, when a test has them.
        if (g_pGameControls && g_pGameControls->GetInputManager() != m_pManager.get())
            g_pGameControls->GetInputManager()->Poll(kStep);
        g_CarGameValues.fGameTime += kStep;
        m_pDriver->Update(kStep);
        TDynamics::Step(kStep);
    }
    void Run(int n)
    {
        for (int i = 0; i < n; ++i)
            Step();
    }
    void Hold(uint8_t key) { m_Fake.SetKey(key, true); }
    void Release(uint8_t key) { m_Fake.SetKey(key, false); }
    // A key pressed for one step and released for the next.
    void Tap(uint8_t key)
    {
        Hold(key);
        Step();
        Release(key);
        Step();
    }

    // A database over the demo files, holding a local player's record.
    void InstallPlayerRecord()
    {
        m_pDB = std::make_unique<BleakDB>("Options.txt");
        g_pBleakDB = g_pPlayerDB = m_pDB.get();
        PlayerInfo* player = m_pDB->CreatePlayer("Tester", 0, 0);
        ASSERT_NE(player, nullptr);
        m_pDB->m_Players.Append(player);
        ASSERT_EQ(m_pDB->FindLocalPlayer(), player);
    }
    // The local record's wallet; 0 without a record.
    uint32_t Credits() const
    {
        const PlayerInfo* player = m_pDB ? m_pDB->FindLocalPlayer() : nullptr;
        return player ? player->m_uCredits : 0;
    }

    void ArmSnap() const { m_pCamera->m_Eye = Vec3{kNoEye, kNoEye, kNoEye}; }
    bool Snapped() const { return m_pCamera->m_Eye.x != kNoEye; }

    InpFakeBackend m_Fake;
    std::unique_ptr<TInputManager> m_pManager;
    std::unique_ptr<CarControls> m_pControls;
    std::unique_ptr<HumanDriver> m_pDriver;
    std::unique_ptr<BleakDB> m_pDB;
    std::unique_ptr<TCamera> m_pCamera;
    ScopedGlobal<float> m_KeepGameClock{kzGame::s_fGameClock};
};
}  // namespace

// --- construction ---------------------------------------------------------------------------------

TEST_F(HumanDriverTest, ConstructionLiftsAndTurnsTheBodyPoseAndMarksThePlayersCar)
{
    HumanDriver fresh(m_pControls.get(), 0, DEMO_CAR_DESCRIPTOR);
    const Pose& pose = fresh.m_Car.m_pBody->m_pose;
    // From the reset (identity) pose: up by 21.5, and the quaternion's y raised as it stands.
    EXPECT_FLOAT_EQ(pose.pos.y, 21.5f);
    EXPECT_FLOAT_EQ(pose.q.y, 0.9515152f);
    EXPECT_FLOAT_EQ(pose.q.w, 1.0f);
    for (int32_t flag : fresh.m_Car.m_PlayerFlags)
        EXPECT_EQ(flag, 1);
    EXPECT_EQ(fresh.m_bIsPlayer, 1);
    EXPECT_EQ(fresh.m_bControlsEnabled, 1);
    EXPECT_EQ(fresh.m_RepairState, 0);
    ASSERT_NE(fresh.m_pWheelSurface, nullptr);
    for (int32_t i = 0; i < fresh.m_Car.m_WheelCount; ++i)
        EXPECT_EQ(fresh.m_pWheelSurface[i], 0.0f);
}

TEST_F(HumanDriverTest, ControlsDisabledLeaveTheInputsAlone)
{
    m_pDriver->m_bControlsEnabled = 0;
    Hold(kUp);
    Run(3);
    EXPECT_EQ(Car().m_Throttle, 0.0f);
    m_pDriver->m_bControlsEnabled = 1;
    Step();
    EXPECT_EQ(Car().m_Throttle, 1.0f);
}

// --- repair control ---------------------------------------------------------------------------------

struct RepairCase
{
    float gap;            // seconds from the release to the next press
    int32_t whileHeld;    // state during the second press
    int32_t afterRelease; // state once released again
};

TEST_F(HumanDriverTest, RepairLatchesOnlyWhenPressedAgainWithinHalfASecond)
{
    const RepairCase cases[] = {{0.25f, 2, 2}, {0.5f, 1, 0}, {1.0f, 1, 0}};
    float base = 20.0f;
    for (const RepairCase& rc : cases)
    {
        SCOPED_TRACE(rc.gap);
        base += 10.0f;
        // The repair itself (which would end a latch) belongs to the impacts; start each case idle.
        m_pDriver->m_RepairState = 0;
        g_CarGameValues.fGameTime = base;
        Hold(kBackspace);
        Step();
        EXPECT_EQ(m_pDriver->m_RepairState, 1) << "a first press repairs while held";
        Release(kBackspace);
        // The step's clock moves before the driver runs: the release lands at exactly base + 1.
        g_CarGameValues.fGameTime = base + 1.0f - kStep;
        Step();
        EXPECT_EQ(m_pDriver->m_RepairState, 0);
        EXPECT_EQ(m_pDriver->m_RepairReleaseTime, base + 1.0f);

        g_CarGameValues.fGameTime = base + 1.0f + rc.gap - kStep;
        Hold(kBackspace);
        Step();
        EXPECT_EQ(m_pDriver->m_RepairState, rc.whileHeld);
        Release(kBackspace);
        Step();
        EXPECT_EQ(m_pDriver->m_RepairState, rc.afterRelease);
    }
}

TEST_F(HumanDriverTest, RepairsDisabledTellTheTickerOnceAPressAndNeverRepair)
{
    THudMessages hud(nullptr, 640, 480);
    ScopedGlobal useHud(g_pHudMessages, &hud);
    ScopedGlobal<uint8_t> repairsOff(kzGame::s_bRepairsDisabled, 1);
    Hold(kBackspace);
    Run(5);
    EXPECT_EQ(TickerTexts(hud), std::vector<std::string>{"Repairs are switched off"})
        << "only the step the control goes down";
    EXPECT_EQ(m_pDriver->m_RepairState, 0);
    Release(kBackspace);
    Step();
    Hold(kBackspace);
    Step();
    EXPECT_EQ(TickerTexts(hud).size(), 2u);
}

// --- keyboard steering --------------------------------------------------------------------------------

TEST_F(HumanDriverTest, KeySteeringApproachesHalfWithoutPassingAndReturnsToExactlyZero)
{
    struct Side
    {
        uint8_t key;
        float sign;
    };
    for (const Side side : {Side{kRight, 1.0f}, Side{kLeft, -1.0f}})
    {
        SCOPED_TRACE(int(side.key));
        Hold(side.key);
        float last = 0.0f;
        for (int i = 0; i < 75; ++i)
        {
            Step();
            const float s = Car().m_Steer * side.sign;
            ASSERT_GT(s, last) << "step " << i;
            ASSERT_LT(s, 0.5f) << "step " << i;
            last = s;
        }
        EXPECT_GT(last, 0.499f);
        // One step from rest: 0.5 (1 - exp(-0.2)).
        Release(side.key);
        int steps = 0;
        while (Car().m_Steer != 0.0f && steps < 100)
        {
            Step();
            ++steps;
            ASSERT_GE(Car().m_Steer * side.sign, 0.0f) << "no overshoot past the centre";
        }
        EXPECT_EQ(Car().m_Steer, 0.0f);
        EXPECT_EQ(m_pDriver->m_KeyboardSteer, 0.0f);
        EXPECT_LT(steps, 10) << "the return eases towards -0.5 and stops at 0";
    }
}

TEST_F(HumanDriverTest, BothSteeringKeysHoldTheSteering)
{
    Hold(kRight);
    Run(3);
    const float held = Car().m_Steer;
    ASSERT_GT(held, 0.0f);
    Hold(kLeft);
    Run(3);
    EXPECT_EQ(Car().m_Steer, held);
}

// --- gearbox ----------------------------------------------------------------------------------------

struct GearKeyCase
{
    bool autoReverse;
    uint8_t key;
    int32_t expected; // -1: unchanged
};

TEST_F(HumanDriverTest, ManualGearKeysSelectWithinTheGearLimit)
{
    // Gear limit 7. With auto-reverse the first to third give 2 to 4 and the fourth to sixth nothing;
    // without it reverse and first to sixth give 0 to 6 (first is neutral).
    const GearKeyCase cases[] = {
        {true, kKey1, 2},      {true, kKey1 + 1, 3},  {true, kKey1 + 2, 4},  {true, kKey1 + 3, -1},
        {true, kKey1 + 4, -1}, {true, kKey1 + 5, -1}, {true, kKey0, -1},     {false, kKey0, 0},
        {false, kKey1, 1},     {false, kKey1 + 1, 2}, {false, kKey1 + 3, 4}, {false, kKey1 + 5, 6},
    };
    m_pControls->m_bAutomatic = 0;
    ASSERT_EQ(m_pControls->m_GearLimit, 7);
    for (const GearKeyCase& gc : cases)
    {
        SCOPED_TRACE(std::string(gc.autoReverse ? "auto-reverse, key " : "key ") + std::to_string(gc.key));
        m_pControls->m_bAutoReverse = gc.autoReverse ? 1 : 0;
        const int32_t start = 3;
        Car().m_Gear = start;
        Run(4); // past the shift delay
        ASSERT_EQ(Car().m_Gear, start);
        Tap(gc.key);
        EXPECT_EQ(Car().m_Gear, gc.expected < 0 ? start : gc.expected);
    }
}

TEST_F(HumanDriverTest, ManualGearUpStopsBelowTheGearLimit)
{
    m_pControls->m_bAutomatic = 0;
    m_pControls->m_bAutoReverse = 0;
    m_pControls->m_GearLimit = 4;
    Car().m_Gear = 1;
    Run(4);
    for (int i = 0; i < 5; ++i)
    {
        Tap(16); // gear up
        Run(3);
    }
    EXPECT_EQ(Car().m_Gear, 3) << "limit - 1, where the automatic shift may not take it lower";
    for (int i = 0; i < 5; ++i)
    {
        Tap(17); // gear down
        Run(3);
    }
    EXPECT_EQ(Car().m_Gear, 0) << "down to reverse";
}

TEST_F(HumanDriverTest, AutoReverseShiftsIntoReverseAndBackOnceTheWheelStopsTurningBackwards)
{
    ASSERT_EQ(m_pControls->m_bAutoReverse, 1);
    ASSERT_GT(Car().m_WheelCount, 2);
    Hold(kDown);
    Step();
    EXPECT_EQ(Car().m_Gear, 0) << "brake at rest selects reverse";
    EXPECT_EQ(Car().m_Throttle, 1.0f) << "the brake control drives backwards";
    EXPECT_EQ(Car().m_Brake, 0.0f);
    Run(40);
    ASSERT_LT(Car().m_pWheels[2].m_Spin, 0.0f) << "rolling backwards";

    Release(kDown);
    Hold(kUp);
    bool sawBraking = false;
    int steps = 0;
    for (; steps < 200 && Car().m_Gear == 0; ++steps)
    {
        const float spinBefore = Car().m_pWheels[2].m_Spin;
        Step();
        if (Car().m_Gear == 0)
        {
            EXPECT_LT(spinBefore, 0.0f);
            // In reverse the accelerate control brakes.
            sawBraking = sawBraking || Car().m_Brake == 1.0f;
        }
        else
        {
            EXPECT_GE(spinBefore, 0.0f) << "back to the forward gears only once the wheel stops";
        }
    }
    EXPECT_TRUE(sawBraking);
    EXPECT_NE(Car().m_Gear, 0);
    EXPECT_EQ(Car().m_Throttle, 1.0f);
}

// --- brakes -----------------------------------------------------------------------------------------

struct BrakeCase
{
    int32_t damage[4]; // LF, RF, LR, RR
    float brake;
};

TEST_F(HumanDriverTest, BrakeFadesWithTheShiftedAverageOfTheBrakeDamage)
{
    const BrakeCase cases[] = {
        {{0, 0, 0, 0}, 1.0f},      {{55, 55, 55, 55}, 1.0f}, {{55, 55, 55, 58}, 1.0f}, // 223 >> 2 = 55
        {{56, 56, 56, 56}, 0.88f}, {{99, 99, 99, 99}, 0.02f}, {{100, 100, 100, 100}, 0.0f},
    };
    // Without auto-reverse the brake control brakes at rest.
    m_pControls->m_bAutoReverse = 0;
    Hold(kDown);
    for (const BrakeCase& bc : cases)
    {
        SCOPED_TRACE(bc.damage[3]);
        const int32_t parts[4] = {CARPART_LF_BRAKE, CARPART_RF_BRAKE, CARPART_LR_BRAKE, CARPART_RR_BRAKE};
        for (int i = 0; i < 4; ++i)
            Car().m_Damage.m_PartDamage[parts[i]] = bc.damage[i];
        Step();
        EXPECT_FLOAT_EQ(Car().m_Brake, bc.brake);
    }
}

struct HandBrakeCase
{
    int32_t part;
    int32_t damage;
    bool works;
};

TEST_F(HumanDriverTest, HandBrakeDiesAtRearBrakeDamageSixty)
{
    const HandBrakeCase cases[] = {
        {CARPART_LR_BRAKE, 59, true}, {CARPART_LR_BRAKE, 60, false}, {CARPART_RR_BRAKE, 60, false},
        {CARPART_RR_BRAKE, 59, true}, {CARPART_LF_BRAKE, 99, true},
    };
    Hold(kSpace);
    for (const HandBrakeCase& hc : cases)
    {
        SCOPED_TRACE(std::to_string(hc.part) + " " + std::to_string(hc.damage));
        for (int32_t& d : Car().m_Damage.m_PartDamage)
            d = 0;
        Car().m_Damage.m_PartDamage[hc.part] = hc.damage;
        Step();
        EXPECT_EQ(Car().m_bHandbrake, hc.works ? 1 : 0);
    }
}

// --- outside the world --------------------------------------------------------------------------------

struct OutsideCase
{
    const char* name;
    int32_t gameState;
    bool outside;
    int expected; // recoveries in 6 s of checks
};

TEST_F(HumanDriverTest, OutsideWorldRecoversAtMostOncePerTwoSecondsAndOnlyInGame)
{
    const OutsideCase cases[] = {
        {"outside, in game", GAMESTATE_INGAME, true, 2},
        {"outside, not in game", 6, true, 0},
        {"inside, in game", GAMESTATE_INGAME, false, 0},
    };
    const AABox world = TStaticCollision::GetWorldBounds();
    for (const OutsideCase& oc : cases)
    {
        SCOPED_TRACE(oc.name);
        kzGame::s_iGameState = oc.gameState;
        m_pDriver->m_OutsideWorldTimer = 0.0f;
        // Beyond the side of the world box, or inside it high over the block (the top reaches 60
        // further up for the check).
        const Vec3 at = oc.outside ? Vec3{world.centre.x + world.half.x + 5.0f, world.centre.y, world.centre.z}
                                   : Vec3{world.centre.x, world.centre.y + world.half.y + 50.0f, world.centre.z};
        Place(at);
        std::vector<int> at_steps;
        for (int i = 0; i < 150; ++i)
        {
            ArmSnap();
            m_pDriver->CheckOutsideWorld(kStep);
            if (Snapped())
                at_steps.push_back(i);
        }
        ASSERT_EQ(int(at_steps.size()), oc.expected);
        for (size_t k = 0; k < at_steps.size(); ++k)
        {
            const int gap = at_steps[k] - (k ? at_steps[k - 1] : -1);
            EXPECT_GT(float(gap) * kStep, 2.0f) << "recovery " << k;
            EXPECT_LT(float(gap) * kStep, 2.2f) << "recovery " << k;
        }
        if (oc.expected)
        {
            EXPECT_EQ(m_pDriver->m_bFading, 1) << "an empty trail still fades in";
        }
    }
}

TEST_F(HumanDriverTest, OutsideWorldRecoveryTakesTheCarBackToItsTrail)
{
    kzGame::s_iGameState = GAMESTATE_INGAME;
    const Pose safe = Body().m_pose;
    m_pDriver->m_pTrail->Push(safe);
    const AABox world = TStaticCollision::GetWorldBounds();
    Place(Vec3{world.centre.x, world.centre.y - world.half.y - 5.0f, world.centre.z});
    m_pDriver->m_OutsideWorldTimer = 2.01f;
    ArmSnap();
    m_pDriver->CheckOutsideWorld(kStep);
    EXPECT_EQ(Body().m_pose.pos.x, safe.pos.x);
    EXPECT_EQ(Body().m_pose.pos.y, safe.pos.y);
    EXPECT_EQ(Body().m_pose.pos.z, safe.pos.z);
    EXPECT_TRUE(Snapped());
    EXPECT_TRUE(m_pDriver->m_pTrail->IsEmpty());
}

// --- cunning stunts ---------------------------------------------------------------------------------

struct StuntCase
{
    const char* name;
    int airSteps;    // spinning with no wheel down
    bool upsideDown; // the flight's pose
    int lateSteps;   // after a moment of not spinning in the air, spinning again before landing
    bool record;     // a local player record exists
    bool pays;
};

// A flight of airSteps spinning over the block, then the car set down on the road at rest.
TEST_F(HumanDriverTest, CunningStuntsPayOnlyForALongUpsideDownFlightWithAPromptLanding)
{
    const StuntCase cases[] = {
        {"2.2 s upside down", 55, true, 0, true, true},
        {"landing 0.2 s after the flight", 55, true, 5, true, true},
        {"1.9 s flight", 47, true, 0, true, false},
        {"never upside down", 55, false, 0, true, false},
        {"landing 0.32 s after the flight", 55, true, 8, true, false},
        {"no player record", 55, true, 0, false, false},
    };
    // Where the car stands settled, so that all four wheels touch at once when it is set down there.
    const Pose settled = Body().m_pose;
    ASSERT_EQ(Car().m_WheelsTouching, 4);
    for (const StuntCase& sc : cases)
    {
        SCOPED_TRACE(sc.name);
        if (sc.record && !m_pDB)
        {
            InstallPlayerRecord();
            if (HasFatalFailure())
                return;
        }
        else if (!sc.record && m_pDB)
        {
            g_pBleakDB = g_pPlayerDB = nullptr;
            m_pDB.reset();
        }
        const uint32_t before = Credits();
        // Well apart from the last award.
        g_CarGameValues.fGameTime += 20.0f;
        m_pDriver->ResetStuntTracking();

        Pose upright = settled;
        upright.pos.y += 40.0f;
        Pose flight = upright;
        if (sc.upsideDown)
            flight.q.Set(0.0f, 0.0f, 1.0f, 0.0f); // half a turn about the forward axis
        Teleport(flight);
        const auto fly = [&](int steps, bool spin, const Pose& pose) {
            for (int i = 0; i < steps; ++i)
            {
                Body().SetPose(pose);
                Body().ResetMotion();
                Body().m_angularVelocity = spin ? Vec3{0.0f, 0.0f, 6.0f} : Vec3{0.0f, 0.0f, 0.0f};
                Step();
                ASSERT_EQ(Car().m_WheelsTouching, 0);
            }
        };
        fly(sc.airSteps, true, flight);
        if (sc.lateSteps)
        {
            // Rolled back upright: the flight ends with a moment of no spin, then it spins again
            // (upright, so the upside-down moment stays within the flight) before it comes down.
            fly(1, false, upright);
            fly(sc.lateSteps, true, upright);
        }
        Teleport(settled);
        for (int i = 0; i < 20; ++i)
        {
            Step();
            ASSERT_EQ(Car().m_WheelsTouching, 4) << "set down on four wheels";
        }
        if (sc.record)
        {
            const uint32_t paid = sc.pays ? uint32_t(diff_Value(g_DifficultyTables.CunningStuntBonus)) : 0u;
            EXPECT_EQ(Credits(), before + paid);
        }
        EXPECT_EQ(m_pDriver->m_AirborneStartTime, 0.0f) << "paid or abandoned, the flight is forgotten";
    }
}

TEST_F(HumanDriverTest, ASecondStuntWithinTenSecondsPaysNothing)
{
    InstallPlayerRecord();
    const Pose settled = Body().m_pose;
    Pose flight = settled;
    flight.pos.y += 40.0f;
    flight.q.Set(1.0f, 0.0f, 0.0f, 0.0f);
    const auto stunt = [&] {
        Teleport(flight);
        for (int i = 0; i < 55; ++i)
        {
            Body().SetPose(flight);
            Body().ResetMotion();
            Body().m_angularVelocity = Vec3{6.0f, 0.0f, 0.0f};
            Step();
        }
        Teleport(settled);
        Run(20);
    };
    const uint32_t bonus = uint32_t(diff_Value(g_DifficultyTables.CunningStuntBonus));
    ASSERT_GT(bonus, 0u);
    const uint32_t start = Credits();
    stunt();
    ASSERT_EQ(Credits(), start + bonus);
    stunt(); // about 3 s after the first award
    EXPECT_EQ(Credits(), start + bonus);
    g_CarGameValues.fGameTime += 10.0f;
    stunt();
    EXPECT_EQ(Credits(), start + 2 * bonus);
}

// --- recovery spots ---------------------------------------------------------------------------------

TEST_F(HumanDriverTest, FindRecoveryPoseSkipsABlockedSpot)
{
    const Pose here = Body().m_pose;
    Pose clear = here;
    clear.pos.z += 40.0f;
    Pose blocked = here;
    blocked.pos.z += 80.0f;
    // Another car stands on the newer spot.
    TCar other(DEMO_CAR_DESCRIPTOR, false);
    Pose otherPose = blocked;
    other.m_pBody->SetPose(otherPose);
    other.m_pBody->ResetMotion();
    TDynamics::Step(kStep);
    ASSERT_TRUE(m_pDriver->IsRecoverySpotBlocked(other.m_pBody->m_pose));
    ASSERT_FALSE(m_pDriver->IsRecoverySpotBlocked(clear));

    m_pDriver->m_pTrail->Push(clear);
    m_pDriver->m_pTrail->Push(other.m_pBody->m_pose);
    Pose found;
    ASSERT_TRUE(m_pDriver->FindRecoveryPose(&found));
    EXPECT_EQ(found.pos.z, clear.pos.z);
    EXPECT_TRUE(m_pDriver->m_pTrail->IsEmpty());
    EXPECT_FALSE(m_pDriver->FindRecoveryPose(&found));

    // The car's own spot is taken although its own body is in the way.
    ASSERT_TRUE(m_pDriver->IsRecoverySpotBlocked(Body().m_pose));
    m_pDriver->m_pTrail->Push(other.m_pBody->m_pose);
    m_pDriver->m_pTrail->Push(Body().m_pose);
    ASSERT_TRUE(m_pDriver->FindRecoveryPose(&found));
    EXPECT_EQ(found.pos.z, Body().m_pose.pos.z);
}

TEST_F(HumanDriverTest, RecoverToAPoseSnapsTheCameraWithoutAFade)
{
    Pose target = Body().m_pose;
    target.pos.z += 20.0f;
    m_pDriver->m_AirborneStartTime = 5.0f;
    ArmSnap();
    m_pDriver->Recover(&target);
    EXPECT_EQ(Body().m_pose.pos.z, target.pos.z);
    EXPECT_EQ(m_pDriver->m_AirborneStartTime, 0.0f);
    EXPECT_EQ(m_pDriver->m_bFading, 0);
    EXPECT_TRUE(Snapped());
    // Behind the car where it now stands, facing along it (+z).
    EXPECT_NEAR(m_pCamera->m_Eye.z, Body().m_pose.pos.z - 0.7f * m_pCamera->m_FollowDistance, 1e-3f);
}

TEST_F(HumanDriverTest, RecoverControlAsksThePlayerRecordOrPlacesTheCarAtTheFreeCamera)
{
    // The game controls with the game's recover action on its default key; made without the
    // renderer, so that their console needs no font.
    std::unique_ptr<GameControls> controls;
    {
        ScopedGlobal noRender(g_pRender, static_cast<TRender*>(nullptr));
        controls = std::make_unique<GameControls>(nullptr, false);
    }
    ScopedGlobal useControls(g_pGameControls, controls.get());
    ASSERT_NE(controls->GetAction(GAME_ACTION_RECOVER), nullptr);
    const uint8_t recoverKey = uint8_t(g_GameActions[GAME_ACTION_RECOVER].scancode);
    ArmSnap();
    Tap(recoverKey);
    EXPECT_FALSE(Snapped()) << "no player record, no recovery";

    // The record drives this car: it puts it back on the road and pays for it.
    InstallPlayerRecord();
    PlayerInfo* player = m_pDB->FindLocalPlayer();
    player->m_pVehicle = m_pDriver.get();
    const uint32_t start = Credits();
    const uint32_t cost = uint32_t(diff_Value(g_DifficultyTables.RecoverCost));
    ASSERT_GE(start, cost);
    Tap(recoverKey);
    EXPECT_TRUE(Snapped());
    EXPECT_EQ(m_pDriver->m_bFading, 1) << "the driver's recovery fades the car in";
    EXPECT_EQ(Credits(), start - cost);
    EXPECT_EQ(m_pDB->m_PrevTestPosition[0], Body().m_pose.pos.x) << "the move is no checkpoint passage";

    kzGame::s_fGameClock += 1.0f;
    Pose camera;
    camera.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
    camera.pos = Vec3{cartest::kRoadX, 30.0f, cartest::kRoadZ + 10.0f};
    TFrame freeCamera;
    freeCamera.SetOrientation(camera.q);
    freeCamera.SetPosition(camera.pos);
    ScopedGlobal useFreeCamera(kzGame::s_pFreeCamera, &freeCamera);
    ScopedGlobal viewFreeCamera(kzGame::s_pCurrentCamera, &freeCamera);
    ArmSnap();
    Hold(recoverKey);
    Step();
    EXPECT_FALSE(Snapped()) << "the free camera places the car without the record";
    EXPECT_EQ(Credits(), start - cost);
    Vec3 forward;
    Body().m_pose.Rotate(&forward, Vec3{0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(forward.z, -1.0f, 1e-4f) << "turned half a turn from the camera";
    EXPECT_NEAR(Body().m_pose.pos.x, camera.pos.x, 0.5f);
}

// --- before the start and when wasted -------------------------------------------------------------

TEST_F(HumanDriverTest, BeforeTheRaceClockOnlyTheThrottleIsReadUntilTheWheelSpinControl)
{
    InstallPlayerRecord();
    ASSERT_GT(m_pDB->m_Races.Count(), 0);
    RaceInfo* race = static_cast<RaceInfo*>(m_pDB->m_Races.Head()->pItem);
    m_pDB->m_pCurrentRace = race;
    race->m_bCountdownRunning = false;

    Hold(kUp);
    Hold(kRight);
    Run(3);
    EXPECT_EQ(Car().m_Throttle, 1.0f);
    EXPECT_EQ(Car().m_Gear, 1) << "held in neutral, revving";
    EXPECT_EQ(Car().m_Steer, 0.0f) << "nothing else is read";
    EXPECT_EQ(m_pDriver->m_bLaunchReady, 0);

    Hold(44); // wheel spin
    Step();
    EXPECT_EQ(m_pDriver->m_bLaunchReady, 1);
    Step();
    EXPECT_GT(Car().m_Steer, 0.0f) << "ready: the controls are read as in the race";
    EXPECT_EQ(Car().m_bHandbrake2, 1);
}

TEST_F(HumanDriverTest, AWastedCarIsNotDrivenUnlessTheGameAllowsIt)
{
    Car().m_Damage.m_bWasted = 1;
    Hold(kUp);
    Hold(kSpace);
    Run(2);
    EXPECT_EQ(Car().m_Throttle, 0.0f);
    EXPECT_EQ(Car().m_bHandbrake, 0);

    // The game option (off by default) and the game core's setting together let it drive.
    InstallPlayerRecord();
    m_pDB->m_pOptions->m_bWastedOn = true;
    Step();
    EXPECT_EQ(Car().m_Throttle, 1.0f);
    kzGame::s_bWastedDriving = 0;
    Step();
    EXPECT_EQ(Car().m_Throttle, 0.0f);
}
