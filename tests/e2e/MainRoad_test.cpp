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
#include "tests/common/ProfileScreens.h"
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

TImage ReadBMP(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    TImage image;
    if (bytes.size() <= 14 || bytes[0] != 'B' || bytes[1] != 'M' ||
        !img_FromDIB(reinterpret_cast<const uint8_t*>(bytes.data()) + 14, bytes.size() - 14, image))
        return TImage();
    return image;
}

class MainRoadTest : public ::testing::Test
{
protected:
    ChildResult Run()
    {
        ChildOptions options;
        options.environment = {{"BKN_GAME_DIR", GameDir()},
                               {"BKN_USER_DIR", m_User.Path()},
                               {"SDL_VIDEODRIVER", "offscreen"},
                               {"SDL_AUDIODRIVER", "dummy"},
                               {"ALSOFT_DRIVERS", "null"},
                               {"LSAN_OPTIONS", DrawingChildLeakOptions()}};
        options.timeoutSeconds = 290.0;
        return RunChild(GamePath(),
                        {"-fixedStep", "0.0333333", "-frames", "2150", "-seed", "1", "-inputScript",
                         std::string(BKN_E2E_DATA_DIR) + "/main_road.txt"},
                        options);
    }
    std::string Log() const { return ReadFile(m_User.Path() + "/dbg.txt"); }

    TempDir m_User{"main_road"};
};

TEST_F(MainRoadTest, TheScriptedLapWinsPaysTheTalliesAndReturnsToTheFrontEnd)
{
    const ChildResult r = Run();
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

    // The shot 17 s into the level: the car on the north side with the display over it.
    const std::string shot = m_User.Path() + "/ScreenShots/SH0000.BMP";
    const TImage image = ReadBMP(shot);
    ASSERT_FALSE(image.IsEmpty()) << shot;
    const TImage reference = ReadBMP(ReferenceDir() + "/main_road_hud.bmp");
    ASSERT_FALSE(reference.IsEmpty());
    const ImageDifference d = CompareImages(image, reference, 24);
    ASSERT_TRUE(d.comparable) << image.m_Width << "x" << image.m_Height;
    const bool close = d.pixelsOff <= d.pixels / 200 && d.meanChannel < 1.5;
    if (!close)
    {
        const std::string keep = std::string(BKN_E2E_OUTPUT_DIR) + "/main_road_hud_actual.bmp";
        const std::string bytes = ReadFile(shot);
        std::ofstream(keep, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    EXPECT_TRUE(close) << d.Describe();
}
// --- the same road in a window, with real keys ----------------------------------------------------

// The race in a window: it starts round the menus, Up held from GO, F2 for the next camera, Print
// Screen, and the race's 20 s run out; at the hub Escape asks to leave the game and Yes goes to the
// start menu, where Escape asks to quit and Yes ends it.
constexpr const char* kWindowedRace = R"(
# the first start's log would answer the waits before this run's log is opened
mv -f "$log" "$user/first_dbg.txt"
"$game" -raceIndex 1 > "$user/out.txt" 2>&1 &
pid=$!
await "$log" "UiInit(" 600 || { echo "no front end"; kill $pid; exit 13; }
main=$(window "BKN 2000") || { echo "no game window"; xwininfo -root -tree; kill $pid; exit 17; }
xwininfo -id "$main" | grep -E "Absolute|Width|Height"
xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" 20 20
await "$log" "Loading Race/Mission" 600 || { echo "no race"; kill $pid; exit 14; }
await "$user/out.txt" "drive: " 600 || { echo "no race"; kill $pid; exit 14; }
# the car is held through the camera's pan and the count: Up goes down once the count has said GO
await "$user/out.txt" "countdown: GO " 600 || { echo "no GO"; kill $pid; exit 18; }
xdotool keydown Up
sleep 3
press F2
sleep 1
pressUntil Print "$log" "Screenshot \""
xdotool keyup Up
await "$user/out.txt" "frontend: screen 10" 1200 || { echo "no results"; kill $pid; exit 15; }
sleep 3
press Escape
await "$user/out.txt" "frontend: screen 4" 300 || { echo "no leave question"; kill $pid; exit 19; }
sleep 3
yes
await "$user/out.txt" 'frontend: title "Main menu"' 300 || { echo "no start menu"; kill $pid; exit 20; }
menuquit $pid "$user/out.txt"
status=$?
cat "$user/out.txt"
exit $status
)";

TEST(MainRoadWindow, RealKeysTakeTheTimedRaceToItsEndAndBack)
{
    const std::string missing = MissingKeyboardTools();
    if (missing.empty() && FindOnPath("xwininfo").empty())
        GTEST_SKIP() << "xwininfo is not installed (scripts/install-deps.sh installs it)";
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir user("main_road_window");
    const std::string helpers = kXHelpers;

    const std::string first = helpers + kFirstStart;
    const ChildResult made = RunScriptUnderX(user.Path(), first.c_str(), GamePath(), "1024x768x24", 120.0);
    ASSERT_TRUE(made.Exited(0)) << made.Describe() << ReadFile(user.Path() + "/dbg.txt");
    const std::string profile = user.Path() + "/BKN2000.gfx";
    ASSERT_TRUE(std::filesystem::exists(profile)) << "the answers made the display profile";
    // The options sheet that holds Windowed comes with the front end: the test unticks full screen as
    // the sheet would save it.
    ASSERT_GE(RewriteProfileScreens(profile, {0, 0, true}), 1) << ReadFile(profile);

    const std::string second = helpers + kWindowedRace;
    const ChildResult r = RunScriptUnderX(user.Path(), second.c_str(), GamePath(), "1024x768x24", 240.0);
    const std::string log = ReadFile(user.Path() + "/dbg.txt");
    ASSERT_TRUE(r.Exited(0)) << r.Describe() << log;

    // A window of the profile's 800 x 600 on the 1024 x 768 screen, not the whole screen.
    EXPECT_NE(r.out.find("Width: 800"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Height: 600"), std::string::npos) << r.out;
    EXPECT_EQ(log.find("No hardware profile"), std::string::npos) << "the stored profile was taken:\n" << log;

    // Out of time, not wasted, bound for the race-over screen; then back at the front end.
    EXPECT_TRUE(InOrder(log, {"UiInit()", "Loading Race/Mission..<assets\\tracks\\democity>", "Screenshot \"",
                              "race-end: status=1 wasted=0 screen=10\n", "LEVEL CLOSE END", "Normal shutdown."}))
        << log;
    EXPECT_TRUE(InOrder(r.out, {"frontend: screen 10", "frontend: screen 4", "frontend: screen 1", "frontend: screen 3"}))
        << r.out;

    // The count ran before the keys drove the car.
    EXPECT_TRUE(InOrder(r.out, {"countdown: THREE ", "countdown: TWO ", "countdown: ONE ", "countdown: GO "})) << r.out;

    // Up moved the car: some second of the race went faster than walking pace.
    double top = 0.0;
    for (size_t at = r.out.find("speed="); at != std::string::npos; at = r.out.find("speed=", at + 1))
        top = std::max(top, std::stod(r.out.substr(at + 6)));
    EXPECT_GT(top, 10.0) << r.out;

    // Print Screen wrote the window's picture.
    const TImage shot = ReadBMP(user.Path() + "/ScreenShots/SH0000.BMP");
    ASSERT_FALSE(shot.IsEmpty()) << log;
    EXPECT_EQ(shot.m_Width, 800);
    EXPECT_EQ(shot.m_Height, 600);
}
}  // namespace
