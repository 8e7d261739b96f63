/*
 * Passes each arrow given to g_pSplineArrows straight on to dbg_AddArrow, through one static
 * object with no data of its own, so installing or removing it only sets a pointer.
 */
#include "library/render/SplineDraw.h"

#include "library/math/TSplineArrows.h"
#include "library/render/DebugArrows.h"

namespace
{
// The paths' arrows go into the frame's debug-arrow queue.
class TQueuedSplineArrows final : public TSplineArrows
{
public:
    void AddArrow(const Vec3& position, const Vec3& direction, uint32_t colour, bool depthTested) override
    {
        dbg_AddArrow(position, direction, colour, depthTested);
    }
};
TQueuedSplineArrows s_QueuedArrows;
}  // namespace

void spline_UseDebugArrows()
{
    g_pSplineArrows = &s_QueuedArrows;
}

void spline_RemoveDebugArrows()
{
    g_pSplineArrows = nullptr;
}
