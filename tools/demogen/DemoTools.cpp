#include "tools/demogen/DemoTools.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "platform/audio/AudioWav.h"
#include "tools/demogen/DemoCanvas.h"

namespace
{
// Coverage 0..1 of the sight at (u, v): a ring of radius 0.36 and a cross with a gap in its middle,
// each a little under two texels wide, so that it reads at 32 x 32 on the screen.
float Sight(float u, float v)
{
    const float dx = u - 0.5f, dy = v - 0.5f;
    const float r = std::hypot(dx, dy);
    const float width = 1.6f / float(DEMO_SIGHT_SIZE);
    const float ring = std::clamp(1.0f - std::fabs(r - 0.36f) / width, 0.0f, 1.0f);
    const bool armX = std::fabs(dy) < width * 0.5f && std::fabs(dx) > 0.08f && std::fabs(dx) < 0.46f;
    const bool armY = std::fabs(dx) < width * 0.5f && std::fabs(dy) > 0.08f && std::fabs(dy) < 0.46f;
    return std::max(ring, armX || armY ? 1.0f : 0.0f);
}

std::vector<TDemoFile> SightFiles()
{
    DemoCanvas canvas(DEMO_SIGHT_SIZE, DEMO_SIGHT_SIZE);
    for (int y = 0; y < DEMO_SIGHT_SIZE; ++y)
        for (int x = 0; x < DEMO_SIGHT_SIZE; ++x)
            canvas.Put(x, y, 0xFFFFFF,
                       demo_Alpha(Sight((float(x) + 0.5f) / float(DEMO_SIGHT_SIZE), (float(y) + 0.5f) / float(DEMO_SIGHT_SIZE))));
    return canvas.Texture(DEMO_SIGHT_TEXTURE, DEMO_STUFF_FOLDER);
}

void PutS16(std::vector<uint8_t>& out, float value)
{
    const int32_t s = int32_t(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
    out.push_back(uint8_t(s & 0xFF));
    out.push_back(uint8_t((s >> 8) & 0xFF));
}

// 1.5 s of 440 Hz, the left channel fading out as the right one fades in (constant power).
std::vector<uint8_t> LeftRight()
{
    const int32_t frames = DEMO_SOUND_TEST_RATE * 3 / 2;
    std::vector<uint8_t> pcm;
    pcm.reserve(size_t(frames) * 4);
    for (int32_t i = 0; i < frames; ++i)
    {
        const float t = float(i) / float(DEMO_SOUND_TEST_RATE);
        const float pan = float(i) / float(frames - 1);
        // Short fades at both ends, so that the test starts and stops without a click.
        const float edge = std::min({1.0f, t / 0.02f, (float(frames - 1 - i) / float(DEMO_SOUND_TEST_RATE)) / 0.02f});
        const float s = 0.5f * edge * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * t);
        PutS16(pcm, s * std::cos(pan * std::numbers::pi_v<float> * 0.5f));
        PutS16(pcm, s * std::sin(pan * std::numbers::pi_v<float> * 0.5f));
    }
    return audio_BuildWav(2, 16, DEMO_SOUND_TEST_RATE, pcm);
}

// 0.5 s of a high tone with a quicker tremolo, whole cycles of both so that the loop joins.
std::vector<uint8_t> Highest()
{
    const int32_t frames = DEMO_SOUND_TEST_RATE / 2;
    std::vector<uint8_t> pcm;
    pcm.reserve(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i)
    {
        const float phase = float(i) / float(frames);
        const float tone = std::sin(2.0f * std::numbers::pi_v<float> * 660.0f * phase);
        const float tremolo = 0.75f + 0.25f * std::cos(2.0f * std::numbers::pi_v<float> * 4.0f * phase);
        PutS16(pcm, 0.5f * tremolo * tone);
    }
    return audio_BuildWav(1, 16, DEMO_SOUND_TEST_RATE, pcm);
}
}  // namespace

std::vector<TDemoFile> demo_BuildToolFiles()
{
    std::vector<TDemoFile> files = SightFiles();
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + DEMO_SOUND_TEST_2D, LeftRight()});
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + DEMO_SOUND_TEST_3D, Highest()});
    return files;
}
