// The opponents' driving on the demo car: the route's capacity, the stuck rule with its reverse and
// the give-up after repeated reverses, side-steps, steering to a point, the warp's gates and speeds,
// and the car's health the warp reads. On small path networks: following a route and leaving it,
// the way to the race line and to a car, the warp along a route; and the drive round the block's ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ai/TAIOpponent.h"
#include "ai/TAIPathFinder.h"
#include "gamedata/BleakDB.h"
#include "gamedata/RaceInfo.h"
#include "library/car/CarParts.h"
#include "library/collision/TCollisionMesh.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/Random.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/dbg.h"
#include "tests/ai/PathFiles.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/gamedata/DemoOpponent.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tools/demogen/CollisionWriter.h"
#include "vehicles/HumanDriver.h"
#include "tools/demogen/DemoRacePaths.h"

namespace
{
// Far from the demo block's buildings: only the walls a test puts up are near.
const Vec3 kOpenGround{500.0f, 1.0f, 500.0f};

bool InGroup(int32_t objective, int32_t base)
{
    return objective >= base && objective < base + 3;
}

// A wall of static collision across the z axis at z, for the life of the object.
class Wall
{
public:
    Wall(const Vec3& centre, float z)
    {
        const float x0 = centre.x - 10.0f, x1 = centre.x + 10.0f;
        const float y0 = centre.y - 5.0f, y1 = centre.y + 5.0f;
        const std::vector<TDemoCollisionPolygon> polygons = {
            {0, {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}},
        };
        const std::vector<uint8_t> bytes = demo_WriteCollisionMesh(polygons);
        const TBuffer asset(bytes.data(), int32_t(bytes.size()));
        m_pCollision = std::make_unique<TStaticCollision>(new TCollisionMesh(asset, "test wall", nullptr));
    }

private:
    std::unique_ptr<TStaticCollision> m_pCollision;
};

class OpponentDrivingTest : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        VehicleWorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        rnd_Seed(1);
        m_pOpponent = std::make_unique<DemoOpponent>(true, false);
        Place(kOpenGround, Vec3{0.0f, 0.0f, 0.0f});
        m_pOpponent->m_fStepLength = 0.04f;
    }
    void TearDown() override
    {
        m_pOpponent.reset();
        VehicleWorldFixture::TearDown();
    }
    // The body at the point facing +z with the velocity; the axes as the update leaves them.
    void Place(const Vec3& point, const Vec3& velocity)
    {
        TRigidBody* body = m_pOpponent->m_Car.m_pBody;
        Pose pose;
        quat_Identity(&pose.q);
        pose.pos = point;
        body->SetPose(pose);
        body->m_velocity = velocity;
        body->m_angularVelocity = Vec3{0.0f, 0.0f, 0.0f};
        m_pOpponent->m_Forward = Vec3{0.0f, 0.0f, 1.0f};
        m_pOpponent->m_Side = Vec3{1.0f, 0.0f, 0.0f};
        m_pOpponent->m_fSpeed = velocity.Length();
    }
    // Stands still long enough for the slow timers to pass the limit.
    void StandStill(float seconds)
    {
        m_pOpponent->m_fSpeed = 0.0f;
        for (float t = 0.0f; t < seconds - 1e-4f; t += m_pOpponent->m_fStepLength)
            m_pOpponent->UpdateSlowTimers();
    }

    ScopedGlobal<float> m_KeepClock{TAIOpponent::s_Clock};
    ScopedGlobal<bool> m_KeepNoWarp{TAIOpponent::s_bNoWarp};
    std::unique_ptr<DemoOpponent> m_pOpponent;
};

TEST_F(OpponentDrivingTest, TheRouteHoldsExactly4000SectionsAndTheNextPushAborts)
{
    TAIOpponent& o = *m_pOpponent;
    o.m_iRouteLength = 0;
    for (int32_t i = 0; i < TAIOpponent::MAX_ROUTE; ++i)
        o.PushRouteSection(i % 7);
    EXPECT_EQ(o.m_iRouteLength, 4000);
    EXPECT_EQ(o.m_Route[3999], 3999 % 7);
    EXPECT_THROW(o.PushRouteSection(1), ErrorException);
    EXPECT_EQ(o.m_iRouteLength, 4000);
}

