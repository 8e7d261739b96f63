// The replay viewer in the block race, the game itself headless on the fixed step: after GO Toggle
// Replay opens the replay stopped at the last recorded time; Rewind replay to start jumps to the
// first; Play replay forwards twice plays at half speed, Play replay backwards turns back at it;
// Pause stops; Replay Fast Forward held winds to the end; F10, F11 and F12 choose the TV, incident
// and manual cameras. The viewer's "replay:" lines tell each step.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2ETestUtil.h"
#include "tools/demogen/DemoDatabase.h"

namespace
{
using namespace e2e;

struct ReplayLine
{
    int state, previous, divisor, camera;
    float time;
};

std::vector<ReplayLine> ReplayLines(const std::string& out)
{
    std::vector<ReplayLine> lines;
    for (size_t at = out.find("replay: state="); at != std::string::npos; at = out.find("replay: state=", at + 1))
    {
        ReplayLine l{};
        if (std::sscanf(out.c_str() + at, "replay: state=%d previous=%d time=%f divisor=%d camera=%d", &l.state,
                        &l.previous, &l.time, &l.divisor, &l.camera) == 5)
            lines.push_back(l);
    }
    return lines;
}

TEST(ReplayViewerRun, TheRemoteKeysPlayWindAndStopTheRaceAndChooseTheCameras)
{
    TempDir user("bkn_e2e_replay");
    // Nobody looks at the frames: a small window draws them for less.
    ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(user));
    const ChildResult r = RunChild(GamePath(),
                                   {"-fixedStep", "0.0333333", "-frames", "660", "-seed", "1", "-raceIndex", std::to_string(DEMO_BLOCK_RACE_INDEX),
                                    "-inputScript", std::string(BKN_E2E_DATA_DIR) + "/replay_viewer.txt"},
                                   GameRunOptions(user.Path(), 400.0));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::vector<ReplayLine> lines = ReplayLines(r.out);
    ASSERT_GE(lines.size(), 10u) << r.out;

    // The states in order, each change once.
    std::vector<int> states;
    for (const ReplayLine& l : lines)
        if (states.empty() || states.back() != l.state)
            states.push_back(l.state);
    EXPECT_EQ(states, (std::vector<int>{0, 1, 0, 6, 3, 0, 8, 0})) << r.out;

    const float last = lines.front().time;
    float first = -1.0f;
    std::vector<int> cameras;
    for (size_t i = 1; i < lines.size(); ++i)
    {
        const ReplayLine& a = lines[i - 1];
        const ReplayLine& b = lines[i];
        // The jump to the start stops at the first recorded time, before the race's end.
        if (a.state == 1 && b.state == 0)
            first = b.time;
        // Once a second of playing at half speed, 30 frames of 1/60 s: up going forwards, down
        // going back.
        if (a.state == b.state && b.divisor == 2 && (b.state == 6 || b.state == 3) && b.previous == a.previous)
            EXPECT_NEAR(b.time - a.time, b.state == 6 ? 0.5f : -0.5f, 0.02f) << a.time << " -> " << b.time;
        // The wind stops at the last recorded time.
        if (a.state == 8 && b.state == 0)
            EXPECT_NEAR(b.time, last, 1e-3f);
        if (b.camera != a.camera)
            cameras.push_back(b.camera);
    }
    EXPECT_GE(first, 0.0f) << r.out;
    EXPECT_LT(first, last - 4.0f) << r.out;
    EXPECT_EQ(cameras, (std::vector<int>{2, 3, 1})) << r.out;
    // Both plays ran at half speed long enough to log their progress.
    int halfForwards = 0, halfBackwards = 0;
    for (const ReplayLine& l : lines)
    {
        halfForwards += l.state == 6 && l.divisor == 2;
        halfBackwards += l.state == 3 && l.divisor == 2;
    }
    EXPECT_GE(halfForwards, 3);
    EXPECT_GE(halfBackwards, 2);
}
}  // namespace
