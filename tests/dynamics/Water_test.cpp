#include <cmath>
#include <memory>

#include "library/dynamics/DynamicsStepInternal.h"
#include "library/dynamics/TDynamics.h"
#include "library/foundation/Random.h"
#include "tests/dynamics/WorldEffectsTestUtil.h"

using dyntest::AdvanceTo;
using dyntest::MakeBody;

namespace
{
constexpr float kDt = 0.04f;

// Water from y = -20 up to the surface at y = 0 over x, z in +-50; a dry pocket around (30, -10, 30).
class WaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TDynamics::Init(nullptr, 0.0f);
        UseWater(2.0f);
    }
    void TearDown() override
    {
        TDynamics::SetSpecialVolumes(nullptr);
        body.reset();
        volumes.reset();
        TDynamics::Shutdown();
        dyntest::ExpectWorldEmpty();
    }

    // w: the water type's drag strength.
    void UseWater(float w)
    {
        TDynamics::SetSpecialVolumes(nullptr);
        volumes = dyntest::MakeVolumes(assets, w,
                                       {{{0, -10, 0}, {50, 10, 50}, SPECVOL_WATER1},
                                        {{30, -10, 30}, {5, 5, 5}, SPECVOL_DRYPIPE1}});
        TDynamics::SetSpecialVolumes(volumes.get());
    }

    // A 2 x 2 x 2 box of the mass placed at pos.
    TRigidBody* Body(const Vec3& pos, float mass = 10.0f)
    {
        body.reset(MakeBody(mass, {1, 1, 1}));
        body->SetPose(Pose{{0, 0, 0, 1}, pos});
        body->ResetMotion();
        return body.get();
    }

    // A step moving the body to pos with the velocity, then its water.
    void StepTo(const Vec3& pos, const Vec3& velocity, float dt = kDt)
    {
        AdvanceTo(body.get(), pos, velocity);
        dyn_StepWater(body.get(), dt);
    }

    dyntest::AssetFolder assets;
    std::unique_ptr<SpecialVolume> volumes;
    std::unique_ptr<TRigidBody> body;
    dyntest::FakeSplash splashes;
    dyntest::FakeBubbles bubbles;
    ScopedGlobal<TSplashEmitterBase*> m_UseSplashes{g_pSplashEmitter, &splashes};
    ScopedGlobal<TBubbleEmitterBase*> m_UseBubbles{g_pBubbleEmitter, &bubbles};
};
}  // namespace

TEST_F(WaterTest, EnteringSplashesOnceAtTheSurfaceAndLeavingSplashesOnce)
{
    Body({0, 2, 0});
    EXPECT_FALSE(body->m_flags & RB_IN_WATER);
    StepTo({0, -2, 0}, {0, -10, 0});
    ASSERT_EQ(splashes.calls.size(), 1u);
    EXPECT_EQ(splashes.calls[0].entering, 1);
    EXPECT_NEAR(splashes.calls[0].point.y, 0.0f, 1e-4f) << "where the move crossed the surface";
    EXPECT_NEAR(splashes.calls[0].point.x, 0.0f, 1e-4f);
    EXPECT_TRUE(body->m_flags & RB_IN_WATER);

    StepTo({0, -3, 0}, {0, -10, 0});
    StepTo({0, -4, 0}, {0, -10, 0});
    EXPECT_EQ(splashes.calls.size(), 1u) << "none while it stays in";

    StepTo({4, 1, 0}, {0, 10, 0});
    ASSERT_EQ(splashes.calls.size(), 2u);
    EXPECT_EQ(splashes.calls[1].entering, 0);
    EXPECT_NEAR(splashes.calls[1].point.y, 0.0f, 1e-4f);
    EXPECT_NEAR(splashes.calls[1].point.x, 3.2f, 1e-4f);
    EXPECT_FALSE(body->m_flags & RB_IN_WATER);

    StepTo({4, 3, 0}, {0, 10, 0});
    EXPECT_EQ(splashes.calls.size(), 2u);
}

TEST_F(WaterTest, ABodyPlacedInWaterMakesNoSplash)
{
    Body({0, -5, 0});
    EXPECT_TRUE(body->m_flags & RB_IN_WATER) << "placing tests for water";
    StepTo({0, -6, 0}, {0, -5, 0});
    StepTo({0, -7, 0}, {0, -5, 0});
    EXPECT_TRUE(splashes.calls.empty());
}

