/*
 * Builds the demo's files in memory and checks two textures by their descriptor and their decoded
 * alpha. Each test finds a .tx and .tga pair by path, parses the descriptor for its blend mode,
 * then reads the Targa header, sizes a buffer from it and decodes into that. The alpha checks come
 * last, since they index the decoded pixels. Nothing is mounted or drawn, and the tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "tools/demogen/DemoGlow.h"
#include "tools/demogen/DemoLevel.h"

namespace
{
TEST(DemoGlow, TheShadowTextureIsABlendedFootprintOverTheCarsBox)
{
    const std::vector<TDemoFile> files = demo_BuildGlowFiles();
    const TDemoFile* tx = demo_FindFile(files, "assets/stuff/CarShadow.tx");
    const TDemoFile* tga = demo_FindFile(files, "assets/stuff/CarShadow.tga");
    // ASSERT rather than EXPECT, because both pointers are dereferenced below and a null one has
    // to end the test here.
    ASSERT_NE(tx, nullptr);
    ASSERT_NE(tga, nullptr);

    const TTexture descriptor(TBuffer(tx->bytes.data(), int32_t(tx->bytes.size())));
    EXPECT_STREQ(descriptor.GetName().c_str(), "CarShadow");
    EXPECT_EQ(descriptor.m_AlphaMode, TEXALPHA_BLEND);
    EXPECT_FALSE(descriptor.m_bWrapU);
    EXPECT_FALSE(descriptor.m_bWrapV);

    TTargaHeader header{};
    ASSERT_TRUE(tga_ReadHeader(tga->bytes.data(), int32_t(tga->bytes.size()), header));
    // alphaAt uses this constant as its row stride, so a different size must stop the test before
    // any texel is read.
    ASSERT_EQ(header.width, DEMO_CAR_SHADOW_SIZE);
    ASSERT_EQ(header.height, DEMO_CAR_SHADOW_SIZE);
    // The decoder is handed only a bare pointer, so the buffer must already have the size the
    // header gives.
    std::vector<uint8_t> pixels(size_t(tga_GetPixelDataSize(header)));
    ASSERT_TRUE(tga_DecodePixels(tga->bytes.data(), int32_t(tga->bytes.size()), header, pixels.data()));
    // Takes u and v from 0 up to but not including 1: 0.5 lands on the middle texel, while 1.0
    // would index one past the last. Texels are four bytes, alpha at offset 3.
    auto alphaAt = [&](float u, float v) {
        const int x = int(u * DEMO_CAR_SHADOW_SIZE);
        const int y = int(v * DEMO_CAR_SHADOW_SIZE);
        return int(pixels[(size_t(y) * DEMO_CAR_SHADOW_SIZE + size_t(x)) * 4 + 3]);
    };
    const struct
    {
        const char* where;
        float u, v;
        bool dark;
    } cases[] = {
        {"middle", 0.5f, 0.5f, true},
        {"inside the front of the box", 0.5f, 0.2f, true},
        {"inside a side of the box", 0.32f, 0.5f, true},
        {"corner of the square", 0.0f, 0.0f, false},
        {"well beside the box", 0.1f, 0.5f, false},
        {"well ahead of the box", 0.5f, 0.97f, false},
    };
    for (const auto& c : cases)
    {
        // An alpha from 1 to 64 fails either way: dark spots need more, clear ones exactly 0.
        if (c.dark)
            EXPECT_GT(alphaAt(c.u, c.v), 64) << c.where;
        else
            EXPECT_EQ(alphaAt(c.u, c.v), 0) << c.where;
    }
}

// The software renderer's flare sheet is declared blended: its puffs and glows fade out to a clear
// ground, which a sheet declared opaque would draw as solid squares.
TEST(DemoGlow, TheSoftwareFlareSheetIsBlendedAndClearOutsideItsGlow)
{
    const std::vector<TDemoFile> files = demo_BuildLevelFiles();
    const TDemoFile* tx = demo_FindFile(files, "assets/stuff/flaresfx_soft.tx");
    const TDemoFile* tga = demo_FindFile(files, "assets/stuff/flaresfx_soft.tga");
    ASSERT_NE(tx, nullptr);
    ASSERT_NE(tga, nullptr);
    const TTexture descriptor(TBuffer(tx->bytes.data(), int32_t(tx->bytes.size())));
    EXPECT_EQ(descriptor.m_AlphaMode, TEXALPHA_BLEND);

    TTargaHeader header{};
    ASSERT_TRUE(tga_ReadHeader(tga->bytes.data(), int32_t(tga->bytes.size()), header));
    std::vector<uint8_t> pixels(size_t(tga_GetPixelDataSize(header)));
    ASSERT_TRUE(tga_DecodePixels(tga->bytes.data(), int32_t(tga->bytes.size()), header, pixels.data()));
    // The stride comes from the header, as this sheet's size isn't asserted. In a 64-wide sheet,
    // texel (32, 32) has its alpha at byte (32 * 64 + 32) * 4 + 3 = 8323.
    const auto alphaAt = [&](int x, int y) { return int(pixels[(size_t(y) * header.width + size_t(x)) * 4 + 3]); };
    EXPECT_GT(alphaAt(header.width / 2, header.height / 2), 96) << "the glow's middle";
    EXPECT_EQ(alphaAt(0, 0), 0) << "a corner";
    EXPECT_EQ(alphaAt(header.width - 1, header.height - 1), 0) << "the opposite corner";
}
}  // namespace
