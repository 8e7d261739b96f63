#pragma once
// The renderer the drawing fuzz targets draw through: small, keeping no polygons, since all that is
// asked of a drawing is that it ends and stays in bounds. Made once, for the life of the process.
#include "library/scene/THierarchy.h"
#include "tests/common/RecordingRender.h"

namespace fuzz
{
inline RecordingRender* QuietRender()
{
    static RecordingRender* s_pRender = [] {
        auto* render = new RecordingRender();
        render->Initialize(64, 48, 32);
        render->keepPolygons = false;
        return render;
    }();
    return s_pRender;
}

// The same renderer, installed as the hierarchies' own.
inline RecordingRender* HierarchyRender()
{
    static RecordingRender* s_pRender = [] {
        RecordingRender* render = QuietRender();
        hie_SetRender(render);
        return render;
    }();
    return s_pRender;
}
}  // namespace fuzz
