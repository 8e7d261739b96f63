// The scripted back end through the layer's own calls: what it takes, what it refuses on script,
// and when it reports ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/AudioFake.h"
#include "platform/audio/AudioWav.h"

namespace
{
// The back end has to be in place before audio_Startup and must stay until audio_Shutdown is done,
// which is why TearDown takes the steps in reverse. The fake is a member, so each test starts with
// a new one and no scripted failure, record or clock value carries over.
class AudioFakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        audio_SetBackend(&fake);
        audio_Startup();
    }
    void TearDown() override
    {
        audio_Shutdown();
        audio_SetBackend(nullptr);
    }

    AudioFakeBackend fake;
    // 400 zero bytes of 16-bit mono are 200 frames of silence. Ends are scripted here, so the
    // length does not decide when a voice finishes.
    std::vector<uint8_t> wav = audio_BuildWav(1, 16, 22050, std::vector<uint8_t>(400, 0));
};

// Collects the voices whose end callback ran, in order. The callback is a plain function with a
// context pointer, so a test passes the address of its own Ends, which must stay alive while a
// poll can still report to it.
struct Ends
{
    std::vector<AudioVoice> voices;
    static void Record(AudioVoice voice, void* context) { static_cast<Ends*>(context)->voices.push_back(voice); }
};

TEST_F(AudioFakeTest, FormatsFailPerPathAndTheOpenOutputKeepsItsFormat)
{
    // The first argument picks the path, and a zero for rate, bits or channels matches every
    // value.
    fake.FailFormat(false, 0, 0, 0);   // the DirectSound path takes nothing
    fake.FailFormat(true, 22050, 16, 0); // waveOut refuses 16-bit 22050 Hz
    EXPECT_EQ(audio_OpenOutput(22050, 16, 2), 0);
    audio_SetUseWaveOut(true);
    EXPECT_TRUE(audio_UseWaveOut());
    EXPECT_EQ(audio_OpenOutput(22050, 16, 2), 0);
    // The same path takes 11025 Hz, since only 22050 Hz at 16 bits was refused on it.
    const AudioDriver driver = audio_OpenOutput(11025, 16, 2);
    ASSERT_NE(driver, 0);
    EXPECT_TRUE(fake.OutputWaveOut());
    EXPECT_EQ(fake.OutputRate(), 11025);
    EXPECT_EQ(fake.OutputBits(), 16);
    EXPECT_EQ(fake.OutputChannels(), 2);
    EXPECT_EQ(audio_OpenOutput(11025, 16, 2), 0) << "one output at a time";

    // Refused calls are recorded too: 22050 on the DirectSound path, 22050 on waveOut, 11025 on
    // waveOut, and the second output refused while the first is open. f[0] holds the path and i[0]
    // the rate.
    const std::vector<AudioRecord> opens = fake.Find(AudioCall::OpenOutput);
    ASSERT_EQ(opens.size(), 4u);
    EXPECT_FALSE(opens[0].ok);
    EXPECT_EQ(opens[0].f[0], 0.0f); // DirectSound path
    EXPECT_EQ(opens[1].f[0], 1.0f); // waveOut path
    EXPECT_TRUE(opens[2].ok);
    EXPECT_EQ(opens[2].i[0], 11025);
}

TEST_F(AudioFakeTest, DescriptionFollowsThePathTheOutputTook)
{
    // The text is set for the DirectSound path alone (false), so the output opened later on
    // waveOut must not show it.
    fake.SetDescription(false, "OpenAL Soft: Emulated thing");
    const AudioDriver direct = audio_OpenOutput(22050, 16, 2);
    EXPECT_NE(std::strstr(audio_OutputDescription(direct), "Emulated"), nullptr);
    audio_CloseOutput(direct);
    // A closed output's handle gives an empty string, not null, so callers can search the result
    // without a check.
    EXPECT_STREQ(audio_OutputDescription(direct), "");
    audio_SetUseWaveOut(true);
    const AudioDriver wave = audio_OpenOutput(22050, 16, 2);
    EXPECT_EQ(std::strstr(audio_OutputDescription(wave), "Emulated"), nullptr);
}

TEST_F(AudioFakeTest, ProvidersHaveStableHandlesNamesAndRooms)
{
    AudioProviderInfo list[AUDIO_PROVIDER_MAX];
    EXPECT_EQ(audio_EnumerateProviders(list, AUDIO_PROVIDER_MAX), 0) << "no output, no providers";
    const AudioDriver driver = audio_OpenOutput(22050, 16, 2);
    ASSERT_EQ(audio_EnumerateProviders(list, AUDIO_PROVIDER_MAX), 2);
    EXPECT_EQ(list[0].handle, AUDIO_PROVIDER_SOFTWARE);
    EXPECT_NE(std::strstr(list[0].name, "DirectSound3D Software Emulation"), nullptr);
    EXPECT_EQ(list[1].handle, AUDIO_PROVIDER_ROOMS);
    EXPECT_NE(std::strstr(list[1].name, "Creative Labs EAX (TM)"), nullptr);
    // The count returned is what fits in the list given, so with room for one it is 1 although two
    // providers exist.
    EXPECT_EQ(audio_EnumerateProviders(list, 1), 1);

    struct Case
    {
        AudioProvider provider;
        bool rooms;
        int32_t roomType; // -1: none
    };
    // The software provider has no room type even when rooms are switched on. The rooms provider
    // starts at type 0 with them and gives -1 without them, and then a set type is ignored as
    // well.
    for (const Case c : {Case{AUDIO_PROVIDER_SOFTWARE, true, -1}, Case{AUDIO_PROVIDER_ROOMS, true, 0},
                         Case{AUDIO_PROVIDER_ROOMS, false, -1}})
    {
        SCOPED_TRACE(c.provider);
        fake.SetRooms(c.rooms);
        ASSERT_TRUE(audio_OpenProvider(c.provider));
        EXPECT_FALSE(audio_OpenProvider(c.provider)) << "one provider at a time";
        EXPECT_EQ(audio_RoomType(c.provider), c.roomType);
        EXPECT_EQ(audio_SelectsEnvironments(c.provider), c.roomType != -1);
        audio_SetRoomType(c.provider, 22);
        EXPECT_EQ(audio_RoomType(c.provider), c.roomType == -1 ? -1 : 22);
        audio_SetRoomType(c.provider, 26); // not a room: ignored
        EXPECT_EQ(audio_RoomType(c.provider), c.roomType == -1 ? -1 : 22);
        audio_CloseProvider(c.provider);
    }
    EXPECT_FALSE(audio_OpenProvider(7)) << "not listed";
    // FailNext refuses a single call: the same open succeeds directly afterwards.
    fake.FailNext(AudioCall::OpenProvider);
    EXPECT_FALSE(audio_OpenProvider(AUDIO_PROVIDER_SOFTWARE));
    EXPECT_TRUE(audio_OpenProvider(AUDIO_PROVIDER_SOFTWARE));
    (void)driver;
}

TEST_F(AudioFakeTest, TheListenerTakesPositionOrientationAndVelocity)
{
    audio_OpenOutput(22050, 16, 2);
    EXPECT_EQ(audio_OpenListener(AUDIO_PROVIDER_SOFTWARE), 0) << "provider not open";
    ASSERT_TRUE(audio_OpenProvider(AUDIO_PROVIDER_SOFTWARE));
    const AudioListener listener = audio_OpenListener(AUDIO_PROVIDER_SOFTWARE);
    ASSERT_NE(listener, 0);
    const float front[3] = {0, 0, 1}, up[3] = {0, 1, 0};
    audio_SetListenerPosition(listener, 1, 2, 3);
    audio_SetListenerOrientation(listener, front, up);
    audio_SetListenerVelocity(listener, 0.5f, 0, 0);
    EXPECT_EQ(fake.Listener().position[2], 3.0f);
    EXPECT_EQ(fake.Listener().front[2], 1.0f);
    EXPECT_EQ(fake.Listener().up[1], 1.0f);
    EXPECT_EQ(fake.Listener().velocity[0], 0.5f);
    // Closing the provider ends its listener and clears what the fake kept for it. The old handle
    // then has no effect, so position reads 0, neither the earlier 1 nor the new 9.
    audio_CloseProvider(AUDIO_PROVIDER_SOFTWARE);
    audio_SetListenerPosition(listener, 9, 9, 9);
    EXPECT_EQ(fake.Listener().position[0], 0.0f) << "closed with its provider";
}

