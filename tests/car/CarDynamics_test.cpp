// The car's dynamics step on the demo car: the gearbox and brakes before the sub-steps, the sub-step
// clock, the impact bits, the tyre's ground friction and the engine revs. Each case sets the car's
// fields (controls, gear, probe hits, curves) so that the quantity it checks comes out exactly.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "library/car/TCar.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/collision/TCollisionMesh.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/TParticleEmitter.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/scene/TSparkEmitter.h"
#include "tests/car/CarFixture.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
const float kPi = std::acos(-1.0f);
const float kRadPerSecToRpm = 30.0f / kPi;

// A linear curve asset with the value y everywhere (two samples, x 0 and 10000).
std::vector<uint8_t> FlatCurve(double y)
{
    std::vector<uint8_t> out;
    auto i32 = [&](int32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    auto f64 = [&](double v) {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i)
            out.push_back(uint8_t(bits >> (8 * i)));
    };
    out.push_back(0);
    i32(0);
    i32(0);
    for (double v : {0.0, 0.0, 1.0, 1.0, 7.0, 7.0, 7.0, 7.0, 0.0, 0.0, 1.0, 1.0})
        f64(v);
    i32(2);
    for (double x : {0.0, 10000.0})
    {
        f64(x);
        f64(y);
        f64(0.0);
        out.push_back(0);
        out.insert(out.end(), 7, 0);
    }
    return out;
}

struct RecordingSparks : TSparkEmitterBase
{
    void Spawn(const Vec3& position, const Vec3& velocity, const Vec3& normal, float sparkiness, float size,
               int32_t flag) override
    {
        (void)velocity;
        (void)normal;
        (void)flag;
        positions.push_back(position);
        sparkinessSeen = sparkiness;
        sizeSeen = size;
    }
    std::vector<Vec3> positions;
    float sparkinessSeen = 0.0f;
    float sizeSeen = 0.0f;
};

struct RecordingSmoke : TSmokeEmitterBase
{
    void Spawn(const Vec3* position, const Vec3* velocity, float size, uint32_t colour) override
    {
        positions.push_back(*position);
        velocities.push_back(*velocity);
        sizes.push_back(size);
        colours.push_back(colour);
    }
    std::vector<Vec3> positions, velocities;
    std::vector<float> sizes;
    std::vector<uint32_t> colours;
};

struct RecordingParticles : TParticleEmitterBase
{
    void Spawn(const Vec3& position, const Vec3& velocity, float size, uint32_t colour) override
    {
        (void)velocity;
        positions.push_back(position);
        sizes.push_back(size);
        colours.push_back(colour);
    }
    std::vector<Vec3> positions;
    std::vector<float> sizes;
    std::vector<uint32_t> colours;
};

struct RecordingExplosions : ExplodeAnimManagerBase
{
    void SpawnBurst(const Vec3&, float, int32_t) override {}
    void SpawnAt(const Vec3& position, const Vec3& velocity, float size, int32_t) override
    {
        positions.push_back(position);
        velocities.push_back(velocity);
        sizes.push_back(size);
    }
    std::vector<Vec3> positions, velocities;
    std::vector<float> sizes;
};

class CarDynamics : public cartest::CarFixture
{
protected:
    TCar& Car() { return *m_pCar; }
    TRigidBody& Body() { return *m_pCar->m_pBody; }

    // The car at rest, awake, clear of the collision pass: its probes report nothing.
    void Airborne()
    {
        Body().ResetMotion();
        Body().Wake();
        Body().ResetProbes();
        Body().m_hitKind = RB_HIT_NONE;
    }

    // Every probe reports flat ground straight below its wheel, half-way down its travel, with no
    // surface record and nothing moving under it.
    void OnFlatGround()
    {
        Airborne();
        for (int32_t i = 0; i < Body().m_probeCount; ++i)
        {
            TProbeHit& p = Body().m_pProbes[i];
            p.hit = 1;
            p.normal = Vec3{0, 1, 0};
            Body().m_pose.TransformPoint(&p.point, Car().m_pWheels[i].m_Mount.pos);
            p.point.y -= 0.5f;
            p.feature = 0;
            p.fraction = 0.5f;
            p.other = nullptr;
            p.otherVelocity = Vec3{0, 0, 0};
            p.attribute = nullptr;
        }
    }

    void SetCurve(int32_t number, double y)
    {
        const std::vector<uint8_t> bytes = FlatCurve(y);
        Car().m_Curves[number - 1].LoadFromMemory(bytes.data(), int32_t(bytes.size()), "flat.fn");
    }

    int32_t DrivenWheels()
    {
        int32_t n = 0;
        for (int32_t i = 0; i < Car().m_WheelCount; ++i)
            n += (Car().m_pWheels[i].m_Flags & CARWHEEL_DRIVEN) ? 1 : 0;
        return n;
    }
};
}  // namespace

// --- before the sub-steps: gearbox and brakes ---

struct BrakeCase
{
    const char* name;
    float brake;
    bool handbrake;
    // Brake torque above rolling resistance, driven and free wheels.
    float driven;
    float free;
};

class CarBrakes : public CarDynamics, public ::testing::WithParamInterface<BrakeCase>
{
};

