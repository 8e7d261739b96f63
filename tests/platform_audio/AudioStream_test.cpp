// Music: OGG Vorbis made by the encoder, decoded from memory and streamed on the loopback device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioStreamDecoder.h"

namespace
{
// Checks the path from samples to sound: a generated tone is encoded, then either decoded directly
// or handed to a stream whose output is rendered back as floats. The direct tests compare length
// and loudness and feed damaged bytes to the decoder. The stream tests share a fixture that
// selects the loopback backend and opens a driver; they then alternate rendering and polling by
// hand, so playback moves on without a sound card or a clock.
constexpr int32_t RATE = 22050;

// Gives interleaved samples with the same value in each channel. A 441 Hz tone at 22050 frames a
// second repeats every 50 frames, and a call for 100 frames and 3 channels returns 300 samples.
std::vector<int16_t> Tone(size_t frames, int channels)
{
    std::vector<int16_t> pcm;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm.push_back(int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * 441.0 * double(i) / RATE))));
    return pcm;
}

TEST(AudioOggEncoder, WritesAFileTheDecoderReadsBack)
{
    struct Case
    {
        int channels;
        size_t frames;
    };
    for (const Case c : {Case{1, 5000}, Case{2, RATE}})
    {
        SCOPED_TRACE(c.channels);
        const std::vector<int16_t> pcm = Tone(c.frames, c.channels);
        std::vector<uint8_t> ogg = audio_EncodeOggVorbis(pcm.data(), c.frames, c.channels, RATE, 0.4);
        // The bytes are inspected before Open, because the vector is moved away there.
        ASSERT_GT(ogg.size(), 100u);
        EXPECT_EQ(std::memcmp(ogg.data(), "OggS", 4), 0);
        AudioStreamDecoder decoder;
        ASSERT_TRUE(decoder.Open(std::move(ogg)));
        EXPECT_EQ(decoder.Channels(), c.channels);
        EXPECT_EQ(decoder.Rate(), RATE);
        // Room beyond the expected length: a stereo read of 1024 frames writes up to 2048 samples,
        // so even the read that starts at the end of the track and finds nothing fits in the spare
        // 4096.
        std::vector<int16_t> back(c.frames * size_t(c.channels) + 4096);
        size_t got = 0;
        // Read counts in frames, so the write position is the frame count times the channels. Zero
        // or a negative answer ends the loop.
        for (int64_t n; (n = decoder.Read(back.data() + got * size_t(c.channels), 1024)) > 0;)
            got += size_t(n);
        EXPECT_EQ(got, c.frames) << "the length survives";
        // Lossy, but the tone is there: compare the energy in the middle of the file.
        double in = 0, out = 0;
        // Takes the middle half of the first channel, frames 1250 to 3749 of 5000, away from both
        // ends of the file.
        for (size_t i = c.frames / 4; i < c.frames * 3 / 4; ++i)
        {
            in += double(pcm[i * size_t(c.channels)]) * pcm[i * size_t(c.channels)];
            out += double(back[i * size_t(c.channels)]) * back[i * size_t(c.channels)];
        }
        // The root of the energy ratio compares loudness, which may differ by a tenth.
        EXPECT_NEAR(std::sqrt(out / in), 1.0, 0.1);
        // The decoder is at its end here, so ten frames can come back only if Rewind really
        // returned to the start.
        ASSERT_TRUE(decoder.Rewind());
        EXPECT_EQ(decoder.Read(back.data(), 10), 10);
    }
}

TEST(AudioOggEncoder, RefusesWhatItCannotWrite)
{
    // These 300 samples also cover the mono calls below, so each call has one thing wrong: three
    // channels, no frames, a null pointer, or a rate of 100.
    const std::vector<int16_t> pcm = Tone(100, 3);
    EXPECT_TRUE(audio_EncodeOggVorbis(pcm.data(), 100, 3, RATE).empty());
    EXPECT_TRUE(audio_EncodeOggVorbis(pcm.data(), 0, 1, RATE).empty());
    EXPECT_TRUE(audio_EncodeOggVorbis(nullptr, 100, 1, RATE).empty());
    EXPECT_TRUE(audio_EncodeOggVorbis(pcm.data(), 100, 1, 100).empty());
}

