// The level objects' per-frame cost.
//
// The movable objects' half (500 resting objects against a plain loop) is in MovableObjectsBench.h.
//
// BM_DroneUpdate_VsPlainNearestAhead: TAIDroneManager::Update of 32 drones (the demo's van and taxi,
// 16 each) driving a square loop of four 120-unit sections, against a plain loop over the same 32
// positions and headings that finds each one's nearest drone ahead within 27 by testing every pair,
// which is the least any traffic's car-ahead search can do. "update / plain" is the manager's frame
// over the plain loop's (goal: at most 2). Making the traffic is not timed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ai/TAIDrone.h"
#include "ai/TAIDroneManager.h"
#include "ai/TAIPath.h"
#include "bench/BenchClock.h"
#include "bench/MovableObjectsBench.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TDynamics.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/math/SplineBezier.h"
#include "library/scene/SplineHierarchy.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoRacePaths.h"
#include "tools/demogen/DemoTraffic.h"

namespace
{
// Compares the traffic manager's update with the simplest search for a car ahead. TTraffic writes
// the demo's files and a square loop into a test game folder, then loads the path, the spline and
// the manager from them. A failure there is left in its error text, which has to be checked before
// the manager is used. Each iteration drives the traffic for kFrames frames, timing Update alone,
// then copies positions and headings and times the plain search over that copy for as many frames.
constexpr int32_t kDrones = 32;
constexpr int32_t kFrames = 500;
constexpr float kFrame = 0.04f;
constexpr float kSide = 120.0f;
constexpr const char* kList = "bench_drones.txt";
constexpr const char* kLoop = "bench_loop";

TAIPathWriteSpec LoopSpec()
{
    // Each side has 13 points, 10 units apart, with both ends included, so a corner closes one
    // section and opens the next. The modulo brings the fourth side back to the first corner.
    const float h = 0.5f * kSide;
    const Vec3 corners[4] = {{h, 0.0f, -h}, {h, 0.0f, h}, {-h, 0.0f, h}, {-h, 0.0f, -h}};
    TAIPathWriteSpec spec;
    for (int32_t s = 0; s < 4; ++s)
    {
        TAIPathWriteSection w;
        const Vec3 a = corners[s], b = corners[(s + 1) % 4];
        for (int32_t k = 0; k <= 12; ++k)
            w.points.push_back(a + (b - a) * (float(k) / 12.0f));
        w.entrySpeed = 8.0f;
        w.topSpeed = 16.0f;
        spec.sections.push_back(w);
    }
    return spec;
}

struct TTraffic
{
    TestGameFolders folders{"bkn_bench_traffic"};
    RecordingRender render;
    std::unique_ptr<TAIPath> path;
    std::unique_ptr<SplineBezier> spline;
    std::unique_ptr<TAIDroneManager> manager;
    std::string error;

