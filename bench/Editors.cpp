// The two placement editors' overlays on their help pages: MovableObjectManager::DrawEditor (3 status
// lines and 16 help lines) and PedManager::DrawEditor (4 status lines and 12 help lines) on the
// recording renderer, against the peer, the same lines drawn straight through TFont::DrawText at the
// same places, timed in the same iteration with the thread's CPU clock.
//
// Counters: us_editors and us_text (one frame of both overlays, and of the peer), editors_over_text
// (goal: at most 1.5) and allocs_per_frame of the editors (goal: 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "ai/MovableObjectManager.h"
#include "ai/PedManager.h"
#include "bench/AllocationCounter.h"
#include "bench/BenchClock.h"
#include "bench/BenchCountingRender.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/font/TFont.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
// A manager with no palette and no objects: its editor shows "(none)" for both.
class EmptyObjects : public MovableObjectManager
{
public:
    EmptyObjects() : MovableObjectManager(1) {}
};

// The peer: the lines at the editors' places (10, 120 on the 640 x 480 layout, one line height apart).
void DrawLines(TFont& font, const TRenderRect& viewport, const std::vector<const char*>& lines, uint32_t colour)
{
    const float sx = float(viewport.width) / 640.0f;
    const float sy = float(viewport.height) / 480.0f;
    float y = 120.0f;
    for (const char* line : lines)
    {
        const TRenderRect rect{viewport.x + int32_t(10.0f * sx), viewport.y + int32_t(y * sy),
                               int32_t(float(font.GetTextWidth(line)) * sx), int32_t(float(font.GetLineHeight()) * sy)};
        font.DrawText(rect, 0.0f, colour, colour, line, false);
        y += float(font.GetLineHeight());
    }
}

void BM_EditorsHelpPages(benchmark::State& state)
{
    TestGameFolders folders("bkn_bench_editors");
    std::string font;
    for (int c = 32; c < 127; ++c)
        font += std::to_string(c) + " 0.0 0.0 0.1 0.1 8 16\n";
    font += "-1\n";
    folders.WriteGame("assets/HandelSMALL_Hud.ftc", std::vector<uint8_t>(font.begin(), font.end()));
    MountAssetFolder(folders.Root() + "/game");

    BenchCountingRender render;
    render.Initialize(640, 480, 32);
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    TFont small(&render, "HandelSMALL_Hud");
    ScopedGlobal<TFont*> useSmall(kzGame::s_pFonts[0], &small);
    ScopedGlobal<TFrame*> noCamera(kzGame::s_pCurrentCamera, nullptr);

    EmptyObjects objects;
    objects.m_bMenuVisible = 1;
    objects.m_iMenuPage = 4;
    PedManager peds;
    peds.m_bEditorMenuOpen = true;
    peds.m_iEditorPage = 6;

    std::vector<const char*> objectLines = {"* Object Placement *", "Object To Place: (none)", "Selected Object: (none)"};
    objectLines.insert(objectLines.end(), MovableObjectManager::EDITOR_HELP_LINES,
                       MovableObjectManager::EDITOR_HELP_LINES + MovableObjectManager::EDITOR_HELP_LINE_COUNT);
    std::vector<const char*> pedLines = {"* Ped Placement *", "Mode: WAITER", "Object To Place: (none)",
                                         "Selected Object: (none)"};
    pedLines.insert(pedLines.end(), PedManager::EDITOR_HELP_LINES,
                    PedManager::EDITOR_HELP_LINES + PedManager::EDITOR_HELP_LINE_COUNT);
    TRenderRect viewport;
    render.GetViewport(&viewport);

    objects.DrawEditor();  // the first frame settles whatever the renderer grows once
    peds.DrawEditor();
    const int64_t rectsBefore = render.rects;
    double editors = 0.0, text = 0.0;
    uint64_t allocations = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        const uint64_t before = benchalloc::Count();
        const double t0 = bench_ThreadSeconds();
        objects.DrawEditor();
        peds.DrawEditor();
        const double t1 = bench_ThreadSeconds();
        allocations += benchalloc::Count() - before;
        render.PushState();
        DrawLines(small, viewport, objectLines, 0xFFFFFFFFu);
        DrawLines(small, viewport, pedLines, 0xFFFFFFFFu);
        render.PopState();
        const double t2 = bench_ThreadSeconds();
        editors += t1 - t0;
        text += t2 - t1;
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["us_editors"] = editors / n * 1e6;
    state.counters["us_text"] = text / n * 1e6;
    state.counters["editors_over_text"] = text > 0.0 ? editors / text : 0.0;
    state.counters["allocs_per_frame"] = double(allocations) / n;
    // Both sides draw the same glyphs: half the rectangles are the editors'.
    state.counters["rects_per_frame"] = double(render.rects - rectsBefore) / n / 2.0;
    benchmark::DoNotOptimize(render.checksum);
    AssetMgr_Destroy();
}
BENCHMARK(BM_EditorsHelpPages)->Unit(benchmark::kMicrosecond);
}  // namespace
