#include "tools/demogen/DemoDatabase.h"

#include <cstdio>
#include <string>

#include "gamedata/GameOptions.h"
#include "tools/demogen/DemoBlood.h"
#include "tools/demogen/DemoBridge.h"
#include "tools/demogen/DemoRadar.h"
#include "tools/demogen/DemoLevel.h"
#include "tools/demogen/DemoMenu.h"
#include "tools/demogen/DemoMission.h"
#include "tools/demogen/DemoNetTracks.h"
#include "tools/demogen/DemoObjects.h"
#include "tools/demogen/DemoPeds.h"
#include "tools/demogen/DemoPowerups.h"
#include "tools/demogen/DemoRacePaths.h"
#include "tools/demogen/DemoSounds.h"
#include "tools/demogen/DemoTraffic.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

const TDemoRace g_DemoRaces[DEMO_RACE_COUNT] = {
    {"DemoMainRoad", "A", "Main road", 4, false, 1, 1, 0, {120.0f, 120.0f, 120.0f}, 0},
    {"DemoMainRoadCountdown", "A", "Main road countdown", 4, false, 1, 2, 0, {20.0f, 20.0f, 20.0f}, 0},
    // Its one rival on the block race's paths: won by the laps or by scrapping it.
    {"DemoFinal", "A", "Final", 4 | 2, false, 3, 4, 1 | 2, {300.0f, 250.0f, 200.0f}, 1},
    {"DemoSmash", "B", "Smash", 4, false, 2, 1, 0, {150.0f, 120.0f, 90.0f}, 1},
    // The mission brings its own rivals.
    {"DemoWreckers", "B", "Wreckers", 2, true, 2, 2, 1, {200.0f, 160.0f, 120.0f}, 0},
    // Laps enough that a car driving round the block for its power-ups to come back is still racing,
    // and a clock on which a power-up taken at the start is back before the time is up (120 s). The
    // medium clock stays short of three minutes, so that an idle player's race still ends in a run
    // of that length.
    // Also the network games' race (0x40: the types that are no race), named as its track.
    {"DemoCity", "Block", "Block loop", 4 | 0x40, false, DEMO_LOOP_LAPS, 1, 0, {300.0f, 150.0f, 130.0f},
     DEMO_LOOP_OPPONENTS},
};

namespace
{
// Reals always carry a decimal point: the tokenizer reads an integer token as no real.
std::string Real(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(v));
    return text;
}

std::string Reals(const float* v, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
    {
        if (i)
            out += ' ';
        out += Real(v[i]);
    }
    return out;
}

TDemoFile Text(const std::string& path, const std::string& text)
{
    return TDemoFile{path, std::vector<uint8_t>(text.begin(), text.end())};
}

std::string Quoted(const char* text)
{
    return std::string("\"") + text + "\"";
}

std::string DifficultyFile()
{
    struct Row
    {
        const char* key;
        int32_t v[3];
    };
    // Easy, normal, hard. Upgrades cost more and trade in for less the harder the game.
    const Row rows[] = {
        {"PED_CREDITS", {300, 200, 150}},          {"PED_TIME", {15, 10, 5}},
        {"CHECKPOINT_CREDITS", {2000, 1000, 500}}, {"CAR_DAMAGE_CREDITS", {15, 13, 11}},
        {"CAR_WASTE_CREDITS", {3000, 2000, 1000}}, {"CAR_WASTE_TIME", {30, 23, 15}},
        {"CUNNING_STUNT_BONUS", {2000, 1000, 500}}, {"REPAIR_COST", {10, 20, 30}},
        {"RECOVER_COST", {2000, 3000, 4000}},      {"APO_COST_ARMOUR", {4000, 5000, 6000}},
        {"APO_SLOT_COST_ARMOUR", {1000, 1500, 2000}}, {"APO_TRADEIN_ARMOUR", {2000, 1500, 1000}},
        {"APO_COST_POWER", {5000, 6000, 7000}},    {"APO_SLOT_COST_POWER", {1200, 1800, 2400}},
        {"APO_TRADEIN_POWER", {2500, 2000, 1500}}, {"APO_COST_OFFENSIVE", {4500, 5500, 6500}},
        {"APO_SLOT_COST_OFFENSIVE", {1100, 1600, 2100}}, {"APO_TRADEIN_OFFENSIVE", {2200, 1700, 1200}},
    };
    const float damageTime[3] = {1.0f, 0.75f, 0.5f};
    std::string out = "// Rewards, times and prices per difficulty: easy, normal, hard.\nDIFFICULTY\n";
    char line[96];
    for (const Row& r : rows)
    {
        std::snprintf(line, sizeof line, "  %-24s %d %d %d\n", r.key, int(r.v[0]), int(r.v[1]), int(r.v[2]));
        out += line;
        if (std::string(r.key) == "CAR_DAMAGE_CREDITS")
            out += "  CAR_DAMAGE_TIME          " + Reals(damageTime, 3) + "\n";
    }
    return out + "END\n";
}

