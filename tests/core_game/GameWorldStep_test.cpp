// The world step moves the level's opponents beside the local car: the roster's fixed step in every
// sub-step, its interpolated update once a frame with the fraction left over, and the opponents'
// position lines once a second of the world.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "ai/TAIOpponent.h"
#include "gamedata/RaceRoster.h"
#include "library/car/CarGameValues.h"
#include "library/dynamics/TRigidBody.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/gamedata/DemoOpponent.h"
#include "tests/vehicles/VehicleWorldFixture.h"

namespace
{
// What the opponents were given, in call order: an update as the opponent's letter, a simulate as
// the same letter in capitals.
struct StepLog
{
    std::string calls;
    std::vector<float> steps;
    std::vector<float> fractions;
    std::vector<float> clocks;  // the opponents' clock each simulate saw
};
StepLog g_Steps;

class SteppedOpponent : public DemoOpponent
{
public:
    explicit SteppedOpponent(char tag) : DemoOpponent(true, false), m_Tag(tag) {}
    void Update(float dt) override
    {
        g_Steps.calls += m_Tag;
        g_Steps.steps.push_back(dt);
    }
    void Simulate(float, float f, float) override
    {
        g_Steps.calls += char(std::toupper(static_cast<unsigned char>(m_Tag)));
        g_Steps.fractions.push_back(f);
        g_Steps.clocks.push_back(TAIOpponent::s_Clock);
    }

private:
    char m_Tag;
};

class WorldStepTest : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        VehicleWorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        g_Steps = StepLog{};
        m_pRoster = std::make_unique<RaceRoster>();
        m_UseRoster = std::make_unique<ScopedGlobal<RaceRoster*>>(kzGame::s_pRaceRoster, m_pRoster.get());
        kzGame::s_fWorldRemainder = 0.0f;
        kzGame::s_bClampFrameTime = 1;
    }
    void TearDown() override
    {
        m_UseRoster.reset();
        m_pRoster.reset();
        kzGame::s_fWorldRemainder = 0.0f;
        VehicleWorldFixture::TearDown();
    }
    // Two opponents, a and b, in this list order; the roster owns them.
    void AddTwo()
    {
        g_RosterOpponents.Append(new SteppedOpponent('a'));
        g_RosterOpponents.Append(new SteppedOpponent('b'));
    }

    std::unique_ptr<RaceRoster> m_pRoster;
    std::unique_ptr<ScopedGlobal<RaceRoster*>> m_UseRoster;
    ScopedGlobal<uint8_t> m_Loaded{kzGame::s_bLevelLoaded, 1};
    ScopedGlobal<float> m_KeepRemainder{kzGame::s_fWorldRemainder};
    ScopedGlobal<uint8_t> m_KeepClamp{kzGame::s_bClampFrameTime};
    ScopedGlobal<TPtrList*> m_KeepOpponentList{TAIOpponent::s_pOpponentList};
    ScopedGlobal<float> m_KeepClock{TAIOpponent::s_Clock, 0.0f};
    ScopedGlobal<TOpponentShared*> m_KeepShared{TAIOpponent::s_pShared};
};
}  // namespace

TEST_F(WorldStepTest, EverySubStepStepsTheOpponentsAndEachFrameUpdatesThemOnce)
{
    AddTwo();
    struct Case
    {
        double frame;
        const char* calls;  // this frame's, after a remainder of 0
        int subSteps;
    } cases[] = {
        {0.01, "AB", 0},
        {0.1, "ababAB", 2},
        {0.13, "abababAB", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frame);
        g_Steps = StepLog{};
        kzGame::s_fWorldRemainder = 0.0f;
        TAIOpponent::s_Clock = 0.0f;
        kzGame::StepWorld(float(c.frame));
        EXPECT_EQ(g_Steps.calls, c.calls);
        ASSERT_EQ(g_Steps.steps.size(), size_t(2 * c.subSteps));
        for (float step : g_Steps.steps)
            EXPECT_EQ(step, kzGame::WORLD_STEP);
        // The update gets the fraction of a sub-step not yet simulated, and the clock moves after it.
        const float fraction = kzGame::s_fWorldRemainder * 25.0f;
        ASSERT_EQ(g_Steps.fractions.size(), 2u);
        for (float f : g_Steps.fractions)
            EXPECT_FLOAT_EQ(f, fraction);
        EXPECT_EQ(g_Steps.clocks, (std::vector<float>{0.0f, 0.0f}));
        EXPECT_FLOAT_EQ(TAIOpponent::s_Clock, float(c.frame));
    }
}

