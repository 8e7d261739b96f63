#pragma once
// The rubble atlas "Debris" in the shared "assets/stuff" folder: four columns by four rows of stone
// chips, each cell numbered 0 to 15 along its row so that a piece on screen shows which cell it took;
// and, in "assets/Animation", the pedestrians' weapon descriptions for each pedestrian type: a bottle
// ("%s_WeaponsDesc.txt") that bursts into flames where it lands, and a bomb
// ("%s_ExplosiveWeaponsDesc.txt") that explodes, both cut from the sheet "WeaponSheet" beside them.
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_DEBRIS_TEXTURE = "Debris";
constexpr int DEMO_DEBRIS_CELL = 32;
constexpr const char* DEMO_ANIMATION_FOLDER = "assets/Animation";
constexpr const char* DEMO_WEAPON_TEXTURE = "WeaponSheet";
// The bottle takes the sheet's left half (twice as tall as wide), the bomb its top-right quarter.
constexpr float DEMO_BOTTLE_SIZE = 0.5f;
constexpr float DEMO_BOTTLE_PUSH = 25.0f;
constexpr float DEMO_BOMB_SIZE = 0.6f;
constexpr float DEMO_BOMB_BLAST = 60.0f;

// The descriptions' texts, as the files hold them.
std::string demo_BottleDescription();
std::string demo_BombDescription();
std::vector<TDemoFile> demo_BuildDebrisFiles();
