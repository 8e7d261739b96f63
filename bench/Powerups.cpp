// The power-ups' per-frame cost.
//
// BM_PowerupFrame_VsPlainBoxTests: PowerupManager::Update and PowerupManager::Test of a car among 200
// placed power-ups (none touched, so every one is box-tested each frame) with 4 lasting timers,
// against a plain loop doing the same 200 point-in-box tests in the car's earlier pose. "frame /
// plain" is the manager's frame over the plain loop's (goal: at most 2); "allocs/frame" must be 0.
//
// BM_PowerupDraw50: PowerupManager::Draw of 50 visible icons (the demo's bin as their model) on the
// recording renderer; "draw us" is one draw of all 50.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "Core/game/kzGame.h"
#include "bench/AllocationCounter.h"
#include "bench/BenchClock.h"
#include "gamedata/PlayerInfo.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "rules/PowerupManager.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/DemoObjects.h"

namespace
{
constexpr int32_t kPlaced = 200;
constexpr int32_t kFrames = 1000;
constexpr float kFrame = 0.04f;

// A grid of power-ups 4 units apart, none within reach of a car at the origin.
std::string Placements(int32_t n, float z0)
{
    std::string text;
    for (int32_t i = 0; i < n; ++i)
    {
        const float x = 4.0f * float(i % 20) - 38.0f;
        const float z = z0 - 4.0f * float(i / 20);
        text += "24 " + std::to_string(x) + " 0.5 " + std::to_string(z) + " 0 120.0\n";
    }
    return text;
}

void Place(PowerupManager& manager, const std::string& text)
{
    const TBuffer buffer(text.data(), int32_t(text.size()));
    TLex lex(buffer);
    manager.ReadPlacements(lex, "bench");
}

// The least a pickup test can do: each point into the earlier pose's frame, then the grown box.
int32_t PlainBoxTests(const Pose& prev, const AABox& box, const Vec3* points, int32_t n)
{
    int32_t touched = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        Vec3 local;
        prev.InverseTransformPoint(&local, points[i]);
        touched += std::fabs(local.x - box.centre.x) < box.half.x + 1.0f &&
                   std::fabs(local.y - box.centre.y) < box.half.y + 1.0f &&
                   std::fabs(local.z - box.centre.z) < box.half.z + 1.0f;
    }
    return touched;
}

void BM_PowerupFrame_VsPlainBoxTests(benchmark::State& state)
{
    dbg_SetMessageBoxesSuppressed(true);
    PlayerInfo player;
    kzGame::s_pLocalPlayer = &player;
    TRigidBody body;
    body.m_pose.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
    body.m_pose.pos = Vec3{0.0f, 0.0f, 0.0f};
    body.m_prevPose = body.m_pose;
    body.m_pShape = new TCollisionShape(0.5f, 1.0f);
    body.m_pShape->m_localBox = AABox{{0.0f, 0.0f, 0.0f}, {1.0f, 0.6f, 2.2f}};
    auto manager = std::make_unique<PowerupManager>(PowerupManager::EmptyTag{});
    Place(*manager, Placements(kPlaced, 60.0f));
    for (int32_t type : {24, 33, 42, 83})
        manager->Timers().Append(new PowerupEffectTimer{type, 1e9f, &player, PowerupTimerFlags(type)});
    Vec3 points[kPlaced];
    int32_t n = 0;
    for (void* item : manager->Placed())
        points[n++] = static_cast<const PlacedPowerup*>(item)->position;

    double frameTime = 0.0, plainTime = 0.0;
    uint64_t allocations = 0;
    int64_t touched = 0;
    int64_t frame = 0;
    for (auto _ : state)
    {
        for (int32_t f = 0; f < kFrames; ++f, ++frame)
        {
            // The car turns on the spot, so that neither loop sees the same pose twice.
            const float a = 0.001f * float(frame);
            body.m_prevPose = body.m_pose;
            body.m_pose.q.Set(0.0f, std::sin(a), 0.0f, std::cos(a));
            const uint64_t before = benchalloc::Count();
            const double t0 = bench_ThreadSeconds();
            manager->Update(kFrame, false, false, false, false, &player);
            touched += manager->TestBody(&player, &body);
            const double t1 = bench_ThreadSeconds();
            allocations += benchalloc::Count() - before;
            touched += PlainBoxTests(body.m_prevPose, body.m_pShape->m_localBox, points, n);
            const double t2 = bench_ThreadSeconds();
            frameTime += t1 - t0;
            plainTime += t2 - t1;
        }
    }
    const double frames = double(state.iterations()) * kFrames;
    state.counters["frame us"] = frameTime * 1e6 / frames;
    state.counters["plain us"] = plainTime * 1e6 / frames;
    state.counters["frame / plain"] = plainTime > 0.0 ? frameTime / plainTime : 0.0;
    state.counters["allocs/frame"] = double(allocations) / frames;
    state.counters["touched"] = double(touched);
    manager.reset();
    kzGame::s_pLocalPlayer = nullptr;
}
BENCHMARK(BM_PowerupFrame_VsPlainBoxTests)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PowerupDraw50(benchmark::State& state)
{
    TestGameFolders folders{"bkn_bench_powerups"};
    for (const TDemoFile& f : demo_BuildObjectFiles())
        folders.WriteGame(f.path, f.bytes);
    dbg_SetMessageBoxesSuppressed(true);
    if (!MountAssetFolder(folders.Root() + "/game"))
    {
        state.SkipWithError("the asset folder did not mount");
        return;
    }
    RecordingRender render;
    render.keepPolygons = false;
    render.Initialize(640, 480, 32);
    TRender* const savedRender = g_pRender;
    g_pRender = &render;
    hie_SetRender(&render);
    hie_SetDynamics(dyn_GetHierarchyDynamics());
    TDynamics::Init(nullptr, 0.0f);
    {
        PowerupManager manager{PowerupManager::EmptyTag{}};
        manager.m_pIcons[g_PowerupTypeInfo[24].icon] = new THierarchy("DemoBin.hie", "", "", "", "");
        // Ten by five in front of the eye.
        std::string text;
        for (int32_t i = 0; i < 50; ++i)
            text += "24 " + std::to_string(2.0f * float(i % 10) - 9.0f) + " " + std::to_string(float(i / 10) - 2.0f) +
                    " -30.0 0 120.0\n";
        Place(manager, text);
        kzGame::s_fFrameTime = kFrame;
        double drawTime = 0.0;
        int64_t draws = 0;
        const int64_t before = render.emittedPolygons;
        for (auto _ : state)
        {
            const double t0 = bench_ThreadSeconds();
            manager.Draw();
            drawTime += bench_ThreadSeconds() - t0;
            ++draws;
        }
        state.counters["draw us"] = drawTime * 1e6 / double(draws);
        state.counters["polygons/draw"] = double(render.emittedPolygons - before) / double(draws);
    }
    TDynamics::Shutdown();
    hie_SetDynamics(nullptr);
    hie_SetRender(nullptr);
    g_pRender = savedRender;
}
BENCHMARK(BM_PowerupDraw50)->Unit(benchmark::kMicrosecond);
}  // namespace
