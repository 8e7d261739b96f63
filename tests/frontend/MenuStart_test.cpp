// The start menu and the quit question: which buttons the start menu builds in each game state and
// where, what back does, Restart against Abort, the automatic launch, and the two quit variants.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/NetManager.h"
#include "frontend/MenuQuitConfirm.h"
#include "frontend/MenuStart.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "tests/frontend/MenuFrameTest.h"
#include "tests/frontend/MenuTestSupport.h"

namespace
{
// Builds the start menu and the quit question on a menu manager, fires their button callbacks and
// reads the results from the game-state globals, the race progress and the screen the manager
// switches to next. The start menu chooses its buttons while it is constructed, so the tests set
// the state, phase, network flag and database they need before building it. Rows and Captions turn
// the built buttons into plain values for comparing a whole column. A pending automatic launch is
// global, so the fixture clears it before and after each test.
struct Row
{
    std::string caption;
    float x, y, width;
};

std::vector<Row> Rows(const MenuPage& screen)
{
    std::vector<Row> rows;
    // Buttons without a caption still take a row, with an empty text, so an unexpected one shows
    // up in the comparison.
    for (const MenuButton* button : Children<MenuButton>(screen))
        rows.push_back({button->GetCaption() != nullptr ? button->GetCaption()->GetText() : "", button->GetX(),
                        button->GetY(), button->GetWidth()});
    return rows;
}

std::vector<std::string> Captions(const MenuPage& screen)
{
    std::vector<std::string> captions;
    for (const Row& row : Rows(screen))
        captions.push_back(row.caption);
    return captions;
}

}  // namespace

class MenuStartTest : public MenuFrameTest
{
protected:
    void SetUp() override
    {
        MenuFrameTest::SetUp();
        net_ClearAutolaunch();
        m_Manager = std::make_unique<MenuFrameManager>();
    }
    void TearDown() override
    {
        m_Manager.reset();
        net_ClearAutolaunch();
        MenuFrameTest::TearDown();
    }
    // The first star reaches through the unique_ptr, the second uses the wrapper's own operator*,
    // and the address of that result is the manager.
    MenuManager* Manager() { return &**m_Manager; }
    // The screen type the manager is switching to; -1 when none.
    int32_t NextType() { return Manager()->ScreenTypeOf(Manager()->GetNextScreen()); }

    // Members are initialised before SetUp runs, so the manager is already created under these
    // values: main menu, no race phase, no network game, no progress and no database. Tests then
    // overwrite what they need.
    ScopedGlobal<int32_t> state{kzGame::s_iGameState, GAMESTATE_UI};
    ScopedGlobal<int32_t> requested{kzGame::s_iRequestedState, GAMESTATE_UI};
    ScopedGlobal<int32_t> phase{kzGame::s_iRacePhase, RACEPHASE_NONE};
    ScopedGlobal<uint8_t> network{kzGame::s_bNetworkGame, uint8_t(0)};
    ScopedGlobal<RaceProgress*> noProgress{g_pRaceProgress, nullptr};
    ScopedGlobal<BleakDB*> noDatabase{g_pBleakDB, nullptr};
    // The screens these open, made by a stand-in (the quit question by its own maker) while the test
    // runs.
    ScopedScreenMaker hubMaker{MENUSCREEN_RACE_SELECT};
    ScopedScreenMaker quitMaker{MENUSCREEN_QUIT, MenuQuitConfirm_MakeProgram};
    std::unique_ptr<MenuFrameManager> m_Manager;
};

struct ButtonCase
{
    const char* name;
    int32_t state;
    // Goes into kzGame::s_iRacePhase, so it takes RACEPHASE values.
    int32_t playMode;
    bool network;
    std::vector<std::string> captions;
};

// The test framework finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of raw bytes, so it must stay in the same namespace as ButtonCase.
void PrintTo(const ButtonCase& c, std::ostream* out)
{
    *out << c.name;
}

class MenuStartButtons : public MenuStartTest, public ::testing::WithParamInterface<ButtonCase>
{
};

