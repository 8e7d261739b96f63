// The opponents' route search on a 40 x 40 street grid beside a plain Dijkstra over the same
// successor links, timed in the same run and reported as a ratio; and the allocations of searches
// once the search nodes' free list is warm.
#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <queue>
#include <string>
#include <vector>

#include "ai/TAIPathFinder.h"
#include "bench/AllocationCounter.h"
#include "bench/BenchUserFolder.h"
#include "library/foundation/AssetMgr.h"
#include "platform/sys/SysFile.h"
#include "tests/common/AssetFolder.h"
#include "tools/demogen/DemoRacePaths.h"

namespace
{
constexpr int32_t GRID = 40;
constexpr float BLOCK = 25.0f;

// Streets east and north between neighbouring corners; the finder adds the other way.
TAIPathWriteSpec Grid()
{
    TAIPathWriteSpec spec;
    const auto at = [](int32_t i, int32_t j) { return Vec3{float(i) * BLOCK, 0.0f, float(j) * BLOCK}; };
    for (int32_t j = 0; j < GRID; ++j)
        for (int32_t i = 0; i < GRID; ++i)
        {
            if (i + 1 < GRID)
                spec.sections.push_back({{at(i, j), at(i + 1, j)}, 10.0f, 20.0f});
            if (j + 1 < GRID)
                spec.sections.push_back({{at(i, j), at(i, j + 1)}, 10.0f, 20.0f});
        }
    return spec;
}

struct TGridPath
{
    TUserFolder folder{"bkn_bench_route"};
    TAIPathFinder* finder = nullptr;
    TGridPath()
    {
        for (const TDemoFile& f : demo_AIPathFiles(Grid(), "assets", "grid"))
        {
            const std::string path = folder.path + "/" + f.path;
            sys_MakeDirs((folder.path + "/assets").c_str());
            sys_WriteFileAtomic(path.c_str(), f.bytes.data(), f.bytes.size());
        }
        MountAssetFolder(folder.path);
        finder = new TAIPathFinder("grid.hie", 0);
    }
    ~TGridPath()
    {
        delete finder;
        AssetMgr_Destroy();
    }
};

// The shortest chain cost from start to goal over the finder's own links, never entering excluded.
float Dijkstra(const TAIPathFinder& f, int32_t start, int32_t goal, int32_t excluded, std::vector<float>& best)
{
    const int32_t n = f.GetSectionCount();
    best.assign(size_t(n), std::numeric_limits<float>::infinity());
    using Item = std::pair<float, int32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    best[size_t(start)] = 0.0f;
    queue.push({0.0f, start});
    while (!queue.empty())
    {
        const auto [g, s] = queue.top();
        queue.pop();
        if (s == goal)
            return g;
        if (g > best[size_t(s)])
            continue;
        for (int32_t k = 0; k < f.GetSuccessorCount(s); ++k)
        {
            const int32_t j = f.GetSuccessor(s, k);
            if (j == excluded)
                continue;
            const float next = g + (f.GetSectionPoint(j, 0) - f.GetSectionPoint(s, 0)).Length();
            if (next < best[size_t(j)])
            {
                best[size_t(j)] = next;
                queue.push({next, j});
            }
        }
    }
    return -1.0f;
}

void BM_FindRouteBesideDijkstra(benchmark::State& state)
{
    static TGridPath grid;
    TAIPathFinder& f = *grid.finder;
    const int32_t n = f.GetSectionCount();
    // Pairs across a dozen blocks, the distances the opponents search over.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t k = 0; k < 64; ++k)
        pairs.push_back({(k * 97) % (n / 2), (k * 97 + 24 * 2 * GRID + 24) % (n / 2)});
    std::vector<float> best;
    for (const auto& [s, g] : pairs)
        f.FindRoute(s, g, f.GetTwin(s));  // warms the free list

    double searchSeconds = 0.0, dijkstraSeconds = 0.0;
    uint64_t allocations = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        for (const auto& [s, g] : pairs)
        {
            const uint64_t before = benchalloc::Count();
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = f.FindRoute(s, g, f.GetTwin(s));
            const auto t1 = std::chrono::steady_clock::now();
            allocations += benchalloc::Count() - before;
            found += ok ? 1 : 0;
            benchmark::DoNotOptimize(Dijkstra(f, s, g, f.GetTwin(s), best));
            const auto t2 = std::chrono::steady_clock::now();
            searchSeconds += std::chrono::duration<double>(t1 - t0).count();
            dijkstraSeconds += std::chrono::duration<double>(t2 - t1).count();
        }
    }
    state.counters["search_to_dijkstra"] = dijkstraSeconds > 0.0 ? searchSeconds / dijkstraSeconds : 0.0;
    state.counters["allocations_warm"] = double(allocations);
    state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FindRouteBesideDijkstra)->Unit(benchmark::kMillisecond);
}  // namespace
