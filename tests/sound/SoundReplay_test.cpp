// The sound replay client: the event record, plays recorded and played again forwards and
// backwards, the mode changes and the reversal of sample data.
#include <memory>

#include "tests/sound/SoundSystemTestUtil.h"

namespace
{
// Runs the replay client against a real sample table, a fake audio layer and a replay stream in
// memory. Plays are recorded between BeginFrame and EndFrame, or events are handed to ApplyEvent
// as playback would do, and the voice slots, fake voices and sample bytes show the result. Sample
// 0 is the plain sound; sample 1 has numbered bytes, so a reversal can be followed. Flag 0x2000
// marks a sample whose data is reversed.
class SoundReplayTest : public SoundSystemTest
{
protected:
    void SetUp() override
    {
        m_pStream = std::make_unique<TReplayStream>(1u << 20);
        g_pReplayStream = m_pStream.get();
        // A stereo 16-bit file of five distinct frames for the reversal.
        std::vector<uint8_t> frames;
        // Five frames of two 16-bit channels are 20 bytes, numbered 1 to 20, so frame k, counted
        // from 0, starts with 4k + 1.
        for (int i = 0; i < 4 * 5; ++i)
            frames.push_back(uint8_t(i + 1));
        WriteBytes("s.wav", audio_BuildWav(2, 16, 11025, frames));
        Start(Entry("a.wav", "A", 0, 9, 0x1) + Entry("s.wav", "S", 0, 9, 0x1), {"a.wav"});
        ASSERT_EQ(g_iSoundSampleCount, 2);
        SoundReplayClient_Create();
        ASSERT_NE(Sound_GetReplayClient(), nullptr);
    }
    void TearDown() override
    {
        // The client goes first, while the stream it was created with still exists.
        SoundReplayClient_Destroy();
        g_pReplayStream = nullptr;
        m_pStream.reset();
    }
    // The whole file with its header, so a comparison also shows whether the header was touched.
    static std::vector<uint8_t> Bytes(int32_t sample)
    {
        const SoundSample& s = g_SoundSamples[sample];
        return std::vector<uint8_t>(s.m_pData, s.m_pData + s.m_Data.Size());
    }
    static TSoundEvent Event(int32_t state, int32_t handle)
    {
        TSoundEvent e;
        e.sample = 0;
        e.volume = 0.5f;
        e.state = state;
        e.handle = handle;
        return e;
    }

    std::unique_ptr<TReplayStream> m_pStream;
};

TEST_F(SoundReplayTest, RecordLayout)
{
    TSoundEvent e;
    e.is3D = 1;
    e.newInstance = 1;
    // Four different bytes, so the checks of b[4] and b[7] show that the lowest byte comes first.
    e.sample = 0x01020304;
    e.volume = 1.0f;
    e.state = 6;
    e.handle = -2;
    e.position[1] = 2.0f;
    e.velocity[2] = -1.0f;
    uint8_t b[SOUND_EVENT_SIZE];
    sound_EncodeEvent(e, b);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[4], 0x04);
    EXPECT_EQ(b[7], 0x01);
    EXPECT_EQ(b[11], 0x3F);  // 1.0f
    EXPECT_EQ(b[12], 6);
    // The top byte of -2, which is 0xFFFFFFFE. The handle therefore fills bytes 20 to 23.
    EXPECT_EQ(b[23], 0xFF);
    EXPECT_EQ(b[31], 0x40);  // 2.0f
    EXPECT_EQ(b[47], 0xBF);  // -1.0f
    const TSoundEvent back = sound_DecodeEvent(b);
    EXPECT_EQ(back.sample, e.sample);
    EXPECT_EQ(back.handle, -2);
    EXPECT_FLOAT_EQ(back.position[1], 2.0f);
    EXPECT_FLOAT_EQ(back.velocity[2], -1.0f);
}

TEST_F(SoundReplayTest, RecordsFlaggedPlaysAndTheirEnds)
{
    m_pStream->BeginFrame(0.0f);
    // The 0x80 bit is what gets a play recorded; the second play lacks it, and the frame counts
    // one event.
    const int32_t id = SendSoundMsg2D(0, 0.5f, 1 | 0x80, 0.0f, -1);
    ASSERT_GE(id, 0);
    // A reference, so the checks after the second frame read the client's newest event.
    const TSoundEvent& e = Sound_GetReplayClient()->m_Event;
    EXPECT_EQ(e.handle, id);
    EXPECT_EQ(e.state, VOICE_NEW);
    EXPECT_EQ(e.newInstance, 1);
    EXPECT_FLOAT_EQ(e.volume, 0.5f);
    // Unflagged plays are not recorded.
    SendSoundMsg2D(0, 0.5f, 1, 0.0f, -1);
    EXPECT_EQ(m_pStream->EndFrame(), 1);

    m_pStream->BeginFrame(0.04f);
    Frame();
    m_Fake.FinishSample(SlotList2D[0].m_hSample);
    Frames(2);
    EXPECT_EQ(m_pStream->EndFrame(), 1);
    EXPECT_EQ(e.state, VOICE_ENDED);
    EXPECT_EQ(e.handle, id);
    // The end carries 40 / 127, about 0.31, and not the 0.5 the play was asked for.
    EXPECT_FLOAT_EQ(e.volume, 40.0f / 127.0f);
}