TEST_F(WaterTest, ADryPocketInTheWaterIsNotWater)
{
    Body({30, -10, 30});
    EXPECT_FALSE(body->m_flags & RB_IN_WATER);
    StepTo({30, -11, 30}, {0, -5, 0});
    EXPECT_FLOAT_EQ(body->m_velocity.y, -5.0f) << "no drag";
    EXPECT_FALSE(body->m_flags & RB_IN_WATER);
    EXPECT_TRUE(splashes.calls.empty());
}

TEST_F(WaterTest, SplashSizeGrowsWithBoxSpeedAndMassWithinItsLimits)
{
    // |half extents| = sqrt 3; size = sqrt 3 x |v| x mass x 0.00025, in 1.5 .. 16. No drag (w 0) and
    // little keel.
    UseWater(0.0f);
    const struct
    {
        float mass;
        float speed;
        float size;  // 0: the formula's value
    } cases[] = {
        {10.0f, 10.0f, 1.5f},     // 0.04 raised
        {100.0f, 60.0f, 0.0f},    // 2.6
        {300.0f, 90.0f, 0.0f},    // 11.7
        {1000.0f, 60.0f, 16.0f},  // 26 lowered
        {1000.0f, 90.0f, 16.0f},  // 39 lowered
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mass);
        splashes.calls.clear();
        Body({0, 5, 0}, c.mass);
        StepTo({0, -1, 0}, {0, -c.speed, 0});
        ASSERT_EQ(splashes.calls.size(), 1u);
        const float formula = std::sqrt(3.0f) * body->m_velocity.Length() * c.mass * 0.00025f;
        const float expected = c.size == 0.0f ? formula : c.size;
        EXPECT_NEAR(splashes.calls[0].size, expected, 1e-3f);
        EXPECT_GE(splashes.calls[0].size, 1.5f);
        EXPECT_LE(splashes.calls[0].size, 16.0f);
    }
}

