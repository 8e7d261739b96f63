// The mission interpreter's cost.
//
// BM_MissionUpdate_LoopFrame: Mission::Update of a frame of the demo mission's running loop (two
// IF tests with their ELSE branches, the statistics text built and shown, a JUMP, a timer test, two
// proximity tests of re-resolved vectors, WAITVBL and the GOTO back) on a mission with no level
// around it. "update us" is one frame (goal: under 20); "allocs/frame" is what a frame allocates
// once running (goal: 0). The statistics line's text comes from a strings page, as the demo's does.
//
// BM_MissionGoto_CachedVsRescan: 1000 GOTOs to a label behind 2000 statements, through the label
// cache against rescanning the text from its start each time (a cache emptied before each jump).
// "rescan / cached" is the rescan's time over the cache's (goal: at least 20).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/AllocationCounter.h"
#include "bench/BenchClock.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "rules/Mission.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempDir.h"

namespace
{
constexpr float kFrame = 0.04f;
constexpr int32_t kFrames = 1000;
constexpr int32_t kJumps = 1000;

// The demo's loop with its level's questions put as variables and vectors: no rival is wasted, the
// hint timer runs, the car stands away from the yard.
const char* const kLoopScript = R"(
SET_TIMER 1 100000
LOAD_VECTORS VECARRAY 5 spots 2
@loop
SET_VAR 0 0
IF TEST_VAR VARARRAY 8
ELSE
    SET_VAR 0 VARARRAYPLUS 0 1
ENDIF
IF TEST_VAR VARARRAY 8
ELSE
    SET_VAR 0 VARARRAYPLUS 0 1
ENDIF
SET_STRING TOKEN_STRING MIS_RIVALS_LEFT TOKEN_INTEGER VARARRAY 0 TOKEN_END
SET_MISSION_STATS
JUMP JMP_EQ VARARRAY 0 won
IF TEST_TIMER 1
    SET_TIMER 1 100000
ENDIF
JUMP JMP_NE VARARRAY 3 yardseen
IF TEST_PROXIMITY VECARRAY 6 VECARRAY 5 2.0
    SET_VAR 3 1
ENDIF
@yardseen
IF TEST_PROXIMITY VECARRAY 6 VECARRAY 5 5.0
    SET_VAR 4 1
ENDIF
WAITVBL
GOTO loop
@won
SET_MISSION_STOP
@spots
46.0 0.8 15.0
10.0 0.5 -3.0
)";

// A mission of the script written into a folder of its own, mounted as the asset tree.
class BenchMission
{
public:
    explicit BenchMission(const std::string& script) : m_Dir("bkn_bench_mission")
    {
        dbg_SetMessageBoxesSuppressed(true);
        m_Dir.Write("assets/bench.txt", script);
        // The statistics line's key, on a page of the current language.
        m_Dir.Write(std::string("assets/MissionStrings") + TStringsDatabase::GetSuffix().c_str(),
                    "MIS_RIVALS_LEFT \"Rivals left: \"\n");
        if (MountAssetFolder(m_Dir.Path()))
            m_pMission = std::make_unique<Mission>(TString("bench.txt"), 0);
    }
    ~BenchMission()
    {
        m_pMission.reset();
        TStringsDatabase::UnloadAll();
        AssetMgr_Destroy();
    }
    BenchMission(const BenchMission&) = delete;
    BenchMission& operator=(const BenchMission&) = delete;

    Mission* Get() const { return m_pMission.get(); }

private:
    TempDir m_Dir;
    std::unique_ptr<Mission> m_pMission;
};

void BM_MissionUpdate_LoopFrame(benchmark::State& state)
{
    BenchMission bench(kLoopScript);
    Mission* mission = bench.Get();
    if (mission == nullptr)
    {
        state.SkipWithError("the script did not mount");
        return;
    }
    // Into the loop, its labels cached.
    for (int32_t i = 0; i < 3; ++i)
        mission->Update(kFrame);
    double time = 0.0;
    uint64_t allocations = 0;
    for (auto _ : state)
    {
        for (int32_t f = 0; f < kFrames; ++f)
        {
            const uint64_t before = benchalloc::Count();
            const double t0 = bench_ThreadSeconds();
            mission->Update(kFrame);
            time += bench_ThreadSeconds() - t0;
            allocations += benchalloc::Count() - before;
        }
    }
    if (mission->m_nError != 0 || mission->GetResult() != 0)
        state.SkipWithError("the loop stopped");
    else if (std::strcmp(mission->m_StatsText.c_str(), "Rivals left: 2") != 0)
        state.SkipWithError("the statistics line is not the page's text");
    const double frames = double(state.iterations()) * kFrames;
    state.counters["update us"] = time * 1e6 / frames;
    state.counters["allocs/frame"] = double(allocations) / frames;
}
BENCHMARK(BM_MissionUpdate_LoopFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MissionGoto_CachedVsRescan(benchmark::State& state)
{
    std::string script = "SET_VAR 0 1\n";
    for (int32_t i = 0; i < 2000; ++i)
        script += "SET_VAR " + std::to_string(i % 100) + " VARARRAYPLUS 1 2.5\n";
    script += "@target\nWAITVBL\n";
    BenchMission bench(script);
    Mission* mission = bench.Get();
    if (mission == nullptr)
    {
        state.SkipWithError("the script did not mount");
        return;
    }
    TLex* reader = mission->m_pLex;
    const TString label("@target");
    double cachedTime = 0.0, rescanTime = 0.0;
    int64_t misses = 0;
    for (auto _ : state)
    {
        MissionLabelCache& cache = mission->m_Labels;
        const double t0 = bench_ThreadSeconds();
        for (int32_t j = 0; j < kJumps; ++j)
            misses += NextCommand_GOTO(mission, reader, label, cache) ? 1 : 0;
        const double t1 = bench_ThreadSeconds();
        for (int32_t j = 0; j < kJumps; ++j)
        {
            MissionLabelCache fresh;
            misses += NextCommand_GOTO(mission, reader, label, fresh) ? 1 : 0;
            for (MissionLabel* l = fresh.head; l != nullptr;)
            {
                MissionLabel* next = l->next;
                delete l;
                l = next;
            }
        }
        const double t2 = bench_ThreadSeconds();
        cachedTime += t1 - t0;
        rescanTime += t2 - t1;
    }
    if (misses != 0)
        state.SkipWithError("the label was not found");
    const double jumps = double(state.iterations()) * kJumps;
    state.counters["cached us"] = cachedTime * 1e6 / jumps;
    state.counters["rescan us"] = rescanTime * 1e6 / jumps;
    state.counters["rescan / cached"] = cachedTime > 0.0 ? rescanTime / cachedTime : 0.0;
}
BENCHMARK(BM_MissionGoto_CachedVsRescan)->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace
