// Null until the effects build the emitter, so the scene links without them.
#include "library/scene/TShardEmitter.h"

TShardEmitterBase* g_pShardEmitter = nullptr;
