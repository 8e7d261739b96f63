// Body deformation of a hierarchy: the set-up that reads the head of the damage description, the
// limit box the dents stop at, the undamaged vertices of every deformable mesh and the bend shapes;
// and the mesh and matrix helpers the impact, the repair, the bends and the splits share.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/MeshRecord.h"
#include "library/scene/HierarchyDamageInternal.h"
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

// Damage records are game data: a softness that is not a finite number of 0 or more, or a kind the
// impact does not know, is a broken installation.
void CheckDamageRecords(const THierarchy& h, const THierarchyNode* node)
{
    // Nothing under a hidden transform is checked, because the impact and repair walks turn back
    // at the same place and never use those records.
    if (node->m_uKind == HNODE_TRANSFORM && node->m_uSubtype == HSUB_HIDDEN)
        return;
    if (hie_IsDamageNode(node))
    {
        const THierarchyDamageRecord r = hie_GetDamageRecord(node);
        const int32_t n = int32_t(node - h.m_pNodes);
        const char* animator = h.m_pMatrixNames ? h.m_pMatrixNames[node->m_iIndex].c_str() : "";
        // A NaN compares false with 0, so the sign test alone would let it through; the finite
        // test has to stand beside it.
        if (!std::isfinite(r.softness) || r.softness < 0.0f)
            dbg_ThrowError("Error in hierarchy %s\n damage node %d (\"%s\"): the softness %g is not a finite number "
                           "of 0 or more",
                           h.m_Name.c_str(), n, animator, double(r.softness));
        if (r.kind < 0 || r.kind > 4)
            dbg_ThrowError("Error in hierarchy %s\n damage node %d (\"%s\"): the kind %d is not one of 0 to 4",
                           h.m_Name.c_str(), n, animator, r.kind);
    }
    for (const THierarchyNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
        CheckDamageRecords(h, child);
}
}  // namespace

// Counts by walking the positions, so the result matches the index that hie_ForEachPosition hands
// out, which is also the index of the kept vertices and of the change record's entries.
int32_t THierarchy::GetMeshVertexCount(const TMeshRecord* mesh)
{
    if (!mesh)
        return 0;
    int32_t count = 0;
    hie_ForEachPosition(const_cast<TMeshRecord*>(mesh), [&count](uint8_t*, int32_t) { ++count; });
    return count;
}

