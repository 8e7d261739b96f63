// The loading overlay and its panel: the caption it keeps, when it hides, the slide in and out with
// the hold and the level start it asks for, the progress light's bounce, wrap and fade, the game
// core's loading panel and caption; and the loading script that shows the overlay over the doors
// while a level loads and closes it once they are open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "Scripts/GameScripts.h"
#include "frontend/menu/LoadingScreen.h"
#include "frontend/menu/MenuDoors.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/tmr.h"
#include "library/math/TFrame.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"

namespace
{
// The two scales differ, so a position multiplied by the wrong one shows up: -128 becomes -192
// down the screen, while -512 becomes -1024 across it.
constexpr float kX = 2.0f, kY = 1.5f;

// A renderer that is not the software one, keeping every clear.
class LoadingRender : public RecordingRender
{
public:
    LoadingRender() { Initialize(640, 480, 32); }
    // Read from a plain flag, so a test can turn the same renderer into a software one halfway
    // through.
    bool IsSoftware() override { return software; }
    using RecordingRender::Clear;
    void Clear(uint32_t flags) override
    {
        clears.push_back(flags);
        RecordingRender::Clear(flags);
    }
    bool software = false;
    std::vector<uint32_t> clears;
};

// The doors as four bare transforms under a group.
std::string DoorModel()
{
    THieWriteDesc desc;
    Mat34 identity;
    identity.SetIdentity();
    desc.matrices.assign(4, THieWriteDesc::Matrix{identity, ""});
    desc.nodes.push_back({HNODE_GROUP, 0, 1, -1});
    // Node 0 is the group and its first child is node 1. Each transform d sits at node d + 1 and
    // names the next one, d + 2, as its sibling: door 0 at node 1 points to node 2, and door 3 at
    // node 4 ends the chain with -1.
    for (int32_t d = 0; d < 4; ++d)
        desc.nodes.push_back({HNODE_TRANSFORM, d, -1, d < 3 ? d + 2 : -1});
    return hie_WriteDescriptor(desc);
}

// Gives each test a small game folder, a database, and task and timer lists of its own, with the
// game core's globals pointed at them for the length of the test. There is no renderer unless a
// test installs one, so much of the overlay's logic runs with g_pRender null.
class LoadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folders.WriteSmallestDatabase("OPTIONS END");
        Put("menu/handelsmall.ftc", "65 0.0 0.0 0.1 0.1 8 12\n-1\n");
        Put(std::string("menu/") + MENUDOORS_MODEL, DoorModel());
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        m_Db = std::make_unique<BleakDB>("Options.txt");
        ASSERT_NE(m_Db->m_pOptions, nullptr);
        // Set after the options are known to have loaded, because the tests reach them through
        // Options() without a check.
        g_pBleakDB = m_Db.get();
    }
    void TearDown() override
    {
        // A test that ended early may have left either object behind, and deleting a null pointer
        // does nothing. Both go while the task list, the timer list and the database still exist.
        delete pLoadingScreen;
        delete pMenuDoors;
        m_Timers.RemoveAll();
        m_Tasks.RemoveAll();
        // Cleared before the database is destroyed, so the global does not point at a dead object
        // in between.
        g_pBleakDB = nullptr;
        m_Db.reset();
        TStringsDatabase::UnloadAll();
    }
    void Put(const std::string& relative, const std::string& text)
    {
        m_Folders.WriteGame("assets/" + relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    GameOptions& Options() { return *m_Db->m_pOptions; }

    // One frame of the overlay and of the game core's tasks.
    void Frame(LoadingScreen& screen, float dt)
    {
        // The overlay goes first, so a task it adds in this frame is already in the list when the
        // tasks are updated.
        screen.Update(dt);
        m_Tasks.Update(dt);
    }
    // Frames of dt until the state changes; the frames it took (-1 when it did not within limit).
    int FramesToNextState(LoadingScreen& screen, float dt, int limit = 100000)
    {
        const int32_t from = screen.GetState();
        for (int i = 1; i <= limit; ++i)
        {
            // The frame that changes the state is counted too, so a change in the very first frame
            // returns 1.
            Frame(screen, dt);
            if (screen.GetState() != from)
                return i;
        }
        return -1;
    }

    TempLog m_Log;
    TestGameFolders m_Folders{"bkn_loading"};
    std::unique_ptr<BleakDB> m_Db;
    ScopedGlobal<BleakDB*> m_UseDb{g_pBleakDB};
    TaskList m_Tasks;
    TimerList m_Timers;
    // Declared after the lists they point to. Members are destroyed in reverse order, so the game
    // core's pointers are restored before the lists go.
    ScopedGlobal<TaskList*> m_UseTasks{kzGame::s_pTaskList, &m_Tasks};
    ScopedGlobal<TimerList*> m_UseTimers{kzGame::s_pTimerList, &m_Timers};
    ScopedGlobal<TRender*> m_NoRender{g_pRender, nullptr};
    ScopedGlobal<float> m_ScaleX{kzGame::s_fScreenScaleX, kX};
    ScopedGlobal<float> m_ScaleY{kzGame::s_fScreenScaleY, kY};
    ScopedGlobal<int32_t> m_KeepRequest{kzGame::s_iRequestedState, GAMESTATE_UI};
    ScopedGlobal<int32_t> m_KeepState{kzGame::s_iGameState, GAMESTATE_UI};
    ScopedGlobal<int32_t> m_KeepPhase{kzGame::s_iRacePhase, RACEPHASE_FRONT_END};
    ScopedGlobal<LoadingPanel*> m_KeepPanel{kzGame::s_pLoadingPanel};
    ScopedGlobal<TFrame*> m_KeepUiCamera{kzGame::s_pUiCamera};
    ScopedGlobal<TFrame*> m_KeepCamera{kzGame::s_pCurrentCamera};
    // The loading script installs its own progress hook; the guard puts the previous one back even
    // when a test stops halfway.
    ScopedGlobal<void (*)()> m_KeepHook{TLex::s_ProgressHook};
    ScopedGlobal<float> m_FrameDelta{g_fFrameDelta, 0.05f};
    ScopedGlobal<int32_t> m_KeepRace{kzGame::s_iRaceIndex};
};

// Slid fully in, with the hold run out.
void ShowFully(LoadingScreen& screen, const char* caption)
{
    // Has no effect on an overlay that is already showing, so this helper can also carry on a
    // slide that has begun.
    screen.Show(caption);
    for (int i = 0; i < 100000 && screen.GetState() != LOADING_SHOWN; ++i)
        screen.Update(0.01f);
    // One step longer than the hold uses it up, so a later Hide starts to slide without the two
    // seconds' wait.
    screen.Update(LOADING_HOLD + 0.01f);
    screen.Update(0.0f);
}

void RunToIdle(LoadingScreen& screen)
{
    // The limit keeps an overlay that never becomes idle from hanging the run; the caller's next
    // check then fails instead.
    for (int i = 0; i < 100000 && !screen.IsIdle(); ++i)
        screen.Update(0.01f);
}
}  // namespace