// Driven wheels take their brake x 0.7, the hand brake's 100000 included; free wheels only the pedal.
TEST_P(CarBrakes, BrakeTorqueOfDrivenAndFreeWheels)
{
    const BrakeCase& c = GetParam();
    OnFlatGround();
    Car().m_Gear = Car().m_PrevGear = 2;
    Car().m_Brake = c.brake;
    Car().m_bHandbrake = c.handbrake ? 1 : 0;
    Car().StepDynamics(0.04f);

    EXPECT_EQ(Car().m_Gear, c.handbrake ? 1 : 2);
    const float rolling = Body().m_mass * 0.1f;
    ASSERT_GT(DrivenWheels(), 0);
    ASSERT_LT(DrivenWheels(), Car().m_WheelCount);
    for (int32_t i = 0; i < Car().m_WheelCount; ++i)
    {
        SCOPED_TRACE(i);
        const TCarWheel& w = Car().m_pWheels[i];
        EXPECT_FLOAT_EQ(w.m_BrakeTorque, rolling + ((w.m_Flags & CARWHEEL_DRIVEN) ? c.driven : c.free));
    }
    EXPECT_EQ(Car().m_bBrakeLightsOn, c.brake > 0.25f ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CarBrakes,
                         ::testing::Values(BrakeCase{"HandBrakeAlone", 0.0f, true, 70000.0f, 0.0f},
                                           BrakeCase{"HandBrakeAndPedal", 0.6f, true, (1200.0f + 100000.0f) * 0.7f, 1200.0f},
                                           BrakeCase{"PedalAlone", 0.6f, false, 1200.0f * 0.7f, 1200.0f},
                                           BrakeCase{"Nothing", 0.0f, false, 0.0f, 0.0f}),
                         [](const ::testing::TestParamInfo<BrakeCase>& info) { return std::string(info.param.name); });

// With the stop-dead mode the hand brake takes all motion out of the body before the sub-steps.
TEST_F(CarDynamics, StopDeadHandBrakeStopsTheCar)
{
    for (const bool stopDead : {false, true})
    {
        SCOPED_TRACE(stopDead);
        OnFlatGround();
        Vec3 forward;
        Body().m_pose.Rotate(&forward, Vec3{0, 0, 1});
        Body().m_velocity = forward * 20.0f;
        Body().m_angularVelocity = Vec3{0, 1, 0};
        Car().m_bHandbrake = 1;
        Car().m_bStopDead = stopDead ? 1 : 0;
        Car().StepDynamics(0.04f);
        if (stopDead)
            EXPECT_LT(Body().m_velocity.Length(), 1.0f);
        else
            EXPECT_GT(Body().m_velocity.Length(), 15.0f);
    }
}

// Curve 1 below zero: the engine brakes. The driven wheels' brakes grow by |T| (T not geared) and
// they get no drive; a positive curve drives them with T geared and leaves the brakes alone.
TEST_F(CarDynamics, NegativeEngineTorqueBrakesTheDrivenWheels)
{
    for (const double torque : {-500.0, 500.0})
    {
        SCOPED_TRACE(torque);
        Airborne();
        SetCurve(1, torque);
        Car().m_Gear = Car().m_PrevGear = 2;
        Car().m_Throttle = 1.0f;
        Car().m_StepRemainder = 0.0f;
        // One sub-step: an airborne driven wheel takes the drive straight onto its axle.
        Car().StepDynamics(0.0041f);

        const float fd = Car().m_FinalDrive;
        const float ratio = Car().m_pGearRatios[2];
        const float rolling = Body().m_mass * 0.1f;
        const float t = float(torque) * 1.0f * 1.0f * fd;
        for (int32_t i = 0; i < Car().m_WheelCount; ++i)
        {
            SCOPED_TRACE(i);
            const TCarWheel& w = Car().m_pWheels[i];
            if (!(w.m_Flags & CARWHEEL_DRIVEN))
            {
                EXPECT_FLOAT_EQ(w.m_BrakeTorque, rolling);
                EXPECT_EQ(w.m_DriveTorque, 0.0f);
                continue;
            }
            const float sign = (w.m_Flags & CARWHEEL_SPIN_REVERSED) ? -1.0f : 1.0f;
            if (torque < 0)
            {
                EXPECT_FLOAT_EQ(w.m_BrakeTorque, rolling + std::fabs(t) * 0.7f);
                EXPECT_EQ(w.m_DriveTorque, 0.0f);
            }
            else
            {
                EXPECT_FLOAT_EQ(w.m_BrakeTorque, rolling);
                EXPECT_FLOAT_EQ(w.m_DriveTorque, sign * (t * ratio));
            }
        }
    }
}

// The revs carried through neutral come back as wheel spin when a gear goes in, and the engine does
// not brake in that update; going into neutral stores the revs of the gear left.
TEST_F(CarDynamics, NeutralCarriesTheRevs)
{
    Airborne();
    SetCurve(1, -500.0);
    const float fd = Car().m_FinalDrive;
    const float ratio = Car().m_pGearRatios[2];
    for (int32_t i = 0; i < Car().m_WheelCount; ++i)
        Car().m_pWheels[i].m_Spin = 3.0f;
    Car().m_Gear = 2;
    Car().m_PrevGear = 1;
    Car().m_NeutralRevs = 2.0f;
    Car().m_Throttle = 1.0f;
    Car().m_StepRemainder = 0.0f;
    Car().StepDynamics(0.001f);
    const float rolling = Body().m_mass * 0.1f;
    for (int32_t i = 0; i < Car().m_WheelCount; ++i)
    {
        SCOPED_TRACE(i);
        const TCarWheel& w = Car().m_pWheels[i];
        const bool driven = (w.m_Flags & CARWHEEL_DRIVEN) != 0;
        EXPECT_FLOAT_EQ(w.m_Spin, driven ? 2.0f * 900.0f / (ratio * fd) : 3.0f);
        EXPECT_FLOAT_EQ(w.m_BrakeTorque, rolling);
    }
    EXPECT_EQ(Car().m_PrevGear, 2);

    int32_t n = 0;
    float sum = 0.0f;
    for (int32_t i = 0; i < Car().m_WheelCount; ++i)
    {
        TCarWheel& w = Car().m_pWheels[i];
        w.m_Spin = 40.0f + float(i);
        if (w.m_Flags & CARWHEEL_DRIVEN)
        {
            ++n;
            sum += w.m_Spin;
        }
    }
    Car().m_Gear = 1;
    Car().m_Throttle = 0.0f;
    Car().StepDynamics(0.001f);
    EXPECT_FLOAT_EQ(Car().m_NeutralRevs, ratio * fd / float(n) * sum / 900.0f - 0.001f);
    EXPECT_EQ(Car().m_PrevGear, 1);
}

// --- the sub-step clock ---

struct ClockCase
{
    const char* name;
    float remainder;
    float dt;
    int32_t subSteps;
    float carried;
};

class CarClock : public CarDynamics, public ::testing::WithParamInterface<ClockCase>
{
};

// Counted on a falling car: each sub-step adds one sub-step of gravity to its speed. The current pose
// comes back as it was; the pose reached waits in the next-pose slot for the world step.
TEST_P(CarClock, SubStepsRunAndTheRestIsCarried)
{
    const ClockCase& c = GetParam();
    Airborne();
    const Pose start = Body().m_pose;
    Car().m_StepRemainder = c.remainder;
    Car().StepDynamics(c.dt);

    EXPECT_NEAR(Car().m_StepRemainder, c.carried, 1e-6f);
    float vy = 0.0f;
    for (int32_t i = 0; i < c.subSteps; ++i)
        vy = (vy + Body().m_gravity.y * Body().m_gravityScale * CAR_SUBSTEP) * std::exp(-0.02f * CAR_SUBSTEP);
    EXPECT_NEAR(Body().m_velocity.y, vy, 1e-5f);
    EXPECT_EQ(Body().m_pose.pos.y, start.pos.y);
    if (c.subSteps > 0)
        EXPECT_LT(Body().m_nextPose.pos.y, start.pos.y);
    else
        EXPECT_EQ(Body().m_nextPose.pos.y, start.pos.y);
}

INSTANTIATE_TEST_SUITE_P(Cases, CarClock,
                         ::testing::Values(ClockCase{"TwoAndARest", 0.0f, 0.01f, 2, 0.002f},
                                           ClockCase{"NegativeRemainderBecomesDt", -0.001f, 0.01f, 2, 0.002f},
                                           ClockCase{"StaleRemainderBecomesDt", 0.0045f, 0.002f, 0, 0.002f},
                                           ClockCase{"TooShortOnlyAdds", 0.003f, 0.0005f, 0, 0.0035f},
                                           ClockCase{"FillsOne", 0.003f, 0.002f, 1, 0.001f}),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// --- the collision report ---

struct ImpactCase
{
    const char* name;
    float magnitude;
    uint32_t bit;
};

class CarImpacts : public CarDynamics, public ::testing::WithParamInterface<ImpactCase>
{
};

// The reports' impulses summed, per unit of mass; one bit by severity, added to what is there.
TEST_P(CarImpacts, OneBitBySeverity)
{
    const ImpactCase& c = GetParam();
    Airborne();
    Body().m_hitKind = RB_HIT_CONTACT;
    Body().m_hitImpulse = 7.0f;
    Body().m_hitNormal = Vec3{0, 0, 1};
    Body().m_hitPoint = Body().m_pose.pos;
    Body().m_hitFeature = 0;
    for (int32_t i = 0; i < 2; ++i)
        Body().AddContactReport()->impulse = 0.5f * c.magnitude * Body().m_mass;
    Car().m_ImpactBits = CAR_IMPACT_WASTED;
    Car().StepDynamics(0.001f);
    Body().ReleaseContactReports();

    EXPECT_NEAR(Car().m_ImpactMagnitude, c.magnitude, 1e-4f * c.magnitude);
    EXPECT_EQ(Car().m_ImpactBits, CAR_IMPACT_WASTED | c.bit);
    EXPECT_EQ(Car().m_Collision.m_HitImpulse, 7.0f);
    EXPECT_EQ(Car().m_Collision.m_HitNormal.z, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, CarImpacts,
                         ::testing::Values(ImpactCase{"Heavy", 30.1f, CAR_IMPACT_HEAVY},
                                           ImpactCase{"JustBelowHeavy", 29.9f, CAR_IMPACT_MEDIUM},
                                           ImpactCase{"Medium", 5.05f, CAR_IMPACT_MEDIUM},
                                           ImpactCase{"JustBelowMedium", 4.95f, CAR_IMPACT_SMALL},
                                           ImpactCase{"Small", 0.21f, CAR_IMPACT_SMALL},
                                           ImpactCase{"JustBelowSmall", 0.19f, CAR_IMPACT_LIGHT},
                                           ImpactCase{"Light", 0.11f, CAR_IMPACT_LIGHT},
                                           ImpactCase{"BelowLight", 0.09f, 0u}),
                         [](const ::testing::TestParamInfo<ImpactCase>& info) { return std::string(info.param.name); });

// The hit's surface comes from the first static mesh's index; a sparky one throws sparks from a fast
// enough hit. Without a contact the impulse and the surface are cleared and the normal stays.
TEST_F(CarDynamics, HitSurfaceAndSparks)
{
    ASSERT_FALSE(TStaticCollision::GetList().IsEmpty());
    TCollisionMesh* mesh = static_cast<TStaticCollision*>(TStaticCollision::GetList().Head()->pItem)->m_pMesh;
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->m_pAttribute, nullptr);
    // Past the last slot: the index's own default record, which no other mesh shares.
    const uint32_t feature = 0xFFFFu;
    TSurfaceAttribute* surface = mesh->m_pAttribute->Get(feature);
    ScopedGlobal<float> sparkiness(surface->sparkiness, 0.5f);
    RecordingSparks sparks;
    ScopedGlobal<TSparkEmitterBase*> useSparks(g_pSparkEmitter, &sparks);

    for (const float speed : {3.0f, 10.0f})
    {
        SCOPED_TRACE(speed);
        sparks.positions.clear();
        Airborne();
        Body().m_velocity = Vec3{speed, 0, 0};
        Body().m_hitKind = RB_HIT_CONTACT;
        Body().m_hitImpulse = 2.0f;
        Body().m_hitNormal = Vec3{1, 0, 0};
        Body().m_hitPoint = Body().m_pose.pos;
        Body().m_hitFeature = feature;
        Car().StepDynamics(0.001f);
        EXPECT_EQ(Car().m_Collision.m_pSurface, surface);
        if (speed > 5.0f)
        {
            ASSERT_EQ(sparks.positions.size(), 1u);
            EXPECT_FLOAT_EQ(sparks.positions[0].x, Body().m_pose.pos.x + 0.01f);
            EXPECT_EQ(sparks.sparkinessSeen, 0.5f);
            EXPECT_EQ(sparks.sizeSeen, 0.1f);
            EXPECT_EQ(Car().m_bSparksThisFrame, 1);
        }
        else
        {
            EXPECT_TRUE(sparks.positions.empty());
            EXPECT_EQ(Car().m_bSparksThisFrame, 0);
        }
    }

    Airborne();
    Car().StepDynamics(0.001f);
    EXPECT_EQ(Car().m_Collision.m_HitImpulse, 0.0f);
    EXPECT_EQ(Car().m_Collision.m_pSurface, nullptr);
    EXPECT_EQ(Car().m_Collision.m_HitNormal.x, 1.0f);
}

// --- the tyres ---

struct SkidCase
{
    const char* name;
    float spin;
    float sideways;
    float skid;
};

class CarSkid : public CarDynamics, public ::testing::WithParamInterface<SkidCase>
{
};

// Skid is the slip ratio past 0.3, over a reference speed of at least 3.5: a car standing still with
// spinning wheels does not slide and has no skid; a creeping car's slip is measured against 3.5.
TEST_P(CarSkid, SlipRatioOverTheReferenceSpeed)
{
    const SkidCase& c = GetParam();
    OnFlatGround();
    Vec3 side;
    Body().m_pose.Rotate(&side, Vec3{1, 0, 0});
    Body().m_velocity = side * c.sideways;
    for (int32_t i = 0; i < Car().m_WheelCount; ++i)
    {
        Car().m_pWheels[i].m_Spin = c.spin;
        Car().m_pWheels[i].m_bHasPrevContact = 0;
    }
    Car().m_StepRemainder = 0.0f;
    Car().StepDynamics(0.0041f);
    for (int32_t i = 0; i < Car().m_WheelCount; ++i)
        EXPECT_NEAR(Car().m_pWheels[i].m_Skid, c.skid, 1e-5f) << i;
    // No surface record counts as a screeching one: the largest skid stays.
    EXPECT_NEAR(Car().m_MaxSkid, c.skid, 1e-5f);
    EXPECT_TRUE(std::isfinite(Body().m_velocity.x) && std::isfinite(Body().m_velocity.z));
}

INSTANTIATE_TEST_SUITE_P(Cases, CarSkid,
                         ::testing::Values(SkidCase{"StandingStillSpinning", 10.0f, 0.0f, 0.0f},
                                           SkidCase{"Creeping", 0.0f, 0.05f, 0.0f},
                                           SkidCase{"SlowSlide", 0.0f, 2.0f, 2.0f / 3.5f - 0.3f},
                                           SkidCase{"FastSlide", 0.0f, 10.0f, 0.7f}),
                         [](const ::testing::TestParamInfo<SkidCase>& info) { return std::string(info.param.name); });

struct FrictionCase
{
    const char* name;
    float speed;
    // 100 x the speed is past a tenth of the body mass.
    bool clamped;
};

class CarGroundFriction : public CarDynamics, public ::testing::WithParamInterface<FrictionCase>
{
};

// A car sliding sideways on tyres without grip (curve 2 flat at 0) feels only the ground friction:
// 100 x the sliding speed a wheel, and once that passes a tenth of the mass, the whole mass.
TEST_P(CarGroundFriction, ClampedToTheMass)
{
    const FrictionCase& c = GetParam();
    OnFlatGround();
    SetCurve(2, 0.0);
    Vec3 side;
    Body().m_pose.Rotate(&side, Vec3{1, 0, 0});
    Body().m_velocity = side * c.speed;
    for (int32_t i = 0; i < Car().m_WheelCount; ++i)
    {
        Car().m_pWheels[i].m_bHasPrevContact = 0;
        Car().m_pWheels[i].m_Spin = 0.0f;
    }
    ASSERT_EQ(100.0f * c.speed > 0.1f * Body().m_mass, c.clamped);
    Car().m_StepRemainder = 0.0f;
    Car().StepDynamics(0.0041f);

    const float perWheel = c.clamped ? Body().m_mass : 100.0f * c.speed;
    const float expected = (c.speed - float(Car().m_WheelCount) * perWheel * Body().m_invMass * CAR_SUBSTEP) *
                           std::exp(-0.02f * CAR_SUBSTEP);
    EXPECT_NEAR(DotProduct(Body().m_velocity, side), expected, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Cases, CarGroundFriction,
                         ::testing::Values(FrictionCase{"Slow", 0.5f, false}, FrictionCase{"JustBelowTheClamp", 1.1f, false},
                                           FrictionCase{"JustPastTheClamp", 2.0f, true},
                                           FrictionCase{"Fast", 10.0f, true}),
                         [](const ::testing::TestParamInfo<FrictionCase>& info) { return std::string(info.param.name); });

// --- the revs and the small operations ---

// In neutral with full throttle the carried revs are held just around 1, in units of 900 rad/s.
TEST_F(CarDynamics, NeutralFullThrottleRevsStayNear900)
{
    Airborne();
    Car().m_Gear = Car().m_PrevGear = 1;
    Car().m_Throttle = 1.0f;
    Car().m_NeutralRevs = 0.0f;
    const float unit = 900.0f * kRadPerSecToRpm;
    for (int32_t step = 0; step < 100; ++step)
    {
        Car().StepDynamics(0.04f);
        const float rpm = Car().GetEngineRpm();
        if (step >= 15)
        {
            EXPECT_GE(rpm, 0.975f * unit) << step;
            EXPECT_LE(rpm, 1.025f * unit) << step;
        }
    }
}

struct RevsCase
{
    const char* name;
    int32_t gear;
    int32_t askedGear;
    float throttle;
    float neutralRevs;
    // Expected result; for the flutter, the lower end of its range.
    float rpmPer900;
    bool flutter;
    float revsAfter;
};

class CarRevs : public CarDynamics, public ::testing::WithParamInterface<RevsCase>
{
};

TEST_P(CarRevs, NeutralRevs)
{
    const RevsCase& c = GetParam();
    Car().m_Gear = c.gear;
    Car().m_Throttle = c.throttle;
    Car().m_NeutralRevs = c.neutralRevs;
    const float rpm = Car().GetEngineRpmAtGear(c.askedGear);
    const float unit = 900.0f * kRadPerSecToRpm;
    if (c.flutter)
    {
        EXPECT_GE(Car().m_NeutralRevs, 0.975f);
        EXPECT_LE(Car().m_NeutralRevs, 1.025f);
        EXPECT_FLOAT_EQ(rpm, Car().m_NeutralRevs * unit);
    }
    else
    {
        EXPECT_FLOAT_EQ(rpm, c.rpmPer900 * unit);
        EXPECT_EQ(Car().m_NeutralRevs, c.revsAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CarRevs,
                         ::testing::Values(RevsCase{"RevvedUpFlutters", 1, 1, 1.0f, 1.5f, 0.0f, true, 0.0f},
                                           RevsCase{"RevvingUp", 1, 1, 1.0f, 0.5f, 0.5f, false, 0.5f},
                                           RevsCase{"NoThrottleKeeps", 1, 1, 0.1f, 1.5f, 1.5f, false, 1.5f},
                                           RevsCase{"NegativeIsZero", 1, 3, 0.0f, -0.3f, 0.0f, false, 0.0f}),
                         [](const ::testing::TestParamInfo<RevsCase>& info) { return std::string(info.param.name); });

// In gear: the mean spin of the driven wheels through the asked gear, whatever the current one.
TEST_F(CarDynamics, GearRevsFromTheDrivenWheels)
{
    float sum = 0.0f;
    int32_t n = 0;
    for (int32_t i = 0; i < Car().m_WheelCount; ++i)
    {
        TCarWheel& w = Car().m_pWheels[i];
        w.m_Spin = 20.0f + 10.0f * float(i);
        if (w.m_Flags & CARWHEEL_DRIVEN)
        {
            sum += w.m_Spin;
            ++n;
        }
    }
    ASSERT_GT(n, 0);
    ASSERT_GE(Car().m_GearCount, 4);
    Car().m_Gear = 2;
    Car().m_NeutralRevs = 5.0f;
    for (const int32_t gear : {2, 3})
        EXPECT_FLOAT_EQ(Car().GetEngineRpmAtGear(gear),
                        sum / float(n) * Car().m_pGearRatios[gear] * Car().m_FinalDrive * kRadPerSecToRpm);
    EXPECT_EQ(Car().m_NeutralRevs, 5.0f);
}

TEST_F(CarDynamics, RearBurstBehindTheCar)
{
    RecordingSmoke smoke;
    RecordingExplosions explosions;
    ScopedGlobal<TSmokeEmitterBase*> useSmoke(g_pSmokeEmitter, &smoke);
    ScopedGlobal<ExplodeAnimManagerBase*> useExplosions(g_pExplodeAnimManager, &explosions);

    Body().m_velocity = Vec3{0, 0, 20};
    Vec3 forward;
    Body().m_pose.Rotate(&forward, Vec3{0, 0, 1});
    const Vec3 behind = Body().m_pose.pos - forward;
    Car().EmitRearBurst(Vec3{0, 0, 4});

    ASSERT_EQ(explosions.positions.size(), 1u);
    EXPECT_FLOAT_EQ(explosions.positions[0].z, behind.z);
    EXPECT_FLOAT_EQ(explosions.velocities[0].z, 16.0f);
    EXPECT_FLOAT_EQ(explosions.sizes[0], 1.0f);
    ASSERT_EQ(smoke.positions.size(), 1u);
    EXPECT_FLOAT_EQ(smoke.positions[0].x, behind.x);
    EXPECT_EQ(smoke.velocities[0].z, -4.0f);
    EXPECT_FLOAT_EQ(smoke.sizes[0], 2.0f);
    EXPECT_EQ(smoke.colours[0], 0xFF888888u);
}

TEST_F(CarDynamics, ForgottenBodyLeavesNoReference)
{
    TRigidBody gone;
    TRigidBody kept;
    ASSERT_GE(Body().m_probeCount, 2);
    Car().m_pWheels[0].m_pContactBody = &gone;
    Car().m_pWheels[1].m_pContactBody = &kept;
    Body().m_pProbes[0].hit = 1;
    Body().m_pProbes[0].other = &kept;
    Body().m_pProbes[1].hit = 1;
    Body().m_pProbes[1].other = &gone;
    Body().m_pLastHitBy = &gone;

    TCar::ForgetBodyEverywhere(&gone);
    EXPECT_EQ(Car().m_pWheels[0].m_pContactBody, nullptr);
    EXPECT_EQ(Car().m_pWheels[1].m_pContactBody, &kept);
    EXPECT_EQ(Body().m_pProbes[0].other, &kept);
    EXPECT_EQ(Body().m_pProbes[1].other, nullptr);
    EXPECT_EQ(Body().m_pProbes[1].hit, 0);
    EXPECT_EQ(Body().m_pLastHitBy, nullptr);
    Car().m_pWheels[1].m_pContactBody = nullptr;
    Body().ResetProbes();
    Body().m_pProbes[0].other = nullptr;
}

// The unit sum over the touching attached wheels; straight up when there is nothing to sum.
TEST_F(CarDynamics, WheelContactNormal)
{
    ASSERT_GE(Car().m_WheelCount, 3);
    for (int32_t i = 0; i < Car().m_WheelCount; ++i)
        Car().m_pWheels[i].m_bTouching = 0;
    Vec3 n = Car().GetWheelContactNormal();
    EXPECT_EQ(n.y, 1.0f);

    TCarWheel* w = Car().m_pWheels;
    w[0].m_bTouching = 1;
    w[0].m_ContactNormal = Vec3{1, 0, 0};
    w[1].m_bTouching = 1;
    w[1].m_ContactNormal = Vec3{-1, 0, 0};
    n = Car().GetWheelContactNormal();
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 1.0f);

    w[1].m_ContactNormal = Vec3{0, 1, 0};
    w[2].m_bTouching = 1;
    w[2].m_bDetached = 1;
    w[2].m_ContactNormal = Vec3{0, 0, 1};
    n = Car().GetWheelContactNormal();
    EXPECT_FLOAT_EQ(n.x, std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(n.y, std::sqrt(0.5f));
    EXPECT_EQ(n.z, 0.0f);
    w[2].m_bDetached = 0;
}

// Degrees times pi/90, not pi/180: the console's read-back halves it.
TEST_F(CarDynamics, SteeringSetUp)
{
    Car().m_bCustomSteering = 0;
    Car().SetSteerMaxAngle(45.0f);
    EXPECT_FLOAT_EQ(Car().m_SteerMax, kPi / 2.0f);
    EXPECT_EQ(Car().m_bCustomSteering, 1);
    Car().m_bCustomSteering = 0;
    Car().SetSteerSpeedDependency(0.25f);
    EXPECT_EQ(Car().m_SteerSpeedDep, 0.25f);
    EXPECT_EQ(Car().m_bCustomSteering, 1);
}

// --- wear, bumps, modes, surfaces ---

struct WearCase
{
    const char* name;
    float spin;
    float wearBefore;
    float wearAfter;
    int32_t damageAfter;
};

class CarWear : public CarDynamics, public ::testing::WithParamInterface<WearCase>
{
};

// A damaged wheel wears by damage x spin x radius x dt / 750 when that passes 0.1; whole points of
// wear go to the part.
TEST_P(CarWear, RollingDamage)
{
    const WearCase& c = GetParam();
    Airborne();
    const int32_t part = Car().GetWheelPart(0);
    Car().m_Damage.m_PartDamage[part] = 50;
    Car().m_pWheels[0].m_Spin = c.spin;
    Car().m_WheelWear[0] = c.wearBefore;
    Car().StepDynamics(0.04f);
    EXPECT_NEAR(Car().m_WheelWear[0], c.wearAfter, 1e-5f);
    EXPECT_EQ(Car().m_Damage.m_PartDamage[part], c.damageAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, CarWear,
                         ::testing::Values(WearCase{"TooSlow", 50.0f, 0.5f, 0.5f, 50},
                                           WearCase{"Wears", 200.0f, 0.5f, 0.5f + 50.0f * 200.0f * 0.35f * 0.04f / 750.0f, 50},
                                           WearCase{"WholePointToThePart", 200.0f, 0.9f,
                                                    0.9f + 50.0f * 200.0f * 0.35f * 0.04f / 750.0f - 1.0f, 51}),
                         [](const ::testing::TestParamInfo<WearCase>& info) { return std::string(info.param.name); });

// A bumpy surface, or a wobbling wheel, moves the contact along the suspension with the bump phase.
TEST_F(CarDynamics, BumpsMoveTheContact)
{
    TSurfaceAttribute bumpy;
    bumpy.bumpiness = 0.5f;
    for (const float wobble : {0.0f, 0.02f})
    {
        SCOPED_TRACE(wobble);
        OnFlatGround();
        Body().m_pProbes[0].attribute = &bumpy;
        TCarWheel& w = Car().m_pWheels[0];
        w.m_Spin = 30.0f;
        w.m_BumpPhase = 3.135f;
        w.m_Wobble = wobble;
        const float dt = 0.001f;
        Car().StepDynamics(dt);

        float phase = 3.135f + dt * 30.0f * 0.4f;
        ASSERT_GT(phase, kPi);
        phase -= 2.0f * kPi;
        EXPECT_NEAR(w.m_BumpPhase, phase, 1e-5f);
        const float a = 6.0f * wobble + 0.5f;
        const float offset = (std::sin(phase) - 1.0f) * a * 0.05f;
        EXPECT_NEAR(w.m_SuspPos, w.m_SuspTop + (w.m_SuspBottom - w.m_SuspTop) * 0.5f + offset, 1e-5f);
        EXPECT_NEAR(w.m_ContactPoint.y, Body().m_pProbes[0].point.y + offset, 1e-5f);
        EXPECT_NEAR(w.m_GroundVelocity.y, 0.4f * std::cos(phase) * 30.0f * a * 0.05f, 1e-4f);
        // The phase wraps into [-pi, pi]; the smooth wheels are left alone.
        EXPECT_EQ(Car().m_pWheels[1].m_ContactPoint.y, Body().m_pProbes[1].point.y);
        w.m_Wobble = 0.0f;
    }
}

// The power-up modes before the sub-steps; a car out of the simulation goes no further.
TEST_F(CarDynamics, DrivingModes)
{
    RecordingSmoke smoke;
    ScopedGlobal<TSmokeEmitterBase*> useSmoke(g_pSmokeEmitter, &smoke);

    Airborne();
    Car().m_bThrust = 1;
    Car().m_bFullThrottle = 1;
    Car().m_Brake = 0.8f;
    Car().m_bHandbrake = 1;
    Car().m_bDeactivated = 1;
    Car().m_StepRemainder = 0.001f;
    Car().StepDynamics(0.04f);
    Vec3 forward;
    Body().m_pose.Rotate(&forward, Vec3{0, 0, 1});
    // The booster's push uses the throttle before the full-throttle mode raises it.
    EXPECT_NEAR(DotProduct(Body().m_velocity, forward), 40.0f * 0.04f * 0.0f, 1e-6f);
    EXPECT_EQ(Car().m_Throttle, 1.0f);
    EXPECT_EQ(Car().m_Brake, 0.0f);
    EXPECT_EQ(Car().m_bHandbrake, 0);
    EXPECT_EQ(Car().m_StepRemainder, 0.001f);

    Car().m_Throttle = 0.5f;
    Car().m_bFullThrottle = 0;
    Car().m_bNoBrakes = 1;
    Car().m_Brake = 0.8f;
    Car().m_bHandbrake = 1;
    smoke.velocities.clear();
    Car().StepDynamics(0.04f);
    EXPECT_NEAR(DotProduct(Body().m_velocity, forward), 40.0f * 0.04f * 0.5f, 1e-5f);
    ASSERT_EQ(smoke.velocities.size(), 1u);
    EXPECT_NEAR(DotProduct(smoke.velocities[0], forward), -0.8f, 1e-5f);
    EXPECT_EQ(Car().m_Throttle, 0.5f);
    EXPECT_EQ(Car().m_Brake, 0.0f);
    EXPECT_EQ(Car().m_bHandbrake, 0);
    EXPECT_EQ(Car().m_StepRemainder, 0.001f);
}

// Custom gravity pulls along the wheels' ground; the wall ride puts the top gear in.
TEST_F(CarDynamics, GravityAndWallRideFollowTheWheels)
{
    OnFlatGround();
    for (int32_t i = 0; i < Body().m_probeCount; ++i)
        Body().m_pProbes[i].normal = Vec3{0.6f, 0.8f, 0.0f};
    Car().m_bCustomGravity = 1;
    Car().m_bWallRide = 1;
    Car().m_Throttle = 1.0f;
    Car().m_Gear = Car().m_PrevGear = 2;
    Car().StepDynamics(0.001f);
    EXPECT_NEAR(Body().m_gravity.x, -9.81f * 0.6f, 1e-5f);
    EXPECT_NEAR(Body().m_gravity.y, -9.81f * 0.8f, 1e-5f);
    EXPECT_EQ(Car().m_Gear, Car().m_GearCount - 1);
    EXPECT_TRUE(std::isfinite(Body().m_velocity.x));
}

struct SoundCase
{
    const char* name;
    float speed;
    int32_t playerFlag;
    int32_t sound;
};

class CarSurfaceSound : public CarDynamics, public ::testing::WithParamInterface<SoundCase>
{
};

// The first wheel with a surface names the sound, for a player's car moving faster than 1.
TEST_P(CarSurfaceSound, FirstWheelWithASurface)
{
    const SoundCase& c = GetParam();
    TSurfaceAttribute grass, gravel;
    grass.sound = 7;
    gravel.sound = 9;
    OnFlatGround();
    Body().m_pProbes[1].attribute = &grass;
    Body().m_pProbes[2].attribute = &gravel;
    Vec3 forward;
    Body().m_pose.Rotate(&forward, Vec3{0, 0, 1});
    Body().m_velocity = forward * c.speed;
    Car().m_PlayerFlags[1] = c.playerFlag;
    Car().StepDynamics(0.001f);
    EXPECT_EQ(Car().m_SurfaceSound, c.sound);
}

INSTANTIATE_TEST_SUITE_P(Cases, CarSurfaceSound,
                         ::testing::Values(SoundCase{"Player", 5.0f, 1, 7}, SoundCase{"NotAPlayer", 5.0f, 0, -1},
                                           SoundCase{"TooSlow", 0.9f, 1, -1}),
                         [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

struct EffectCase
{
    const char* name;
    uint32_t effects;
    // Puffs on the smoke, dust and particle emitters.
    size_t smoke, dust, grass;
    // On a surface without the screech bit the largest skid is dropped.
    bool skidKept;
};

class CarWheelEffects : public CarDynamics, public ::testing::WithParamInterface<EffectCase>
{
};

// A car sliding sideways fast on wheels held still: every wheel skids (0.7) at a slip speed of 10.
TEST_P(CarWheelEffects, PuffsBySurface)
{
    const EffectCase& c = GetParam();
    RecordingSmoke smoke, dust;
    RecordingParticles grass;
    ScopedGlobal<TSmokeEmitterBase*> useSmoke(g_pSmokeEmitter, &smoke);
    ScopedGlobal<TSmokeEmitterBase*> useDust(g_pSmokeEmitter2, &dust);
    ScopedGlobal<TParticleEmitterBase*> useGrass(g_pParticleEmitter, &grass);

    TSurfaceAttribute surface;
    surface.effects = c.effects;
    surface.dustColour = 0x11223344u;
    surface.grassColour = 0x55667788u;
    OnFlatGround();
    for (int32_t i = 0; i < Body().m_probeCount; ++i)
        Body().m_pProbes[i].attribute = &surface;
    Vec3 side;
    Body().m_pose.Rotate(&side, Vec3{1, 0, 0});
    Body().m_velocity = side * 10.0f;
    for (int32_t i = 0; i < Car().m_WheelCount; ++i)
    {
        TCarWheel& w = Car().m_pWheels[i];
        w.m_Spin = 0.0f;
        w.m_bHasPrevContact = 0;
        for (float& t : w.m_EffectTimers)
            t = 1.0f;
    }
    Car().m_StepRemainder = 0.0f;
    Car().StepDynamics(0.0041f);

    EXPECT_EQ(smoke.positions.size(), c.smoke);
    EXPECT_EQ(dust.positions.size(), c.dust);
    EXPECT_EQ(grass.positions.size(), c.grass);
    for (const uint32_t colour : dust.colours)
        EXPECT_EQ(colour, 0x11223344u);
    for (const uint32_t colour : grass.colours)
        EXPECT_EQ(colour, 0x55667788u);
    for (const uint32_t colour : smoke.colours)
        EXPECT_EQ(colour, 0x80a0a0a0u);
    if (!smoke.positions.empty())
    {
        EXPECT_NEAR(smoke.positions[0].y, Car().m_pWheels[0].m_ContactPoint.y + 0.1f, 1e-5f);
        EXPECT_EQ(Car().m_pWheels[0].m_EffectTimers[0], 0.0f);
    }
    EXPECT_NEAR(Car().m_MaxSkid, c.skidKept ? 0.7f : 0.0f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, CarWheelEffects,
                         ::testing::Values(EffectCase{"Nothing", 0u, 0, 0, 0, false},
                                           EffectCase{"Smoke", SURFACE_GENERATE_SMOKE, 4, 0, 0, false},
                                           EffectCase{"Dust", SURFACE_GENERATE_DUST, 0, 4, 0, false},
                                           EffectCase{"GrassOnDrivenWheels", SURFACE_GENERATE_GRASS, 0, 0, 2, false},
                                           EffectCase{"Screech", SURFACE_GENERATE_TYRE_SCREECH, 0, 0, 0, true}),
                         [](const ::testing::TestParamInfo<EffectCase>& info) { return std::string(info.param.name); });

// A wheel standing on a moving body pushes it down with the spring's reaction, moves it at the car's
// sub-step rate and takes its velocity as the ground's.
TEST_F(CarDynamics, WheelPushesTheBodyUnderIt)
{
    TRigidBody plank;
    plank.InitWheel(0.5f, 2.0f, 50.0f);
    Pose at{{0, 0, 0, 1}, Body().m_pose.pos - Vec3{0, 1, 0}};
    plank.SetPose(at);
    OnFlatGround();
    Body().m_pProbes[0].other = &plank;
    Car().m_StepRemainder = 0.0f;
    Car().StepDynamics(0.0041f);

    const TCarWheel& w = Car().m_pWheels[0];
    EXPECT_EQ(w.m_pContactBody, &plank);
    EXPECT_LT(plank.m_velocity.y, 0.0f);
    EXPECT_LT(plank.m_nextPose.pos.y, at.pos.y);
    const Vec3 ground = plank.GetPointVelocity(w.m_ContactPoint);
    EXPECT_EQ(w.m_GroundVelocity.y, ground.y);
    EXPECT_EQ(plank.m_force.y, 0.0f);
    EXPECT_EQ(Car().m_pWheels[1].m_GroundVelocity.y, 0.0f);
    Car().ForgetBody(&plank);
    Body().ResetProbes();
}

// --- on the demo block ---

class CarOnRoad : public CarDynamics
{
protected:
    // Logic steps as the world runs them, with the car's own step in place of its whole update.
    void Steps(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            Car().StepDynamics(cartest::kLogicStep);
            TDynamics::Step(cartest::kLogicStep);
        }
    }
};

// Dropped onto the road, the car comes to rest on its four springs.
TEST_F(CarOnRoad, SettlesOnFourWheels)
{
    PlaceOnRoad();
    Steps(75);
    EXPECT_EQ(Car().m_WheelsTouching, Car().m_WheelCount);
    EXPECT_LT(Body().m_velocity.Length(), 0.05f);
    EXPECT_LT(Body().m_angularVelocity.Length(), 0.05f);
    Vec3 up;
    Body().m_pose.Rotate(&up, Vec3{0, 1, 0});
    EXPECT_GT(up.y, 0.999f);
    for (int32_t i = 0; i < Car().m_WheelCount; ++i)
    {
        const TCarWheel& w = Car().m_pWheels[i];
        EXPECT_GT(w.m_SuspPos, std::min(w.m_SuspTop, w.m_SuspBottom)) << i;
        EXPECT_LT(w.m_SuspPos, std::max(w.m_SuspTop, w.m_SuspBottom)) << i;
        EXPECT_EQ(w.m_Skid, 0.0f) << i;
    }
}

// Full throttle in first gear drives the car forward along the road, straight.
TEST_F(CarOnRoad, FullThrottleDrivesForward)
{
    PlaceOnRoad();
    Steps(50);
    const Vec3 start = Body().m_pose.pos;
    Car().m_Gear = 2;
    Car().m_Throttle = 1.0f;
    float topRpm = 0.0f;
    for (int32_t i = 0; i < 75; ++i)
    {
        Steps(1);
        topRpm = std::max(topRpm, Car().GetEngineRpm());
    }
    Vec3 forward;
    Body().m_pose.Rotate(&forward, Vec3{0, 0, 1});
    const Vec3 moved = Body().m_pose.pos - start;
    EXPECT_GT(DotProduct(moved, forward), 5.0f);
    EXPECT_LT(std::fabs(moved.x), 0.5f);
    EXPECT_GT(DotProduct(Body().m_velocity, forward), 5.0f);
    EXPECT_LE(topRpm, 8000.0f * 1.001f);
}

// Half lock either way (the player's car's full lock) turns the car either way by about as much (the
// camber is measured against the first wheel's, so the two sides are not quite alike, the more so as
// the tyres slide); a positive input turns it to the right.
TEST_F(CarOnRoad, SteeringTurnsBothWays)
{
    float yaw[2] = {};
    for (int32_t side = 0; side < 2; ++side)
    {
        PlaceOnRoad();
        for (int32_t i = 0; i < Car().m_WheelCount; ++i)
            Car().m_pWheels[i].m_Spin = 0.0f;
        Car().m_Gear = Car().m_PrevGear = 1;
        Steps(50);
        Car().m_Gear = 2;
        Car().m_Throttle = 1.0f;
        Steps(25);
        Car().m_Throttle = 0.5f;
        Car().m_Steer = side == 0 ? 0.5f : -0.5f;
        Steps(50);
        Vec3 forward;
        Body().m_pose.Rotate(&forward, Vec3{0, 0, 1});
        yaw[side] = std::atan2(forward.x, forward.z);
        Car().m_Steer = 0.0f;
        Car().m_Throttle = 0.0f;
    }
    EXPECT_LT(yaw[0], -0.3f);
    EXPECT_GT(yaw[1], 0.3f);
    EXPECT_NEAR(yaw[0], -yaw[1], 0.2f * std::fabs(yaw[0]));
}

// Wheels spinning free in the air at full throttle: the limiter holds the engine at 8000 rpm, in
// reverse as in the forward gears.
TEST_F(CarDynamics, RevLimiterHolds8000)
{
    for (const int32_t gear : {0, 2, 3})
    {
        SCOPED_TRACE(gear);
        Airborne();
        for (int32_t i = 0; i < Car().m_WheelCount; ++i)
            Car().m_pWheels[i].m_Spin = 0.0f;
        Car().m_Gear = Car().m_PrevGear = gear;
        Car().m_Throttle = 1.0f;
        for (int32_t step = 0; step < 40; ++step)
            Car().StepDynamics(cartest::kLogicStep);
        EXPECT_NEAR(Car().GetEngineRpm(), 8000.0f, 1.0f);
        const float spin = Car().m_pWheels[Car().m_WheelCount - 1].m_Spin;
        EXPECT_EQ(spin < 0.0f, gear == 0);
    }
}
