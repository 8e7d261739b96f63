#pragma once
// The water splash emitter, as the dynamics sees it. The effects' TSplashEmitter derives from it; the
// level's load creates the one object, and until then g_pSplashEmitter is null and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

class TSplashEmitterBase
{
public:
    virtual ~TSplashEmitterBase() = default;

    // A splash at the point where a body crossed the water's surface: entering 1 when it went in,
    // 0 when it came out.
    virtual void Spawn(const Vec3& point, float size, int32_t entering) = 0;
};

// The program's splash emitter; null when absent.
extern TSplashEmitterBase* g_pSplashEmitter;
