// The level's particle emitters with every pool at capacity: smoke and slow smoke (128 each), splashes
// (32), bubbles (64), flames (48, each with its 32 puffs), fires (48, each with its 24 sparks in the
// air), spark bursts (20 of 10 sparks), debris (32), thrown projectiles (16) and misc particles (128),
// all born before the frame's time and none dying at it.
//
// BM_EmitterSetStep: one frame's Update of the ten; BM_PlainParticleLoop: the same particles' birth
// parameters in plain arrays, brought to the same time by plain loops that give the same positions,
// corners and alphas (checked against the emitters before timing). BM_EmitterSetStepVsPlain times both
// in each iteration, apart, so that they see the same machine load: "x plain" is the emitters' time
// over the loops' (goal <= 1.3).
//
// BM_EmitterSetDraw: the ten Draws on the recording renderer, which runs every quad down its
// pipeline (transform, clip, depth sort) and counts what comes out; BM_PlainQuadDraw: the same quads
// (texture, state, flags, format, place and polygon, taken from the emitters' own draw) sent from a
// plain array by a plain loop. BM_EmitterSetDrawVsPlain: both apart in each iteration, "x plain" the
// emitters' over the loop's (goal <= 1.2), and each side's state applications a frame ("states").
// The sorted polygons are drawn out after each frame's draw, outside the timed part: that work is the
// renderer's and the same on both sides.
//
// BM_EmitterSetFrame: a frame of a level at capacity, a spawn into every full pool (each reusing its
// oldest record), the Updates and the Draws; allocs_per_frame is its allocations a frame (goal 0).
//
// BM_FullSetFrame: the level's whole set as the level makes it, with the line effects and the blasts,
// at capacity: the ten families as above, 92 explosions, 128 shards, 256 tyre marks, 200 effect
// slots, 50 steam vents, the pickup sparkles, spills, flying parts and both chunk emitters; one
// frame is the game's own effects step, explosions step and effects draw on the recording renderer,
// with fresh bolts laying their arcs into the full table and two blast fronts growing from their
// centres each frame. allocs_per_frame is its allocations a frame (goal 0). BM_FullSetPlainLoop: that
// frame apart from plain work in each iteration, the ten families' plain loops and every quad of the
// set's frame sent from a plain array; the other families' steps have no plain copy, so "x plain"
// (goal <= 1.3) is an upper bound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/BenchClock.h"
#include "Core/game/GameFrame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "effects/BlastManager.h"
#include "effects/BloodSplatterManager.h"
#include "effects/ExplodeAnimManager.h"
#include "effects/LevelEmitters.h"
#include "effects/SteamEmitterSet.h"
#include "effects/TBubbleEmitter.h"
#include "effects/TChunkEmitter.h"
#include "effects/TEffectManager.h"
#include "effects/TOilSpillEmitter.h"
#include "effects/TPickupSparkleEmitter.h"
#include "effects/TShardEmitter.h"
#include "effects/TSkidMarks.h"
#include "effects/TDebrisEmitter.h"
#include "effects/TFlameEmitter.h"
#include "effects/TQuadEmitter.h"
#include "effects/TSmokeEmitter.h"
#include "effects/TSparkEmitter.h"
#include "effects/TSplashEmitter.h"
#include "library/foundation/Random.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/tmr.h"
#include "library/math/TFrame.h"
#include "library/render/PolygonData.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"
#include "tools/demogen/DemoBlast.h"
#include "tools/demogen/DemoBlood.h"

namespace
{
// The frame's time: every record is born at 0 and lives past it.
constexpr float kTime = 0.5f;
constexpr float kGravity = EMITTER_GRAVITY;

// A quad as an emitter's draw sent it, for the plain loop to send again.
struct PlainQuad
{
    TTextureRecord* texture;
    uint32_t state;
    uint32_t renderFlags;
    uint32_t format;
    Vec3 at;
    uint32_t words[RND_QUAD_XYZ_COLOUR_UV_WORDS];
};

// The recording renderer with room for a whole frame's deferred quads, in view of a camera at the
// origin looking down -z; it notes the quads drawn while `capture` is set.
class BenchRender : public RecordingRender
{
public:
    BenchRender() : RecordingRender(16 << 20, 16 << 20)
    {
        keepPolygons = false;
        Initialize(640, 480, 32);
        SetPerspective(1.0f, 2.0f, 2.0f, 0.2f, 500.0f);
        Mat34 view;
        view.SetIdentity();
        SetViewMatrix(view);
        FlushMatrices();
    }
    bool IsSoftware() override { return false; }

    std::vector<PlainQuad>* capture = nullptr;
    void DrawPolygons(const void* data, int32_t count) override
    {
        if (capture)
        {
            PlainQuad q{};
            q.texture = GetTexture();
            q.state = GetState();
            q.renderFlags = GetRenderFlags();
            q.format = GetVertexFormat();
            Mat34 world;
            GetWorldMatrix(&world);
            q.at = world.pos;
            // A counted polygon of at most a quad's corners, or one uncounted triangle (a shard's).
            const size_t vertexWords = size_t(3 + vfmt_AttributeBytes(q.format) / 4);
            const size_t words = (q.format & VFMT_COUNTED)
                                     ? 1 + std::min<size_t>(*static_cast<const uint32_t*>(data), 4) * vertexWords
                                     : 3 * vertexWords;
            std::memcpy(q.words, data, std::min(words, size_t(RND_QUAD_XYZ_COLOUR_UV_WORDS)) * 4);
            capture->push_back(q);
        }
        RecordingRender::DrawPolygons(data, count);
    }
    // The frame's deferred quads drawn out.
    void EndDraw() { Clear(0); }

