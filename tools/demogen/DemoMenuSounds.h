#pragma once
// The front end's samples: the select, hover and door servo one-shots, the sound screen's engine
// test and the two music loops of the screens. They load from a patch list of their own, named in
// "patchlists.txt" beside the display's.
// The up and down sound "SCRAPE" and the back sound "BACKFIRE" are the car's, in the main list: a
// second record of either name would be shadowed by the first.
#include <cstdint>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr int32_t DEMO_MENU_PATCH_NUMBER = 2;
constexpr const char* DEMO_MENU_PATCH_LIST = "Patchlist2.txt";
constexpr int32_t DEMO_MENU_SAMPLE_COUNT = 7;
extern const char* const DEMO_MENU_SAMPLES[DEMO_MENU_SAMPLE_COUNT];
// The first this many are one-shots; the rest loop for ever.
constexpr int32_t DEMO_MENU_ONE_SHOT_COUNT = 5;

std::vector<TDemoFile> demo_BuildMenuSoundFiles();