// --- the overlay -----------------------------------------------------------------------------------

TEST_F(LoadingTest, ShowWhileShowingKeepsTheFirstCaption)
{
    LoadingScreen screen;
    EXPECT_TRUE(screen.IsIdle());
    EXPECT_STREQ(screen.GetCaption().GetText(), "");
    screen.Show("First");
    screen.Show("Second");
    EXPECT_STREQ(screen.GetCaption().GetText(), "First");
    // The helper calls Show a third time while the strip is still sliding in, and that caption is
    // dropped as well.
    ShowFully(screen, "Third");
    EXPECT_STREQ(screen.GetCaption().GetText(), "First");
    EXPECT_STREQ(screen.GetPanel()->GetText(), "First") << "the panel shows the caption once it is in";

    // Hide works here because the helper left the overlay in the shown state; earlier in the slide
    // it would be ignored.
    screen.Hide();
    RunToIdle(screen);
    screen.Show("Fourth");
    EXPECT_STREQ(screen.GetCaption().GetText(), "Fourth") << "an idle overlay takes a new caption";
}

TEST_F(LoadingTest, HideBeforeTheOverlayIsFullyShownDoesNothing)
{
    struct Case
    {
        const char* name;
        int32_t state;
        int32_t afterHide;
    };
    // The shown state is the one row where Hide changes anything. In the other five the state
    // after the call equals the state before it.
    const Case cases[] = {
        {"idle", LOADING_IDLE, LOADING_IDLE},
        {"strip sliding in", LOADING_STRIP_IN, LOADING_STRIP_IN},
        {"panel sliding in", LOADING_PANEL_IN, LOADING_PANEL_IN},
        {"shown", LOADING_SHOWN, LOADING_PANEL_OUT},
        {"panel sliding out", LOADING_PANEL_OUT, LOADING_PANEL_OUT},
        {"strip sliding out", LOADING_STRIP_OUT, LOADING_STRIP_OUT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoadingScreen screen;
        // The idle case skips Show, so the loop below ends before its first step.
        if (c.state != LOADING_IDLE)
            screen.Show("caption");
        // The states come in order, so walking on until the wanted one reaches each of them.
        for (int i = 0; i < 100000 && screen.GetState() != c.state; ++i)
        {
            screen.Update(0.01f);
            if (screen.GetState() == LOADING_SHOWN && c.state > LOADING_SHOWN)
            {
                // The overlay does not leave the shown state by itself. For the two later states
                // the hold is used up and Hide called, or the loop would run to its limit without
                // reaching them.
                screen.Update(LOADING_HOLD + 0.01f);
                screen.Hide();
            }
        }
        ASSERT_EQ(screen.GetState(), c.state);
        // No time passes between these readings and the checks below, so Hide may change the state
        // but must not move the panel or the strip.
        const float panelX = screen.GetPanel()->GetX(), stripY = screen.GetSlider()->GetY();
        screen.Hide();
        EXPECT_EQ(screen.GetState(), c.afterHide);
        EXPECT_EQ(screen.GetPanel()->GetX(), panelX);
        EXPECT_EQ(screen.GetSlider()->GetY(), stripY);
    }
}

TEST_F(LoadingTest, TheStripSlidesInThenThePanelAndBothHoldTwoSecondsBeforeSlidingOut)
{
    LoadingScreen screen;
    LoadingSlider& strip = *screen.GetSlider();
    LoadingPanel& panel = *screen.GetPanel();
    // Start positions are given in unscaled units times the screen scale: the strip at -192, the
    // panel at -1024 and -36.
    EXPECT_EQ(strip.GetY(), -128.0f * kY);
    EXPECT_EQ(panel.GetX(), -512.0f * kX);
    EXPECT_EQ(panel.GetY(), -24.0f * kY);
    EXPECT_EQ(panel.GetZ(), 1.0f);

    const float dt = 0.01f;
    screen.Show("caption");
    ASSERT_EQ(screen.GetState(), LOADING_STRIP_IN);
    // A frame time that is not a time forward moves nothing.
    screen.Update(-1.0f);
    // NaN needs its own check: every ordering comparison with it is false, so a guard written as
    // dt <= 0 would let it through and spoil the positions.
    screen.Update(NAN);
    EXPECT_EQ(strip.GetY(), -128.0f * kY);
    // 203 units at 300 a second, then 622 at 400 a second: in frames of a hundredth of a second.
    EXPECT_NEAR(FramesToNextState(screen, dt), 68, 1);
    EXPECT_EQ(screen.GetState(), LOADING_PANEL_IN);
    // Exact, because the last step must stop on the end position and not run past it.
    EXPECT_EQ(strip.GetY(), 75.0f * kY);
    EXPECT_EQ(panel.GetX(), -512.0f * kX) << "the panel waits for the strip";
    // From -512 to 110 is 622 units: 622 / 400 = 1.555 seconds, or 156 frames.
    EXPECT_NEAR(FramesToNextState(screen, dt), 156, 1);
    EXPECT_EQ(screen.GetState(), LOADING_SHOWN);
    EXPECT_EQ(panel.GetX(), 110.0f * kX);
    // The hold is still whole: time spent sliding in does not count against it.
    EXPECT_FLOAT_EQ(screen.GetHoldTime(), 2.0f);

    // Hidden at once, it still holds for the two seconds.
    screen.Hide();
    EXPECT_EQ(screen.GetState(), LOADING_PANEL_OUT);
    // 199 frames are 1.99 seconds, just short of the hold, so the panel must not have moved
    // although the state already says it is on its way out.
    for (int i = 0; i < 199; ++i)
        screen.Update(dt);
    EXPECT_EQ(panel.GetX(), 110.0f * kX);
    // What is left is the end of the hold, a frame or two, and then the same 156 frames back.
    EXPECT_NEAR(FramesToNextState(screen, dt), 2 + 156, 2);
    EXPECT_EQ(screen.GetState(), LOADING_STRIP_OUT);
    EXPECT_EQ(panel.GetX(), -512.0f * kX);
    // The order is reversed on the way out: the strip stays in place until the panel has gone.
    EXPECT_EQ(strip.GetY(), 75.0f * kY);
    EXPECT_NEAR(FramesToNextState(screen, dt), 68, 1);
    EXPECT_TRUE(screen.IsIdle());
    EXPECT_EQ(strip.GetY(), -128.0f * kY);
}

TEST_F(LoadingTest, TheShownOverlayAsksForTheLevelStartTwoSecondsLaterUnlessTheQuickMenuIsOn)
{
    for (bool quickMenu : {false, true})
    {
        SCOPED_TRACE(quickMenu ? "quick menu" : "menus");
        Options().m_bUseQuickMenu = quickMenu;
        // The pass before may have changed both values, so each pass starts again from the front
        // end.
        kzGame::s_iRequestedState = GAMESTATE_UI;
        kzGame::s_iRacePhase = RACEPHASE_FRONT_END;
        LoadingScreen screen;
        screen.Show("caption");
        const float dt = 0.01f;
        for (int i = 0; i < 100000 && screen.GetState() != LOADING_SHOWN; ++i)
            Frame(screen, dt);
        // 190 frames are 1.9 seconds and the next 20 make it 2.1, so the request has to fall
        // between the two checks. Frame is used and not Update alone, because the request comes
        // from the task list.
        for (int i = 0; i < 190; ++i)
            Frame(screen, dt);
        EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI) << "asked too early";
        for (int i = 0; i < 20; ++i)
            Frame(screen, dt);
        EXPECT_EQ(kzGame::s_iRequestedState, quickMenu ? GAMESTATE_UI : GAMESTATE_START_LEVEL);
        EXPECT_EQ(kzGame::s_iRacePhase, quickMenu ? RACEPHASE_FRONT_END : RACEPHASE_RACING);
        // Whatever this pass left in the list must not fire during the next one.
        m_Tasks.RemoveAll();
    }
}

