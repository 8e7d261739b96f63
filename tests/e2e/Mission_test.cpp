// The demo's mission race "Wreckers", played by the game itself, headless on the fixed step: won
// with the big bomb dropped beside the two rivals, which pays the mission's bonus in its closing
// cut-scene, and lost by letting the clock run out, which pays nothing.
#include <cmath>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2ETestUtil.h"
#include "tests/e2e/QuitOnLog.h"

namespace
{
using namespace e2e;

struct Tally
{
    int64_t amount;
    std::string text;
    bool highlight;
};

// The "tally: N [highlight] "text"" lines, in order.
std::vector<Tally> Tallies(const std::string& log)
{
    std::vector<Tally> tallies;
    const std::regex line(R"re(tally: (-?\d+)( highlight)? "([^"]*)")re");
    std::smatch m;
    for (const std::string& l : OutputLines(log))
        if (std::regex_search(l, m, line))
            tallies.push_back({std::stoll(m[1]), m[3], m[2].matched});
    return tallies;
}

struct MissionEnd
{
    int result = -1;
    double banked = 0.0;
    int lines = 0;
};

MissionEnd ResultOf(const std::string& log)
{
    MissionEnd end;
    const std::regex line(R"(mission: result=(\d+) banked=(-?[0-9.]+) t=[0-9.]+)");
    std::smatch m;
    for (const std::string& l : OutputLines(log))
        if (std::regex_search(l, m, line))
        {
            end.result = std::stoi(m[1]);
            end.banked = std::stod(m[2]);
            ++end.lines;
        }
    return end;
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The level closed after the race's end and the front end came up again before the run's last frame.
bool ClosedIntoTheFrontEnd(const std::string& log)
{
    const size_t end = log.find("race-end: ");
    const size_t closed = end == std::string::npos ? end : log.find("LEVEL CLOSE END\n", end);
    return closed != std::string::npos && log.find("UiInit()", closed) != std::string::npos;
}

class MissionRace : public ::testing::Test
{
protected:
    // Nobody looks at the frames: a small window keeps the run short.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(m_User)); }
    // The run ends once the level has closed after the race's end and the front end has come up again
    // (the idle front end after that is nobody's concern): how many frames those take hangs on the
    // machine's speed, and `frames` of `step` seconds reach well past them.
    ChildResult Run(const char* script, int frames, const char* step = "0.0333333")
    {
        ChildOptions options = GameRunOptions(m_User.Path(), 900.0);
        options.whileRunning =
            QuitOnceLogShows(m_User.Path() + "/dbg.txt", {"race-end: ", "LEVEL CLOSE END\n", "UiInit()"});
        return RunChild(GamePath(),
                        {"-fixedStep", step, "-frames", std::to_string(frames), "-seed", "1", "-raceIndex", "4",
                         "-inputScript", std::string(BKN_E2E_DATA_DIR) + "/" + script},
                        options);
    }
    std::string Log() const { return ReadFile(m_User.Path() + "/dbg.txt"); }

    TempDir m_User{"mission_race"};
};

TEST_F(MissionRace, TheBombScrapsBothRivalsAndTheClosingCutScenePaysTheBonus)
{
    const ChildResult r = Run("mission_win.txt", 1500);
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Mission error"), 0) << log;
    EXPECT_EQ(Count(log, "powerup: fire type=95 "), 1) << "the bomb taken and dropped:\n" << log;

    const MissionEnd end = ResultOf(log);
    EXPECT_EQ(end.lines, 1) << "logged once, when the result leaves 0:\n" << log;
    ASSERT_EQ(end.result, 2) << log;
    EXPECT_GT(end.banked, 0.0);
    EXPECT_EQ(Count(log, "race-end: "), 1) << log;
    EXPECT_NE(log.find(" screen=10\n", log.find("race-end: ")), std::string::npos) << log;
    EXPECT_TRUE(ClosedIntoTheFrontEnd(log)) << log;

    // Completion, time, the crowd's zombies, no recovery, and the highlighted total.
    const std::vector<Tally> tallies = Tallies(log);
    ASSERT_EQ(tallies.size(), 5u) << log;
    const int64_t completion = tallies[0].amount;
    EXPECT_TRUE(completion == 25000 || completion == 20000 || completion == 17000) << completion;
    // The banked time is logged to two places: the bonus is its 20 x, truncated.
    EXPECT_NEAR(double(tallies[1].amount), std::floor(end.banked * 20.0), 1.0) << "banked " << end.banked;
    EXPECT_GE(tallies[2].amount, 0);
    EXPECT_LE(tallies[2].amount, 3999);
    EXPECT_EQ(tallies[3].amount, 30000) << "no recovery was used";
    EXPECT_TRUE(tallies[4].highlight);
    EXPECT_FALSE(tallies[3].highlight);
    const int64_t total = tallies[4].amount;
    EXPECT_EQ(total, tallies[0].amount + tallies[1].amount + tallies[2].amount + tallies[3].amount);

    // The wallet rises by the total.
    const std::regex credits(R"(credits: (-?\d+) -> (-?\d+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, credits)) << log;
    EXPECT_EQ(std::stoll(m[2]) - std::stoll(m[1]), total);
}

TEST_F(MissionRace, TheClockRunningOutFailsTheMissionAndPaysNothing)
{
    // No key is pressed: each frame is two of the world's steps, the longest frame the level takes
    // whole, and the run has 2.4 times fewer frames to draw than at 30 a second.
    const ChildResult r = Run("mission_fail.txt", 1500, "0.08");
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Mission error"), 0) << log;
    const MissionEnd end = ResultOf(log);
    EXPECT_EQ(end.lines, 1) << log;
    EXPECT_EQ(end.result, 1) << log;
    EXPECT_EQ(Count(log, "race-end: "), 1) << log;
    EXPECT_NE(log.find("wasted=0 screen=10\n", log.find("race-end: ")), std::string::npos) << log;
    EXPECT_EQ(Count(log, "credits: "), 0) << log;
    EXPECT_TRUE(ClosedIntoTheFrontEnd(log)) << log;
}
}  // namespace
