#pragma once
// The replay viewer's textures in the shared "assets/stuff" folder: "Replay_Remote" (256 x 32: the
// nine buttons along the top half, each labelled with its symbol, and the same buttons pressed along
// the bottom half) and "Pointer" (a 32 x 32 arrow, clear around it).
#include <vector>

#include "tools/demogen/DemoCity.h"

std::vector<TDemoFile> demo_BuildReplayFiles();
