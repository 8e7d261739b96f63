// The viewer's developer console: opened with the grave key over the block, a typed line sets the
// camera's orbit speed. Headless the keys come through the scripted input back end; under a virtual
// X server through real key events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
constexpr int32_t kHeight = 240;

// A headless run of the block without the lines of text; its screenshot, and the run for its output.
TImage Shot(const std::string& userDir, int frames, const std::vector<std::string>& extra, ChildResult* out = nullptr)
{
    const std::string path = userDir + "/shot" + std::to_string(frames) + ".tga";
    std::vector<std::string> arguments = {"--frames", std::to_string(frames), "--size", "320x240", "--windowed",
                                          "--no-text", "--screenshot", path};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ChildResult run = e2e::RunHieview(userDir, arguments);
    EXPECT_TRUE(run.Exited(0)) << run.Describe();
    if (out)
        *out = run;
    return e2e::ReadTarga(path);
}

// Mean of red, green and blue over rows [y0, y1).
double MeanBrightness(const TImage& image, int32_t y0, int32_t y1)
{
    const uint8_t* p = image.m_Pixels.GetData();
    double sum = 0.0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = 0; x < image.m_Width; ++x)
        {
            const uint8_t* q = p + 4 * (size_t(y) * size_t(image.m_Width) + size_t(x));
            sum += (q[0] + q[1] + q[2]) / 3.0;
        }
    return sum / (double(y1 - y0) * image.m_Width);
}

// Mean difference of red, green and blue between the pictures over rows [y0, y1).
double MeanDifference(const TImage& a, const TImage& b, int32_t y0, int32_t y1)
{
    const uint8_t* pa = a.m_Pixels.GetData();
    const uint8_t* pb = b.m_Pixels.GetData();
    double sum = 0.0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = 0; x < a.m_Width; ++x)
        {
            const size_t i = 4 * (size_t(y) * size_t(a.m_Width) + size_t(x));
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(pa[i + c]) - int(pb[i + c]));
        }
    return sum / (3.0 * double(y1 - y0) * a.m_Width);
}

// The rows in which the two pictures differ by more than the threshold somewhere: first and last,
// -1 when none.
std::pair<int32_t, int32_t> DifferingRows(const TImage& a, const TImage& b, int threshold)
{
    std::pair<int32_t, int32_t> rows{-1, -1};
    const uint8_t* pa = a.m_Pixels.GetData();
    const uint8_t* pb = b.m_Pixels.GetData();
    for (int32_t y = 0; y < a.m_Height; ++y)
        for (int32_t x = 0; x < a.m_Width; ++x)
        {
            const size_t i = 4 * (size_t(y) * size_t(a.m_Width) + size_t(x));
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(pa[i + c]) - int(pb[i + c])) > threshold)
                {
                    if (rows.first < 0)
                        rows.first = y;
                    rows.second = y;
                }
        }
    return rows;
}
}  // namespace