std::string CarList()
{
    return "// The cars on sale. Prices in thousands; each car's descriptor file lies in its own folder.\n"
           "CAR\n"
           "  NAME \"" + std::string(DEMO_DEFAULT_CAR) + "\"\n"
           "  DESCRIPTOR \"" + DEMO_DEFAULT_CAR + "Descriptor.txt\"\n"
           "  STRENGTH 24\n  COST 120\n  TYPE 1\n  DRIVER_TYPE 0\n  ARMOUR_MAP \"DemoCarArmour\"\n"
           "  ARMOUR 2\n  POWER 3\n  OFFENSIVE 1\n"
           "END\n"
           "CAR\n"
           "  NAME \"" + DEMO_MISSING_CAR + "\"\n"
           "  DESCRIPTOR \"" + DEMO_MISSING_CAR + "Descriptor.txt\"\n"
           "  COST 300\n  ARMOUR 4\n  POWER 2\n  OFFENSIVE 3\n"
           "END\n" + demo_TincanCarRecord();
}

std::string CarStrings(bool us)
{
    return std::string("CAR\n"
                       "  DISPLAY_NAME \"Kestrel\"\n"
                       "  DESCRIPTION \"A light runabout with a strong engine.\"\n"
                       "  DRIVER_NAME \"Kit Marsh\"\n"
                       "  DRIVER_SHORT_NAME \"Kit\"\n"
                       "END\n"
                       "CAR\n"
                       "  DISPLAY_NAME \"Vulture\"\n") +
           (us ? "  DESCRIPTION \"Heavy armor, slow off the line.\"\n"
               : "  DESCRIPTION \"Heavy armour, slow off the line.\"\n") +
           "  DRIVER_NAME \"Rook Vance\"\n"
           "  DRIVER_SHORT_NAME \"Rook\"\n"
           "END\n" + demo_TincanCarStrings();
}

// The add-on car's own file: one descriptor record with its texts.
std::string AddOnCar()
{
    return std::string("NAME \"") + DEMO_ADDON_CAR + "\"\n"
           "DESCRIPTOR \"" + DEMO_ADDON_CAR + "Descriptor.txt\"\n"
           "DISPLAY_NAME \"Demo car\"\n"
           "DESCRIPTION \"The block's own box on wheels.\"\n"
           "DRIVER_NAME \"Dee Moe\"\n"
           "DRIVER_SHORT_NAME \"Dee\"\n"
           "COST 80\nSTRENGTH 22\n"
           "END\n";
}

// The texts of the cars' bonus popups, in the keys the drivers look up.
std::string CarBonusStrings(bool us)
{
    return std::string("HEADON          \"Head-on!\"\n"
                       "CUNNINGSTUNT    \"Cunning stunt bonus\"\n"
                       "WASTED          \"Scrapped!\"\n"
                       "WELDCOST        \"Welding\"\n"
                       "FREEWELD        \"Free weld\"\n"
                       "REPAIRCOST      \"Repairs\"\n"
                       "FREEREPAIR      \"Free repair\"\n") +
           (us ? "REPAIRSDISABLED \"Repairs are turned off\"\n" : "REPAIRSDISABLED \"Repairs are switched off\"\n");
}

