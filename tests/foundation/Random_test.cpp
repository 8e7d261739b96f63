/*
 * Checks that the number generator repeats its sequence for a seed, starts as if seeded with 1 and
 * covers its range. Its state is shared by all callers, so tests seed before drawing; the start
 * state is observed in a separate process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "library/foundation/Random.h"

namespace
{

// The classic portable sequence for seed 1.
const std::vector<int32_t> kSeedOneSequence = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086};

std::vector<int32_t> Draw(size_t n)
{
    std::vector<int32_t> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(rnd_Rand());
    return out;
}

TEST(Random, SeedOneGivesThePortableSequence)
{
    rnd_Seed(1);
    EXPECT_EQ(Draw(kSeedOneSequence.size()), kSeedOneSequence);
}

TEST(Random, TheProgramStartsAsIfSeededWithOne)
{
    // Re-run in a fresh process, where nothing has drawn or seeded yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 when all ten draws matched, 1 otherwise.
    EXPECT_EXIT(
        {
            bool same = true;
            for (int32_t expected : kSeedOneSequence)
                same = same && rnd_Rand() == expected;
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Random, ReseedingRepeatsAndSeedsDiffer)
{
    rnd_Seed(12345);
    const std::vector<int32_t> first = Draw(50);
    rnd_Seed(12345);
    EXPECT_EQ(Draw(50), first);
    rnd_Seed(12346);
    EXPECT_NE(Draw(50), first);
    rnd_Seed(0);  // zero is a valid seed, not a stuck generator
    const std::vector<int32_t> zero = Draw(4);
    // Compares against the first value repeated four times, which a stuck generator would produce.
    EXPECT_NE(zero, std::vector<int32_t>(4, zero[0]));
}

TEST(Random, ValuesCoverTheWholeRange)
{
    rnd_Seed(7);
    // The limits start at the wrong ends, so the draws pull them apart.
    int32_t lo = RND_MAX, hi = 0;
    // With 200000 draws, a mean above 10737 would already overflow 32 bits.
    int64_t sum = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const int32_t v = rnd_Rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, RND_MAX);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        sum += v;
    }
    EXPECT_LT(lo, 16);
    EXPECT_GT(hi, RND_MAX - 16);
    const double mean = double(sum) / n;
    EXPECT_NEAR(mean, RND_MAX / 2.0, 150.0);
}

}  // namespace
