// Cost of turning asset-style paths into real ones: the exact hit, a case mismatch answered from
// the cache, and misses probed in a big folder (answered from its listing).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/sys/SysFile.h"
#include "tests/common/TempDir.h"

namespace
{

struct PathTree
{
    PathTree()
    {
        std::string pattern = SystemTempFolder() + "/bkn_bench_XXXXXX";
        root = mkdtemp(pattern.data()) ? pattern : SystemTempFolder();
        std::filesystem::create_directories(root + "/assets/Cars");
        for (int i = 0; i < 1000; ++i)
            std::ofstream(root + "/assets/Cars/car" + std::to_string(i) + ".tx") << i;
        // Old enough for its listing to be reused.
        auto dir = std::filesystem::path(root + "/assets/Cars");
        std::filesystem::last_write_time(dir, std::filesystem::last_write_time(dir) - std::chrono::seconds(60));
    }
    ~PathTree()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};

PathTree& Tree()
{
    static PathTree tree;
    return tree;
}

void BM_ResolveExact(benchmark::State& state)
{
    const std::string path = Tree().root + "/assets/Cars/car500.tx";
    for (auto _ : state)
        benchmark::DoNotOptimize(sys_ResolvePath(path.c_str()));
}
BENCHMARK(BM_ResolveExact);

void BM_ResolveCaseMismatch(benchmark::State& state)
{
    const std::string path = Tree().root + "\\ASSETS\\cars\\CAR500.TX";
    for (auto _ : state)
        benchmark::DoNotOptimize(sys_ResolvePath(path.c_str()));
}
BENCHMARK(BM_ResolveCaseMismatch);

void BM_ResolveMissingInBigFolder(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
    {
        const std::string path = Tree().root + "\\assets\\Cars\\missing" + std::to_string(i++ % 64) + ".tx";
        benchmark::DoNotOptimize(sys_ResolvePath(path.c_str()));
    }
}
BENCHMARK(BM_ResolveMissingInBigFolder);

} // namespace
