// The viewer's drive, headless: the demo car under the player's driver, its keys played through the
// scripted input back end, seen through the game camera; bindings changed on the command line are
// kept in the player's bindings file for the next run.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
// After a change meant to alter the picture, the reference is made again with the viewer itself
// (SDL_VIDEODRIVER=offscreen, an empty BKN_USER_DIR, ShotArguments with mode 1 and
// --screenshot tests/e2e/reference/drive_mode1_160x120.tga) and looked at before it is kept.
constexpr const char* kReference = "drive_mode1_160x120.tga";
constexpr int32_t kChannelThreshold = 24;
constexpr double kMaxMeanDifference = 1.0;

constexpr const char* kUp = "200";
constexpr const char* kW = "17";

struct DriveLine
{
    double t = 0, speed = 0, rpm = 0, x = 0, y = 0, z = 0;
    int gear = 0;
};

// Every "drive:" line of the run's output that holds the whole record.
std::vector<DriveLine> DriveLines(const std::string& out)
{
    std::vector<DriveLine> lines;
    for (const std::string& text : OutputLines(out))
    {
        DriveLine l;
        if (std::sscanf(text.c_str(), "drive: t=%lf speed=%lf gear=%d rpm=%lf x=%lf y=%lf z=%lf", &l.t, &l.speed,
                        &l.gear, &l.rpm, &l.x, &l.y, &l.z) == 7)
            lines.push_back(l);
    }
    return lines;
}

// A run of the drive; its lines, checked for a clean exit.
std::vector<DriveLine> Drive(const std::string& userDir, std::vector<std::string> extra, int frames)
{
    std::vector<std::string> arguments = {"--drive", "--frames", std::to_string(frames), "--size", "160x120",
                                          "--windowed", "--no-text"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ChildResult run = e2e::RunHieview(userDir, arguments);
    EXPECT_TRUE(run.Exited(0)) << run.Describe();
    return DriveLines(run.out);
}

std::vector<std::string> Hold(const char* scancode, const char* span)
{
    return {"--hold", std::string(scancode) + ":" + span};
}

// How far the car went along its heading (south, -z, at the start) from the first line to the last.
double Forward(const std::vector<DriveLine>& lines)
{
    return lines.size() < 2 ? 0.0 : lines.front().z - lines.back().z;
}

TImage Shot(const std::string& userDir, int mode)
{
    const std::string path = userDir + "/mode" + std::to_string(mode) + ".tga";
    Drive(userDir, {"--camera", std::to_string(mode), "--screenshot", path}, 30);
    return e2e::ReadTarga(path);
}
}  // namespace

TEST(HieviewDrive, HoldingUpDrivesTheCarForwardAndPrintsALineASecond)
{
    TempDir user("bkn_e2e_drive");
    // 4 s: the lines at 0, 1, 2, 3 s, Up held for the first 3.
    const std::vector<DriveLine> held = Drive(user.Path(), Hold(kUp, "0-3"), 121);
    ASSERT_EQ(held.size(), 5u);
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_NEAR(held[i].t, double(i), 1e-6);
    EXPECT_GT(Forward(held), 10.0);
    EXPECT_NEAR(held.back().x, held.front().x, 0.5) << "the car left its lane";
    EXPECT_GT(held[3].speed, 10.0);
    EXPECT_GT(held[3].rpm, 0.0);

    // Without a key the car stands where it was put.
    const std::vector<DriveLine> idle = Drive(user.Path(), {}, 91);
    ASSERT_EQ(idle.size(), 4u);
    EXPECT_LT(std::abs(Forward(idle)), 0.5);
}

