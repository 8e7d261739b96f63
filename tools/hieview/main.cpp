// hieview: shows the demo city block and its car through the hardware renderer, with a line of text
// in each of the game's fonts, from a camera circling the block.
#include <cstdio>
#include <string>

#include "library/foundation/dbg.h"
#include "tools/hieview/HieView.h"

namespace
{
void PrintFigures(const THieViewFigures& f)
{
    const double frames = f.frames > 0 ? double(f.frames) : 1.0;
    const double fps = f.seconds > 0.0 ? double(f.frames) / f.seconds : 0.0;
    std::printf("hieview: %d frames in %.3f s, %.1f frames per second\n", f.frames, f.seconds, fps);
    std::printf("hieview: per frame %.1f draw calls (at most %lld), %.0f triangles drawn, %.0f emitted, "
                "%.1f texture binds, %.1f render states, %.1f stage states\n",
                double(f.total.drawCalls) / frames, static_cast<long long>(f.maxDrawCalls),
                double(f.total.triangles) / frames, double(f.trianglesEmitted) / frames,
                double(f.total.textureBinds) / frames, double(f.total.renderStates) / frames,
                double(f.total.stageStates) / frames);
    // One line of figures for scripts and the benchmark.
    std::printf("stats frames=%d seconds=%.6f fps=%.3f drawcalls=%.3f maxdrawcalls=%lld triangles=%.1f "
                "texturebinds=%.3f renderstates=%.3f stagestates=%.3f\n",
                f.frames, f.seconds, fps, double(f.total.drawCalls) / frames, static_cast<long long>(f.maxDrawCalls),
                double(f.total.triangles) / frames, double(f.total.textureBinds) / frames,
                double(f.total.renderStates) / frames, double(f.total.stageStates) / frames);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
{
    THieViewOptions options;
    std::string error;
    if (!hv_ParseOptions(argc - 1, argv + 1, options, error))
    {
        std::fprintf(stderr, "hieview: %s\n%s", error.c_str(), hv_Usage());
        return 2;
    }
    if (options.help)
    {
        std::fputs(hv_Usage(), stdout);
        return 0;
    }
    // Without a display SDL falls back to a driver that shows nothing, and a viewer that runs until
    // Escape would never end.
    if (options.frames == 0 && !hv_HasDisplay())
    {
        std::fputs("no display: set DISPLAY, or run headless with --frames N\n", stderr);
        return 2;
    }

    // The viewer outlives the handler below, so that the box is shown while the display still exists.
    THieView viewer(options);
    int code = 0;
    try
    {
        viewer.Open();
        code = viewer.Run();
    }
    catch (const ErrorException& e)
    {
        std::fputs(e.GetText(), stderr);
        dbg_MessageBox(e.GetText(), "Application Exception", SYS_MB_OK | SYS_MB_ICONERROR);
        return 1;
    }
    if (options.stats)
        PrintFigures(viewer.GetFigures());
    return code;
}
