// Null until the effects build them, so the car links without them.
#include "library/scene/TTyreMarks.h"

TTyreMarkManager* g_pTyreMarkManager = nullptr;
TOilSpillEmitter* g_pOilSpillEmitter = nullptr;