TEST_F(OpponentDrivingTest, AStandingCarWithAWallAheadReversesForItsTimeAtThrottle06ForSixTenths)
{
    struct Case
    {
        const char* name;
        bool wall;
        float standing;
        float clock;
        int32_t objective;
        bool reverses;
        float shortest;
        float longest;
    } const cases[] = {
        {"racing", true, 2.04f, 20.0f, OBJECTIVE_COMPLETE_RACE, true, 1.5f, 3.5f},
        {"pursuing", true, 2.04f, 20.0f, OBJECTIVE_PURSUE_AND_TWAT, true, 4.0f, 6.0f},
        {"pursuing, variant", true, 2.04f, 20.0f, OBJECTIVE_PURSUE_AND_TWAT + 2, true, 4.0f, 6.0f},
        {"no wall", false, 2.04f, 20.0f, OBJECTIVE_COMPLETE_RACE, false, 0.0f, 0.0f},
        {"not yet 2 s", true, 1.96f, 20.0f, OBJECTIVE_COMPLETE_RACE, false, 0.0f, 0.0f},
        {"clock before 10", true, 2.04f, 9.0f, OBJECTIVE_COMPLETE_RACE, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_pOpponent = std::make_unique<DemoOpponent>(true, false);
        TAIOpponent& o = *m_pOpponent;
        o.m_fStepLength = 0.04f;
        Place(kOpenGround, Vec3{0.0f, 0.0f, 0.0f});
        std::unique_ptr<Wall> wall;
        if (c.wall)
            wall = std::make_unique<Wall>(kOpenGround, kOpenGround.z + 2.5f);
        o.m_iObjective = c.objective;
        TAIOpponent::s_Clock = c.clock;
        StandStill(c.standing);
        o.CheckStuck();
        if (!c.reverses)
        {
            EXPECT_EQ(o.m_iManoeuvre, 0);
            continue;
        }
        ASSERT_EQ(o.m_iManoeuvre, 1);
        EXPECT_FLOAT_EQ(o.m_fReverseStart, c.clock);
        EXPECT_FLOAT_EQ(o.m_fLastReverseStart, c.clock);
        EXPECT_GE(o.m_fReverseDuration, c.shortest);
        EXPECT_LT(o.m_fReverseDuration, c.longest);

        // The reverse as the objective runs it, step by step on the clock.
        const float dt = 0.01f;
        float inReverse = 0.0f, braking = 0.0f;
        for (int32_t step = 0; step < 1000 && o.m_iManoeuvre == 1; ++step)
        {
            o.Reverse(Vec3{0.0f, 0.0f, -1.0f});
            if (o.m_iManoeuvre == 0)
                break;
            if (o.m_bDirection == 0 && o.m_Car.m_Throttle == 0.6f && o.m_Car.m_Brake == 0.0f)
                inReverse += dt;
            else if (o.m_Car.m_Brake == 1.0f && o.m_Car.m_Throttle == 0.0f)
                braking += dt;
            TAIOpponent::s_Clock += dt;
        }
        EXPECT_EQ(o.m_iManoeuvre, 0);
        EXPECT_NEAR(inReverse, 0.6f * o.m_fReverseDuration, 1.5f * dt);
        EXPECT_NEAR(braking, 0.4f * o.m_fReverseDuration, 1.5f * dt);
        // Done: forwards again, brake off, the slow timers and the wheel-spin cleared.
        EXPECT_EQ(o.m_bDirection, 1);
        EXPECT_EQ(o.m_Car.m_Brake, 0.0f);
        EXPECT_EQ(o.m_Car.m_bHandbrake2, 0);
        EXPECT_EQ(o.m_fSlowTime1, 0.0f);
        EXPECT_EQ(o.m_fSlowTime5, 0.0f);
    }
}

TEST_F(OpponentDrivingTest, ReversingTowardsAGoalSteersByItsSide)
{
    struct Case
    {
        Vec3 direction;
        float steer;
    } const cases[] = {
        {{1.0f, 0.0f, 0.0f}, 1.0f},            // straight to the side
        {{-1.0f, 0.0f, 0.0f}, -1.0f},          // the other side
        {{0.6f, 0.0f, 0.8f}, 0.2f},            // ahead and to the side: 1 - 0.8
        {{-0.6f, 0.0f, 0.8f}, -0.2f},
        {{0.6f, 0.0f, -0.8f}, 1.0f},           // behind: full lock
        {{-0.6f, 0.0f, -0.8f}, -1.0f},
    };
    TAIOpponent& o = *m_pOpponent;
    TAIOpponent::s_Clock = 30.0f;
    for (const Case& c : cases)
    {
        o.m_iManoeuvre = 1;
        o.m_fReverseStart = 30.0f;
        o.m_fReverseDuration = 2.0f;
        o.Reverse(c.direction);
        EXPECT_NEAR(o.m_Car.m_Steer, c.steer, 1e-5f) << c.direction.x << " " << c.direction.z;
        EXPECT_EQ(o.m_bDirection, 0);
    }
}

TEST_F(OpponentDrivingTest, ABlockedReverseDrivesForwardsAgain)
{
    TAIOpponent& o = *m_pOpponent;
    const Wall behind(kOpenGround, kOpenGround.z - 2.5f);
    TAIOpponent::s_Clock = 20.0f;
    o.m_iManoeuvre = 1;
    o.m_bDirection = 0;
    StandStill(2.1f);
    o.CheckStuck();
    EXPECT_EQ(o.m_iManoeuvre, 0);
    EXPECT_EQ(o.m_bDirection, 1);
}

TEST_F(OpponentDrivingTest, FiveReversesLessThan27sApartAfter27sGiveUp)
{
    struct Case
    {
        const char* name;
        std::vector<float> starts;
        std::vector<int> giveUpAfter;  // 1 when the flag is set after that reverse
    } const cases[] = {
        {"every 10 s from 30 s", {30, 40, 50, 60, 70}, {0, 0, 0, 0, 1}},
        {"a gap of 27 s starts again", {30, 40, 50, 77, 80}, {0, 0, 0, 0, 0}},
        {"before 27 s nothing counts", {12, 15, 18, 21, 24}, {0, 0, 0, 0, 0}},
        {"the sixth still gives up", {30, 31, 32, 33, 34, 35}, {0, 0, 0, 0, 1, 1}},
    };
    const Wall ahead(kOpenGround, kOpenGround.z + 2.5f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_pOpponent = std::make_unique<DemoOpponent>(true, false);
        TAIOpponent& o = *m_pOpponent;
        o.m_fStepLength = 0.04f;
        Place(kOpenGround, Vec3{0.0f, 0.0f, 0.0f});
        for (size_t i = 0; i < c.starts.size(); ++i)
        {
            TAIOpponent::s_Clock = c.starts[i];
            o.m_iManoeuvre = 0;
            o.m_bDirection = 1;
            StandStill(2.1f);
            o.CheckStuck();
            ASSERT_EQ(o.m_iManoeuvre, 1) << i;
            EXPECT_EQ(o.m_bGiveUp, c.giveUpAfter[i]) << i;
        }
    }
}

TEST_F(OpponentDrivingTest, SideStepsCountFirstThenStepAlongTheWallFurtherEachTime)
{
    TAIOpponent& o = *m_pOpponent;
    const Vec3 car = kOpenGround;
    // The first destination lies to the car's +x side: the steps go the other way (sign -1).
    o.m_FirstDestination = car + Vec3{10.0f, 0.0f, 20.0f};
    o.m_Destination = o.m_FirstDestination;
    const Vec3 wallNormal{0.0f, 0.0f, -1.0f};  // a wall ahead facing the car
    // Side direction (n.z, 0, -n.x) = (-1, 0, 0).
    struct Step
    {
        bool fresh;
        int32_t countAfter;
        float x;  // destination's x offset from the car; NaN when unchanged
    } const steps[] = {
        {true, 1, NAN},
        {true, 2, -8.0f},           // (1 - 1) x 3 + 8
        {false, 3, -(-3.0f + 8.0f)},  // (2 - 1) x -1 x 3 + 8 = 5
        {true, 4, -(-6.0f + 8.0f)},   // 2
    };
    for (const Step& s : steps)
    {
        const Vec3 before = o.m_Destination;
        o.SideStep(wallNormal, s.fresh);
        EXPECT_EQ(o.m_iSideStepCount, s.countAfter);
        if (std::isnan(s.x))
        {
            EXPECT_EQ(o.m_Destination.x, before.x);
            EXPECT_EQ(o.m_Destination.z, before.z);
            continue;
        }
        EXPECT_FLOAT_EQ(o.m_fSideSign, -1.0f);
        EXPECT_NEAR(o.m_Destination.x - car.x, s.x, 1e-4f);
        EXPECT_NEAR(o.m_Destination.z - car.z, 0.0f, 1e-4f);
    }
}

TEST_F(OpponentDrivingTest, SteeringToAPointTurnsBackTowardsTheWayAndReversesWhenItIsBehind)
{
    TAIOpponent& o = *m_pOpponent;
    o.m_iObjective = OBJECTIVE_FREE_DRIVING;
    o.m_Source = kOpenGround;
    o.m_Destination = kOpenGround + Vec3{0.0f, 0.0f, 100.0f};
    struct Case
    {
        float vx;
        int sign;  // of the wanted yaw rate: + turns +z towards +x
    } const cases[] = {{5.0f, -1}, {-5.0f, 1}, {0.0f, 0}};
    for (const Case& c : cases)
    {
        Place(kOpenGround, Vec3{c.vx, 0.0f, 10.0f});
        o.SteerToPoint(false, 0.8f, 0.1f);
        EXPECT_EQ((o.m_fWantedYawRate > 0.0f) - (o.m_fWantedYawRate < 0.0f), c.sign) << c.vx;
        // The car's steering answers the wanted turn with the opposite sign, at most 0.35.
        EXPECT_EQ((o.m_Car.m_Steer < 0.0f) - (o.m_Car.m_Steer > 0.0f), c.sign) << c.vx;
        EXPECT_LE(std::fabs(o.m_Car.m_Steer), 0.35f);
        EXPECT_FLOAT_EQ(o.m_Car.m_Throttle, (1.0f - std::fabs(o.m_Car.m_Steer) * 1.4f) * 0.8f);
        EXPECT_FLOAT_EQ(o.m_Car.m_Brake, 0.1f);
        EXPECT_EQ(o.m_iManoeuvre, 0);
    }

    // The way behind the car: free driving reverses 1.5 to 3.5 s, anything else 4 to 6 s.
    struct Behind
    {
        int32_t objective;
        float shortest, longest;
    } const behind[] = {{OBJECTIVE_FREE_DRIVING, 1.5f, 3.5f}, {OBJECTIVE_PURSUE_AND_TWAT, 4.0f, 6.0f}};
    for (const Behind& b : behind)
    {
        o.m_iObjective = b.objective;
        o.m_iManoeuvre = 0;
        TAIOpponent::s_Clock = 12.0f;
        o.m_Destination = kOpenGround + Vec3{0.0f, 0.0f, -100.0f};
        Place(kOpenGround, Vec3{0.0f, 0.0f, 1.0f});
        o.SteerToPoint(false, 1.0f, 0.0f);
        ASSERT_EQ(o.m_iManoeuvre, 1);
        EXPECT_GE(o.m_fReverseDuration, b.shortest);
        EXPECT_LT(o.m_fReverseDuration, b.longest);
        // Still behind once the time is up: it drives forwards again.
        TAIOpponent::s_Clock += o.m_fReverseDuration + 0.01f;
        o.SteerToPoint(false, 1.0f, 0.0f);
        EXPECT_EQ(o.m_iManoeuvre, 0);
    }
}

TEST_F(OpponentDrivingTest, HealthInPercentFromThePartDamages)
{
    struct Case
    {
        int32_t engine, transmission, wheel;  // every wheel the same
        bool wasted;
        int32_t percent;
    } const cases[] = {
        {0, 0, 0, false, 100},   {75, 75, 50, false, 50}, {75, 75, 75, false, 44},
        {99, 99, 99, true, 0},   {90, 10, 20, false, 10}, {10, 80, 20, false, 20},
        {10, 10, 76, false, 24}, {0, 0, 76, false, 24},   {80, 80, 10, false, 20},
    };
    TAIOpponent& o = *m_pOpponent;
    for (const Case& c : cases)
    {
        int32_t* parts = o.m_Car.m_Damage.m_PartDamage;
        parts[CARPART_ENGINE] = c.engine;
        parts[CARPART_TRANSMISSION] = c.transmission;
        for (int32_t p : {CARPART_LF_WHEEL, CARPART_RF_WHEEL, CARPART_LR_WHEEL, CARPART_RR_WHEEL})
            parts[p] = c.wheel;
        o.m_Car.m_Damage.m_bWasted = c.wasted ? 1 : 0;
        EXPECT_EQ(o.m_Car.GetHealthPercent(), c.percent) << c.engine << " " << c.transmission << " " << c.wheel;
    }
    // The driver's own damage never counts: the query clears it.
    std::fill(std::begin(o.m_Car.m_Damage.m_PartDamage), std::end(o.m_Car.m_Damage.m_PartDamage), 0);
    o.m_Car.m_Damage.m_bWasted = 0;
    o.m_Car.m_Damage.m_PartDamage[CARPART_DRIVER] = 99;
    EXPECT_EQ(o.m_Car.GetHealthPercent(), 100);
    EXPECT_EQ(o.m_Car.m_Damage.m_PartDamage[CARPART_DRIVER], 0);
}

TEST_F(OpponentDrivingTest, WarpOnlyWhileTheRaceRunsAndNobodyLooks)
{
    BleakDB db("Options.txt");
    ScopedGlobal useDB(g_pBleakDB, &db);
    ASSERT_GT(db.m_Races.Count(), 0);
    RaceInfo* race = static_cast<RaceInfo*>(db.m_Races.Head()->pItem);

    struct Case
    {
        const char* name;
        bool raceRunning, noWarp, mayWarp, suspended, steerToPoint, finished, outOfView;
        int32_t objective;
        float waited, outOfViewFor, playerDistance;
        bool warps;
    } const cases[] = {
        {"all clear", true, false, true, false, false, false, true, OBJECTIVE_COMPLETE_RACE, 2.0f, 5.1f, 21.0f, true},
        {"countdown not over", false, false, true, false, false, false, true, OBJECTIVE_COMPLETE_RACE, 2.0f, 5.1f, 21.0f, false},
        {"-aiNoWarp", true, true, true, false, false, false, true, OBJECTIVE_COMPLETE_RACE, 2.0f, 5.1f, 21.0f, false},
        {"may not warp", true, false, false, false, false, false, true, OBJECTIVE_COMPLETE_RACE, 2.0f, 5.1f, 21.0f, false},
        {"suspended", true, false, true, true, false, false, true, OBJECTIVE_COMPLETE_RACE, 2.0f, 5.1f, 21.0f, false},
        {"waited under 2 s", true, false, true, false, false, false, true, OBJECTIVE_COMPLETE_RACE, 1.9f, 5.1f, 21.0f, false},
        {"steering to a point", true, false, true, false, true, false, true, OBJECTIVE_COMPLETE_RACE, 2.0f, 5.1f, 21.0f, false},
        {"objective finished", true, false, true, false, false, true, true, OBJECTIVE_COMPLETE_RACE, 2.0f, 5.1f, 21.0f, false},
        {"free driving", true, false, true, false, false, false, true, OBJECTIVE_FREE_DRIVING + 1, 2.0f, 5.1f, 21.0f, false},
        {"in view", true, false, true, false, false, false, false, OBJECTIVE_COMPLETE_RACE, 2.0f, 5.1f, 21.0f, false},
        {"unseen only 5 s", true, false, true, false, false, false, true, OBJECTIVE_COMPLETE_RACE, 2.0f, 5.0f, 21.0f, false},
        {"player 20 away", true, false, true, false, false, false, true, OBJECTIVE_COMPLETE_RACE, 2.0f, 5.1f, 20.0f, false},
    };
    TAIOpponent& o = *m_pOpponent;
    TAIOpponent::s_Clock = 100.0f;
    for (const Case& c : cases)
    {
        race->m_bCountdownRunning = c.raceRunning;
        db.m_pCurrentRace = race;
        TAIOpponent::s_bNoWarp = c.noWarp;
        o.m_bMayWarp = c.mayWarp ? 1 : 0;
        o.m_SuspendedUntil = c.suspended ? 200.0f : 0.0f;
        o.m_bSteerToPoint = c.steerToPoint ? 1 : 0;
        o.m_bObjectiveFinished = c.finished ? 1 : 0;
        o.m_bOutOfView = c.outOfView ? 1 : 0;
        o.m_iObjective = c.objective;
        o.m_bWarping = 0;
        // The step itself adds to the wait.
        o.m_fWarpWait = c.waited - o.m_fStepLength;
        o.m_fOutOfViewTimer = c.outOfViewFor;
        o.m_fPlayerDistance = c.playerDistance;
        EXPECT_EQ(o.ShouldWarp(), c.warps) << c.name;
    }
    db.m_pCurrentRace = nullptr;
    EXPECT_FALSE(o.ShouldWarp()) << "no race";
}

TEST_F(OpponentDrivingTest, WarpingToAPointGoesAtHealthTimesCruiseAndLeavesWithinFive)
{
    TAIOpponent& o = *m_pOpponent;
    o.m_fCruiseSpeed = 40.0f;
    o.m_fStepLength = 0.1f;
    o.m_Destination = kOpenGround + Vec3{0.0f, 0.0f, 100.0f};
    struct Case
    {
        bool halfHealth;
        float step;  // health % x 40 x 0.01 x 0.1
    } const cases[] = {{false, 4.0f}, {true, 2.0f}};
    for (const Case& c : cases)
    {
        // Engine 75, transmission 75 and wheels 50 give 50 %; no damage 100 %.
        int32_t* parts = o.m_Car.m_Damage.m_PartDamage;
        parts[CARPART_ENGINE] = c.halfHealth ? 75 : 0;
        parts[CARPART_TRANSMISSION] = c.halfHealth ? 75 : 0;
        for (int32_t p : {CARPART_LF_WHEEL, CARPART_RF_WHEEL, CARPART_LR_WHEEL, CARPART_RR_WHEEL})
            parts[p] = c.halfHealth ? 50 : 0;
        Place(kOpenGround, Vec3{0.0f, 0.0f, 0.0f});
        ASSERT_EQ(o.WarpToPoint(), 0);
        const Vec3 moved = o.m_Car.m_pBody->m_pose.pos - kOpenGround;
        EXPECT_NEAR(moved.z, c.step, 1e-3f);
        EXPECT_NEAR(moved.x, 0.0f, 1e-4f);
    }

    // Within 5 of the goal the warp ends: back in the world at the clamped speed along its axis.
    struct Leave
    {
        bool heavy;
        float warpSpeed;
        float speed;
    } const leaves[] = {{false, 0.0f, 10.0f}, {false, 25.0f, 25.0f}, {false, 60.0f, 40.0f}, {true, 60.0f, 60.0f}};
    for (const Leave& l : leaves)
    {
        Place(o.m_Destination - Vec3{0.0f, 0.0f, 4.0f}, Vec3{0.0f, 0.0f, 0.0f});
        o.m_bNotHeavy = l.heavy ? 0 : 1;
        o.m_fWarpSpeed = l.warpSpeed;
        o.m_bWarping = 1;
        o.m_bWarpExitPending = 1;
        o.m_Car.Deactivate();
        ASSERT_FALSE(o.m_Car.m_pBody->IsSimulated());
        EXPECT_EQ(o.WarpToPoint(), 1);
        EXPECT_EQ(o.m_bWarping, 0);
        EXPECT_EQ(o.m_bWarpExitPending, 0);
        EXPECT_EQ(o.m_Car.m_bDeactivated, 0);
        EXPECT_TRUE(o.m_Car.m_pBody->IsSimulated());
        EXPECT_NEAR(o.m_Car.m_pBody->m_velocity.z, l.speed, 1e-4f) << l.warpSpeed;
        EXPECT_FLOAT_EQ(o.m_Car.m_Throttle, 0.9f);
    }
}
}  // namespace