TEST_F(WorldStepTest, WithoutARosterTheWorldStillSteps)
{
    AddTwo();
    m_UseRoster.reset();
    kzGame::s_pRaceRoster = nullptr;
    kzGame::StepWorld(0.1f);
    EXPECT_EQ(g_Steps.calls, "");
    EXPECT_NEAR(kzGame::s_fWorldRemainder, 0.02f, 1e-5f);
}

TEST_F(WorldStepTest, EachSecondOfTheWorldEveryOpponentPrintsItsLine)
{
    AddTwo();
    TAIOpponent* a = RaceRoster::GetOpponent(0);
    TAIOpponent* b = RaceRoster::GetOpponent(1);
    a->m_Number = 1;
    b->m_Number = 2;
    b->m_iObjective = OBJECTIVE_COMPLETE_RACE;
    b->m_bWarping = 1;

    // Of 25 sub-steps, a second of the world, exactly one prints: each opponent's line, in list order,
    // at the world time of the drive line, where the step left its body, its speed in km/h, and no
    // route to be off.
    auto line = [](int n, const TRigidBody& body, int objective, int warp) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "opponent: t=%.1f n=%d x=%.2f z=%.2f speed=%.1f lateral=0.00 objective=%d warp=%d\n",
                      double(g_CarGameValues.fGameTime), n, double(body.m_pose.pos.x), double(body.m_pose.pos.z),
                      double(body.m_velocity.Length() * 3.6f), objective, warp);
        return std::string(text);
    };
    int printed = 0;
    for (int i = 0; i < 25; ++i)
    {
        testing::internal::CaptureStdout();
        kzGame::StepWorld(kzGame::WORLD_STEP * 1.001f);
        const std::string out = testing::internal::GetCapturedStdout();
        if (out.find("opponent: t=") == std::string::npos)
            continue;
        ++printed;
        const std::string lineA = line(1, *a->GetBody(), a->GetObjective(), 0);
        const std::string lineB = line(2, *b->GetBody(), OBJECTIVE_COMPLETE_RACE, 1);
        EXPECT_NE(out.find(lineA), std::string::npos) << lineA << out;
        EXPECT_NE(out.find(lineB), std::string::npos) << lineB << out;
        EXPECT_LT(out.find(lineA), out.find(lineB)) << "in list order";
    }
    EXPECT_EQ(printed, 1);
}

// The route-search queue the opponents share is the roster's: its deletion at level close frees the
// table and its searches once, after the opponents that used it, and leaves none behind.
TEST_F(WorldStepTest, LevelCloseFreesTheSharedSearchTableOnce)
{
    AddTwo();
    auto* shared = new TOpponentShared();
    shared->m_iSearchCount = 2;
    shared->m_pSearches = new TRouteSearchEntry[2];
    TAIOpponent::s_pShared = shared;

    m_UseRoster.reset();
    m_pRoster.reset();
    EXPECT_EQ(TAIOpponent::s_pShared, nullptr);
    EXPECT_EQ(g_RosterOpponents.Count(), 0);

    // A second roster's close finds nothing to free (the sanitizer tells a second free).
    RaceRoster again;
    again.Clear();
    EXPECT_EQ(TAIOpponent::s_pShared, nullptr);
}
