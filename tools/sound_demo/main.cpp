// sound_demo: renders the demo's sounds through the game's sound system into a WAV file, headless,
// on the sound layer's loopback device, in fixed frames of 1/60 s (each frame: its messages, both
// processing passes, then that frame's samples mixed).
//   0-3 s  the engine loop as a 2D voice, its pitch raised from 0 to 1 by pitch messages, then stopped;
//   3-6 s  a mono loop in 3D passing from 20 units left of the listener to 20 right, 5 ahead, in the
//          game's own coordinates (those of the renderer and the cameras: right-handed, y up, so a
//          listener facing -z has +x on its right).
//   sound_demo --out FILE
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Core/startup/GameStartup.h"
#include "library/foundation/dbg.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "library/sound/SoundStartup.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioWav.h"
#include "platform/sys/SysFile.h"

namespace
{
const char kUsage[] =
    "usage: sound_demo --out FILE\n"
    "  --out FILE  the WAV file to write (16-bit stereo at the output's rate)\n";

constexpr int32_t FPS = 60;
constexpr int32_t ENGINE_FRAMES = 3 * FPS;
constexpr int32_t PASS_FRAMES = 3 * FPS;
constexpr uint32_t MSG_PLAY = 1;
constexpr uint32_t MSG_PITCH = 3;
constexpr uint32_t MSG_STOP = 6;
constexpr uint32_t MSG_MOVE = 13;
// The demo's samples, by the names the sample list gives them.
constexpr const char* ENGINE_SAMPLE = "ENGINE1";
constexpr const char* PASS_SAMPLE = "HORN";

std::string g_Out;

bool Parse(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc && argv[i + 1][0])
            g_Out = argv[++i];
        else
            return false;
    }
    return !g_Out.empty();
}

int32_t FindSample(const char* name)
{
    const int32_t sample = Sound_FindSample(name);
    if (sample < 0)
        dbg_ThrowError("sound_demo: the sample list has no sample \"%s\"", name);
    return sample;
}

int16_t ToPcm(float v)
{
    const float clamped = std::clamp(v, -1.0f, 1.0f);
    return int16_t(std::lround(clamped * 32767.0f));
}

void Run()
{
    if (!Sound_hDigitalDriver)
        dbg_ThrowError("sound_demo: the loopback output did not open");
    const int32_t rate = Sound_GetOutputRate();
    const int32_t engine = FindSample(ENGINE_SAMPLE);
    const int32_t pass = FindSample(PASS_SAMPLE);

    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float front[3] = {0.0f, 0.0f, -1.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    const float still[3] = {0.0f, 0.0f, 0.0f};
    Sound_UpdateListener(origin, front, up, still);

    std::vector<uint8_t> pcm;
    std::vector<float> mix;
    const float dt = 1.0f / float(FPS);
    int32_t handle = -1;
    int64_t rendered = 0;
    const int32_t total = ENGINE_FRAMES + PASS_FRAMES;
    for (int32_t frame = 0; frame < total; ++frame)
    {
        if (frame == 0)
            handle = SendSoundMsg2D(engine, 1.0f, MSG_PLAY, 0.0f, -1);
        else if (frame < ENGINE_FRAMES)
            SendSoundMsg2D(engine, 1.0f, MSG_PITCH, float(frame) / float(ENGINE_FRAMES - 1), handle);
        else if (frame == ENGINE_FRAMES)
        {
            SendSoundMsg2D(engine, 1.0f, MSG_STOP, 0.0f, handle);
            handle = -1;
        }
        if (frame >= ENGINE_FRAMES)
        {
            const float u = float(frame - ENGINE_FRAMES) / float(PASS_FRAMES - 1);
            const float position[3] = {-20.0f + 40.0f * u, 0.0f, -5.0f};
            const float velocity[3] = {40.0f / 3.0f, 0.0f, 0.0f};
            handle = SendSoundMsg3D(pass, 1.0f, handle < 0 ? MSG_PLAY : MSG_MOVE, position, velocity, 0.0f, handle);
        }
        Sound_Process2D(dt);
        Sound_Process3D(dt);

        // This frame's share of the output's samples, so that the frames add up to whole seconds.
        const int64_t until = int64_t(frame + 1) * rate / FPS;
        const size_t count = size_t(until - rendered);
        mix.assign(count * 2, 0.0f);
        const size_t got = audio_RenderLoopback(mix.data(), count);
        if (got != count)
            dbg_ThrowError("sound_demo: the loopback device mixed %d of %d frames", int(got), int(count));
        for (float v : mix)
        {
            const int16_t s = ToPcm(v);
            pcm.push_back(uint8_t(uint16_t(s) & 0xFF));
            pcm.push_back(uint8_t(uint16_t(s) >> 8));
        }
        rendered = until;
    }
    SendSoundMsg3D(pass, 1.0f, MSG_STOP, nullptr, nullptr, 0.0f, handle);

    const std::vector<uint8_t> wav = audio_BuildWav(2, 16, rate, pcm);
    if (!sys_WriteFileAtomic(g_Out.c_str(), wav.data(), wav.size()))
        dbg_ThrowError("sound_demo: could not write %s", g_Out.c_str());
    std::printf("sound_demo: wrote %d frames\n", int(total));
}
}  // namespace

int main(int argc, char** argv)
{
    TStartupOptions startup;
    startup.display = false;
    startup.logName = "sound_demo.txt";
    return core_RunTool(
        argc, argv, kUsage, startup,
        [](int count, char** args, TStartupOptions& options) {
            if (!Parse(count, args))
                return false;
            // The mix comes back to the program instead of going to a sound card.
            audio_SetBackend(&audio_LoopbackBackend());
            options.sound = true;
            return true;
        },
        [] { Run(); });
}
