// The block race with its three computer opponents, the game itself headless on the fixed step: the
// player stays on the grid while the field waits through the count, drives the race line through
// the checkpoints of the first lap and finishes ahead of the idle player. The race is run in a small
// window, where it costs less than half; the grid's picture is taken on the first start's screen in
// a run of its own that ends soon after it (the two runs are the same to that frame).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/render/image/ImageDib.h"
#include "tests/e2e/E2ETestUtil.h"
#include "tools/demogen/DemoDatabase.h"

namespace
{
using namespace e2e;

// The grid's three slots of the block race, (x, z).
constexpr float kSlots[3][2] = {{39.0f, -9.0f}, {33.0f, -8.0f}, {36.0f, -5.0f}};
// The fixed steps the runs are made on: the race's is two of the world's steps, the longest frame
// the level takes whole, so that the run draws half the frames it would on the world's own step
// (the field's laps differ from those by a second or two, and hold to everything checked here); the
// shot's run has the frames of 30 a second its reference picture was drawn on. A count's one-second
// wait ends on a frame boundary.
constexpr double kFrame = 0.08;
constexpr const char* kRaceStep = "0.08";
constexpr const char* kShotStep = "0.0333333";

struct Sample
{
    double t;
    float x, z, lateral;
    int objective;
};

struct Checkpoint
{
    double t;
    int checkpoint, lap;
};

struct Place
{
    int place, n, laps, checkpoints;
};

class OpponentsRaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(m_User));
        // The idle player's clock runs out some 165 s into the level, at frame 2060 or so: the run
        // ends 5 s after, in the race's end (what follows is nobody's concern here).
        m_Run = RunRace(m_User, 2125, kRaceStep);
        Parse(m_Run.out);
    }

    // The block race from the first frame, the player idle, for `frames` frames.
    static ChildResult RunRace(const TempDir& user, int frames, const char* step)
    {
        // The field's driving on its own: the block's crowd, which the cars would run into on the
        // crossing and the corners, stays home.
        user.Write("assets/Options.txt", std::string("OPTIONS M_PEDSON 0 END\n"));
        const ChildOptions options = GameRunOptions(user.Path(), 800.0);
        return RunChild(GamePath(),
                        {"-fixedStep", step, "-frames", std::to_string(frames), "-seed", "1", "-raceIndex", std::to_string(DEMO_BLOCK_RACE_INDEX),
                         "-aiNoWarp", "-inputScript", std::string(BKN_E2E_DATA_DIR) + "/opponents_race.txt"},
                        options);
    }

    void Parse(const std::string& out)
    {
        std::smatch m;
        const std::regex grid(R"(opponent: n=(-?\d+) car="[^"]*" grid x=(\S+) z=(\S+))");
        const std::regex sample(
            R"(opponent: t=(\S+) n=(-?\d+) x=(\S+) z=(\S+) speed=\S+ lateral=(\S+) objective=(-?\d+) warp=\d)");
        const std::regex checkpoint(R"(opponent-checkpoint: t=(\S+) n=(-?\d+) checkpoint=(\d+) lap=(\d+))");
        const std::regex count(R"(countdown: (\S+) t=(\S+))");
        const std::regex place(R"(race-order: place=(\d+) n=(-?\d+) laps=(\d+) checkpoints=(\d+) t=\S+)");
        for (const std::string& line : OutputLines(out))
        {
            if (std::regex_match(line, m, grid))
                m_Grid[std::stoi(m[1])] = {std::stof(m[2]), std::stof(m[3])};
            else if (std::regex_match(line, m, sample))
                m_Samples[std::stoi(m[2])].push_back(
                    {std::stod(m[1]), std::stof(m[3]), std::stof(m[4]), std::stof(m[5]), std::stoi(m[6])});
            else if (std::regex_match(line, m, checkpoint))
                m_Checkpoints[std::stoi(m[2])].push_back({std::stod(m[1]), std::stoi(m[3]), std::stoi(m[4])});
            else if (std::regex_match(line, m, count))
                m_Counts.emplace_back(m[1], std::stod(m[2]));
            else if (std::regex_match(line, m, place))
                m_Order.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])});
        }
    }

    // The numbers of the opponents on the three slots, in slot order; -1 for an empty slot.
    std::vector<int> Racers() const
    {
        std::vector<int> racers;
        for (const auto& slot : kSlots)
        {
            int found = -1;
            for (const auto& [n, pos] : m_Grid)
                if (std::hypot(pos.first - slot[0], pos.second - slot[1]) < 0.01f)
                    found = n;
            racers.push_back(found);
        }
        return racers;
    }

    double GoTime() const
    {
        for (const auto& [text, t] : m_Counts)
            if (text == "GO")
                return t;
        return -1.0;
    }

    std::string Log() const { return ReadFile(m_User.Path() + "/dbg.txt"); }

    TempDir m_User{"opponents_race"};
    ChildResult m_Run;
    std::map<int, std::pair<float, float>> m_Grid;
    std::map<int, std::vector<Sample>> m_Samples;
    std::map<int, std::vector<Checkpoint>> m_Checkpoints;
    std::vector<std::pair<std::string, double>> m_Counts;
    std::vector<Place> m_Order;
};

