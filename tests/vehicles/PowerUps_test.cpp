// The power-up driving modes on the demo car: the hover springs, the spikes grinding another car's
// wheels, the bad gas, solid granite and the network's split and bend entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/AnimatedPropManager.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TReplayStream.h"
#include "library/math/SpecialVolume.h"
#include "library/scene/TSplashEmitter.h"
#include "library/scene/THierarchy.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/scene/TSparkEmitter.h"
#include "library/sound/SoundMessages.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tools/carsim/CarsimScene.h"
#include "vehicles/CarDriver.h"

namespace
{
// A driver whose ReadControls does nothing, so the throttle, gear and mode flags a test writes
// into the car stay as written instead of being replaced by real input.
class TestDriver : public CarDriver
{
public:
    explicit TestDriver(const char* descriptor = CARSIM_CAR_DESCRIPTOR) : CarDriver(0, descriptor, false) {}
    void ReadControls(float /*dt*/) override {}
};

// Ground under chosen probes: each call is the next probe; a negative distance misses.
class FakeProps : public AnimatedPropManager
{
public:
    // Stands in for the ground. It takes the ray as vertical, so the drop in y is its length, and
    // on a miss it returns without touching the hit. Only hits are added to starts, so the list
    // can be shorter than calls.
    void LineTest(TCollisionHit* hit, const Vec3& start, const Vec3& end, bool /*stopAtFirst*/,
                  bool /*oneSided*/) override
    {
        // The index wraps after four, so each group of four probes reads the same four distances
        // in order. That holds only while a step casts exactly four rays; a test with unequal
        // distances must start from calls at 0.
        const float d = distances[calls++ % 4];
        const float length = start.y - end.y;
        if (d < 0.0f || d > length)
            return;
        hit->m_kind = COL_HIT_IMPACT;
        // The fraction is the share of the ray already travelled: over a ray 5.2 long, a distance
        // of 2.6 gives 0.5.
        hit->m_fraction = d / length;
        hit->m_point = start - Vec3{0.0f, d, 0.0f};
        hit->m_normal = normal;
        starts.push_back(start);
    }
    // A count of 0 goes with the null below: there is no prop to ask for by index.
    int32_t GetCollidablePropCount() override { return 0; }
    TAnimatedProp* GetCollidableProp(int32_t) override { return nullptr; }

