#pragma once
// The bubble emitter, as the dynamics sees it. The effects module creates the one object; until then
// g_pBubbleEmitter is null and callers test it first.
#include "library/math/MathTypes.h"

class TBubbleEmitter
{
public:
    virtual ~TBubbleEmitter() = default;

    // Bubbles at the point that rise until the surface height.
    virtual void Spawn(const Vec3& point, float surfaceHeight) = 0;
};

// The program's bubble emitter; null when absent.
extern TBubbleEmitter* g_pBubbleEmitter;
