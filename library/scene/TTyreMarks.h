#pragma once
// The tyre marks and oil spills, as the car sees them. The effects module creates the objects; until
// then both globals are null and callers test them first.
#include <cstdint>

#include "library/math/MathTypes.h"

class TTyreMarkManager
{
public:
    virtual ~TTyreMarkManager() = default;

    // One quad of a running mark: four world corners, a colour each, faded by the intensity 0..1.
    virtual void AddQuad(const Vec3 corners[4], const uint32_t colours[4], float intensity) = 0;
};

class TOilSpillEmitter
{
public:
    virtual ~TOilSpillEmitter() = default;

    // Whether the point lies within radius of a spill; colourBits takes that spill's colour bits.
    virtual bool TestPoint(const Vec3& point, float radius, uint32_t* colourBits) = 0;
    // Lays a puddle on the ground found straight down from the point: two colours, two sizes and a
    // time (a wasted car passes 0, its body's position, 0xFF000000 twice, 0.6 twice and 3.0).
    virtual void Spawn(int32_t /*kind*/, const Vec3& /*point*/, uint32_t /*colour1*/, uint32_t /*colour2*/,
                       float /*size1*/, float /*size2*/, float /*time*/)
    {
    }
};

extern TTyreMarkManager* g_pTyreMarkManager;
extern TOilSpillEmitter* g_pOilSpillEmitter;
