// Null until the effects build the emitter, so the dynamics links without them.
#include "library/scene/TQuadEmitter.h"

TQuadEmitter* g_pPedWeaponEmitter = nullptr;
