// The voices over the scripted back end: instances and their limits, the 3D range rules, the volume
// ramp, stops, stop-all, a full 2D slot list and the pitch-pair blend.
#include <cmath>

#include "tests/common/ScopedGlobal.h"
#include "tests/sound/SoundSystemTestUtil.h"

namespace
{
constexpr uint32_t RELEASE = 0x1;
constexpr uint32_t RESTART_AT_ONCE = 0x4;
constexpr uint32_t PITCH_PAIR = 0x10;

class VoicesTest : public SoundSystemTest
{
protected:
    // Indexes in load order: ONE 0, MANY 1, OTHER 2, PAIR 3-6 (a group of four), LAST 7.
    void SetUp() override
    {
        Start(Entry("one.wav", "ONE", 0, 1, RELEASE) + Entry("many.wav", "MANY", 0, 9, RELEASE | RESTART_AT_ONCE) +
                  Entry("other.wav", "OTHER", 0, 9, RELEASE) + Entry("p0.wav", "PAIR", 3, 2, RELEASE | PITCH_PAIR) +
                  Entry("p1.wav", "PAIR", 0, 2, RELEASE | PITCH_PAIR) +
                  Entry("p2.wav", "PAIR", 0, 2, RELEASE | PITCH_PAIR) +
                  Entry("p3.wav", "PAIR", 0, 2, RELEASE | PITCH_PAIR) + Entry("last.wav", "LAST", 0, 9, RELEASE),
              {"one.wav", "many.wav", "other.wav", "p0.wav", "p1.wav", "p2.wav", "p3.wav", "last.wav"});
        ASSERT_EQ(g_iSoundSampleCount, 8);
        ASSERT_NE(Sound_hDigitalDriver, 0);
        ASSERT_EQ(g_SoundState.provider, AUDIO_PROVIDER_SOFTWARE);
    }
    static constexpr int32_t ONE = 0, MANY = 1, OTHER = 2, PAIR = 3, LAST = 7;
};

TEST_F(VoicesTest, InstanceLimitsAndTheRetriggerInterval)
{
    const int32_t first = SendSoundMsg2D(ONE, 1.0f, 1, 0.0f, -1);
    ASSERT_GE(first, 0);
    Frame();
    // One instance at most: a second new play is refused while the first plays.
    EXPECT_EQ(SendSoundMsg2D(ONE, 1.0f, 1, 0.0f, -1), -1);
    EXPECT_EQ(g_SoundSamples[ONE].m_iPlayingCount, 1);

    // The same handle inside the 100 ms interval: the handle comes back and nothing restarts.
    const int32_t many = SendSoundMsg2D(MANY, 1.0f, 1, 0.0f, -1);
    Frames(2);
    const size_t starts = m_Fake.Count(AudioCall::StartSample);
    m_Fake.AdvanceMilliseconds(50);
    EXPECT_EQ(SendSoundMsg2D(MANY, 1.0f, 1, 0.0f, many), many);
    Frames(2);
    EXPECT_EQ(m_Fake.Count(AudioCall::StartSample), starts);
    // Past the interval the play restarts the voice it names (the sample restarts at once).
    m_Fake.AdvanceMilliseconds(60);
    EXPECT_EQ(SendSoundMsg2D(MANY, 1.0f, 1, 0.0f, many), many);
    Frames(2);
    EXPECT_EQ(m_Fake.Count(AudioCall::StartSample), starts + 1);
    EXPECT_EQ(SlotsInUse2D(), 2);
}

TEST_F(VoicesTest, RefusalsAndCodes)
{
    EXPECT_EQ(SendSoundMsg2D(-1, 1.0f, 1, 0.0f, -1), -1);
    EXPECT_EQ(SendSoundMsg2D(SOUND_MAX_SAMPLES, 1.0f, 1, 0.0f, -1), -1);
    // A free record of the table is no sample either.
    EXPECT_EQ(SendSoundMsg2D(LAST + 1, 1.0f, 1, 0.0f, -1), -1);
    EXPECT_EQ(SendSoundMsg2D(MANY, 1.0f, 3, 0.5f, -1), -3);
    EXPECT_EQ(SendSoundMsg2D(MANY, 1.0f, 6, 0.0f, -1), -3);
    EXPECT_EQ(SendSoundMsg2D(MANY, 1.0f, 13, 0.0f, 4), -1);
    EXPECT_EQ(SendSoundMsg3D(MANY, 1.0f, 7, nullptr, nullptr, 0.0f, 4), -3);
    Sound_bNoSound = 1;
    EXPECT_EQ(SendSoundMsg2D(MANY, 1.0f, 1, 0.0f, -1), -1);
    Sound_bNoSound = 0;
    EXPECT_EQ(SlotsInUse2D(), 0);
}

TEST_F(VoicesTest, ThreeDRangeRules)
{
    // Maximum distance 50: a new play at or beyond 0.95 x 50² is refused.
    const struct
    {
        float z;
        bool plays;
    } cases[] = {{48.0f, true}, {48.8f, false}, {60.0f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.z);
        const float at[3] = {0, 0, c.z};
        const int32_t id = SendSoundMsg3D(MANY, 1.0f, 1, at, nullptr, 0.0f, -1);
        EXPECT_EQ(id >= 0, c.plays);
        Sound_StopAllSamples();
    }

    // A playing voice moved out of range plays on until a tick finds it beyond the maximum.
    const float near[3] = {0, 0, 10};
    const int32_t id = SendSoundMsg3D(OTHER, 1.0f, 1, near, nullptr, 0.0f, -1);
    ASSERT_GE(id, 0);
    Frame();
    ASSERT_EQ(SlotList3D[0].m_iState, VOICE_PLAYING);
    const AudioVoice voice = SlotList3D[0].m_hSample;
    const float far[3] = {0, 0, 60};
    EXPECT_EQ(SendSoundMsg3D(OTHER, 1.0f, 13, far, nullptr, 0.0f, id), id);
    EXPECT_TRUE(m_Fake.Voice(voice).playing);
    Frames(2);
    EXPECT_FALSE(m_Fake.Voice(voice).playing);
    Frames(2);
    EXPECT_EQ(SlotsInUse3D(), 0);
    EXPECT_EQ(g_SoundSamples[OTHER].m_iPlayingCount, 0);
}

TEST_F(VoicesTest, FadeOutLosesTwoPerFrameBetweenTicksAndEndsTheVoice)
{
    const int32_t id = SendSoundMsg2D(OTHER, 1.0f, 1, 0.0f, -1);
    Frame();
    Voice2D& v = SlotList2D[0];
    ASSERT_EQ(v.m_iVolume, 80);
    const AudioVoice voice = v.m_hSample;
    SendSoundMsg2D(OTHER, 1.0f, 6 | 0x20, 0.0f, id);
    int frames = 0;
    while (v.m_pData && v.m_iState == VOICE_PLAYING && (v.m_uFlags & VOICEFLAG_FADE_OUT) && frames < 200)
    {
        const int32_t before = v.m_iVolume;
        const size_t polls = m_Fake.Count(AudioCall::Poll);
        Frame();
        ++frames;
        if (!(v.m_uFlags & VOICEFLAG_FADE_OUT))
            break;
        const bool tick = m_Fake.Count(AudioCall::Poll) != polls;
        EXPECT_EQ(before - v.m_iVolume, tick ? 0 : 2) << "frame " << frames;
    }
    // 80 in steps of 2 on every other frame.
    EXPECT_NEAR(frames, 80, 2);
    EXPECT_EQ(m_Fake.Voice(voice).volume, 0.0f);
    Frames(2);
    EXPECT_EQ(SlotsInUse2D(), 0);
    EXPECT_FALSE(m_Fake.Voice(voice).allocated);
}

TEST_F(VoicesTest, StopBeforeProcessingFreesAtOnce)
{
    const int32_t id2 = SendSoundMsg2D(OTHER, 1.0f, 1, 0.0f, -1);
    const float at[3] = {0, 0, 5};
    const int32_t id3 = SendSoundMsg3D(OTHER, 1.0f, 1, at, nullptr, 0.0f, -1);
    EXPECT_EQ(SendSoundMsg2D(OTHER, 1.0f, 6, 0.0f, id2), -1);
    EXPECT_EQ(SendSoundMsg3D(OTHER, 1.0f, 6, nullptr, nullptr, 0.0f, id3), -1);
    EXPECT_EQ(SlotsInUse2D() + SlotsInUse3D(), 0);
    EXPECT_EQ(g_SoundSamples[OTHER].m_iPlayingCount, 0);
    Frames(3);
    EXPECT_EQ(m_Fake.Count(AudioCall::AllocateSample) + m_Fake.Count(AudioCall::Allocate3DSample), 0u);
}

TEST_F(VoicesTest, StopAllFreesEverythingAtOnceAndFadesOverHalfASecond)
{
    for (int32_t sample : {MANY, OTHER, LAST})
    {
        const float at[3] = {1, 0, 2};
        ASSERT_GE(SendSoundMsg2D(sample, 1.0f, 1, 0.0f, -1), 0);
        ASSERT_GE(SendSoundMsg3D(sample, 1.0f, 1, at, nullptr, 0.0f, -1), 0);
    }
    Frame();
    ASSERT_EQ(m_Fake.VoicesInUse(), 6);
    Sound_SetMasterVolume(0.8f);
    Sound_StopAllSamples();
    EXPECT_EQ(SlotsInUse2D() + SlotsInUse3D(), 0);
    for (int32_t i = 0; i < SOUND_MAX_SAMPLES; ++i)
    {
        EXPECT_EQ(g_SoundSamples[i].m_iPlayingCount, 0) << i;
        EXPECT_EQ(g_SoundSamples[i].m_Voices[0], -1) << i;
    }
    EXPECT_FLOAT_EQ(Sound_GetMasterVolume(), 0.8f);

    // The sounds fade on the ticks: a tenth of the fader every 50 ms, gone after 0.4 s from 0.8.
    m_Fake.ClearRecords();
    Frames(20);  // one third of a second
    EXPECT_EQ(m_Fake.VoicesInUse(), 6);
    Frames(8);
    EXPECT_EQ(m_Fake.VoicesInUse(), 0);
    float previous = 1000.0f;
    for (const AudioRecord& r : m_Fake.Find(AudioCall::SetSampleVolume))
        if (r.handle == m_Fake.Find(AudioCall::SetSampleVolume).front().handle)
        {
            EXPECT_LT(r.f[0], previous);
            previous = r.f[0];
        }
    // A new play right after gets a fresh voice.
    EXPECT_GE(SendSoundMsg2D(MANY, 1.0f, 1, 0.0f, -1), 0);
}

TEST_F(VoicesTest, SixteenTwoDVoicesPlayAtOnce)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < SOUND_SLOTS; ++i)
        ids.push_back(SendSoundMsg2D(i < 9 ? MANY : LAST, 1.0f, 1, 0.0f, -1));
    for (size_t i = 0; i < ids.size(); ++i)
    {
        EXPECT_GE(ids[i], 0);
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(ids[i], ids[j]);
    }
    Frame();
    EXPECT_EQ(m_Fake.Count(AudioCall::StartSample), size_t(SOUND_SLOTS));
    for (const Voice2D& v : SlotList2D)
    {
        EXPECT_EQ(v.m_iState, VOICE_PLAYING);
        EXPECT_TRUE(m_Fake.Voice(v.m_hSample).playing);
    }
    // No seventeenth slot: the id comes back, nothing plays.
    EXPECT_GE(SendSoundMsg2D(OTHER, 1.0f, 1, 0.0f, -1), 0);
    EXPECT_EQ(g_SoundSamples[OTHER].m_iPlayingCount, 0);
}

