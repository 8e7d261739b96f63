#pragma once
// The texture the car shadows draw, "CarShadow", in the shared "assets/stuff" folder: a soft dark
// footprint in the middle of the square, where the shadow maps a car's box (about u 0.30-0.70 across
// and v 0.17-0.83 along the heading), clear towards the edges. The glows, the lens flare and the car
// lights draw from the flare sheet "FlaresFX" that the font tool writes.
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_CAR_SHADOW_TEXTURE = "CarShadow";
constexpr int DEMO_CAR_SHADOW_SIZE = 64;

std::vector<TDemoFile> demo_BuildGlowFiles();
