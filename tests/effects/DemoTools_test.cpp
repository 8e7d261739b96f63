// The developer tools' demo assets: the placement editor's sight and the options sheet's two test
// sounds, as the texture loader and the sound layer read them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "platform/audio/AudioWav.h"
#include "tools/demogen/DemoTools.h"

namespace
{
// Channels are interleaved: a frame takes blockAlign bytes and each channel two of them, so with a
// blockAlign of 4, frame 3 of channel 1 starts 14 bytes into the data. Nothing checks the range;
// callers keep frame below frameCount.
int16_t SampleAt(const TDemoFile& wav, const AudioWavInfo& info, uint32_t frame, int32_t channel)
{
    const size_t at = info.dataOffset + size_t(frame) * size_t(info.blockAlign) + size_t(channel) * 2;
    // The low byte comes first. Joining the two as unsigned and casting last restores the sign: FE
    // FF becomes 0xFFFE, which is -2.
    return int16_t(uint16_t(wav.bytes[at]) | uint16_t(wav.bytes[at + 1]) << 8);
}

// The summed magnitude of one channel over frames [from, to).
double Energy(const TDemoFile& wav, const AudioWavInfo& info, int32_t channel, uint32_t from, uint32_t to)
{
    double sum = 0.0;
    for (uint32_t f = from; f < to; ++f)
        sum += std::abs(int(SampleAt(wav, info, f, channel)));
    return sum;
}
}  // namespace

TEST(DemoTools, TheSightIsABlendedRingWithACrossAndAClearMiddle)
{
    const std::vector<TDemoFile> files = demo_BuildToolFiles();
    const TDemoFile* tx = demo_FindFile(files, "assets/stuff/ShitCrossHairs.tx");
    const TDemoFile* tga = demo_FindFile(files, "assets/stuff/ShitCrossHairs.tga");
    ASSERT_NE(tx, nullptr);
    ASSERT_NE(tga, nullptr);
    const TTexture descriptor(TBuffer(tx->bytes.data(), int32_t(tx->bytes.size())));
    EXPECT_STREQ(descriptor.GetName().c_str(), DEMO_SIGHT_TEXTURE);
    EXPECT_EQ(descriptor.m_AlphaMode, TEXALPHA_BLEND);

    TTargaHeader header{};
    ASSERT_TRUE(tga_ReadHeader(tga->bytes.data(), int32_t(tga->bytes.size()), header));
    ASSERT_EQ(header.width, DEMO_SIGHT_SIZE);
    ASSERT_EQ(header.height, DEMO_SIGHT_SIZE);
    // The decoder writes into memory the caller provides, so the size has to come from the header
    // read just before.
    std::vector<uint8_t> pixels(size_t(tga_GetPixelDataSize(header)));
    ASSERT_TRUE(tga_DecodePixels(tga->bytes.data(), int32_t(tga->bytes.size()), header, pixels.data()));
    const auto alphaAt = [&](int x, int y) { return int(pixels[(size_t(y) * DEMO_SIGHT_SIZE + size_t(x)) * 4 + 3]); };
    // Seen from (16, 16), the ring points lie 11 and 12 pixels out and the arm point 8 straight
    // up. (22, 10) is about 8.5 out on the diagonal, so it misses both the arms and the ring.
    const struct
    {
        const char* where;
        int x, y;
        bool ink;
    } cases[] = {
        {"middle", 16, 16, false},     {"corner", 0, 0, false},     {"ring, right", 27, 16, true},
        {"ring, top", 16, 4, true},    {"cross arm", 16, 8, true},  {"between ring and arm", 22, 10, false},
    };
    // Half opacity is the dividing line, which leaves room for soft edges on either side of it.
    for (const auto& c : cases)
        EXPECT_EQ(alphaAt(c.x, c.y) > 128, c.ink) << c.where;
}

TEST(DemoTools, TheTestSoundsPanAndLoop)
{
    const std::vector<TDemoFile> files = demo_BuildToolFiles();
    const TDemoFile* pan = demo_FindFile(files, std::string("assets/sound/") + DEMO_SOUND_TEST_2D);
    const TDemoFile* loop = demo_FindFile(files, std::string("assets/sound/") + DEMO_SOUND_TEST_3D);
    ASSERT_NE(pan, nullptr);
    ASSERT_NE(loop, nullptr);

    AudioWavInfo info;
    ASSERT_EQ(audio_ReadWavInfo(pan->bytes.data(), pan->bytes.size(), info), AUDIO_WAV_OK);
    ASSERT_EQ(info.channels, 2);
    ASSERT_EQ(info.bitsPerSample, 16);
    // The division rounds down, so 4 * quarter never passes the last frame: 1003 frames give
    // quarters of 250, and the last one stops at 1000.
    const uint32_t quarter = info.frameCount / 4;
    EXPECT_GT(Energy(*pan, info, 0, 0, quarter), 4.0 * Energy(*pan, info, 1, 0, quarter)) << "left first";
    EXPECT_GT(Energy(*pan, info, 1, 3 * quarter, 4 * quarter), 4.0 * Energy(*pan, info, 0, 3 * quarter, 4 * quarter))
        << "then right";

    // Mono, as a 3D voice needs; the last frame runs into the first without a jump.
    ASSERT_EQ(audio_ReadWavInfo(loop->bytes.data(), loop->bytes.size(), info), AUDIO_WAV_OK);
    ASSERT_EQ(info.channels, 1);
    // Also keeps the reads of frame 1 and of frameCount - 1 below inside the data, and the mean's
    // divisor above zero.
    ASSERT_GT(info.frameCount, 1000u);
    const int first = SampleAt(*loop, info, 0, 0);
    const int last = SampleAt(*loop, info, info.frameCount - 1, 0);
    const int second = SampleAt(*loop, info, 1, 0);
    // The step over the seam may be as large as the wave's own first step, plus 64 for a start
    // where the wave is nearly flat. With first 0 and second 300, last may lie up to 364 away.
    EXPECT_LE(std::abs(first - last), std::abs(second - first) + 64);
    // Mean magnitude per frame, on a scale that ends at 32768.
    EXPECT_GT(Energy(*loop, info, 0, 0, info.frameCount) / info.frameCount, 3000.0) << "audible";
}
