// The demo car's damage model at work: impacts that waste it and what that sets off (the explosion,
// the puddle, the fires, the wheels), the engine's smoke, wheels coming off and going back with their
// replay records, and damage to every part.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "library/car/TCar.h"
#include "library/dynamics/TBodyGrid.h"
#include "library/foundation/Random.h"
#include "library/foundation/TReplayStream.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/TTyreMarks.h"
#include "tests/car/CarFixture.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace
{
using cartest::CarFixture;
using cartest::Replaced;

struct BurstCall
{
    Vec3 centre;
    float size;
    int32_t flag;
};

class FakeBursts : public ExplodeAnimManagerBase
{
public:
    void SpawnBurst(const Vec3& centre, float size, int32_t flag) override { calls.push_back({centre, size, flag}); }
    void SpawnAt(const Vec3&, const Vec3&, float, int32_t) override {}
    std::vector<BurstCall> calls;
};

struct SpillCall
{
    const void* owner;
    Vec3 point;
    uint32_t colours[2];
    float sizes[2];
    float time;
};

class FakeSpills : public TOilSpillEmitterBase
{
public:
    bool FindAt(const Vec3& /*point*/, float /*radius*/, uint32_t* /*trackColour*/) override { return false; }
    void Spawn(const void* owner, const Vec3& point, uint32_t colour, uint32_t trackColour, float startSize,
               float growthRate, float growthTime) override
    {
        calls.push_back({owner, point, {colour, trackColour}, {startSize, growthRate}, growthTime});
    }
    std::vector<SpillCall> calls;
};

class CarWasted : public CarFixture
{
protected:
    void SetUp() override
    {
        // The demo car with four fire-smoke nodes (all at the engine).
        const std::string demo = demo_CarDescriptorText();
        const std::string fourFires = Replaced(demo, "2 \"FIRE_ENGINE\" \"FIRE_REAR\"", "4 23 23 23 23");
        m_Folders.WriteGame("assets/cars/Fires/FourFires.txt",
                            std::vector<uint8_t>(fourFires.begin(), fourFires.end()));
        CarFixture::SetUp();
        rnd_Seed(1);
    }
    void TearDown() override
    {
        // A step lets off whatever blast a wasting queued, so that none is left for the next world.
        TDynamics::Step(cartest::kLogicStep);
        CarFixture::TearDown();
    }

    TCar& Car() const { return *m_pCar; }
    TCarDamage& Damage() const { return m_pCar->m_Damage; }
    int32_t Fire(const TCar& car, int32_t node) const { return car.m_pFireNodes[node].m_Flame.m_Colour; }
    // The point in the middle of a face of the damage box, in the car frame.
    Vec3 FacePoint(int32_t axis, bool maximum) const
    {
        const Vec3 lo = Damage().m_DamageBoxMin;
        const Vec3 hi = Damage().m_DamageBoxMax;
        Vec3 p = (lo + hi) * 0.5f;
        const float v = maximum ? hi.Get(axis) : lo.Get(axis);
        (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = v;
        return p;
    }
    // What the driver's repair does to the damage model.
    static void Repair(TCar& car)
    {
        for (int32_t& part : car.m_Damage.m_PartDamage)
            part = 0;
        car.UpdateWheelMisalignment();
        car.m_Damage.m_bWasted = 0;
        car.CheckWasted();
    }
    static int32_t DetachedWheels(const TCar& car)
    {
        int32_t n = 0;
        for (int32_t i = 0; i < car.m_WheelCount; ++i)
            n += car.m_pWheels[i].m_bDetached;
        return n;
    }
};

TEST_F(CarWasted, AWreckingImpactWastesTheCarOnceAndSetsItsStateForTheNetwork)
{
    FakeBursts bursts;
    FakeSpills spills;
    ScopedGlobal useBursts(g_pExplodeAnimManager, static_cast<ExplodeAnimManagerBase*>(&bursts));
    ScopedGlobal useSpills(g_pOilSpillEmitter, static_cast<TOilSpillEmitterBase*>(&spills));
    PlaceOnRoad();
    TCar& car = Car();
    car.HoverOn();
    car.SpikesOn();
    car.m_Throttle = 1.0f;
    car.m_Brake = 0.5f;
    car.m_ImpactBits = CAR_IMPACT_HEAVY;
    int marker = 0;
    Damage().m_DamageFlags = 2;
    Damage().m_DamageSource = reinterpret_cast<CarDriver*>(&marker);

    // The demo car's front clause gives the engine the whole amount: 100 x 1.2 takes it to the top.
    EXPECT_TRUE(car.ApplyImpactDamage(FacePoint(2, true), Vec3{0.0f, 0.0f, -1.0f}, 100.0f));
    EXPECT_EQ(Damage().m_PartDamage[CARPART_ENGINE], 99);
    EXPECT_TRUE(Damage().m_bWasted);
    EXPECT_TRUE(Damage().m_bJustGotWasted);
    EXPECT_EQ(Damage().m_DamageFlags, 0u) << "the cause is set after the wasting";
    EXPECT_EQ(Damage().m_DamageSource, nullptr);
    EXPECT_EQ(car.m_ImpactBits, CAR_IMPACT_WASTED);
    EXPECT_FALSE(car.m_bHover);
    EXPECT_FALSE(car.m_bSpikes);
    EXPECT_EQ(car.m_Throttle, 0.0f);
    EXPECT_EQ(car.m_Brake, 0.0f);
    EXPECT_TRUE(car.m_pHierarchy->m_bWasted);
    EXPECT_EQ(Fire(car, 0), CAR_FIRE_DARK_SMOKE);
    EXPECT_EQ(car.GetHealthPercent(), 0);

    const Vec3 at = car.m_pBody->m_pose.pos;
    ASSERT_EQ(bursts.calls.size(), 1u);
    EXPECT_EQ(bursts.calls[0].centre.x, at.x);
    EXPECT_EQ(bursts.calls[0].centre.z, at.z);
    EXPECT_EQ(bursts.calls[0].size, 3.0f);
    EXPECT_EQ(bursts.calls[0].flag, 0);
    ASSERT_EQ(spills.calls.size(), 1u);
    const SpillCall& spill = spills.calls[0];
    EXPECT_EQ(spill.owner, nullptr);
    EXPECT_EQ(spill.point.y, at.y);
    EXPECT_EQ(spill.colours[0], 0xFF000000u);
    EXPECT_EQ(spill.colours[1], 0xFF000000u);
    EXPECT_FLOAT_EQ(spill.sizes[0], 0.6f);
    EXPECT_FLOAT_EQ(spill.sizes[1], 0.6f);
    EXPECT_FLOAT_EQ(spill.time, 3.0f);

    // Once wasted, more hits waste it no more and it keeps its wasted look.
    Damage().m_bJustGotWasted = 0;
    EXPECT_FALSE(car.ApplyImpactDamage(FacePoint(2, true), Vec3{0.0f, 0.0f, -1.0f}, 100.0f));
    EXPECT_FALSE(Damage().m_bJustGotWasted);
    EXPECT_EQ(bursts.calls.size(), 1u);
    EXPECT_EQ(spills.calls.size(), 1u);
    EXPECT_TRUE(car.m_pHierarchy->m_bWasted);

    // The repair brings it back: the mark and the smoke go.
    Repair(car);
    EXPECT_FALSE(car.m_pHierarchy->m_bWasted);
    EXPECT_EQ(Fire(car, 0), CAR_FIRE_NONE);
    EXPECT_EQ(car.GetHealthPercent(), 100);
}

// The blast goes out with the explosion manager only, and credits whoever last hit the wasted car.
TEST_F(CarWasted, TheBlastPushesNeighboursForTheCarsLastHitter)
{
    for (const bool manager : {false, true})
    {
        SCOPED_TRACE(manager);
        FakeBursts bursts;
        ScopedGlobal useBursts(g_pExplodeAnimManager, manager ? static_cast<ExplodeAnimManagerBase*>(&bursts) : nullptr);
        m_pCar.reset();
        m_pCar = std::make_unique<TCar>(DEMO_CAR_DESCRIPTOR, false);
        TCar& car = Car();
        TRigidBody hitter;
        car.m_pBody->m_pLastHitBy = &hitter;
        const Vec3 centre = car.m_pBody->m_pose.pos;
        // A light box at rest in the air, its near side 3 units above the car's centre, within the
        // blast's reach of 5 and clear of everything else.
        std::unique_ptr<TRigidBody> box(dyntest::MakeBody(0.1f, {0.5f, 0.5f, 0.5f}));
        box->SetPose(Pose{{0, 0, 0, 1}, centre + Vec3{0.0f, 3.5f, 0.0f}});
        box->ResetMotion();
        TDynamics::GetGrid()->Insert(box.get());

        car.m_Damage.m_PartDamage[CARPART_TRANSMISSION] = 99;
        EXPECT_TRUE(car.CheckWasted());
        TDynamics::Step(cartest::kLogicStep);
        if (manager)
        {
            EXPECT_EQ(box->m_hitKind, RB_HIT_EXPLOSION);
            EXPECT_EQ(box->m_pLastHitBy, &hitter);
            EXPECT_GT(box->m_velocity.y, 0.0f) << "pushed up, away from the car";
        }
        else
        {
            EXPECT_EQ(box->m_hitKind, RB_HIT_NONE);
            EXPECT_EQ(box->m_pLastHitBy, nullptr);
        }
        TDynamics::GetGrid()->Remove(box.get());
        box->Deactivate();
        car.m_pBody->m_pLastHitBy = nullptr;
    }
}

TEST_F(CarWasted, OnlyTheEngineTheTransmissionTheDriverOrAllFourWheelsWasteTheCar)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> parts;
        bool wastes;
    };
    const Case cases[] = {
        {"steering", {CARPART_STEERING}, false},
        {"brakes", {CARPART_LF_BRAKE, CARPART_RF_BRAKE, CARPART_LR_BRAKE, CARPART_RR_BRAKE}, false},
        {"three wheels", {CARPART_LF_WHEEL, CARPART_RF_WHEEL, CARPART_LR_WHEEL}, false},
        {"four wheels", {CARPART_LF_WHEEL, CARPART_RF_WHEEL, CARPART_LR_WHEEL, CARPART_RR_WHEEL}, true},
        {"engine", {CARPART_ENGINE}, true},
        {"transmission", {CARPART_TRANSMISSION}, true},
        {"driver", {CARPART_DRIVER}, true},
    };
    TCar& car = Car();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Repair(car);
        for (int32_t part : c.parts)
            car.m_Damage.m_PartDamage[part] = 99;
        EXPECT_EQ(car.CheckWasted(), c.wastes);
        EXPECT_EQ(car.m_Damage.m_bWasted, c.wastes);
    }
}

