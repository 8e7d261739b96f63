#pragma once
// Shared pieces of the end-to-end tests: where the built game folder, game and viewer are, a program's
// output cut into lines, running the viewer as its own process (headless, or under a virtual X
// server), comparing two pictures channel by channel, a game's screenshot with its stored reference,
// the shell helpers of the game's runs in a window, and the display that the suites drawing in this
// process set up and take down.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/TBuffer.h"
#include "library/render/image/ImageDib.h"
#include "library/render/image/TImage.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/image/Targa.h"
#include "platform/window/Window.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/OutputLines.h"
#include "tests/common/ProfileScreens.h"
#include "tests/common/TempDir.h"

namespace e2e
{
inline std::string GameDir()
{
    return BKN_E2E_GAME_DIR;
}
inline std::string HieviewPath()
{
    return BKN_E2E_HIEVIEW;
}
inline std::string GamePath()
{
    return BKN_E2E_BKN2000;
}
inline std::string ReferenceDir()
{
    return BKN_E2E_REFERENCE_DIR;
}

using ::FindOnPath;
using ::LineFields;
using ::OutputLines;

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A whole file as an image through the game's own Targa reader; empty when it cannot be read.
inline TImage ReadTarga(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    if (bytes.empty())
        return TImage();
    return tga_Parse(TBuffer(bytes.data(), int32_t(bytes.size())));
}

// Runs a headless tool of the game folder as its own process, with the game folder and the user
// folder set for it.
inline ChildResult RunGameTool(const char* path, const std::string& userDir, const std::vector<std::string>& arguments,
                               double timeoutSeconds = 240.0)
{
    ChildOptions options;
    options.environment = {{"BKN_GAME_DIR", GameDir()}, {"BKN_USER_DIR", userDir}};
    options.timeoutSeconds = timeoutSeconds;
    return RunChild(path, arguments, options);
}

// LSAN_OPTIONS for a child that draws through the system's OpenGL driver: the ones this test run
// was given, then `more`, then intercept_tls_get_addr=0.
//
// Why: Mesa's software rasteriser loads libLLVM, which has thread-local storage of its own; glibc
// makes a thread's block of it with malloc, that is the sanitizer's allocator, the first time the
// thread touches it. The sanitizer runtime of GCC 12 watches those first touches and, when a block
// starts 16 bytes into a page, takes the 16 bytes in front of it for a header of glibc's holding the
// block's start and size. In front of a malloc'd block lies the allocator's own chunk header, so the
// range it keeps is garbage (0x1975 with a size of 0x1800001102 in one run), and the leak check at
// exit dies scanning it ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal error").
// Where the block lands depends only on the heap's layout, so any change to the program or to what
// the user folder holds can bring it on for any run.
//
// intercept_tls_get_addr=0 only stops those blocks being watched. The leak check still finds
// everything they point to: whatever the dynamic loader allocates, these blocks among it, is a root
// of the scan (use_ld_allocations, on by default), and the static thread-local storage, where our
// own code's thread-locals are, is scanned as before. The leak check itself stays on.
inline std::string DrawingChildLeakOptions(const std::string& more = "")
{
    std::string options;
    if (const char* given = std::getenv("LSAN_OPTIONS"))
        options = given;
    for (const std::string& part : {more, std::string("intercept_tls_get_addr=0")})
    {
        if (part.empty())
            continue;
        if (!options.empty())
            options += ':';
        options += part;
    }
    return options;
}

// Runs the viewer as its own process with the game folder and the user folder set for it, the
// headless video driver and the leak checker's options above; `environment` adds to or overrides
// that.
inline ChildResult RunHieview(const std::string& userDir, const std::vector<std::string>& arguments,
                              const std::map<std::string, std::optional<std::string>>& environment = {})
{
    ChildOptions options;
    options.environment = {{"SDL_VIDEODRIVER", "offscreen"},
                           {"BKN_GAME_DIR", GameDir()},
                           {"BKN_USER_DIR", userDir},
                           {"LSAN_OPTIONS", DrawingChildLeakOptions()}};
    for (const auto& [name, value] : environment)
        options.environment[name] = value;
    return RunChild(HieviewPath(), arguments, options);
}

// Why the tests that type into the viewer's window cannot run here; empty when they can.
inline std::string MissingKeyboardTools()
{
    if (FindOnPath("xvfb-run").empty())
        return "xvfb-run is not installed (scripts/install-deps.sh installs it)";
    if (FindOnPath("xdotool").empty())
        return "xdotool is not installed (scripts/install-deps.sh installs it)";
    return "";
}

// Why the game's runs in a window cannot happen here (they find its windows with xwininfo as well);
// empty when they can.
inline std::string MissingWindowTools()
{
    const std::string missing = MissingKeyboardTools();
    if (!missing.empty())
        return missing;
    if (FindOnPath("xwininfo").empty())
        return "xwininfo is not installed (scripts/install-deps.sh installs it)";
    return "";
}

// What a headless run of the game that draws is given: the game folder and the user folder, the
// headless drivers, the leak checker's options of a drawing child, and its time.
inline ChildOptions GameRunOptions(const std::string& userDir, double timeoutSeconds = 240.0)
{
    ChildOptions options;
    options.environment = {{"BKN_GAME_DIR", GameDir()},
                           {"BKN_USER_DIR", userDir},
                           {"SDL_VIDEODRIVER", "offscreen"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"ALSOFT_DRIVERS", "null"},
                           {"LSAN_OPTIONS", DrawingChildLeakOptions()}};
    options.timeoutSeconds = timeoutSeconds;
    return options;
}

// The display profile of the stored pictures: a first short run of the game on the renderer `api`
// makes it, and it is set to a 640 x 480 screen.
inline void MakePictureProfile(const TempDir& user, int32_t api)
{
    const ChildResult first = RunChild(GamePath(), {"-fs", "0.02", "-fr", "1", "-ra", std::to_string(api)},
                                       GameRunOptions(user.Path()));
    EXPECT_TRUE(first.Exited(0)) << first.Describe();
    EXPECT_GE(RewriteProfileScreens(user / "BKN2000.gfx", {640, 480, false}), 1);
}

// The display profile of a long run whose frames nobody looks at: a first short run of the game makes
// it, and it is set to a 320 x 240 window. The software rasteriser that draws a headless run spends
// most of a frame filling pixels, so that the run costs a third of what it does on the first start's
// 800 x 600 screen; the menus and the game play on the same in any size of screen.
inline void MakeSmallWindowProfile(const TempDir& user)
{
    const ChildResult first = RunChild(GamePath(), {"-fs", "0.02", "-fr", "1"}, GameRunOptions(user.Path()));
    ASSERT_TRUE(first.Exited(0)) << first.Describe();
    ASSERT_GE(RewriteProfileScreens(user / "BKN2000.gfx", {320, 240, true}), 1);
}

// Runs a shell script, given the program's path as $1 and the user folder as $2, in a virtual X
// server of the given screen with the game folder and the user folder set, so that xdotool can send
// the program real key events. `environment` adds variables; two scripts run at once each take a
// server of their own by a `displayShift` of 0 and 2 (the servers' numbers are this process's four).
inline ChildResult RunScriptUnderX(const std::string& userDir, const char* script, const std::string& program,
                                   const std::string& screen, double timeoutSeconds,
                                   const std::map<std::string, std::string>& environment = {}, int displayShift = 0)
{
    // Under X the video system talks to the session bus, whose library keeps a buffer to the end of
    // the process: the leak checker is told about that one library and nothing else.
    const std::string suppressions = userDir + "/lsan.supp";
    {
        std::ofstream out(suppressions);
        out << "leak:libdbus-1.so\n";
    }
    // The program is on a display of its own here: neither the headless driver nor a CI runner's
    // "CI" (which answers every message box at once) may follow it there.
    ChildOptions options;
    options.environment = {{"SDL_VIDEODRIVER", std::nullopt}, {"CI", std::nullopt}, {"BKN_GAME_DIR", GameDir()},
                           {"BKN_USER_DIR", userDir},
                           {"LSAN_OPTIONS", DrawingChildLeakOptions("suppressions=" + suppressions)}};
    for (const auto& [name, value] : environment)
        options.environment[name] = value;
    options.timeoutSeconds = timeoutSeconds;
    std::vector<std::string> arguments = XvfbRunArguments({"/bin/sh", "-c", script, "sh", program, userDir}, screen);
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-n")
            arguments[i + 1] = std::to_string(std::stoi(arguments[i + 1]) + displayShift);
    return RunChild(FindOnPath("xvfb-run"), arguments, options);
}

// Shell helpers of the game's runs in a window (RunScriptUnderX): $1 the game, $2 the user folder. A
// key is held a quarter of a second, as a player's finger would, so that a frame slow under the
// sanitizers still sees it down.
inline constexpr const char* kXHelpers = R"sh(game="$1"
user="$2"
log="$user/dbg.txt"
t0=$(date +%s)
# step TEXT: where the script is, with the seconds since it began, for a failure's report
step() { echo "[$(($(date +%s) - t0)) s] $1"; }
# await FILE TEXT TENTHS: true once TEXT is in FILE, false when the time runs out
await() {
  n=0
  while [ $n -lt "$3" ] && ! grep -qF -- "$2" "$1" 2>/dev/null; do sleep 0.1; n=$((n + 1)); done
  if grep -qF -- "$2" "$1" 2>/dev/null; then step "saw \"$2\""; return 0; fi
  step "no \"$2\""
  return 1
}
# window TITLE: the id of the shown window of that exact title, waiting up to 30 s (the message box's
# UTF-8 title is found by xwininfo where xdotool's search does not read it)
window() {
  n=0
  while [ $n -lt 300 ]; do
    w=$(xwininfo -root -tree | grep -F "\"$1\": (" | tail -n 1 | awk '{print $1}')
    if [ -n "$w" ] && xwininfo -id "$w" | grep -q "IsViewable"; then step "window \"$1\"" >&2; echo "$w"; return 0; fi
    sleep 0.1
    n=$((n + 1))
  done
  return 1
}
press() {
  step "press $1"
  xdotool keydown "$1"
  sleep 0.25
  xdotool keyup "$1"
}
# pressUntil KEY FILE TEXT: presses KEY until TEXT is in FILE, as a player presses again when a busy
# game let the first press go by; false after ten presses
pressUntil() {
  k=0
  while [ $k -lt 10 ]; do
    press "$1"
    if await "$2" "$3" 30; then return 0; fi
    k=$((k + 1))
  done
  return 1
}
# quit PID: Escape until the game has ended, then its exit status
quit() {
  k=0
  while [ $k -lt 10 ] && kill -0 "$1" 2>/dev/null; do
    press Escape
    n=0
    while [ $n -lt 30 ] && kill -0 "$1" 2>/dev/null; do sleep 0.1; n=$((n + 1)); done
    k=$((k + 1))
  done
  if kill -0 "$1" 2>/dev/null; then
    echo "Escape did not end the game; the windows:"
    xwininfo -root -tree | grep -F '"'
    kill "$1"
    return 16
  fi
  wait "$1"
}
# lines PATTERN: how many lines of the game's output, the file $out the script names, match PATTERN
# (a grep pattern, so that "screen 1$" is screen 1 and not screen 14)
lines() { c=$(grep -c -- "$1" "$out" 2>/dev/null); echo "${c:-0}"; }
# awaitNth PATTERN N TENTHS: true once PATTERN matches N lines of the game's output
awaitNth() {
  n=0
  while [ $n -lt "$3" ] && [ "$(lines "$1")" -lt "$2" ]; do sleep 0.1; n=$((n + 1)); done
  if [ "$(lines "$1")" -ge "$2" ]; then step "saw \"$1\" ($2)"; return 0; fi
  step "no \"$1\" ($2)"
  return 1
}
# at X Y: the pointer (driven by the mouse's motion, 0.64 menu units a count) homed in the bottom
# left corner, then moved X, Y counts (y grows downwards); by DX DY: moved from where it is
at() { xdotool mousemove_relative -- -3000 3000; sleep 0.2; xdotool mousemove_relative -- "$1" "$2"; sleep 0.3; }
by() { xdotool mousemove_relative -- "$1" "$2"; sleep 0.3; }
# the select button held long enough for a slow frame to see it down and up
click() { xdotool mousedown 1; sleep 0.3; xdotool mouseup 1; sleep 0.3; }
# clickUntil X Y PATTERN N: clicks at X, Y until PATTERN matches N lines of the output, at most five
# times (a click while the doors move, or that a busy frame let go by, is given again)
clickUntil() {
  k=0
  while [ $k -lt 5 ]; do
    at "$1" "$2"
    click
    if awaitNth "$3" "$4" 30; then return 0; fi
    k=$((k + 1))
  done
  return 1
}
# yes: the quit question's Yes at menu (335, 320) clicked
yes() { at 523 -500; click; }
# menuquit PID OUT: Escape until the quit question shows in the game's output OUT (the start menu's
# back opens it; each press is given up to 3 s to bring it), then, once its doors have opened, its
# Yes until the game ends; then the game's exit status
menuquit() {
  k=0
  while [ $k -lt 10 ] && ! grep -qF "frontend: screen 3" "$2" && kill -0 "$1" 2>/dev/null; do
    press Escape
    n=0
    while [ $n -lt 30 ] && ! grep -qF "frontend: screen 3" "$2" && kill -0 "$1" 2>/dev/null; do sleep 0.1; n=$((n + 1)); done
    k=$((k + 1))
  done
  sleep 3
  k=0
  while [ $k -lt 5 ] && kill -0 "$1" 2>/dev/null; do yes; sleep 2; k=$((k + 1)); done
  n=0
  while [ $n -lt 300 ] && kill -0 "$1" 2>/dev/null; do sleep 0.1; n=$((n + 1)); done
  if kill -0 "$1" 2>/dev/null; then
    echo "the quit question's Yes did not end the game"
    kill "$1"
    return 16
  fi
  wait "$1"
}
)sh";

