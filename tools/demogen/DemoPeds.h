#pragma once
// The block's pedestrians, built on the demo figure, in "assets/Animation":
//   "DemoCityPeds.txt"     the humans' description (the track's PEDS_DESCRIPTOR): the node file, the
//                          level file, three animation sets, the models M_BASIC, F_BASIC,
//                          FLAG_WOMAN and HORSE, one type each;
//   "DemoCityZombies.txt"  the zombies' (what "Zombie" makes of the humans' name): M_ZOMBIE,
//                          F_ZOMBIE, FLAG_WOMAN and HORSE;
//   "DemoPedMale_Anims.txt", "DemoPedFemale_Anims.txt"  sets with every clip the pedestrians play
//                          and two non-standard ones; "DemoPedPlain_Anims.txt" the same without
//                          "Taunt" and "Back up against wall" (the horse's);
//   one clip file a clip ("DemoPed_<n>.anm"), the skins (11 body parts, each with a stump), four
//   textures a model, "Human_Stumps", "Zombie_Stumps", "Bat", "FlagStarter", "BloodDesc.txt".
// In the block's "Level Peds" folder: "DemoCity_PedNodes.bin" (the pavement ring between the
// buildings and the kerb, the alleys x = 0.5 and z = -1 crossing at a pass-through node, an end node
// at a door, a crossing of the east road at z = 10) and "DemoCity_Peds.txt" (40 pedestrians).
// A clip's cue is its ground speed in units a second; its rate its playback rate.
// Their sounds are DemoPedSounds'; the page "PedBonusStrings" holds the kill bonuses' texts.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_PEDS_FOLDER = "assets/Animation";
constexpr const char* DEMO_PEDS_DESCRIPTION = "DemoCityPeds.txt";
constexpr const char* DEMO_ZOMBIES_DESCRIPTION = "DemoCityZombies.txt";
constexpr const char* DEMO_PED_NODES = "DemoCity_PedNodes.bin";
constexpr const char* DEMO_LEVEL_PEDS = "DemoCity_Peds.txt";
constexpr const char* DEMO_LEVEL_PEDS_FOLDER = "assets/tracks/DemoCity/Level Peds";
constexpr int32_t DEMO_LEVEL_PED_COUNT = 40;
// Types of both descriptions, in order.
enum : int32_t
{
    DEMO_PED_TYPE_MALE,
    DEMO_PED_TYPE_FEMALE,
    DEMO_PED_TYPE_FLAG_WOMAN,
    DEMO_PED_TYPE_HORSE,
    DEMO_PED_TYPES
};
constexpr float DEMO_PED_WALK_SPEED = 1.5f;
constexpr float DEMO_PED_RUN_SPEED = 4.0f;
constexpr float DEMO_PED_RADIUS = 0.6f;
// The crossing of the east road: from the pavement at x = 27.5 to the grass at x = 44.
constexpr float DEMO_PED_CROSSING_Z = 10.0f;

// The node file's records: position, the two values, the links as (target, weight, road flag).
struct TDemoPedLink
{
    int32_t target;
    float weight;
    int32_t road;
};
struct TDemoPedNode
{
    Vec3 position;
    int32_t kind;
    std::vector<TDemoPedLink> links;
};
std::vector<TDemoPedNode> demo_PedNodes();
std::vector<uint8_t> demo_PedNodeFile(const std::vector<TDemoPedNode>& nodes);

constexpr const char* DEMO_PED_BONUS_PAGE = "PedBonusStrings";

std::vector<TDemoFile> demo_BuildPedFiles();
// The track record's line naming the humans' description.
std::string demo_PedTrackKeys();
