#pragma once
// The demo's power-ups, in the program's own formats, all in "assets/powerups" where the level load
// starts its search for them:
//   the 15 icon models the manager loads by name (each "<name>.hie" a group over one mesh of its own
//   shape and colour, "<name>.mshs"), drawn from node 0 and turned about the vertical by the manager;
//   "PowerupStrings_Internal.txt", the 111 internal type names missions look types up by;
//   "DemoCityPowerups.txt", the block's placements: type, x y z, group, respawn delay;
// the "PowerupStrings" page (UK, US) of the 111 names the ticker shows, in "assets/text"; and the
// power-ups' samples in a patch list of their own, named in "patchlists.txt".
#include <cstdint>
#include <string>
#include <vector>

#include "library/math/MathTypes.h"
#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_POWERUP_FOLDER = "assets/powerups";
constexpr int32_t DEMO_POWERUP_TYPES = 111;
constexpr int32_t DEMO_POWERUP_ICONS = 15;
// Icon index 1 .. 15 is DEMO_POWERUP_ICON_MODELS[index - 1].
extern const char* const DEMO_POWERUP_ICON_MODELS[DEMO_POWERUP_ICONS];

constexpr const char* DEMO_POWERUP_INTERNAL_NAMES = "PowerupStrings_Internal.txt";
constexpr const char* DEMO_POWERUP_PAGE = "PowerupStrings";
// The internal name and the player's name of a type 0 .. 110.
const char* demo_PowerupInternalName(int32_t type);
const char* demo_PowerupDisplayName(int32_t type, bool us);

// The block race's placements, and where the editor saves them again (in the user folder).
constexpr const char* DEMO_POWERUP_PLACEMENTS = "DemoCityPowerups.txt";
constexpr const char* DEMO_POWERUP_SAVE_NAME = "DemoCityPowerupsSaved.txt";
struct TDemoPowerupPlacement
{
    int32_t type;
    Vec3 position;
};
constexpr int32_t DEMO_POWERUP_PLACEMENT_COUNT = 30;
extern const TDemoPowerupPlacement g_DemoPowerupPlacements[DEMO_POWERUP_PLACEMENT_COUNT];
std::string demo_PowerupPlacementText();
// The race keys naming the placements and the save file.
std::string demo_PowerupRaceKeys();

constexpr int32_t DEMO_POWERUP_PATCH_NUMBER = 7;
constexpr const char* DEMO_POWERUP_PATCH_LIST = "Patchlist7.txt";
constexpr int32_t DEMO_POWERUP_SAMPLE_COUNT = 9;
extern const char* const DEMO_POWERUP_SAMPLES[DEMO_POWERUP_SAMPLE_COUNT];

std::vector<TDemoFile> demo_BuildPowerupFiles();
