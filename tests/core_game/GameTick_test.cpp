#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/hud/THud.h"
#include "Network/NetGame.h"
#include "Network/NetManager.h"
#include "gamedata/RaceInfo.h"
#include "library/car/CarGameValues.h"
#include "library/dynamics/TDynamics.h"
#include "library/sound/SoundMessages.h"
#include "rules/Mission.h"
#include "tests/common/QuietNetGame.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/core_game/GameCoreFixture.h"

namespace
{
// In a loaded level without objects. The level's display, a real one without a renderer: its update
// remembers the frame time and runs the power-up selector's timer down by it, which tells the time
// the tick's updates gave it. The dynamics world's clock tells the world's sub-steps, and the sound
// passes' timers, set far off, the time the sound processing was given. The level's race is a
// record of the test's.
class TickTest : public GameCoreTest
{
protected:
    static constexpr float SELECTOR_START = 4.0f;
    static constexpr float SOUND_TIMERS = 16.0f;
    void SetUp() override
    {
        GameCoreTest::SetUp();
        m_Hud.m_fPowerupSelectorTimer = SELECTOR_START;
        TDynamics::Init(nullptr, 0.0f);
    }
    void TearDown() override
    {
        TDynamics::Shutdown();
        GameCoreTest::TearDown();
    }
    // The frame time of the display's last update; 0 before any.
    float LastHudStep() const { return m_Hud.GetLastFrameTime(); }
    // The time of every update so far, added up.
    float HudTime() const { return SELECTOR_START - m_Hud.m_fPowerupSelectorTimer; }
    // The world's sub-steps so far.
    static int SubSteps() { return int(std::lround(TDynamics::GetTime() / kzGame::WORLD_STEP)); }
    // The world's clock after n sub-steps of exactly one world step each.
    static float ClockAfter(int n)
    {
        float clock = 0.0f;
        for (int i = 0; i < n; ++i)
            clock += kzGame::WORLD_STEP;
        return clock;
    }
    // The time the sound processing was given so far; the 2D and the 3D pass get the same.
    static float SoundTime()
    {
        const TSoundTickTimers& timers = Sound_TickTimers();
        EXPECT_EQ(timers.timer2D, timers.timer3D);
        return SOUND_TIMERS - timers.timer2D;
    }
    // The time one frame of the given length gave the sound processing.
    static float SoundOfAFrame(double seconds)
    {
        const float before = SoundTime();
        Frame(seconds);
        return SoundTime() - before;
    }

