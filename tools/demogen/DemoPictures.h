#pragma once
// The program's two pictures in the game folder: the launcher's background (129) and the windows'
// icon (101), as 24-bit BMP files "pictures/129.bmp" and "pictures/101.bmp".
#include <cstdint>
#include <vector>

#include "tools/demogen/DemoCity.h"

// A 24-bit bottom-up BMP of width x height pixels given as red, green, blue bytes, top row first.
std::vector<uint8_t> demo_WriteBmp24(int32_t width, int32_t height, const std::vector<uint8_t>& rgb);

std::vector<TDemoFile> demo_BuildPictureFiles();