// The gains of the blend, as the tables define them.
float GainA(int i)
{
    const double p = 3.14159265358979323846 / 4;
    return float(i < 40 ? std::sin(p + i * p * 0.025) : i <= 60 ? 1.0 : std::cos((i - 60) * p * 0.025));
}
float GainB(int i)
{
    const double p = 3.14159265358979323846 / 4;
    return float(i < 40 ? std::cos(p + i * p * 0.025) : i <= 60 ? 0.0 : std::sin((i - 60) * p * 0.025));
}

TEST_F(VoicesTest, PitchPairBlendsTwoAdjacentVoices)
{
    // A group of four: pitch x 4 = 1 + f puts the wanted recording at PAIR + 1.
    const struct
    {
        float f;
        int32_t other;          // the recording the second voice moves to
        int32_t wantedVolume;   // of the voice playing PAIR + 1
        int32_t otherVolume;
    } cases[] = {
        // Below 0.4: the one under it fades in by table B (base 20, range 80).
        {0.296875f, PAIR, int32_t(std::floor(80 * GainA(29))) + 20, int32_t(std::floor(80 * GainB(29))) + 20},
        // The middle band: the wanted one at its top, the other at its base, moved to the one above.
        {0.5f, PAIR + 2, 100, 20},
        {0.703125f, PAIR + 2, int32_t(std::floor(80 * GainA(70))) + 20, int32_t(std::floor(80 * GainB(70))) + 20},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.f);
        Sound_StopAllSamples();
        const int32_t id = SendSoundMsg2D(PAIR, 1.0f, 1, 0.0f, -1);
        ASSERT_GE(id, 0);
        Frame();
        const int32_t a = 0, b = 1;
        ASSERT_EQ(SlotList2D[a].m_iSample, PAIR);
        ASSERT_EQ(SlotList2D[b].m_iSample, PAIR + 1);
        ASSERT_EQ(SlotList2D[b].m_iVolume, 0);
        EXPECT_EQ(SendSoundMsg2D(PAIR, 1.0f, 3, (1.0f + c.f) / 4.0f, id), id);
        const int32_t wanted = SlotList2D[a].m_iSample == PAIR + 1 ? a : b;
        const int32_t other = wanted == a ? b : a;
        EXPECT_EQ(SlotList2D[wanted].m_iSample, PAIR + 1);
        EXPECT_EQ(SlotList2D[other].m_iSample, c.other);
        EXPECT_EQ(SlotList2D[wanted].m_iTargetVolume, c.wantedVolume);
        EXPECT_EQ(SlotList2D[other].m_iTargetVolume, c.otherVolume);
        // The wanted one plays at zero-pitch rate + (f + 0.4) / 2 of the range (10000 + 20000 x ...).
        EXPECT_EQ(SlotList2D[wanted].m_iRate, 10000 + int32_t((c.f + 0.4f) * 0.5f * 20000.0f));
        // The layer hears of it on the next tick; a moved voice restarts with its new file.
        Frames(2);
        const AudioFakeVoice& fw = m_Fake.Voice(SlotList2D[wanted].m_hSample);
        const AudioFakeVoice& fo = m_Fake.Voice(SlotList2D[other].m_hSample);
        EXPECT_EQ(fw.rate, SlotList2D[wanted].m_iRate);
        EXPECT_EQ(fo.wav, g_SoundSamples[c.other].m_pData);
        EXPECT_TRUE(fo.playing);
        // Played again on its handle the pair stays one pair, wherever its voices have moved.
        m_Fake.AdvanceMilliseconds(200);
        EXPECT_EQ(SendSoundMsg2D(PAIR, 1.0f, 1, 0.0f, id), id);
        EXPECT_EQ(SlotsInUse2D(), 2);
    }
}

