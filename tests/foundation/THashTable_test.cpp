/*
 * Checks the hash helpers, the block-based THashTable and TStringMap, including how they lay out
 * their entries. The table fills its first block and then links further, larger ones; an insertion
 * goes to the first block with room, and a lookup starts at the first block. The map instead keeps
 * a single set of buckets and takes its nodes from blocks that are added as they run out. Both
 * push new entries at the head of a bucket chain, which decides which of two equal keys is found.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "library/foundation/THashTable.h"
#include "library/foundation/TStringMap.h"

namespace
{

// Uses the cursor kept in the table itself, so calling it in the middle of another iteration of
// the same table would move that one too.
std::vector<std::pair<std::string, int32_t>> Iterate(THashTable<int32_t>& t)
{
    std::vector<std::pair<std::string, int32_t>> out;
    t.StartIteration();
    TString key;
    int32_t value = 0;
    while (t.NextEntry(key, value))
        out.emplace_back(key.c_str(), value);
    return out;
}

std::string Key(int i)
{
    return "key" + std::to_string(i);
}

// Keys that all fall in one bucket of a table with the given bucket count.
std::vector<std::string> CollidingKeys(uint32_t buckets, size_t howMany)
{
    std::vector<std::string> keys;
    // The target is the bucket of key0, so key0 is always the first result.
    const uint32_t target = HashString(Key(0).c_str(), buckets);
    // There is no upper limit on i: the loop relies on the hash sending enough keys to the target
    // bucket.
    for (int i = 0; keys.size() < howMany; ++i)
    {
        if (HashString(Key(i).c_str(), buckets) == target)
            keys.push_back(Key(i));
    }
    return keys;
}

// ---- bucket counts ---------------------------------------------------------------------------------

// The per-block reduction replaces h % d and must agree with it for every 32-bit pair: the edges of
// both ranges, the bucket counts blocks are made with, and a sweep of hashes across the whole range.
TEST(HashReduce, AgreesWithTheRemainderForEvery32BitPair)
{
    // Covers 1, small primes, both sides of 2^16 and 2^31, and the top of the 32-bit range.
    const uint32_t divisors[] = {1u, 2u, 3u, 5u, 7u, 11u, 307u, 1031u, 2053u, 4111u, 8237u, 65536u, 65537u,
                                 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 4294967291u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    std::vector<uint32_t> hashes = {0u, 1u, 2u, 5381u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    // Unsigned arithmetic wraps at 2^32, which spreads the hashes over the full range.
    for (uint32_t h = 12345u, i = 0; i < 2000; ++i, h = h * 2654435761u + 0x9E3779B9u)
        hashes.push_back(h);
    for (const uint32_t d : divisors)
    {
        // Depends on the divisor alone, so one value serves all hashes reduced by it.
        const uint64_t m = hash_Reciprocal(d);
        // These lie next to multiples of d, where a quotient off by one would show. For d = 7 they
        // are 6, 7, 8, 13, then 4294967292, the largest 32-bit multiple of 7, and the number below
        // it. For large d, some of them wrap, which still gives valid hashes.
        for (const uint32_t h : {d - 1, d, d + 1, 2 * d - 1, 0xFFFFFFFFu - 0xFFFFFFFFu % d, 0xFFFFFFFFu - 0xFFFFFFFFu % d - 1})
            EXPECT_EQ(hash_Reduce(h, m, d), h % d) << h << " mod " << d;
        for (const uint32_t h : hashes)
            EXPECT_EQ(hash_Reduce(h, m, d), h % d) << h << " mod " << d;
    }
}

// Each block places a key in the bucket HashString names for that block's own bucket count, so the
// chains, and with them every lookup and removal order, stay what they were.
TEST(THashTable, EachBlockPlacesKeysInTheBucketHashStringNames)
{
    THashTable<int32_t> t(5);  // blocks of 5, 11, 23, 47, ... buckets
    for (int i = 0; i < 300; ++i)
        t.Insert(TString(Key(i).c_str()), i);
    int blocks = 0, placed = 0;
    for (const THashBlock<int32_t>* b = &t.FirstBlock(); b; b = b->NextBlock(), ++blocks)
    {
        for (uint32_t bucket = 0; bucket < b->BucketCount(); ++bucket)
        {
            // The entry's key is hashed again with this block's own bucket count, so an entry
            // linked into the wrong chain is caught.
            for (const THashEntry<int32_t>* e = b->BucketHead(bucket); e; e = e->nextInBucket, ++placed)
                EXPECT_EQ(HashString(e->key, b->BucketCount()), bucket) << e->key.c_str();
        }
    }
    // Four blocks hold 5 + 11 + 23 + 47 = 86 entries, too few for 300.
    EXPECT_GT(blocks, 4);
    // The chains together hold as many entries as were inserted: none lost, none linked twice.
    EXPECT_EQ(placed, 300);
    for (int i = 0; i < 300; ++i)
    {
        int32_t v = -1;
        ASSERT_TRUE(t.Find(Key(i).c_str(), v)) << Key(i);
        EXPECT_EQ(v, i);
        ASSERT_TRUE(t.Remove(TString(Key(i).c_str())));
        // Looking again after each removal shows that later removals work on chains that have
        // already been cut.
        EXPECT_FALSE(t.Find(Key(i).c_str(), v));
    }
    EXPECT_EQ(t.Count(), 0);
}

TEST(HashPrimeBucketCount, FirstPrimeAtOrAboveTheRequest)
{
    // Each pair is the request and the expected count. 4294967291 is the largest prime that fits
    // 32 bits, so the last request, which lies above it, gets a smaller count than it asked for.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 1},  // a table without buckets could not hash; it gets one
        {1, 1},       {2, 2},       {3, 3},       {4, 5},       {5, 5},       {8, 11},
        {10, 11},     {16, 17},     {20, 23},     {22, 23},     {23, 23},     {24, 29},
        {25, 29},     {46, 47},     {49, 53},     {64, 67},     {100, 101},   {121, 127},
        {128, 131},   {256, 257},   {300, 307},   {512, 521},   {1024, 1031}, {2053, 2053},
        {4999, 4999}, {65536, 65537}, {0xFFFFFFF0u, 4294967291u}, {0xFFFFFFFFu, 4294967291u},
    };
    for (const auto& [requested, expected] : cases)
        EXPECT_EQ(hash_PrimeBucketCount(requested), expected) << requested;
}

// ---- blocks and overflow ---------------------------------------------------------------------------

TEST(THashTable, OverflowBlocksRoughlyDoubleInSize)
{
    THashTable<int32_t> t(10);
    // The reference stays valid while the table grows, because growth links new blocks and leaves
    // the first in place.
    const THashBlock<int32_t>& first = t.FirstBlock();
    EXPECT_EQ(first.BucketCount(), 11u);

    // A block holds as many entries as it has buckets, so 11 entries fill this one without an
    // overflow.
    for (int i = 0; i < 11; ++i)
        t.Insert(TString(Key(i).c_str()), i);
    EXPECT_EQ(first.Count(), 11);
    EXPECT_EQ(first.NextBlock(), nullptr);

    t.Insert(TString(Key(11).c_str()), 11);
    const THashBlock<int32_t>* second = first.NextBlock();
    ASSERT_NE(second, nullptr);
    // Twice 11 is 22, and the first prime from there is 23.
    EXPECT_EQ(second->BucketCount(), 23u);
    EXPECT_EQ(second->Count(), 1);
    EXPECT_EQ(first.Count(), 11);

    // Adds 22 entries, keys 12 to 33, to the one already in the second block, which fills it
    // exactly.
    for (int i = 12; i < 11 + 23; ++i)
        t.Insert(TString(Key(i).c_str()), i);
    EXPECT_EQ(second->Count(), 23);
    EXPECT_EQ(second->NextBlock(), nullptr);

    t.Insert(TString(Key(34).c_str()), 34);
    const THashBlock<int32_t>* third = second->NextBlock();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->BucketCount(), 47u);
    EXPECT_EQ(third->Count(), 1);

    // 11 + 23 + 1 entries in the three blocks.
    EXPECT_EQ(t.Count(), 35);
    for (int i = 0; i < 35; ++i)
    {
        int32_t v = -1;
        EXPECT_TRUE(t.Find(Key(i).c_str(), v)) << i;
        EXPECT_EQ(v, i);
    }
}

TEST(THashTable, FreedSlotsOfTheFirstBlockAreReusedBeforeTheOverflow)
{
    THashTable<int32_t> t(4);  // 5 buckets
    for (int i = 0; i < 7; ++i)
        t.Insert(TString(Key(i).c_str()), i);
    const THashBlock<int32_t>* overflow = t.FirstBlock().NextBlock();
    ASSERT_NE(overflow, nullptr);
    // key0 to key4 fill the first block; key5 and key6 go to the overflow.
    EXPECT_EQ(overflow->Count(), 2);

    EXPECT_TRUE(t.Remove(TString("key2")));
    EXPECT_EQ(t.FirstBlock().Count(), 4);
    t.Insert(TString("fresh"), 100);
    EXPECT_EQ(t.FirstBlock().Count(), 5);
    EXPECT_EQ(overflow->Count(), 2);

    // Removing from the overflow works too and leaves the first block alone.
    EXPECT_TRUE(t.Remove(TString("key6")));
    EXPECT_EQ(overflow->Count(), 1);
    int32_t v = 0;
    EXPECT_FALSE(t.Find("key6", v));
    EXPECT_TRUE(t.Find("fresh", v));
    EXPECT_EQ(v, 100);
}

// ---- iteration order -------------------------------------------------------------------------------

TEST(THashTable, IterationFollowsInsertionOrderBlockByBlock)
{
    using Entries = std::vector<std::pair<std::string, int32_t>>;
    // 3 is already prime, so the first block holds exactly three entries.
    THashTable<int32_t> t(3);
    t.Insert(TString("A"), 1);
    t.Insert(TString("B"), 2);
    t.Insert(TString("C"), 3);
    EXPECT_EQ(Iterate(t), (Entries{{"A", 1}, {"B", 2}, {"C", 3}}));

    EXPECT_TRUE(t.Remove(TString("B")));
    EXPECT_EQ(Iterate(t), (Entries{{"A", 1}, {"C", 3}}));

    // The freed slot is taken again; the new entry goes to the end of the order.
    t.Insert(TString("D"), 4);
    // The first block is full now: these go to the overflow and come after it.
    t.Insert(TString("E"), 5);
    t.Insert(TString("F"), 6);
    // D took the slot B left, yet it is listed after C: the order follows insertion within a
    // block, not the slot used.
    EXPECT_EQ(Iterate(t), (Entries{{"A", 1}, {"C", 3}, {"D", 4}, {"E", 5}, {"F", 6}}));

    THashTable<int32_t> empty(10);
    EXPECT_TRUE(Iterate(empty).empty());
    TString k;
    int32_t v = 0;
    EXPECT_FALSE(empty.NextEntry(k, v));  // before any StartIteration
}

TEST(THashTable, RemovingTheEntryAtTheCursorKeepsTheIterationGoing)
{
    THashTable<int32_t> t(10);
    // The value is the character code of the key's letter.
    for (const char* k : {"a", "b", "c", "d"})
        t.Insert(TString(k), k[0]);
    t.StartIteration();
    TString key;
    int32_t value = 0;
    ASSERT_TRUE(t.NextEntry(key, value));
    EXPECT_STREQ(key.c_str(), "a");
    t.Remove(TString("b"));  // the entry the cursor stands on
    std::vector<std::string> rest;
    // The removal must have moved the cursor on to c, or this loop would start from a freed entry.
    while (t.NextEntry(key, value))
        rest.emplace_back(key.c_str());
    EXPECT_EQ(rest, (std::vector<std::string>{"c", "d"}));
}

// ---- duplicates, misses and bucket chains ----------------------------------------------------------

TEST(THashTable, DuplicateKeys)
{
    THashTable<int32_t> t(10);
    t.Insert(TString("same"), 1);
    // An insertion does not replace an equal key; it adds a second entry that hides the first.
    t.Insert(TString("same"), 2);
    EXPECT_EQ(t.Count(), 2);
    int32_t v = 0;
    ASSERT_TRUE(t.Find("same", v));
    EXPECT_EQ(v, 2);  // the newer entry heads the bucket chain

    EXPECT_TRUE(t.Remove(TString("same")));  // removes the newer one only
    ASSERT_TRUE(t.Find(TString("same"), v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(t.Remove(TString("same")));
    EXPECT_FALSE(t.Find("same", v));
    EXPECT_FALSE(t.Remove(TString("same")));
}

TEST(THashTable, AcrossBlocksTheFirstBlockWins)
{
    THashTable<int32_t> t(2);  // 2 buckets, kept as given
    t.Insert(TString("x"), 1);
    t.Insert(TString("filler"), 0);
    t.Insert(TString("x"), 2);  // lands in the overflow block
    ASSERT_NE(t.FirstBlock().NextBlock(), nullptr);
    int32_t v = 0;
    // The first block is searched first, so here the older value wins, the reverse of two equal
    // keys within one block.
    ASSERT_TRUE(t.Find("x", v));
    EXPECT_EQ(v, 1);
    // Removal searches in the same order: it takes the 1 from the first block and uncovers the 2
    // in the overflow.
    EXPECT_TRUE(t.Remove(TString("x")));
    ASSERT_TRUE(t.Find("x", v));
    EXPECT_EQ(v, 2);
}

TEST(THashTable, MissesChangeNothing)
{
    THashTable<int32_t> t(10);
    t.Insert(TString("one"), 1);
    t.Insert(TString("two"), 2);
    // 77 is a marker that shows whether a miss writes to the output.
    int32_t v = 77;
    EXPECT_FALSE(t.Find("three", v));
    EXPECT_EQ(v, 77);  // untouched on a miss
    EXPECT_FALSE(t.Find("ONE", v));  // keys are case-sensitive
    EXPECT_FALSE(t.Remove(TString("three")));
    EXPECT_FALSE(t.Remove(TString("")));
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(Iterate(t).size(), 2u);
}

TEST(THashTable, RemovalAtEveryPlaceOfABucketChain)
{
    // The table below asks for 10 buckets and gets 11, so the keys must be chosen to collide at
    // 11.
    const std::vector<std::string> keys = CollidingKeys(11, 4);
    // Entries are pushed at the chain head, so insertion order 0..3 gives the chain 3, 2, 1, 0.
    for (size_t removed = 0; removed < keys.size(); ++removed)
    {
        THashTable<int32_t> t(10);
        for (size_t i = 0; i < keys.size(); ++i)
            t.Insert(TString(keys[i].c_str()), int32_t(i));
        // Removing 3 takes the head of the chain, 0 its tail, and 1 and 2 entries in between, each
        // with a different link to repair.
        EXPECT_TRUE(t.Remove(TString(keys[removed].c_str())));
        for (size_t i = 0; i < keys.size(); ++i)
        {
            int32_t v = -1;
            // Only the removed key may be missing; another miss means that the chain was cut in
            // the wrong place.
            EXPECT_EQ(t.Find(keys[i].c_str(), v), i != removed) << "removed " << removed << ", looked for " << i;
            if (i != removed)
            {
                EXPECT_EQ(v, int32_t(i));
            }
        }
    }
}

TEST(THashTable, EmptyKeyAndPointerValues)
{
    THashTable<void*> t(16);
    int a = 0, b = 0;
    t.Insert(TString(), &a);
    t.Insert(TString("b"), &b);
    void* v = nullptr;
    // A default TString and "" are the same key, and an empty key is stored like any other.
    ASSERT_TRUE(t.Find("", v));
    EXPECT_EQ(v, &a);
    ASSERT_TRUE(t.Find(TString("b"), v));
    EXPECT_EQ(v, &b);
}

TEST(THashTable, ATableRequestedWithNoBucketsStillWorks)
{
    // The table gets one bucket and so one place, which makes the second insertion already need an
    // overflow block.
    THashTable<int32_t> t(0);
    for (int i = 0; i < 20; ++i)
        t.Insert(TString(Key(i).c_str()), i);
    EXPECT_EQ(t.Count(), 20);
    for (int i = 0; i < 20; ++i)
    {
        int32_t v = -1;
        EXPECT_TRUE(t.Find(Key(i).c_str(), v));
        EXPECT_EQ(v, i);
    }
}

TEST(THashTable, ManyEntriesRoundTrip)
{
    THashTable<uint32_t> t(64);
    for (uint32_t i = 0; i < 3000; ++i)
        t.Insert(TString::Format("tex_%u.tga", i), i * 7);
    // Takes out the even numbers, half of the 3000, across the linked blocks; the odd ones must
    // keep their values.
    for (uint32_t i = 0; i < 3000; i += 2)
        EXPECT_TRUE(t.Remove(TString::Format("tex_%u.tga", i)));
    EXPECT_EQ(t.Count(), 1500);
    for (uint32_t i = 0; i < 3000; ++i)
    {
        uint32_t v = 0;
        const bool found = t.Find(TString::Format("tex_%u.tga", i), v);
        EXPECT_EQ(found, i % 2 == 1) << i;
        if (found)
        {
            EXPECT_EQ(v, i * 7);
        }
    }
}

// ---- the string map --------------------------------------------------------------------------------

TEST(TStringMap, LookupInsertRemove)
{
    TStringMap<int32_t> m(100);
    EXPECT_EQ(m.BucketCount(), 101u);
    // A block has as many nodes as the map has buckets.
    EXPECT_EQ(m.NodeBlockSize(), 101);
    EXPECT_EQ(m.Count(), 0);
    // Lookup gives a pointer to the stored value, or null on a miss, so it must be checked before
    // use.
    EXPECT_EQ(m.Lookup("engine.wav"), nullptr);

    m.Insert(TString("engine.wav"), 4);
    m.Insert(TString("horn.wav"), 9);
    ASSERT_NE(m.Lookup("engine.wav"), nullptr);
    EXPECT_EQ(*m.Lookup("engine.wav"), 4);
    EXPECT_EQ(*m.Lookup(TString("horn.wav")), 9);
    EXPECT_EQ(m.Lookup("Engine.wav"), nullptr);

    m.Insert(TString("horn.wav"), 10);
    // The second horn.wav heads the chain and hides the 9, which comes back once the newer entry
    // is removed.
    EXPECT_EQ(*m.Lookup("horn.wav"), 10);
    EXPECT_TRUE(m.Remove("horn.wav"));
    EXPECT_EQ(*m.Lookup("horn.wav"), 9);
    EXPECT_TRUE(m.Remove(TString("horn.wav")));
    EXPECT_EQ(m.Lookup("horn.wav"), nullptr);
    EXPECT_FALSE(m.Remove("horn.wav"));
    EXPECT_EQ(m.Count(), 1);

    int32_t v = 0;
    EXPECT_TRUE(m.Find("engine.wav", v));
    EXPECT_EQ(v, 4);
}

TEST(TStringMap, NodeBlocksAreAddedWhenTheNodesRunOut)
{
    TStringMap<int32_t> m(10);  // 11 nodes a block
    // The first node block is there before anything is inserted.
    EXPECT_EQ(m.NodeBlockCount(), 1);
    for (int i = 0; i < 11; ++i)
        m.Insert(TString(Key(i).c_str()), i);
    EXPECT_EQ(m.NodeBlockCount(), 1);
    m.Insert(TString(Key(11).c_str()), 11);
    EXPECT_EQ(m.NodeBlockCount(), 2);
    // A removed node is reused before another block is made.
    EXPECT_TRUE(m.Remove(Key(3).c_str()));
    // Eleven keys follow the removal: the 11 left plus these make 22, exactly two blocks of 11.
    // Without the freed node, the last key would need a third block.
    for (int i = 12; i < 23; ++i)
        m.Insert(TString(Key(i).c_str()), i);
    EXPECT_EQ(m.NodeBlockCount(), 2);
    EXPECT_EQ(m.Count(), 22);
    for (int i = 0; i < 23; ++i)
    {
        const int32_t* v = m.Lookup(Key(i).c_str());
        // The removed key3 is the one expected miss.
        if (i == 3)
        {
            EXPECT_EQ(v, nullptr);
            continue;
        }
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(*v, i);
    }
}

TEST(TStringMap, FreeNodeBlocksEmptiesTheMapSafely)
{
    TStringMap<void*> m(8);
    int item = 0;
    for (int i = 0; i < 30; ++i)
        m.Insert(TString(Key(i).c_str()), &item);
    m.FreeNodeBlocks();
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(m.NodeBlockCount(), 0);
    // The buckets must not still lead into the freed nodes.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(m.Lookup(Key(i).c_str()), nullptr);
    // The map stays usable after its blocks are freed: an insertion makes a new block, which is
    // the one counted below.
    m.Insert(TString("again"), &item);
    ASSERT_NE(m.Lookup("again"), nullptr);
    EXPECT_EQ(*m.Lookup("again"), &item);
    EXPECT_EQ(m.NodeBlockCount(), 1);
}

}  // namespace