// The game's first start on a display, which makes its display profile: the hardware profile's
// question and the display set-up are answered with Return, and the start menu's quit question
// ends the program.
inline constexpr const char* kFirstStart = R"(
"$game" > "$user/first_out.txt" 2>&1 &
pid=$!
box=$(window "BKN 2000 hardware profile") || { echo "no profile question"; kill $pid; exit 11; }
xdotool windowfocus --sync "$box"
press Return
setup=$(window "Display set-up") || { echo "no display set-up"; kill $pid; exit 12; }
xdotool windowfocus --sync "$setup"
press Return
await "$user/first_out.txt" "frontend: screen 1" 600 || { echo "no start menu"; kill $pid; exit 13; }
main=$(window "BKN 2000") || { echo "no game window"; xwininfo -root -tree; kill $pid; exit 17; }
xdotool windowfocus --sync "$main"
menuquit $pid "$user/first_out.txt"
)";

inline ChildResult RunHieviewScriptUnderX(const std::string& userDir, const char* script)
{
    return RunScriptUnderX(userDir, script, HieviewPath(), "800x600x24", 90.0);
}

// The virtual screen of the game's runs in a window.
inline constexpr const char* kWindowScreen = "1024x768x24";

// What each run of the game in a window begins with: its first start under X (kFirstStart) makes the
// display profile, which is then set to a window, as the options sheet that holds Windowed would
// save it. Call through ASSERT_NO_FATAL_FAILURE.
inline void FirstStartInAWindow(const TempDir& user)
{
    const std::string first = std::string(kXHelpers) + kFirstStart;
    const ChildResult made = RunScriptUnderX(user.Path(), first.c_str(), GamePath(), kWindowScreen, 120.0);
    ASSERT_TRUE(made.Exited(0)) << made.Describe() << user.Read("dbg.txt");
    const std::string profile = user / "BKN2000.gfx";
    ASSERT_TRUE(std::filesystem::exists(profile)) << "the answers made the display profile";
    ASSERT_GE(RewriteProfileScreens(profile, {0, 0, true}), 1) << user.Read("BKN2000.gfx");
}

