// A key bound again through the front end's controls screen is saved with the player's keys: the
// next run of the game lists the line as the binding left it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/InOrder.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

ChildResult RunScript(const TempDir& user, const char* script)
{
    ChildOptions options;
    options.environment = {{"BKN_GAME_DIR", GameDir()},
                           {"BKN_USER_DIR", user.Path()},
                           {"SDL_VIDEODRIVER", "offscreen"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"ALSOFT_DRIVERS", "null"},
                           {"LSAN_OPTIONS", DrawingChildLeakOptions()}};
    options.timeoutSeconds = 290.0;
    return RunChild(GamePath(),
                    {"-fixedStep", "0.0333333", "-frames", "3000", "-seed", "1", "-inputScript",
                     std::string(BKN_E2E_DATA_DIR) + "/" + script},
                    options);
}

TEST(FrontEndRebind, AKeyBoundInOneRunIsListedByTheNext)
{
    TempDir user("front_end_rebind");
    const ChildResult bind = RunScript(user, "front_end_rebind.txt");
    ASSERT_TRUE(bind.Exited(0)) << bind.Describe();
    // Listed at Open with the shipped key, rewritten by the binding, then back at the start menu.
    EXPECT_TRUE(InOrder(bind.out, {"controls: Wheel spin : Z\n", "controls: Wheel spin : K\n", "frontend: screen 14\n",
                                   "frontend: screen 1\n", "frontend: screen 3\n"}))
        << bind.out;
    EXPECT_EQ(bind.out.find("bkn2000: 3000 frames"), std::string::npos) << "the quit question ended the run";

    const ChildResult again = RunScript(user, "front_end_controls.txt");
    ASSERT_TRUE(again.Exited(0)) << again.Describe();
    EXPECT_NE(again.out.find("controls: Wheel spin : K\n"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("controls: Wheel spin : Z\n"), std::string::npos) << again.out;
    EXPECT_TRUE(InOrder(again.out, {"frontend: screen 17\n", "frontend: screen 14\n", "frontend: screen 1\n",
                                    "frontend: screen 3\n"}))
        << again.out;
    EXPECT_EQ(again.out.find("bkn2000: 3000 frames"), std::string::npos) << "the quit question ended the run";
}
}  // namespace
