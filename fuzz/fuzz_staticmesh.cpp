// The level's static mesh descriptor over hostile text, with the name file a ".TXT" entry points at
// (the input's second part): a clean refusal or a list, never a read past the text. Console mode
// loads no models, so only the records, the name files and the collision meshes are read.
#include <string>

#include "fuzz/FuzzCommon.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/StaticMeshList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_GameDataSettings.bConsoleMode = true;
    std::string descriptor, names;
    fuzz::SplitTwo(data, size, descriptor, names);
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("static.txt", descriptor);
    assets.Put("model.TXT", names);
    fuzz::Refusable([&] {
        StaticMeshList list;
        list.Load("static.txt");
        if (list.CountHierarchies() != 0)
            fuzz::Broken("console mode loaded a model");
    });
    return 0;
}
