#pragma once
// The vertex positions of a mesh record, whatever its type: read and written in place, in storage
// order, for the body damage and for tools that look at what it did.
#include <cstdint>

#include "library/foundation/ByteOrder.h"
#include "library/math/MathTypes.h"
#include "library/render/MeshRecord.h"

// A vertex position of a record, float by float: copying the three floats in one block goes through
// the stack on some compilers, and the loads that follow wait for it.
inline Vec3 hie_LoadVec3(const uint8_t* p)
{
    return Vec3{mem_LoadF32(p), mem_LoadF32(p + 4), mem_LoadF32(p + 8)};
}

inline void hie_StoreVec3(uint8_t* p, const Vec3& v)
{
    mem_StoreF32(p, v.x);
    mem_StoreF32(p + 4, v.y);
    mem_StoreF32(p + 8, v.z);
}

// Calls fn(position pointer, vertex index) for every vertex position of a record, in storage order.
template <typename Fn>
void hie_ForEachPosition(TMeshRecord* mesh, Fn fn)
{
    uint8_t* data = static_cast<uint8_t*>(mesh->Data());
    switch (mesh->Type())
    {
    case MESH_POLYGONLIST:
    {
        uint8_t* p = data;
        int32_t index = 0;
        for (uint32_t k = 0; k < mesh->Count(); ++k)
        {
            const uint32_t n = mem_LoadU32(p);
            uint8_t* positions = p + 16;
            for (uint32_t i = 0; i < n; ++i)
                fn(positions + size_t(i) * 12, index++);
            p = positions + size_t(n) * 36;
        }
        break;
    }
    case MESH_INDEXEDCORNERS:
    case MESH_INDEXEDCOLOURED:
    case MESH_INDEXEDLIT:
    {
        const size_t stride = mesh->Type() == MESH_INDEXEDCORNERS ? 12 : mesh->Type() == MESH_INDEXEDLIT ? 36 : 24;
        const int32_t count = int32_t(mem_LoadU32(data));
        uint8_t* p = data + 4;
        for (int32_t v = 0; v < count; ++v, p += stride)
            fn(p, v);
        break;
    }
    default:
        break;
    }
}
