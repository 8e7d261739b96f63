// Null until the effects build the emitter, so the car links without them.
#include "library/scene/TSparkEmitter.h"

TSparkEmitterBase* g_pSparkEmitter = nullptr;
