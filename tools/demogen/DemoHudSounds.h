#pragma once
// The head-up display's own samples: the tallies' "CASHPING" and "CASHBELL" and the typewriter's
// "TYPE" ("BIGCRASH" is the car's, in the main list). They load from a patch list of their own beside
// "samplelist.txt", named by "patchlists.txt"; every other patch list the demo gains goes in that list.
#include <cstdint>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr int32_t DEMO_HUD_PATCH_NUMBER = 1;
constexpr const char* DEMO_HUD_PATCH_LIST = "Patchlist1.txt";
constexpr const char* DEMO_PATCH_LISTS = "patchlists.txt";
constexpr int32_t DEMO_HUD_SAMPLE_COUNT = 3;
extern const char* const DEMO_HUD_SAMPLES[DEMO_HUD_SAMPLE_COUNT];

std::vector<TDemoFile> demo_BuildHudSoundFiles();
