// Whole frames of the software renderer: the demo city block seen from the viewer's starting point,
// through the pipeline, the rasteriser and the copy into the back buffer of the SDL software display
// (headless), at 320 x 240 and 640 x 480. Each iteration is one frame: clear, draw, present. The
// counters give the triangles a frame emits.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/BenchSoftDisplay.h"
#include "bench/BenchUserFolder.h"
#include "library/foundation/AssetMgr.h"
#include "library/math/TFrame.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/soft/TSoftRender.h"
#include "library/scene/HierarchyCache.h"
#include "library/scene/THierarchy.h"
#include "platform/sys/SysFolders.h"
#include "platform/window/Window.h"
#include "tools/demogen/DemoCity.h"

namespace
{
void BM_SoftRenderCityFrame(benchmark::State& state)
{
    // The palette's table cache lands in the user folder.
    static const TUserFolder s_User("bkn_bench_softrender");
    const int32_t width = int32_t(state.range(0));
    const int32_t height = int32_t(state.range(1));
    setenv("BKN_GAME_DIR", sys_GetExecutableDir().c_str(), 1);
    setenv("BKN_USER_DIR", s_User.path.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    static const bool s_Video = wnd_Init();
    if (!s_Video || s_User.path.empty())
    {
        state.SkipWithError("no video driver or user folder");
        return;
    }
    AssetMgr_Create();
    AssetMgr_AddStandardSources("");
    rapi_InstallSoftwareRenderer();
    {
        TBenchSoftDisplay display("soft render bench", width, height);
        TRender* render = display.render;
        if (!render)
            state.SkipWithError("the software display could not be made");
        else
        {
            hie_SetRender(render);
            THierarchy* city = hie_GetInstancedHierarchy(DEMO_CITY_MODEL);
            const Mat34 view = TFrame::LookingView(Vec3{74.0f * 0.52f, 30.0f, 74.0f * 0.85f}, Vec3{0.0f, 4.0f, 0.0f},
                                                   Vec3{0.0f, 1.0f, 0.0f});
            int64_t triangles = 0;
            for (auto _ : state)
            {
                render->BeginFrame();
                render->SetClearValues(0xFF7FA7D9u, 1.0f, 0);
                render->Clear(0x3);
                render->SetViewMatrix(view);
                render->SetWorldIdentity();
                city->Draw(0, VIS_PARTIAL | CLIP_ALL);
                render->EndFrame();
                triangles += render->GetStats().trianglesEmitted;
                render->Present();
            }
            state.counters["triangles/frame"] =
                benchmark::Counter(double(triangles) / double(state.iterations() ? state.iterations() : 1));
            state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
            hie_ReleasInstancedHierarchy(DEMO_CITY_MODEL);
            hie_SetRender(nullptr);
        }
    }
    rapi_RemoveSoftwareRenderer();
    AssetMgr_Destroy();
}
BENCHMARK(BM_SoftRenderCityFrame)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMillisecond);
}  // namespace
