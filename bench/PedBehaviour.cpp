// The pedestrians' behaviour step on the block's navigation network, timed beside a plain all-pairs
// separation loop over the same positions in the same run, at 100 and 400 walkers; and the
// allocations of a step.
//
// The crowd is spread over the links as the placement editor spreads it and walks between steps
// (its per-frame movement over 0.2 s, untimed), so that every timed step sees walkers arriving at
// nodes, choosing links and meeting one another as in the game.
//
// "step / all-pairs" at 100 walkers (goal: at most 1.0); "400 / 100" the step at 400 over the step
// at 100 (goal: at most 5, the sorted neighbour search keeps it near linear); "allocs/step" (goal: 0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "ai/PedData.h"
#include "ai/PedNav.h"
#include "ai/Pedestrian.h"
#include "bench/AllocationCounter.h"
#include "library/foundation/Random.h"
#include "tools/demogen/DemoPeds.h"

namespace
{
constexpr float kStep = 0.2f;
// Steps walked before timing, so that the crowd has left its spread-out start.
constexpr int32_t kWarmSteps = 25;

// The block's network and a crowd of bare walkers on it.
class TCrowd
{
public:
    explicit TCrowd(int32_t count)
    {
        rnd_Seed(1);
        const std::vector<uint8_t> file = demo_PedNodeFile(demo_PedNodes());
        std::vector<PedNodeRecord> records;
        ped_ReadNodeFile(file.data(), int64_t(file.size()), DEMO_PED_NODES, records);
        m_Net.Init(0, nullptr, nullptr);
        ped_BuildNavNodes(records, m_Net, nullptr);
        for (int32_t i = 0; i < count; ++i)
        {
            m_Peds.push_back(std::make_unique<Pedestrian>());
            m_Peds.back()->m_bVisible = true;
            m_Pointers.push_back(m_Peds.back().get());
        }
        m_Net.SetPeds(m_Pointers.data(), count);
        m_Net.DistributePeds();
        m_Positions.resize(size_t(count));
        m_Drift.resize(size_t(count));
        for (int32_t i = 0; i < kWarmSteps; ++i)
        {
            m_Net.BehaviourStep(kStep, nullptr);
            Walk();
        }
    }

    // What the frames between two steps do to the crowd; walkers taken off at an end node come back.
    void Walk()
    {
        for (Pedestrian* p : m_Pointers)
            if (p->m_bActive)
                p->Move(kStep);
        m_Net.DistributePeds();
    }
    void Step() { m_Net.BehaviourStep(kStep, nullptr); }

    // Every pair once, the pushes the step computes, without the sorted list.
    void AllPairs()
    {
        const size_t n = m_Pointers.size();
        for (size_t i = 0; i < n; ++i)
        {
            m_Positions[i] = m_Pointers[i]->GetPosition();
            m_Drift[i] = Vec3{0.0f, 0.0f, 0.0f};
        }
        const float r2 = DEMO_PED_RADIUS * DEMO_PED_RADIUS;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
            {
                const Vec3 d = m_Positions[i] - m_Positions[j];
                const float l2 = d.LengthSq();
                if (!(l2 < r2))
                    continue;
                const Vec3 u = l2 > 0.0f ? d * (1.0f / std::sqrt(l2)) : Vec3{1.0f, 0.0f, 0.0f};
                m_Drift[i] += u;
                m_Drift[j] -= u;
            }
        benchmark::DoNotOptimize(m_Drift.data());
    }

    int32_t Walking() const
    {
        int32_t n = 0;
        for (const Pedestrian* p : m_Pointers)
            n += p->m_bActive && p->m_iState == PED_STATE_WALK;
        return n;
    }

private:
    PedNavNetwork m_Net;
    std::vector<std::unique_ptr<Pedestrian>> m_Peds;
    std::vector<Pedestrian*> m_Pointers;
    std::vector<Vec3> m_Positions;
    std::vector<Vec3> m_Drift;
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void BM_BehaviourStepBesideAllPairs(benchmark::State& state)
{
    TCrowd small(100), large(400);
    double stepSmall = 0.0, stepLarge = 0.0, allPairs = 0.0;
    uint64_t allocations = 0;
    int64_t steps = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        small.Walk();
        large.Walk();
        state.ResumeTiming();
        const uint64_t before = benchalloc::Count();
        const auto t0 = std::chrono::steady_clock::now();
        small.Step();
        const auto t1 = std::chrono::steady_clock::now();
        large.Step();
        const auto t2 = std::chrono::steady_clock::now();
        allocations += benchalloc::Count() - before;
        small.AllPairs();
        const auto t3 = std::chrono::steady_clock::now();
        stepSmall += Seconds(t0, t1);
        stepLarge += Seconds(t1, t2);
        allPairs += Seconds(t2, t3);
        steps += 2;
    }
    state.counters["step / all-pairs"] = allPairs > 0.0 ? stepSmall / allPairs : 0.0;
    state.counters["400 / 100"] = stepSmall > 0.0 ? stepLarge / stepSmall : 0.0;
    state.counters["step100 us"] = stepSmall * 1e6 / double(state.iterations());
    state.counters["allocs/step"] = steps > 0 ? double(allocations) / double(steps) : 0.0;
    state.counters["walking100"] = small.Walking();
}
BENCHMARK(BM_BehaviourStepBesideAllPairs)->Unit(benchmark::kMicrosecond);
}  // namespace
