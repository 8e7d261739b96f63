// Null until the effects build the manager, so the dynamics links without it.
#include "library/scene/ExplodeAnimManager.h"

ExplodeAnimManager* g_pExplodeAnimManager = nullptr;
