// The pedestrians' attacks on the local player's car, on bare pedestrians: throws with and without a
// weapon shape and the explosive throw's capped speed, the shooter that holds its fire for a second,
// and the smasher's hit on the car or on anything else.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/kzGame.h"
#include "ai/PedData.h"
#include "ai/Pedestrian.h"
#include "effects/TQuadEmitter.h"
#include "effects/TSparkEmitter.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/sound/SoundMessages.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/sound/SoundSample.h"
#include "tests/car/CarFixture.h"
#include "tests/common/ScopedGlobal.h"
#include "tools/demogen/DemoDatabase.h"
#include "vehicles/CarDriver.h"

namespace
{
// The two sample numbers only have to differ from each other and from the -1 of an unknown name,
// so that a pedestrian's sound request shows which sample was picked.
constexpr int32_t kPole = 41;
constexpr int32_t kScrape = 42;

int32_t FindSampleHook(const char* name)
{
    // A null name becomes an empty string first, because a std::string must not be built from a
    // null pointer; it then matches neither sample and gives -1.
    const std::string n = name ? name : "";
    return n == "POLE" ? kPole : n == "SCRAPE" ? kScrape : -1;
}
const TSoundFront kFront{FindSampleHook, nullptr, nullptr};

// A car that counts the impacts it takes instead of denting.
class TargetCar : public CarDriver
{
public:
    TargetCar() : CarDriver(0, DEMO_CAR_DESCRIPTOR, false) {}
    void ReadControls(float) override {}
    // Each hit appends its strength, while the normal, point and other car keep only the latest
    // hit's values. A test can therefore count impacts, but must read the rest before the next
    // one.
    void HandleImpact(const Vec3& normal, const Vec3& pointA, const Vec3&, bool, const Vec3&, const Mat34&,
                      CarDriver* other, float strength) override
    {
        m_Impacts.push_back(strength);
        m_Normal = normal;
        m_Point = pointA;
        m_pOther = other;
    }
    std::vector<float> m_Impacts;
    Vec3 m_Normal{0, 0, 0};
    Vec3 m_Point{0, 0, 0};
    CarDriver* m_pOther = nullptr;
};

class PedAttackTest : public cartest::CarAssetsFixture
{
protected:
    void SetUp() override
    {
        // Two weapon descriptions (their texture missing: untextured) before the asset manager looks.
        for (const char* name : {"Knife", "Bomb"})
        {
            const std::string text = "\"NoSuchTexture\" 0 0 1 1 0.3 0 0\n";
            m_Folders.WriteGame(std::string("assets/Animation/Test") + name + "_WeaponsDesc.txt",
                                std::vector<uint8_t>(text.begin(), text.end()));
        }
        cartest::CarAssetsFixture::SetUp();
        // A fatal assertion in the base set-up only leaves that function, so without this check
        // the code below would run on with its assets not ready.
        if (HasFatalFailure())
            return;
        TStringsDatabase::SetLanguage(DEMO_LANGUAGES[0]);
        TDynamics::Init(nullptr, 0.0f);
        Sound_SetFront(&kFront);
        m_pCar = std::make_unique<TargetCar>();
        ASSERT_NE(m_pCar->m_Car.m_pBody, nullptr);
        // The emitter gets the address of the level clock, not its value, so a test that sets
        // s_fLevelTime later still moves the time the emitter sees.
        m_pQuads = std::make_unique<TQuadEmitter>(&kzGame::s_fLevelTime, 16);
        TQuadEmitter::s_pInstance = m_pQuads.get();
        m_pSparks = std::make_unique<TSparkEmitter>(16);
        TSparkEmitter::s_pInstance = m_pSparks.get();
        // The shapes are loaded here but not given to m_Type. Each test assigns the one it needs,
        // and the test without a weapon relies on both being left out.
        m_pShape = m_pQuads->LoadShape("TestKnife_WeaponsDesc.txt");
        m_pExplosive = m_pQuads->LoadShape("TestBomb_WeaponsDesc.txt");
        ASSERT_NE(m_pShape, nullptr);
        ASSERT_NE(m_pExplosive, nullptr);
        // The two points differ in the sign of x, so a particle's start tells which kind of throw
        // released it.
        m_Type.m_ThrowPoint = Vec3{0.3f, 1.6f, 0.0f};
        m_Type.m_ExplosiveThrowPoint = Vec3{-0.3f, 1.7f, 0.0f};
    }
    void TearDown() override
    {
        // The global instance pointers are cleared before their emitters are destroyed, and the
        // pedestrians go before the car they point to. Dynamics is shut down only after the car is
        // gone.
        TSparkEmitter::s_pInstance = nullptr;
        TQuadEmitter::s_pInstance = nullptr;
        m_Peds.clear();
        m_pSparks.reset();
        m_pQuads.reset();
        m_pCar.reset();
        Sound_SetFront(nullptr);
        TDynamics::Shutdown();
        cartest::CarAssetsFixture::TearDown();
    }
    // m_Peds owns the pedestrian. The returned pointer stays good when the vector grows, since
    // only the owning pointers move. All pedestrians share m_Type, so a change to it reaches those
    // already made.
    Pedestrian* Ped(const Vec3& at)
    {
        auto p = std::make_unique<Pedestrian>();
        p->m_bActive = 1;
        p->m_bVisible = true;
        p->m_pType = &m_Type;
        p->m_ModelFrame.pos = at;
        p->m_pCar = m_pCar.get();
        m_Peds.push_back(std::move(p));
        return m_Peds.back().get();
    }
    void PutCar(const Vec3& at, const Vec3& velocity)
    {
        TRigidBody* body = m_pCar->m_Car.m_pBody;
        body->m_pose.pos = at;
        body->m_velocity = velocity;
    }
    // NextLive takes no argument, so the emitter itself keeps the place in the walk: don't start a
    // second walk inside this one. The pointers lead to the emitter's own particles, not to
    // copies.
    std::vector<const QuadParticle*> Thrown()
    {
        std::vector<const QuadParticle*> out;
        for (TQuadParticle* q = m_pQuads->FirstLive(); q; q = m_pQuads->NextLive())
            out.push_back(static_cast<const QuadParticle*>(q));
        return out;
    }

