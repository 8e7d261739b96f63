// Null until the effects build the emitter, so the car links without them.
#include "library/scene/TParticleEmitter.h"

TParticleEmitterBase* g_pParticleEmitter = nullptr;
