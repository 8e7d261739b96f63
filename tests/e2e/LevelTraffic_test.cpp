// Race 3 with its traffic, the game itself headless on the fixed step: the idle player's car stands
// between the east road's two lanes facing the light, the eight drones drive their lanes, queue at red
// and go at green, the light runs its phases, and the shot at 20 s shows them; the recording played
// back both ways puts every drone where it was recorded.
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

struct DroneSample
{
    double t;
    int n, active, loose;
    float speed, lateral;
    int leader;
    float gap;
};

class LevelTrafficTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 33 s: the light's first 28 s of phases and a red after them, one line a second.
        m_Run = RunChild(GamePath(),
                         {"-fixedStep", "0.04", "-frames", "820", "-seed", "1", "-raceIndex", "3", "-replayCheck",
                          "-inputScript", std::string(BKN_E2E_DATA_DIR) + "/level_traffic.txt"},
                         GameRunOptions(m_User.Path(), 800.0));
        std::smatch m;
        const std::regex drone(
            R"(drone: t=(\S+) n=(\d+) active=(\d) loose=(\d) speed=(\S+) lateral=(\S+) leader=(-?\d+) gap=(\S+))");
        const std::regex light(R"(light: t=(\S+) phase=(\d+))");
        const std::regex objects(R"(level-objects: .*drones=(\d+).*)");
        const std::regex check(
            R"(replay-check: module=drone records=(\d+) created=(\d+) removed=(\d+) max_err=(\S+) mismatches=(\d+))");
        for (const std::string& line : OutputLines(m_Run.out))
        {
            if (std::regex_match(line, m, drone))
                m_Drones.push_back({std::stod(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stof(m[5]),
                                    std::stof(m[6]), std::stoi(m[7]), std::stof(m[8])});
            else if (std::regex_match(line, m, light))
                m_Phases.emplace_back(std::stod(m[1]), std::stoi(m[2]));
            else if (std::regex_match(line, m, objects))
                m_LevelDrones = std::stoi(m[1]);
            else if (std::regex_match(line, m, check))
            {
                m_CheckRecords = std::stoi(m[1]);
                m_CheckError = std::stod(m[4]);
                m_CheckMismatches = std::stoi(m[5]);
            }
        }
    }

    int PhaseAt(double t) const
    {
        for (const auto& [when, phase] : m_Phases)
            if (std::fabs(when - t) < 0.05)
                return phase;
        return -1;
    }

    TempDir m_User{"level_traffic"};
    ChildResult m_Run;
    std::vector<DroneSample> m_Drones;
    std::vector<std::pair<double, int>> m_Phases;
    int m_LevelDrones = -1;
    int m_CheckRecords = -1;
    double m_CheckError = 1.0;
    int m_CheckMismatches = -1;
};

TEST_F(LevelTrafficTest, TheTrafficKeepsItsLanesQueuesAtRedAndTheLightRunsItsPhases)
{
    ASSERT_TRUE(m_Run.Exited(0)) << m_Run.Describe();
    EXPECT_EQ(m_LevelDrones, 8) << m_Run.out;
    std::set<int> numbers;
    for (const DroneSample& s : m_Drones)
        numbers.insert(s.n);
    EXPECT_EQ(numbers.size(), 8u) << m_Run.out;

    // The light: all red for 10 s, the north lane's green for 4, the south lane's for 4, red again.
    ASSERT_GE(m_Phases.size(), 30u) << m_Run.out;
    std::vector<std::pair<int, int>> runs;  // phase, seconds
    for (const auto& [t, phase] : m_Phases)
    {
        if (runs.empty() || runs.back().first != phase)
            runs.emplace_back(phase, 1);
        else
            ++runs.back().second;
    }
    ASSERT_GE(runs.size(), 4u);
    const int expected[4][2] = {{0, 10}, {1, 4}, {2, 4}, {0, 10}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(runs[i].first, expected[i][0]) << "run " << i;
        if (i + 1 < runs.size() && i > 0)
        {
            EXPECT_NEAR(runs[i].second, expected[i][1], 1) << "run " << i;
        }
    }
    EXPECT_NEAR(runs[0].second, 10, 1);

    bool queued = false, stoppedAtRed = false, moved = false;
    float worstLateral = 0.0f;
    for (const DroneSample& s : m_Drones)
    {
        if (!s.loose)
            worstLateral = std::fmax(worstLateral, std::fabs(s.lateral));
        if (s.speed > 5.0f)
            moved = true;
        if (s.active && s.speed < 0.5f && s.leader >= 0 && std::fabs(s.gap) <= 1.5f)
            queued = true;
        if (s.active && s.speed < 0.5f && s.leader < 0 && PhaseAt(s.t) == 0)
            stoppedAtRed = true;
    }
    EXPECT_LE(worstLateral, 0.05f);
    EXPECT_TRUE(moved) << "the traffic drives";
    EXPECT_TRUE(queued) << "a drone waits behind another";
    EXPECT_TRUE(stoppedAtRed) << "the first drone of a queue stands at the red light";

    // Played back both ways, every drone stands where it was recorded.
    EXPECT_GT(m_CheckRecords, 0) << m_Run.out;
    EXPECT_LE(m_CheckError, 1e-3);
    EXPECT_EQ(m_CheckMismatches, 0);

    // The shot at 20 s: the van ahead on the north lane, the oncoming taxi queued on the south lane.
    ExpectMatchesReference(m_User.Path() + "/ScreenShots/SH0000.BMP", "level_objects_traffic.bmp", "level_objects_traffic",
                           kRaceShotTolerance);
}
}  // namespace
