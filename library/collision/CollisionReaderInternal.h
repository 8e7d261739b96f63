#pragma once
// Bounded reading of the collision layer's binary blocks (shape blocks, body blocks, mesh assets):
// every read is checked against the bytes left, and a short or damaged block goes to the reader's
// refusal, which names the asset and does not return.
#include <cstdint>
#include <cstring>

struct TCollisionReader
{
    const uint8_t* data;
    int64_t size;
    int64_t at;
    const char* name;
    // Raises; never returns.
    void (*refuse)(const char* name, const char* why);

    void Need(int64_t bytes, const char* why) const
    {
        if (bytes < 0 || bytes > size - at)
            refuse(name, why);
    }
    int32_t Int(const char* why)
    {
        Need(4, why);
        int32_t v;
        std::memcpy(&v, data + at, 4);
        at += 4;
        return v;
    }
    // A count that is not negative and whose items of itemBytes each fit in what is left.
    int32_t Count(int64_t itemBytes, const char* why)
    {
        const int32_t n = Int(why);
        if (n < 0)
            refuse(name, why);
        Need(int64_t(n) * itemBytes, why);
        return n;
    }
    // Bytes the caller has already checked with Need or Count.
    void Copy(void* out, int64_t bytes)
    {
        if (bytes > 0)
            std::memcpy(out, data + at, size_t(bytes));
        at += bytes;
    }
};
