// What the game keys do in each state: the console's block, Escape's five cases, the far clip's
// limits, the side-view swap, spectating an empty field, and the keys a network game refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Core/game/ReplayViewer.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/THud.h"
#include "Core/tasks/TaskList.h"
#include "Network/NetGame.h"
#include "Network/NetManager.h"
#include "Network/NetPlayer.h"
#include "gamedata/PlayerInfo.h"
#include "rules/Mission.h"
#include "tests/common/QuietNetGame.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/core_keys/KeysFixture.h"

namespace
{
namespace keys_hud
{
constexpr uint8_t H = 35;  // CONTROLS_TOGGLE_HUD
constexpr uint8_t N = 49;  // "Show Driver Names"
}  // namespace keys_hud

// Runs each of the six keys twice, first with the console closed and then open. The closed run
// matters as much as the open one: it proves that the key does something in this setup, so silence
// with the console open is not just a key without effect.
TEST_F(KeysTest, AnOpenConsoleBlocksEveryKeyEscapeToo)
{
    struct Case
    {
        const char* what;
        uint8_t key;
    };
    const Case cases[] = {
        {"Escape", keys::ESCAPE}, {"Pause", keys::P},         {"far clip down", keys::MINUS},
        {"side view", keys::F4},  {"spectate", keys::M},      {"Toggle Replay", keys::PAD_ENTER},
    };
    THudMessages messages(nullptr, 640, 480);
    ScopedGlobal useMessages(g_pHudMessages, &messages);
    for (bool open : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.what << (open ? " with the console open" : " with it closed"));
            Enter(GAMESTATE_INGAME);
            // These starting values leave each key something to change: 300 is far from both far
            // clip limits, the camera is not in a side view, and opponent 3 is being followed.
            Options().m_fFarClipDistance = 300.0f;
            kzGame::s_pPlayerCamera->m_nMode = CAMERA_CHASE_TRY;
            kzGame::s_iSpectatedOpponent = 3;
            // Toggle only flips the console, so it is called only when the present state differs
            // from the wanted one.
            if (g_pConsole->IsOpen() != open)
                g_pConsole->Toggle();
            ASSERT_EQ(g_pConsole->IsOpen(), open);
            Press(c.key);
            // One flag covers the effects of all six keys. The race phase is included because
            // Escape does not change the requested state at once in a race; it first moves the
            // phase to its ending.
            const bool moved = kzGame::s_iRequestedState != GAMESTATE_INGAME || kzGame::s_iRacePhase != RACEPHASE_RACING ||
                               Options().m_fFarClipDistance != 300.0f ||
                               kzGame::s_pPlayerCamera->m_nMode != CAMERA_CHASE_TRY ||
                               kzGame::s_iSpectatedOpponent != 3;
            EXPECT_EQ(moved, !open) << "each key acts when the console is closed, none while it is open";
            if (g_pConsole->IsOpen())
                g_pConsole->Toggle();
            // Drops the tasks a key has started, such as Escape's fade, so they cannot run on into
            // the next case.
            kzGame::s_pTaskList->RemoveAll();
        }
}

