#pragma once
// A first-in first-out queue of variable-size byte blocks kept inside one fixed byte pool, for
// messages waiting to be sent or handled.
#include <cstdint>

struct VarQueueBlock
{
    uint8_t* start;  // position in the pool
    uint32_t length; // bytes
};

class VarQueue
{
public:
    // Raises when the pool or the records cannot be allocated, or when there are fewer than two records.
    VarQueue(uint32_t poolSize, uint32_t blockCount);
    ~VarQueue();
    VarQueue(const VarQueue&) = delete;
    VarQueue& operator=(const VarQueue&) = delete;

    void Reset();
    // Copies the bytes in as the newest block; false when no record is free or the pool has no room.
    bool Push(const void* bytes, uint32_t length);
    // Drops the oldest block; false when empty.
    bool Pop();
    bool IsEmpty() const;
    // Iteration from the oldest block; each output pointer may be null.
    bool First(uint8_t** bytes, uint32_t* length);
    bool Next(uint8_t** bytes, uint32_t* length);

    const uint8_t* GetPool() const { return m_pPool; }
    uint32_t GetPoolSize() const { return m_PoolSize; }
    uint32_t GetBlockCount() const { return m_BlockCount; }

private:
    uint32_t After(uint32_t index) const { return (index + 1) % m_BlockCount; }
    uint32_t OffsetOf(uint32_t index) const { return uint32_t(m_pBlocks[index].start - m_pPool); }

    uint8_t* m_pPool = nullptr;
    uint32_t m_PoolSize = 0;
    VarQueueBlock* m_pBlocks = nullptr;
    uint32_t m_BlockCount = 0;
    uint32_t m_Head = 0; // record the next pushed block will use
    uint32_t m_Tail = 0; // record of the block consumed last
    uint32_t m_Iter = 0; // record last returned by the iteration
};