    // State applications, which the pipeline makes once a changed state meets a polygon.
    int64_t stateApplications = 0;
    void ApplyState(const TRenderStatePair* pair) override
    {
        ++stateApplications;
        RecordingRender::ApplyState(pair);
    }
};

float U()
{
    return float(rnd_Rand()) / float(RND_MAX + 1);
}

// A point in front of the camera, spread over the view.
Vec3 Spot()
{
    return Vec3{20.0f * U() - 10.0f, 10.0f * U() - 5.0f, -30.0f - 20.0f * U()};
}

// The projectiles' shape, from a description in the asset folder.
constexpr const char* kBottlePath = "assets/Animation/Bottle.txt";
constexpr const char* kBottle = "\"Bottle\" 0 0 0.5 1 0.5 1.0 0.0";

// Deletes what it was given to own; the level's set deletes its own emitters.
struct MaybeOwned
{
    bool own = true;
    template <class T>
    void operator()(T* p) const
    {
        if (own)
            delete p;
    }
};
template <class T>
using Emitter = std::unique_ptr<T, MaybeOwned>;

template <class T, class... A>
Emitter<T> Own(A&&... a)
{
    return Emitter<T>(new T(std::forward<A>(a)...), MaybeOwned{true});
}
template <class T>
Emitter<T> Borrow(T* p)
{
    return Emitter<T>(p, MaybeOwned{false});
}

// The ten emitters at capacity, with their textures, the projectiles' shape from a description and the
// level clock; nothing records. Made with their own asset folder, or filled into the level's set
// (its asset folder holding the projectiles' shape) when `levelSet` is given.
class EmitterScene
{
public:
    explicit EmitterScene(bool levelSet = false) : m_bLevelSet(levelSet)
    {
        if (!levelSet)
        {
            m_Dir.Write(kBottlePath, std::string(kBottle));
            MountAssetFolder(m_Dir.Path());
        }
        if (g_pSinTable[64] == 0.0f)
            BuildSineTable();
        rnd_Seed(7);
        if (levelSet)
        {
            smoke = Borrow(TSmokeEmitter::s_pInstance);
            slowSmoke = Borrow(TSmokeEmitter2::s_pInstance);
            splash = Borrow(TSplashEmitter::s_pInstance);
            bubbles = Borrow(TBubbleEmitter::s_pInstance);
            flames = Borrow(TFlameEmitter::s_pInstance);
            fire = Borrow(TFireEmitter::s_pInstance);
            sparks = Borrow(TSparkEmitter::s_pInstance);
            debris = Borrow(TDebrisEmitter::s_pInstance);
            projectiles = Borrow(TQuadEmitter::s_pInstance);
            misc = Borrow(TMiscParticles::s_pInstance);
        }
        else
        {
            smoke = Own<TSmokeEmitter>(128);
            slowSmoke = Own<TSmokeEmitter2>(128);
            splash = Own<TSplashEmitter>(&levelTime, 32);
            bubbles = Own<TBubbleEmitter>(&levelTime, 64);
            flames = Own<TFlameEmitter>(&levelTime, 48);
            fire = Own<TFireEmitter>(&levelTime, 48);
            sparks = Own<TSparkEmitter>(20);
            debris = Own<TDebrisEmitter>(&levelTime, "Debris", 32);
            projectiles = Own<TQuadEmitter>(&levelTime, 16);
            misc = Own<TMiscParticles>(128);
        }
        bottle = projectiles->LoadShape("Bottle.txt");

        levelTime = 0.0f;
        for (int i = 0; i < 128; ++i)
        {
            SpawnSmoke(*smoke);
            SpawnSmoke(*slowSmoke);
            SpawnMisc();
        }
        for (int i = 0; i < 32; ++i)
            SpawnSplash();
        for (int i = 0; i < 64; ++i)
            SpawnBubble();
        for (int i = 0; i < 48; ++i)
        {
            SpawnFlame();
            SpawnFire();
        }
        for (int i = 0; i < 20; ++i)
            SpawnSparks();
        for (int i = 0; i < 32; ++i)
            SpawnDebris();
        for (int i = 0; i < 16; ++i)
            SpawnProjectile();
        // The fires start a spark an update at most: enough updates before the frame's time fill all
        // 24 of each, every one in the air, in its flame phase, at that time.
        for (int i = 0; i < 100; ++i)
            fire->Update(0.005f * float(i));
        UpdateAll(kTime);
    }
    ~EmitterScene()
    {
        smoke.reset();
        slowSmoke.reset();
        splash.reset();
        bubbles.reset();
        flames.reset();
        fire.reset();
        sparks.reset();
        debris.reset();
        projectiles.reset();
        misc.reset();
        if (!m_bLevelSet)
            AssetMgr_Destroy();
    }
    EmitterScene(const EmitterScene&) = delete;
    EmitterScene& operator=(const EmitterScene&) = delete;

    bool AtCapacity() const
    {
        int32_t fullFires = 0;
        const FireRecord* f = fire->Pool().Cursor();
        for (int32_t i = 0; i < fire->Pool().LiveCount(); ++i, f = f->next)
            fullFires += std::none_of(std::begin(f->sparks), std::end(f->sparks),
                                      [](const FireSpark& s) { return s.birth == FIRE_SPARK_FREE; });
        return bottle && smoke->Pool().LiveCount() == 128 && slowSmoke->Pool().LiveCount() == 128 &&
               splash->Pool().LiveCount() == 32 && bubbles->Pool().LiveCount() == 64 &&
               flames->Pool().LiveCount() == 48 && fire->Pool().LiveCount() == 48 && fullFires == 48 &&
               sparks->Pool().LiveCount() == 20 && debris->Pool().LiveCount() == 32 &&
               projectiles->Pool().LiveCount() == 16 && misc->Pool().LiveCount() == 128;
    }

    void UpdateAll(float time)
    {
        smoke->Update(time);
        slowSmoke->Update(time);
        splash->Update(time);
        bubbles->Update(time);
        flames->Update(time);
        fire->Update(time);
        sparks->Update(time);
        debris->Update(time);
        projectiles->Update(time);
        misc->Update(time);
    }
    void DrawAll()
    {
        smoke->Draw();
        slowSmoke->Draw();
        misc->Draw();
        splash->Draw();
        bubbles->Draw();
        flames->Draw();
        fire->Draw();
        sparks->Draw();
        debris->Draw();
        projectiles->Draw();
    }
    // One new record in every pool, at the level time.
    void SpawnEach()
    {
        SpawnSmoke(*smoke);
        SpawnSmoke(*slowSmoke);
        SpawnMisc();
        SpawnSplash();
        SpawnBubble();
        SpawnFlame();
        SpawnFire();
        SpawnSparks();
        SpawnDebris();
        SpawnProjectile();
    }