// --- on the block's ring road ----------------------------------------------------------------------

namespace
{
// The opponent on the demo block's own opponent path, both directions, with the block's collision.
class OpponentOnTheRingTest : public OpponentDrivingTest
{

protected:
    void SetUp() override
    {
        OpponentDrivingTest::SetUp();
        if (HasFatalFailure())
            return;
        m_pFinder = std::make_unique<TAIPathFinder>(DEMO_RACE_PATHS_FILE, 0);
        m_pOpponent->m_pFinder = m_pFinder.get();
        TAIOpponent::s_Clock = 0.0f;
    }
    void TearDown() override
    {
        m_pOpponent.reset();
        m_pFinder.reset();
        OpponentDrivingTest::TearDown();
    }
    // One world step as the level runs it: the think and the car, the world, the interpolation.
    void WorldStep(float dt)
    {
        TAIOpponent::ResetRouteBudget();
        m_pOpponent->Update(dt);
        TDynamics::Step(dt);
        m_pOpponent->Simulate(dt, 1.0f, TAIOpponent::s_Clock);
        TAIOpponent::s_Clock += dt;
    }
    // Signed distance of the car from its route, the way the route following measures it.
    float Lateral() const
    {
        const TAIOpponent& o = *m_pOpponent;
        int32_t index = 0, point = 0;
        float lateral = 0.0f, toEnd = 0.0f, below = 0.0f;
        if (m_pFinder->NearestRoutePoint(o.m_Route, o.m_iRouteLength, o.m_Car.m_pBody->m_pose.pos, &index, &point,
                                         &lateral, &toEnd, &below) < 0)
            return INFINITY;
        return lateral;
    }