    PedType m_Type;
    std::unique_ptr<TargetCar> m_pCar;
    std::unique_ptr<TQuadEmitter> m_pQuads;
    std::unique_ptr<TSparkEmitter> m_pSparks;
    QuadParticleShape* m_pShape = nullptr;
    QuadParticleShape* m_pExplosive = nullptr;
    std::vector<std::unique_ptr<Pedestrian>> m_Peds;
    ScopedGlobal<float> m_KeepLevelTime{kzGame::s_fLevelTime};
};
}  // namespace

TEST_F(PedAttackTest, AThrowWithoutAWeaponShapeReleasesNothing)
{
    PutCar(Vec3{10, 0.9f, 0}, Vec3{0, 0, 0});
    Pedestrian& p = *Ped(Vec3{0, 0, 0});
    ped_OnThrow(&p);
    ped_OnThrowExplosive(&p);
    // The explosive throw ran last, so the heading checked next is the one left after both calls.
    // It is the full offset to the car, 10 long, not a unit vector.
    EXPECT_TRUE(Thrown().empty());
    // It still aims at the car.
    EXPECT_NEAR(p.m_Heading.x, 10.0f, 1e-5f);
}

TEST_F(PedAttackTest, AWeaponFliesAtTheCarASecondAheadAtMostSeventeen)
{
    m_Type.m_pWeaponShape = m_pShape;
    kzGame::s_fLevelTime = 3.0f;
    PutCar(Vec3{4, 0.9f, 0}, Vec3{0, 0, 2});
    Pedestrian& p = *Ped(Vec3{0, 0, 0});
    ped_OnThrow(&p);
    const std::vector<const QuadParticle*> thrown = Thrown();
    ASSERT_EQ(thrown.size(), 1u);
    const QuadParticle& q = *thrown[0];
    // Aim (4, 0.9, 2) less (r1, 0, r2) with r in 0..1, then 1.5 x that and 1.5 up.
    EXPECT_EQ(p.m_Heading.y, 0.9f);
    // The random part is not seeded, so the speed is checked against the heading the throw left
    // behind: a heading x of 3.4 must give 5.1. The height has no random part: 1.5 x 0.9 + 1.5 =
    // 2.85.
    EXPECT_NEAR(q.velocity.x, 1.5f * p.m_Heading.x, 1e-4f);
    EXPECT_NEAR(q.velocity.y, 1.5f * 0.9f + 1.5f, 1e-4f);
    EXPECT_GT(p.m_Heading.x, 3.0f);
    EXPECT_LE(p.m_Heading.x, 4.0f);
    EXPECT_EQ(q.start.x, 0.3f);
    EXPECT_EQ(q.start.y, 1.6f);
    EXPECT_EQ(q.birth, 3.0f);
    EXPECT_EQ(q.end, 7.0f);
    EXPECT_EQ(q.shape, m_pShape);

    // Far off: the throw is held to 17 before the lift.
    PutCar(Vec3{100, 0.0f, 0}, Vec3{0, 0, 0});
    ped_OnThrow(&p);
    const std::vector<const QuadParticle*> both = Thrown();
    ASSERT_EQ(both.size(), 2u);
    // The first weapon is still live, and the order of the walk is not relied on, so the new one
    // is found by address.
    const QuadParticle& far = *(both[0] == &q ? both[1] : both[0]);
    // The lift is taken off again before measuring, because the limit applies to the aimed throw
    // alone: 1.5 x about 100 is far over 17.
    const Vec3 flat{far.velocity.x, far.velocity.y - 1.5f, far.velocity.z};
    EXPECT_NEAR(flat.Length(), 17.0f, 1e-3f);
}

