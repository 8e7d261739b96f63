// Null until the effects build the emitter, so the dynamics links without them.
#include "library/scene/TQuadEmitter.h"

TQuadEmitterBase* g_pPedWeaponEmitter = nullptr;