    std::unique_ptr<TAIPathFinder> m_pFinder;
};
}  // namespace

// From its grid slot the opponent joins the race line and drives it on the block's road for 40 s of
// fixed steps: never more than 6 off its route, through the race line's first three sections.
// The ring's turns follow the road's middle at a radius the demo car takes at its route steering.
TEST_F(OpponentOnTheRingTest, AnOpponentOnItsGridSlotDrivesTheRaceLineAndKeepsToItsRoute)
{
    TAIOpponent& o = *m_pOpponent;
    ASSERT_EQ(m_pFinder->GetRaceLineLength(), DEMO_RACE_LINE_SECTIONS);
    ASSERT_TRUE(o.PlaceCar(Vec3{39.0f, 1.0f, -9.0f}, Vec3{0.0f, 0.0f, 1.0f}));
    o.Update(0.0f);
    o.SetObjective(OBJECTIVE_COMPLETE_RACE, nullptr);
    ASSERT_EQ(o.GetObjective(), OBJECTIVE_COMPLETE_RACE);
    ASSERT_GE(o.m_iRouteLength, DEMO_RACE_LINE_SECTIONS);
    // The route's race line, from the entry nearest the slot.
    const int32_t lead = o.m_iRouteLength - DEMO_RACE_LINE_SECTIONS;

    const float dt = 1.0f / 30.0f;
    float worst = 0.0f, worstAt = 0.0f;
    int32_t furthest = 0;
    for (int32_t step = 0; step < 40 * 30; ++step)
    {
        WorldStep(dt);
        const float lateral = Lateral();
        if (std::fabs(lateral) > std::fabs(worst))
        {
            worst = lateral;
            worstAt = TAIOpponent::s_Clock;
        }
        furthest = std::max(furthest, o.m_iRouteIndex);
        ASSERT_TRUE(InGroup(o.GetObjective(), OBJECTIVE_COMPLETE_RACE))
            << "t=" << TAIOpponent::s_Clock << " objective " << o.GetObjective() << " at "
            << o.m_Car.m_pBody->m_pose.pos.x << " " << o.m_Car.m_pBody->m_pose.pos.z;
    }
    const Vec3 at = o.m_Car.m_pBody->m_pose.pos;
    EXPECT_LE(std::fabs(worst), 6.0f) << "at t=" << worstAt << "; ends at " << at.x << " " << at.z;
    EXPECT_GE(furthest, lead + 3) << "ends at " << at.x << " " << at.z << " route index " << o.m_iRouteIndex;
    EXPECT_EQ(o.m_iManoeuvre, 0);
}