    float distances[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    Vec3 normal{0.0f, 1.0f, 0.0f};
    int32_t calls = 0;
    std::vector<Vec3> starts;
};

// One recorded Spawn call. It holds copies because the emitter is handed pointers, which need not
// outlive the call.
struct Puff
{
    Vec3 at;
    Vec3 velocity;
    float size;
    uint32_t colour;
};

class FakeSmoke : public TSmokeEmitterBase
{
public:
    void Spawn(const Vec3* position, const Vec3* velocity, float size, uint32_t colour) override
    {
        puffs.push_back({*position, *velocity, size, colour});
    }
    std::vector<Puff> puffs;
};

// Keeps sums rather than a list. When every splash has size 1 the size sum equals the count, and a
// splash flagged as entering would lift entered above 0.
class CountingSplashes : public TSplashEmitterBase
{
public:
    void Spawn(const Vec3&, float size, int32_t entering) override
    {
        ++count;
        sizes += size;
        entered += entering;
    }
    int32_t count = 0;
    float sizes = 0.0f;
    int32_t entered = 0;
};

class CountingSparks : public TSparkEmitterBase
{
public:
    void Spawn(const Vec3&, const Vec3&, const Vec3&, float, float, int32_t) override { ++count; }
    int32_t count = 0;
};

std::vector<int32_t> g_Samples;
// Gives each known name its own number, HOVERON 40, HOVEROFF 41 and SPIKES 42, so a test can tell
// from m_OneShotSample which switch played. Other names get -1, the value the tests also store to
// mean that nothing has played.
int32_t FindSampleHook(const char* name)
{
    const char* const names[] = {"HOVERON", "HOVEROFF", "SPIKES"};
    for (int32_t i = 0; i < 3; ++i)
        if (std::strcmp(name, names[i]) == 0)
            return 40 + i;
    return -1;
}
const TSoundFront kFront{FindSampleHook, nullptr, nullptr};

class PowerUps : public VehicleWorldFixture
{
protected:
    // High above the block, so that only the fake props answer the probes.
    void PlaceHigh(TestDriver& d, const Quat& q)
    {
        // The slope is cleared along with the pose because it is carried from one step to the next
        // and would move the probes of the next case. Velocities are not reset here; a test that
        // depends on them sets them itself.
        Pose pose;
        pose.q = q;
        pose.pos = Vec3{0.0f, CARSIM_START_HEIGHT + 200.0f, 0.0f};
        d.SetPose(pose);
        d.m_HoverSlope = 0.0f;
    }
};

// One step, 25 to the second. With it the decay below is exp(-0.02) times exp(-0.0008), about
// 0.979, and the expected velocities are multiplied by it after the force has been added.
const float kDt = 0.04f;
// The body's own integration decays velocity a little as well.
const float kDecay = std::exp(-0.5f * kDt) * std::exp(-0.02f * kDt);
}  // namespace

// One car runs through all the cases, so pose, velocity, throttle and gear are set again each
// time. A probe's spring term is the root of 159.6 times its distance from 2.6, positive when
// nearer and negative when farther.
TEST_F(PowerUps, HoverSpringsPushByTheirDistanceFromRest)
{
    FakeProps props;
    ScopedGlobal<AnimatedPropManager*> useProps(g_pAnimatedPropManager, &props);
    TestDriver d;
    // The largest term, about 20.37, for a probe 2.6 away from rest. A probe that misses counts as
    // ground at the ray's end, 5.2 below, and so pulls down by this much as long as another probe
    // hits.
    const float full = std::sqrt(159.6f * 2.6f);
    struct Case
    {
        const char* what;
        float distances[4];
        float vy;
        // The sum of the four probes' spring terms before the speed; NaN: the step's forces drop.
        float springs;
    };
    // NaN serves as the marker because 0 is a real sum, that of the first case. It compares
    // unequal to itself, so the loop has to test it with isnan.
    const float dropped = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"at rest 2.6 below", {2.6f, 2.6f, 2.6f, 2.6f}, 0.0f, 0.0f},
        {"1.6 below", {1.6f, 1.6f, 1.6f, 1.6f}, 0.0f, 4.0f * std::sqrt(159.6f)},
        {"one probe misses", {2.6f, -1.0f, 2.6f, 2.6f}, 0.5f, -full},
        {"3.6 below", {3.6f, 3.6f, 3.6f, 3.6f}, -0.25f, -4.0f * std::sqrt(159.6f)},
        {"nothing within 5.2", {-1.0f, -1.0f, -1.0f, -1.0f}, 0.5f, dropped},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlaceHigh(d, Quat{0.0f, 0.0f, 0.0f, 1.0f});
        std::memcpy(props.distances, c.distances, sizeof props.distances);
        // Starts the four distances at the first probe again and makes the check after the step
        // count this case alone.
        props.calls = 0;
        TRigidBody& b = *d.m_Car.m_pBody;
        b.m_velocity = Vec3{1.0f, c.vy, 2.0f};
        d.m_Car.m_Throttle = 1.0f;
        d.m_Car.m_Gear = 2;
        d.UpdateHover(kDt);
        EXPECT_EQ(props.calls, 4);
        if (std::isnan(c.springs))
        {
            // With no probe hitting, the springs, the speed damping and the thrust all go,
            // although the throttle is at 1. Only the decay is left, so 0.5 upwards becomes about
            // 0.49.
            EXPECT_NEAR(b.m_velocity.x, 1.0f * kDecay, 1e-5f);
            EXPECT_NEAR(b.m_velocity.y, c.vy * kDecay, 1e-5f);
            EXPECT_NEAR(b.m_velocity.z, 2.0f * kDecay, 1e-5f) << "no thrust either";
            continue;
        }
        // Each probe pushes with a quarter of the mass; the righting couple adds no net force.
        const float force = (c.springs - 4.0f * c.vy) * 0.25f;
        // For the case with one missing probe the force is (-20.37 - 4 * 0.5) / 4, about -5.59.
        // Over 0.04 s that takes 0.22 off the 0.5, leaving about 0.276 before the decay.
        EXPECT_NEAR(b.m_velocity.y, (c.vy + force * kDt) * kDecay, 1e-4f);
        // Full throttle adds 40 a second along the car: 2.0 + 40 * 0.04 is 3.6 before the decay.
        EXPECT_NEAR(b.m_velocity.z, (2.0f + 40.0f * kDt) * kDecay, 1e-4f) << "thrust along the car";
        EXPECT_NEAR(d.m_HoverSlope, 0.0f, 1e-6f) << "flat ground";
    }
}

