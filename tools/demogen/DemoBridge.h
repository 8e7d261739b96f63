#pragma once
// The demo block's plank bridge and its boat:
//   - on the east grass, two ramps DEMO_RAMP_HEIGHT high and DEMO_RAMP_LENGTH long, their tops
//     DEMO_BRIDGE_SPAN apart along z, with a bridge of DEMO_BRIDGE_PLANKS planks of DEMO_PLANK_LENGTH
//     hung between them (the ramps are a static mesh of their own, drawn and collided with);
//   - on the pond, "DemoBoat.hie", a morph of two keys (the flag one way, then the other) played in a
//     loop, running round a closed path over the water at DEMO_BOAT_SPEED with a body of its own,
//     its engine humming and a splash on its second key.
// The bridge's list, asset, plank model and plank body are in "assets/movableobjects"; the ramps,
// the follower list, the boat, its path, its body and its options in the block's folder.
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_BRIDGE_FOLDER = "assets/movableobjects";
constexpr const char* DEMO_BRIDGE_LIST = "DemoBridges.txt";
constexpr const char* DEMO_BRIDGE_ASSET = "DemoBridge.txt";
constexpr const char* DEMO_PLANK_MODEL = "DemoPlank.hie";
constexpr const char* DEMO_PLANK_BODY = "DemoPlank.dcol";
constexpr const char* DEMO_RAMP_MODEL = "DemoRamps.hie";
constexpr const char* DEMO_RAMP_COLLISION = "DemoRamps_collision.txt";
constexpr const char* DEMO_FOLLOWER_LIST = "DemoFollowers.txt";
constexpr const char* DEMO_BOAT_MODEL = "DemoBoat.hie";
constexpr const char* DEMO_BOAT_OPTIONS = "DemoBoat.txt";
constexpr const char* DEMO_BOAT_PATH = "DemoBoatPath.hie";
constexpr const char* DEMO_BOAT_BODY = "DemoBoatBody.txt";

// The bridge runs north along x = DEMO_BRIDGE_X from z = DEMO_BRIDGE_Z0; the ramps climb to it from
// the south and fall from it to the north.
constexpr float DEMO_BRIDGE_X = 50.0f;
constexpr float DEMO_BRIDGE_Z0 = 14.0f;
constexpr float DEMO_BRIDGE_SPAN = 9.6f;
constexpr int32_t DEMO_BRIDGE_PLANKS = 5;
constexpr float DEMO_PLANK_LENGTH = 2.0f;
constexpr float DEMO_PLANK_THICKNESS = 0.15f;
constexpr float DEMO_PLANK_MASS = 60.0f;
constexpr float DEMO_RAMP_HEIGHT = 2.0f;
constexpr float DEMO_RAMP_LENGTH = 8.0f;
// Across the bridge: the hinges stand 5 to either side of its middle.
constexpr float DEMO_BRIDGE_HALF_WIDTH = 5.0f;

// The boat's path: an ellipse of these radii round the pond's middle, this high.
constexpr float DEMO_BOAT_RADIUS_X = 3.5f;
constexpr float DEMO_BOAT_RADIUS_Z = 10.0f;
constexpr float DEMO_BOAT_HEIGHT = 0.35f;
constexpr float DEMO_BOAT_SPEED = 4.0f;
// One run through its two keys.
constexpr float DEMO_BOAT_PERIOD = 2.0f;
// The boat's key nodes in its model.
constexpr int32_t DEMO_BOAT_KEYS[2] = {1, 4};

// The track keys that name the bridge list and the follower list.
std::string demo_BridgeTrackKeys();
// The static-mesh descriptor line of the ramps: model, render node, merge, collision.
std::string demo_RampStaticMeshLine();

std::vector<TDemoFile> demo_BuildBridgeFiles();