TEST_F(WaterTest, DragSlowsEachComponentTowardsZeroAndNeverPastIt)
{
    const struct
    {
        float w;
        Vec3 v;
        Vec3 spin;
    } cases[] = {
        {2.0f, {3, -2, 0.5f}, {0, 0, 0}},
        {2.0f, {-40, 30, -5}, {0, 0, 0}},
        // Far more drag than motion (the spin's drag, ω |ω|, overshoots once |ω| is above 1).
        {5000.0f, {3, -2, 0.5f}, {1, -1, 2}},
        {5000.0f, {-40, 30, -5}, {-2, 1, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.w);
        UseWater(c.w);
        Body({0, -5, 0});
        body->m_angularVelocity = c.spin;
        StepTo({0, -5, 0}, c.v);
        for (int k = 0; k < 3; ++k)
        {
            const float before = c.v.Get(k), after = body->m_velocity.Get(k);
            EXPECT_GE(before * after, 0.0f) << "axis " << k;
            EXPECT_LE(std::fabs(after), std::fabs(before)) << "axis " << k;
            EXPECT_GE(c.spin.Get(k) * body->m_angularVelocity.Get(k), 0.0f) << "spin axis " << k;
        }
        if (c.w > 100.0f)
        {
            // Drag overshoots every component: all stop, and a body at rest feels no keel.
            EXPECT_EQ(body->m_velocity.LengthSq(), 0.0f);
            EXPECT_EQ(body->m_angularVelocity.LengthSq(), 0.0f);
        }
    }
}

TEST_F(WaterTest, WithoutBuoyancyOnlyDragAndKeelAct)
{
    // Sinking straight down at 4 with w = 2: k = 2 x dt x 0.5; drag 4 x 4 x k / 10; then the keel
    // (at the point 2 above, moving with the body) works against the motion: -0.08 |u| u.
    Body({0, -5, 0});
    StepTo({0, -5, 0}, {0, -4, 0});
    const float k = 2.0f * kDt * 0.5f;
    const float dragged = -4.0f + 4.0f * 4.0f * k / 10.0f;
    const float keeled = (dragged + 0.08f * dragged * dragged * kDt) * std::exp(-0.02f * kDt);
    EXPECT_NEAR(body->m_velocity.y, keeled, 1e-5f);
    EXPECT_EQ(body->m_velocity.x, 0.0f);
    EXPECT_EQ(body->m_angularVelocity.LengthSq(), 0.0f);
    EXPECT_EQ(body->m_nextPose.pos.y, -5.0f) << "no buoyancy: the pose is not integrated again";

    // At rest there is nothing to drag and no keel: nothing moves.
    Body({0, -5, 0});
    StepTo({0, -5, 0}, {0, 0, 0});
    EXPECT_EQ(body->m_velocity.LengthSq(), 0.0f);
}

TEST_F(WaterTest, ALightBodyFeelsAQuarterOfTheDragAndKeel)
{
    Body({0, -5, 0});
    StepTo({0, -5, 0}, {0, -4, 0});
    const float heavy = body->m_velocity.y;
    Body({0, -5, 0});
    body->m_flags |= RB_LIGHT_IN_WATER;
    StepTo({0, -5, 0}, {0, -4, 0});
    const float k = 2.0f * kDt * 0.5f * 0.25f;
    const float dragged = -4.0f + 4.0f * 4.0f * k / 10.0f;
    const float keeled = (dragged + 0.25f * 0.08f * dragged * dragged * kDt) * std::exp(-0.02f * kDt);
    EXPECT_NEAR(body->m_velocity.y, keeled, 1e-5f);
    EXPECT_LT(body->m_velocity.y, heavy) << "slowed less";
}

TEST_F(WaterTest, TheKeelSlowsASpinAndBuoyancyLifts)
{
    // Spinning about z: the keel point 2 above moves sideways and is held back, so the spin slows.
    UseWater(0.0f);
    Body({0, -5, 0});
    body->m_waterDrag = 0.0f;
    body->m_angularVelocity = Vec3{0, 0, 1};
    StepTo({0, -5, 0}, {0, 0, 0});
    EXPECT_LT(body->m_angularVelocity.z, 1.0f * std::exp(-0.25f * kDt));
    EXPECT_GT(body->m_angularVelocity.z, 0.0f);

    // Buoyancy 50 at the centre of mass of a body at rest: lifted by 50 / 10 x dt, pose integrated.
    Body({0, -5, 0});
    body->m_buoyancy = 50.0f;
    StepTo({0, -5, 0}, {0, 0, 0});
    const float lift = 5.0f * kDt * std::exp(-0.02f * kDt);
    EXPECT_NEAR(body->m_velocity.y, lift, 1e-6f);
    EXPECT_NEAR(body->m_nextPose.pos.y, -5.0f + lift * kDt, 1e-6f);
    EXPECT_EQ(body->m_angularVelocity.LengthSq(), 0.0f);

    // Off the centre it also turns the body.
    Body({0, -5, 0});
    body->m_buoyancy = 50.0f;
    body->m_buoyancyPoint = Vec3{1, 0, 0};
    StepTo({0, -5, 0}, {0, 0, 0});
    EXPECT_GT(body->m_angularVelocity.z, 0.0f);
}

TEST_F(WaterTest, BubblesComeByTheSharedRandomDrawAndRiseToTheSurface)
{
    Body({0, -5, 0});
    rnd_Seed(1);
    rnd_Rand();
    const int32_t second = rnd_Rand();

    // dt x 3 above 1 always wins the draw.
    rnd_Seed(1);
    StepTo({0, -5, 0}, {0, 0, 0}, 0.5f);
    EXPECT_EQ(rnd_Rand(), second) << "one draw of the shared generator";
    ASSERT_EQ(bubbles.points.size(), 1u);
    EXPECT_EQ(bubbles.points[0].y, -5.0f);
    EXPECT_NEAR(bubbles.surfaces[0], 0.0f, 1e-3f);

    // dt 0 never does.
    rnd_Seed(1);
    StepTo({0, -5, 0}, {0, 0, 0}, 0.0f);
    EXPECT_EQ(rnd_Rand(), second);
    EXPECT_EQ(bubbles.points.size(), 1u);

    // Out of the water: no draw.
    Body({0, 5, 0});
    rnd_Seed(1);
    StepTo({0, 5, 0}, {0, 0, 0}, 0.5f);
    EXPECT_NE(rnd_Rand(), second);
    EXPECT_EQ(bubbles.points.size(), 1u);
}

TEST_F(WaterTest, WithoutVolumesOrEmittersNothingHappens)
{
    Body({0, -5, 0});
    TDynamics::SetSpecialVolumes(nullptr);
    StepTo({0, -6, 0}, {0, -5, 0});
    EXPECT_FLOAT_EQ(body->m_velocity.y, -5.0f);
    EXPECT_FALSE(body->m_flags & RB_IN_WATER) << "leaving needs no volumes; the flag is cleared";
    EXPECT_TRUE(splashes.calls.empty());

    TDynamics::SetSpecialVolumes(volumes.get());
    g_pSplashEmitter = nullptr;
    g_pBubbleEmitter = nullptr;
    Body({0, 3, 0});
    StepTo({0, -1, 0}, {0, -5, 0}, 0.5f);
    EXPECT_TRUE(body->m_flags & RB_IN_WATER);
}
