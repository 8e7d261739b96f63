// The sound demo run as its own process on the built game folder: the file it writes is read back
// with the game's own WAV reader and measured. The engine loop's pitch rises over its three seconds
// (more zero crossings each half second), and the pass-by starts in the left channel and ends in the
// right one.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/AudioWav.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
struct Stereo
{
    int32_t rate = 0;
    std::vector<int16_t> left, right;
};

Stereo ReadStereo(const std::string& path)
{
    Stereo s;
    const std::string bytes = e2e::ReadFile(path);
    AudioWavInfo info;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (audio_ReadWavInfo(data, bytes.size(), info) != AUDIO_WAV_OK || info.channels != 2 || info.bitsPerSample != 16)
        return s;
    s.rate = info.sampleRate;
    for (uint32_t i = 0; i < info.frameCount; ++i)
    {
        const uint8_t* f = data + info.dataOffset + 4 * i;
        s.left.push_back(int16_t(uint16_t(f[0] | (f[1] << 8))));
        s.right.push_back(int16_t(uint16_t(f[2] | (f[3] << 8))));
    }
    return s;
}

// Sign changes of the left channel in [t, t + 0.1 s).
int ZeroCrossings(const Stereo& s, double t)
{
    const size_t a = size_t(t * s.rate), b = a + size_t(s.rate / 10);
    int n = 0;
    for (size_t i = a + 1; i < b && i < s.left.size(); ++i)
        n += (s.left[i - 1] < 0) != (s.left[i] < 0) ? 1 : 0;
    return n;
}

double Rms(const std::vector<int16_t>& channel, int32_t rate, double t)
{
    const size_t a = size_t(t * rate), b = a + size_t(rate / 10);
    double sum = 0.0;
    for (size_t i = a; i < b && i < channel.size(); ++i)
        sum += double(channel[i]) * channel[i];
    return std::sqrt(sum / double(b - a));
}
}  // namespace

TEST(SoundDemo, ThePitchRisesAndThePassByCrossesFromLeftToRight)
{
    TempDir user("bkn_e2e_sound_demo");
    const std::string out = user.Path() + "/demo.wav";
    const ChildResult run = e2e::RunGameTool(BKN_E2E_SOUND_DEMO, user.Path(), {"--out", out});
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    EXPECT_NE(run.out.find("sound_demo: wrote 360 frames\n"), std::string::npos) << run.out;

    const Stereo s = ReadStereo(out);
    ASSERT_EQ(s.rate, 22050);
    ASSERT_EQ(s.left.size(), size_t(6 * 22050));

    // The engine: audible, a mono 2D voice (equal in both channels), rising half second by half second.
    int previous = 0;
    for (double t = 0.1; t < 2.9; t += 0.5)
    {
        SCOPED_TRACE(t);
        EXPECT_GT(Rms(s.left, s.rate, t), 1000.0);
        EXPECT_EQ(s.left[size_t(t * s.rate)], s.right[size_t(t * s.rate)]);
        const int crossings = ZeroCrossings(s, t);
        EXPECT_GT(crossings, previous);
        previous = crossings;
    }
    // The pass-by: left before the middle, right after it.
    for (double t : {3.2, 3.7})
        EXPECT_GT(Rms(s.left, s.rate, t), 4.0 * Rms(s.right, s.rate, t) + 100.0) << t;
    for (double t : {5.2, 5.8})
        EXPECT_GT(Rms(s.right, s.rate, t), 4.0 * Rms(s.left, s.rate, t) + 100.0) << t;
}

TEST(SoundDemo, RefusesACommandLineWithoutAFile)
{
    TempDir user("bkn_e2e_sound_demo");
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--out"}, {"--bogus", "x"}})
    {
        const ChildResult r = e2e::RunGameTool(BKN_E2E_SOUND_DEMO, user.Path(), args);
        EXPECT_TRUE(r.Exited(2)) << r.Describe();
        EXPECT_NE(r.err.find("usage: sound_demo"), std::string::npos) << r.err;
    }
}
