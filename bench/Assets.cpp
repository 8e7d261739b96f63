// The asset road for packed entries against zlib alone: every entry of an archive of about 50 MB of
// packed containers read by name through the asset manager, and the same streams inflated from memory.
// The archive is written to a fresh folder under the system temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "library/foundation/Archive.h"
#include "library/foundation/ArchiveWriter.h"
#include "library/foundation/AssetMgr.h"
#include "tests/common/TempDir.h"

namespace
{
constexpr int kEntries = 512;
constexpr size_t kEntrySize = 400 * 1024;  // unpacked; about a third of it once packed

struct BenchData
{
    std::string folder;
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> containers;  // as stored in the archive
    uint64_t unpackedBytes = 0;
    uint64_t packedBytes = 0;
    std::unique_ptr<AssetMgr_PriorityCombined> mgr;
};

BenchData* s_pData = nullptr;

// Text-like bytes: words from a small vocabulary, so that zlib does what it does on descriptors.
std::vector<uint8_t> MakeEntry(uint32_t seed)
{
    static const char* const kWords[] = {"mesh ", "texture ", "0.25 ", "-1.5 ", "car ", "node\n", "{ ", "} ",
                                         "\"name\" ", "42 ", "bone ", "frame ", "x ", "y ", "z\n", "alpha "};
    std::vector<uint8_t> out;
    out.reserve(kEntrySize);
    uint32_t x = seed * 2654435761u + 7;
    while (out.size() < kEntrySize)
    {
        x = x * 1664525u + 1013904223u;
        const char* w = kWords[(x >> 20) % 16];
        while (*w && out.size() < kEntrySize)
            out.push_back(uint8_t(*w++));
        if ((x & 0xFF) < 24)
            out.push_back(uint8_t(x >> 8));  // some noise
    }
    return out;
}

BenchData& Data()
{
    if (s_pData)
        return *s_pData;
    s_pData = new BenchData;
    BenchData& d = *s_pData;
    std::string pattern = SystemTempFolder() + "/bkn_bench_assets_XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    d.folder = pattern;
    std::filesystem::create_directories(d.folder + "/assets");

    TPakWriter writer;
    writer.SetLevel(6);
    for (int i = 0; i < kEntries; ++i)
    {
        const std::vector<uint8_t> bytes = MakeEntry(uint32_t(i));
        d.names.push_back("entry" + std::to_string(i) + ".bin");
        writer.AddEntry(d.names.back().c_str(), bytes.data(), bytes.size(), true);
        d.unpackedBytes += bytes.size();
    }
    for (const TPakWriter::Entry& e : writer.GetEntries())
    {
        d.containers.push_back(e.bytes);
        d.packedBytes += e.bytes.size();
    }
    if (!writer.Write((d.folder + "/assets/bench").c_str()))
        std::abort();

    d.mgr = std::make_unique<AssetMgr_PriorityCombined>();
    auto* source = new AssetSource_Index;
    source->SetRoot(AssetMgr_FolderRoot(d.folder.c_str()).c_str());
    source->ScanFolder("assets", true, true, true);
    d.mgr->AddSource(source);
    return d;
}

void Cleanup()
{
    if (!s_pData)
        return;
    std::error_code ec;
    std::filesystem::remove_all(s_pData->folder, ec);
    delete s_pData;
    s_pData = nullptr;
}

// Every entry by name through the manager, the source, the archive and the container.
void BM_AssetRoadPackedEntries(benchmark::State& state)
{
    BenchData& d = Data();
    for (auto _ : state)
    {
        for (const std::string& name : d.names)
        {
            TBuffer b = d.mgr->Get(name.c_str());
            benchmark::DoNotOptimize(b.GetData());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.unpackedBytes));
    state.counters["packed_MB"] = double(d.packedBytes) / 1e6;
}
BENCHMARK(BM_AssetRoadPackedEntries)->Unit(benchmark::kMillisecond);

// The same zlib streams inflated from memory with uncompress, into a buffer allocated per entry.
void BM_InflateAloneSameStreams(benchmark::State& state)
{
    BenchData& d = Data();
    for (auto _ : state)
    {
        for (const std::vector<uint8_t>& c : d.containers)
        {
            const uint32_t length = pak_ContainerLength(c.data());
            std::unique_ptr<uint8_t[]> out(new uint8_t[length]);
            uLongf produced = length;
            uncompress(out.get(), &produced, c.data() + PAK_CONTAINER_HEADER_SIZE,
                       uLong(c.size() - PAK_CONTAINER_HEADER_SIZE));
            benchmark::DoNotOptimize(out.get());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.unpackedBytes));
    state.counters["packed_MB"] = double(d.packedBytes) / 1e6;
}
BENCHMARK(BM_InflateAloneSameStreams)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Cleanup();
    return 0;
}