TEST_F(VoicesTest, FaderAndMute)
{
    const int32_t id = SendSoundMsg2D(OTHER, 1.0f, 1, 0.0f, -1);
    Frame();
    const AudioVoice voice = SlotList2D[0].m_hSample;
    EXPECT_FLOAT_EQ(m_Fake.Voice(voice).volume, 80.0f);
    Sound_SetMasterVolume(0.5f);
    EXPECT_FLOAT_EQ(m_Fake.Voice(voice).volume, 40.0f);
    Sound_SetMasterVolume(3.0f);
    EXPECT_FLOAT_EQ(Sound_GetMasterVolume(), 1.0f);
    Sound_MuteAll();
    EXPECT_FLOAT_EQ(m_Fake.Voice(voice).volume, 0.0f);
    // Muted voices take no fader change and no ramp.
    Sound_SetMasterVolume(0.9f);
    SendSoundMsg2D(OTHER, 0.5f, 3, 0.2f, id);
    Frames(4);
    EXPECT_FLOAT_EQ(m_Fake.Voice(voice).volume, 0.0f);
    Sound_UnmuteAll();
    EXPECT_GT(m_Fake.Voice(voice).volume, 0.0f);
}
struct DrawnMarker
{
    float at[3];
    float size;
    uint32_t colour;
};
class MarkerLog : public TSoundDebugText
{
public:
    void Text3D(const float at[3], float size, uint32_t colour, const char*) override
    {
        drawn.push_back({{at[0], at[1], at[2]}, size, colour});
    }
    std::vector<DrawnMarker> drawn;
};

