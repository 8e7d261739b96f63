// The front-end road: the game itself, headless on the fixed step, driven by the stored input script
// through a new career (the name typed into the popup, the first race won, the results, the hub), a
// save from the hub, back to the start menu, the save loaded into the hub again and saved again (the
// second save is the first one but for its time stamp), the next race run out, and the quit.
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

size_t Count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// The hub's saves of the user folder (the automatic save after a win aside), by file name: named by
// their time, so the earlier first.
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

TEST(FrontEndRoad, ANewCareerRacesSavesLoadsSavesTheSameSaveAgainRacesOnAndQuits)
{
    TempDir user("front_end_road");
    // Nothing here looks at a picture: the run is drawn small.
    ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(user));
    ChildOptions options = GameRunOptions(user.Path(), 800.0);
    // The first hub save as it was written, before the load read it: a save file is written whole
    // (a temporary file renamed), so the first sight of it is all of it.
    std::string firstName, firstBytes;
    options.whileRunning = [&](pid_t) {
        if (!firstName.empty())
            return;
        const std::vector<std::string> saves = HubSaves(user);
        if (saves.size() != 1)
            return;
        firstName = saves[0];
        firstBytes = ReadFile(user.Path() + "/Save/" + firstName);
    };
    const ChildResult r = RunChild(GamePath(),
                                   {"-fixedStep", "0.0333333", "-frames", "20000", "-seed", "1", "-inputScript",
                                    std::string(BKN_E2E_DATA_DIR) + "/front_end_road.txt"},
                                   options);
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::string log = user.Read("dbg.txt");

    // The screens in the order the script walks them: the title, the start menu, the new game, the
    // first race's results, the hub under the typed name, the save, the question on leaving the game,
    // the start menu, the load game screen, its question answered Yes, the hub under the loaded
    // career's name, its save, the next race back to the hub, the question on leaving, the start menu
    // and the quit question.
    EXPECT_TRUE(InOrder(r.out, {"frontend: screen 0\n",
                                "frontend: screen 1\n",
                                "frontend: screen 24\n",
                                "countdown: GO ",
                                "STATS OPEN\n",
                                "frontend: screen 23\n",
                                "frontend: title \"Racer One\"\n",
                                "frontend: screen 10\n",
                                "message: \"Game saved\"\n",
                                "frontend: screen 4\n",
                                "frontend: title \"Main menu\"\n",
                                "frontend: screen 1\n",
                                "frontend: screen 13\n",
                                "dialog: \"Are you sure?\" -> 1\n",
                                "frontend: title \"Racer One\"\n",
                                "frontend: screen 10\n",
                                "message: \"Game saved\"\n",
                                "countdown: GO ",
                                "frontend: screen 10\n",
                                "frontend: screen 4\n",
                                "frontend: screen 1\n",
                                "frontend: screen 3\n"}))
        << r.out;
    // The first race won by laps and bound for the results, the loaded career's race run out and
    // bound for the hub; the quit question, not the frame limit, ended the run.
    EXPECT_TRUE(InOrder(log, {"Loading Race/Mission..<assets\\tracks\\democity>",
                              "race-end: status=4 wasted=0 screen=23\n",
                              "Loading Race/Mission..<assets\\tracks\\democity>",
                              "race-end: status=1 wasted=0 screen=10\n", "Normal shutdown."}))
        << log;
    EXPECT_EQ(Count(log, "race-end: "), 2u) << log;
    EXPECT_EQ(log.find("moved aside"), std::string::npos) << log;
    EXPECT_EQ(r.out.find("bkn2000: 20000 frames"), std::string::npos) << "the quit question ended the run:\n"
                                                                       << r.out;

    // The won race wrote the automatic save; the hub's Save one of the career under the typed name,
    // and the loaded career's Save a second file, named by its own time.
    EXPECT_TRUE(std::filesystem::exists(user.Path() + "/Save/Bkn2000A.sve")) << "the won race's automatic save";
    const std::vector<std::string> saves = HubSaves(user);
    ASSERT_EQ(saves.size(), 2u);
    ASSERT_EQ(saves[0], firstName) << "the first save was seen while the game ran";
    EXPECT_NE(firstBytes.find("Racer One"), std::string::npos) << firstName;
    // The first save left as it was; the second the same but for the time stamp that follows the
    // version and the country (the texts, lengths, check word and body are the same).
    const std::string firstAfter = ReadFile(user.Path() + "/Save/" + saves[0]);
    EXPECT_EQ(firstAfter, firstBytes);
    const std::string secondBytes = ReadFile(user.Path() + "/Save/" + saves[1]);
    constexpr size_t kTimeAt = 8;
    ASSERT_GT(firstBytes.size(), kTimeAt + 4);
    ASSERT_EQ(secondBytes.size(), firstBytes.size());
    EXPECT_EQ(secondBytes.substr(0, kTimeAt), firstBytes.substr(0, kTimeAt));
    EXPECT_EQ(secondBytes.substr(kTimeAt + 4), firstBytes.substr(kTimeAt + 4));
}
}  // namespace
