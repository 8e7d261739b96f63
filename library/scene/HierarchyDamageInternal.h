#pragma once
// What the body damage's source files share: vertex positions and face normals of mesh records, the
// damage record of a transform, the search for a bit's body and general matrix inverses.
#include <cstdint>
#include <cstring>

#include "library/foundation/ByteOrder.h"
#include "library/math/MathTypes.h"
#include "library/render/MeshRecord.h"
#include "library/scene/MeshPositions.h"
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
