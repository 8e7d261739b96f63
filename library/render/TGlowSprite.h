#pragma once
// The glow sprite: one camera-facing, textured square drawn through the renderer. The renderer and the
// hierarchies call it for light glows and for the mesh-sphere debug view; the effects module creates
// the one object once the glow texture is loaded. Until then g_pGlowSprite is null and every caller
// tests it first.
#include <cstdint>

#include "library/math/MathTypes.h"

class TGlowSprite
{
public:
    virtual ~TGlowSprite() = default;

    // One square of half size `size` at `centre` in the packed ARGB colour, with the glow texture.
    // The sprite saves and restores the renderer's state pair, matrix block and sort mode itself.
    virtual void Draw(const Vec3& centre, float size, uint32_t colour) = 0;
};

// The program's one glow sprite; null until the effects load it.
extern TGlowSprite* g_pGlowSprite;
