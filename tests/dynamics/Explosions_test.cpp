#include <cmath>
#include <memory>

#include "library/dynamics/DynamicsStepInternal.h"
#include "library/dynamics/TBodyGrid.h"
#include "library/dynamics/TDynamics.h"
#include "tests/dynamics/DynamicsTestUtil.h"

using dyntest::MakeBody;

namespace
{
constexpr float kDt = 0.04f;

class ExplosionTest : public ::testing::Test
{
protected:
    void SetUp() override { TDynamics::Init(nullptr, 0.0f); }
    void TearDown() override
    {
        dyn_ApplyExplosions(kDt);  // nothing left queued for the next test
        bodies.clear();
        TDynamics::Shutdown();
        dyntest::ExpectWorldEmpty();
    }

    // A 2 x 2 x 2 box of mass 10 at rest at pos, filed in the grid as the step files its obstacles.
    TRigidBody* Body(const Vec3& pos)
    {
        bodies.emplace_back(MakeBody(10.0f, {1, 1, 1}));
        TRigidBody* b = bodies.back().get();
        b->SetPose(Pose{{0, 0, 0, 1}, pos});
        b->ResetMotion();
        TDynamics::GetGrid()->Insert(b);
        return b;
    }

    std::vector<std::unique_ptr<TRigidBody>> bodies;
};
}  // namespace

TEST_F(ExplosionTest, PushFallsWithDistanceToTheNearestBoxPointAndStopsAtTheReach)
{
    // Strength 100, reach 10: the box's near face is `gap` from the centre.
    const struct
    {
        float gap;
        float push;  // 0: untouched
    } cases[] = {
        {5.0f, 10.026f},  // 100 e^-2.3
        {2.5f, 100.0f * std::exp(-1.15f)},
        {0.0f, 100.0f},
        {10.0f, 0.0f},
        {12.0f, 0.0f},
    };
    TRigidBody source;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gap);
        TRigidBody* b = Body({c.gap + 1.0f, 0, 0});
        TDynamics::AddExplosion({0, 0, 0}, 100.0f, 100.0f, &source);
        dyn_ApplyExplosions(kDt);
        if (c.push == 0.0f)
        {
            EXPECT_EQ(b->m_velocity.x, 0.0f);
            EXPECT_EQ(b->m_hitKind, RB_HIT_NONE);
            EXPECT_FALSE(b->IsSimulated());
            EXPECT_FALSE(b->m_bHitByBody);
        }
        else
        {
            EXPECT_NEAR(b->m_velocity.x, c.push / 10.0f, 1e-4f);
            EXPECT_EQ(b->m_velocity.y, 0.0f);
            EXPECT_NEAR(b->m_hitImpulse, c.push, 1e-3f);
            EXPECT_EQ(b->m_hitKind, RB_HIT_EXPLOSION);
            EXPECT_FLOAT_EQ(b->m_hitNormal.x, 1.0f);
            EXPECT_EQ(b->m_hitPoint.LengthSq(), 0.0f);
            EXPECT_EQ(b->m_hitFeature, 0u);
            EXPECT_EQ(b->m_pLastHitBy, &source);
            EXPECT_TRUE(b->m_bHitByBody);
            EXPECT_TRUE(b->IsSimulated()) << "woken";
            EXPECT_TRUE(b->IsTouched());
            EXPECT_FALSE(b->m_bInGrid) << "a woken body leaves the grid";
            EXPECT_NEAR(b->m_nextPose.pos.x, b->m_pose.pos.x + b->m_velocity.x * kDt, 1e-5f) << "pose integrated";
        }
        bodies.clear();
    }
}

