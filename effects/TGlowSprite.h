#pragma once
// The halo of a light: a camera-facing, additive quad cut from the "FlaresFx" sheet. Level load creates
// the one object and installs it in g_pGlowSprite (where the hierarchies and the renderer's mesh drawing
// find it); level close deletes it and clears the pointer.
#include <cstdint>

#include "library/math/MathTypes.h"
#include "library/render/TGlowSprite.h"

struct TTextureRecord;

class TGlowSprite : public TGlowSpriteBase
{
public:
    // Loads "FlaresFx" through g_pRender (no texture without a renderer).
    TGlowSprite();
    ~TGlowSprite() override;
    TGlowSprite(const TGlowSprite&) = delete;
    TGlowSprite& operator=(const TGlowSprite&) = delete;

    void Draw(const Vec3& centre, float size, uint32_t colour) override;

    TTextureRecord* m_pTexture;
};