// --- on small networks -----------------------------------------------------------------------------

namespace
{
// Small path networks on the open ground, written into the fixture's game folder and loaded in both
// directions as the roster loads them.
class OpponentOnANetworkTest : public OpponentDrivingTest
{
protected:
    void TearDown() override
    {
        m_pOpponent.reset();
        m_pFinder.reset();
        OpponentDrivingTest::TearDown();
    }
    void Load(const TAIPathWriteSpec& spec, const std::string& base)
    {
        const std::string name = WritePathFiles(m_Folders, spec, base);
        MountPathFiles();
        m_pFinder = std::make_unique<TAIPathFinder>(name.c_str(), 0);
        m_pOpponent->m_pFinder = m_pFinder.get();
    }
    // A straight road north from the open ground in two sections of 100 (race line, entry 10, top
    // 30), a third of 100 off the race line (entry 25, top 50), and a road of its own far east.
    void LoadStraight()
    {
        const Vec3 o = kOpenGround;
        TAIPathWriteSpec spec;
        spec.sections.push_back(PathSection({o, o + Vec3{0, 0, 50}, o + Vec3{0, 0, 100}}, 10.0f, 30.0f, true, true));
        spec.sections.push_back(
            PathSection({o + Vec3{0, 0, 100}, o + Vec3{0, 0, 150}, o + Vec3{0, 0, 200}}, 10.0f, 30.0f, true));
        spec.sections.push_back(PathSection({o + Vec3{0, 0, 200}, o + Vec3{0, 0, 300}}, 25.0f, 50.0f));
        spec.sections.push_back(PathSection({o + Vec3{1000, 0, 0}, o + Vec3{1000, 0, 50}}, 10.0f, 30.0f));
        Load(spec, "straight");
        ASSERT_EQ(m_pFinder->GetSectionCount(), 8);
    }
    void SetRoute(std::initializer_list<int32_t> sections)
    {
        TAIOpponent& o = *m_pOpponent;
        o.m_iRouteLength = 0;
        o.m_iRouteIndex = 0;
        for (int32_t s : sections)
            o.PushRouteSection(s);
    }
    std::vector<int32_t> Route() const
    {
        return std::vector<int32_t>(m_pOpponent->m_Route, m_pOpponent->m_Route + m_pOpponent->m_iRouteLength);
    }