TEST_F(AudioFakeTest, ThePoolGivesItsLimitAndScriptedFailuresAnswerZero)
{
    const AudioDriver driver = audio_OpenOutput(22050, 16, 2);
    ASSERT_TRUE(audio_OpenProvider(AUDIO_PROVIDER_SOFTWARE));
    EXPECT_EQ(audio_Allocate3DSample(AUDIO_PROVIDER_ROOMS), 0) << "not the open provider";
    std::vector<AudioVoice> voices;
    // Even places in the list get 3D voices and odd ones 2D voices, all from one pool. That makes
    // voices[0] a 3D voice and voices[3] a 2D one, which the checks below rely on.
    for (int i = 0; i < AUDIO_VOICE_COUNT; ++i)
        voices.push_back(i % 2 ? audio_AllocateSample(driver) : audio_Allocate3DSample(AUDIO_PROVIDER_SOFTWARE));
    for (AudioVoice v : voices)
        EXPECT_TRUE(v >= 1 && v <= AUDIO_VOICE_COUNT);
    EXPECT_EQ(audio_AllocateSample(driver), 0) << "pool empty";
    audio_ReleaseSample(voices[3]);
    // The released voice is the only free one, so its handle must come back.
    EXPECT_EQ(audio_AllocateSample(driver), voices[3]);

    audio_CloseProvider(AUDIO_PROVIDER_SOFTWARE);
    EXPECT_EQ(fake.VoicesInUse(), AUDIO_VOICE_COUNT / 2) << "the provider's 3D voices go with it";
    EXPECT_EQ(audio_SampleStatus(voices[0]), AUDIO_VOICE_NONE);

    // Half the pool is still in use by 2D voices, so a limit of half plus one leaves room for
    // exactly one more.
    fake.SetVoiceLimit(AUDIO_VOICE_COUNT / 2 + 1);
    EXPECT_NE(audio_AllocateSample(driver), 0);
    EXPECT_EQ(audio_AllocateSample(driver), 0) << "limit reached";
    fake.SetVoiceLimit(AUDIO_VOICE_COUNT);
    // With the full limit back there are free voices, so the zero that follows can only come from
    // the script.
    fake.FailNext(AudioCall::AllocateSample);
    EXPECT_EQ(audio_AllocateSample(driver), 0);
    EXPECT_NE(audio_AllocateSample(driver), 0);
}

