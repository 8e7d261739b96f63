// The demo race's frame time: `bkn2000` headless on the fixed step, the stand-in menu's race started
// by a scripted Enter, beside the viewer's `hieview --frames` on the same renderer in the same run,
// both drawing 640 x 480 in a window. Each side's frame time is the difference of a long and a short
// run of whole processes divided by the frames between them, so start-up and the level load cancel
// out; the counters take each run's least time over the iterations (the Time column is the game's
// mean). "ratio" is the game's frame time over the viewer's; "hud_share" the part of the game's frame
// the head-up display takes (the same race with H pressed, which turns the display off); "load_ms" is
// the level load the game reports at exit.
//
// BM_MenuFrame: the front end's frames beside the race's, measured the same way in the same run on the
// same renderer: the start menu left alone, and the free-driving hub with the garage car turning over
// its drawing, against the demo race with its display. "start_menu_ratio" and "hub_ratio" are each
// screen's frame time over the race's; "start_menu_cpu_ratio" and "hub_cpu_ratio" the same in
// processor time of all the game's threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "bench/BenchUserFolder.h"
#include "platform/sys/SysFolders.h"
#include "tests/common/ProfileScreens.h"

namespace
{
const std::string& UserDir()
{
    static const TUserFolder s_Folder("bkn_bench_game_fps");
    return s_Folder.path;
}

struct TRun
{
    double seconds = -1.0;  // negative when the run failed
    double cpuSeconds = 0.0;  // of the process and all its threads
    std::string out;
};

double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TRun RunCommand(const std::string& program, const std::string& arguments)
{
    const std::string game = sys_GetExecutableDir();
    const std::string command = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null CI=1 BKN_GAME_DIR='" +
                                game + "' BKN_USER_DIR='" + UserDir() + "' '" + game + "/" + program + "' " +
                                arguments + " 2>/dev/null";
    TRun run;
    const double cpuStart = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe))
        run.out += buffer.data();
    const int status = pclose(pipe);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status == 0)
    {
        run.seconds = seconds;
        run.cpuSeconds = ChildrenCpuSeconds() - cpuStart;
    }
    return run;
}

// Frames before the race runs: the menu's Enter comes at 0.2 s of the fixed clock. The measured
// frames are many enough that the display's part stands out of the start-up's spread.
constexpr int kShortFrames = 30;
constexpr int kMeasuredFrames = 3000;

int LoadMilliseconds(const std::string& out)
{
    const size_t at = out.find("load_ms=");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 8);
}

// The input scripts: Enter at the menu; Enter, then H, which turns the head-up display off; and the
// start menu's Free driving, (340, 344) in menu units, pressed once the menu is up.
constexpr const char* kScriptHud = "enter.txt";
constexpr const char* kScriptNoHud = "enter_h.txt";
constexpr const char* kScriptHub = "free_driving.txt";

std::string GameArguments(int api, int frames, const char* script)
{
    return "-fs 0.0333333 -sd 1 -ri 0 -ra " + std::to_string(api) + " -fr " + std::to_string(frames) + " -is '" +
           UserDir() + "/" + script + "'";
}

// A short and a long run of one program, kept over the iterations as the shortest time of each: the
// machine's other work only ever adds time, so the least is the nearest to the run's own, and frame
// times taken from the least times do not swing with the load from one run to the next.
struct TRunPair
{
    // The frames the long run draws more than the short one.
    int frames = kMeasuredFrames;
    double shortest = 1e300;
    double longest = 1e300;
    double shortestCpu = 1e300;
    double longestCpu = 1e300;

