// Blast fronts and big bombs: when the front reaches the camera and what it does there, which
// pedestrians and drones it reaches and how hard, the harmless wave, the bomb's fuse and flash, the
// flash and the sphere on the recording renderer, and the walks over waves and bombs; the drones are
// the demo's van and the bombs the level's movable objects, in a dynamics world of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "ai/PedManager.h"
#include "ai/TAIDrone.h"
#include "ai/TAIDroneManager.h"
#include "effects/BlastManager.h"
#include "effects/TEffectManager.h"
#include "effects/Weather.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/BlastAssets.h"
#include "Core/game/kzGame.h"
#include "tools/demogen/DemoObjects.h"
#include "tools/demogen/DemoTraffic.h"
#include "vehicles/TCamera.h"

using fxtest::Crowd;
using fxtest::Walker;

namespace
{
// What the blasts play.
struct Played
{
    int32_t sample;
    float volume;
    uint32_t message;
    int32_t handle;
};
std::vector<Played> g_Played;
constexpr int32_t EXPLOSION_INDEX = 42;

class Sounds
{
public:
    Sounds()
    {
        g_Played.clear();
        TSoundFront front;
        front.pfnFindSample = [](const char* name) { return std::string(name) == "EXPLOSION" ? EXPLOSION_INDEX : -1; };
        front.pfnMsg2D = [](int32_t sample, float volume, uint32_t message, float, int32_t handle) {
            g_Played.push_back({sample, volume, message, handle});
            return 0;
        };
        Sound_SetFront(&front);
    }
    ~Sounds() { Sound_SetFront(nullptr); }
    Sounds(const Sounds&) = delete;
    Sounds& operator=(const Sounds&) = delete;
};

// The game folder's movable objects and the demo's van besides the blasts' set.
std::vector<TDemoFile> ObjectAndVanFiles()
{
    std::vector<TDemoFile> files = demo_BuildObjectFiles();
    for (TDemoFile& f : demo_BuildTrafficFiles())
        files.push_back(std::move(f));
    return files;
}

// A dynamics world of the test's own that the models make their bodies in.
class Dynamics
{
public:
    Dynamics()
    {
        TDynamics::Init(nullptr, 0.0f);
        hie_SetDynamics(dyn_GetHierarchyDynamics());
    }
    ~Dynamics()
    {
        hie_SetDynamics(nullptr);
        TDynamics::Shutdown();
    }
    Dynamics(const Dynamics&) = delete;
    Dynamics& operator=(const Dynamics&) = delete;
};

// The demo's van as a drone of no road: it stands frozen where its model puts it, as a drone of the
// traffic stands in the grid until something wakes it.
class Vans
{
public:
    Vans()
    {
        g_pAssetMgr->PushSearchState();
        if (g_pAssetMgr->StartSearchingAt("assets\\tracks\\DemoCity", false))
            m_pModel = std::make_unique<THierarchy>((std::string(DEMO_VAN) + ".hie").c_str(), nullptr, nullptr,
                                                    nullptr, nullptr);
        g_pAssetMgr->PopSearchState();
    }
    bool Loaded() const { return m_pModel && m_pModel->GetBody(-666); }
    std::unique_ptr<TAIDrone> Make() const
    {
        return std::make_unique<TAIDrone>(nullptr, nullptr, nullptr, m_pModel.get(), TAIDroneNodes{}, -1, -1);
    }

private:
    std::unique_ptr<THierarchy> m_pModel;
};

Vec3 Where(const TAIDrone& drone)
{
    Mat34 at;
    drone.GetTransform(&at);
    return at.pos;
}

// A manager of no kinds: every spawn fails.
class NoKinds : public MovableObjectManager
{
public:
    NoKinds() : MovableObjectManager(1) {}
};

class Fireballs : public ExplodeAnimManagerBase
{
public:
    void SpawnBurst(const Vec3&, float, int32_t) override {}
    void SpawnAt(const Vec3& position, const Vec3& velocity, float size, int32_t sound) override
    {
        at.push_back(position);
        sizes.push_back(size);
        EXPECT_EQ(velocity.LengthSq(), 0.0f);
        EXPECT_EQ(sound, 0);
    }
    std::vector<Vec3> at;
    std::vector<float> sizes;
};

class BlastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(assets.mounted);
        rnd_Seed(9);
        camera.m_position = Vec3{0, 0, 0};
    }
    // Steps the manager until the wave is gone or the limit is reached, with targets tested after
    // each step as the game's explosion step does; the number of steps.
    template <class F>
    int32_t Run(const Vec3& eye, float dt, int32_t limit, F&& afterStep)
    {
        int32_t n = 0;
        while (blasts->NumWaves() > 0 && n < limit)
        {
            blasts->Update(eye, dt, &weather);
            afterStep();
            ++n;
        }
        return n;
    }

    fxtest::BlastAssets assets{ObjectAndVanFiles()};
    Sounds sounds;
    TWeather weather{""};
    TCamera camera;
    ScopedGlobal<TFrame*> m_UseCamera{kzGame::s_pCurrentCamera, &camera};
    ScopedGlobal<ExplodeAnimManagerBase*> m_NoFireballs{g_pExplodeAnimManager, nullptr};
    ScopedGlobal<TEffectManager*> m_NoEffects{TEffectManager::s_pInstance, nullptr};
    std::unique_ptr<BlastManager> blasts = std::make_unique<BlastManager>();
};

