#pragma once
// The spark emitter, as the car sees it. The effects' TSparkEmitter derives from it; the level's load
// creates the one object, and until then g_pSparkEmitter is null and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

class TSparkEmitterBase
{
public:
    virtual ~TSparkEmitterBase() = default;

    // A burst of about count sparks (at most ten) thrown from the point along the direction, spread along
    // the spread axis; kind 1 throws them blue, any other kind yellow. The car passes the velocity at its
    // hit as the spread axis, the hit's normal as the direction and the surface's sparkiness as the count.
    virtual void Spawn(const Vec3& position, const Vec3& spreadAxis, const Vec3& direction, float count, float size,
                       int32_t kind) = 0;
};

// The program's spark emitter; null when absent.
extern TSparkEmitterBase* g_pSparkEmitter;
