#pragma once
// What the body damage's source files share: vertex positions and face normals of mesh records, the
// damage record of a transform, the search for a bit's body and general matrix inverses.
#include <cstdint>
#include <cstring>

#include "library/foundation/ByteOrder.h"
#include "library/math/MathTypes.h"
#include "library/render/MeshRecord.h"
#include "library/scene/THierarchy.h"

struct THierarchyDamageRecord
{
    float softness;
    int32_t kind;
    float detachThreshold;
};

inline bool hie_IsDamageNode(const THierarchyNode* node)
{
    return node && node->m_uKind == HNODE_TRANSFORM &&
           (node->m_uSubtype == HSUB_FOLLOWBODY || node->m_uSubtype == HSUB_TEXTUREPAIR);
}

// The record of a damage node; every other transform never dents and never breaks loose.
inline THierarchyDamageRecord hie_GetDamageRecord(const THierarchyNode* node)
{
    if (!hie_IsDamageNode(node))
        return THierarchyDamageRecord{0.0f, 0, 1.0e26f};
    return THierarchyDamageRecord{node->GetFieldFloat(HDAMAGE_SOFTNESS), node->GetFieldInt(HDAMAGE_KIND),
                                  node->GetFieldFloat(HDAMAGE_DETACH)};
}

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

// Each face normal again from its corners: (v[b] - v[a]) x (v[c] - v[a]). Only the two record types
// that store face normals have any.
void hie_RecomputeFaceNormals(TMeshRecord* mesh);
// The normal of the first face as stored (zero when the record has none).
Vec3 hie_FirstFaceNormal(const TMeshRecord* mesh);

// out = the inverse of any invertible m (rotation, scale and shear alike); false when m is singular.
bool hie_InvertMatrix(const Mat34& m, Mat34* out);

// The body node a bit's body is found at: from the bit node, along the following siblings when it has
// one (the first body there), else down to its first child, and so on. Null when there is none.
THierarchyNode* hie_FindCollisionNode(THierarchyNode* bit);
// The rigid body of a collision node; null without one.
TRigidBody* hie_NodeBody(THierarchy& h, const THierarchyNode* node);

// Whether the transform or a transform above it is a door or bonnet pivot (subtype 4).
bool hie_UnderPivot(const THierarchyNode* transform);

// Breaks the bit of the damage node loose (the parent-held detached word 0 to 1) and hangs it from the
// car body, as an impact does; acc is the world matrix of the bit's children. headerAt is the change
// record's header to flag (negative: none). True when it broke loose.
bool hie_BreakBitLoose(THierarchy& h, THierarchyNode* bit, const Mat34& acc, const Vec3& impactPoint,
                       int32_t headerAt);
// Puts a loose bit back as the repair does. flag: record the re-attach in the header at headerAt and
// tell a network game. True when it was re-attached.
bool hie_ReattachBit(THierarchy& h, THierarchyNode* bit, int32_t meshNode, int32_t headerAt, bool tell);
// Adds flags to a change-record header (nothing for a negative one).
void hie_FlagHeader(int32_t headerAt, uint32_t flags);
// The module's accumulated matrix (that of the last walk or node matrix query).
Mat34& hie_AccumulatedMatrix();
// The matrix a transform adds to the walk's accumulated matrix: a pivot turned by its angle first;
// false for a pass-through transform (subtype 1), which adds nothing.
bool hie_TransformMatrix(const THierarchy& h, const THierarchyNode* node, Mat34* out);