TEST_F(PedAttackTest, AnExplosiveThrownTwentyAwayIsHeldToSixThenLiftedFive)
{
    m_Type.m_pExplosiveWeaponShape = m_pExplosive;
    PutCar(Vec3{20, 3.0f, 0}, Vec3{0, 0, 0});
    Pedestrian& p = *Ped(Vec3{0, 0, 0});
    ped_OnThrowExplosive(&p);
    const std::vector<const QuadParticle*> thrown = Thrown();
    ASSERT_EQ(thrown.size(), 1u);
    const QuadParticle& q = *thrown[0];
    // The cap scales the whole aim (20, 3, 0), height included: its length is about 20.22, so the
    // factor is about 0.297. That gives x about 5.93, just under 6, and y about 5 + 0.89.
    const float capped = 6.0f / std::sqrt(400.0f + 9.0f);
    EXPECT_NEAR(q.velocity.x, 20.0f * capped, 1e-4f);
    EXPECT_LE(std::hypot(q.velocity.x, q.velocity.z), 6.0f);
    EXPECT_NEAR(q.velocity.y, 5.0f + 3.0f * capped, 1e-4f);
    EXPECT_EQ(q.start.x, -0.3f);
    EXPECT_EQ(q.shape, m_pExplosive);
    EXPECT_NEAR(q.spin, 0.78f, 1e-6f);
}

TEST_F(PedAttackTest, AShooterHoldsItsFireForASecondThenFiresTwoBursts)
{
    PutCar(Vec3{10, 0.9f, 0}, Vec3{0, 0, 0});
    Pedestrian& p = *Ped(Vec3{0, 0, 0});
    p.m_iState = PED_STATE_IDLE;
    // Half a second in the current state is too short: the request to shoot releases no sparks and
    // leaves the state idle.
    p.m_fStateTime = 0.5f;
    p.SetState(PED_STATE_SHOOT, false);
    EXPECT_EQ(m_pSparks->Pool().LiveCount(), 0);
    EXPECT_EQ(p.m_iState, PED_STATE_IDLE);

    // Exactly one second is already enough. Even when it fires, the pedestrian stays idle, so
    // shooting acts here as a request and not as a state it enters.
    p.m_fStateTime = 1.0f;
    p.SetState(PED_STATE_SHOOT, false);
    EXPECT_EQ(m_pSparks->Pool().LiveCount(), 2);
    EXPECT_EQ(p.m_iState, PED_STATE_IDLE);
    EXPECT_NEAR(p.m_Heading.x, 10.0f, 1e-5f);
}

TEST_F(PedAttackTest, ASmasherHitsOnlyTheCar)
{
    PutCar(Vec3{1.5f, 0.9f, 0}, Vec3{0, 0, 0});
    Pedestrian& p = *Ped(Vec3{0, 0, 0});
    p.m_pBody = new TRigidBody;
    p.m_pBody->InitWheel(0.3f, 0.3f, 70.0f);
    p.m_pBody->m_pose.pos = Vec3{0, 0.9f, 0};
    p.m_pBody->m_hitPoint = Vec3{0.8f, 1.0f, 0};
    // The stored normal points from the car back to the pedestrian; the impact is expected with
    // the opposite sign, +1 in x, while the hit point is passed on unchanged.
    p.m_pBody->m_hitNormal = Vec3{-1, 0, 0};

    // The flag says whether the thing hit is the car. Without it there is only the scrape,
    // although the car stands close by.
    ped_SmashContact(&p, false);
    EXPECT_TRUE(m_pCar->m_Impacts.empty());
    EXPECT_EQ(p.m_Sounds[0].request, kScrape);

    ped_SmashContact(&p, true);
    ASSERT_EQ(m_pCar->m_Impacts.size(), 1u);
    EXPECT_EQ(m_pCar->m_Impacts[0], 20.0f);
    EXPECT_EQ(m_pCar->m_Point.x, 0.8f);
    // The push is from the pedestrian toward the car.
    EXPECT_EQ(m_pCar->m_Normal.x, 1.0f);
    EXPECT_EQ(m_pCar->m_pOther, nullptr);
    // The second contact's sound takes the place of the scrape in the same slot, which is why the
    // scrape is checked before the second call.
    EXPECT_EQ(p.m_Sounds[0].request, kPole);
}