    THud m_Hud{nullptr, 640, 480};
    ScopedGlobal<THud*> m_UseHud{g_pHud, &m_Hud};
    RaceInfo m_Race;
    ScopedGlobal<RaceInfo*> m_UseRace{kzGame::s_pRace, &m_Race};
    ScopedGlobal<uint8_t> m_Loaded{kzGame::s_bLevelLoaded, 1};
    // The world step sets the car's game clock.
    ScopedGlobal<TCarGameValues> m_KeepCarValues{g_CarGameValues};
    ScopedGlobal<TSoundTickTimers> m_SoundTimers{Sound_TickTimers(), TSoundTickTimers{SOUND_TIMERS, SOUND_TIMERS}};
};

TEST_F(TickTest, ALongFrameWithTheClampOnAdvancesTheLevelByTheClampAndTheWorldByAtMostTwoSubSteps)
{
    EnterState(GAMESTATE_INGAME);
    Frame(0.5);
    EXPECT_NEAR(kzGame::s_fLevelTime, 0.08f, 1e-5f);
    EXPECT_GE(SubSteps(), 1);
    EXPECT_LE(SubSteps(), 2);
    // The state time is not clamped.
    EXPECT_NEAR(kzGame::s_fStateTime, 0.5f, 1e-5f);
}

TEST_F(TickTest, WithTheClampOffNothingIsDropped)
{
    EnterState(GAMESTATE_INGAME);
    kzGame::s_bClampFrameTime = 0;
    Frame(0.5);
    EXPECT_EQ(SubSteps(), 12);
    EXPECT_NEAR(kzGame::s_fWorldRemainder, 0.02f, 1e-4f);
    EXPECT_EQ(TDynamics::GetTime(), ClockAfter(12)) << "every sub-step exactly one world step";
}

TEST_F(TickTest, TheClampOnceFlagLimitsOneFrameAndClearsItself)
{
    EnterState(GAMESTATE_INGAME);
    kzGame::s_bClampFrameTime = 0;
    kzGame::s_bClampOnce = 1;
    Frame(0.5);
    EXPECT_NEAR(kzGame::s_fLevelTime, 0.08f, 1e-5f);
    EXPECT_EQ(kzGame::s_bClampOnce, 0);
    Frame(0.5);
    EXPECT_NEAR(kzGame::s_fLevelTime, 0.58f, 1e-4f);
}

TEST_F(TickTest, ARemainderOfExactlyOneSubStepWaitsForTheNextFrame)
{
    kzGame::StepWorld(kzGame::WORLD_STEP);
    EXPECT_EQ(SubSteps(), 0);
    EXPECT_EQ(kzGame::s_bWorldStepped, 1);
    kzGame::StepWorld(0.001f);
    EXPECT_EQ(SubSteps(), 1);
    EXPECT_EQ(TDynamics::GetTime(), kzGame::WORLD_STEP);
    EXPECT_NEAR(kzGame::s_fWorldRemainder, 0.001f, 1e-6f);
}

TEST_F(TickTest, ABacklogOverTheLimitIsDroppedOnlyWithTheClampOn)
{
    kzGame::s_fWorldRemainder = 0.3f;
    kzGame::StepWorld(0.0f);
    EXPECT_EQ(SubSteps(), 1);
    EXPECT_EQ(kzGame::s_fWorldRemainder, 0.0f);
}

struct ConsoleCase
{
    int32_t state;
    double frameSeconds;
    std::vector<uint32_t> sleeps;
};

TEST_F(TickTest, ConsoleModeHoldsEveryStateToTenMillisecondsAFrame)
{
    const ConsoleCase cases[] = {
        {GAMESTATE_INGAME, 0.003, {7}},
        {GAMESTATE_INGAME, 0.012, {}},
        {GAMESTATE_INGAME_SCORESHEET, 0.003, {7}},
        {GAMESTATE_STARTUP, 0.003, {7}},
        {GAMESTATE_INGAME, 0.010, {}},
    };
    for (const ConsoleCase& c : cases)
    {
        m_Sleeper.ClearRecords();
        RestartClock();
        kzGame::s_bConsoleMode = 1;
        EnterState(c.state);
        Frame(c.frameSeconds);
        EXPECT_EQ(m_Sleeper.Sleeps(), c.sleeps) << "state " << c.state << ", frame " << c.frameSeconds;
    }
    m_Sleeper.ClearRecords();
    kzGame::s_bConsoleMode = 0;
    Frame(0.003);
    EXPECT_TRUE(m_Sleeper.Sleeps().empty()) << "only console mode sleeps";
}

TEST_F(TickTest, MissionBonusScreensSlowTheWorldButNotTheHudOrTheSound)
{
    m_Race.m_bMission = true;
    EnterState(GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT);
    Frame(0.02);
    EXPECT_NEAR(kzGame::s_fTimeScale, 0.95f, 1e-6f);
    EXPECT_NEAR(kzGame::s_fLevelTime, 0.02f * 0.95f, 1e-6f);
    EXPECT_NEAR(HudTime(), 0.02f, 1e-5f) << "one update";
    EXPECT_NEAR(LastHudStep(), 0.02f, 1e-5f);
    EXPECT_NEAR(SoundTime(), 0.02f, 1e-5f) << "one processing";

    for (int i = 0; i < 199; ++i)
        Frame(0.02);
    const float lastSound = SoundOfAFrame(0.02);
    EXPECT_NEAR(kzGame::s_fTimeScale, 0.01f, 1e-6f);
    EXPECT_NEAR(LastHudStep(), 0.02f, 1e-4f);
    EXPECT_NEAR(lastSound, 0.02f, 1e-4f);
    const float before = kzGame::s_fLevelTime;
    Frame(0.02);
    EXPECT_NEAR(kzGame::s_fLevelTime - before, 0.0002f, 1e-5f);
}

TEST_F(TickTest, BonusScreensOfAnOrdinaryRaceRunAtFullSpeed)
{
    m_Race.m_bMission = false;
    kzGame::s_fTimeScale = 0.5f;
    EnterState(GAMESTATE_MISSION_BONUS_SCREEN);
    Frame(0.02);
    EXPECT_EQ(kzGame::s_fTimeScale, 1.0f);
    EXPECT_NEAR(kzGame::s_fLevelTime, 0.02f, 1e-5f);
}

TEST_F(TickTest, ARequestMadeDuringAFrameIsPendingAtOnceButTheFrameEndsInTheOldState)
{
    // A task of the frame asks, before the in-game work.
    static bool pendingInside = false;
    pendingInside = false;
    kzGame::s_pTaskList->Add(
        900,
        [](Task* task, void*, int32_t) {
            kzGame::RequestGameState(GAMESTATE_EXIT);
            pendingInside = kzGame::IsStateChangePending();
            task->m_bDone = 1;
        },
        0.0f, nullptr, 0);
    EnterState(GAMESTATE_INGAME);
    kzGame::s_bClampFrameTime = 0;
    Frame(0.1);
    EXPECT_TRUE(pendingInside);
    EXPECT_EQ(SubSteps(), 2) << "the world step goes on after the request";
    EXPECT_GT(LastHudStep(), 0.0f) << "the in-game work after the world step still ran";
    EXPECT_NEAR(HudTime(), LastHudStep(), 1e-5f) << "once";
    EXPECT_EQ(kzGame::GetGameState(), GAMESTATE_INGAME);
    EXPECT_TRUE(kzGame::IsStateChangePending());
    EXPECT_EQ(kzGame::s_fFrameCounter, 1.0f);
}

TEST_F(TickTest, TheThrottlesDroppedFlagLastsUntilTheNextTick)
{
    net_bDroppedByThrottle = 1;
    Frame(0.04);
    EXPECT_EQ(net_bDroppedByThrottle, 0);
}

TEST_F(TickTest, SwitchesTurnTheirStepsOff)
{
    EnterState(GAMESTATE_INGAME);
    kzGame::s_Enables.bWorld = 0;
    kzGame::s_Enables.bHud = 0;
    kzGame::s_Enables.bSound = 0;
    Frame(0.1);
    EXPECT_EQ(SubSteps(), 0);
    EXPECT_EQ(HudTime(), 0.0f);
    EXPECT_EQ(SoundTime(), 0.0f);
    EXPECT_GT(kzGame::s_fLevelTime, 0.0f);
}

// The in-game work runs the level script under the missions switch, and the race mission of a mission
// race under the race-end switch outside network games: each counts its updates in variable 0.
TEST_F(TickTest, TheMissionsRunUnderTheirSwitches)
{
    struct Case
    {
        const char* name;
        uint8_t missions;
        uint8_t raceEnd;
        uint8_t network;
        bool missionRace;
        int levelScriptRuns;
        int raceMissionRuns;
    };
    const Case cases[] = {
        {"a mission race", 1, 1, 0, true, 1, 1},
        {"a race without a mission", 1, 1, 0, false, 1, 0},
        {"the missions switch off", 0, 1, 0, true, 0, 1},
        {"the race-end switch off", 1, 0, 0, true, 1, 0},
        {"a network game", 1, 1, 1, true, 1, 0},
    };
    const char* const counter = "@l SET_VAR 0 VARARRAYPLUS 0 1 WAITVBL GOTO l";
    const TBuffer text(counter, int32_t(std::strlen(counter)));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mission levelScript(TString(""), 1);
        Mission raceMission(TString(""), 0);
        levelScript.m_pLex = new TLex(text);
        raceMission.m_pLex = new TLex(text);
        ScopedGlobal<Mission*> useLevelScript(kzGame::s_pLevelScript, &levelScript);
        ScopedGlobal<Mission*> useRaceMission(kzGame::s_pMission, &raceMission);
        ScopedGlobal<TGameEnables> keepEnables(kzGame::s_Enables);
        ScopedGlobal<uint8_t> network(kzGame::s_bNetworkGame, c.network);
        kzGame::s_Enables.bMissions = c.missions;
        kzGame::s_Enables.bRaceEnd = c.raceEnd;
        m_Race.m_bMission = c.missionRace;
        m_Race.m_fCountdown = 100.0f;
        EnterState(GAMESTATE_INGAME);
        Frame(0.02);
        EXPECT_EQ(levelScript.m_fVarArray[0], float(c.levelScriptRuns));
        EXPECT_EQ(raceMission.m_fVarArray[0], float(c.raceMissionRuns));
    }
    m_Race.m_bMission = false;
}

