// Body deformation of a hierarchy: the set-up that reads the head of the damage description, the
// limit box the dents stop at, the undamaged vertices of every deformable mesh and the bend shapes.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/MeshRecord.h"
#include "library/scene/THierarchy.h"

namespace
{
// The box a body without a collision shape is given.
constexpr Vec3 DEFAULT_BOX_MIN{-0.9f, -0.2f, -2.3f};
constexpr Vec3 DEFAULT_BOX_MAX{0.9f, 1.0f, 1.7f};
// Each limit fraction moves its face of the box in by this much of the box's size per unit.
constexpr float LIMIT_DEPTH = 0.25f;

const char* const kNoBendShapes = "None";

// One real of the description's head; integers are taken as reals.
float ReadHeadReal(TLex& lex, const char* name, const char* what, int32_t index)
{
    if (lex.TokenType() != TLEX_REAL && lex.TokenType() != TLEX_INTEGER)
        dbg_ThrowError("Error in damage description %s\n %s %d is not a number (line %d)", name, what, index + 1,
                       lex.Line());
    const float v = lex.TokenType() == TLEX_REAL ? float(lex.GetReal()) : float(lex.GetInt());
    if (!std::isfinite(v))
        dbg_ThrowError("Error in damage description %s\n %s %d is not finite (line %d)", name, what, index + 1,
                       lex.Line());
    return v;
}

// Calls fn(position pointer) for every vertex position of a record, in storage order.
template <typename Fn>
void ForEachPosition(TMeshRecord* mesh, Fn fn)
{
    uint8_t* data = static_cast<uint8_t*>(mesh->Data());
    switch (mesh->Type())
    {
    case MESH_POLYGONLIST:
    {
        uint8_t* p = data;
        for (uint32_t k = 0; k < mesh->Count(); ++k)
        {
            const uint32_t n = mem_LoadU32(p);
            uint8_t* positions = p + 16;
            for (uint32_t i = 0; i < n; ++i)
                fn(positions + size_t(i) * 12);
            p = positions + size_t(n) * 36;
        }
        break;
    }
    case MESH_INDEXEDCORNERS:
    case MESH_INDEXEDCOLOURED:
    case MESH_INDEXEDLIT:
    {
        const size_t stride = mesh->Type() == MESH_INDEXEDCORNERS ? 12 : mesh->Type() == MESH_INDEXEDLIT ? 36 : 24;
        const uint32_t count = mem_LoadU32(data);
        for (uint32_t v = 0; v < count; ++v)
            fn(data + 4 + size_t(v) * stride);
        break;
    }
    default:
        break;
    }
}
}  // namespace

int32_t THierarchy::GetMeshVertexCount(const TMeshRecord* mesh)
{
    if (!mesh)
        return 0;
    int32_t count = 0;
    ForEachPosition(const_cast<TMeshRecord*>(mesh), [&count](uint8_t*) { ++count; });
    return count;
}

void THierarchy::SetupDeformation(const char* damageDescription, int32_t rootNode)
{
    const char* name = damageDescription ? damageDescription : "";
    if (rootNode < 0 || rootNode >= m_iNodeCount)
        dbg_ThrowError("Error in hierarchy %s\n deformation root node %d is not one of its %d nodes", m_Name.c_str(),
                       rootNode, m_iNodeCount);
    m_RootNode = rootNode;
    THierarchyNode::LinkChildren(GetNode(0));

    // The head: the bend shapes' asset, six limit fractions, five bend reals. The clause sets after
    // it belong to the car's damage model.
    const TBuffer text = GetAsset(name);
    TLex lex(text);
    if (lex.TokenType() != TLEX_STRING)
        dbg_ThrowError("Error in damage description %s\n the bend shape asset (a quoted name or \"None\") is missing",
                       name);
    const TString bendShapes = lex.GetString();
    float fractions[6];
    for (int32_t i = 0; i < 6; ++i)
        fractions[i] = ReadHeadReal(lex, name, "limit box fraction", i);
    for (int32_t i = 0; i < 5; ++i)
        m_BendReals[i] = ReadHeadReal(lex, name, "bend value", i);

    THierarchyDynamics* dynamics = hie_GetDynamics();
    TRigidBody* body = GetBody(m_RootNode);
    Vec3 centre;
    Vec3 half;
    if (body && dynamics && dynamics->GetBodyBox(body, &centre, &half))
    {
        m_BodyBoxMin = centre - half;
        m_BodyBoxMax = centre + half;
    }
    else
    {
        m_BodyBoxMin = DEFAULT_BOX_MIN;
        m_BodyBoxMax = DEFAULT_BOX_MAX;
    }
    const Vec3 e = m_BodyBoxMax - m_BodyBoxMin;
    const Vec3 limitMin = m_BodyBoxMin + Vec3{e.x * fractions[0], e.y * fractions[1], e.z * fractions[2]} * LIMIT_DEPTH;
    const Vec3 limitMax = m_BodyBoxMax - Vec3{e.x * fractions[3], e.y * fractions[4], e.z * fractions[5]} * LIMIT_DEPTH;
    // A huge fraction overflows its limit; an infinite limit would push dented vertices to infinity.
    for (const float v : {limitMin.x, limitMin.y, limitMin.z, limitMax.x, limitMax.y, limitMax.z})
        if (!std::isfinite(v))
            dbg_ThrowError("Error in damage description %s\n a limit box fraction is too large for the body box", name);
    m_LimitMin = limitMin;
    m_LimitMax = limitMax;

    KeepOriginalVertices(GetNode(0), false);

    m_pKeptShape = nullptr;
    for (TCollisionShape*& shape : m_pBendShapes)
    {
        if (shape && dynamics)
            dynamics->DestroyShape(shape);
        shape = nullptr;
    }
    if (body && dynamics && std::strcmp(bendShapes.c_str(), kNoBendShapes) != 0)
    {
        m_pBendShapes[0] = dynamics->LoadShape(bendShapes.c_str());
        if (m_pBendShapes[0])
            m_pBendShapes[1] = dynamics->CopyShape(*m_pBendShapes[0]);
    }
}

void THierarchy::KeepOriginalVertices(THierarchyNode* node, bool excluded)
{
    if (!node)
        return;
    if (node->m_uKind == HNODE_TRANSFORM && node->m_uSubtype == HSUB_HIDDEN)
        excluded = true;
    if (node->m_uKind == HNODE_MESH && !excluded && node->m_iIndex >= 0 && node->m_iIndex < m_iMeshCount &&
        m_pOriginalVertices && !m_pOriginalVertices[node->m_iIndex] && m_ppMeshes[node->m_iIndex])
    {
        TMeshRecord* mesh = m_ppMeshes[node->m_iIndex];
        if (mesh->Type() != MESH_INDEXEDCORNERS)
        {
            dbg_MessageBox("Tried to use a non-deformable mesh as a deformable one!", "ERROR", 0);
            dbg_Trace("ERROR: Tried to use a non-deformable mesh as a deformable one!");
        }
        const int32_t count = GetMeshVertexCount(mesh);
        Vec3* original = static_cast<Vec3*>(std::malloc(sizeof(Vec3) * size_t(count > 0 ? count : 1)));
        if (!original)
            dbg_OutOfMemory(long(sizeof(Vec3) * size_t(count)));
        Vec3* at = original;
        ForEachPosition(mesh, [&at](uint8_t* p) { *at++ = vec3_Load(p); });
        m_pOriginalVertices[node->m_iIndex] = original;
    }
    for (THierarchyNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
        KeepOriginalVertices(child, excluded);
}
