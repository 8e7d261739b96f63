/*
 * Hands out fixed-size nodes from free lists and keeps the shared contact list in nodes from one
 * such pool. A pool allocates whole blocks, chains free nodes through their own first bytes and
 * frees the blocks only when it is destroyed. Contacts are pushed one by one and returned together
 * by col_ClearContacts, after which pointers to them are stale.
 */
#include <cstdlib>
#include <cstring>

#include "library/collision/TCollisionHit.h"
#include "library/collision/TCollisionMesh.h"
#include "library/collision/TCollisionShape.h"
#include "library/foundation/dbg.h"

TCollisionPool g_ContactPool(int32_t(sizeof(TCollisionHit)), 25);
TCollisionPool g_PendingPool(int32_t(sizeof(TPendingEdge)), 21);
TCollisionPool g_TrianglePool(int32_t(sizeof(TCollisionTriangle)), 72);

static TCollisionHit* s_pContacts = nullptr;

// The link lies in the node's first bytes, so a node must be at least as large as a pointer.
static void* LoadLink(const void* node)
{
    void* next;
    std::memcpy(&next, node, sizeof next);
    return next;
}

static void StoreLink(void* node, void* next)
{
    std::memcpy(node, &next, sizeof next);
}

TCollisionPool::~TCollisionPool()
{
    void* block = m_pBlocks;
    while (block)
    {
        void* next = LoadLink(block);
        std::free(block);
        block = next;
    }
    m_pBlocks = nullptr;
    m_pFree = nullptr;
    m_blockCount = 0;
}

void TCollisionPool::Grow()
{
    uint8_t* block = static_cast<uint8_t*>(std::malloc(size_t(m_blockSize)));
    if (!block)
        dbg_OutOfMemory(m_blockSize);
    StoreLink(block, m_pBlocks);
    m_pBlocks = block;
    ++m_blockCount;
    uint8_t* first = block + COL_BLOCK_HEADER;
    for (int32_t i = 0; i < m_nodesPerBlock; ++i)
    {
        uint8_t* node = first + size_t(i) * size_t(m_nodeSize);
        StoreLink(node, i + 1 < m_nodesPerBlock ? node + m_nodeSize : nullptr);
    }
    // Replaces the free list outright, so Grow may run only when it is empty, as in Take.
    m_pFree = first;
}

void* TCollisionPool::Take()
{
    if (!m_pFree)
        Grow();
    void* node = m_pFree;
    m_pFree = LoadLink(node);
    return node;
}

void TCollisionPool::Give(void* node)
{
    StoreLink(node, m_pFree);
    m_pFree = node;
}

int32_t TCollisionPool::FreeCount() const
{
    int32_t n = 0;
    for (void* p = m_pFree; p; p = LoadLink(p))
        ++n;
    return n;
}

TCollisionHit* col_GetContacts()
{
    return s_pContacts;
}

TCollisionHit* col_PushContact(const TCollisionHit& hit)
{
    TCollisionHit* node = static_cast<TCollisionHit*>(g_ContactPool.Take());
    *node = hit;
    // Overwrites the link copied from hit; the newest contact comes first.
    node->m_pNext = s_pContacts;
    s_pContacts = node;
    return node;
}

void col_ClearContacts()
{
    TCollisionHit* node = s_pContacts;
    while (node)
    {
        // Read before Give, which writes its own link into the node.
        TCollisionHit* next = node->m_pNext;
        g_ContactPool.Give(node);
        node = next;
    }
    s_pContacts = nullptr;
}
