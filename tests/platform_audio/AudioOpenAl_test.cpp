// OpenAL Soft on its loopback device: the mix is rendered on request, so ends, panning and distance
// come out exact enough to measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioWav.h"

namespace
{
// Files and output share this rate unless a test changes a voice's rate, so one frame of a file is
// one frame of the mix and lengths can be compared directly.
constexpr int32_t RATE = 22050;
// Sets how finely an end can be placed: it is noticed at a poll, and so at a multiple of 64
// frames, about 2.9 ms.
constexpr size_t CHUNK = 64;    // frames rendered between polls
constexpr size_t SETTLE = 2048; // frames to let gain and panning changes fade in

// A sine of a whole number of periods per loop (50 frames at 22050 Hz: 441 Hz).
std::vector<uint8_t> SineWav(int channels, int bits, size_t frames, bool leftOnly = false)
{
    std::vector<uint8_t> data;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            // Half of full scale leaves headroom in the mix. With leftOnly the second channel is
            // silent, which in 8 bits is the value 128, not 0.
            const double s = (leftOnly && c == 1) ? 0.0 : 0.5 * std::sin(2.0 * M_PI * double(i) / 50.0);
            if (bits == 8)
                data.push_back(uint8_t(std::lround(128.0 + 127.0 * s)));
            else
            {
                // 16-bit samples are signed and stored low byte first, while the 8-bit ones above
                // are unsigned around 128.
                const int16_t v = int16_t(std::lround(32767.0 * s));
                data.push_back(uint8_t(v & 0xFF));
                data.push_back(uint8_t((v >> 8) & 0xFF));
            }
        }
    return audio_BuildWav(channels, bits, RATE, data);
}

struct Level
{
    double left = 0, right = 0;
    // Adds the power of both channels, so that a level can be compared whichever side the sound is
    // on.
    double Total() const { return std::sqrt(left * left + right * right); }
};

class AudioLoopbackTest : public ::testing::Test
{
protected:
    // The loopback back end must be chosen before the start, and the output opened after it. If
    // the output does not open, the test body is skipped.
    void SetUp() override
    {
        audio_SetBackend(&audio_LoopbackBackend());
        audio_Startup();
        driver = audio_OpenOutput(RATE, 16, 2);
        ASSERT_NE(driver, 0);
    }
    void TearDown() override
    {
        audio_Shutdown();
        audio_SetBackend(nullptr);
    }

    // Renders frames in chunks, polling after each.
    std::vector<float> Render(size_t frames)
    {
        // Stereo frames are interleaved, left at i * 2 and right at i * 2 + 1, hence two floats
        // for each frame.
        std::vector<float> out(frames * 2);
        for (size_t at = 0; at < frames; at += CHUNK)
        {
            // The last chunk may be shorter: 2200 frames are 34 chunks of 64 and one of 24.
            const size_t n = std::min(CHUNK, frames - at);
            EXPECT_EQ(audio_RenderLoopback(out.data() + at * 2, n), n);
            audio_Poll();
        }
        return out;
    }
    // RMS of each channel over frames, after a settle chunk.
    Level Measure(size_t frames = 2200)
    {
        // This part is thrown away, so a volume, pan or position changed just before the call is
        // measured at its final value. The default of 2200 frames is 44 whole periods of the sine,
        // which keeps the RMS independent of where in the period the measuring starts.
        Render(SETTLE);
        const std::vector<float> out = Render(frames);
        Level l;
        for (size_t i = 0; i < frames; ++i)
        {
            l.left += double(out[i * 2]) * out[i * 2];
            l.right += double(out[i * 2 + 1]) * out[i * 2 + 1];
        }
        l.left = std::sqrt(l.left / double(frames));
        l.right = std::sqrt(l.right / double(frames));
        return l;
    }
    // Loop count 0 repeats the file without end, so the sound lasts however long a test measures
    // it. The voice is started here, at its default volume and pan.
    AudioVoice Looping2D(const std::vector<uint8_t>& file)
    {
        const AudioVoice v = audio_AllocateSample(driver);
        EXPECT_TRUE(audio_SetSampleFile(v, file.data(), file.size(), false));
        audio_SetSampleLoopCount(v, 0);
        audio_StartSample(v);
        return v;
    }
    // Left unstarted, so that a test can place the voice before its first frame is heard. The
    // provider must be open already, as OpenListener sees to.
    AudioVoice Looping3D(const std::vector<uint8_t>& file, float minDistance, float maxDistance)
    {
        const AudioVoice v = audio_Allocate3DSample(AUDIO_PROVIDER_SOFTWARE);
        EXPECT_TRUE(audio_SetSampleFile(v, file.data(), file.size(), false));
        audio_SetSampleDistances(v, minDistance, maxDistance);
        audio_SetSampleLoopCount(v, 0);
        return v;
    }
    AudioListener OpenListener()
    {
        EXPECT_TRUE(audio_OpenProvider(AUDIO_PROVIDER_SOFTWARE));
        return audio_OpenListener(AUDIO_PROVIDER_SOFTWARE);
    }

