// The demo game folder as the generator writes it: its sample list, quote set and surface attributes
// load, and an attribute's sound resolves through the installed sample lookup.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "library/collision/SurfaceAttributes.h"
#include "library/math/SpecialVolume.h"
#include "library/math/TSampleLookup.h"
#include "library/sound/SoundEnvironment.h"
#include "library/sound/SoundSample.h"
#include "library/sound/SoundVoiceInternal.h"
#include "platform/audio/AudioStreamDecoder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/sound/SoundTestUtil.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoSounds.h"

class DemoSoundsTest : public SoundTableTest
{
protected:
    void TearDown() override
    {
        col_ShutdownSurfaceAttributes();
        Sound_ResetEnvironmentState();
        g_SoundVoiceHooks = TSoundVoiceHooks();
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
    ScopedGlobal useSound(g_pSampleLookup, &Sound_GetSampleLookup());
    EXPECT_EQ(g_pSampleLookup->FindSample(DEMO_SAMPLE_ROAD), road);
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

namespace
{
std::vector<uint8_t> DemoFile(const std::vector<TDemoFile>& files, const std::string& path)
{
    for (const TDemoFile& f : files)
        if (f.path == path)
            return f.bytes;
    return {};
}

// One frame of a mono 16-bit sample.
int32_t Frame16(const SoundSample& s, int32_t frame)
{
    const uint8_t* p = s.m_pData + s.m_Wav.dataOffset + size_t(frame) * 2;
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}
}  // namespace

TEST_F(DemoSoundsTest, TheSamplesTheGamePlaysAndTheLevelsSoundsLoad)
{
    std::string error;
    ASSERT_GT(demo_WriteFiles(m_Folders.Root() + "/game", error), 0) << error;
    Mount();
    Sound_InstallEnvironmentHooks();
    Sound_ResetEnvironmentState();
    Sound_LoadSampleLists();
    ASSERT_TRUE(g_bSoundSamplesLoaded) << m_Log.Text();
    ASSERT_EQ(g_iSoundSampleCount, DEMO_SAMPLE_COUNT);

    // Names the race rules, the car, the drivers, the dynamics and the environments play.
    for (const char* name : {"CHECKPOINT", "W_CHECKPOINT", "FINALLAP", "UNDERWATER", "CAVE", "BOTTLE", "FIRE",
                             "BACKFIRE", "BIGCRASH", "CARWASTED", "SCREECH", "SCRAPE", "GEARCHANGE", "DTRAIN",
                             "DOOROPEN", "REPAIR", "REPAIRFAIL", "HORN", DEMO_SAMPLE_ENGINE})
        EXPECT_GE(Sound_FindSample(name), 0) << name;
    // The opponents' voices, one a driver kind, each a sample of its own.
    std::set<int32_t> voices;
    for (const char* name : DEMO_VOICES)
    {
        EXPECT_GE(Sound_FindSample(name), 0) << name;
        voices.insert(Sound_FindSample(name));
    }
    EXPECT_EQ(voices.size(), size_t(DEMO_VOICE_COUNT));
    // The race start's count rises a step a count, GO highest, and the jump start's call lies under
    // them all: told apart by ear, counted here as rising crossings of the 8-bit midpoint per second.
    const auto pitch = [](const char* name) {
        const int32_t i = Sound_FindSample(name);
        if (i < 0)
            return -1.0;
        const SoundSample& s = g_SoundSamples[i];
        if (s.m_Wav.bitsPerSample != 8 || s.m_Wav.channels != 1 || s.m_Wav.dataSize < 2)
            return -1.0;
        const uint8_t* p = s.m_pData + s.m_Wav.dataOffset;
        int32_t rising = 0;
        for (uint32_t k = 1; k < s.m_Wav.dataSize; ++k)
            rising += p[k - 1] < 128 && p[k] >= 128;
        return double(rising) * double(s.m_Wav.sampleRate) / double(s.m_Wav.dataSize);
    };
    double below = pitch(DEMO_JUMP_START_SAMPLE);
    EXPECT_GT(below, 50.0) << DEMO_JUMP_START_SAMPLE;
    for (const char* name : DEMO_COUNT_SAMPLES)
    {
        const double hz = pitch(name);
        EXPECT_GT(hz, below * 1.05) << name;
        EXPECT_TRUE(g_SoundSamples[std::max(0, Sound_FindSample(name))].m_uFlags & 0x1) << name;
        below = hz;
    }
    for (int32_t i = 0; i < g_iSoundSampleCount; ++i)
    {
        const SoundSample& s = g_SoundSamples[i];
        SCOPED_TRACE(s.m_Name);
        const int32_t frames = int32_t(s.m_Wav.dataSize / uint32_t(s.m_Wav.channels * s.m_Wav.bitsPerSample / 8));
        if (s.m_iLoopCount == 0)
        {
            // A loop's block lies inside its file and is not empty.
            EXPECT_GE(s.m_iLoopStart, 0);
            EXPECT_GT(s.m_iLoopEnd, s.m_iLoopStart);
            EXPECT_LE(s.m_iLoopEnd, frames);
            EXPECT_FALSE(s.m_uFlags & 0x1);
        }
        else
            EXPECT_TRUE(s.m_uFlags & 0x1) << "a one-shot releases its voice";
    }

    // The engine's block holds whole periods, so its end joins its start.
    const SoundSample& engine = g_SoundSamples[Sound_FindSample(DEMO_SAMPLE_ENGINE)];
    ASSERT_EQ(engine.m_Wav.bitsPerSample, 16);
    EXPECT_EQ(engine.m_iLoopStart, DEMO_ENGINE_LOOP_START);
    EXPECT_EQ(engine.m_iLoopEnd, DEMO_ENGINE_LOOP_END);
    EXPECT_LT(engine.m_iLoopEnd, DEMO_ENGINE_FRAMES);
    EXPECT_GT(engine.m_iRateFullPitch, engine.m_iRateZeroPitch);
    for (int32_t k = 0; k < DEMO_ENGINE_PERIOD; ++k)
        ASSERT_EQ(Frame16(engine, engine.m_iLoopStart + k), Frame16(engine, engine.m_iLoopEnd + k)) << k;

    // The block's environments: the street by default, a hangar and a sewer by letter.
    ASSERT_TRUE(Sound_LoadEnvironments(DEMO_ENVIRONMENTS)) << m_Log.Text();
    const TSoundEnvironmentEntry* table = g_SoundEnvironment.table;
    EXPECT_EQ(table[SOUND_ENVIRONMENT_DEFAULT].roomType, Sound_FindRoomType(DEMO_DEFAULT_ROOM));
    EXPECT_EQ(table[SOUND_ENVIRONMENT_DEFAULT].sample, Sound_FindSample(DEMO_SAMPLE_AMBIENCE));
    EXPECT_EQ(table[0].roomType, SOUND_ROOM_HANGAR);
    EXPECT_EQ(table[1].sample, Sound_FindSample(DEMO_SAMPLE_CAVE));

    // Its level sounds: the quote set, the ambients and, with a provider's list, the random effects.
    Sound_CreateRandomEffects();
    ASSERT_TRUE(Sound_LoadLevelSounds(DEMO_LEVEL_SOUNDS, true)) << m_Log.Text();
    EXPECT_GE(Sound_FindSample(DEMO_QUOTE_TYPE), DEMO_SAMPLE_COUNT);
    ASSERT_EQ(g_SoundEnvironment.ambientCount, DEMO_AMBIENT_COUNT);
    for (int32_t i = 0; i < DEMO_AMBIENT_COUNT; ++i)
        EXPECT_GE(g_SoundEnvironment.ambients[i].sample, 0);
    ASSERT_EQ(g_SoundEnvironment.randomEffectCount, DEMO_RANDOM_EFFECT_COUNT);
    for (int32_t i = 0; i < DEMO_RANDOM_EFFECT_COUNT; ++i)
    {
        const int32_t sample = g_SoundEnvironment.randomEffects[i];
        ASSERT_GE(sample, 0);
        EXPECT_FALSE(g_SoundSamples[sample].m_uFlags & SOUNDFLAG_STEREO) << "played in 3D";
    }

    // The track file names both descriptors.
    const std::vector<uint8_t> track = DemoFile(demo_BuildDatabaseFiles(), DEMO_TRACK_FILE);
    const std::string trackText(track.begin(), track.end());
    EXPECT_NE(trackText.find(std::string("SPECIALV_SFX_ENVIRONMENTS \"") + DEMO_ENVIRONMENTS + "\""), std::string::npos);
    EXPECT_NE(trackText.find(std::string("AMBIENT_SOUNDS \"") + DEMO_LEVEL_SOUNDS + "\""), std::string::npos);
}

TEST(DemoMusic, TheTracksDecode)
{
    const std::vector<TDemoFile> files = demo_BuildFiles();
    for (int32_t t = 2; t < 2 + DEMO_MUSIC_TRACKS; ++t)
    {
        char path[64];
        std::snprintf(path, sizeof path, "%s/track%02d.ogg", DEMO_MUSIC_FOLDER, int(t));
        SCOPED_TRACE(path);
        std::vector<uint8_t> ogg = DemoFile(files, path);
        ASSERT_FALSE(ogg.empty());
        EXPECT_LT(ogg.size(), 32u * 1024u);
        AudioStreamDecoder decoder;
        ASSERT_TRUE(decoder.Open(std::move(ogg)));
        EXPECT_EQ(decoder.Channels(), 1);
        EXPECT_EQ(decoder.Rate(), DEMO_MUSIC_RATE);
        std::vector<int16_t> pcm(4096);
        int64_t frames = 0, peak = 0;
        for (int64_t n; (n = decoder.Read(pcm.data(), int64_t(pcm.size()))) > 0; frames += n)
            for (int64_t i = 0; i < n; ++i)
                peak = std::max<int64_t>(peak, std::abs(int32_t(pcm[size_t(i)])));
        EXPECT_EQ(frames, int64_t(float(DEMO_MUSIC_RATE) * DEMO_MUSIC_SECONDS));
        EXPECT_GT(peak, 4000) << "not silence";
    }
}
