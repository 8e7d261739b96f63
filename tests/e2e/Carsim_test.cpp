// carsim run as its own process on the built game folder: the demo car driven at full throttle
// accelerates through the gears without passing the engine's limit, full lock turns it, the hand
// brake stops it, and a run repeats bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/ChildProcess.h"
#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
struct Sample
{
    float t, speed;
    int gear;
    float rpm, x, y, z;
};

struct Output
{
    std::vector<Sample> samples;
    std::string bad;  // the first line that did not read
};

Output Parse(const std::string& text)
{
    Output o;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        Sample s{};
        if (std::sscanf(line.c_str(), "t=%f speed=%f gear=%d rpm=%f x=%f y=%f z=%f", &s.t, &s.speed, &s.gear, &s.rpm,
                        &s.x, &s.y, &s.z) == 7)
            o.samples.push_back(s);
        else if (o.bad.empty())
            o.bad = line;
    }
    return o;
}

ChildResult RunCarsim(const std::string& userDir, const std::vector<std::string>& arguments)
{
    return e2e::RunGameTool(BKN_E2E_CARSIM, userDir, arguments);
}
}  // namespace

// Nine seconds: the straight run ends on the grass just short of the ground's edge.
TEST(Carsim, FullThrottleAcceleratesShiftsUpAndStaysUnderTheRevLimit)
{
    TempDir user("bkn_e2e_carsim");
    const ChildResult run = RunCarsim(user.Path(), {"--script", "throttle", "--seconds", "9"});
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    const Output o = Parse(run.out);
    EXPECT_EQ(o.bad, "");
    ASSERT_EQ(o.samples.size(), size_t(10)) << run.out;
    EXPECT_EQ(o.samples.front().t, 0.0f);
    EXPECT_EQ(o.samples.back().t, 9.0f);
    int topGear = 0;
    for (size_t i = 1; i < o.samples.size(); ++i)
    {
        const Sample& s = o.samples[i];
        if (s.gear >= 2)
        {
            EXPECT_LE(s.rpm, 8000.0f) << "t=" << s.t;
        }
        topGear = std::max(topGear, s.gear);
    }
    EXPECT_GT(o.samples[5].speed, o.samples[1].speed + 10.0f) << run.out;
    EXPECT_GT(o.samples[9].speed, 40.0f) << run.out;
    EXPECT_GE(topGear, 3) << "never left the first forward gear\n" << run.out;
    // Straight on: no steering, so no drift across the road.
    EXPECT_NEAR(o.samples[9].x, o.samples[0].x, 0.5f) << run.out;
    // On four wheels: the ride height holds once it has settled.
    for (size_t i = 2; i < o.samples.size(); ++i)
        EXPECT_NEAR(o.samples[i].y, o.samples[1].y, 0.1f) << "t=" << o.samples[i].t;
}

// Full lock to the left after 3 s of throttle: the car leaves its straight line (south along -z)
// for its left (+x), comes round through east to heading north, and stays on its wheels.
TEST(Carsim, FullLockTurnsTheCarRound)
{
    TempDir user("bkn_e2e_carsim_turn");
    const ChildResult run = RunCarsim(user.Path(), {"--script", "turn", "--seconds", "9"});
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    const Output o = Parse(run.out);
    ASSERT_EQ(o.samples.size(), size_t(10)) << run.out;
    const Sample& straight = o.samples[3];
    EXPECT_NEAR(straight.x, o.samples[0].x, 0.5f) << run.out;
    EXPECT_GT(o.samples[6].x, straight.x + 5.0f) << run.out;
    // Heading north again: z grows over the last seconds.
    EXPECT_GT(o.samples[9].z, o.samples[7].z + 2.0f) << run.out;
    for (size_t i = 4; i < o.samples.size(); ++i)
    {
        EXPECT_GT(o.samples[i].speed, 5.0f) << "t=" << o.samples[i].t;
        EXPECT_NEAR(o.samples[i].y, o.samples[1].y, 0.1f) << "t=" << o.samples[i].t;
    }
}

TEST(Carsim, TwoRunsGiveBitIdenticalOutput)
{
    TempDir user("bkn_e2e_carsim_twice");
    const ChildResult a = RunCarsim(user.Path(), {"--script", "turn", "--seconds", "6", "--cars", "2"});
    const ChildResult b = RunCarsim(user.Path(), {"--script", "turn", "--seconds", "6", "--cars", "2"});
    ASSERT_TRUE(a.Exited(0)) << a.Describe();
    ASSERT_TRUE(b.Exited(0)) << b.Describe();
    EXPECT_EQ(Parse(a.out).samples.size(), size_t(14));
    EXPECT_EQ(a.out, b.out);
}

TEST(Carsim, HandbrakeStopsTheCarAfterTheThrottle)
{
    TempDir user("bkn_e2e_carsim_handbrake");
    const ChildResult run = RunCarsim(user.Path(), {"--script", "handbrake", "--seconds", "9"});
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    const Output o = Parse(run.out);
    ASSERT_EQ(o.samples.size(), size_t(10)) << run.out;
    EXPECT_GT(o.samples[5].speed, 30.0f) << run.out;
    EXPECT_LT(o.samples[6].speed, o.samples[5].speed) << run.out;
    EXPECT_LT(o.samples[9].speed, 1.0f) << run.out;
    // The box is in neutral while the hand brake is held.
    EXPECT_EQ(o.samples[9].gear, 1) << run.out;
}

TEST(Carsim, BadArgumentsGiveTheUsageAndExitTwo)
{
    TempDir user("bkn_e2e_carsim_usage");
    const std::vector<std::vector<std::string>> bad = {
        {"--script", "drift"}, {"--seconds", "0"}, {"--cars", "9"}, {"--seconds"}, {"--wheels", "4"}};
    for (const auto& arguments : bad)
    {
        const ChildResult run = RunCarsim(user.Path(), arguments);
        EXPECT_TRUE(run.Exited(2)) << arguments[0] << ": " << run.Describe();
        EXPECT_NE(run.err.find("usage: carsim"), std::string::npos) << arguments[0];
    }
}
