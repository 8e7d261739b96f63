#pragma once
// The demo block, car and database files written into a temporary game folder and mounted, with the
// surface attributes, the power tables, the text language and a renderer without a device for the
// car's hierarchy to load into: what a benchmark of the demo car needs for the whole program. error
// says why it could not be made.
#include <memory>
#include <string>

#include "library/car/CarPowerTables.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/TempDir.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/dynsim/DynsimScene.h"

struct BenchCarAssets
{
    TempDir folder;
    std::unique_ptr<TDynsimSurfaces> surfaces;
    RecordingRender render;
    std::string error;

    explicit BenchCarAssets(const char* folderName) : folder(folderName)
    {
        if (demo_WriteFiles(folder.Path(), error) < 0)
            return;
        // The database files hold the bonus texts every driver loads.
        if (demo_WriteFileList(folder.Path(), demo_BuildDatabaseFiles(), error) < 0)
            return;
        if (!MountAssetFolder(folder.Path()))
        {
            error = "the demo folder could not be mounted";
            return;
        }
        surfaces = std::make_unique<TDynsimSurfaces>();
        InitPowerTables();
        TStringsDatabase::SetLanguage(DEMO_LANGUAGES[0]);
        render.keepPolygons = false;
        hie_SetRender(&render);
    }
    ~BenchCarAssets()
    {
        hie_SetRender(nullptr);
        TStringsDatabase::UnloadAll();
        surfaces.reset();
        AssetMgr_Destroy();
    }
    BenchCarAssets(const BenchCarAssets&) = delete;
    BenchCarAssets& operator=(const BenchCarAssets&) = delete;
};