// The same display profile without the questions answered by hand: a one-frame run on the fixed step
// under X, whose profiling question CI answers and whose display set-up is scripted to Play, makes the
// file the keys make, byte for byte (its intro movies and its start menu are skipped: the first start
// costs seconds, not half a minute). It is then set to a window of `size` ({0, 0}: the profile's
// 800 x 600). The cases whose subject is not the first start begin with this one; FirstStartInAWindow
// keeps the keys' way covered. Call through ASSERT_NO_FATAL_FAILURE.
inline void ScriptedFirstStartInAWindow(const TempDir& user, int width = 0, int height = 0)
{
    constexpr const char* script = R"sh(game="$1"
user="$2"
printf 'click 1132\n' > "$user/play.txt"
CI=1 "$game" -fs 0.02 -fr 1 -dls "$user/play.txt" > "$user/first_out.txt" 2>&1
)sh";
    const ChildResult made = RunScriptUnderX(user.Path(), script, GamePath(), kWindowScreen, 120.0);
    ASSERT_TRUE(made.Exited(0)) << made.Describe() << user.Read("first_out.txt") << user.Read("dbg.txt");
    const std::string profile = user / "BKN2000.gfx";
    ASSERT_TRUE(std::filesystem::exists(profile)) << "the scripted set-up made the display profile";
    ASSERT_GE(RewriteProfileScreens(profile, {width, height, true}), 1) << user.Read("BKN2000.gfx");
}

