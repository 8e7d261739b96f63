// The car tool's drive at full throttle on the demo block: the logic step of the world with one car
// and with eight (each driver's Update, which runs TCar::Update and its ten sub-steps with the probes,
// then TDynamics::Step), 100 steps of 0.04 s an iteration. Making the scene is not timed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <time.h>

#include "bench/BenchCarAssets.h"
#include "bench/BenchClock.h"
#include "library/car/CarPowerTables.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/TempDir.h"
#include "tools/carsim/CarsimScene.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/dynsim/DynsimScene.h"

namespace
{
constexpr int32_t kSteps = 100;
constexpr int32_t kFieldCars = 8;
// What the game allows a logic step of the whole field of cars on one core.
constexpr double kBudgetSeconds = 1e-3;

bool Ready(benchmark::State& state)
{
    static BenchCarAssets assets("bkn_bench_car");
    if (!assets.error.empty())
    {
        state.SkipWithError(assets.error.c_str());
        return false;
    }
    return true;
}

// Thread seconds of kSteps logic steps of a fresh scene of this many cars.
double RunCars(benchmark::State& state, int32_t cars)
{
    state.PauseTiming();
    auto scene = std::make_unique<TCarsimScene>(TCarsimScript::Throttle, cars);
    state.ResumeTiming();
    const double t0 = bench_ThreadSeconds();
    for (int32_t i = 0; i < kSteps; ++i)
        scene->LogicStep();
    const double seconds = bench_ThreadSeconds() - t0;
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
    return seconds;
}

void BM_Car_One(benchmark::State& state)
{
    if (!Ready(state))
        return;
    double seconds = 0.0;
    for (auto _ : state)
        seconds += RunCars(state, 1);
    state.counters["us/car step"] = seconds * 1e6 / (double(state.iterations()) * kSteps);
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_Car_One)->Unit(benchmark::kMillisecond);

// One car and eight in one iteration, timed apart, so that both see the same machine load.
// "x budget" is the eight-car step over 1 ms (goal: well under 1); "8 cars / 1 car" the cost of the
// field over one car's (goal: at most 9).
void BM_Car_EightVsOne(benchmark::State& state)
{
    if (!Ready(state))
        return;
    double one = 0.0, eight = 0.0;
    for (auto _ : state)
    {
        one += RunCars(state, 1);
        eight += RunCars(state, kFieldCars);
    }
    const double steps = double(state.iterations()) * kSteps;
    state.counters["us/car step"] = one * 1e6 / steps;
    state.counters["8 cars ms/step"] = eight * 1e3 / steps;
    state.counters["x budget"] = eight / steps / kBudgetSeconds;
    state.counters["8 cars / 1 car"] = one > 0.0 ? eight / one : 0.0;
    state.SetLabel("eight cars' step over 1 ms (goal well under 1), and over one car's (goal <= 9)");
    state.SetItemsProcessed(state.iterations() * kSteps * (1 + kFieldCars));
}
BENCHMARK(BM_Car_EightVsOne)->Unit(benchmark::kMillisecond);
}  // namespace