// A network mode that remembers the volumes of each checkpoint test it is asked for.
class CheckpointMode : public QuietNetGame
{
public:
    void UpdateCheckpoints(SpecialVolume* volumes) override { asked.push_back(volumes); }
    std::vector<SpecialVolume*> asked;
};

// A network game's checkpoints are its mode's, under the checkpoints switch, once a frame.
TEST_F(TickTest, ANetworkGameAsksItsModeForTheCheckpoints)
{
    // Never looked into: the mode only passes it on.
    alignas(8) unsigned char volumesStandIn[8] = {};
    SpecialVolume* volumes = reinterpret_cast<SpecialVolume*>(volumesStandIn);
    struct Case
    {
        const char* name;
        uint8_t checkpoints;
        bool withVolumes;
        size_t asked;
    };
    const Case cases[] = {
        {"the level's volumes", 1, true, 1},
        {"the switch off", 0, true, 0},
        {"a level without checkpoints", 1, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CheckpointMode mode;
        ScopedGlobal<NetGame*> useMode(kzGame::s_pNetGame, &mode);
        ScopedGlobal<uint8_t> network(kzGame::s_bNetworkGame, 1);
        ScopedGlobal<SpecialVolume*> useVolumes(kzGame::s_pCheckpointVolumes, c.withVolumes ? volumes : nullptr);
        ScopedGlobal<TGameEnables> keepEnables(kzGame::s_Enables);
        kzGame::s_Enables.bCheckpoints = c.checkpoints;
        EnterState(GAMESTATE_INGAME);
        Frame(0.02);
        ASSERT_EQ(mode.asked.size(), c.asked);
        if (c.asked > 0)
            EXPECT_EQ(mode.asked[0], volumes);
    }
}

TEST_F(TickTest, OutsideTheInGameStatesTheLevelStandsStill)
{
    for (int32_t state : std::initializer_list<int32_t>{GAMESTATE_UI, GAMESTATE_STARTUP, GAMESTATE_FMV, GAMESTATE_END_LEVEL, 18, 40})
    {
        EnterState(state);
        Frame(0.1);
    }
    EXPECT_EQ(kzGame::s_fLevelTime, 0.0f);
    EXPECT_EQ(SubSteps(), 0);
    EXPECT_EQ(kzGame::s_fFrameCounter, 6.0f);
}
}  // namespace
