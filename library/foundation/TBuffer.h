#pragma once
// Byte container for whole files and assets. Copies share one counted block; a writer gets a private
// block when it asks for write access (Lock), so handing buffers around by value costs nothing.
#include <cstdint>

// The shared block: its bytes and the number of buffers that share it.
struct TBufferData
{
    uint8_t* bytes;
    int32_t refCount;
};

class TBuffer
{
public:
    TBuffer() noexcept : m_iLockCount(0), m_iSize(0), m_pData(nullptr), size(m_iSize) {}
    explicit TBuffer(int32_t n);
    // A buffer holding a copy of n bytes from src.
    TBuffer(const void* src, int32_t n);
    TBuffer(const TBuffer& other) : TBuffer() { CopyConstruct(other); }
    TBuffer(TBuffer&& other);
    ~TBuffer() { Release(); }

    TBuffer& operator=(const TBuffer& other) { return Assign(other); }
    TBuffer& operator=(TBuffer&& other);

    // A new block of n uninitialised bytes. A block already held is released first.
    void Allocate(int32_t n);
    // Shares the source's block, or copies its bytes when the source is locked (a writer holds a pointer).
    void CopyConstruct(const TBuffer& source);
    // Copy assignment with the sharing rule of CopyConstruct; this buffer's lock count is kept.
    TBuffer& Assign(const TBuffer& source);
    // Drops this buffer's share of the block; size becomes 0.
    void Release() noexcept;

    // Write access: makes the block private first when it is shared. Null when there is no block.
    uint8_t* Lock();
    uint8_t* LockPtr() { return Lock(); }
    void Unlock() noexcept;
    void UnlockPtr(const void* /*locked*/) noexcept { Unlock(); }

    // Read access to the current block's bytes; null when there is no block.
    const uint8_t* GetData() const noexcept { return m_pData ? m_pData->bytes : nullptr; }

    int32_t Size() const noexcept { return m_iSize; }
    bool HasBlock() const noexcept { return m_pData != nullptr; }
    int32_t LockCount() const noexcept { return m_iLockCount; }
    // Number of buffers sharing the block (0 without a block).
    int32_t RefCount() const noexcept { return m_pData ? m_pData->refCount : 0; }

private:
    static TBufferData* NewBlock(int32_t n);
    static void DropBlock(TBufferData* data) noexcept;

    int32_t m_iLockCount;
    int32_t m_iSize;
    TBufferData* m_pData;

public:
    // Public read access to the size.
    const int32_t& size;
};
