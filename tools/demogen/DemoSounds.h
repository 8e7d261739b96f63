#pragma once
// The demo's sounds: the sample list "samplelist.txt" with its generated WAV files (synthetic tones:
// the game needs them to exist and be of each kind it handles, not to sound like anything), one
// quote set, the block's environment and level sound descriptors, and two music tracks.
#include <cstdint>
#include <vector>

#include "tools/demogen/DemoCity.h"

// Samples of "samplelist.txt", in list order; the first six are those of DemoCity.h, the last six
// the opponents' voices, in the order of their driver kinds.
constexpr int32_t DEMO_SAMPLE_COUNT = 43;
constexpr int32_t DEMO_VOICE_COUNT = 6;
constexpr const char* const DEMO_VOICES[DEMO_VOICE_COUNT] = {"M_DRV_NORMAL", "F_DRV_NORMAL", "M_DRV_COP",
                                                             "F_DRV_COP",    "M_DRV_GANG",   "F_DRV_GANG"};
// The race start's count in the order it is said, and the jump start's call: 2D one-shots.
constexpr int32_t DEMO_COUNT_SAMPLE_COUNT = 4;
constexpr const char* const DEMO_COUNT_SAMPLES[DEMO_COUNT_SAMPLE_COUNT] = {"THREE", "TWO", "ONE", "GO"};
constexpr const char* DEMO_JUMP_START_SAMPLE = "HEYYOU";
// The engine loop: mono 16-bit at 11025 Hz, a loop block in frames inside the file that holds whole
// periods of its wave, looped for ever.
constexpr const char* DEMO_SAMPLE_ENGINE = "ENGINE1";
constexpr int32_t DEMO_ENGINE_RATE = 11025;
constexpr int32_t DEMO_ENGINE_PERIOD = 200;  // frames
constexpr int32_t DEMO_ENGINE_LOOP_START = 1000;
constexpr int32_t DEMO_ENGINE_LOOP_END = 5000;
constexpr int32_t DEMO_ENGINE_FRAMES = 5500;
// The environment loops.
constexpr const char* DEMO_SAMPLE_UNDERWATER = "UNDERWATER";
constexpr const char* DEMO_SAMPLE_CAVE = "CAVE";

// In the block's folder, named by its track file: the environment descriptor (letter, room preset,
// loop sample) and the level sound descriptor (extension list, quote type, ambients, random
// effects).
constexpr const char* DEMO_ENVIRONMENTS = "DemoCity_environments.txt";
constexpr const char* DEMO_LEVEL_SOUNDS = "DemoCity_sounds.txt";
// What they hold.
constexpr int32_t DEMO_AMBIENT_COUNT = 2;
constexpr int32_t DEMO_RANDOM_EFFECT_COUNT = 2;
constexpr const char* DEMO_DEFAULT_ROOM = "CITY";

// The music: disc tracks 2 and 3 as "track02.ogg" and "track03.ogg", mono 11025 Hz, a few seconds.
constexpr const char* DEMO_MUSIC_FOLDER = "assets/music";
constexpr int32_t DEMO_MUSIC_TRACKS = 2;
constexpr int32_t DEMO_MUSIC_RATE = 11025;
constexpr float DEMO_MUSIC_SECONDS = 3.0f;

// Appends every sound file.
void demo_AddSoundFiles(std::vector<TDemoFile>& files);