TEST_F(SoundReplayTest, OneHandleOneVoice)
{
    SoundReplayClient& client = *Sound_GetReplayClient();
    for (int i = 0; i < 3; ++i)
    {
        // The event's handle becomes the voice's id, so the repeats find the running voice instead
        // of allocating another.
        client.ApplyEvent(Event(VOICE_PLAYING, 42));
        Frame();
    }
    EXPECT_EQ(SlotsInUse2D(), 1);
    EXPECT_EQ(SlotList2D[0].m_iUniqueId, 42);
    EXPECT_EQ(m_Fake.Count(AudioCall::AllocateSample), 1u);
}

TEST_F(SoundReplayTest, BackwardsAnEndStartsTheReversedSound)
{
    SoundReplayClient& client = *Sound_GetReplayClient();
    const std::vector<uint8_t> before = Bytes(0);
    // Backwards, the two ends of a sound swap roles: VOICE_NEW is where it stops, so nothing
    // plays, and VOICE_ENDED is where it starts, with reversed data.
    m_pStream->SetDirection(-1);
    client.ApplyEvent(Event(VOICE_NEW, 5));
    Frames(2);
    EXPECT_EQ(SlotsInUse2D(), 0);
    client.ApplyEvent(Event(VOICE_ENDED, 5));
    Frames(2);
    ASSERT_EQ(SlotsInUse2D(), 1);
    EXPECT_TRUE(g_SoundSamples[0].m_uFlags & 0x2000);
    const AudioFakeVoice& v = m_Fake.Voice(SlotList2D[0].m_hSample);
    EXPECT_TRUE(v.playing);
    EXPECT_TRUE(v.reversed);

    // Back to the game: nothing stays reversed.
    client.ModeChanged(REPLAY_MODE_RECORD);
    for (const SoundSample& s : g_SoundSamples)
        EXPECT_FALSE(s.m_uFlags & 0x2000);
    EXPECT_EQ(Bytes(0), before);
}

TEST_F(SoundReplayTest, PlaybackSilencesAndRestoresEveryReversedSample)
{
    Sound_ReverseSample(0);
    Sound_ReverseSample(1);
    // Set on the stream, not on the client, so the test also covers the way the change reaches the
    // client.
    m_pStream->SetMode(REPLAY_MODE_PLAYBACK);
    EXPECT_FLOAT_EQ(Sound_GetMasterVolume(), 0.0f);
    EXPECT_FALSE(g_SoundSamples[0].m_uFlags & 0x2000);
    EXPECT_FALSE(g_SoundSamples[1].m_uFlags & 0x2000);
}

TEST_F(SoundReplayTest, ReversingKeepsFramesWholeAndTwiceRestores)
{
    const std::vector<uint8_t> before = Bytes(1);
    const uint32_t at = g_SoundSamples[1].m_Wav.dataOffset;
    // Whole frames swap places: 17 18 19 20 comes first and the middle frame, 9 to 12, stays put.
    // Reversing single bytes would give 20 19 18 17, and reversing 16-bit values 19 20 17 18,
    // which swaps the channels.
    Sound_ReverseSample(1);
    const std::vector<uint8_t> once = Bytes(1);
    // Five frames of four bytes: the last frame first, its channels in their order.
    EXPECT_EQ(std::vector<uint8_t>(once.begin() + at, once.begin() + at + 4), (std::vector<uint8_t>{17, 18, 19, 20}));
    EXPECT_EQ(std::vector<uint8_t>(once.begin() + at + 8, once.begin() + at + 12), (std::vector<uint8_t>{9, 10, 11, 12}));
    EXPECT_EQ(std::vector<uint8_t>(once.begin(), once.begin() + at), std::vector<uint8_t>(before.begin(), before.begin() + at));
    EXPECT_TRUE(g_SoundSamples[1].m_uFlags & 0x2000);
    Sound_ReverseSample(1);
    EXPECT_EQ(Bytes(1), before);
    EXPECT_FALSE(g_SoundSamples[1].m_uFlags & 0x2000);
    // Outside the loaded samples nothing happens.
    Sound_ReverseSample(2);
    Sound_ReverseSample(-1);
    EXPECT_FALSE(g_SoundSamples[2].m_uFlags & 0x2000);
}
}  // namespace
