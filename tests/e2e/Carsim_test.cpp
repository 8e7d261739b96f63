// carsim run as its own process on the built game folder: the demo car driven at full throttle
// accelerates through the gears without passing the engine's limit, full lock turns it (at 60 km/h
// on four wheels), the hand brake stops it, and a run repeats bit for bit; two cars crash head on,
// the player is paid and the repair makes both whole again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
    for (const std::string& line : OutputLines(text))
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

// On past the grass the car meets the wall at the ground's southern edge (z = -60) at some 60 km/h:
// it stays on the block and on its wheels, pressed to the wall by the throttle, instead of falling
// off the world.
TEST(Carsim, FullThrottleOffTheRoadStopsAtTheGroundsEdge)
{
    TempDir user("bkn_e2e_carsim_edge");
    const ChildResult run = RunCarsim(user.Path(), {"--script", "throttle", "--seconds", "14"});
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    const Output o = Parse(run.out);
    ASSERT_EQ(o.samples.size(), size_t(15)) << run.out;
    EXPECT_GT(o.samples[9].speed, 50.0f) << "the wall is met at speed\n" << run.out;
    for (const Sample& s : o.samples)
    {
        EXPECT_GT(s.z, -60.0f) << "t=" << s.t << "\n" << run.out;
        EXPECT_NEAR(s.y, o.samples[1].y, 0.5f) << "t=" << s.t << "\n" << run.out;
    }
    EXPECT_LT(o.samples.back().speed, 10.0f) << run.out;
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

// Full throttle to 60 km/h by the block's kerb, then full lock held with the throttle: the car slides
// round on the road's asphalt on all four wheels, its body rolled a few degrees at most.
TEST(Carsim, FullLockAtSixtyKeepsFourWheelsDown)
{
    TempDir user("bkn_e2e_carsim_lock60");
    const ChildResult run = RunCarsim(user.Path(), {"--script", "lock60", "--seconds", "10"});
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    const Output o = Parse(run.out);
    ASSERT_EQ(o.samples.size(), size_t(11)) << run.out;
    EXPECT_EQ(o.bad.rfind("carsim lock60: ", 0), 0u) << "the summary is the one line that is no sample\n" << run.out;
    float turnAt = 0.0f, maxRoll = 0.0f, endSpeed = 0.0f;
    int minWheels = -1;
    ASSERT_EQ(std::sscanf(o.bad.c_str(), "carsim lock60: turn_at=%f max_roll=%f min_wheels=%d end_speed=%f", &turnAt,
                          &maxRoll, &minWheels, &endSpeed),
              4)
        << o.bad;
    // The lock went on once the car had passed 60 km/h, with time left to turn.
    ASSERT_GT(turnAt, 1.0f) << run.out;
    ASSERT_LT(turnAt, 8.0f) << run.out;
    const Sample& before = o.samples[size_t(turnAt)];
    EXPECT_LT(before.speed, 60.0f) << run.out;
    EXPECT_LT(maxRoll, 5.0f) << run.out;
    EXPECT_GT(maxRoll, 0.5f) << "the turn leans the body\n" << run.out;
    EXPECT_EQ(minWheels, 4) << run.out;
    // The turn left the straight line for the car's left (+x) and still moves.
    EXPECT_GT(o.samples.back().x, before.x + 5.0f) << run.out;
    EXPECT_GT(endSpeed, 5.0f) << run.out;
    EXPECT_FLOAT_EQ(endSpeed, o.samples.back().speed) << run.out;
}

TEST(Carsim, BadArgumentsGiveTheUsageAndExitTwo)
{
    TempDir user("bkn_e2e_carsim_usage");
    const std::vector<std::vector<std::string>> bad = {
        {"--script", "drift"}, {"--seconds", "0"}, {"--cars", "9"}, {"--seconds"}, {"--wheels", "4"},
        {"--bend-chance", "101"}, {"--split-chance", "-1"}, {"--bend-chance"}};
    for (const auto& arguments : bad)
    {
        const ChildResult run = RunCarsim(user.Path(), arguments);
        EXPECT_TRUE(run.Exited(2)) << arguments[0] << ": " << run.Describe();
        EXPECT_NE(run.err.find("usage: carsim"), std::string::npos) << arguments[0];
    }
}

// --- the crash ------------------------------------------------------------------------------------

namespace
{
constexpr int kCrashCars = 2;
constexpr int kParts = 12;

struct CrashCar
{
    int health = -1;
    int parts[kParts] = {};
    int moved = -1;
    int wasted = -1, bent = -1, split = -1, wheelsOff = -1;
    long long cost = -1;
};

struct CrashImpact
{
    float t;
    int car;
    float strength;
    int moved, before, after;
};

struct CrashOutput
{
    std::vector<CrashImpact> impacts;
    std::vector<std::string> popups;
    CrashCar damage[kCrashCars];
    CrashCar repair[kCrashCars];
    int impactCount = -1, health[kCrashCars] = {-1, -1}, moved[kCrashCars] = {-1, -1};
    long long credits = -1;
    int time = -1, headOn = -1, repaired = -1;
    std::string hash;
    std::string bad;  // the first line that did not read
};

bool ReadParts(const char* text, int (&parts)[kParts])
{
    int n = 0;
    for (const char* p = text; n < kParts; ++n)
    {
        char* end = nullptr;
        parts[n] = int(std::strtol(p, &end, 10));
        if (end == p)
            return false;
        p = *end == ',' ? end + 1 : end;
    }
    return true;
}

CrashOutput ParseCrash(const std::string& text)
{
    CrashOutput o;
    for (const std::string& line : OutputLines(text))
    {
        CrashImpact i{};
        CrashCar c;
        int car = -1;
        char parts[128] = {};
        char hash[32] = {};
        bool ok = true;
        if (line.rfind("impact: ", 0) == 0)
        {
            ok = std::sscanf(line.c_str(), "impact: t=%f car=%d strength=%f moved=%d health=%d->%d", &i.t, &i.car,
                             &i.strength, &i.moved, &i.before, &i.after) == 6;
            o.impacts.push_back(i);
        }
        else if (line.rfind("popup: ", 0) == 0)
            o.popups.push_back(line.substr(7));
        else if (line.rfind("damage: ", 0) == 0)
        {
            ok = std::sscanf(line.c_str(), "damage: car=%d health=%d parts=%127s moved=%d wasted=%d bent=%d split=%d wheels_off=%d",
                             &car, &c.health, parts, &c.moved, &c.wasted, &c.bent, &c.split, &c.wheelsOff) == 8 &&
                 car >= 0 && car < kCrashCars && ReadParts(parts, c.parts);
            if (ok)
                o.damage[car] = c;
        }
        else if (line.rfind("repair: ", 0) == 0)
        {
            ok = std::sscanf(line.c_str(), "repair: car=%d health=%d parts=%127s moved=%d cost=%lld", &car, &c.health, parts,
                             &c.moved, &c.cost) == 5 &&
                 car >= 0 && car < kCrashCars && ReadParts(parts, c.parts);
            if (ok)
                o.repair[car] = c;
        }
        else if (line.rfind("carsim crash: ", 0) == 0)
        {
            ok = std::sscanf(line.c_str(),
                             "carsim crash: impacts=%d health=%d,%d moved=%d,%d credits=%lld time=%d headon=%d "
                             "repaired=%d hash=%31s",
                             &o.impactCount, &o.health[0], &o.health[1], &o.moved[0], &o.moved[1], &o.credits, &o.time,
                             &o.headOn, &o.repaired, hash) == 10;
            o.hash = hash;
        }
        else
            ok = false;
        if (!ok && o.bad.empty())
            o.bad = line;
    }
    return o;
}

// The crash's golden numbers, taken from a run of the demo car as it is now: when the car's body (its
// damage nodes and dentable meshes) or its data change, re-take the whole table from one run.
struct CrashGolden
{
    int impacts;
    int health[kCrashCars];
    int moved[kCrashCars];  // vertices the crash left off their undamaged places
    long long credits;
    int time;
    int headOn;
    const char* hash;  // of the state before the repair
};
constexpr CrashGolden kCrashGolden = {6, {100, 95}, {779, 781}, 130, 4, 3, "651c35aaaca8cc41"};
}  // namespace

// The player's car at full throttle into a computer car at half throttle, head on: the slower car
// takes the harder hit (and the player's share on top), the player is paid twice over with the
// head-on bonus, and an instant repair makes both whole.
TEST(Carsim, TheHeadOnCrashDamagesPaysAndIsRepaired)
{
    TempDir user("bkn_e2e_carsim_crash");
    const ChildResult run = RunCarsim(user.Path(), {"--script", "crash", "--seconds", "8"});
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    const CrashOutput o = ParseCrash(run.out);
    EXPECT_EQ(o.bad, "");

    const CrashGolden& g = kCrashGolden;
    EXPECT_EQ(o.impactCount, g.impacts) << run.out;
    EXPECT_EQ(int(o.impacts.size()), o.impactCount);
    for (int car = 0; car < kCrashCars; ++car)
    {
        SCOPED_TRACE(car);
        EXPECT_EQ(o.health[car], g.health[car]) << run.out;
        EXPECT_EQ(o.moved[car], g.moved[car]) << run.out;
        EXPECT_EQ(o.damage[car].health, o.health[car]);
        EXPECT_EQ(o.damage[car].moved, o.moved[car]);
        // The last impact on the car leaves it as the damage line says.
        for (auto it = o.impacts.rbegin(); it != o.impacts.rend(); ++it)
            if (it->car == car)
            {
                EXPECT_EQ(it->after, o.health[car]);
                break;
            }
        const CrashCar& r = o.repair[car];
        EXPECT_EQ(r.health, 100);
        EXPECT_EQ(r.moved, 0);
        for (int part : r.parts)
            EXPECT_EQ(part, 0);
    }
    EXPECT_LT(o.health[1], o.health[0]) << "the slower computer car took the harder hit";
    EXPECT_GT(o.moved[0], 0) << "both bodies are dented";
    EXPECT_GT(o.moved[1], 0);
    // Paid to the player: the car's damage points at the normal difficulty's 13 credits and 0.75 s,
    // twice for the head-on.
    EXPECT_EQ(o.credits, g.credits);
    EXPECT_EQ(o.time, g.time);
    EXPECT_EQ(o.headOn, g.headOn);
    EXPECT_EQ(std::count(o.popups.begin(), o.popups.end(), "Head-on!"), o.headOn) << run.out;
    EXPECT_EQ(o.repaired, 1);
    EXPECT_EQ(o.hash, g.hash);
}

TEST(Carsim, TwoCrashRunsGiveOneHash)
{
    TempDir user("bkn_e2e_carsim_crash_twice");
    const std::vector<std::string> arguments = {"--script", "crash", "--seconds", "8", "--bend-chance", "100",
                                                "--split-chance", "100"};
    const ChildResult a = RunCarsim(user.Path(), arguments);
    const ChildResult b = RunCarsim(user.Path(), arguments);
    ASSERT_TRUE(a.Exited(0)) << a.Describe();
    ASSERT_TRUE(b.Exited(0)) << b.Describe();
    const CrashOutput first = ParseCrash(a.out);
    EXPECT_EQ(first.bad, "");
    EXPECT_FALSE(first.hash.empty());
    EXPECT_EQ(first.hash, ParseCrash(b.out).hash);
    EXPECT_EQ(a.out, b.out);
}
