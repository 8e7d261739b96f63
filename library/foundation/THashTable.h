#pragma once
// String-keyed table of fixed-size blocks. Each block has a prime number of buckets and as many entry
// slots; when the first block is full, entries spill into a chain of overflow blocks, each about twice
// the size of the one before. Entries keep their insertion order for iteration.
#include <cstdint>
#include <cstring>
#include <new>

#include "library/foundation/TString.h"
#include "library/foundation/dbg.h"

// The bucket count used for a requested count r: the first prime at or above r. Counts of 3 or less
// are kept as given, except 0, which becomes 1 so that a table always has a bucket.
uint32_t hash_PrimeBucketCount(uint32_t requested);

// h mod d without a division: with m = ceil(2^64 / d), the high word of (m * h mod 2^64) * d is
// exactly h mod d for every 32-bit h and d (d = 1 gives m = 0 and so 0).
inline uint64_t hash_Reciprocal(uint32_t d) noexcept
{
    return d ? ~uint64_t(0) / d + 1 : 0;
}
inline uint32_t hash_Reduce(uint32_t h, uint64_t reciprocal, uint32_t d) noexcept
{
    __extension__ using Wide = unsigned __int128;
    return uint32_t((Wide(reciprocal * h) * d) >> 64);
}

template <typename V>
struct THashEntry
{
    TString key;
    V value;
    THashEntry* nextInBucket;
    THashEntry* next;  // insertion order, or the next free entry while on the free list
    THashEntry* prev;
    // The key's unreduced hash: a lookup passes other keys of its bucket, in this block and in the
    // blocks before the one that holds it, without reading their text.
    uint32_t hash;
};

template <typename V>
class THashBlock
{
public:
    using Entry = THashEntry<V>;

    explicit THashBlock(uint32_t requestedBuckets);
    THashBlock(const THashBlock&) = delete;
    THashBlock& operator=(const THashBlock&) = delete;
    // Frees this block's storage and every block chained after it.
    ~THashBlock();

    // Inserts into the first block of the chain (from this one) that has a free entry, appending a
    // block twice the size of the last when all are full. No check for an equal key already present.
    // Returns the new count of the block that took the entry.
    int32_t Insert(const TString& key, V value);
    // Removes the newest matching entry of the first block of the chain that holds the key.
    // Returns that block's new count, or -1 when no block of the chain holds the key.
    int32_t Remove(const TString& key);
    // This block's bucket chain only.
    bool Find(const TString& key, V& out) const { return Find(key.c_str(), out); }
    bool Find(const char* key, V& out) const;
    // This block, then every following block in order; the first hit wins.
    bool FindInChain(const TString& key, V& out) const { return FindInChain(key.c_str(), out); }
    bool FindInChain(const char* key, V& out) const;

    // Iteration over the whole chain from this block, in insertion order block by block.
    void StartIteration();
    bool NextEntry(TString& key, V& value);

    uint32_t BucketCount() const noexcept { return m_uBucketCount; }
    int32_t Count() const noexcept { return m_iCount; }
    bool IsFull() const noexcept { return uint32_t(m_iCount) >= m_uBucketCount; }
    THashBlock* NextBlock() const noexcept { return m_pNextBlock; }
    // The head of one bucket chain (null past the bucket count), for checking where keys went.
    const Entry* BucketHead(uint32_t bucket) const noexcept
    {
        return bucket < m_uBucketCount ? m_ppBuckets[bucket] : nullptr;
    }

    // Inserts into this block, which must not be full. Returns the new count.
    int32_t InsertHere(const TString& key, V value) { return InsertHere(key, value, hash_Djb2(key.c_str())); }
    // Removes from this block only; false when the key is not in it.
    bool RemoveHere(const char* key) { return RemoveHere(key ? key : "", hash_Djb2(key)); }

private:
    // The forms below take the key's unreduced hash, computed once for the whole chain.
    uint32_t Bucket(uint32_t hash) const noexcept { return hash_Reduce(hash, m_uReciprocal, m_uBucketCount); }
    Entry* FindEntry(const char* key, uint32_t hash) const;
    int32_t InsertHere(const TString& key, V value, uint32_t hash);
    bool RemoveHere(const char* key, uint32_t hash);

