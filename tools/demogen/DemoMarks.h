#pragma once
// What the ground marks, the pickup sparkles and the steam vents draw with, in the shared "assets/stuff"
// folder where the level's effects look for their textures:
//   "Tyre"          the tread of a tyre across the square (u across the mark, v along it), grey, so
//                   that a mark takes its colour from its corners; the software renderer takes the same
//                   tread as "tyre_soft";
//   "Oil_Spill"     a black pool with a ragged edge, for the software renderer's dark pools;
//   "Sparkie"       eight frames of a twinkle, four across and two down, read left to right and top to
//                   bottom: a star that flares up and dies away;
//   "TobrinSparkie" a small white star with four rays;
//   "PickupSphere"  the flash disc, a bright rim round a faint middle.
// The block's steam vents: a model whose root holds three transform nodes on the grass east of the
// start, each a vent puffing up its Y axis, and a group node, which is none.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_TYRE_TEXTURE = "Tyre";
constexpr const char* DEMO_TYRE_SOFT_TEXTURE = "tyre_soft";
constexpr const char* DEMO_OIL_SPILL_TEXTURE = "Oil_Spill";
constexpr const char* DEMO_SPARKIE_TEXTURE = "Sparkie";
constexpr const char* DEMO_TOBRIN_SPARKIE_TEXTURE = "TobrinSparkie";
constexpr const char* DEMO_PICKUP_SPHERE_TEXTURE = "PickupSphere";
constexpr int32_t DEMO_TYRE_SIZE = 32;
constexpr int32_t DEMO_OIL_SPILL_SIZE = 64;
constexpr int32_t DEMO_SPARKIE_CELL = 32;
constexpr int32_t DEMO_TOBRIN_SPARKIE_SIZE = 32;
constexpr int32_t DEMO_PICKUP_SPHERE_SIZE = 64;

constexpr const char* DEMO_STEAM_MODEL = "DemoSteam.hie";
constexpr int32_t DEMO_STEAM_VENTS = 3;
constexpr float DEMO_STEAM_VENT_POSITIONS[DEMO_STEAM_VENTS][3] = {{45.0f, 0.0f, -2.0f}, {46.0f, 0.0f, 4.0f},
                                                                  {45.0f, 0.0f, 10.0f}};

// The track key that names the vents' model (one line).
std::string demo_SteamTrackKeys();

std::vector<TDemoFile> demo_BuildMarkFiles();
