#include <gtest/gtest.h>

#include "Core/hud/THud.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/core_game/GameCoreFixture.h"

namespace
{
// With the level's display, a real one without a renderer: its update remembers the frame time and
// runs the power-up selector's timer down by it, which tells the time the tick's updates gave it.
class TickTest : public GameCoreTest
{
protected:
    static constexpr float SELECTOR_START = 4.0f;
    void SetUp() override
    {
        GameCoreTest::SetUp();
        m_Hud.m_fPowerupSelectorTimer = SELECTOR_START;
    }
    // The frame time of the display's last update; 0 before any.
    float LastHudStep() const { return m_Hud.GetLastFrameTime(); }
    // The time of every update so far, added up.
    float HudTime() const { return SELECTOR_START - m_Hud.m_fPowerupSelectorTimer; }

    THud m_Hud{nullptr, 640, 480};
    ScopedGlobal<THud*> m_UseHud{g_pHud, &m_Hud};
};

TEST_F(TickTest, ALongFrameWithTheClampOnAdvancesTheLevelByTheClampAndTheWorldByAtMostTwoSubSteps)
{
    EnterState(GAMESTATE_INGAME);
    Frame(0.5);
    EXPECT_NEAR(kzGame::s_fLevelTime, 0.08f, 1e-5f);
    EXPECT_GE(m_Fakes.worldSubSteps, 1);
    EXPECT_LE(m_Fakes.worldSubSteps, 2);
    // The state time is not clamped.
    EXPECT_NEAR(kzGame::s_fStateTime, 0.5f, 1e-5f);
}

TEST_F(TickTest, WithTheClampOffNothingIsDropped)
{
    EnterState(GAMESTATE_INGAME);
    kzGame::s_bClampFrameTime = 0;
    Frame(0.5);
    EXPECT_EQ(m_Fakes.worldSubSteps, 12);
    EXPECT_NEAR(kzGame::s_fWorldRemainder, 0.02f, 1e-4f);
    for (float step : m_Fakes.subStepLengths)
        EXPECT_EQ(step, kzGame::WORLD_STEP);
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
    EXPECT_EQ(m_Fakes.worldSubSteps, 0);
    EXPECT_EQ(kzGame::s_bWorldStepped, 1);
    kzGame::StepWorld(0.001f);
    EXPECT_EQ(m_Fakes.worldSubSteps, 1);
    EXPECT_NEAR(kzGame::s_fWorldRemainder, 0.001f, 1e-6f);
}

TEST_F(TickTest, ABacklogOverTheLimitIsDroppedOnlyWithTheClampOn)
{
    kzGame::s_fWorldRemainder = 0.3f;
    kzGame::StepWorld(0.0f);
    EXPECT_EQ(m_Fakes.worldSubSteps, 1);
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
        m_Fakes.sleeps.clear();
        RestartClock();
        kzGame::s_bConsoleMode = 1;
        EnterState(c.state);
        Frame(c.frameSeconds);
        EXPECT_EQ(m_Fakes.sleeps, c.sleeps) << "state " << c.state << ", frame " << c.frameSeconds;
    }
    m_Fakes.sleeps.clear();
    kzGame::s_bConsoleMode = 0;
    Frame(0.003);
    EXPECT_TRUE(m_Fakes.sleeps.empty()) << "only console mode sleeps";
}

TEST_F(TickTest, MissionBonusScreensSlowTheWorldButNotTheHudOrTheSound)
{
    m_Fakes.missionRace = true;
    EnterState(GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT);
    Frame(0.02);
    EXPECT_NEAR(kzGame::s_fTimeScale, 0.95f, 1e-6f);
    EXPECT_NEAR(kzGame::s_fLevelTime, 0.02f * 0.95f, 1e-6f);
    EXPECT_NEAR(HudTime(), 0.02f, 1e-5f) << "one update";
    EXPECT_NEAR(LastHudStep(), 0.02f, 1e-5f);
    ASSERT_EQ(m_Fakes.soundSteps.size(), 1u);
    EXPECT_NEAR(m_Fakes.soundSteps[0], 0.02f, 1e-5f);

    for (int i = 0; i < 200; ++i)
        Frame(0.02);
    EXPECT_NEAR(kzGame::s_fTimeScale, 0.01f, 1e-6f);
    EXPECT_NEAR(LastHudStep(), 0.02f, 1e-4f);
    EXPECT_NEAR(m_Fakes.soundSteps.back(), 0.02f, 1e-4f);
    const float before = kzGame::s_fLevelTime;
    Frame(0.02);
    EXPECT_NEAR(kzGame::s_fLevelTime - before, 0.0002f, 1e-5f);
}

TEST_F(TickTest, BonusScreensOfAnOrdinaryRaceRunAtFullSpeed)
{
    m_Fakes.missionRace = false;
    kzGame::s_fTimeScale = 0.5f;
    EnterState(GAMESTATE_MISSION_BONUS_SCREEN);
    Frame(0.02);
    EXPECT_EQ(kzGame::s_fTimeScale, 1.0f);
    EXPECT_NEAR(kzGame::s_fLevelTime, 0.02f, 1e-5f);
}

TEST_F(TickTest, ARequestMadeDuringAFrameIsPendingAtOnceButTheFrameEndsInTheOldState)
{
    static bool pendingInside = false;
    pendingInside = false;
    m_Fakes.onFirstSubStep = [] {
        kzGame::RequestGameState(GAMESTATE_EXIT);
        pendingInside = kzGame::IsStateChangePending();
    };
    EnterState(GAMESTATE_INGAME);
    kzGame::s_bClampFrameTime = 0;
    Frame(0.1);
    EXPECT_TRUE(pendingInside);
    EXPECT_EQ(m_Fakes.worldSubSteps, 2) << "the world step goes on after the request";
    EXPECT_GT(LastHudStep(), 0.0f) << "the in-game work after the world step still ran";
    EXPECT_NEAR(HudTime(), LastHudStep(), 1e-5f) << "once";
    EXPECT_EQ(kzGame::GetGameState(), GAMESTATE_INGAME);
    EXPECT_TRUE(kzGame::IsStateChangePending());
    EXPECT_EQ(kzGame::s_fFrameCounter, 1.0f);
}

TEST_F(TickTest, SwitchesTurnTheirStepsOff)
{
    EnterState(GAMESTATE_INGAME);
    kzGame::s_Enables.bWorld = 0;
    kzGame::s_Enables.bHud = 0;
    kzGame::s_Enables.bSound = 0;
    Frame(0.1);
    EXPECT_EQ(m_Fakes.worldSubSteps, 0);
    EXPECT_EQ(HudTime(), 0.0f);
    EXPECT_TRUE(m_Fakes.soundSteps.empty());
    EXPECT_GT(kzGame::s_fLevelTime, 0.0f);
}

TEST_F(TickTest, OutsideTheInGameStatesTheLevelStandsStill)
{
    for (int32_t state : std::initializer_list<int32_t>{GAMESTATE_UI, GAMESTATE_STARTUP, GAMESTATE_FMV, GAMESTATE_END_LEVEL, 18, 40})
    {
        EnterState(state);
        Frame(0.1);
    }
    EXPECT_EQ(kzGame::s_fLevelTime, 0.0f);
    EXPECT_EQ(m_Fakes.worldSubSteps, 0);
    EXPECT_EQ(kzGame::s_fFrameCounter, 6.0f);
}
}  // namespace