TEST_F(OpponentsRaceTest, TheFieldWaitsForTheCountRacesTheFirstLapAndFinishesAheadOfTheIdlePlayer)
{
    ASSERT_TRUE(m_Run.Exited(0)) << m_Run.Describe();

    // "3, 2, 1, go", a second apart (each wait ends on the frame after its second, at most 0.08 s
    // late).
    ASSERT_EQ(m_Counts.size(), 4u) << m_Run.out;
    const char* const names[] = {"THREE", "TWO", "ONE", "GO"};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(m_Counts[i].first, names[i]);
        if (i > 0)
        {
            const double gap = m_Counts[i].second - m_Counts[i - 1].second;
            EXPECT_GE(gap, 1.0 - 1e-3) << names[i];
            EXPECT_LE(gap, 1.0 + kFrame) << names[i];
        }
    }
    const double go = GoTime();

    const std::vector<int> racers = Racers();
    for (size_t i = 0; i < racers.size(); ++i)
    {
        const int n = racers[i];
        ASSERT_GE(n, 0) << "an opponent on slot " << i << "\n" << m_Run.out;
        const auto& samples = m_Samples[n];
        ASSERT_FALSE(samples.empty()) << n;

        // Held on its slot until the count is over.
        for (const Sample& s : samples)
            if (s.t < go)
            {
                EXPECT_LT(std::hypot(s.x - kSlots[i][0], s.z - kSlots[i][1]), 0.5f) << "n=" << n << " t=" << s.t;
            }

        // Then checkpoints 0, 1 and 2 of the first lap, in that order.
        const auto& passes = m_Checkpoints[n];
        ASSERT_GE(passes.size(), 3u) << "n=" << n << "\n" << m_Run.out;
        double last = go;
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ(passes[size_t(c)].checkpoint, c) << "n=" << n;
            EXPECT_EQ(passes[size_t(c)].lap, 1) << "n=" << n;
            EXPECT_GT(passes[size_t(c)].t, last) << "n=" << n;
            last = passes[size_t(c)].t;
        }

        // On the way never more than 6 off its route.
        for (const Sample& s : samples)
            if (s.t > go && s.t <= last)
            {
                EXPECT_LE(std::fabs(s.lateral), 6.0f) << "n=" << n << " t=" << s.t;
            }
    }

    // The race ends with the three ahead of the idle player.
    EXPECT_NE(Log().find("race-end: "), std::string::npos);
    ASSERT_GE(m_Order.size(), 4u) << m_Run.out;
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m_Order[i].place, int(i) + 1);
        EXPECT_NE(std::find(racers.begin(), racers.end(), m_Order[i].n), racers.end()) << "place " << i + 1;
        EXPECT_GE(m_Order[i].laps * 10 + m_Order[i].checkpoints, 3) << "past the first lap's checkpoints";
    }
    EXPECT_EQ(m_Order[3].n, -1) << "the player fourth";

    // The shot at the count's "2", 4.4 s in: the field on the grid, the sprite over it.
    TempDir shotUser("opponents_grid");
    const ChildResult shotRun = RunRace(shotUser, 150, kShotStep);
    ASSERT_TRUE(shotRun.Exited(0)) << shotRun.Describe();
    ExpectMatchesReference(shotUser.Path() + "/ScreenShots/SH0000.BMP", "opponents_grid.bmp", "opponents_grid",
                           kRaceShotTolerance);
}
}  // namespace
