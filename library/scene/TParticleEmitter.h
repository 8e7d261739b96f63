#pragma once
// The misc particles (grass and earth thrown by the wheels), as the car sees them. The effects'
// TMiscParticles derives from it; the level's load creates the one object, and until then
// g_pParticleEmitter is null and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

class TParticleEmitterBase
{
public:
    virtual ~TParticleEmitterBase() = default;

    virtual void Spawn(const Vec3& position, const Vec3& velocity, float size, uint32_t colour) = 0;
};

// The program's particle emitter; null when absent.
extern TParticleEmitterBase* g_pParticleEmitter;
