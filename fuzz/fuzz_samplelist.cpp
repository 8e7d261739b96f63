// Sample lists, quote sets and a level's sounds. The input is "samplelist.txt", then after a "----"
// line "Quotes.txt", then the level descriptor "level.txt", then the list "ext.txt" (also
// "Patchlist1.txt"). The WAV files the lists may name are written once. Whatever loads keeps the
// table within its records, each record's samples within its file and each group within the table.
#include <cstring>

#include "fuzz/FuzzCommon.h"
#include "library/sound/SoundSample.h"
#include "platform/audio/AudioWav.h"

namespace
{
int32_t s_Ambients = 0;
int32_t s_Effects = 0;

void WriteWavs(fuzz::Assets& assets)
{
    const auto wav = [&](const std::string& name, int32_t channels, int32_t bits, int32_t frames) {
        const std::vector<uint8_t> bytes =
            audio_BuildWav(channels, bits, 11025, std::vector<uint8_t>(size_t(frames * channels * bits / 8), 0x80));
        assets.Put(name, bytes.data(), bytes.size());
    };
    // The demo's sounds, and a few of every kind under short names.
    for (const char* name : {"roadnoise.wav", "grassrustle.wav", "crash1.wav", "crash2.wav", "crash3.wav", "a.wav"})
        wav(name, 1, 8, 64);
    for (const char* name : {"cityambience.wav", "b.wav"})
        wav(name, 2, 16, 33);
    wav("c.wav", 1, 16, 1);
    for (int32_t i = 0; i <= 24; ++i)
    {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", int(i));
        wav(std::string("taunt") + number + ".wav", 1, 8, 16);
        wav(std::string("q") + number + ".wav", 1, 8, 16);
        wav(std::string("M_q") + number + ".wav", 1, 8, 16);
        wav(std::string("F_q") + number + ".wav", 2, 16, 8);
    }
    // A damaged one: the header claims more data than there is.
    std::vector<uint8_t> bad = audio_BuildWav(1, 8, 11025, std::vector<uint8_t>(16, 0x80));
    bad[40] = 0xFF;
    assets.Put("bad.wav", bad.data(), bad.size());
    assets.Put("patchlists.txt", std::string("1\n"));
}

void CheckTable()
{
    if (g_iSoundSampleCount < 0 || g_iSoundSampleCount > SOUND_LAST_LOADABLE + 1)
        fuzz::Broken("the sample count left the table");
    for (int32_t i = 0; i < g_iSoundSampleCount; ++i)
    {
        const SoundSample& s = g_SoundSamples[i];
        if (!s.m_pData)
            fuzz::Broken("a counted record holds no data");
        const uint64_t size = uint64_t(s.m_Data.Size());
        if (uint64_t(s.m_Wav.dataOffset) + s.m_Wav.dataSize > size || s.m_Wav.frameCount == 0)
            fuzz::Broken("a record's samples lie outside its file");
        if (s.m_iGroupSize < 1 || i + s.m_iGroupSize > g_iSoundSampleCount)
            fuzz::Broken("a variation group runs past the loaded records");
        if (s.m_iGroupHead < 0 || s.m_iGroupHead > i)
            fuzz::Broken("a group head is not an earlier record");
        if (s.MaxInstances > SOUND_MAX_INSTANCES)
            fuzz::Broken("a record takes more instances than its slots");
        if (std::memchr(s.m_Name, 0, SOUND_NAME_FIELD) == nullptr || std::memchr(s.m_FileName, 0, SOUND_NAME_FIELD) == nullptr)
            fuzz::Broken("a name field is not ended");
        const int32_t found = Sound_FindSample(s.m_Name);
        if (g_bSoundSamplesLoaded && s.m_Name[0] && found != -1 && (found < 0 || found >= g_iSoundSampleCount))
            fuzz::Broken("a loaded name finds no loaded record");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        WriteWavs(assets);
        g_SoundSampleHooks.pfnAddAmbient = [](int32_t, int32_t, int32_t, int32_t) { return ++s_Ambients < 30; };
        g_SoundSampleHooks.pfnRandomEffectsExist = [] { return true; };
        g_SoundSampleHooks.pfnClearRandomEffects = [] { s_Effects = 0; };
        g_SoundSampleHooks.pfnAddRandomEffect = [](int32_t) { ++s_Effects; };
        return true;
    }();
    (void)s_bReady;
    std::string list, rest, quotes, rest2, level, ext;
    fuzz::SplitTwo(data, size, list, rest);
    fuzz::SplitTwo(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), quotes, rest2);
    fuzz::SplitTwo(reinterpret_cast<const uint8_t*>(rest2.data()), rest2.size(), level, ext);
    assets.Put("samplelist.txt", list);
    assets.Put("Quotes.txt", quotes);
    assets.Put("level.txt", level);
    assets.Put("ext.txt", ext);
    assets.Put("Patchlist1.txt", ext);
    s_Ambients = 0;
    fuzz::Refusable([&] {
        Sound_ResetSampleTable();
        Sound_LoadSampleLists();
        CheckTable();
        // Twice: the second load fills the table further, towards its end.
        for (int32_t pass = 0; pass < 2; ++pass)
        {
            Sound_LoadQuotes("q", 6);
            Sound_LoadQuotes("EXCLAIM", 20);
            CheckTable();
            Sound_LoadLevelSounds("level.txt", true);
            CheckTable();
            Sound_LoadSampleList("ext.txt");
            CheckTable();
        }
        Sound_EngineRateCommand("1 2000");
        Sound_DropLevelSamples();
        CheckTable();
    });
    return 0;
}
