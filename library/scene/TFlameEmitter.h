#pragma once
// The flame emitter, as the dynamics sees it. The effects module creates the one object; until then
// g_pFlameEmitter is null and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

class TFlameEmitter
{
public:
    virtual ~TFlameEmitter() = default;

    // count flames of the size and RGB colour at the point, burning for lifetime seconds (a thrown
    // bottle passes 1.0, 0x383838, 3 and 6.0).
    virtual void Spawn(const Vec3& point, float size, uint32_t colour, int32_t count, float lifetime) = 0;
};

// The program's flame emitter; null when absent.
extern TFlameEmitter* g_pFlameEmitter;
