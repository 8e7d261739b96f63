// The demo's explosion, blood and respawn assets: each texture has something to show where its effect
// cuts it, the descriptions read back through the effects that load them, and the sample loads from its
// patch list.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "effects/BloodSplatterManager.h"
#include "effects/ExplodeAnimManager.h"
#include "effects/SpawnSparkles.h"
#include "effects/TChunkEmitter.h"
#include "library/render/image/TImage.h"
#include "library/sound/SoundSample.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/DemoTextureUtil.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/sound/SoundTestUtil.h"
#include "tools/demogen/DemoBlood.h"

using fxtest::AlphaIn;
using fxtest::ByPath;
using fxtest::LoadTexture;

namespace
{
// The red and green of the texel with the most alpha in the box.
std::pair<int, int> RedGreenIn(const TImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const uint8_t* p = image.m_Pixels.GetData();
    int best = -1;
    std::pair<int, int> out{0, 0};
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
        {
            const uint8_t* t = p + size_t((y * image.m_Width + x) * 4);
            if (t[3] > best)
            {
                best = t[3];
                out = {t[0], t[1]};
            }
        }
    return out;
}
}  // namespace

TEST(DemoBloodTest, TexturesShowWhereTheEffectsCutThem)
{
    const auto files = ByPath(demo_BuildBloodFiles());

    // The explosion: every one of the sixteen cells shows fire, inside its cell; the last is fainter
    // than the fireball at its height.
    const int32_t cell = DEMO_EXPLODE_CELL;
    const TImage atlas = LoadTexture(files, DEMO_EXPLODE_TEXTURE, 4 * cell, 4 * cell);
    ASSERT_TRUE(atlas.HasAllPixels());
    int64_t shown[DEMO_EXPLODE_FRAMES] = {};
    for (int32_t f = 0; f < DEMO_EXPLODE_FRAMES; ++f)
    {
        const int32_t x0 = (f % 4) * cell, y0 = (f / 4) * cell;
        shown[f] = AlphaIn(atlas, x0, y0, x0 + cell, y0 + cell);
        EXPECT_GT(shown[f], 0) << "frame " << f;
        EXPECT_EQ(AlphaIn(atlas, x0, y0, x0 + 1, y0 + 1), 0) << "frame " << f << " fills its corner";
    }
    EXPECT_LT(shown[15], shown[6]);

    // Per kind: the sheets' eight cells each hold something, clear at their corners, red for the
    // humans and green for the others; the flying parts' drop is the first cell; a pool in the spill.
    const int32_t b = DEMO_BLOOD_CELL;
    for (int32_t kind = 0; kind < DEMO_PED_KIND_COUNT; ++kind)
    {
        const std::string name = DEMO_PED_KINDS[kind];
        SCOPED_TRACE(name);
        for (const char* sheet : {"_Blood", "_Chunks"})
        {
            const TImage image = LoadTexture(files, name + sheet, 4 * b, 2 * b);
            ASSERT_TRUE(image.HasAllPixels());
            for (int32_t c = 0; c < 8; ++c)
            {
                const int32_t x0 = (c % 4) * b, y0 = (c / 4) * b;
                EXPECT_GT(AlphaIn(image, x0 + 1, y0 + 1, x0 + b - 1, y0 + b - 1), 0) << sheet << " cell " << c;
                EXPECT_EQ(AlphaIn(image, x0, y0, x0 + 1, y0 + 1), 0) << sheet << " cell " << c;
            }
            const auto [red, green] = RedGreenIn(image, 0, 0, b, b);
            if (kind == 0)
            {
                EXPECT_GT(red, 2 * green) << sheet;
            }
            else
            {
                EXPECT_GT(green, 2 * red) << sheet;
            }
        }
        const TImage spill = LoadTexture(files, name + "_Blood_Spill", 64, 64);
        ASSERT_TRUE(spill.HasAllPixels());
        EXPECT_EQ(AlphaIn(spill, 0, 0, 4, 4), 0);
        EXPECT_GT(AlphaIn(spill, 28, 28, 36, 36), 64 * 100);
    }
    const TImage glint = LoadTexture(files, DEMO_RESPAWN_SPARKLE_TEXTURE, 32, 32);
    ASSERT_TRUE(glint.HasAllPixels());
    EXPECT_EQ(AlphaIn(glint, 0, 0, 2, 2), 0);
    EXPECT_GT(AlphaIn(glint, 15, 15, 17, 17), 4 * 100);
}

