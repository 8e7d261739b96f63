/*
 * Builds, publishes, counts and deletes the effect emitters of one level. emitters_CreateLevelSet
 * constructs the whole set before it sets the first global pointer, so a failure on the way leaves
 * no part of it behind; emitters_DeleteLevelSet takes the set down and is also the first step of
 * each creation. The counting functions only read the emitters, and the printing functions put
 * those counts on standard output, one line a family. A new emitter needs its place in the
 * construction, the publishing and the deletion alike.
 */
#include "effects/LevelEmitters.h"

#include <cstdio>
#include <memory>

#include "Core/game/GameLevel.h"
#include "effects/BloodSplatterManager.h"
#include "effects/ExplodeAnimManager.h"
#include "effects/SpawnSparkles.h"
#include "effects/SteamEmitterSet.h"
#include "effects/TBubbleEmitter.h"
#include "effects/TChunkEmitter.h"
#include "effects/TDebrisEmitter.h"
#include "effects/TEffectManager.h"
#include "effects/TFlameEmitter.h"
#include "effects/TOilSpillEmitter.h"
#include "effects/TPickupSparkleEmitter.h"
#include "effects/TQuadEmitter.h"
#include "effects/TShardEmitter.h"
#include "effects/TSkidMarks.h"
#include "effects/TSmokeEmitter.h"
#include "effects/TSparkEmitter.h"
#include "effects/TSplashEmitter.h"
#include "library/scene/TQuadEmitter.h"

// Each name is paired by index with an entry of the live array in emitters_CountLive, so both must
// keep one order: "projectiles" at 8 stands for TQuadEmitter, "misc" at 9 for TMiscParticles.
const char* const g_EmitterFamilyNames[EMITTER_FAMILY_COUNT] = {
    "smoke", "smoke2", "splash", "bubbles", "flames", "fire", "sparks", "debris", "projectiles", "misc"};

// Paired in the same way with emitters_CountWreckLive: "sparkles" at 1 is the pickup sparkles,
// "respawn" at 10 the points of kzGame::s_pSpawnSparkles, which this set neither creates nor
// deletes.
const char* const g_EmitterWreckFamilyNames[EMITTER_WRECK_FAMILY_COUNT] = {
    "tyremarks", "sparkles",   "explosions",     "effects",      "steam",  "spills",
    "shards",    "bloodparts", "splatterchunks", "bloodychunks", "respawn"};

// Owns its emitter: emitters_DeleteLevelSet deletes through this pointer, and no second one is set
// beside it.
TPickupSparkleEmitter* g_pLevelPickupSparkles = nullptr;

namespace
{
// Takes the pointer by reference so that the caller's own variable becomes null. It is cleared
// after the delete, so the destructor still runs with the pointer set; a null pointer is left as
// it is, which lets the set be deleted twice in a row.
template <class T>
void DeleteInstance(T*& instance)
{
    delete instance;
    instance = nullptr;
}

// The records of a live ring whose life, as `life` gives it (birth, end), holds the time.
template <class R, class F>
int32_t CountWithin(const TParticlePool<R>& pool, float time, F&& life)
{
    int32_t n = 0;
    const R* r = pool.Cursor();
    // The live count bounds the walk, since the links of a ring need not end in null; the null
    // test covers a pool that gives no cursor.
    for (int32_t i = 0; i < pool.LiveCount() && r; ++i, r = r->next)
    {
        float birth = 0.0f, end = 0.0f;
        life(*r, birth, end);
        // Both ends count: a life from 2 to 5 is alive at 2 and at 5.
        if (time >= birth && time <= end)
            ++n;
    }
    return n;
}

// For the families of one lifetime, by age, as their updates judge it.
template <class R>
int32_t CountAged(const TParticlePool<R>& pool, float time, float lifetime)
{
    int32_t n = 0;
    const R* r = pool.Cursor();
    for (int32_t i = 0; i < pool.LiveCount() && r; ++i, r = r->next)
    {
        const float age = time - r->birth;
        // A sub-explosion waits in its pool before its birth, so being in the pool is not enough:
        // born at 10 with a lifetime of 1.3, it counts at 10 and 11 but not at 9.95 or 11.4.
        if (age >= 0.0f && age <= lifetime)
            ++n;
    }
    return n;
}

// For the families that stay once made.
template <class R>
int32_t CountBorn(const TParticlePool<R>& pool, float time)
{
    int32_t n = 0;
    const R* r = pool.Cursor();
    for (int32_t i = 0; i < pool.LiveCount() && r; ++i, r = r->next)
        n += time >= r->birth ? 1 : 0;
    return n;
}

// An emitter that does not exist gives 0, so the counts can be asked for with no level set in
// place.
template <class T, class F>
int32_t CountOf(const T* emitter, F&& count)
{
    return emitter ? count(*emitter) : 0;
}
}  // namespace

