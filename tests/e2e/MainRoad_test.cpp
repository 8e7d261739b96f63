// The main road: the game itself, headless on the fixed step, driven by the stored input script
// from the start menu through a new career's Start, round the ring road to the line and on to the
// results screen.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/render/image/ImageDib.h"
#include "tests/common/InOrder.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

// The amounts of the "tally: N ..." lines, in order.
std::vector<int64_t> Tallies(const std::string& log)
{
    std::vector<int64_t> amounts;
    for (size_t at = log.find("tally: "); at != std::string::npos; at = log.find("tally: ", at + 1))
        amounts.push_back(std::stoll(log.substr(at + 7)));
    return amounts;
}

class MainRoadTest : public ::testing::Test
{
protected:
    // The stored road for `frames` frames in the user folder.
    static ChildResult Run(const TempDir& user, int frames)
    {
        const ChildOptions options = GameRunOptions(user.Path(), 800.0);
        return RunChild(GamePath(),
                        {"-fixedStep", "0.0333333", "-frames", std::to_string(frames), "-seed", "1", "-inputScript",
                         std::string(BKN_E2E_DATA_DIR) + "/main_road.txt"},
                        options);
    }
    std::string Log() const { return ReadFile(m_User.Path() + "/dbg.txt"); }

    TempDir m_User{"main_road"};
};

TEST_F(MainRoadTest, TheScriptedLapWinsPaysTheTalliesAndReturnsToTheFrontEnd)
{
    // The road is run in a small window, where it costs a third; the shot is taken on the first
    // start's 800 x 600 screen in a run of its own that ends soon after it (the two runs are the same
    // to that frame).
    ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(m_User));
    const ChildResult r = Run(m_User, 2150);
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::string log = Log();

    // A win by laps (status 4), not wasted, bound for the results screen.
    EXPECT_TRUE(InOrder(log, {"UiInit()", "Loading Race/Mission..<assets\\tracks\\democity>",
                              "Screenshot \"", "race-end: status=4 wasted=0 screen=23\n", "tally: -1 ",
                              "tally: 25000 \"Completion bonus\"", "\"Time bonus\"", "tally: 30000 \"No recovery bonus\"",
                              " highlight \"Total cash\"", "credits: ", "LEVEL CLOSE START", "LEVEL CLOSE END",
                              "UiInit()", "Normal shutdown."}));
    // Single Player, the new game's Start, and the results open on the statistics screen.
    EXPECT_TRUE(InOrder(r.out, {"frontend: screen 1\n", "frontend: screen 24\n", "frontend: screen 23\n"})) << r.out;
    EXPECT_EQ(log.find("race-end: ", log.find("race-end: ") + 1), std::string::npos) << "one end only:\n" << log;

    // The time bonus and the wallet before the race are the run's golden numbers; the total is the
    // sum of the lines above it and is what the wallet gains.
    const std::vector<int64_t> tallies = Tallies(log);
    ASSERT_EQ(tallies.size(), 5u) << log;
    EXPECT_EQ(tallies[0], -1) << "the title line";
    EXPECT_EQ(tallies[2], 2440) << "the time bonus";
    const int64_t total = tallies[4];
    EXPECT_EQ(total, tallies[1] + tallies[2] + tallies[3]);

    const size_t creditsAt = log.find("credits: ");
    ASSERT_NE(creditsAt, std::string::npos) << log;
    const std::string credits = log.substr(creditsAt + 9, log.find('\n', creditsAt) - creditsAt - 9);
    const size_t arrow = credits.find(" -> ");
    ASSERT_NE(arrow, std::string::npos) << credits;
    const int64_t before = std::stoll(credits.substr(0, arrow));
    const int64_t after = std::stoll(credits.substr(arrow + 4));
    EXPECT_EQ(before, 9000) << "a new career's 5000 and checkpoints A and B at the easy game's 2000 each";
    EXPECT_EQ(after - before, total);

    // The shot 17 s into the level (frame 1023): the car on the north side with the display over it.
    TempDir shotUser("main_road_shot");
    const ChildResult shotRun = Run(shotUser, 1040);
    ASSERT_TRUE(shotRun.Exited(0)) << shotRun.Describe();
    ExpectMatchesReference(shotUser.Path() + "/ScreenShots/SH0000.BMP", "main_road_hud.bmp", "main_road_hud",
                           kRaceShotTolerance);
}
// --- the same road in a window, with real keys ----------------------------------------------------

