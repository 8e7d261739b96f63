// The head-up display's frame: THud::Draw in its full mode on the recording renderer (its screen
// quads go down the renderer's pipeline and are counted, not kept; glyph and diagram rectangles are
// counted as a device's rectangle drawer receives them), with the race counters, the
// clock, the damage diagram, the upgrade bars, a target line and a mission status line showing. The
// Time column is one frame's draw. Goal: no allocation a frame while no credit tally shows
// (allocs_per_frame 0).
//
// BM_HudDrawSoftware: the same display drawn by the software renderer into a 640 x 480 frame with the
// demo game folder's textures, fonts and labels (the game beside the benchmark); its Time column is
// one frame's draw in the thread's CPU time, which the machine's other work does not inflate.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/THud.h"
#include "bench/AllocationCounter.h"
#include "bench/BenchClock.h"
#include "bench/BenchCountingRender.h"
#include "bench/BenchSoftDisplay.h"
#include "bench/BenchUserFolder.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/font/TFont.h"
#include "platform/sys/SysFolders.h"
#include "platform/window/Window.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
// The race both benchmarks show: counters, clock, credits, a revving car with upgrades, three
// opponents and a damaged followed car. The opponents are the roster's count alone, and there is no
// target line: a computer opponent is a driver on a built car, which the display benchmarks do not
// make. The display reads the game core's fonts, local player and race and the roster's count, put
// in place for the scene's length.
struct TBenchRace
{
    PlayerInfo player;
    RaceInfo race;
    THudCarState car;
    THudCarState followed;
    ScopedGlobal<TFont*> useSmall;
    ScopedGlobal<TFont*> useLarge;
    ScopedGlobal<PlayerInfo*> usePlayer;
    ScopedGlobal<RaceInfo*> useRace;
    ScopedGlobal<int32_t> useRacing;

    TBenchRace(TFont& small, TFont& large)
        : useSmall(kzGame::s_pFonts[0], &small), useLarge(kzGame::s_pFonts[1], &large),
          usePlayer(kzGame::s_pLocalPlayer, &player), useRace(kzGame::s_pRace, &race),
          useRacing(g_iRosterOpponentCount, 3)
    {
        player.m_uCredits = 123456;
        race.m_iNumCheckpoints = 4;
        race.m_iLaps = 3;
        race.m_fCountdown = 95.0f;
        car.revs = 5200.0f;
        car.speed = 31.0f;
        car.gear = 4;
        for (int c = 0; c < 3; ++c)
        {
            car.upgrades[c][0] = 12 + c;
            car.upgrades[c][1] = 20;
        }
        for (int i = 0; i < HUD_DAMAGE_PART_COUNT; ++i)
            followed.partDamage[i] = 9 * i;
    }
    ~TBenchRace() = default;
    TBenchRace(const TBenchRace&) = delete;
    TBenchRace& operator=(const TBenchRace&) = delete;
};

