// String hashing and keyed lookup: the engine's own tables against the standard unordered map,
// over the same 10,000 asset-like keys.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/foundation/THashTable.h"
#include "library/foundation/TString.h"
#include "library/foundation/TStringMap.h"

namespace
{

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

}  // namespace