// Rows start at 328 and step down by 40, so the seven in-game buttons end at 88. The width comes
// from 240 / 32 = 7.5, cut to 7 cells, or 224.
TEST_P(MenuStartButtons, ColumnFollowsTheGameStateTheNetworkAndThePlayMode)
{
    const ButtonCase& c = GetParam();
    kzGame::s_iGameState = c.state;
    kzGame::s_iRacePhase = c.playMode;
    kzGame::s_bNetworkGame = c.network ? 1 : 0;
    // The launch keeps the main menu's network flag as it was, so each case is built as it says.
    if (c.network && c.state != GAMESTATE_INGAME_UI)
        net_SetAutolaunchServer();
    MenuStart screen(Manager());

    EXPECT_EQ(Captions(screen), c.captions);
    const std::vector<Row> rows = Rows(screen);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_FLOAT_EQ(rows[i].y, 328.0f - 40.0f * float(i)) << rows[i].caption;
        EXPECT_FLOAT_EQ(rows[i].x, 220.0f) << rows[i].caption;
        // 240 wide, which the button keeps as whole 32-unit cells.
        EXPECT_FLOAT_EQ(rows[i].width, 224.0f) << rows[i].caption;
    }
}

// Each name becomes part of a test name, so it must be unique and contain only letters, digits or
// underscores. The network cases lack Load game, and in the front-end phase Select level takes the
// place of the resume, restart and abort buttons.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuStartButtons,
    ::testing::Values(
        ButtonCase{"InGame", GAMESTATE_INGAME_UI, RACEPHASE_RACING, false,
                   {"Resume race", "Restart race", "Abort race", "New game", "Load game", "Options", "Quit"}},
        ButtonCase{"InGameNetwork", GAMESTATE_INGAME_UI, RACEPHASE_RACING, true,
                   {"Resume game", "Abort game", "Options", "Quit"}},
        ButtonCase{"InGamePlayModeOne", GAMESTATE_INGAME_UI, RACEPHASE_FRONT_END, false,
                   {"Select level", "New game", "Load game", "Options", "Quit"}},
        ButtonCase{"MainMenu", GAMESTATE_UI, RACEPHASE_NONE, false,
                   {"Free driving", "Single player", "Multi player", "Load game", "Options", "Quit"}},
        ButtonCase{"MainMenuNetwork", GAMESTATE_UI, RACEPHASE_NONE, true,
                   {"Free driving", "Single player", "Multi player", "Options", "Quit"}}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST_F(MenuStartTest, BackOpensTheHubInPlayModeOneAndTheQuitQuestionFromTheMainMenu)
{
    kzGame::s_iGameState = GAMESTATE_INGAME_UI;
    kzGame::s_iRacePhase = RACEPHASE_FRONT_END;
    MenuStart inGame(Manager());
    ASSERT_TRUE(inGame.OnBack());
    EXPECT_EQ(NextType(), MENUSCREEN_RACE_SELECT);

    // One manager at a time: the front end's globals are its.
    m_Manager.reset();
    m_Manager = std::make_unique<MenuFrameManager>();
    kzGame::s_iGameState = GAMESTATE_UI;
    MenuStart mainMenu(Manager());
    ASSERT_TRUE(mainMenu.OnBack());
    EXPECT_EQ(NextType(), MENUSCREEN_QUIT);
}

TEST_F(MenuStartTest, FrenchColumnIsNarrowerAndFurtherRight)
{
    // The captions stay on the test's page, whatever language the database sets.
    ASSERT_NE(MenuManager::GetMiscStrings(), 0);
    TestGameFolders folders("bkn_menu_start_db");
    folders.WriteSmallestDatabase("OPTIONS END");
    ASSERT_TRUE(MountAssetFolder(folders.Root() + "/game"));
    BleakDB db("Options.txt");
    ASSERT_NE(db.m_pOptions, nullptr);
    // Set before the screen is built, because the constructor lays out the column. Under this
    // country x moves from 220 to 270 and the width drops from 240 to 204, which holds 6 whole
    // cells: 6 x 32 = 192.
    db.m_pOptions->m_iCountry = 2;
    g_pBleakDB = &db;

    MenuStart screen(Manager());
    const std::vector<Row> rows = Rows(screen);
    ASSERT_EQ(rows.size(), 6u);
    for (const Row& row : rows)
    {
        EXPECT_FLOAT_EQ(row.x, 270.0f) << row.caption;
        // 204 wide, in whole 32-unit cells.
        EXPECT_FLOAT_EQ(row.width, 192.0f) << row.caption;
    }
    // db is local and is destroyed at the end of this body, before TearDown runs, so the global
    // must not keep pointing at it.
    g_pBleakDB = nullptr;
}

TEST_F(MenuStartTest, InGameWordFollowsTheCurrentRace)
{
    ASSERT_NE(MenuManager::GetMiscStrings(), 0);
    TestGameFolders folders("bkn_menu_start_races");
    folders.WriteSmallestDatabase("OPTIONS END");
    ASSERT_TRUE(MountAssetFolder(folders.Root() + "/game"));
    BleakDB db("Options.txt");
    auto* race = new RaceInfo();
    auto* mission = new RaceInfo();
    mission->m_bMission = true;
    db.m_Races.Append(race);
    db.m_Races.Append(mission);
    g_pBleakDB = &db;
    ScopedGlobal<int32_t> raceIndex(kzGame::s_iRaceIndex);
    kzGame::s_iGameState = GAMESTATE_INGAME_UI;
    kzGame::s_iRacePhase = RACEPHASE_RACING;

    // Index 0 is the plain race and 1 the mission. 2 is one past the end and -1 lies before the
    // start; both must fall back to the word race.
    const struct
    {
        int32_t index;
        const char* first;
    } cases[] = {{0, "Resume race"}, {1, "Resume mission"}, {2, "Resume race"}, {-1, "Resume race"}};
    for (const auto& c : cases)
    {
        kzGame::s_iRaceIndex = c.index;
        MenuStart screen(Manager());
        const std::vector<std::string> captions = Captions(screen);
        ASSERT_FALSE(captions.empty());
        EXPECT_EQ(captions[0], c.first) << "race index " << c.index;
    }
    g_pBleakDB = nullptr;
}

TEST_F(MenuStartTest, RestartCountsAnAttemptAndAbortDoesNot)
{
    RaceProgress progress(nullptr);
    g_pRaceProgress = &progress;
    kzGame::s_iGameState = GAMESTATE_INGAME_UI;
    kzGame::s_iRacePhase = RACEPHASE_RACING;
    MenuStart screen(Manager());

    // Set to a value other than the expected one, so that the check below proves OnAbort wrote the
    // request itself.
    kzGame::s_iRequestedState = GAMESTATE_INGAME_UI;
    MenuStart::OnAbort(Manager(), 0, nullptr, MENU_EVENT_CLICK);
    // Both written at once: no switch is pending that would close the in-game state over the hub.
    EXPECT_EQ(kzGame::s_iGameState, GAMESTATE_UI);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_FRONT_END);
    EXPECT_EQ(NextType(), MENUSCREEN_RACE_SELECT);
    EXPECT_EQ(progress.GetAttempts(), 0);

    // The abort has left the race, so the in-race state is put back before Restart is tried on the
    // same screen, whose buttons were built earlier.
    kzGame::s_iGameState = GAMESTATE_INGAME_UI;
    kzGame::s_iRequestedState = GAMESTATE_INGAME_UI;
    kzGame::s_iRacePhase = RACEPHASE_RACING;
    MenuButton* restart = FindButton(screen, "Restart race");
    ASSERT_NE(restart, nullptr);
    restart->FireCallback(MENU_EVENT_PRESSED);
    EXPECT_EQ(progress.GetAttempts(), 0) << "only a click acts";
    restart->FireCallback(MENU_EVENT_CLICK);
    EXPECT_EQ(progress.GetAttempts(), 1);
    EXPECT_EQ(kzGame::s_iGameState, GAMESTATE_UI);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_FRONT_END);
}

