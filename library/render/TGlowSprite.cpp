// The renderer's mesh drawing and the hierarchies call the glow sprite; it stays null until the effects
// build it, so the renderer links without them.
#include "library/render/TGlowSprite.h"

TGlowSpriteBase* g_pGlowSprite = nullptr;
