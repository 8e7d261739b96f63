// Costs of the everyday value types: copying and joining short strings, and handing buffers around
// by value (which must share the bytes, not copy them).
#include <benchmark/benchmark.h>

#include <string>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TString.h"

namespace
{

const char* const kShortTexts[] = {"wheel_fl.mshs", "car01", "assets\\fonts.pak", "x", "engine_loop.wav"};

void BM_TStringCopy(benchmark::State& state)
{
    const TString source(kShortTexts[0]);
    for (auto _ : state)
    {
        TString copy(source);
        benchmark::DoNotOptimize(copy.c_str());
    }
}
BENCHMARK(BM_TStringCopy);

void BM_TStringCopyEmpty(benchmark::State& state)
{
    const TString source;
    for (auto _ : state)
    {
        TString copy(source);
        benchmark::DoNotOptimize(copy.c_str());
    }
}
BENCHMARK(BM_TStringCopyEmpty);

void BM_StdStringCopy(benchmark::State& state)
{
    const std::string source(kShortTexts[0]);
    for (auto _ : state)
    {
        std::string copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StdStringCopy);

void BM_TStringConcat(benchmark::State& state)
{
    const TString folder("assets\\");
    size_t i = 0;
    const TString names[] = {TString(kShortTexts[0]), TString(kShortTexts[1]), TString(kShortTexts[4])};
    for (auto _ : state)
    {
        TString path = folder.Concat(names[i]);
        benchmark::DoNotOptimize(path.c_str());
        i = (i + 1) % 3;
    }
}
BENCHMARK(BM_TStringConcat);

void BM_StdStringConcat(benchmark::State& state)
{
    const std::string folder("assets\\");
    size_t i = 0;
    const std::string names[] = {kShortTexts[0], kShortTexts[1], kShortTexts[4]};
    for (auto _ : state)
    {
        std::string path = folder + names[i];
        benchmark::DoNotOptimize(path.data());
        i = (i + 1) % 3;
    }
}
BENCHMARK(BM_StdStringConcat);

// Argument: buffer size in bytes. The time must not grow with the size: a copy shares the block.
void BM_TBufferCopy(benchmark::State& state)
{
    const TBuffer source(int32_t(state.range(0)));
    for (auto _ : state)
    {
        TBuffer copy(source);
        if (copy.GetData() != source.GetData())
        {
            state.SkipWithError("copy did not share the block");
            break;
        }
        benchmark::DoNotOptimize(copy.GetData());
    }
}
BENCHMARK(BM_TBufferCopy)->Arg(64)->Arg(64 << 10)->Arg(4 << 20);

// For contrast: what a writer pays when it locks a shared copy (the bytes are copied once).
void BM_TBufferCopyThenLock(benchmark::State& state)
{
    const TBuffer source(int32_t(state.range(0)));
    for (auto _ : state)
    {
        TBuffer copy(source);
        benchmark::DoNotOptimize(copy.Lock());
        copy.Unlock();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TBufferCopyThenLock)->Arg(64)->Arg(64 << 10)->Arg(4 << 20);

}  // namespace
