#pragma once
// The bubble emitter, as the dynamics sees it. The effects' TBubbleEmitter derives from it; the level's
// load creates the one object, and until then g_pBubbleEmitter is null and callers test it first.
#include "library/math/MathTypes.h"

class TBubbleEmitterBase
{
public:
    virtual ~TBubbleEmitterBase() = default;

    // Bubbles at the point that rise until the surface height.
    virtual void Spawn(const Vec3& point, float surfaceHeight) = 0;
};

// The program's bubble emitter; null when absent.
extern TBubbleEmitterBase* g_pBubbleEmitter;
