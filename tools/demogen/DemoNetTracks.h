#pragma once
// The network games' own levels, each a track folder with one race: "Arena", a flat walled square for
// the modes that are no race, its four start points the respawn points; "DemoStrip", a straight walled
// road with three checkpoints across it and its grid's start at one end; "bulldogs", the British
// Bulldogs corridor along z at the mode's fixed coordinates, with a walled lane from runner 0's start
// round onto the king dog's, so that with the throttle held the two meet head on;
// and "Tincan", a car that one head-on hit at speed wastes, for the modes that end on a wasting.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

// The races, each named as its track (the game rotation names the track, the options the race).
constexpr const char* DEMO_ARENA_RACE = "Arena";
constexpr const char* DEMO_STRIP_RACE = "DemoStrip";
constexpr const char* DEMO_BULLDOGS_RACE = "bulldogs";
constexpr int32_t DEMO_NET_TRACK_COUNT = 3;
// Their world on the race lists.
constexpr const char* DEMO_NET_WORLD = "Net";
// Race types: 0x10 the race modes, 0x40 the others.
constexpr int32_t DEMO_STRIP_TYPE = 0x10;
constexpr int32_t DEMO_ARENA_TYPE = 0x40;
constexpr int32_t DEMO_BULLDOGS_TYPE = 0x40;

// The arena: the floor |x|, |z| <= DEMO_ARENA_HALF at y 0, walled all round. Start points 0 and 1
// face each other across the floor on x = 0, the farthest apart; 2 and 3 between them.
constexpr float DEMO_ARENA_HALF = 30.0f;
constexpr int32_t DEMO_ARENA_START_COUNT = 4;
// x, y, z and the heading in radians about the vertical (0 faces +z), as the server turns a spawned
// car by it.
constexpr float DEMO_ARENA_STARTS[DEMO_ARENA_START_COUNT][4] = {
    {0.0f, 0.8f, -24.0f, 0.0f},
    {0.0f, 0.8f, 24.0f, 3.14159265f},
    {-16.0f, 0.8f, 0.0f, 1.57079633f},
    {16.0f, 0.8f, 0.0f, 4.71238898f},
};

// The strip: the road |x| <= DEMO_STRIP_HALF_WIDTH from z DEMO_STRIP_Z0 to DEMO_STRIP_Z1, walled. The
// grid starts at DEMO_STRIP_START facing +z (its slots step 5 along z, the odd ones 4 to -x); the
// checkpoints cross the road in this order ahead of every slot a race of up to 16 uses.
constexpr float DEMO_STRIP_HALF_WIDTH = 8.0f;
constexpr float DEMO_STRIP_Z0 = -10.0f;
constexpr float DEMO_STRIP_Z1 = 260.0f;
constexpr float DEMO_STRIP_START[3] = {2.0f, 0.8f, 0.0f};
constexpr int32_t DEMO_STRIP_CHECKPOINTS = 3;
constexpr float DEMO_STRIP_CHECKPOINT_Z[DEMO_STRIP_CHECKPOINTS] = {90.0f, 120.0f, 150.0f};
constexpr int32_t DEMO_STRIP_LAPS = 1;

// The corridor: its floor at y DEMO_BULLDOGS_FLOOR (the runners' starts stand 0.8 over it, as a car
// on the block does), |x| <= DEMO_BULLDOGS_HALF_WIDTH, from z DEMO_BULLDOGS_Z0 to DEMO_BULLDOGS_Z1.
// One walled lane, DEMO_BULLDOGS_LANE_HALF either side of its middle (a car's width and a little),
// runs straight along runner 0's x from the low-z end, turns in a half circle at
// DEMO_BULLDOGS_TURN_Z onto the king's x and comes back past the king's start to its closed end:
// with every car holding the throttle once a round runs, the king (placed facing +z) drives round the
// turn and back down the lane, and meets runner 0 head on, nose to nose. The floor from
// DEMO_BULLDOGS_GRASS_Z0 to the turn is grass, which holds a car at a walk: the king is the slower
// of the two, and the faster runner wastes it while its own nose takes a fifth of the knock. The
// king's start stands on a grass platform 0.8 under it, with a ramp down towards the turn.
constexpr float DEMO_BULLDOGS_FLOOR = -163.4f;
constexpr float DEMO_BULLDOGS_KING_FLOOR = -161.6f;
constexpr float DEMO_BULLDOGS_HALF_WIDTH = 20.0f;
constexpr float DEMO_BULLDOGS_Z0 = -1270.0f;
constexpr float DEMO_BULLDOGS_Z1 = 800.0f;
constexpr float DEMO_BULLDOGS_WALL_HEIGHT = 5.0f;
constexpr float DEMO_BULLDOGS_KING[3] = {13.5f, -160.8f, -294.3f};
constexpr float DEMO_BULLDOGS_RUNNER0[3] = {-10.1f, -162.6f, -1247.6f};
constexpr float DEMO_BULLDOGS_LANE_HALF = 1.15f;
constexpr float DEMO_BULLDOGS_TURN_Z = -270.0f;
// The lane's closed end, behind the king's tail.
constexpr float DEMO_BULLDOGS_LANE_END_Z = -298.5f;
// The platform reaches this far ahead of the king's start; the ramp from it ends at the z below.
constexpr float DEMO_BULLDOGS_PLATFORM_AHEAD = 4.0f;
constexpr float DEMO_BULLDOGS_RAMP_END_Z = -272.0f;
// The grass: z from GRASS_Z0 to GRASS_Z1 and x from GRASS_X0 to GRASS_X1, round the lane's turn.
constexpr float DEMO_BULLDOGS_GRASS_Z0 = -640.0f;
constexpr float DEMO_BULLDOGS_GRASS_Z1 = -250.0f;
constexpr float DEMO_BULLDOGS_GRASS_X0 = -13.0f;
constexpr float DEMO_BULLDOGS_GRASS_X1 = 17.0f;

// The car: the demo car's model under a descriptor of its own, with five times its torque and a
// damage that makes a square hit at speed to its nose or tail a wasting; no opponent of the races
// but the final drives it (their restricted lists), and its price (40, in thousands) is less than
// a won race pays, so that the final's scrapped rival can be bought.
constexpr const char* DEMO_TINCAN_CAR = "Tincan";
constexpr const char* DEMO_TINCAN_FOLDER = "assets/cars/Tincan";
constexpr const char* DEMO_TINCAN_DESCRIPTOR = "TincanDescriptor.txt";
constexpr const char* DEMO_TINCAN_DAMAGE = "TincanDamage.txt";
constexpr const char* DEMO_TINCAN_TORQUE = "Tincan_torque.fn";

// The bomb drawn over the British Bulldogs' king and bulldogs and over the Hot Nut's holder: the big
// bomb's level object (DemoObjects), whose model is drawn without its body.
constexpr const char* DEMO_BOMB_MODEL = "BIG_BOMBBomb.hie";

// Every file of the three tracks, the car and the bomb.
std::vector<TDemoFile> demo_BuildNetTrackFiles();
// The car list's record of the car and its texts' record, for the database's lists.
std::string demo_TincanCarRecord();
std::string demo_TincanCarStrings();