// Over water with no ground: a probe whose ray meets the surface springs from it with a splash each
// step; a probe inside the water pushes with the full term and keeps the step's forces.
TEST_F(PowerUps, HoverOverWaterSpringsFromTheSurfaceAndInsideItPushesFully)
{
    CountingSplashes splashes;
    ScopedGlobal<TSplashEmitterBase*> useSplashes(g_pSplashEmitter, &splashes);
    TestDriver d;
    struct Case
    {
        const char* what;
        float surfaceBelowProbes;  // negative: the probes are under the surface
        float springs;
        int32_t splashes;
        // Rolled by 70 degrees: without water such a car gets no force.
        bool tipped;
    };
    const Case cases[] = {
        {"surface 1.0 below", 1.0f, 4.0f * std::sqrt(159.6f * 1.6f), 4, false},
        {"probes in the water", -0.5f, 4.0f * std::sqrt(159.6f * 2.6f), 0, false},
        {"tipped in the water", -3.0f, 4.0f * std::sqrt(159.6f * 2.6f), 0, true},
    };
    const float half70 = 35.0f * 3.14159265f / 180.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlaceHigh(d, c.tipped ? Quat{0.0f, 0.0f, std::sin(half70), std::cos(half70)} : Quat{0.0f, 0.0f, 0.0f, 1.0f});
        // The car is reused, and turning left over from one case would carry into the next, since
        // PlaceHigh resets the pose only.
        d.m_Car.m_pBody->m_angularVelocity = Vec3{0.0f, 0.0f, 0.0f};
        TRigidBody& b = *d.m_Car.m_pBody;
        Vec3 probe;
        // A point at probe height in the car's own space, taken to world space as the reference
        // for the water level. Once the car is rolled its probes are no longer level, which is why
        // the tipped case puts the surface a full 3.0 above this point.
        b.m_pose.TransformPoint(&probe, Vec3{1.0f, 0.3f, 1.0f});
        // A wide pool whose top lies the given distance below the probes.
        const Vec3 half{20.0f, 10.0f, 20.0f};
        Mat34 at;
        at.SetIdentity();
        // The box is placed by its centre, so half its height is taken off to bring its top to the
        // wanted level. With -0.5 the top ends up 0.5 above the probe.
        at.pos = Vec3{b.m_pose.pos.x, probe.y - c.surfaceBelowProbes - half.y, b.m_pose.pos.z};
        std::vector<Vec3> vertices;
        std::vector<SpecialVolumeMeshQuad> quads;
        SpecialVolume_AddBox(vertices, quads, at, half, SPECVOL_WATER1);
        const std::vector<uint8_t> mesh =
            SpecialVolume_WriteMesh(vertices.data(), int32_t(vertices.size()), quads.data(), int32_t(quads.size()));
        const SpecialVolumeDefine water{"WATER1", SPECVOL_WATER1};
        const std::string header = SpecialVolume_WriteHeader(&water, 1);
        SpecialVolume volumes(TBuffer(mesh.data(), int32_t(mesh.size())),
                              TBuffer(header.data(), int32_t(header.size())));
        TDynamics::SetSpecialVolumes(&volumes);
        // Assigning a fresh object clears the counters in place, so g_pSplashEmitter goes on
        // pointing at the same emitter.
        splashes = CountingSplashes{};
        b.m_velocity = Vec3{0.0f, -0.5f, 0.0f};
        d.m_Car.m_Throttle = 0.0f;
        d.UpdateHover(kDt);
        // The volumes live only for this pass of the loop, so the dynamics must let go of the
        // pointer before they are destroyed.
        TDynamics::SetSpecialVolumes(nullptr);
        const float force = (c.springs + 4.0f * 0.5f) * 0.25f;
        // With the surface 1.0 below, each term is the root of 159.6 * 1.6, about 15.98, and the
        // force is (63.9 + 2) / 4, about 16.5. The car's -0.5 turns into about +0.16 before the
        // decay.
        EXPECT_NEAR(b.m_velocity.y, (-0.5f + force * kDt) * kDecay, 1e-3f);
        EXPECT_EQ(splashes.count, c.splashes);
        EXPECT_EQ(splashes.sizes, float(c.splashes));
        EXPECT_EQ(splashes.entered, 0);
    }
}

