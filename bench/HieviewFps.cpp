// Frames per second of the viewer on the headless GL context, and what each frame costs the device:
// draw calls, triangles, texture binds and state changes. Each iteration runs the viewer beside this
// program for 300 frames and takes the figures it prints; the time is its frame loop alone, without
// start-up, profiling and loading.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchUserFolder.h"
#include "platform/sys/SysFolders.h"

namespace
{
constexpr int kFrames = 300;

struct TRunFigures
{
    bool ok = false;
    std::string output;
    std::map<std::string, double> values;  // the "stats" line, key by key
};

// The user folder of every run: the first run profiles the display and saves it there.
const std::string& UserDir()
{
    static const TUserFolder s_Folder("bkn_bench_hieview");
    return s_Folder.path;
}

TRunFigures RunViewer(int width, int height, bool text)
{
    TRunFigures r;
    const std::string game = sys_GetExecutableDir();
    const std::string viewer = game + "/hieview";
    if (access(viewer.c_str(), X_OK) != 0 || UserDir().empty())
    {
        r.output = "no viewer at " + viewer;
        return r;
    }
    std::ostringstream command;
    command << "SDL_VIDEODRIVER=offscreen BKN_GAME_DIR='" << game << "' BKN_USER_DIR='" << UserDir() << "' '"
            << viewer << "' --frames " << kFrames << " --size " << width << "x" << height << " --windowed --stats"
            << (text ? "" : " --no-text") << " 2>&1";
    FILE* pipe = popen(command.str().c_str(), "r");
    if (!pipe)
        return r;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe))
        r.output += line;
    const int status = pclose(pipe);

    const size_t at = r.output.find("\nstats ");
    if (status != 0 || at == std::string::npos)
        return r;
    std::istringstream fields(r.output.substr(at + 7, r.output.find('\n', at + 1) - at - 7));
    for (std::string field; fields >> field;)
    {
        const size_t eq = field.find('=');
        if (eq != std::string::npos)
            r.values[field.substr(0, eq)] = std::atof(field.c_str() + eq + 1);
    }
    r.ok = r.values.count("seconds") && r.values.count("fps") && r.values.count("drawcalls");
    return r;
}

void BM_HieviewFrames(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const bool text = state.range(2) != 0;
    std::map<std::string, double> sums;
    int runs = 0;
    for (auto _ : state)
    {
        const TRunFigures r = RunViewer(width, height, text);
        if (!r.ok)
        {
            state.SkipWithError(("the viewer did not run: " + r.output).c_str());
            return;
        }
        state.SetIterationTime(r.values.at("seconds"));
        for (const auto& [key, value] : r.values)
            sums[key] += value;
        ++runs;
    }
    if (runs == 0)
        return;
    const double n = double(runs);
    state.counters["fps"] = sums["fps"] / n;
    state.counters["draw_calls/frame"] = sums["drawcalls"] / n;
    state.counters["max_draw_calls"] = sums["maxdrawcalls"] / n;
    state.counters["triangles/frame"] = sums["triangles"] / n;
    state.counters["texture_binds/frame"] = sums["texturebinds"] / n;
    state.counters["render_states/frame"] = sums["renderstates"] / n;
    state.SetItemsProcessed(int64_t(runs) * kFrames);
    state.SetLabel(text ? "block, car and text" : "block and car only");
}

// Width, height, with the four lines of text (1) or the scene alone (0).
BENCHMARK(BM_HieviewFrames)
    ->Args({640, 480, 1})
    ->Args({1024, 768, 1})
    ->Args({640, 480, 0})
    ->Args({1024, 768, 0})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
}  // namespace