TEST_F(VoicesTest, DebugViewMarksEveryThreeDVoice)
{
    MarkerLog log;
    const std::vector<DrawnMarker>& drawn = log.drawn;
    ScopedGlobal<TSoundDebugText*> useLog(g_pSoundDebugText, &log);
    const float a[3] = {1, 2, 3}, b[3] = {-4, 0, 6};
    SendSoundMsg3D(MANY, 1.0f, 1, a, nullptr, 0.0f, -1);
    SendSoundMsg3D(OTHER, 1.0f, 1, b, nullptr, 0.0f, -1);
    SendSoundMsg2D(OTHER, 1.0f, 1, 0.0f, -1);
    Sound_DebugDrawVoices();
    ASSERT_EQ(drawn.size(), 2u);
    // Two units above each; restart-at-once voices in red, others in white.
    EXPECT_FLOAT_EQ(drawn[0].at[1], 4.0f);
    EXPECT_FLOAT_EQ(drawn[0].size, 0.3f);
    EXPECT_EQ(drawn[0].colour, 0xFFFF2020u);
    EXPECT_FLOAT_EQ(drawn[1].at[0], -4.0f);
    EXPECT_FLOAT_EQ(drawn[1].at[1], 2.0f);
    EXPECT_EQ(drawn[1].colour, 0xFFFFFFFFu);
}
}  // namespace
