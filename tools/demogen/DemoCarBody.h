#pragma once
// The demo car's body as the crash deforms it: the painted body and cabin as dentable meshes with
// vertices about a tenth of a unit apart, cut across the car into a front, a middle and a rear part,
// each under a damage node that swings open onto the damaged paint; two doors and a bonnet on door
// pivots, a bumper that breaks loose on a hinge of its own, a part kept out of the damage, and the
// bodies the loose parts fall away as. The look is the box car's: the same sizes, texture areas and
// shades, so that the undamaged car draws as it always has.
#include <cstdint>
#include <string>
#include <vector>

#include "library/scene/HierarchyWriter.h"
#include "tools/demogen/DemoCity.h"

// The damage nodes' record: softness (dent depth per unit of impact force, with the crush's scale),
// and the dent beyond which a part counts as broken open (half the open angle) and shows the damaged
// paint.
constexpr float DEMO_CAR_SOFTNESS = 3.0f;
constexpr float DEMO_CAR_OPEN_ANGLE = 0.2f;
// Dents twice as deep as these knock a door or the bonnet loose on its pivot, and the bumper off.
constexpr float DEMO_CAR_DOOR_DETACH = 0.6f;
constexpr float DEMO_CAR_BONNET_DETACH = 0.4f;
constexpr float DEMO_CAR_BUMPER_DETACH = 10.0f;
// The most vertices a dentable mesh holds (the renderer's vertex cache), and their spacing.
constexpr int32_t DEMO_CAR_MESH_VERTICES_MAX = 2048;
constexpr float DEMO_CAR_VERTEX_SPACING = 0.1f;

// The damaged paint of the base and the selected skin, the names the damage nodes and the skin list
// give as each skin's second texture.
constexpr const char* DEMO_CAR_SELECTED_SKIN_DAMAGED = "DemoCarBodyBlueDamaged";
// The bend shapes: the hull again, as a shape asset of its own that the damage description names.
constexpr const char* DEMO_CAR_BEND_SHAPE = "DemoCarBend.shape";

// Where the parts land among the car's nodes (the body's group is node 2, its own body node 3).
constexpr int32_t DEMO_CAR_BODY_GROUP_NODE = 2;
constexpr int32_t DEMO_CAR_BODY_COLLISION_NODE = 3;
constexpr int32_t DEMO_CAR_DAMAGE_NODE_COUNT = 3;
// Front, middle, rear.
constexpr int32_t DEMO_CAR_DAMAGE_NODES[DEMO_CAR_DAMAGE_NODE_COUNT] = {27, 30, 33};
// Left door, right door, bonnet: the pivots the descriptor names.
constexpr int32_t DEMO_CAR_DOOR_COUNT = 2;
constexpr int32_t DEMO_CAR_DOOR_NODES[DEMO_CAR_DOOR_COUNT] = {36, 42};
constexpr int32_t DEMO_CAR_BONNET_NODE = 48;
// The bumper's bit (below its holder) and the part kept out of the damage.
constexpr int32_t DEMO_CAR_BUMPER_NODE = 55;
constexpr int32_t DEMO_CAR_HIDDEN_NODE = 63;
// The second fire-smoke point, over the boot; the last node of the car.
constexpr int32_t DEMO_CAR_REAR_FIRE_NODE = 66;
constexpr int32_t DEMO_CAR_NODE_COUNT = DEMO_CAR_REAR_FIRE_NODE + 1;

// The body's parts, appended to a car model whose node 2 is the body's group and node 3 the car
// body's own body node (the first body of desc.bodies): the nodes, their matrices and animators,
// the bodies of the loose parts, and the meshes, written after those already in `meshes` (whose
// count is desc.meshCount). The animators and the parts' rigid-body assets go to `files` under
// `folder`. Fatal when a node does not land where the constants above say.
void demo_AppendCarBody(THieWriteDesc& desc, std::vector<uint8_t>& meshes, std::vector<TDemoFile>& files,
                        const std::string& folder);

// The damaged paint: the body texture's layout (glass above, paint with its seam and stripe below)
// scratched, dented dark and the glass cracked, in the given paint and seam colours; row 0 at the top.
struct TDemoCarPaint
{
    int r, g, b;
};
TDemoCarPaint demo_DamagedCarPixel(int x, int y, TDemoCarPaint paint, TDemoCarPaint seam);
