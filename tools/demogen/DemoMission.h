#pragma once
// The demo's mission race "Wreckers", "Scrap every rival": its script, in the block's folder where
// the level load starts its search for the race's MISSION_DESC, with what the script names there:
//   "DemoWreckersMission.txt"  the script;
//   "DemoWreckersMission.opt"  its options (one value, or three by difficulty), read through OPTVAR;
//   "DemoWreckersIntro.txt"    the opening cut-scene, a subroutine the script calls with LOAD_FILE;
//   "DemoWreckersYard.bin"/".h" the rivals' yard, a volume set the script makes with CREATE_SV;
//   "DemoWreckersBarrier_collision.txt" a wall on the east grass that the script links with
//                              CREATE_STATIC (its mesh and the block's slot header);
// the script's follower, a second boat on the pond, after a label in the script itself; and the
// "MissionStrings" page (UK, US) with every key the script shows, in "assets/text".
//
// The script opens on the two rivals, parked and stunned up the east road, and the big bomb lying
// between them and the player; it counts the rivals left each frame, gives hints on a timer and near
// the yard, and ends in a winning cut-scene that banks the time left, or in failure when the clock
// runs out.
#include <cstdint>
#include <string>
#include <vector>

#include "library/math/MathTypes.h"
#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_MISSION_SCRIPT = "DemoWreckersMission.txt";
constexpr const char* DEMO_MISSION_OPTIONS = "DemoWreckersMission.opt";
constexpr const char* DEMO_MISSION_INTRO = "DemoWreckersIntro.txt";
constexpr const char* DEMO_MISSION_YARD_MESH = "DemoWreckersYard.bin";
constexpr const char* DEMO_MISSION_YARD_HEADER = "DemoWreckersYard.h";
constexpr const char* DEMO_MISSION_STATIC = "DemoWreckersBarrier_collision.txt";
constexpr const char* DEMO_MISSION_PAGE = "MissionStrings";
// The mission race's power-ups: none placed, the manager there for the script's bomb.
constexpr const char* DEMO_MISSION_POWERUPS = "DemoWreckersPowerups.txt";
constexpr const char* DEMO_MISSION_POWERUPS_SAVE = "DemoWreckersPowerupsSaved.txt";

// Where the script puts things (its vector list): the two rivals, the yard's middle, the bomb and
// a bin behind them.
constexpr int32_t DEMO_MISSION_RIVALS = 2;
extern const Vec3 g_DemoMissionRivals[DEMO_MISSION_RIVALS];
extern const Vec3 g_DemoMissionYard;
extern const Vec3 g_DemoMissionBomb;
extern const Vec3 g_DemoMissionBin;
// The yard volume's half extents about its middle.
extern const Vec3 g_DemoMissionYardHalf;
// The internal name of the big bomb, as the script gives it.
constexpr const char* DEMO_MISSION_BOMB = "POWERUP_BIG_BOMB";
// The bonus the winning cut-scene pays, by difficulty.
constexpr int32_t DEMO_MISSION_CREDITS[3] = {5000, 4000, 3000};
// The countdown the script sets at its start and the one its winning cut-scene sets (banking the
// rest), by difficulty.
constexpr int32_t DEMO_MISSION_TIME[3] = {100, 80, 60};
constexpr int32_t DEMO_MISSION_CLOSING_TIME = 30;

// The texts, each a key of the "MissionStrings" page; a US text only where it differs.
struct TDemoMissionText
{
    const char* key;
    std::vector<const char*> uk;  // the quoted strings of the section, joined with line feeds
    std::vector<const char*> us;  // empty: as the UK text
};
extern const std::vector<TDemoMissionText> g_DemoMissionTexts;

// The race keys that give the mission race its script's power-up manager.
std::string demo_MissionRaceKeys();
std::string demo_MissionScriptText();
std::string demo_MissionOptionText();
std::string demo_MissionIntroText();

std::vector<TDemoFile> demo_BuildMissionFiles();