// Strength 40 seen from 600: the front passes the camera once its radius is past 2 (about 2.86 s),
// heard at 40 / 600, the camera shaken by 3 times that and the weather turned to fall-out; done once
// past 3.2 and gone at the next update.
TEST_F(BlastTest, AFrontReachesTheCameraAndBringsTheFallout)
{
    const Vec3 eye{600, 0, 0};
    BlastWave* wave = blasts->AddBlast(Vec3{0, 0, 0}, 40.0f);
    EXPECT_EQ(wave->explosionSample, EXPLOSION_INDEX);
    float heardAt = -1.0f, doneAt = -1.0f, seconds = 0.0f;
    float drift = 0.0f;
    while (blasts->NumWaves() > 0 && seconds < 10.0f)
    {
        const size_t played = g_Played.size();
        const float before = wave->radius;
        blasts->Update(eye, 0.1f, &weather);
        seconds += 0.1f;
        if (blasts->NumWaves() == 0)
            break;
        EXPECT_NEAR(wave->radius - before, 0.07f, 1e-5f) << "0.7 of the time step";
        if (!wave->falloutStarted)
        {
            EXPECT_FALSE(weather.GetWrap());
            EXPECT_NEAR(weather.GetDrift().x, 4.0f * wave->radius, 1e-4f) << "blown away from the blast";
            drift = weather.GetDrift().x;
        }
        if (g_Played.size() > played)
        {
            ASSERT_LT(heardAt, 0.0f) << "heard once";
            heardAt = seconds;
            EXPECT_LE(before, 2.0f);
            EXPECT_GT(wave->radius, 2.0f);
        }
        if (wave->done && doneAt < 0.0f)
        {
            doneAt = seconds;
            EXPECT_GT(wave->radius, 3.2f);
            EXPECT_LE(before, 3.2f);
        }
    }
    EXPECT_EQ(blasts->NumWaves(), 0);
    EXPECT_NEAR(heardAt, 2.9f, 0.051f) << "about 2.86 s after the blast";
    EXPECT_GT(doneAt, heardAt);
    EXPECT_GT(drift, 7.8f);
    ASSERT_EQ(g_Played.size(), 1u);
    EXPECT_EQ(g_Played[0].sample, EXPLOSION_INDEX);
    EXPECT_FLOAT_EQ(g_Played[0].volume, 40.0f / 600.0f);
    EXPECT_EQ(g_Played[0].message, 1u);
    EXPECT_EQ(g_Played[0].handle, -1);
    EXPECT_FLOAT_EQ(camera.m_ShakeAmplitude, 3.0f * 40.0f / 600.0f);
    // The fall-out's description, its wrap on and no drift, every particle dead to fall in from the top.
    EXPECT_TRUE(weather.GetWrap());
    EXPECT_EQ(weather.GetDrift().LengthSq(), 0.0f);
    ASSERT_GT(weather.GetCount(), 0);
    for (int32_t i = 0; i < weather.GetCount(); ++i)
        ASSERT_EQ(weather.GetParticles()[i].dead, 1) << i;
}

