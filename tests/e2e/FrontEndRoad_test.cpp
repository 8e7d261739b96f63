// The front-end road: the game itself, headless on the fixed step, driven by the stored input script
// through a new career (the name typed into the popup, the first race won, the results, the hub, the
// next race run out), a save from the hub, back to the start menu, the save loaded into the hub
// again, and the quit.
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

TEST(FrontEndRoad, ANewCareerRacesSavesLoadsAgainAndQuits)
{
    TempDir user("front_end_road");
    // Nothing here looks at a picture: the run is drawn small.
    ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(user));
    ChildOptions options;
    options.environment = {{"BKN_GAME_DIR", GameDir()},
                           {"BKN_USER_DIR", user.Path()},
                           {"SDL_VIDEODRIVER", "offscreen"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"ALSOFT_DRIVERS", "null"},
                           {"LSAN_OPTIONS", DrawingChildLeakOptions()}};
    options.timeoutSeconds = 800.0;
    const ChildResult r = RunChild(GamePath(),
                                   {"-fixedStep", "0.0333333", "-frames", "20000", "-seed", "1", "-inputScript",
                                    std::string(BKN_E2E_DATA_DIR) + "/front_end_road.txt"},
                                   options);
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::string log = user.Read("dbg.txt");

    // The screens in the order the script walks them: the title, the start menu, the new game, the
    // first race's results, the hub under the typed name, the second race back to the hub, the save,
    // the question on leaving the game, the start menu, the load game screen, its question answered
    // Yes, the hub under the loaded career's name, and the quit question.
    EXPECT_TRUE(InOrder(r.out, {"frontend: screen 0\n",
                                "frontend: screen 1\n",
                                "frontend: screen 24\n",
                                "countdown: GO ",
                                "STATS OPEN\n",
                                "frontend: screen 23\n",
                                "frontend: title \"Racer One\"\n",
                                "frontend: screen 10\n",
                                "countdown: GO ",
                                "frontend: screen 10\n",
                                "message: \"Game saved\"\n",
                                "frontend: screen 4\n",
                                "frontend: title \"Main menu\"\n",
                                "frontend: screen 1\n",
                                "frontend: screen 13\n",
                                "dialog: \"Are you sure?\" -> 1\n",
                                "frontend: title \"Racer One\"\n",
                                "frontend: screen 10\n",
                                "frontend: screen 4\n",
                                "frontend: screen 1\n",
                                "frontend: screen 3\n"}))
        << r.out;
    // The first race won by laps and bound for the results, the second run out and bound for the
    // hub; the quit question, not the frame limit, ended the run.
    EXPECT_TRUE(InOrder(log, {"Loading Race/Mission..<assets\\tracks\\democity>",
                              "race-end: status=4 wasted=0 screen=23\n",
                              "Loading Race/Mission..<assets\\tracks\\democity>",
                              "race-end: status=1 wasted=0 screen=10\n", "Normal shutdown."}))
        << log;
    EXPECT_EQ(Count(log, "race-end: "), 2u) << log;
    EXPECT_EQ(r.out.find("bkn2000: 20000 frames"), std::string::npos) << "the quit question ended the run:\n"
                                                                       << r.out;

    // The hub's Save wrote one save of the career under the typed name; the won race wrote the
    // automatic one beside it.
    std::vector<std::string> saves;
    bool automatic = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(user.Path() + "/Save", error))
    {
        if (entry.path().extension() != ".sve")
            continue;
        if (entry.path().stem() == "Bkn2000A")
            automatic = true;
        else
            saves.push_back(entry.path().string());
    }
    EXPECT_TRUE(automatic) << "the won race's automatic save";
    ASSERT_EQ(saves.size(), 1u) << error.message();
    EXPECT_NE(ReadFile(saves[0]).find("Racer One"), std::string::npos) << saves[0];
}
}  // namespace