std::string RaceRecord(const TDemoRace& r, const char* recordWord)
{
    char line[160];
    std::string out = recordWord ? std::string(recordWord) + " " + Quoted(r.name) + "\n" : std::string();
    out += "  NAME " + Quoted(r.name) + "\n  TRACK " + Quoted(DEMO_TRACK_ID) + "\n";
    std::snprintf(line, sizeof line, "  TYPE %d\n  MISSION %d\n  LAPS %d\n", int(r.type), r.mission ? 1 : 0, int(r.laps));
    out += line;
    out += "  TIMER " + Reals(r.timer, 3) + "\n";
    std::snprintf(line, sizeof line, "  NUM_CHECKPOINTS %d\n  CHECKPOINT_BONUS 10 8 5\n  BONUS_LAPS 1000 750 500\n",
                  int(DEMO_CHECKPOINT_COUNT));
    out += line;
    std::snprintf(line, sizeof line, "  NUM_OPPONENTS %d\n  OPPONENT_NASTINESS %d\n  MAX_OPPONENT_VALUE 150\n",
                  int(r.opponents), r.mission ? 5 : 2);
    out += line;
    std::snprintf(line, sizeof line, "  RACE_ID %d\n", int(r.raceId));
    out += line;
    if (r.dependency)
    {
        std::snprintf(line, sizeof line, "  RACE_DEPENDENCY %d\n", int(r.dependency));
        out += line;
    }
    if (std::string(r.name) == DEMO_RACE_PATHS_RACE || std::string(r.name) == DEMO_FINAL_RACE)
        out += std::string("  OPPONENT_PATHS ") + Quoted(DEMO_RACE_PATHS_FILE) + "\n";
    if (r.mission)
        out += std::string("  MISSION_DESC ") + Quoted(DEMO_MISSION_SCRIPT) + "\n" + demo_MissionRaceKeys();
    // The block's own world has its picture on the race-select hub; the lettered ones show the
    // generic one.
    if (std::string(r.world) == g_DemoRaces[DEMO_RACE_COUNT - 1].world)
        out += std::string("  UI_BACKGROUND ") + Quoted(DEMO_MENU_BLOCK_PICTURE) + "\n";
    if (std::string(r.name) == DEMO_INTRO_RACE)
        out += std::string("  CAMERA_PATH ") + Quoted(DEMO_INTRO_EYE_PATH) + "\n  CAMERA_INTEREST_PATH " +
               Quoted(DEMO_INTRO_LOOK_AT_PATH) + "\n";
    if (std::string(r.name) == g_DemoRaces[DEMO_RACE_COUNT - 1].name)
        out += demo_PowerupRaceKeys();
    out += demo_LevelRaceKeys();
    out += demo_TrafficRaceKeys(r.name);
    return out + "END\n";
}

std::string RaceStrings(const TDemoRace& r, const char* recordWord)
{
    std::string out = recordWord ? std::string(recordWord) + " " + Quoted(r.name) + "\n" : std::string();
    return out + "  WORLD " + Quoted(r.world) + "\n  DISPLAY_NAME " + Quoted(r.displayName) +
           "\n  DESCRIPTION \"" + (r.mission ? "Scrap every rival before the clock runs out." : "Drive the laps before the clock runs out.") +
           "\"\nEND\n";
}