// A pedestrian is blown apart when the front reaches it with strength x min(1, strength / D) above
// 70: never from a strength-40 blast, within 142.9 of a strength-100 one; each once.
TEST_F(BlastTest, PedestriansTheFrontReachesHardEnoughAreBlownApart)
{
    struct Case
    {
        float strength, distance;
        int blown;
    };
    const Case cases[] = {
        {40.0f, 90.0f, 0},  {40.0f, 20.0f, 0},   {40.0f, 5.0f, 0},    {100.0f, 20.0f, 1}, {100.0f, 142.8f, 1},
        {100.0f, 142.9f, 0}, {100.0f, 0.0f, 0},  {-100.0f, 20.0f, 0}, {100.0f, 3.0f, 1},
    };
    const Vec3 eye{1000, 0, 0};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.strength << " at " << c.distance);
        Crowd crowd;
        crowd.walkers.push_back(std::make_unique<Walker>(Vec3{0, 0, c.distance}));
        blasts->AddBlast(Vec3{0, 0, 0}, c.strength);
        Run(eye, 0.04f, 2000, [&] { blasts->ApplyToPeds(&crowd); });
        EXPECT_EQ(crowd.walkers[0]->blownApart, c.blown);
    }
    blasts->ApplyToPeds(nullptr);
}

// A drone within 0.4 x strength is broken loose and pushed away by m = strength x min(strength / D, 3):
// half of it on its body's velocity, a fifth on its spin.
TEST_F(BlastTest, DronesWithinReachArePushedAway)
{
    Dynamics world;
    Vans vans;
    ASSERT_TRUE(vans.Loaded());
    struct Case
    {
        float strength, distance, m;
    };
    const Case cases[] = {
        {40.0f, 20.0f, 0.0f}, {40.0f, 16.0f, 0.0f}, {40.0f, 10.0f, 120.0f}, {40.0f, 15.5f, 40.0f * 40.0f / 15.5f},
        {-40.0f, 10.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.strength << " at " << c.distance);
        const std::unique_ptr<TAIDrone> drone = vans.Make();
        ASSERT_FALSE(drone->m_pBody->IsSimulated());
        const Vec3 dir = Vec3{3, 0, 4} * 0.2f;
        const Vec3 eye = Where(*drone) + Vec3{0, 1000, 0};
        blasts->AddBlast(Where(*drone) - dir * c.distance, c.strength);
        Run(eye, 0.04f, 2000, [&] { blasts->ApplyToDrone(drone.get()); });
        EXPECT_EQ(drone->m_bLoose, c.m > 0.0f);
        EXPECT_EQ(drone->m_pBody->IsSimulated(), c.m > 0.0f);
        const Vec3& linear = drone->m_pBody->m_velocity;
        const Vec3& angular = drone->m_pBody->m_angularVelocity;
        EXPECT_NEAR(linear.x, dir.x * c.m * 0.5f, 1e-3f);
        EXPECT_NEAR(linear.z, dir.z * c.m * 0.5f, 1e-3f);
        EXPECT_NEAR(linear.y, 0.0f, 1e-3f);
        EXPECT_NEAR(angular.z, dir.z * c.m * 0.2f, 1e-3f);
    }
    blasts->AddBlast(Vec3{0, 0, 0}, 40.0f);
    blasts->ApplyToDrone(nullptr);
}

// A negative strength: the same front, its sound, shake and fall-out, but nothing hit.
TEST_F(BlastTest, AHarmlessWaveShakesAndBringsTheFalloutButHitsNothing)
{
    Dynamics world;
    Vans vans;
    ASSERT_TRUE(vans.Loaded());
    const std::unique_ptr<TAIDrone> drone = vans.Make();
    const Vec3 centre = Where(*drone) - Vec3{5, 0, 0};
    Crowd crowd;
    crowd.walkers.push_back(std::make_unique<Walker>(centre + Vec3{0, 0, 5}));
    BlastWave* wave = blasts->AddBlast(centre, -100.0f);
    EXPECT_EQ(wave->harmless, 1);
    EXPECT_EQ(wave->strength, 100.0f);
    Run(centre + Vec3{0, 0, 60}, 0.04f, 2000, [&] {
        blasts->ApplyToPeds(&crowd);
        blasts->ApplyToDrone(drone.get());
    });
    EXPECT_EQ(crowd.walkers[0]->blownApart, 0);
    EXPECT_FALSE(drone->m_bLoose);
    EXPECT_FALSE(drone->m_pBody->IsSimulated());
    EXPECT_EQ(drone->m_pBody->m_velocity.LengthSq(), 0.0f);
    EXPECT_EQ(g_Played.size(), 1u);
    EXPECT_FLOAT_EQ(camera.m_ShakeAmplitude, 3.0f) << "full intensity this close";
    EXPECT_TRUE(weather.GetWrap());
    EXPECT_GT(weather.GetCount(), 0);
}