    std::unique_ptr<TAIPathFinder> m_pFinder;
};
}  // namespace

TEST_F(OpponentOnANetworkTest, FarOffItsRouteItDrivesToTheSectionsEndAndTooFarFails)
{
    LoadStraight();
    const Vec3 sectionEnd = kOpenGround + Vec3{0, 0, 100};
    struct Case
    {
        float off;
        int32_t result;
        bool freeDriving;
    } const cases[] = {
        {5.0f, 0, false}, {19.5f, 0, false}, {20.5f, 0, true}, {120.0f, 0, true}, {199.5f, 0, true},
        {200.5f, 2, false}, {300.0f, 2, false},
    };
    TAIOpponent& o = *m_pOpponent;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.off);
        SetRoute({0, 1});
        o.m_iObjective = OBJECTIVE_COMPLETE_RACE;
        o.m_bObjectiveFinished = 0;
        Place(kOpenGround + Vec3{c.off, 0, 20}, Vec3{0, 0, 5});
        EXPECT_EQ(o.FollowRoute(false), c.result);
        if (c.freeDriving)
        {
            EXPECT_TRUE(InGroup(o.GetObjective(), OBJECTIVE_FREE_DRIVING));
            EXPECT_FLOAT_EQ(o.m_Destination.x, sectionEnd.x);
            EXPECT_FLOAT_EQ(o.m_Destination.z, sectionEnd.z);
        }
        else
        {
            EXPECT_EQ(o.GetObjective(), OBJECTIVE_COMPLETE_RACE);
        }
    }
}

TEST_F(OpponentOnANetworkTest, OffToEitherSideOfItsRouteItSteersBackTowardsIt)
{
    LoadStraight();
    // Which way a positive yaw rate turns a car heading north.
    Quat q;
    quat_Identity(&q);
    quat_RotateUnitAxis(&q, Vec3{0.0f, 1.0f, 0.0f}, 0.1f);
    Pose turned;
    turned.q = q;
    Vec3 forward;
    turned.Rotate(&forward, Vec3{0.0f, 0.0f, 1.0f});
    ASSERT_NE(forward.x, 0.0f);
    const float positiveYawTurnsToX = forward.x > 0.0f ? 1.0f : -1.0f;

    TAIOpponent& o = *m_pOpponent;
    for (float off : {-8.0f, -4.0f, 4.0f, 8.0f})
    {
        SCOPED_TRACE(off);
        SetRoute({0, 1});
        Place(kOpenGround + Vec3{off, 0, 20}, Vec3{0, 0, 8});
        ASSERT_EQ(o.FollowRoute(false), 0);
        // The route lies towards -off: the wanted turn goes that way, and the steering answers it
        // with the opposite sign.
        const float towardsRoute = -off > 0.0f ? 1.0f : -1.0f;
        EXPECT_GT(o.m_fWantedYawRate * positiveYawTurnsToX * towardsRoute, 0.0f);
        EXPECT_LT(o.m_Car.m_Steer * o.m_fWantedYawRate, 0.0f);
        // Heading along the road, the lateral term alone: 2/3 of the distance off.
        EXPECT_NEAR(std::fabs(o.m_fWantedYawRate), std::fabs(off) / 3.0f * 2.0f, 1e-3f);
    }
    // Within 3 of the road it does not steer at all.
    SetRoute({0, 1});
    Place(kOpenGround + Vec3{2.5f, 0, 20}, Vec3{0, 0, 8});
    ASSERT_EQ(o.FollowRoute(false), 0);
    EXPECT_NEAR(o.m_fWantedYawRate, 0.0f, 1e-5f);
}