// A run of the game in a window after its first start (FirstStartInAWindow): the shell helpers of
// kXHelpers, then `script`.
inline ChildResult RunGameInAWindow(const TempDir& user, const char* script, double timeoutSeconds)
{
    const std::string run = std::string(kXHelpers) + script;
    return RunScriptUnderX(user.Path(), run.c_str(), GamePath(), kWindowScreen, timeoutSeconds);
}

// How far two pictures of one size lie apart in red, green and blue (alpha is not compared: the
// back buffer's is undefined).
struct ImageDifference
{
    bool comparable = false;  // both hold RGBA pixels of the same size
    int32_t maxChannel = 0;   // largest difference of one channel
    double meanChannel = 0.0; // mean difference over every channel of every pixel
    int32_t pixelsOff = 0;    // pixels with some channel more than the threshold apart
    int32_t pixels = 0;

    std::string Describe() const
    {
        std::ostringstream s;
        s << "max channel difference " << maxChannel << ", mean " << meanChannel << ", " << pixelsOff << " of "
          << pixels << " pixels off";
        return s.str();
    }
};

inline ImageDifference CompareImages(const TImage& a, const TImage& b, int32_t threshold)
{
    ImageDifference d;
    if (a.m_Format != IMGFMT_RGBA32 || b.m_Format != IMGFMT_RGBA32 || a.m_Width != b.m_Width ||
        a.m_Height != b.m_Height || a.IsEmpty() || !a.HasAllPixels() || !b.HasAllPixels())
        return d;
    d.comparable = true;
    d.pixels = a.m_Width * a.m_Height;
    const uint8_t* pa = a.m_Pixels.GetData();
    const uint8_t* pb = b.m_Pixels.GetData();
    int64_t sum = 0;
    for (int32_t i = 0; i < d.pixels; ++i)
    {
        int32_t worst = 0;
        for (int c = 0; c < 3; ++c)
        {
            const int32_t diff = std::abs(int32_t(pa[4 * i + c]) - int32_t(pb[4 * i + c]));
            sum += diff;
            worst = diff > worst ? diff : worst;
        }
        d.maxChannel = worst > d.maxChannel ? worst : d.maxChannel;
        if (worst > threshold)
            ++d.pixelsOff;
    }
    d.meanChannel = double(sum) / (3.0 * d.pixels);
    return d;
}

