#pragma once
// Median-cut colour quantiser over a histogram of 32-bit colours (all four bytes, alpha included).
// Colours are counted through pooled nodes and a chained hash, so adding one pixel never allocates
// except when a whole pool block or hash block is used up.
#include <cstdint>

// One distinct colour of the histogram.
struct TColourNode
{
    uint32_t colour;
    uint32_t pixelCount;
    TColourNode* pNext;  // next of the distinct-colour list (newest first), or next free node
};

// A block of the colour hash; a full block chains an overflow block about twice its size.
class TColourHash
{
public:
    // Capacity of the first block: the first prime not below 8192.
    static constexpr uint32_t FIRST_CAPACITY = 8209;

    TColourHash();
    ~TColourHash();
    TColourHash(const TColourHash&) = delete;
    TColourHash& operator=(const TColourHash&) = delete;

    TColourNode* Find(uint32_t colour) const;
    // Enters a colour that is not in the chain yet into the first block that has room.
    void Insert(uint32_t colour, TColourNode* node);

    // Number of blocks in the chain (1 until the first block is full).
    int32_t GetBlockCount() const;
    uint32_t GetCapacity() const { return m_Capacity; }
    const TColourHash* GetNext() const { return m_pNext; }

    // The first prime at or above n.
    static uint32_t NextPrime(uint32_t n);

private:
    struct Entry
    {
        uint32_t key;
        TColourNode* pNode;
        Entry* pNextInBucket;
        Entry* pNextUsed;  // the use list, or the free list while unused
    };

    explicit TColourHash(uint32_t capacity);
    void Init(uint32_t capacity);

    Entry* m_pEntries;
    uint32_t m_Capacity;  // bucket count and entry count of this block, a prime
    Entry** m_pBuckets;
    Entry* m_pFree;
    Entry* m_pUsed;
    TColourHash* m_pNext;
    uint32_t m_EntryCount;
};

// A box of the median cut: a range of the colour-pointer array.
struct TColourBox
{
    int32_t first;  // inclusive
    int32_t last;   // inclusive
    uint32_t pixelCount;
    uint32_t mean;
    float priority;
};

class TColourHistogram
{
public:
    // Nodes per pool block.
    static constexpr int32_t NODES_PER_BLOCK = 8190;

    TColourHistogram();
    ~TColourHistogram();
    TColourHistogram(const TColourHistogram&) = delete;
    TColourHistogram& operator=(const TColourHistogram&) = delete;

    // Counts one pixel of this colour; returns the number of pixels added so far.
    uint32_t AddColour(uint32_t colour);
    // Cuts the histogram into at most n boxes; returns the number of colours in GetColours().
    int32_t MedianCut(int32_t n);

    const uint32_t* GetColours() const { return m_pResult; }
    uint32_t GetDistinctCount() const { return m_DistinctCount; }
    uint32_t GetTotalCount() const { return m_TotalCount; }
    // The pixel count of a colour, 0 when it was never added.
    uint32_t GetPixelCount(uint32_t colour) const;
    const TColourHash& GetHash() const { return m_Hash; }
    int32_t GetPoolBlockCount() const { return m_PoolBlockCount; }

private:
    struct PoolBlock
    {
        PoolBlock* pNext;
        TColourNode nodes[NODES_PER_BLOCK];
    };

    TColourNode* NewNode();
    void ComputeMeanAndPriority(TColourBox& box) const;
    // False (nothing changed) when no colour falls below the threshold, which a box of two or more
    // distinct colours cannot give.
    bool SplitBox(TColourBox& b, TColourBox& a);
    void FreeCutArrays();

    uint32_t* m_pResult;

    PoolBlock* m_pBlocks;
    int32_t m_PoolBlockCount;
    TColourNode* m_pFreeNodes;

    TColourHash m_Hash;

    TColourNode* m_pDistinct;
    uint32_t m_DistinctCount;
    uint32_t m_TotalCount;

    TColourNode** m_pNodeArray;
    TColourNode** m_pScratch;
    TColourBox* m_pBoxes;
};

class TColourQuantiser
{
public:
    TColourQuantiser();
    ~TColourQuantiser();
    TColourQuantiser(const TColourQuantiser&) = delete;
    TColourQuantiser& operator=(const TColourQuantiser&) = delete;

    // Called once per pixel; returns the number of pixels added so far.
    uint32_t AddColour(uint32_t colour);
    // Reduces to at most n colours (never more than the distinct colours added); they are then in
    // m_pColours. Returns their number.
    int32_t Quantise(int32_t n);

    const TColourHistogram& GetHistogram() const { return *m_pHistogram; }

    const uint32_t* m_pColours;
    TColourHistogram* m_pHistogram;
};
