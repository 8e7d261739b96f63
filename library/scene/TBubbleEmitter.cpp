// Null until the effects build the emitter, so the dynamics links without them.
#include "library/scene/TBubbleEmitter.h"

TBubbleEmitter* g_pBubbleEmitter = nullptr;