void THierarchy::SetupDeformation(const char* damageDescription, int32_t rootNode)
{
    const char* name = damageDescription ? damageDescription : "";
    if (rootNode < 0 || rootNode >= m_iNodeCount)
        dbg_ThrowError("Error in hierarchy %s\n deformation root node %d is not one of its %d nodes", m_Name.c_str(),
                       rootNode, m_iNodeCount);
    // The checks and KeepOriginalVertices follow first-child and sibling links, so the tree is
    // linked from its top before either walk starts.
    THierarchyNode::LinkChildren(GetNode(0));
    CheckDamageRecords(*this, GetNode(rootNode));
    m_RootNode = rootNode;

    // The head: the bend shapes' asset, six limit fractions, five bend reals. The clause sets after
    // it belong to the car's damage model.
    const TBuffer text = GetAsset(name);
    TLex lex(text);
    if (lex.TokenType() != TLEX_STRING)
        dbg_ThrowError("Error in damage description %s\n the bend shape asset (a quoted name or \"None\") is missing",
                       name);
    const TString bendShapes = lex.GetString();
    float fractions[6];
    // The first three fractions move the low x, y and z faces, the last three the high ones.
    for (int32_t i = 0; i < 6; ++i)
        fractions[i] = ReadHeadReal(lex, name, "limit box fraction", i);
    // DecideBendAndSplit reads value 1 as the rear and value 2 as the front bound in z.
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
    // With the default box, 1.8 wide in x, a fraction of 1 moves the low face from -0.9 to -0.45.
    // A fraction of 0 leaves the face on the box, and 2 on both sides makes the two limits meet in
    // the middle.
    const Vec3 limitMin = m_BodyBoxMin + Vec3{e.x * fractions[0], e.y * fractions[1], e.z * fractions[2]} * LIMIT_DEPTH;
    const Vec3 limitMax = m_BodyBoxMax - Vec3{e.x * fractions[3], e.y * fractions[4], e.z * fractions[5]} * LIMIT_DEPTH;
    // A huge fraction overflows its limit; an infinite limit would push dented vertices to infinity.
    for (const float v : {limitMin.x, limitMin.y, limitMin.z, limitMax.x, limitMax.y, limitMax.z})
        if (!std::isfinite(v))
            dbg_ThrowError("Error in damage description %s\n a limit box fraction is too large for the body box", name);
    // The limits are stored after the finite check, so a refused description does not replace the
    // earlier ones.
    m_LimitMin = limitMin;
    m_LimitMax = limitMax;
    m_bCanBend = 1;
    m_bCanSplit = 1;

    // This starts at node 0 rather than at the root node, so meshes outside the deformed part get
    // their copies too.
    KeepOriginalVertices(GetNode(0), false);

    m_pKeptShape = nullptr;
    for (TCollisionShape*& shape : m_pBendShapes)
    {
        // A repeated set-up gives up the earlier shapes before loading new ones. The slots end up
        // null, so "None" or a hierarchy without a body leaves no bend shape behind.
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

// Excluded is passed by value: a hidden transform shuts out its whole subtree but not its
// siblings. A mesh that already has a copy is passed over, so a second set-up, or a second node
// with the same mesh, cannot replace undamaged positions with dented ones.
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
        // Room for at least one vertex is asked for, since malloc(0) may return null and would be
        // taken for lack of memory. A non-null array is also what marks the mesh as deformable for
        // the impact and the repair.
        Vec3* original = static_cast<Vec3*>(std::malloc(sizeof(Vec3) * size_t(count > 0 ? count : 1)));
        if (!original)
            dbg_OutOfMemory(long(sizeof(Vec3) * size_t(count)));
        Vec3* at = original;
        // The copy is in visiting order, so original[i] belongs to vertex i of any later walk over
        // the same mesh.
        hie_ForEachPosition(mesh, [&at](uint8_t* p, int32_t) { *at++ = hie_LoadVec3(p); });
        m_pOriginalVertices[node->m_iIndex] = original;
    }
    for (THierarchyNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
        KeepOriginalVertices(child, excluded);
}

// ---------------------------------------------------------------------------------------------------
// Shared by the impact, the repair, the bends and the splits

void hie_RecomputeFaceNormals(TMeshRecord* mesh)
{
    uint8_t* data = static_cast<uint8_t*>(mesh->Data());
    if (mesh->Type() == MESH_INDEXEDCORNERS)
    {
        const uint32_t vertexCount = mem_LoadU32(data);
        const uint8_t* positions = data + 4;
        // The data is a 4-byte vertex count, 12 bytes per position, then 96 bytes per triangle
        // with the normal at 0 and the corner indices at 12, 16 and 20. With 8 vertices the
        // triangles start at byte 100.
        uint8_t* tri = data + 4 + size_t(vertexCount) * 12;
        // The loader keeps every index below the vertex count.
        for (uint32_t t = 0; t < mesh->Count(); ++t, tri += 96)
        {
            const Vec3 a = hie_LoadVec3(positions + size_t(mem_LoadU32(tri + 12)) * 12);
            const Vec3 b = hie_LoadVec3(positions + size_t(mem_LoadU32(tri + 16)) * 12);
            const Vec3 c = hie_LoadVec3(positions + size_t(mem_LoadU32(tri + 20)) * 12);
            hie_StoreVec3(tri, CrossProduct(b - a, c - a));
        }
    }
    else if (mesh->Type() == MESH_POLYGONLIST)
    {
        uint8_t* p = data;
        for (uint32_t k = 0; k < mesh->Count(); ++k)
        {
            const uint32_t n = mem_LoadU32(p);
            if (n >= 3)
            {
                const Vec3 a = hie_LoadVec3(p + 16);
                hie_StoreVec3(p + 4, CrossProduct(hie_LoadVec3(p + 28) - a, hie_LoadVec3(p + 40) - a));
            }
            // The step is taken for polygons of fewer than three corners as well, or the next one
            // would be read from the wrong place. A triangle takes 16 + 3 * 36 = 124 bytes.
            p += 16 + size_t(n) * 36;
        }
    }
}

// Returns the stored normal at whatever length it has, and a zero vector for a mesh without faces,
// so the caller needs a fallback direction.
Vec3 hie_FirstFaceNormal(const TMeshRecord* mesh)
{
    const uint8_t* data = static_cast<const uint8_t*>(mesh->Data());
    if (mesh->Type() == MESH_INDEXEDCORNERS && mesh->Count() > 0)
        return hie_LoadVec3(data + 4 + size_t(mem_LoadU32(data)) * 12);
    if (mesh->Type() == MESH_POLYGONLIST && mesh->Count() > 0)
        return hie_LoadVec3(data + 4);
    return Vec3{0.0f, 0.0f, 0.0f};
}

// Divides the cofactors by the determinant. The result is built in a local and stored last, so out
// may be m itself, and a false return leaves out untouched.
bool hie_InvertMatrix(const Mat34& m, Mat34* out)
{
    const float(&r)[3][3] = m.rot.m;
    const float c00 = r[1][1] * r[2][2] - r[1][2] * r[2][1];
    const float c01 = r[1][2] * r[2][0] - r[1][0] * r[2][2];
    const float c02 = r[1][0] * r[2][1] - r[1][1] * r[2][0];
    const float det = r[0][0] * c00 + r[0][1] * c01 + r[0][2] * c02;
    // The comparison is negated so that a NaN determinant fails too. The bound is low enough for
    // small scales: a uniform 0.001 gives 1e-9 and passes.
    if (!(std::fabs(det) > 1e-30f) || !std::isfinite(det))
        return false;
    const float k = 1.0f / det;
    Mat34 inv;
    inv.rot.m[0][0] = c00 * k;
    inv.rot.m[1][0] = c01 * k;
    inv.rot.m[2][0] = c02 * k;
    inv.rot.m[0][1] = (r[0][2] * r[2][1] - r[0][1] * r[2][2]) * k;
    inv.rot.m[1][1] = (r[0][0] * r[2][2] - r[0][2] * r[2][0]) * k;
    inv.rot.m[2][1] = (r[0][1] * r[2][0] - r[0][0] * r[2][1]) * k;
    inv.rot.m[0][2] = (r[0][1] * r[1][2] - r[0][2] * r[1][1]) * k;
    inv.rot.m[1][2] = (r[0][2] * r[1][0] - r[0][0] * r[1][2]) * k;
    inv.rot.m[2][2] = (r[0][0] * r[1][1] - r[0][1] * r[1][0]) * k;
    // p = (p' - t) R^-1.
    Vec3 t;
    m.pos.Rotate(&t, inv.rot);
    inv.pos = -t;
    *out = inv;
    return true;
}

// Walks down first children until a level has siblings, then searches along that level and goes no
// deeper. The bit's own level counts as the first. Null means that no body was found.
THierarchyNode* hie_FindCollisionNode(THierarchyNode* bit)
{
    THierarchyNode* found = bit;
    while (found && found->m_uKind != HNODE_BODY)
    {
        if (found->m_pNextSibling)
        {
            THierarchyNode* s = found->m_pNextSibling;
            while (s && s->m_uKind != HNODE_BODY)
                s = s->m_pNextSibling;
            return s;
        }
        found = found->m_pFirstChild;
    }
    return found;
}

TRigidBody* hie_NodeBody(THierarchy& h, const THierarchyNode* node)
{
    if (!node || node->m_iIndex < 0 || node->m_iIndex >= h.m_iBodyCount || !h.m_ppBodies)
        return nullptr;
    return h.m_ppBodies[node->m_iIndex];
}

// The transform itself counts, not just those above it.
bool hie_UnderPivot(const THierarchyNode* transform)
{
    for (const THierarchyNode* n = transform; n; n = n->m_pParent)
        if (n->m_uKind == HNODE_TRANSFORM && n->m_uSubtype == HSUB_TURNED)
            return true;
    return false;
}

// False tells the caller to add nothing for this node. A body owner's slot holds the matrix
// hie_BreakBitLoose put there for a loose bit, which must not be multiplied into the chain.
bool hie_TransformMatrix(const THierarchy& h, const THierarchyNode* node, Mat34* out)
{
    if (node->m_uSubtype == HSUB_BODYOWNER)
        return false;
    *out = h.m_pMatrices[node->m_iIndex];
    if (node->m_uSubtype == HSUB_TURNED)
    {
        Mat34 turn;
        turn.SetIdentity();
        const float angle = node->GetFieldFloat(HPIVOT_ANGLE) * HIERARCHY_DEGREES;
        switch (node->GetFieldInt(HPIVOT_AXIS))
        {
        case 0:
            turn.RotateX(angle);
            break;
        case 1:
            turn.RotateY(angle);
            break;
        case 2:
            turn.RotateZ(angle);
            break;
        default:
            break;
        }
        // With row vectors the left factor acts first, so the part turns about the pivot's own
        // origin before the node's matrix places it. An unknown axis leaves the turn at identity.
        turn.Multiply(out, *out);
    }
    return true;
}
