/*
 * Synthesises the display's three short tones and returns them as in-memory files together with
 * the text lists that name them. One loop renders each table row to a WAV and adds that sample's
 * line to the patch list, so a sound and its entry come from the same index. The patch list
 * follows once the loop has filled it, and last comes the index of patch numbers.
 */
#include "tools/demogen/DemoHudSounds.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "platform/audio/AudioWav.h"
#include "tools/demogen/DemoBlood.h"
#include "tools/demogen/DemoMenuSounds.h"
#include "tools/demogen/DemoPedSounds.h"
#include "tools/demogen/DemoPowerups.h"
#include "tools/demogen/DemoBlast.h"
#include "tools/demogen/DemoWater.h"

const char* const DEMO_HUD_SAMPLES[DEMO_HUD_SAMPLE_COUNT] = {"CASHPING", "CASHBELL", "TYPE"};

namespace
{
struct THudSample
{
    const char* file;
    float hz;
    float seconds;
    float decay;  // per second: the ping and the click are short, the bell rings on
};

// Rows pair by index with DEMO_HUD_SAMPLES, so reorder both together. Decay times length is 3.2 to
// 3.6, which leaves each tone at about 4% of its level or less where it is cut off.
const THudSample SAMPLES[DEMO_HUD_SAMPLE_COUNT] = {
    {"cashping.wav", 1760.0f, 0.08f, 40.0f},
    {"cashbell.wav", 1320.0f, 0.6f, 6.0f},
    {"type.wav", 3000.0f, 0.03f, 120.0f},
};

// A decaying sine, mono 8-bit at 11025 Hz.
std::vector<uint8_t> Ring(const THudSample& s)
{
    const int32_t rate = 11025;
    // The cast drops a part frame: 0.03 s gives 330.75, so 330 frames.
    const int32_t frames = int32_t(float(rate) * s.seconds);
    std::vector<uint8_t> pcm;
    pcm.reserve(size_t(frames));
    for (int32_t i = 0; i < frames; ++i)
    {
        const float t = float(i) / float(rate);
        const float v = 0.6f * std::exp(-s.decay * t) * std::sin(2.0f * std::numbers::pi_v<float> * s.hz * t);
        // Unsigned 8-bit silence is 128; the 0.6 peak keeps samples within about 52 to 204, so the
        // cast can't wrap.
        pcm.push_back(uint8_t(std::lround(128.0f + 127.0f * v)));
    }
    return audio_BuildWav(1, 8, rate, pcm);
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}
}  // namespace

std::vector<TDemoFile> demo_BuildHudSoundFiles()
{
    std::vector<TDemoFile> files;
    // Fields as in "samplelist.txt": one-shots, played in 2D at full volume range, two instances.
    std::string list = "// the head-up display's samples\n";
    for (int32_t i = 0; i < DEMO_HUD_SAMPLE_COUNT; ++i)
    {
        files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + SAMPLES[i].file, Ring(SAMPLES[i])});
        char line[160];
        std::snprintf(line, sizeof line, "%s %s 0 0 1 0 11025 11025 11025 127 127 1.0 1.0 0 2 1\n", SAMPLES[i].file,
                      DEMO_HUD_SAMPLES[i]);
        list += line;
    }
    // The digit in this file's name matches DEMO_HUD_PATCH_NUMBER, written first below; change
    // them together.
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + DEMO_HUD_PATCH_LIST, Bytes(list)});
    // Every patch list of the demo, the display's first.
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + DEMO_PATCH_LISTS,
                     Bytes(std::to_string(DEMO_HUD_PATCH_NUMBER) + "\n" + std::to_string(DEMO_MENU_PATCH_NUMBER) +
                           "\n" + std::to_string(DEMO_WATER_PATCH_NUMBER) + "\n" +
                           std::to_string(DEMO_BLAST_PATCH_NUMBER) + "\n" +
                           std::to_string(DEMO_BLOOD_PATCH_NUMBER) + "\n" + std::to_string(DEMO_PED_PATCH_NUMBER) +
                           "\n" + std::to_string(DEMO_POWERUP_PATCH_NUMBER) + "\n")});
    return files;
}
