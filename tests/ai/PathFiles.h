#pragma once
// Small AI path files for the tests: sections as point lists with their speeds and flags, written as
// assets the path network and the route search load by name.
#include <string>
#include <utility>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "tests/common/AssetFolder.h"
#include "tools/demogen/DemoRacePaths.h"

// A section from its points; speeds and flags as given.
inline TAIPathWriteSection PathSection(std::vector<Vec3> points, float entrySpeed = 0.0f, float topSpeed = 0.0f,
                                       bool raceLine = false, bool startFinish = false)
{
    TAIPathWriteSection s;
    s.points = std::move(points);
    s.entrySpeed = entrySpeed;
    s.topSpeed = topSpeed;
    s.raceLine = raceLine;
    s.startFinish = startFinish;
    return s;
}

// The files of the path (descriptor, line sets, data nodes) below the game folder's "assets/paths";
// returns the name the path loads by. Mount the folders once every path of the test is written.
inline std::string WritePathFiles(const TestGameFolders& folders, const TAIPathWriteSpec& spec, const std::string& base)
{
    for (const TDemoFile& f : demo_AIPathFiles(spec, "assets/paths", base))
        folders.WriteGame(f.path, f.bytes);
    return base + ".hie";
}

// Makes the asset manager over the folders' trees.
inline void MountPathFiles()
{
    AssetMgr_AddStandardSources("");
}
