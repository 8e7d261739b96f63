#pragma once
// What the tests of the graphics, detail and sound screens share: a game database with its options
// in folders of the test's own, the captions those screens read, the demo's door model under a menu
// manager, and the layout of a screen's rows read back in menu units.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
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

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A screen that stands in for the ones these open.
inline MenuPage* MakeStandInScreen(MenuManager*)
{
    return new TMenu();
}

// Where a widget of a screen sits, in menu units (the tests run at scale 1).
inline Vec3 At(const MenuNode* node)
{
    Vec3 p;
    node->GetPosition(&p);
    return p;
}

// The labels of a screen, in order.
inline std::vector<MenuText*> Labels(const MenuPage& screen)
{
    std::vector<MenuText*> out;
    for (MenuNode* n = screen.GetFirstChild(); n != nullptr; n = n->GetNextSibling())
        if (auto* text = dynamic_cast<MenuText*>(n))
            out.push_back(text);
    return out;
}

// The screen's own widgets of one kind, in order.
template <typename T>
inline std::vector<T*> Children(const MenuPage& screen)
{
    std::vector<T*> out;
    for (MenuNode* n = screen.GetFirstChild(); n != nullptr; n = n->GetNextSibling())
        if (auto* t = dynamic_cast<T*>(n))
            out.push_back(t);
    return out;
}

inline MenuButton* FindButton(const MenuPage& screen, const std::string& caption)
{
    for (MenuButton* b : Children<MenuButton>(screen))
        if (b->GetCaption() != nullptr && caption == b->GetCaption()->GetText())
            return b;
    return nullptr;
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
    // A click of a control as the pointer gives it: down, then up over it.
    static void Click(MenuControl* control)
    {
        control->OnPointerDown(0.0f, 0.0f);
        control->OnPointerUp(0.0f, 0.0f);
    }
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
    struct HubMaker
    {
        MenuScreenMaker old = MenuManager::RegisterScreenMaker(MENUSCREEN_OPTIONS, MakeStandInScreen);
        ~HubMaker() { MenuManager::RegisterScreenMaker(MENUSCREEN_OPTIONS, old); }
    } m_HubMaker;
    std::unique_ptr<MenuManager> m_pManager;
};