    // Runs both: the seconds a frame took this time, or a negative number when a run failed. The
    // long run's output goes to longOut when given.
    double Measure(const char* program, const std::string& shortArguments, const std::string& longArguments,
                   std::string* longOut = nullptr)
    {
        const TRun shortRun = RunCommand(program, shortArguments);
        const TRun longRun = RunCommand(program, longArguments);
        if (shortRun.seconds < 0.0 || longRun.seconds < 0.0)
            return -1.0;
        if (longOut)
            *longOut = longRun.out;
        shortest = std::min(shortest, shortRun.seconds);
        longest = std::min(longest, longRun.seconds);
        shortestCpu = std::min(shortestCpu, shortRun.cpuSeconds);
        longestCpu = std::min(longestCpu, longRun.cpuSeconds);
        return (longRun.seconds - shortRun.seconds) / frames;
    }
    // The seconds a frame takes, from the least times.
    double FrameSeconds() const { return (longest - shortest) / frames; }
    // The processor time a frame takes, every thread's (the GL rasteriser's among them), from the
    // least times.
    double CpuFrameSeconds() const { return (longestCpu - shortestCpu) / frames; }
};

// The race with an input script, measured into its pair.
double GameFrameSeconds(int api, const char* script, TRunPair& pair, std::string* longOut = nullptr)
{
    return pair.Measure("bkn2000", GameArguments(api, kShortFrames, script),
                        GameArguments(api, kShortFrames + pair.frames, script), longOut);
}

std::string ViewerArguments(int frames)
{
    return "--frames " + std::to_string(frames) + " --size 640x480 --windowed";
}

// api 0: the hardware renderer (OpenGL), 1: the software renderer. The game's -ra keeps the choice in
// the display profile of the shared user folder, which the viewer then starts on. False, with the
// benchmark skipped, when the game cannot run.
bool PrepareGame(benchmark::State& state, int api)
{
    if (UserDir().empty() || access((sys_GetExecutableDir() + "/bkn2000").c_str(), X_OK) != 0)
    {
        state.SkipWithError("no game beside the benchmark, or no user folder");
        return false;
    }
    // The race starts round the menus; the second run hides the head-up display (H).
    std::ofstream(UserDir() + "/" + kScriptHud) << "";
    std::ofstream(UserDir() + "/" + kScriptNoHud) << "0.6 down 35\n0.7 up 35\n";
    std::ofstream(UserDir() + "/" + kScriptHub) << "9 move -10000 10000\n9.1 move 531 -538\n9.2 down mouse0\n9.3 up mouse0\n";
    // The first run profiles the display and stores the renderer.
    if (RunCommand("bkn2000", GameArguments(api, kShortFrames, kScriptHud)).seconds < 0.0)
    {
        state.SkipWithError("the game did not run");
        return false;
    }
    // The display profile the first run makes opens the game full screen on the device's first mode
    // (800 x 600 on GL, 320 x 240 on the software renderer), which the offscreen display then stretches to
    // its desktop. The viewer draws 640 x 480 in a window: every chosen screen of the profile becomes that
    // too, so that both sides fill the same pixels.
    if (RewriteProfileScreens(UserDir() + "/BKN2000.gfx", {640, 480, true}) < 1)
    {
        state.SkipWithError("the display profile has no screen to set to 640 x 480");
        return false;
    }
    return true;
}

