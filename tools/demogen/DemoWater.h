#pragma once
// The demo's water and spark effects, in the shared "assets/stuff" folder where the level's emitters
// look for their textures:
//   "WaterSplash"  sixteen frames of a splash, four across and four down, read left to right and top
//                  to bottom: a spout rises from the bottom edge of its cell, breaks into drops and
//                  falls back, the last frame almost clear;
//   "WaterRipple"  one ring at the square's edge, clear inside and out;
//   "WaterBubble"  a small clear bubble with a bright rim and a highlight;
//   "Spark"        a white-hot dot with a soft halo, tinted by the spark colours; the software
//                  renderer takes the same dot as "spark_soft".
// The splash samples "SPLASH" (entering the water) and "SPLASHOUT" (leaving it) are short bursts of
// noise in a patch list of their own, named in "patchlists.txt".
#include <cstdint>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_SPLASH_TEXTURE = "WaterSplash";
constexpr const char* DEMO_RIPPLE_TEXTURE = "WaterRipple";
constexpr const char* DEMO_BUBBLE_TEXTURE = "WaterBubble";
constexpr const char* DEMO_SPARK_TEXTURE = "Spark";
constexpr const char* DEMO_SPARK_SOFT_TEXTURE = "spark_soft";
constexpr int32_t DEMO_SPLASH_CELL = 32;
constexpr int32_t DEMO_SPLASH_COLUMNS = 4;
constexpr int32_t DEMO_RIPPLE_SIZE = 64;
constexpr int32_t DEMO_BUBBLE_SIZE = 16;
constexpr int32_t DEMO_SPARK_SIZE = 16;

constexpr int32_t DEMO_WATER_PATCH_NUMBER = 3;
constexpr const char* DEMO_WATER_PATCH_LIST = "Patchlist3.txt";
constexpr int32_t DEMO_WATER_SAMPLE_COUNT = 2;
extern const char* const DEMO_WATER_SAMPLES[DEMO_WATER_SAMPLE_COUNT];

std::vector<TDemoFile> demo_BuildWaterFiles();
