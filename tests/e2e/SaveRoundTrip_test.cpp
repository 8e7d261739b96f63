// A saved game read back by the game itself: the game headless on the fixed step wins a new career's
// first race and saves from the hub; a second run loads that save, saves it again from the hub and
// races on. The second save is the first one but for its time stamp.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/InOrder.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

// The hub's saves of the user folder (the automatic save after a win aside), by file name.
std::vector<std::string> HubSaves(const TempDir& user)
{
    std::vector<std::string> saves;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(user.Path() + "/Save", error))
        if (entry.path().extension() == ".sve" && entry.path().stem() != "Bkn2000A")
            saves.push_back(entry.path().filename().string());
    std::sort(saves.begin(), saves.end());
    return saves;
}

ChildResult RunGame(const TempDir& user, const char* script, int frames)
{
    return RunChild(GamePath(),
                    {"-fixedStep", "0.0333333", "-frames", std::to_string(frames), "-seed", "1", "-inputScript",
                     std::string(BKN_E2E_DATA_DIR) + "/" + script},
                    GameRunOptions(user.Path(), 600.0));
}

TEST(SaveRoundTrip, ASaveLoadedAndSavedAgainIsTheSameSave)
{
    TempDir user("save_round_trip");
    // Nothing here looks at a picture: the runs are drawn small.
    ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(user));

    const ChildResult first = RunGame(user, "save_round_trip_1.txt", 2760);
    ASSERT_TRUE(first.Exited(0)) << first.Describe();
    EXPECT_TRUE(InOrder(first.out, {"frontend: screen 24\n", "countdown: GO ", "STATS OPEN\n", "frontend: screen 23\n",
                                    "frontend: screen 10\n", "message: \"Game saved\"\n"}))
        << first.out;
    EXPECT_NE(user.Read("dbg.txt").find("race-end: status=4 wasted=0 screen=23\n"), std::string::npos)
        << "the first race is won";
    const std::vector<std::string> saved = HubSaves(user);
    ASSERT_EQ(saved.size(), 1u);
    // The load screen then lists that save alone.
    std::filesystem::remove(user.Path() + "/Save/Bkn2000A.sve");
    const std::string firstBytes = ReadFile(user.Path() + "/Save/" + saved[0]);

    const ChildResult second = RunGame(user, "save_round_trip_2.txt", 1110);
    ASSERT_TRUE(second.Exited(0)) << second.Describe();
    EXPECT_TRUE(InOrder(second.out, {"frontend: screen 13\n", "dialog: \"Are you sure?\" -> 1\n", "frontend: screen 10\n",
                                     "message: \"Game saved\"\n", "countdown: GO "}))
        << second.out;
    const std::string log = user.Read("dbg.txt");
    EXPECT_EQ(log.find("moved aside"), std::string::npos) << log;
    EXPECT_NE(log.find("Loading Race/Mission..<assets\\tracks\\democity>"), std::string::npos) << "it races on";

    // Two files: a save of its own, named by its own time.
    const std::vector<std::string> both = HubSaves(user);
    ASSERT_EQ(both.size(), 2u);
    const std::string secondName = both[0] == saved[0] ? both[1] : both[0];
    const std::string secondBytes = ReadFile(user.Path() + "/Save/" + secondName);
    // Version, country, then the time stamp; the rest (texts, lengths, check word, body) is the same.
    constexpr size_t kTimeAt = 8;
    ASSERT_GT(firstBytes.size(), kTimeAt + 4);
    ASSERT_EQ(secondBytes.size(), firstBytes.size());
    EXPECT_EQ(secondBytes.substr(0, kTimeAt), firstBytes.substr(0, kTimeAt));
    EXPECT_EQ(secondBytes.substr(kTimeAt + 4), firstBytes.substr(kTimeAt + 4));
}
}  // namespace
