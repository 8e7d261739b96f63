// The options file: GameOptions::Load of the shipped file against the tokenizer alone walking the
// same text (goal: at most 3x, under 200 us), and GameOptions::Save against sys_WriteFileAtomic of
// the same bytes to the same file (goal: at most 1.2x). Load reads the player's copy, as every start
// after the first does: the first construction below runs the first-run step, which writes it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchUserFolder.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "tools/demogen/DemoDatabase.h"

namespace
{
struct TOptionsFolders
{
    TUserFolder game{"bkn_bench_options_game"};
    TUserFolder user{"bkn_bench_options_user"};
    std::unique_ptr<GameOptions> options;
    std::string userText;

    TOptionsFolders()
    {
        for (const TDemoFile& f : demo_BuildDatabaseFiles())
            if (f.path == DEMO_OPTIONS_FILE)
            {
                sys_MakeDirs((game.path + "/assets").c_str());
                sys_WriteFileAtomic((game.path + "/" + f.path).c_str(), f.bytes.data(), f.bytes.size());
            }
        setenv("BKN_GAME_DIR", game.path.c_str(), 1);
        setenv("BKN_USER_DIR", user.path.c_str(), 1);
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        options = std::make_unique<GameOptions>("Options.txt");
        std::vector<uint8_t> bytes;
        sys_ReadWholeFile(options->UserFilePath().c_str(), bytes);
        userText.assign(bytes.begin(), bytes.end());
    }
};

TOptionsFolders& Folders()
{
    static TOptionsFolders s_Folders;
    return s_Folders;
}
}  // namespace

static void BM_OptionsLoad(benchmark::State& state)
{
    TOptionsFolders& f = Folders();
    if (f.userText.empty())
    {
        state.SkipWithError("the player's options file was not written");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(f.options->Load("Options.txt"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.userText.size()));
}
BENCHMARK(BM_OptionsLoad)->Unit(benchmark::kMicrosecond);

// The tokenizer alone over a text: its tokens counted to the end.
static int32_t WalkTokens(const TBuffer& text)
{
    TLex lex(text);
    int32_t tokens = 0;
    while (lex.TokenType() != TLEX_END)
    {
        ++tokens;
        lex.NextToken();
    }
    return tokens;
}

static void BM_OptionsTokenWalk(benchmark::State& state)
{
    const TOptionsFolders& f = Folders();
    const TBuffer buffer(f.userText.data(), int32_t(f.userText.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(WalkTokens(buffer));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.userText.size()));
}
BENCHMARK(BM_OptionsTokenWalk)->Unit(benchmark::kMicrosecond);

// The walk again, after finding and reading the player's file the way Load does: what Load adds
// beyond the file access and the tokenizer.
static void BM_OptionsReadAndTokenWalk(benchmark::State& state)
{
    TOptionsFolders& f = Folders();
    std::vector<uint8_t> bytes;
    for (auto _ : state)
    {
        if (!sys_ReadWholeFile(f.options->UserFilePath().c_str(), bytes))
        {
            state.SkipWithError("the player's options file cannot be read");
            break;
        }
        benchmark::DoNotOptimize(WalkTokens(TBuffer(bytes.data(), int32_t(bytes.size()))));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.userText.size()));
}
BENCHMARK(BM_OptionsReadAndTokenWalk)->Unit(benchmark::kMicrosecond);

static void BM_OptionsSave(benchmark::State& state)
{
    TOptionsFolders& f = Folders();
    for (auto _ : state)
        if (!f.options->Save(nullptr))
        {
            state.SkipWithError("Save failed");
            break;
        }
}
BENCHMARK(BM_OptionsSave)->Unit(benchmark::kMicrosecond);

static void BM_OptionsWriteAtomic(benchmark::State& state)
{
    TOptionsFolders& f = Folders();
    const std::string path = f.options->UserFilePath();
    const std::string text = f.options->Format();
    for (auto _ : state)
        if (!sys_WriteFileAtomic(path.c_str(), text.data(), text.size()))
        {
            state.SkipWithError("sys_WriteFileAtomic failed");
            break;
        }
}
BENCHMARK(BM_OptionsWriteAtomic)->Unit(benchmark::kMicrosecond);
