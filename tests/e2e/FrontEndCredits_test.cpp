// The credits end to end: the frame's hidden switch pattern opens them from the start menu, they
// count their words, run out and give the start menu back, whose quit question ends the run; headless
// on the stored script, and in a window with a real pointer.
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
    // Nothing here looks at a picture: the run is drawn small.
    ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(user));
    const ChildOptions options = GameRunOptions(user.Path(), 290.0);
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
// --- the same in a window, with a real pointer ----------------------------------------------------

// The game in an 800 x 600 window: once its start menu is open, the switches 0, 4 and 8 are
// clicked (each once: a second click would turn one off again), the credits play to their end and
// the start menu's quit question ends the run. $1 the game, $2 the user folder, with the helpers of
// kXHelpers.
constexpr const char* kWindowedCredits = R"sh(
# the first start's log would answer the waits before this run's log is opened
mv -f "$log" "$user/first_dbg.txt"
out="$user/out.txt"
: > "$out"
SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null "$game" > "$out" 2>&1 &
pid=$!
fail() { echo "$1"; kill $pid; cat "$out"; exit "$2"; }
awaitNth "frontend: screen 1$" 1 600 || fail "no start menu" 13
main=$(window "BKN 2000") || fail "no game window" 17
xdotool windowfocus --sync "$main"
# the doors open before the switches take a click
sleep 2
at 322 -34; click
at 547 -34; click
at 772 -34; click
awaitNth "frontend: screen 2$" 1 300 || fail "no credits" 20
awaitNth "frontend: screen 1$" 2 900 || fail "the credits did not end" 21
menuquit $pid "$out"
)sh";

TEST(FrontEndCreditsWindow, ARealPointerOnTheSwitchesPlaysTheCreditsToTheirEnd)
{
    const std::string missing = MissingWindowTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir user("front_end_credits_window");
    ASSERT_NO_FATAL_FAILURE(FirstStartInAWindow(user));
    const ChildResult r = RunGameInAWindow(user, kWindowedCredits, 280.0);
    const std::string out = user.Read("out.txt");
    ASSERT_TRUE(r.Exited(0)) << r.Describe() << out;
    EXPECT_TRUE(InOrder(out, {"frontend: screen 1\n", "credits: ", "frontend: screen 2\n", "frontend: screen 1\n",
                              "frontend: screen 3\n"}))
        << out;
    const size_t at = out.find("credits: ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_GT(std::stoi(out.substr(at + 9)), 0) << out;
    EXPECT_NE(user.Read("dbg.txt").find("Normal shutdown."), std::string::npos);
}
}  // namespace
