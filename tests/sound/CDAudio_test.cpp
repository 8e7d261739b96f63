// The music tracks on the fake back end: each "trackNN.ogg" holds its own name, so the stream's bytes
// tell which track plays; the fake's clock paces the fades.
#include <string>
#include <vector>

#include "library/foundation/Random.h"
#include "library/sound/CDAudio.h"
#include "library/sound/SoundStartup.h"
#include "library/sound/SoundVoiceInternal.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioFake.h"
#include "tests/sound/SoundTestUtil.h"

class CDAudioTest : public SoundTableTest
{
protected:
    void SetUp() override
    {
        audio_SetBackend(&m_Fake);
        audio_Startup();
        Sound_hDigitalDriver = audio_OpenOutput(22050, 16, 2);
        ASSERT_NE(Sound_hDigitalDriver, 0);
        Sound_bDisabled = 0;
        Sound_bNoSound = 0;
        g_SoundPrefs.music = 1.0f;
        CDAudio_Reset();
    }
    void TearDown() override
    {
        CDAudio_Reset();
        audio_Shutdown();
        audio_SetBackend(nullptr);
        Sound_hDigitalDriver = 0;
        g_SoundPrefs = TSoundPrefs();
    }

    // Audio tracks 1 .. n (disc tracks 2 .. n + 1).
    void WriteTracks(int32_t n)
    {
        for (int32_t t = 1; t <= n; ++t)
        {
            const std::string name = TrackName(t);
            m_Folders.WriteGame("assets/music/" + name, std::vector<uint8_t>(name.begin(), name.end()));
        }
        Mount();
    }
    static std::string TrackName(int32_t track)
    {
        char name[32];
        std::snprintf(name, sizeof name, "track%02d.ogg", int(track + 1));
        return name;
    }
    // The stream opened last, and the track whose bytes it holds (0: none open).
    AudioStream LastStream() const
    {
        const std::vector<AudioRecord> opens = m_Fake.Find(AudioCall::OpenStream);
        return opens.empty() ? 0 : opens.back().handle;
    }
    int32_t PlayingTrack() const
    {
        const AudioFakeStream& s = m_Fake.Stream(LastStream());
        if (!s.open)
            return 0;
        const std::string text(s.bytes.begin(), s.bytes.end());
        for (int32_t t = 1; t <= CDAUDIO_MAX_TRACKS; ++t)
            if (text == TrackName(t))
                return t;
        return -1;
    }
    float Gain() const { return m_Fake.Stream(LastStream()).volume; }
    // Sound ticks of 20 ms on the fake's clock.
    void Ticks(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            m_Fake.AdvanceMilliseconds(20);
            audio_Poll();
            CDAudio_Watchdog(0.02f);
        }
    }
    // The stream plays out; the poll of the next tick sees it.
    void FinishTrack()
    {
        m_Fake.FinishStream(LastStream());
        Ticks(1);
    }

    AudioFakeBackend m_Fake;
};

TEST_F(CDAudioTest, PlayStartsTheTrackAtTheMusicVolume)
{
    WriteTracks(3);
    g_SoundPrefs.music = 0.8f;
    CDAudio_Play(2, 0.5f, 0);
    EXPECT_EQ(PlayingTrack(), 2);
    EXPECT_EQ(m_Fake.Stream(LastStream()).status, AUDIO_STREAM_PLAYING);
    EXPECT_EQ(g_CDAudio.trackCount, 3);
    EXPECT_EQ(g_CDAudio.currentTrack, 2);
    EXPECT_EQ(g_CDAudio.lastTrack, 2);
    EXPECT_EQ(g_CDAudio.currentVolume, 50);  // floor(0.8 x 0.5 x 127)
    EXPECT_FLOAT_EQ(Gain(), 50.0f);
    EXPECT_TRUE(g_CDAudio.flags & CDFLAG_READY);

    // The same track again only changes the volume.
    const size_t opens = m_Fake.Count(AudioCall::OpenStream);
    CDAudio_Play(2, 1.0f, 0);
    EXPECT_EQ(m_Fake.Count(AudioCall::OpenStream), opens);
    EXPECT_FLOAT_EQ(Gain(), 101.0f);
}

TEST_F(CDAudioTest, NothingPlaysWithoutMusicOrSoundOrTracks)
{
    WriteTracks(3);
    g_SoundPrefs.music = 0.0f;
    CDAudio_Play(1, 1.0f, 0);
    CDAudio_Next();
    EXPECT_EQ(m_Fake.Count(AudioCall::OpenStream), 0u);
    EXPECT_EQ(g_CDAudio.currentTrack, 0);
    EXPECT_FALSE(g_CDAudio.open);

    g_SoundPrefs.music = 1.0f;
    Sound_bDisabled = 1;
    CDAudio_Play(1, 1.0f, 0);
    EXPECT_EQ(m_Fake.Count(AudioCall::OpenStream), 0u);
    Sound_bDisabled = 0;

    // A track beyond the disc.
    CDAudio_Play(4, 1.0f, 0);
    EXPECT_EQ(m_Fake.Count(AudioCall::OpenStream), 0u);
    EXPECT_EQ(g_CDAudio.currentTrack, 0);
}

