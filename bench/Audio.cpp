// The sound layer's frame on the loopback device: 16 2D and 16 3D looping voices, each re-set as the
// voices' tick re-sets them (volume and rate; the 3D ones also position and velocity), then the
// poll; beside it OpenAL Soft mixing that frame (1/60 s at 22050 Hz). Both are timed on the thread's
// CPU clock in the same run: us_layer, us_mix and their ratio layer_over_mix.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/BenchClock.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioWav.h"

namespace
{
constexpr int32_t RATE = 22050;
// 22050 / 60 is 367 in whole numbers, and the added one rounds the true 367.5 up to 368 sample
// frames.
constexpr size_t FRAME = RATE / 60 + 1;

// Half a second is 11025 samples, which holds 110 whole cycles at 220 Hz and 165 at 330 Hz, so the
// loop point falls between cycles and makes no jump.
std::vector<uint8_t> Tone(double hz)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < RATE / 2; ++i)
    {
        const int16_t v = int16_t(std::lround(8000.0 * std::sin(2.0 * M_PI * hz * i / RATE)));
        // Low byte first, the order of 16-bit WAV samples, whatever the byte order of the machine.
        data.push_back(uint8_t(v & 0xFF));
        data.push_back(uint8_t((v >> 8) & 0xFF));
    }
    return audio_BuildWav(1, 16, RATE, data);
}

void BM_AudioFrame32Voices(benchmark::State& state)
{
    audio_SetBackend(&audio_LoopbackBackend());
    const AudioDriver driver = audio_OpenOutput(RATE, 16, 2);
    if (!driver || !audio_OpenProvider(AUDIO_PROVIDER_ROOMS))
    {
        state.SkipWithError("no loopback device");
        return;
    }
    const AudioListener listener = audio_OpenListener(AUDIO_PROVIDER_ROOMS);
    const std::vector<uint8_t> a = Tone(220), b = Tone(330);
    std::vector<AudioVoice> voices2D, voices3D;
    for (int i = 0; i < 16; ++i)
    {
        voices2D.push_back(audio_AllocateSample(driver));
        voices3D.push_back(audio_Allocate3DSample(AUDIO_PROVIDER_ROOMS));
    }
    for (size_t i = 0; i < 16; ++i)
    {
        for (AudioVoice v : {voices2D[i], voices3D[i]})
        {
            // Odd voices play the 220 Hz tone and even ones the 330 Hz tone.
            const std::vector<uint8_t>& file = i % 2 ? a : b;
            audio_SetSampleFile(v, file.data(), file.size(), false);
            // The voices have to keep sounding: a half-second tone played once would run out after
            // about 30 frames and leave the mixer less to do.
            audio_SetSampleLoopCount(v, 0);
        }
        audio_SetSampleDistances(voices3D[i], 2.0f, 80.0f);
        audio_SetSampleEffectsLevel(voices3D[i], i % 2 ? 0.3f : 0.0f);
        audio_StartSample(voices2D[i]);
        audio_StartSample(voices3D[i]);
    }
    std::vector<float> mix(FRAME * 2);
    double layer = 0, mixing = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        // Time follows the frame count, not a clock, so a run's settings do not depend on how fast
        // the machine is.
        const float t = float(frames) / 60.0f;
        const double t0 = bench_ThreadSeconds();
        audio_SetListenerPosition(listener, t, 0, 0);
        for (size_t i = 0; i < 16; ++i)
        {
            const float k = float(i);
            audio_SetSampleVolume(voices2D[i], 60.0f + 3.0f * k);
            // The frame term changes the rate from one frame to the next; voice 3 in frame 7 gets
            // 22050 + 300 + 7 = 22357.
            audio_SetSamplePlaybackRate(voices2D[i], RATE + int32_t(i) * 100 + int32_t(frames % 50));
            audio_SetSampleVolume(voices3D[i], 90.0f);
            audio_SetSamplePlaybackRate(voices3D[i], RATE - int32_t(i) * 50);
            // Each voice circles the moving listener at radius 10 and height 1, about 10.05 away
            // and so between the 2 and 80 set above. Adding k to the angle spreads the voices
            // around the circle.
            audio_SetSamplePosition(voices3D[i], t + 10.0f * std::sin(k + t), 1.0f, 10.0f * std::cos(k + t));
            audio_SetSampleVelocity(voices3D[i], 0.01f, 0.0f, 0.0f);
        }
        audio_Poll();
        // One reading closes the layer's share and opens the mixer's, so no work between them is
        // lost or counted twice.
        const double t1 = bench_ThreadSeconds();
        benchmark::DoNotOptimize(audio_RenderLoopback(mix.data(), FRAME));
        const double t2 = bench_ThreadSeconds();
        benchmark::DoNotOptimize(mix.data());
        layer += t1 - t0;
        mixing += t2 - t1;
        ++frames;
    }
    // Keeps the divisions valid if the loop ran no frame.
    const double n = double(frames ? frames : 1);
    // The counters are plain values that the library does not average, so the totals are divided
    // by the frames here; 1e6 turns seconds into microseconds.
    state.counters["us_layer"] = 1e6 * layer / n;
    state.counters["us_mix"] = 1e6 * mixing / n;
    state.counters["layer_over_mix"] = mixing > 0 ? layer / mixing : 0.0;
    audio_Shutdown();
    audio_SetBackend(nullptr);
}
// The unit applies to the library's own time columns, which cover layer and mixing together.
BENCHMARK(BM_AudioFrame32Voices)->Unit(benchmark::kMicrosecond);
} // namespace
