// The game camera's mode 1 (the chase view) following the car tool's turning drive on the demo
// block, 250 frames of 0.04 s an iteration, against the static line tests the same updates make,
// timed alone in the same iteration: the line tests are the camera's cost, so "time x line tests"
// is the update's time over theirs (goal: at most 1.3). The drive is recorded once, untimed; each
// iteration plays the car's states back under a new camera.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include "bench/BenchCarAssets.h"
#include "bench/BenchClock.h"
#include "library/car/CarPowerTables.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/TempDir.h"
#include "tools/carsim/CarsimScene.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/dynsim/DynsimScene.h"
#include "vehicles/TCamera.h"

namespace
{
constexpr int32_t kFrames = 250;

// What the camera reads of the car in one frame.
struct CarState
{
    Pose pose;
    Vec3 velocity;
    Vec3 angularVelocity;
    int32_t wheelsTouching;
};

// The demo files mounted, a renderer without a device for the car's hierarchy, the turning drive
// recorded, and the scene kept for its world and car.
struct Drive
{
    BenchCarAssets assets{"bkn_bench_camera"};
    std::unique_ptr<TCarsimScene> scene;
    std::vector<CarState> states;

    Drive()
    {
        if (!assets.error.empty())
            return;
        scene = std::make_unique<TCarsimScene>(TCarsimScript::Turn, 1);
        for (int32_t i = 0; i < kFrames; ++i)
        {
            scene->Step();
            const TCar& car = scene->Driver(0).m_Car;
            const TRigidBody& body = *car.m_pBody;
            states.push_back({body.m_pose, body.m_velocity, body.m_angularVelocity, car.m_WheelsTouching});
        }
    }

    void Apply(const CarState& s) const
    {
        TCar& car = scene->Driver(0).m_Car;
        TRigidBody& body = *car.m_pBody;
        body.m_pose = s.pose;
        body.m_velocity = s.velocity;
        body.m_angularVelocity = s.angularVelocity;
        car.m_WheelsTouching = s.wheelsTouching;
    }
};

Drive* GetDrive(benchmark::State& state)
{
    static Drive drive;
    if (!drive.assets.error.empty())
    {
        state.SkipWithError(drive.assets.error.c_str());
        return nullptr;
    }
    return &drive;
}

// The whole recorded drive under a new camera in mode 1; with a log, its line tests are kept.
double RunCamera(const Drive& drive, std::vector<TCameraLineTest>* log)
{
    TCamera camera;
    camera.SetTarget(&drive.scene->Driver(0), 0);
    camera.SetMode(CAMERA_CHASE_HIGH, 0, 0);
    TCamera::s_pLineTestLog = log;
    const double t0 = bench_ThreadSeconds();
    for (const CarState& s : drive.states)
    {
        drive.Apply(s);
        camera.Update(CARSIM_STEP);
    }
    const double seconds = bench_ThreadSeconds() - t0;
    TCamera::s_pLineTestLog = nullptr;
    benchmark::DoNotOptimize(camera.m_position);
    return seconds;
}

double RunLineTests(const std::vector<TCameraLineTest>& tests, double& hits)
{
    const double t0 = bench_ThreadSeconds();
    for (const TCameraLineTest& t : tests)
    {
        const TCollisionHit hit = TStaticCollision::LineTest(t.start, t.end, t.stopAtFirst, t.oneSided);
        hits += hit.m_kind == COL_HIT_IMPACT;
    }
    return bench_ThreadSeconds() - t0;
}

void BM_CameraChaseVsLineTests(benchmark::State& state)
{
    Drive* drive = GetDrive(state);
    if (!drive)
        return;
    std::vector<TCameraLineTest> tests;
    tests.reserve(size_t(kFrames) * 16);
    RunCamera(*drive, &tests);
    double camera = 0.0, lines = 0.0, hits = 0.0;
    for (auto _ : state)
    {
        camera += RunCamera(*drive, nullptr);
        lines += RunLineTests(tests, hits);
    }
    const double runs = double(state.iterations());
    state.counters["us/update"] = camera * 1e6 / (runs * kFrames);
    state.counters["line tests us/frame"] = lines * 1e6 / (runs * kFrames);
    state.counters["line tests/frame"] = double(tests.size()) / kFrames;
    state.counters["hits/frame"] = hits / (runs * kFrames);
    state.counters["time x line tests"] = lines > 0.0 ? camera / lines : 0.0;
    state.SetLabel("update time as a multiple of its own line tests' (goal time x line tests <= 1.3)");
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_CameraChaseVsLineTests)->Unit(benchmark::kMillisecond);
}  // namespace
