#pragma once
// The flame emitter, as the dynamics and the car see it. The effects' TFlameEmitter derives from it; the
// level's load creates the one object, and until then g_pFlameEmitter is null and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

// A flame that burns at a point for as long as its owner keeps it (a car's fire nodes and bottle
// flames). The owner fills the record; the emitter keeps its look up to date and draws it. The colour
// word is the owner's state of the flame: -1 when nothing burns.
struct TFlame
{
    int32_t m_Colour;
    float m_StartTime;
    float m_EndTime;
    // World position.
    Vec3 m_Position;
    uint8_t m_bDark;
    float m_Age;
};

class TFlameEmitterBase
{
public:
    virtual ~TFlameEmitterBase() = default;

    // A flame record the owner has just started at its position, of the size and lifetime.
    virtual void InitFlame(TFlame* /*flame*/, float /*size*/, float /*lifetime*/) {}
    // Brings the flame to the game time, at the position the owner stored in it.
    virtual void AdvanceFlame(TFlame* /*flame*/, float /*gameTime*/) {}
    // Draws the flame at its world position.
    virtual void DrawFlame(const TFlame* /*flame*/) {}

    // count flames of the size and RGB colour at the point, burning for lifetime seconds (a thrown
    // bottle passes 1.0, 0x383838, 3 and 6.0).
    virtual void Spawn(const Vec3& point, float size, uint32_t colour, int32_t count, float lifetime) = 0;
};

// The program's flame emitter; null when absent.
extern TFlameEmitterBase* g_pFlameEmitter;