// The front-end road in a window, with real keys and a real pointer: Single Player, Change Name,
// the driver's name deleted and "Racer One" typed into the popup, Enter, Start; in the race Up held
// from GO, F2 for the next camera and Print Screen, then Escape and the paused menu's Abort Race
// (a lap would need the fixed step); on the hub its second race, "Main road countdown", and Start,
// whose 20 s run out; the hub's Save, Main Menu and Yes, the start menu's Load Game, Load and the
// question's Yes into the hub again; Main Menu and Yes, and the start menu's quit question ends the
// run. A click is given again while the line it brings has not come (the doors, or a busy frame, let
// it go by). $1 the game, $2 the user folder, with the helpers of kXHelpers.
constexpr const char* kWindowedRoad = R"sh(
# the first start's log would answer the waits before this run's log is opened
mv -f "$log" "$user/first_dbg.txt"
out="$user/out.txt"
: > "$out"
SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null "$game" > "$out" 2>&1 &
pid=$!
fail() { echo "$1"; kill $pid; cat "$out"; exit "$2"; }
# to X Y PATTERN N: clickUntil, then the time the doors take to open, during which a click is lost
to() { clickUntil "$@" || return 1; sleep 2; }
awaitNth "frontend: screen 1$" 1 600 || fail "no start menu" 13
main=$(window "BKN 2000") || fail "no game window" 17
xwininfo -id "$main" | grep -E "Absolute|Width|Height"
xdotool windowfocus --sync "$main"
sleep 2
to 531 -475 "frontend: screen 24$" 1 || fail "no new game" 20
# Change Name (200, 229): the popup slides in holding the driver's name, the caret before it
at 312 -358; click
sleep 2
k=0
while [ $k -lt 12 ]; do xdotool key Delete; sleep 0.1; k=$((k + 1)); done
xdotool type --delay 150 "Racer One"
press Return
sleep 1
# Start (200, 189): the level loads
k=0
while [ $k -lt 5 ] && ! grep -qF "Loading Race/Mission" "$log"; do at 312 -295; click; await "$log" "Loading Race/Mission" 50; k=$((k + 1)); done
awaitNth "countdown: GO " 1 900 || fail "no GO" 18
xdotool keydown Up
sleep 3
press F2
sleep 1
pressUntil Print "$log" "Screenshot \""
xdotool keyup Up
# Escape pauses the race; the paused menu's Abort Race (340, 264) leaves it for the hub
k=0
while [ $k -lt 5 ] && [ "$(lines "frontend: screen 1$")" -lt 2 ]; do press Escape; awaitNth "frontend: screen 1$" 2 60; k=$((k + 1)); done
sleep 2
to 531 -413 "frontend: screen 10$" 1 || fail "no hub" 21
# the hub's second race (140, 317), then Start (389, 66)
at 219 -495; click
k=0
while [ $k -lt 5 ] && [ "$(lines "countdown: GO ")" -lt 2 ]; do at 608 -103; click; awaitNth "countdown: GO " 2 300; k=$((k + 1)); done
awaitNth "frontend: screen 10$" 2 1200 || fail "the countdown race did not end" 15
sleep 2
# Save (510, 190); its message keeps the pointer from the screen for a few seconds
clickUntil 797 -297 "message: \"Game saved\"" 1 || fail "no save" 22
sleep 5
to 408 -103 "frontend: screen 4$" 1 || fail "no leave question" 19
to 523 -500 "frontend: screen 1$" 3 || fail "no start menu" 23
to 531 -350 "frontend: screen 13$" 1 || fail "no load game" 24
# Load (338, 66) asks first; the question's Yes (272, 212)
k=0
while [ $k -lt 5 ] && [ "$(lines "dialog: .* -> 1$")" -lt 1 ]; do at 528 -103; click; sleep 2; at 425 -331; click; awaitNth "dialog: .* -> 1$" 1 30; k=$((k + 1)); done
awaitNth "frontend: screen 10$" 3 300 || fail "the load did not open the hub" 25
sleep 2
to 408 -103 "frontend: screen 4$" 2 || fail "no leave question" 26
to 523 -500 "frontend: screen 1$" 4 || fail "no start menu" 27
menuquit $pid "$out"
status=$?
cat "$out"
exit $status
)sh";

