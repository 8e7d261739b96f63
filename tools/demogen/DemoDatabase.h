#pragma once
// The demo's game database: the installed options file, the difficulty tables, the car list with its
// texts, the race list with its texts and the block's own race file, and the block's track file. The
// database reads them through the asset manager by these names; the build writes them into the game
// folder beside the block and car, and the tests generate them into a temporary one.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_OPTIONS_FILE = "assets/Options.txt";
constexpr const char* DEMO_DIFFICULTY_FILE = "assets/difficulty.txt";
constexpr const char* DEMO_CAR_LIST = "assets/Car_Descriptor.txt";
constexpr const char* DEMO_RACE_LIST = "assets/races.txt";
// The block's track: its id is its folder's name, the one the block's files already live in.
constexpr const char* DEMO_TRACK_ID = "DemoCity";
// The race of network games (the options' NET_PLAYER_RACE): the block's own race.
constexpr const char* DEMO_NET_RACE = "DemoCity";
constexpr const char* DEMO_TRACK_FILE = "assets/tracks/DemoCity/DemoCity.txt";
constexpr const char* DEMO_TRACK_RACE_FILE = "assets/tracks/DemoCity/DemoCity_RaceInfo.txt";
// The block's physics bounds, written beside it by the block's own generator.
constexpr const char* DEMO_TRACK_PHYSICS = DEMO_CITY_PHYSICS;
// The block's static mesh descriptor: the block merged from its root, with its collision mesh; the
// model is named through a one-line name file.
constexpr const char* DEMO_TRACK_STATIC_MESHES = "DemoCity_static.txt";
constexpr const char* DEMO_TRACK_MODEL_NAME_FILE = "DemoCity_model.TXT";
// The string pages are written for these languages; "Misc_Strings" is a hand-written page.
constexpr const char* DEMO_TEXT_FOLDER = "assets/text";
constexpr const char* const DEMO_LANGUAGES[] = {"UK", "US"};
// The drivers' bonus popups: HEADON, CUNNINGSTUNT, WASTED, WELDCOST, FREEWELD, REPAIRCOST,
// FREEREPAIR, REPAIRSDISABLED.
constexpr const char* DEMO_CAR_BONUS_PAGE = "CarBonusStrings";

// The car list: the demo car, named "kestrel4" so that it is the default car, and a car whose
// descriptor file is not installed (the database drops it with a warning). The model folder of the
// demo car, named like no listed car, is found as an add-on car with its own file.
constexpr const char* DEMO_DEFAULT_CAR = "kestrel4";
constexpr const char* DEMO_MISSING_CAR = "Vulture";
constexpr const char* DEMO_ADDON_CAR = "DemoCar";
// Cars the database keeps, in its order (sorted by name): the add-on car, the default car and the
// network games' fragile car.
constexpr int32_t DEMO_CAR_COUNT = 3;

// The races of "races.txt": world A holds DEMO_WORLD_A_RACES lap races, world B DEMO_WORLD_B_RACES
// (the second a mission); the block's own race file adds one more after them.
constexpr int32_t DEMO_WORLD_A_RACES = 3;
constexpr int32_t DEMO_WORLD_B_RACES = 2;
constexpr int32_t DEMO_RACE_COUNT = DEMO_WORLD_A_RACES + DEMO_WORLD_B_RACES + 1;
// The network games' tracks (DemoNetTracks.h) bring a race each: the database holds the block,
// them and the final's folder (which brings no race file of its own), sorted by id, and after the
// list's races the tracks' own in the same order.
constexpr int32_t DEMO_TRACK_COUNT = 1 + 1 + 3;
constexpr int32_t DEMO_DATABASE_RACE_COUNT = DEMO_RACE_COUNT + 3;  // and the network tracks' three
// The final's folder holds its race paths; every folder there is a track, and this one's track file
// is the block's, under the final's own name.
constexpr const char* DEMO_FINAL_TRACK_FILE = "assets/tracks/DemoFinal/DemoFinal.txt";
constexpr const char* DEMO_FINAL_TRACK_NAME = "Demo City final";
// The final in the database's list (the game's -raceIndex): world A's last race. Its one rival is
// always the Tin can (every other car is restricted for it), which a knock to its tail scraps, and
// the final is won by scrapping every rival as well as by its laps; the Tin can costs less than the
// win pays, so that the purchase screen offers a car the player can buy.
constexpr int32_t DEMO_FINAL_RACE_INDEX = DEMO_WORLD_A_RACES - 1;
// The block's own race in the database's list (the game's -raceIndex): after the list's races and
// the races of the two network tracks whose ids sort before the block's, "Arena" and "bulldogs".
constexpr int32_t DEMO_BLOCK_RACE_INDEX = DEMO_RACE_COUNT - 1 + 2;

struct TDemoRace
{
    const char* name;
    const char* world;
    const char* displayName;
    int32_t type;        // win-condition bits: 4 all laps driven, 2 every opponent wasted
    bool mission;
    int32_t laps;
    int32_t raceId;      // the race's bit in its world
    int32_t dependency;  // bits of the races of its world to be won first
    float timer[3];      // easy, normal, hard
    int32_t opponents;
};
// The races of "races.txt", in file order, then the block's own race.
extern const TDemoRace g_DemoRaces[DEMO_RACE_COUNT];

// Where a car starts on the block: on the east side of the ring road, short of the first checkpoint,
// its origin high enough that it drops onto its wheels.
constexpr float DEMO_START_POS[3] = {36.0f, 0.8f, -12.0f};
constexpr float DEMO_START_ANGLE = 0.0f;

// The race roster's files, in the block's folder: the block's own race has a grid section of
// DEMO_GRID_SLOTS slots (slot 0 the player's start), one cop entry and one restricted car.
constexpr const char* DEMO_GRID_FILE = "starting_grid_desc.txt";
constexpr const char* DEMO_COP_FILE = "cop_desc.txt";
constexpr const char* DEMO_RESTRICTED_FILE = "restricted.txt";
constexpr int32_t DEMO_GRID_SLOTS = 4;
// The block race's field: its opponents take slots 1 to 3, each (x, z), between the player (slot
// 0) and checkpoint A (z -1 to 1), each a little ahead of the one before, in alternate lanes.
constexpr int32_t DEMO_LOOP_OPPONENTS = 3;
// The block race's laps.
constexpr int32_t DEMO_LOOP_LAPS = 9;
constexpr float DEMO_GRID[DEMO_GRID_SLOTS][2] = {
    {DEMO_START_POS[0], DEMO_START_POS[2]}, {39.0f, -9.0f}, {33.0f, -8.0f}, {36.0f, -5.0f}};

// Every database file, in memory ("/" separated paths below the game folder).
std::vector<TDemoFile> demo_BuildDatabaseFiles();

