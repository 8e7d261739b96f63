#pragma once
// The tyre marks and the ground spills, as the car sees them. The effects module's TSkidMarks and
// TOilSpillEmitter derive from these; the level's load creates both, and until then both globals are
// null and callers test them first.
#include <cstdint>

#include "library/math/MathTypes.h"

// A corner of a mark as the renderer draws it (vertex format 0x49): position, ARGB colour, u, v.
struct SkidVertex
{
    Vec3 position;
    uint32_t colour;
    float u, v;
};

// One quad of a mark: the vertex count (4), then P and S on the front edge of the wheel's path and Q
// and R on its back edge, P to Q and S to R along the path.
struct SkidQuad
{
    uint32_t vertexCount;
    SkidVertex corner[4];
};
static_assert(sizeof(SkidQuad) == 4 * 25, "a mark is one counted polygon of 25 words");

class TSkidMarksBase
{
public:
    virtual ~TSkidMarksBase() = default;

    // Takes the quad when it is long enough, faded by the intensity 0..1; a quad that continues a mark
    // in its direction and colour stretches it instead.
    virtual void AddMark(const SkidQuad& quad, float intensity) = 0;

    // The quad of four world corners (P, Q, R, S), a colour each, handed to AddMark.
    void AddQuad(const Vec3 corners[4], const uint32_t colours[4], float intensity);
};

class TOilSpillEmitterBase
{
public:
    virtual ~TOilSpillEmitterBase() = default;

    // Whether the point lies within a spill (the radius is not used); trackColour takes that spill's
    // track colour.
    virtual bool FindAt(const Vec3& point, float radius, uint32_t* trackColour) = 0;
    // Lays a pool on the ground found straight down from the point, growing from the start size by the
    // rate for the growth time (a wasted car passes no owner, its body's position, 0xFF000000 twice,
    // 0.6 twice and 3.0). The owner is carried, not read.
    virtual void Spawn(const void* owner, const Vec3& point, uint32_t colour, uint32_t trackColour, float startSize,
                       float growthRate, float growthTime) = 0;
};

extern TSkidMarksBase* g_pTyreMarkManager;
extern TOilSpillEmitterBase* g_pOilSpillEmitter;
