#pragma once
// The explosion animations, as the car, the dynamics and the props see them. The effects' own
// ExplodeAnimManager derives from it; the level's load creates it, and until then
// g_pExplodeAnimManager is null and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

class ExplodeAnimManagerBase
{
public:
    virtual ~ExplodeAnimManagerBase() = default;

    // An explosion of half the size near the point (offset sideways and up in proportion to the
    // size), with three to six sub-explosions; sound non-zero plays the explosion sample there.
    virtual void SpawnBurst(const Vec3& position, float size, int32_t sound) = 0;
    // An explosion of half the size exactly at the point, drifting with the velocity, without
    // sub-explosions; what stands within 2 of it catches fire.
    virtual void SpawnAt(const Vec3& position, const Vec3& velocity, float size, int32_t sound) = 0;
};

// The program's explosion animations; null when absent.
extern ExplodeAnimManagerBase* g_pExplodeAnimManager;