TEST_F(AudioFakeTest, VoiceSettingsAreKeptAndInitRestoresTheDefaults)
{
    const AudioDriver driver = audio_OpenOutput(22050, 16, 2);
    ASSERT_TRUE(audio_OpenProvider(AUDIO_PROVIDER_ROOMS));
    const AudioVoice v2 = audio_AllocateSample(driver);
    const AudioVoice v3 = audio_Allocate3DSample(AUDIO_PROVIDER_ROOMS);
    EXPECT_EQ(audio_SamplePlaybackRate(v2), 0) << "no file yet";
    // The last argument marks the bytes as reversed, which the fake keeps with the voice. The
    // playback rate comes from the file until one is set.
    ASSERT_TRUE(audio_SetSampleFile(v2, wav.data(), wav.size(), true));
    EXPECT_EQ(audio_SamplePlaybackRate(v2), 22050) << "the file's own rate";
    audio_SetSamplePlaybackRate(v2, 30000);
    audio_SetSampleVolume(v2, 200.0f);
    audio_SetSamplePan(v2, 10.0f);
    audio_SetSampleLoopBlock(v2, 5, 50);
    audio_SetSampleLoopCount(v2, 3);
    audio_SetSampleUserData(v2, 1, 42);
    audio_SetSampleUserData(v2, 8, 7); // no such slot
    // A reference into the fake, not a copy: after audio_InitSample further down it shows the
    // restored values.
    const AudioFakeVoice& f2 = fake.Voice(v2);
    EXPECT_TRUE(f2.reversed);
    EXPECT_EQ(audio_SamplePlaybackRate(v2), 30000);
    EXPECT_EQ(f2.volume, 127.0f) << "clamped";
    EXPECT_EQ(f2.pan, 10.0f);
    EXPECT_EQ(f2.loopStart, 5);
    EXPECT_EQ(f2.loopEnd, 50);
    EXPECT_EQ(audio_SampleLoopCount(v2), 3);
    EXPECT_EQ(audio_SampleUserData(v2, 1), 42);
    // Slot 8 does not exist, so the write above was dropped and reading it gives 0.
    EXPECT_EQ(audio_SampleUserData(v2, 8), 0);

    // Positional settings reach 3D voices only.
    audio_SetSamplePosition(v2, 1, 2, 3);
    audio_SetSampleDistances(v3, 2.0f, 40.0f);
    audio_SetSamplePosition(v3, 1, 2, 3);
    audio_SetSampleVelocity(v3, 0.01f, 0, 0);
    audio_SetSampleEffectsLevel(v3, 0.3f);
    EXPECT_EQ(f2.position[0], 0.0f);
    const AudioFakeVoice& f3 = fake.Voice(v3);
    EXPECT_EQ(f3.position[2], 3.0f);
    EXPECT_EQ(f3.velocity[0], 0.01f);
    EXPECT_EQ(f3.minDistance, 2.0f);
    EXPECT_EQ(f3.maxDistance, 40.0f);
    EXPECT_FLOAT_EQ(f3.effectsLevel, 0.3f);

    // Init takes away the file and puts back one play, full volume 127, middle pan 64 and empty
    // user data. The voice itself stays allocated, so its handle can still be used.
    audio_InitSample(v2);
    EXPECT_EQ(f2.wav, nullptr);
    EXPECT_EQ(audio_SampleLoopCount(v2), 1);
    EXPECT_EQ(audio_SampleUserData(v2, 1), 0);
    EXPECT_EQ(f2.volume, 127.0f);
    EXPECT_EQ(f2.pan, 64.0f);
}

TEST_F(AudioFakeTest, EndsAreSeenAtThePollWithTheirCallbackOnce)
{
    const AudioDriver driver = audio_OpenOutput(22050, 16, 2);
    Ends ends;
    const AudioVoice a = audio_AllocateSample(driver);
    const AudioVoice b = audio_AllocateSample(driver);
    for (AudioVoice v : {a, b})
    {
        audio_SetSampleFile(v, wav.data(), wav.size(), false);
        audio_SetSampleEndCallback(v, &Ends::Record, &ends);
        audio_StartSample(v);
        EXPECT_EQ(audio_SampleStatus(v), AUDIO_VOICE_PLAYING);
    }
    // The script only marks the voice as finished. Status and callback both change in audio_Poll,
    // so code that reads the status between polls sees no end halfway through its work.
    fake.FinishSample(a);
    EXPECT_EQ(audio_SampleStatus(a), AUDIO_VOICE_PLAYING) << "not before the poll";
    EXPECT_TRUE(ends.voices.empty());
    audio_Poll();
    EXPECT_EQ(audio_SampleStatus(a), AUDIO_VOICE_DONE);
    EXPECT_EQ(audio_SampleStatus(b), AUDIO_VOICE_PLAYING);
    ASSERT_EQ(ends.voices, std::vector<AudioVoice>{a});
    audio_Poll();
    EXPECT_EQ(ends.voices.size(), 1u) << "once";

    // Ending a voice by hand makes it DONE at once and drops its end: FinishSample and a poll
    // afterwards add neither a callback nor a SampleEnded record. The single record counted below
    // is the one of voice a.
    audio_EndSample(b); // ended by the caller: no callback
    fake.FinishSample(b);
    audio_Poll();
    EXPECT_EQ(ends.voices.size(), 1u);
    EXPECT_EQ(audio_SampleStatus(b), AUDIO_VOICE_DONE);
    EXPECT_EQ(fake.Count(AudioCall::SampleEnded), 1u);
}

