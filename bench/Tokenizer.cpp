// The tokenizer over a 10 MB descriptor text of the usual mix: keywords, integers, reals, quoted names,
// punctuation and comments. Reported as bytes per second (goal: 100 MB/s or more).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "library/foundation/Random.h"
#include "library/foundation/TLex.h"

namespace
{
// Times two ways of running TLex over the same generated text: stepping from token to token, and
// reading each value with the typed getters. Both benchmarks build the text before their timed
// loop, then start a new lexer on the shared buffer in each iteration, since a pass ends with the
// lexer at TLEX_END.
std::string MakeDescriptorText(size_t size)
{
    static const char* const keywords[] = {"MODEL", "MASS", "WHEEL_POSITION", "TEXTURE", "MAX_SPEED", "GEAR_RATIOS", "ENGINE_SOUND"};
    // The fixed seed makes both benchmarks work on the same text.
    rnd_Seed(2000);
    std::string s;
    // The last line may overshoot size by at most 254 characters, as line holds 255 and the
    // terminator, so the string never regrows.
    s.reserve(size + 256);
    char line[256];
    while (s.size() < size)
    {
        const char* kw = keywords[rnd_Rand() % 7];
        switch (rnd_Rand() % 5)
        {
        case 0:
            std::snprintf(line, sizeof line, "%s %d %d %d\n", kw, rnd_Rand(), -rnd_Rand(), rnd_Rand() % 100);
            break;
        case 1:
            // %03d keeps three decimals: 7 and 5 give 7.005.
            std::snprintf(line, sizeof line, "%s %d.%03d -%d.%d 0.%d\n", kw, rnd_Rand() % 1000, rnd_Rand() % 1000, rnd_Rand() % 50,
                          rnd_Rand() % 10, rnd_Rand());
            break;
        case 2:
            std::snprintf(line, sizeof line, "%s \"assets\\\\cars\\\\car_%d.hie\"\n", kw, rnd_Rand() % 64);
            break;
        case 3:
            // The brace needs its own line, or it would belong to the comment.
            std::snprintf(line, sizeof line, "# %s block %d follows\n{\n", kw, rnd_Rand());
            break;
        default:
            // Opening and closing braces are drawn independently, so they need not balance; the
            // text suits a lexer, not a block parser.
            std::snprintf(line, sizeof line, "\t%s 0x%X ; // tuned value\n}\n", kw, static_cast<unsigned>(rnd_Rand()));
            break;
        }
        s += line;
    }
    return s;
}
}  // namespace

static void BM_TokenizeDescriptor(benchmark::State& state)
{
    const std::string text = MakeDescriptorText(10u * 1024u * 1024u);
    const TBuffer buffer(text.data(), static_cast<int32_t>(text.size()));
    int64_t tokens = 0;
    for (auto _ : state)
    {
        TLex lex(buffer);
        // The constructor has already read the first token, so the type is tested before any
        // NextToken.
        while (lex.m_iTokenType != TLEX_END)
        {
            ++tokens;
            lex.NextToken();
        }
        benchmark::DoNotOptimize(lex.m_iLine);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    // The total spans all iterations; kIsRate divides it by the elapsed time.
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TokenizeDescriptor)->Unit(benchmark::kMillisecond);

// The same text read as a loader does: typed reads that convert every value.
static void BM_ReadDescriptorValues(benchmark::State& state)
{
    const std::string text = MakeDescriptorText(10u * 1024u * 1024u);
    const TBuffer buffer(text.data(), static_cast<int32_t>(text.size()));
    for (auto _ : state)
    {
        TLex lex(buffer);
        double sum = 0.0;
        while (lex.m_iTokenType != TLEX_END)
        {
            // The typed getters step past their token themselves; only the default case must call
            // NextToken.
            switch (lex.m_iTokenType)
            {
            case TLEX_INTEGER: sum += lex.GetInt(); break;
            case TLEX_REAL: sum += lex.GetFloat(); break;
            case TLEX_STRING: sum += lex.GetString().Length(); break;
            case TLEX_WORD: sum += lex.GetWord().Length(); break;
            default: lex.NextToken(); break;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadDescriptorValues)->Unit(benchmark::kMillisecond);
