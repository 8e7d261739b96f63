#pragma once
// The demo's skinned figure: a skeleton of eleven bones, a skin of two levels of detail (each body
// part an eight-sided, then a four-sided prism about its bone, the joint rings shared half and half
// with the parent bone) and two clips, a walk in place and an idle, with the animation set that
// files them under "Walk" and "Wait" and the figure's rigid body. Figure frame: y up, facing +z,
// feet on y = 0, one unit a metre.
#include <cstdint>
#include <vector>

#include "library/math/MathTypes.h"
#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_FIGURE_FOLDER = "assets/peds/DemoFigure";
// The set's descriptor (one set in the set grammar), the skeleton, the skin and the two clips.
constexpr const char* DEMO_FIGURE_SETS = "DemoFigure_anims.txt";
constexpr const char* DEMO_FIGURE_SET_NAME = "DemoFigure";
constexpr const char* DEMO_FIGURE_SKELETON = "DemoFigure.skl";
constexpr const char* DEMO_FIGURE_SKIN = "DemoFigure.skn";
constexpr const char* DEMO_FIGURE_WALK = "DemoFigureWalk.anm";
constexpr const char* DEMO_FIGURE_IDLE = "DemoFigureIdle.anm";
// The figure's body: the descriptor text and the box shape it names.
constexpr const char* DEMO_FIGURE_BODY_DESCRIPTOR = "DemoFigureBodyDesc.txt";
constexpr const char* DEMO_FIGURE_BODY_SHAPE = "DemoFigureBody.shape";
constexpr float DEMO_FIGURE_MASS = 70.0f;

// Bones in skeleton order; body part p is skinned to bone p (bone number p + 1 in the skin).
enum : int32_t
{
    DEMO_BONE_PELVIS,
    DEMO_BONE_TORSO,
    DEMO_BONE_HEAD,
    DEMO_BONE_LEFT_UPPER_ARM,
    DEMO_BONE_LEFT_FOREARM,
    DEMO_BONE_RIGHT_UPPER_ARM,
    DEMO_BONE_RIGHT_FOREARM,
    DEMO_BONE_LEFT_THIGH,
    DEMO_BONE_LEFT_SHIN,
    DEMO_BONE_RIGHT_THIGH,
    DEMO_BONE_RIGHT_SHIN,
    DEMO_FIGURE_BONES
};
constexpr int32_t DEMO_FIGURE_LEVELS = 2;
// Sides of each part's prism at level 0 and 1, and its segments along the bone.
constexpr int32_t DEMO_FIGURE_SIDES[DEMO_FIGURE_LEVELS] = {8, 4};
constexpr int32_t DEMO_FIGURE_SEGMENTS[DEMO_FIGURE_LEVELS] = {2, 1};
// Level 1 is meant from this far on (the level's value in the skin).
constexpr int32_t DEMO_FIGURE_LEVEL_DISTANCE = 25;

// The walk: one stride cycle a second, in place; the figure covers this much ground a cycle.
constexpr int32_t DEMO_WALK_FRAMES = 24;
constexpr float DEMO_WALK_FPS = 24.0f;
constexpr float DEMO_WALK_SPEED = 1.5f;  // metres a second
// The idle: a slow sway over two seconds.
constexpr int32_t DEMO_IDLE_FRAMES = 24;
constexpr float DEMO_IDLE_FPS = 12.0f;

// The skinning matrix of every bone for a phase of the walk or the idle (0 to 1 over the cycle):
// a point of the figure at rest times it gives the point posed.
void demo_FigurePose(bool walk, float phase, Mat44 out[DEMO_FIGURE_BONES]);

// A pose of the figure from each bone's turn about its joint (radians about x, then z, then y, in its
// parent's frame; the root's turn turns the whole figure about the pelvis joint) and the root's shift.
void demo_FigurePoseTurns(const Vec3 turns[DEMO_FIGURE_BONES], const Vec3& rootShift, Mat44 out[DEMO_FIGURE_BONES]);
// The skin's part block of a bone at a level of detail, cut to the share of its length from..to
// (0 its bottom, 1 its top), the texture's v running from v0 at its bottom to v1 at its top; empty for
// a bone or level outside the figure.
std::vector<uint8_t> demo_FigurePartBlock(int32_t bone, int32_t level, float from = 0.0f, float to = 1.0f,
                                          float v0 = 0.0f, float v1 = 1.0f);
// The part block of an upright prism skinned wholly to a bone: centred on (centre.x, centre.z), half
// widths hx and hz, from y0 up to y1, with the given number of sides; empty for a bad bone or size.
std::vector<uint8_t> demo_FigurePrismBlock(int32_t bone, const Vec3& centre, float hx, float hz, float y0, float y1,
                                           int32_t sides);
// A bone's joint at rest.
Vec3 demo_FigureJoint(int32_t bone);

// Appends the figure's files.
void demo_AddFigureFiles(std::vector<TDemoFile>& files);
// The same files alone.
std::vector<TDemoFile> demo_BuildFigureFiles();
