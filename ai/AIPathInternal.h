#pragma once
// What the path network and the route search share beyond their public headers: the obstacle
// records and the free lists their small records come from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "library/math/MathTypes.h"

class TRigidBody;
struct TAISearchNode;

// A body on a section's obstacle ring.
struct TAIObstacleNode
{
    TRigidBody* m_pBody = nullptr;
    TAIObstacleNode* m_pNext = nullptr;
    TAIObstacleNode* m_pPrev = nullptr;
};

// One entry of a body's registrations: the ring it stands in and its node there.
struct TAIObstacleLink
{
    TAIObstacleNode* m_pNode = nullptr;
    int32_t m_iSection = -1;
    TAIObstacleLink* m_pNext = nullptr;
};

// A leaf holds one section (m_iSection); an inner node has one or two children, each a leaf or an
// inner node.
struct TAIObstacleTreeNode
{
    AABox m_Box = {};
    int32_t m_iSection = -1;
    TAIObstacleTreeNode* m_pChildren[2] = {};
};

// Fixed-size records handed out from chunks that are never returned to the system while the
// program runs: after the busiest use, taking and giving back allocates nothing. Chunks go at exit.
class TAIFreeList
{
public:
    TAIFreeList(size_t recordSize, size_t chunkBytes);
    ~TAIFreeList();
    TAIFreeList(const TAIFreeList&) = delete;
    TAIFreeList& operator=(const TAIFreeList&) = delete;

    void* Take();
    void Give(void* record);

    int32_t GetChunkCount() const { return m_iChunkCount; }
    size_t GetChunkBytes() const { return m_ChunkBytes; }
    // Records handed out and not given back.
    int32_t GetLiveCount() const { return m_iLive; }

private:
    struct Free
    {
        Free* next;
    };
    void Grow();

    size_t m_RecordSize;
    size_t m_ChunkBytes;
    Free* m_pFree = nullptr;
    void** m_ppChunks = nullptr;
    int32_t m_iChunkCount = 0;
    int32_t m_iChunkCapacity = 0;
    int32_t m_iLive = 0;
};

// A successor list: the most successors a section may have.
struct TAISuccessorBlock
{
    int32_t m_Sections[10];
};

TAIFreeList& ai_SuccessorBlocks();
TAIFreeList& ai_SearchNodes();
