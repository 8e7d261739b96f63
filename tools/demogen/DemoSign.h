#pragma once
// The demo block's animated sign: a board on the south face of the first building whose text runs
// across it, driven by a texture-animation script. The board is a model of its own, placed in world
// coordinates, whose one texture slot the sequence list binds; the script steps through the frames
// of the running text and then blinks the board twice.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

// In the block's folder (DEMO_CITY_FOLDER).
constexpr const char* DEMO_SIGN_MODEL = "DemoSign.hie";
constexpr const char* DEMO_SIGN_SCRIPT = "DemoSign.seq";
// The level's sequence list: the script and the slot it drives.
constexpr const char* DEMO_SIGN_SEQUENCES = "DemoCitySequences.txt";
// The board's texture slot (and the texture it shows when no list runs: the board switched off).
constexpr const char* DEMO_SIGN_SLOT = "DemoSignBoard";
// The frames of the running text, "DemoSign00" to "DemoSign15", and the dark board of the blinks.
constexpr int32_t DEMO_SIGN_FRAMES = 16;
constexpr const char* DEMO_SIGN_OFF = "DemoSignOff";
// Steps a second (the script's framerate).
constexpr int32_t DEMO_SIGN_RATE = 8;
// The board: its centre, half its width (along x) and half its height, facing +z.
constexpr float DEMO_SIGN_CENTRE[3] = {15.0f, 8.0f, 23.15f};
constexpr float DEMO_SIGN_HALF_WIDTH = 6.0f;
constexpr float DEMO_SIGN_HALF_HEIGHT = 1.5f;

// Name of frame n of the running text.
std::string demo_SignFrameName(int32_t n);
// The script's text.
std::string demo_SignScript();
// The board's model, its mesh, the textures, the script and the sequence list.
std::vector<TDemoFile> demo_BuildSignFiles();
