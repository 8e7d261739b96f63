#pragma once
// The demo block's morph mesh and breakable fence, in the program's own formats, in the block's
// folder.
//
// The morph mesh is a beacon of two key poses, a tall thin column and a low wide block, each a box
// mesh of indexed triangles under its own key node; it morphs from one to the other and back.
//
// The fence stands across the east side of the ring road, where the car tool's drive (starting at
// z = 36, heading south along -z) meets it after a couple of seconds: a row of brittle panes facing
// the oncoming car, which shatter when it strikes them. Its descriptor names the geometry file (a
// hierarchy-format file of one texture node over one polygon-list mesh of the panes, in level space),
// the root node and the one material: the fence texture, kind 2 (shatters on cracking), the crash
// sample, crack speed 1, break speed 3, debris 0.5.
#include <cstdint>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_MORPH_MODEL = "DemoMorph.hie";
// The frame sequence: the two key nodes, and the seconds they share.
constexpr int32_t DEMO_MORPH_KEY_COUNT = 2;
constexpr int32_t DEMO_MORPH_KEYS[DEMO_MORPH_KEY_COUNT] = {1, 3};
constexpr float DEMO_MORPH_DURATION = 2.0f;
// Where the beacon stands: on the verge between the road and the block, beside the fence.
constexpr float DEMO_MORPH_POS[3] = {27.5f, 0.0f, 23.0f};
// Its key poses: half width and height of the column, then of the block.
constexpr float DEMO_MORPH_COLUMN[2] = {0.3f, 4.0f};
constexpr float DEMO_MORPH_BLOCK[2] = {1.2f, 1.0f};

constexpr const char* DEMO_FENCE_DESCRIPTOR = "DemoFence.txt";
constexpr const char* DEMO_FENCE_GEOMETRY = "DemoFence.hie";
constexpr const char* DEMO_FENCE_TEXTURE = "DemoFence";
// The panes: across the road from x = DEMO_BLOCK_HALF to DEMO_ROAD_HALF at z = DEMO_FENCE_Z, from
// the ground up to DEMO_FENCE_HEIGHT.
constexpr int32_t DEMO_FENCE_PANES = 6;
constexpr float DEMO_FENCE_Z = 26.0f;
constexpr float DEMO_FENCE_HEIGHT = 1.2f;
constexpr float DEMO_FENCE_CRACK_SPEED = 1.0f;
constexpr float DEMO_FENCE_BREAK_SPEED = 3.0f;

// Appends the morph mesh's and the fence's files.
void demo_AddBreakableFiles(std::vector<TDemoFile>& files);
std::vector<TDemoFile> demo_BuildBreakableFiles();