TEST_F(OpponentOnANetworkTest, TheRouteToACarIsFoundOnTheSameSectionOrNotAtAll)
{
    LoadStraight();
    HumanDriver target(nullptr, 0, DEMO_CAR_DESCRIPTOR);
    struct Case
    {
        const char* name;
        Vec3 car, target;
        int32_t result;
        std::vector<int32_t> route;
    } const cases[] = {
        {"along the road", {0, 0, 20}, {0, 0, 260}, 0, {0, 1, 2}},
        // The target's road is found as its first section (0, not its twin 4): the way back turns
        // round at the road's start.
        {"back down the road", {0, 0, 260}, {0, 0, 20}, 0, {6, 5, 4, 0}},
        {"one section", {0, 0, 20}, {0, 0, 80}, 1, {0}},
        {"a road of its own", {0, 0, 20}, {1000, 0, 20}, 2, {}},
    };
    TAIOpponent& o = *m_pOpponent;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetRoute({});
        Place(kOpenGround + c.car, Vec3{0, 0, 0});
        target.m_Car.m_pBody->m_pose.pos = kOpenGround + c.target;
        EXPECT_EQ(o.RouteToCar(&target), c.result);
        if (c.result != 2)
        {
            EXPECT_EQ(Route(), c.route);
            EXPECT_EQ(o.m_iRouteIndex, 0);
        }
    }
}

TEST_F(OpponentOnANetworkTest, TheWayToTheRaceLineIsTheCheaperOfTheTwoSearchesAndTheLapFollows)
{
    // A square race line of four sides of 40 (0 west, 1 north, 2 east going south, 3 south going
    // west) and a spur of 40 east from its south-east corner, drawn away from the loop or towards it.
    // The car on the spur is nearest the east side (2): the lap starts there.
    struct Case
    {
        const char* name;
        bool spurAway;
        Vec3 car;
        int32_t lapStart;           // the race-line section the lap starts on
        std::vector<int32_t> head;  // the route before the lap
    } const cases[] = {
        // The spur's own way leads nowhere but back (4, 9 and on costs 120): its twin (9), towards
        // the corner, then up the east side's twin (7) to where the side starts costs 80.
        {"spur drawn away", true, {70, 0, 5}, 2, {9, 7}},
        // Towards the corner the spur itself is the way (80); out, back and round costs 120.
        {"spur drawn towards", false, {70, 0, 5}, 2, {4, 7}},
        // On the race line already: nothing to search, the lap starts on the car's own side.
        {"on the line", true, {20, 0, 40.5f}, 1, {}},
    };
    int32_t n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Vec3 o = kOpenGround;
        const Vec3 corner[4] = {o, o + Vec3{0, 0, 40}, o + Vec3{40, 0, 40}, o + Vec3{40, 0, 0}};
        TAIPathWriteSpec spec;
        for (int32_t i = 0; i < 4; ++i)
            spec.sections.push_back(PathSection({corner[i], corner[(i + 1) % 4]}, 10.0f, 30.0f, true, i == 0));
        const Vec3 far = o + Vec3{80, 0, 0};
        spec.sections.push_back(c.spurAway ? PathSection({corner[3], far}) : PathSection({far, corner[3]}));
        Load(spec, "square" + std::to_string(n++));
        ASSERT_EQ(m_pFinder->GetRaceLineLength(), 4);
        ASSERT_EQ(m_pFinder->GetTwin(2), 7);
        ASSERT_EQ(m_pFinder->GetTwin(4), 9);
        Place(o + c.car, Vec3{0, 0, 0});
        std::vector<int32_t> expected = c.head;
        // One lap from the race-line entry of the lap's first section.
        int32_t entry = 0;
        while (entry < 4 && m_pFinder->GetRaceLineSection(entry) != c.lapStart)
            ++entry;
        ASSERT_LT(entry, 4);
        for (int32_t i = 0; i < 4; ++i)
            expected.push_back(m_pFinder->GetRaceLineSection(entry + i));
        ASSERT_TRUE(m_pOpponent->RouteToRaceLine());
        EXPECT_EQ(Route(), expected);
        EXPECT_EQ(m_pOpponent->m_iRouteIndex, 0);
    }
}

namespace
{
void SetHealth(TAIOpponent& o, bool half)
{
    // Engine 75, transmission 75 and wheels 50 give 50 %; no damage 100 %.
    int32_t* parts = o.m_Car.m_Damage.m_PartDamage;
    parts[CARPART_ENGINE] = half ? 75 : 0;
    parts[CARPART_TRANSMISSION] = half ? 75 : 0;
    for (int32_t p : {CARPART_LF_WHEEL, CARPART_RF_WHEEL, CARPART_LR_WHEEL, CARPART_RR_WHEEL})
        parts[p] = half ? 50 : 0;
}
}  // namespace

