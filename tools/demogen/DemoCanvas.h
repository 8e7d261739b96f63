#pragma once
// The RGBA canvas the demo's flat textures are drawn on, and its writer: a ".tx" descriptor with one
// 32-bit level and the Targa image it names, both under the texture's name.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/render/TTexture.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "tools/demogen/DemoCity.h"

// The painters work in levels of 0 to 1; these hold a level there, ease it, and turn it into the
// canvas's alpha (0..128) or a colour channel.
inline float demo_Clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

inline float demo_Smooth(float v)
{
    v = demo_Clamp01(v);
    return v * v * (3.0f - 2.0f * v);
}

inline int demo_Alpha(float level)
{
    return int(std::lround(demo_Clamp01(level) * float(IMG_ALPHA_OPAQUE)));
}

inline uint32_t demo_Rgb(float r, float g, float b)
{
    const auto c = [](float v) { return uint32_t(std::lround(demo_Clamp01(v) * 255.0f)); };
    return (c(r) << 16) | (c(g) << 8) | c(b);
}

// Alpha runs 0..128 as the image format holds it.
class DemoCanvas
{
public:
    DemoCanvas(int w, int h) : m_W(w), m_H(h), m_Pixels(size_t(w) * size_t(h) * 4, 0) {}

    int Width() const { return m_W; }
    int Height() const { return m_H; }

    void Put(int x, int y, uint32_t rgb, int alpha)
    {
        if (x < 0 || y < 0 || x >= m_W || y >= m_H)
            return;
        uint8_t* p = &m_Pixels[(size_t(y) * size_t(m_W) + size_t(x)) * 4];
        p[0] = uint8_t(rgb >> 16);
        p[1] = uint8_t(rgb >> 8);
        p[2] = uint8_t(rgb);
        p[3] = uint8_t(std::clamp(alpha, 0, IMG_ALPHA_OPAQUE));
    }
    // Texels [x0, x1) x [y0, y1).
    void Fill(int x0, int y0, int x1, int y1, uint32_t rgb, int alpha)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Put(x, y, rgb, alpha);
    }
    // A filled panel with a lighter one-texel rim, so that each region shows where it ends.
    void Panel(int x0, int y0, int x1, int y1, uint32_t rgb, int alpha)
    {
        Fill(x0, y0, x1, y1, rgb, alpha);
        const uint32_t rim = Lighter(rgb);
        for (int x = x0; x < x1; ++x)
        {
            Put(x, y0, rim, IMG_ALPHA_OPAQUE);
            Put(x, y1 - 1, rim, IMG_ALPHA_OPAQUE);
        }
        for (int y = y0; y < y1; ++y)
        {
            Put(x0, y, rim, IMG_ALPHA_OPAQUE);
            Put(x1 - 1, y, rim, IMG_ALPHA_OPAQUE);
        }
    }
    // A digit 0..9 of a 3 x 5 pattern, each pattern texel a square of size s.
    void Digit(int x, int y, int digit, int s, uint32_t rgb)
    {
        static const uint16_t PATTERNS[10] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9,
                                              0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};
        const uint16_t bits = PATTERNS[digit % 10];
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (bits & (1u << (14 - (row * 3 + col))))
                    Fill(x + col * s, y + row * s, x + (col + 1) * s, y + (row + 1) * s, rgb, IMG_ALPHA_OPAQUE);
    }
    // A block glyph: each '#' of the rows a w x h block at (x, y), over a dark rim of `rim` texels so
    // that the glyph reads against a bright sky as well as a dark street.
    void Glyph(const char* const* rows, int rowCount, int x, int y, int w, int h, int rim, uint32_t rgb)
    {
        for (int pass = 0; pass < 2; ++pass)
            for (int r = 0; r < rowCount; ++r)
                for (int c = 0; rows[r][c] != '\0'; ++c)
                {
                    if (rows[r][c] != '#')
                        continue;
                    const int x0 = x + c * w, y0 = y + r * h;
                    if (pass == 0)
                        Fill(x0 - rim, y0 - rim, x0 + w + rim, y0 + h + rim, 0x101010, IMG_ALPHA_OPAQUE);
                    else
                        Fill(x0, y0, x0 + w, y0 + h, rgb, IMG_ALPHA_OPAQUE);
                }
    }
    TImage Image() const
    {
        TBuffer pixels(int32_t(m_Pixels.size()));
        std::copy(m_Pixels.begin(), m_Pixels.end(), pixels.Lock());
        pixels.Unlock();
        return TImage(IMGFMT_RGBA32, pixels, m_W, m_H);
    }
    // The Targa alone, for pictures the program reads as images rather than textures.
    std::vector<uint8_t> Targa() const { return Bytes(tga_construct(Image(), nullptr)); }
    // The Targa and its descriptor, at folder/name (no folder: at name itself). Tiled textures wrap.
    std::vector<TDemoFile> Texture(const char* name, const std::string& folder = std::string(),
                                   bool wrap = false) const
    {
        TTexture descriptor;
        descriptor.SetName(name);
        descriptor.AddLevelImage(TEXIMG_RGBA32, m_W, m_H, name);
        descriptor.m_AlphaMode = TEXALPHA_BLEND;
        descriptor.m_bWrapU = wrap;
        descriptor.m_bWrapV = wrap;
        const std::string base = folder.empty() ? std::string(name) : folder + "/" + name;
        return {{base + ".tga", Targa()}, {base + ".tx", Bytes(descriptor.Write())}};
    }

    static std::vector<uint8_t> Bytes(const TBuffer& buffer)
    {
        const uint8_t* data = buffer.GetData();
        return data ? std::vector<uint8_t>(data, data + buffer.Size()) : std::vector<uint8_t>();
    }
    static uint32_t Lighter(uint32_t rgb)
    {
        const auto up = [](uint32_t c) { return std::min<uint32_t>(255u, c + (255u - c) / 2u); };
        return (up((rgb >> 16) & 255u) << 16) | (up((rgb >> 8) & 255u) << 8) | up(rgb & 255u);
    }

private:
    int m_W, m_H;
    std::vector<uint8_t> m_Pixels;
};