    Entry* m_pEntries;
    uint32_t m_uBucketCount;
    uint64_t m_uReciprocal;  // of the bucket count, for Bucket
    Entry** m_ppBuckets;
    Entry* m_pIterCursor;
    Entry* m_pFreeHead;
    Entry m_Sentinel;  // sentinel.next = first entry, sentinel.prev = last
    THashBlock* m_pNextBlock;
    int32_t m_iCount;
};

template <typename V>
class THashTable
{
public:
    using Block = THashBlock<V>;

    explicit THashTable(uint32_t requestedBuckets) : m_First(requestedBuckets) {}
    THashTable(const THashTable&) = delete;
    THashTable& operator=(const THashTable&) = delete;
    // The first block's destructor frees the overflow chain.
    virtual ~THashTable() = default;

    void Insert(TString key, V value);
    // Removes the key from the first block, or else from the first overflow block that holds it.
    // Returns false when the key is nowhere.
    bool Remove(TString key);
    bool Find(const char* key, V& out) const;
    bool Find(const TString& key, V& out) const { return Find(key.c_str(), out); }

    void StartIteration() { m_First.StartIteration(); }
    bool NextEntry(TString& key, V& value) { return m_First.NextEntry(key, value); }

    // Entries in every block of the table.
    int32_t Count() const noexcept;
    const Block& FirstBlock() const noexcept { return m_First; }

private:
    Block m_First;
};

// ---------------------------------------------------------------------------------------------------

template <typename V>
THashBlock<V>::THashBlock(uint32_t requestedBuckets)
    : m_pEntries(nullptr),
      m_uBucketCount(hash_PrimeBucketCount(requestedBuckets)),
      m_uReciprocal(hash_Reciprocal(m_uBucketCount)),
      m_ppBuckets(nullptr),
      m_pIterCursor(nullptr),
      m_pFreeHead(nullptr),
      m_Sentinel{TString(), V{}, nullptr, nullptr, nullptr, 0},
      m_pNextBlock(nullptr),
      m_iCount(0)
{
    m_pEntries = new (std::nothrow) Entry[m_uBucketCount];
    if (!m_pEntries)
        dbg_OutOfMemory(long(sizeof(Entry) * m_uBucketCount));
    m_ppBuckets = new (std::nothrow) Entry*[m_uBucketCount]();
    if (!m_ppBuckets)
    {
        delete[] m_pEntries;
        dbg_OutOfMemory(long(sizeof(Entry*) * m_uBucketCount));
    }
    for (uint32_t i = 0; i < m_uBucketCount; ++i)
    {
        m_pEntries[i].value = V{};
        m_pEntries[i].nextInBucket = nullptr;
        m_pEntries[i].prev = nullptr;
        m_pEntries[i].hash = 0;
        m_pEntries[i].next = i + 1 < m_uBucketCount ? &m_pEntries[i + 1] : nullptr;
    }
    m_pFreeHead = m_pEntries;
    m_Sentinel.next = &m_Sentinel;
    m_Sentinel.prev = &m_Sentinel;
    m_pIterCursor = &m_Sentinel;
}

template <typename V>
THashBlock<V>::~THashBlock()
{
    // Unchain iteratively so that a long chain does not recurse once per block.
    THashBlock* block = m_pNextBlock;
    m_pNextBlock = nullptr;
    while (block)
    {
        THashBlock* following = block->m_pNextBlock;
        block->m_pNextBlock = nullptr;
        delete block;
        block = following;
    }
    delete[] m_ppBuckets;
    delete[] m_pEntries;
}

template <typename V>
int32_t THashBlock<V>::InsertHere(const TString& key, V value, uint32_t hash)
{
    Entry* entry = m_pFreeHead;
    m_pFreeHead = entry->next;

    entry->prev = m_Sentinel.prev;
    entry->next = &m_Sentinel;
    m_Sentinel.prev->next = entry;
    m_Sentinel.prev = entry;

    entry->key.Assign(key);
    entry->value = value;
    entry->hash = hash;
    const uint32_t bucket = Bucket(hash);
    entry->nextInBucket = m_ppBuckets[bucket];
    m_ppBuckets[bucket] = entry;
    return ++m_iCount;
}