TEST_F(ExplosionTest, ACentreOnTheBoxCentrePushesStraightUp)
{
    TRigidBody* b = Body({3, 4, 5});
    TDynamics::AddExplosion({3, 4, 5}, 100.0f, 50.0f, nullptr);
    dyn_ApplyExplosions(kDt);
    EXPECT_EQ(b->m_velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(b->m_velocity.y, 5.0f);
    EXPECT_EQ(b->m_velocity.z, 0.0f);
    EXPECT_FLOAT_EQ(b->m_hitNormal.y, 1.0f);
    EXPECT_EQ(b->m_angularVelocity.LengthSq(), 0.0f);
    EXPECT_EQ(b->m_pLastHitBy, nullptr);
}

TEST_F(ExplosionTest, AnOffCentreBlastSpinsTheBodyAboutItsCentre)
{
    // The centre beside the top edge: pushed along -x with the arm (5, 1, 0) from the body's centre.
    TRigidBody* b = Body({0, 0, 0});
    TDynamics::AddExplosion({5, 1, 0}, 100.0f, 20.0f, nullptr);
    dyn_ApplyExplosions(kDt);
    const float push = 20.0f * std::exp(-4.6f * 0.4f);
    EXPECT_NEAR(b->m_velocity.x, -push / 10.0f, 1e-5f);
    // Inverse inertia of the 2-unit cube of mass 10: 12 / (10 x 8).
    EXPECT_NEAR(b->m_angularVelocity.z, push * 0.15f, 1e-4f);
    EXPECT_NEAR(b->m_angularVelocity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(b->m_angularVelocity.y, 0.0f, 1e-6f);
}

TEST_F(ExplosionTest, EveryBodyNearTheCentreIsPushedOncePerPass)
{
    // Two bodies in one grid cell: waking the first must not lose the second. A woken body leaves
    // the grid, so a second blast of the same pass no longer finds it.
    TRigidBody* a = Body({3, 0, 0});
    TRigidBody* b = Body({-3, 0, 0});
    TDynamics::AddExplosion({0, 0, 0}, 100.0f, 100.0f, nullptr);
    TDynamics::AddExplosion({0, 0, 0}, 100.0f, 40.0f, nullptr);
    dyn_ApplyExplosions(kDt);
    const float strong = 100.0f * std::exp(-4.6f * 0.2f);
    EXPECT_NEAR(a->m_velocity.x, strong / 10.0f, 1e-4f);
    EXPECT_NEAR(b->m_velocity.x, -strong / 10.0f, 1e-4f);
}

TEST_F(ExplosionTest, OnlyTheStrongestPushIsTheHit)
{
    TRigidBody* b = Body({3, 0, 0});
    TRigidBody weakSource, strongSource;
    const float at2 = std::exp(-4.6f * 0.2f);
    const struct
    {
        float strength;
        TRigidBody* source;
        float hit;  // the strongest push so far
        TRigidBody* striker;
    } passes[] = {
        {40.0f, &weakSource, 40.0f * at2, &weakSource},
        {100.0f, &strongSource, 100.0f * at2, &strongSource},
        {40.0f, &weakSource, 100.0f * at2, &strongSource},
    };
    float speed = 0.0f;
    for (const auto& p : passes)
    {
        SCOPED_TRACE(p.strength);
        TDynamics::GetGrid()->Insert(b);
        TDynamics::AddExplosion({0, 0, 0}, 100.0f, p.strength, p.source);
        dyn_ApplyExplosions(kDt);
        speed += p.strength * at2 / 10.0f;
        EXPECT_NEAR(b->m_velocity.x, speed, 1e-4f) << "every push moves it";
        EXPECT_NEAR(b->m_hitImpulse, p.hit, 1e-3f);
        EXPECT_EQ(b->m_pLastHitBy, p.striker);
    }
}

TEST_F(ExplosionTest, TheQueueHoldsAHundredAndIsEmptiedWhenApplied)
{
    TRigidBody* b = Body({6, 0, 0});
    // 100 far away (in other cells, reaching nobody), then one that would push b: ignored.
    for (int i = 0; i < 100; ++i)
        TDynamics::AddExplosion({500, 0, 500}, 100.0f, 100.0f, nullptr);
    TDynamics::AddExplosion({0, 0, 0}, 100.0f, 100.0f, nullptr);
    dyn_ApplyExplosions(kDt);
    EXPECT_EQ(b->m_velocity.x, 0.0f) << "the 101st is dropped";

    // 99 far away and the hundredth near: kept.
    for (int i = 0; i < 99; ++i)
        TDynamics::AddExplosion({500, 0, 500}, 100.0f, 100.0f, nullptr);
    TDynamics::AddExplosion({0, 0, 0}, 100.0f, 100.0f, nullptr);
    dyn_ApplyExplosions(kDt);
    const float once = b->m_velocity.x;
    EXPECT_NEAR(once, 100.0f * std::exp(-2.3f) / 10.0f, 1e-4f);

    // Applying again finds the queue empty.
    TDynamics::GetGrid()->Insert(b);
    dyn_ApplyExplosions(kDt);
    EXPECT_EQ(b->m_velocity.x, once);
}

TEST_F(ExplosionTest, OnlyBodiesOfTheGridAreReached)
{
    std::unique_ptr<TRigidBody> loose(MakeBody(10.0f, {1, 1, 1}));
    loose->SetPose(Pose{{0, 0, 0, 1}, {3, 0, 0}});
    TDynamics::AddExplosion({0, 0, 0}, 100.0f, 100.0f, nullptr);
    dyn_ApplyExplosions(kDt);
    EXPECT_EQ(loose->m_velocity.x, 0.0f);
}
