#pragma once
// The particle emitter (grass and earth thrown by the wheels), as the car sees it. The effects module
// creates the one object; until then g_pParticleEmitter is null and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

class TParticleEmitter
{
public:
    virtual ~TParticleEmitter() = default;

    virtual void Spawn(const Vec3& position, const Vec3& velocity, float size, uint32_t colour) = 0;
};

// The program's particle emitter; null when absent.
extern TParticleEmitter* g_pParticleEmitter;
