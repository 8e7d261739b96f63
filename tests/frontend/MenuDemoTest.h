#pragma once
// What the tests that run screens over the demo share: the demo's block, car, database and menu files
// in game folders written once for a suite (a suite writes its own string pages after them), and for
// each test the database with a player and a career, the demo's door model and a menu manager over
// them, with a renderer of the suite's own type for the screens' models and pictures.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "frontend/menu/LoadingScreen.h"
#include "frontend/menu/MenuControl.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuScene.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceProgress.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputManager.h"
#include "library/scene/THierarchy.h"
#include "platform/input/InputFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuTestSupport.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoMenu.h"

template <class Render>
class MenuDemoTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { WriteDemo("bkn_menu_demo"); }
    static void TearDownTestSuite()
    {
        delete s_pFolders;
        s_pFolders = nullptr;
    }
    static void WriteDemo(const std::string& tag)
    {
        s_pFolders = new TestGameFolders(tag);
        const std::string game = s_pFolders->Root() + "/game";
        std::string error;
        s_bWritten = demo_WriteFiles(game, error) > 0;
        for (const auto& list : {demo_BuildDatabaseFiles(), demo_BuildMenuFiles()})
            s_bWritten = s_bWritten && demo_WriteFileList(game, list, error) > 0;
        EXPECT_TRUE(s_bWritten) << error;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_bWritten);
        inp_SetBackend(&m_Fake);
        TStringsDatabase::UnloadAll();
        TStringsDatabase::SetLanguage("UK");
        m_bBoxesWere = dbg_GetMessageBoxesSuppressed();
        dbg_SetMessageBoxesSuppressed(true);
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        m_pDb = std::make_unique<BleakDB>("Options.txt");
        g_pBleakDB = m_pDb.get();
        m_pPlayer = m_pDb->CreatePlayer("Tester", 0, 0);
        m_pDb->m_Players.Append(m_pPlayer);
        kzGame::s_pLocalPlayer = m_pPlayer;
        m_pProgress = std::make_unique<RaceProgress>(m_pDb.get());
        g_pRaceProgress = m_pProgress.get();
        m_Doors.emplace();
        m_pInput = std::make_unique<TInputManager>(nullptr, true);
        MakeManager(m_pInput.get());
        // The loading overlay is made before the renderer comes, as the menu fonts are.
        pLoadingScreen = new LoadingScreen();
        g_pRender = &m_Render;
        hie_SetRender(&m_Render);
    }
    void TearDown() override
    {
        hie_SetRender(nullptr);
        g_pRender = nullptr;
        m_pManager.reset();
        m_pInput.reset();
        m_Doors.reset();
        m_Tasks.RemoveAll();
        m_pProgress.reset();
        kzGame::s_pLocalPlayer = nullptr;
        m_pDb.reset();
        AssetMgr_Destroy();
        inp_SetBackend(nullptr);
        MenuControl::s_pFocused = nullptr;
        MenuScene::ResetHit();
        TStringsDatabase::UnloadAll();
        dbg_SetMessageBoxesSuppressed(m_bBoxesWere);
    }

    // A menu manager reading that input in place of the one there. The demo has no menu fonts: they
    // are made, with the manager, while no renderer is set.
    void MakeManager(TInputManager* input)
    {
        ScopedGlobal<TRender*> noRender(g_pRender, nullptr);
        m_pManager.reset();
        m_pManager = std::make_unique<MenuManager>(input, m_pDb.get());
        for (int32_t id = 0; id < MENU_FONT_COUNT; ++id)
            MenuManager::GetMenuFont(id);
    }

    static inline TestGameFolders* s_pFolders = nullptr;
    static inline bool s_bWritten = false;
    InpFakeBackend m_Fake;
    bool m_bBoxesWere = false;
    ScopedGlobal<float> m_ScaleX{kzGame::s_fScreenScaleX, 1.0f};
    ScopedGlobal<float> m_ScaleY{kzGame::s_fScreenScaleY, 1.0f};
    ScopedGlobal<TRender*> m_KeepRender{g_pRender};
    TaskList m_Tasks;
    ScopedGlobal<TaskList*> m_UseTasks{kzGame::s_pTaskList, &m_Tasks};
    ScopedGlobal<uint8_t> m_Network{kzGame::s_bNetworkGame, uint8_t(0)};
    ScopedGlobal<int32_t> m_RaceIndex{kzGame::s_iRaceIndex};
    ScopedGlobal<int32_t> m_TrackIndex{kzGame::s_iTrackIndex};
    ScopedGlobal<int32_t> m_CarIndex{kzGame::s_iCarIndex};
    ScopedGlobal<TGameDataSettings> m_Settings{g_GameDataSettings};
    ScopedGlobal<RaceProgress*> m_UseProgress{g_pRaceProgress};
    ScopedGlobal<BleakDB*> m_UseDB{g_pBleakDB};
    Render m_Render;
    std::unique_ptr<BleakDB> m_pDb;
    std::optional<MenuDoorsModel> m_Doors;
    PlayerInfo* m_pPlayer = nullptr;
    std::unique_ptr<RaceProgress> m_pProgress;
    std::unique_ptr<TInputManager> m_pInput;
    std::unique_ptr<MenuManager> m_pManager;
};
