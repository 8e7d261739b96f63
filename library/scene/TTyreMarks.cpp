// Null until the effects build them, so the car links without them.
#include "library/scene/TTyreMarks.h"

TSkidMarksBase* g_pTyreMarkManager = nullptr;
TOilSpillEmitterBase* g_pOilSpillEmitter = nullptr;

void TSkidMarksBase::AddQuad(const Vec3 corners[4], const uint32_t colours[4], float intensity)
{
    SkidQuad q;
    q.vertexCount = 4;
    for (int i = 0; i < 4; ++i)
        q.corner[i] = SkidVertex{corners[i], colours[i], 0.0f, 0.0f};
    AddMark(q, intensity);
}
