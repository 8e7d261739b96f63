#pragma once
// Reading and writing 16- and 32-bit fields byte by byte. Files, archives and messages are
// little-endian whatever the host (le_); records the program builds in memory keep the host's
// order but may sit at any byte address (mem_). Either way nothing needs to be aligned.
#include <cstdint>
#include <cstring>
#include <vector>

inline uint16_t le_ReadU16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t le_ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline int32_t le_ReadI32(const uint8_t* p)
{
    return int32_t(le_ReadU32(p));
}

inline float le_ReadF32(const uint8_t* p)
{
    const uint32_t bits = le_ReadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline void le_WriteU16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void le_WriteU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Appending forms, for files put together in a byte vector.
inline void le_PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void le_PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

inline void le_PutI32(std::vector<uint8_t>& out, int32_t v)
{
    le_PutU32(out, uint32_t(v));
}

inline void le_PutF32(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    le_PutU32(out, bits);
}

inline uint32_t mem_LoadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void mem_StoreU32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

inline float mem_LoadF32(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void mem_StoreF32(uint8_t* p, float v)
{
    std::memcpy(p, &v, sizeof v);
}
