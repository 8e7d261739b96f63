#pragma once
// The explosion animations, as the dynamics sees them. The effects module creates the one manager;
// until then g_pExplodeAnimManager is null and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

class ExplodeAnimManager
{
public:
    virtual ~ExplodeAnimManager() = default;

    // A burst of the size centred on the point (a projectile's blast passes 5.0 and 1).
    virtual void SpawnBurst(const Vec3& centre, float size, int32_t flag) = 0;
    // An explosion drifting with the velocity (a car's rear burst).
    virtual void SpawnAt(const Vec3& /*position*/, const Vec3& /*velocity*/, float /*size*/) {}
    // A flame sprite of the kind (a car's exhaust passes scale 1.0 and kind 0).
    virtual void SpawnFlame(const Vec3& /*position*/, const Vec3& /*velocity*/, float /*scale*/, int32_t /*kind*/) {}
};

// The program's explosion animations; null when absent.
extern ExplodeAnimManager* g_pExplodeAnimManager;
