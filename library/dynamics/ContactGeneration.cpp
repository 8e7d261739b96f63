// Contact generation of a pass: bodies against the bodies of their grid cells, then bodies against the
// moving props, the static meshes and the breakables. Hits become rows, probe results or damage.
#include <cmath>
#include <cstring>

#include "library/collision/SurfaceAttributes.h"
#include "library/collision/TBreakableObject.h"
#include "library/collision/TCollisionMesh.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/AnimatedPropManager.h"
#include "library/dynamics/ContactRowsInternal.h"
#include "library/dynamics/TDynamicsSound.h"
#include "library/dynamics/TBodyGrid.h"
#include "library/dynamics/TContactRow.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/scene/TShardEmitter.h"

namespace
{
struct TPatchPoint
{
    Vec3 normal;
    Vec3 point;
};
TPatchPoint s_Patch[DYN_MAX_PATCH_POINTS];
int32_t s_PatchCount = 0;

constexpr uint32_t kProbeFeatureMask = 0x00FFFFFFu;
constexpr uint32_t kStateLevelMask = 0xFFu;
constexpr uint32_t kStateMeshFlag8 = 0x100u;
constexpr uint32_t kStateMeshFlag9 = 0x200u;
constexpr uint32_t kShardVertexFlags = 0x49u;
// A piece's shards: base speed along the hit normal (the type's debris value, set at the break), one
// unit of random speed on each axis, half the struck point's velocity at most, a spin of up to one
// radian a second (which the splitting makes five).
constexpr float kShardRandomSpeed = 1.0f;
constexpr float kShardPush = 0.5f;
constexpr float kShardSpin = 1.0f;
constexpr uint32_t kBreakSoundMessage = 129u;

Mat34 MatrixOf(const Pose& pose)
{
    Mat34 m;
    pose.GetMatrix(&m);
    return m;
}

// A probe result replaced by a nearer hit; the owner is touched so that the result is reset next step.
void FillProbe(TRigidBody* owner, const TCollisionHit& hit, TRigidBody* other, const Vec3& otherVelocity,
               TSurfaceAttribute* attribute)
{
    owner->MarkTouched();
    const int32_t index = int32_t(hit.m_feature >> 24);
    if (!owner->m_pProbes || index >= owner->m_probeCount)
        return;
    TProbeHit& probe = owner->m_pProbes[index];
    if (!(hit.m_fraction < probe.fraction))
        return;
    probe.hit = 1;
    probe.normal = hit.m_normal;
    probe.point = hit.m_point;
    probe.feature = hit.m_feature & kProbeFeatureMask;
    probe.fraction = hit.m_fraction;
    probe.other = other;
    probe.otherVelocity = otherVelocity;
    probe.attribute = attribute;
}

// Four rows at the extreme points of the collected patch along two tangents.
void ReducePatch(TBodyIsland** islands, TRigidBody* a, TRigidBody* b, bool pass0)
{
    if (s_PatchCount == 0 || dyn_PassContactRows() >= DYN_MAX_CONTACT_ROWS - 4)
        return;
    Vec3 n{0, 0, 0}, mean{0, 0, 0};
    for (int32_t i = 0; i < s_PatchCount; ++i)
    {
        n += s_Patch[i].normal;
        mean += s_Patch[i].point;
    }
    // Opposed normals cancel: no direction to push along.
    if (!(n.LengthSq() > 0.0f))
        return;
    vec3_NormalizeInPlace(n);
    mean.Scale(1.0f / float(s_PatchCount));
    Vec3 axis{0, 1, 0};
    if (std::fabs(n.x) < 0.7f)
        axis = Vec3{1, 0, 0};
    else if (std::fabs(n.y) >= 0.7f)
        axis = Vec3{0, 0, 1};
    const Vec3 t1 = CrossProduct(n, axis);
    const Vec3 t2 = CrossProduct(t1, n);
    int32_t pick[4] = {0, 0, 0, 0};  // smallest d1, largest d1, smallest d2, largest d2
    float best[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < s_PatchCount; ++i)
    {
        const Vec3 d = mean - s_Patch[i].point;
        const float d1 = DotProduct(d, t1);
        const float d2 = DotProduct(d, t2);
        if (i == 0)
        {
            best[0] = best[1] = d1;
            best[2] = best[3] = d2;
            continue;
        }
        if (d1 < best[0])
            best[0] = d1, pick[0] = i;
        if (d1 > best[1])
            best[1] = d1, pick[1] = i;
        if (d2 < best[2])
            best[2] = d2, pick[2] = i;
        if (d2 > best[3])
            best[3] = d2, pick[3] = i;
    }
    const bool withBody = b != nullptr;
    for (int32_t k = 0; k < 4; ++k)
    {
        const TRowTarget kind = !withBody ? DYN_TARGET_STATIC_PATCH
                                : k == 0  ? DYN_TARGET_BODY_PATCH_FIRST
                                          : DYN_TARGET_BODY_PATCH_OTHER;
        dyn_MakeContactRow(islands, a, b, n, s_Patch[pick[k]].point, 0, 0.0f, kind, pass0, true);
    }
}

// One shape-against-shape test of t (the body being processed) against o, and its hits consumed.
void CollidePair(TBodyIsland** islands, TRigidBody* t, TRigidBody* o, bool pass0)
{
    if (!t->m_pShape || !o->m_pShape)
        return;
    t->UpdateSweptBounds();
    o->UpdateSweptBounds();
    if (!t->m_worldBounds.Overlaps(o->m_worldBounds))
        return;
    // Normals of the test point towards the shape it is called on: t is the rows' A.
    TCollisionHit* hits = t->m_pShape->Collide(o->m_pShape, MatrixOf(t->m_modelPose), MatrixOf(t->m_nextModelPose),
                                               MatrixOf(o->m_modelPose), MatrixOf(o->m_nextModelPose), pass0);
    int32_t counter = 0;
    s_PatchCount = 0;
    for (const TCollisionHit* hit = hits; hit && counter < DYN_PAIR_IMPACT_LIMIT; hit = hit->m_pNext)
    {
        switch (hit->m_kind)
        {
        case COL_HIT_IMPACT:
            if (dyn_MakeContactRow(islands, t, o, hit->m_normal, hit->m_point, hit->m_feature, 0.0f,
                                   DYN_TARGET_BODY_IMPACT, false, true))
                counter += 2;
            break;
        case COL_HIT_RESTING:
            if (s_PatchCount < DYN_MAX_PATCH_POINTS)
                s_Patch[s_PatchCount++] = TPatchPoint{hit->m_normal, hit->m_point};
            break;
        case COL_HIT_PROBE:
        {
            const bool ownProbe = (hit->m_feature & kProbeFeatureMask) == 0;
            TRigidBody* owner = ownProbe ? t : o;
            TRigidBody* other = ownProbe ? o : t;
            FillProbe(owner, *hit, other, other->GetPointVelocity(hit->m_point), nullptr);
            t->MarkTouched();
            o->MarkTouched();
            break;
        }
        default:
            break;
        }
    }
    col_ClearContacts();
    ReducePatch(islands, t, o, pass0);
}

// A child moves with its root.
bool Moves(const TRigidBody* body)
{
    while (body->m_pParent)
        body = body->m_pParent;
    return body->IsSimulated();
}

// t against every body of the 3 x 3 cells around it and their colliding children. A tester that is not
// simulated (a posed body) meets only the moving ones: two bodies that neither move have nothing to
// solve, and their rows would wake both where they were posed, perhaps deep in each other.
void CollideAgainstGrid(TBodyIsland** islands, TBodyGrid* grid, TRigidBody* t, bool pass0)
{
    const bool testerMoves = Moves(t);
    for (TRigidBody* i = grid->FirstNear(t->m_pose.pos); i; i = grid->NextNear(i))
    {
        if (!testerMoves && !Moves(i))
            continue;
        if (i != t)
            CollidePair(islands, t, i, pass0);
        for (int32_t c = 0; c < i->m_childCount && c < i->m_childFlagCount; ++c)
            if (i->ChildCollides(c) && i->m_ppChildren[c] && i->m_ppChildren[c] != t)
                CollidePair(islands, t, i->m_ppChildren[c], pass0);
    }
}

Vec3 PieceCentre(const TBreakablePieceState& state)
{
    Vec3 c{0, 0, 0};
    for (int32_t i = 0; i < state.vertexCount; ++i)
    {
        const float* v = state.vertices + size_t(i) * BREAKABLE_VERTEX_WORDS;
        c += Vec3{v[0], v[1], v[2]};
    }
    if (state.vertexCount > 0)
        c.Scale(1.0f / float(state.vertexCount));
    return c;
}

// Shards of the piece's polygon and its sound.
void Shatter(const TBreakablePieceState& state, const TBreakableType& type, const Vec3& velocity, const Vec3& normal)
{
    if (g_pShardEmitter && state.vertexCount >= 3 && state.vertexCount <= 4)
    {
        Mat34 identity;
        identity.SetIdentity();
        // The piece as one counted polygon of its format.
        uint32_t polygon[1 + 4 * BREAKABLE_VERTEX_WORDS];
        polygon[0] = uint32_t(state.vertexCount);
        std::memcpy(polygon + 1, state.vertices, sizeof(float) * size_t(state.vertexCount) * BREAKABLE_VERTEX_WORDS);
        const float params[5] = {type.debris, kShardRandomSpeed, 0.0f, kShardPush, kShardSpin};
        g_pShardEmitter->ShatterPolygons(kShardVertexFlags, polygon, params, identity, normal, velocity, type.texture,
                                         1.0f);
    }
    if (type.sound >= 0)
    {
        const Vec3 at = PieceCentre(state);
        const float position[3] = {at.x, at.y, at.z};
        dyn_SendSoundMsg3D(type.sound, 1.0f, kBreakSoundMessage, position, nullptr, 1.0f, -1);
    }
}

// The struck piece cracks or breaks by the struck speed; a change is recorded for replay.
void DamagePiece(uint32_t breakableIndex, int32_t piece, TBreakablePieceState* state, const TBreakableType& type,
                 const TRigidBody* body, const TCollisionHit& hit)
{
    const Vec3 pointVelocity = body->GetPointVelocity(hit.m_point);
    const float s = std::fabs(DotProduct(pointVelocity, hit.m_normal));
    const uint32_t before = state->state;
    const uint32_t level = before & kStateLevelMask;
    const Vec3 shardVelocity = hit.m_kind == COL_HIT_IMPACT ? pointVelocity : Vec3{0, 0, 0};
    uint32_t after = before;
    bool shatter = false;
    if (type.kind == 3 && s > type.breakSpeed && level < 3)
    {
        after = ((before & ~kStateLevelMask) | 3u) & ~kStateMeshFlag9;
        shatter = true;
    }
    else if (s > type.crackSpeed && level < 2)
    {
        after = (before & ~kStateLevelMask) | 2u;
        if (type.kind == 2)
        {
            after &= ~(kStateMeshFlag8 | kStateMeshFlag9);
            shatter = true;
        }
    }
    if (after == before)
        return;
    // Past 65535 breakables or pieces no id can name the piece: the change is not replayed.
    if (breakableIndex <= 0xFFFFu && piece <= 0xFFFF)
        dyn_RecordDamage(dyn_PieceId(breakableIndex, uint32_t(piece)), before, after);
    float u0, v0, u1, v1;
    dyn_QuadrantOffset(before, &u0, &v0);
    dyn_QuadrantOffset(after, &u1, &v1);
    dyn_ShiftTexture(state->vertices, state->vertexCount, u1 - u0, v1 - v0);
    state->state = after;
    if (shatter)
        Shatter(*state, type, shardVelocity, hit.m_normal);
}

void CollideProps(TBodyIsland** islands, TRigidBody* w, bool pass0)
{
    if (!g_pAnimatedPropManager)
        return;
    const int32_t count = g_pAnimatedPropManager->GetCollidablePropCount();
    for (int32_t p = 0; p < count; ++p)
    {
        TAnimatedProp* prop = g_pAnimatedPropManager->GetCollidableProp(p);
        TCollisionMesh* mesh = prop ? prop->GetCollisionMesh() : nullptr;
        if (!mesh)
            continue;
        Mat34 start, end;
        prop->ToPropFrame(w->m_modelPose, w->m_nextModelPose, &start, &end);
        for (const TCollisionHit* hit = w->m_pShape->CollideMovingMesh(mesh, start, end, pass0); hit; hit = hit->m_pNext)
        {
            TCollisionHit world = *hit;
            world.m_point = prop->PointToWorld(hit->m_point);
            world.m_normal = prop->NormalToWorld(hit->m_normal);
            const Vec3 surface = prop->SurfaceVelocity(world.m_point);
            const float term = -DotProduct(surface, world.m_normal);
            if (hit->m_kind == COL_HIT_RESTING)
                dyn_MakeContactRow(islands, w, nullptr, world.m_normal, world.m_point, hit->m_feature, term,
                                   DYN_TARGET_PROP_PATCH, pass0, true);
            else if (hit->m_kind == COL_HIT_PROBE)
                FillProbe(w, world, nullptr, surface, nullptr);
            else if (hit->m_kind == COL_HIT_IMPACT)
                dyn_MakeContactRow(islands, w, nullptr, world.m_normal, world.m_point, hit->m_feature, term,
                                   DYN_TARGET_WORLD_IMPACT, false, true);
        }
        col_ClearContacts();
    }
}

void CollideStatic(TBodyIsland** islands, TRigidBody* w, bool pass0)
{
    for (void* item : TStaticCollision::GetList())
    {
        // A full pass makes no more rows, but the probes still find the ground: they make none, and a
        // pile of bodies elsewhere must not drop a car riding on them through the road.
        const bool full = dyn_PassContactRows() >= DYN_MAX_CONTACT_ROWS;
        if (full && w->m_pShape->m_probeCount <= 0)
            break;
        TCollisionMesh* mesh = static_cast<TStaticCollision*>(item)->m_pMesh;
        if (!mesh)
            continue;
        for (const TCollisionHit* hit = w->m_pShape->CollideStaticMesh(mesh, pass0); hit; hit = hit->m_pNext)
        {
            if (full && hit->m_kind != COL_HIT_PROBE)
                continue;
            if (hit->m_kind == COL_HIT_RESTING)
                dyn_MakeContactRow(islands, w, nullptr, hit->m_normal, hit->m_point, hit->m_feature, 0.0f,
                                   DYN_TARGET_STATIC_PATCH, pass0, true);
            else if (hit->m_kind == COL_HIT_PROBE)
                FillProbe(w, *hit, nullptr, Vec3{0, 0, 0},
                          mesh->m_pAttribute ? mesh->m_pAttribute->Get(hit->m_feature & kProbeFeatureMask) : nullptr);
            else if (hit->m_kind == COL_HIT_IMPACT)
                dyn_MakeContactRow(islands, w, nullptr, hit->m_normal, hit->m_point, hit->m_feature, 0.0f,
                                   DYN_TARGET_WORLD_IMPACT, false, true);
        }
        col_ClearContacts();
    }
}

void CollideBreakables(TBodyIsland** islands, TRigidBody* w, const Mat34& start, const Mat34& end, bool pass0)
{
    Vec3 centre;
    start.TransformPoint(&centre, w->m_pShape->m_localBox.centre);
    uint32_t index = 0;
    for (void* item : TBreakableCollision::GetList())
    {
        TBreakableObject* object = static_cast<TBreakableCollision*>(item)->m_pObject;
        const uint32_t breakable = index++;
        if (!object)
            continue;
        for (const TCollisionHit* hit = w->m_pShape->CollideBreakable(object, start, end, pass0); hit;
             hit = hit->m_pNext)
        {
            if (hit->m_kind == COL_HIT_NONE)
                continue;
            const int32_t piece = int32_t(hit->m_feature);
            TBreakablePieceState* state = piece >= 0 ? object->GetPieceState(piece) : nullptr;
            if (!state)
                continue;
            if (const TBreakableType* type = object->GetType(state->typeIndex))
                DamagePiece(breakable, piece, state, *type, w, *hit);
            Vec3 n = hit->m_normal;
            if (DotProduct(hit->m_point - centre, n) > 0.0f)
                n = -n;
            dyn_MakeContactRow(islands, w, nullptr, n, hit->m_point, hit->m_feature, 0.0f,
                               hit->m_kind == COL_HIT_RESTING ? DYN_TARGET_BREAKABLE_RESTING
                                                              : DYN_TARGET_BREAKABLE_IMPACT,
                               false, true);
        }
        col_ClearContacts();
    }
}

void CollideWithWorld(TBodyIsland** islands, TRigidBody* w, bool noBodyContacts, bool pass0)
{
    if (!w->m_pShape)
        return;
    CollideProps(islands, w, pass0);
    const Mat34 start = MatrixOf(w->m_modelPose);
    const Mat34 end = MatrixOf(w->m_nextModelPose);
    w->m_pShape->PrepareWorldTest(start, end);
    CollideStatic(islands, w, pass0);
    if (!noBodyContacts)
    {
        w->m_pShape->PrepareWorldTest(start, end);
        CollideBreakables(islands, w, start, end, pass0);
    }
}
}  // namespace