TEST(HieviewDrive, CameraModesShowDifferentPicturesAndTheChaseViewMatchesTheReference)
{
    TempDir user("bkn_e2e_drive_modes");
    const int modes[] = {1, 2, 8, 9, 17};
    std::vector<TImage> shots;
    for (int mode : modes)
    {
        shots.push_back(Shot(user.Path(), mode));
        ASSERT_FALSE(shots.back().IsEmpty()) << "no screenshot in mode " << mode;
    }
    for (size_t a = 0; a < shots.size(); ++a)
        for (size_t b = a + 1; b < shots.size(); ++b)
        {
            const e2e::ImageDifference d = e2e::CompareImages(shots[a], shots[b], kChannelThreshold);
            ASSERT_TRUE(d.comparable);
            EXPECT_GT(d.pixelsOff, d.pixels / 20) << "modes " << modes[a] << " and " << modes[b] << ": " << d.Describe();
        }

    const TImage reference = e2e::ReadTarga(e2e::ReferenceDir() + "/" + kReference);
    ASSERT_FALSE(reference.IsEmpty()) << "the reference picture " << kReference << " cannot be read";
    const e2e::ImageDifference d = e2e::CompareImages(shots[0], reference, kChannelThreshold);
    ASSERT_TRUE(d.comparable);
    if (d.meanChannel > kMaxMeanDifference)
    {
        const std::string kept = std::string(BKN_E2E_OUTPUT_DIR) + "/drive_mode1.actual.tga";
        std::error_code ec;
        std::filesystem::copy_file(user.Path() + "/mode1.tga", kept, std::filesystem::copy_options::overwrite_existing, ec);
        ADD_FAILURE() << "mode 1 differs from " << kReference << ": " << d.Describe() << " (kept as " << kept << ")";
    }
}

// The camera modes the keys of a run switched to, in order.
std::vector<int> CameraSwitches(const std::string& out)
{
    std::vector<int> modes;
    int mode = 0;
    for (const std::string& text : OutputLines(out))
        if (std::sscanf(text.c_str(), "drive: camera mode %d", &mode) == 1)
            modes.push_back(mode);
    return modes;
}

TEST(HieviewDrive, CameraKeysSwitchModes)
{
    struct Case
    {
        std::vector<std::string> holds;  // SC:T0-T1
        std::vector<int> modes;
    };
    const Case cases[] = {
        {{"59:0.1-0.2"}, {}},  // F1: already the chase view
        {{"60:0.1-0.2"}, {2}},
        {{"61:0.1-0.2"}, {3}},
        {{"62:0.1-0.2", "62:0.3-0.4"}, {4, 5}},  // F4 swaps the side views
        {{"63:0.1-0.2"}, {7}},
        {{"64:0.1-0.2"}, {17}},
        {{"46:0.1-0.2", "46:0.3-0.4"}, {17, 1}},  // C again leaves the cockpit for the view before it
        {{"65:0.1-0.2"}, {9}},
        {{"66:0.1-0.2"}, {10}},
        {{"67:0.1-0.2", "59:0.3-0.4"}, {11, 1}},
    };
    TempDir user("bkn_e2e_drive_keys");
    for (const Case& c : cases)
    {
        std::vector<std::string> arguments = {"--drive", "--frames", "15", "--size", "160x120", "--windowed", "--no-text"};
        for (const std::string& h : c.holds)
        {
            arguments.push_back("--hold");
            arguments.push_back(h);
        }
        const ChildResult run = e2e::RunHieview(user.Path(), arguments);
        ASSERT_TRUE(run.Exited(0)) << run.Describe();
        EXPECT_EQ(CameraSwitches(run.out), c.modes) << c.holds.front() << "\n" << run.out;
    }
}

TEST(HieviewDrive, ARebindIsSavedAndReadByTheNextRun)
{
    TempDir user("bkn_e2e_drive_rebind");
    const ChildResult rebind =
        e2e::RunHieview(user.Path(), {"--drive", "--frames", "1", "--size", "160x120", "--windowed", "--no-text",
                                      "--rebind", std::string("CONTROLS_ACCELERATE=") + kW});
    ASSERT_TRUE(rebind.Exited(0)) << rebind.Describe();
    ASSERT_TRUE(std::filesystem::exists(user.Path() + "/BKN2000.inp"));

    // The next run starts from the saved file: W accelerates, Up no longer does.
    EXPECT_GT(Forward(Drive(user.Path(), Hold(kW, "0-3"), 91)), 5.0);
    EXPECT_LT(std::abs(Forward(Drive(user.Path(), Hold(kUp, "0-3"), 91))), 0.5);

    // A fresh user folder keeps the registered keys.
    TempDir fresh("bkn_e2e_drive_fresh");
    EXPECT_GT(Forward(Drive(fresh.Path(), Hold(kUp, "0-3"), 91)), 5.0);
}

