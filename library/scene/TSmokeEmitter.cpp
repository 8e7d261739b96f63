// Null until the effects build the emitter, so the scene links without them.
#include "library/scene/TSmokeEmitter.h"

TSmokeEmitter* g_pSmokeEmitter = nullptr;
TSmokeEmitter* g_pSmokeEmitter2 = nullptr;
