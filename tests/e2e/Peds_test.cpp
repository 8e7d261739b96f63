// The block's crowd in the game itself, headless on the fixed step: the pedestrians load, walk their
// links, flee from the car, and the one it runs over dies, pays and bleeds; the shot at 2 s shows the
// crowd. A second, short run with PED_TYPE "Zombie" loads the zombies' description.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

struct CrowdLine
{
    double t;
    int live, walking, waiting, fleeing, ragdoll, dead, offLinks;
};

TEST(PedsCrowd, TheCrowdWalksFleesAndTheOneRunOverDiesPaysAndBleeds)
{
    // The crowd's 30 s are run in a small window, where they cost a third; the shot is taken on the
    // first start's 800 x 600 screen in a run of its own that ends soon after it (the two runs are the
    // same to that frame).
    const auto run = [](const TempDir& user, int frames) {
        return RunChild(GamePath(),
                        {"-fixedStep", "0.0333333", "-frames", std::to_string(frames), "-seed", "1", "-raceIndex",
                         "0", "-inputScript", std::string(BKN_E2E_DATA_DIR) + "/peds_crowd.txt"},
                        GameRunOptions(user.Path(), 800.0));
    };
    TempDir user{"peds_crowd"};
    ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(user));
    const ChildResult r = run(user, 900);
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::string log = ReadFile(user.Path() + "/dbg.txt");

    const std::vector<std::string> loaded = OutputLines(log, "peds: loaded ");
    ASSERT_EQ(loaded.size(), 1u) << log;
    EXPECT_NE(loaded[0].find("n=41 flag_woman=1 types=4 kinds=M_BASIC,F_BASIC"), std::string::npos) << loaded[0];
    EXPECT_NE(loaded[0].find("blood=0xFF500000"), std::string::npos) << loaded[0];

    std::vector<CrowdLine> crowd;
    const std::regex line(
        R"(peds: t=(\S+) live=(\d+) walking=(\d+) waiting=(\d+) fleeing=(\d+) ragdoll=(\d+) dead=(\d+) off_links=(\d+))");
    for (const std::string& s : OutputLines(log, "peds: t="))
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(s, m, line)) << s;
        crowd.push_back({std::stod(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
                         std::stoi(m[6]), std::stoi(m[7]), std::stoi(m[8])});
    }
    ASSERT_GE(crowd.size(), 29u) << log;
    EXPECT_EQ(crowd[0].t, 1.0);
    EXPECT_GE(crowd[0].walking, 20) << "the walkers are on their links at 1 s";
    EXPECT_EQ(crowd[0].offLinks, 0);
    bool fled = false;
    for (const CrowdLine& c : crowd)
        fled = fled || c.fleeing >= 1;
    EXPECT_TRUE(fled) << "someone runs from the car";
    EXPECT_EQ(crowd[28].t, 29.0);
    EXPECT_GE(crowd[28].dead, 1) << "the dead stay dead";

    // Run over: the death, the local player's direct award (a kill pays 200 at the game's default
    // difficulty), and the blood.
    EXPECT_FALSE(OutputLines(log, "ped-dead: ").empty()) << log;
    bool paid = false;
    const std::regex award(R"(ped-award: t=\S+ ped=\d+ direct=1 combo=\d+ credits=(\d+) seconds=(\d+) .*)");
    for (const std::string& s : OutputLines(log, "ped-award: "))
    {
        std::smatch m;
        if (std::regex_match(s, m, award) && std::stoi(m[1]) >= 200 && std::stoi(m[2]) >= 10)
            paid = true;
    }
    EXPECT_TRUE(paid) << log;
    bool bled = false;
    const std::regex blood(R"(ped-blood: t=\S+ ped=\d+ bursts=(\d+) .*)");
    for (const std::string& s : OutputLines(log, "ped-blood: "))
    {
        std::smatch m;
        bled = bled || (std::regex_match(s, m, blood) && std::stoi(m[1]) >= 1);
    }
    EXPECT_TRUE(bled) << log;

    // The shot at 2 s (frame 60): the crossing's waiters ahead, the walkers on the east pavement.
    TempDir shotUser{"peds_crowd_shot"};
    const ChildResult shotRun = run(shotUser, 75);
    ASSERT_TRUE(shotRun.Exited(0)) << shotRun.Describe();
    ExpectMatchesReference(shotUser.Path() + "/ScreenShots/SH0000.BMP", "peds_crowd.bmp", "peds_crowd",
                           kRaceShotTolerance);
}

TEST(PedsCrowd, ZombiesLoadTheirOwnDescriptionAndBleedGreen)
{
    TempDir user{"peds_zombies"};
    const std::string options = "OPTIONS PED_TYPE \"Zombie\" END\n";
    std::filesystem::create_directories(user.Path() + "/assets");
    std::ofstream(user.Path() + "/assets/Options.txt", std::ios::binary) << options;
    const ChildResult r = RunChild(GamePath(), {"-fixedStep", "0.0333333", "-frames", "3", "-seed", "1", "-raceIndex", "0"},
                                   GameRunOptions(user.Path()));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::string log = ReadFile(user.Path() + "/dbg.txt");
    EXPECT_NE(log.find("Pedestrians <DemoCityZombies.txt>"), std::string::npos) << log;
    const std::vector<std::string> loaded = OutputLines(log, "peds: loaded ");
    ASSERT_EQ(loaded.size(), 1u) << log;
    EXPECT_NE(loaded[0].find("kinds=M_ZOMBIE,F_ZOMBIE"), std::string::npos) << loaded[0];
    EXPECT_NE(loaded[0].find("blood=0xFF005002"), std::string::npos) << loaded[0];
}
}  // namespace
