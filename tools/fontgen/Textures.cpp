#include <algorithm>
#include <cmath>

#include "tools/fontgen/Fontgen.h"

namespace
{
float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

float Smooth(float v)
{
    v = Clamp01(v);
    return v * v * (3.0f - 2.0f * v);
}

// A puff of smoke at (x, y), both -1..1: a soft disc, densest in the middle, whose rim is broken
// up by a few lumps so that it reads as smoke rather than as a light; clear at the edge of its
// square so that neighbouring cells never bleed in.
float SmokePuff(float x, float y)
{
    const struct
    {
        float x, y, r;
    } lumps[] = {{-0.4f, -0.35f, 0.45f}, {0.42f, -0.25f, 0.45f}, {0.25f, 0.45f, 0.42f}, {-0.42f, 0.35f, 0.4f}};
    const float r = std::sqrt(x * x + y * y);
    float lumpy = 0.0f;
    for (const auto& l : lumps)
        lumpy = std::max(lumpy, Smooth(1.0f - std::sqrt((x - l.x) * (x - l.x) + (y - l.y) * (y - l.y)) / l.r));
    const float body = Smooth((0.75f - r) / 0.75f);
    const float edge = Smooth((1.0f - r) * 4.0f);
    return Clamp01(body * 0.85f + lumpy * 0.35f * (1.0f - body)) * edge;
}

// Coverage of one quadrant of the flare sheet at (dx, dy), both -1..1 from the quadrant's centre.
float FlareAt(int32_t quadrant, float dx, float dy)
{
    const float d = std::sqrt(dx * dx + dy * dy);
    switch (quadrant)
    {
    case 0:
    {
        // Four small glows, one per sub-cell, for sprites that cut a small square out of the sheet;
        // the top-left one is a soft, lumpy puff for the smoke.
        const float sx = (dx < 0.0f ? dx + 0.5f : dx - 0.5f) * 2.0f;
        const float sy = (dy < 0.0f ? dy + 0.5f : dy - 0.5f) * 2.0f;
        const float sd = std::sqrt(sx * sx + sy * sy);
        if (dx < 0.0f && dy < 0.0f)
            return SmokePuff(sx, sy);
        const float f = Clamp01(1.0f - sd);
        return f * f;
    }
    case 1:
    {
        // A star: a glow with two thin crossing rays.
        const float glow = Clamp01(1.0f - d);
        const float rays = Clamp01(1.0f - d) * (std::exp(-std::fabs(dx) * 40.0f) + std::exp(-std::fabs(dy) * 40.0f));
        return Clamp01(glow * glow * glow + rays * 0.8f);
    }
    case 2:
    {
        // A large soft glow with a bright core: lights, puffs and glows.
        const float glow = Clamp01(1.0f - d);
        return Clamp01(glow * glow + 0.6f * std::exp(-d * d * 30.0f));
    }
    default:
    {
        // A halo ring for lens-flare ghosts.
        const float ring = std::exp(-(d - 0.7f) * (d - 0.7f) * 120.0f);
        const float fill = 0.25f * Clamp01(1.0f - d);
        return Clamp01((ring + fill) * Smooth((1.0f - d) * 8.0f));
    }
    }
}
}  // namespace

TImage fg_MakeFlareSheet(int32_t size)
{
    TImage image = img_NewImage(IMGFMT_RGBA32, size, size);
    uint8_t* p = image.m_Pixels.LockPtr();
    const int32_t half = size / 2;
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
        {
            const int32_t quadrant = (x >= half ? 1 : 0) + (y >= half ? 2 : 0);
            const float dx = (float(x % half) + 0.5f) / float(half) * 2.0f - 1.0f;
            const float dy = (float(y % half) + 0.5f) / float(half) * 2.0f - 1.0f;
            const float f = FlareAt(quadrant, dx, dy);
            const uint32_t alpha = uint32_t(std::lround(f * IMG_ALPHA_OPAQUE));
            img_StoreWord(p + 4 * (size_t(y) * size_t(size) + size_t(x)), img_PackRGBA(255, 255, 255, alpha));
        }
    image.m_Pixels.UnlockPtr(p);
    return image;
}

TImage fg_MakeEnvironment(int32_t size)
{
    TImage image = img_NewImage(IMGFMT_RGBA32, size, size);
    uint8_t* p = image.m_Pixels.LockPtr();
    // Sky above, a bright horizon, warm ground below; a soft highlight where the view reflects back.
    const float sky[3] = {92.0f, 140.0f, 210.0f};
    const float horizon[3] = {235.0f, 238.0f, 240.0f};
    const float ground[3] = {96.0f, 84.0f, 70.0f};
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
        {
            const float v = (float(y) + 0.5f) / float(size);
            const float dx = (float(x) + 0.5f) / float(size) - 0.5f;
            const float dy = v - 0.5f;
            float c[3];
            for (int i = 0; i < 3; ++i)
            {
                c[i] = v < 0.5f ? sky[i] + (horizon[i] - sky[i]) * Smooth(v * 2.0f)
                                : horizon[i] + (ground[i] - horizon[i]) * Smooth((v - 0.5f) * 2.0f);
                c[i] += 24.0f * std::exp(-(dx * dx + dy * dy) * 12.0f);
            }
            img_StoreWord(p + 4 * (size_t(y) * size_t(size) + size_t(x)),
                          img_PackRGBA(uint32_t(std::min(255.0f, c[0])), uint32_t(std::min(255.0f, c[1])),
                                       uint32_t(std::min(255.0f, c[2])), IMG_ALPHA_OPAQUE));
        }
    image.m_Pixels.UnlockPtr(p);
    return image;
}
