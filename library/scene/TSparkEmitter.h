#pragma once
// The spark emitter, as the car sees it. The effects' TSparkEmitter derives from it; the level's load
// creates the one object, and until then g_pSparkEmitter is null and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

class TSparkEmitterBase
{
public:
    virtual ~TSparkEmitterBase() = default;

    // Sparks thrown from the point along the velocity, off a surface of the normal; sparkiness is the
    // surface's.
    virtual void Spawn(const Vec3& position, const Vec3& velocity, const Vec3& normal, float sparkiness, float size,
                       int32_t flag) = 0;
};

// The program's spark emitter; null when absent.
extern TSparkEmitterBase* g_pSparkEmitter;