    AudioDriver driver = 0;
};

// Notes how far rendering had come when the callback ran. The pointer leads to the test's own
// counter, which the test must raise before it polls; otherwise the end would appear a chunk too
// early.
struct EndSeen
{
    size_t* rendered;
    size_t at = 0;
    int count = 0;
    static void Record(AudioVoice, void* context)
    {
        EndSeen& e = *static_cast<EndSeen*>(context);
        e.at = *e.rendered;
        ++e.count;
    }
};

struct EndCase
{
    const char* name;
    size_t frames;
    int32_t rate;
    int32_t loopStart, loopEnd, loopCount;
    size_t lastFrame; // frames the voice plays
};

TEST_F(AudioLoopbackTest, TheEndCallbackComesAtTheFirstPollAfterTheLastFrame)
{
    // An end of -1 or 0 stands for the file's end. At double rate 1000 frames take 500. The block
    // from 100 to 300 plays from frame 0 to 300, repeats its 200 frames once, then runs on through
    // the last 200 of the file: 700 in all. A block whose start lies after its end is ignored, so
    // the file plays twice, 1000 frames.
    const EndCase cases[] = {
        {"once", 1000, RATE, 0, -1, 1, 1000},
        {"short", 10, RATE, 0, -1, 1, 10},
        {"double rate", 1000, 2 * RATE, 0, -1, 1, 500},
        {"three loops of the file", 500, RATE, 0, -1, 3, 1500},
        {"two loops of a block", 500, RATE, 100, 300, 2, 300 + 200 + 200},
        {"end 0 is the file's end", 500, RATE, 0, 0, 2, 1000},
        {"a block inside out is the whole file", 500, RATE, 400, 200, 2, 1000},
    };
    for (const EndCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = SineWav(1, 16, c.frames);
        size_t rendered = 0;
        EndSeen seen{&rendered};
        const AudioVoice v = audio_AllocateSample(driver);
        ASSERT_TRUE(audio_SetSampleFile(v, file.data(), file.size(), false));
        audio_SetSamplePlaybackRate(v, c.rate);
        audio_SetSampleLoopBlock(v, c.loopStart, c.loopEnd);
        audio_SetSampleLoopCount(v, c.loopCount);
        audio_SetSampleEndCallback(v, &EndSeen::Record, &seen);
        audio_StartSample(v);
        std::vector<float> out(CHUNK * 2);
        // Gives up 1024 frames after the expected end, so a callback that never comes fails the
        // test instead of hanging it.
        while (rendered < c.lastFrame + 1024 && seen.count == 0)
        {
            // The status is checked only while the coming chunk still ends before the last frame.
            // For the 10-frame case that never holds, so it is not checked there.
            if (rendered + CHUNK < c.lastFrame)
            {
                EXPECT_EQ(audio_SampleStatus(v), AUDIO_VOICE_PLAYING) << rendered;
            }
            audio_RenderLoopback(out.data(), CHUNK);
            rendered += CHUNK;
            audio_Poll();
        }
        EXPECT_EQ(seen.count, 1);
        // For 1000 frames the first poll that can see the end is at 1024, or 16 chunks. The limit
        // of 256 allows a few chunks more.
        EXPECT_GE(seen.at, c.lastFrame) << "never before the last frame";
        EXPECT_LT(seen.at, c.lastFrame + 256);
        EXPECT_EQ(audio_SampleStatus(v), AUDIO_VOICE_DONE);
        Render(CHUNK * 4);
        EXPECT_EQ(seen.count, 1) << "once";
        audio_ReleaseSample(v);
        // The device's copy is found by the address of the bytes. The next case's vector may be
        // placed at the same address and would then play this case's sound.
        audio_ForgetSampleFile(file.data()); // its bytes go: so must the device's copy
    }
}