    float levelTime = 0.0f;
    Emitter<TSmokeEmitter> smoke;
    Emitter<TSmokeEmitter2> slowSmoke;
    Emitter<TSplashEmitter> splash;
    Emitter<TBubbleEmitter> bubbles;
    Emitter<TFlameEmitter> flames;
    Emitter<TFireEmitter> fire;
    Emitter<TSparkEmitter> sparks;
    Emitter<TDebrisEmitter> debris;
    Emitter<TQuadEmitter> projectiles;
    Emitter<TMiscParticles> misc;
    QuadShape* bottle = nullptr;

private:
    void SpawnSmoke(TSmokeEmitter& e)
    {
        const Vec3 at = Spot();
        const Vec3 v{2.0f * U() - 1.0f, 2.0f * U(), 2.0f * U() - 1.0f};
        e.Spawn(&at, &v, 0.3f + 0.4f * U(), 0xC0A0A0A0u);
    }
    void SpawnMisc() { misc->Spawn(Spot(), Vec3{2.0f * U() - 1.0f, 4.0f * U(), 2.0f * U() - 1.0f}, 0.5f, 0xFF40A040u); }
    void SpawnSplash() { splash->Emit(levelTime, Spot(), 1.0f + U(), 4); }
    void SpawnBubble()
    {
        const Vec3 at = Spot();
        bubbles->Emit(levelTime, at, at.y + 5.0f, 0.08f);
    }
    void SpawnFlame() { flames->Spawn(Spot(), 1.0f + U(), 0xFF8020u, FLAME_SPRITE | FLAME_PUFFS, 10.0f); }
    void SpawnFire()
    {
        uint8_t payload[FlameEventCodec::PAYLOAD_SIZE];
        FlameEventCodec::Pack(payload, {0, levelTime, levelTime + 10.0f, Spot(), 1.0f, 0x402010u});
        fire->OnReplayEvent(fire->GetChannel(), levelTime, levelTime, FlameEventCodec::PAYLOAD_SIZE, payload);
    }
    void SpawnSparks()
    {
        sparks->Emit(levelTime, Spot(), Vec3{0.0f, 1.0f, 0.0f}, Vec3{4.0f * U() - 2.0f, 5.0f, 4.0f * U() - 2.0f},
                     SparkBurst::MAX_SPARKS, 0.1f, 0);
    }
    void SpawnDebris() { debris->Spawn(Spot(), Vec3{4.0f * U() - 2.0f, 5.0f, 4.0f * U() - 2.0f}, 3.0f, rnd_Rand() & 15); }
    void SpawnProjectile()
    {
        projectiles->Emit(bottle, levelTime, levelTime + 10.0f, Spot(), Vec3{4.0f * U() - 2.0f, 6.0f, -3.0f}, 4.0f);
    }

    bool m_bLevelSet;
    TempDir m_Dir{"bench_effects"};
};

// --- the plain arrays ---------------------------------------------------------------------------------

// The turning squares (misc particles and both smokes): birth parameters in, position, corners and
// colour out.
struct PlainSquares
{
    std::vector<float> birth, halfSize, angle0, rise, k;
    std::vector<Vec3> start, velocity, deceleration;
    std::vector<uint32_t> alpha0, colour;
    std::vector<Vec3> position;
    std::vector<std::array<float, 8>> corners;
    int32_t n = 0;