// With no bindings file of the player's the shipped defaults give the first gamepad the car: the right
// trigger drives, the stick steers (either way off the straight line), the key no longer drives.
TEST(HieviewDrive, AScriptedGamepadDrivesAndSteersUnderTheShippedDefaults)
{
    TempDir user("bkn_e2e_drive_pad");
    const std::vector<std::string> trigger = {"--hold-axis", "J0:RZ=65535:0-3"};
    const std::vector<DriveLine> straight = Drive(user.Path(), trigger, 121);
    ASSERT_EQ(straight.size(), 5u);
    EXPECT_GT(Forward(straight), 10.0);
    EXPECT_NEAR(straight.back().x, straight.front().x, 0.5) << "the resting stick steered";

    std::vector<double> sideways;
    for (const char* stick : {"J0:X=0:0.5-3", "J0:X=65535:0.5-3"})
    {
        std::vector<std::string> arguments = trigger;
        arguments.insert(arguments.end(), {"--hold-axis", stick});
        const std::vector<DriveLine> turned = Drive(user.Path(), arguments, 121);
        ASSERT_EQ(turned.size(), 5u) << stick;
        EXPECT_GT(std::abs(turned.back().x - straight.back().x), 2.0) << stick << ": the stick did not steer";
        sideways.push_back(turned.back().x - straight.back().x);
    }
    EXPECT_LT(sideways[0] * sideways[1], 0.0) << "full left and full right turned the same way";

    // The pad has the throttle now; with the key alone the car stays.
    EXPECT_LT(std::abs(Forward(Drive(user.Path(), {"--hold", std::string(kUp) + ":0-3", "--hold-button", "J0:5:0-0.1"}, 91))),
              0.5);
    EXPECT_FALSE(std::filesystem::exists(user.Path() + "/BKN2000.inp")) << "a drive without a rebind saved";
}

TEST(HieviewDrive, AJoystickRebindIsSavedAndReadByTheNextRun)
{
    TempDir user("bkn_e2e_drive_pad_rebind");
    const ChildResult rebind =
        e2e::RunHieview(user.Path(), {"--drive", "--frames", "1", "--size", "160x120", "--windowed", "--no-text",
                                      "--rebind", "CONTROLS_ACCELERATE=J0:BUTTON2"});
    ASSERT_TRUE(rebind.Exited(0)) << rebind.Describe();
    EXPECT_NE(rebind.out.find("bound to Joystick Button 2"), std::string::npos) << rebind.out;
    ASSERT_TRUE(std::filesystem::exists(user.Path() + "/BKN2000.inp"));

    EXPECT_GT(Forward(Drive(user.Path(), {"--hold-button", "J0:2:0-3"}, 91)), 5.0);
    EXPECT_LT(std::abs(Forward(Drive(user.Path(), {"--hold-axis", "J0:RZ=65535:0-3"}, 91))), 0.5);
}