TEST_F(LoadingTest, ShowNowPlacesTheOverlayAtOnceWithoutAskingForAnything)
{
    LoadingScreen screen;
    // Given straight to the panel. A slide hands the panel Show's caption on arrival, but ShowNow
    // skips that, so this text must survive the Show below.
    screen.GetPanel()->SetText("Race name");
    screen.Show("Quick Menu Load");
    screen.ShowNow();
    EXPECT_EQ(screen.GetState(), LOADING_SHOWN);
    EXPECT_EQ(screen.GetPanel()->GetX(), 110.0f * kX);
    EXPECT_EQ(screen.GetSlider()->GetY(), 75.0f * kY);
    EXPECT_STREQ(screen.GetPanel()->GetText(), "Race name") << "the panel keeps the caption it was given";
    // Five seconds, well past the two after which an overlay that slid in asks for the level
    // start.
    for (int i = 0; i < 500; ++i)
        Frame(screen, 0.01f);
    EXPECT_EQ(m_Tasks.Count(), 0);
    EXPECT_EQ(screen.GetState(), LOADING_SHOWN);
}

// --- the panel -------------------------------------------------------------------------------------

TEST_F(LoadingTest, TheProgressLightTurnsBackAtEitherEndOrRunsRoundWhenAnimationsAreOff)
{
    struct Case
    {
        const char* name;
        bool wraps;
        std::vector<int32_t> steps;
        int32_t cell;
        int32_t direction;
    };
    // The light has 47 cells, 0 to 46. Turning back, a full round is 92 steps, 46 up and 46 down,
    // so 95 steps end on cell 3 going up. Starting at 40, eight single steps reach 46 after six
    // and come back to 44. Wrapping, a round is 47 steps, so 50 also end on cell 3, and the
    // direction stays 1.
    const Case cases[] = {
        {"to the last cell", false, {46}, 46, 1},
        {"past the last cell", false, {46, 1}, 45, -1},
        {"one step at a time past it", false, {40, 1, 1, 1, 1, 1, 1, 1, 1}, 44, -1},
        {"back past the first", false, {46, 46, 1}, 1, 1},
        {"a whole round and three", false, {92 + 3}, 3, 1},
        {"nothing for no steps", false, {5, 0, -7}, 5, 1},
        {"wrapping past the last", true, {46, 1}, 0, 1},
        {"wrapping one round and three", true, {47 + 3}, 3, 1},
        {"wrapping many rounds", true, {47 * 1000 + 46}, 46, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The option is the opposite of the case's flag: with animated textures on the light turns
        // back, with them off it wraps.
        Options().m_bAnimTextures = !c.wraps;
        LoadingPanel panel;
        EXPECT_EQ(panel.GetLitCell(), 0);
        for (int32_t n : c.steps)
            panel.StepProgress(n);
        EXPECT_EQ(panel.GetLitCell(), c.cell);
        EXPECT_EQ(panel.GetDirection(), c.direction);
        // The row ending in 0 and -7 is left out: the full brightness is expected after a call
        // that moved the light.
        if (c.steps.back() > 0)
        {
            EXPECT_EQ(panel.GetBrightness(c.cell), 1.0f);
        }
    }
}

TEST_F(LoadingTest, LitCellsFadeAtTwoAndAHalfASecond)
{
    LoadingPanel panel;
    panel.StepProgress(1);
    panel.Update(0.2f);
    // 0.2 seconds at 2.5 a second takes off 0.5.
    EXPECT_NEAR(panel.GetBrightness(1), 0.5f, 1e-6f);
    panel.StepProgress(1);
    EXPECT_EQ(panel.GetBrightness(2), 1.0f);
    panel.Update(0.1f);
    // Each cell fades from its own level: cell 1 goes from 0.5 to 0.25 while cell 2, lit a moment
    // ago, goes from 1 to 0.75.
    EXPECT_NEAR(panel.GetBrightness(1), 0.25f, 1e-6f);
    EXPECT_NEAR(panel.GetBrightness(2), 0.75f, 1e-6f);
    panel.Update(1.0f);
    EXPECT_EQ(panel.GetBrightness(1), 0.0f) << "not below dark";
    EXPECT_EQ(panel.GetBrightness(2), 0.0f);
    // An index just outside either end reads as dark, so callers need no range check of their own.
    EXPECT_EQ(panel.GetBrightness(-1), 0.0f);
    EXPECT_EQ(panel.GetBrightness(LOADING_CELLS), 0.0f);
}

TEST_F(LoadingTest, ThePanelIsTheGameCoresLoadingPanelWhileItExists)
{
    // Starts from a known null, so the checks below see what the panels themselves wrote.
    kzGame::s_pLoadingPanel = nullptr;
    {
        auto first = std::make_unique<LoadingPanel>();
        EXPECT_EQ(kzGame::s_pLoadingPanel, first.get());
        auto second = std::make_unique<LoadingPanel>();
        EXPECT_EQ(kzGame::s_pLoadingPanel, second.get());
        // A panel going away may clear the global only if it still names that panel. Without that
        // test, destroying the older one would cut the newer one off from the level load.
        first.reset();
        EXPECT_EQ(kzGame::s_pLoadingPanel, second.get()) << "an older panel going leaves the newer one";
    }
    EXPECT_EQ(kzGame::s_pLoadingPanel, nullptr);

    pLoadingScreen = new LoadingScreen();
    EXPECT_EQ(kzGame::s_pLoadingPanel, pLoadingScreen->GetPanel());
    // The overlay clears its own global when it is deleted, so TearDown's delete that follows acts
    // on null and not on the same object twice.
    delete pLoadingScreen;
    EXPECT_EQ(pLoadingScreen, nullptr);
    EXPECT_EQ(kzGame::s_pLoadingPanel, nullptr);
}

TEST_F(LoadingTest, TheLevelLoadsCaptionsReachThePanelExceptOnTheSoftwareRenderer)
{
    // Captions can arrive before there is a panel, and here there is no renderer either; the call
    // must simply return.
    kzGame::SetLoadingText("no panel yet");
    LoadingRender render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    LoadingPanel panel;
    kzGame::SetLoadingText("Props");
    EXPECT_STREQ(panel.GetText(), "Props");
    // The same panel and renderer stay in place, so the older caption can survive only because of
    // the software check.
    render.software = true;
    kzGame::SetLoadingText("Zombies");
    EXPECT_STREQ(panel.GetText(), "Props");
}

// --- the loading script ----------------------------------------------------------------------------

TEST_F(LoadingTest, TheScriptShowsTheOverlayOverShutDoorsAndClosesItOnceTheyAreOpen)
{
    LoadingRender render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    // An index that names no race, which gives the panel its "Unknown Race." text.
    kzGame::s_iRaceIndex = -1;
    Task* task = m_Tasks.Add(TASK_LOAD_SCRIPT, SCR_LoadScriptInit, 0.0f, nullptr, 0);
    ASSERT_NE(task, nullptr);
    // The script does its setup in this first update, and not when the task is added.
    m_Tasks.Update(0.05f);
    ASSERT_NE(pLoadingScreen, nullptr);
    ASSERT_NE(pMenuDoors, nullptr);
    EXPECT_TRUE(pMenuDoors->IsClosed());
    // With no front end before it, the script puts its overlay straight into place: the state is
    // shown after one frame, with no slide.
    EXPECT_EQ(pLoadingScreen->GetState(), LOADING_SHOWN);
    EXPECT_STREQ(pLoadingScreen->GetPanel()->GetText(), "Unknown Race.");
    EXPECT_EQ(kzGame::s_pLoadingPanel, pLoadingScreen->GetPanel());
    EXPECT_NE(kzGame::s_pUiCamera, nullptr);
    EXPECT_EQ(TLex::s_ProgressHook, SCR_LoadingTick);

    // The load goes on: each step moves the light by a cell.
    const int32_t lit = pLoadingScreen->GetPanel()->GetLitCell();
    for (int i = 0; i < 3; ++i)
        m_Tasks.Update(0.11f);
    EXPECT_EQ(pLoadingScreen->GetPanel()->GetLitCell(), lit + 3);

    // The load is done: the doors open, the overlay slides out, and a timer draws them meanwhile.
    ASSERT_TRUE(m_Tasks.Remove(task));
    EXPECT_EQ(pMenuDoors->GetState(), MENUDOORS_OPENING);
    EXPECT_EQ(pLoadingScreen->GetState(), LOADING_PANEL_OUT);
    ASSERT_NE(m_Timers.FindByCallback(SCR_LoadingCloser), nullptr);
    // Drops what was cleared during the load, leaving the closer's own clears for the check at the
    // end.
    render.clears.clear();
    int frames = 0;
    // The closer removes its own timer when the doors are open and the overlay is gone. The frame
    // limit turns a closer that never does so into a failure and not a hang.
    while (m_Timers.FindByCallback(SCR_LoadingCloser) != nullptr && frames < 10000)
    {
        m_Timers.Update(0.05f);
        ++frames;
    }
    EXPECT_LT(frames, 10000) << "the closer never finished";
    EXPECT_EQ(pLoadingScreen, nullptr);
    EXPECT_EQ(pMenuDoors, nullptr);
    EXPECT_EQ(kzGame::s_pLoadingPanel, nullptr);
    EXPECT_EQ(kzGame::s_pUiCamera, nullptr);
    // Drawn over the race of the same frame: the race's colour must stay.
    ASSERT_FALSE(render.clears.empty());
    // Flags are bits and 2 is the colour: a clear with 1 passes, while 3 fails because 3 & 2 is 2.
    // The check above makes sure there was at least one clear to look at.
    for (uint32_t flags : render.clears)
        EXPECT_EQ(flags & 2u, 0u) << "a clear of the colour";
}

TEST_F(LoadingTest, TheScriptKeepsTheFrontEndsOverlayAndDoors)
{
    pMenuDoors = new MenuDoors();
    pMenuDoors->Close(true);
    // Both objects exist before the script starts, as they do when a level is begun from the
    // menus.
    pLoadingScreen = new LoadingScreen();
    pLoadingScreen->Show("From the menus");
    MenuDoors* doors = pMenuDoors;
    LoadingScreen* screen = pLoadingScreen;
    Task* task = m_Tasks.Add(TASK_LOAD_SCRIPT, SCR_LoadScriptInit, 0.0f, nullptr, 0);
    m_Tasks.Update(0.05f);
    // Compared by address: the script must take over the objects it finds and not build new ones
    // in their place.
    EXPECT_EQ(pMenuDoors, doors);
    EXPECT_EQ(pLoadingScreen, screen);
    EXPECT_EQ(screen->GetState(), LOADING_STRIP_IN) << "the overlay goes on sliding in";

    // The level loaded before the overlay was fully in: it still slides out, and the doors open.
    ASSERT_TRUE(m_Tasks.Remove(task));
    for (int i = 0; i < 10000 && m_Timers.FindByCallback(SCR_LoadingCloser) != nullptr; ++i)
        m_Timers.Update(0.05f);
    EXPECT_EQ(m_Timers.FindByCallback(SCR_LoadingCloser), nullptr) << "the overlay or the doors stayed";
    EXPECT_EQ(pLoadingScreen, nullptr);
    EXPECT_EQ(pMenuDoors, nullptr);
}

TEST_F(LoadingTest, ACloserRemovedBeforeTheDoorsAreOpenTakesTheDoorsAndTheOverlayWithIt)
{
    Task* task = m_Tasks.Add(TASK_LOAD_SCRIPT, SCR_LoadScriptInit, 0.0f, nullptr, 0);
    m_Tasks.Update(0.05f);
    ASSERT_TRUE(m_Tasks.Remove(task));
    // One short tick leaves the doors partly open, and the two checks below make sure of it;
    // otherwise the closer would have finished by itself and the removal would prove nothing.
    m_Timers.Update(0.05f);
    ASSERT_NE(pMenuDoors, nullptr);
    ASSERT_FALSE(pMenuDoors->IsOpen());
    // As the level's close does.
    EXPECT_TRUE(m_Timers.RemoveByCallback(SCR_LoadingCloser));
    EXPECT_EQ(pLoadingScreen, nullptr);
    EXPECT_EQ(pMenuDoors, nullptr);
    EXPECT_EQ(kzGame::s_pLoadingPanel, nullptr);
    EXPECT_EQ(kzGame::s_pUiCamera, nullptr);
}

TEST_F(LoadingTest, TheScriptClosesAtOnceWhenTheServerQuitsDuringTheLoad)
{
    struct Case
    {
        const char* name;
        bool immediate;  // the flag in the script's data, else the forced call of the closer
    };
    for (const Case& c : {Case{"immediate close", true}, Case{"forced closer", false}})
    {
        SCOPED_TRACE(c.name);
        Task* task = m_Tasks.Add(TASK_LOAD_SCRIPT, SCR_LoadScriptInit, 0.0f, nullptr, 0);
        m_Tasks.Update(0.05f);
        ASSERT_NE(pLoadingScreen, nullptr);
        // Set while the task is alive, since its data is read as it is removed.
        if (c.immediate)
            static_cast<TLoadScriptData*>(task->GetData(0))->bCloseImmediately = 1;
        ASSERT_TRUE(m_Tasks.Remove(task));
        if (!c.immediate)
        {
            Timer* closer = m_Timers.FindByCallback(SCR_LoadingCloser);
            ASSERT_NE(closer, nullptr);
            // Calls the closer directly with the forced message, outside the timer list; the
            // update after it lets the list drop the timer.
            SCR_LoadingCloser(closer, closer->m_pUserData, LOADING_CLOSER_FORCED);
            m_Timers.Update(0.05f);
        }
        // In the immediate case no timer update has run since the task was removed, so everything
        // must already be gone by then.
        EXPECT_EQ(m_Timers.FindByCallback(SCR_LoadingCloser), nullptr);
        EXPECT_EQ(pLoadingScreen, nullptr);
        EXPECT_EQ(pMenuDoors, nullptr);
        EXPECT_EQ(kzGame::s_pUiCamera, nullptr);
    }
}

namespace
{
// Keeps each quad the panel hands the renderer: its corners' extent and its first corner's colour.
class QuadRender : public LoadingRender
{
public:
    struct Quad
    {
        float x0, y0, x1, y1;
        uint32_t colour;
    };
    std::vector<Quad> quads;
    // The function returns void, which the ASSERT checks need, since they leave it with a plain
    // return.
    void DrawPolygons(const void* data, int32_t count) override
    {
        ASSERT_EQ(count, 1);
        // The vertex format fixes the size of a vertex, six words: three for the position, one for
        // the colour and two for the texture coordinates. Hence the step of 6 and the colour at
        // w[3]; another format would make the loop read the wrong words.
        ASSERT_EQ(GetVertexFormat(), uint32_t(VFMT_COUNTED | VFMT_COLOUR | VFMT_UV));
        const uint32_t* w = static_cast<const uint32_t*>(data);
        const uint32_t n = *w++;
        // The extent starts inside out, so the first corner replaces all four limits.
        Quad q{1e9f, 1e9f, -1e9f, -1e9f, 0};
        for (uint32_t i = 0; i < n; ++i, w += 6)
        {
            float x, y;
            std::memcpy(&x, w, 4);
            std::memcpy(&y, w + 1, 4);
            q = Quad{std::min(q.x0, x), std::min(q.y0, y), std::max(q.x1, x), std::max(q.y1, y), i == 0 ? w[3] : q.colour};
        }
        quads.push_back(q);
    }
};
}  // namespace

TEST_F(LoadingTest, ThePanelDrawsItsBackThenARowOfCellsInsideItWithTheLitOneBrightest)
{
    QuadRender render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    LoadingPanel panel;
    panel.StepProgress(10);
    panel.Draw();
    // Quad 0 is the panel's back and cell i is quad i + 1, so the lit cell 10 is quad 11 in the
    // checks below.
    ASSERT_EQ(render.quads.size(), size_t(1 + LOADING_CELLS));
    const QuadRender::Quad& back = render.quads[0];
    // 256 * 2 = 512 across and 91 * 1.5 = 136.5 down.
    EXPECT_FLOAT_EQ(back.x1 - back.x0, 256.0f * kX);
    EXPECT_FLOAT_EQ(back.y1 - back.y0, 91.0f * kY);
    for (int32_t i = 0; i < LOADING_CELLS; ++i)
    {
        SCOPED_TRACE("cell " + std::to_string(i));
        const QuadRender::Quad& cell = render.quads[size_t(1 + i)];
        EXPECT_GE(cell.x0, back.x0);
        EXPECT_LE(cell.x1, back.x1);
        EXPECT_GE(cell.y0, back.y0);
        EXPECT_LE(cell.y1, back.y1);
        if (i > 0)
        {
            // quads[i] is the cell before this one, because the back takes index 0: for cell 1 it
            // is quads[1], cell 0. Its right edge must end before this cell begins.
            EXPECT_GT(cell.x0, render.quads[size_t(i)].x1) << "cells overlap";
        }
        if (i != 10)
        {
            // Compares the red byte alone. Masked in place it keeps its order, so no shift is
            // needed.
            EXPECT_LT(cell.colour & 0xFF0000u, render.quads[11].colour & 0xFF0000u);
        }
    }
    // The panel's bounds stay its own rectangle after the cells are drawn.
    MenuBounds bounds;
    panel.GetBounds(&bounds);
    EXPECT_EQ(bounds.x, 0);
    EXPECT_EQ(bounds.w, int32_t(256.0f * kX));
    // Bounds are whole pixels, so the height of 136.5 is cut to 136.
    EXPECT_EQ(bounds.h, int32_t(91.0f * kY));
}
