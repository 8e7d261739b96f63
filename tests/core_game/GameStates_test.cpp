/*
 * Drives the game's state machine through its switches, timed tasks and main loop. Most tests set
 * a state with EnterState, file a request with RequestGameState, let SwitchGameState carry it out
 * and then advance the task and timer lists with RunLists. Results are read from kzGame's static
 * fields, pMenuSystem, the fakes and the log. That state is shared, so a test that loops over
 * cases resets it between them. The last tests hand control to kzGame::Run and act from a
 * FrameWatch callback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/MenuAssets.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedHierarchyRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "Core/entry/AppEntry.h"
#include "Network/NetManager.h"
#include "Scripts/GameScripts.h"
#include "platform/net/NetFake.h"
#include "tests/core_game/FrameWatch.h"
#include "tests/core_game/GameCoreFixture.h"

namespace
{
using StatesTest = GameCoreTest;

struct SwitchCase
{
    int32_t from;
    int32_t request;
    int levelCloses;
    bool frontEndOpen;  // the stand-in front end exists after the switch
    int32_t stateAfter;
    // Differs from stateAfter when the switch itself leaves another request behind, as UI_START
    // does by asking for UI.
    int32_t requestAfter;
    bool quitting;
};

// Each row makes one switch. From INGAME to UI_START the level closes once, the front end exists,
// the state is UI_START and the request already names UI. From UI to EXIT the request drops to
// NONE and the quit flag is set.
TEST_F(StatesTest, EachSwitchRunsTheCloseAndOpenActionsOfItsPair)
{
    const SwitchCase cases[] = {
        // The in-game menu keeps the level.
        {GAMESTATE_INGAME, GAMESTATE_INGAME_UI, 0, true, GAMESTATE_INGAME_UI, GAMESTATE_INGAME_UI, false},
        // Closed by the close actions, then again by the open of END_LEVEL.
        {GAMESTATE_INGAME, GAMESTATE_END_LEVEL, 2, false, GAMESTATE_END_LEVEL, GAMESTATE_END_LEVEL, false},
        {GAMESTATE_INGAME, GAMESTATE_INGAME_PAUSED, 0, false, GAMESTATE_INGAME_PAUSED, GAMESTATE_INGAME_PAUSED, false},
        {GAMESTATE_INGAME, GAMESTATE_MISSION_BONUS_SCREEN, 0, false, GAMESTATE_MISSION_BONUS_SCREEN,
         GAMESTATE_MISSION_BONUS_SCREEN, false},
        // The front end opens, then asks for the menu state.
        {GAMESTATE_INGAME, GAMESTATE_UI_START, 1, true, GAMESTATE_UI_START, GAMESTATE_UI, false},
        {GAMESTATE_INGAME_UI, GAMESTATE_INGAME, 0, false, GAMESTATE_INGAME, GAMESTATE_INGAME, false},
        {GAMESTATE_INGAME_UI, GAMESTATE_UI_START, 1, true, GAMESTATE_UI_START, GAMESTATE_UI, false},
        {GAMESTATE_REPLAY, GAMESTATE_INGAME, 0, false, GAMESTATE_INGAME, GAMESTATE_INGAME, false},
        {GAMESTATE_REPLAY, GAMESTATE_END_LEVEL, 2, false, GAMESTATE_END_LEVEL, GAMESTATE_END_LEVEL, false},
        {GAMESTATE_INGAME_SCORESHEET, GAMESTATE_UI_START, 1, true, GAMESTATE_UI_START, GAMESTATE_UI, false},
        {GAMESTATE_INGAME_SCORESHEET, GAMESTATE_INGAME, 0, false, GAMESTATE_INGAME, GAMESTATE_INGAME, false},
        {GAMESTATE_INGAME_CUTSCENE_CLOSE, GAMESTATE_INGAME, 0, false, GAMESTATE_INGAME, GAMESTATE_INGAME, false},
        {GAMESTATE_INGAME_CUTSCENE_CLOSE, GAMESTATE_END_LEVEL, 2, false, GAMESTATE_END_LEVEL, GAMESTATE_END_LEVEL,
         false},
        // Leaving a cut-scene passes through its close state; the viewport animation asks for the rest.
        {GAMESTATE_INGAME_CUTSCENE, GAMESTATE_INGAME, 0, false, GAMESTATE_INGAME_CUTSCENE_CLOSE,
         GAMESTATE_INGAME_CUTSCENE_CLOSE, false},
        {GAMESTATE_INGAME_CUTSCENE, GAMESTATE_MISSION_BONUS_SCREEN, 0, false, GAMESTATE_MISSION_BONUS_SCREEN,
         GAMESTATE_MISSION_BONUS_SCREEN, false},
        {GAMESTATE_UI, GAMESTATE_EXIT, 0, false, GAMESTATE_EXIT, GAMESTATE_NONE, true},
        // States without actions, and numbers past the last, open and close as nothing.
        {18, 22, 0, false, 22, 22, false},
        {22, 18, 0, false, 18, 18, false},
        {GAMESTATE_FMV, GAMESTATE_TESTING, 0, false, GAMESTATE_TESTING, GAMESTATE_TESTING, false},
    };
    for (const SwitchCase& c : cases)
    {
        const std::string label = std::to_string(c.from) + " -> " + std::to_string(c.request);
        // The closes are counted by the close's first log line.
        TempLog log;
        // The EXIT row leaves the quit flag set and the UI_START rows leave the front end open;
        // both would spill into the next row's checks.
        kzGame::s_bQuit = 0;
        UiClose();
        EnterState(c.from);
        // These two states are left with the front end up. Without it, a row that expects no front
        // end afterwards would pass with nothing closed.
        if (c.from == GAMESTATE_UI || c.from == GAMESTATE_INGAME_UI)
            UiInit();
        kzGame::RequestGameState(c.request);
        kzGame::SwitchGameState();
        EXPECT_EQ(log.Count("LEVEL CLOSE START"), c.levelCloses) << label;
        EXPECT_EQ(pMenuSystem != nullptr, c.frontEndOpen) << label;
        EXPECT_EQ(kzGame::GetGameState(), c.stateAfter) << label;
        EXPECT_EQ(kzGame::s_iRequestedState, c.requestAfter) << label;
        EXPECT_EQ(kzGame::IsQuitting(), c.quitting) << label;
        EXPECT_EQ(kzGame::s_iPreviousState, c.from) << label;
        // Drops whatever tasks and timers this row started, so none of them runs on into the next.
        kzGame::s_pTaskList->RemoveAll();
        kzGame::s_pTimerList->RemoveAll();
    }
}

// Both countdown sprites go with the switch to the in-game menu, while a timer with another
// callback stays. The count of 1 shows that the list is not simply emptied.
TEST_F(StatesTest, TheInGameMenuDropsTheRaceMessageTimersAndKeepsTheOthers)
{
    TempLog log;
    ASSERT_NE(SCR_AddCountdownSprite(3, 1.6f), nullptr);
    ASSERT_NE(SCR_AddCountdownSprite(0, 3.0f), nullptr);
    kzGame::s_pTimerList->Add([](Timer*, void*, int32_t) {}, 0.0f, nullptr, 0, false);
    EnterState(GAMESTATE_INGAME);
    kzGame::RequestGameState(GAMESTATE_INGAME_UI);
    kzGame::SwitchGameState();
    EXPECT_EQ(kzGame::s_pTimerList->FindByCallback(SCR_CountdownSpriteTimer), nullptr);
    EXPECT_EQ(kzGame::s_pTimerList->Count(), 1);
    EXPECT_EQ(log.Count("LEVEL CLOSE START"), 0);
}

TEST_F(StatesTest, TheCutSceneCloseStateEndsWhenTheViewportAnimationHasRun)
{
    EnterState(GAMESTATE_INGAME);
    kzGame::RequestGameState(GAMESTATE_INGAME_CUTSCENE);
    kzGame::SwitchGameState();
    EXPECT_EQ(kzGame::s_bLetterboxActive, 1);
    kzGame::RequestGameState(GAMESTATE_INGAME);
    kzGame::SwitchGameState();
    ASSERT_EQ(kzGame::GetGameState(), GAMESTATE_INGAME_CUTSCENE_CLOSE);
    EXPECT_EQ(kzGame::s_bLetterboxActive, 0);
    RunLists(0.9f);
    EXPECT_FALSE(kzGame::IsStateChangePending());
    RunLists(0.2f);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
    EXPECT_EQ(kzGame::s_pTaskList->FindById(TASK_VIEWPORT_ANIMATION), nullptr);
}

// The bars close in over about half a second: 0.25 s gives 32, half of the final 64, and by 0.55 s
// the viewport starts at 64 and is 480 - 2 x 64 = 352 high. The way out is slower and needs about
// one second.
TEST_F(StatesTest, TheLetterboxLeavesTwoEqualBarsAndOpensBackToTheWholeScreen)
{
    kzGame::s_fScreenScaleX = 1.0f;
    kzGame::s_fScreenScaleY = 1.0f;
    const int32_t whole[4] = {0, 0, 640, 480};
    std::copy(whole, whole + 4, kzGame::s_UiViewport);
    kzGame::LetterboxIn();
    RunLists(0.25f, 0.0625f);
    EXPECT_EQ(kzGame::s_UiViewport[1], 32) << "half way";
    RunLists(0.3f);
    EXPECT_EQ(kzGame::s_UiViewport[0], 0);
    EXPECT_EQ(kzGame::s_UiViewport[1], 64);
    EXPECT_EQ(kzGame::s_UiViewport[2], 640);
    EXPECT_EQ(kzGame::s_UiViewport[3], 352);
    EXPECT_EQ(480 - kzGame::s_UiViewport[1] - kzGame::s_UiViewport[3], 64);
    kzGame::RequestGameState(GAMESTATE_INGAME);
    kzGame::LetterboxOut();
    RunLists(1.1f);
    EXPECT_EQ(kzGame::s_UiViewport[1], 0);
    EXPECT_EQ(kzGame::s_UiViewport[3], 480);
}

// A renderer that keeps the rectangles drawn and the viewport they were drawn into.
class BarRecorder : public RecordingRender
{
public:
    // The viewport is kept with each rectangle because it changes within a frame: the bars use the
    // whole screen, what follows them the letterbox.
    struct Rect
    {
        float x, y, width, height;
        uint32_t colour;
        TRenderRect viewport;
    };
    // Reads the viewport at the moment of the call and keeps only the first corner's colour; the
    // base class's version is not called.
    void DrawRect2D(float x, float y, float width, float height, const void* corners) override
    {
        TRenderRect viewport;
        GetViewport(&viewport);
        rects.push_back(Rect{x, y, width, height, static_cast<const uint32_t*>(corners)[0], viewport});
    }
    std::vector<Rect> rects;
};

// At 800 x 600 the scale's rounding puts 480 x the scale a hair above 600: the bars still lie
// inside the viewport they are drawn into (a rectangle past it would not be drawn) and meet the
// letterbox's edges.
TEST_F(StatesTest, AtAScaledScreenTheBarsLieInsideTheViewportTheyAreDrawnInto)
{
    BarRecorder render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    // Both scales come to about 1.25, so the 64-unit bars are 80 pixels high and the lower one
    // starts at 600 - 80 = 520.
    kzGame::s_fScreenScaleX = 800.0f * 0.0015625f;
    kzGame::s_fScreenScaleY = 600.0f * 0.0020833334f;
    const int32_t whole[4] = {0, 0, 800, 600};
    std::copy(whole, whole + 4, kzGame::s_UiViewport);
    kzGame::LetterboxIn();
    RunLists(0.6f);
    // The animation is over by now. Dropping the rectangles drawn on the way leaves just the two
    // bars of the single update that follows.
    render.rects.clear();
    kzGame::s_pTimerList->Update(0.02f);
    ASSERT_EQ(render.rects.size(), 2u);
    for (const BarRecorder::Rect& bar : render.rects)
    {
        EXPECT_EQ(bar.viewport.width, 800);
        EXPECT_EQ(bar.viewport.height, 600);
        // These two comparisons have no tolerance: a bar a hair too long fails here, though
        // EXPECT_FLOAT_EQ below could let it pass.
        EXPECT_LE(bar.x + bar.width, float(bar.viewport.width));
        EXPECT_LE(bar.y + bar.height, float(bar.viewport.height));
    }
    EXPECT_FLOAT_EQ(render.rects[0].height, 80.0f);
    EXPECT_FLOAT_EQ(render.rects[1].y, 520.0f);
    EXPECT_FLOAT_EQ(render.rects[1].y + render.rects[1].height, 600.0f);
}

// Each frame of the letterbox draws a black bar over the whole width above it and one below it,
// drawn into the whole screen, and leaves the letterbox as the viewport; once it is gone, no bars.
TEST_F(StatesTest, TheLetterboxBarsAreDrawnAboveAndBelowIt)
{
    BarRecorder render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    kzGame::s_fScreenScaleX = 1.0f;
    kzGame::s_fScreenScaleY = 1.0f;
    const int32_t whole[4] = {0, 0, 640, 480};
    std::copy(whole, whole + 4, kzGame::s_UiViewport);
    kzGame::LetterboxIn();
    RunLists(0.6f);
    render.rects.clear();
    kzGame::s_pTimerList->Update(0.02f);
    ASSERT_EQ(render.rects.size(), 2u);
    const BarRecorder::Rect& top = render.rects[0];
    const BarRecorder::Rect& bottom = render.rects[1];
    EXPECT_EQ(top.colour, 0xFF000000u);
    EXPECT_EQ(bottom.colour, 0xFF000000u);
    EXPECT_FLOAT_EQ(top.y, 0.0f);
    EXPECT_FLOAT_EQ(top.width, 640.0f);
    EXPECT_FLOAT_EQ(top.height, 64.0f);
    EXPECT_FLOAT_EQ(bottom.y, 416.0f);
    EXPECT_FLOAT_EQ(bottom.height, 64.0f);
    EXPECT_EQ(top.viewport.width, 640);
    EXPECT_EQ(top.viewport.height, 480);
    // The bars were drawn with the whole screen as viewport, so the letterbox has to be set again
    // before the update returns.
    TRenderRect after;
    render.GetViewport(&after);
    EXPECT_EQ(after.y, 64);
    EXPECT_EQ(after.height, 352);

    kzGame::RequestGameState(GAMESTATE_INGAME);
    kzGame::LetterboxOut();
    RunLists(1.1f);
    render.rects.clear();
    kzGame::s_pTimerList->Update(0.02f);
    EXPECT_TRUE(render.rects.empty());
}

// The switch sets the state time to 0. Five frames of 1 s bring it to 5.0, which still holds; the
// sixth makes it 6.0, and the game returns to the paused state it came from with no request
// pending.
TEST_F(StatesTest, HoldGoesBackToTheHeldStateAfterFiveSecondsWithoutItsOpenActions)
{
    TempLog log;
    EnterState(GAMESTATE_INGAME_PAUSED);
    kzGame::RequestGameState(GAMESTATE_INGAME_HOLD);
    kzGame::SwitchGameState();
    ASSERT_EQ(kzGame::GetGameState(), GAMESTATE_INGAME_HOLD);
    EXPECT_EQ(kzGame::s_fStateTime, 0.0f);
    for (int i = 0; i < 5; ++i)
        Frame(1.0);
    EXPECT_EQ(kzGame::GetGameState(), GAMESTATE_INGAME_HOLD) << "exactly 5 s is not above the length";
    Frame(1.0);
    EXPECT_EQ(kzGame::GetGameState(), GAMESTATE_INGAME_PAUSED);
    EXPECT_FALSE(kzGame::IsStateChangePending());
    // An open would have set the state time back to 0.
    EXPECT_NEAR(kzGame::s_fStateTime, 6.0f, 1e-4f);
    EXPECT_EQ(log.Count("LEVEL CLOSE START"), 0);
}

// The race end is a chain: the wait task runs for 5 s, then the phase becomes OVER, the fade
// starts and a delayed request is added, which fires 2 s later and sets the phase passed to
// EndRace. The checks fall at 4.9, 5.1, 6.9 and 7.2 s, on either side of each change.
TEST_F(StatesTest, TheRaceEndWaitsFiveSecondsThenFadesForTwoBeforeItsRequest)
{
    EnterState(GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT);
    Task* task = kzGame::EndRace(GAMESTATE_UI_START, RACEPHASE_FRONT_END, 2, 0.5f);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->m_iId, TASK_RACE_OVER_WAIT);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_ENDING);
    EXPECT_EQ(kzGame::s_bRaceEnding, 1);
    RunLists(4.9f);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_ENDING);
    EXPECT_FALSE(kzGame::IsFadeRunning());
    RunLists(0.2f);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_OVER);
    EXPECT_TRUE(kzGame::IsFadeRunning());
    ASSERT_NE(kzGame::s_pTaskList->FindById(TASK_DELAYED_STATE_REQUEST), nullptr);
    RunLists(1.8f);
    EXPECT_FALSE(kzGame::IsStateChangePending());
    RunLists(0.3f);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI_START);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_FRONT_END);
    // The finished fade stays, covering the screen until the next fade.
    ASSERT_NE(kzGame::GetFadeRecord(), nullptr);
    EXPECT_EQ(kzGame::GetFadeRecord()->fAlpha, 255.0f);
}

// With 0.0f as the last argument there is no waiting task here: the fade starts at once and
// EndRace returns the delayed request itself. At 0.7 s nothing is asked yet; at 0.9 s the menu is,
// with the phase still RACING as passed in.
TEST_F(StatesTest, EscapeFadesForPointEightSecondsIntoTheInGameMenuStillRacing)
{
    EnterState(GAMESTATE_INGAME);
    Task* task = kzGame::EndRace(GAMESTATE_INGAME_UI, RACEPHASE_RACING, 2, 0.0f);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->m_iId, TASK_DELAYED_STATE_REQUEST);
    EXPECT_TRUE(kzGame::IsFadeRunning());
    RunLists(0.7f);
    EXPECT_FALSE(kzGame::IsStateChangePending());
    RunLists(0.2f);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME_UI);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_RACING);
    EXPECT_EQ(kzGame::s_pTaskList->Count(), 0);
}

// Two fades meet here. The race end's fade finishes at full alpha and stays as a cover; the switch
// to UI_START starts another that clears the screen and, unlike the first, takes its record away
// when done.
TEST_F(StatesTest, TheMenuOpensFromUnderTheRaceEndsBlackCover)
{
    EnterState(GAMESTATE_INGAME);
    kzGame::EndRace(GAMESTATE_UI_START, RACEPHASE_FRONT_END, 2, 0.0f);
    RunLists(1.0f);
    ASSERT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI_START);
    ASSERT_EQ(kzGame::GetFadeRecord()->fAlpha, 255.0f);
    kzGame::SwitchGameState();
    EXPECT_TRUE(kzGame::IsFadeRunning());
    RunLists(0.6f);
    EXPECT_EQ(kzGame::GetFadeRecord(), nullptr) << "faded out and removed";
}

// The test does not call EndRace: the switch itself has to start the race end, which shows in the
// wait task and the phase.
TEST_F(StatesTest, TheBonusScreenCloseEndsTheRaceTowardsTheFrontEnd)
{
    EnterState(GAMESTATE_MISSION_BONUS_SCREEN);
    kzGame::RequestGameState(GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT);
    kzGame::SwitchGameState();
    Task* task = kzGame::s_pTaskList->FindById(TASK_RACE_OVER_WAIT);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_ENDING);
}

// A game folder with one race on track "t", and the database over it.
class StatesWithDatabaseTest : public GameCoreTest
{
protected:
    StatesWithDatabaseTest() : m_Folders("bkn_core_game") {}
    // The files and asset sources are in place before BleakDB is built from the options file, and
    // the global pointer is set only once the database exists.
    void SetUp() override
    {
        GameCoreTest::SetUp();
        dbg_SetMessageBoxesSuppressed(true);
        Put("Options.txt", "OPTIONS END");
        Put("tracks/t/t.txt", "NAME \"T\"");
        Put("text/Misc_Strings_UK.txt", "STR_Yes \"Yes\"\n");
        Put("races.txt", "RACE \"r\" NAME \"r\" TRACK \"t\" END\n");
        Put("text/Races_Strings_UK.txt", "RACE \"r\" WORLD \"A\" END\n");
        Put("Car_Descriptor.txt", "");
        Put("text/Car_Strings_UK.txt", "");
        Put("difficulty.txt", "END");
        // The loading script shows the front end's doors and overlay while a level loads.
        WriteMenuAssets(m_Folders);
        // The string tables outlive a test, so texts left by an earlier one are dropped before
        // this folder's are read.
        TStringsDatabase::UnloadAll();
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        m_Db = std::make_unique<BleakDB>("Options.txt");
        m_UseDb.emplace(g_pBleakDB, m_Db.get());
    }
    // The order matters: the base teardown still has the database installed, then g_pBleakDB gets
    // its old value back, and only then is the database destroyed, so the pointer is not left on a
    // dead object.
    void TearDown() override
    {
        GameCoreTest::TearDown();
        m_UseDb.reset();
        m_Db.reset();
        TStringsDatabase::UnloadAll();
        dbg_SetMessageBoxesSuppressed(false);
    }
    void Put(const std::string& relative, const std::string& text)
    {
        m_Folders.WriteGame("assets/" + relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    TestGameFolders m_Folders;
    std::unique_ptr<BleakDB> m_Db;
    std::optional<ScopedGlobal<BleakDB*>> m_UseDb;
};

// START_LEVEL does its work within the one switch: the front end closes, the level loads from the
// race's track folder and INGAME is requested. Track "t" gives the folder assets\tracks\t.
TEST_F(StatesWithDatabaseTest, StartLevelLoadsTheRaceTrackAndAsksForTheGame)
{
    TempLog log;
    EnterState(GAMESTATE_UI);
    UiInit();
    kzGame::RequestGameState(GAMESTATE_START_LEVEL);
    kzGame::SwitchGameState();
    ASSERT_EQ(m_Fakes.levelFolders.size(), 1u) << "the level's modules loaded once";
    EXPECT_EQ(m_Fakes.levelFolders[0], "assets\\tracks\\t");
    EXPECT_EQ(pMenuSystem, nullptr);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_RACING);
    EXPECT_EQ(kzGame::s_iFrontEndScreen, 1);
    EXPECT_EQ(log.Count("Loading Race/Mission..<assets\\tracks\\t>\n"), 1);
}

// Three ways to fail: race 5 is past the single race in the database, -1 is below the first, and
// race 0 exists but its modules do not load. Each sets the quit flag and drops the request to
// NONE.
TEST_F(StatesWithDatabaseTest, AFailedLoadQuits)
{
    TempLog log;
    // A load gets as far as the loading screen, whose doors take their texture from the renderer.
    ScopedHierarchyRender render;
    struct Case
    {
        int32_t raceIndex;
        bool moduleLoads;
    };
    for (const Case c : {Case{5, true}, Case{-1, true}, Case{0, false}})
    {
        // The case before left the quit flag set; without this reset the check below would pass on
        // its own.
        kzGame::s_bQuit = 0;
        kzGame::s_iRaceIndex = c.raceIndex;
        m_Fakes.levelLoadFails = !c.moduleLoads;
        EnterState(GAMESTATE_UI);
        kzGame::RequestGameState(GAMESTATE_START_LEVEL);
        kzGame::SwitchGameState();
        EXPECT_TRUE(kzGame::IsQuitting()) << c.raceIndex;
        EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_NONE) << c.raceIndex;
    }
    // One exit line for each case. The text searched for stops before the line number, so the
    // three failures may be reported from different places.
    EXPECT_EQ(log.Count("Goddamn evil exit at kzGame::OpenState() line "), 3);
}

// The quick menu option overrides the state passed to EndRace: UI_START goes in, EXIT is
// requested. The 7.2 s cover the 5 s wait and the 2 s fade.
TEST_F(StatesWithDatabaseTest, WithTheQuickMenuEveryRaceEndQuits)
{
    m_Db->m_pOptions->m_bUseQuickMenu = true;
    EnterState(GAMESTATE_INGAME);
    kzGame::EndRace(GAMESTATE_UI_START, RACEPHASE_FRONT_END, 2, 0.5f);
    RunLists(7.2f);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_EXIT);
    kzGame::SwitchGameState();
    EXPECT_TRUE(kzGame::IsQuitting());
}

// LoadLevel carries the options over into the enable flags, so they are changed before the call:
// m_bParticles decides bEffects, m_bHud decides bHud. The radar is left alone and compared with
// whatever its option holds.
TEST_F(StatesWithDatabaseTest, LevelCloseLogsItsBoundsAndTheModuleOptionsApplyOnLoad)
{
    TempLog log;
    m_Db->m_pOptions->m_bParticles = false;
    m_Db->m_pOptions->m_bHud = false;
    ASSERT_TRUE(kzGame::LoadLevel());
    EXPECT_EQ(kzGame::s_Enables.bEffects, 0);
    EXPECT_EQ(kzGame::s_Enables.bHud, 0);
    EXPECT_EQ(kzGame::s_Enables.bRadar, m_Db->m_pOptions->m_bRadar ? 1 : 0);
    // The global power-up effects of the race end with it.
    for (uint8_t& on : g_AppGlobalEffectSwitches)
        on = 1;
    kzGame::CloseLevel();
    for (int i = 0; i < APP_GLOBAL_EFFECT_SWITCHES; ++i)
        EXPECT_EQ(g_AppGlobalEffectSwitches[i], 0) << "switch " << i;
    const std::string text = log.Text();
    // The END line is searched for from the START line on, so their order is checked as well.
    const size_t start = text.find("LEVEL CLOSE START");
    ASSERT_NE(start, std::string::npos);
    EXPECT_NE(text.find("LEVEL CLOSE END", start), std::string::npos);
    EXPECT_EQ(log.Count("LEVEL CLOSE START"), 1);
    EXPECT_EQ(m_Fakes.levelUnloads, 1);
}

using RunTest = GameCoreTest;

// Run works without a database here. Frame 2 asks for the state the game is already in, which must
// not open the menu again, so UiInit is logged once. Frame 3 asks for START_LEVEL, whose load
// fails and quits, so no fourth frame comes.
TEST_F(RunTest, TheLoopOpensTheMenuIgnoresARequestOfTheCurrentStateAndEndsOnAFailedLoad)
{
    TempLog log;
    // Static because the callback captures nothing. It is set to 0 again by hand, as a static
    // keeps its value when the test is repeated in one process.
    static int frames = 0;
    frames = 0;
    FrameWatch watch([] {
        ++frames;
        if (frames == 2)
            kzGame::RequestGameState(kzGame::GetGameState());
        // What the loading screen asks for once its panel is in.
        if (frames == 3 && pMenuSystem != nullptr)
            kzGame::RequestGameState(GAMESTATE_START_LEVEL);
        // Ends a loop that would otherwise go on, so a mistake shows as a wrong frame count and
        // not as a hang.
        if (frames > 100)
            kzGame::Quit();
    });
    kzGame::Run();
    EXPECT_TRUE(kzGame::IsQuitting());
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(log.Count("UiInit()"), 1);
    EXPECT_EQ(log.Count("UiClose()"), 1);
    EXPECT_EQ(kzGame::s_bFreeDriving, 0);
    EXPECT_EQ(log.Count("Goddamn evil exit"), 1) << "no database, no race 0";
    EXPECT_EQ(kzGame::s_pTaskList, nullptr);
    EXPECT_EQ(kzGame::s_pTimerList, nullptr);
}

// With four frames given the counter stops at exactly 4 and the final state is EXIT, so the run
// ended through a switch. The callback's own Quit is only a guard against a loop that does not
// stop.
TEST_F(RunTest, AGivenNumberOfFramesEndsTheRunByAnExitRequest)
{
    g_AppSwitches.bFramesGiven = true;
    g_AppSwitches.iFrames = 4;
    static bool runaway = false;
    runaway = false;
    FrameWatch watch([] {
        if (kzGame::s_fFrameCounter > 100.0f)
        {
            runaway = true;
            kzGame::Quit();
        }
    });
    testing::internal::CaptureStdout();
    kzGame::Run();
    ASSERT_FALSE(runaway);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(kzGame::IsQuitting());
    EXPECT_EQ(kzGame::s_fFrameCounter, 4.0f);
    EXPECT_NE(out.find("bkn2000: 4 frames, first frame after "), std::string::npos) << out;
    EXPECT_EQ(kzGame::GetGameState(), GAMESTATE_EXIT);
}
// -create or -join: the front end opens and the first state is the automatic launch's, without the
// intro movies (without a launch the first is the front end's start, as above).
TEST_F(RunTest, AnAutomaticLaunchOpensTheLaunchStateFirst)
{
    NetFakeNetwork net;
    TempLog log;
    // The launch setting outlives a test, so it is cleared before use and again after the run;
    // otherwise a later Run would start in the launch state too.
    net_ClearAutolaunch();
    net_SetAutolaunchServer();
    static int32_t first = -1;
    // -1 means no frame has been seen yet. Only the first frame's state is kept, and the Quit in
    // the same callback ends the run.
    first = -1;
    FrameWatch watch([] {
        if (first < 0)
            first = kzGame::GetGameState();
        kzGame::Quit();
    });
    kzGame::Run();
    net_ClearAutolaunch();
    EXPECT_EQ(first, GAMESTATE_AUTOLAUNCH);
    EXPECT_EQ(log.Count("UiInit()"), 1);
}
}  // namespace
