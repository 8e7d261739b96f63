#pragma once
// The demo block's movable objects, in the program's own formats: the palette "MO_Palette.txt" and
// every kind's model and body in "assets/movableobjects", and the block's placement file in its track
// folder, where the placement editor saves it again.
//
// Kinds (each "<name>.hie": a group over its box meshes and one body node of "<name>.dcol"):
//   DemoBin             a free bin that clatters (SFX)
//   DemoLampPost        attached at its foot; breaks loose with its detach sound; culled beyond 60
//   DemoJunctionBox     attached-electric with a hum (AMBIENT_SFX); node 0 whole, node 1 burnt
//   DemoHangingSign     swinger about its x axis, hanging below its hinge
//   DemoBanner          springy swinger about its z axis, standing on its foot
//   DemoBarrel          explodes (2) on an impact of 5
//   DemoMine            the big explosion with shrapnel (10) on an impact of 10
//   DingablesShrapnel1, DingablesShrapnel2
//                       the shrapnel: it flies (11) from the start and explodes (2) at the end of
//                       its flight; without friction, so that it never sleeps before then
//   BIG_BOMBBomb        the big bomb's object
//   DemoBuoy            a floater for the pond
//   DingablesMeteor, DingablesSlaughterMine
//                       the meteor storm's rocks and the mortar's shells: a small explosion (14)
//                       where they land
//   DingablesLandMine   a dropped mine: explodes (2) on an impact of 5
//   DingablesSmokeCarnister
//                       a dropped smoke canister: grey smoke (7) from the start
// A placement's position is that of the body's centre of mass; the attached kinds have their model
// origin (their joint) at their foot or their hinge.
#include <cstdint>
#include <string>
#include <vector>

#include "library/math/MathTypes.h"
#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_OBJECTS_FOLDER = "assets/movableobjects";
constexpr const char* DEMO_OBJECT_PALETTE = "MO_Palette.txt";
constexpr const char* DEMO_OBJECT_PLACEMENTS = "DemoCity_objects.txt";
constexpr int32_t DEMO_OBJECT_KINDS = 15;

// One placed object.
struct TDemoPlacement
{
    const char* kind;
    Vec3 position;
    bool trailingInteger;  // the record ends with the optional integer
};

// The east pavement's posts, junction box and bins lie in x 28 to 29.5, z -6 to 6.
constexpr float DEMO_OBJECT_ROW_X = 28.8f;
constexpr int32_t DEMO_OBJECT_PLACEMENT_COUNT = 13;
extern const TDemoPlacement g_DemoPlacements[DEMO_OBJECT_PLACEMENT_COUNT];

// The block's track key naming the placement file.
std::string demo_ObjectTrackKeys();
// The palette text alone, for the tests and the fuzz seeds.
std::string demo_ObjectPaletteText();
std::string demo_ObjectPlacementText();

// The palette, the kinds' models and bodies, and the placement file.
void demo_AddObjectFiles(std::vector<TDemoFile>& files);
std::vector<TDemoFile> demo_BuildObjectFiles();