// The constructor must leave the network flag alone while a launch is pending, and Open then
// clears it. Without a launch the constructor clears the flag itself, which is why the second
// screen is checked without being opened.
TEST_F(MenuStartTest, PendingAutomaticLaunchSurvivesTheConstructorButNotOpen)
{
    net_SetAutolaunchServer();
    kzGame::s_bNetworkGame = 1;
    MenuStart screen(Manager());
    EXPECT_EQ(kzGame::s_bNetworkGame, 1);
    EXPECT_TRUE(net_IsAutolaunch());

    g_GameDataSettings.bFreePlay = true;
    screen.Open();
    EXPECT_EQ(kzGame::s_bNetworkGame, 0);
    EXPECT_FALSE(g_GameDataSettings.bFreePlay);
    EXPECT_EQ(screen.GetParent(), Manager()->GetScene());
    screen.Close();
    EXPECT_EQ(screen.GetParent(), nullptr);

    // Without a launch the main menu leaves the network game at once.
    net_ClearAutolaunch();
    kzGame::s_bNetworkGame = 1;
    MenuStart plain(Manager());
    EXPECT_EQ(kzGame::s_bNetworkGame, 0);
}

// The counterpart of the main menu, where Open drops the network flag: in a running game the flag
// has to survive the menu being opened.
TEST_F(MenuStartTest, InGameOpenKeepsTheNetworkGameAndClearsTheFreeDrivingSwitch)
{
    RaceProgress progress(nullptr);
    progress.SetFreeDriving(true);
    g_pRaceProgress = &progress;
    kzGame::s_iGameState = GAMESTATE_INGAME_UI;
    kzGame::s_bNetworkGame = 1;
    MenuStart screen(Manager());
    screen.Open();
    EXPECT_EQ(kzGame::s_bNetworkGame, 1);
    EXPECT_FALSE(progress.IsFreeDriving());
    screen.Close();
}

