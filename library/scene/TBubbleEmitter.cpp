// Null until the effects build the emitter, so the dynamics links without them.
#include "library/scene/TBubbleEmitter.h"

TBubbleEmitterBase* g_pBubbleEmitter = nullptr;