// Checks Escape at two moments, right after the press and after a second of tasks. Leaving a race
// goes through a fade, so the requested state is still GAMESTATE_INGAME at first and becomes
// GAMESTATE_INGAME_UI later, while the score sheet asks for GAMESTATE_UI_START immediately.
TEST_F(KeysTest, EscapeEndsLeavesOrSkipsByState)
{
    struct Case
    {
        const char* what;
        int32_t state;
        int32_t phase;
        bool freeDrive;
        bool countdown;
        bool radar3D;
        int32_t requestedAtOnce;
        int32_t requestedAfterFade;  // after a second of tasks
        // Stays 0 except when a free drive is abandoned, which sets 10 along with the request for
        // the front end.
        int32_t frontEndScreen;
        int tallySkips;
    };
    const Case cases[] = {
        {"a race: the in-game menu", GAMESTATE_INGAME, RACEPHASE_RACING, false, false, false, GAMESTATE_INGAME,
         GAMESTATE_INGAME_UI, 0, 0},
        {"a free drive abandons", GAMESTATE_INGAME, RACEPHASE_RACING, true, false, false, GAMESTATE_INGAME,
         GAMESTATE_UI_START, 10, 0},
        {"a free drive's countdown abandons too", GAMESTATE_INGAME, RACEPHASE_RACING, true, true, false,
         GAMESTATE_INGAME, GAMESTATE_UI_START, 10, 0},
        {"the radar's 3D view keeps the race", GAMESTATE_INGAME, RACEPHASE_RACING, false, false, true,
         GAMESTATE_INGAME, GAMESTATE_INGAME, 0, 0},
        {"the score sheet: the front end at once", GAMESTATE_INGAME_SCORESHEET, RACEPHASE_RACING, false, false, false,
         GAMESTATE_UI_START, GAMESTATE_UI_START, 0, 0},
        {"the bonus screen: the tallies hurry", GAMESTATE_MISSION_BONUS_SCREEN, RACEPHASE_RACING, false, false, false,
         GAMESTATE_MISSION_BONUS_SCREEN, GAMESTATE_MISSION_BONUS_SCREEN, 0, 1},
        {"no race phase: nothing", GAMESTATE_INGAME, RACEPHASE_NONE, false, false, false, GAMESTATE_INGAME,
         GAMESTATE_INGAME, 0, 0},
        {"the front end after a free drive: nothing", GAMESTATE_UI, RACEPHASE_FRONT_END, true, false, false,
         GAMESTATE_UI, GAMESTATE_UI, 0, 0},
    };
    THudMessages messages(nullptr, 640, 480);
    ScopedGlobal useMessages(g_pHudMessages, &messages);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The messages object is shared by all the cases, so the switch is cleared here; otherwise
        // the bonus screen's 1 would carry over into the cases after it.
        messages.SetTallyFastSwitch(false);
        Enter(c.state, c.phase);
        kzGame::s_bFreeDriving = c.freeDrive ? 1 : 0;
        kzGame::s_bRaceStartCountdown = c.countdown ? 1 : 0;
        kzGame::s_bRadar3D = c.radar3D ? 1 : 0;
        // Cleared for the same reason: a 10 left by one free drive would hide a later case that
        // failed to set it, or spoil one that expects 0.
        kzGame::s_iFrontEndScreen = 0;
        kzGame::s_bLevelLoaded = c.state != GAMESTATE_UI ? 1 : 0;
        Press(keys::ESCAPE);
        EXPECT_EQ(kzGame::s_iRequestedState, c.requestedAtOnce);
        // Runs the task lists for one second, long enough for the fade to finish and make its
        // request.
        RunLists(1.0f);
        EXPECT_EQ(kzGame::s_iRequestedState, c.requestedAfterFade);
        EXPECT_EQ(kzGame::s_iFrontEndScreen, c.frontEndScreen);
        EXPECT_EQ(messages.GetTallyFastSwitch() ? 1 : 0, c.tallySkips) << "the tallies' fast switch";
        kzGame::s_pTaskList->RemoveAll();
    }
}

