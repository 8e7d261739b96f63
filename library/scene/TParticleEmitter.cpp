// Null until the effects build the emitter, so the car links without them.
#include "library/scene/TParticleEmitter.h"

TParticleEmitter* g_pParticleEmitter = nullptr;
