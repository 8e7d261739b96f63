#pragma once
// The demo block as a level: the sky dome, the pond with its water and its dry pocket, the hard
// shadows of the buildings, the street lights, the rain, the shared level models and the textures
// the effects draw with; the track keys that name them and the race keys of the block's races.
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_SKY_MODEL = "DemoSky.hie";
constexpr const char* DEMO_POND_MODEL = "DemoPond.hie";
constexpr const char* DEMO_HARD_SHADOW_MODEL = "DemoShadows.hie";
constexpr const char* DEMO_ENVIRONMENT_MESH = "DemoCityEnvironments.bin";
constexpr const char* DEMO_ENVIRONMENT_HEADER = "DemoCityEnvironments.h";
constexpr const char* DEMO_LIGHTS = "DemoCityLights.txt";
// The pond in the grass west of the block: its surface, and the volumes under it.
constexpr float DEMO_POND_CENTRE[3] = {-51.0f, 0.05f, 0.0f};
constexpr float DEMO_POND_HALF[2] = {6.0f, 14.0f};  // x, z
constexpr float DEMO_POND_DEPTH = 3.0f;
// The dry pocket inside the water (a pipe, type 6), at the pond's south end.
constexpr float DEMO_POCKET_CENTRE[3] = {-51.0f, -1.0f, -9.0f};
constexpr float DEMO_POCKET_HALF[3] = {2.0f, 1.5f, 2.0f};
constexpr float DEMO_SKY_RADIUS = 250.0f;
constexpr int32_t DEMO_LIGHT_COUNT = 4;

// The keys the block's track file adds for the level (one per line).
std::string demo_LevelTrackKeys();
// The keys the block's races add.
std::string demo_LevelRaceKeys();

std::vector<TDemoFile> demo_BuildLevelFiles();
// The mortar's and the towed tail's bodies and models and the "solidgranite" texture, in the shared
// stuff folder; part of the car's files.
void demo_AddMortarTailFiles(std::vector<TDemoFile>& files);