// On a slope the probe square moves along the car by 2.4 times the forward axis's share of the
// ground's mean normal found in the step before.
TEST_F(PowerUps, HoverProbesShiftWithTheSlopeOfTheLastStep)
{
    FakeProps props;
    ScopedGlobal<AnimatedPropManager*> useProps(g_pAnimatedPropManager, &props);
    TestDriver d;
    for (float& p : props.distances)
        p = 2.6f;
    props.normal = Vec3{0.0f, 0.8f, 0.6f};
    PlaceHigh(d, Quat{0.0f, 0.0f, 0.0f, 1.0f});
    d.UpdateHover(kDt);
    // The forward axis is z, so its share of the normal (0, 0.8, 0.6) is 0.6. This step still
    // probed with slope 0; the value takes effect in the next one.
    EXPECT_NEAR(d.m_HoverSlope, 0.6f, 1e-5f);
    PlaceHigh(d, Quat{0.0f, 0.0f, 0.0f, 1.0f});
    // PlaceHigh has just cleared the slope, so the value found by the first step is put back by
    // hand before the second.
    d.m_HoverSlope = 0.6f;
    // Drops the four starts of the first step, leaving only the shifted ones to be measured.
    props.starts.clear();
    d.UpdateHover(kDt);
    ASSERT_EQ(props.starts.size(), 4u);
    const TRigidBody& b = *d.m_Car.m_pBody;
    const float cs[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    for (int32_t k = 0; k < 4; ++k)
    {
        Vec3 local;
        b.m_pose.InverseTransformPoint(&local, props.starts[size_t(k)]);
        // The shift is 2.4 * 0.6 = 1.44 towards the rear: the front pair moves from 1 to -0.44 and
        // the rear pair from -1 to -2.44.
        EXPECT_NEAR(local.z, cs[k] - 2.4f * 0.6f, 1e-4f) << "probe " << k;
        EXPECT_NEAR(local.y, 0.3f, 1e-4f) << "probe " << k;
    }
}

// All probes sit at the rest distance and the car starts without speed, so the springs add nothing
// and the change in z is thrust alone. Half throttle gives 20 a second, backwards in gear 0 and
// forwards in gears 1 and 2.
TEST_F(PowerUps, HoverThrustFollowsTheGearAndATippedCarGetsNoForce)
{
    FakeProps props;
    ScopedGlobal<AnimatedPropManager*> useProps(g_pAnimatedPropManager, &props);
    TestDriver d;
    for (float& p : props.distances)
        p = 2.6f;
    const struct
    {
        int32_t gear;
        float sign;
    } gears[] = {{0, -1.0f}, {1, 1.0f}, {2, 1.0f}};
    for (const auto& g : gears)
    {
        PlaceHigh(d, Quat{0.0f, 0.0f, 0.0f, 1.0f});
        d.m_Car.m_pBody->m_velocity = Vec3{0.0f, 0.0f, 0.0f};
        d.m_Car.m_Throttle = 0.5f;
        d.m_Car.m_Gear = g.gear;
        d.UpdateHover(kDt);
        EXPECT_NEAR(d.m_Car.m_pBody->m_velocity.z, g.sign * 20.0f * kDt * kDecay, 1e-4f) << "gear " << g.gear;
    }

    // Rolled by 70 degrees: the up axis's height is below 0.5.
    const float half = 35.0f * 3.14159265f / 180.0f;
    // A quaternion takes half the angle, hence 35 degrees for a roll of 70. The up axis then has a
    // height of cos 70, about 0.34. A push along that tilted axis would also show in x, which is
    // why x is checked as well.
    PlaceHigh(d, Quat{0.0f, 0.0f, std::sin(half), std::cos(half)});
    d.m_Car.m_pBody->m_velocity = Vec3{0.0f, 1.0f, 0.0f};
    d.m_Car.m_pBody->m_angularVelocity = Vec3{0.0f, 0.0f, 0.0f};
    d.m_Car.m_Gear = 2;
    d.UpdateHover(kDt);
    EXPECT_NEAR(d.m_Car.m_pBody->m_velocity.y, kDecay, 1e-5f);
    EXPECT_NEAR(d.m_Car.m_pBody->m_velocity.x, 0.0f, 1e-5f);
}

// The mode is kept in two flags, one on the driver and one on its car, and both must change
// together. The sample is set to -1 before a call that must stay silent, so that any play would
// show.
TEST_F(PowerUps, SwitchesPlayTheirSampleAndRefuseACarThatHasTheModeForGood)
{
    Sound_SetFront(&kFront);
    TestDriver d;
    EXPECT_EQ(d.m_bHover, 0) << "the demo car has no HOVERMODE";
    d.HoverOn();
    EXPECT_EQ(d.m_Car.m_OneShotSample, 40);
    EXPECT_TRUE(d.m_bHover && d.m_Car.m_bHover);
    d.HoverOff();
    EXPECT_EQ(d.m_Car.m_OneShotSample, 41);
    EXPECT_FALSE(d.m_bHover || d.m_Car.m_bHover);
    d.m_Car.m_OneShotSample = -1;
    d.HoverOff();
    EXPECT_EQ(d.m_Car.m_OneShotSample, -1) << "off already: nothing plays";

    d.SpikesOn();
    EXPECT_EQ(d.m_Car.m_OneShotSample, 42);
    // Set by hand as if a wheel were grinding, to show that SpikesOff clears this flag too.
    // Switching off plays the same sample as switching on, unlike hover, which has one for each.
    d.m_Car.m_bSpikeGrind = 1;
    d.m_Car.m_OneShotSample = -1;
    d.SpikesOff();
    EXPECT_EQ(d.m_Car.m_OneShotSample, 42);
    EXPECT_FALSE(d.m_bSpikes || d.m_Car.m_bSpikes || d.m_Car.m_bSpikeGrind);

    // Built with the mode in the descriptor's header: on from the start, and for good.
    TestDriver hover(DEMO_CAR_HOVER_DESCRIPTOR), spikes(DEMO_CAR_SPIKES_DESCRIPTOR);
    EXPECT_TRUE(hover.m_bHover && hover.m_Car.m_bHover && !hover.m_bSpikes);
    EXPECT_TRUE(spikes.m_bSpikes && spikes.m_Car.m_bSpikes && !spikes.m_bHover);
    for (TestDriver* k : {&hover, &spikes})
    {
        k->m_Car.m_OneShotSample = -1;
        k->HoverOff();
        k->SpikesOff();
        EXPECT_EQ(k->m_Car.m_OneShotSample, -1) << "refused, and silent";
    }
    EXPECT_TRUE(hover.m_bHover && hover.m_Car.m_bHover);
    EXPECT_TRUE(spikes.m_bSpikes && spikes.m_Car.m_bSpikes);

    d.SetBadGas(1);
    EXPECT_EQ(d.m_bBadGas, 1);
    // The front is global, so it is taken out again before the next test runs.
    Sound_SetFront(nullptr);
}

namespace
{
// Two cars side by side: the spiked car's right front wheel's spike tip at the centre of the other's
// left front wheel.
class Spikes : public PowerUps
{
protected:
    // An ASSERT only leaves the function it stands in, so a failure in the base SetUp has to be
    // looked for here before cars are built on a half-made world.
    void SetUp() override
    {
        PowerUps::SetUp();
        if (HasFatalFailure())
            return;
        Build();
    }
    // The cars go first, while the dynamics world still exists. Left to the fixture's destructor
    // they would outlive the base TearDown, which shuts that world down.
    void TearDown() override
    {
        m_pOwn.reset();
        m_pOther.reset();
        PowerUps::TearDown();
    }

public:
    // Makes a fresh pair and may be called again within a test. It is public, like the members
    // below, because the cases' lambdas reach them through a Spikes reference, which protected
    // access would not allow. After a call the caller must check HasFatalFailure, since a failed
    // ASSERT ends only this function.
    void Build()
    {
        // Both old cars are destroyed before new ones are made; assigning the new ones directly
        // would have old and new alive together.
        m_pOwn.reset();
        m_pOther.reset();
        m_pOwn = std::make_unique<TestDriver>();
        m_pOther = std::make_unique<TestDriver>();
        TCar& own = m_pOwn->m_Car;
        m_Wheel = -1;
        for (int32_t i = 0; i < own.m_WheelCount; ++i)
            if (own.m_pWheels[i].m_Mount.pos.x > 0.0f && own.m_pWheels[i].m_Mount.pos.z > 0.0f)
                m_Wheel = i;
        ASSERT_GE(m_Wheel, 0);
        m_TheirWheel = -1;
        // The other car's wheel is looked up in this car's mounts. Both are built from the same
        // descriptor, so an index means the same wheel on either.
        for (int32_t j = 0; j < own.m_WheelCount; ++j)
            if (own.m_pWheels[j].m_Mount.pos.x < 0.0f && own.m_pWheels[j].m_Mount.pos.z > 0.0f)
                m_TheirWheel = j;
        ASSERT_GE(m_TheirWheel, 0);
        m_pOwn->SpikesOn();
        // With equal poses the two cars are turned alike, so a plain shift is enough to bring the
        // wheels together.
        m_pOther->m_Car.m_pBody->m_pose = own.m_pBody->m_pose;
        for (TestDriver* d : {m_pOwn.get(), m_pOther.get()})
            d->m_Car.UpdateVisuals(kDt, 1.0f, 0.0f);
        // The other car's wheel centre moved onto the spike's tip.
        const TRigidBody& body = *own.m_pBody;
        Vec3 centre, axle, theirs;
        const TCarWheel& w = own.m_pWheels[m_Wheel];
        body.m_pose.TransformPoint(&centre, w.m_Matrix.pos);
        body.m_pose.Rotate(&axle, Vec3{w.m_Matrix.rot.m[0][0], w.m_Matrix.rot.m[0][1], w.m_Matrix.rot.m[0][2]});
        // The spike's tip lies on the wheel's axle, 0.6 of the wheel's width plus 0.2 out from the
        // centre. A wheel 0.3 wide would have it at 0.38.
        const Vec3 tip = centre + axle * (own.m_WheelWidth * 0.6f + 0.2f);
        m_pOther->m_Car.m_pBody->m_pose.TransformPoint(&theirs, m_pOther->m_Car.m_pWheels[m_TheirWheel].m_Matrix.pos);
        m_pOther->m_Car.m_pBody->m_pose.pos += tip - theirs;
        m_Part = m_pOther->m_Car.GetWheelPart(m_TheirWheel);
        ASSERT_GE(m_Part, 0);
    }
    // Returns a reference, so tests can both set and read the damage of the wheel's part. It looks
    // the car up on every call and so stays right after another Build.
    int32_t& Damage() { return m_pOther->m_Car.m_Damage.m_PartDamage[m_Part]; }

    std::unique_ptr<TestDriver> m_pOwn, m_pOther;
    int32_t m_Wheel = -1, m_TheirWheel = -1, m_Part = -1;
};
}  // namespace

TEST_F(Spikes, GrindingPaysOnePointAFrameFromWearThatGrowsBySeventyASecond)
{
    CountingSparks sparks;
    ScopedGlobal<TSparkEmitterBase*> useSparks(g_pSparkEmitter, &sparks);
    Damage() = 0;
    // The first frame finds no wear to pay from, so it does no damage and only leaves 70 * 0.04 =
    // 2.8 behind.
    m_pOwn->UpdateSpikes(kDt);
    EXPECT_EQ(Damage(), 0) << "no wear yet";
    EXPECT_NEAR(m_pOwn->m_SpikeWear[m_Wheel], 70.0f * kDt, 1e-5f);
    EXPECT_EQ(m_pOwn->m_Car.m_bSpikeGrind, 1);
    EXPECT_GE(sparks.count, 1);
    // From the second frame on the damage follows one frame behind, 1 to 5 for frames 2 to 6. It
    // rises by a single point even though a frame's wear is 2.8.
    for (int32_t frame = 2; frame <= 6; ++frame)
    {
        m_pOwn->UpdateSpikes(kDt);
        EXPECT_EQ(Damage(), frame - 1) << "one point per wheel pair per frame";
    }
    // Past the cap that the damage rules keep, up to 100.
    Damage() = 99;
    m_pOwn->UpdateSpikes(kDt);
    EXPECT_EQ(Damage(), 100);
    m_pOwn->UpdateSpikes(kDt);
    EXPECT_EQ(Damage(), 100);

    m_pOwn->SpikesOff();
    // Well below 100, where a further point would be hidden by the limit.
    Damage() = 50;
    m_pOwn->UpdateSpikes(kDt);
    EXPECT_EQ(Damage(), 50) << "nothing grinds while spikes are off";
    EXPECT_EQ(m_pOwn->m_Car.m_bSpikeGrind, 0);
}

// Each case takes away one condition of the grinding set-up that Build makes, and both wear and
// damage must stay at 0.
TEST_F(Spikes, NoSpikeOnACentreWheelOrADetachedOneAndNoWearAgainstARemoteCar)
{
    const struct
    {
        const char* what;
        std::function<void(Spikes&)> set;
    } cases[] = {
        {"mount x 0", [](Spikes& t) { t.m_pOwn->m_Car.m_pWheels[t.m_Wheel].m_Mount.pos.x = 0.0f; }},
        {"detached", [](Spikes& t) { t.m_pOwn->m_Car.m_pWheels[t.m_Wheel].m_bDetached = 1; }},
        {"remote", [](Spikes& t) { t.m_pOther->m_Car.m_bRemote = 1; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Build();
        ASSERT_FALSE(HasFatalFailure());
        // Applied after Build, which makes new cars and looks up the wheel index that the change
        // uses.
        c.set(*this);
        Damage() = 0;
        // Four frames, because even a working spike does no damage in its first.
        for (int32_t frame = 0; frame < 4; ++frame)
            m_pOwn->UpdateSpikes(kDt);
        EXPECT_EQ(m_pOwn->m_SpikeWear[m_Wheel], 0.0f);
        EXPECT_EQ(Damage(), 0);
    }
}

TEST_F(PowerUps, BadGasPuffsTwiceBehindTheCarAndEndsWhenWasted)
{
    FakeSmoke smoke;
    ScopedGlobal<TSmokeEmitterBase*> useSmoke(g_pSmokeEmitter, &smoke);
    TestDriver d;
    d.SetBadGas(1);
    const TRigidBody& b = *d.m_Car.m_pBody;
    // Twenty frames at two puffs each give forty samples, enough to try the ranges for place, size
    // and colour more than once.
    for (int32_t frame = 0; frame < 20; ++frame)
        d.UpdateBadGas(kDt);
    ASSERT_EQ(smoke.puffs.size(), 40u);
    for (const Puff& p : smoke.puffs)
    {
        // Measured in the car's own space: the rear face of the damage box, at most 0.5 to either
        // side of the middle.
        Vec3 local;
        b.m_pose.InverseTransformPoint(&local, p.at);
        EXPECT_NEAR(local.z, d.m_Car.m_Damage.m_DamageBoxMin.z, 1e-4f);
        EXPECT_NEAR(local.y, 0.0f, 1e-4f);
        EXPECT_LE(std::fabs(local.x), 0.5f + 1e-4f);
        EXPECT_EQ(p.velocity.y, 1.0f);
        EXPECT_GE(p.size, 2.5f);
        EXPECT_LT(p.size, 3.0f);
        // The colour is packed with alpha in the top byte, then red, green and blue.
        const uint32_t a = p.colour >> 24, r = (p.colour >> 16) & 0xFF, g = (p.colour >> 8) & 0xFF, bl = p.colour & 0xFF;
        EXPECT_EQ(a, 255u);
        EXPECT_TRUE(r >= 32 && r <= 36 && g >= 27 && g <= 31 && bl >= 1 && bl <= 4) << std::hex << p.colour;
    }
    EXPECT_EQ(d.m_bBadGas, 1);
    d.m_Car.m_Damage.m_bWasted = 1;
    // The step that finds the car wasted switches the gas off by itself, without a call to
    // SetBadGas.
    d.UpdateBadGas(kDt);
    EXPECT_EQ(d.m_bBadGas, 0);
    d.m_Car.m_Damage.m_bWasted = 0;
}

TEST_F(PowerUps, GraniteMarksTheBodyAndRecordsEveryCall)
{
    TReplayStream stream(1u << 20);
    ScopedGlobal<TReplayStream*> useStream(g_pReplayStream, &stream);
    // Made after the stream is in place and, being declared last, destroyed before the old stream
    // is put back.
    TestDriver d;
    const int32_t channel = d.m_ReplayChannels[DRIVER_CHANNEL_GRANITE];
    ASSERT_GE(channel, 0);
    stream.SetMode(REPLAY_MODE_RECORD);
    // The recorded value is the flag turned round: 1 is written as 0 and 0 as 1. Each flag comes
    // twice so that the second call changes nothing and must still be recorded.
    const struct
    {
        uint8_t flag;
        int32_t recorded;
    } calls[] = {{1, 0}, {1, 0}, {0, 1}, {0, 1}};
    float t = 1.0f;
    for (const auto& c : calls)
    {
        // Each call gets a frame of its own, so the newest block must hold exactly one record.
        stream.BeginFrame(t);
        d.SetSolidGranite(c.flag);
        ASSERT_GT(stream.EndFrame(), 0) << "also when nothing changes";
        EXPECT_EQ(d.m_bSolidGranite, c.flag);
        EXPECT_EQ(d.m_Car.m_pHierarchy->m_bSolid, c.flag != 0);
        const uint8_t* block = reinterpret_cast<const uint8_t*>(stream.GetNewest());
        ASSERT_EQ(stream.GetBlockRecordCount(stream.GetNewest()), 1u);
        uint32_t header;
        int32_t value;
        std::memcpy(&header, block + TReplayStream::BLOCK_HEADER_SIZE, 4);
        std::memcpy(&value, block + TReplayStream::BLOCK_HEADER_SIZE + TReplayStream::RECORD_HEADER_SIZE, 4);
        // A record's header packs the channel into the low 16 bits and the data size into the high
        // 16: four bytes on channel 3 would read 0x00040003.
        EXPECT_EQ(header & 0xFFFFu, uint32_t(channel) & 0xFFFFu);
        EXPECT_EQ(header >> 16, 4u);
        EXPECT_EQ(value, c.recorded) << "flag " << int(c.flag);
        t += 1.0f;
    }
    // Outside recording nothing is written, but the look changes.
    stream.SetMode(REPLAY_MODE_OFF);
    d.SetSolidGranite(1);
    EXPECT_TRUE(d.m_Car.m_pHierarchy->m_bSolid);
}

TEST_F(PowerUps, TheNetworksSplitAndBendAreCheckedAndClamped)
{
    TestDriver d;
    TCar& car = d.m_Car;
    // State 1 leaves the car whole, 2 splits it and is kept as the axis, and -1 joins it again.
    d.ApplySplitState(1);
    EXPECT_EQ(car.m_bSplit, 0);
    d.ApplySplitState(2);
    EXPECT_EQ(car.m_bSplit, 1);
    EXPECT_EQ(car.m_SplitAxis, 2);
    d.ApplySplitState(-1);
    EXPECT_EQ(car.m_bSplit, 0);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Vec3 inside = car.m_pBody->m_pShape->m_localBox.centre;
    // Half a unit beyond the end of the body's box along z, so only the position of this pivot is
    // wrong and not its numbers.
    const Vec3 outside = inside + Vec3{0.0f, 0.0f, car.m_pBody->m_pShape->m_localBox.half.z + 0.5f};
    // Each entry spoils one field of a change that is otherwise good. They share one car, which
    // must stay unbent throughout, so one change let through would make the later entries fail as
    // well.
    const struct
    {
        const char* what;
        CarBodyChange change;
    } refused[] = {
        {"kind 2", {2, {0.1f, 0.1f, 0.0f}, inside, 1.0f}},
        {"angle no number", {0, {nan, 0.1f, 0.0f}, inside, 1.0f}},
        {"z angle infinite", {0, {0.1f, 0.1f, inf}, inside, 1.0f}},
        {"pivot no number", {0, {0.1f, 0.1f, 0.0f}, Vec3{inside.x, nan, inside.z}, 1.0f}},
        {"reference no number", {0, {0.1f, 0.1f, 0.0f}, inside, nan}},
        {"pivot off the body", {0, {0.1f, 0.1f, 0.0f}, outside, 1.0f}},
    };
    for (const auto& c : refused)
    {
        d.ApplyPivotChange(c.change);
        EXPECT_EQ(car.m_bBent, 0) << c.what;
    }

    // Angles out of range are limited, not refused: 2.0 becomes 0.5235988 (30 degrees) and -3.0
    // becomes -0.8726646 (50 degrees). The third angle is dropped to 0, yet an infinite one is
    // refused above.
    d.ApplyPivotChange(CarBodyChange{0, {2.0f, -3.0f, 0.7f}, inside, inside.z + 1.0f});
    ASSERT_EQ(car.m_bBent, 1);
    EXPECT_FLOAT_EQ(car.m_BendAngles[0], 0.5235988f);
    EXPECT_FLOAT_EQ(car.m_BendAngles[1], -0.8726646f);
    EXPECT_EQ(car.m_BendAngles[2], 0.0f);
    // Kind 1 undoes a bend. It is sent the same raw angles as the bend, so it has to limit them
    // the same way: turning back by the full 2.0 would not cancel a bend of 0.5235988.
    d.ApplyPivotChange(CarBodyChange{1, {2.0f, -3.0f, 0.7f}, inside, inside.z + 1.0f});
    EXPECT_EQ(car.m_bBent, 0);
    EXPECT_FLOAT_EQ(car.m_BendAngles[0], -0.5235988f) << "undone by the same clamped turn";
}