void BM_DemoRaceFrame(benchmark::State& state)
{
    const int api = int(state.range(0));
    if (!PrepareGame(state, api))
        return;
    TRunPair hud, noHud, viewer;
    int loadMs = 0;
    for (auto _ : state)
    {
        std::string out;
        const double gameFrame = GameFrameSeconds(api, kScriptHud, hud, &out);
        const double noHudFrame = GameFrameSeconds(api, kScriptNoHud, noHud);
        const double viewerFrame = viewer.Measure("hieview", ViewerArguments(kShortFrames),
                                                  ViewerArguments(kShortFrames + viewer.frames));
        if (gameFrame < 0.0 || noHudFrame < 0.0 || viewerFrame < 0.0)
        {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(gameFrame);
        loadMs += LoadMilliseconds(out);
    }
    const double game = hud.FrameSeconds();
    const double gameNoHud = noHud.FrameSeconds();
    const double viewerFrame = viewer.FrameSeconds();
    state.counters["game_frame_ms"] = 1000.0 * game;
    state.counters["game_frame_nohud_ms"] = 1000.0 * gameNoHud;
    state.counters["hud_share"] = game > 0.0 ? (game - gameNoHud) / game : 0.0;
    state.counters["viewer_frame_ms"] = 1000.0 * viewerFrame;
    state.counters["ratio"] = viewerFrame > 0.0 ? game / viewerFrame : 0.0;
    state.counters["load_ms"] = double(loadMs) / double(state.iterations());
}

// The front end's runs: the title holds, the doors close, the start menu comes up behind them and they
// open again, all within the start menu's short run; Free driving at 9 s closes and opens them again
// over the hub, within the hub's short run. The frames between each pair are the one screen's alone.
// Fewer frames than the race's: the figure wanted is a ratio of two frame times a few milliseconds
// long, where a thousand frames dwarf the start-up's spread, and the benchmark stays within seconds.
constexpr int kStartMenuShortFrames = 300;
constexpr int kHubShortFrames = 450;
constexpr int kMenuMeasuredFrames = 1000;

std::string FrontEndArguments(int api, int frames, const char* script)
{
    std::string arguments = "-fs 0.0333333 -sd 1 -ra " + std::to_string(api) + " -fr " + std::to_string(frames);
    if (script != nullptr)
        arguments += " -is '" + UserDir() + "/" + script + "'";
    return arguments;
}

// One screen's pair of runs: the seconds a frame took this time; negative, with the benchmark skipped,
// when a run failed or did not end on the screen named (the frames measured would be another's).
double ScreenFrameSeconds(benchmark::State& state, int api, int shortFrames, const char* script,
                          const char* screen, TRunPair& pair)
{
    std::string out;
    const double frame = pair.Measure("bkn2000", FrontEndArguments(api, shortFrames, script),
                                      FrontEndArguments(api, shortFrames + pair.frames, script), &out);
    if (frame < 0.0)
    {
        state.SkipWithError("a front end's run failed");
        return -1.0;
    }
    // The manager names each screen it opens.
    const size_t last = out.rfind("frontend: screen ");
    if (last == std::string::npos || out.compare(last, out.find('\n', last) - last, screen) != 0)
    {
        state.SkipWithError("a front end's run ended on another screen");
        return -1.0;
    }
    return frame;
}

void BM_MenuFrame(benchmark::State& state)
{
    const int api = int(state.range(0));
    if (!PrepareGame(state, api))
        return;
    TRunPair start, hub, race;
    start.frames = hub.frames = race.frames = kMenuMeasuredFrames;
    for (auto _ : state)
    {
        if (ScreenFrameSeconds(state, api, kStartMenuShortFrames, nullptr, "frontend: screen 1", start) < 0.0)
            return;
        const double hubFrame = ScreenFrameSeconds(state, api, kHubShortFrames, kScriptHub, "frontend: screen 10", hub);
        if (hubFrame < 0.0)
            return;
        if (GameFrameSeconds(api, kScriptHud, race) < 0.0)
        {
            state.SkipWithError("the race's run failed");
            return;
        }
        state.SetIterationTime(hubFrame);
    }
    const double raceFrame = race.FrameSeconds();
    const double raceCpu = race.CpuFrameSeconds();
    state.counters["race_frame_ms"] = 1000.0 * raceFrame;
    state.counters["race_cpu_ms"] = 1000.0 * raceCpu;
    // Each screen's in wall-clock time and in processor time, which the machine's other work sways
    // less than the wall clock.
    const auto count = [&](const std::string& name, const TRunPair& screen) {
        const double frame = screen.FrameSeconds();
        const double cpu = screen.CpuFrameSeconds();
        state.counters[name + "_frame_ms"] = 1000.0 * frame;
        state.counters[name + "_ratio"] = raceFrame > 0.0 ? frame / raceFrame : 0.0;
        state.counters[name + "_cpu_ms"] = 1000.0 * cpu;
        state.counters[name + "_cpu_ratio"] = raceCpu > 0.0 ? cpu / raceCpu : 0.0;
    };
    count("start_menu", start);
    count("hub", hub);
}

BENCHMARK(BM_DemoRaceFrame)->Arg(0)->Arg(1)->ArgName("software")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MenuFrame)->Arg(0)->Arg(1)->ArgName("software")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
}  // namespace
