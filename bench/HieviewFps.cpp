// Frames per second of the viewer on the headless GL context, and what each frame costs the device:
// draw calls, triangles, texture binds and state changes. Each iteration runs the viewer beside this
// program for 300 frames and takes the figures it prints; the time is its frame loop alone, without
// start-up, profiling and loading.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

// Environment settings go before the viewer's command (BKN_GL_SHADERS=...); the user folder decides
// which render API its saved profile opens on.
TRunFigures RunViewer(int width, int height, bool text, const std::string& environment = "",
                      const std::string& userDir = UserDir())
{
    TRunFigures r;
    const std::string game = sys_GetExecutableDir();
    const std::string viewer = game + "/hieview";
    if (access(viewer.c_str(), X_OK) != 0 || userDir.empty())
    {
        r.output = "no viewer at " + viewer;
        return r;
    }
    std::ostringstream command;
    command << "SDL_VIDEODRIVER=offscreen " << environment << " BKN_GAME_DIR='" << game << "' BKN_USER_DIR='" << userDir << "' '"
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

// --- paired runs: the same frames two ways in one iteration -----------------------------------------

// A user folder whose saved profile opens on the software render API: the GL folder's profile with
// the current API set to 1 (made by a run in the GL folder first).
const std::string& SoftwareUserDir()
{
    static const TUserFolder s_Folder("bkn_bench_hieview_soft");
    static const bool s_Made = [] {
        if (s_Folder.path.empty() || !RunViewer(320, 240, false).ok)
            return false;
        std::ifstream in(UserDir() + "/BKN2000.gfx");
        std::string profile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t line2 = profile.find('\n') + 1;
        if (line2 == 0 || profile.compare(line2, 2, "0\n") != 0)
            return false;
        profile[line2] = '1';
        std::ofstream(s_Folder.path + "/BKN2000.gfx") << profile;
        return true;
    }();
    static const std::string s_None;
    return s_Made ? s_Folder.path : s_None;
}

// Runs both, adds their frame-loop seconds; false (with the error set) when either did not run.
bool RunPair(benchmark::State& state, const TRunFigures& a, const TRunFigures& b, double& secondsA, double& secondsB)
{
    if (!a.ok || !b.ok)
    {
        state.SkipWithError(("the viewer did not run: " + (a.ok ? b.output : a.output)).c_str());
        return false;
    }
    secondsA += a.values.at("seconds");
    secondsB += b.values.at("seconds");
    state.SetIterationTime(a.values.at("seconds") + b.values.at("seconds"));
    return true;
}

// The software renderer beside the OpenGL renderer (llvmpipe here) on the viewer's scene, present
// counted: goal software fps >= 2 x OpenGL fps.
void BM_SoftwareBesideOpenGL(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::string& soft = SoftwareUserDir();
    if (soft.empty())
    {
        state.SkipWithError("no profile of the software render API could be made");
        return;
    }
    double gl = 0.0, sw = 0.0;
    for (auto _ : state)
        if (!RunPair(state, RunViewer(width, height, true), RunViewer(width, height, true, "", soft), gl, sw))
            return;
    state.counters["OpenGL fps"] = double(kFrames) * double(state.iterations()) / gl;
    state.counters["software fps"] = double(kFrames) * double(state.iterations()) / sw;
    state.counters["software/OpenGL"] = gl / sw;
    state.SetLabel("goal software/OpenGL >= 2");
}
BENCHMARK(BM_SoftwareBesideOpenGL)->Args({640, 480})->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The shader variants beside a plain textured shader drawing the same frames (its picture differs: it
// ignores the texture stages, alpha test, specular and fog), and the one general shader before them:
// goal variants/minimal <= 1.2 in frame time.
void BM_ShaderVariantsBesideMinimal(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    double variants = 0.0, minimal = 0.0, general = 0.0, unused = 0.0;
    for (auto _ : state)
    {
        if (!RunPair(state, RunViewer(width, height, true, "BKN_GL_SHADERS=variants"),
                     RunViewer(width, height, true, "BKN_GL_SHADERS=minimal"), variants, minimal))
            return;
        const TRunFigures g = RunViewer(width, height, true, "BKN_GL_SHADERS=general");
        if (!RunPair(state, g, g, general, unused))
            return;
    }
    const double frames = double(kFrames) * double(state.iterations());
    state.counters["variants fps"] = frames / variants;
    state.counters["minimal fps"] = frames / minimal;
    state.counters["general fps"] = frames / general;
    state.counters["variants/minimal"] = variants / minimal;
    state.counters["general/variants"] = general / variants;
    state.SetLabel("goal variants/minimal <= 1.2 (frame time)");
}
BENCHMARK(BM_ShaderVariantsBesideMinimal)
    ->Args({640, 480})
    ->Args({1024, 768})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
}  // namespace
