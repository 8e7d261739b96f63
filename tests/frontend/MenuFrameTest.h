#pragma once
// What the tests of the front end's frame pieces share: the captions of the "Misc_Strings" page, a
// scene whose glides run on a task list of the test's own, and the demo's door model under a menu
// manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "frontend/menu/MenuControl.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "library/foundation/TStringsDatabase.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuTestSupport.h"
#include "tools/demogen/DemoMenu.h"

// The captions the frame pieces read, under the current language. The page stays for the process
// (the menu keeps its handle once it has looked it up) unless a test unloads every page, and goes at
// its exit.
inline void AddFrameStrings()
{
    if (TStringsDatabase::GetPage("Misc_Strings", false) != 0)
        return;
    static const char kText[] = "STR_Yes \"Yes\"\n"
                                "STR_No \"No\"\n"
                                "STR_Ok \"Okay\"\n"
                                "STR_NetOptionsOk \"OK\"\n"
                                "STR_Cancel \"Cancel\"\n"
                                "STR_SpeedDemon \"Speed demon\"\n"
                                "STR_BoyRacer \"Boy racer\"\n"
                                "STR_SundayDriver \"Sunday driver\"\n"
                                // The start menu and the quit question.
                                "STR_Race \"race\"\n"
                                "STR_Mission \"mission\"\n"
                                "STR_Game \"game\"\n"
                                "STR_Resume \"Resume\"\n"
                                "STR_Restart \"Restart\"\n"
                                "STR_Abort \"Abort\"\n"
                                "STR_SelectLevel \"Select level\"\n"
                                "STR_NewGame \"New game\"\n"
                                "STR_LoadGame \"Load game\"\n"
                                "STR_Options \"Options\"\n"
                                "STR_Quit \"Quit\"\n"
                                "STR_FreeDriving \"Free driving\"\n"
                                "STR_SinglePlayer \"Single player\"\n"
                                "STR_MultiPlayer \"Multi player\"\n"
                                "STR_NoFreeRacesAvailableYet \"No free races\"\n"
                                "STR_MainMenu \"Main menu\"\n"
                                "STR_InGameMenu \"In-game menu\"\n"
                                "STR_WassuuuupQUESTIONMARK \"Really?\"\n"
                                "STR_AreYouSureYouWantToQuitBKN2000 \"Quit the program?\"\n"
                                "STR_AreYouSureYouWantToQuitThisGame \"Quit this game?\"\n";
    const TString name = TString("Misc_Strings").Concat(TStringsDatabase::GetSuffix());
    TStringsDatabase::AddPage(name, TBuffer(kText, int32_t(sizeof(kText) - 1)));
    // Made after the database's own storage, so it is destroyed before it.
    static const struct Unloader
    {
        ~Unloader() { TStringsDatabase::UnloadAll(); }
    } unloader;
}

// A scene at scale 1 whose glides (MoveNodeTo) run on the test's task list, stepped as the game tick
// steps them: the tasks, then the tree.
class MenuFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MenuScene::ResetHit();
        AddFrameStrings();
    }
    void TearDown() override
    {
        MenuScene::ResetHit();
        MenuControl::s_pFocused = nullptr;
        // A page a case loaded from its own game folder would be found first by the next case of
        // the process, before the frame's texts that its SetUp adds again.
        TStringsDatabase::UnloadAll();
    }
    void Step(float dt = 0.02f)
    {
        tasks.Update(dt);
        scene.UpdateTree(scene.GetFirstChildLink(), dt);
    }
    // Steps until done() holds, at most `frames` frames; false when it never did.
    template <typename Done>
    bool StepUntil(Done done, int frames = 2000, float dt = 0.02f)
    {
        for (int i = 0; i < frames; ++i)
        {
            if (done())
                return true;
            Step(dt);
        }
        return done();
    }

    ScopedGlobal<float> scaleX{kzGame::s_fScreenScaleX, 1.0f};
    ScopedGlobal<float> scaleY{kzGame::s_fScreenScaleY, 1.0f};
    ScopedGlobal<TRender*> noRender{g_pRender, nullptr};
    TaskList tasks;
    ScopedGlobal<TaskList*> useTasks{kzGame::s_pTaskList, &tasks};
    MenuScene scene;
};

// The demo's door model and its texture in a game folder of the test's own, which the asset manager
// searches while the folder is there.
class DemoDoorsFolder
{
public:
    explicit DemoDoorsFolder(const std::string& tag) : m_Folders(tag)
    {
        const std::vector<TDemoFile> doors = demo_BuildMenuDoorFiles();
        std::string error;
        written = demo_WriteFileList(m_Folders.Root() + "/game", doors, error) > 0;
        EXPECT_TRUE(written) << error;
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }
    bool written = false;

private:
    TestGameFolders m_Folders;
};

// The door model the menu manager shuts and opens, made from the demo's.
class DemoMenuDoors : public DemoDoorsFolder
{
public:
    explicit DemoMenuDoors(const std::string& tag) : DemoDoorsFolder(tag) {}

private:
    MenuDoorsModel m_Doors;
};

// A menu manager without input, over the demo's door model.
class MenuFrameManager
{
public:
    MenuManager* operator->() const { return m_pManager.get(); }
    MenuManager& operator*() const { return *m_pManager; }

private:
    DemoMenuDoors m_Doors{"bkn_menu_frame"};
    std::unique_ptr<MenuManager> m_pManager = std::make_unique<MenuManager>(nullptr, nullptr);
};