    void Resize(size_t count)
    {
        n = int32_t(count);
        for (auto* v : {&birth, &halfSize, &angle0, &rise, &k})
            v->resize(count);
        for (auto* v : {&start, &velocity, &deceleration, &position})
            v->resize(count);
        alpha0.resize(count);
        colour.resize(count);
        corners.resize(count);
    }
};

void Turned(float h, float angle, std::array<float, 8>& out)
{
    float c[4][2];
    TRotatingQuadEmitter::TurnedSquare(h, angle, c);
    std::memcpy(out.data(), c, sizeof c);
}

struct PlainScene
{
    PlainSquares misc, smoke, slowSmoke;
    float smokeLife = TSmokeEmitter::FAST.lifetime, slowLife = TSmokeEmitter2::SLOW.lifetime;
    // Splashes: their age only.
    std::vector<float> splashBirth, splashAge;
    // Bubbles.
    std::vector<float> bubbleBirth, bubbleEnd, bubbleSize, bubbleRate;
    std::vector<Vec3> bubbleStart, bubblePosition;
    // Flames: the record's start and age, its puffs' births.
    std::vector<float> flameStart, flameAge;
    std::vector<std::array<float, FLAME_PUFF_COUNT>> puffBirth;
    // Fires: birth, end, age and their sparks' births.
    std::vector<float> fireBirth, fireEnd, fireAge;
    std::vector<std::array<float, FIRE_SPARK_COUNT>> fireSparkBirth;
    // Spark bursts: birth, count and their sparks.
    std::vector<float> burstBirth;
    std::vector<int32_t> burstCount;
    std::vector<std::array<Vec3, SparkBurst::MAX_SPARKS>> sparkStart, sparkVelocity, sparkPosition;
    std::vector<std::array<int32_t, SparkBurst::MAX_SPARKS>> sparkPalette;
    std::vector<std::array<uint32_t, SparkBurst::MAX_SPARKS>> sparkColour;
    // Debris and projectiles.
    std::vector<float> quadBirth, quadEnd, quadSpin, quadAngle;
    std::vector<Vec3> quadStart, quadVelocity, quadPosition;
};

template <class R, class F>
void EachLive(const TParticlePool<R>& pool, F&& f)
{
    const R* r = pool.Cursor();
    for (int32_t i = 0; i < pool.LiveCount(); ++i, r = r->next)
        f(*r);
}

PlainScene CopyScene(const EmitterScene& e)
{
    PlainScene p;
    p.misc.Resize(size_t(e.misc->Pool().LiveCount()));
    int32_t i = 0;
    EachLive(e.misc->Pool(), [&](const MiscParticle& r) {
        p.misc.birth[i] = r.birth;
        p.misc.start[i] = r.start;
        p.misc.velocity[i] = r.velocity;
        p.misc.halfSize[i] = r.halfSize;
        p.misc.angle0[i] = r.angle0;
        p.misc.colour[i] = r.colour;
        ++i;
    });
    const auto smokes = [](const TSmokeEmitter& emitter, const SmokeKind& kind, PlainSquares& out) {
        out.Resize(size_t(emitter.Pool().LiveCount()));
        int32_t j = 0;
        EachLive(emitter.Pool(), [&](const SmokeParticle& r) {
            out.birth[j] = r.birth;
            out.start[j] = r.start;
            out.velocity[j] = r.drift;
            out.deceleration[j] = r.deceleration;
            out.halfSize[j] = r.size0;
            out.angle0[j] = r.angle0;
            out.alpha0[j] = r.alpha0;
            out.colour[j] = r.colour;
            out.rise[j] = kind.rise;
            out.k[j] = kind.k;
            ++j;
        });
    };
    smokes(*e.smoke, TSmokeEmitter::FAST, p.smoke);
    smokes(*e.slowSmoke, TSmokeEmitter2::SLOW, p.slowSmoke);
    EachLive(e.splash->Pool(), [&](const Splash& r) {
        p.splashBirth.push_back(r.birth);
        p.splashAge.push_back(r.age);
    });
    EachLive(e.bubbles->Pool(), [&](const Bubble& r) {
        p.bubbleBirth.push_back(r.birth);
        p.bubbleEnd.push_back(r.end);
        p.bubbleSize.push_back(r.size);
        p.bubbleRate.push_back(r.wobbleRate);
        p.bubbleStart.push_back(r.start);
        p.bubblePosition.push_back(r.position);
    });
    EachLive(e.flames->Pool(), [&](const FlameRecord& r) {
        p.flameStart.push_back(r.m_StartTime);
        p.flameAge.push_back(r.m_Age);
        std::array<float, FLAME_PUFF_COUNT> births{};
        for (int32_t k = 0; k < FLAME_PUFF_COUNT; ++k)
            births[size_t(k)] = r.m_Puffs[k].m_Birth;
        p.puffBirth.push_back(births);
    });
    EachLive(e.fire->Pool(), [&](const FireRecord& r) {
        p.fireBirth.push_back(r.birth);
        p.fireEnd.push_back(r.end);
        p.fireAge.push_back(r.age);
        std::array<float, FIRE_SPARK_COUNT> births{};
        for (int32_t k = 0; k < FIRE_SPARK_COUNT; ++k)
            births[size_t(k)] = r.sparks[k].birth;
        p.fireSparkBirth.push_back(births);
    });
    EachLive(e.sparks->Pool(), [&](const SparkBurst& r) {
        p.burstBirth.push_back(r.birth);
        p.burstCount.push_back(r.count);
        std::array<Vec3, SparkBurst::MAX_SPARKS> start{}, velocity{};
        std::array<int32_t, SparkBurst::MAX_SPARKS> palette{};
        for (int32_t k = 0; k < r.count; ++k)
        {
            start[size_t(k)] = r.spark[k].start;
            velocity[size_t(k)] = r.spark[k].velocity;
            palette[size_t(k)] = r.spark[k].paletteOffset;
        }
        p.sparkStart.push_back(start);
        p.sparkVelocity.push_back(velocity);
        p.sparkPalette.push_back(palette);
    });
    p.sparkPosition.resize(p.burstBirth.size());
    p.sparkColour.resize(p.burstBirth.size());
    const auto quads = [&](const TQuadParticleList& list) {
        EachLive(list.Pool(), [&](const QuadParticle& r) {
            p.quadBirth.push_back(r.birth);
            p.quadEnd.push_back(r.end);
            p.quadSpin.push_back(r.spin);
            p.quadStart.push_back(r.start);
            p.quadVelocity.push_back(r.velocity);
        });
    };
    quads(*e.debris);
    quads(*e.projectiles);
    p.quadAngle.resize(p.quadBirth.size());
    p.quadPosition.resize(p.quadBirth.size());
    return p;
}

// The bubbles' wobble step, as the emitter takes it.
int32_t WobbleStep(float steps)
{
    if (!std::isfinite(steps))
        return 0;
    return int32_t(std::fmod(steps, 256.0f)) & 255;
}

void StepMisc(PlainSquares& s, float t)
{
    for (int32_t i = 0; i < s.n; ++i)
    {
        const float age = t - s.birth[i];
        if (age > TMiscParticles::LIFETIME)
            continue;
        Vec3 p = s.start[i] + s.velocity[i] * age;
        p.y -= kGravity * age * age * 0.5f;
        s.position[i] = p;
        Turned(s.halfSize[i] + s.halfSize[i] * age * 0.5f, s.angle0[i] + 60.0f * age, s.corners[i]);
    }
}

void StepSmoke(PlainSquares& s, float lifetime, float t)
{
    for (int32_t i = 0; i < s.n; ++i)
    {
        const float age = t - s.birth[i];
        if (age > lifetime)
            continue;
        const float f = age * s.k[i];
        Vec3 p = s.start[i] + s.velocity[i] * age + s.deceleration[i] * (age * age * 0.5f);
        p.y += s.rise[i] * age;
        s.position[i] = p;
        const float alpha = (1.0f - f) * float(s.alpha0[i]);
        const uint32_t a = alpha >= 1.0f ? uint32_t(std::fmin(std::round(alpha), 255.0f)) : 0u;
        s.colour[i] = (s.colour[i] & 0x00FFFFFFu) | (a << 24);
        Turned((2.0f * f + s.halfSize[i]) * 0.5f, s.angle0[i] + 120.0f * f, s.corners[i]);
    }
}

void StepPlain(PlainScene& p, float t)
{
    StepMisc(p.misc, t);
    StepSmoke(p.smoke, p.smokeLife, t);
    StepSmoke(p.slowSmoke, p.slowLife, t);
    for (size_t i = 0; i < p.splashBirth.size(); ++i)
    {
        const float age = t - p.splashBirth[i];
        if (age <= TSplashEmitter::LIFETIME)
            p.splashAge[i] = age;
    }
    for (size_t i = 0; i < p.bubbleBirth.size(); ++i)
    {
        if (t > p.bubbleEnd[i])
            continue;
        const float a = t - p.bubbleBirth[i];
        const int32_t w = WobbleStep(a * p.bubbleRate[i] * 128.0f);
        const Vec3& s = p.bubbleStart[i];
        const float r = p.bubbleSize[i];
        p.bubblePosition[i] = Vec3{s.x + r * g_pSinTable[w], s.y + TBubbleEmitter::RISE_SPEED * a, s.z + r * g_pCosTable[w]};
    }
    for (size_t i = 0; i < p.flameStart.size(); ++i)
    {
        p.flameAge[i] = t - p.flameStart[i];
        for (float& birth : p.puffBirth[i])
        {
            const float d = t - birth;
            if (d > 1.0f)
                birth += std::trunc(d);
            else if (d < 0.0f && p.flameAge[i] > 1.0f)
                birth += std::trunc(d) - 1.0f;
        }
    }
    for (size_t i = 0; i < p.fireBirth.size(); ++i)
    {
        p.fireAge[i] = t - p.fireBirth[i];
        const bool mayStart = t < p.fireEnd[i] - TFireEmitter::SPARK_LIFE && U() < TFireEmitter::START_CHANCE;
        bool started = false;
        for (float& birth : p.fireSparkBirth[i])
        {
            if (birth != FIRE_SPARK_FREE)
            {
                const float a = p.fireAge[i] + p.fireBirth[i] - birth;
                if (a < 0.0f || a > TFireEmitter::SPARK_LIFE)
                    birth = FIRE_SPARK_FREE;
            }
            if (birth == FIRE_SPARK_FREE && mayStart && !started)
            {
                birth = t;
                started = true;
            }
        }
    }
    for (size_t i = 0; i < p.burstBirth.size(); ++i)
    {
        const float g = t - p.burstBirth[i];
        if (g > TSparkEmitter::LIFETIME)
            continue;
        uint32_t alpha = 255;
        if (!(g < 0.75f))
        {
            const float fade = std::round(765.0f * (1.0f - g));
            alpha = fade >= 1.0f ? uint32_t(std::min(fade, 255.0f)) : 0u;
        }
        const float drop = kGravity * TSparkEmitter::GRAVITY_FACTOR * 0.5f * g * g;
        for (int32_t k = 0; k < p.burstCount[i]; ++k)
        {
            Vec3 at = p.sparkStart[i][size_t(k)] + p.sparkVelocity[i][size_t(k)] * g;
            at.y -= drop;
            p.sparkPosition[i][size_t(k)] = at;
            p.sparkColour[i][size_t(k)] =
                TSparkEmitter::PALETTE[p.sparkPalette[i][size_t(k)] + (rnd_Rand() & 3)] | alpha << 24;
        }
    }
    for (size_t i = 0; i < p.quadBirth.size(); ++i)
    {
        if (t < p.quadBirth[i] || t > p.quadEnd[i])
            continue;
        const float a = t - p.quadBirth[i];
        Vec3 at = p.quadStart[i] + p.quadVelocity[i] * a;
        at.y += 0.5f * -kGravity * a * a;
        p.quadPosition[i] = at;
        float angle = a * p.quadSpin[i];
        constexpr float TWO_PI = 6.283185307f;
        if (angle > TWO_PI)
            angle = angle - TWO_PI > TWO_PI ? std::fmod(angle, TWO_PI) : angle - TWO_PI;
        p.quadAngle[i] = std::isfinite(angle) ? angle : 0.0f;
    }
}

bool Same(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Whether the plain loops gave what the emitters gave at the same time: positions, corners and
// alphas (the sparks' flicker is drawn at random on both sides, so only its alpha is compared).
bool PlainMatches(const EmitterScene& e, const PlainScene& p)
{
    bool same = true;
    const auto squares = [&](const auto& pool, const PlainSquares& s) {
        int32_t i = 0;
        EachLive(pool, [&](const auto& r) {
            same = same && Same(r.position, s.position[size_t(i)]) &&
                   std::memcmp(r.corners, s.corners[size_t(i)].data(), sizeof r.corners) == 0 &&
                   r.colour == s.colour[size_t(i)];
            ++i;
        });
    };
    squares(e.misc->Pool(), p.misc);
    squares(e.smoke->Pool(), p.smoke);
    squares(e.slowSmoke->Pool(), p.slowSmoke);
    size_t i = 0;
    EachLive(e.splash->Pool(), [&](const Splash& r) { same = same && r.age == p.splashAge[i++]; });
    i = 0;
    EachLive(e.bubbles->Pool(), [&](const Bubble& r) { same = same && Same(r.position, p.bubblePosition[i++]); });
    i = 0;
    EachLive(e.flames->Pool(), [&](const FlameRecord& r) { same = same && r.m_Age == p.flameAge[i++]; });
    i = 0;
    EachLive(e.fire->Pool(), [&](const FireRecord& r) { same = same && r.age == p.fireAge[i++]; });
    i = 0;
    EachLive(e.sparks->Pool(), [&](const SparkBurst& r) {
        for (int32_t k = 0; k < r.count; ++k)
            same = same && Same(r.spark[k].position, p.sparkPosition[i][size_t(k)]) &&
                   (r.spark[k].colour >> 24) == (p.sparkColour[i][size_t(k)] >> 24);
        ++i;
    });
    i = 0;
    const auto quads = [&](const TQuadParticleList& list) {
        EachLive(list.Pool(), [&](const QuadParticle& r) {
            same = same && Same(r.position, p.quadPosition[i]) && r.angle == p.quadAngle[i];
            ++i;
        });
    };
    quads(*e.debris);
    quads(*e.projectiles);
    return same;
}

// The emitters' frame as quads, in the order they were sent.
std::vector<PlainQuad> CaptureQuads(EmitterScene& scene, BenchRender& render)
{
    std::vector<PlainQuad> quads;
    render.capture = &quads;
    scene.DrawAll();
    render.capture = nullptr;
    render.EndDraw();
    return quads;
}

void DrawPlain(TRender& render, const std::vector<PlainQuad>& quads)
{
    render.PushState();
    render.PushMatrices();
    const int32_t sortMode = render.GetSortMode();
    render.SetSortMode(1);
    Mat34 world;
    world.SetIdentity();
    const PlainQuad* last = nullptr;
    for (const PlainQuad& q : quads)
    {
        if (!last || q.texture != last->texture)
            render.SetTexture(q.texture);
        if (!last || q.state != last->state)
            render.SetState(q.state);
        if (!last || q.renderFlags != last->renderFlags)
            render.SetRenderFlags(q.renderFlags);
        if (!last || q.format != last->format)
            render.SetVertexFormat(q.format);
        world.pos = q.at;
        render.SetWorldMatrix(world);
        render.DrawPolygons(q.words, 1);
        last = &q;
    }
    render.PopMatrices();
    render.PopState();
    render.SetSortMode(sortMode);
}

// The scene and its renderer, made once for every benchmark of the program.
struct Bench
{
    BenchRender render;
    ScopedGlobal<TRender*> useRender{g_pRender, &render};
    ScopedGlobal<TReplayStream*> noReplay{g_pReplayStream, nullptr};
    EmitterScene scene;
    PlainScene plain = CopyScene(scene);
    std::vector<PlainQuad> quads = CaptureQuads(scene, render);
};

Bench* Ready(benchmark::State& state)
{
    static Bench* s_pBench = new Bench;
    static const bool s_bMatches = [] {
        StepPlain(s_pBench->plain, kTime);
        s_pBench->scene.UpdateAll(kTime);
        return PlainMatches(s_pBench->scene, s_pBench->plain);
    }();
    if (!s_pBench->scene.AtCapacity())
    {
        state.SkipWithError("a pool is not at capacity");
        return nullptr;
    }
    if (!s_bMatches)
    {
        state.SkipWithError("the plain loops do not give what the emitters give");
        return nullptr;
    }
    return s_pBench;
}

// The plain loops' step of the ten families' records, its results kept.
void StepPlainRecords(Bench& b)
{
    StepPlain(b.plain, kTime);
    benchmark::DoNotOptimize(b.plain.misc.position.data());
}

// Both sides in each iteration, timed apart so that they see the same machine load, `settle` run
// untimed after each: each side's mean time (counters `ownName` and "plain us") and "x plain", the
// first's over the plain one's.
template <class Own, class Plain, class Settle>
void TimeApart(benchmark::State& state, const char* ownName, Own&& own, Plain&& plain, Settle&& settle)
{
    double ownSeconds = 0.0, plainSeconds = 0.0;
    for (auto _ : state)
    {
        const double t0 = bench_ThreadSeconds();
        own();
        const double t1 = bench_ThreadSeconds();
        settle();
        const double t2 = bench_ThreadSeconds();
        plain();
        const double t3 = bench_ThreadSeconds();
        settle();
        ownSeconds += t1 - t0;
        plainSeconds += t3 - t2;
    }
    const double n = double(state.iterations());
    state.counters[ownName] = ownSeconds * 1e6 / n;
    state.counters["plain us"] = plainSeconds * 1e6 / n;
    state.counters["x plain"] = plainSeconds > 0.0 ? ownSeconds / plainSeconds : 0.0;
}
template <class Own, class Plain>
void TimeApart(benchmark::State& state, const char* ownName, Own&& own, Plain&& plain)
{
    TimeApart(state, ownName, own, plain, [] {});
}

// A frame's quads sent by `draw` each iteration; the sorted polygons are drawn out untimed.
template <class Draw>
void TimeDraws(benchmark::State& state, Bench& b, Draw&& draw)
{
    for (auto _ : state)
    {
        draw();
        state.PauseTiming();
        b.render.EndDraw();
        state.ResumeTiming();
    }
    state.counters["quads"] = double(b.quads.size());
    state.SetItemsProcessed(state.iterations() * int64_t(b.quads.size()));
}

// The allocations a frame since the count stood at `before`.
void SetAllocationCounter(benchmark::State& state, uint64_t before, int64_t frames)
{
    state.counters["allocs_per_frame"] = double(benchalloc::Count() - before) / double(frames ? frames : 1);
    state.SetLabel("goal allocs_per_frame 0");
}

// The records a step brings up to date: particles, splashes, bubbles, flames and their puffs, fires
// and their sparks, sparks, debris and projectiles.
constexpr int64_t kRecords = 128 * 3 + 32 + 64 + 48 * (1 + FLAME_PUFF_COUNT) + 48 * (1 + FIRE_SPARK_COUNT) +
                             20 * SparkBurst::MAX_SPARKS + 32 + 16;

void BM_EmitterSetStep(benchmark::State& state)
{
    Bench* b = Ready(state);
    if (!b)
        return;
    for (auto _ : state)
        b->scene.UpdateAll(kTime);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_EmitterSetStep)->Unit(benchmark::kMicrosecond);

void BM_PlainParticleLoop(benchmark::State& state)
{
    Bench* b = Ready(state);
    if (!b)
        return;
    for (auto _ : state)
        StepPlainRecords(*b);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlainParticleLoop)->Unit(benchmark::kMicrosecond);

void BM_EmitterSetStepVsPlain(benchmark::State& state)
{
    Bench* b = Ready(state);
    if (!b)
        return;
    TimeApart(state, "emitters us", [b] { b->scene.UpdateAll(kTime); }, [b] { StepPlainRecords(*b); });
    state.SetLabel("the emitters' time over the plain loops' (goal x plain <= 1.3)");
}
BENCHMARK(BM_EmitterSetStepVsPlain)->Unit(benchmark::kMicrosecond);

void BM_EmitterSetDraw(benchmark::State& state)
{
    Bench* b = Ready(state);
    if (!b)
        return;
    TimeDraws(state, *b, [b] { b->scene.DrawAll(); });
}
BENCHMARK(BM_EmitterSetDraw)->Unit(benchmark::kMicrosecond);

void BM_PlainQuadDraw(benchmark::State& state)
{
    Bench* b = Ready(state);
    if (!b)
        return;
    TimeDraws(state, *b, [b] { DrawPlain(b->render, b->quads); });
}
BENCHMARK(BM_PlainQuadDraw)->Unit(benchmark::kMicrosecond);

void BM_EmitterSetDrawVsPlain(benchmark::State& state)
{
    Bench* b = Ready(state);
    if (!b)
        return;
    TimeApart(
        state, "emitters us", [b] { b->scene.DrawAll(); }, [b] { DrawPlain(b->render, b->quads); },
        [b] { b->render.EndDraw(); });
    // The state applications of a frame on each side.
    const int64_t before = b->render.stateApplications;
    b->scene.DrawAll();
    b->render.EndDraw();
    const int64_t between = b->render.stateApplications;
    DrawPlain(b->render, b->quads);
    b->render.EndDraw();
    state.counters["emitters states"] = double(between - before);
    state.counters["plain states"] = double(b->render.stateApplications - between);
    state.SetLabel("the emitters' time over the plain loop's (goal x plain <= 1.2)");
}
BENCHMARK(BM_EmitterSetDrawVsPlain)->Unit(benchmark::kMicrosecond);

// A frame at capacity: a spawn into each full pool, then the Updates and the Draws, at one time, so
// that nothing dies and the pools stay full.
void BM_EmitterSetFrame(benchmark::State& state)
{
    Bench* b = Ready(state);
    if (!b)
        return;
    // A scene of its own: the spawns change the records the other benchmarks measure.
    EmitterScene scene;
    scene.levelTime = kTime;
    const uint64_t before = benchalloc::Count();
    int64_t frames = 0;
    for (auto _ : state)
    {
        scene.SpawnEach();
        scene.UpdateAll(kTime);
        scene.DrawAll();
        b->render.EndDraw();
        ++frames;
    }
    SetAllocationCounter(state, before, frames);
}
BENCHMARK(BM_EmitterSetFrame)->Unit(benchmark::kMicrosecond);

// --- the whole set -----------------------------------------------------------------------------------

// The level's set made by the level's own function over the demo's effect descriptions and models,
// the blast manager beside it, every family filled to capacity at the level time 0; nothing records.
class FullSetScene
{
public:
    static constexpr int32_t kExplosions = 92;
    static constexpr int32_t kShards = 128;
    static constexpr int32_t kMarks = TSkidMarks::MARK_COUNT;
    static constexpr int32_t kVents = 50;
    static constexpr int32_t kWaves = 2;

    FullSetScene()
    {
        for (const std::vector<TDemoFile>& files : {demo_BuildBlastFiles(), demo_BuildBloodFiles()})
            for (const TDemoFile& f : files)
                m_Dir.Write(f.path, std::string(f.bytes.begin(), f.bytes.end()));
        m_Dir.Write(kBottlePath, std::string(kBottle));
        MountAssetFolder(m_Dir.Path());
        g_pAssetMgr->StartSearchingAt("assets\\stuff", true);
        if (g_pSinTable[64] == 0.0f)
            BuildSineTable();
        rnd_Seed(11);
        kzGame::s_fLevelTime = 0.0f;
        emitters_CreateLevelSet(&kzGame::s_fLevelTime);
        kzGame::s_pBlastManager = new BlastManager();
        kzGame::s_pCurrentCamera = &m_Camera;

        complete = ExplodeAnimManager::s_pInstance && TShardEmitter::s_pInstance && g_pTyreMarkManager &&
                   SteamEmitterSet::s_pInstance && TEffectManager::s_pInstance && g_pLevelPickupSparkles &&
                   g_pBloodSplatterManager && g_pSplatterChunks && g_pBloodyChunks && TOilSpillEmitter::s_pInstance;
        if (complete)
        {
            m_pTen = std::make_unique<EmitterScene>(true);
            Fill();
        }
        kzGame::s_fLevelTime = kTime;
    }
    ~FullSetScene()
    {
        kzGame::s_pCurrentCamera = nullptr;
        m_pTen.reset();
        delete kzGame::s_pBlastManager;
        kzGame::s_pBlastManager = nullptr;
        emitters_DeleteLevelSet();
        AssetMgr_Destroy();
    }
    FullSetScene(const FullSetScene&) = delete;
    FullSetScene& operator=(const FullSetScene&) = delete;

    // Every object of the set is there.
    bool complete = false;

    // Every family at capacity, and the fronts still growing.
    bool AtCapacity() const
    {
        if (!complete || !m_pTen->AtCapacity())
            return false;
        int32_t slots = 0;
        for (int32_t i = 0; i < EFFECT_SLOT_COUNT; ++i)
            slots += TEffectManager::s_pInstance->Slot(i).type != EFFECT_NONE ? 1 : 0;
        int32_t growing = 0;
        for (int32_t i = 0; i < kzGame::s_pBlastManager->NumWaves(); ++i)
            growing += kzGame::s_pBlastManager->Wave(i)->done ? 0 : 1;
        return ExplodeAnimManager::s_pInstance->Pool().LiveCount() == kExplosions &&
               TShardEmitter::s_pInstance->ShardsInUse() == kShards && TSkidMarks::s_pInstance->GetCount() == kMarks &&
               SteamEmitterSet::s_pInstance->GetCount() == kVents && slots == EFFECT_SLOT_COUNT && growing == kWaves;
    }

    // One frame: fresh bolts into the full table (each taking the oldest slot and laying its arcs as it
    // grows), the fronts back at their centres, the game's steps and the draw.
    void Frame(BenchRender& render)
    {
        for (int32_t i = 0; i < 4; ++i)
            SpawnEffect(EFFECT_BOLT);
        for (int32_t i = 0; i < kzGame::s_pBlastManager->NumWaves(); ++i)
        {
            BlastWave& w = *kzGame::s_pBlastManager->Wave(i);
            w.radius = 0.0f;
            w.prevRadius = 0.0f;
            w.done = 0;
        }
        kzGame::StepEffects(kFrameDt);
        kzGame::StepExplosions(kFrameDt);
        kzGame::DrawEffects();
        render.EndDraw();
    }

private:
    static constexpr float kFrameDt = 0.02f;

    void Fill()
    {
        for (int32_t i = 0; i < kExplosions; ++i)
            ExplodeAnimManager::s_pInstance->AddExplosion(0.0f, Spot(), Vec3{0.0f, 0.5f, 0.0f}, 1.0f + U(), 0, false);
        // Octagons, each one group of six triangles that break into three to seven shards each, until
        // the pool is dry (a break needs its texture: the recording renderer loads none, so the scene
        // has its own).
        const Mat34 model = Identity();
        const float params[5] = {1.0f, 2.0f, 0.0f, 0.5f, 1.0f};
        while (TShardEmitter::s_pInstance->ShardsInUse() < kShards)
        {
            const Vec3 c = Spot();
            std::vector<uint32_t> octagon{8};
            for (int32_t k = 0; k < 8; ++k)
            {
                const float a = 0.785398f * float(k);
                const float u = std::cos(a), v = std::sin(a);
                for (const float w : {c.x + u, c.y + v, c.z, 0.5f + 0.5f * u, 0.5f + 0.5f * v})
                    octagon.push_back(Bits(w));
            }
            const int32_t before = TShardEmitter::s_pInstance->ShardsInUse();
            TShardEmitter::s_pInstance->ShatterPolygons(0x41, octagon.data(), params, model, Vec3{0.0f, 1.0f, 0.0f},
                                                        Vec3{0.0f, 0.0f, 0.0f}, &m_Glass, 1.0f);
            if (TShardEmitter::s_pInstance->ShardsInUse() == before)
                break;
        }
        // Marks apart from one another, so that none stretches another.
        for (int32_t i = 0; i < kMarks; ++i)
        {
            const Vec3 p = Spot();
            const Vec3 corners[4] = {p, p + Vec3{0.0f, 0.0f, -1.0f}, p + Vec3{0.3f, 0.0f, -1.0f}, p + Vec3{0.3f, 0.0f, 0.0f}};
            const uint32_t colours[4] = {0xC8141414u, 0xC8141414u, 0xC8141414u, 0xC8141414u};
            g_pTyreMarkManager->AddQuad(corners, colours, 1.0f);
        }
        for (int32_t i = 0; i < kVents; ++i)
        {
            Mat34 vent = Identity();
            vent.pos = Spot();
            SteamEmitterSet::s_pInstance->AddEmitter(vent, SteamEmitterSet::NODE_PUFFS, SteamEmitterSet::NODE_START_SIZE,
                                                     SteamEmitterSet::NODE_END_SIZE, SteamEmitterSet::NODE_SPEED,
                                                     SteamEmitterSet::NODE_INTERVAL, SteamEmitterSet::NODE_COLOUR,
                                                     SteamEmitterSet::NODE_ALPHA);
        }
        for (int32_t i = 0; i < EFFECT_SLOT_COUNT; ++i)
            SpawnEffect(i % EFFECT_TYPE_COUNT);
        for (int32_t i = 0; i < 32; ++i)
        {
            g_pLevelPickupSparkles->Emit(0.0f, Spot(), 0.8f, 1 + i % 10, 32);
            g_pBloodSplatterManager->Spawn(0.0f, 10.0f, Identity(Spot()), Vec3{0.0f, 2.0f, 0.0f}, Vec3{1.0f, 0.0f, 0.0f},
                                           0, i % 11);
            g_pSplatterChunks->Spawn(0.0f, 10.0f, Spot(), Vec3{0.0f, 1.0f, 0.0f}, 2.0f, 1.0f, 8);
            g_pBloodyChunks->Spawn(0.0f, 10.0f, Spot(), Vec3{0.0f, 1.0f, 0.0f}, 2.0f, 1.0f, 8);
        }
        for (int32_t i = 0; i < 64; ++i)
            TOilSpillEmitter::s_pInstance->Emit(0.0f, nullptr, Spot(), 0xFFFFFFFFu, 0xFF800000u, 0.5f, 0.2f, 1.0f);
        for (int32_t i = 0; i < kWaves; ++i)
            kzGame::s_pBlastManager->AddBlast(Spot() + Vec3{0.0f, 0.0f, -200.0f}, 40.0f);
    }

    static uint32_t Bits(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    static Mat34 Identity(const Vec3& at = Vec3{0.0f, 0.0f, 0.0f})
    {
        Mat34 m;
        m.SetIdentity();
        m.pos = at;
        return m;
    }
    void SpawnEffect(int32_t type)
    {
        const Vec3 a = Spot();
        TEffectManager::s_pInstance->Spawn(type, a, a + Vec3{10.0f * U() - 5.0f, 2.0f, 10.0f * U() - 5.0f});
    }

    TempDir m_Dir{"bench_effects_full"};
    TFrame m_Camera;
    TTextureRecord m_Glass{};
    std::unique_ptr<EmitterScene> m_pTen;
};

// The whole set at capacity; otherwise the benchmark is skipped, saying why.
bool FullSetReady(benchmark::State& state, const FullSetScene& scene)
{
    if (scene.AtCapacity())
        return true;
    state.SkipWithError(scene.complete ? "a family of the whole set is not at capacity"
                                       : "the level's set lacks one of its objects");
    return false;
}

void BM_FullSetFrame(benchmark::State& state)
{
    Bench* b = Ready(state);
    if (!b)
        return;
    FullSetScene scene;
    if (!FullSetReady(state, scene))
        return;
    const uint64_t before = benchalloc::Count();
    int64_t frames = 0;
    for (auto _ : state)
    {
        scene.Frame(b->render);
        ++frames;
    }
    SetAllocationCounter(state, before, frames);
}
BENCHMARK(BM_FullSetFrame)->Unit(benchmark::kMicrosecond);

// The frame of the whole set against plain work on plain arrays: the ten particle families' records
// brought to the frame's time by the plain loops above, and every quad the set's draw sent that frame
// (taken from its own draw) sent again from a plain array. The families of what a crash leaves have
// no plain copy of their steps, so the plain side does less than the set: "x plain" is an upper
// bound of the set's cost over plain code (goal <= 1.3).
void BM_FullSetPlainLoop(benchmark::State& state)
{
    Bench* b = Ready(state);
    if (!b)
        return;
    FullSetScene scene;
    if (!FullSetReady(state, scene))
        return;
    std::vector<PlainQuad> quads;
    b->render.capture = &quads;
    scene.Frame(b->render);
    b->render.capture = nullptr;
    TimeApart(
        state, "set us", [&] { scene.Frame(b->render); },
        [&] {
            StepPlainRecords(*b);
            DrawPlain(b->render, quads);
            b->render.EndDraw();
        });
    state.counters["quads"] = double(quads.size());
    state.SetLabel("the whole set's frame over the plain loops' (goal x plain <= 1.3)");
}
BENCHMARK(BM_FullSetPlainLoop)->Unit(benchmark::kMicrosecond);
}  // namespace
