#pragma once
// The hit record every collision test fills, the global contact list and the fixed-size node pools
// behind it. Nothing in the collision code allocates per contact: nodes come from the pools, whose
// blocks stay allocated until the program ends.
#include <cstddef>
#include <cstdint>

#include "library/math/MathTypes.h"

enum : int32_t
{
    COL_HIT_IMPACT = 0,   // a feature reaches the other object during the step
    COL_HIT_NONE = 1,     // nothing found (fraction 1)
    COL_HIT_RESTING = 2,  // the features already touch at the start of the step
    COL_HIT_PROBE = 3,    // a probe segment met a surface
};

struct TCollisionHit
{
    int32_t m_kind;
    float m_fraction;
    Vec3 m_normal;  // unit, towards the object being pushed
    Vec3 m_point;
    uint32_t m_feature;
    TCollisionHit* m_pNext;
};

// The record a query starts from: kind none, fraction 1, everything else zero.
inline TCollisionHit col_NoHit()
{
    return TCollisionHit{COL_HIT_NONE, 1.0f, {0, 0, 0}, {0, 0, 0}, 0, nullptr};
}

// The per-test record of the contact generators: a hit exactly at the end of the motion still counts.
constexpr float COL_FRESH_FRACTION = 1.0001f;
inline TCollisionHit col_FreshHit()
{
    return TCollisionHit{COL_HIT_NONE, COL_FRESH_FRACTION, {0, 0, 0}, {0, 0, 0}, 0, nullptr};
}

// A pool of equal nodes carved from blocks of a 16-byte header and a fixed number of nodes. The node
// count per block is fixed, not derived from the block's byte size, so that a block holds the same
// number of records whatever the pointer size.
class TCollisionPool
{
public:
    constexpr TCollisionPool(int32_t nodeSize, int32_t nodesPerBlock)
        : m_blockSize(COL_BLOCK_HEADER + nodeSize * nodesPerBlock), m_pFree(nullptr), m_pBlocks(nullptr),
          m_blockCount(0), m_nodeSize(nodeSize), m_nodesPerBlock(nodesPerBlock)
    {
    }
    ~TCollisionPool();
    TCollisionPool(const TCollisionPool&) = delete;
    TCollisionPool& operator=(const TCollisionPool&) = delete;

    static constexpr int32_t COL_BLOCK_HEADER = 16;

    // Adds one block and makes its nodes, in address order, the free list.
    void Grow();
    void* Take();
    void Give(void* node);

    int32_t BlockCount() const { return m_blockCount; }
    int32_t NodesPerBlock() const { return m_nodesPerBlock; }
    // Nodes on the free list (walks it; for tests and statistics).
    int32_t FreeCount() const;

    int32_t m_blockSize;
    void* m_pFree;    // linked through each free node's first word
    void* m_pBlocks;  // linked through each block's first word
    int32_t m_blockCount;

private:
    int32_t m_nodeSize;
    int32_t m_nodesPerBlock;
};

extern TCollisionPool g_ContactPool;   // TCollisionHit, 25 a block
extern TCollisionPool g_PendingPool;   // pending edge contacts, 21 a block
extern TCollisionPool g_TrianglePool;  // TCollisionTriangle, 72 a block

// Head of the global contact list (newest first); null when empty.
TCollisionHit* col_GetContacts();
// A node from the contact pool, filled with hit and linked at the head of the list.
TCollisionHit* col_PushContact(const TCollisionHit& hit);
// Every node of the list back to the contact pool; the list is empty afterwards.
void col_ClearContacts();
