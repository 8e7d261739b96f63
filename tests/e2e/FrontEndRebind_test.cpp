// A key bound again through the front end's controls screen is saved with the player's keys: the
// next run of the game lists the line as the binding left it; headless on the stored scripts, and in
// a window with a real pointer and keyboard.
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
    const ChildOptions options = GameRunOptions(user.Path(), 290.0);
    return RunChild(GamePath(),
                    {"-fixedStep", "0.0333333", "-frames", "3000", "-seed", "1", "-inputScript",
                     std::string(BKN_E2E_DATA_DIR) + "/" + script},
                    options);
}

TEST(FrontEndRebind, AKeyBoundInOneRunIsListedByTheNext)
{
    TempDir user("front_end_rebind");
    // Nothing here looks at a picture: both runs are drawn small.
    ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(user));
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
// --- the same in a window, with a real pointer and keys -----------------------------------------

// Two runs of the game in a 320 x 240 window (nobody looks at a picture), each up to the controls
// screen by Options and Controls. In the first the line "Wheel spin" is clicked and K pressed, Accept
// saves the keys, Main menu goes back; the second lists the keys and leaves by Cancel and Main menu;
// each ends at the quit question. A click is given again while its screen's line has not come. $1 the
// game, $2 the user folder, with the helpers of kXHelpers.
constexpr const char* kWindowedRebind = R"sh(
# the first start's log would answer the waits before this run's log is opened
mv -f "$log" "$user/first_dbg.txt"
fail() { echo "$1"; kill $pid; cat "$out"; exit "$2"; }
# to X Y PATTERN N: clickUntil, then the time the doors take to open, during which a click is lost
to() { clickUntil "$@" || return 1; sleep 2; }
# controls OUT: the game started with its output to OUT (and the sound on the null device, which
# gives the options hub its Sound line: Main menu is where the stored scripts have it), up to the
# controls screen
controls() {
  out="$1"
  : > "$out"
  SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null "$game" > "$out" 2>&1 &
  pid=$!
  awaitNth "frontend: screen 1$" 1 600 || fail "no start menu" 13
  main=$(window "BKN 2000") || fail "no game window" 17
  xdotool windowfocus --sync "$main"
  sleep 2
  to 531 -288 "frontend: screen 14$" 1 || fail "no options" 20
  to 531 -538 "frontend: screen 17$" 1 || fail "no controls" 21
}
controls "$user/bind_out.txt"
k=0
while [ $k -lt 5 ] && [ "$(lines "Wheel spin : K$")" -lt 1 ]; do
  at 312 -440; click
  press k
  awaitNth "Wheel spin : K$" 1 20
  k=$((k + 1))
done
[ "$(lines "Wheel spin : K$")" -ge 1 ] || fail "K bound nothing" 22
to 413 -103 "frontend: screen 14$" 2 || fail "Accept did not go back" 23
to 531 -163 "frontend: screen 1$" 2 || fail "Main menu did not go back" 24
menuquit $pid "$out" || exit $?
mv -f "$log" "$user/bind_dbg.txt"
controls "$user/list_out.txt"
to 681 -103 "frontend: screen 14$" 2 || fail "Cancel did not go back" 25
to 531 -163 "frontend: screen 1$" 2 || fail "Main menu did not go back" 26
menuquit $pid "$out"
)sh";

TEST(FrontEndRebindWindow, AKeyBoundWithARealKeyboardIsListedByTheNextRun)
{
    const std::string missing = MissingWindowTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir user("front_end_rebind_window");
    ASSERT_NO_FATAL_FAILURE(ScriptedFirstStartInAWindow(user, 320, 240));
    const ChildResult r = RunGameInAWindow(user, kWindowedRebind, 240.0);
    const std::string bind = user.Read("bind_out.txt");
    const std::string list = user.Read("list_out.txt");
    ASSERT_TRUE(r.Exited(0)) << r.Describe() << bind << list;

    EXPECT_TRUE(InOrder(bind, {"controls: Wheel spin : Z\n", "controls: Wheel spin : K\n", "frontend: screen 14\n",
                               "frontend: screen 1\n", "frontend: screen 3\n"}))
        << bind;
    EXPECT_NE(list.find("controls: Wheel spin : K\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("controls: Wheel spin : Z\n"), std::string::npos) << list;
    EXPECT_TRUE(InOrder(list, {"frontend: screen 17\n", "frontend: screen 14\n", "frontend: screen 1\n",
                               "frontend: screen 3\n"}))
        << list;
    EXPECT_NE(user.Read("bind_dbg.txt").find("Normal shutdown."), std::string::npos);
    EXPECT_NE(user.Read("dbg.txt").find("Normal shutdown."), std::string::npos);
}
}  // namespace
