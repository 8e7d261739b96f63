#pragma once
// The game core's globals put back to their start values around each test, on a clock the test
// moves by hand, with a level of the real track and a recording module, and the system's sleeper a
// fake that only records.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Core/app/CommandLine.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "frontend/menu/MenuManager.h"
#include "gamedata/TrackInfo.h"
#include "library/foundation/tmr.h"
#include "platform/fake/SysFake.h"
#include "tests/common/LevelModules.h"
#include "tests/common/ScopedGlobal.h"

struct TGameCoreFakes
{
    // The recording module of the test level: its loads, unloads, the track folders it was loaded in,
    // and whether its load fails.
    int levelLoads = 0;
    int levelUnloads = 0;
    std::vector<std::string> levelFolders;
    bool levelLoadFails = false;
};

inline TGameCoreFakes* g_pFakes = nullptr;
inline int64_t g_FakeCounter = 0;

// The recording module of the test level.
inline bool RecordLevelLoad()
{
    ++g_pFakes->levelLoads;
    g_pFakes->levelFolders.push_back(
        kzGame::s_pTrack != nullptr ? std::string("assets\\tracks\\") + kzGame::s_pTrack->m_Id.c_str() : std::string());
    return !g_pFakes->levelLoadFails;
}

inline bool RecordLevelUnload()
{
    ++g_pFakes->levelUnloads;
    return true;
}

// The level as the state machine's tests see it: the real track with its folder searched, then the
// recording module.
inline std::array<kzGame::TLevelModule, 3> TestLevelModules()
{
    return {RealLevelModule("track"), RealLevelModule("level folder"),
            kzGame::TLevelModule{"recording", RecordLevelLoad, RecordLevelUnload}};
}

class GameCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_pFakes = &m_Fakes;
        g_FakeCounter = 0;
        static const tmr_ClockSource clock = {
            [](int64_t* f) {
                *f = 1000000;
                return true;
            },
            [] { return g_FakeCounter; }, [] { return static_cast<uint32_t>(g_FakeCounter / 1000); }};
        tmr_SetClockSource(&clock);
        tmr_Init();
        g_fFrameTime = 0.0f;
        ResetGlobals();
        kzGame::s_pTaskList = new TaskList();
        kzGame::s_pTimerList = new TimerList();
    }
    void TearDown() override
    {
        // A level the test left loaded goes while its modules are still the test's.
        if (kzGame::s_bLevelLoaded)
            kzGame::CloseLevel();
        UiClose();
        delete kzGame::s_pTaskList;
        kzGame::s_pTaskList = nullptr;
        delete kzGame::s_pTimerList;
        kzGame::s_pTimerList = nullptr;
        ResetGlobals();
        tmr_SetClockSource(nullptr);
        tmr_Init();
        g_pFakes = nullptr;
    }
    static void ResetGlobals()
    {
        using namespace kzGame;
        s_iGameState = GAMESTATE_NONE;
        s_iRequestedState = GAMESTATE_STARTUP;
        s_iPreviousState = GAMESTATE_STARTUP;
        s_bFreeDriving = 0;
        s_iRaceIndex = 0;
        s_Enables = TGameEnables{};
        s_iRunning = 1;
        s_bQuit = 0;
        s_bNetworkGame = 0;
        s_bConsoleMode = 0;
        s_fFrameTime = s_fStateTime = s_fLevelTime = s_fFrameCounter = 0.0f;
        s_fTimeScale = 1.0f;
        s_bClampFrameTime = 1;
        s_bClampOnce = 0;
        s_fWorldRemainder = 0.0f;
        s_bWorldStepped = 0;
        s_iRacePhase = RACEPHASE_NONE;
        s_bRaceEnding = 0;
        s_iFrontEndScreen = 0;
        s_bLetterboxActive = 0;
        s_bFirstInGame = 1;
    }
    // The clock back at 0, so that a frame's length is exact.
    static void RestartClock()
    {
        g_FakeCounter = 0;
        tmr_Init();
        g_fFrameTime = 0.0f;
    }
    // One frame of the given length on the test's clock.
    static void Frame(double seconds)
    {
        g_FakeCounter += static_cast<int64_t>(seconds * 1000000.0 + 0.5);
        kzGame::Tick();
    }
    // The task list and the timer list stepped as the tick and the render step them, for seconds.
    static void RunLists(float seconds, float step = 0.02f)
    {
        for (float t = 0.0f; t < seconds - step * 0.5f; t += step)
        {
            kzGame::s_pTaskList->Update(step);
            kzGame::s_pTimerList->Update(step);
        }
    }
    static void EnterState(int32_t state)
    {
        kzGame::s_iGameState = state;
        kzGame::s_iRequestedState = state;
    }

    TGameCoreFakes m_Fakes;
    ScopedGlobal<TAppSwitches> m_UseSwitches{g_AppSwitches, TAppSwitches{}};
    std::array<kzGame::TLevelModule, 3> m_LevelModules = TestLevelModules();
    ScopedGlobal<std::span<const kzGame::TLevelModule>> m_UseLevelModules{kzGame::s_LevelModules,
                                                                  std::span<const kzGame::TLevelModule>(m_LevelModules)};
    // The console mode's frame limit sleeps here.
    SysFakeSleeper m_Sleeper;
    ScopedGlobal<SysSleeper*> m_UseSleeper{g_pSysSleeper, &m_Sleeper};
};
