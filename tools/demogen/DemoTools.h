#pragma once
// What the developer tools around the game draw and play: the object placement editor's sight
// "ShitCrossHairs" (a white ring with a cross, clear elsewhere, in the shared "assets/stuff" folder)
// and the options sheet's two sound tests, "LeftRight.wav" (a stereo tone that pans from the left
// speaker to the right) and "bleak_highest.wav" (a mono tone that loops without a click, for the
// test that circles it around the listener), in the sound folder.
#include <cstdint>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_SIGHT_TEXTURE = "ShitCrossHairs";
constexpr int DEMO_SIGHT_SIZE = 32;
constexpr const char* DEMO_SOUND_TEST_2D = "LeftRight.wav";
constexpr const char* DEMO_SOUND_TEST_3D = "bleak_highest.wav";
constexpr int32_t DEMO_SOUND_TEST_RATE = 22050;

std::vector<TDemoFile> demo_BuildToolFiles();