TEST_F(AudioFakeTest, AFileTheReaderRefusesGivesASilentVoiceThatEndsAtThePoll)
{
    const AudioDriver driver = audio_OpenOutput(22050, 16, 2);
    std::vector<uint8_t> floatWav = wav;
    // In a RIFF file whose fmt chunk comes first, the 16-bit format tag sits at bytes 20 and 21,
    // low byte first, so changing one byte turns PCM (1) into float (3).
    floatWav[20] = 3; // format tag: IEEE float
    Ends ends;
    const AudioVoice v = audio_AllocateSample(driver);
    EXPECT_FALSE(audio_SetSampleFile(v, floatWav.data(), floatWav.size(), false));
    audio_SetSampleEndCallback(v, &Ends::Record, &ends);
    // With no file to play the voice is DONE straight after the start, unlike a good one, which
    // stays PLAYING until a poll. The callback still waits for the poll, so a caller that counts
    // on it is not left hanging.
    audio_StartSample(v);
    EXPECT_EQ(audio_SampleStatus(v), AUDIO_VOICE_DONE);
    EXPECT_TRUE(ends.voices.empty());
    audio_Poll();
    EXPECT_EQ(ends.voices.size(), 1u);
    fake.FailNext(AudioCall::SetSampleFile);
    EXPECT_FALSE(audio_SetSampleFile(v, wav.data(), wav.size(), false));
    EXPECT_TRUE(audio_SetSampleFile(v, wav.data(), wav.size(), false));
}

TEST_F(AudioFakeTest, StaleHandlesDoNothingAndAreRecordedAsRefused)
{
    const AudioDriver driver = audio_OpenOutput(22050, 16, 2);
    const AudioVoice v = audio_AllocateSample(driver);
    audio_ReleaseSample(v);
    // Four ways to be stale: the zero that a failed allocation gives, a released voice, one past
    // the pool and a negative number.
    for (AudioVoice bad : {AudioVoice(0), v, AudioVoice(AUDIO_VOICE_COUNT + 1), AudioVoice(-3)})
    {
        SCOPED_TRACE(bad);
        fake.ClearRecords();
        audio_SetSampleVolume(bad, 10);
        audio_StartSample(bad);
        EXPECT_EQ(audio_SampleStatus(bad), AUDIO_VOICE_NONE);
        EXPECT_EQ(audio_SampleLoopCount(bad), 0);
        for (const AudioRecord& r : fake.Records())
            EXPECT_FALSE(r.ok) << r.ToString();
        // The two records are the volume and the start. The status and loop count queries leave
        // none.
        EXPECT_EQ(fake.Records().size(), 2u);
    }
}

TEST_F(AudioFakeTest, StreamsKeepTheirBytesVolumeAndScriptedEnd)
{
    const AudioDriver driver = audio_OpenOutput(22050, 16, 2);
    EXPECT_EQ(audio_OpenStream(driver, {}), 0) << "no bytes";
    const AudioStream s = audio_OpenStream(driver, std::vector<uint8_t>(100, 7));
    ASSERT_NE(s, 0);
    EXPECT_EQ(fake.Stream(s).bytes.size(), 100u);
    EXPECT_EQ(audio_StreamStatus(s), AUDIO_STREAM_STOPPED);
    audio_SetStreamVolume(s, 64);
    audio_StartStream(s);
    EXPECT_EQ(audio_StreamVolume(s), 64.0f);
    EXPECT_EQ(audio_StreamStatus(s), AUDIO_STREAM_PLAYING);
    // As with voices, a scripted end is seen only after a poll. A stream that ended is STOPPED and
    // keeps its handle; NONE comes only after the close.
    fake.FinishStream(s);
    EXPECT_EQ(audio_StreamStatus(s), AUDIO_STREAM_PLAYING);
    audio_Poll();
    EXPECT_EQ(audio_StreamStatus(s), AUDIO_STREAM_STOPPED);
    audio_CloseStream(s);
    EXPECT_EQ(audio_StreamStatus(s), AUDIO_STREAM_NONE);
    fake.FailNext(AudioCall::OpenStream);
    EXPECT_EQ(audio_OpenStream(driver, std::vector<uint8_t>(10, 1)), 0);
}

TEST_F(AudioFakeTest, TheClockMovesOnlyWhenTheTestMovesIt)
{
    // Nothing here reads real time, so code timed by audio_Milliseconds can be tested without
    // waiting: 1000 and 20 more give 1020.
    fake.SetMilliseconds(1000);
    EXPECT_EQ(audio_Milliseconds(), 1000u);
    fake.AdvanceMilliseconds(20);
    EXPECT_EQ(audio_Milliseconds(), 1020u);
}
} // namespace
