#pragma once
// The movable objects' half of bench_LevelObjects (included by it once).
//
// BM_RestingObjects_VsPlainLoop: MovableObjectManager::StepPhysics (0.04) and Update of 500 resting
// bins, laid on a 25 x 20 grid 2 apart, seen from a camera that circles them, against a plain loop
// over the same 500 positions that does what a resting object needs: its squared camera distance and
// the test of its action. "step / plain" is the manager's step and update over the plain loop's
// (goal: at most 3); allocs_per_step is the manager's allocations a step (goal: 0). Making the
// objects is not timed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/kzGame.h"
#include "ai/MovableObjectManager.h"
#include "bench/AllocationCounter.h"
#include "bench/BenchClock.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/math/TFrame.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/DemoObjects.h"

namespace mobench
{
constexpr int32_t kObjects = 500;
constexpr int32_t kColumns = 25;
constexpr float kStep = 0.04f;

struct TRestingObjects
{
    TestGameFolders folders{"bkn_bench_objects"};
    RecordingRender render;
    TFrame camera;
    std::unique_ptr<MovableObjectManager> manager;
    std::vector<Vec3> positions;
    std::string error;

    TRestingObjects()
    {
        for (const TDemoFile& f : demo_BuildObjectFiles())
            folders.WriteGame(f.path, f.bytes);
        std::string placements;
        for (int32_t i = 0; i < kObjects; ++i)
        {
            const Vec3 p{2.0f * float(i % kColumns), 0.45f, 2.0f * float(i / kColumns)};
            positions.push_back(p);
            placements += "\"DemoBin\" " + std::to_string(p.x) + " " + std::to_string(p.y) + " " +
                          std::to_string(p.z) + " 0 0 0 1\n";
        }
        folders.WriteGame("assets/tracks/Bench/bench_objects.txt",
                          std::vector<uint8_t>(placements.begin(), placements.end()));
        dbg_SetMessageBoxesSuppressed(true);
        if (!MountAssetFolder(folders.Root() + "/game"))
        {
            error = "the asset folder did not mount";
            return;
        }
        hie_SetRender(&render);
        hie_SetDynamics(dyn_GetHierarchyDynamics());
        TDynamics::Init(nullptr, 0.0f);
        kzGame::s_pCurrentCamera = &camera;
        manager = std::make_unique<MovableObjectManager>("bench_objects.txt", "tracks\\Bench\\bench_objects.txt", 1, "");
        if (manager->NumObjects() != kObjects)
            error = "the placements did not load";
    }
    ~TRestingObjects()
    {
        manager.reset();
        kzGame::s_pCurrentCamera = nullptr;
        TDynamics::Shutdown();
        hie_SetDynamics(nullptr);
        hie_SetRender(nullptr);
    }
    void MoveCamera(int64_t frame)
    {
        const float a = 0.01f * float(frame);
        camera.SetPosition(Vec3{24.0f + 40.0f * std::cos(a), 5.0f, 20.0f + 40.0f * std::sin(a)});
    }
};

// What a resting object's step cannot do without: its camera distance and its action's dispatch.
struct TPlainObject
{
    Vec3 position;
    float distanceSq;
    int32_t code;
    uint8_t simulated;
};

float PlainLoop(std::vector<TPlainObject>& objects, const Vec3& eye)
{
    float sum = 0.0f;
    for (TPlainObject& o : objects)
    {
        o.distanceSq = (o.position - eye).LengthSq();
        if (o.simulated && o.code != 0)
            sum += 1.0f;
        sum += o.distanceSq;
    }
    return sum;
}

void BM_RestingObjects_VsPlainLoop(benchmark::State& state)
{
    TRestingObjects objects;
    if (!objects.error.empty())
    {
        state.SkipWithError(objects.error.c_str());
        return;
    }
    std::vector<TPlainObject> plain;
    for (const Vec3& p : objects.positions)
        plain.push_back(TPlainObject{p, 0.0f, 0, 0});
    double stepTime = 0.0, plainTime = 0.0;
    uint64_t allocations = 0;
    int64_t frame = 0;
    float sink = 0.0f;
    for (auto _ : state)
    {
        objects.MoveCamera(frame++);
        Vec3 eye;
        objects.camera.GetPosition(&eye);
        const uint64_t before = benchalloc::Count();
        const double t0 = bench_ThreadSeconds();
        objects.manager->StepPhysics(kStep);
        objects.manager->Update(kStep, 0.5f);
        const double t1 = bench_ThreadSeconds();
        allocations += benchalloc::Count() - before;
        sink += PlainLoop(plain, eye);
        const double t2 = bench_ThreadSeconds();
        stepTime += t1 - t0;
        plainTime += t2 - t1;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["step / plain"] = plainTime > 0.0 ? stepTime / plainTime : 0.0;
    state.counters["allocs_per_step"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_RestingObjects_VsPlainLoop)->Unit(benchmark::kMicrosecond);
}  // namespace mobench
