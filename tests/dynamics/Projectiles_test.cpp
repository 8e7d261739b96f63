/*
 * Checks how dyn_TestProjectiles treats thrown particles that meet a body, the static floor, or
 * nothing. Each test feeds the fake weapon emitter segments with a start, an end, an impact value
 * and a blast strength, runs a pass, then reads the body's fields and the calls recorded by the
 * fake flames, bursts and sound. A plain strike pushes a body at once, while an explosive one only
 * queues its blast, so a test must call dyn_ApplyExplosions before it can see that push. The
 * fixture puts the fakes behind the global emitter pointers, and its TearDown takes the shared
 * world down again in a fixed order.
 */
#include <cmath>
#include <memory>

#include "library/collision/TCollisionMesh.h"
#include "library/dynamics/DynamicsStepInternal.h"
#include "library/dynamics/TBodyGrid.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TStaticCollision.h"
#include "tests/dynamics/WorldEffectsTestUtil.h"

using dyntest::MakeBody;

namespace
{
constexpr float kDt = 0.04f;

class ProjectileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before the first Body call, which asks TDynamics for its grid.
        TDynamics::Init(nullptr, 0.0f);
    }
    void TearDown() override
    {
        // Works off any blast a test left queued while the bodies and the grid still exist, so
        // that it does not carry over into the next test.
        dyn_ApplyExplosions(kDt);
        TDynamics::SetSpecialVolumes(nullptr);
        // Bodies and floor are destroyed before Shutdown, so the two checks at the end see a world
        // that nothing from this test still occupies.
        bodies.clear();
        floor.reset();
        TDynamics::Shutdown();
        dyntest::ExpectWorldEmpty();
        EXPECT_EQ(TStaticCollision::GetList().Count(), 0);
    }

    // A 2 x 2 x 2 box of mass 10 at rest at pos, in the grid.
    TRigidBody* Body(const Vec3& pos)
    {
        bodies.emplace_back(MakeBody(10.0f, {1, 1, 1}));
        // The vector holds unique_ptrs, so this raw pointer stays valid when a later Body call
        // makes the vector grow.
        TRigidBody* b = bodies.back().get();
        b->SetPose(Pose{{0, 0, 0, 1}, pos});
        b->ResetMotion();
        // Insert files the body under the pose it has at that moment, so the pose is set first; a
        // body moved later would need inserting again.
        TDynamics::GetGrid()->Insert(b);
        return b;
    }
    // The static world: a floor at height 0, its face up.
    void Floor() { floor = std::make_unique<TStaticCollision>(coltest::MakeMesh(coltest::FloorSpec(50.0f))); }

    dyntest::FakeWeapons weapons;
    dyntest::FakeFlames flames;
    dyntest::FakeBursts bursts;
    // These three are declared after the fakes they point to. Members are destroyed in reverse
    // order, so they go while the fakes are still alive.
    ScopedGlobal<TQuadEmitterBase*> m_UseWeapons{g_pPedWeaponEmitter, &weapons};
    ScopedGlobal<TFlameEmitterBase*> m_UseFlames{g_pFlameEmitter, &flames};
    ScopedGlobal<ExplodeAnimManagerBase*> m_UseBursts{g_pExplodeAnimManager, &bursts};
    dyntest::UseFakeSound m_UseSound;
    std::vector<std::unique_ptr<TRigidBody>> bodies;
    std::unique_ptr<TStaticCollision> floor;
};
}  // namespace

