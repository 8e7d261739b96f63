// Null until the effects build the emitter, so the dynamics links without them.
#include "library/scene/TFlameEmitter.h"

TFlameEmitterBase* g_pFlameEmitter = nullptr;
