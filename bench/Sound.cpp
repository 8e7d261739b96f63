// The sound system's frame on the loopback device: 16 2D and 16 3D looping voices of the demo's
// samples, each sent a message (a pitch change for the 2D ones, a move for the 3D ones), then both
// processing passes with a tick; beside it OpenAL Soft mixing that frame (1/60 s at the output's
// rate). Both are timed on the thread's CPU clock in the same run: us_sound, us_mix and their ratio
// sound_over_mix.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchUserFolder.h"
#include "library/foundation/AssetMgr.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundPrefs.h"
#include "library/sound/SoundSample.h"
#include "library/sound/SoundStartup.h"
#include "platform/audio/AudioBackend.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempDir.h"
#include "tools/demogen/DemoCity.h"

namespace
{
constexpr uint32_t MSG_PLAY = 1;
constexpr uint32_t MSG_PITCH = 3;
constexpr uint32_t MSG_MOVE = 13;
constexpr float TICK = 0.02f;

// Looping demo samples that allow four instances each: four of them give the 2D voices, four the 3D.
const char* const SAMPLES_2D[] = {"ROADNOISE", "GRASSRUSTLE", "ENGINE1", "DTRAIN"};
const char* const SAMPLES_3D[] = {"HORN", "SCREECH", "FIRE", "SCRAPE"};

struct Voice
{
    int32_t sample = -1;
    int32_t handle = -1;
};

void BM_SoundFrame32Voices(benchmark::State& state)
{
    TempDir game("bench_sound_game");
    TUserFolder user("bench_sound_user");
    std::string error;
    if (demo_WriteFiles(game.Path(), error) < 0 || !MountAssetFolder(game.Path()) || user.path.empty())
    {
        state.SkipWithError(("the demo sounds could not be made: " + error).c_str());
        return;
    }
    audio_SetBackend(&audio_LoopbackBackend());
    audio_Startup();
    g_SoundPrefsFile = user.path + "/" + SOUND_PREFS_FILE;
    g_SoundPrefs = TSoundPrefs{};
    g_SoundPrefs.provider = AUDIO_PROVIDER_ROOMS;
    Sound_SavePrefs();
    Sound_Init(nullptr, '\0');

    std::vector<Voice> voices2D, voices3D;
    for (const char* name : SAMPLES_2D)
        for (int i = 0; i < 4; ++i)
            voices2D.push_back({Sound_FindSample(name)});
    for (const char* name : SAMPLES_3D)
        for (int i = 0; i < 4; ++i)
            voices3D.push_back({Sound_FindSample(name)});
    for (Voice& v : voices2D)
        v.handle = SendSoundMsg2D(v.sample, 0.8f, MSG_PLAY, 0.5f, -1);
    for (size_t i = 0; i < voices3D.size(); ++i)
    {
        const float position[3] = {float(i), 1.0f, 5.0f};
        voices3D[i].handle = SendSoundMsg3D(voices3D[i].sample, 0.8f, MSG_PLAY, position, nullptr, 0.0f, -1);
    }
    Sound_Process2D(TICK);
    Sound_Process3D(TICK);
    for (const std::vector<Voice>* list : {&voices2D, &voices3D})
        for (const Voice& v : *list)
            if (v.sample < 0 || v.handle < 0)
            {
                state.SkipWithError("a demo voice did not start (no loopback device?)");
                Sound_Shutdown();
                audio_SetBackend(nullptr);
                AssetMgr_Destroy();
                return;
            }

    const size_t frame = size_t(Sound_GetOutputRate() / 60);
    std::vector<float> mix(frame * 2);
    double sound = 0, mixing = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        const float t = float(frames) * TICK;
        const double t0 = bench_ThreadSeconds();
        for (size_t i = 0; i < voices2D.size(); ++i)
            SendSoundMsg2D(voices2D[i].sample, 0.8f, MSG_PITCH, 0.3f + 0.4f * std::fabs(std::sin(t + float(i))),
                           voices2D[i].handle);
        for (size_t i = 0; i < voices3D.size(); ++i)
        {
            const float k = float(i);
            const float position[3] = {10.0f * std::sin(k + t), 1.0f, 10.0f * std::cos(k + t)};
            const float velocity[3] = {1.0f, 0.0f, 0.0f};
            SendSoundMsg3D(voices3D[i].sample, 0.8f, MSG_MOVE, position, velocity, 0.0f, voices3D[i].handle);
        }
        Sound_Process2D(TICK);
        Sound_Process3D(TICK);
        const double t1 = bench_ThreadSeconds();
        benchmark::DoNotOptimize(audio_RenderLoopback(mix.data(), frame));
        const double t2 = bench_ThreadSeconds();
        benchmark::DoNotOptimize(mix.data());
        sound += t1 - t0;
        mixing += t2 - t1;
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["us_sound"] = 1e6 * sound / n;
    state.counters["us_mix"] = 1e6 * mixing / n;
    state.counters["sound_over_mix"] = mixing > 0 ? sound / mixing : 0.0;
    Sound_Shutdown();
    audio_SetBackend(nullptr);
    AssetMgr_Destroy();
}
BENCHMARK(BM_SoundFrame32Voices)->Unit(benchmark::kMicrosecond);
}  // namespace
