// The menu framework end to end: the game with -menuTest, whose front end is the menu manager with
// the two test pages as its start menu and options hub. A stored script presses every widget and
// quits; the pages' pictures are checked against stored references on both renderers; the doors
// hide whatever screen is behind them.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/InOrder.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

// After a change meant to alter the pages' pictures, the references are made again with the game
// itself, the runs of MenuTestPictures below with "-sh" naming
// tests/e2e/reference/menu_page<1|2>_<gl|soft>_640x480.tga (a failing run keeps its picture in the
// build folder as menu_page<1|2>_<gl|soft>.actual.tga), and looked at before they are kept.

// The menu test on the fixed step of 1/30 s, with the renderer's display profile made first and set to
// 640 x 480; `more` follows the common switches.
ChildResult RunMenuTest(TempDir& user, int32_t api, const std::vector<std::string>& more)
{
    MakePictureProfile(user, api);
    std::vector<std::string> arguments = {"-menuTest", "-fixedStep", "0.0333333", "-seed", "1", "-ra",
                                          std::to_string(api)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunChild(GamePath(), arguments, GameRunOptions(user.Path()));
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The values of the "menutest: slider" lines, in order.
std::vector<int> SliderValues(const std::string& out)
{
    const std::string line = "menutest: slider event=16 value=";
    std::vector<int> values;
    for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
        values.push_back(std::stoi(out.substr(at + line.size())));
    return values;
}

// --- the script -----------------------------------------------------------------------------------

TEST(MenuTestScript, EveryWidgetReportsInTurnAndQuitEndsTheRun)
{
    TempDir user("menu_widgets");
    // Nothing here looks at a picture: the run is drawn small.
    ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(user));
    const ChildResult r =
        RunChild(GamePath(),
                 {"-menuTest", "-fixedStep", "0.0333333", "-frames", "20000", "-seed", "1", "-inputScript",
                  std::string(BKN_E2E_DATA_DIR) + "/menu_widgets.txt"},
                 GameRunOptions(user.Path()));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::string log = user.Read("dbg.txt");

    EXPECT_TRUE(InOrder(r.out, {// the title, then page 1
                                "frontend: screen 0\n", "frontend: title \"Menu test 1\"\n", "frontend: screen 1\n",
                                // every kind of widget of page 1
                                "menutest: button event=4 value=Button\n",
                                "menutest: imagebutton event=4 value=clicked\n",
                                "menutest: checkbox event=4 value=on\n", "menutest: arrows event=4 value=up\n",
                                "menutest: arrows event=4 value=down\n", "menutest: slider event=16 value=",
                                "menutest: label event=4 value=A label\n", "menutest: difficulty event=4 value=1\n",
                                // the services
                                "menutest: button event=4 value=Yes or no\n", "dialog: \"Is this a test?\" -> 1\n",
                                "menutest: dialog event=4 value=1\n", "menutest: button event=4 value=Red message\n",
                                "message: \"A red message\" red\n", "menutest: textbox event=4 value=Bleak 7\n",
                                "menutest: button event=4 value=Your name\n", "menutest: popup event=4 value=Bleak 7\n",
                                "menutest: button event=4 value=Next page\n",
                                // page 2
                                "frontend: title \"Menu test 2\"\n", "frontend: screen 14\n",
                                "menutest: list event=4 value=Bravo\n", "menutest: scrolllist event=4 value=Line 4\n",
                                "menutest: selector event=4 value=Hard\n", "menutest: button event=4 value=Loading\n",
                                "menutest: loading event=4 value=shown\n", "menutest: loading event=4 value=gone\n",
                                // back by Escape, the switches' credits, back again and Quit
                                "frontend: screen 1\n", "frontend: screen 2\n", "frontend: screen 1\n",
                                "menutest: button event=4 value=Quit\n"}));
    EXPECT_FALSE(Contains(r.out, "menutest: disabled")) << "a disabled button never fires:\n" << r.out;
    EXPECT_FALSE(Contains(r.out, "bkn2000: 20000 frames")) << "Quit ended the run, not the frame limit:\n" << r.out;
    EXPECT_FALSE(Contains(log, "Loading Race/Mission")) << "the loading overlay started no level:\n" << log;
    EXPECT_TRUE(Contains(log, "Normal shutdown.")) << log;

    // The knob dragged up the track and the first arrow held: one line a value, up to the maximum.
    const std::vector<int> values = SliderValues(r.out);
    ASSERT_FALSE(values.empty()) << r.out;
    EXPECT_EQ(values.front(), 6) << "the first change from 5";
    EXPECT_EQ(values.back(), 10) << "the maximum";
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_EQ(values[i], values[i - 1] + 1) << "one line for each value passed";
}

// --- the pictures ---------------------------------------------------------------------------------

// Page 2 is reached by "Next page" once page 1 is open on either renderer (the software renderer's
// doors are the slower), and shown whole by frame 360.
constexpr const char* kNextPage = "8 move -10000 10000\n8.1 move 850 -445\n8.2 down mouse0\n8.3 up mouse0\n";

struct PictureCase
{
    int32_t api;
    int32_t frames;
    const char* script;  // null for none
    const char* screen;  // the line of the screen shown
    const char* name;    // of the reference picture, <name>_640x480.tga
};

void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name;
}

