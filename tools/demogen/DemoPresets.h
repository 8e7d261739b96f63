#pragma once
// The demo's chipset presets, "assets/presets.txt": a preset that sets nothing, a fast 16-bit one
// and a sharp 32-bit one, in the texture formats the OpenGL device offers.
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_PRESETS_FILE = "assets/presets.txt";
constexpr int DEMO_PRESET_COUNT = 3;

std::vector<TDemoFile> demo_BuildPresetFiles();
