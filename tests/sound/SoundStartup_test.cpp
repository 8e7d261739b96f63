// The sound start-up over the scripted back end: the preferences file, the output's fall-back chain
// and the provider selection.
#include <filesystem>
#include <fstream>

#include "platform/sys/SysFile.h"
#include "tests/sound/SoundSystemTestUtil.h"

namespace
{
class SoundStartupTest : public SoundSystemTest
{
protected:
    std::string ReadUser(const std::string& name) const
    {
        std::ifstream in(UserFile(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(SoundStartupTest, PreferencesFile)
{
    const struct
    {
        const char* text;
        bool read;
        TSoundPrefs want;
    } cases[] = {
        // Out-of-range volumes take their own defaults: music 0.8, 3D 0.9.
        {"Version: 1.06\n2 0 1 0.5 1.5 0.25 0.75 -0.1", true, {2, 0, 1, 0.5f, 0.8f, 0.25f, 0.75f, 0.9f}},
        {"Version: 1.06\n1 1 0 1.1 0.2 -3 7 0.5", true, {1, 1, 0, 0.7f, 0.2f, 1.0f, 0.8f, 0.5f}},
        // A short file keeps what it has; the rest stays at the missing-file values.
        {"Version: 1.06\n2 0 0 0.5", true, {2, 0, 0, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f}},
        // Another version, or no version line: the missing-file values.
        {"Version: 1.05\n2 1 1 0.5 0.5 0.5 0.5 0.5", false, {}},
        {"2 1 1 0.5 0.5 0.5 0.5 0.5", false, {}},
        // A switch the writer never writes, also in a file cut short after it: refused.
        {"Version: 1.06\n2 2 0 0.5 0.5 0.5 0.5 0.5", false, {}},
        {"Version: 1.06\n2 0 -1 0.5 0.5 0.5 0.5 0.5", false, {}},
        {"Version: 1.06\n2 3", false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        g_SoundPrefs.music = 0.1f;
        WritePrefs(c.text);
        EXPECT_EQ(Sound_ReadPrefs(), c.read);
        const TSoundPrefs& p = g_SoundPrefs;
        EXPECT_EQ(p.provider, c.want.provider);
        EXPECT_EQ(p.disabled, c.want.disabled);
        EXPECT_EQ(p.manual, c.want.manual);
        EXPECT_FLOAT_EQ(p.ambient, c.want.ambient);
        EXPECT_FLOAT_EQ(p.music, c.want.music);
        EXPECT_FLOAT_EQ(p.master, c.want.master);
        EXPECT_FLOAT_EQ(p.volume2D, c.want.volume2D);
        EXPECT_FLOAT_EQ(p.volume3D, c.want.volume3D);
        // A refused file is moved aside, so the next save starts afresh.
        EXPECT_EQ(std::filesystem::exists(UserFile("BKN2000.snd")), c.read);
        std::filesystem::remove(UserFile("BKN2000.snd.bad"));
    }
    EXPECT_EQ(m_Log.Count("of another version"), 2);
    EXPECT_EQ(m_Log.Count("have a switch other than 0 or 1: moved aside"), 3);
    EXPECT_EQ(m_Log.Count("volume"), 5) << "each volume out of range is logged";

    // Saved and read back: the same values, through the two lines.
    g_SoundPrefs = {2, 1, 0, 0.25f, 0.5f, 0.75f, 0.125f, 1.0f};
    ASSERT_TRUE(Sound_SavePrefs());
    EXPECT_EQ(ReadUser("BKN2000.snd"), "Version: 1.06\n2 1 0 0.250000 0.500000 0.750000 0.125000 1.000000");
    g_SoundPrefs = TSoundPrefs();
    ASSERT_TRUE(Sound_ReadPrefs());
    EXPECT_EQ(g_SoundPrefs.provider, 2);
    EXPECT_FLOAT_EQ(g_SoundPrefs.volume2D, 0.125f);
}

TEST_F(SoundStartupTest, AnotherVersionDisablesSound)
{
    Start(Entry("a.wav", "A", 0, 9, 1), {"a.wav"}, "Version: 1.05\n1 0 0 1 1 1 1 1");
    EXPECT_EQ(Sound_bDisabled, 1);
    EXPECT_EQ(Sound_hDigitalDriver, 0);
    EXPECT_EQ(g_SoundState.provider, 0);
    EXPECT_EQ(m_Fake.Count(AudioCall::OpenOutput), 0u);
    EXPECT_EQ(m_Fake.Count(AudioCall::Shutdown), 1u);
    EXPECT_TRUE(std::filesystem::exists(UserFile("BKN2000.snd.bad")));
    EXPECT_EQ(SendSoundMsg2D(0, 1.0f, 1, 0.0f, -1), -1);
}

TEST_F(SoundStartupTest, OutputFallBackChain)
{
    const struct
    {
        const char* what;
        void (*script)(AudioFakeBackend&);
        bool opens;
        std::vector<std::string> tries;
    } cases[] = {
        {"all fine", [](AudioFakeBackend&) {}, true, {"22050/16/D"}},
        {"DirectSound failing", [](AudioFakeBackend& f) { f.FailFormat(false, 0, 0, 0); }, true,
         {"22050/16/D", "22050/16/W"}},
        {"an emulated DirectSound", [](AudioFakeBackend& f) { f.SetDescription(false, "Emulated Device"); }, true,
         {"22050/16/D", "22050/16/W"}},
        {"only 8-bit 11025",
         [](AudioFakeBackend& f) {
             f.FailFormat(false, 0, 0, 0);
             f.FailFormat(true, 0, 16, 0);
             f.FailFormat(true, 22050, 8, 0);
         },
         true, {"22050/16/D", "22050/16/W", "11025/16/W", "22050/8/W", "11025/8/W"}},
        {"nothing at all",
         [](AudioFakeBackend& f) {
             f.FailFormat(false, 0, 0, 0);
             f.FailFormat(true, 0, 0, 0);
         },
         false, {"22050/16/D", "22050/16/W", "11025/16/W", "22050/8/W", "11025/8/W"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        AudioFakeBackend fake;
        audio_SetBackend(&fake);
        c.script(fake);
        g_SoundState = TSoundState();
        EXPECT_EQ(Sound_OpenDigitalDriver(nullptr), c.opens);
        std::vector<std::string> tries;
        for (const AudioRecord& r : fake.Find(AudioCall::OpenOutput))
            tries.push_back(std::to_string(r.i[0]) + "/" + std::to_string(r.i[1]) + (r.f[0] != 0.0f ? "/W" : "/D"));
        EXPECT_EQ(tries, c.tries);
        EXPECT_EQ(Sound_hDigitalDriver != 0, c.opens);
        EXPECT_EQ(fake.OutputOpen(), c.opens);
        Sound_CloseDigitalDriver();
        audio_SetBackend(&m_Fake);
    }
}

TEST_F(SoundStartupTest, ProviderSelection)
{
    const struct
    {
        const char* prefs;  // null: no file
        uint32_t flags;
        bool answer;
        AudioProvider chosen;
    } cases[] = {
        // The saved handle, when listed and working.
        {"Version: 1.06\n2 0 0 1 1 1 1 1", 0x8 | 0x10, true, AUDIO_PROVIDER_ROOMS},
        // A handle not listed here: the preference table decides (software emulation first).
        {"Version: 1.06\n7 0 0 1 1 1 1 1", 0x8 | 0x10, true, AUDIO_PROVIDER_SOFTWARE},
        {nullptr, 0x8 | 0x10, false, AUDIO_PROVIDER_SOFTWARE},
        // A code tries its own entry only: EAX is the rooms provider, A3D is not offered.
        {"Version: 1.06\n1 0 0 1 1 1 1 1", 0x8 | 0x10 | 2, true, AUDIO_PROVIDER_ROOMS},
        {nullptr, 0x10 | 3, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.flags);
        std::filesystem::remove(UserFile("BKN2000.snd"));
        if (c.prefs)
            WritePrefs(c.prefs);
        TSoundProviderList list;
        EXPECT_EQ(Sound_SelectProvider(nullptr, list, c.flags), c.answer);
        EXPECT_EQ(Sound_GetProvider(), c.chosen);
        EXPECT_EQ(list.count, 2);
        if (c.chosen)
        {
            EXPECT_EQ(list.handles[list.selected], c.chosen);
        }
        // The driver opened for the selection is closed again; the choice is saved.
        EXPECT_EQ(Sound_hDigitalDriver, 0);
        EXPECT_EQ(ReadUser("BKN2000.snd").substr(0, 15), "Version: 1.06\n" + std::to_string(c.chosen));
    }
    // The saved provider and then the code's entry are each logged when they open.
    EXPECT_EQ(m_Log.Count("Using audio driver: "), 5);
    EXPECT_EQ(m_Log.Count("ERROR: Unable to initialise a suitable audio driver!"), 1);
}

TEST_F(SoundStartupTest, InitOpensOutputAndProviderAndMovesTheListener)
{
    Start(Entry("a.wav", "A", 0, 9, 1 | 0x20), {"a.wav"}, "Version: 1.06\n2 0 0 1 1 1 1 1");
    EXPECT_EQ(Sound_bDisabled, 0);
    EXPECT_TRUE(g_bSoundSamplesLoaded);
    EXPECT_EQ(m_Fake.OutputRate(), 22050);
    EXPECT_EQ(m_Fake.OpenedProvider(), AUDIO_PROVIDER_ROOMS);
    EXPECT_TRUE(g_SoundState.roomsSupported);
    // Rooms with preset choice: the plain room.
    EXPECT_EQ(m_Fake.CurrentRoomType(), 19);

    const float pos[3] = {1, 2, 3}, front[3] = {0, 0, 1}, up[3] = {0, 1, 0}, vel[3] = {1000, 0, -2000};
    Sound_UpdateListener(pos, front, up, vel);
    EXPECT_FLOAT_EQ(m_Fake.Listener().position[2], 3.0f);
    EXPECT_FLOAT_EQ(m_Fake.Listener().velocity[0], 1.0f);
    EXPECT_FLOAT_EQ(m_Fake.Listener().velocity[2], -2.0f);
    // A 3D play without a position is at the listener; effects wait for the environments.
    EXPECT_GE(SendSoundMsg3D(0, 1.0f, 1, nullptr, nullptr, 0.0f, -1), 0);
    g_SoundState.environmentEffects = true;
    Sound_Process3D(0.02f);
    const AudioFakeVoice& v = m_Fake.Voice(SlotList3D[0].m_hSample);
    EXPECT_FLOAT_EQ(v.position[1], 2.0f);
    EXPECT_FLOAT_EQ(v.effectsLevel, 0.3f);
    EXPECT_FLOAT_EQ(v.maxDistance, 50.0f);
}
}  // namespace

namespace
{
TEST_F(SoundStartupTest, SpeakerTypeGoesToTheOpenProviderOnly)
{
    Start(Entry("a.wav", "A", 0, 9, 1 | 0x20), {"a.wav"}, "Version: 1.06\n2 0 0 1 1 1 1 1");
    ASSERT_EQ(Sound_GetProvider(), AUDIO_PROVIDER_ROOMS);
    const size_t before = m_Fake.Find(AudioCall::SetSpeakerType).size();
    Sound_SetSpeakerType(3);
    const std::vector<AudioRecord> calls = m_Fake.Find(AudioCall::SetSpeakerType);
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().handle, AUDIO_PROVIDER_ROOMS);
    EXPECT_EQ(calls.back().i[0], 3);

    Sound_SetProvider(0);
    Sound_SetSpeakerType(5);
    EXPECT_EQ(m_Fake.Find(AudioCall::SetSpeakerType).size(), before + 1) << "no provider, no call";
    Sound_SetProvider(AUDIO_PROVIDER_ROOMS);
}
}  // namespace
