#pragma once
// A simpler string-keyed map: one prime-sized bucket array, nodes taken from blocks of bucketCount
// nodes each (a new block is added when the free list runs dry).
#include <cstdint>
#include <cstring>
#include <new>

#include "library/foundation/THashTable.h"
#include "library/foundation/TString.h"
#include "library/foundation/dbg.h"

template <typename V>
class TStringMap
{
public:
    explicit TStringMap(uint32_t requestedBuckets);
    TStringMap(const TStringMap&) = delete;
    TStringMap& operator=(const TStringMap&) = delete;
    ~TStringMap();

    // Adds the key at the head of its bucket (no check for an equal key: the newest one is found first).
    void Insert(const TString& key, V value);
    // Removes the first match; false when the key is absent.
    bool Remove(const char* key);
    bool Remove(const TString& key) { return Remove(key.c_str()); }

    // The value of the first match, or null when the key is absent. Valid until the map changes.
    const V* Lookup(const char* key) const;
    const V* Lookup(const TString& key) const { return Lookup(key.c_str()); }
    bool Find(const char* key, V& out) const
    {
        const V* v = Lookup(key);
        if (v)
            out = *v;
        return v != nullptr;
    }
    bool Find(const TString& key, V& out) const { return Find(key.c_str(), out); }

    // Frees every node (and key) and empties the map; the buckets are cleared with them.
    void FreeNodeBlocks();

    // Calls f(key, value) for every entry, bucket by bucket and along each chain. f must not change
    // the map.
    template <typename F>
    void ForEach(F f) const
    {
        for (uint32_t b = 0; b < m_uBucketCount; ++b)
            for (const Node* n = m_ppBuckets[b]; n; n = n->nextInBucket)
                f(n->key, n->value);
    }

    // An Insert now takes a node already allocated; a full map would add a block.
    bool HasFreeNode() const noexcept { return m_pFreeNodes != nullptr; }

    uint32_t BucketCount() const noexcept { return m_uBucketCount; }
    int32_t NodeBlockSize() const noexcept { return m_iNodeBlockSize; }
    int32_t Count() const noexcept { return m_iCount; }
    int32_t NodeBlockCount() const noexcept;

private:
    struct Node
    {
        TString key;
        V value;
        Node* nextInBucket;
        Node* nextFree;
    };
    struct NodeBlock
    {
        int32_t nodeCount;
        Node* nodes;
        NodeBlock* next;
    };

    void AddNodeBlock();

    uint32_t m_uBucketCount;
    NodeBlock* m_pBlocks;
    Node* m_pFreeNodes;
    int32_t m_iNodeBlockSize;
    int32_t m_iCount;
    Node** m_ppBuckets;
};

// ---------------------------------------------------------------------------------------------------

template <typename V>
TStringMap<V>::TStringMap(uint32_t requestedBuckets)
    : m_uBucketCount(hash_PrimeBucketCount(requestedBuckets)),
      m_pBlocks(nullptr),
      m_pFreeNodes(nullptr),
      m_iNodeBlockSize(m_uBucketCount > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(m_uBucketCount)),
      m_iCount(0),
      m_ppBuckets(nullptr)
{
    m_ppBuckets = new (std::nothrow) Node*[m_uBucketCount]();
    if (!m_ppBuckets)
        dbg_OutOfMemory(long(sizeof(Node*) * m_uBucketCount));
    AddNodeBlock();
}

template <typename V>
TStringMap<V>::~TStringMap()
{
    FreeNodeBlocks();
    delete[] m_ppBuckets;
}

template <typename V>
void TStringMap<V>::AddNodeBlock()
{
    NodeBlock* block = new (std::nothrow) NodeBlock{m_iNodeBlockSize, nullptr, m_pBlocks};
    if (!block)
        dbg_OutOfMemory(long(sizeof(NodeBlock)));
    block->nodes = new (std::nothrow) Node[size_t(m_iNodeBlockSize)];
    if (!block->nodes)
    {
        delete block;
        dbg_OutOfMemory(long(sizeof(Node) * size_t(m_iNodeBlockSize)));
    }
    for (int32_t i = m_iNodeBlockSize - 1; i >= 0; --i)
    {
        Node& n = block->nodes[i];
        n.value = V{};
        n.nextInBucket = nullptr;
        n.nextFree = m_pFreeNodes;
        m_pFreeNodes = &n;
    }
    m_pBlocks = block;
}

template <typename V>
void TStringMap<V>::Insert(const TString& key, V value)
{
    if (!m_pFreeNodes)
        AddNodeBlock();
    Node* node = m_pFreeNodes;
    m_pFreeNodes = node->nextFree;
    node->nextFree = nullptr;
    node->key.Assign(key);
    node->value = value;
    const uint32_t bucket = HashString(key, m_uBucketCount);
    node->nextInBucket = m_ppBuckets[bucket];
    m_ppBuckets[bucket] = node;
    ++m_iCount;
}

template <typename V>
bool TStringMap<V>::Remove(const char* key)
{
    if (!key)
        key = "";
    Node** link = &m_ppBuckets[HashString(key, m_uBucketCount)];
    while (*link && std::strcmp((*link)->key.c_str(), key) != 0)
        link = &(*link)->nextInBucket;
    Node* node = *link;
    if (!node)
        return false;
    *link = node->nextInBucket;
    node->nextInBucket = nullptr;
    node->key.Clear();
    node->nextFree = m_pFreeNodes;
    m_pFreeNodes = node;
    --m_iCount;
    return true;
}

template <typename V>
const V* TStringMap<V>::Lookup(const char* key) const
{
    if (!key)
        key = "";
    for (const Node* n = m_ppBuckets[HashString(key, m_uBucketCount)]; n; n = n->nextInBucket)
    {
        if (std::strcmp(n->key.c_str(), key) == 0)
            return &n->value;
    }
    return nullptr;
}

template <typename V>
void TStringMap<V>::FreeNodeBlocks()
{
    NodeBlock* block = m_pBlocks;
    while (block)
    {
        NodeBlock* following = block->next;
        delete[] block->nodes;
        delete block;
        block = following;
    }
    m_pBlocks = nullptr;
    m_pFreeNodes = nullptr;
    m_iCount = 0;
    // The buckets pointed into the freed nodes.
    if (m_ppBuckets)
        std::memset(static_cast<void*>(m_ppBuckets), 0, sizeof(Node*) * m_uBucketCount);
}

template <typename V>
int32_t TStringMap<V>::NodeBlockCount() const noexcept
{
    int32_t n = 0;
    for (const NodeBlock* b = m_pBlocks; b; b = b->next)
        ++n;
    return n;
}