void emitters_CountLive(float time, TEmitterFamilyCount (&out)[EMITTER_FAMILY_COUNT])
{
    // Generic, so that it serves pools of different record types, as long as the record has fields
    // named birth and end.
    const auto byEnds = [time](const auto& pool) {
        return CountWithin(pool, time, [](const auto& r, float& birth, float& end) {
            birth = r.birth;
            end = r.end;
        });
    };
    const int32_t live[EMITTER_FAMILY_COUNT] = {
        CountOf(TSmokeEmitter::s_pInstance,
                [&](const TSmokeEmitter& e) { return CountAged(e.Pool(), time, TSmokeEmitter::FAST.lifetime); }),
        CountOf(TSmokeEmitter2::s_pInstance,
                [&](const TSmokeEmitter2& e) { return CountAged(e.Pool(), time, TSmokeEmitter2::SLOW.lifetime); }),
        CountOf(TSplashEmitter::s_pInstance,
                [&](const TSplashEmitter& e) { return CountAged(e.Pool(), time, TSplashEmitter::LIFETIME); }),
        CountOf(TBubbleEmitter::s_pInstance, [&](const TBubbleEmitter& e) { return byEnds(e.Pool()); }),
        CountOf(TFlameEmitter::s_pInstance,
                [&](const TFlameEmitter& e) {
                    // The flame record names its two times differently, so byEnds would not
                    // compile for it.
                    return CountWithin(e.Pool(), time, [](const FlameRecord& f, float& birth, float& end) {
                        birth = f.m_StartTime;
                        end = f.m_EndTime;
                    });
                }),
        CountOf(TFireEmitter::s_pInstance, [&](const TFireEmitter& e) { return byEnds(e.Pool()); }),
        CountOf(TSparkEmitter::s_pInstance,
                [&](const TSparkEmitter& e) { return CountAged(e.Pool(), time, TSparkEmitter::LIFETIME); }),
        CountOf(TDebrisEmitter::s_pInstance, [&](const TDebrisEmitter& e) { return byEnds(e.Pool()); }),
        CountOf(TQuadEmitter::s_pInstance, [&](const TQuadEmitter& e) { return byEnds(e.Pool()); }),
        CountOf(TMiscParticles::s_pInstance,
                [&](const TMiscParticles& e) { return CountAged(e.Pool(), time, TMiscParticles::LIFETIME); }),
    };
    for (int32_t i = 0; i < EMITTER_FAMILY_COUNT; ++i)
        out[i] = {g_EmitterFamilyNames[i], live[i]};
}

void emitters_PrintLive(const char* pass, float time)
{
    TEmitterFamilyCount counts[EMITTER_FAMILY_COUNT];
    emitters_CountLive(time, counts);
    for (const TEmitterFamilyCount& c : counts)
        std::printf("effects: %s %s live=%d\n", pass, c.family, int(c.live));
    // Redirected output is usually buffered; flushing brings the lines out even if the program
    // stops abruptly later.
    std::fflush(stdout);
}

// Not every family goes by the given time: tyre marks, effects, steam, shards and respawn points
// report what they hold now, whatever time is passed, while the others are judged at that time.
void emitters_CountWreckLive(float time, TEmitterFamilyCount (&out)[EMITTER_WRECK_FAMILY_COUNT])
{
    const auto byEnds = [time](const auto& pool) {
        return CountWithin(pool, time, [](const auto& r, float& birth, float& end) {
            birth = r.birth;
            end = r.end;
        });
    };
    const int32_t live[EMITTER_WRECK_FAMILY_COUNT] = {
        CountOf(TSkidMarks::s_pInstance, [](const TSkidMarks& e) { return e.GetCount(); }),
        CountOf(g_pLevelPickupSparkles, [&](const TPickupSparkleEmitter& e) { return byEnds(e.Pool()); }),
        CountOf(ExplodeAnimManager::s_pInstance,
                [&](const ExplodeAnimManager& e) { return CountAged(e.Pool(), time, e.Lifetime()); }),
        CountOf(TEffectManager::s_pInstance,
                [](const TEffectManager& e) {
                    int32_t n = 0;
                    for (int32_t i = 0; i < EFFECT_SLOT_COUNT; ++i)
                        n += e.Slot(i).type != EFFECT_NONE ? 1 : 0;
                    return n;
                }),
        CountOf(SteamEmitterSet::s_pInstance,
                [](const SteamEmitterSet& e) {
                    int32_t n = 0;
                    for (int32_t i = 0; i < e.GetCount(); ++i)
                    {
                        const SteamEmitter& vent = e.GetEmitter(i);
                        // Puffs with a negative age are left out: ages of -0.2, 0 and 1.5 add 2.
                        for (int32_t p = 0; p < vent.puffCount; ++p)
                            n += vent.puffs[size_t(p)].age >= 0.0f ? 1 : 0;
                    }
                    return n;
                }),
        // Spills stay once laid: every pool born by the time.
        CountOf(TOilSpillEmitter::s_pInstance, [&](const TOilSpillEmitter& e) { return CountBorn(e.Pool(), time); }),
        CountOf(TShardEmitter::s_pInstance, [](const TShardEmitter& e) { return e.ShardsInUse(); }),
        CountOf(g_pBloodSplatterManager, [&](const BloodSplatterManager& e) { return byEnds(e.Pool()); }),
        CountOf(g_pSplatterChunks, [&](const TChunkEmitter& e) { return byEnds(e.Bursts()); }),
        CountOf(g_pBloodyChunks, [&](const TChunkEmitter& e) { return byEnds(e.Bursts()); }),
        CountOf(kzGame::s_pSpawnSparkles,
                [](const SpawnSparkles& e) { return int32_t(e.Points().size()); }),
    };
    for (int32_t i = 0; i < EMITTER_WRECK_FAMILY_COUNT; ++i)
        out[i] = {g_EmitterWreckFamilyNames[i], live[i]};
}

void emitters_PrintWreckLive(const char* pass, float time)
{
    TEmitterFamilyCount counts[EMITTER_WRECK_FAMILY_COUNT];
    emitters_CountWreckLive(time, counts);
    for (const TEmitterFamilyCount& c : counts)
        std::printf("effects: %s %s live=%d\n", pass, c.family, int(c.live));
    std::fflush(stdout);
}

void emitters_CreateLevelSet(const float* levelTime, const char* pedType)
{
    // Nothing is carried over from a set made before; a set half made is given back whole when a
    // later object fails.
    emitters_DeleteLevelSet();
    // Local owners hold the objects until all of them exist: when a constructor throws, the
    // globals stay null, as the call above left them. For the same reason no constructor here can
    // reach another object of the set through its global pointer.
    auto marks = std::make_unique<TSkidMarks>();
    auto smoke = std::make_unique<TSmokeEmitter>(128);
    auto slowSmoke = std::make_unique<TSmokeEmitter2>(128);
    auto splash = std::make_unique<TSplashEmitter>(levelTime, 32);
    auto bubbles = std::make_unique<TBubbleEmitter>(levelTime, 64);
    auto flames = std::make_unique<TFlameEmitter>(levelTime, 48);
    auto fire = std::make_unique<TFireEmitter>(levelTime, 48);
    auto sparks = std::make_unique<TSparkEmitter>(20);
    auto pickupSparkles = std::make_unique<TPickupSparkleEmitter>(levelTime, 32);
    auto explosions = std::make_unique<ExplodeAnimManager>(92, "ExplodeAnim.txt");
    auto effects = std::make_unique<TEffectManager>();
    auto debris = std::make_unique<TDebrisEmitter>(levelTime, "Debris", 32);
    auto steam = std::make_unique<SteamEmitterSet>("FlaresFx", 50);
    char bloodSpill[64];
    // Without a pedestrian type the name is Human_Blood_Spill, with no file extension, unlike the
    // two names further down. snprintf cuts a longer name at 63 characters and still ends it with
    // a null.
    std::snprintf(bloodSpill, sizeof bloodSpill, "%s_Blood_Spill", pedType ? pedType : "Human");
    auto spills = std::make_unique<TOilSpillEmitter>(64, bloodSpill);
    auto projectiles = std::make_unique<TQuadEmitter>(levelTime, 16);
    auto shards = std::make_unique<TShardEmitter>(levelTime, 128);
    // The pedestrians' blood: the flying parts' drops and the splatter chunks share one description.
    const char* kind = pedType != nullptr ? pedType : "Human";
    char splatterName[64], chunksName[64];
    std::snprintf(splatterName, sizeof splatterName, "%s_BloodSplatter.txt", kind);
    std::snprintf(chunksName, sizeof chunksName, "%s_BloodyChunks.txt", kind);
    auto bodyParts = std::make_unique<BloodSplatterManager>(splatterName, levelTime, 32);
    auto splatterChunks = std::make_unique<TChunkEmitter>(splatterName, levelTime, 32, 256);
    auto bloodyChunks = std::make_unique<TChunkEmitter>(chunksName, levelTime, 32, 256);
    auto misc = std::make_unique<TMiscParticles>(128);

    // From here on nothing is constructed: release only hands the raw pointer over. Each
    // s_pInstance owns its object, and a g_p pointer set from it on the next line is a second way
    // to the same object, not to be deleted itself. The three blood emitters and the pickup
    // sparkles have a single pointer, which is the owner.
    TSkidMarks::s_pInstance = marks.release();
    g_pTyreMarkManager = TSkidMarks::s_pInstance;
    g_pLevelPickupSparkles = pickupSparkles.release();
    SteamEmitterSet::s_pInstance = steam.release();
    TOilSpillEmitter::s_pInstance = spills.release();
    g_pOilSpillEmitter = TOilSpillEmitter::s_pInstance;
    TShardEmitter::s_pInstance = shards.release();
    g_pShardEmitter = TShardEmitter::s_pInstance;
    TSplashEmitter::s_pInstance = splash.release();
    g_pSplashEmitter = TSplashEmitter::s_pInstance;
    TBubbleEmitter::s_pInstance = bubbles.release();
    g_pBubbleEmitter = TBubbleEmitter::s_pInstance;
    TSparkEmitter::s_pInstance = sparks.release();
    g_pSparkEmitter = TSparkEmitter::s_pInstance;
    TEffectManager::s_pInstance = effects.release();
    TDebrisEmitter::s_pInstance = debris.release();
    TQuadEmitter::s_pInstance = projectiles.release();
    g_pPedWeaponEmitter = TQuadEmitter::s_pInstance;
    TSmokeEmitter::s_pInstance = smoke.release();
    g_pSmokeEmitter = TSmokeEmitter::s_pInstance;
    TSmokeEmitter2::s_pInstance = slowSmoke.release();
    g_pSmokeEmitter2 = TSmokeEmitter2::s_pInstance;
    TFlameEmitter::s_pInstance = flames.release();
    g_pFlameEmitter = TFlameEmitter::s_pInstance;
    TFireEmitter::s_pInstance = fire.release();
    TMiscParticles::s_pInstance = misc.release();
    g_pParticleEmitter = TMiscParticles::s_pInstance;
    ExplodeAnimManager::s_pInstance = explosions.release();
    g_pExplodeAnimManager = ExplodeAnimManager::s_pInstance;
    g_pBloodSplatterManager = bodyParts.release();
    g_pSplatterChunks = splatterChunks.release();
    g_pBloodyChunks = bloodyChunks.release();
}

// Call it while g_pRender still exists: ExplodeAnimManager's destructor, for one, releases its
// texture only through it.
void emitters_DeleteLevelSet()
{
    // The second pointers are cleared first, so that no destructor below can reach a deleted
    // emitter through one of them. The list must match those set in emitters_CreateLevelSet; one
    // left out would dangle once its object is gone.
    g_pExplodeAnimManager = nullptr;
    g_pTyreMarkManager = nullptr;
    g_pOilSpillEmitter = nullptr;
    g_pShardEmitter = nullptr;
    g_pPedWeaponEmitter = nullptr;
    g_pSmokeEmitter = nullptr;
    g_pSmokeEmitter2 = nullptr;
    g_pFlameEmitter = nullptr;
    g_pParticleEmitter = nullptr;
    g_pBubbleEmitter = nullptr;
    g_pSplashEmitter = nullptr;
    g_pSparkEmitter = nullptr;
    // The objects go through their owning pointers, each null straight after its delete, so later
    // destructors in this list find null for the emitters already gone.
    DeleteInstance(TQuadEmitter::s_pInstance);
    DeleteInstance(TSkidMarks::s_pInstance);
    DeleteInstance(TOilSpillEmitter::s_pInstance);
    DeleteInstance(TFlameEmitter::s_pInstance);
    DeleteInstance(TFireEmitter::s_pInstance);
    DeleteInstance(TBubbleEmitter::s_pInstance);
    DeleteInstance(TSplashEmitter::s_pInstance);
    DeleteInstance(TSmokeEmitter::s_pInstance);
    DeleteInstance(TSmokeEmitter2::s_pInstance);
    DeleteInstance(TSparkEmitter::s_pInstance);
    DeleteInstance(g_pLevelPickupSparkles);
    DeleteInstance(ExplodeAnimManager::s_pInstance);
    DeleteInstance(TDebrisEmitter::s_pInstance);
    DeleteInstance(SteamEmitterSet::s_pInstance);
    DeleteInstance(TEffectManager::s_pInstance);
    DeleteInstance(TShardEmitter::s_pInstance);
    DeleteInstance(g_pBloodSplatterManager);
    DeleteInstance(g_pSplatterChunks);
    DeleteInstance(g_pBloodyChunks);
    DeleteInstance(TMiscParticles::s_pInstance);
}
