#pragma once
// The game core's globals put back to their start values around each test, on a clock the test
// moves by hand, with the level's stand-in counting and the system's sleeper a fake that only records.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Core/app/CommandLine.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "frontend/MenuManager.h"
#include "library/foundation/tmr.h"
#include "platform/fake/SysFake.h"
#include "tests/common/ScopedGlobal.h"

struct TGameCoreFakes
{
    int levelLoads = 0;
    int levelCloses = 0;
};

inline TGameCoreFakes* g_pFakes = nullptr;
inline int64_t g_FakeCounter = 0;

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
        m_SavedSwitches = g_AppSwitches;
        g_AppSwitches = TAppSwitches{};
        ResetGlobals();
        kzGame::s_pTaskList = new TaskList();
        kzGame::s_pTimerList = new TimerList();
        kzGame::s_Modules.loadLevel = [](const char*) {
            ++g_pFakes->levelLoads;
            return true;
        };
        kzGame::s_Modules.closeLevel = [] { ++g_pFakes->levelCloses; };
    }
    void TearDown() override
    {
        UiClose();
        delete kzGame::s_pTaskList;
        kzGame::s_pTaskList = nullptr;
        delete kzGame::s_pTimerList;
        kzGame::s_pTimerList = nullptr;
        ResetGlobals();
        g_AppSwitches = m_SavedSwitches;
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
        s_Modules = TGameModules{};
        s_Enables = TGameEnables{};
        s_pfnRaceMessageTimer = nullptr;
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
    TAppSwitches m_SavedSwitches;
    // The console mode's frame limit sleeps here.
    SysFakeSleeper m_Sleeper;
    ScopedGlobal<SysSleeper*> m_UseSleeper{g_pSysSleeper, &m_Sleeper};
};