TEST_F(CarWasted, ADriverHitToTheTopWastesTheCarThoughHealthQueriesClearTheDriver)
{
    TCar& car = Car();
    // The roof's clause: driver 0.3, steering 0.1; 300 x 0.3 x 1.2 = 108 points for the driver.
    car.m_Damage.m_PartDamage[CARPART_DRIVER] = 10;
    EXPECT_EQ(car.GetHealthPercent(), 100);
    EXPECT_EQ(car.m_Damage.m_PartDamage[CARPART_DRIVER], 0);
    EXPECT_TRUE(car.ApplyImpactDamage(FacePoint(1, true), Vec3{0.0f, -1.0f, 0.0f}, 300.0f));
    EXPECT_EQ(car.m_Damage.m_PartDamage[CARPART_STEERING], 36);
    EXPECT_EQ(car.GetHealthPercent(), 0);
}

// Node 0 shows the engine: light smoke from 50, dark from 75, whatever it showed before.
TEST_F(CarWasted, TheFirstFireNodeFollowsTheEngine)
{
    const int32_t states[] = {CAR_FIRE_NONE, CAR_FIRE_LIGHT_SMOKE, CAR_FIRE_DARK_SMOKE};
    struct Case
    {
        int32_t engine;
        int32_t shown;
    };
    const Case cases[] = {{0, CAR_FIRE_NONE},         {49, CAR_FIRE_NONE},        {50, CAR_FIRE_LIGHT_SMOKE},
                          {74, CAR_FIRE_LIGHT_SMOKE}, {75, CAR_FIRE_DARK_SMOKE}, {98, CAR_FIRE_DARK_SMOKE}};
    TCar& car = Car();
    // The demo car's: over the engine, then over the boot.
    ASSERT_EQ(car.m_FireNodeCount, 2);
    for (const int32_t before : states)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(before) + " engine " + std::to_string(c.engine));
            if (before == CAR_FIRE_NONE)
                car.StopFireNode(0);
            else
                car.StartFireNode(before, 0);
            car.m_Damage.m_PartDamage[CARPART_ENGINE] = c.engine;
            EXPECT_FALSE(car.CheckWasted());
            EXPECT_EQ(Fire(car, 0), c.shown);
            if (c.shown != CAR_FIRE_NONE)
            {
                EXPECT_EQ(car.m_pFireNodes[0].m_Flame.m_Flags, c.shown == CAR_FIRE_DARK_SMOKE ? FLAME_SPRITE : 0u);
            }
        }
    }
}