TEST_F(CDAudioTest, NoAudioTracksOrNoOutputStaySilent)
{
    Mount();
    CDAudio_Play(1, 1.0f, CDFLAG_KEEP_GOING);
    EXPECT_FALSE(g_CDAudio.open);
    EXPECT_EQ(g_CDAudio.currentTrack, 0);
    Ticks(600);
    EXPECT_EQ(m_Fake.Count(AudioCall::OpenStream), 0u);

    WriteTracks(2);
    Sound_hDigitalDriver = 0;
    CDAudio_Play(1, 1.0f, 0);
    EXPECT_FALSE(g_CDAudio.open);
}

TEST_F(CDAudioTest, ARandomTrackOfTen)
{
    WriteTracks(10);
    rnd_Seed(3);
    std::vector<int32_t> seen(11, 0);
    for (int32_t i = 0; i < 300; ++i)
    {
        CDAudio_Play(1, 1.0f, CDFLAG_RANDOM);
        const int32_t t = g_CDAudio.currentTrack;
        ASSERT_GE(t, 1);
        ASSERT_LE(t, 10);
        EXPECT_EQ(PlayingTrack(), t);
        EXPECT_FALSE(g_CDAudio.flags & CDFLAG_RANDOM);
        ++seen[size_t(t)];
    }
    for (int32_t t = 1; t <= 10; ++t)
        EXPECT_GT(seen[size_t(t)], 0) << t;
}

TEST_F(CDAudioTest, NextOnTheLastWrapsAndKeepsGoing)
{
    WriteTracks(3);
    CDAudio_Play(2, 0.6f, 0);
    const int32_t volume = g_CDAudio.currentVolume;
    CDAudio_Next();
    EXPECT_EQ(g_CDAudio.currentTrack, 3);
    EXPECT_EQ(g_CDAudio.currentVolume, volume);
    EXPECT_EQ(g_CDAudio.flags & (CDFLAG_PLAY_TO_END | CDFLAG_KEEP_GOING), 0u);

    CDAudio_Next();
    EXPECT_EQ(g_CDAudio.currentTrack, 1);
    EXPECT_EQ(g_CDAudio.lastTrack, 1);
    EXPECT_EQ(PlayingTrack(), 1);
    EXPECT_EQ(g_CDAudio.flags & 0x12u, 0x12u);
    EXPECT_EQ(g_CDAudio.currentVolume, volume);
    EXPECT_FLOAT_EQ(Gain(), float(volume));

    // Through to the end of the disc...
    FinishTrack();
    EXPECT_EQ(PlayingTrack(), 2);
    FinishTrack();
    EXPECT_EQ(PlayingTrack(), 3);
    EXPECT_FLOAT_EQ(Gain(), float(volume));
    FinishTrack();
    EXPECT_EQ(CDAudio_Status(), CDSTATUS_STOPPED);
    // ...and the watchdog starts it again from the current track within its period.
    Ticks(int32_t(CDAUDIO_WATCHDOG_PERIOD / 0.02f) + 2);
    EXPECT_EQ(PlayingTrack(), 1);
    EXPECT_EQ(CDAudio_Status(), CDSTATUS_PLAYING);
}

TEST_F(CDAudioTest, PreviousKeepsTheVolumeAndStopsAtTheFirst)
{
    WriteTracks(3);
    CDAudio_Play(3, 0.3f, 0);
    const int32_t volume = g_CDAudio.currentVolume;
    CDAudio_Previous();
    EXPECT_EQ(PlayingTrack(), 2);
    EXPECT_EQ(g_CDAudio.currentVolume, volume);
    CDAudio_Previous();
    const size_t opens = m_Fake.Count(AudioCall::OpenStream);
    CDAudio_Previous();
    EXPECT_EQ(g_CDAudio.currentTrack, 1);
    EXPECT_EQ(m_Fake.Count(AudioCall::OpenStream), opens);
}

TEST_F(CDAudioTest, AnEndedTrackIsRestartedOnlyWhenAskedAndReady)
{
    WriteTracks(2);
    const int32_t period = int32_t(CDAUDIO_WATCHDOG_PERIOD / 0.02f) + 2;
    CDAudio_Play(1, 1.0f, 0);
    FinishTrack();
    Ticks(period);
    EXPECT_EQ(m_Fake.Stream(LastStream()).status, AUDIO_STREAM_STOPPED);

    CDAudio_Play(2, 1.0f, CDFLAG_KEEP_GOING);
    FinishTrack();
    EXPECT_EQ(CDAudio_Status(), CDSTATUS_STOPPED);
    Ticks(period);
    EXPECT_EQ(PlayingTrack(), 2);
    EXPECT_EQ(m_Fake.Stream(LastStream()).status, AUDIO_STREAM_PLAYING);
}

