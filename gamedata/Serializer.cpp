/*
 * Keeps a record stream in one malloc'd block, with a single position shared by reading and
 * writing. The typed writers turn a value into little-endian bytes and hand them to Append, which
 * asks Grow for room past the end; the typed readers fetch their bytes through Extract, which
 * refuses a read that would pass the end. Append and Extract move the position only on success.
 * After writing, the position stands behind the last byte, so reading the same bytes back in this
 * object needs a Seek to 0 first.
 */
#include "gamedata/Serializer.h"

#include <cstdlib>
#include <cstring>

#include "library/foundation/ByteOrder.h"

MemorySerializer::MemorySerializer(int32_t mode) : Serializer(mode) {}

MemorySerializer::~MemorySerializer()
{
    std::free(m_pData);
}

// Section names leave no bytes in the block, and the answer is false each time, so a caller cannot
// use it to detect a stream error.
bool MemorySerializer::BeginSection(const char*)
{
    return false;
}

bool MemorySerializer::EndSection()
{
    return false;
}

void MemorySerializer::SetBuffer(const void* bytes, int32_t length)
{
    // The old block goes first, so a failed allocation leaves an empty stream rather than the
    // former contents.
    std::free(m_pData);
    m_pData = nullptr;
    m_iSize = 0;
    m_iCapacity = 0;
    if (!bytes || length <= 0)
        return;
    m_pData = static_cast<uint8_t*>(std::malloc(size_t(length)));
    if (!m_pData)
        return;
    std::memcpy(m_pData, bytes, size_t(length));
    m_iSize = length;
    m_iCapacity = length;
}

bool MemorySerializer::Seek(int32_t position)
{
    // A position equal to the size is allowed: it is the end of the stream, where the next Append
    // extends the block.
    if (position < 0 || position > m_iSize)
        return false;
    m_iPosition = position;
    return true;
}

uint8_t* MemorySerializer::CurrentPointer() const
{
    return m_pData ? m_pData + m_iPosition : nullptr;
}

// Raises the size by exactly n and leaves the new bytes uninitialised for the caller to fill. With
// size 60 and capacity 64, n = 10 needs 70, so the capacity becomes 128 and the size 70.
bool MemorySerializer::Grow(int32_t n)
{
    // The sum is taken in 64 bits because two int32 values could overflow before the comparison.
    if (n <= 0 || int64_t(m_iSize) + n > INT32_MAX)
        return false;
    const int64_t need = int64_t(m_iSize) + n;
    if (need > m_iCapacity)
    {
        int64_t room = m_iCapacity < 64 ? 64 : int64_t(m_iCapacity) * 2;
        if (room < need)
            room = need;
        if (room > INT32_MAX)
            room = INT32_MAX;
        // realloc lets a large block grow in place (or be remapped) instead of copied page by page.
        uint8_t* block = static_cast<uint8_t*>(std::realloc(m_pData, size_t(room)));
        // A failed realloc leaves the old block allocated, so the pointer, size and capacity still
        // describe it.
        if (!block)
            return false;
        m_pData = block;
        m_iCapacity = int32_t(room);
    }
    m_iSize = int32_t(need);
    return true;
}

bool MemorySerializer::Append(const void* bytes, int32_t n)
{
    if (!bytes || n <= 0)
        return false;
    // A position moved back by a reader of the same stream would overwrite; only what lies past the
    // end needs room.
    const int64_t need = int64_t(m_iPosition) + n - m_iSize;
    // With size 10, position 8 and n = 4, need is 2: two bytes are overwritten, two are added, and
    // size and position both end at 12.
    if (need > 0 && !Grow(int32_t(need)))
        return false;
    std::memcpy(m_pData + m_iPosition, bytes, size_t(n));
    m_iPosition += n;
    return true;
}

bool MemorySerializer::Extract(void* destination, int32_t n)
{
    if (!destination || n <= 0 || !m_pData)
        return false;
    // A read is all or nothing: with 3 bytes left, a request for 4 copies nothing and leaves the
    // position alone.
    if (int64_t(m_iPosition) + n > m_iSize)
        return false;
    std::memcpy(destination, m_pData + m_iPosition, size_t(n));
    m_iPosition += n;
    return true;
}

