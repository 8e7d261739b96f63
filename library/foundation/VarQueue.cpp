/*
 * Keeps blocks in two rings that move together: the pool holds the bytes, and the records say
 * where each block starts and how long it is. Push writes at the head record and Pop only advances
 * m_Tail, so no bytes move on removal. The tail record stays occupied by the block popped last,
 * and its start marks where free space ends.
 */
#include "library/foundation/VarQueue.h"

#include <cstring>
#include <new>

#include "library/foundation/dbg.h"

VarQueue::VarQueue(uint32_t poolSize, uint32_t blockCount)
{
    // Records 0 and 1 are written by Reset, so two is the least that works (and holds no block).
    if (blockCount < 2)
        dbg_ThrowError("VarQueue: %ld blocks are too few\n", long(blockCount));
    m_pPool = new (std::nothrow) uint8_t[poolSize ? poolSize : 1];
    if (!m_pPool)
        dbg_ThrowError("VarQueue: couldn't new %ld bytes for pool\n", long(poolSize));
    m_pBlocks = new (std::nothrow) VarQueueBlock[blockCount];
    if (!m_pBlocks)
    {
        // The destructor does not run when a constructor throws, so the pool must be freed here.
        delete[] m_pPool;
        m_pPool = nullptr;
        dbg_ThrowError("VarQueue: couldn't new %ld bytes for %ld blocks\n", 8L * long(blockCount), long(blockCount));
    }
    m_PoolSize = poolSize;
    m_BlockCount = blockCount;
    Reset();
}

VarQueue::~VarQueue()
{
    delete[] m_pBlocks;
    delete[] m_pPool;
}

void VarQueue::Reset()
{
    m_Tail = 0;
    m_pBlocks[0] = VarQueueBlock{m_pPool, 0};
    m_Head = 1;
    m_pBlocks[1] = VarQueueBlock{m_pPool, 0};
    m_Iter = 0;
}

bool VarQueue::Push(const void* bytes, uint32_t length)
{
    // One record is the tail and one the head, so n records hold n - 2 blocks: with 4, the third
    // Push in a row fails.
    const uint32_t next = After(m_Head);
    if (next == m_Tail)
        return false;
    if (length && !bytes)
        return false;
    // Offsets in 64 bits: the sums below may pass the pool's end without meaning anything.
    const uint64_t w = OffsetOf(m_Head);
    const uint64_t t = OffsetOf(m_Tail);
    const uint64_t L = length;
    uint64_t position;
    // Strict comparisons: a block never ends exactly at the pool end or at t, so a full pool is
    // never mistaken for an empty one.
    if (w >= t)
    {
        // With a pool of 100, w = 90 and t = 60, 50 bytes go to offset 0. Then w = 50, and 9 more
        // bytes fit but 10 do not.
        if (w + L < m_PoolSize)
            position = w;
        else if (L < t)
            position = 0;
        else
            return false;
    }
    else
    {
        if (w + L < t)
            position = w;
        else
            return false;
    }
    uint8_t* start = m_pPool + position;
    m_pBlocks[m_Head] = VarQueueBlock{start, length};
    if (length)
        std::memcpy(start, bytes, length);
    m_Head = next;
    // The new head's start is the write offset for the next Push.
    m_pBlocks[next] = VarQueueBlock{start + length, 0};
    return true;
}

bool VarQueue::Pop()
{
    if (IsEmpty())
        return false;
    // The popped block's bytes stay intact until the next Pop moves the tail on.
    m_Tail = After(m_Tail);
    m_pBlocks[m_Tail].length = 0;
    return true;
}

bool VarQueue::IsEmpty() const
{
    return After(m_Tail) == m_Head;
}

bool VarQueue::First(uint8_t** bytes, uint32_t* length)
{
    if (IsEmpty())
    {
        if (bytes)
            *bytes = nullptr;
        if (length)
            *length = 0;
        m_Iter = 0;
        return false;
    }
    m_Iter = After(m_Tail);
    if (bytes)
        *bytes = m_pBlocks[m_Iter].start;
    if (length)
        *length = m_pBlocks[m_Iter].length;
    return true;
}

bool VarQueue::Next(uint8_t** bytes, uint32_t* length)
{
    if (IsEmpty() || After(m_Iter) == m_Head)
    {
        if (bytes)
            *bytes = nullptr;
        if (length)
            *length = 0;
        return false;
    }
    m_Iter = After(m_Iter);
    if (bytes)
        *bytes = m_pBlocks[m_Iter].start;
    if (length)
        *length = m_pBlocks[m_Iter].length;
    return true;
}