TEST_F(ProjectileTest, AnImpactOnABodyPushesItAlongTheNormalAndFillsTheHit)
{
    TRigidBody* b = Body({0, 0, 0});
    b->m_bKeepContactReports = true;
    // Thrown along +x into the -x face; impact value 2 (stored as 4).
    weapons.Add({-5, 0, 0}, {0, 0, 0}, 4.0f, 0.0f);
    dyn_TestProjectiles(kDt);

    EXPECT_FALSE(weapons.alive[0]);
    const Vec3 n{-1, 0, 0};  // the struck face's normal
    // The impact value does not scale the push: a unit normal over mass 10 gives -0.1, although
    // the value is 2.
    EXPECT_NEAR(b->m_velocity.x, n.x / 10.0f, 1e-6f) << "the normal over the mass, nothing more";
    EXPECT_EQ(b->m_velocity.y, 0.0f);
    EXPECT_EQ(b->m_angularVelocity.LengthSq(), 0.0f) << "no angular part";
    // The body started at rest, so the strike itself must have set it simulating; the inert
    // particle further down does not do so.
    EXPECT_TRUE(b->IsSimulated());
    EXPECT_TRUE(b->IsTouched());
    // The next pose already includes the push: -0.1 * 0.04 = -0.004 from the origin.
    EXPECT_NEAR(b->m_nextPose.pos.x, b->m_velocity.x * kDt, 1e-6f);

    EXPECT_EQ(b->m_hitKind, RB_HIT_CONTACT);
    EXPECT_FLOAT_EQ(b->m_hitImpulse, 2.0f);
    // Here k is the impact value 2, so the stored normal is -1 / 2 = -0.5 and not of unit length.
    EXPECT_NEAR(b->m_hitNormal.x, -0.5f, 1e-6f) << "n / k";
    // The hit point (-1, 0, 0) moved 0.2 back towards the body's next position.
    EXPECT_NEAR(b->m_hitPoint.x, -0.8f, 1e-5f);
    EXPECT_NEAR(b->m_hitPoint.y, 0.0f, 1e-5f);
    EXPECT_EQ(b->m_hitFeature, 0u);

    const TContactReport* r = b->m_pContactReports;
    // Stops the test on a null report, because the lines below dereference it.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->next, nullptr);
    EXPECT_EQ(r->kind, RB_REPORT_PROJECTILE);
    EXPECT_FLOAT_EQ(r->impulse, 2.0f);
    EXPECT_NEAR(r->normal.x, -0.5f, 1e-6f);
    EXPECT_NEAR(r->point.x, -0.8f, 1e-5f);
    EXPECT_EQ(r->other, nullptr);
    EXPECT_TRUE(bursts.calls.empty());
    EXPECT_TRUE(flames.calls.empty());
}

// The recorded hit of 3 beats the new impact of 2, so kind and impulse stay, yet the push is still
// applied. Reports are kept per body and only on request: m_bKeepContactReports is not set here,
// so the list stays null.
TEST_F(ProjectileTest, AWeakerImpactLeavesAStrongerHitAndNoReportWithoutTheSwitch)
{
    TRigidBody* b = Body({0, 0, 0});
    b->m_hitImpulse = 3.0f;
    b->m_hitKind = RB_HIT_EXPLOSION;
    weapons.Add({-5, 0, 0}, {0, 0, 0}, 4.0f, 0.0f);
    dyn_TestProjectiles(kDt);
    EXPECT_FALSE(weapons.alive[0]);
    EXPECT_LT(b->m_velocity.x, 0.0f) << "still pushed";
    EXPECT_EQ(b->m_hitKind, RB_HIT_EXPLOSION);
    EXPECT_EQ(b->m_hitImpulse, 3.0f);
    EXPECT_EQ(b->m_pContactReports, nullptr);
}

TEST_F(ProjectileTest, AnExplosiveOneBurstsAndQueuesAnExplosionAtThePoint)
{
    TRigidBody* b = Body({0, 0, 0});
    weapons.Add({-5, 0, 0}, {0, 0, 0}, 4.0f, 30.0f);
    dyn_TestProjectiles(kDt);
    EXPECT_FALSE(weapons.alive[0]);
    EXPECT_EQ(b->m_velocity.LengthSq(), 0.0f) << "the blast comes with the queue";
    ASSERT_EQ(bursts.calls.size(), 1u);
    EXPECT_NEAR(bursts.calls[0].centre.x, -1.0f, 1e-5f);
    EXPECT_EQ(bursts.calls[0].size, 5.0f);
    EXPECT_EQ(bursts.calls[0].flag, 1);

    // The queued blast sits on the box's face: full strength 30, outwards from the point.
    dyn_ApplyExplosions(kDt);
    // The strike point (-1, 0, 0) lies on the -x face, so outwards means +x: 30 / 10 = 3. A plain
    // impact on the same face pushes towards -x instead.
    EXPECT_NEAR(b->m_velocity.x, 3.0f, 1e-4f);
    EXPECT_EQ(b->m_pLastHitBy, nullptr);
}

// With impact value and blast strength both 0, the particle is used up by the body without pushing
// it, waking it or causing an effect. The second particle shows that removal needs a strike.
TEST_F(ProjectileTest, AnInertOneIsRemovedOnABodyAndOneThatHitsNothingStays)
{
    TRigidBody* b = Body({0, 0, 0});
    weapons.Add({-5, 0, 0}, {0, 0, 0}, 0.0f, 0.0f);
    weapons.Add({-5, 5, 0}, {5, 5, 0}, 4.0f, 0.0f);  // passes over the box, no floor
    dyn_TestProjectiles(kDt);
    EXPECT_FALSE(weapons.alive[0]);
    EXPECT_TRUE(weapons.alive[1]);
    EXPECT_EQ(b->m_velocity.LengthSq(), 0.0f);
    EXPECT_FALSE(b->IsSimulated());
    EXPECT_TRUE(bursts.calls.empty());
    EXPECT_TRUE(dyntest::SoundCalls().empty());
}

