#pragma once
// The quad particle emitter that holds the pedestrians' thrown weapons, as the dynamics sees it: the
// world step tests every live particle's last move against bodies and the static world and kills the
// ones that struck. The effects module creates the one object; until then g_pPedWeaponEmitter is null
// and callers test it first.
#include <cstdint>

#include "library/math/MathTypes.h"

// What a particle's type says about a strike.
struct TQuadParticleType
{
    float impactSquared;  // square of the impulse given to a struck body; 0 or less: none
    float explosive;      // strength of the explosion it sets off; 0 or less: not explosive
};

struct TQuadParticle
{
    Vec3 previous;  // position before the last move
    Vec3 position;
    const TQuadParticleType* type;
};

class TQuadEmitter
{
public:
    virtual ~TQuadEmitter() = default;

    virtual int32_t GetLiveCount() const = 0;
    // The cursor over the live particles in the emitter's order: the first, then each next one;
    // null past the last.
    virtual TQuadParticle* FirstLive() = 0;
    virtual TQuadParticle* NextLive() = 0;
    // Kills the particle at the cursor; NextLive then gives the one after it.
    virtual void KillCurrent() = 0;
};

// The emitter of the pedestrians' weapons; null when absent.
extern TQuadEmitter* g_pPedWeaponEmitter;
