// The demo's water and spark textures and the splash samples: each texture has something to show
// where its emitter cuts it, and the samples load from their patch list.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "library/render/image/TImage.h"
#include "library/sound/SoundSample.h"
#include "tests/effects/DemoTextureUtil.h"
#include "tests/sound/SoundTestUtil.h"
#include "tools/demogen/DemoWater.h"

using fxtest::AlphaIn;
using fxtest::ByPath;
using fxtest::LoadTexture;

TEST(DemoWaterTest, TexturesShowWhereTheEmittersCutThem)
{
    const auto files = ByPath(demo_BuildWaterFiles());

    // Splash: sixteen cells, each of the first fifteen showing water, fading to almost nothing in
    // the last; the droplet quad cuts 0.249 of the cell, which must hold the drops.
    const int32_t cell = DEMO_SPLASH_CELL, atlas = DEMO_SPLASH_CELL * DEMO_SPLASH_COLUMNS;
    const TImage splash = LoadTexture(files, DEMO_SPLASH_TEXTURE, atlas, atlas);
    ASSERT_TRUE(splash.HasAllPixels());
    int64_t first = 0, last = 0;
    for (int32_t frame = 0; frame < 16; ++frame)
    {
        const int32_t x0 = (frame % 4) * cell, y0 = (frame / 4) * cell;
        const int64_t shown = AlphaIn(splash, x0, y0, x0 + cell, y0 + cell);
        const int32_t cut = int32_t(0.249f * float(atlas));
        EXPECT_EQ(AlphaIn(splash, x0, y0, x0 + cut, y0 + cut), shown) << "frame " << frame << " spills out of the cut";
        if (frame == 0)
            first = shown;
        if (frame == 15)
            last = shown;
        if (frame < 15)
        {
            EXPECT_GT(shown, 0) << "frame " << frame;
        }
    }
    EXPECT_LT(last * 4, first) << "the last frame is almost clear";

    // Ripple: clear in the middle and at the corners, a ring between.
    const int32_t r = DEMO_RIPPLE_SIZE;
    const TImage ripple = LoadTexture(files, DEMO_RIPPLE_TEXTURE, r, r);
    ASSERT_TRUE(ripple.HasAllPixels());
    EXPECT_EQ(AlphaIn(ripple, r / 2 - 4, r / 2 - 4, r / 2 + 4, r / 2 + 4), 0);
    EXPECT_EQ(AlphaIn(ripple, 0, 0, 4, 4), 0);
    EXPECT_GT(AlphaIn(ripple, r / 2 - 1, 1, r / 2 + 1, r / 8), 0) << "the ring near the top edge";

    // Bubble and spark: the spark brightest in its middle, the bubble at its rim; both clear at the
    // corners.
    const TImage bubble = LoadTexture(files, DEMO_BUBBLE_TEXTURE, DEMO_BUBBLE_SIZE, DEMO_BUBBLE_SIZE);
    const TImage spark = LoadTexture(files, DEMO_SPARK_TEXTURE, DEMO_SPARK_SIZE, DEMO_SPARK_SIZE);
    ASSERT_TRUE(bubble.HasAllPixels());
    ASSERT_TRUE(spark.HasAllPixels());
    const TImage softSpark = LoadTexture(files, DEMO_SPARK_SOFT_TEXTURE, DEMO_SPARK_SIZE, DEMO_SPARK_SIZE);
    ASSERT_TRUE(softSpark.HasAllPixels());
    EXPECT_EQ(std::memcmp(softSpark.m_Pixels.GetData(), spark.m_Pixels.GetData(), size_t(spark.m_Pixels.Size())), 0)
        << "the software renderer's spark is the same dot";
    const int32_t b = DEMO_BUBBLE_SIZE, s = DEMO_SPARK_SIZE;
    EXPECT_EQ(AlphaIn(bubble, 0, 0, 1, 1), 0);
    EXPECT_EQ(AlphaIn(spark, 0, 0, 1, 1), 0);
    EXPECT_GT(AlphaIn(bubble, b / 2, 1, b / 2 + 1, 2), AlphaIn(bubble, b / 2 + 2, b / 2, b / 2 + 3, b / 2 + 1));
    EXPECT_GT(AlphaIn(spark, s / 2, s / 2, s / 2 + 1, s / 2 + 1), 2 * AlphaIn(spark, s / 2, 2, s / 2 + 1, 3));
}

using DemoWaterSounds = SoundTableTest;

TEST_F(DemoWaterSounds, TheSplashSamplesLoadFromTheirPatchList)
{
    std::string error;
    ASSERT_GT(demo_WriteFiles(m_Folders.Root() + "/game", error), 0) << error;
    ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", demo_BuildWaterFiles(), error), 0) << error;
    Write("sound/patchlists.txt", std::to_string(DEMO_WATER_PATCH_NUMBER) + "\n");
    Mount();
    Sound_LoadSampleLists();
    ASSERT_TRUE(g_bSoundSamplesLoaded) << m_Log.Text();
    for (const char* name : DEMO_WATER_SAMPLES)
    {
        const int32_t i = Sound_FindSample(name);
        ASSERT_GE(i, 0) << name;
        const SoundSample& sample = g_SoundSamples[i];
        EXPECT_EQ(sample.m_Wav.channels, 1) << name;
        EXPECT_GT(sample.m_Wav.dataSize, 1000u) << name;
    }
    EXPECT_NE(Sound_FindSample("SPLASH"), Sound_FindSample("SPLASHOUT"));
}