// The other nodes burn only on a wasted car; wasting lights one to four of them, from the first.
TEST_F(CarWasted, WastingSetsOneToFourNodesBurningDarkAndOnlyAWastedCarKeepsTheRest)
{
    TCar car("FourFires.txt", false);
    ASSERT_EQ(car.m_FireNodeCount, 4);
    for (int32_t i = 1; i < 4; ++i)
        car.StartFireNode(CAR_FIRE_LIGHT_SMOKE, i);
    car.CheckWasted();
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Fire(car, i), CAR_FIRE_NONE) << i;

    std::set<int32_t> counts;
    for (uint32_t seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE(seed);
        Repair(car);
        for (int32_t i = 1; i < 4; ++i)
            car.StartFireNode(CAR_FIRE_LIGHT_SMOKE, i);
        rnd_Seed(seed);
        car.m_Damage.m_PartDamage[CARPART_DRIVER] = 99;
        ASSERT_TRUE(car.CheckWasted());
        int32_t dark = 0;
        while (dark < 4 && Fire(car, dark) == CAR_FIRE_DARK_SMOKE)
            ++dark;
        EXPECT_GE(dark, 1);
        for (int32_t i = dark; i < 4; ++i)
            EXPECT_EQ(Fire(car, i), CAR_FIRE_LIGHT_SMOKE) << "untouched past the burning ones: " << i;
        counts.insert(dark);

        // Wasted, the others keep burning; the engine is whole, so the first node goes out.
        car.CheckWasted();
        EXPECT_EQ(Fire(car, 0), CAR_FIRE_NONE);
        for (int32_t i = 1; i < 4; ++i)
            EXPECT_NE(Fire(car, i), CAR_FIRE_NONE) << i;
    }
    EXPECT_GE(counts.size(), 2u) << "the number of burning nodes is drawn";
}