TEST_F(CDAudioTest, FadesRunOnTheTicksAndTheCallsAnswerAtOnce)
{
    WriteTracks(3);
    CDAudio_Play(1, 1.0f, 0);
    CDAudio_Play(2, 1.0f, CDFLAG_FADE);
    // The call leaves its end state at once...
    EXPECT_EQ(g_CDAudio.currentTrack, 2);
    EXPECT_EQ(g_CDAudio.lastTrack, 2);
    EXPECT_EQ(g_CDAudio.currentVolume, 127);
    EXPECT_FALSE(g_CDAudio.flags & CDFLAG_FADE);
    EXPECT_EQ(CDAudio_Status(), CDSTATUS_PLAYING);
    // ...while the old track loses one step per 100 ms.
    EXPECT_EQ(PlayingTrack(), 1);
    Ticks(50);
    EXPECT_EQ(PlayingTrack(), 1);
    EXPECT_FLOAT_EQ(Gain(), 117.0f);
    Ticks(5 * 117 - 1);
    EXPECT_EQ(PlayingTrack(), 1);
    Ticks(1);
    EXPECT_EQ(PlayingTrack(), 2);
    EXPECT_FLOAT_EQ(Gain(), 127.0f);

    // A volume change with a fade: one step per 20 ms.
    CDAudio_SetVolume(0.5f, CDFLAG_FADE);
    EXPECT_EQ(g_CDAudio.currentVolume, 63);
    EXPECT_EQ(g_CDAudio.targetVolume, 63);
    Ticks(10);
    EXPECT_FLOAT_EQ(Gain(), 117.0f);
    Ticks(100);
    EXPECT_FLOAT_EQ(Gain(), 63.0f);
    CDAudio_SetVolume(0.25f, 0);
    EXPECT_FLOAT_EQ(Gain(), 31.0f);

    // A stop with a fade: the drive reads as closed at once, the music fades and then stops.
    const AudioStream playing = LastStream();
    CDAudio_Stop(CDFLAG_FADE);
    EXPECT_FALSE(g_CDAudio.open);
    EXPECT_EQ(g_CDAudio.flags, 0u);
    EXPECT_EQ(g_CDAudio.currentTrack, 0);
    EXPECT_EQ(g_CDAudio.trackCount, 0);
    EXPECT_TRUE(m_Fake.Stream(playing).open);
    Ticks(30);
    EXPECT_EQ(CDAudio_OutputVolume(), 1);
    EXPECT_TRUE(m_Fake.Stream(playing).open);
    Ticks(1);
    EXPECT_FALSE(m_Fake.Stream(playing).open);
    EXPECT_EQ(CDAudio_OutputVolume(), 127);  // the drive's start volume
}

TEST_F(CDAudioTest, AStopWithoutFadeClosesAtOnceAndPlayReopens)
{
    WriteTracks(2);
    CDAudio_Play(1, 1.0f, CDFLAG_KEEP_GOING);
    const AudioStream first = LastStream();
    CDAudio_Stop(0);
    EXPECT_FALSE(m_Fake.Stream(first).open);
    EXPECT_FALSE(g_CDAudio.open);
    // The watchdog has nothing to keep going.
    Ticks(int32_t(CDAUDIO_WATCHDOG_PERIOD / 0.02f) + 2);
    EXPECT_EQ(m_Fake.Count(AudioCall::OpenStream), 1u);

    CDAudio_Play(2, 1.0f, 0);
    EXPECT_TRUE(g_CDAudio.open);
    EXPECT_EQ(PlayingTrack(), 2);
}

TEST_F(CDAudioTest, AStreamThatCannotOpenIsAnError)
{
    WriteTracks(2);
    m_Fake.FailNext(AudioCall::OpenStream, 2);
    CDAudio_Play(1, 1.0f, CDFLAG_KEEP_GOING);
    EXPECT_EQ(CDAudio_Status(), CDSTATUS_ERROR);
    // A play on an error status clears the ready flag and does nothing more.
    CDAudio_Play(2, 1.0f, CDFLAG_KEEP_GOING | CDFLAG_READY);
    EXPECT_FALSE(g_CDAudio.flags & CDFLAG_READY);
    EXPECT_EQ(g_CDAudio.currentTrack, 1);

    // The watchdog of a ready drive stops it.
    CDAudio_Stop(0);
    CDAudio_Play(2, 1.0f, CDFLAG_KEEP_GOING);
    EXPECT_EQ(CDAudio_Status(), CDSTATUS_ERROR);
    EXPECT_TRUE(g_CDAudio.flags & CDFLAG_READY);
    Ticks(int32_t(CDAUDIO_WATCHDOG_PERIOD / 0.02f) + 2);
    EXPECT_FALSE(g_CDAudio.open);
    EXPECT_EQ(g_CDAudio.currentTrack, 0);
}