TEST_F(ProjectileTest, BodiesThatIgnoreProjectilesAreThrownThrough)
{
    TRigidBody* b = Body({0, 0, 0});
    b->m_bIgnoreProjectiles = true;
    Floor();
    // Through the box and down onto the floor behind it.
    weapons.Add({-5, 0.5f, 0}, {3, -0.5f, 0}, 4.0f, 0.0f);
    dyn_TestProjectiles(kDt);
    EXPECT_FALSE(weapons.alive[0]);
    EXPECT_EQ(b->m_velocity.LengthSq(), 0.0f);
    ASSERT_EQ(flames.calls.size(), 1u) << "it struck the floor";
    // The height falls from 0.5 to -0.5 while x runs from -5 to 3, so it crosses the floor
    // halfway, at x = -1.
    EXPECT_NEAR(flames.calls[0].point.x, -1.0f, 1e-4f);
}

TEST_F(ProjectileTest, AStrikeOnTheWorldInAirBurnsAndSoundsTheBottle)
{
    Floor();
    weapons.Add({2, 5, 3}, {2, -1, 3}, 4.0f, 0.0f);
    dyn_TestProjectiles(kDt);
    EXPECT_FALSE(weapons.alive[0]);
    // An ASSERT rather than an EXPECT, since calls[0] is read next and an empty list must end the
    // test here.
    ASSERT_EQ(flames.calls.size(), 1u);
    const dyntest::FlameCall& f = flames.calls[0];
    EXPECT_NEAR(f.point.x, 2.0f, 1e-5f);
    EXPECT_NEAR(f.point.y, 0.0f, 1e-5f);
    EXPECT_NEAR(f.point.z, 3.0f, 1e-5f);
    EXPECT_EQ(f.size, 1.0f);
    EXPECT_EQ(f.colour, 0x383838u);
    EXPECT_EQ(f.count, 3);
    EXPECT_EQ(f.lifetime, 6.0f);

    ASSERT_EQ(dyntest::SoundCalls().size(), 1u);
    const dyntest::SoundCall& s = dyntest::SoundCalls()[0];
    EXPECT_EQ(s.sample, dyntest::kBottleSample);
    EXPECT_EQ(s.volume, 1.0f);
    EXPECT_EQ(s.message, 1u);
    ASSERT_TRUE(s.hasPosition);
    EXPECT_NEAR(s.position.x, 2.0f, 1e-5f);
    EXPECT_NEAR(s.position.y, 0.0f, 1e-5f);
    EXPECT_NEAR(s.position.z, 3.0f, 1e-5f);
    EXPECT_FALSE(s.hasVelocity);
    EXPECT_EQ(s.pitch, 0.0f);
    EXPECT_EQ(s.handle, -1);
    EXPECT_TRUE(bursts.calls.empty());
}

// The first throw lands at (2, 0, 3), inside the water volume; the second lands at x = 30, beyond
// its side. The second particle gets index 1, as the dead first one keeps its slot.
TEST_F(ProjectileTest, AStrikeOnTheWorldInWaterMakesNoFlameNoSoundButIsRemoved)
{
    dyntest::AssetFolder assets;
    auto volumes = dyntest::MakeVolumes(assets, 1.0f, {{{0, -5, 0}, {20, 6, 20}, SPECVOL_WATER1}});
    TDynamics::SetSpecialVolumes(volumes.get());
    Floor();
    weapons.Add({2, 5, 3}, {2, -1, 3}, 4.0f, 0.0f);
    dyn_TestProjectiles(kDt);
    EXPECT_FALSE(weapons.alive[0]);
    EXPECT_TRUE(flames.calls.empty());
    EXPECT_TRUE(dyntest::SoundCalls().empty());

    // Outside the water the same throw burns.
    weapons.Add({30, 5, 3}, {30, -1, 3}, 4.0f, 0.0f);
    dyn_TestProjectiles(kDt);
    EXPECT_FALSE(weapons.alive[1]);
    EXPECT_EQ(flames.calls.size(), 1u);
    EXPECT_EQ(dyntest::SoundCalls().size(), 1u);
    // volumes is a local and dies when the test body ends, before TearDown runs, so the pointer is
    // withdrawn here.
    TDynamics::SetSpecialVolumes(nullptr);
}