void BM_HudDraw(benchmark::State& state)
{
    TestGameFolders folders("bench_hud");
    std::string font;
    for (int c = 32; c < 127; ++c)
        font += std::to_string(c) + " 0.0 0.0 0.1 0.1 8 16\n";
    font += "-1\n";
    const std::string labels =
        "m_tWOW \"WOW!\" m_tCP \"CP\" m_tLap \"Lap\" m_tCredits \"Credits\" m_tWasted \"Wasted\" "
        "m_tKills \"Kills\" m_tHealth \"Health\"";
    folders.WriteGame("assets/HandelSMALL_Hud.ftc", std::vector<uint8_t>(font.begin(), font.end()));
    folders.WriteGame("assets/handelLarge.ftc", std::vector<uint8_t>(font.begin(), font.end()));
    folders.WriteGame("assets/text/Misc_Strings_UK.txt", std::vector<uint8_t>(labels.begin(), labels.end()));
    MountAssetFolder(folders.Root() + "/game");
    TStringsDatabase::SetLanguage("UK");

    BenchCountingRender render;
    render.Initialize(640, 480, 32);
    TFont small(&render, "HandelSMALL_Hud");
    TFont large(&render, "handelLarge");
    TBenchRace scene(small, large);

    THud hud(&render, 640, 480);
    hud.SetMissionStatusText("Reach the docks");
    THudCarState& followed = scene.followed;

    hud.DrawState(&scene.car, &followed, 0.016f);  // the first frame settles the text scales
    const uint64_t before = benchalloc::Count();
    const int64_t polygonsBefore = render.emittedPolygons;
    const int64_t rectsBefore = render.rects;
    int64_t frames = 0;
    for (auto _ : state)
    {
        hud.DrawState(&scene.car, &followed, 0.016f);
        ++frames;
    }
    const uint64_t allocations = benchalloc::Count() - before;
    state.counters["allocs_per_frame"] = double(allocations) / double(frames ? frames : 1);
    state.counters["polygons_per_frame"] = double(render.emittedPolygons - polygonsBefore) / double(frames ? frames : 1);
    state.counters["rects_per_frame"] = double(render.rects - rectsBefore) / double(frames ? frames : 1);
    state.counters["rejected"] = double(render.GetStats().polygonsRejected);
    benchmark::DoNotOptimize(render.checksum);
    TStringsDatabase::UnloadAll();
}
BENCHMARK(BM_HudDraw)->Unit(benchmark::kMicrosecond);

void BM_HudDrawSoftware(benchmark::State& state)
{
    // The palette's table cache lands in the user folder.
    static const TUserFolder s_User("bkn_bench_hud_soft");
    constexpr int32_t kWidth = 640, kHeight = 480;
    const std::string game = sys_GetExecutableDir();
    setenv("BKN_GAME_DIR", game.c_str(), 1);
    setenv("BKN_USER_DIR", s_User.path.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    static const bool s_Video = wnd_Init();
    if (!s_Video || s_User.path.empty() || access((game + "/assets/fonts.pak").c_str(), R_OK) != 0)
    {
        state.SkipWithError("no video driver, user folder or game folder beside the benchmark");
        return;
    }
    AssetMgr_Create();
    AssetMgr_AddStandardSources("");
    rapi_InstallSoftwareRenderer();
    TStringsDatabase::SetLanguage("UK");
    {
        TBenchSoftDisplay display("hud bench", kWidth, kHeight);
        TRender* render = display.render;
        if (!render)
            state.SkipWithError("the software display could not be made");
        else
        {
            // The fonts and the display go before the renderer that holds their textures.
            {
                g_pAssetMgr->PushSearchState();
                g_pAssetMgr->StartSearchingAt("assets\\fonts.pak", false);
                TFont small(render, "HandelSMALL_Hud");
                TFont large(render, "handelLarge");
                g_pAssetMgr->PopSearchState();
                TBenchRace scene(small, large);
                THud hud(render, kWidth, kHeight);
                hud.SetMissionStatusText("Reach the docks");
                THudCarState& followed = scene.followed;
                render->BeginFrame();
                render->SetClearValues(0xFF7FA7D9u, 1.0f, 0);
                render->Clear(0x3);
                hud.DrawState(&scene.car, &followed, 0.016f);  // the first frame settles the text scales
                for (auto _ : state)
                {
                    const double start = bench_ThreadSeconds();
                    hud.DrawState(&scene.car, &followed, 0.016f);
                    state.SetIterationTime(bench_ThreadSeconds() - start);
                }
                render->EndFrame();
            }
        }
    }
    TStringsDatabase::UnloadAll();
    rapi_RemoveSoftwareRenderer();
    AssetMgr_Destroy();
}
BENCHMARK(BM_HudDrawSoftware)->UseManualTime()->Unit(benchmark::kMicrosecond);
}  // namespace