TEST_F(AudioLoopbackTest, AnEndedVoiceGetsNoCallbackAndABadFileIsSilent)
{
    size_t rendered = 0;
    EndSeen seen{&rendered};
    const std::vector<uint8_t> file = SineWav(1, 16, 5000);
    const AudioVoice v = Looping2D(file);
    audio_SetSampleEndCallback(v, &EndSeen::Record, &seen);
    Render(512);
    // The voice loops without end, so nothing but this call can stop it, and an end made by the
    // caller is not reported.
    audio_EndSample(v);
    EXPECT_EQ(audio_SampleStatus(v), AUDIO_VOICE_DONE);
    Render(512);
    EXPECT_EQ(seen.count, 0);

    std::vector<uint8_t> floatWav = file;
    floatWav[20] = 3; // IEEE float: not taken
    // The callback set before stays with the voice when another file is given, so the end of the
    // refused one is counted in the same seen.
    EXPECT_FALSE(audio_SetSampleFile(v, floatWav.data(), floatWav.size(), false));
    audio_StartSample(v);
    EXPECT_EQ(audio_SampleStatus(v), AUDIO_VOICE_DONE);
    const Level l = Measure();
    EXPECT_EQ(l.Total(), 0.0);
    EXPECT_EQ(seen.count, 1) << "its end is seen at the poll";
}

// Where the sound of a one-shot voice lies in its first frames: the level of each half.
struct Halves
{
    double first = 0, second = 0;
};

TEST_F(AudioLoopbackTest, TheDeviceKeepsACopyPerOrientationUntilTheFileIsForgotten)
{
    // 2048 frames, loud in the first half only.
    std::vector<uint8_t> file = SineWav(1, 16, 2048);
    // The reader gives the offset of the sample data, so the test can change the samples and leave
    // the header as it was.
    AudioWavInfo info;
    ASSERT_EQ(audio_ReadWavInfo(file.data(), file.size(), info), AUDIO_WAV_OK);
    int16_t* frames = reinterpret_cast<int16_t*>(file.data() + info.dataOffset);
    std::fill(frames + 1024, frames + 2048, int16_t(0));
    const AudioVoice v = audio_AllocateSample(driver);
    // Plays the file once and adds up the absolute left samples of each half. The 2048 frames
    // rendered are exactly its length, so the next play starts with the voice at its end.
    auto play = [&](bool reversed) {
        EXPECT_TRUE(audio_SetSampleFile(v, file.data(), file.size(), reversed));
        audio_StartSample(v);
        const std::vector<float> out = Render(2048);
        Halves h;
        for (size_t i = 0; i < 2048; ++i)
            (i < 1024 ? h.first : h.second) += std::fabs(out[i * 2]);
        return h;
    };
    const Halves normal = play(false);
    EXPECT_GT(normal.first, 100.0 * normal.second);
    // The bytes change under the same address, and only the reversed flag tells the device that
    // this is another sound. Without a copy for each orientation, the forward one would be heard
    // again.
    std::reverse(frames, frames + 2048); // as the replay's backward play does, in place
    const Halves backward = play(true);
    EXPECT_GT(backward.second, 100.0 * backward.first);
    std::reverse(frames, frames + 2048);
    const Halves again = play(false);
    EXPECT_GT(again.first, 100.0 * again.second);

    // Rewritten in place: the old copy plays until the file is forgotten.
    std::fill(frames, frames + 2048, int16_t(0));
    EXPECT_GT(play(false).first, 0.0) << "still the cached copy";
    // Only after this are the bytes read again. They are all zero by now, so both sums come out as
    // exactly 0.
    audio_ForgetSampleFile(file.data());
    const Halves silent = play(false);
    EXPECT_EQ(silent.first + silent.second, 0.0);
}

TEST_F(AudioLoopbackTest, TwoDimensionalVoicesKeepTheirChannels)
{
    struct Case
    {
        const char* name;
        int channels, bits;
        bool leftOnly;
    };
    // Stereo files carry the sine on the left only, so a swap or a mixdown of the channels would
    // show on the right. Mono must reach both sides equally.
    for (const Case c : {Case{"mono 16", 1, 16, false}, Case{"mono 8", 1, 8, false}, Case{"stereo left", 2, 16, true},
                         Case{"stereo 8 left", 2, 8, true}})
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = SineWav(c.channels, c.bits, 2200, c.leftOnly);
        const AudioVoice v = Looping2D(file);
        const Level l = Measure();
        EXPECT_GT(l.left, 0.05);
        if (c.leftOnly)
        {
            EXPECT_LT(l.right, 0.001 * l.left) << "left stays left";
        }
        else
        {
            EXPECT_NEAR(l.right, l.left, 1e-4 * l.left) << "mono in the middle";
        }
        audio_ReleaseSample(v);
        audio_ForgetSampleFile(file.data());
    }
}

