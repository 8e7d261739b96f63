// The demo's line-effect textures, the arrow and the blast spheres, and the explosion sample: each
// texture has its frames where the effects cut them, the models load and scale as the effects use
// them, and the sample loads from its patch list.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "library/render/MeshRecord.h"
#include "library/render/TTexture.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundSample.h"
#include "tests/effects/BlastAssets.h"
#include "tests/sound/SoundTestUtil.h"
#include "tools/demogen/DemoBlast.h"

namespace
{
TImage Texture(const std::vector<TDemoFile>& files, const char* name, int32_t width, int32_t height)
{
    const std::string base = std::string(DEMO_STUFF_FOLDER) + "/" + name;
    std::map<std::string, const TDemoFile*> byPath;
    for (const TDemoFile& f : files)
        byPath[f.path] = &f;
    if (!byPath.count(base + ".tx") || !byPath.count(base + ".tga"))
    {
        ADD_FAILURE() << name << " missing";
        return TImage();
    }
    const auto& tx = byPath[base + ".tx"]->bytes;
    TTexture descriptor;
    EXPECT_TRUE(descriptor.Parse(TBuffer(tx.data(), int32_t(tx.size())))) << name;
    EXPECT_EQ(descriptor.m_AlphaMode, TEXALPHA_BLEND) << name;
    const auto& tga = byPath[base + ".tga"]->bytes;
    TImage image = tga_Parse(TBuffer(tga.data(), int32_t(tga.size())));
    EXPECT_EQ(image.m_Width, width) << name;
    EXPECT_EQ(image.m_Height, height) << name;
    return image;
}

int32_t Alpha(const TImage& image, int32_t x, int32_t y)
{
    return image.m_Pixels.GetData()[size_t((y * image.m_Width + x) * 4 + 3)];
}

// The most opaque texel of a column's stretch [y0, y1).
int32_t ColumnPeak(const TImage& image, int32_t x, int32_t y0, int32_t y1, int32_t* at = nullptr)
{
    int32_t best = -1;
    for (int32_t y = y0; y < y1; ++y)
        if (Alpha(image, x, y) > best)
        {
            best = Alpha(image, x, y);
            if (at)
                *at = y;
        }
    return best;
}

TEST(DemoBlastTest, StripTexturesHoldTheirFramesWhereTheEffectsCutThem)
{
    const std::vector<TDemoFile> files = demo_BuildBlastFiles();
    const int32_t n = DEMO_STRIP_SIZE;
    const TImage strip = Texture(files, DEMO_STRIP_TEXTURE, n, n);
    ASSERT_TRUE(strip.HasAllPixels());
    // Each quarter band holds a bright line clear of its edges, the bands differ, and the line's
    // height at the right edge meets the left edge's (the strips repeat the texture along them).
    std::vector<int32_t> left;
    for (int32_t band = 0; band < 4; ++band)
    {
        SCOPED_TRACE(band);
        const int32_t y0 = band * n / 4, y1 = y0 + n / 4;
        int32_t atLeft = 0, atNext = 0, atRight = 0;
        EXPECT_GT(ColumnPeak(strip, 0, y0, y1, &atLeft), 100);
        ColumnPeak(strip, 1, y0, y1, &atNext);
        EXPECT_GT(ColumnPeak(strip, n - 1, y0, y1, &atRight), 100);
        EXPECT_LE(std::abs(atLeft - atRight), std::abs(atNext - atLeft) + 1) << "no step across the seam";
        EXPECT_LT(Alpha(strip, 0, y0), 40);
        EXPECT_LT(Alpha(strip, 0, y1 - 1), 40);
        left.push_back(atLeft - y0);
    }
    EXPECT_FALSE(left[0] == left[1] && left[1] == left[2] && left[2] == left[3]) << "the frames crackle";

    const TImage spring = Texture(files, DEMO_SPRING_TEXTURE, n, n / 4);
    ASSERT_TRUE(spring.HasAllPixels());
    EXPECT_GT(Alpha(spring, n / 2, n / 8), Alpha(spring, n / 2, 0)) << "lit across its middle";

    const int32_t c = DEMO_SPARK_STAR_CELL;
    const TImage spark = Texture(files, DEMO_SPARK_STAR_TEXTURE, 4 * c, c);
    ASSERT_TRUE(spark.HasAllPixels());
    for (int32_t frame = 0; frame < 4; ++frame)
    {
        EXPECT_GT(Alpha(spark, frame * c + c / 2, c / 2), 100) << frame;
        EXPECT_LT(Alpha(spark, frame * c, 0), 20) << frame;
    }
}

// The arrow lies in its xz plane pointing down -z; the spheres have radius 1 about the origin and take
// the scale and the colour the blast gives them.
TEST(DemoBlastTest, TheModelsLoadAsTheEffectsUseThem)
{
    fxtest::BlastAssets assets;
    ASSERT_TRUE(assets.mounted);
    THierarchy arrow(DEMO_ARROW_MODEL, "", "", "", "");
    ASSERT_EQ(arrow.m_iMeshCount, 1);
    EXPECT_NEAR(arrow.m_ppMeshes[0]->radius, DEMO_ARROW_HALF_LENGTH, 0.1f);
    for (const char* name : {DEMO_BLAST_SPHERE, DEMO_BLAST_SPHERE2})
    {
        SCOPED_TRACE(name);
        THierarchy sphere(name, "", "", "", "");
        ASSERT_EQ(sphere.m_iMeshCount, 1);
        EXPECT_NEAR(sphere.m_ppMeshes[0]->radius, 1.0f, 1e-3f);
        EXPECT_NEAR(sphere.Scale(300.0f), 300.0f, 0.3f);
        sphere.SetAlpha(77);
        assets.render.meshes.clear();
        sphere.Draw(0, 0x80000000u);
        ASSERT_EQ(assets.render.meshes.size(), 1u);
        EXPECT_NEAR(assets.render.meshes[0].radius, 300.0f, 0.3f);
    }
}

using DemoBlastSounds = SoundTableTest;

TEST_F(DemoBlastSounds, TheExplosionLoadsFromItsPatchList)
{
    std::string error;
    ASSERT_GT(demo_WriteFiles(m_Folders.Root() + "/game", error), 0) << error;
    ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", demo_BuildBlastFiles(), error), 0) << error;
    Write("sound/patchlists.txt", std::to_string(DEMO_BLAST_PATCH_NUMBER) + "\n");
    Mount();
    Sound_LoadSampleLists();
    ASSERT_TRUE(g_bSoundSamplesLoaded) << m_Log.Text();
    const int32_t i = Sound_FindSample(DEMO_EXPLOSION_SAMPLE);
    ASSERT_GE(i, 0);
    EXPECT_EQ(g_SoundSamples[i].m_Wav.channels, 1);
    EXPECT_GT(g_SoundSamples[i].m_Wav.dataSize, 10000u) << "a boom of more than a second";
}
}  // namespace