// A wheel whose part is past 80 comes off on its own body, thrown up and on with the car; back
// under 81 on a car that is not wasted, it is put back.
TEST_F(CarWasted, AWheelComesOffPastEightyAndGoesBackBelow)
{
    PlaceOnRoad();
    TCar& car = Car();
    car.UpdateVisuals(cartest::kLogicStep, 1.0f, 0.0f);
    car.m_pBody->m_velocity = Vec3{3.0f, 0.0f, 1.0f};
    struct Case
    {
        int32_t damage;
        bool detachable;
        bool off;
    };
    const Case cases[] = {{80, true, false}, {99, false, false}, {81, true, true}, {0, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.damage);
        TCarWheel& w = car.m_pWheels[2];
        const uint32_t flags = w.m_Flags;
        if (!c.detachable)
            w.m_Flags &= ~CARWHEEL_DETACHABLE;
        w.m_Spin = 12.0f;
        car.m_Damage.m_PartDamage[CARPART_LR_WHEEL] = c.damage;
        EXPECT_FALSE(car.CheckWasted());
        EXPECT_EQ(w.m_bDetached, c.off ? 1 : 0);
        EXPECT_EQ(w.m_pWheelBody->IsSimulated(), c.off);
        EXPECT_EQ(DetachedWheels(car), c.off ? 1 : 0) << "only the wheel of the part";
        if (c.off)
        {
            const TRigidBody& body = *w.m_pWheelBody;
            Vec3 expected;
            car.m_pBody->m_pose.TransformPoint(&expected, w.m_Matrix.pos);
            EXPECT_NEAR(body.m_pose.pos.x, expected.x, 1e-4f);
            EXPECT_NEAR(body.m_pose.pos.y, expected.y, 1e-4f);
            EXPECT_NEAR(body.m_pose.pos.z, expected.z, 1e-4f);
            EXPECT_GE(body.m_velocity.x, 3.0f);
            EXPECT_LT(body.m_velocity.x, 3.2f);
            EXPECT_GE(body.m_velocity.y, 0.2f);
            EXPECT_LT(body.m_velocity.y, 2.0f);
            EXPECT_GE(body.m_velocity.z, 1.0f);
            EXPECT_LT(body.m_velocity.z, 1.2f);
            EXPECT_EQ(body.m_angularVelocity.x, 12.0f);
            EXPECT_EQ(body.m_angularVelocity.y, 0.0f);
        }
        w.m_Flags = flags;
    }
    // Wheels the car does not have are left alone.
    car.DetachWheel(-1);
    car.DetachWheel(car.m_WheelCount);
    car.ReattachWheel(car.m_WheelCount);
    EXPECT_EQ(DetachedWheels(car), 0);
}

