#pragma once
// The smoke emitter, as the scene and prop code see it. The effects module creates the one object
// when a level has smoke; until then g_pSmokeEmitter is null and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

class TSmokeEmitter
{
public:
    virtual ~TSmokeEmitter() = default;

    // Emits one smoke particle at the position with the velocity, stamped with the replay stream's
    // current time. The emitter refuses a position that is not finite and thins the particles out in
    // reduced-detail mode.
    virtual void Spawn(const Vec3* position, const Vec3* velocity, float size, uint32_t colour) = 0;
};

// The program's smoke emitter; null when the level has none.
extern TSmokeEmitter* g_pSmokeEmitter;
// The second smoke emitter, of the dust the wheels raise; null when absent.
extern TSmokeEmitter* g_pSmokeEmitter2;
