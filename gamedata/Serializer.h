#pragma once
// One stream interface for both directions, so that a record's routine serves reading and writing:
// it asks IsReading and calls the matching operation for each field in the same order. Fields are
// stored back to back, little-endian; section names are not stored.
#include <cstddef>
#include <cstdint>

class Serializer
{
public:
    enum Mode : int32_t
    {
        MODE_NONE = 0,
        MODE_READ = 1,
        MODE_WRITE = 2
    };

    virtual ~Serializer() = default;
    virtual bool BeginSection(const char* name) = 0;
    virtual bool EndSection() = 0;
    virtual bool WriteInt32(const int32_t* value) = 0;
    virtual bool WriteUInt32(const uint32_t* value) = 0;
    virtual bool WriteInt16(const int16_t* value) = 0;
    virtual bool WriteUInt16(const uint16_t* value) = 0;
    // The count written, or 0.
    virtual int32_t WriteBytes(const void* data, int32_t count) = 0;
    virtual bool WriteString(const char* text) = 0;
    virtual bool WriteFloat(const float* value) = 0;
    virtual bool WriteByte(const uint8_t* value) = 0;
    virtual bool ReadInt32(int32_t* value) = 0;
    virtual bool ReadUInt32(uint32_t* value) = 0;
    virtual bool ReadInt16(int16_t* value) = 0;
    virtual bool ReadUInt16(uint16_t* value) = 0;
    virtual bool ReadBytes(void* destination, int32_t count) = 0;
    // bufferSize counts the terminator: a string of bufferSize characters or more is refused, and
    // the buffer and the position are left as they were.
    virtual bool ReadString(char* buffer, int32_t bufferSize) = 0;
    virtual bool ReadFloat(float* value) = 0;
    virtual bool ReadByte(uint8_t* value) = 0;
    virtual bool Skip(int32_t count) = 0;

    bool IsReading() const { return m_iMode == MODE_READ; }
    int32_t GetMode() const { return m_iMode; }

protected:
    explicit Serializer(int32_t mode = MODE_NONE) : m_iMode(mode) {}
    int32_t m_iMode;
};

// The one concrete stream: a byte block whose size grows by exactly what each write adds; the room
// behind it doubles, so that a long run of small writes copies the block only a few times.
class MemorySerializer : public Serializer
{
public:
    explicit MemorySerializer(int32_t mode);
    ~MemorySerializer() override;
    MemorySerializer(const MemorySerializer&) = delete;
    MemorySerializer& operator=(const MemorySerializer&) = delete;

    bool BeginSection(const char* name) override;
    bool EndSection() override;
    bool WriteInt32(const int32_t* value) override;
    bool WriteUInt32(const uint32_t* value) override;
    bool WriteInt16(const int16_t* value) override;
    bool WriteUInt16(const uint16_t* value) override;
    int32_t WriteBytes(const void* data, int32_t count) override;
    bool WriteString(const char* text) override;
    bool WriteFloat(const float* value) override;
    bool WriteByte(const uint8_t* value) override;
    bool ReadInt32(int32_t* value) override;
    bool ReadUInt32(uint32_t* value) override;
    bool ReadInt16(int16_t* value) override;
    bool ReadUInt16(uint16_t* value) override;
    bool ReadBytes(void* destination, int32_t count) override;
    bool ReadString(char* buffer, int32_t bufferSize) override;
    bool ReadFloat(float* value) override;
    bool ReadByte(uint8_t* value) override;
    bool Skip(int32_t count) override;

    // Replaces the block with a copy of the bytes; the position stays. No bytes or length 0 leaves
    // the stream empty.
    void SetBuffer(const void* bytes, int32_t length);
    // Moves the position within the block (a second pass over the same bytes); false outside it.
    bool Seek(int32_t position);
    // The address at the position; null without data.
    uint8_t* CurrentPointer() const;
    bool Append(const void* bytes, int32_t n);
    bool Extract(void* destination, int32_t n);
    bool Grow(int32_t n);

    const uint8_t* GetData() const { return m_pData; }
    int32_t GetSize() const { return m_iSize; }
    int32_t GetPosition() const { return m_iPosition; }

private:
    uint8_t* m_pData = nullptr;
    int32_t m_iSize = 0;
    int32_t m_iCapacity = 0;
    int32_t m_iPosition = 0;
};
