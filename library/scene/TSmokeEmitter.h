#pragma once
// The smoke emitters, as the scene, prop and car code see them. The effects' TSmokeEmitter and
// TSmokeEmitter2 derive from it; the level's load creates one of each, and until then both globals are
// null and callers test them first.
#include <cstdint>

#include "library/math/MathTypes.h"

class TSmokeEmitterBase
{
public:
    virtual ~TSmokeEmitterBase() = default;

    // Emits one smoke particle at the position with the velocity, stamped with the replay stream's
    // current time. The emitter refuses a velocity or size that is not finite and thins the particles
    // out on the software renderer.
    virtual void Spawn(const Vec3* position, const Vec3* velocity, float size, uint32_t colour) = 0;
};

// The program's smoke emitter; null when the level has none.
extern TSmokeEmitterBase* g_pSmokeEmitter;
// The second smoke emitter, of the dust the wheels raise; null when absent.
extern TSmokeEmitterBase* g_pSmokeEmitter2;