// A screenshot as RGBA: the game's Print Screen writes a BMP; the software renderer writes 24-bit Targa
// files, which the game's reader does not take, so their pixels are widened to 32 bits first.
inline TImage ReadShot(const std::string& path)
{
    std::string bytes = ReadFile(path);
    if (bytes.size() > 14 && bytes[0] == 'B' && bytes[1] == 'M')
    {
        TImage image;
        if (!img_FromDIB(reinterpret_cast<const uint8_t*>(bytes.data()) + 14, bytes.size() - 14, image))
            return TImage();
        return image;
    }
    if (bytes.size() >= 18 && bytes[2] == 2 && bytes[16] == 24)
    {
        const size_t w = uint8_t(bytes[12]) | size_t(uint8_t(bytes[13])) << 8;
        const size_t h = uint8_t(bytes[14]) | size_t(uint8_t(bytes[15])) << 8;
        const size_t start = 18 + uint8_t(bytes[0]);
        if (bytes.size() < start + 3 * w * h)
            return TImage();
        std::string wide = bytes.substr(0, 18);
        wide[0] = 0;
        wide[16] = 32;
        for (size_t i = 0; i < w * h; ++i)
            wide += bytes.substr(start + 3 * i, 3) + '\xFF';
        bytes = wide;
    }
    return bytes.empty() ? TImage() : tga_Parse(TBuffer(bytes.data(), int32_t(bytes.size())));
}