TEST(HieviewDrive, BadArgumentsAreRefusedWithTheUsage)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--drive", "--frames", "1", "--camera", "19"},
        {"--drive", "--frames", "1", "--camera"},
        {"--drive", "--frames", "1", "--hold", "0:0-1"},
        {"--drive", "--frames", "1", "--hold", "224:0-1"},
        {"--drive", "--frames", "1", "--hold", "200:2-1"},
        {"--drive", "--frames", "1", "--hold", "200:1"},
        {"--drive", "--frames", "1", "--hold", "200:x-1"},
        {"--drive", "--hold", "200:0-1"},
        {"--drive", "--frames", "1", "--rebind", "CONTROLS_NOTHING=17"},
        {"--drive", "--frames", "1", "--rebind", "CONTROLS_ACCELERATE=0"},
        {"--drive", "--frames", "1", "--rebind", "CONTROLS_ACCELERATE"},
        {"--drive", "--frames", "1", "--rebind", "Pause=17"},
        {"--frames", "1", "--hold", "200:0-1"},
        {"--frames", "1", "--camera", "2"},
        {"--drive", "--frames", "1", "--car", "throttle"},
        {"--drive", "--frames", "1", "--hold-axis", "J0:X=65536:0-1"},
        {"--drive", "--frames", "1", "--hold-axis", "J0:W=1:0-1"},
        {"--drive", "--frames", "1", "--hold-axis", "J16:X=1:0-1"},
        {"--drive", "--frames", "1", "--hold-axis", "J0:X=1"},
        {"--drive", "--frames", "1", "--hold-axis", "0:X=1:0-1"},
        {"--drive", "--frames", "1", "--hold-button", "J0:32:0-1"},
        {"--drive", "--frames", "1", "--hold-button", "J0:1:1-0"},
        {"--drive", "--hold-axis", "J0:X=1:0-1"},
        {"--frames", "1", "--hold-button", "J0:1:0-1"},
        {"--drive", "--frames", "1", "--rebind", "CONTROLS_ACCELERATE=J0:X"},
        {"--drive", "--frames", "1", "--rebind", "CONTROLS_ACCELERATE=J0:BUTTON32"},
        {"--drive", "--frames", "1", "--rebind", "CONTROLS_ACCELERATE=J0:HAT4_UP"},
        {"--drive", "--frames", "1", "--rebind", "CONTROLS_ACCELERATE=J0:HAT0_NORTH"},
    };
    TempDir user("bkn_e2e_drive_bad");
    for (const auto& arguments : cases)
    {
        std::string joined;
        for (const std::string& a : arguments)
            joined += a + " ";
        const ChildResult run = e2e::RunHieview(user.Path(), arguments);
        EXPECT_TRUE(run.Exited(2)) << joined << ": " << run.Describe();
        EXPECT_NE(run.err.find("usage:"), std::string::npos) << joined << ": " << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(user.Path() + "/BKN2000.inp"));
}

namespace
{
// Runs in the virtual X server: starts the viewer in a window, gives it the keyboard, holds Up through
// the X test extension (real key events, as a player's) for 3 s and then until the viewer reports more
// than 10.5 (20 s at most), so that a slow machine gets as far as a quick one, then quits with Escape.
constexpr const char* kTypingScript = R"(viewer="$1"
out=$(mktemp)
"$viewer" --drive --windowed --size 320x240 --no-text > "$out" &
pid=$!
window=$(xdotool search --sync --onlyvisible --name 'hieview' | head -n 1)
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 160 120
sleep 1.5
xdotool keydown Up
sleep 3
n=0
while [ $n -lt 200 ] && ! awk '$1 == "drive:" { for (i = 2; i <= NF; i++) if ($i ~ /^speed=/ && substr($i, 7) + 0 > 10.5) f = 1 } END { exit !f }' "$out"; do
  sleep 0.1
  n=$((n + 1))
done
xdotool keyup Up
sleep 2.5
xdotool key Escape
wait "$pid"
status=$?
cat "$out"
rm -f "$out"
exit $status
)";
}  // namespace

TEST(HieviewDriveWindow, UpHeldOnARealKeyboardDrivesTheCarForward)
{
    const std::string missing = e2e::MissingKeyboardTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir user("bkn_e2e_drive_window");
    const ChildResult run = e2e::RunHieviewScriptUnderX(user.Path(), kTypingScript);
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    const std::vector<DriveLine> lines = DriveLines(run.out);
    ASSERT_GE(lines.size(), 5u) << run.out;
    // At rest at the start, driven forward while the key was down, slowing once it came up. The
    // viewer's clock is its own, so which printed second the key went down in depends on the load.
    EXPECT_EQ(lines.front().speed, 0.0) << run.out;
    EXPECT_GT(Forward(lines), 5.0) << run.out;
    double top = 0.0;
    for (const DriveLine& line : lines)
        top = std::max(top, line.speed);
    EXPECT_GT(top, 10.0) << run.out;
    EXPECT_LT(lines.back().speed, top) << "the key came up" << run.out;
}
