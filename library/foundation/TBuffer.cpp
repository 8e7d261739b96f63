#include "library/foundation/TBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "library/foundation/dbg.h"

TBufferData* TBuffer::NewBlock(int32_t n)
{
    if (n < 0)
        dbg_ThrowError("TBuffer: negative size %d\n", n);
    TBufferData* data = new (std::nothrow) TBufferData{nullptr, 1};
    if (!data)
        dbg_OutOfMemory(long(sizeof(TBufferData)));
    // At least one byte, so that an empty block is still a real allocation.
    data->bytes = static_cast<uint8_t*>(std::malloc(n > 0 ? size_t(n) : 1));
    if (!data->bytes)
    {
        delete data;
        dbg_OutOfMemory(long(n));
    }
    return data;
}

void TBuffer::DropBlock(TBufferData* data) noexcept
{
    if (--data->refCount <= 0)
    {
        std::free(data->bytes);
        delete data;
    }
}

TBuffer::TBuffer(int32_t n) : TBuffer()
{
    Allocate(n);
}

TBuffer::TBuffer(const void* src, int32_t n) : TBuffer()
{
    Allocate(n);
    if (n > 0 && src)
        std::memcpy(m_pData->bytes, src, size_t(n));
}

TBuffer::TBuffer(TBuffer&& other) : TBuffer()
{
    if (!other.m_pData)
        return;
    if (other.m_iLockCount != 0)
    {
        // A writer still holds the source's bytes: behave as a copy, which must not share them.
        CopyConstruct(other);
        return;
    }
    m_pData = other.m_pData;
    m_iSize = other.m_iSize;
    other.m_pData = nullptr;
    other.m_iSize = 0;
}

TBuffer& TBuffer::operator=(TBuffer&& other)
{
    if (this == &other)
        return *this;
    if (other.m_iLockCount != 0 || !other.m_pData)
        return Assign(other);
    Release();
    m_pData = other.m_pData;
    m_iSize = other.m_iSize;
    other.m_pData = nullptr;
    other.m_iSize = 0;
    return *this;
}

void TBuffer::Allocate(int32_t n)
{
    TBufferData* data = NewBlock(n);
    Release();
    m_pData = data;
    m_iSize = n;
}

void TBuffer::CopyConstruct(const TBuffer& source)
{
    m_iLockCount = 0;
    m_pData = nullptr;
    m_iSize = 0;
    if (!source.m_pData)
        return;
    if (source.m_iLockCount != 0)
    {
        TBufferData* data = NewBlock(source.m_iSize);
        std::memcpy(data->bytes, source.m_pData->bytes, size_t(source.m_iSize));
        m_pData = data;
    }
    else
    {
        m_pData = source.m_pData;
        ++m_pData->refCount;
    }
    m_iSize = source.m_iSize;
}

TBuffer& TBuffer::Assign(const TBuffer& source)
{
    if (&source == this)
        return *this;
    if (source.m_pData && source.m_pData == m_pData && source.m_iLockCount == 0)
        return *this;  // already sharing that block
    const int32_t keptLockCount = m_iLockCount;
    if (source.m_pData && source.m_iLockCount != 0)
    {
        // Copy first: the source may share the block this buffer is about to release.
        TBufferData* data = NewBlock(source.m_iSize);
        std::memcpy(data->bytes, source.m_pData->bytes, size_t(source.m_iSize));
        Release();
        m_pData = data;
        m_iSize = source.m_iSize;
    }
    else
    {
        Release();
        CopyConstruct(source);
    }
    m_iLockCount = keptLockCount;
    return *this;
}

void TBuffer::Release() noexcept
{
    if (m_pData)
    {
        DropBlock(m_pData);
        m_pData = nullptr;
    }
    m_iSize = 0;
}

uint8_t* TBuffer::Lock()
{
    if (!m_pData)
    {
        // Nothing to write to; the count still pairs with the caller's Unlock.
        ++m_iLockCount;
        return nullptr;
    }
    if (m_pData->refCount > 1)
    {
        TBufferData* data = NewBlock(m_iSize);
        std::memcpy(data->bytes, m_pData->bytes, size_t(m_iSize));
        DropBlock(m_pData);
        m_pData = data;
    }
    ++m_iLockCount;
    return m_pData->bytes;
}

void TBuffer::Unlock() noexcept
{
    // An unmatched unlock must not leave the buffer looking locked forever.
    if (m_iLockCount > 0)
        --m_iLockCount;
}
