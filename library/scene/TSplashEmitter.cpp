// Null until the effects build the emitter, so the dynamics links without them.
#include "library/scene/TSplashEmitter.h"

TSplashEmitterBase* g_pSplashEmitter = nullptr;