TEST_F(OpponentOnANetworkTest, WarpSpeedFollowsTheSectionTheCarsHealthAndThePlayer)
{
    LoadStraight();
    auto player = std::make_unique<HumanDriver>(nullptr, 0, DEMO_CAR_DESCRIPTOR);
    kzGame::s_pLocalCar = player.get();
    struct Case
    {
        const char* name;
        int32_t routeIndex;  // 0: race line, entry 10 and top 30; 2: off it, entry 25
        bool halfHealth, heavy, cop;
        float playerDistance, playerSpeed;
        float target;
    } const cases[] = {
        {"race line: mean of entry and top", 0, false, false, false, 100.0f, 60.0f, 20.0f},
        {"half health", 0, true, false, false, 100.0f, 60.0f, 10.0f},
        {"player within 45", 0, false, false, false, 44.0f, 60.0f, 14.0f},
        {"half health, player near", 0, true, false, false, 44.0f, 60.0f, 7.0f},
        {"fast section: the player's speed + 3", 2, false, false, false, 100.0f, 60.0f, 63.0f},
        {"fast section: at least the cruise", 2, false, false, false, 100.0f, 10.0f, 40.0f},
        {"fast section, cop: + 5", 2, false, false, true, 100.0f, 60.0f, 65.0f},
        {"heavy racer: its cruise 40 whatever the player's speed", 2, false, true, false, 100.0f, 60.0f, 40.0f},
        {"heavy racer, slow player", 2, false, true, false, 100.0f, 5.0f, 40.0f},
    };
    TAIOpponent& o = *m_pOpponent;
    o.m_fStepLength = 0.01f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetRoute({0, 1, 2, 6});
        const Vec3 start = m_pFinder->GetSectionPoint(o.m_Route[c.routeIndex], 0) + Vec3{0, 0, 1};
        Place(start, Vec3{0, 0, 0});
        o.m_iRouteIndex = c.routeIndex;
        ASSERT_EQ(o.m_iRouteIndex, c.routeIndex);
        o.EnterWarp();
        ASSERT_EQ(o.m_bWarping, 1);
        ASSERT_EQ(o.m_iRouteIndex, c.routeIndex);
        SetHealth(o, c.halfHealth);
        o.m_bNotHeavy = c.heavy ? 0 : 1;
        o.m_bCop = c.cop ? 1 : 0;
        o.m_fCruiseSpeed = 40.0f;
        o.m_fPlayerDistance = c.playerDistance;
        player->m_Car.m_pBody->m_velocity = Vec3{c.playerSpeed, 0, 0};
        // From standing the smoothing takes 0.3 of the target; the car moves that far along.
        o.m_fWarpSpeed = 0.0f;
        ASSERT_EQ(o.WarpAlongRoute(), 0);
        EXPECT_NEAR(o.m_fWarpSpeed, 0.3f * c.target, 1e-3f);
        EXPECT_NEAR(o.m_Car.m_pBody->m_pose.pos.z - start.z, 0.3f * c.target * o.m_fStepLength, 1e-3f);
        o.LeaveWarp();
        ASSERT_EQ(o.m_bWarping, 0);
    }
    SetHealth(o, false);
    o.m_bCop = 0;
    kzGame::s_pLocalCar = nullptr;
}

TEST_F(OpponentOnANetworkTest, AWarpPassesAtMostOnePointAStepAndLeavesAtTheRoutesEnd)
{
    LoadStraight();
    // The road's points lie 50 apart; the warp goes at 20 (the race line's mean speed, also where it
    // starts). Each step: the result, the distance along the road after it, the route index.
    struct Step
    {
        int32_t result;
        float z;
        int32_t routeIndex;
    };
    struct Case
    {
        const char* name;
        float dt;
        std::vector<Step> steps;
    } const cases[] = {
        // Steps of 70: past one point each time; on the route's last section the warp ends.
        {"steps of 70", 3.5f, {{0, 71.0f, 0}, {0, 141.0f, 1}, {1, 141.0f, 1}}},
        // A step of 120 would reach 121: it stops on the point after the one passed, which the next
        // step finds under the car.
        {"a step of 120", 6.0f, {{0, 100.0f, 0}, {2, 100.0f, 0}}},
    };
    TAIOpponent& o = *m_pOpponent;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetRoute({0, 1});
        Place(kOpenGround + Vec3{0, 0, 1}, Vec3{0, 0, 0});
        o.EnterWarp();
        ASSERT_EQ(o.m_bWarping, 1);
        ASSERT_EQ(o.m_Car.m_bDeactivated, 1);
        o.m_fCruiseSpeed = 40.0f;
        o.m_fPlayerDistance = 100.0f;
        o.m_fStepLength = c.dt;
        o.m_fWarpSpeed = 20.0f;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            SCOPED_TRACE(i);
            const Step& s = c.steps[i];
            EXPECT_EQ(o.WarpAlongRoute(), s.result);
            EXPECT_NEAR(o.m_Car.m_pBody->m_pose.pos.z - kOpenGround.z, s.z, 1e-3f);
            EXPECT_NEAR(o.m_Car.m_pBody->m_pose.pos.x, kOpenGround.x, 1e-3f);
            EXPECT_EQ(o.m_iRouteIndex, s.routeIndex);
            EXPECT_EQ(o.m_bWarping, s.result == 0 ? 1 : 0);
        }
        EXPECT_EQ(o.m_bWarpExitPending, 0);
        EXPECT_EQ(o.m_Car.m_bDeactivated, 0) << "back in the world";
    }
}

// A mission's cheat speed bounds the speed the opponent drives its route at: capping the section's own
// speed or, uncapped, standing in for it; 0 leaves the section's speed alone.
TEST_F(OpponentOnANetworkTest, ACheatSpeedBoundsTheSpeedAlongTheRoute)
{
    LoadStraight();
    struct Case
    {
        float cheatSpeed;
        uint8_t capped;
        bool brakes;
    } const cases[] = {
        {0.0f, 1, false}, {40.0f, 1, false}, {10.0f, 1, true}, {10.0f, 0, true}, {40.0f, 0, false},
    };
    TAIOpponent& o = *m_pOpponent;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cheatSpeed << " capped " << int(c.capped));
        SetRoute({0, 1});
        o.m_fCheatSpeed = c.cheatSpeed;
        o.m_bCapCheatSpeed = c.capped;
        o.m_Car.m_Throttle = 0.0f;
        o.m_Car.m_Brake = 0.0f;
        // 12 along the section's top of 30, far enough from its end to need no braking for it.
        Place(kOpenGround + Vec3{0, 0, 5}, Vec3{0, 0, 12});
        ASSERT_EQ(o.FollowRoute(false), 0);
        EXPECT_EQ(o.m_Car.m_Brake, c.brakes ? 0.6f : 0.0f);
        EXPECT_EQ(o.m_Car.m_Throttle, c.brakes ? 0.0f : 0.9f);
    }
}
