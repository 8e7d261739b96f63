#pragma once
// What the tests of one front-end screen share: folders of the test's own holding the smallest game
// database, the captions the screen reads and the demo's door model; the database read from them,
// the door model made, the scripted input in place of the system's, and a menu manager at scale 1 in
// the menu's game state, its tasks on a list of the test's own; the game's controls over the
// scripted input where the screen asks for them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/app/CommandLine.h"
#include "Core/base/kzGame.h"
#include "Core/controls/GameControls.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "frontend/menu/MenuControl.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuScene.h"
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
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuTestSupport.h"
#include "tools/demogen/DemoMenu.h"
#include "vehicles/CarControls.h"

struct MenuScreenSetup
{
    const char* tag;                // starts the names of the test's folders
    const char* strings;            // the "Misc_Strings" page of the game folder
    bool smallestDatabase = true;   // else the test's AddSources gives the database
    bool gameControls = false;      // the game's controls, over the scripted input
};

class MenuScreenTest : public ::testing::Test
{
protected:
    explicit MenuScreenTest(const MenuScreenSetup& setup)
        : m_Folders(setup.tag),
          m_Strings(setup.strings),
          m_bSmallestDatabase(setup.smallestDatabase),
          m_bGameControls(setup.gameControls)
    {
    }

    // Everything but the menu manager, which each test makes over the input it wants (MakeManager).
    void SetUp() override
    {
        inp_SetBackend(&m_Input);
        TStringsDatabase::UnloadAll();
        TStringsDatabase::SetLanguage("UK");
        m_bBoxesWere = dbg_GetMessageBoxesSuppressed();
        dbg_SetMessageBoxesSuppressed(true);
        if (m_bSmallestDatabase)
            m_Folders.WriteSmallestDatabase("OPTIONS END");
        m_Folders.WriteGame("assets/text/Misc_Strings_UK.txt", Bytes(m_Strings));
        std::string error;
        ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", demo_BuildMenuDoorFiles(), error), 0) << error;
        WriteGameFiles();
        Mount();
        AddSources();
        if (HasFatalFailure())
            return;
        m_pDb = std::make_unique<BleakDB>("Options.txt");
        g_pBleakDB = m_pDb.get();
        ASSERT_NE(m_pDb->m_pOptions, nullptr);
        if (m_bGameControls)
            g_pGameControls = new GameControls(nullptr, false);
        m_Doors.emplace();
        s_iButton = 0;
    }
    void TearDown() override
    {
        m_pManager.reset();
        m_pInput.reset();
        m_Doors.reset();
        m_Tasks.RemoveAll();
        if (m_bGameControls)
        {
            delete g_pGameControls;
            g_pGameControls = nullptr;
        }
        g_pBleakDB = nullptr;
        m_pDb.reset();
        inp_SetBackend(nullptr);
        if (m_bGameControls)
            input_ResetNames();
        MenuControl::s_pFocused = nullptr;
        MenuScene::ResetHit();
        TStringsDatabase::UnloadAll();
        dbg_SetMessageBoxesSuppressed(m_bBoxesWere);
    }

    // More files of the game folder, written before its index is made (a file a test writes later is
    // found only when it is there already, or after Mount again).
    virtual void WriteGameFiles() {}
    // Sources searched after the test's folder, added before the database is read.
    virtual void AddSources() {}

    void Mount() { ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game")); }
    std::string UserFile(const std::string& name) const { return m_Folders.Root() + "/user/" + name; }
    GameOptions& Options() { return *m_pDb->m_pOptions; }

    // A menu manager over the database reading that input (none: no input), in place of the one there.
    MenuManager& MakeManager(TInputManager* input)
    {
        m_pManager.reset();
        m_pManager = std::make_unique<MenuManager>(input, m_pDb.get());
        return *m_pManager;
    }
    // An input manager of the test's own over the scripted input, made on first use.
    TInputManager* OwnInput()
    {
        if (!m_pInput)
            m_pInput = std::make_unique<TInputManager>(nullptr, true);
        return m_pInput.get();
    }
    // The screen type the manager is switching to; -1 when none.
    int32_t NextType() const { return m_pManager->ScreenTypeOf(m_pManager->GetNextScreen()); }

    // The game's controls (with gameControls) and the input they read.
    TInputManager& Input() { return *g_pGameControls->GetInputManager(); }
    CarControls& Car() { return *g_pGameControls->GetCarControls(); }
    // "assets\DEFAULTS.inp" from the keys as they stand, with the given options.
    void WriteDefaultBindings(const TInputCarOptions& options)
    {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(input_WriteBindingsFile(Input(), options, bytes));
        m_Folders.WriteGame("assets/DEFAULTS.inp", bytes);
        Mount();
    }

    // The next tick of the tasks presses this button (in the order shown) of the modal dialog up then,
    // once.
    void AnswerNextDialogWith(int button)
    {
        s_iButton = button;
        m_Tasks.Add(
            900,
            [](Task* task, void*, int32_t) {
                if (MenuDialogBox* dialog = pMenuSystem->GetModalDialog())
                    dialog->GetButton(s_iButton)->OnPointerUp(0.0f, 0.0f);
                task->m_bDone = 1;
            },
            0.0f, nullptr, 0);
    }

    static inline int s_iButton = 0;
    InpFakeBackend m_Input;
    TestGameFolders m_Folders;
    const char* m_Strings;
    bool m_bSmallestDatabase;
    bool m_bGameControls;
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
    ScopedGlobal<uint8_t> m_Quit{kzGame::s_bQuit};
    std::unique_ptr<BleakDB> m_pDb;
    std::optional<MenuDoorsModel> m_Doors;
    std::unique_ptr<TInputManager> m_pInput;
    std::unique_ptr<MenuManager> m_pManager;
};
