// Null until the effects build the emitter, so the scene links without them.
#include "library/scene/TSmokeEmitter.h"

TSmokeEmitterBase* g_pSmokeEmitter = nullptr;
TSmokeEmitterBase* g_pSmokeEmitter2 = nullptr;
