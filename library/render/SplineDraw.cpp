#include "library/render/SplineDraw.h"

#include "library/math/SplineBezier.h"
#include "library/render/DebugArrows.h"

void spline_UseDebugArrows()
{
    SplineBezier::s_pfnAddArrow = dbg_AddArrow;
}