TEST_F(CarWasted, AWastedCarShedsSomeWheelsAndPutsNoneBack)
{
    TCar& car = Car();
    int32_t shed = 0;
    const int32_t rounds = 40;
    for (int32_t k = 0; k < rounds; ++k)
    {
        Repair(car);
        ASSERT_EQ(DetachedWheels(car), 0);
        car.m_Damage.m_PartDamage[CARPART_ENGINE] = 99;
        ASSERT_TRUE(car.CheckWasted());
        const int32_t off = DetachedWheels(car);
        shed += off;
        // Undamaged wheels stay off while the car is wasted.
        car.CheckWasted();
        EXPECT_EQ(DetachedWheels(car), off);
    }
    // 15 in 100 of 160 wheels: about 24.
    EXPECT_GT(shed, 8);
    EXPECT_LT(shed, 45);
}

TEST_F(CarWasted, EveryPartTakesARandomAmountBetweenLowAndHigh)
{
    TCar& car = Car();
    EXPECT_FALSE(car.DamageAllParts(10, 40));
    EXPECT_EQ(car.m_Damage.m_DamageEventCount, CAR_PART_COUNT);
    std::set<int32_t> amounts;
    for (int32_t p = 0; p < CAR_PART_COUNT; ++p)
    {
        // Back to 10..40 once DamagePartScaled adds its 1.2, give or take the rounding down.
        EXPECT_GE(car.m_Damage.m_PartDamage[p], 9) << p;
        EXPECT_LE(car.m_Damage.m_PartDamage[p], 40) << p;
        amounts.insert(car.m_Damage.m_PartDamage[p]);
    }
    EXPECT_GT(amounts.size(), 3u);

    EXPECT_TRUE(car.DamageAllParts(100, 100));
    for (int32_t p = 0; p < CAR_PART_COUNT; ++p)
        EXPECT_EQ(car.m_Damage.m_PartDamage[p], 99) << p;
    EXPECT_TRUE(car.m_Damage.m_bWasted);
}

// The first replay channel holds the wheel index when it comes off and with 0x8000 when it goes
// back; a rewind undoes them in turn.
class CarWastedReplay : public CarWasted
{
protected:
    void SetUp() override
    {
        m_pStream = std::make_unique<TReplayStream>(1u << 20);
        g_pReplayStream = m_pStream.get();
        CarWasted::SetUp();
        if (HasFatalFailure())
            return;
        m_pCar.reset();
        m_pCar = std::make_unique<TCar>(DEMO_CAR_DESCRIPTOR, false);
        ASSERT_GE(m_pCar->m_ReplayChannels[0], 0);
    }
    void TearDown() override
    {
        CarWasted::TearDown();
        g_pReplayStream = nullptr;
        m_pStream.reset();
    }
    std::unique_ptr<TReplayStream> m_pStream;
};

