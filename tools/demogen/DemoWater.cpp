#include "tools/demogen/DemoWater.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "platform/audio/AudioWav.h"
#include "tools/demogen/DemoCanvas.h"

const char* const DEMO_WATER_SAMPLES[DEMO_WATER_SAMPLE_COUNT] = {"SPLASH", "SPLASHOUT"};

namespace
{
constexpr float PI = std::numbers::pi_v<float>;
constexpr uint32_t WATER_WHITE = 0xDCEEFF;

// A soft disc: 1 inside most of the radius, falling to 0 at its edge.
float Blob(float du, float dv, float radius)
{
    const float d = std::hypot(du, dv) / radius;
    return demo_Clamp01((1.0f - d) * 3.0f);
}

// Frame f of the splash in its cell. The droplet sprite stands on the water with a fifth of its
// height below it, so the surface is the line v = 0.8 of the cell. Nine drops leave the surface as
// from one impact, fly on parabolas, shrink and fade, and vanish where they fall back through the
// surface; a crown spreads along the surface in the first frames.
void DrawSplashFrame(DemoCanvas& canvas, int32_t frame)
{
    constexpr float SURFACE = 0.8f, GRAVITY = 3.2f;
    constexpr int32_t DROPS = 9;
    const int32_t x0 = (frame % DEMO_SPLASH_COLUMNS) * DEMO_SPLASH_CELL;
    const int32_t y0 = (frame / DEMO_SPLASH_COLUMNS) * DEMO_SPLASH_CELL;
    const float t = float(frame) / 15.0f;
    for (int32_t y = 0; y < DEMO_SPLASH_CELL; ++y)
        for (int32_t x = 0; x < DEMO_SPLASH_CELL; ++x)
        {
            const float u = (float(x) + 0.5f) / float(DEMO_SPLASH_CELL);
            const float v = (float(y) + 0.5f) / float(DEMO_SPLASH_CELL);
            float level = 0.0f;
            for (int32_t i = 0; i < DROPS; ++i)
            {
                const float vx = float(i - DROPS / 2) / float(DROPS / 2) * 0.35f;
                const float vy = 1.6f - std::fabs(vx) * 1.5f;
                const float height = vy * t - 0.5f * GRAVITY * t * t;
                if (height < 0.0f)
                    continue;
                const float radius = 0.075f * (1.0f - 0.5f * t);
                level = std::max(level, Blob(u - (0.5f + vx * t), v - (SURFACE - height), radius));
            }
            if (t < 0.5f)
            {
                const float spread = 0.1f + 0.35f * t;
                const float crown = std::max(Blob(u - 0.5f - spread, v - SURFACE + 0.03f, 0.07f),
                                             Blob(u - 0.5f + spread, v - SURFACE + 0.03f, 0.07f));
                level = std::max(level, crown * (1.0f - 2.0f * t));
            }
            canvas.Put(x0 + x, y0 + y, WATER_WHITE, demo_Alpha(level * (1.0f - 0.75f * t)));
        }
}

// The ripple quad spans the square, so its ring lies near the edge: a bright band at 0.85 of the
// half width and a fainter one inside it.
void DrawRipple(DemoCanvas& canvas)
{
    const int32_t n = DEMO_RIPPLE_SIZE;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            const float r = std::hypot(float(x) + 0.5f - 0.5f * float(n), float(y) + 0.5f - 0.5f * float(n)) / (0.5f * float(n));
            const float outer = std::exp(-std::pow((r - 0.85f) / 0.07f, 2.0f));
            const float inner = 0.4f * std::exp(-std::pow((r - 0.62f) / 0.05f, 2.0f));
            canvas.Put(x, y, WATER_WHITE, demo_Alpha(r < 1.0f ? outer + inner : 0.0f));
        }
}

// A clear bubble: a bright rim, a faint fill and a highlight towards the top left.
void DrawBubble(DemoCanvas& canvas)
{
    const int32_t n = DEMO_BUBBLE_SIZE;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            const float dx = (float(x) + 0.5f) / (0.5f * float(n)) - 1.0f;
            const float dy = (float(y) + 0.5f) / (0.5f * float(n)) - 1.0f;
            const float r = std::hypot(dx, dy);
            float level = 0.0f;
            if (r < 1.0f)
                level = std::max({0.9f * std::exp(-std::pow((r - 0.8f) / 0.14f, 2.0f)), 0.15f,
                                  Blob(dx + 0.35f, dy + 0.35f, 0.3f)});
            canvas.Put(x, y, 0xF0F8FF, demo_Alpha(level));
        }
}