// The box is added only after the throw: at (2, 2, 3) it would stand in the particle's path and be
// struck in place of the floor.
TEST_F(ProjectileTest, AnExplosiveStrikeOnTheWorldBurstsInsteadOfBurning)
{
    Floor();
    weapons.Add({2, 5, 3}, {2, -1, 3}, 4.0f, 12.0f);
    dyn_TestProjectiles(kDt);
    EXPECT_FALSE(weapons.alive[0]);
    EXPECT_TRUE(flames.calls.empty());
    EXPECT_TRUE(dyntest::SoundCalls().empty());
    ASSERT_EQ(bursts.calls.size(), 1u);
    EXPECT_NEAR(bursts.calls[0].centre.y, 0.0f, 1e-5f);

    // The queued blast (reach 5, strength 12) reaches a box resting 1 unit above the point.
    TRigidBody* b = Body({2, 2, 3});
    dyn_ApplyExplosions(kDt);
    // The box's underside is at height 1, so the distance is 1 of a reach of 5, or 0.2. The push
    // is 12 * exp(-0.92) / 10, about 0.48.
    EXPECT_NEAR(b->m_velocity.y, 12.0f * std::exp(-4.6f * 0.2f) / 10.0f, 1e-4f);
}

TEST_F(ProjectileTest, BodyStrikesGoOnWithTheNextParticleAWorldStrikeEndsThePass)
{
    TRigidBody* b = Body({0, 0, 0});
    Floor();
    weapons.Add({-5, 5, 10}, {5, 5, 10}, 4.0f, 0.0f);  // 0: hits nothing
    weapons.Add({-5, 0.5f, 0}, {0, 0.5f, 0}, 4.0f, 0.0f);  // 1: the box
    weapons.Add({9, 5, 9}, {9, -1, 9}, 4.0f, 0.0f);  // 2: the floor
    weapons.Add({-9, 5, -9}, {-9, -1, -9}, 4.0f, 0.0f);  // 3: the floor, next pass
    // Particle 1 is spent on the box and the pass goes on to 2, whose floor strike ends it.
    // Particle 3 is therefore still alive although its path also crosses the floor.
    dyn_TestProjectiles(kDt);
    EXPECT_TRUE(weapons.alive[0]);
    EXPECT_FALSE(weapons.alive[1]);
    EXPECT_FALSE(weapons.alive[2]);
    EXPECT_TRUE(weapons.alive[3]);
    EXPECT_LT(b->m_velocity.x, 0.0f);
    ASSERT_EQ(flames.calls.size(), 1u);
    EXPECT_NEAR(flames.calls[0].point.x, 9.0f, 1e-5f);

    dyn_TestProjectiles(kDt);
    EXPECT_TRUE(weapons.alive[0]);
    EXPECT_FALSE(weapons.alive[3]);
    EXPECT_EQ(flames.calls.size(), 2u);
}

TEST_F(ProjectileTest, NoEmitterOrNoLiveParticleIsNoWalk)
{
    Floor();
    weapons.Add({2, 5, 3}, {2, -1, 3}, 4.0f, 0.0f);
    weapons.alive[0] = false;
    dyn_TestProjectiles(kDt);
    EXPECT_EQ(weapons.walks, 0);
    g_pPedWeaponEmitter = nullptr;
    // The particle is live again, so the null emitter alone must be what prevents the walk.
    weapons.alive[0] = true;
    dyn_TestProjectiles(kDt);
    EXPECT_EQ(weapons.walks, 0);
    EXPECT_TRUE(flames.calls.empty());
}

TEST_F(ProjectileTest, WithoutEffectsOrSoundAStrikeStillRemovesTheParticle)
{
    g_pFlameEmitter = nullptr;
    g_pExplodeAnimManager = nullptr;
    dyntest::RemoveSound();
    Floor();
    weapons.Add({2, 5, 3}, {2, -1, 3}, 4.0f, 0.0f);
    weapons.Add({2, 5, 3}, {2, -1, 3}, 4.0f, 5.0f);
    dyn_TestProjectiles(kDt);
    // A second pass is needed because the first particle's strike on the world ends the first pass
    // before the explosive one is reached.
    dyn_TestProjectiles(kDt);
    EXPECT_FALSE(weapons.alive[0]);
    EXPECT_FALSE(weapons.alive[1]);
    EXPECT_EQ(dyn_BottleSample(), -1);
}