bool MemorySerializer::Skip(int32_t n)
{
    // Unlike Extract, a count of 0 is accepted here; going backwards takes Seek.
    if (!m_pData || n < 0 || int64_t(m_iPosition) + n > m_iSize)
        return false;
    m_iPosition += n;
    return true;
}

bool MemorySerializer::WriteInt32(const int32_t* value) { return value && WriteUInt32(reinterpret_cast<const uint32_t*>(value)); }
bool MemorySerializer::WriteUInt32(const uint32_t* value)
{
    if (!value)
        return false;
    uint8_t bytes[4];
    le_WriteU32(bytes, *value);
    return Append(bytes, 4);
}
bool MemorySerializer::WriteInt16(const int16_t* value) { return value && WriteUInt16(reinterpret_cast<const uint16_t*>(value)); }
bool MemorySerializer::WriteUInt16(const uint16_t* value)
{
    if (!value)
        return false;
    uint8_t bytes[2];
    le_WriteU16(bytes, *value);
    return Append(bytes, 2);
}
bool MemorySerializer::WriteByte(const uint8_t* value) { return value && Append(value, 1); }

int32_t MemorySerializer::WriteBytes(const void* data, int32_t count)
{
    return Append(data, count) ? count : 0;
}

bool MemorySerializer::WriteFloat(const float* value)
{
    if (!value)
        return false;
    // The bit pattern is copied, not converted, so the value returns exactly: 1.0f is 0x3F800000
    // and is stored as 00 00 80 3F.
    uint32_t bits;
    std::memcpy(&bits, value, sizeof bits);
    return WriteUInt32(&bits);
}

// Stores a 32-bit length and then the characters without a terminator: "abc" takes 7 bytes. A null
// text is stored like an empty one, as length 0.
bool MemorySerializer::WriteString(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    if (length > size_t(INT32_MAX))
        return false;
    const int32_t n = int32_t(length);
    if (!WriteInt32(&n))
        return false;
    // Length 0 must stop here, because Append refuses an empty write and would turn an empty
    // string into a failure.
    return n == 0 || WriteBytes(text, n) == n;
}

bool MemorySerializer::ReadInt32(int32_t* value) { return value && ReadUInt32(reinterpret_cast<uint32_t*>(value)); }
bool MemorySerializer::ReadUInt32(uint32_t* value)
{
    uint8_t bytes[4];
    if (!value || !Extract(bytes, 4))
        return false;
    *value = le_ReadU32(bytes);
    return true;
}
bool MemorySerializer::ReadInt16(int16_t* value) { return value && ReadUInt16(reinterpret_cast<uint16_t*>(value)); }
bool MemorySerializer::ReadUInt16(uint16_t* value)
{
    uint8_t bytes[2];
    if (!value || !Extract(bytes, 2))
        return false;
    *value = le_ReadU16(bytes);
    return true;
}
bool MemorySerializer::ReadByte(uint8_t* value) { return Extract(value, 1); }

bool MemorySerializer::ReadBytes(void* destination, int32_t count)
{
    return Extract(destination, count);
}

bool MemorySerializer::ReadFloat(float* value)
{
    uint32_t bits;
    if (!value || !ReadUInt32(&bits))
        return false;
    std::memcpy(value, &bits, sizeof bits);
    return true;
}

bool MemorySerializer::ReadString(char* buffer, int32_t bufferSize)
{
    if (!buffer || bufferSize <= 0)
        return false;
    const int32_t start = m_iPosition;
    int32_t n = 0;
    if (!ReadInt32(&n))
        return false;
    // A length that does not fit the caller's buffer (with its terminator), or that the stream does
    // not hold, is refused whole.
    if (n < 0 || n >= bufferSize || int64_t(m_iPosition) + n > m_iSize)
    {
        // Steps back over the length already read, so the same string can be tried again with a
        // larger buffer.
        m_iPosition = start;
        return false;
    }
    if (n > 0 && !Extract(buffer, n))
    {
        m_iPosition = start;
        return false;
    }
    buffer[n] = '\0';
    return true;
}
