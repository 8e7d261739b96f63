/*
 * Writes the generated weather files into a folder, mounts it, and builds the rain and the
 * fall-out from what was mounted. The texture's descriptor and image are then parsed straight from
 * the generated bytes, and the image is compared with the pixels it was made from. Those source
 * pixels also serve the last check, where each weather's triangle is laid over the texture and its
 * lit texels are counted. Writing has to come before mounting, and mounting before the weather
 * objects are built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "effects/Weather.h"
#include "library/render/TTexture.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "tests/common/ErrorOf.h"
#include "tests/effects/DemoTextureUtil.h"
#include "tests/effects/WeatherTestUtil.h"
#include "tools/demogen/DemoWeather.h"

using fxtest::ByPath;
using weathertest::WeatherTest;

namespace
{
// Alpha of the texel under (u, v) in the demo texture.
int Alpha(const std::vector<uint8_t>& rgba, float u, float v)
{
    const int32_t n = DEMO_WEATHER_TEXTURE_SIZE;
    // A coordinate of exactly 1 would land one past the edge, so it is held to the last texel:
    // with n at 64, u = 1 gives 64 and becomes 63. Negative coordinates are not held back.
    const int32_t x = std::min(n - 1, int32_t(u * float(n)));
    const int32_t y = std::min(n - 1, int32_t(v * float(n)));
    return rgba[size_t((y * n + x) * 4 + 3)];
}

// Lit texels among those inside the triangle of three UV corners, and all of them.
std::pair<int, int> LitInside(const std::vector<uint8_t>& rgba, const float* shape)
{
    const int32_t n = DEMO_WEATHER_TEXTURE_SIZE;
    float uv[3][2];
    for (int v = 0; v < 3; ++v)
    {
        // The template is one leading float, then five per vertex with u and v last, so vertex 2
        // has its pair at indices 14 and 15.
        uv[v][0] = shape[1 + v * 5 + 3];
        uv[v][1] = shape[1 + v * 5 + 4];
    }
    // Cross product of edge a-b with the point: its sign tells which side of the edge the point is
    // on, and 0 means on the line. Here w is the point's v coordinate.
    auto side = [&](int a, int b, float u, float w) {
        return (uv[b][0] - uv[a][0]) * (w - uv[a][1]) - (uv[b][1] - uv[a][1]) * (u - uv[a][0]);
    };
    int lit = 0, inside = 0;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            // Sampling at texel centres makes Alpha map the point back to this same x and y.
            const float u = (float(x) + 0.5f) / float(n), w = (float(y) + 0.5f) / float(n);
            const float s0 = side(0, 1, u, w), s1 = side(1, 2, u, w), s2 = side(2, 0, u, w);
            // Both signs are accepted because the corners may run either way round. Points on an
            // edge count as inside.
            if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))
            {
                ++inside;
                lit += Alpha(rgba, u, w) > 0 ? 1 : 0;
            }
        }
    return {lit, inside};
}
}  // namespace

// The demo's files load as the level loads them, and the texture has something to show under the
// triangles the rain and the fall-out draw.
TEST_F(WeatherTest, DemoWeatherFilesLoadAndTheirTextureFitsTheTriangles)
{
    const auto files = ByPath(demo_BuildWeatherFiles());
    for (const auto& [path, file] : files)
        dir.Write(path, file.bytes);
    ASSERT_TRUE(MountAssetFolder(dir.Path()));

    TWeather rain(DEMO_WEATHER_RAIN);
    EXPECT_EQ(rain.GetKind(), 0) << "rain falls in streaks";
    EXPECT_GT(rain.GetCount(), 0);
    EXPECT_GT(rain.GetFallSpeed(), 0.0f);
    EXPECT_NE(rain.GetWobbleDivisor(), 1) << "rain does not wobble";
    TWeather fallout(DEMO_WEATHER_FALLOUT);
    EXPECT_NE(fallout.GetKind(), 0);
    EXPECT_GT(fallout.GetCount(), 0);

    const std::string stuff = std::string(DEMO_STUFF_FOLDER) + "/" + DEMO_WEATHER_TEXTURE;
    ASSERT_EQ(files.count(stuff + ".tx"), 1u);
    const auto& tx = files.at(stuff + ".tx").bytes;
    TTexture descriptor;
    ASSERT_TRUE(descriptor.Parse(TBuffer(tx.data(), int32_t(tx.size()))));
    EXPECT_EQ(descriptor.GetWidth(), uint32_t(DEMO_WEATHER_TEXTURE_SIZE));
    EXPECT_EQ(descriptor.m_AlphaMode, TEXALPHA_BLEND);
    EXPECT_STREQ(descriptor.GetLevelImage(TEXIMG_RGBA32, DEMO_WEATHER_TEXTURE_SIZE, DEMO_WEATHER_TEXTURE_SIZE).c_str(),
                 DEMO_WEATHER_TEXTURE);

    const auto& tga = files.at(stuff + ".tga").bytes;
    const TImage image = tga_Parse(TBuffer(tga.data(), int32_t(tga.size())));
    ASSERT_EQ(image.m_Width, DEMO_WEATHER_TEXTURE_SIZE);
    ASSERT_EQ(image.m_Height, DEMO_WEATHER_TEXTURE_SIZE);
    const std::vector<uint8_t> rgba = demo_WeatherPixels();
    ASSERT_TRUE(image.HasAllPixels());
    // The file keeps the colours; its 8-bit alpha comes back within a step.
    const uint8_t* read = image.m_Pixels.GetData();
    // Every fourth byte, from index 3, is alpha and may differ by 1; the colour bytes must match
    // exactly.
    for (size_t i = 0; i < rgba.size(); ++i)
        ASSERT_NEAR(int(read[i]), int(rgba[i]), i % 4 == 3 ? 1 : 0) << "byte " << i;

    for (const TWeather* w : {&rain, &fallout})
    {
        SCOPED_TRACE(w->GetKind());
        const auto [lit, inside] = LitInside(rgba, w->GetTemplate(w->GetKind()));
        // Integer division: 205 texels inside give 20, so at least 21 must be lit. A triangle that
        // covers no texel fails as well, since 0 is not greater than 0.
        EXPECT_GT(lit, inside / 10) << "the triangle shows almost nothing";
        EXPECT_LT(lit, inside) << "the triangle shows a solid block";
    }
    for (size_t i = 3; i < rgba.size(); i += 4)
        ASSERT_LE(rgba[i], IMG_ALPHA_OPAQUE);
}
