#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "tools/demogen/DemoFire.h"

namespace
{
// One texture of the fire files, decoded: its alpha at texel (x, y).
class Decoded
{
public:
    Decoded(const std::vector<TDemoFile>& files, const std::string& name)
    {
        const std::string base = std::string("assets/stuff/") + name;
        for (const TDemoFile& f : files)
        {
            if (f.path == base + ".tx")
                tx = &f;
            if (f.path == base + ".tga")
                tga = &f;
        }
        if (!tx || !tga || !tga_ReadHeader(tga->bytes.data(), int32_t(tga->bytes.size()), header))
            return;
        pixels.resize(size_t(tga_GetPixelDataSize(header)));
        ok = tga_DecodePixels(tga->bytes.data(), int32_t(tga->bytes.size()), header, pixels.data());
    }
    int Alpha(int x, int y) const { return pixels[(size_t(y) * size_t(header.width) + size_t(x)) * 4 + 3]; }
    // The most opaque texel of a rectangle [x0, x1) x [y0, y1).
    int MaxAlpha(int x0, int y0, int x1, int y1) const
    {
        int m = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                m = std::max(m, Alpha(x, y));
        return m;
    }

    const TDemoFile* tx = nullptr;
    const TDemoFile* tga = nullptr;
    TTargaHeader header{};
    std::vector<uint8_t> pixels;
    bool ok = false;
};

TEST(DemoFire, TexturesHoldWhatTheEmittersCutFromThem)
{
    const std::vector<TDemoFile> files = demo_BuildFireFiles();
    for (const char* name : {DEMO_MISC_PARTICLES_TEXTURE, DEMO_FLAMES_TEXTURE, DEMO_FIRE_PARTICLE_TEXTURE})
    {
        const Decoded t(files, name);
        ASSERT_TRUE(t.ok) << name;
        const TTexture descriptor(TBuffer(t.tx->bytes.data(), int32_t(t.tx->bytes.size())));
        EXPECT_STREQ(descriptor.GetName().c_str(), name);
        EXPECT_EQ(descriptor.m_AlphaMode, TEXALPHA_BLEND) << name;
    }

    // The grit only in its cell, the right quarter of the top half.
    const Decoded grit(files, DEMO_MISC_PARTICLES_TEXTURE);
    const int gw = grit.header.width, gh = grit.header.height;
    EXPECT_GT(grit.MaxAlpha(gw * 3 / 4, 0, gw, gh / 2), 64);
    EXPECT_EQ(grit.MaxAlpha(0, 0, gw * 3 / 4, gh), 0);
    EXPECT_EQ(grit.MaxAlpha(0, gh / 2, gw, gh), 0);

    // Eight flames, four across and two down, each standing on the bottom of its cell and clear at
    // its top and its sides, no two frames alike.
    const Decoded flames(files, DEMO_FLAMES_TEXTURE);
    ASSERT_EQ(flames.header.width, DEMO_FLAME_COLUMNS * DEMO_FIRE_CELL);
    ASSERT_EQ(flames.header.height, DEMO_FLAME_ROWS * DEMO_FIRE_CELL);
    std::vector<std::vector<int>> frames;
    for (int f = 0; f < DEMO_FLAME_COLUMNS * DEMO_FLAME_ROWS; ++f)
    {
        const int x0 = (f % DEMO_FLAME_COLUMNS) * DEMO_FIRE_CELL, y0 = (f / DEMO_FLAME_COLUMNS) * DEMO_FIRE_CELL;
        const int c = DEMO_FIRE_CELL;
        EXPECT_GT(flames.MaxAlpha(x0 + c / 4, y0 + c * 3 / 4, x0 + c * 3 / 4, y0 + c), 64) << "frame " << f;
        EXPECT_EQ(flames.MaxAlpha(x0, y0, x0 + c, y0 + 1), 0) << "frame " << f << ": its top row";
        EXPECT_EQ(flames.MaxAlpha(x0, y0, x0 + 1, y0 + c), 0) << "frame " << f << ": its left column";
        std::vector<int> alphas;
        for (int y = 0; y < c; ++y)
            for (int x = 0; x < c; ++x)
                alphas.push_back(flames.Alpha(x0 + x, y0 + y));
        for (size_t g = 0; g < frames.size(); ++g)
            EXPECT_NE(alphas, frames[g]) << "frames " << g << " and " << f;
        frames.push_back(alphas);
    }

    // The fire's blob: opaque in the middle, clear in the corners.
    const Decoded blob(files, DEMO_FIRE_PARTICLE_TEXTURE);
    const int n = blob.header.width;
    EXPECT_GT(blob.Alpha(n / 2, n / 2), 100);
    EXPECT_EQ(blob.Alpha(0, 0), 0);
    EXPECT_EQ(blob.Alpha(n - 1, n - 1), 0);
}
}  // namespace
