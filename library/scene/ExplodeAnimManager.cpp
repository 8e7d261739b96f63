// Null until the effects build the manager, so the dynamics links without it.
#include "library/scene/ExplodeAnimManager.h"

ExplodeAnimManagerBase* g_pExplodeAnimManager = nullptr;
