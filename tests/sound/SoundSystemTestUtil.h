#pragma once
// The sound system over the scripted back end: a game folder with a sample list, a preferences file
// in the user folder, the start-up run on them, and every module global put back afterwards.
#include <string>
#include <vector>

#include "library/sound/SoundMessages.h"
#include "library/sound/SoundPrefs.h"
#include "library/sound/SoundReplay.h"
#include "library/sound/SoundStartup.h"
#include "library/sound/SoundVoiceInternal.h"
#include "platform/audio/AudioFake.h"
#include "tests/sound/SoundTestUtil.h"

class SoundSystemTest : public SoundTableTest
{
protected:
    static constexpr const char* GOOD_PREFS = "Version: 1.06\n1 0 0 1.000000 1.000000 1.000000 1.000000 1.000000";

    SoundSystemTest()
    {
        audio_SetBackend(&m_Fake);
        audio_Startup();
        // A clock well past 0, as a running program's is.
        m_Fake.SetMilliseconds(10000);
    }
    ~SoundSystemTest() override
    {
        Sound_Shutdown();
        SoundReplayClient_Destroy();
        Sound_bDisabled = 0;
        Sound_bNoSound = 0;
        g_SoundPrefs = TSoundPrefs();
        g_SoundPrefsFile = SOUND_PREFS_FILE;
        g_SoundState = TSoundState();
        g_SoundVoiceHooks = TSoundVoiceHooks();
        sound_ResetVoices();
        UniqueSampleID = 0;
        audio_SetBackend(nullptr);
    }

    void WritePrefs(const std::string& text) { m_Folders.WriteUser("BKN2000.snd", {text.begin(), text.end()}); }
    std::string UserFile(const std::string& name) const { return m_Folders.Root() + "/user/" + name; }

    // The sample list, a short 8-bit mono file for every name, the preferences, then the start-up.
    void Start(const std::string& list, const std::vector<std::string>& wavs, const std::string& prefs = GOOD_PREFS)
    {
        Write("samplelist.txt", list);
        for (const std::string& w : wavs)
            WriteWav(w);
        WritePrefs(prefs);
        Mount();
        ASSERT_TRUE(Sound_Init(nullptr, 0));
    }

    // One frame of the game: both processing passes.
    void Frame(float dt = 1.0f / 60.0f)
    {
        Sound_Process2D(dt);
        Sound_Process3D(dt);
    }
    void Frames(int n, float dt = 1.0f / 60.0f)
    {
        for (int i = 0; i < n; ++i)
            Frame(dt);
    }
    static int SlotsInUse2D()
    {
        int n = 0;
        for (const Voice2D& v : SlotList2D)
            n += v.m_pData ? 1 : 0;
        return n;
    }
    static int SlotsInUse3D()
    {
        int n = 0;
        for (const Voice3D& v : SlotList3D)
            n += v.m_pData ? 1 : 0;
        return n;
    }

    AudioFakeBackend m_Fake;
};
