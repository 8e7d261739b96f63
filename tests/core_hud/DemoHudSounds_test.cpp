// The demo game folder carries every sample the message layers play, and the sound system finds
// them through the patch list beside the main list.
#include <gtest/gtest.h>

#include <string>

#include "library/sound/SoundSample.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempLog.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoHudSounds.h"
#include "tools/demogen/DemoSounds.h"

TEST(DemoHudSounds, TheLayersSamplesLoadAfterTheMainList)
{
    TempLog log;
    TestGameFolders folders("bkn_hudsounds");
    Sound_ResetSampleTable();
    std::string error;
    const std::string game = folders.Root() + "/game";
    ASSERT_GT(demo_WriteFiles(game, error), 0) << error;
    ASSERT_EQ(demo_WriteFileList(game, demo_BuildHudSoundFiles(), error), 5) << error;
    ASSERT_TRUE(MountAssetFolder(game));

    Sound_LoadSampleLists();
    ASSERT_TRUE(g_bSoundSamplesLoaded) << log.Text();
    EXPECT_EQ(g_iSoundSampleCount, DEMO_SAMPLE_COUNT + DEMO_HUD_SAMPLE_COUNT) << log.Text();
    // Loaded with the start-up lists, they survive level changes.
    EXPECT_EQ(g_iSoundPermanentCount, g_iSoundSampleCount);
    for (const char* name : {"CASHPING", "CASHBELL", "BIGCRASH", "TYPE"})
    {
        SCOPED_TRACE(name);
        const int32_t index = Sound_FindSample(name);
        ASSERT_GE(index, 0);
        EXPECT_EQ(g_SoundSamples[index].m_Wav.channels, 1) << "2D one-shots, mono";
        EXPECT_GT(g_SoundSamples[index].m_Wav.dataSize, 0u);
    }
    Sound_ResetSampleTable();
}
