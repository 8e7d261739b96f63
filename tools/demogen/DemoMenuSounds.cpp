#include "tools/demogen/DemoMenuSounds.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "platform/audio/AudioWav.h"

const char* const DEMO_MENU_SAMPLES[DEMO_MENU_SAMPLE_COUNT] = {"STRUCTSELECT", "STRUCTHILIGHT", "SERVO_ON",
                                                               "SERVO_OFF",    "SPORTSCAR1",    "STRUCTSTART",
                                                               "STRUCTGARAGE"};

namespace
{
constexpr int32_t RATE = 11025;

struct TMenuSample
{
    const char* file;
    // Up to four notes played one after the other, each for seconds / notes; 0 ends the tune.
    float notes[4];
    float seconds;
    float decay;  // per second within a note; 0 for the loops, whose level stays so that they join
};

const TMenuSample SAMPLES[DEMO_MENU_SAMPLE_COUNT] = {
    {"structselect.wav", {880.0f, 1320.0f, 0.0f, 0.0f}, 0.12f, 30.0f},
    {"structhilight.wav", {2200.0f, 0.0f, 0.0f, 0.0f}, 0.04f, 80.0f},
    // The servos: a low whirr rising while the doors move, falling as they stop.
    {"servo_on.wav", {110.0f, 130.0f, 150.0f, 0.0f}, 0.45f, 2.0f},
    {"servo_off.wav", {150.0f, 110.0f, 0.0f, 0.0f}, 0.3f, 6.0f},
    // The sound screen's engine test: a low drone revving up a little.
    {"sportscar1.wav", {70.0f, 85.0f, 100.0f, 0.0f}, 0.6f, 1.0f},
    // The music: two bars of four notes each, whole cycles of every note so that the loop joins.
    {"structstart.wav", {220.0f, 277.0f, 330.0f, 440.0f}, 2.0f, 0.0f},
    {"structgarage.wav", {196.0f, 247.0f, 294.0f, 247.0f}, 2.0f, 0.0f},
};

std::vector<uint8_t> Tune(const TMenuSample& s, int32_t& frames)
{
    int32_t notes = 0;
    while (notes < 4 && s.notes[notes] > 0.0f)
        ++notes;
    const int32_t perNote = int32_t(float(RATE) * s.seconds) / notes;
    frames = perNote * notes;
    std::vector<uint8_t> pcm;
    pcm.reserve(size_t(frames));
    for (int32_t n = 0; n < notes; ++n)
        for (int32_t i = 0; i < perNote; ++i)
        {
            const float t = float(i) / float(RATE);
            // Each note a whole number of cycles long, so that no note ends in a click.
            const float cycles = std::round(s.notes[n] * float(perNote) / float(RATE));
            const float phase = 2.0f * std::numbers::pi_v<float> * cycles * float(i) / float(perNote);
            const float level = s.decay > 0.0f ? std::exp(-s.decay * t) : 1.0f;
            pcm.push_back(uint8_t(std::lround(128.0f + 127.0f * 0.5f * level * std::sin(phase))));
        }
    return audio_BuildWav(1, 8, RATE, pcm);
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}
}  // namespace

std::vector<TDemoFile> demo_BuildMenuSoundFiles()
{
    std::vector<TDemoFile> files;
    // Fields as in "samplelist.txt". All 2D at full volume: the one-shots release their voice at the end
    // and may overlap once; the loops are the screens' music, one at a time.
    std::string list = "// the front end's samples\n";
    for (int32_t i = 0; i < DEMO_MENU_SAMPLE_COUNT; ++i)
    {
        int32_t frames = 0;
        files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + SAMPLES[i].file, Tune(SAMPLES[i], frames)});
        const bool loop = i >= DEMO_MENU_ONE_SHOT_COUNT;
        char line[160];
        std::snprintf(line, sizeof line, "%s %s 0 %d %d 0 11025 11025 11025 127 127 1.0 1.0 0 %d %d\n", SAMPLES[i].file,
                      DEMO_MENU_SAMPLES[i], loop ? int(frames) : 0, loop ? 0 : 1, loop ? 1 : 2, loop ? 0 : 1);
        list += line;
    }
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + DEMO_MENU_PATCH_LIST, Bytes(list)});
    return files;
}