// Escape in a cut-scene: the race mission's own cut-scene is skipped by the mission, once it has
// no result; the race's opening fly-by is left to its task.
TEST_F(KeysTest, EscapeSkipsTheMissionsCutsceneWhileItRuns)
{
    struct Case
    {
        const char* what;
        int32_t state;
        bool mission;
        bool cutscene;  // the mission runs a cut-scene of its own
        int32_t result;
        bool skipped;
    };
    // The skip needs three things together: a race mission, a cut-scene run by that mission, and a
    // result still at 0. Each of the last three cases takes one of them away.
    const Case cases[] = {
        {"the mission's cut-scene", GAMESTATE_INGAME_CUTSCENE, true, true, 0, true},
        {"a cut-scene the mission does not run", GAMESTATE_INGAME_CUTSCENE, true, false, 0, false},
        {"a mission with its result", GAMESTATE_INGAME_CUTSCENE, true, true, 2, false},
        {"no race mission", GAMESTATE_INGAME_CUTSCENE, false, false, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new log for each case, so the count below is that case's own message and not a running
        // total.
        TempLog log;
        // The mission exists even in the case without a race mission, where only the global
        // pointer is null, so its skip flag can still be read afterwards. It is declared before
        // the scoped pointer and therefore outlives it.
        Mission mission(TString(""), 0);
        mission.m_bCutscene = c.cutscene ? 1 : 0;
        mission.m_nResult = c.result;
        ScopedGlobal<Mission*> useMission(kzGame::s_pMission, c.mission ? &mission : nullptr);
        Enter(c.state, RACEPHASE_RACING);
        Press(keys::ESCAPE);
        EXPECT_EQ(mission.m_bSkipCutscene, c.skipped ? 1 : 0);
        EXPECT_EQ(log.Count("Escape pressed : Aborting Cutscene\n"), c.skipped ? 1 : 0);
        EXPECT_EQ(kzGame::s_iRequestedState, c.state) << "no state change";
        kzGame::s_pTaskList->RemoveAll();
    }
}

// The limit is tested before the step and the result is not clamped. From 60 one press down gives
// 10, below the limit of 50, and the next press does nothing; from 1490 one press up gives 1540
// and stays there. Starting exactly on 50 or 1500, the key has no effect.
TEST_F(KeysTest, TheFarClipStepsByFiftyInsideItsLimits)
{
    struct Case
    {
        float start;
        uint8_t key;
        float afterOne;
        float afterTwo;
    };
    const Case cases[] = {
        {60.0f, keys::MINUS, 10.0f, 10.0f},
        {1490.0f, keys::EQUALS, 1540.0f, 1540.0f},
        {300.0f, keys::MINUS, 250.0f, 200.0f},
        {50.0f, keys::MINUS, 50.0f, 50.0f},
        {1500.0f, keys::EQUALS, 1500.0f, 1500.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << (c.key == keys::MINUS ? " down" : " up"));
        Enter(GAMESTATE_INGAME);
        Options().m_fFarClipDistance = c.start;
        Press(c.key);
        EXPECT_FLOAT_EQ(Options().m_fFarClipDistance, c.afterOne);
        Press(c.key);
        EXPECT_FLOAT_EQ(Options().m_fFarClipDistance, c.afterTwo);
    }
}

TEST_F(KeysTest, TheSideViewKeySwapsSidesAndAHeldKeyActsOnce)
{
    Enter(GAMESTATE_INGAME);
    // The first press goes from the camera mode Enter leaves to the left side view, and each later
    // one swaps to the other side.
    const int32_t expected[] = {CAMERA_CHASE_LEFT, CAMERA_CHASE_RIGHT, CAMERA_CHASE_LEFT, CAMERA_CHASE_RIGHT};
    for (int32_t mode : expected)
    {
        Press(keys::F4);
        EXPECT_EQ(kzGame::s_pPlayerCamera->m_nMode, mode);
    }
    // Held over three frames: one press.
    m_Input.SetKey(keys::F4, true);
    for (int i = 0; i < 3; ++i)
        kzGame::ProcessGameKeys(0.02f);
    m_Input.SetKey(keys::F4, false);
    kzGame::ProcessGameKeys(0.02f);
    EXPECT_EQ(kzGame::s_pPlayerCamera->m_nMode, CAMERA_CHASE_LEFT);
}

// All three cases end with index -1 and the HUD switched on. What differs is the camera: starting
// from -1 its mode is left alone, while starting from 0 or 4 it falls to 0.
TEST_F(KeysTest, SpectatingAnEmptyFieldComesBackToTheCarOnlyFromAnIndexOtherThanZero)
{
    struct Case
    {
        int32_t indexBefore;
        bool backToCar;
    };
    // The camera following the (absent) local car again shows as its mode falling to 0.
    const Case cases[] = {{-1, false}, {0, true}, {4, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "from index " << c.indexBefore);
        Enter(GAMESTATE_INGAME);
        // A mode other than 0 is needed beforehand, or the fall to 0 could not be seen.
        kzGame::s_pPlayerCamera->m_nMode = CAMERA_CHASE_TRY;
        kzGame::s_iSpectatedOpponent = c.indexBefore;
        // Turned off first, so that the 1 expected below must come from the key press.
        kzGame::s_Enables.bHud = 0;
        Press(keys::M);
        EXPECT_EQ(kzGame::s_iSpectatedOpponent, -1);
        EXPECT_EQ(kzGame::s_Enables.bHud, 1);
        EXPECT_EQ(kzGame::s_pPlayerCamera->m_nMode == 0, c.backToCar);
    }
}

// A refused key is expected to leave the requested state equal to the one the case started in.
// Both keys work as toggles: P goes between the race and the pause, and the keypad's Enter between
// the race and the replay, but not from the pause to the replay.
TEST_F(KeysTest, PauseAndToggleReplayAskOnlyInASinglePlayerRaceOutsideTheCountdown)
{
    struct Case
    {
        const char* what;
        int32_t state;
        uint8_t key;
        bool network;
        bool countdown;
        int32_t requested;
    };
    const Case cases[] = {
        {"pause", GAMESTATE_INGAME, keys::P, false, false, GAMESTATE_INGAME_PAUSED},
        {"unpause", GAMESTATE_INGAME_PAUSED, keys::P, false, false, GAMESTATE_INGAME},
        {"replay", GAMESTATE_INGAME, keys::PAD_ENTER, false, false, GAMESTATE_REPLAY},
        {"back from the replay", GAMESTATE_REPLAY, keys::PAD_ENTER, false, false, GAMESTATE_INGAME},
        {"network pause", GAMESTATE_INGAME, keys::P, true, false, GAMESTATE_INGAME},
        {"network replay", GAMESTATE_INGAME, keys::PAD_ENTER, true, false, GAMESTATE_INGAME},
        {"pause in the countdown", GAMESTATE_INGAME, keys::P, false, true, GAMESTATE_INGAME},
        {"replay in the countdown", GAMESTATE_INGAME, keys::PAD_ENTER, false, true, GAMESTATE_INGAME},
        {"the pause keeps the replay key from acting", GAMESTATE_INGAME_PAUSED, keys::PAD_ENTER, false, false,
         GAMESTATE_INGAME_PAUSED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Enter(c.state);
        kzGame::s_bNetworkGame = c.network ? 1 : 0;
        kzGame::s_bRaceStartCountdown = c.countdown ? 1 : 0;
        Press(c.key);
        EXPECT_EQ(kzGame::s_iRequestedState, c.requested);
    }
}

// The first press of Space moves the view to the free camera, starting from the player camera's
// position, and hides the viewer's pointer; the second returns to the player camera and shows the
// pointer again.
TEST_F(KeysTest, TheReplayFreeCameraTakesThePlayerCameraPoseAndGivesItBack)
{
    TFrame freeCamera;
    // The global points at a local object, so it must be cleared before the test returns.
    kzGame::s_pFreeCamera = &freeCamera;
    // Space takes the free camera in the viewer's manual mode.
    ReplayViewer viewer;
    viewer.SetCameraMode(REPLAY_CAMERA_MANUAL, false);
    ScopedGlobal<ReplayViewer*> viewerGlobal(kzGame::s_pReplayViewer, &viewer);
    Enter(GAMESTATE_REPLAY);
    kzGame::s_pCurrentCamera = kzGame::s_pPlayerCamera;
    // Three different coordinates, so that a mixed-up axis shows: y is checked in the free camera
    // and z in the remembered position.
    kzGame::s_pPlayerCamera->m_position = Vec3{3.0f, 4.0f, 5.0f};
    Press(57);  // Space
    EXPECT_EQ(kzGame::s_pCurrentCamera, &freeCamera);
    EXPECT_EQ(kzGame::s_bReplayFreeCamera, 1);
    EXPECT_FLOAT_EQ(freeCamera.m_position.y, 4.0f);
    EXPECT_FLOAT_EQ(kzGame::s_FreeCameraPrevious.z, 5.0f);
    EXPECT_FALSE(viewer.IsPointerShown());
    Press(57);
    EXPECT_EQ(kzGame::s_pCurrentCamera, kzGame::s_pPlayerCamera);
    EXPECT_EQ(kzGame::s_bReplayFreeCamera, 0);
    EXPECT_TRUE(viewer.IsPointerShown());
    kzGame::s_pFreeCamera = nullptr;
    kzGame::s_bReplayFreeCamera = 0;
}

// UpdateFreeCamera either accepts the new position and remembers it, or puts the camera back at
// the remembered one. A small margin around the world is allowed: 0.05 from the origin is kept,
// while 5 is sent back to 0. In the third case a drop of 9 returns the camera to x = 0.02 and y =
// 0.
TEST_F(KeysTest, TheFreeCameraGoesBackWhenItLeavesTheWorld)
{
    // With no collision meshes the world is the point at the origin.
    struct Case
    {
        Vec3 previous;
        Vec3 now;
        // Serves for both the camera and the remembered position, which agree after the update
        // whether the move was kept or undone.
        Vec3 expected;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, {0.05f, 0.0f, 0.0f}, {0.05f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{0.02f, 0.0f, 0.0f}, {0.0f, -9.0f, 0.0f}, {0.02f, 0.0f, 0.0f}},
    };
    TFrame freeCamera;
    for (const Case& c : cases)
    {
        kzGame::s_pFreeCamera = &freeCamera;
        kzGame::s_FreeCameraPrevious = c.previous;
        freeCamera.m_position = c.now;
        kzGame::UpdateFreeCamera();
        EXPECT_FLOAT_EQ(freeCamera.m_position.x, c.expected.x);
        EXPECT_FLOAT_EQ(freeCamera.m_position.y, c.expected.y);
        EXPECT_FLOAT_EQ(kzGame::s_FreeCameraPrevious.x, c.expected.x) << "the remembered position follows";
    }
    kzGame::s_pFreeCamera = nullptr;
}
}  // namespace

namespace
{
// A network mode whose score sheet may be left as a case says, counting the times it is left.
class SheetMode : public QuietNetGame
{
public:
    void ExitScoreSheet() override { ++exits; }
    bool CanExitScoreSheet() override { return canExit; }
    bool canExit = true;
    int exits = 0;
};

// The key resets the camera distances to 12 and the extra height to 0 only while all the debug
// switches are off; a single one being on, first or later in the list, is enough to withhold the
// reset.
TEST_F(KeysTest, TheCameraResetKeyBelongsToTheEditorsWhileADebugSwitchIsOn)
{
    constexpr uint8_t HOME = 199;  // "Movable object place"
    for (int debug : {-1, 0, 7})
    {
        SCOPED_TRACE(testing::Message() << "debug switch " << debug);
        // Sets the whole list on each round, so the switch from the round before is turned off
        // again. With -1 no index matches and all of them end up off.
        for (int i = 0; i < kzGame::DEBUG_SWITCH_COUNT; ++i)
            kzGame::SetDebugSwitch(i, uint8_t(i == debug ? 1 : 0));
        Enter(GAMESTATE_INGAME);
        TCamera& camera = *kzGame::s_pPlayerCamera;
        // None of these values equals what the reset would give, so both outcomes can be told
        // apart.
        camera.m_BaseDistance = 20.0f;
        camera.m_FollowDistance = 25.0f;
        camera.m_ExtraHeight = 3.0f;
        Press(HOME);
        const bool reset = debug < 0;
        EXPECT_FLOAT_EQ(camera.m_BaseDistance, reset ? 12.0f : 20.0f);
        EXPECT_FLOAT_EQ(camera.m_FollowDistance, reset ? 12.0f : 25.0f);
        EXPECT_FLOAT_EQ(camera.m_ExtraHeight, reset ? 0.0f : 3.0f);
    }
    // The switches outlast the test, and one left on would withhold the reset key from later
    // tests.
    for (int i = 0; i < kzGame::DEBUG_SWITCH_COUNT; ++i)
        kzGame::SetDebugSwitch(i, 0);
}

// Leaving the sheet and being marked ready are separate results. Space at 2 s does both; if the
// mode refuses to leave, the player is still marked; and after 10 s without a key the player is
// marked but the sheet is not left. Without a dedicated session Space leaves the sheet but marks
// nobody.
TEST_F(KeysTest, TheScoreSheetsSpaceWaitsThenMarksTheLocalPlayerReady)
{
    struct Case
    {
        const char* what;
        float stateTime;
        bool press;
        bool canExit;
        bool dedicatedSession;
        int exits;
        bool markedReady;
    };
    const Case cases[] = {
        {"Space too early", 1.0f, true, true, true, 0, false},
        {"Space after 1.5 s", 2.0f, true, true, true, 1, true},
        {"Space the mode refuses still counts", 2.0f, true, false, true, 0, true},
        {"no key before 10 s", 5.0f, false, true, true, 0, false},
        {"no key after 10 s", 10.5f, false, true, true, 0, true},
        {"a server that plays: nobody confirms", 10.5f, true, true, false, 1, false},
    };
    SheetMode mode;
    ScopedGlobal<NetGame*> useMode(kzGame::s_pNetGame, &mode);
    NetManager* manager = NetManager::CreateInstance();
    PlayerInfo local;
    // Allocated here and deleted at the end of the test, where the pointer is also cleared so that
    // local is not destroyed holding a stale address.
    local.m_pNetPlayer = new NetPlayer(2, &local, false);
    ScopedGlobal<PlayerInfo*> useLocal(kzGame::s_pLocalPlayer, &local);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mode.canExit = c.canExit;
        mode.exits = 0;
        manager->m_bDedicatedServer = c.dedicatedSession ? 1 : 0;
        // One network player serves all the cases, so its state returns to 0 here; otherwise the
        // mark from an earlier case would pass for a new one.
        local.m_pNetPlayer->m_nState = 0;
        Enter(GAMESTATE_INGAME_SCORESHEET);
        // The waits are measured against this value, so setting it directly places a case on
        // either side of 1.5 s or 10 s without running frames for that long.
        kzGame::s_fStateTime = c.stateTime;
        if (c.press)
        {
            m_Input.SetKey(57, true);
            kzGame::ProcessGameKeys(0.02f);
            m_Input.SetKey(57, false);
        }
        else
            kzGame::ProcessGameKeys(0.02f);
        EXPECT_EQ(mode.exits, c.exits);
        EXPECT_EQ(local.m_pNetPlayer->m_nState, c.markedReady ? 1 : 0);
        // One more frame with Space up lets the release be seen, so that the next case's Space
        // counts as a new press.
        kzGame::ProcessGameKeys(0.02f);
    }
    delete local.m_pNetPlayer;
    local.m_pNetPlayer = nullptr;
    NetManager::DestroyInstance();
}
}  // namespace

