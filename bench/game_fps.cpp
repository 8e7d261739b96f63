// The demo race's frame time: `bkn2000` headless on the fixed step, the stand-in menu's race started
// by a scripted Enter, beside the viewer's `hieview --frames` on the same renderer in the same run,
// both drawing 640 x 480 in a window. Each side's frame time is the difference of a long and a short
// run of whole processes divided by the frames between them, so start-up and the level load cancel
// out. "ratio" is the game's frame time over the viewer's; "hud_share" the part of the game's frame
// the head-up display takes (the same race with H pressed, which turns the display off); "load_ms" is
// the level load the game reports at exit.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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
    std::string out;
};

TRun RunCommand(const std::string& program, const std::string& arguments)
{
    const std::string game = sys_GetExecutableDir();
    const std::string command = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null CI=1 BKN_GAME_DIR='" +
                                game + "' BKN_USER_DIR='" + UserDir() + "' '" + game + "/" + program + "' " +
                                arguments + " 2>/dev/null";
    TRun run;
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
        run.seconds = seconds;
    return run;
}

// Frames before the race runs: the menu's Enter comes at 0.2 s of the fixed clock.
constexpr int kShortFrames = 30;
constexpr int kMeasuredFrames = 300;

int LoadMilliseconds(const std::string& out)
{
    const size_t at = out.find("load_ms=");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 8);
}

// The display profile the first run makes opens the game full screen on the device's first mode
// (800 x 600 on GL, 320 x 240 on the software renderer), which the offscreen display then stretches to
// its desktop. The viewer draws 640 x 480 in a window: every chosen screen of the profile becomes that
// too, so that both sides fill the same pixels.
// The input scripts: Enter at the menu; and Enter, then H, which turns the head-up display off.
constexpr const char* kScriptHud = "enter.txt";
constexpr const char* kScriptNoHud = "enter_h.txt";

std::string GameArguments(int api, int frames, const char* script)
{
    return "-fs 0.0333333 -sd 1 -ra " + std::to_string(api) + " -fr " + std::to_string(frames) + " -is '" + UserDir() +
           "/" + script + "'";
}

// Seconds a frame of the race takes, or a negative number when a run failed.
double GameFrameSeconds(int api, const char* script, int* loadMs)
{
    const TRun shortRun = RunCommand("bkn2000", GameArguments(api, kShortFrames, script));
    const TRun longRun = RunCommand("bkn2000", GameArguments(api, kShortFrames + kMeasuredFrames, script));
    if (shortRun.seconds < 0.0 || longRun.seconds < 0.0)
        return -1.0;
    if (loadMs)
        *loadMs = LoadMilliseconds(longRun.out);
    return (longRun.seconds - shortRun.seconds) / kMeasuredFrames;
}

std::string ViewerArguments(int frames)
{
    return "--frames " + std::to_string(frames) + " --size 640x480 --windowed";
}


// api 0: the hardware renderer (OpenGL), 1: the software renderer. The game's -ra keeps the choice in
// the display profile of the shared user folder, which the viewer then starts on.
void BM_DemoRaceFrame(benchmark::State& state)
{
    const int api = int(state.range(0));
    if (UserDir().empty() || access((sys_GetExecutableDir() + "/bkn2000").c_str(), X_OK) != 0)
    {
        state.SkipWithError("no game beside the benchmark, or no user folder");
        return;
    }
    std::ofstream(UserDir() + "/" + kScriptHud) << "0.2 down 28\n0.3 up 28\n";
    std::ofstream(UserDir() + "/" + kScriptNoHud) << "0.2 down 28\n0.3 up 28\n0.6 down 35\n0.7 up 35\n";
    // The first run profiles the display and stores the renderer.
    if (RunCommand("bkn2000", GameArguments(api, kShortFrames, kScriptHud)).seconds < 0.0)
    {
        state.SkipWithError("the game did not run");
        return;
    }
    if (RewriteProfileScreens(UserDir() + "/BKN2000.gfx", {640, 480, true}) < 1)
    {
        state.SkipWithError("the display profile has no screen to set to 640 x 480");
        return;
    }
    double game = 0.0;
    double gameNoHud = 0.0;
    double viewer = 0.0;
    int loadMs = 0;
    for (auto _ : state)
    {
        int load = 0;
        const double gameFrame = GameFrameSeconds(api, kScriptHud, &load);
        const double noHudFrame = GameFrameSeconds(api, kScriptNoHud, nullptr);
        const TRun viewerShort = RunCommand("hieview", ViewerArguments(kShortFrames));
        const TRun viewerLong = RunCommand("hieview", ViewerArguments(kShortFrames + kMeasuredFrames));
        if (gameFrame < 0.0 || noHudFrame < 0.0 || viewerShort.seconds < 0.0 || viewerLong.seconds < 0.0)
        {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(gameFrame);
        game += gameFrame;
        gameNoHud += noHudFrame;
        viewer += (viewerLong.seconds - viewerShort.seconds) / kMeasuredFrames;
        loadMs += load;
    }
    const double n = double(state.iterations());
    state.counters["game_frame_ms"] = 1000.0 * game / n;
    state.counters["game_frame_nohud_ms"] = 1000.0 * gameNoHud / n;
    state.counters["hud_share"] = game > 0.0 ? (game - gameNoHud) / game : 0.0;
    state.counters["viewer_frame_ms"] = 1000.0 * viewer / n;
    state.counters["ratio"] = viewer > 0.0 ? game / viewer : 0.0;
    state.counters["load_ms"] = double(loadMs) / n;
}
BENCHMARK(BM_DemoRaceFrame)->Arg(0)->Arg(1)->ArgName("software")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
