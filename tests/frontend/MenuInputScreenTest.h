#pragma once
// What the tests of the controls and force-feedback screens share: a game database and the game's
// controls over the scripted input, in folders of the test's own (the player's bindings file in the
// user folder, the shipped defaults in the game folder), the captions those screens read, and a menu
// manager reading that input, run a frame at a time by the game tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Core/app/CommandLine.h"
#include "Core/base/kzGame.h"
#include "Core/controls/GameControls.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "frontend/menu/LoadingScreen.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/input/InputBindingsFile.h"
#include "library/input/TInputDevice.h"
#include "library/input/TInputManager.h"
#include "library/render/api/TRenderProfile.h"
#include "platform/input/InputFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuTestSupport.h"
#include "tools/demogen/DemoMenu.h"
#include "vehicles/CarControls.h"

inline const char kInputScreenStrings[] = "STR_Yes \"Yes\"\n"
                                          "STR_No \"No\"\n"
                                          "STR_Ok \"OK\"\n"
                                          "STR_AreYouSure \"Are you sure?\"\n"
                                          "STR_KeyNotAvailable \"%s is not available\"\n"
                                          "MENU_OPTIONS_ACCEPT \"Accept\"\n"
                                          "MENU_OPTIONS_CANCEL \"Cancel\"\n"
                                          "MENU_OPTIONS_DEFAULTS \"Defaults\"\n"
                                          "MENU_OPTIONS_CONTROLS_TITLE \"Controls\"\n"
                                          "MENU_OPTIONS_CONTROL_AUTOMATIC \"Automatic gearbox\"\n"
                                          "MENU_OPTIONS_CONTROL_AUTO_REVERSE \"Automatic reverse\"\n"
                                          "MENU_OPTIONS_CONTROL_GAMEPAD \"Gamepad\"\n"
                                          "MENU_OPTIONS_FORCE_FEED_BACK_TITLE \"Force feedback\"\n"
                                          "MENU_OPTIONS_FORCE_FEED_BACK_ON \"Force feedback on\"\n"
                                          "MENU_OPTIONS_FORCE_FEED_BACK_INTENSITY \"Intensity\"\n"
                                          "MENU_OPTIONS_FORCE_FEED_BACK_VIBRATION \"Vibration\"\n"
                                          "MENU_OPTIONS_FORCE_FEED_BACK_COLLISION \"Collision\"\n"
                                          "MENU_OPTIONS_FORCE_FEED_BACK_STEERING \"Steering\"\n"
                                          "CONTROLS_ACCELERATE \"Accelerate\"\n"
                                          "CONTROLS_BRAKE \"Brake\"\n"
                                          "CONTROLS_HAND_BRAKE \"Hand brake\"\n"
                                          "CONTROLS_RECOVER \"Recover car\"\n"
                                          "s_tRecoverCost \"Recovery\"\n";

class MenuInputScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        inp_SetBackend(&m_Input);
        TStringsDatabase::UnloadAll();
        TStringsDatabase::SetLanguage("UK");
        m_bBoxesWere = dbg_GetMessageBoxesSuppressed();
        dbg_SetMessageBoxesSuppressed(true);
        m_Folders.WriteSmallestDatabase("OPTIONS END");
        m_Folders.WriteGame("assets/text/Misc_Strings_UK.txt",
                            std::vector<uint8_t>(std::begin(kInputScreenStrings), std::end(kInputScreenStrings) - 1));
        std::string error;
        ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", demo_BuildMenuDoorFiles(), error), 0) << error;
        Mount();
        g_pBleakDB = new BleakDB("Options.txt");
        ASSERT_NE(g_pBleakDB->m_pOptions, nullptr);
        g_pGameControls = new GameControls(nullptr, false);
        {
            ScopedGlobal<TRender*> useRender(g_pRender, &m_Render);
            pMenuDoors = new MenuDoors();
        }
        m_pManager = std::make_unique<MenuManager>(&Input(), g_pBleakDB);
        s_iButton = 0;
        m_Tasks.Add(
            900,
            [](Task*, void*, int32_t) {
                if (MenuDialogBox* dialog = pMenuSystem != nullptr ? pMenuSystem->GetModalDialog() : nullptr)
                    if (MenuButton* button = dialog->GetButton(s_iButton))
                        button->OnPointerUp(0.0f, 0.0f);
            },
            0.0f, nullptr, 0);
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
        delete g_pGameControls;
        g_pGameControls = nullptr;
        delete g_pBleakDB;
        g_pBleakDB = nullptr;
        inp_SetBackend(nullptr);
        input_ResetNames();
        MenuControl::s_pFocused = nullptr;
        MenuScene::ResetHit();
        TStringsDatabase::UnloadAll();
        dbg_SetMessageBoxesSuppressed(m_bBoxesWere);
    }

    void Mount() { ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game")); }
    GameOptions& Options() { return *g_pBleakDB->m_pOptions; }
    TInputManager& Input() { return *g_pGameControls->GetInputManager(); }
    CarControls& Car() { return *g_pGameControls->GetCarControls(); }
    std::string UserFile(const std::string& name) const { return m_Folders.Root() + "/user/" + name; }
    bool PlayerBindingsWritten() const { return std::ifstream(UserFile(INPUT_USER_BINDINGS)).good(); }
    // "assets\DEFAULTS.inp" from the keys as they stand, with the given options.
    void WriteDefaultBindings(const TInputCarOptions& options)
    {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(input_WriteBindingsFile(Input(), options, bytes));
        m_Folders.WriteGame("assets/DEFAULTS.inp", bytes);
        Mount();
    }

    // Frames of the game's tick, each a fiftieth of a second on the input's clock.
    void Frames(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            m_Input.AdvanceTime(0.02);
            kzGame::Tick();
        }
    }
    void PressKey(uint8_t key)
    {
        m_Input.SetKey(key, true);
        Frames();
        m_Input.SetKey(key, false);
        Frames();
    }
    // The cursor to (x, y) in menu units through the mouse (0.64 units a count): home to the top
    // left, then on.
    void PointAt(float x, float y)
    {
        m_Input.MoveMouse(-10000, -10000);
        Frames();
        m_Input.MoveMouse(int32_t(x / 0.64f + 0.5f), int32_t((480.0f - y) / 0.64f + 0.5f));
        Frames();
    }
    // Modal dialogs are answered with this button (in the order shown) on their first frame; a
    // dialog no test expected is answered too, so it shows in the log rather than hanging the test.
    void AnswerDialogWith(int button) { s_iButton = button; }

    static inline int s_iButton = 0;
    InpFakeBackend m_Input;
    TestGameFolders m_Folders{"bkn_menu_input_screen"};
    RecordingRender m_Render;
    bool m_bBoxesWere = false;
    ScopedGlobal<BleakDB*> m_UseDb{g_pBleakDB};
    ScopedGlobal<GameControls*> m_UseControls{g_pGameControls};
    ScopedGlobal<TRenderProfile*> m_UseProfile{g_pRenderProfile, nullptr};
    ScopedGlobal<float> m_ScaleX{kzGame::s_fScreenScaleX, 1.0f};
    ScopedGlobal<float> m_ScaleY{kzGame::s_fScreenScaleY, 1.0f};
    ScopedGlobal<TRender*> m_NoRender{g_pRender, nullptr};
    TaskList m_Tasks;
    ScopedGlobal<TaskList*> m_UseTasks{kzGame::s_pTaskList, &m_Tasks};
    ScopedGlobal<float> m_Counter{kzGame::s_fFrameCounter, 0.0f};
    ScopedGlobal<TAppSwitches> m_Switches{g_AppSwitches};
    ScopedGlobal<int32_t> m_State{kzGame::s_iGameState, GAMESTATE_UI};
    ScopedGlobal<int32_t> m_Requested{kzGame::s_iRequestedState, GAMESTATE_UI};
    ScopedGlobal<int32_t> m_Phase{kzGame::s_iRacePhase, RACEPHASE_NONE};
    std::unique_ptr<MenuManager> m_pManager;
};