template <typename V>
int32_t THashBlock<V>::Insert(const TString& key, V value)
{
    THashBlock* block = this;
    while (block->IsFull() && block->m_pNextBlock)
        block = block->m_pNextBlock;
    if (block->IsFull())
    {
        const uint64_t doubled = uint64_t(block->m_uBucketCount) * 2;
        if (doubled > 0xFFFFFFFFu)
            dbg_OutOfMemory(long(doubled * sizeof(Entry)));
        THashBlock* added = new (std::nothrow) THashBlock(uint32_t(doubled));
        if (!added)
            dbg_OutOfMemory(long(sizeof(THashBlock)));
        block->m_pNextBlock = added;
        block = added;
    }
    return block->InsertHere(key, value, hash_Djb2(key.c_str()));
}

template <typename V>
typename THashBlock<V>::Entry* THashBlock<V>::FindEntry(const char* key, uint32_t hash) const
{
    for (Entry* e = m_ppBuckets[Bucket(hash)]; e; e = e->nextInBucket)
    {
        if (e->hash == hash && std::strcmp(e->key.c_str(), key) == 0)
            return e;
    }
    return nullptr;
}

template <typename V>
bool THashBlock<V>::Find(const char* key, V& out) const
{
    if (const Entry* e = FindEntry(key ? key : "", hash_Djb2(key)))
    {
        out = e->value;
        return true;
    }
    return false;
}

template <typename V>
bool THashBlock<V>::FindInChain(const char* key, V& out) const
{
    if (!key)
        key = "";
    const uint32_t hash = hash_Djb2(key);
    for (const THashBlock* block = this; block; block = block->m_pNextBlock)
    {
        if (const Entry* e = block->FindEntry(key, hash))
        {
            out = e->value;
            return true;
        }
    }
    return false;
}

template <typename V>
bool THashBlock<V>::RemoveHere(const char* key, uint32_t hash)
{
    Entry** link = &m_ppBuckets[Bucket(hash)];
    while (*link && ((*link)->hash != hash || std::strcmp((*link)->key.c_str(), key) != 0))
        link = &(*link)->nextInBucket;
    Entry* entry = *link;
    if (!entry)
        return false;
    *link = entry->nextInBucket;
    entry->nextInBucket = nullptr;

    // An iteration standing on this entry moves on rather than walking into the free list.
    if (m_pIterCursor == entry)
        m_pIterCursor = entry->next;
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    entry->prev = nullptr;

    // The key keeps its text until the entry is reused.
    entry->next = m_pFreeHead;
    m_pFreeHead = entry;
    --m_iCount;
    return true;
}

template <typename V>
int32_t THashBlock<V>::Remove(const TString& key)
{
    const uint32_t hash = hash_Djb2(key.c_str());
    for (THashBlock* block = this; block; block = block->m_pNextBlock)
    {
        if (block->RemoveHere(key.c_str(), hash))
            return block->m_iCount;
    }
    return -1;
}

template <typename V>
void THashBlock<V>::StartIteration()
{
    for (THashBlock* block = this; block; block = block->m_pNextBlock)
        block->m_pIterCursor = block->m_Sentinel.next;
}

template <typename V>
bool THashBlock<V>::NextEntry(TString& key, V& value)
{
    for (THashBlock* block = this; block; block = block->m_pNextBlock)
    {
        Entry* e = block->m_pIterCursor;
        if (e != &block->m_Sentinel)
        {
            key.Assign(e->key);
            value = e->value;
            block->m_pIterCursor = e->next;
            return true;
        }
    }
    return false;
}

template <typename V>
void THashTable<V>::Insert(TString key, V value)
{
    if (!m_First.IsFull())
        m_First.InsertHere(key, value);
    else
        m_First.Insert(key, value);  // walks past the full first block into the overflow chain
}

template <typename V>
bool THashTable<V>::Remove(TString key)
{
    return m_First.Remove(key) >= 0;
}

template <typename V>
bool THashTable<V>::Find(const char* key, V& out) const
{
    return m_First.FindInChain(key, out);
}

template <typename V>
int32_t THashTable<V>::Count() const noexcept
{
    int32_t total = 0;
    for (const Block* block = &m_First; block; block = block->NextBlock())
        total += block->Count();
    return total;
}
