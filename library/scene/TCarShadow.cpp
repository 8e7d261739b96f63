// Null until the effects install the factory, so the car links without them.
#include "library/scene/TCarShadow.h"

TCarShadowFactory* g_pCarShadowFactory = nullptr;
