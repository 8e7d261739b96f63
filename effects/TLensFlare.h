#pragma once
// The sun's lens flare: when the sun is in view and no static geometry stands in the way, a large glow
// at its screen position and thirteen coloured ghosts along the line through the screen centre, all
// fading as the sun moves away from the centre. Level load creates it with "FlaresFX" (Load) and
// keeps it in g_pLensFlare; the frame draws it with the camera position, the direction towards the
// sun (the negated renderer light direction) and the distance 100; level close deletes it.
#include <cstdint>

#include "library/math/MathTypes.h"

struct TTextureRecord;

// One ghost of the flare: its place p along the axis from the sun (the screen centre is at p = 1/3),
// size z in screen scales, colour factors and strength, and its rectangle of the sheet.
struct TLensFlareGhost
{
    float p;
    float z;
    float r, g, b;
    float k;
    float u0, v0, u1, v1;
};

constexpr int32_t LENSFLARE_GHOSTS = 13;
extern const TLensFlareGhost g_LensFlareGhosts[LENSFLARE_GHOSTS];

class TLensFlare
{
public:
    TLensFlare() = default;
    ~TLensFlare();
    TLensFlare(const TLensFlare&) = delete;
    TLensFlare& operator=(const TLensFlare&) = delete;

    // Loads the flare sheet through g_pRender.
    void Load(const char* textureName);
    // P: the camera position; d: the unit direction towards the sun; D: how far along d static
    // geometry hides the sun. Nothing on the software renderer.
    void Draw(const Vec3& P, const Vec3& d, float D);

    uint8_t m_bLoaded = 0;
    TTextureRecord* m_pTexture = nullptr;
};

// The level's lens flare; null when none is loaded.
extern TLensFlare* g_pLensFlare;

// The flare's intensity for the sun at normalised screen coordinates (sx, sy): 1 at the centre, 0 from
// a distance of 6 / sqrt(2) on.
float LensFlareIntensity(float sx, float sy);
