// The crowd's behaviour step on bare pedestrians: the x-sorted list and the separation pushes,
// walkers that step aside for, wait behind or ignore one another, the state timers (idle, wander,
// offset walk, swim, burning), and on a few hand-built walls and floors with the demo car: the flight
// that faces away, panics at a ledge, slides along a wall or gives up in a corner, and the charge;
// with the demo figure's pedestrians, backing against a wall.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ai/PedNav.h"
#include "ai/Pedestrian.h"
#include "Core/entry/AppEntry.h"
#include "library/collision/TCollisionMesh.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/Random.h"
#include "library/foundation/TStringsDatabase.h"
#include "tests/ai/PedTestUtil.h"
#include "tests/car/CarFixture.h"
#include "tests/common/ScopedGlobal.h"
#include "vehicles/CarDriver.h"

namespace
{
constexpr float kStep = 0.2f;
constexpr float kDegree = 0.017453292f;

// A bare pedestrian that takes every state it is asked for (but leaves the final ones, as every
// pedestrian does), so that a test sees what the step asked whatever the entry actions make of it.
class RecordingPed : public Pedestrian
{
public:
    void SetState(int32_t state, bool /*force*/) override
    {
        m_Requests.push_back(state);
        if (m_iState != PED_STATE_GONE && m_iState != PED_STATE_SWIM && m_iState != PED_STATE_BURNING)
            m_iState = state;
    }
    std::vector<int32_t> m_Requests;
};

std::unique_ptr<RecordingPed> Ped(const Vec3& at, int32_t state, const Vec3& facing = {1, 0, 0}, bool visible = true)
{
    auto p = std::make_unique<RecordingPed>();
    p->m_bActive = 1;
    p->m_bVisible = visible;
    p->m_ModelFrame.pos = at;
    p->m_iState = state;
    p->m_Facing = facing;
    p->m_Heading = facing;
    return p;
}

// The network over a crowd of bare pedestrians; no nodes are needed for what these tests step.
class Crowd
{
public:
    RecordingPed* Add(const Vec3& at, int32_t state, const Vec3& facing = {1, 0, 0}, bool visible = true)
    {
        m_Peds.push_back(Ped(at, state, facing, visible));
        m_Pointers.push_back(m_Peds.back().get());
        m_Net.SetPeds(m_Pointers.data(), int32_t(m_Pointers.size()));
        return m_Peds.back().get();
    }
    void Step(CarDriver* car = nullptr) { m_Net.BehaviourStep(kStep, car); }
    PedNavNetwork& Net() { return m_Net; }

private:
    std::vector<std::unique_ptr<RecordingPed>> m_Peds;
    std::vector<Pedestrian*> m_Pointers;
    PedNavNetwork m_Net;
};

float HeadingDegrees(const Pedestrian& p)
{
    return std::atan2(p.m_Heading.z, p.m_Heading.x) / kDegree;
}
}  // namespace

