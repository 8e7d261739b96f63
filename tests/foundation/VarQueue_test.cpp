/*
 * Tests a queue of byte blocks of varying size kept in one fixed pool, limited both by the pool's
 * bytes and by its number of records. The first tests pin down single rules with sizes worked out
 * by hand: where a block is placed, when a push is refused and what an empty queue answers. The
 * last one runs random pushes and pops beside a deque of vectors and, after each step, walks the
 * queue with First and Next to compare the contents.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "library/foundation/Random.h"
#include "library/foundation/VarQueue.h"
#include "library/foundation/dbg.h"

namespace
{

// Makes a pattern that depends on seed and position, wrapping at 256: seed 9 gives 9, 16, 23.
// Bytes taken from another place or block are therefore likely to show.
std::vector<uint8_t> Bytes(uint32_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7);
    return v;
}

// Offset in the pool of the oldest block, or -1.
long FirstOffset(VarQueue& q)
{
    // Only the position matters here, so null is passed for the size.
    uint8_t* p = nullptr;
    return q.First(&p, nullptr) ? long(p - q.GetPool()) : -1;
}

TEST(VarQueue, RecordsLimitTheBlockCount)
{
    VarQueue q(1000, 4);
    const auto b = Bytes(10, 1);
    EXPECT_TRUE(q.Push(b.data(), 10));
    EXPECT_TRUE(q.Push(b.data(), 10));
    EXPECT_FALSE(q.Push(b.data(), 10)) << "4 records hold at most 2 blocks";
    EXPECT_TRUE(q.Pop());
    EXPECT_TRUE(q.Push(b.data(), 10));
}

TEST(VarQueue, PlacementInAHundredBytePool)
{
    VarQueue q(100, 16);
    const auto b = Bytes(40, 3);
    // The two blocks take bytes 0 to 29 and 30 to 59. After both pops the next block still goes to
    // 60, not back to the start.
    ASSERT_TRUE(q.Push(b.data(), 30));
    ASSERT_TRUE(q.Push(b.data(), 30));
    ASSERT_TRUE(q.Pop());
    ASSERT_TRUE(q.Pop());
    EXPECT_TRUE(q.IsEmpty());
    ASSERT_TRUE(q.Push(b.data(), 25));
    EXPECT_EQ(FirstOffset(q), 60);
    // Does not end below the pool end, and at the pool start it would reach byte 30, where the
    // last consumed block starts.
    EXPECT_FALSE(q.Push(b.data(), 40));
    // 25 bytes from 60 end at 85, and 29 more do not fit below 100. At the start they end at 29,
    // just short of 30, so this push succeeds where 40 failed.
    ASSERT_TRUE(q.Push(b.data(), 29));
    EXPECT_TRUE(q.Pop());
    EXPECT_EQ(FirstOffset(q), 0) << "wrapped to the pool start";
}

TEST(VarQueue, BlocksNeverEndExactlyAtALimit)
{
    VarQueue q(100, 8);
    const auto b = Bytes(100, 5);
    EXPECT_FALSE(q.Push(b.data(), 100)) << "a block may not end exactly at the pool end";
    ASSERT_TRUE(q.Push(b.data(), 99));
    EXPECT_FALSE(q.Push(b.data(), 1)) << "the pool is full";
    EXPECT_TRUE(q.Push(b.data(), 0)) << "an empty block takes no room";
    EXPECT_FALSE(q.Push(nullptr, 5));
}

TEST(VarQueue, EmptyQueueIteration)
{
    VarQueue q(64, 4);
    // Filled with values that are plainly wrong, so the checks below see First overwrite them with
    // null and 0 and not merely leave them alone.
    uint8_t* p = reinterpret_cast<uint8_t*>(&q);
    uint32_t n = 99;
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_FALSE(q.First(&p, &n));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(q.Pop());

    const auto b = Bytes(8, 9);
    ASSERT_TRUE(q.Push(b.data(), 8));
    EXPECT_FALSE(q.IsEmpty());
    ASSERT_TRUE(q.Pop());
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_FALSE(q.First(nullptr, nullptr));
    EXPECT_FALSE(q.Next(&p, &n));

    ASSERT_TRUE(q.Push(b.data(), 8));
    ASSERT_TRUE(q.Push(b.data(), 3));
    q.Reset();
    EXPECT_TRUE(q.IsEmpty());
    ASSERT_TRUE(q.Push(b.data(), 8));
    // Offset 0 after three earlier pushes shows that Reset drops the old positions as well as the
    // blocks.
    EXPECT_EQ(FirstOffset(q), 0) << "back at the pool start";
}

TEST(VarQueue, TooFewRecordsIsAnError)
{
    EXPECT_THROW(VarQueue(100, 1), ErrorException);
}

// Against a plain model: every sequence of pushes and pops gives back exactly the bytes pushed,
// oldest first, and no two queued blocks share a byte of the pool.
TEST(VarQueue, MatchesAModelUnderRandomTraffic)
{
    // Two records are not available for blocks, so these counts allow 1, 3 and 15 blocks. With few
    // records the record limit bites first, with many the 257 bytes do.
    for (uint32_t records : {3u, 5u, 17u})
    {
        VarQueue q(257, records);
        std::deque<std::vector<uint8_t>> model;
        rnd_Seed(records);
        for (int step = 0; step < 4000; ++step)
        {
            // Pushes are tried about twice as often as pops, which keeps the queue near its
            // limits.
            if (rnd_Rand() % 3 != 0)
            {
                // Zero is a possible size, and data() of an empty vector may be null, so a push of
                // nothing has to work with a null pointer too.
                const uint32_t n = uint32_t(rnd_Rand() % 90);
                const auto b = Bytes(n, uint8_t(step));
                // The model follows the queue's answer. A refusal may be right for lack of bytes,
                // so it is called wrong only for an empty block while records are free.
                if (q.Push(b.data(), n))
                    model.push_back(b);
                else
                    ASSERT_FALSE(model.size() < records - 2 && n == 0) << "an empty block fits while records are free";
            }
            else
            {
                ASSERT_EQ(q.Pop(), !model.empty());
                if (!model.empty())
                    model.pop_front();
            }
            ASSERT_LE(model.size(), size_t(records - 2));
            // One flag for each byte of the pool, built anew at each step; a byte claimed twice
            // means that two queued blocks overlap.
            std::vector<bool> used(257, false);
            uint8_t* p = nullptr;
            uint32_t n = 0;
            size_t i = 0;
            for (bool ok = q.First(&p, &n); ok; ok = q.Next(&p, &n), ++i)
            {
                ASSERT_LT(i, model.size());
                ASSERT_EQ(std::vector<uint8_t>(p, p + n), model[i]) << "step " << step;
                const long at = long(p - q.GetPool());
                ASSERT_GE(at, 0);
                ASSERT_LE(at + long(n), 257);
                for (uint32_t k = 0; k < n; ++k)
                {
                    ASSERT_FALSE(used[size_t(at) + k]) << "overlap at step " << step;
                    used[size_t(at) + k] = true;
                }
            }
            // Catches a walk that ends too early; one that runs too long is stopped by the index
            // check inside the loop.
            ASSERT_EQ(i, model.size());
        }
    }
}

} // namespace
