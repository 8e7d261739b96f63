/*
 * Reduces a stream of 32-bit colours to a small palette by median cut. Each added pixel is looked
 * up in a chained hash: a new colour takes a pooled node and joins a linked list, a known one only
 * has its count raised. The cut copies the node pointers into one array, treats ranges of it as
 * boxes and keeps splitting the box of highest priority; each box's mean becomes a result colour.
 * Pixels must be added before the cut, but more may follow and the cut be repeated, since it
 * starts afresh from the list.
 */
#include "library/render/image/Quantise.h"

#include <cmath>
#include <cstring>
#include <new>

#include "library/foundation/dbg.h"

namespace
{
// Plain element types come back uninitialised, so callers must fill the array before reading it.
template <typename T>
T* NewArray(size_t count)
{
    T* p = new (std::nothrow) T[count];
    if (!p)
        dbg_OutOfMemory(long(count * sizeof(T)));
    return p;
}

// Byte 0 is the lowest: for 0x80FF2010, byte 1 is 0x20 and byte 3 is 0x80.
inline uint32_t ByteOf(uint32_t colour, int32_t byte)
{
    return (colour >> (byte * 8)) & 0xFF;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Colour hash

uint32_t TColourHash::NextPrime(uint32_t n)
{
    if (n <= 2)
        return 2;
    // Only odd candidates and odd divisors are tried, up to the square root. For n = 16418 the
    // search starts at 16419, which 3 divides, and returns 16421.
    for (uint32_t c = n | 1;; c += 2)
    {
        bool prime = true;
        for (uint32_t d = 3; d * d <= c; d += 2)
        {
            if (c % d == 0)
            {
                prime = false;
                break;
            }
        }
        if (prime)
            return c;
    }
}

TColourHash::TColourHash()
{
    Init(FIRST_CAPACITY);
}

TColourHash::TColourHash(uint32_t capacity)
{
    Init(capacity);
}

// The capacity must be at least 1, because the last entry is addressed as capacity - 1.
void TColourHash::Init(uint32_t capacity)
{
    m_Capacity = capacity;
    m_pEntries = NewArray<Entry>(capacity);
    m_pBuckets = NewArray<Entry*>(capacity);
    // Find and Insert follow the bucket heads straight away, so each must start as null.
    std::memset(m_pBuckets, 0, sizeof(Entry*) * capacity);
    // Thread the whole pool onto the free list.
    for (uint32_t i = 0; i + 1 < capacity; ++i)
        m_pEntries[i].pNextUsed = &m_pEntries[i + 1];
    m_pEntries[capacity - 1].pNextUsed = nullptr;
    m_pFree = m_pEntries;
    m_pUsed = nullptr;
    m_pNext = nullptr;
    m_EntryCount = 0;
}

TColourHash::~TColourHash()
{
    // The overflow chain is freed iteratively so that a long chain cannot exhaust the stack.
    TColourHash* block = m_pNext;
    m_pNext = nullptr;
    while (block)
    {
        TColourHash* next = block->m_pNext;
        // The block is unlinked first; otherwise its own destructor would free the rest of the
        // chain, which this loop still walks.
        block->m_pNext = nullptr;
        delete block;
        block = next;
    }
    delete[] m_pBuckets;
    delete[] m_pEntries;
}

TColourNode* TColourHash::Find(uint32_t colour) const
{
    // A colour sits in whichever block had room when it was entered, so a miss in one block proves
    // nothing about the next. The bucket is worked out anew because the capacities differ.
    for (const TColourHash* block = this; block; block = block->m_pNext)
    {
        for (const Entry* e = block->m_pBuckets[colour % block->m_Capacity]; e; e = e->pNextInBucket)
        {
            if (e->key == colour)
                return e->pNode;
        }
    }
    return nullptr;
}

// Does not look for an existing entry; AddColour calls Find first to keep the keys unique.
void TColourHash::Insert(uint32_t colour, TColourNode* node)
{
    TColourHash* block = this;
    while (block->m_EntryCount >= block->m_Capacity)
    {
        if (!block->m_pNext)
        {
            block->m_pNext = new (std::nothrow) TColourHash(NextPrime(block->m_Capacity * 2));
            if (!block->m_pNext)
                dbg_OutOfMemory(long(sizeof(TColourHash)));
        }
        block = block->m_pNext;
    }
    // The loop above stopped at a block with fewer entries than its capacity, so its free list
    // cannot be empty here.
    Entry* e = block->m_pFree;
    block->m_pFree = e->pNextUsed;
    e->key = colour;
    e->pNode = node;
    Entry*& bucket = block->m_pBuckets[colour % block->m_Capacity];
    e->pNextInBucket = bucket;
    bucket = e;
    e->pNextUsed = block->m_pUsed;
    block->m_pUsed = e;
    ++block->m_EntryCount;
}

int32_t TColourHash::GetBlockCount() const
{
    int32_t n = 0;
    for (const TColourHash* block = this; block; block = block->m_pNext)
        ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Histogram

TColourHistogram::TColourHistogram()
    : m_pResult(nullptr),
      m_pBlocks(nullptr),
      m_PoolBlockCount(0),
      m_pFreeNodes(nullptr),
      m_pDistinct(nullptr),
      m_DistinctCount(0),
      m_TotalCount(0),
      m_pNodeArray(nullptr),
      m_pScratch(nullptr),
      m_pBoxes(nullptr)
{
}

// Nodes go with their pool blocks and are not deleted singly. The hash is destroyed after this
// body and still holds pointers to them, but its destructor does not follow them.
TColourHistogram::~TColourHistogram()
{
    delete[] m_pResult;
    FreeCutArrays();
    while (m_pBlocks)
    {
        PoolBlock* next = m_pBlocks->pNext;
        delete m_pBlocks;
        m_pBlocks = next;
    }
}

void TColourHistogram::FreeCutArrays()
{
    delete[] m_pBoxes;
    delete[] m_pScratch;
    delete[] m_pNodeArray;
    m_pBoxes = nullptr;
    m_pScratch = nullptr;
    m_pNodeArray = nullptr;
}

TColourNode* TColourHistogram::NewNode()
{
    if (!m_pFreeNodes)
    {
        PoolBlock* block = new (std::nothrow) PoolBlock;
        if (!block)
            dbg_OutOfMemory(long(sizeof(PoolBlock)));
        block->pNext = m_pBlocks;
        m_pBlocks = block;
        ++m_PoolBlockCount;
        for (int32_t i = 0; i + 1 < NODES_PER_BLOCK; ++i)
            block->nodes[i].pNext = &block->nodes[i + 1];
        block->nodes[NODES_PER_BLOCK - 1].pNext = nullptr;
        m_pFreeNodes = block->nodes;
    }
    TColourNode* node = m_pFreeNodes;
    // The rest of the node is uninitialised; AddColour sets the colour, the count and the new
    // link.
    m_pFreeNodes = node->pNext;
    return node;
}

uint32_t TColourHistogram::AddColour(uint32_t colour)
{
    TColourNode* node = m_Hash.Find(colour);
    if (!node)
    {
        node = NewNode();
        node->colour = colour;
        node->pixelCount = 0;
        m_Hash.Insert(colour, node);
        // pNext can be reused for this list because NewNode has already moved the free list past
        // the node.
        node->pNext = m_pDistinct;
        m_pDistinct = node;
        ++m_DistinctCount;
    }
    ++node->pixelCount;
    return ++m_TotalCount;
}

uint32_t TColourHistogram::GetPixelCount(uint32_t colour) const
{
    const TColourNode* node = m_Hash.Find(colour);
    return node ? node->pixelCount : 0;
}

// Each distinct colour counts once in the mean, however many pixels it has, and the division
// rounds down. Pixel counts enter only through the priority.
void TColourHistogram::ComputeMeanAndPriority(TColourBox& box) const
{
    const int32_t n = box.last - box.first + 1;
    uint64_t sum[4] = {0, 0, 0, 0};
    for (int32_t i = box.first; i <= box.last; ++i)
    {
        const uint32_t c = m_pNodeArray[i]->colour;
        for (int32_t b = 0; b < 4; ++b)
            sum[b] += ByteOf(c, b);
    }
    uint32_t mean[4];
    for (int32_t b = 0; b < 4; ++b)
        mean[b] = uint32_t(sum[b] / uint64_t(n));
    box.mean = mean[0] | mean[1] << 8 | mean[2] << 16 | mean[3] << 24;

    double squares = 0.0;
    for (int32_t i = box.first; i <= box.last; ++i)
    {
        const uint32_t c = m_pNodeArray[i]->colour;
        for (int32_t b = 0; b < 4; ++b)
        {
            const double d = double(ByteOf(c, b)) - double(mean[b]);
            squares += d * d;
        }
    }
    // Priority is the root mean square distance from the mean times the box's share of all pixels.
    // Two colours differing only in red, 10 and 20, have mean 15 and distance 5; with half of the
    // pixels the priority is 2.5.
    const double rms = std::sqrt(squares / double(n));
    box.priority = float(rms * (double(box.pixelCount) / double(m_TotalCount)));
}

// Splits box b in two by a threshold on one byte: b keeps the colours below it and a, an unfilled
// slot, receives the others.
bool TColourHistogram::SplitBox(TColourBox& b, TColourBox& a)
{
    // The byte with the largest spread; on a tie the lower byte (red first).
    uint32_t lo[4] = {255, 255, 255, 255};
    uint32_t hi[4] = {0, 0, 0, 0};
    for (int32_t i = b.first; i <= b.last; ++i)
    {
        const uint32_t c = m_pNodeArray[i]->colour;
        for (int32_t k = 0; k < 4; ++k)
        {
            const uint32_t v = ByteOf(c, k);
            if (v < lo[k])
                lo[k] = v;
            if (v > hi[k])
                hi[k] = v;
        }
    }
    int32_t byte = 0;
    for (int32_t k = 1; k < 4; ++k)
    {
        if (hi[k] - lo[k] > hi[byte] - lo[byte])
            byte = k;
    }

    // Bisect for the threshold that puts about half of the box's pixels below it.
    const uint64_t half = b.pixelCount / 2;
    // With an odd count either rounding is accepted as half: 7 pixels may split as 3 and 4 or as 4
    // and 3.
    const uint64_t halfUp = (uint64_t(b.pixelCount) + 1) / 2;
    uint32_t low = lo[byte];
    uint32_t high = hi[byte];
    // Rounding up keeps the threshold above the lowest value whenever low and high differ, so
    // something falls below it. Reds 10, 20 and 40 with 3, 1 and 4 pixels give t = 25 and p = 4,
    // exactly half, and the search ends at once.
    uint32_t t = (low + high + 1) / 2;
    uint64_t p = 0;
    int32_t below = 0;
    for (;;)
    {
        p = 0;
        below = 0;
        for (int32_t i = b.first; i <= b.last; ++i)
        {
            const TColourNode* node = m_pNodeArray[i];
            if (ByteOf(node->colour, byte) < t)
            {
                p += node->pixelCount;
                ++below;
            }
        }
        // Every exit comes before t changes again, so p and below still belong to the t that the
        // partition uses.
        if (t == high || t == low || p == half || p == halfUp)
            break;
        if (p * 2 > b.pixelCount)
        {
            if (t == low + 1)
                break;
            high = t;
            t = (t + low) / 2;
        }
        else
        {
            if (high == t + 1)
                break;
            low = t;
            t = (t + high) / 2;
        }
    }
    if (below == 0)
    {
        dbg_Trace("error in colorquant\n");
        return false;
    }

    // Stable partition: colours below the threshold first.
    int32_t nLow = 0;
    int32_t nHigh = below;
    for (int32_t i = b.first; i <= b.last; ++i)
    {
        TColourNode* node = m_pNodeArray[i];
        if (ByteOf(node->colour, byte) < t)
            m_pScratch[nLow++] = node;
        else
            m_pScratch[nHigh++] = node;
    }
    // nHigh has run on to the number of colours in the box, so this copies both halves back.
    std::memcpy(m_pNodeArray + b.first, m_pScratch, sizeof(TColourNode*) * size_t(nHigh));

    // Box a is filled first because it needs the old last and pixelCount of b.
    a.first = b.first + below;
    a.last = b.last;
    a.pixelCount = b.pixelCount - uint32_t(p);
    b.last = b.first + below - 1;
    b.pixelCount = uint32_t(p);
    ComputeMeanAndPriority(b);
    ComputeMeanAndPriority(a);
    return true;
}

// Frees the previous result, so a pointer from an earlier GetColours() is dead after this call.
// With n below 1 or no colours added, the result stays null and 0 is returned.
int32_t TColourHistogram::MedianCut(int32_t n)
{
    delete[] m_pResult;
    m_pResult = nullptr;
    FreeCutArrays();
    if (n < 1 || m_DistinctCount == 0)
        return 0;

    m_pNodeArray = NewArray<TColourNode*>(m_DistinctCount);
    m_pScratch = NewArray<TColourNode*>(m_DistinctCount);
    // Never more boxes than distinct colours, whatever n asks for.
    const int32_t maxBoxes = int64_t(n) < int64_t(m_DistinctCount) ? n : int32_t(m_DistinctCount);
    m_pBoxes = NewArray<TColourBox>(size_t(maxBoxes));

    int32_t k = 0;
    for (TColourNode* node = m_pDistinct; node; node = node->pNext)
        m_pNodeArray[k++] = node;

    m_pBoxes[0].first = 0;
    m_pBoxes[0].last = int32_t(m_DistinctCount) - 1;
    m_pBoxes[0].pixelCount = m_TotalCount;
    ComputeMeanAndPriority(m_pBoxes[0]);

    int32_t count = 1;
    while (count < maxBoxes)
    {
        int32_t best = 0;
        for (int32_t i = 1; i < count; ++i)
        {
            // On equal priorities the box created later wins.
            if (m_pBoxes[i].priority >= m_pBoxes[best].priority)
                best = i;
        }
        // A box of one colour has priority 0, so it comes out best only when no box is left to
        // split.
        if (m_pBoxes[best].first == m_pBoxes[best].last)
            break;
        if (!SplitBox(m_pBoxes[best], m_pBoxes[count]))
            break;
        ++count;
    }

    // The means all differ: any two boxes were once parted by a threshold on some byte, and their
    // rounded-down means stay on opposite sides of it.
    m_pResult = NewArray<uint32_t>(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        m_pResult[i] = m_pBoxes[i].mean;
    return count;
}

// ---------------------------------------------------------------------------------------------
// Quantiser

TColourQuantiser::TColourQuantiser() : m_pColours(nullptr), m_pHistogram(new TColourHistogram)
{
}

// m_pColours is not freed here, since it points into the histogram's own result array.
TColourQuantiser::~TColourQuantiser()
{
    delete m_pHistogram;
}

uint32_t TColourQuantiser::AddColour(uint32_t colour)
{
    return m_pHistogram->AddColour(colour);
}

int32_t TColourQuantiser::Quantise(int32_t n)
{
    const int32_t count = m_pHistogram->MedianCut(n);
    // The pointer is fetched after each cut because MedianCut replaces the array; it is null when
    // the count is 0.
    m_pColours = m_pHistogram->GetColours();
    return count;
}