TEST(MainRoadWindow, RealKeysAndAPointerTakeANewCareerRoundTheFrontEnd)
{
    const std::string missing = MissingWindowTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir user("main_road_window");
    // A small window: nobody looks at the frames here, only at the shot's size.
    ASSERT_NO_FATAL_FAILURE(ScriptedFirstStartInAWindow(user, 320, 240));
    const ChildResult r = RunGameInAWindow(user, kWindowedRoad, 240.0);
    const std::string log = ReadFile(user.Path() + "/dbg.txt");
    const std::string out = ReadFile(user.Path() + "/out.txt");
    ASSERT_TRUE(r.Exited(0)) << r.Describe() << log;

    // A window of the profile's 320 x 240 on the 1024 x 768 screen, not the whole screen.
    EXPECT_NE(r.out.find("Width: 320"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Height: 240"), std::string::npos) << r.out;
    EXPECT_EQ(log.find("No hardware profile"), std::string::npos) << "the stored profile was taken:\n" << log;

    // The screens in the order the keys and the pointer walked them; the hub is titled with the
    // typed name, before the save and after the load.
    EXPECT_TRUE(InOrder(out, {"frontend: screen 1\n",
                              "frontend: screen 24\n",
                              "countdown: THREE ",
                              "countdown: TWO ",
                              "countdown: ONE ",
                              "countdown: GO ",
                              "frontend: title \"Paused\"\n",
                              "frontend: screen 1\n",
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
        << out;
    // The first race left from the paused menu, the second out of time, not wasted, bound for the hub.
    EXPECT_TRUE(InOrder(log, {"Loading Race/Mission..<assets\\tracks\\democity>", "Screenshot \"", "LEVEL CLOSE END",
                              "Loading Race/Mission..<assets\\tracks\\democity>",
                              "race-end: status=1 wasted=0 screen=10\n", "LEVEL CLOSE END", "Normal shutdown."}))
        << log;

    // Up moved the car: some second of the race went faster than walking pace.
    double top = 0.0;
    for (size_t at = out.find("speed="); at != std::string::npos; at = out.find("speed=", at + 1))
        top = std::max(top, std::stod(out.substr(at + 6)));
    EXPECT_GT(top, 10.0) << out;

    // Print Screen wrote the window's picture.
    const TImage shot = ReadShot(user.Path() + "/ScreenShots/SH0000.BMP");
    ASSERT_FALSE(shot.IsEmpty()) << log;
    EXPECT_EQ(shot.m_Width, 320);
    EXPECT_EQ(shot.m_Height, 240);

    // No race was won, so nothing saved itself: the one save is the hub's, of the typed name.
    std::vector<std::string> saves;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(user.Path() + "/Save", error))
        if (entry.path().extension() == ".sve")
            saves.push_back(entry.path().string());
    ASSERT_EQ(saves.size(), 1u) << error.message();
    EXPECT_NE(ReadFile(saves[0]).find("Racer One"), std::string::npos) << saves[0];
}
}  // namespace
