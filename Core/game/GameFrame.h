#pragma once
// The in-game frame: the sky, the level's static meshes and every kind of level object, the
// full-screen underwater and warp effects, the overlays, the head-up display and the console.
// kzGame::Render calls kzGame::RenderInGame in the in-game states.
//
// The lens flare, the weather, the effect families of the game, the radar, the chat display, the
// replay viewer, the head-up display, its message layers and the network log page are drawn directly.
#include <cstdint>

#include "library/math/MathTypes.h"

class PedManager;
class Mission;
class PowerupManager;
class HumanDriver;

// The effect families in their draw order.
enum TEffectFamily : int32_t
{
    EFFECT_SHARDS,
    EFFECT_TYRE_MARKS,
    EFFECT_EXPLODE_ANIMS,
    EFFECT_SPARKS,
    EFFECT_SMOKE,
    EFFECT_SMOKE2,
    EFFECT_MISC_PARTICLES,
    EFFECT_SPLASHES,
    EFFECT_BUBBLES,
    EFFECT_FLAMES,
    EFFECT_FIRE,
    EFFECT_PICKUP_SPARKLES,
    EFFECT_SPILLS,
    EFFECT_DEBRIS,
    EFFECT_STEAM,
    EFFECT_MANAGER,
    EFFECT_BLOOD_SPLATTER,
    EFFECT_SPLATTER_CHUNKS,
    EFFECT_BLOODY_CHUNKS,
    EFFECT_WEATHER,
    EFFECT_QUADS,
    EFFECT_FAMILY_COUNT
};

namespace kzGame
{
constexpr float SKY_FAR_PLANE = 6000.0f;

// Debug display switches (console commands): collision shapes in place of the static meshes and
// the props, the occluders, the special volumes.
inline uint8_t s_bStaticCollisionView = 0;
inline uint8_t s_bOccluderView = 0;
inline uint8_t s_bSpecialVolumeView = 0;
// The power-up placement editor runs.
inline uint8_t s_bPowerupEditor = 0;

// The full-screen effects of the current frame and their running times in seconds.
inline float s_fSkyFarPlane = SKY_FAR_PLANE;
inline uint8_t s_bUnderwater = 0;
inline float s_fUnderwaterClock = 0.0f;
inline uint8_t s_bWarp = 0;
inline float s_fWarpClock = 0.0f;

// The in-game frame, between the render's frame begin and its timers.
void RenderInGame();
void DrawSky();
void DrawStatics();
void DrawEffects();
void DrawOverlays();
void DrawLocalCar();
void UpdateUnderwater();
void DrawUnderwater();
void UpdateWarp();
void DrawWarp();

// The triangle wave of period 2 the underwater tint pulses by: 0 at even x, 1 at odd x.
float TriangleWave(float x);
}  // namespace kzGame
