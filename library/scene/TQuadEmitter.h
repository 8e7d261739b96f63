#pragma once
// The quad particle emitter that holds the pedestrians' thrown weapons, as the dynamics sees it: each
// world step tests every live particle's segment, from its position to where it will be one step later,
// against bodies and the static world and kills the ones that struck. The effects' TQuadEmitter derives
// from it; the level's load creates the one object, and until then g_pPedWeaponEmitter is null and
// callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

// What a particle's shape says about a strike.
struct TQuadParticleType
{
    float impactSquared;  // square of the impulse given to a struck body; 0 or less: none
    float explosive;      // strength of the explosion it sets off; 0 or less: not explosive
};

// The part of a live particle the dynamics reads; the emitter's records begin with it.
struct TQuadParticle
{
    Vec3 position;      // at the last update or physics step
    Vec3 nextPosition;  // one physics step later
    const TQuadParticleType* type;
};

class TQuadEmitterBase
{
public:
    virtual ~TQuadEmitterBase() = default;

    virtual int32_t GetLiveCount() const = 0;
    // The cursor over the live particles in the emitter's order: the first, then each next one;
    // null past the last.
    virtual TQuadParticle* FirstLive() = 0;
    virtual TQuadParticle* NextLive() = 0;
    // Kills the particle at the cursor; NextLive then gives the one after it.
    virtual void KillCurrent() = 0;
};

// The emitter of the pedestrians' weapons; null when absent.
extern TQuadEmitterBase* g_pPedWeaponEmitter;
