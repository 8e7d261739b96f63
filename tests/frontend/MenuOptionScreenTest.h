#pragma once
// What the tests of the graphics, detail and sound screens share: a game database with its options
// in folders of the test's own, the captions those screens read, the demo's door model under a menu
// manager, and the layout of a screen's rows read back in menu units.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "frontend/menu/LoadingScreen.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/render/api/TRenderProfile.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuTestSupport.h"
#include "tools/demogen/DemoMenu.h"

inline const char kOptionScreenStrings[] = "MENU_OPTIONS_ACCEPT \"Accept\"\n"
                                           "MENU_OPTIONS_CANCEL \"Cancel\"\n"
                                           "MENU_OPTIONS_GRAPHICS_TITLE \"Graphics\"\n"
                                           "MENU_OPTIONS_GRAPHICS_CAR_SHADOWS \"Car shadows\"\n"
                                           "MENU_OPTIONS_GRAPHICS_LAND_SHADOWS \"Land shadows\"\n"
                                           "MENU_OPTIONS_GRAPHICS_DETAIL \"Detail\"\n"
                                           "MENU_OPTIONS_GRAPHICS_DRAW_DISTANCE \"Draw distance\"\n"
                                           "STR_Details \"Details\"\n"
                                           "STR_Traffic \"Traffic\"\n"
                                           "STR_AnimatingTextures \"Animated textures\"\n"
                                           "STR_Pedestrians \"Pedestrians\"\n"
                                           "STR_Zombies \"Zombies\"\n"
                                           "STR_Aliens \"Aliens\"\n"
                                           "STR_Radar \"Radar\"\n"
                                           "STR_AutoSaveGame \"Save automatically\"\n"
                                           "STR_Done \"Done\"\n"
                                           "MENU_OPTIONS_SOUND_TITLE \"Sound\"\n"
                                           "MENU_OPTIONS_SOUND_ENGINE_VOLUME \"Engine volume\"\n"
                                           "MENU_OPTIONS_SOUND_MUSIC_VOLUME \"Race music volume\"\n"
                                           "MENU_OPTIONS_SOUND_MENUMUSIC_VOLUME \"Menu music volume\"\n"
                                           "STR_Mute \"Mute\"\n"
                                           "s_tRecoverCost \"Recovery\"\n";

// The labels of a screen, in order.
inline std::vector<MenuText*> Labels(const MenuPage& screen)
{
    return Children<MenuText>(screen);
}

class MenuOptionScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TStringsDatabase::UnloadAll();
        TStringsDatabase::SetLanguage("UK");
        m_bBoxesWere = dbg_GetMessageBoxesSuppressed();
        dbg_SetMessageBoxesSuppressed(true);
        m_Folders.WriteSmallestDatabase("OPTIONS END");
        m_Folders.WriteGame("assets/text/Misc_Strings_UK.txt",
                            std::vector<uint8_t>(std::begin(kOptionScreenStrings), std::end(kOptionScreenStrings) - 1));
        std::string error;
        ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", demo_BuildMenuDoorFiles(), error), 0) << error;
        Mount();
        g_pBleakDB = new BleakDB("Options.txt");
        ASSERT_NE(g_pBleakDB->m_pOptions, nullptr);
        {
            ScopedGlobal<TRender*> useRender(g_pRender, &m_Render);
            pMenuDoors = new MenuDoors();
        }
        m_pManager = std::make_unique<MenuManager>(nullptr, g_pBleakDB);
    }
    void TearDown() override
    {
        m_pManager.reset();
        {
            ScopedGlobal<TRender*> useRender(g_pRender, &m_Render);
            delete pMenuDoors;
            pMenuDoors = nullptr;
        }
        delete pLoadingScreen;
        pLoadingScreen = nullptr;
        m_Tasks.RemoveAll();
        delete g_pBleakDB;
        g_pBleakDB = nullptr;
        MenuControl::s_pFocused = nullptr;
        MenuScene::ResetHit();
        TStringsDatabase::UnloadAll();
        dbg_SetMessageBoxesSuppressed(m_bBoxesWere);
    }

    void Mount() { ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game")); }
    GameOptions& Options() { return *g_pBleakDB->m_pOptions; }
    bool OptionsFileWritten() const { return std::ifstream(g_pBleakDB->m_pOptions->UserFilePath()).good(); }
    // The screen type the manager is switching to; -1 when none.
    int32_t NextType() const { return m_pManager->ScreenTypeOf(m_pManager->GetNextScreen()); }
    TestGameFolders m_Folders{"bkn_menu_option_screen"};
    RecordingRender m_Render;
    bool m_bBoxesWere = false;
    ScopedGlobal<BleakDB*> m_UseDb{g_pBleakDB};
    ScopedGlobal<TRenderProfile*> m_UseProfile{g_pRenderProfile, nullptr};
    ScopedGlobal<float> m_ScaleX{kzGame::s_fScreenScaleX, 1.0f};
    ScopedGlobal<float> m_ScaleY{kzGame::s_fScreenScaleY, 1.0f};
    ScopedGlobal<TRender*> m_NoRender{g_pRender, nullptr};
    TaskList m_Tasks;
    ScopedGlobal<TaskList*> m_UseTasks{kzGame::s_pTaskList, &m_Tasks};
    ScopedGlobal<int32_t> m_State{kzGame::s_iGameState, GAMESTATE_UI};
    ScopedGlobal<int32_t> m_Requested{kzGame::s_iRequestedState, GAMESTATE_UI};
    // The options hub these return to, made by a stand-in while the test runs.
    ScopedScreenMaker m_HubMaker{MENUSCREEN_OPTIONS};
    std::unique_ptr<MenuManager> m_pManager;
};