// Six fireballs about the centre, of sizes 3 x strength / 1 to / 6, within strength / 22 of the
// centre raised by as much.
TEST_F(BlastTest, AWaveStartsWithSixFireballs)
{
    Fireballs fireballs;
    ScopedGlobal<ExplodeAnimManagerBase*> use(g_pExplodeAnimManager, &fireballs);
    const Vec3 centre{10, 0, -4};
    blasts->AddBlast(centre, 44.0f);
    ASSERT_EQ(fireballs.at.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(fireballs.sizes[i], 3.0f * 44.0f / float(i + 1));
        EXPECT_LE(std::fabs(fireballs.at[i].x - centre.x), 2.0f);
        EXPECT_LE(std::fabs(fireballs.at[i].y - 2.0f), 2.0f);
        EXPECT_LE(std::fabs(fireballs.at[i].z - centre.z), 2.0f);
    }
    blasts->AddBlast(centre, -44.0f);
    EXPECT_EQ(fireballs.at.size(), 12u) << "a harmless wave has its fireballs too";
}

// The white flash while the front is near the centre and the sphere's fading alpha.
TEST_F(BlastTest, TheFlashRisesAndFallsAndTheSphereFades)
{
    struct Case
    {
        float radius, intensity;
        float flash;
        uint32_t alpha;
    };
    // Strength 40: the alpha falls below 160 past radius sqrt(40 x 40 / 300 / 40) = 0.365.
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 160},      {0.07f, 1.0f, 0.5f, 160},  {0.14f, 1.0f, 1.0f, 160},
        {0.42f, 1.0f, 0.5f, 120},    {0.7f, 1.0f, 0.0f, 43},    {1.4f, 1.0f, 0.0f, 10},
        {0.14f, 0.5f, 0.5f, 160},
    };
    BlastWave wave(Vec3{0, 0, 0}, 40.0f, nullptr, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.radius);
        wave.radius = c.radius;
        wave.intensity = c.intensity;
        EXPECT_NEAR(wave.FlashLevel(), c.flash, 1e-5f);
        EXPECT_EQ(wave.SphereAlpha(), c.alpha);
    }
}

// While the front is within 0.7 a white screen quad at depth 10 over the viewport; then the sphere
// twice, scaled to the front and to 0.95 of it, at the centre; the models keep their size.
TEST_F(BlastTest, AWaveDrawsItsFlashAndTwoShells)
{
    BlastWave* wave = blasts->AddBlast(Vec3{5, 0, -50}, 40.0f);
    blasts->Update(Vec3{0, 0, 0}, 0.2f, &weather);
    ASSERT_NEAR(wave->radius, 0.14f, 1e-6f);
    assets.render.quads.clear();
    assets.render.meshes.clear();
    assets.render.SetSortMode(0);
    blasts->Draw();
    EXPECT_EQ(assets.render.GetSortMode(), 0);
    EXPECT_EQ(assets.render.GetStateStackDepth(), 0);
    EXPECT_EQ(assets.render.GetMatrixStackDepth(), 0);
    ASSERT_EQ(assets.render.quads.size(), 1u);
    const fxtest::EffectsRender::QuadCall& q = assets.render.quads[0];
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.width, 640.0f);
    EXPECT_EQ(q.height, 480.0f);
    EXPECT_EQ(q.depth, 10.0f);
    EXPECT_EQ(q.state, 0x15u);
    EXPECT_EQ(q.format, 0x48u);
    EXPECT_EQ(q.sortMode, 1);
    EXPECT_EQ(q.texture, nullptr);
    const uint32_t alpha = uint32_t(wave->FlashLevel() * 0.5f * 255.0f);
    EXPECT_GT(alpha, 100u);
    for (uint32_t c : q.colour)
        EXPECT_EQ(c, alpha << 24 | 0xFFFFFFu);
    ASSERT_EQ(assets.render.meshes.size(), 2u);
    const float s = (0.14f * 1.5f + 0.14f) * 300.0f;
    EXPECT_NEAR(assets.render.meshes[0].radius, s, 1e-2f);
    EXPECT_NEAR(assets.render.meshes[1].radius, 0.95f * s, 1e-2f);
    EXPECT_EQ(assets.render.meshes[0].world.pos.z, -50.0f);

    // Past 0.7 no flash; the sphere's meshes are back to their own size between draws. The camera
    // stands far off, so that the front is long in reaching it.
    const Vec3 farEye{5, 0, 1950};
    for (int i = 0; i < 10; ++i)
        blasts->Update(farEye, 0.2f, &weather);
    ASSERT_EQ(blasts->NumWaves(), 1);
    assets.render.quads.clear();
    assets.render.meshes.clear();
    blasts->Draw();
    EXPECT_TRUE(assets.render.quads.empty());
    ASSERT_EQ(assets.render.meshes.size(), 2u);
    EXPECT_NEAR(assets.render.meshes[0].radius, (0.14f * 1.5f + wave->radius) * 300.0f, 1e-2f);
    blasts->Update(Vec3{0, 0, 0}, 0.2f, &weather);
    ASSERT_TRUE(wave->done);
    assets.render.meshes.clear();
    blasts->Draw();
    EXPECT_TRUE(assets.render.meshes.empty()) << "a done wave draws nothing";
}

