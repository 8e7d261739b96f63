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
};

// The program's explosion animations; null when absent.
extern ExplodeAnimManager* g_pExplodeAnimManager;