TEST_F(CarWastedReplay, WheelsOffAndBackAreRecordedAndRewound)
{
    TCar& car = Car();
    TCarWheel& w = car.m_pWheels[1];
    m_pStream->SetMode(REPLAY_MODE_RECORD);
    m_pStream->BeginFrame(1.0f);
    car.m_Damage.m_PartDamage[CARPART_RF_WHEEL] = 90;
    car.CheckWasted();
    // Only a change is recorded.
    car.CheckWasted();
    m_pStream->EndFrame();
    ASSERT_EQ(w.m_bDetached, 1);
    EXPECT_EQ(m_pStream->GetBlockRecordCount(m_pStream->GetNewest()), 1u);
    m_pStream->BeginFrame(2.0f);
    car.m_Damage.m_PartDamage[CARPART_RF_WHEEL] = 0;
    car.CheckWasted();
    m_pStream->EndFrame();
    ASSERT_EQ(w.m_bDetached, 0);
    EXPECT_EQ(m_pStream->GetBlockRecordCount(m_pStream->GetNewest()), 1u);

    // A block's records are undone when playback rewinds into it, and done when it plays into it.
    m_pStream->SetMode(REPLAY_MODE_PLAYBACK);
    const struct
    {
        int32_t direction;
        float time;
        uint8_t detached;
    } steps[] = {{-1, 2.5f, 1}, {-1, 0.5f, 0}, {1, 1.5f, 1}, {1, 2.5f, 0}};
    for (const auto& step : steps)
    {
        m_pStream->SetDirection(step.direction);
        m_pStream->PlayTo(step.time);
        EXPECT_EQ(w.m_bDetached, step.detached) << step.direction << " to " << step.time;
    }
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        if (i != 1)
        {
            EXPECT_EQ(car.m_pWheels[i].m_bDetached, 0) << i;
        }
    }
    m_pStream->SetMode(REPLAY_MODE_OFF);
}
}  // namespace

namespace
{
// Wasting turns the first node dark whatever it showed; a rewind over the wasting shows it again.
TEST_F(CarWastedReplay, RewindingOverTheWastingGivesBackTheSmokeShownBefore)
{
    struct Case
    {
        int32_t engine;
        int32_t shown;
    };
    const Case cases[] = {{0, CAR_FIRE_NONE}, {60, CAR_FIRE_LIGHT_SMOKE}, {80, CAR_FIRE_DARK_SMOKE}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.engine);
        m_pStream->Reset();
        TCar car(DEMO_CAR_DESCRIPTOR, false);
        m_pStream->SetMode(REPLAY_MODE_RECORD);
        m_pStream->BeginFrame(1.0f);
        car.m_Damage.m_PartDamage[CARPART_ENGINE] = c.engine;
        car.CheckWasted();
        m_pStream->EndFrame();
        ASSERT_EQ(Fire(car, 0), c.shown);
        m_pStream->BeginFrame(2.0f);
        car.m_Damage.m_PartDamage[CARPART_ENGINE] = 99;
        ASSERT_TRUE(car.CheckWasted());
        m_pStream->EndFrame();
        ASSERT_EQ(Fire(car, 0), CAR_FIRE_DARK_SMOKE);

        m_pStream->SetMode(REPLAY_MODE_PLAYBACK);
        m_pStream->SetDirection(-1);
        m_pStream->PlayTo(2.5f);
        EXPECT_EQ(Fire(car, 0), c.shown);
        EXPECT_EQ(car.m_pFireNodes[0].m_Effect == -1, c.shown == CAR_FIRE_NONE) << "nothing drawn where nothing was";
        m_pStream->SetMode(REPLAY_MODE_OFF);
        m_pStream->SetDirection(1);
    }
}
}  // namespace