// A wave that goes, or a bomb that goes off, does not step the others a second time.
TEST_F(BlastTest, WavesAndBombsAreSteppedOnceAnUpdate)
{
    Dynamics world;
    MovableObjectManager objects("", "", 1, "");
    blasts->SetObjects(&objects);
    BlastWave* far = blasts->AddBlast(Vec3{0, 0, -3000}, 40.0f);
    blasts->AddBlast(Vec3{0, 0, -1}, 40.0f);
    BlastBomb* slow = blasts->DropBigBomb(Vec3{0, 0, 0}, 40.0f, 50.0f);
    ASSERT_NE(slow, nullptr);
    ASSERT_NE(blasts->DropBigBomb(Vec3{1, 0, 0}, 40.0f, 0.2f), nullptr);
    for (int32_t k = 1; k <= 20; ++k)
    {
        blasts->Update(Vec3{0, 0, 0}, 0.1f, &weather);
        EXPECT_NEAR(far->radius, 0.07f * float(k), 1e-4f) << k;
        EXPECT_NEAR(slow->elapsed, 0.1f * float(k), 1e-4f) << k;
    }
    EXPECT_EQ(blasts->NumBombs(), 1);
    EXPECT_EQ(objects.m_iObjectsRemoved, 1);
    EXPECT_EQ(objects.NumObjects(), 1);
    EXPECT_TRUE(objects.Contains(slow->object));
    blasts->SetObjects(nullptr);
}

// The rows of an object lying on its side: its up along the world's x.
Quat OnItsSide()
{
    Mat33 rows;
    rows.SetRow(0, Vec3{0, -1, 0});
    rows.SetRow(1, Vec3{1, 0, 0});
    rows.SetRow(2, Vec3{0, 0, 1});
    Quat q;
    quat_FromMat33(&q, rows);
    q.Normalize();
    return q;
}

