// The game core's frame: kzGame::Tick in GAMESTATE_INGAME with every level module absent, no
// renderer, the scripted input back end, and 16 display timers and 16 tasks running. The clock is a
// counter moved on by 1/60 s a frame, so the world takes its fixed sub-steps as in a 60 Hz game.
// Goal: under 20 us a frame (the Time column is the time of one frame).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "library/foundation/tmr.h"
#include "platform/input/InputBackend.h"
#include "platform/input/InputFake.h"

namespace
{
int64_t s_Counter = 0;
int s_Calls = 0;

void TimerWork(Timer*, void*, int32_t value) { s_Calls += value; }
void TaskWork(Task*, void*, int32_t value) { s_Calls += value; }

void BM_GameTickInGame(benchmark::State& state)
{
    InpFakeBackend fake;
    inp_SetBackend(&fake);
    static const tmr_ClockSource clock = {
        [](int64_t* f) {
            *f = 6000000;
            return true;
        },
        [] { return s_Counter; }, [] { return static_cast<uint32_t>(s_Counter / 6000); }};
    tmr_SetClockSource(&clock);
    tmr_Init();
    kzGame::s_pTaskList = new TaskList();
    kzGame::s_pTimerList = new TimerList();
    for (int i = 0; i < 16; ++i)
    {
        kzGame::s_pTimerList->Add(TimerWork, 0.0f, nullptr, 1, false);
        kzGame::s_pTaskList->Add(1000 + i, TaskWork, 0.0f, nullptr, 1);
    }
    kzGame::s_iGameState = GAMESTATE_INGAME;
    kzGame::s_iRequestedState = GAMESTATE_INGAME;
    for (auto _ : state)
    {
        s_Counter += 100000;  // 1/60 s
        kzGame::Tick();
    }
    benchmark::DoNotOptimize(s_Calls);
    delete kzGame::s_pTaskList;
    kzGame::s_pTaskList = nullptr;
    delete kzGame::s_pTimerList;
    kzGame::s_pTimerList = nullptr;
    tmr_SetClockSource(nullptr);
    inp_SetBackend(nullptr);
}
BENCHMARK(BM_GameTickInGame);
}  // namespace
