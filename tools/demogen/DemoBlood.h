#pragma once
// The demo's explosions, blood and respawn marks, in the shared "assets/stuff" folder where the level's
// effects look for them:
//   "ExplodeAnim.txt"    16 frames of 0.25 x 0.25 over a base duration of 1.0, the atlas "ExplodeAnim"
//                        and the sample "EXPLODE";
//   "ExplodeAnim"        the atlas, four frames a row read left to right and top to bottom: a white
//                        flash swells into an orange fireball that darkens and thins to smoke;
//   for each pedestrian kind (Human, Zombie, Alien):
//   "<kind>_BloodSplatter.txt"  the drop texture "<kind>_Blood" and its eight cells as the splatter
//                               chunks' images;
//   "<kind>_BloodyChunks.txt"   the chunk texture "<kind>_Chunks" and its eight cells;
//   "<kind>_Blood"       eight drops and splashes, four across and two down, in the kind's blood
//                        colour; the flying parts' drops are the first cell;
//   "<kind>_Chunks"      eight lumps of flesh in the same layout;
//   "<kind>_Blood_Spill" a pool with a ragged edge in the kind's blood colour, drawn white;
//   "sparkly_for_spawn"  a white four-pointed glint with a soft halo, tinted by the spirals' colours.
// The block's respawn points "DemoRespawnPoints.txt", one on each of the four roads round the block,
// sit in the block's folder, named by the track's RESPAWN_POINTS. The sample "EXPLODE", a low boom of
// filtered noise heard from 5 to 150 units, is in a patch list of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_EXPLODE_DESCRIPTION = "ExplodeAnim.txt";
constexpr const char* DEMO_EXPLODE_TEXTURE = "ExplodeAnim";
constexpr const char* DEMO_EXPLODE_SAMPLE = "EXPLODE";
constexpr int32_t DEMO_EXPLODE_FRAMES = 16;
constexpr int32_t DEMO_EXPLODE_CELL = 32;
constexpr const char* DEMO_RESPAWN_SPARKLE_TEXTURE = "sparkly_for_spawn";
constexpr const char* DEMO_RESPAWN_POINTS = "DemoRespawnPoints.txt";
constexpr int32_t DEMO_RESPAWN_POINT_COUNT = 4;
constexpr int32_t DEMO_BLOOD_CELL = 32;

constexpr int32_t DEMO_PED_KIND_COUNT = 3;
extern const char* const DEMO_PED_KINDS[DEMO_PED_KIND_COUNT];

constexpr int32_t DEMO_BLOOD_PATCH_NUMBER = 5;
constexpr const char* DEMO_BLOOD_PATCH_LIST = "Patchlist5.txt";

// The four respawn points: x, y, z and the fourth value of each entry.
extern const float DEMO_RESPAWN_POINT_VALUES[DEMO_RESPAWN_POINT_COUNT][4];

std::vector<TDemoFile> demo_BuildBloodFiles();
// The track record's line naming the respawn points.
std::string demo_RespawnTrackKeys();