// The descriptions are what the effects read: the explosions' 16 frames of a quarter over 1.3 s, each
// kind's two sheets of eight images, the drop texture, the block's four respawn points.
TEST(DemoBloodTest, TheEffectsLoadTheDescriptions)
{
    TestGameFolders folders("bkn_demo_blood");
    std::string error;
    ASSERT_GT(demo_WriteFileList(folders.Root() + "/game", demo_BuildBloodFiles(), error), 0) << error;
    ASSERT_TRUE(MountAssetFolder(folders.Root() + "/game"));
    fxtest::EffectsRender render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    float clock = 0.0f;

    ExplodeAnimManager explosions(92, DEMO_EXPLODE_DESCRIPTION);
    EXPECT_EQ(explosions.FrameCount(), 16);
    EXPECT_FLOAT_EQ(explosions.Lifetime(), 1.3f);
    EXPECT_EQ(explosions.FrameWidth(), 0.25f);
    EXPECT_EQ(explosions.FrameHeight(), 0.25f);
    EXPECT_EQ(fxtest::EffectsRender::NameOf(explosions.Texture()), DEMO_EXPLODE_TEXTURE);

    for (const char* kind : DEMO_PED_KINDS)
    {
        SCOPED_TRACE(kind);
        const std::string k = kind;
        TChunkEmitter splatter((k + "_BloodSplatter.txt").c_str(), &clock, 32, 256);
        TChunkEmitter chunks((k + "_BloodyChunks.txt").c_str(), &clock, 32, 256);
        BloodSplatterManager parts((k + "_BloodSplatter.txt").c_str(), &clock, 32);
        EXPECT_EQ(splatter.ImageCount(), 8);
        EXPECT_EQ(chunks.ImageCount(), 8);
        EXPECT_EQ(fxtest::EffectsRender::NameOf(splatter.Texture()), k + "_Blood");
        EXPECT_EQ(fxtest::EffectsRender::NameOf(chunks.Texture()), k + "_Chunks");
        EXPECT_EQ(fxtest::EffectsRender::NameOf(parts.DropTexture()), k + "_Blood");
        for (int32_t i = 0; i < 8; ++i)
        {
            const float* uv = chunks.ImageUV(i);
            EXPECT_LT(uv[0], uv[2]);
            EXPECT_LT(uv[1], uv[3]);
            EXPECT_GE(uv[0], 0.0f);
            EXPECT_LE(uv[3], 1.0f);
        }
    }

    SpawnSparkles sparkles(DEMO_RESPAWN_POINTS);
    ASSERT_EQ(sparkles.Points().size(), size_t(DEMO_RESPAWN_POINT_COUNT));
    for (int32_t i = 0; i < DEMO_RESPAWN_POINT_COUNT; ++i)
    {
        EXPECT_EQ(sparkles.Points()[size_t(i)].x, DEMO_RESPAWN_POINT_VALUES[i][0]);
        EXPECT_EQ(sparkles.Points()[size_t(i)].z, DEMO_RESPAWN_POINT_VALUES[i][2]);
        EXPECT_EQ(sparkles.Points()[size_t(i)].extra, DEMO_RESPAWN_POINT_VALUES[i][3]);
    }
    EXPECT_EQ(demo_RespawnTrackKeys(), std::string("RESPAWN_POINTS \"") + DEMO_RESPAWN_POINTS + "\"\n");
    AssetMgr_Destroy();
}

using DemoBloodSounds = SoundTableTest;

TEST_F(DemoBloodSounds, TheExplosionSampleLoadsFromItsPatchList)
{
    std::string error;
    ASSERT_GT(demo_WriteFiles(m_Folders.Root() + "/game", error), 0) << error;
    ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", demo_BuildBloodFiles(), error), 0) << error;
    Write("sound/patchlists.txt", std::to_string(DEMO_BLOOD_PATCH_NUMBER) + "\n");
    Mount();
    Sound_LoadSampleLists();
    ASSERT_TRUE(g_bSoundSamplesLoaded) << m_Log.Text();
    const int32_t i = Sound_FindSample(DEMO_EXPLODE_SAMPLE);
    ASSERT_GE(i, 0);
    EXPECT_EQ(g_SoundSamples[i].m_Wav.channels, 1);
    EXPECT_GT(g_SoundSamples[i].m_Wav.dataSize, 5000u);
}
