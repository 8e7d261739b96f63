// The credits end to end: the frame's hidden switch pattern opens them from the start menu, they
// count their words, run out and give the start menu back, whose quit question ends the run.
#include <string>

#include <gtest/gtest.h>

#include "tests/common/InOrder.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

TEST(FrontEndCredits, TheSwitchPatternPlaysTheCreditsToTheirEndAndTheStartMenuQuits)
{
    TempDir user("front_end_credits");
    ChildOptions options;
    options.environment = {{"BKN_GAME_DIR", GameDir()},
                           {"BKN_USER_DIR", user.Path()},
                           {"SDL_VIDEODRIVER", "offscreen"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"ALSOFT_DRIVERS", "null"},
                           {"LSAN_OPTIONS", DrawingChildLeakOptions()}};
    options.timeoutSeconds = 290.0;
    const ChildResult r = RunChild(GamePath(),
                                   {"-fixedStep", "0.0333333", "-frames", "3000", "-seed", "1", "-inputScript",
                                    std::string(BKN_E2E_DATA_DIR) + "/front_end_credits.txt"},
                                   options);
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_TRUE(InOrder(r.out, {"frontend: screen 1\n", "credits: ", "frontend: screen 2\n", "frontend: screen 1\n",
                                "frontend: screen 3\n"}))
        << r.out;
    // The demo's text has words: a count of 0 would send the screen back without them.
    const size_t at = r.out.find("credits: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_GT(std::stoi(r.out.substr(at + 9)), 0) << r.out;
    EXPECT_EQ(r.out.find("bkn2000: 3000 frames"), std::string::npos) << "the quit question ended the run:\n" << r.out;
    EXPECT_NE(user.Read("dbg.txt").find("Normal shutdown."), std::string::npos);
}
}  // namespace
