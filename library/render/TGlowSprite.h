#pragma once
// The glow sprite as the renderer and the hierarchies see it: one camera-facing, textured square drawn
// through the renderer, for light glows and for the mesh-sphere debug view. The effects' TGlowSprite
// derives from it and is installed in g_pGlowSprite while a level is loaded; until then the pointer is
// null and every caller tests it first.
#include <cstdint>

#include "library/math/MathTypes.h"

class TGlowSpriteBase
{
public:
    virtual ~TGlowSpriteBase() = default;

    // One square of half size `size` at `centre` in the packed ARGB colour, with the glow texture.
    // The sprite saves and restores the renderer's state pair, matrix block and sort mode itself.
    virtual void Draw(const Vec3& centre, float size, uint32_t colour) = 0;
};

// The program's one glow sprite; null until the effects load it.
extern TGlowSpriteBase* g_pGlowSprite;