// How close a screenshot must come to its stored reference picture: channel differences above the
// threshold count a pixel off; the mean difference and the share of pixels off are bounded. The
// front end's and the viewer's 640 x 480 pictures are held close; a race's shot, taken after seconds
// of simulated driving, may round an edge or a raindrop otherwise.
struct TShotTolerance
{
    double maxMeanDifference;
    double maxShareOff;
    int32_t width = 0;  // 0: any size
    int32_t height = 0;
};
constexpr int32_t kShotChannelThreshold = 24;
constexpr TShotTolerance kScreenTolerance{0.5, 0.002, 640, 480};
constexpr TShotTolerance kRaceShotTolerance{1.5, 0.005};

// The screenshot at shotPath against the reference picture of that name; a failing one is kept in
// the build folder as <caseName>.actual<the shot's extension> to be looked at.
inline void ExpectMatchesReference(const std::string& shotPath, const char* referenceName, const std::string& caseName,
                                   const TShotTolerance& tolerance = kScreenTolerance)
{
    const TImage reference = ReadShot(ReferenceDir() + "/" + referenceName);
    ASSERT_FALSE(reference.IsEmpty()) << "the reference picture " << referenceName << " cannot be read";
    const TImage shot = ReadShot(shotPath);
    ASSERT_FALSE(shot.IsEmpty()) << "no screenshot at " << shotPath;
    if (tolerance.width > 0)
    {
        EXPECT_EQ(shot.m_Width, tolerance.width);
        EXPECT_EQ(shot.m_Height, tolerance.height);
    }
    const ImageDifference d = CompareImages(shot, reference, kShotChannelThreshold);
    ASSERT_TRUE(d.comparable) << "screenshot " << shot.m_Width << " x " << shot.m_Height << ", reference "
                              << reference.m_Width << " x " << reference.m_Height;
    const bool matches = d.meanChannel <= tolerance.maxMeanDifference &&
                         d.pixelsOff <= int32_t(d.pixels * tolerance.maxShareOff);
    if (!matches)
    {
        const std::string kept = std::string(BKN_E2E_OUTPUT_DIR) + "/" + caseName + ".actual" +
                                 std::filesystem::path(shotPath).extension().string();
        std::error_code ec;
        std::filesystem::copy_file(shotPath, kept, std::filesystem::copy_options::overwrite_existing, ec);
        ADD_FAILURE() << "the screenshot differs from " << referenceName << ": " << d.Describe() << " (kept as "
                      << kept << ")";
    }
}

// The start every drawing suite shares: a user folder of its own, the built game folder, the headless
// video driver unless one is set, and the asset manager on the standard sources. The video system is
// started once for the whole program: starting and stopping it again and again loses a little memory
// inside the EGL driver, which the leak checker would pin on the tests. Call through
// ASSERT_NO_FATAL_FAILURE.
inline void StartSuite(const char* userTag, TempDir*& user)
{
    user = new TempDir(userTag);
    setenv("BKN_GAME_DIR", GameDir().c_str(), 1);
    setenv("BKN_USER_DIR", user->Path().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    static const bool s_Video = wnd_Init();
    ASSERT_TRUE(s_Video) << wnd_GetLastError();
    AssetMgr_Create();
    AssetMgr_AddStandardSources("");
}

// Takes down what a suite drew with, renderer first; each is left null.
inline void DestroyDisplay(TRenderAPI* api, TRender*& render, TRenderDevice*& device, WndWindow*& window)
{
    if (render)
        api->DestroyRenderer(render);
    if (device)
        api->DestroyDevice(device);
    if (window)
        wnd_Destroy(window);
    render = nullptr;
    device = nullptr;
    window = nullptr;
}
}  // namespace e2e