TEST_F(MenuStartTest, FreeDrivingWithoutAnAvailableRaceStaysAndSetsNothing)
{
    // Holds no races, so the click finds nothing to drive and has to leave both the switch and the
    // next screen alone.
    RaceProgress progress(nullptr);
    g_pRaceProgress = &progress;
    MenuStart screen(Manager());
    MenuButton* free = FindButton(screen, "Free driving");
    ASSERT_NE(free, nullptr);
    free->FireCallback(MENU_EVENT_CLICK);
    EXPECT_FALSE(progress.IsFreeDriving());
    EXPECT_EQ(NextType(), -1);
}

TEST_F(MenuStartTest, FreeDrivingKeepsTheChoiceOnlyWhileTheSwitchIsSet)
{
    RaceInfo first, second;
    RaceProgress progress(nullptr);
    progress.AddRace(&first, 0);
    progress.AddRace(&second, 1);
    // Starting on the second race makes the reset visible: the first click moves the index from 1
    // to 0, while the later call, with the switch already set, leaves it at 1.
    ASSERT_TRUE(progress.SetCurrent(0, 1));
    g_pRaceProgress = &progress;
    MenuStart screen(Manager());
    MenuButton* free = FindButton(screen, "Free driving");
    ASSERT_NE(free, nullptr);

    free->FireCallback(MENU_EVENT_CLICK);
    EXPECT_TRUE(progress.IsFreeDriving());
    EXPECT_EQ(progress.GetCurrentRaceIndex(), 0) << "a fresh free drive starts at the first race";
    EXPECT_EQ(NextType(), MENUSCREEN_RACE_SELECT);

    ASSERT_TRUE(progress.SetCurrent(0, 1));
    MenuStart::OnFreeDriving(Manager(), 0, free, MENU_EVENT_CLICK);
    EXPECT_EQ(progress.GetCurrentRaceIndex(), 1) << "the switch was still set";
}

// --- the quit question ----------------------------------------------------------------------------

TEST_F(MenuStartTest, QuitQuestionAsksByVariantAndYesRequestsItsState)
{
    struct Case
    {
        int32_t variant;
        const char* question;
        int32_t state;
    };
    for (const Case& c : {Case{MENUQUIT_PROGRAM, "Quit the program?", GAMESTATE_EXIT},
                          Case{MENUQUIT_GAME, "Quit this game?", GAMESTATE_UI_START}})
    {
        SCOPED_TRACE(c.variant);
        // Reset for each variant, or the second would start with the state the first one asked
        // for.
        kzGame::s_iRequestedState = GAMESTATE_UI;
        MenuQuitConfirm screen(c.variant, Manager());
        ASSERT_NE(screen.GetQuestion(), nullptr);
        EXPECT_STREQ(screen.GetQuestion()->GetText(), c.question);
        EXPECT_EQ(Captions(screen), (std::vector<std::string>{"Yes", "No"}));

        MenuButton* yes = FindButton(screen, "Yes");
        ASSERT_NE(yes, nullptr);
        EXPECT_FLOAT_EQ(yes->GetX(), 175.0f);
        EXPECT_FLOAT_EQ(yes->GetY(), 240.0f);
        yes->FireCallback(MENU_EVENT_CLICK);
        EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI) << "asked for after a delay";
        // 50 steps of 0.02 come to one second of task time, long enough for the delayed request to
        // arrive.
        for (int i = 0; i < 50; ++i)
            tasks.Update(0.02f);
        EXPECT_EQ(kzGame::s_iRequestedState, c.state);
        // Anything still queued is dropped before this screen is destroyed and the next variant
        // starts.
        tasks.RemoveAll();
    }
}

TEST_F(MenuStartTest, QuitQuestionNoGoesBackAndTheScreenHasNoBackOfItsOwn)
{
    MenuQuitConfirm screen(MENUQUIT_PROGRAM, Manager());
    // False means that the page does not handle back itself; the No button asks the manager to go
    // back instead.
    EXPECT_FALSE(screen.OnBack());
    MenuButton* no = FindButton(screen, "No");
    ASSERT_NE(no, nullptr);
    EXPECT_FLOAT_EQ(no->GetY(), 200.0f);
    no->FireCallback(MENU_EVENT_CLICK);
    EXPECT_TRUE(Manager()->IsBackRequested());
}
