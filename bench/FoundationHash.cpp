// String hashing and keyed lookup: the engine's own tables against the standard unordered map,
// over the same 10,000 asset-like keys.
#include <benchmark/benchmark.h>

#include <time.h>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/BenchClock.h"
#include "library/foundation/THashTable.h"
#include "library/foundation/TString.h"
#include "library/foundation/TStringMap.h"

namespace
{
// CPU time of this thread: what the work itself took, whatever else the core was running.

constexpr int kKeyCount = 10000;

const std::vector<std::string>& Keys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        k.reserve(kKeyCount);
        char name[64];
        for (int i = 0; i < kKeyCount; ++i)
        {
            std::snprintf(name, sizeof(name), "textures\\level%02d\\tex_%05d.tga", i % 37, i);
            k.emplace_back(name);
        }
        return k;
    }();
    return keys;
}

const std::vector<TString>& TKeys()
{
    static const std::vector<TString> keys = [] {
        std::vector<TString> k;
        for (const std::string& s : Keys())
            k.emplace_back(s.c_str());
        return k;
    }();
    return keys;
}

void BM_HashString(benchmark::State& state)
{
    const std::vector<TString>& keys = TKeys();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(HashString(keys[i], 2053));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_HashString);

void BM_StdHash(benchmark::State& state)
{
    const std::vector<std::string>& keys = Keys();
    const std::hash<std::string> hasher;
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(hasher(keys[i]) % 2053);
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_StdHash);

// Argument: the table's requested bucket count. 10,000 fits every key in the first block; 1,024 spreads
// them over a first block and an overflow chain of 2,053, 4,111 and 8,237 buckets.
void BM_THashTableFind(benchmark::State& state)
{
    THashTable<int32_t> table(uint32_t(state.range(0)));
    const std::vector<TString>& keys = TKeys();
    for (int i = 0; i < kKeyCount; ++i)
        table.Insert(keys[size_t(i)], i);
    size_t i = 0;
    int64_t misses = 0;
    for (auto _ : state)
    {
        int32_t v = 0;
        if (!table.Find(keys[i], v))
            ++misses;
        benchmark::DoNotOptimize(v);
        i = (i + 1) % keys.size();
    }
    if (misses)
        state.SkipWithError("lookup missed a key");
}
BENCHMARK(BM_THashTableFind)->Arg(10000)->Arg(1024);

void BM_TStringMapFind(benchmark::State& state)
{
    TStringMap<int32_t> map(10000);
    const std::vector<TString>& keys = TKeys();
    for (int i = 0; i < kKeyCount; ++i)
        map.Insert(keys[size_t(i)], i);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.Lookup(keys[i]));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_TStringMapFind);

void BM_UnorderedMapFind(benchmark::State& state)
{
    std::unordered_map<std::string, int32_t> map;
    const std::vector<std::string>& keys = Keys();
    for (int i = 0; i < kKeyCount; ++i)
        map.emplace(keys[size_t(i)], i);
    size_t i = 0;
    int64_t misses = 0;
    for (auto _ : state)
    {
        auto it = map.find(keys[i]);
        if (it == map.end())
            ++misses;
        benchmark::DoNotOptimize(it);
        i = (i + 1) % keys.size();
    }
    if (misses)
        state.SkipWithError("lookup missed a key");
}
BENCHMARK(BM_UnorderedMapFind);

void BM_THashTableBuild(benchmark::State& state)
{
    const std::vector<TString>& keys = TKeys();
    for (auto _ : state)
    {
        THashTable<int32_t> table(10000);
        for (int i = 0; i < kKeyCount; ++i)
            table.Insert(keys[size_t(i)], i);
        benchmark::DoNotOptimize(table.Count());
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_THashTableBuild);

void BM_UnorderedMapBuild(benchmark::State& state)
{
    const std::vector<std::string>& keys = Keys();
    for (auto _ : state)
    {
        std::unordered_map<std::string, int32_t> map;
        map.reserve(kKeyCount);
        for (int i = 0; i < kKeyCount; ++i)
            map.emplace(keys[size_t(i)], i);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_UnorderedMapBuild);

// --- paired with the peer in the same run ----------------------------------------------------------
// Each iteration looks every key up once in the engine's table and once in std::unordered_map,
// timed apart, so that both sides see the same machine load; "own/peer" is the ratio of the two
// times. Both hash with djb2 over the same bytes and both reduce to a prime bucket count (the map
// by its own division, the table by its per-block reciprocal), so the ratio measures the tables.
struct Djb2Hasher
{
    size_t operator()(const std::string& s) const noexcept { return hash_Djb2(s.c_str()); }
};

void BM_THashTableVsUnorderedMap(benchmark::State& state)
{
    const uint32_t buckets = uint32_t(state.range(0));
    THashTable<int32_t> table(buckets);
    std::unordered_map<std::string, int32_t, Djb2Hasher> map(buckets);
    const std::vector<TString>& tkeys = TKeys();
    const std::vector<std::string>& keys = Keys();
    for (int i = 0; i < kKeyCount; ++i)
    {
        table.Insert(tkeys[size_t(i)], i);
        map.emplace(keys[size_t(i)], i);
    }
    double own = 0.0, peer = 0.0;
    int64_t sum = 0;
    for (auto _ : state)
    {
        const double t0 = bench_ThreadSeconds();
        for (const TString& k : tkeys)
        {
            int32_t v = -1;
            table.Find(k, v);
            sum += v;
        }
        const double t1 = bench_ThreadSeconds();
        for (const std::string& k : keys)
            sum += map.find(k)->second;
        const double t2 = bench_ThreadSeconds();
        own += (t1 - t0);
        peer += (t2 - t1);
        benchmark::DoNotOptimize(sum);
    }
    const double lookups = double(state.iterations()) * kKeyCount;
    if (sum != int64_t(state.iterations()) * 2 * (int64_t(kKeyCount) * (kKeyCount - 1) / 2))
        state.SkipWithError("a lookup missed or found the wrong value");
    state.counters["own ns"] = own * 1e9 / lookups;
    state.counters["peer ns"] = peer * 1e9 / lookups;
    state.counters["own/peer"] = own / peer;
    state.SetLabel(buckets >= uint32_t(kKeyCount) ? "sized for its keys (goal own/peer <= 1.3)"
                                                  : "1,024 buckets, 10,000 keys (goal own/peer <= 1.3)");
}
BENCHMARK(BM_THashTableVsUnorderedMap)->Arg(10000)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