    TTraffic()
    {
        const std::string game = folders.Root() + "/game";
        std::vector<TDemoFile> files = demo_BuildTrafficFiles();
        for (TDemoFile& f : demo_AIPathFiles(LoopSpec(), DEMO_CITY_FOLDER, kLoop))
            files.push_back(f);
        // The two counts of 16 must add up to kDrones: the constructor checks the total, and the
        // benchmark indexes the drone list by it.
        const std::string list = "2 0.0 \"" + std::string(DEMO_VAN) + "\" 16 \"" + DEMO_TAXI + "\" 16\n";
        files.push_back({std::string(DEMO_CITY_FOLDER) + "/" + kList, std::vector<uint8_t>(list.begin(), list.end())});
        if (demo_WriteFiles(game, error) < 0 || demo_WriteFileList(game, files, error) < 0)
            return;
        dbg_SetMessageBoxesSuppressed(true);
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        render.keepPolygons = false;
        hie_SetRender(&render);
        hie_SetDynamics(dyn_GetHierarchyDynamics());
        spline_UseHierarchies();
        TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
        // A fixed seed, so that what is drawn from this generator repeats from run to run.
        rnd_Seed(1);
        const std::string loop = std::string(kLoop) + ".hie";
        path = std::make_unique<TAIPath>(loop.c_str(), 0, false, 1024);
        spline = std::make_unique<SplineBezier>(TString(loop.c_str()));
        TAIDroneManager::s_StartPosition = Vec3{1e4f, 0.0f, 1e4f};
        manager = std::make_unique<TAIDroneManager>(kList, path.get(), spline.get());
        if (manager->CountDrones() != kDrones)
            error = "the traffic has not 32 drones";
    }
    ~TTraffic()
    {
        // The manager goes first, as it was given plain pointers to the path and the spline. The
        // global hooks are cleared in this body, before the render member they point to is
        // destroyed.
        manager.reset();
        spline.reset();
        path.reset();
        TDynamics::Shutdown();
        spline_RemoveHierarchies();
        hie_SetDynamics(nullptr);
        hie_SetRender(nullptr);
        AssetMgr_Destroy();
    }
    TTraffic(const TTraffic&) = delete;
    TTraffic& operator=(const TTraffic&) = delete;
};

// The plain search: each drone's nearest other ahead within 27, over every pair.
int32_t PlainNearestAhead(const std::vector<Vec3>& at, const std::vector<Vec3>& forward, std::vector<int32_t>& leader)
{
    // forward and leader need an entry for each one in at. With 32 drones this tests 32 x 31 = 992
    // pairs; leader gets -1 where nothing qualifies.
    int32_t found = 0;
    const size_t n = at.size();
    for (size_t i = 0; i < n; ++i)
    {
        // Starting from the limit lets one comparison serve as range test and minimum: others at
        // 30 and 20 ahead give 20, and one at exactly 27 is left out. On a tie the lower index
        // stays.
        float best = 27.0f;
        int32_t who = -1;
        for (size_t j = 0; j < n; ++j)
        {
            if (j == i)
                continue;
            const Vec3 to = at[j] - at[i];
            // A drone exactly to the side gives 0 and still counts as ahead. Testing the sign
            // first spares the length for those behind.
            if (DotProduct(to, forward[i]) < 0.0f)
                continue;
            const float d = to.Length();
            if (d < best)
            {
                best = d;
                who = int32_t(j);
            }
        }
        leader[i] = who;
        found += who >= 0 ? 1 : 0;
    }
    return found;
}

void BM_DroneUpdate_VsPlainNearestAhead(benchmark::State& state)
{
    TTraffic traffic;
    if (!traffic.error.empty())
    {
        state.SkipWithError(traffic.error.c_str());
        return;
    }
    TAIDroneManager& m = *traffic.manager;
    std::vector<Vec3> at(kDrones), forward(kDrones);
    std::vector<int32_t> leader(kDrones);
    double update = 0.0, plain = 0.0;
    int64_t leaders = 0;
    for (auto _ : state)
    {
        // The world's step of the drones between the frames is not part of the update.
        for (int32_t f = 0; f < kFrames; ++f)
        {
            m.StepPhysics(kFrame);
            const double start = bench_ThreadSeconds();
            m.Update(kFrame, 0.0f);
            update += bench_ThreadSeconds() - start;
        }
        for (int32_t i = 0; i < kDrones; ++i)
        {
            // Row 2 of the orientation serves as the heading. The copy is taken afresh in each
            // iteration, so the small shifts made below do not build up.
            const TAIDrone& d = *m.DroneList()[i];
            at[size_t(i)] = d.m_Position;
            forward[size_t(i)] = d.m_Orientation.Row(2);
        }
        const double t2 = bench_ThreadSeconds();
        for (int32_t f = 0; f < kFrames; ++f)
        {
            leaders += PlainNearestAhead(at, forward, leader);
            benchmark::DoNotOptimize(leader.data());
            // Changes the input a little each frame, so that the compiler cannot reuse one result
            // for all of them. In 500 frames a drone moves at most 16 x 0.0001 = 0.0016 units,
            // which hardly alters the search.
            at[size_t(f % kDrones)].x += 1e-4f;
        }
        const double t3 = bench_ThreadSeconds();
        plain += t3 - t2;
    }
    const double frames = double(state.iterations()) * kFrames;
    state.counters["update us/frame"] = update * 1e6 / frames;
    state.counters["plain us/frame"] = plain * 1e6 / frames;
    state.counters["update / plain"] = plain > 0.0 ? update / plain : 0.0;
    state.counters["leaders/frame"] = double(leaders) / frames;
}
// The time column covers the whole body, physics steps and both loops included, so the comparison
// is in the counters, which average over 5 x 500 = 2500 frames.
BENCHMARK(BM_DroneUpdate_VsPlainNearestAhead)->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace
