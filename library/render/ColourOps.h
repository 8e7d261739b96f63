#pragma once
// Packed-colour arithmetic on 32-bit ARGB words, byte by byte. The clipper interpolates vertex colours
// with LerpColour, the lighting adds point-light colours with AddColourSaturate, and the light set
// attenuates its lights with ScaleColour.
#include <cstdint>

// Rounds half away from zero. Values beyond +-2^30 are held there and a value that is not a number
// gives 0, so that no conversion leaves the integer range.
inline int32_t RoundToInt(float x)
{
    constexpr float kLimit = 1073741824.0f;
    if (!(x > -kLimit))
        return x != x ? 0 : -int32_t(kLimit);
    if (x > kLimit)
        return int32_t(kLimit);
    return int32_t(x + (x >= 0.0f ? 0.5f : -0.5f));
}

// Each byte: a + round((b - a) t). A blend stays between its two ends: t is held to 0..1.
inline uint32_t LerpColour(uint32_t a, uint32_t b, float t)
{
    t = t > 0.0f ? t : 0.0f;  // also a t that is not a number
    t = t < 1.0f ? t : 1.0f;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int32_t ca = int32_t((a >> shift) & 0xFF);
        const float d = float(int32_t((b >> shift) & 0xFF) - ca) * t;
        const int32_t step = int32_t(d + (d >= 0.0f ? 0.5f : -0.5f));
        out |= uint32_t(ca + step) << shift;
    }
    return out;
}

// Each byte: a + b, at most 255.
inline uint32_t AddColourSaturate(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        uint32_t c = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF);
        out |= (c > 255 ? 255u : c) << shift;
    }
    return out;
}

// Each byte: round(c f / 255) for f from 0 to 255.
inline uint32_t ScaleColour(uint32_t colour, int32_t f)
{
    const float k = float(f) * 0.003921569f;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        int32_t c = RoundToInt(float((colour >> shift) & 0xFF) * k);
        c = c < 0 ? 0 : (c > 255 ? 255 : c);
        out |= uint32_t(c) << shift;
    }
    return out;
}
