#include "effects/TLensFlare.h"

#include <cmath>

#include "library/collision/TCollisionHit.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/render/TRender.h"

namespace
{
// Two rectangles of the sheet: the small glow of the upper-left quarter and the ring of the lower-right.
constexpr float A0 = 0.25f, A1 = 0.5f;
constexpr float B0 = 0.5f, B1 = 1.0f;

// The main glow: the star of the upper-right quarter.
constexpr float GLOW_U0 = 0.51f, GLOW_V0 = 0.0f, GLOW_U1 = 0.99f, GLOW_V1 = 0.49f;
constexpr float GHOST_DEPTH = 1.01f;
constexpr float SQRT2_OVER_6 = 0.2357023f;

struct TScreenCorner
{
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(TScreenCorner) == 12);

// One screen quad of width w and height h centred on (cx, cy), corners (u0, v0), (u0, v1), (u1, v1),
// (u1, v0) in the vertex format colour + UV. The sizes are taken as magnitudes: the viewport's y scale
// is negative (rows grow downwards) and a flipped quad would show its texture upside down.
void DrawCentredQuad(TRender& render, float cx, float cy, float depth, float w, float h, uint32_t colour, float u0,
                     float v0, float u1, float v1)
{
    w = std::fabs(w);
    h = std::fabs(h);
    const TScreenCorner corners[4] = {{colour, u0, v0}, {colour, u0, v1}, {colour, u1, v1}, {colour, u1, v0}};
    render.DrawScreenQuad(cx - w * 0.5f, cy - h * 0.5f, depth, w, h, corners);
}

uint32_t ColourByte(float v)
{
    // Truncated, and kept in a byte whatever the table holds.
    const float c = v * 255.0f;
    return c <= 0.0f ? 0u : (c >= 255.0f ? 255u : uint32_t(c));
}
}  // namespace

const TLensFlareGhost g_LensFlareGhosts[LENSFLARE_GHOSTS] = {
    {-0.70f, 0.05843f, 1.0f, 0.5f, 0.0f, 0.10f, A0, A0, A1, A1},
    {-0.60f, 0.3f, 1.0f, 0.5f, 0.0f, 0.10f, A0, A0, A1, A1},
    {-0.40f, 0.03904f, 0.8f, 0.8f, 0.8f, 0.20f, A0, A0, A1, A1},
    {-0.15f, 0.03904f, 0.0f, 0.7f, 0.7f, 0.20f, A0, A0, A1, A1},
    {-0.02f, 0.05843f, 0.7f, 0.7f, 0.0f, 0.20f, A0, A0, A1, A1},
    {0.05f, 0.03904f, 0.0f, 0.7f, 0.7f, 0.20f, A0, A0, A1, A1},
    {0.13f, 0.06641f, 1.0f, 0.3f, 0.0f, 0.20f, A0, A0, A1, A1},
    {0.15f, 0.11719f, 1.0f, 0.3f, 0.0f, 0.20f, B0, B0, B1, B1},
    {0.17f, 0.03904f, 1.0f, 0.3f, 0.0f, 0.30f, A0, A0, A1, A1},
    {0.30f, 0.07824f, 1.0f, 0.0f, 0.0f, 0.40f, A0, A0, A1, A1},
    {0.40f, 0.11719f, 0.0f, 1.0f, 0.0f, 0.15f, B0, B0, B1, B1},
    {0.50f, 0.27402f, 0.7f, 0.7f, 0.0f, 0.10f, B0, B0, B1, B1},
    {0.60f, 0.39f, 0.1f, 0.3f, 0.0f, 0.10f, A0, A0, A1, A1},
};

TLensFlare* g_pLensFlare = nullptr;

float LensFlareIntensity(float sx, float sy)
{
    const float f = 1.0f - std::sqrt(sx * sx + sy * sy) * SQRT2_OVER_6;
    return f > 0.0f ? f : 0.0f;
}

TLensFlare::~TLensFlare()
{
    if (m_bLoaded && m_pTexture && g_pRender)
        g_pRender->ReleaseTexture(m_pTexture);
}

void TLensFlare::Load(const char* textureName)
{
    if (!g_pRender)
        return;
    // A second load replaces the sheet rather than leaking the first reference.
    if (m_bLoaded && m_pTexture)
        g_pRender->ReleaseTexture(m_pTexture);
    m_pTexture = g_pRender->LoadTexture(textureName);
    m_bLoaded = 1;
}

void TLensFlare::Draw(const Vec3& P, const Vec3& d, float D)
{
    TRender* render = g_pRender;
    if (!render || render->IsSoftware())
        return;

    // Anything static between the camera and the sun's point hides the whole flare.
    const Vec3 sunPoint = P + d * D;
    if (TStaticCollision::LineTest(P, sunPoint, true, true).m_kind != COL_HIT_NONE)
        return;

    const bool pushedState = render->PushState();
    render->AddStateBits(RSTATE_BLEND | RSTATE_ADDITIVE);
    render->RemoveStateBits(RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE);
    const int32_t sortMode = render->GetSortMode();
    render->SetSortMode(0);

    // The sun's point, not the bare direction, goes through the view: the view's translation would
    // otherwise put the flare where the world origin plus d is seen from the camera.
    Mat44 view44;
    Mat44 viewProjection;
    render->GetViewMatrix()->GetMat44(&view44);
    view44.Multiply(&viewProjection, *render->GetProjectionMatrix());
    const float* m = viewProjection.m;
    const float x = sunPoint.x * m[0] + sunPoint.y * m[4] + sunPoint.z * m[8] + m[12];
    const float y = sunPoint.x * m[1] + sunPoint.y * m[5] + sunPoint.z * m[9] + m[13];
    const float w = sunPoint.x * m[3] + sunPoint.y * m[7] + sunPoint.z * m[11] + m[15];

    if (w > 0.0f)
    {
        const float sx = x / w;
        const float sy = y / w;
        const float f = LensFlareIntensity(sx, sy);
        const float kx = render->GetViewportScaleX();
        const float ky = render->GetViewportScaleY();
        const float ox = render->GetViewportOffsetX();
        const float oy = render->GetViewportOffsetY();

        render->SetVertexFormat(VFMT_COLOUR | VFMT_UV);
        render->SetTexture(m_pTexture);
        const uint32_t grey = ColourByte(f);
        const uint32_t glowColour = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
        DrawCentredQuad(*render, sx * kx + ox, sy * ky + oy, render->GetFarPlane() - 0.1f, kx * 0.5f, ky * 0.5f,
                        glowColour, GLOW_U0, GLOW_V0, GLOW_U1, GLOW_V1);

        for (const TLensFlareGhost& g : g_LensFlareGhosts)
        {
            const float s = f * g.z * 1.5f;
            const float along = 1.0f - 3.0f * g.p;
            const uint32_t colour = 0xFF000000u | (ColourByte(f * g.k * g.r) << 16) | (ColourByte(f * g.k * g.g) << 8) |
                                    ColourByte(f * g.k * g.b);
            DrawCentredQuad(*render, sx * along * kx + ox, sy * along * ky + oy, GHOST_DEPTH, s * kx, s * ky, colour,
                            g.u0, g.v0, g.u1, g.v1);
        }
    }

    render->SetSortMode(sortMode);
    if (pushedState)
        render->PopState();
}