void dyn_QuadrantOffset(uint32_t state, float* u, float* v)
{
    // A level of 0 is no state the pieces have; it reads as intact.
    const uint32_t level = state & kStateLevelMask;
    const uint32_t q = level ? level - 1u : 0u;
    *u = 0.49f * float(q & 1u);
    *v = 0.49f * float((q >> 1) & 1u);
}

void dyn_ShiftTexture(float* vertices, int32_t count, float du, float dv)
{
    if (!vertices || (du == 0.0f && dv == 0.0f))
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        float* uv = vertices + size_t(i) * BREAKABLE_VERTEX_WORDS + BREAKABLE_VERTEX_U;
        uv[0] += du;
        uv[1] += dv;
    }
}

void dyn_CollideBodies(TBodyIsland** islands, int32_t pass)
{
    TBodyGrid* grid = TDynamics::GetGrid();
    if (!grid)
        return;
    const bool pass0 = pass == 0;
    for (TRigidBody* h = TDynamics::GetListHead(DYN_LIST_BODY_COLLISION); h;
         h = TDynamics::Link(h, DYN_LIST_BODY_COLLISION).pNext)
    {
        if (!pass0 && !h->IsTouched())
            continue;
        grid->Remove(h);
        if (h->m_bNoBodyContacts)
            continue;
        CollideAgainstGrid(islands, grid, h, pass0);
        for (int32_t c = 0; c < h->m_childCount && c < h->m_childFlagCount; ++c)
            if (h->ChildCollides(c) && h->m_ppChildren[c])
                CollideAgainstGrid(islands, grid, h->m_ppChildren[c], pass0);
    }
}

void dyn_CollideWorld(TBodyIsland** islands, int32_t pass)
{
    const bool pass0 = pass == 0;
    for (TRigidBody* w = TDynamics::GetListHead(DYN_LIST_WORLD_COLLISION); w;
         w = TDynamics::Link(w, DYN_LIST_WORLD_COLLISION).pNext)
    {
        if (!pass0 && !w->IsTouched())
            continue;
        CollideWithWorld(islands, w, w->m_bNoBodyContacts, pass0);
        for (int32_t c = 0; c < w->m_childCount && c < w->m_childFlagCount; ++c)
            if (w->ChildCollides(c) && w->m_ppChildren[c])
                CollideWithWorld(islands, w->m_ppChildren[c], w->m_bNoBodyContacts, pass0);
    }
}