class MenuTestPictures : public ::testing::TestWithParam<PictureCase>
{
};

TEST_P(MenuTestPictures, ThePageMatchesItsReference)
{
    const PictureCase& c = GetParam();
    TempDir user("menu_picture");
    std::vector<std::string> more = {"-frames", std::to_string(c.frames), "-sh", user / "shot.tga"};
    if (c.script != nullptr)
    {
        user.Write("keys.txt", std::string(c.script));
        more.insert(more.end(), {"-inputScript", user / "keys.txt"});
    }
    const ChildResult r = RunMenuTest(user, c.api, more);
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const size_t shown = r.out.rfind("frontend: screen ");
    ASSERT_NE(shown, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(shown, r.out.find('\n', shown) - shown), c.screen) << r.out;
    ExpectMatchesReference(user / "shot.tga", (std::string(c.name) + "_640x480.tga").c_str(), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    BothPagesOnEachRenderer, MenuTestPictures,
    ::testing::Values(PictureCase{0, 300, nullptr, "frontend: screen 1", "menu_page1_gl"},
                      PictureCase{1, 300, nullptr, "frontend: screen 1", "menu_page1_soft"},
                      PictureCase{0, 360, kNextPage, "frontend: screen 14", "menu_page2_gl"},
                      PictureCase{1, 360, kNextPage, "frontend: screen 14", "menu_page2_soft"}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// The frame of the title's hand-over to page 1: the doors have shut over the title in the frame
// before, and page 1 has opened behind them in this one, whose doors have not moved yet. The frames
// follow from the title's hold and the doors' speeds, which differ between the renderers.
struct DoorsCase
{
    int32_t api;
    int32_t switchFrame;
    const char* name;  // the renderer's, as in the names of the reference pictures
};

void PrintTo(const DoorsCase& c, std::ostream* os)
{
    *os << c.name;
}

class MenuTestDoors : public ::testing::TestWithParam<DoorsCase>
{
};

TEST_P(MenuTestDoors, ShutDoorsShowNothingOfTheScreenBehindThem)
{
    const DoorsCase& c = GetParam();
    TempDir before("menu_doors_title");
    TempDir after("menu_doors_page1");
    const std::string frame = std::to_string(c.switchFrame);
    const ChildResult title =
        RunMenuTest(before, c.api, {"-frames", std::to_string(c.switchFrame - 1), "-sh", before / "shot.tga"});
    const ChildResult page = RunMenuTest(after, c.api, {"-frames", frame, "-sh", after / "shot.tga"});
    ASSERT_TRUE(title.Exited(0)) << title.Describe();
    ASSERT_TRUE(page.Exited(0)) << page.Describe();
    // Otherwise the title's hold or the doors' speeds have changed, and with them the frame.
    ASSERT_FALSE(Contains(title.out, "frontend: screen 1\n")) << "page 1 opened before frame " << frame << title.out;
    ASSERT_TRUE(Contains(page.out, "frontend: screen 1\n")) << "page 1 not open by frame " << frame << page.out;

    const TImage overTitle = ReadShot(before / "shot.tga");
    const TImage overPage = ReadShot(after / "shot.tga");
    const ImageDifference same = CompareImages(overTitle, overPage, kShotChannelThreshold);
    ASSERT_TRUE(same.comparable);
    EXPECT_EQ(same.pixelsOff, 0) << "whatever is behind them, shut doors look the same: " << same.Describe();

    // And they do cover page 1, which looks nothing like them.
    const TImage page1 = ReadShot(ReferenceDir() + "/menu_page1_" + c.name + "_640x480.tga");
    const ImageDifference apart = CompareImages(overPage, page1, kShotChannelThreshold);
    ASSERT_TRUE(apart.comparable);
    EXPECT_GT(apart.pixelsOff, apart.pixels / 2) << apart.Describe();
}

INSTANTIATE_TEST_SUITE_P(OnEachRenderer, MenuTestDoors,
                         ::testing::Values(DoorsCase{0, 179, "gl"}, DoorsCase{1, 205, "soft"}),
                         [](const ::testing::TestParamInfo<DoorsCase>& info) { return std::string(info.param.name); });

// --- the same in a window, with a real pointer and keys -----------------------------------------

// The pages in a 320 x 240 window (nobody looks at its pictures; the pointer's counts are menu units,
// the same in any size of window): xdotool moves the pointer by counts as a mouse would, clicks, types
// and presses Escape, through the same widgets as the stored script, each time waiting for the page's
// line (a click that a busy frame let go by is given again). $1 the game, $2 the user folder, with the
// helpers of kXHelpers.
constexpr const char* kWindowedMenuTest = R"sh(
# the first start's log would answer the waits before this run's log is opened
mv -f "$log" "$user/first_dbg.txt"
out="$user/out.txt"
# made before the game starts: the waits below may read it before the game's own shell has opened it
: > "$out"
"$game" -menuTest > "$out" 2>&1 &
pid=$!
fail() { echo "$1"; kill $pid; cat "$out"; exit "$2"; }
awaitNth "frontend: screen 1$" 1 900 || fail "no page 1" 13
main=$(window "BKN 2000") || fail "no game window" 17
xdotool windowfocus --sync "$main"
# page 1: the widgets; Disabled says nothing
clickUntil 256 -505 "value=Button" 1 || fail "no button" 20
at 256 -445; click
clickUntil 406 -503 "menutest: imagebutton" 1 || fail "no image button" 21
clickUntil 406 -444 "menutest: checkbox" 1 || fail "no check box" 22
clickUntil 481 -503 "value=up" 1 || fail "no arrow" 23
clickUntil 481 -444 "value=down" 1 || fail "no arrow" 23
# the slider's knob dragged right
at 331 -361
xdotool mousedown 1; sleep 0.3
for i in 1 2 3 4; do by 16 0; done
xdotool mouseup 1; sleep 0.3
awaitNth "menutest: slider" 1 30 || fail "no slider" 24
clickUntil 203 -284 "value=A label" 1 || fail "no label" 25
clickUntil 647 -208 "menutest: difficulty" 1 || fail "no lamp" 26
# the dialog, answered Yes
clickUntil 647 -505 "value=Yes or no" 1 || fail "no dialog button" 27
clickUntil 425 -342 "dialog: " 1 || fail "no dialog answer" 28
clickUntil 850 -505 "message: " 1 || fail "no message" 29
# the text box once the message bar has gone
sleep 6
at 256 -150; click
xdotool type --delay 200 "Bleak 7"
press Return
awaitNth "menutest: textbox" 1 30 || fail "no text box" 30
# the name popup
clickUntil 647 -445 "value=Your name" 1 || fail "no popup button" 31
sleep 2
xdotool type --delay 200 "Bleak 7"
press Return
awaitNth "menutest: popup" 1 50 || fail "no popup" 32
clickUntil 850 -445 "value=Next page" 1 || fail "no next page" 33
awaitNth "frontend: screen 14" 1 300 || fail "no page 2" 34
# page 2: a list line, the scroll list three lines down and its top line, the selector, Loading
clickUntil 219 -262 "menutest: list" 1 || fail "no list" 35
for i in 1 2 3; do at 667 -141; click; done
clickUntil 516 -306 "menutest: scrolllist" 1 || fail "no scroll list" 36
at 894 -338; click
sleep 0.5
by -113 106
click
awaitNth "menutest: selector" 1 30 || fail "no selector" 37
clickUntil 819 -161 "value=Loading" 1 || fail "no loading" 38
awaitNth "value=gone" 1 300 || fail "the overlay stayed" 39
# back by Escape; the switches 0, 4 and 8 open the credits; back again and Quit
sleep 2
press Escape
awaitNth "frontend: screen 1$" 2 300 || fail "not back on page 1" 40
sleep 2
at 322 -34; click
at 547 -34; click
at 772 -34; click
awaitNth "frontend: screen 2" 1 300 || fail "no credits" 41
sleep 2
press Escape
awaitNth "frontend: screen 1$" 3 300 || fail "not back on page 1" 42
clickUntil 850 -386 "value=Quit" 1 || fail "no quit" 43
n=0
while [ $n -lt 300 ] && kill -0 $pid 2>/dev/null; do sleep 0.1; n=$((n + 1)); done
kill -0 $pid 2>/dev/null && fail "Quit did not end the game" 44
wait $pid
)sh";

TEST(MenuTestWindow, ARealPointerAndKeysDriveBothPagesAndQuit)
{
    const std::string missing = MissingWindowTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir user("menu_window");
    ASSERT_NO_FATAL_FAILURE(ScriptedFirstStartInAWindow(user, 320, 240));
    const ChildResult r = RunGameInAWindow(user, kWindowedMenuTest, 280.0);
    const std::string out = user.Read("out.txt");
    ASSERT_TRUE(r.Exited(0)) << r.Describe() << out;

    EXPECT_TRUE(InOrder(out, {"frontend: screen 1\n", "menutest: button event=4 value=Button\n",
                              "menutest: imagebutton event=4 value=clicked\n", "menutest: checkbox event=4 value=on\n",
                              "menutest: arrows event=4 value=up\n", "menutest: arrows event=4 value=down\n",
                              "menutest: slider event=16 value=6\n", "menutest: label event=4 value=A label\n",
                              "menutest: difficulty event=4 value=1\n", "dialog: \"Is this a test?\" -> 1\n",
                              "message: \"A red message\" red\n", "menutest: textbox event=4 value=Bleak 7\n",
                              "menutest: popup event=4 value=Bleak 7\n", "frontend: screen 14\n",
                              "menutest: list event=4 value=Bravo\n", "menutest: scrolllist event=4 value=Line 4\n",
                              "menutest: selector event=4 value=Hard\n", "menutest: loading event=4 value=gone\n",
                              "frontend: screen 1\n", "frontend: screen 2\n", "frontend: screen 1\n",
                              "menutest: button event=4 value=Quit\n"}));
    EXPECT_FALSE(Contains(out, "menutest: disabled")) << out;
    EXPECT_TRUE(Contains(user.Read("dbg.txt"), "Normal shutdown."));
}
}  // namespace
