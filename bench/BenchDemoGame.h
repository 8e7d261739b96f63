#pragma once
// The demo's files and its database's (and any more the caller lists) in a game folder beside a user
// folder, mounted as the game mounts them, with the surface attributes, the power tables, the text
// language and a renderer without a device; OpenDatabase() then makes the database over them and
// publishes it as g_pBleakDB. What a benchmark of the game's layer in the demo needs; error says why it
// could not be made.
#include <memory>
#include <string>
#include <vector>

#include "gamedata/BleakDB.h"
#include "library/car/CarPowerTables.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/dynsim/DynsimScene.h"

struct BenchDemoGame
{
    TestGameFolders folders;
    std::unique_ptr<TDynsimSurfaces> surfaces;
    RecordingRender render;
    std::unique_ptr<BleakDB> db;
    std::string error;

    explicit BenchDemoGame(const char* tag, const std::vector<std::vector<TDemoFile>>& more = {}) : folders(tag)
    {
        const std::string game = folders.Root() + "/game";
        if (demo_WriteFiles(game, error) < 0 || demo_WriteFileList(game, demo_BuildDatabaseFiles(), error) < 0)
            return;
        for (const std::vector<TDemoFile>& files : more)
            if (demo_WriteFileList(game, files, error) < 0)
                return;
        dbg_SetMessageBoxesSuppressed(true);
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        surfaces = std::make_unique<TDynsimSurfaces>();
        InitPowerTables();
        TStringsDatabase::SetLanguage(DEMO_LANGUAGES[0]);
        render.keepPolygons = false;
        hie_SetRender(&render);
    }
    ~BenchDemoGame()
    {
        g_pBleakDB = nullptr;
        db.reset();
        hie_SetRender(nullptr);
        TStringsDatabase::UnloadAll();
        surfaces.reset();
        AssetMgr_Destroy();
    }
    BenchDemoGame(const BenchDemoGame&) = delete;
    BenchDemoGame& operator=(const BenchDemoGame&) = delete;

    // False, with nothing made, when the files could not be written.
    bool OpenDatabase()
    {
        if (!error.empty())
            return false;
        db = std::make_unique<BleakDB>("Options.txt");
        g_pBleakDB = db.get();
        return true;
    }
};