std::string TrackFile()
{
    std::string out = "// The demo city block.\n"
                      "NAME \"Demo City\"\n"
                      "DESCRIPTION \"One block with a ring road around four buildings\"\n";
    out += "START_POS " + Reals(DEMO_START_POS, 3) + "\n";
    out += "START_ANGLE " + Real(DEMO_START_ANGLE) + "\n";
    out += std::string("SPECIAL_VOLUMES ") + Quoted(DEMO_VOLUME_MESH) + "\n";
    out += std::string("SPECIAL_VOLUMES_HEADER ") + Quoted(DEMO_VOLUME_HEADER) + "\n";
    out += std::string("PHYSICS_DESCRIPTOR ") + Quoted(DEMO_TRACK_PHYSICS) + "\n";
    out += std::string("STATIC_MESH_DESCRIPTOR ") + Quoted(DEMO_TRACK_STATIC_MESHES) + "\n";
    out += std::string("SPECIALV_SFX_ENVIRONMENTS ") + Quoted(DEMO_ENVIRONMENTS) + "\n";
    out += std::string("AMBIENT_SOUNDS ") + Quoted(DEMO_LEVEL_SOUNDS) + "\n";
    out += "AMBIENT_LIGHT 0.40\n"
           "AMBIENT_LIGHT_COLOUR 1.00 1.00 1.00\n"
           "SUN_LIGHT_COLOUR 1.00 0.95 0.85\n";
    return out + demo_LevelTrackKeys() + demo_RespawnTrackKeys() + demo_PedTrackKeys() + demo_ObjectTrackKeys() +
           demo_TrafficTrackKeys() + demo_BridgeTrackKeys() + demo_RadarTrackKeys();
}

// The block's own race and the final line their fields up on the east side of the ring road,
// between the player's start and the first checkpoint.
std::string StartingGrid(const TDemoRace& race)
{
    std::string out = "// Race, then slots of x y z angle (slot 0 is the player's), each after an optional word.\n";
    for (const char* name : {race.name, DEMO_FINAL_RACE})
    {
        out += std::string(name) + "\n";
        for (int32_t i = 0; i < DEMO_GRID_SLOTS; ++i)
        {
            const float slot[4] = {DEMO_GRID[i][0], DEMO_START_POS[1], DEMO_GRID[i][1], DEMO_START_ANGLE};
            out += "  SLOT " + Reals(slot, 4) + "\n";
        }
        out += "END\n";
    }
    return out;
}

// The block's cop drives the block's own car; every other race takes the default section.
std::string CopList(const TDemoRace& race)
{
    const std::string car = Quoted((std::string(DEMO_ADDON_CAR) + "Descriptor.txt").c_str());
    return "// Race (or default), then entries: an optional word and a car descriptor.\n" + std::string(race.name) +
           "\n  COP " + car + "\nEND\ndefault\n  COP " + car + "\nEND\n";
}

// The car the database cannot build never drives for the block's race, and no opponent of any race
// the player races alone drives the network games' fragile car (a roster short of eligible cars
// draws from the whole list), but for the final, whose one rival drives nothing else.
std::string RestrictedList(const TDemoRace& race)
{
    const std::string missing = Quoted((std::string(DEMO_MISSING_CAR) + "Descriptor.txt").c_str());
    std::string out = "// Race, then the car descriptors its opponents never drive.\n" + std::string(race.name) + "\n  " +
                      missing + "\n  " + Quoted(DEMO_TINCAN_DESCRIPTOR) + "\nEND\n";
    for (const TDemoRace& other : g_DemoRaces)
    {
        if (&other == &race)
            continue;
        if (std::string(other.name) == DEMO_FINAL_RACE)
            out += std::string(other.name) + "\n  " + missing + "\n  " +
                   Quoted((std::string(DEMO_ADDON_CAR) + "Descriptor.txt").c_str()) + "\n  " +
                   Quoted((std::string(DEMO_DEFAULT_CAR) + "Descriptor.txt").c_str()) + "\nEND\n";
        else
            out += std::string(other.name) + "\n  " + Quoted(DEMO_TINCAN_DESCRIPTOR) + "\nEND\n";
    }
    return out;
}
// The defaults, the network games' race the block's own.
std::string DemoOptions()
{
    std::string text = GameOptions::FormatDefaults(true);
    const std::string key = "NET_PLAYER_RACE ";
    const size_t at = text.find(key);
    if (at != std::string::npos)
    {
        const size_t end = text.find('\n', at);
        text.replace(at, end - at, key + Quoted(DEMO_NET_RACE));
    }
    return text;
}
} // namespace

