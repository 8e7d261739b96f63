#pragma once
// Where the Bezier paths' debug drawing goes. The debug-arrow queue belongs to the renderer, above
// this library, so the start-up installs an object that forwards to it; while g_pSplineArrows is
// null SplineBezier::DrawDebug draws nothing.
#include <cstdint>

#include "library/math/MathTypes.h"

class TSplineArrows
{
public:
    virtual ~TSplineArrows() = default;

    // One arrow for the current frame, from position to position + direction (colour packed ARGB).
    virtual void AddArrow(const Vec3& position, const Vec3& direction, uint32_t colour, bool depthTested) = 0;
};

// The paths' debug arrows; null while no queue is installed.
extern TSplineArrows* g_pSplineArrows;
