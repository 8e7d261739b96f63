#pragma once
// The block's traffic: two drone types (a van and a taxi, each a box body on four box wheels with a
// body node, brake-light points and a node-number header), their sound options, the drone list, and
// the road network they drive: the east road's two lanes, north at x = 33 and south at x = 39, joined
// round at both ends, with a light across both at z = 10.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoRacePaths.h"

constexpr const char* DEMO_TRAFFIC_LIST = "DemoCity_drones.txt";
constexpr const char* DEMO_TRAFFIC_PATHS = "DemoCity_traffic.hie";
constexpr const char* DEMO_TRAFFIC_PATHS_BASE = "DemoCity_traffic";
constexpr const char* DEMO_TRAFFIC_OPTIONS = "DroneVehiclesOptionDesc.txt";
constexpr const char* DEMO_VAN = "DemoVan";
constexpr const char* DEMO_TAXI = "DemoTaxi";
// The race that has traffic: the demo database's race 3.
constexpr const char* DEMO_TRAFFIC_RACE = "DemoSmash";
constexpr int32_t DEMO_VANS = 3;
constexpr int32_t DEMO_TAXIS = 5;
constexpr float DEMO_TRAFFIC_SPACING = 10.0f;

constexpr float DEMO_LANE_NORTH_X = 33.0f;
constexpr float DEMO_LANE_SOUTH_X = 39.0f;
constexpr float DEMO_LANE_END_Z = 34.0f;
constexpr float DEMO_LIGHT_Z = 10.0f;
// The light: phase 0 (all red) for 2.5 periods, then the north lane, then the south lane.
constexpr float DEMO_LIGHT_PERIOD = 4.0f;
constexpr int32_t DEMO_LIGHT_LAST_PHASE = 2;
constexpr int32_t DEMO_LIGHT_NORTH_PHASE = 1;
constexpr int32_t DEMO_LIGHT_SOUTH_PHASE = 2;

// Sections of the traffic network, in line-set order. The light's own sections are the short ones
// across the junction, so that a drone stops before it and the lanes beyond stay free to place on.
enum : int32_t
{
    DEMO_TRAFFIC_NORTH_TO_LIGHT = 0,
    DEMO_TRAFFIC_NORTH_JUNCTION = 1,
    DEMO_TRAFFIC_NORTH_FROM_LIGHT = 2,
    DEMO_TRAFFIC_NORTH_TURN = 3,
    DEMO_TRAFFIC_SOUTH_TO_LIGHT = 4,
    DEMO_TRAFFIC_SOUTH_JUNCTION = 5,
    DEMO_TRAFFIC_SOUTH_FROM_LIGHT = 6,
    DEMO_TRAFFIC_SOUTH_TURN = 7,
    DEMO_TRAFFIC_SECTIONS = 8,
};
constexpr float DEMO_JUNCTION_LENGTH = 4.0f;
// The lanes run this high over the road, through whatever rests on it (the sections' obstacle test
// is a segment test); the drone models stand their wheels this far below their origin.
constexpr float DEMO_TRAFFIC_HEIGHT = 0.1f;

// A drone type's model: nodes in this order.
enum : int32_t
{
    DEMO_DRONE_ROOT_NODE = 0,
    DEMO_DRONE_BODY_NODE = 4,
    DEMO_DRONE_LEFT_BRAKE_NODE = 5,
    DEMO_DRONE_RIGHT_BRAKE_NODE = 6,
    DEMO_DRONE_FIRST_WHEEL_NODE = 7,  // each wheel a transform, its texture and its mesh
};
constexpr float DEMO_DRONE_WHEEL_RADIUS = 0.35f;

struct TDemoDroneType
{
    const char* name;
    Vec3 half;        // the body box's half extents; the box stands on its wheels
    uint32_t colour;  // 0x00RRGGBB
    float mass;
    bool header;      // a ".h" node-number header beside the model
};

TAIPathWriteSpec demo_TrafficPathSpec();
// The model of a drone type (and its body, meshes and header) into files, in folder.
void demo_AddDroneType(std::vector<TDemoFile>& files, const std::string& folder, const TDemoDroneType& type);
// The track key naming the drone list, and the race key naming the traffic network.
std::string demo_TrafficTrackKeys();
std::string demo_TrafficRaceKeys(const char* raceName);
// Both types, the list, the option file and the network, in the block's folder.
std::vector<TDemoFile> demo_BuildTrafficFiles();