namespace
{
// Goes through Tick instead of calling ProcessGameKeys directly, which shows that the frame itself
// reads the keys and respects the console. The race phase is the sign: it stays at racing with the
// console open and moves to ending with it closed.
TEST_F(KeysTest, TheTickReadsTheKeysUnlessTheConsoleIsOpen)
{
    for (bool open : {true, false})
    {
        SCOPED_TRACE(open ? "console open" : "console closed");
        Enter(GAMESTATE_INGAME);
        if (g_pConsole->IsOpen() != open)
            g_pConsole->Toggle();
        m_Input.SetKey(keys::ESCAPE, true);
        kzGame::Tick();
        m_Input.SetKey(keys::ESCAPE, false);
        // The second tick sees the key released, so a press does not linger into the next round.
        kzGame::Tick();
        EXPECT_EQ(kzGame::s_iRacePhase, open ? RACEPHASE_RACING : RACEPHASE_ENDING);
        if (g_pConsole->IsOpen())
            g_pConsole->Toggle();
        kzGame::s_pTaskList->RemoveAll();
    }
}
// The display's keys reach the level's display; without one they are taken and do nothing.
TEST_F(KeysTest, TheDisplaysKeysReachTheLevelsDisplay)
{
    // Given no new value, since the test only needs the HUD's visibility flag put back afterwards;
    // the presses below change it.
    ScopedGlobal keepVisible(kzGame::s_bHudVisible);
    THud hud(nullptr, 640, 480);
    ScopedGlobal useHud(g_pHud, &hud);
    Enter(GAMESTATE_INGAME);
    // The rows form one sequence on a single display, so their order matters. Driver names go on
    // and off again with the mode still at 2, then the HUD key steps the mode through 0, 1 and
    // back to 2. The visibility flag is 0 only in mode 0.
    const struct
    {
        uint8_t key;
        uint8_t driverNames;
        int32_t mode;
    } presses[] = {
        {keys_hud::N, 1, 2},
        {keys_hud::N, 0, 2},
        {keys_hud::H, 0, 0},
        {keys_hud::H, 0, 1},
        {keys_hud::H, 0, 2},
    };
    for (const auto& p : presses)
    {
        Press(p.key);
        EXPECT_EQ(hud.m_bDriverNames, p.driverNames) << int(p.key);
        EXPECT_EQ(hud.GetMode(), p.mode) << int(p.key);
        EXPECT_EQ(kzGame::s_bHudVisible, p.mode != 0 ? 1 : 0) << int(p.key);
    }
    {
        // The display is taken away for this block only. The object itself lives on, so the checks
        // after the block can confirm that its mode is still 2 and its driver names are still off.
        ScopedGlobal noHud(g_pHud, static_cast<THud*>(nullptr));
        Press(keys_hud::H);
        Press(keys_hud::N);
    }
    EXPECT_EQ(hud.GetMode(), 2) << "pressed without a display: nothing toggled";
    EXPECT_EQ(hud.m_bDriverNames, 0);
}
}  // namespace
