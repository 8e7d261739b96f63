#pragma once
// What the demo shows outside a race: the intro movies the game core plays at start-up, found by
// their names through the asset manager, and the developer console's background texture.
#include <cstdint>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_MOVIE_FOLDER = "assets/movies";
// The movie the intro list ends with: a few seconds of a bar sweeping across a dark field, with a
// tone on its sound track.
constexpr const char* DEMO_INTRO_MOVIE = "Bkn2000Intro.bik";
constexpr uint32_t DEMO_MOVIE_WIDTH = 320;
constexpr uint32_t DEMO_MOVIE_HEIGHT = 240;
constexpr int32_t DEMO_MOVIE_RATE = 15;  // pictures a second
constexpr int32_t DEMO_INTRO_FRAMES = 45;
constexpr double DEMO_MOVIE_TONE_HZ = 440.0;
// The movies the intro lists play before it (a missing one ends the list), each a one-second card of
// its own colour, without sound.
constexpr const char* DEMO_CARD_MOVIES[] = {"OndrelName.bik", "VelName.bik", "PellamName.bik", "Bkn2000Title.bik",
                                            "Bkn2000Narrative.bik"};
constexpr int32_t DEMO_CARD_FRAMES = 15;
// The closing movie after the campaign's final completion: a card like those, two seconds long.
constexpr const char* DEMO_CLOSING_MOVIE = "WinFmv.bik";
constexpr int32_t DEMO_CLOSING_FRAMES = 30;
// The sweeping bar's colour and the field's.
constexpr uint8_t DEMO_MOVIE_FIELD[3] = {16, 24, 64};
constexpr uint8_t DEMO_MOVIE_BAR[3] = {248, 200, 40};

// The console's background, a plain light texture that the console's quad fades out.
constexpr const char* DEMO_CONSOLE_BACKGROUND = "console_bgnd";
constexpr const char* DEMO_CONSOLE_FOLDER = "assets/stuff";

// The intro movie's picture `index` (DEMO_MOVIE_WIDTH * DEMO_MOVIE_HEIGHT RGB pixels, top row first).
void demo_IntroPicture(int32_t index, std::vector<uint8_t>& rgb);

// The movies and the console background; a missing movie encoder is a fatal error.
std::vector<TDemoFile> demo_BuildScreenFiles();
