#pragma once
// The head-up display's textures, packed into "assets/stuff/hud.pak": "HUD" (256 x 256, each texel
// region the display draws from as a panel of its own colour, and the 40 x 62 car plan at 216, 128),
// "revcounter" (ten numbered 80 x 55 dial cells, four to a column), "HUD_soft" (the car plan
// pre-coloured in the four damage colours for the software renderer), "Powerups1" to "Powerups5"
// (4 x 4 numbered icon cells), "MissionTarget" (an arrow) and the race start's "321go" (the counts 3,
// 2 and 1 along the top, GO below, clear around the glyphs). Each is a ".tx" descriptor and its
// Targa image, named as the renderer asks for them.
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_COUNTDOWN_TEXTURE = "321go";
constexpr int DEMO_COUNTDOWN_WIDTH = 256;
constexpr int DEMO_COUNTDOWN_HEIGHT = 128;

// The files, their paths being their entry names: written into a folder of their own (demogen
// --hud), which the packer packs into the archive.
std::vector<TDemoFile> demo_BuildHudFiles();