// A 5-s bomb: the level's object of its name, awake, for no one; its flash rises from 0 to 254 over
// its first second and stays; its fuse burns down from above it, kept on it as it turns; it goes off
// where it lies when the fuse has run out, and its object leaves the level.
TEST_F(BlastTest, ABigBombFlashesBurnsItsFuseAndGoesOff)
{
    TEffectManager effects;
    ScopedGlobal<TEffectManager*> useEffects(TEffectManager::s_pInstance, &effects);
    Dynamics world;
    EXPECT_EQ(blasts->DropBigBomb(Vec3{0, 0, 0}, 40.0f, 5.0f), nullptr) << "no movable objects";
    {
        NoKinds none;
        blasts->SetObjects(&none);
        EXPECT_EQ(blasts->DropBigBomb(Vec3{0, 0, 0}, 40.0f, 5.0f), nullptr) << "no such object";
        EXPECT_EQ(none.NumObjects(), 0);
    }
    EXPECT_EQ(blasts->NumBombs(), 0);
    MovableObjectManager objects("", "", 1, "");
    blasts->SetObjects(&objects);

    BlastBomb* bomb = blasts->DropBigBomb(Vec3{4, 0, -8}, 40.0f, 5.0f);
    ASSERT_NE(bomb, nullptr);
    ASSERT_EQ(objects.NumObjects(), 1);
    MovableObject& object = *bomb->object;
    EXPECT_TRUE(objects.Contains(&object));
    EXPECT_STREQ(object.m_pEntry->m_Name.c_str(), "BIG_BOMBBomb");
    EXPECT_TRUE(object.m_pBody->IsSimulated()) << "made awake";
    EXPECT_EQ(object.m_iOwner, 0);
    EXPECT_EQ(object.m_uAlpha, 0);
    Mat34 dropped;
    object.GetPose(&dropped);
    ASSERT_GE(bomb->fuseSlot, 0);
    const EffectSlot& fuse = effects.Slot(bomb->fuseSlot);
    EXPECT_EQ(fuse.type, EFFECT_FUSE);
    EXPECT_NEAR(fuse.start.y, dropped.pos.y + 0.3f, 1e-5f);
    EXPECT_NEAR(fuse.end.y, 5.0f, 1e-5f);
    EXPECT_NEAR(fuse.lifetime, 5.0f, 1e-6f) << "the fuse lives as long as the bomb waits";

    // Lying on its side where it was dropped (nothing steps the world here).
    object.m_pBody->m_renderModelPose.q = OnItsSide();
    object.m_pBody->m_renderModelPose.pos = Vec3{4, 0, -8};
    struct Step
    {
        float elapsed;
        int32_t flash;
    };
    const Step steps[] = {{0.1f, 25}, {0.5f, 127}, {0.9f, 229}, {1.0f, 254}, {3.0f, 254}, {4.9f, 254}};
    float elapsed = 0.0f;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.elapsed);
        while (elapsed < s.elapsed - 1e-4f)
        {
            blasts->Update(Vec3{0, 0, 100}, 0.1f, &weather);
            elapsed += 0.1f;
        }
        ASSERT_EQ(blasts->NumBombs(), 1);
        EXPECT_NEAR(bomb->elapsed, s.elapsed, 1e-4f);
        EXPECT_NEAR(object.m_uAlpha, s.flash, 1) << "truncate(elapsed x 255), 254 from 1 s";
        EXPECT_EQ(fuse.colour >> 24, uint32_t(object.m_uAlpha + 1));
        EXPECT_NEAR(fuse.start.x, 4.3f, 1e-5f) << "0.3 above it";
        EXPECT_NEAR(fuse.end.x, 1.0f, 1e-6f) << "the unit up";
    }
    EXPECT_EQ(blasts->NumWaves(), 0);
    const MovableObject* gone = &object;
    object.m_pBody->m_renderModelPose.pos = Vec3{6, 1, -8};
    while (blasts->NumBombs() > 0 && elapsed < 6.0f)
    {
        blasts->Update(Vec3{0, 0, 100}, 0.1f, &weather);
        elapsed += 0.1f;
    }
    EXPECT_NEAR(elapsed, 5.0f, 0.11f);
    EXPECT_EQ(objects.m_iObjectsRemoved, 1);
    EXPECT_FALSE(objects.Contains(gone));
    EXPECT_EQ(objects.NumObjects(), 0);
    ASSERT_EQ(blasts->NumWaves(), 1);
    EXPECT_EQ(blasts->Wave(0)->centre.x, 6.0f) << "where the bomb lay last";
    EXPECT_EQ(blasts->Wave(0)->strength, 40.0f);
    blasts->SetObjects(nullptr);
}

// A bomb whose fuse slot another effect took (the table full) leaves that effect alone; a bomb whose
// object something else took away goes without a blast.
TEST_F(BlastTest, ABombLeavesWhatIsNoLongerItsOwnAlone)
{
    TEffectManager effects;
    ScopedGlobal<TEffectManager*> useEffects(TEffectManager::s_pInstance, &effects);
    Dynamics world;
    MovableObjectManager objects("", "", 1, "");
    blasts->SetObjects(&objects);
    BlastBomb* bomb = blasts->DropBigBomb(Vec3{0, 0, 0}, 40.0f, 5.0f);
    ASSERT_NE(bomb, nullptr);
    ASSERT_EQ(bomb->fuseSlot, 0);
    for (int32_t i = 0; i < EFFECT_SLOT_COUNT; ++i)
        effects.Spawn(EFFECT_BEAM, Vec3{0, 0, -5}, Vec3{2, 0, -5});
    ASSERT_EQ(effects.Slot(0).type, EFFECT_BEAM) << "the last beam took the fuse's slot";
    blasts->Update(Vec3{0, 0, 100}, 0.5f, &weather);
    EXPECT_EQ(effects.Slot(0).colour, 0xFFFFFFFFu);
    EXPECT_EQ(effects.Slot(0).start.z, -5.0f);

    objects.RemoveObject(bomb->object);
    ASSERT_EQ(objects.NumObjects(), 0);
    blasts->Update(Vec3{0, 0, 100}, 0.5f, &weather);
    EXPECT_EQ(blasts->NumBombs(), 0);
    EXPECT_EQ(blasts->NumWaves(), 0);
    EXPECT_EQ(objects.m_iObjectsRemoved, 1) << "removed once, by the one that took it";
    blasts->SetObjects(nullptr);
}
}  // namespace