TEST(AudioStreamDecoderInput, RefusesBytesThatAreNotASoundFile)
{
    std::vector<int16_t> pcm = Tone(4000, 2);
    std::vector<uint8_t> ogg = audio_EncodeOggVorbis(pcm.data(), 4000, 2, RATE);
    ASSERT_FALSE(ogg.empty());
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> flipped = ogg;
    // An Ogg page carries a checksum over its bytes, so a single flipped bit is enough to be
    // noticed.
    flipped[ogg.size() / 2] ^= 0x10;
    std::vector<uint8_t> trailing = ogg;
    trailing.push_back(0);
    // The 58 bytes of the first page are a 27-byte Ogg page header, one lacing value and the
    // 30-byte Vorbis identification header.
    const Case cases[] = {
        {"empty", {}},
        {"noise", std::vector<uint8_t>(500, 0x5A)},
        {"the first page only", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 58)},
        {"cut in half", std::vector<uint8_t>(ogg.begin(), ogg.begin() + std::ptrdiff_t(ogg.size() / 2))},
        {"one bit changed", flipped},
        {"a byte after the last page", trailing},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AudioStreamDecoder decoder;
        EXPECT_FALSE(decoder.Open(c.bytes));
        EXPECT_FALSE(decoder.IsOpen());
        // Without an open file Read answers -1, not the 0 that would pass for the end of a track.
        EXPECT_EQ(decoder.Read(pcm.data(), 10), -1);
    }
    // The untouched bytes do open, which shows that the refusals above come from the damage.
    AudioStreamDecoder whole;
    EXPECT_TRUE(whole.Open(ogg));
}

class AudioStreamLoopbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The backend has to be chosen before the output is opened on it.
        audio_SetBackend(&audio_LoopbackBackend());
        driver = audio_OpenOutput(RATE, 16, 2);
        // A fatal failure here skips the test body, but GoogleTest still runs TearDown.
        ASSERT_NE(driver, 0);
    }
    void TearDown() override
    {
        audio_Shutdown();
        audio_SetBackend(nullptr);
    }
    AudioDriver driver = 0;
};

TEST_F(AudioStreamLoopbackTest, PlaysTheWholeTrackThroughItsRefillsAndStops)
{
    // Three seconds: far more than the buffers queued at the start hold.
    const size_t frames = size_t(RATE) * 3;
    const std::vector<int16_t> pcm = Tone(frames, 2);
    const AudioStream s = audio_OpenStream(driver, audio_EncodeOggVorbis(pcm.data(), frames, 2, RATE));
    ASSERT_NE(s, 0);
    EXPECT_EQ(audio_StreamStatus(s), AUDIO_STREAM_STOPPED);
    audio_StartStream(s);
    EXPECT_EQ(audio_StreamStatus(s), AUDIO_STREAM_PLAYING);

    // Poll every 441 frames (a 0.02-s tick); note the loud part and when the stream says it ended.
    const size_t tick = 441;
    std::vector<float> out(tick * 2);
    size_t rendered = 0, lastLoud = 0;
    // The second condition bounds the loop at twice the track length, in case the stream never
    // reports its end.
    while (audio_StreamStatus(s) == AUDIO_STREAM_PLAYING && rendered < frames * 2)
    {
        audio_RenderLoopback(out.data(), tick);
        for (size_t i = 0; i < tick; ++i)
            if (std::fabs(out[i * 2]) > 0.05f)
                lastLoud = rendered + i;
        rendered += tick;
        audio_Poll();
    }
    EXPECT_EQ(audio_StreamStatus(s), AUDIO_STREAM_STOPPED);
    // The track has 66150 frames, so the last loud one must lie beyond 65268.
    EXPECT_GT(lastLoud, frames - 2 * tick) << "played to the end, not just what was queued first";
    // The track is exactly 150 ticks long; fewer than 67914 frames allows at most 153.
    EXPECT_LT(rendered, frames + 4 * tick) << "stopped soon after the end";

    // Started again: from the start; volume 0 is silence.
    audio_SetStreamVolume(s, 0);
    audio_StartStream(s);
    float peak = 0;
    // Twenty ticks are 8820 frames, or 0.4 of the 3 seconds, so the muted stream must still be
    // playing afterwards.
    for (int i = 0; i < 20; ++i)
    {
        audio_RenderLoopback(out.data(), tick);
        for (float v : out)
            peak = std::max(peak, std::fabs(v));
        audio_Poll();
    }
    EXPECT_EQ(audio_StreamStatus(s), AUDIO_STREAM_PLAYING);
    EXPECT_EQ(peak, 0.0f);
    audio_StopStream(s);
    EXPECT_EQ(audio_StreamStatus(s), AUDIO_STREAM_STOPPED);
    audio_CloseStream(s);
    // A closed handle may still be asked for its status and reports no stream, as distinct from a
    // stopped one.
    EXPECT_EQ(audio_StreamStatus(s), AUDIO_STREAM_NONE);
}

TEST_F(AudioStreamLoopbackTest, BytesThatDoNotDecodeOpenNoStream)
{
    EXPECT_EQ(audio_OpenStream(driver, std::vector<uint8_t>(1000, 0x11)), 0);
    EXPECT_EQ(audio_OpenStream(0, std::vector<uint8_t>(1000, 0x11)), 0);
}
} // namespace