// A white core in a soft halo; the sparks' colours tint it.
void DrawSpark(DemoCanvas& canvas)
{
    const int32_t n = DEMO_SPARK_SIZE;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            const float r = std::hypot(float(x) + 0.5f - 0.5f * float(n), float(y) + 0.5f - 0.5f * float(n)) / (0.5f * float(n));
            const float level = std::exp(-std::pow(r / 0.3f, 2.0f)) + 0.35f * std::exp(-std::pow(r / 0.7f, 2.0f));
            canvas.Put(x, y, 0xFFFFFF, demo_Alpha(r < 1.0f ? level : 0.0f));
        }
}

struct TWaterSample
{
    const char* file;
    float seconds;
    float decay;     // per second
    float smooth;    // one-pole low-pass factor of the noise: lower is duller
    float plopHz;    // the falling tone under the noise at the start, 0 for none
};

const TWaterSample SAMPLES[DEMO_WATER_SAMPLE_COUNT] = {
    {"splash.wav", 0.5f, 7.0f, 0.25f, 180.0f},
    {"splashout.wav", 0.35f, 10.0f, 0.5f, 0.0f},
};

// Filtered noise under a fast attack and an exponential decay, mono 8-bit at 11025 Hz. The noise is
// from a fixed generator, so that the same build writes the same bytes.
std::vector<uint8_t> Burst(const TWaterSample& s)
{
    const int32_t rate = 11025;
    const int32_t frames = int32_t(float(rate) * s.seconds);
    std::vector<uint8_t> pcm;
    pcm.reserve(size_t(frames));
    uint32_t seed = 0x2545F491u;
    float filtered = 0.0f;
    for (int32_t i = 0; i < frames; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f;
        filtered += s.smooth * (noise - filtered);
        const float t = float(i) / float(rate);
        const float envelope = std::min(1.0f, t * 200.0f) * std::exp(-s.decay * t);
        float v = 1.6f * filtered * envelope;
        if (s.plopHz > 0.0f)
            v += 0.4f * std::exp(-30.0f * t) * std::sin(2.0f * PI * s.plopHz * t * (1.0f - 2.0f * t));
        pcm.push_back(uint8_t(std::clamp(int(std::lround(128.0f + 127.0f * v)), 0, 255)));
    }
    return audio_BuildWav(1, 8, rate, pcm);
}
}  // namespace

std::vector<TDemoFile> demo_BuildWaterFiles()
{
    std::vector<TDemoFile> files;
    const auto add = [&](const std::vector<TDemoFile>& more) { files.insert(files.end(), more.begin(), more.end()); };

    DemoCanvas splash(DEMO_SPLASH_CELL * DEMO_SPLASH_COLUMNS, DEMO_SPLASH_CELL * DEMO_SPLASH_COLUMNS);
    for (int32_t frame = 0; frame < DEMO_SPLASH_COLUMNS * DEMO_SPLASH_COLUMNS; ++frame)
        DrawSplashFrame(splash, frame);
    add(splash.Texture(DEMO_SPLASH_TEXTURE, DEMO_STUFF_FOLDER));
    DemoCanvas ripple(DEMO_RIPPLE_SIZE, DEMO_RIPPLE_SIZE);
    DrawRipple(ripple);
    add(ripple.Texture(DEMO_RIPPLE_TEXTURE, DEMO_STUFF_FOLDER));
    DemoCanvas bubble(DEMO_BUBBLE_SIZE, DEMO_BUBBLE_SIZE);
    DrawBubble(bubble);
    add(bubble.Texture(DEMO_BUBBLE_TEXTURE, DEMO_STUFF_FOLDER));
    DemoCanvas spark(DEMO_SPARK_SIZE, DEMO_SPARK_SIZE);
    DrawSpark(spark);
    add(spark.Texture(DEMO_SPARK_TEXTURE, DEMO_STUFF_FOLDER));
    // The software renderer asks for its own spark under another name.
    add(spark.Texture(DEMO_SPARK_SOFT_TEXTURE, DEMO_STUFF_FOLDER));

    // Fields as in "samplelist.txt": 3D one-shots heard from 2 to 60 units, two at once at most.
    std::string list = "// the water's samples\n";
    for (int32_t i = 0; i < DEMO_WATER_SAMPLE_COUNT; ++i)
    {
        files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + SAMPLES[i].file, Burst(SAMPLES[i])});
        char line[160];
        std::snprintf(line, sizeof line, "%s %s 0 0 1 100 11025 11025 11025 90 127 2.0 60.0 0 2 1\n", SAMPLES[i].file,
                      DEMO_WATER_SAMPLES[i]);
        list += line;
    }
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + DEMO_WATER_PATCH_LIST,
                     std::vector<uint8_t>(list.begin(), list.end())});
    return files;
}
