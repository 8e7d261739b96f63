#pragma once
// The level's emitter set: the particle emitters a level owns from its load to its close, each in its
// class's static pointer and, where the engine calls it, in the engine's global. The level load, the
// viewer's scenes and the tests make and delete the set through this pair, so that all of them get
// the same objects in the same orders.
//
// Made in this order (the objects of other modules listed for their places): tyre marks, smoke, slow
// smoke, splash, bubbles, flames, fire, sparks, pickup sparkles, explosion animations, effect manager,
// debris, steam set, spills, projectiles, shards, blood splatter manager, blood-splatter chunks, bloody
// chunks, misc particles; the pointers are set once the last one exists. Deleted in this order:
// projectiles, tyre marks, spills, flames, fire, bubbles, splash, smoke, slow smoke, sparks, pickup
// sparkles, explosion animations, debris, steam set, effect manager, shards, blood splatter manager,
// blood-splatter chunks, bloody chunks, misc particles; every pointer is null afterwards.
//
// The caller starts the asset searches in "assets\stuff" first, where the emitters' textures are.
#include <cstdint>

class TPickupSparkleEmitter;

// levelTime: the clock the emitters that keep one read (the game's level time); it outlives the set.
// pedType: the game's PED_TYPE ("Human", "Zombie" or "Alien"), whose blood the spills, the flying
// body parts and the chunk bursts are drawn with.
void emitters_CreateLevelSet(const float* levelTime, const char* pedType = "Human");
void emitters_DeleteLevelSet();

// The set's pickup sparkles, which the power-ups spawn into (the class keeps no instance pointer of
// its own); null without a set.
extern TPickupSparkleEmitter* g_pLevelPickupSparkles;

// The set's families as the counts name them, in the order they are listed.
constexpr int32_t EMITTER_FAMILY_COUNT = 10;
extern const char* const g_EmitterFamilyNames[EMITTER_FAMILY_COUNT];

struct TEmitterFamilyCount
{
    const char* family;
    int32_t live;
};

// Each family's records within their life at the time (spark bursts, not sparks; the flames of the
// emitter's own pool, not those cars and pedestrians own); 0 for a family the set lacks.
void emitters_CountLive(float time, TEmitterFamilyCount (&out)[EMITTER_FAMILY_COUNT]);
// Those counts on standard output, a line each: "effects: <pass> <family> live=<n>".
void emitters_PrintLive(const char* pass, float time);

// What a crash leaves, as the counts name it: tyre marks, pickup sparkles, explosions, line effects,
// steam, spills, shards, flying body parts, blood-splatter chunks, bloody chunks, respawn sparkles.
constexpr int32_t EMITTER_WRECK_FAMILY_COUNT = 11;
extern const char* const g_EmitterWreckFamilyNames[EMITTER_WRECK_FAMILY_COUNT];

// Their records in use at the time: marks laid, sparkle bursts, explosions and chunk bursts within
// their life, effect slots taken, steam puffs started, spills born, shards in groups, body parts in
// flight and the respawn points; 0 for a family the level lacks.
void emitters_CountWreckLive(float time, TEmitterFamilyCount (&out)[EMITTER_WRECK_FAMILY_COUNT]);
void emitters_PrintWreckLive(const char* pass, float time);
