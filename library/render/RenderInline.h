#pragma once
// The pipeline's per-vertex routines, kept inline so that the drawing loops of the renderer and of its
// implementations compile them in place. Included at the end of TRender.h.
#include <cstdint>

#include "library/render/ColourOps.h"
#include "library/render/TRender.h"

// The lighting and interpolation routines are too big for the compiler's own choice to inline them,
// yet they run once for every vertex drawn.
#if defined(__GNUC__)
#define RENDER_ALWAYS_INLINE __attribute__((always_inline))
#else
#define RENDER_ALWAYS_INLINE
#endif

// round(v) held to 0..255 (a value that is not a number gives 0); written as selects, so that it
// compiles without branches.
inline uint32_t RenderClampByte(float v)
{
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return uint32_t(v + 0.5f);
}

// s^(2^k) by k squarings.
inline float RenderPowerOfTwoPower(float s, int squarings)
{
    for (int i = 0; i < squarings; ++i)
        s *= s;
    return s;
}

// The lit colour of a vertex under coloured light: the light's ambient share (base, already scaled to
// 0..255) plus the vertex colour scaled by the facing d, plus the light set's colour at the normal.
RENDER_ALWAYS_INLINE inline uint32_t RenderLitColoured(float d, uint32_t colour, float baseR, float baseG, float baseB,
                                                       float oneMinusAmbient, TLightSetBase* lightSet, const Vec3& n)
{
    float r = baseR, g = baseG, b = baseB;
    if (d > 0.0f)
    {
        const float k = d * oneMinusAmbient;
        r += float((colour >> 16) & 0xFF) * k;
        g += float((colour >> 8) & 0xFF) * k;
        b += float(colour & 0xFF) * k;
    }
    uint32_t lit = RenderClampByte(r) << 16 | RenderClampByte(g) << 8 | RenderClampByte(b);
    if (lightSet)
        lit = AddColourSaturate(lit, lightSet->GetVertexColour(n) & 0x00FFFFFFu) & 0x00FFFFFFu;
    return (colour & 0xFF000000u) | lit;
}

// The lit colour under grey light: one level for the three channels, the vertex's alpha kept.
RENDER_ALWAYS_INLINE inline uint32_t RenderLitGrey(float d, uint32_t colour, float ambient, float oneMinusAmbient)
{
    const float level = d > 0.0f ? d * oneMinusAmbient + ambient : ambient;
    const uint32_t grey = RenderClampByte(level * 255.0f);
    return (colour & 0xFF000000u) | grey << 16 | grey << 8 | grey;
}

// The specular of a vertex whose normal meets the half vector at s: under coloured light its own
// specular colour raised to the 256th power of s, under grey light white to the 128th.
RENDER_ALWAYS_INLINE inline uint32_t RenderSpecular(float s, uint32_t specular, bool coloured)
{
    uint32_t spec = specular & 0xFF000000u;
    if (s > 0.0f)
    {
        if (coloured)
        {
            const float p = RenderPowerOfTwoPower(s, 8);
            spec |= RenderClampByte(float((specular >> 16) & 0xFF) * p) << 16 |
                    RenderClampByte(float((specular >> 8) & 0xFF) * p) << 8 | RenderClampByte(float(specular & 0xFF) * p);
        }
        else
        {
            const uint32_t grey = RenderClampByte(RenderPowerOfTwoPower(s, 7) * 255.0f);
            spec |= grey << 16 | grey << 8 | grey;
        }
    }
    return spec;
}

inline void TRender::TransformPoint4(TClipVertex* out, const float* p) const
{
    const float* m = m_Composite.m;
    const float x = p[0], y = p[1], z = p[2];
    out->x = x * m[0] + y * m[4] + z * m[8] + m[12];
    out->y = x * m[1] + y * m[5] + z * m[9] + m[13];
    out->z = x * m[2] + y * m[6] + z * m[10] + m[14];
    out->w = x * m[3] + y * m[7] + z * m[11] + m[15];
}

inline uint32_t TRender::ComputeOutcode(const TClipVertex* v) const
{
    const uint32_t code = uint32_t(v->x < -v->w) | uint32_t(v->x > v->w) << 1 | uint32_t(v->y > v->w) << 2 |
                          uint32_t(v->y < -v->w) << 3 | uint32_t(v->w < m_ClipNear) << 4 |
                          uint32_t(v->w > m_ClipFar) << 5;
    return code & m_ClipMask;
}

RENDER_ALWAYS_INLINE inline void TRender::LightVertex(TClipVertex* out, const Vec3* normal, uint32_t colour, uint32_t specular)
{
    const uint32_t flags = m_AppliedPair.flags;
    const bool writeColour = (flags & RSTATE_VERTEXCOLOUR) != 0;
    const bool writeSpecular = (flags & RSTATE_SPECULAR) != 0;
    if (!writeColour && !writeSpecular)
        return;

    const uint32_t renderFlags = m_AppliedBlock.renderFlags;
    if (!normal || !(renderFlags & (RFLAG_COLOUREDLIGHT | RFLAG_GREYLIGHT)))
    {
        if (writeColour)
            out->colour = colour;
        if (writeSpecular)
            out->specular = specular;
        return;
    }

    const Vec3 n = *normal;
    const float d = -DotProduct(n, m_ObjectLightDir);
    const bool coloured = (renderFlags & RFLAG_COLOUREDLIGHT) != 0;
    if (writeColour)
        out->colour = coloured ? RenderLitColoured(d, colour, m_LightColour[0] * m_Ambient255,
                                                   m_LightColour[1] * m_Ambient255, m_LightColour[2] * m_Ambient255,
                                                   m_OneMinusAmbient, g_pLightSet, n)
                               : RenderLitGrey(d, colour, m_Ambient, m_OneMinusAmbient);
    if (writeSpecular)
        out->specular = RenderSpecular(DotProduct(n, m_HalfVector), specular, coloured);
}

RENDER_ALWAYS_INLINE inline void TRender::LerpClipVertex(TClipVertex* out, const TClipVertex* a, const TClipVertex* b, float t)
{
    out->x = a->x + (b->x - a->x) * t;
    out->y = a->y + (b->y - a->y) * t;
    out->z = a->z + (b->z - a->z) * t;
    out->w = a->w + (b->w - a->w) * t;
    const uint32_t flags = m_AppliedPair.flags;
    if (flags & RSTATE_VERTEXCOLOUR)
        out->colour = LerpColour(a->colour, b->colour, t);
    if (flags & RSTATE_SPECULAR)
        out->specular = LerpColour(a->specular, b->specular, t);
    if (m_AppliedPair.texture)
    {
        out->u = a->u + (b->u - a->u) * t;
        out->v = a->v + (b->v - a->v) * t;
    }
    if (flags & RSTATE_ENVMAP)
    {
        out->u2 = a->u2 + (b->u2 - a->u2) * t;
        out->v2 = a->v2 + (b->v2 - a->v2) * t;
    }
}
