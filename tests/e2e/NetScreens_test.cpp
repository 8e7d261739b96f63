// Hosting and joining a network game from the menus, in two windows with a real pointer and
// keyboard: two runs of the game on 127.0.0.1, each under a virtual X server of its own. The host
// goes Multiplayer, Create, asks for a server script that is not there (refused in red, nothing
// hosted), then creates the game without one; the joiner goes Multiplayer, types the host's
// address, Join, takes a name of its own, finds the host's session in the list and chooses it. Both
// drive in the level; the joiner leaves, and the host sees it go.
#include <filesystem>
#include <future>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/FreePort.h"
#include "tests/common/InOrder.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

constexpr double kTimeout = 240.0;

// What both runs share, after kXHelpers (the pointer's counts are 0.64 menu units; the comments give
// the menu units aimed at).
constexpr const char* kCommon = R"sh(
out="$user/out.txt"
fail() { echo "$1"; kill $pid; exit "$2"; }
# launch ARGS: the game with its output to $out, up to its start menu, focused
launch() {
  SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null "$game" "$@" > "$out" 2>&1 &
  pid=$!
  awaitNth "frontend: screen 1$" 1 900 || fail "no start menu" 13
  main=$(window "BKN 2000") || fail "no game window" 14
  xdotool windowfocus --sync "$main"
  sleep 2
}
# to X Y PATTERN: clickUntil the screen's line, then the time the doors take to open
to() { clickUntil "$1" "$2" "$3" 1 || return 1; sleep 2; }
# retype TEXT: the name popup's box, once the popup has slid in, emptied and given TEXT, then Enter;
# the pointer is taken again once it has slid out
retype() {
  sleep 2
  xdotool key End
  xdotool key --delay 80 --repeat 16 BackSpace
  xdotool type --delay 120 "$1"
  press Return
  sleep 2
}
# multiplayer ARGS: launch, then Multiplayer (340, 264) on the start menu
multiplayer() {
  launch "$@"
  to 531 -413 "frontend: screen 5$" || fail "no connection screen" 20
}
# finish: the game asked to stop as a terminal would, then its exit status
finish() { kill -TERM $pid; wait $pid; }
)sh";

constexpr const char* kHost = R"sh(
multiplayer -serverName demo
# Create (502, 219)
to 784 -342 "frontend: screen 7$" || fail "no create-server screen" 21
# the server-script checkbox (116, 180) opens the script name's popup; Create (490, 183)
at 182 -282; click
retype "nothere.txt"
at 766 -286; click
awaitNth "Script not found." 1 50 || fail "the missing script was not refused" 22
# the message bar takes no pointer while it shows; then the checkbox off and Create again
sleep 5
at 182 -282; click
at 766 -286; click
await "$log" "Loading Race/Mission" 100 || fail "Create hosted nothing" 23
await "$log" "RecvPlayerJustSpawned" 1200 || fail "the joiner never spawned" 24
awaitNth "drive: t=" 1 300 || fail "the host is not driving" 25
await "$log" "left the game" 1200 || fail "the joiner never left" 26
finish
)sh";

constexpr const char* kJoiner = R"sh(
multiplayer
# the host address's box (225, 158) on the TCP/IP panel, Enter keeps what is typed
at 352 -247; click
xdotool type --delay 120 "127.0.0.1"
press Return
# Join (502, 177)
to 784 -277 "frontend: screen 6$" || fail "no join screen" 21
# the name's "<" (541, 356)
at 845 -556; click
retype "Joiner"
awaitNth "join-list: 'demo'" 1 1200 || fail "the host's session was never listed" 22
sleep 1
# the session's line, the first of the list (200, 206)
at 312 -322; click
await "$log" "RecvPlayerSpawn" 1200 || fail "never spawned" 23
awaitNth "drive: t=2.00" 1 300 || fail "not driving" 24
finish
)sh";

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST(NetScreensWindow, TheHostCreatesAndTheJoinerJoinsFromTheMenus)
{
    const std::string missing = MissingWindowTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir host("net_screens_host");
    TempDir joiner("net_screens_join");
    // One first start makes the display profile of this machine's X server for both; nothing here
    // looks at a picture, so both play in a small window.
    ASSERT_NO_FATAL_FAILURE(ScriptedFirstStartInAWindow(host, 320, 240));
    for (const char* file : {"BKN2000.gfx", "BKN2000.snd"})
        std::filesystem::copy_file(host / file, joiner / file, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(host / "dbg.txt");

    // A port nobody holds: on a fixed one a run overlapping another in the same network namespace
    // could not host, and its joiner would list and join the other run's session.
    const int free = FreeLoopbackPort();
    ASSERT_NE(free, 0) << "no free port on 127.0.0.1";
    const std::map<std::string, std::string> port = {{"BKN_NET_PORT", std::to_string(free)}};
    const std::string hostScript = std::string(kXHelpers) + kCommon + kHost;
    const std::string joinerScript = std::string(kXHelpers) + kCommon + kJoiner;
    auto hosting = std::async(std::launch::async, [&] {
        return RunScriptUnderX(host.Path(), hostScript.c_str(), GamePath(), kWindowScreen, kTimeout, port, 0);
    });
    const ChildResult joined =
        RunScriptUnderX(joiner.Path(), joinerScript.c_str(), GamePath(), kWindowScreen, kTimeout, port, 2);
    const ChildResult hosted = hosting.get();

    const std::string hostOut = host.Read("out.txt");
    const std::string hostLog = host.Read("dbg.txt");
    const std::string joinerOut = joiner.Read("out.txt");
    const std::string joinerLog = joiner.Read("dbg.txt");
    ASSERT_TRUE(hosted.Exited(0)) << hosted.Describe() << hostOut;
    ASSERT_TRUE(joined.Exited(0)) << joined.Describe() << joinerOut;

    // The refused Create loaded no level: the one level comes after the message.
    EXPECT_TRUE(InOrder(hostOut, {"frontend: screen 1\n", "frontend: screen 5\n", "frontend: screen 7\n",
                                  "message: \"Script not found.\" red\n", "level-objects:", "drive: t="}))
        << hostOut;
    EXPECT_EQ(Count(hostOut, "Script not found."), 1u) << hostOut;
    EXPECT_EQ(Count(hostOut, "level-objects:"), 1u) << hostOut;
    EXPECT_EQ(hostLog.find("NET: Could not host on port"), std::string::npos) << hostLog;
    EXPECT_TRUE(InOrder(hostLog, {"sent level init to 'Joiner'", "RecvPlayerJustSpawned for 'Joiner'",
                                  "'Joiner' (", "left the game", "Normal shutdown."}))
        << hostLog;

    EXPECT_TRUE(InOrder(joinerOut, {"frontend: screen 1\n", "frontend: screen 5\n", "frontend: screen 6\n",
                                    "join-list: 'demo'  1/8 ", "level-objects:", "drive: t=2.00"}))
        << joinerOut;
    EXPECT_TRUE(InOrder(joinerLog, {"client sent done level init", "RecvPlayerSpawn", "Spawn: 'Joiner'",
                                    "Normal shutdown."}))
        << joinerLog;
    const std::string joinerOptions = joiner.Read("assets/Options.txt");
    EXPECT_EQ(Count(joinerOptions, "NET_IP_ADDRESS \"127.0.0.1\"\n"), 1u) << joinerOptions;
    EXPECT_EQ(Count(joinerOptions, "NET_PLAYER_NAME \"Joiner\"\n"), 1u) << joinerOptions;
}
}  // namespace