TEST_F(AudioLoopbackTest, VolumeAndPanScaleTheMix)
{
    const std::vector<uint8_t> file = SineWav(1, 16, 2200);
    const AudioVoice v = Looping2D(file);
    const Level full = Measure();
    // Volume works as a linear gain: a quarter of 127 gives a quarter of the level.
    audio_SetSampleVolume(v, 127.0f / 4.0f);
    const Level quarter = Measure();
    EXPECT_NEAR(quarter.Total() / full.Total(), 0.25, 0.005);
    audio_SetSampleVolume(v, 127.0f);
    // Pan runs from 0, left, to 127, right. The factor of 4 below asks for a clear side, not for
    // silence on the other.
    audio_SetSamplePan(v, 127.0f);
    const Level right = Measure();
    audio_SetSamplePan(v, 0.0f);
    const Level left = Measure();
    EXPECT_GT(right.right, 4.0 * right.left);
    EXPECT_GT(left.left, 4.0 * left.right);
}

TEST_F(AudioLoopbackTest, ThreeDimensionalVoicesFallOffInverselyBetweenTheirDistances)
{
    struct Case
    {
        float distance, minDistance, maxDistance;
        double gain; // against the same voice at distance 1
    };
    const std::vector<uint8_t> file = SineWav(1, 16, 2200);
    const AudioListener listener = OpenListener();
    ASSERT_NE(listener, 0);
    // The gain is the minimum distance divided by the distance, with the distance first held
    // between minimum and maximum. At 4 with minimum 1 it is 1/4. With minimum 2, the reference at
    // distance 1 counts as 2, so 2 gives 1.0 and 8 gives 2/8. At 20 with maximum 10 it stays at
    // 1/10.
    for (const Case c : {Case{4, 1, 100, 0.25}, Case{2, 2, 100, 1.0}, Case{8, 2, 100, 0.25}, Case{20, 1, 10, 0.1}})
    {
        SCOPED_TRACE(c.distance);
        const AudioVoice v = Looping3D(file, c.minDistance, c.maxDistance);
        // Straight ahead of the default listener (looking down -z): both channels alike.
        audio_SetSamplePosition(v, 0, 0, -1);
        audio_StartSample(v);
        const Level near = Measure();
        audio_SetSamplePosition(v, 0, 0, -c.distance);
        const Level far = Measure();
        EXPECT_GT(near.Total(), 0.05);
        EXPECT_NEAR(far.Total() / near.Total(), c.gain, 0.005);
        // The file is not forgotten here, because the next case plays the same bytes.
        audio_ReleaseSample(v);
    }
}

