#pragma once
// A recording renderer of 640 by 480 that is both the renderer and the one the hierarchies draw
// through for its life, so that a test reads back the polygons a model leaves in view.
#include "library/scene/THierarchy.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"

class ScopedHierarchyRender : public RecordingRender
{
public:
    ScopedHierarchyRender()
    {
        Initialize(640, 480, 32);
        hie_SetRender(this);
    }
    ~ScopedHierarchyRender() override { hie_SetRender(nullptr); }
    ScopedHierarchyRender(const ScopedHierarchyRender&) = delete;
    ScopedHierarchyRender& operator=(const ScopedHierarchyRender&) = delete;

private:
    ScopedGlobal<TRender*> m_UseRender{g_pRender, this};
};
