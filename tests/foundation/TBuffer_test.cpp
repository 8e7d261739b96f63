#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TGrowArray.h"
#include "library/foundation/dbg.h"

namespace
{

// A buffer filled with 0, 1, 2, ... through the usual make-lock-fill-unlock pattern.
class TBufferTest : public ::testing::Test
{
protected:
    static TBuffer Filled(int32_t n, uint8_t first = 0)
    {
        TBuffer b(n);
        uint8_t* p = b.LockPtr();
        for (int32_t i = 0; i < n; ++i)
            p[i] = uint8_t(first + i);
        b.UnlockPtr(p);
        return b;
    }
    static bool Holds(const TBuffer& b, int32_t n, uint8_t first)
    {
        if (b.Size() != n || !b.GetData())
            return false;
        for (int32_t i = 0; i < n; ++i)
        {
            if (b.GetData()[i] != uint8_t(first + i))
                return false;
        }
        return true;
    }
};

// ---- sharing and copy on write ---------------------------------------------------------------------

TEST_F(TBufferTest, CopyOfAnUnlockedBufferSharesTheBlockUntilOneIsLocked)
{
    TBuffer a = Filled(16);
    TBuffer b(a);
    EXPECT_EQ(a.GetData(), b.GetData());
    EXPECT_EQ(a.RefCount(), 2);
    EXPECT_EQ(b.Size(), 16);

    uint8_t* w = b.Lock();
    EXPECT_NE(w, a.GetData());
    EXPECT_EQ(w, b.GetData());
    EXPECT_EQ(a.RefCount(), 1);
    EXPECT_EQ(b.RefCount(), 1);
    // The private copy starts with the old contents; writing to it leaves the other sharer alone.
    EXPECT_TRUE(Holds(b, 16, 0));
    w[0] = 0xAA;
    b.Unlock();
    EXPECT_EQ(b.GetData()[0], 0xAA);
    EXPECT_TRUE(Holds(a, 16, 0));
}

TEST_F(TBufferTest, CopyOfALockedBufferGetsAPrivateBlockAtOnce)
{
    TBuffer a = Filled(8, 10);
    uint8_t* w = a.Lock();

    TBuffer copied(a);
    TBuffer assigned;
    assigned = a;
    TBuffer moved(std::move(a));  // a writer still holds a's bytes, so the move must copy too

    for (const TBuffer* c : {&copied, &assigned, &moved})
    {
        EXPECT_NE(c->GetData(), w);
        EXPECT_EQ(c->RefCount(), 1);
        EXPECT_EQ(c->LockCount(), 0);
        EXPECT_TRUE(Holds(*c, 8, 10));
    }
    // The writer's pointer is still a's own block.
    EXPECT_EQ(a.GetData(), w);
    w[0] = 99;
    EXPECT_EQ(copied.GetData()[0], 10);
    a.Unlock();
}

TEST_F(TBufferTest, LockOfAnUnsharedBlockDoesNotCopy)
{
    TBuffer a = Filled(4);
    const uint8_t* before = a.GetData();
    uint8_t* w = a.Lock();
    EXPECT_EQ(w, before);
    EXPECT_EQ(a.LockCount(), 1);
    a.Lock();
    EXPECT_EQ(a.LockCount(), 2);
    a.Unlock();
    a.Unlock();
    EXPECT_EQ(a.LockCount(), 0);
    a.Unlock();  // unmatched: the count does not go below zero
    EXPECT_EQ(a.LockCount(), 0);
}

TEST_F(TBufferTest, ReleaseDropsOneShareAndFreesWithTheLast)
{
    TBuffer a = Filled(32, 5);
    TBuffer b(a);
    TBuffer c(b);
    EXPECT_EQ(a.RefCount(), 3);

    b.Release();
    EXPECT_EQ(b.Size(), 0);
    EXPECT_FALSE(b.HasBlock());
    EXPECT_EQ(a.RefCount(), 2);
    EXPECT_TRUE(Holds(a, 32, 5));
    EXPECT_TRUE(Holds(c, 32, 5));

    a.Release();
    EXPECT_EQ(c.RefCount(), 1);
    EXPECT_TRUE(Holds(c, 32, 5));
    c.Release();  // the last sharer: the block goes (the leak checker sees it otherwise)
    EXPECT_FALSE(c.HasBlock());
    c.Release();  // releasing an empty buffer is harmless
    EXPECT_EQ(c.Size(), 0);
}

TEST_F(TBufferTest, BuffersWithoutABlockCopyAsEmpty)
{
    TBuffer none;
    EXPECT_EQ(none.GetData(), nullptr);
    TBuffer copy(none);
    EXPECT_FALSE(copy.HasBlock());
    EXPECT_EQ(copy.Size(), 0);

    TBuffer target = Filled(4);
    target = none;
    EXPECT_FALSE(target.HasBlock());
    EXPECT_EQ(target.Size(), 0);
}

TEST_F(TBufferTest, AssignmentRules)
{
    TBuffer a = Filled(6, 1);
    const uint8_t* block = a.GetData();
    TBuffer& same = a;
    a = same;  // self-assignment
    EXPECT_EQ(a.GetData(), block);
    EXPECT_EQ(a.RefCount(), 1);

    // The target's lock count is its own and survives the assignment.
    TBuffer target = Filled(3, 50);
    target.Lock();
    target.Assign(a);
    EXPECT_EQ(target.LockCount(), 1);
    EXPECT_EQ(target.GetData(), block);
    EXPECT_EQ(a.RefCount(), 2);
    target.Unlock();

    // Assigning a buffer that already shares the block changes nothing.
    target.Assign(a);
    EXPECT_EQ(a.RefCount(), 2);

    TBuffer moved;
    moved = std::move(a);
    EXPECT_EQ(moved.GetData(), block);
    EXPECT_FALSE(a.HasBlock());  // NOLINT: checking the moved-from state
    EXPECT_EQ(moved.RefCount(), 2);
}

TEST_F(TBufferTest, AllocateAndSizeReference)
{
    TBuffer b;
    EXPECT_EQ(b.size, 0);
    b.Allocate(100);
    EXPECT_EQ(b.size, 100);
    EXPECT_EQ(b.Size(), 100);
    EXPECT_EQ(b.RefCount(), 1);
    // Allocating again replaces the block (the old one is released, not leaked).
    TBuffer sharer(b);
    b.Allocate(7);
    EXPECT_EQ(b.size, 7);
    EXPECT_NE(b.GetData(), sharer.GetData());
    EXPECT_EQ(sharer.RefCount(), 1);

    // A copy's size reference is bound to the copy, not to its source.
    TBuffer c(sharer);
    sharer.Release();
    EXPECT_EQ(c.size, 100);
    EXPECT_EQ(sharer.size, 0);

    TBuffer zero(0);
    EXPECT_TRUE(zero.HasBlock());
    EXPECT_EQ(zero.Size(), 0);

    const char bytes[] = "ABCD";
    TBuffer fromBytes(bytes, 4);
    EXPECT_EQ(std::memcmp(fromBytes.GetData(), "ABCD", 4), 0);
}

TEST_F(TBufferTest, NegativeSizeIsAnError)
{
    EXPECT_THROW(TBuffer(-1), ErrorException);
    TBuffer b = Filled(4);
    EXPECT_THROW(b.Allocate(-5), ErrorException);
    EXPECT_TRUE(Holds(b, 4, 0));  // the failed allocation leaves the old contents
}

TEST_F(TBufferTest, LockWithoutABlockGivesNull)
{
    TBuffer b;
    EXPECT_EQ(b.Lock(), nullptr);
    b.Unlock();
    EXPECT_EQ(b.LockCount(), 0);
}

TEST_F(TBufferTest, ManyCopiesInAContainerShareOneBlock)
{
    const TBuffer a = Filled(64);
    std::vector<TBuffer> copies(50, a);
    copies.resize(200, a);  // reallocation moves or copies; either way the block stays shared
    for (const TBuffer& c : copies)
        EXPECT_EQ(c.GetData(), a.GetData());
    EXPECT_EQ(a.RefCount(), 201);
    copies.clear();
    EXPECT_EQ(a.RefCount(), 1);
}

// ---- growable array ---------------------------------------------------------------------------------

TEST(TGrowArray, GrowthByDoubling)
{
    struct Case
    {
        int32_t startIndex;  // addressed first, -1 for none
        int32_t index;
        int32_t expectedCapacity;
    };
    const Case cases[] = {
        {-1, 0, 1},  {-1, 5, 8},  {5, 8, 16},  {5, 7, 8},   {-1, 1, 2},
        {-1, 2, 4},  {0, 1, 2},   {0, 3, 4},   {7, 100, 128}, {-1, 64, 128},
    };
    for (const Case& c : cases)
    {
        TGrowArray<int32_t> a;
        if (c.startIndex >= 0)
            a.At(c.startIndex);
        a.At(c.index);
        EXPECT_EQ(a.Capacity(), c.expectedCapacity) << c.startIndex << " then " << c.index;
        EXPECT_EQ(a.capacity, c.expectedCapacity);
    }
}

TEST(TGrowArray, GrowingKeepsItemsAndZeroesNewSlots)
{
    TGrowArray<int32_t> a;
    for (int32_t i = 0; i < 5; ++i)
        *a.At(i) = 1000 + i;
    EXPECT_EQ(a.Capacity(), 8);
    *a.At(40) = 7;
    EXPECT_EQ(a.Capacity(), 64);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(*a.At(i), 1000 + i);
    // Slots nobody wrote read as zero, both those added by this growth and the earlier ones.
    for (int32_t i = 5; i < 64; ++i)
    {
        if (i != 40)
        {
            EXPECT_EQ(*a.At(i), 0) << i;
        }
    }
    EXPECT_EQ(a.Capacity(), 64);

    TGrowArray<void*> pointers;
    pointers[3] = &a;
    EXPECT_EQ(pointers[0], nullptr);
    EXPECT_EQ(pointers[3], &a);
    EXPECT_EQ(pointers.Peek(4), nullptr);
    ASSERT_NE(pointers.Peek(3), nullptr);
    EXPECT_EQ(*pointers.Peek(3), &a);
}

TEST(TGrowArray, FreeAndMisuse)
{
    TGrowArray<int32_t> a;
    a[10] = 3;
    a.Free();
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Items(), nullptr);
    EXPECT_EQ(a.Peek(0), nullptr);
    EXPECT_THROW(a.At(-1), ErrorException);
    a[0] = 1;
    EXPECT_EQ(a.Capacity(), 1);

    TGrowArray<int32_t> b(std::move(a));
    EXPECT_EQ(b.Capacity(), 1);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(a.Capacity(), 0);  // NOLINT: checking the moved-from state
}

}  // namespace