TEST_F(AudioLoopbackTest, ASourceOnTheListenersRightPlaysInTheRightChannel)
{
    // The listener's right in game coordinates is the camera's x axis: front x up (the renderer
    // looks down the camera's -z with x to the right of the screen).
    struct Case
    {
        const char* name;
        float position[3], front[3], up[3], right[3];
    };
    // right is front x up worked out by hand: (0, 0, -1) x (0, 1, 0) = (1, 0, 0). The last case
    // also moves the listener, so a source placed without regard to its position would come out
    // wrong.
    const Case cases[] = {
        {"looking down -z", {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {"looking down +z", {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {"looking down +x, away from the origin", {10, 2, -5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    const std::vector<uint8_t> file = SineWav(1, 16, 2200);
    const AudioListener listener = OpenListener();
    ASSERT_NE(listener, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        audio_SetListenerPosition(listener, c.position[0], c.position[1], c.position[2]);
        audio_SetListenerOrientation(listener, c.front, c.up);
        const float zero[3] = {0, 0, 0};
        // Called after the valid orientation and before any sound, so taking the zero vectors
        // would spoil both measurements below.
        audio_SetListenerOrientation(listener, zero, zero); // no right to it: ignored
        const AudioVoice v = Looping3D(file, 1, 100);
        audio_StartSample(v);
        for (float side : {5.0f, -5.0f})
        {
            // In the last case the source stands at (10, 2, 0) and then at (10, 2, -10), five
            // units to each side of the listener.
            audio_SetSamplePosition(v, c.position[0] + side * c.right[0], c.position[1] + side * c.right[1],
                                    c.position[2] + side * c.right[2]);
            const Level l = Measure();
            const double nearSide = side > 0 ? l.right : l.left, farSide = side > 0 ? l.left : l.right;
            EXPECT_GT(nearSide, 2.0 * farSide) << (side > 0 ? "on the right" : "on the left");
        }
        audio_ReleaseSample(v);
    }
}

TEST_F(AudioLoopbackTest, TheEffectsSendFeedsTheRoomsReverb)
{
    AudioProviderInfo list[AUDIO_PROVIDER_MAX];
    ASSERT_EQ(audio_EnumerateProviders(list, AUDIO_PROVIDER_MAX), 2) << "the loopback device has EFX";
    ASSERT_TRUE(audio_OpenProvider(AUDIO_PROVIDER_ROOMS));
    EXPECT_TRUE(audio_SelectsEnvironments(AUDIO_PROVIDER_ROOMS));
    audio_SetRoomType(AUDIO_PROVIDER_ROOMS, 8); // a cave: a long tail
    EXPECT_EQ(audio_RoomType(AUDIO_PROVIDER_ROOMS), 8);
    ASSERT_NE(audio_OpenListener(AUDIO_PROVIDER_ROOMS), 0);
    // 4410 frames are 0.2 seconds, played once. Level 0 comes first, so its silence cannot be
    // disturbed by a tail from the other run.
    const std::vector<uint8_t> file = SineWav(1, 16, 4410);
    // The tail left after the voice has played out: reverb only.
    for (float level : {0.0f, 0.3f})
    {
        SCOPED_TRACE(level);
        const AudioVoice v = audio_Allocate3DSample(AUDIO_PROVIDER_ROOMS);
        ASSERT_TRUE(audio_SetSampleFile(v, file.data(), file.size(), false));
        audio_SetSamplePosition(v, 0, 0, -2);
        audio_SetSampleEffectsLevel(v, level);
        audio_StartSample(v);
        // The 256 extra frames are the same allowance for a late end as in the end callback test,
        // so the voice is DONE before the tail is measured.
        Render(4410 + 256);
        EXPECT_EQ(audio_SampleStatus(v), AUDIO_VOICE_DONE);
        // Measure drops 2048 frames first, so the tail must still be heard about 93 ms later.
        const Level tail = Measure(1024);
        if (level > 0)
        {
            EXPECT_GT(tail.Total(), 1e-3);
        }
        else
        {
            EXPECT_LT(tail.Total(), 1e-6);
        }
        audio_ReleaseSample(v);
        Render(RATE * 4); // let any tail die away
    }
}

TEST(AudioNoDevice, WithoutASoundCardTheOutputDoesNotOpen)
{
    // In this style the child starts the test program anew instead of carrying on from a fork, so
    // OpenAL Soft has not yet read its settings when the variable is set. The variable and the
    // back end changed there do not reach the other tests. The child sums up its checks in its
    // exit code, because a failed expectation inside it would not be seen by the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, whose OpenAL Soft reads a driver list naming no real driver.
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
            audio_SetBackend(nullptr);
            audio_Startup();
            const AudioDriver driver = audio_OpenOutput(22050, 16, 2);
            AudioProviderInfo list[AUDIO_PROVIDER_MAX];
            const bool silent = driver == 0 && audio_AllocateSample(1) == 0 && audio_SampleStatus(1) == AUDIO_VOICE_NONE &&
                                audio_EnumerateProviders(list, AUDIO_PROVIDER_MAX) == 0 &&
                                audio_OpenStream(1, std::vector<uint8_t>(64, 1)) == 0 &&
                                audio_OutputDescription(1)[0] == '\0';
            audio_Poll();
            audio_Shutdown();
            std::exit(silent ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace

namespace
{
// Unlike the loopback tests, nothing here asks for the mix, so the test has to wait for it. It
// polls every 5 ms for at most 200 rounds, about a second, for a sound of 20 ms. The exit code is
// 0 only if the voice was playing after its start and ended exactly once.
TEST(AudioNullDriver, TheSystemBackEndPlaysAndEndsVoicesInRealTime)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // OpenAL Soft's null driver mixes in real time on its own thread, as a sound card would.
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "null", 1);
            audio_SetBackend(nullptr);
            const AudioDriver driver = audio_OpenOutput(22050, 16, 2);
            const std::vector<uint8_t> file = SineWav(1, 16, 441); // 20 ms
            const AudioVoice v = audio_AllocateSample(driver);
            int ends = 0;
            audio_SetSampleFile(v, file.data(), file.size(), false);
            audio_SetSampleEndCallback(v, [](AudioVoice, void* n) { ++*static_cast<int*>(n); }, &ends);
            audio_StartSample(v);
            const bool started = audio_SampleStatus(v) == AUDIO_VOICE_PLAYING;
            for (int i = 0; i < 200 && ends == 0; ++i)
            {
                // Sleeping leaves the mixing thread time to run; polling alone does not move the
                // sound forward.
                usleep(5000);
                audio_Poll();
            }
            const bool ok = driver != 0 && started && ends == 1 &&
                            std::strncmp(audio_OutputDescription(driver), "OpenAL Soft: ", 13) == 0;
            audio_Shutdown();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace
