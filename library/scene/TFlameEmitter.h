#pragma once
// The flame emitter, as the dynamics and the car see it. The effects' TFlameEmitter derives from it; the
// level's load creates the one object, and until then g_pFlameEmitter is null and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

// What a flame record draws: the animated flame sprite, and the puffs (kept moving only with this bit).
constexpr uint32_t FLAME_SPRITE = 0x1;
constexpr uint32_t FLAME_PUFFS = 0x2;
constexpr int32_t FLAME_PUFF_COUNT = 32;

// One lit puff of a flame: it rises from its birth for a second and is then born again.
struct FlamePuff
{
    float m_Birth;
    Vec3 m_Position;
    Vec3 m_Velocity;
};

// A flame that burns at a point: the flame emitter's own, or one a car or a pedestrian owns and the
// emitter brings up to date (UpdateFlame) and draws (DrawFlame). An owner may keep a state of its own
// in the colour word (a car's -1 when nothing burns); the emitter draws its low 24 bits. The links
// are the emitter pool's.
struct FlameRecord
{
    float m_StartTime;
    float m_EndTime;
    // World position of the flame's base.
    Vec3 m_Position;
    float m_Size;
    uint32_t m_Flags;
    int32_t m_Colour;
    FlamePuff m_Puffs[FLAME_PUFF_COUNT];
    // Time since the start at the last update.
    float m_Age;
    FlameRecord* next;
    FlameRecord* prev;
};

class TFlameEmitterBase
{
public:
    virtual ~TFlameEmitterBase() = default;

    // Starts a flame record (the owner's) at the emitter's clock, lasting the duration, at the
    // position, of the size, the colour's low 24 bits and the flags, its puffs at the position.
    virtual void InitFlame(FlameRecord* /*flame*/, const Vec3& /*position*/, float /*size*/, uint32_t /*colour*/,
                           uint32_t /*flags*/, float /*duration*/)
    {
    }
    // Brings the flame to the time, at the position the owner stored in it.
    virtual void UpdateFlame(FlameRecord* /*flame*/, float /*time*/) {}
    // Draws the flame as it stands.
    virtual void DrawFlame(const FlameRecord* /*flame*/) {}

    // A flame of the emitter's own, of the size, RGB colour and flags at the point, burning for
    // lifetime seconds (where a thrown bottle bursts: 1.0, 0x383838, 3 and 6.0).
    virtual void Spawn(const Vec3& point, float size, uint32_t colour, int32_t flags, float lifetime) = 0;
};

// The program's flame emitter; null when absent.
extern TFlameEmitterBase* g_pFlameEmitter;
