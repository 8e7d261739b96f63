#pragma once
// What the front end reads whenever it opens, written into a test's game folder: the demo's menu
// folder (textures, pictures, the door model) and the menu fonts. The fonts are the build's own
// archive when the built game folder is given (a renderer draws them), else files that draw nothing.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/AssetFolder.h"
#include "tools/demogen/DemoMenu.h"

inline void WriteMenuAssets(const TestGameFolders& folders, const char* builtGameDir = nullptr)
{
    for (const TDemoFile& f : demo_BuildMenuFiles())
        folders.WriteGame(f.path, f.bytes);
    if (builtGameDir != nullptr)
    {
        for (const char* built : {"assets/fonts.dir", "assets/fonts.pak"})
        {
            std::ifstream in(std::string(builtGameDir) + "/" + built, std::ios::binary);
            folders.WriteGame(built, std::vector<uint8_t>{std::istreambuf_iterator<char>(in),
                                                         std::istreambuf_iterator<char>()});
        }
        return;
    }
    const std::string font = "-1\n";
    for (const char* name : {"handelsmall", "handelSoftware", "handelTitle", "handelLarge"})
        folders.WriteGame(std::string("assets/menu/") + name + ".ftc", std::vector<uint8_t>(font.begin(), font.end()));
}
