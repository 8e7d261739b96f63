// Further changes to a car's body hierarchy beside the crush: a node's matrix in the model frame, doors
// and bonnets hung on a hinge and fixed back, the bend of the body about a pivot, the two halves of a
// split body and the body changes other players send.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "library/foundation/dbg.h"
#include "library/render/MeshRecord.h"
#include "library/scene/HierarchyDamageInternal.h"

namespace
{
Mat34 Identity()
{
    Mat34 m;
    m.SetIdentity();
    return m;
}

// Depth-first from node down to target, composing each transform on the way (the target's own too).
bool FindNodeMatrix(const THierarchy& h, const THierarchyNode* node, const THierarchyNode* target, const Mat34& above,
                    Mat34* out)
{
    Mat34 here = above;
    if (node->m_uKind == HNODE_TRANSFORM)
    {
        Mat34 local;
        if (hie_TransformMatrix(h, node, &local))
            local.Multiply(&here, above);
    }
    if (node == target)
    {
        *out = here;
        return true;
    }
    for (const THierarchyNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
        if (FindNodeMatrix(h, child, target, here, out))
            return true;
    return false;
}

// A door or bonnet: its pivot transform and the bit down the pivot's first-child chain, whose parent
// (a pass-through transform) holds the detached word.
struct TPivotBit
{
    THierarchyNode* pivot;
    THierarchyNode* bit;
    THierarchyNode* holder;
};

bool FindPivotBit(THierarchy& h, int32_t pivotNode, TPivotBit* out)
{
    THierarchyNode* pivot = h.GetNode(pivotNode);
    if (!pivot || pivot->m_uKind != HNODE_TRANSFORM)
        return false;
    THierarchyNode* above = pivot;
    for (THierarchyNode* n = pivot->m_pFirstChild; n; above = n, n = n->m_pFirstChild)
    {
        if (n->m_uKind == HNODE_TRANSFORM && n->m_uSubtype == HSUB_FOLLOWBODY)
        {
            if (above->m_uKind != HNODE_TRANSFORM || above->m_uSubtype != HSUB_BODYOWNER)
                return false;
            *out = TPivotBit{pivot, n, above};
            return true;
        }
    }
    return false;
}

TRigidBody* MainBody(THierarchy& h)
{
    if (!hie_GetDynamics())
        return nullptr;
    TRigidBody* car = h.GetBody(0);
    return h.m_iBodyNode >= 0 ? car : nullptr;
}

Vec3 Unit(const Vec3& v)
{
    const float length = v.Length();
    return length > 1e-12f ? v * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
}

// The direction from the car body to the bit's body, in the bit body's frame.
Vec3 CarToBit(THierarchyDynamics* dyn, TRigidBody* car, TRigidBody* bit)
{
    Mat34 carPose, bitPose;
    dyn->GetBodyMatrix(car, &carPose);
    dyn->GetBodyMatrix(bit, &bitPose);
    Vec3 local;
    (bitPose.pos - carPose.pos).InverseRotate(&local, bitPose.rot);
    return Unit(local);
}

// The bit's body placed where the bit's children are drawn with the pivot at its current angle.
void PlaceBit(THierarchy& h, THierarchyDynamics* dyn, TRigidBody* car, TRigidBody* bit, const THierarchyNode* node)
{
    Mat34 model, carModel, world;
    h.GetNodeWorldMatrix(int32_t(node - h.m_pNodes), &model);
    dyn->GetBodyModelMatrix(car, &carModel);
    model.Multiply(&world, carModel);
    dyn->PlaceBody(bit, world);
}

// The walk of the bends and the splits: every mesh from the root node down with its matrix in the model
// frame, except those of bits that are off the body.
template <typename Fn>
void WalkModelMeshes(THierarchy& h, THierarchyNode* node, const Mat34& acc, THierarchyNode* transform, Fn& fn)
{
    Mat34 here = acc;
    switch (node->m_uKind)
    {
    case HNODE_TRANSFORM:
    {
        if (node->m_uSubtype == HSUB_HIDDEN)
            return;
        Mat34 local;
        if (hie_TransformMatrix(h, node, &local))
            local.Multiply(&here, acc);
        transform = node;
        break;
    }
    case HNODE_MESH:
    {
        const bool offBody = transform && transform->m_uSubtype == HSUB_FOLLOWBODY && transform->m_pParent &&
                             transform->m_pParent->m_uKind == HNODE_TRANSFORM &&
                             transform->m_pParent->m_uSubtype == HSUB_BODYOWNER && transform->m_pParent->GetWord0() != 0;
        if (!offBody && node->m_iIndex >= 0 && node->m_iIndex < h.m_iMeshCount && h.m_ppMeshes[node->m_iIndex])
            fn(node->m_iIndex, here);
        break;
    }
    default:
        if (node->m_uKind > HNODE_LIGHT)
            return;
        break;
    }
    for (THierarchyNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
        WalkModelMeshes(h, child, here, transform, fn);
}

template <typename Fn>
void ForEachModelMesh(THierarchy& h, Fn fn)
{
    THierarchyNode* root = h.GetNode(h.m_RootNode >= 0 ? h.m_RootNode : 0);
    if (!root)
        return;
    THierarchyNode* transform = nullptr;
    for (THierarchyNode* a = root->m_pParent; a && !transform; a = a->m_pParent)
        if (a->m_uKind == HNODE_TRANSFORM)
            transform = a;
    WalkModelMeshes(h, root, Identity(), transform, fn);
}

void GrowRadius(TMeshRecord* mesh, const Vec3& v)
{
    const Vec3 centre{mesh->centre[0], mesh->centre[1], mesh->centre[2]};
    const float d = (v - centre).Length();
    if (d > mesh->radius)
        mesh->radius = d;
}

// The bend marks of a mesh, made on first use.
uint8_t* BendMarks(THierarchy& h, int32_t mesh, int32_t vertices)
{
    if (!h.m_pBendMarks)
    {
        h.m_pBendMarks = static_cast<uint8_t**>(std::calloc(size_t(h.m_iMeshCount), sizeof(uint8_t*)));
        if (!h.m_pBendMarks)
            dbg_OutOfMemory(long(sizeof(uint8_t*) * size_t(h.m_iMeshCount)));
    }
    if (!h.m_pBendMarks[mesh])
    {
        h.m_pBendMarks[mesh] = static_cast<uint8_t*>(std::calloc(size_t(vertices > 0 ? vertices : 1), 1));
        if (!h.m_pBendMarks[mesh])
            dbg_OutOfMemory(long(vertices));
    }
    return h.m_pBendMarks[mesh];
}

// Squashes the texture coordinates of a face's corners on the squashed side onto the split plane: a
// corner there takes those of the point where its edge toward a kept corner meets the plane.
void SquashFaceUVs(TMeshRecord* mesh, const Mat34& toModel, int32_t axis, bool keepNegative)
{
    uint8_t* data = static_cast<uint8_t*>(mesh->Data());
    const uint32_t vertexCount = mem_LoadU32(data);
    const uint8_t* positions = data + 4;
    uint8_t* tri = data + 4 + size_t(vertexCount) * 12;
    for (uint32_t t = 0; t < mesh->Count(); ++t, tri += 96)
    {
        float f[3];
        bool kept[3];
        for (int c = 0; c < 3; ++c)
        {
            Vec3 m;
            toModel.TransformPoint(&m, hie_LoadVec3(positions + size_t(mem_LoadU32(tri + 12 + c * 4)) * 12));
            f[c] = m.Get(axis);
            kept[c] = keepNegative ? f[c] < 0.0f : f[c] >= 0.0f;
        }
        const int keptCorner = kept[0] ? 0 : kept[1] ? 1 : kept[2] ? 2 : -1;
        if (keptCorner < 0 || (kept[0] && kept[1] && kept[2]))
            continue;
        float uv[3][2];
        std::memcpy(uv, tri + 36, sizeof uv);
        float out[3][2];
        std::memcpy(out, uv, sizeof out);
        for (int c = 0; c < 3; ++c)
        {
            if (kept[c])
                continue;
            const float denominator = f[c] - f[keptCorner];
            const float s = denominator != 0.0f ? f[c] / denominator : 0.0f;
            out[c][0] = uv[c][0] + (uv[keptCorner][0] - uv[c][0]) * s;
            out[c][1] = uv[c][1] + (uv[keptCorner][1] - uv[c][1]) * s;
        }
        std::memcpy(tri + 36, out, sizeof out);
    }
}
}  // namespace

bool THierarchy::GetNodeWorldMatrix(int32_t node, Mat34* out)
{
    Mat34& acc = hie_AccumulatedMatrix();
    acc.SetIdentity();
    const THierarchyNode* target = GetNode(node);
    const bool found = target && m_iNodeCount > 0 && FindNodeMatrix(*this, &m_pNodes[0], target, Identity(), &acc);
    if (!found)
        acc.SetIdentity();
    if (out)
        *out = acc;
    return found;
}

bool THierarchy::IsBitLoose(int32_t pivotNode)
{
    TPivotBit pb;
    TRigidBody* car = MainBody(*this);
    if (!car || !FindPivotBit(*this, pivotNode, &pb))
        return false;
    TRigidBody* body = hie_NodeBody(*this, hie_FindCollisionNode(pb.bit));
    return body && (hie_GetDynamics()->GetChildFlags(car, body) & HBIT_LOOSE) != 0;
}

void THierarchy::HingePart(int32_t pivotNode, TArticulatedBody* joints, TConstraint** slots)
{
    TPivotBit pb;
    if (!FindPivotBit(*this, pivotNode, &pb))
        return;
    THierarchyNode& pivot = *pb.pivot;
    const float limit1 = pivot.GetFieldFloat(HPIVOT_LIMIT1);
    const float limit2 = pivot.GetFieldFloat(HPIVOT_LIMIT2);
    pivot.SetFieldFloat(HPIVOT_ANGLE, limit1);
    Mat34 bitModel;
    GetNodeWorldMatrix(int32_t(pb.bit - m_pNodes), &bitModel);
    TRigidBody* car = MainBody(*this);
    if (!car || pb.holder->GetWord0() != 0)
        return;
    THierarchyDynamics* dyn = hie_GetDynamics();
    TRigidBody* body = hie_NodeBody(*this, hie_FindCollisionNode(pb.bit));
    if (!body)
    {
        dbg_MessageBox("A collision mesh is missing for a detachable bit.", "Gnatorb Error", 0);
        m_bMeshError = 1;
        return;
    }
    pb.holder->SetWord0(1);
    m_pMatrices[pb.holder->m_iIndex] = bitModel;
    dyn->SetChildFlags(car, body,
                       uint8_t(dyn->GetChildFlags(car, body) | HBIT_OFF_BODY | HBIT_COLLIDES | HBIT_HINGED));

    // The hinge: at the pivot, in the car body's frame.
    Mat34 carModel, carPose, carInverse, pivotModel;
    dyn->GetBodyModelMatrix(car, &carModel);
    dyn->GetBodyMatrix(car, &carPose);
    if (!hie_InvertMatrix(carPose, &carInverse))
        carInverse.SetIdentity();
    PlaceBit(*this, dyn, car, body, pb.bit);
    const Vec3 atFirstLimit = CarToBit(dyn, car, body);
    pivot.SetFieldFloat(HPIVOT_ANGLE, 0.5f * (limit1 + limit2));
    GetNodeWorldMatrix(pivotNode, &pivotModel);
    Vec3 anchorWorld, anchor;
    carModel.TransformPoint(&anchorWorld, pivotModel.pos);
    carInverse.TransformPoint(&anchor, anchorWorld);
    PlaceBit(*this, dyn, car, body, pb.bit);
    const Vec3 atHalf = CarToBit(dyn, car, body);
    slots[0] = joints ? dyn->AddJoint(joints, car, body, anchor, DotProduct(atFirstLimit, atHalf) + 0.01f) : nullptr;

    // The second joint one hinge length along the pivot's axis makes the two a hinge.
    int32_t axis = pivot.GetFieldInt(HPIVOT_AXIS);
    const bool validAxis = axis >= 0 && axis <= 2;
    if (!validAxis)
    {
        dbg_Trace("Invalid pivot node axis");
        axis = 1;
    }
    Vec3 along;
    pivotModel.rot.Row(axis).Rotate(&along, carModel.rot);
    along.InverseRotate(&along, carPose.rot);
    slots[1] = joints ? dyn->AddJoint(joints, car, body, anchor + along * 2.0f, -2.0f) : nullptr;

    pivot.SetFieldFloat(HPIVOT_ANGLE, 0.0f);
    PlaceBit(*this, dyn, car, body, pb.bit);
    dyn->SetCollisionExcluded(body, true);
    dyn->UpdateWorldBounds(body);
    Vec3 velocity = dyn->GetVelocity(car);
    // The bit's matrix as its drawing keeps it: the body's model frame.
    Mat34 bitPose;
    dyn->GetBodyModelMatrix(body, &bitPose);
    m_pMatrices[pb.holder->m_iIndex] = bitPose;
    // A push that swings the part open.
    if (validAxis)
    {
        const Vec3 push = axis == 0 ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
        Vec3 turned;
        push.Rotate(&turned, bitPose.rot);
        velocity -= turned * 8.0f;
    }
    dyn->SetVelocity(body, velocity);
}

void THierarchy::UnhingePart(int32_t pivotNode, TArticulatedBody* joints, TConstraint** slots)
{
    TPivotBit pb;
    if (!FindPivotBit(*this, pivotNode, &pb))
        return;
    pb.pivot->SetFieldFloat(HPIVOT_ANGLE, 0.0f);
    TRigidBody* car = MainBody(*this);
    if (!car || pb.holder->GetWord0() == 0)
        return;
    pb.holder->SetWord0(0);
    THierarchyDynamics* dyn = hie_GetDynamics();
    TRigidBody* body = hie_NodeBody(*this, hie_FindCollisionNode(pb.bit));
    if (!body)
        return;
    const uint8_t flags = dyn->GetChildFlags(car, body);
    if (!(flags & HBIT_COLLIDES))
        return;
    // Off its hinge too: a later repair must not take the fixed part for one still hanging.
    dyn->SetChildFlags(car, body, uint8_t(flags & ~(HBIT_OFF_BODY | HBIT_COLLIDES | HBIT_LOOSE | HBIT_HINGED)));
    dyn->SetVelocity(body, dyn->GetVelocity(car));
    for (int i = 0; i < 2; ++i)
    {
        if (slots[i] && joints)
            dyn->RemoveJoint(joints, slots[i]);
        slots[i] = nullptr;
    }
}

void THierarchy::Bend(float angleX, float angleY, float angleZ, const Vec3& pivot, float referenceZ)
{
    if (angleX == 0.0f && angleY == 0.0f && angleZ == 0.0f)
        return;
    Mat34 bend;
    bend.SetIdentity();
    if (angleY != 0.0f)
        bend.RotateY(angleY);
    if (angleX != 0.0f)
        bend.RotateX(angleX);
    if (angleZ != 0.0f)
        bend.RotateZ(angleZ);
    Vec3 turned;
    pivot.Rotate(&turned, bend.rot);
    bend.pos = pivot - turned;

    // The bend that undoes the marked one moves what that one moved, wherever the vertices are now, and
    // turns them by its inverse: turns about two axes in a row are not undone by the negated turns in
    // the same order.
    const bool undo = m_bBendMarked && angleX == -m_BendMarkAngles[0] && angleY == -m_BendMarkAngles[1] &&
                      angleZ == -m_BendMarkAngles[2] && pivot.x == m_BendMarkPivot.x && pivot.y == m_BendMarkPivot.y &&
                      pivot.z == m_BendMarkPivot.z && referenceZ == m_BendMarkReferenceZ;
    if (undo)
    {
        Mat34 marked;
        marked.SetIdentity();
        if (angleY != 0.0f)
            marked.RotateY(-angleY);
        if (angleX != 0.0f)
            marked.RotateX(-angleX);
        if (angleZ != 0.0f)
            marked.RotateZ(-angleZ);
        pivot.Rotate(&turned, marked.rot);
        marked.pos = pivot - turned;
        hie_InvertMatrix(marked, &bend);
    }
    ForEachModelMesh(*this, [&](int32_t meshIndex, const Mat34& toModel) {
        TMeshRecord* mesh = m_ppMeshes[meshIndex];
        Mat34 fromModel;
        if (!hie_InvertMatrix(toModel, &fromModel))
            return;
        const int32_t vertices = GetMeshVertexCount(mesh);
        uint8_t* marks = BendMarks(*this, meshIndex, vertices);
        // The side is told by z in the mesh's own frame.
        hie_ForEachPosition(mesh, [&](uint8_t* p, int32_t i) {
            const Vec3 v = hie_LoadVec3(p);
            bool moves;
            if (undo)
                moves = marks[i] != 0;
            else
                moves = pivot.z >= referenceZ ? v.z > pivot.z : v.z < pivot.z;
            marks[i] = undo ? 0 : uint8_t(moves);
            if (!moves)
                return;
            Vec3 m, b, back;
            toModel.TransformPoint(&m, v);
            bend.TransformPoint(&b, m);
            fromModel.TransformPoint(&back, b);
            hie_StoreVec3(p, back);
            GrowRadius(mesh, back);
        });
        hie_RecomputeFaceNormals(mesh);
    });
    m_bBendMarked = undo ? 0 : 1;
    m_BendMarkAngles[0] = angleX;
    m_BendMarkAngles[1] = angleY;
    m_BendMarkAngles[2] = angleZ;
    m_BendMarkPivot = pivot;
    m_BendMarkReferenceZ = referenceZ;
}

THierarchy* THierarchy::MakeSplitHalf(int32_t axis, int32_t side)
{
    auto* half = new THierarchy(*this);
    if (axis != 0 && axis != 2)
    {
        dbg_Printf("THierarchy %s: no split along axis %d; the half is left whole\n", m_Name.c_str(), axis);
        return half;
    }
    // Side 1 keeps the negative coordinates, side 0 the positive ones.
    const bool keepNegative = side != 0;
    ForEachModelMesh(*half, [&](int32_t meshIndex, const Mat34& toModel) {
        TMeshRecord* mesh = half->m_ppMeshes[meshIndex];
        Mat34 fromModel;
        if (!hie_InvertMatrix(toModel, &fromModel))
            return;
        const float r = mesh->radius;
        if (mesh->Type() == MESH_INDEXEDCORNERS)
            SquashFaceUVs(mesh, toModel, axis, keepNegative);
        hie_ForEachPosition(mesh, [&](uint8_t* p, int32_t) {
            Vec3 m;
            toModel.TransformPoint(&m, hie_LoadVec3(p));
            float* f = axis == 0 ? &m.x : &m.z;
            if (keepNegative)
                *f = *f >= 0.0f ? (*f - r) * 0.1f : 0.9f * *f - 0.1f * r;
            else
                *f = *f >= 0.0f ? 0.9f * *f + 0.1f * r : (*f + r) * 0.1f;
            Vec3 back;
            fromModel.TransformPoint(&back, m);
            hie_StoreVec3(p, back);
        });
        hie_RecomputeFaceNormals(mesh);
    });
    return half;
}

void THierarchy::ApplyRemoteBodyChange(uint32_t code)
{
    const int32_t nodeIndex = int32_t(code & HBODY_NODE_MASK);
    if (nodeIndex >= m_iNodeCount)
    {
        dbg_Printf("THierarchy %s: a body change names node %d of %d; ignored\n", m_Name.c_str(), nodeIndex,
                   m_iNodeCount);
        return;
    }
    THierarchyNode* node = &m_pNodes[nodeIndex];
    THierarchyNode* t = node;
    while (t && t->m_uKind != HNODE_TRANSFORM)
        t = t->m_pParent;
    if (!t)
        return;
    switch (code & 0xC000u)
    {
    case HBODY_CLOSE:
        if (hie_IsDamageNode(t))
            t->SetFieldFloat(HDAMAGE_ANGLE, 0.0f);
        break;
    case HBODY_SWING_OPEN:
        if (hie_IsDamageNode(t))
            t->SetFieldFloat(HDAMAGE_ANGLE, t->GetFieldFloat(HDAMAGE_OPEN_ANGLE));
        break;
    case HBODY_BREAK_LOOSE:
    {
        TRigidBody* car = MainBody(*this);
        if (!car)
            break;
        // The bit's children in the world, and the mesh's middle in place of an impact point.
        Mat34 model, carModel, acc;
        GetNodeWorldMatrix(int32_t(t - m_pNodes), &model);
        hie_GetDynamics()->GetBodyModelMatrix(car, &carModel);
        model.Multiply(&acc, carModel);
        Vec3 point = acc.pos;
        if (node->m_uKind == HNODE_MESH && m_ppMeshes[node->m_iIndex])
        {
            const TMeshRecord* mesh = m_ppMeshes[node->m_iIndex];
            acc.TransformPoint(&point, Vec3{mesh->centre[0], mesh->centre[1], mesh->centre[2]});
        }
        hie_BreakBitLoose(*this, t, acc, point, -1);
        break;
    }
    default:
        hie_ReattachBit(*this, t, nodeIndex, -1, false);
        break;
    }
}