TEST(HieviewConsole, ALineTypedIntoTheConsoleStopsTheOrbit)
{
    TempDir user("bkn_e2e_console");
    // The grave key opens the console, the line sets the speed, "orbit" prints it, the grave key
    // closes the console again: all typed by frame 30.
    const std::vector<std::string> typed = {"--type", "0.1:`orbit_speed 0\norbit\n`"};
    ChildResult run;
    const TImage stopped40 = Shot(user.Path(), 40, typed, &run);
    EXPECT_NE(run.out.find("hieview: orbit_speed=0.000000\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("hieview: orbit: speed 0.000000 rad/s"), std::string::npos) << run.out;
    const TImage stopped55 = Shot(user.Path(), 55, typed);
    const e2e::ImageDifference still = e2e::CompareImages(stopped40, stopped55, 2);
    ASSERT_TRUE(still.comparable);
    EXPECT_EQ(still.pixelsOff, 0) << "the camera moved after the orbit was stopped: " << still.Describe();

    // Untouched, the camera keeps circling between the same two frames.
    const e2e::ImageDifference moving =
        e2e::CompareImages(Shot(user.Path(), 40, {}), Shot(user.Path(), 55, {}), 2);
    ASSERT_TRUE(moving.comparable);
    EXPECT_GT(moving.pixelsOff, moving.pixels / 20) << moving.Describe();
}

TEST(HieviewConsole, TheOpenConsoleFadesFromWhiteAndTypesOnItsBottomLine)
{
    TempDir user("bkn_e2e_console_draw");
    const TImage closed = Shot(user.Path(), 20, {});
    const TImage open = Shot(user.Path(), 20, {"--type", "0.1:`"});
    const TImage typing = Shot(user.Path(), 20, {"--type", "0.1:`mmmmmmmm"});
    ASSERT_FALSE(closed.IsEmpty());
    ASSERT_FALSE(open.IsEmpty());
    ASSERT_FALSE(typing.IsEmpty());

    // The background: translucent white at the top of the window, less and less of it further down,
    // and nothing below the console's 80 % of the window's height.
    const int32_t band = kHeight / 12;
    const int32_t middleRow = kHeight * 2 / 5;
    const int32_t below = kHeight * 8 / 10 + 2;
    EXPECT_GT(MeanBrightness(open, 0, band), MeanBrightness(closed, 0, band) + 20.0) << "no white at the top";
    const double top = MeanDifference(open, closed, 0, band);
    const double middle = MeanDifference(open, closed, middleRow, middleRow + band);
    const double under = MeanDifference(open, closed, below, kHeight);
    EXPECT_GT(top, middle + 10.0) << "the background does not fade";
    EXPECT_GT(middle, 1.0) << "the background stops above the middle";
    EXPECT_LT(under, 0.5) << "the console covers more than its 80 %";

    // The typed text sits on the console's bottom line: in the lower half of its height, nowhere near row 0.
    const std::pair<int32_t, int32_t> rows = DifferingRows(open, typing, 40);
    ASSERT_GE(rows.first, 0) << "the typed text was not drawn";
    EXPECT_GT(rows.first, kHeight * 8 / 10 / 2) << rows.first << ".." << rows.second;
    EXPECT_LT(rows.second, kHeight * 8 / 10) << rows.first << ".." << rows.second;
}

TEST(HieviewConsole, TypingNeedsAFixedFrameCountAndKeysOfTheKeyboard)
{
    TempDir user("bkn_e2e_console_usage");
    const std::vector<std::vector<std::string>> refused = {
        {"--type", "0:orbit"},                       // the live viewer reads the real keyboard
        {"--frames", "1", "--type", "orbit"},        // no time
        {"--frames", "1", "--type", "-1:orbit"},     // before the start
        {"--frames", "1", "--type", "0:"},           // nothing to type
        {"--frames", "1", "--type", "0:\xc3\xa9"},   // no key gives it
        {"--frames", "1", "--type"},
    };
    for (const std::vector<std::string>& arguments : refused)
    {
        const ChildResult run = e2e::RunHieview(user.Path(), arguments);
        EXPECT_TRUE(run.Exited(2)) << arguments.back() << ": " << run.Describe();
        EXPECT_NE(run.err.find("usage:"), std::string::npos) << run.err;
    }
}

namespace
{
// Runs in the virtual X server: the viewer in a window with the keyboard, the grave key, Escape (which
// clears the console's line and leaves the viewer running), a line that stops the orbit, the command
// that prints it, the grave key again, then Escape, which now quits. The pauses leave a sanitizer
// build on a busy machine a few frames between the steps, so that Escape is not read in the same
// frame as the line typed after it.
constexpr const char* kConsoleScript = R"(viewer="$1"
# A key held a quarter of a second, as a finger would: a frame slow under the sanitizers still sees it.
press() { xdotool keydown "$1"; sleep 0.25; xdotool keyup "$1"; }
"$viewer" --windowed --size 320x240 --no-text &
pid=$!
window=$(xdotool search --sync --onlyvisible --name 'hieview' | head -n 1)
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 160 120
sleep 3
press grave
sleep 0.5
xdotool type --delay 60 'orbit_spe'
sleep 0.5
press Escape
sleep 1.5
xdotool type --delay 60 'orbit_speed 0'
press Return
sleep 1
xdotool type --delay 60 'orbit'
press Return
sleep 1
press grave
sleep 0.5
press Escape
wait "$pid"
)";
}  // namespace

TEST(HieviewConsoleWindow, TheGraveKeyOfARealKeyboardOpensTheConsoleAndALineStopsTheOrbit)
{
    const std::string missing = e2e::MissingKeyboardTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir user("bkn_e2e_console_window");
    const ChildResult run = e2e::RunHieviewScriptUnderX(user.Path(), kConsoleScript);
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    // Had Escape quit, or left "orbit_spe" on the line, the speed would never have been set.
    EXPECT_NE(run.out.find("hieview: orbit_speed=0.000000\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("hieview: orbit: speed 0.000000 rad/s"), std::string::npos) << run.out;
}
