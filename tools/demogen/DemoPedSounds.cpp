/*
 * Synthesises the pedestrians' sounds as small WAV files and writes the text lists that name them.
 * Both file builders pass their table's pitches through Voice and append the result to the
 * caller's list. The quote lines are returned apart from their recordings, and the two agree
 * through the base name in kQuotes. With no clock or random source, the same tables give the same
 * bytes on each run.
 */
#include "tools/demogen/DemoPedSounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/audio/AudioWav.h"

namespace
{
constexpr float PI = std::numbers::pi_v<float>;

// A voice: a tone sliding from hz to hz x slide with a little vibrato, or a thump of filtered noise;
// mono 8-bit at 11025 Hz, fading out, from a fixed generator.
std::vector<uint8_t> Voice(float hz, float slide, float seconds, bool thump, uint32_t seed)
{
    const int32_t rate = 11025;
    const int32_t frames = int32_t(float(rate) * seconds);
    std::vector<uint8_t> pcm;
    pcm.reserve(size_t(frames));
    float phase = 0.0f, a = 0.0f;
    for (int32_t i = 0; i < frames; ++i)
    {
        const float t = float(i) / float(frames);
        // Rises over the first fortieth and falls over the last quarter, so a sound starts at
        // silence and ends close to it, without a click.
        const float level = std::min(1.0f, 4.0f * (1.0f - t)) * std::min(1.0f, 40.0f * t);
        float v;
        if (thump)
        {
            // A linear congruential step that relies on unsigned wrap-around. The top 24 bits,
            // which a float holds exactly, are then scaled to the range from -1 up to but not
            // including 1.
            seed = seed * 1664525u + 1013904223u;
            const float noise = float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f;
            // A one-pole low-pass filter dulls the noise and weakens it, hence the gain of 2.5
            // below, which can pass 1 and makes the later clamp necessary.
            a += 0.2f * (noise - a);
            v = 2.5f * a * std::exp(-5.0f * t);
        }
        else
        {
            const float f = hz * (1.0f + (slide - 1.0f) * t) * (1.0f + 0.03f * std::sin(2.0f * PI * 6.0f * t * seconds));
            // The phase is summed step by step because the pitch keeps changing; computing it from
            // f and the time would make the wave jump.
            phase += 2.0f * PI * f / float(rate);
            v = 0.5f * std::sin(phase) + 0.2f * std::sin(2.0f * phase);
        }
        v = std::clamp(v * level, -1.0f, 1.0f);
        // 8-bit WAV samples are unsigned with silence at 128: -1 gives 1, 0 gives 128 and 1 gives
        // 255.
        pcm.push_back(uint8_t(std::clamp(int(std::lround(128.0f + 127.0f * v)), 0, 255)));
    }
    return audio_BuildWav(1, 8, rate, pcm);
}

// One sound and its entry in the patch list. With thump set, Voice reads neither hz nor slide, so
// changing them in such a row alters nothing.
struct TPedSample
{
    const char* file;
    const char* name;
    float hz, slide, seconds;
    bool thump;
};
// Men a fifth below women; the thumps and the pole shared.
const TPedSample kSamples[] = {
    {"ped_m_exclaim.wav", "M_EXCLAIM", 200.0f, 1.6f, 0.5f, false},
    {"ped_m_drowning.wav", "M_DROWNING", 180.0f, 0.6f, 1.0f, false},
    {"ped_m_falling.wav", "M_FALLING", 260.0f, 0.4f, 0.8f, false},
    {"ped_m_breath.wav", "M_BREATH", 150.0f, 0.9f, 0.6f, true},
    {"ped_m_groan.wav", "M_GROAN", 120.0f, 0.8f, 0.7f, false},
    {"ped_f_exclaim.wav", "F_EXCLAIM", 300.0f, 1.6f, 0.5f, false},
    {"ped_f_drowning.wav", "F_DROWNING", 270.0f, 0.6f, 1.0f, false},
    {"ped_f_falling.wav", "F_FALLING", 390.0f, 0.4f, 0.8f, false},
    {"ped_f_breath.wav", "F_BREATH", 220.0f, 0.9f, 0.6f, true},
    {"ped_f_groan.wav", "F_GROAN", 180.0f, 0.8f, 0.7f, false},
    {"ped_impact.wav", "PEDIMPACT", 80.0f, 1.0f, 0.25f, true},
    {"ped_splat.wav", "SPLAT", 60.0f, 1.0f, 0.4f, true},
    {"ped_pole.wav", "POLE", 900.0f, 0.98f, 0.35f, false},
};

// The quote sets: seven recordings a voice, of which a level draws six.
struct TPedQuote
{
    const char* type;
    const char* base;
    float hz;
};
const TPedQuote kQuotes[] = {{"BASIC", "pedq", 240.0f}, {"ZOMBIE", "zomq", 110.0f}};

}  // namespace

void demo_AddPedSampleFiles(std::vector<TDemoFile>& files)
{
    // Fields as in "samplelist.txt": 3D one-shots heard from 2 to 60 units, four at once.
    std::string list = "// the pedestrians' voices and thumps\n";
    // Raised before each sample so that every thump has its own noise. A row inserted in the table
    // changes the thumps after it.
    uint32_t seed = 0x2545F491u;
    for (const TPedSample& smp : kSamples)
    {
        files.push_back(
            {std::string(DEMO_SOUND_FOLDER) + "/" + smp.file, Voice(smp.hz, smp.slide, smp.seconds, smp.thump, ++seed)});
        list += std::string(smp.file) + " " + smp.name + " 0 0 1 100 11025 11025 11025 110 127 2.0 60.0 0 4 1\n";
    }
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + DEMO_PED_PATCH_LIST,
                     std::vector<uint8_t>(list.begin(), list.end())});
}

// Gives the bare base name; the voice letter and number are added in demo_AddPedQuoteFiles.
std::string demo_PedQuoteLines()
{
    std::string out;
    for (const TPedQuote& q : kQuotes)
        out += std::string(q.type) + " " + q.base + " 0 0 1 2000 11025 11025 11025 100 127 5.0 80.0 0 2 0 0 1 1 7 1 7\n";
    return out;
}

void demo_AddPedQuoteFiles(std::vector<TDemoFile>& files)
{
    uint32_t seed = 7u;
    for (const TPedQuote& q : kQuotes)
        for (const char voice : {'M', 'F'})
            for (int32_t i = 1; i <= 7; ++i)
            {
                char name[48];
                std::snprintf(name, sizeof name, "%c_%s%02d.wav", voice, q.base, int(i));
                // A woman's voice is half as high again, and each recording adds 6% of the base
                // pitch: M_pedq01.wav starts from 254.4 Hz, F_pedq07.wav from 511.2 Hz.
                const float hz = q.hz * (voice == 'F' ? 1.5f : 1.0f) * (1.0f + 0.06f * float(i));
                files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + name, Voice(hz, 1.2f, 0.45f, false, ++seed)});
            }
}

