// The demo game folder as the generator writes it: its sample list, quote set and surface attributes
// load, and an attribute's sound resolves through the installed sample lookup.
#include <string>

#include "library/collision/SurfaceAttributes.h"
#include "library/math/SpecialVolume.h"
#include "library/sound/SoundSample.h"
#include "tests/sound/SoundTestUtil.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoSounds.h"

class DemoSoundsTest : public SoundTableTest
{
protected:
    void TearDown() override
    {
        col_ShutdownSurfaceAttributes();
        SpecialVolume::s_pfnFindSample = nullptr;
        TSurfaceAttributeIndex::s_pfnFindSample = nullptr;
    }
};

TEST_F(DemoSoundsTest, TheDemoListQuotesAndSurfacesLoad)
{
    std::string error;
    ASSERT_GT(demo_WriteFiles(m_Folders.Root() + "/game", error), 0) << error;
    // The block's collision header names these slots.
    Write("DemoSurfaces.h", "#define ASPHALT01 0\n#define GRASS01 1\n#define MAT_KERB 2\n#define XY 3\n");
    Mount();

    Sound_LoadSampleLists();
    ASSERT_TRUE(g_bSoundSamplesLoaded) << m_Log.Text();
    EXPECT_EQ(g_iSoundSampleCount, DEMO_SAMPLE_COUNT);
    EXPECT_EQ(g_iSoundPermanentCount, DEMO_SAMPLE_COUNT);
    const int32_t road = Sound_FindSample(DEMO_SAMPLE_ROAD);
    const int32_t grass = Sound_FindSample(DEMO_SAMPLE_GRASS);
    const int32_t ambience = Sound_FindSample(DEMO_SAMPLE_AMBIENCE);
    const int32_t crash = Sound_FindSample(DEMO_SAMPLE_GROUP);
    ASSERT_GE(road, 0);
    ASSERT_GE(grass, 0);
    ASSERT_GE(ambience, 0);
    ASSERT_GE(crash, 0);
    EXPECT_EQ(g_SoundSamples[road].m_Wav.channels, 1);
    EXPECT_EQ(g_SoundSamples[road].m_Wav.bitsPerSample, 8);
    EXPECT_EQ(g_SoundSamples[ambience].m_Wav.channels, 2);
    EXPECT_EQ(g_SoundSamples[ambience].m_Wav.bitsPerSample, 16);
    EXPECT_TRUE(g_SoundSamples[ambience].m_uFlags & SOUNDFLAG_STEREO);
    EXPECT_EQ(g_SoundSamples[crash].m_iGroupSize, 3);
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(g_SoundSamples[crash + i].m_Name, DEMO_SAMPLE_GROUP);
        EXPECT_EQ(g_SoundSamples[crash + i].m_iGroupHead, crash);
    }

    // The opponents' sets of 4 and 6 can both be made from the demo recordings.
    ASSERT_TRUE(Sound_LoadQuotes(DEMO_QUOTE_TYPE, 6));
    EXPECT_EQ(g_SoundSamples[Sound_FindSample(DEMO_QUOTE_TYPE)].m_iGroupSize, 6);
    Sound_DropLevelSamples();
    ASSERT_TRUE(Sound_LoadQuotes(DEMO_QUOTE_TYPE, 4));

    // As the game's start-up hands the lookup to the layers below the sound.
    SpecialVolume::s_pfnFindSample = &Sound_FindSample;
    TSurfaceAttributeIndex::s_pfnFindSample = &Sound_FindSample;
    EXPECT_EQ(SpecialVolume::s_pfnFindSample(DEMO_SAMPLE_ROAD), road);
    TSurfaceAttributeIndex index;
    index.Load("DemoSurfaces.h");
    ASSERT_EQ(index.GetSlotCount(), 4);
    const TSurfaceAttribute* asphalt = index.Get(0);
    const TSurfaceAttribute* turf = index.Get(1);
    EXPECT_EQ(asphalt->sound, road);
    EXPECT_EQ(turf->sound, grass);
    EXPECT_TRUE(asphalt->effects & SURFACE_GENERATE_SKID_MARK);
    EXPECT_TRUE(turf->effects & SURFACE_GENERATE_GRASS);
    EXPECT_EQ(turf->dustColour, 0xB0968250u);
    EXPECT_LT(turf->wheelFriction, asphalt->wheelFriction);
    EXPECT_EQ(index.Get(2), &index.m_Default);
    EXPECT_EQ(index.Get(3), &index.m_Default);
    EXPECT_EQ(col_GetSurfaceAttributeFilesRead(), 2);
}
