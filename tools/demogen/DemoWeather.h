#pragma once
// The demo's weather: the texture "weather" the particles are drawn with (rain streaks in its top
// half, a soft flake in its bottom half), a rain description for the block and the fall-out a big
// blast turns the weather into, all in the shared "assets/stuff" folder, where the level load looks
// for them.
#include <cstdint>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_WEATHER_TEXTURE = "weather";
constexpr int32_t DEMO_WEATHER_TEXTURE_SIZE = 32;
// Seven values: kind, count, fall speed, wobble amplitude, wobble divisor, box half-edge, size.
constexpr const char* DEMO_WEATHER_RAIN = "DemoRain.txt";
constexpr const char* DEMO_WEATHER_FALLOUT = "FaloutWeatherdesc.txt";

// The texture's RGBA pixels (alpha 0 to IMG_ALPHA_OPAQUE), row by row from the top.
std::vector<uint8_t> demo_WeatherPixels();
// The texture's ".tx" and Targa files and the two descriptions.
std::vector<TDemoFile> demo_BuildWeatherFiles();
