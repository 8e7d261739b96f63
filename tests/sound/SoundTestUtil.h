#pragma once
// A game folder of sample lists and WAV files for the sample-table tests, and a clean table around
// each test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/sound/SoundSample.h"
#include "platform/audio/AudioWav.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempLog.h"

class SoundTableTest : public testing::Test
{
protected:
    SoundTableTest() : m_Folders("bkn_sound") { Sound_ResetSampleTable(); }
    ~SoundTableTest() override
    {
        Sound_ResetSampleTable();
        g_SoundSampleHooks = TSoundSampleHooks();
    }

    void Write(const std::string& name, const std::string& text)
    {
        m_Folders.WriteGame("assets/" + name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) { m_Folders.WriteGame("assets/" + name, bytes); }
    // A short WAV of the kind given.
    void WriteWav(const std::string& name, int32_t channels = 1, int32_t bits = 8)
    {
        WriteBytes(name, audio_BuildWav(channels, bits, 11025, std::vector<uint8_t>(size_t(64 * channels * bits / 8), 0x80)));
    }
    void Mount() { ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game")); }

    // One sample-list line with the given names and variations, the other numbers fixed.
    static std::string Entry(const std::string& file, const std::string& name, int32_t variations = 0,
                             int32_t maxInstances = 2, uint32_t flags = 0)
    {
        return file + " " + name + " 10 20 1 100 22050 30000 10000 20 100 2.5 50.0 " + std::to_string(variations) +
               " " + std::to_string(maxInstances) + " " + std::to_string(flags) + "\n";
    }

    TempLog m_Log;
    TestGameFolders m_Folders;
};
