// Start-up to the first frame: the game (`bkn2000 -fr 1` on a stored display profile, headless GL)
// beside the viewer's `hieview --frames 1` in the same run, each a whole process from start to exit.
// The time reported is the game's; "viewer_ms" and "ratio" (game over viewer) are counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "bench/BenchUserFolder.h"
#include "platform/sys/SysFolders.h"

namespace
{
const std::string& UserDir()
{
    static const TUserFolder s_Folder("bkn_bench_startup");
    return s_Folder.path;
}

// Seconds the command took, or a negative number when it failed.
double TimeCommand(const std::string& program, const std::string& arguments)
{
    const std::string game = sys_GetExecutableDir();
    const std::string command = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null CI=1 BKN_GAME_DIR='" +
                                game + "' BKN_USER_DIR='" + UserDir() + "' '" + game + "/" + program + "' " +
                                arguments + " >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? seconds : -1.0;
}

constexpr const char* kGame = "bkn2000";
constexpr const char* kGameArguments = "-fr 1";
constexpr const char* kViewer = "hieview";
constexpr const char* kViewerArguments = "--frames 1 --size 640x480 --windowed";

void BM_StartupToFirstFrame(benchmark::State& state)
{
    if (UserDir().empty() || access((sys_GetExecutableDir() + "/" + kGame).c_str(), X_OK) != 0)
    {
        state.SkipWithError("no game beside the benchmark, or no user folder");
        return;
    }
    // The first runs profile the display and keep the profile: what follows starts on it.
    if (TimeCommand(kGame, kGameArguments) < 0.0 || TimeCommand(kViewer, kViewerArguments) < 0.0)
    {
        state.SkipWithError("the game or the viewer did not run");
        return;
    }
    double gameTotal = 0.0;
    double viewerTotal = 0.0;
    for (auto _ : state)
    {
        const double game = TimeCommand(kGame, kGameArguments);
        const double viewer = TimeCommand(kViewer, kViewerArguments);
        if (game < 0.0 || viewer < 0.0)
        {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(game);
        gameTotal += game;
        viewerTotal += viewer;
    }
    const double n = double(state.iterations());
    state.counters["game_ms"] = 1000.0 * gameTotal / n;
    state.counters["viewer_ms"] = 1000.0 * viewerTotal / n;
    state.counters["ratio"] = gameTotal / viewerTotal;
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace
