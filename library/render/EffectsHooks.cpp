// The effects objects the renderer and the scene code call. They stay null until the effects module
// builds them; defining them here lets the renderer link without that module.
#include "library/effects/TGlowSprite.h"
#include "library/effects/TShardEmitter.h"
#include "library/effects/TSmokeEmitter.h"

TGlowSprite* g_pGlowSprite = nullptr;
TSmokeEmitter* g_pSmokeEmitter = nullptr;
TShardEmitter* g_pShardEmitter = nullptr;