std::vector<TDemoFile> demo_BuildDatabaseFiles()
{
    std::vector<TDemoFile> files;
    files.push_back(Text(DEMO_OPTIONS_FILE, DemoOptions()));
    files.push_back(Text(DEMO_DIFFICULTY_FILE, DifficultyFile()));
    files.push_back(Text(DEMO_CAR_LIST, CarList()));
    // The default car is the demo car under a name of its own; the add-on car's descriptor is the one
    // the block's generator writes beside its model.
    files.push_back(Text(std::string("assets/cars/") + DEMO_DEFAULT_CAR + "/" + DEMO_DEFAULT_CAR + "Descriptor.txt",
                         demo_CarDescriptorText()));
    files.push_back(Text(std::string(DEMO_CAR_FOLDER) + "/" + DEMO_ADDON_CAR + ".txt", AddOnCar()));

    std::string races = "// The career's races, world by world; their texts are in Races_Strings.\n";
    const int32_t listed = DEMO_WORLD_A_RACES + DEMO_WORLD_B_RACES;
    for (int32_t i = 0; i < listed; ++i)
        races += RaceRecord(g_DemoRaces[i], "RACE");
    files.push_back(Text(DEMO_RACE_LIST, races));
    const TDemoRace& own = g_DemoRaces[listed];
    files.push_back(Text(DEMO_TRACK_RACE_FILE, RaceRecord(own, nullptr)));
    files.push_back(Text(DEMO_TRACK_FILE, TrackFile()));
    std::string finalTrack = TrackFile();
    const std::string blockName = "NAME \"Demo City\"";
    finalTrack.replace(finalTrack.find(blockName), blockName.size(), "NAME " + Quoted(DEMO_FINAL_TRACK_NAME));
    files.push_back(Text(DEMO_FINAL_TRACK_FILE, finalTrack));
    for (TDemoFile& f : demo_AIPathFiles(demo_RacePathSpec(), DEMO_FINAL_PATHS_FOLDER, DEMO_RACE_PATHS_BASE))
        files.push_back(std::move(f));
    const std::string trackFolder = std::string(DEMO_CITY_FOLDER) + "/";
    files.push_back(Text(trackFolder + DEMO_TRACK_STATIC_MESHES,
                         "// mesh, render node, merge, collision mesh\n" + Quoted(DEMO_TRACK_MODEL_NAME_FILE) + " 0 1 " +
                             Quoted(DEMO_CITY_COLLISION) + "\n" + demo_RampStaticMeshLine()));
    files.push_back(Text(trackFolder + DEMO_TRACK_MODEL_NAME_FILE, Quoted(DEMO_CITY_STATIC_MODEL) + "\n"));
    files.push_back(Text(trackFolder + DEMO_GRID_FILE, StartingGrid(own)));
    files.push_back(Text(trackFolder + DEMO_COP_FILE, CopList(own)));
    files.push_back(Text(trackFolder + DEMO_RESTRICTED_FILE, RestrictedList(own)));

    for (const char* language : DEMO_LANGUAGES)
    {
        const bool us = std::string(language) == "US";
        std::string raceStrings;
        for (int32_t i = 0; i < listed; ++i)
            raceStrings += RaceStrings(g_DemoRaces[i], "RACE");
        const std::string folder = std::string(DEMO_TEXT_FOLDER) + "/";
        files.push_back(Text(folder + "Races_Strings_" + language + ".txt", raceStrings));
        files.push_back(Text(folder + "Car_Strings_" + language + ".txt", CarStrings(us)));
        files.push_back(Text(folder + DEMO_CAR_BONUS_PAGE + "_" + language + ".txt", CarBonusStrings(us)));
        // The block's own race takes its texts from its own strings file.
        files.push_back(Text(folder + own.name + "_Strings_" + language + ".txt", RaceStrings(own, nullptr)));
    }
    return files;
}