TEST(PedBehaviour, SortedByXWithEqualKeysInOrderAndEachPairPushedOnce)
{
    Crowd crowd;
    RecordingPed* a = crowd.Add({5, 0, 0}, PED_STATE_IDLE);
    RecordingPed* b = crowd.Add({0.3f, 0, 0}, PED_STATE_IDLE);
    RecordingPed* c = crowd.Add({0, 0, 0}, PED_STATE_IDLE);
    RecordingPed* d = crowd.Add({0.3f, 0, 0}, PED_STATE_IDLE, {1, 0, 0}, false);
    RecordingPed* e = crowd.Add({0.3f, 0, 0.2f}, PED_STATE_IDLE);
    crowd.Net().SortByX();
    Pedestrian* const* sorted = crowd.Net().GetSortedPeds();
    const Pedestrian* expected[] = {c, b, d, e, a};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(sorted[i], expected[i]) << i;

    crowd.Net().ComputeSeparation();
    // Within the radius of 0.5: c and b, c and e, b and e; d is not seen and a is far.
    const Vec3 ce = Vec3{-0.3f, 0, -0.2f} * (1.0f / std::sqrt(0.13f));
    EXPECT_NEAR(c->m_Drift.x, -1.0f + ce.x, 1e-5f);
    EXPECT_NEAR(c->m_Drift.z, ce.z, 1e-5f);
    EXPECT_NEAR(b->m_Drift.x, 1.0f, 1e-5f);
    EXPECT_NEAR(b->m_Drift.z, -1.0f, 1e-5f);
    EXPECT_NEAR(e->m_Drift.x, -ce.x, 1e-5f);
    EXPECT_NEAR(e->m_Drift.z, -ce.z + 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(d->m_Drift.LengthSq(), 0.0f);
    EXPECT_FLOAT_EQ(a->m_Drift.LengthSq(), 0.0f);
}

TEST(PedBehaviour, HeadOnWalkersTurnTenDegreesAtATimeUpToFifty)
{
    struct Case
    {
        float otherZ;  // where the oncoming walker is, beside the line of the first
        float turned;  // degrees, 0 when it gives up and faces its target again
    };
    const Case cases[] = {{-0.45f, 10.0f}, {-0.3f, 30.0f}, {-0.12f, 50.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.otherZ);
        Crowd crowd;
        RecordingPed* walker = crowd.Add({0, 0, 0}, PED_STATE_WALK);
        walker->m_Target = Vec3{20, 0, 0.5f};
        walker->m_fTargetDistSq = 400.0f;
        walker->m_bFollowTarget = true;
        RecordingPed* other = crowd.Add({0.6f, 0, c.otherZ}, PED_STATE_STAND, {-1, 0, 0});
        // The other stands: only the walker moves aside, and the other waits while it is in the way.
        crowd.Step();
        EXPECT_TRUE(walker->m_Requests.empty());
        if (c.turned > 0.0f)
        {
            EXPECT_NEAR(HeadingDegrees(*walker), c.turned, 1e-3f);
            EXPECT_FALSE(walker->m_bFollowTarget);
        }
        else
        {
            EXPECT_NEAR(HeadingDegrees(*walker), std::atan2(0.5f, 20.0f) / kDegree, 1e-3f);
            EXPECT_TRUE(walker->m_bFollowTarget);
        }
        (void)other;
    }
}

TEST(PedBehaviour, AWalkerBehindAnotherStandsUntilTheWayIsClearAndAnUnseenOneNeverDoes)
{
    Crowd crowd;
    RecordingPed* behind = crowd.Add({0, 0, 0}, PED_STATE_WALK);
    behind->m_Target = Vec3{30, 0, 0};
    behind->m_fTargetDistSq = 900.0f;
    behind->m_bFollowTarget = true;
    RecordingPed* slow = crowd.Add({0.5f, 0, 0.1f}, PED_STATE_IDLE, {1, 0, 0});
    slow->m_fStateTimer = 100.0f;
    RecordingPed* ghost = crowd.Add({10, 0, 0}, PED_STATE_WALK, {1, 0, 0}, false);
    ghost->m_Target = Vec3{30, 0, 0};
    ghost->m_fTargetDistSq = 400.0f;
    ghost->m_bFollowTarget = true;
    RecordingPed* blocker = crowd.Add({10.5f, 0, 0}, PED_STATE_IDLE, {1, 0, 0});
    blocker->m_fStateTimer = 100.0f;

    crowd.Step();
    EXPECT_EQ(behind->m_iState, PED_STATE_STAND);
    EXPECT_TRUE(ghost->m_Requests.empty());
    EXPECT_FLOAT_EQ(ghost->m_Heading.x, 1.0f);
    crowd.Step();
    EXPECT_EQ(behind->m_iState, PED_STATE_STAND);
    // The one ahead moves on: the next step lets it walk again.
    slow->m_ModelFrame.pos = Vec3{3, 0, 0};
    crowd.Step();
    EXPECT_EQ(behind->m_iState, PED_STATE_WALK);
    EXPECT_EQ(behind->m_Requests, (std::vector<int32_t>{PED_STATE_STAND, PED_STATE_WALK}));
    EXPECT_TRUE(ghost->m_Requests.empty());
}

TEST(PedBehaviour, StateTimers)
{
    Crowd crowd;
    RecordingPed* wanderer = crowd.Add({0, 0, 0}, PED_STATE_WANDER);
    wanderer->m_fStateTimer = 0.3f;
    RecordingPed* offset = crowd.Add({10, 0, 0}, PED_STATE_WALK_OFFSET);
    offset->m_Target = Vec3{10.09f, 0, 0};
    offset->m_bBlocked = true;
    RecordingPed* farOffset = crowd.Add({20, 0, 0}, PED_STATE_WALK_OFFSET);
    farOffset->m_Target = Vec3{20.11f, 0, 0};
    RecordingPed* four = crowd.Add({30, 0, 0}, PED_STATE_4);
    RecordingPed* idle = crowd.Add({40, 0, 0}, PED_STATE_IDLE);
    idle->m_fStateTimer = 0.1f;
    RecordingPed* unseenIdle = crowd.Add({50, 0, 0}, PED_STATE_IDLE, {1, 0, 0}, false);
    unseenIdle->m_fStateTimer = 0.1f;
    RecordingPed* player = crowd.Add({60, 0, 0}, PED_STATE_4);
    player->m_iBehaviour = PED_BEHAVIOUR_PLAYER_CONTROLLED;
    RecordingPed* off = crowd.Add({70, 0, 0}, PED_STATE_4);
    off->m_bActive = 0;

    crowd.Step();
    EXPECT_TRUE(wanderer->m_Requests.empty());
    EXPECT_EQ(offset->m_Requests, std::vector<int32_t>{PED_STATE_IDLE});
    EXPECT_FALSE(offset->m_bBlocked);
    EXPECT_TRUE(farOffset->m_Requests.empty());
    EXPECT_EQ(four->m_Requests, std::vector<int32_t>{PED_STATE_IDLE});
    // Run out: a new pause of 2.5 to 5 s.
    EXPECT_GE(idle->m_fStateTimer, 2.5f);
    EXPECT_LT(idle->m_fStateTimer, 5.0f);
    EXPECT_FLOAT_EQ(unseenIdle->m_fStateTimer, 0.1f);
    EXPECT_TRUE(player->m_Requests.empty());
    EXPECT_TRUE(off->m_Requests.empty());

    crowd.Step();
    EXPECT_EQ(wanderer->m_Requests, std::vector<int32_t>{PED_STATE_WANDER_PAUSE});
    wanderer->m_fStateTimer = 0.1f;
    crowd.Step();
    EXPECT_EQ(wanderer->m_Requests, (std::vector<int32_t>{PED_STATE_WANDER_PAUSE, PED_STATE_WANDER}));
}

TEST(PedBehaviour, ASwimmerWithAFullBreathDrownsAfterTenSeconds)
{
    Crowd crowd;
    RecordingPed* swimmer = crowd.Add({0, 0, 0}, PED_STATE_SWIM, {0.6f, 0.0f, 0.8f});
    swimmer->m_Heading = Vec3{0.6f, 0.5f, 0.8f};
    for (int32_t step = 0; step < 50; ++step)
        crowd.Step();
    // Nothing below it: it keeps to its level, heading flat.
    EXPECT_FLOAT_EQ(swimmer->m_fAir, 0.0f);
    EXPECT_FALSE(swimmer->m_bDead);
    EXPECT_NEAR(swimmer->m_Heading.y, 0.0f, 1e-6f);
    EXPECT_NEAR(swimmer->m_Heading.x, 0.6f, 1e-5f);
    crowd.Step();
    EXPECT_TRUE(swimmer->m_bDead);
    EXPECT_FLOAT_EQ(swimmer->m_fStateTime, 1000.0f);
}

TEST(PedBehaviour, ABurningPedestrianFallsAfterThreeSecondsAndDiesAfterSix)
{
    Crowd crowd;
    RecordingPed* torch = crowd.Add({0, 0, 0}, PED_STATE_BURNING);
    const struct
    {
        float burn;
        bool ragdoll, dead;
    } cases[] = {{3.0f, false, false}, {3.01f, true, false}, {5.99f, true, false}, {6.0f, true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.burn);
        torch->m_fBurnTime = c.burn;
        crowd.Step();
        EXPECT_EQ(torch->m_bRagdoll, c.ragdoll);
        EXPECT_EQ(torch->m_bDead, c.dead);
    }
}

// Floors, a ledge and walls built from quads, the demo car to flee from.
class PedFlightTest : public cartest::CarAssetsFixture
{
protected:
    void SetUp() override
    {
        cartest::CarAssetsFixture::SetUp();
        if (HasFatalFailure())
            return;
        TStringsDatabase::SetLanguage(DEMO_LANGUAGES[0]);
        TDynamics::Init(nullptr, 0.0f);
        // Open ground ending at x = 5 (a drop beyond it), and a yard with walls at x = 100.
        Quad({{-20, 0, -20}, {-20, 0, 20}, {5, 0, 20}, {5, 0, -20}}, {0, 1, 0});
        Quad({{90, 0, -20}, {90, 0, 20}, {120, 0, 20}, {120, 0, -20}}, {0, 1, 0});
        Quad({{106, 0, -10}, {106, 3, -10}, {106, 3, 10}, {106, 0, 10}}, {-1, 0, 0});
        Quad({{100, 0, 30.5f}, {106, 0, 30.5f}, {106, 3, 30.5f}, {100, 3, 30.5f}}, {0, 0, -1});
        Quad({{90, 0, 20}, {90, 0, 40}, {120, 0, 40}, {120, 0, 20}}, {0, 1, 0});
        Quad({{106, 0, 20}, {106, 3, 20}, {106, 3, 40}, {106, 0, 40}}, {-1, 0, 0});
        m_pCar = std::make_unique<pedtest::ParkedCar>();
        ASSERT_NE(m_pCar->m_Car.m_pBody, nullptr);
    }
    void TearDown() override
    {
        m_pCar.reset();
        m_Meshes.clear();
        TDynamics::Shutdown();
        TStringsDatabase::UnloadAll();
        cartest::CarAssetsFixture::TearDown();
    }
    void Quad(std::vector<Vec3> corners, const Vec3& normal)
    {
        m_Meshes.push_back(pedtest::StaticQuad(std::move(corners), normal));
    }
    void PutCar(const Vec3& at, const Vec3& velocity)
    {
        TRigidBody* body = m_pCar->m_Car.m_pBody;
        body->m_pose.pos = at;
        body->m_velocity = velocity;
    }

    std::vector<std::unique_ptr<TStaticCollision>> m_Meshes;
    std::unique_ptr<pedtest::ParkedCar> m_pCar;
    ScopedGlobal<uint8_t> m_KeepReversed{g_AppGlobalEffectSwitches[PED_MODE_REVERSED_FLIGHT]};
};

TEST_F(PedFlightTest, FleeingFacesAwayPanicsAtALedgeSlidesAlongAWallAndGivesUpInACorner)
{
    struct Case
    {
        const char* name;
        Vec3 at;
        bool reversed;
        std::vector<int32_t> requests;
        Vec3 heading;  // expected when nothing was requested
    };
    // The car stands 3 to the -x side and 0.5 to -z: the way away is mostly +x.
    const float k = 1.0f / std::sqrt(9.25f);
    const Case cases[] = {
        {"open ground", {0, 0, 0}, false, {}, {3 * k, 0, 0.5f * k}},
        {"reversed flight runs at the car", {0, 0, 0}, true, {}, {-3 * k, 0, -0.5f * k}},
        {"a drop ahead", {4.5f, 0, 0}, false, {PED_STATE_PANIC}, {0, 0, -1}},
        {"a wall ahead: along it, the way away", {105.3f, 0, 0}, false, {}, {0, 0, 1}},
        {"a wall ahead and one beside: gives up", {105.3f, 0, 29.8f}, false, {PED_STATE_IDLE}, {0, 0, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_AppGlobalEffectSwitches[PED_MODE_REVERSED_FLIGHT] = c.reversed ? 1 : 0;
        Crowd crowd;
        RecordingPed* p = crowd.Add(c.at, PED_STATE_FLEE, {0, 0, -1});
        PutCar(c.at + Vec3{-3, 0, -0.5f}, Vec3{0, 0, 0});
        crowd.Step(m_pCar.get());
        EXPECT_EQ(p->m_Requests, c.requests);
        EXPECT_NEAR(p->m_Heading.x, c.heading.x, 1e-4f);
        EXPECT_NEAR(p->m_Heading.z, c.heading.z, 1e-4f);
    }
}

TEST_F(PedFlightTest, AChargerRunsAtTheCarFleesOneRushingAtItAndSmashesWithinFiveAndAHalf)
{
    struct Case
    {
        const char* name;
        float distance;
        float speed;  // of the car toward the charger
        std::vector<int32_t> requests;
        bool towardCar;
    };
    const Case cases[] = {
        {"parked car", 10.0f, 0.0f, {}, true},
        {"coming at 8", 10.0f, 8.0f, {}, true},
        {"coming at 9", 10.0f, 9.0f, {}, false},
        {"coming at 12", 10.0f, 12.0f, {}, false},
        {"within 5.5", 5.4f, 12.0f, {PED_STATE_SMASH}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Crowd crowd;
        RecordingPed* p = crowd.Add({0, 0, 0}, PED_STATE_CHARGE, {0, 0, 1});
        PutCar(Vec3{c.distance, 0, 0}, Vec3{-c.speed, 0, 0});
        crowd.Step(m_pCar.get());
        EXPECT_EQ(p->m_Requests, c.requests);
        if (c.towardCar)
            EXPECT_GT(p->m_Heading.x, 0.7f);
        else
            EXPECT_LT(p->m_Heading.x, 0.0f);
    }
}

// The demo figure's pedestrians: the male's set has "Back up against wall", the horse's has not.
class PedWallTest : public pedtest::PedAssetsFixture
{
protected:
    void SetUp() override
    {
        pedtest::PedAssetsFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A yard with a wall at x = 106, its face to -x.
        AddQuad({{90, 0, -20}, {90, 0, 60}, {120, 0, 60}, {120, 0, -20}}, {0, 1, 0});
        AddQuad({{106, 0, -20}, {106, 3, -20}, {106, 3, 60}, {106, 0, 60}}, {-1, 0, 0});
    }
    void TearDown() override
    {
        m_Meshes.clear();
        pedtest::PedAssetsFixture::TearDown();
    }
    void AddQuad(std::vector<Vec3> corners, const Vec3& normal)
    {
        m_Meshes.push_back(pedtest::StaticQuad(std::move(corners), normal));
    }
    std::vector<std::unique_ptr<TStaticCollision>> m_Meshes;
};

TEST_F(PedWallTest, AFleeingPedestrianBacksAgainstAWallOnlyWithTheClipAndWalkingNormally)
{
    struct Case
    {
        const char* name;
        int32_t type;
        int32_t style;
        bool backs;
    };
    const Case cases[] = {
        {"the clip, walking normally", DEMO_PED_TYPE_MALE, PED_STYLE_NORMAL, true},
        {"the clip, running", DEMO_PED_TYPE_MALE, PED_STYLE_RUNNING, false},
        {"no clip", DEMO_PED_TYPE_HORSE, PED_STYLE_NORMAL, false},
    };
    float z = 0.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pedestrian* p = Make(c.type, Vec3{105.3f, 0.0f, z});
        p->m_iStyle = c.style;
        p->m_iState = PED_STATE_FLEE;
        p->m_bVisible = true;
        PutCar(Vec3{102.3f, 0.0f, z - 0.5f});
        m_pCar->m_Car.m_pBody->m_velocity = Vec3{0, 0, 0};
        PedNavNetwork net;
        Pedestrian* peds[] = {p};
        net.Init(1, peds, nullptr);
        net.BehaviourStep(kStep, m_pCar.get());
        if (c.backs)
        {
            EXPECT_EQ(p->m_iState, PED_STATE_BACK_TO_WALL);
            EXPECT_TRUE(p->m_bBlocked);
            EXPECT_NEAR(p->m_Heading.x, -1.0f, 1e-4f);
            EXPECT_NEAR(p->m_TargetOffset.x, -1.0f, 1e-4f);
            // A tenth in front of where the probe met the wall, at its own height.
            EXPECT_NEAR(p->m_Target.x, 105.9f, 1e-3f);
            EXPECT_FLOAT_EQ(p->m_Target.y, 0.0f);
        }
        else
        {
            // Along the wall, the way away from the car.
            EXPECT_EQ(p->m_iState, PED_STATE_FLEE);
            EXPECT_FALSE(p->m_bBlocked);
            EXPECT_NEAR(p->m_Heading.z, 1.0f, 1e-4f);
        }
        z += 20.0f;
    }
}
