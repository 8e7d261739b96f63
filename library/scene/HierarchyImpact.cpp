// Body deformation by impacts: the crush of the meshes under the root node, damage nodes that swing
// open, bits that break loose and hang from the car on a breakable hinge, the bend and split
// decision, the change record that replays an impact forward and backward, and the repair.
#include <cmath>
#include <cstring>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/render/MeshRecord.h"
#include "library/scene/HierarchyDamageHooks.h"
#include "library/scene/HierarchyDamageInternal.h"
#include "library/scene/TShardEmitter.h"

THierarchyDamageOptions g_HierarchyDamageOptions;
// Null means no network game and nowhere to send a full change record, so it is tested before use.
THierarchyDamageHooks* g_pHierarchyDamageHooks = nullptr;

namespace
{
// A header is the mesh index and a word holding the entry count with flags above it. An entry is a
// vertex index and six floats, the position before and after: 4 + 24 = 28 bytes.
constexpr int32_t kHeaderBytes = 8;
constexpr int32_t kEntryBytes = 28;
// A header never counts more entries than one record holds, so the count stays below the flags.
static_assert((HIERARCHY_CHANGE_RECORD_MAX - kHeaderBytes) / kEntryBytes <= int32_t(HCHANGE_COUNT_MASK));

constexpr float kDepthScale = 0.09f;
constexpr float kCrushRadius = 0.35f;
constexpr float kSmallestDent = 0.05f;
constexpr float kBendValue = 2.5f;
constexpr float kSplitValue = 2.9f;
// The bend is held to 30 degrees about x and 50 degrees about y, written here in radians.
constexpr float kMaxBendX = 0.5235988f;
constexpr float kMaxBendY = 0.8726646f;
constexpr float kSplitDirection = 0.92f;
constexpr float kSplitCentre = 0.4f;
// Playback writes this in place of the node's real open angle. It is large enough that Opens takes
// the node for open already and RepairMesh finds it due for closing.
constexpr float kSwungOpen = 1.0e20f;
const float kShardParams[5] = {1.0f, 5.0f, 1.5f, 0.0f, 2.0f * MATH_PI};
constexpr float kShardScale = 0.5f;

// The arguments of the running impact, kept static so that the recursive walk need not pass them
// down. One impact at a time can therefore be under way.
struct TImpactState
{
    Vec3 point;
    Vec3 direction;
    float force;
    Vec3 shard;
    Mat34 carWorld;
    int32_t detachMode;
    int32_t recordMode;
    bool allowDetach;
    bool sweep;
    Vec3 sweepEnd;
};

TImpactState s_Impact;
// The walk's matrix in the world. hie_AccumulatedMatrix hands it out for writing and
// GetNodeWorldMatrix overwrites it, so that method must not be called in the middle of a walk.
Mat34 s_Accumulated;
// The same walk's matrix in the car's model frame, kept beside it rather than taken back out of the
// world: far from the world's origin that would cost the dents their last bits.
Mat34 s_ModelAccumulated;
// ApplyImpact returns a pointer to this one object, and the next impact on any hierarchy resets
// it.
THierarchyImpactResult s_Result;

// The change record, shared by every hierarchy. In record mode 1 the cursor is where the next header
// or entry goes; in the playback modes it is where the next header is read, and s_Readable ends the
// part of the list that passed its checks.
uint8_t s_Record[HIERARCHY_CHANGE_RECORD_SIZE];
int32_t s_Cursor = 0;
// Bytes in the list: set when a recording ends or a list is loaded, and set to 0 by an impact that
// is not a playback and by a repair.
int32_t s_Length = 0;
int32_t s_Readable = 0;
bool s_bFullLogged = false;
// The hierarchy whose impact or repair is being recorded (for the hook of a full record).
THierarchy* s_pRecording = nullptr;

bool Replaying()
{
    return s_Impact.recordMode == HIE_REPLAY_FORWARD || s_Impact.recordMode == HIE_REPLAY_BACKWARD;
}

bool NetworkGame()
{
    return g_pHierarchyDamageHooks && g_pHierarchyDamageHooks->IsNetworkGame();
}

// Tells the other players of a change to a mesh node's body; a node past the code's 14 bits cannot
// be named and stays local.
void SendBodyChange(THierarchy& h, int32_t meshNode, uint32_t action)
{
    if (!NetworkGame())
        return;
    if (meshNode < 0 || uint32_t(meshNode) > HBODY_NODE_MASK)
    {
        dbg_Printf("THierarchy %s: node %d cannot be named in a body change\n", h.m_Name.c_str(), meshNode);
        return;
    }
    // The node fills the low 14 bits and the action the two above them, which
    // ApplyRemoteBodyChange separates again with 0xC000.
    g_pHierarchyDamageHooks->SendBodyChange(h, uint16_t(uint32_t(meshNode) | action));
}

// --- writing the change record --------------------------------------------------------------------

void PutHeader(int32_t at, int32_t mesh)
{
    // The second word starts at 0. PutEntry then adds to its count and hie_FlagHeader sets its
    // flags.
    le_WriteU32(s_Record + at, uint32_t(mesh));
    le_WriteU32(s_Record + at + 4, 0);
}

// Room for `bytes` more at the cursor. A record that would outgrow what one replay record holds goes
// out through the hooks, and the list starts again with the header of the mesh being written.
bool MakeRoom(int32_t bytes, int32_t& headerAt, int32_t mesh)
{
    // The limit is what one replay record may hold. A longer list can still be loaded for
    // playback, up to HIERARCHY_CHANGE_LIST_MAX.
    if (s_Cursor + bytes <= HIERARCHY_CHANGE_RECORD_MAX)
        return true;
    // With nowhere to send the full record, the change itself goes on and just its recording
    // stops. The message is logged once per impact or repair.
    if (!g_pHierarchyDamageHooks || !s_pRecording)
    {
        if (!s_bFullLogged)
            dbg_Printf("THierarchy %s: the change record is full; the rest of this change is not recorded\n",
                       s_pRecording ? s_pRecording->m_Name.c_str() : "");
        s_bFullLogged = true;
        return false;
    }
    // An empty header of the current mesh would only go out to be taken back.
    if (headerAt >= 0 && headerAt + kHeaderBytes == s_Cursor && le_ReadU32(s_Record + headerAt + 4) == 0)
        s_Cursor = headerAt;
    // The buffer is written over from byte 0 after this call, so the hook has to take what it
    // needs before returning.
    g_pHierarchyDamageHooks->WriteChangeRecord(*s_pRecording, s_Record, s_Cursor);
    s_Cursor = 0;
    // The mesh being written goes on under a fresh header at byte 0. headerAt is a reference, so
    // the caller's later entries, flags and count land in the new header and not at the old
    // offset.
    if (headerAt >= 0)
    {
        PutHeader(0, mesh);
        headerAt = 0;
        s_Cursor = kHeaderBytes;
    }
    return s_Cursor + bytes <= HIERARCHY_CHANGE_RECORD_MAX;
}

// A new header {mesh, 0} at the cursor; -1 when it does not fit.
int32_t BeginHeader(int32_t mesh)
{
    // This mesh has no header yet, so MakeRoom is told there is none to repeat at the start of an
    // emptied buffer.
    int32_t none = -1;
    if (!MakeRoom(kHeaderBytes, none, mesh))
        return -1;
    const int32_t at = s_Cursor;
    PutHeader(at, mesh);
    s_Cursor += kHeaderBytes;
    return at;
}

// Appends one moved vertex and counts it in its header. The first entry after a header at byte 0
// fills bytes 8 to 35, leaving the cursor at 36 and the count at 1. A negative headerAt means that
// the header found no room, and the entry is dropped.
void PutEntry(int32_t& headerAt, int32_t mesh, int32_t vertex, const Vec3& before, const Vec3& after)
{
    if (headerAt < 0 || !MakeRoom(kEntryBytes, headerAt, mesh))
        return;
    uint8_t* p = s_Record + s_Cursor;
    le_WriteU32(p, uint32_t(vertex));
    const float values[6] = {before.x, before.y, before.z, after.x, after.y, after.z};
    for (int i = 0; i < 6; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        le_WriteU32(p + 4 + i * 4, bits);
    }
    s_Cursor += kEntryBytes;
    le_WriteU32(s_Record + headerAt + 4, le_ReadU32(s_Record + headerAt + 4) + 1);
}

// A header that stayed empty is taken back out.
void EndHeader(int32_t headerAt)
{
    // The whole word is compared, flags included, so a mesh that swung open or broke loose without
    // a dent keeps its header. It must also be the last thing written.
    if (headerAt >= 0 && headerAt + kHeaderBytes == s_Cursor && le_ReadU32(s_Record + headerAt + 4) == 0)
        s_Cursor = headerAt;
}

float ReadFloat(const uint8_t* p)
{
    return le_ReadF32(p);
}

// --- checking a list before a playback ------------------------------------------------------------

// The bytes of the list that can be played: every header names a deformable mesh of this body with
// no unknown flag, counts entries that are all there, and its entries name vertices of that mesh in
// rising order with finite positions. The first header that fails ends the playable part.
int32_t PlayableLength(const THierarchy& h)
{
    // Checks the whole list before the first vertex moves, so the playback can read counts and
    // indices without testing them again.
    int32_t at = 0;
    while (at + kHeaderBytes <= s_Length)
    {
        // Read as signed, so a value such as 0xFFFFFFFF becomes -1 and fails the range test.
        const int32_t mesh = int32_t(le_ReadU32(s_Record + at));
        const uint32_t word = le_ReadU32(s_Record + at + 4);
        const int32_t count = int32_t(word & HCHANGE_COUNT_MASK);
        // The count is compared with how many entries the remaining bytes can hold. Dividing here
        // avoids multiplying a count that has not been checked yet.
        bool good = mesh >= 0 && mesh < h.m_iMeshCount && h.m_pOriginalVertices && h.m_pOriginalVertices[mesh] &&
                    h.m_ppMeshes[mesh] && (word & ~(HCHANGE_COUNT_MASK | 0xF000u)) == 0 &&
                    count <= (s_Length - at - kHeaderBytes) / kEntryBytes;
        if (good)
        {
            const int32_t vertices = THierarchy::GetMeshVertexCount(h.m_ppMeshes[mesh]);
            int32_t previous = -1;
            for (int32_t e = 0; e < count && good; ++e)
            {
                const uint8_t* p = s_Record + at + kHeaderBytes + e * kEntryBytes;
                const int32_t vertex = int32_t(le_ReadU32(p));
                // Rising order is required because PlayEntries goes through the vertices once and
                // looks at just the next entry. An entry out of order would hold up those after
                // it.
                good = vertex > previous && vertex < vertices;
                previous = vertex;
                for (int i = 0; i < 6 && good; ++i)
                    good = std::isfinite(ReadFloat(p + 4 + i * 4));
            }
        }
        // The offset returned is the start of the failing header, so the headers before it still
        // play and none is played in part.
        if (!good)
        {
            dbg_Printf("THierarchy %s: the change list is damaged at byte %d of %d; the rest of it is skipped\n",
                       h.m_Name.c_str(), at, s_Length);
            return at;
        }
        // A header with two entries takes 8 + 2 * 28 = 64 bytes.
        at += kHeaderBytes + count * kEntryBytes;
    }
    if (at != s_Length)
        dbg_Printf("THierarchy %s: the change list ends in %d bytes that are no header; they are skipped\n",
                   h.m_Name.c_str(), s_Length - at);
    return at;
}

// --- the walk ---------------------------------------------------------------------------------------

// The point of the segment a..b nearest p (a before the segment, b beyond it).
Vec3 NearestOnSegment(const Vec3& p, const Vec3& a, const Vec3& b)
{
    const Vec3 ab = b - a;
    const float len2 = ab.LengthSq();
    // Catches a segment of no length, which would divide by zero, and a NaN length as well.
    if (!(len2 > 0.0f))
        return a;
    // The share of the way from a to b. For a = (0,0,0), b = (4,0,0) and p = (1,3,0) it is 4 / 16
    // = 0.25, which gives the point (1,0,0).
    const float t = DotProduct(p - a, ab) / len2;
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;
    return a + ab * t;
}

// Ties go to x first and then to y: (1,1,1) gives 0 and (0,1,1) gives 1.
int DominantAxis(const Vec3& d)
{
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (ax >= ay && ax >= az)
        return 0;
    return ay >= az ? 1 : 2;
}

// The crush of one mesh's vertices (record modes 0 and 1). Returns the deepest dent.
float CrushVertices(THierarchy& h, int32_t meshIndex, const Mat34& toModel, const Mat34& fromModel,
                    const Vec3& centre, const Vec3& end, const Vec3& direction, float depth, int32_t& headerAt)
{
    TMeshRecord* mesh = h.m_ppMeshes[meshIndex];
    const Vec3* original = h.m_pOriginalVertices[meshIndex];
    const Vec3 e = h.m_BodyBoxMax - h.m_BodyBoxMin;
    // The radius is 0.35 of the body box's diagonal. The default box of 1.8 by 1.2 by 4.0 has a
    // diagonal of about 4.55, so vertices up to about 1.59 from the impact are reached.
    const float r2 = (kCrushRadius * e.x) * (kCrushRadius * e.x) + (kCrushRadius * e.y) * (kCrushRadius * e.y) +
                     (kCrushRadius * e.z) * (kCrushRadius * e.z);
    const float invR2 = r2 > 0.0f ? 1.0f / r2 : 0.0f;
    const Vec3 lo = h.m_LimitMin;
    const Vec3 hi = h.m_LimitMax;
    const bool sweep = s_Impact.sweep;
    const bool record = s_Impact.recordMode == HIE_RECORD;
    float deepest = 0.0f;
    hie_ForEachPosition(mesh, [&](uint8_t* at, int32_t i) {
        const Vec3 p = hie_LoadVec3(at);
        const Vec3 c = sweep ? NearestOnSegment(p, centre, end) : centre;
        const Vec3 d = p - c;
        const float d2 = d.LengthSq();
        if (d2 > r2)
            return;
        // The dent falls off linearly from the full depth at the centre to 0 at the radius. With a
        // depth of 0.2, a vertex at half the radius gets 0.1, while one at 0.8 of it gets 0.04 and
        // stays, being under the smallest dent.
        const float k = (1.0f - std::sqrt(d2 * invR2)) * depth;
        // Taken before the smallest-dent test and the limits, so this is the dent the blow asked
        // for. A mesh already pressed to its limits can still swing open or break loose.
        if (k > deepest)
            deepest = k;
        if (std::fabs(k) < kSmallestDent)
            return;
        const Vec3 q = p + direction * k;
        Vec3 om, qm, pm;
        // The limit box is in the model frame, so the undamaged, wanted and present positions are
        // all brought there before they are compared.
        toModel.TransformPoint(&om, original[i]);
        toModel.TransformPoint(&qm, q);
        toModel.TransformPoint(&pm, p);
        float* qv = &qm.x;
        const float* ov = &om.x;
        const float* lov = &lo.x;
        const float* hiv = &hi.x;
        for (int a = 0; a < 3; ++a)
        {
            // On each axis, a vertex whose undamaged place lies inside the limits goes back to
            // that place, and one from outside may come in as far as the limit. With a low z limit
            // of -1.3, a vertex from -2.0 that is pushed to -1.0 stops at -1.3.
            if (ov[a] > lov[a] && ov[a] < hiv[a])
                qv[a] = ov[a];
            else if (ov[a] < lov[a] && qv[a] > lov[a])
                qv[a] = lov[a];
            else if (ov[a] > hiv[a] && qv[a] < hiv[a])
                qv[a] = hiv[a];
        }
        // Never away from the car's centre: such a vertex keeps its place.
        if (pm.LengthSq() < qm.LengthSq())
            return;
        Vec3 moved;
        fromModel.TransformPoint(&moved, qm);
        // A vertex that ends where it was gets no entry, so the record holds real moves alone.
        if (moved.x == p.x && moved.y == p.y && moved.z == p.z)
            return;
        if (record)
            PutEntry(headerAt, meshIndex, i, p, moved);
        hie_StoreVec3(at, moved);
    });
    return deepest;
}

// Record modes 2 and 3: the header's entries put back the positions after or before the impact.
void PlayEntries(THierarchy& h, int32_t meshIndex, int32_t entriesAt, int32_t count, bool backward)
{
    // Entries and vertices advance together, and an entry is used up when its index comes by. The
    // position before the change lies at byte 4 of an entry and the one after at byte 16. No limit
    // is applied again, so the recorded positions return exactly.
    const uint8_t* p = s_Record + entriesAt;
    const uint8_t* last = p + size_t(count) * kEntryBytes;
    const int32_t offset = backward ? 4 : 16;
    hie_ForEachPosition(h.m_ppMeshes[meshIndex], [&](uint8_t* at, int32_t i) {
        if (p < last && int32_t(le_ReadU32(p)) == i)
        {
            hie_StoreVec3(at, Vec3{ReadFloat(p + offset), ReadFloat(p + offset + 4), ReadFloat(p + offset + 8)});
            p += kEntryBytes;
        }
    });
}

// Whether the impact swings a damage node open (record modes 0 and 1).
bool Opens(const THierarchyNode* t, const THierarchyDamageRecord& r, int axis, const Vec3& direction, float depth,
           float deepest)
{
    // Kind 0 goes by the dent its mesh took, the other kinds by the depth of the blow and its
    // direction, since their meshes are not crushed. With an open angle of 0.4, kind 0 needs a
    // dent above 0.2 and the others a depth above 0.6. A node already at its open angle does not
    // open again.
    const float open = t->GetFieldFloat(HDAMAGE_OPEN_ANGLE);
    if (!(t->GetFieldFloat(HDAMAGE_ANGLE) < open))
        return false;
    switch (r.kind)
    {
    case 0:
        return 0.5f * open < deepest;
    case 1:
        return axis == 2 && direction.z < 0.0f && 1.5f * open < depth;
    case 2:
        return axis == 2 && direction.z > 0.0f && 1.5f * open < depth;
    case 3:
        return axis == 0 && direction.x < 0.0f && 1.5f * open < depth;
    case 4:
        return axis == 0 && direction.x > 0.0f && 1.5f * open < depth;
    default:
        return false;
    }
}

int32_t ChanceBelow(int32_t percent)
{
    // Scales a percentage to a limit for rnd_Rand: 50 gives 16383, and 0 gives 0, which no draw
    // from 0 upward falls below.
    return int32_t(float(percent) * 327.67f);
}

// The first mesh of an impact decides whether the car bends or splits.
void DecideBendAndSplit(THierarchy& h, const Vec3& localPoint, const Vec3& direction, int axis, float bendValue,
                        float splitValue)
{
    const float front = h.m_BendReals[2];
    const float rear = h.m_BendReals[1];
    // The draw stands behind the value test, so a weak blow makes none. The point must also lie
    // beyond the front or rear bound: a hit between them does not bend the car.
    if (bendValue > kBendValue && rnd_Rand() < ChanceBelow(g_HierarchyDamageOptions.iChanceOfBend) &&
        (localPoint.z > front || localPoint.z < rear))
    {
        const bool beyondFront = localPoint.z > front;
        THierarchyImpactResult& r = s_Result;
        r.pivot = Vec3{0.0f, 0.0f, beyondFront ? front : rear};
        // The reference is the far end of the box. THierarchy::Bend compares it with the pivot's z
        // to choose the side that moves, here the end that was struck.
        r.referenceZ = beyondFront ? h.m_BodyBoxMin.z : h.m_BodyBoxMax.z;
        r.angleX = r.angleY = r.angleZ = 0.0f;
        if (axis == 2)
        {
            const float s = std::fabs(direction.z) * bendValue;
            // For a blow along z the fold is put at the top or the bottom of the box by an even
            // draw, and the sign of the angle changes with it.
            const bool top = rnd_Rand() < (RND_MAX + 1) / 2;
            r.pivot.y = top ? h.m_BodyBoxMax.y : h.m_BodyBoxMin.y;
            r.angleX = (top == beyondFront ? 1.0f : -1.0f) * std::atan2(s, kBendValue);
        }
        else if (axis == 0)
        {
            const float s = std::fabs(direction.x) * bendValue;
            // The pivot goes to the side the blow comes from: a push toward negative x puts it on
            // the high x face.
            r.pivot.x = direction.x < 0.0f ? h.m_BodyBoxMax.x : h.m_BodyBoxMin.x;
            r.angleY = ((direction.x < 0.0f) != beyondFront ? 1.0f : -1.0f) * std::atan2(s, kBendValue);
        }
        else
        {
            const float s = std::fabs(direction.y) * bendValue;
            r.pivot.y = direction.y < 0.0f ? h.m_BodyBoxMax.y : h.m_BodyBoxMin.y;
            r.angleX = ((direction.y < 0.0f) == beyondFront ? 1.0f : -1.0f) * std::atan2(s, kBendValue);
        }
        // The angle grows with the blow but is cut off here. A straight hit with a bend value of 3
        // gives atan2(3, 2.5), about 50 degrees, and is held to 30 about x.
        r.angleX = std::fmax(-kMaxBendX, std::fmin(kMaxBendX, r.angleX));
        r.angleY = std::fmax(-kMaxBendY, std::fmin(kMaxBendY, r.angleY));
        // Nothing is bent here. The flag makes ApplyImpact return the result, and the bend is left
        // to its caller.
        h.m_BendPending = 1;
    }
    // Decided apart from the bend, so one impact can leave both pending. The blow must be nearly
    // straight along z or x and strike within 0.4 of the middle; one along z splits the car across
    // x, and the other way round. A vertical blow splits nothing.
    if (splitValue > kSplitValue && rnd_Rand() < ChanceBelow(g_HierarchyDamageOptions.iChanceOfSplit))
    {
        if (axis == 2 && std::fabs(direction.z) > kSplitDirection && std::fabs(localPoint.x) < kSplitCentre)
        {
            s_Result.splitAxis = 0;
            h.m_SplitPending = 1;
        }
        else if (axis == 0 && std::fabs(direction.x) > kSplitDirection && std::fabs(localPoint.z) < kSplitCentre)
        {
            s_Result.splitAxis = 2;
            h.m_SplitPending = 1;
        }
    }
}

// Swing-open and break-loose of the mesh's damage node.
void SwingAndBreak(THierarchy& h, THierarchyNode* meshNode, THierarchyNode* t, const THierarchyDamageRecord& r,
                   const Mat34& acc, int axis, const Vec3& direction, float depth, float deepest, int32_t headerAt,
                   uint32_t flags, TTextureRecord* texture)
{
    // Other players are told the node's index in the hierarchy, not the mesh index that the change
    // record uses.
    const int32_t meshNodeIndex = int32_t(meshNode - h.m_pNodes);
    const int32_t mode = s_Impact.recordMode;
    if (hie_IsDamageNode(t))
    {
        if (mode == HIE_REPLAY_BACKWARD)
        {
            // Backward playback undoes the flag: a node that swung open is closed, and one that a
            // repair closed is opened again.
            if (flags & HCHANGE_SWUNG_OPEN)
                t->SetFieldFloat(HDAMAGE_ANGLE, 0.0f);
            else if (flags & HCHANGE_CLOSED)
                t->SetFieldFloat(HDAMAGE_ANGLE, kSwungOpen);
        }
        else if (mode == HIE_REPLAY_FORWARD)
        {
            if (flags & HCHANGE_SWUNG_OPEN)
                t->SetFieldFloat(HDAMAGE_ANGLE, kSwungOpen);
            else if (flags & HCHANGE_CLOSED)
                t->SetFieldFloat(HDAMAGE_ANGLE, 0.0f);
        }
        else if (Opens(t, r, axis, direction, depth, deepest))
        {
            t->SetFieldFloat(HDAMAGE_ANGLE, t->GetFieldFloat(HDAMAGE_OPEN_ANGLE));
            if (mode == HIE_RECORD)
                hie_FlagHeader(headerAt, HCHANGE_SWUNG_OPEN);
            SendBodyChange(h, meshNodeIndex, HBODY_SWING_OPEN);
            // The emitter is optional, and the shards fly on a live impact but not in a playback.
            if (g_pShardEmitter)
                g_pShardEmitter->ShatterMesh(h.m_ppMeshes[meshNode->m_iIndex], kShardParams, acc, s_Impact.shard,
                                               s_Impact.direction, texture, kShardScale);
        }
    }

    // In a network game the walk itself neither looses nor refits a bit. ApplyRemoteBodyChange
    // calls the same helpers directly and does not pass through here.
    if (NetworkGame() || !s_Impact.allowDetach)
        return;
    // Going back over a break and going forward over a repair both mean putting the bit back.
    // Nothing is recorded or sent for it.
    if ((mode == HIE_REPLAY_BACKWARD && (flags & HCHANGE_BROKE_LOOSE)) ||
        (mode == HIE_REPLAY_FORWARD && (flags & HCHANGE_REATTACHED)))
    {
        hie_ReattachBit(h, t, meshNodeIndex, -1, false);
        return;
    }
    // Only an intact detachable bit can break loose, so the draw is made for those alone.
    const THierarchyNode* parent = t->m_pParent;
    if (t->m_uSubtype != HSUB_FOLLOWBODY || !parent || parent->m_uKind != HNODE_TRANSFORM ||
        parent->m_uSubtype != HSUB_BODYOWNER || parent->GetWord0() != 0)
        return;
    // A live break needs a dent deeper than half the threshold (above 0.2 for a threshold of 0.4),
    // the mode that breaks every time, or the even chance. The draw comes last, so it is made when
    // the dent did not settle the matter.
    bool breaks;
    if (Replaying())
        breaks = (mode == HIE_REPLAY_FORWARD && (flags & HCHANGE_BROKE_LOOSE)) ||
                 (mode == HIE_REPLAY_BACKWARD && (flags & HCHANGE_REATTACHED));
    else
        breaks = 0.5f * r.detachThreshold < deepest || s_Impact.detachMode == HIE_DETACH_ALWAYS ||
                 (s_Impact.detachMode == HIE_DETACH_OR_CHANCE && rnd_Rand() < RND_MAX / 2);
    if (breaks)
        hie_BreakBitLoose(h, t, acc, s_Impact.point, mode == HIE_RECORD ? headerAt : -1);
}

// What a mesh inherits from the nodes above it. It is passed by value, so a change made in one
// branch is not seen by that branch's siblings.
struct TWalkContext
{
    THierarchyNode* transform;  // nearest transform above
    bool exempt;                // under a switch between the mesh and that transform
    TTextureRecord* texture;
};

// A range node with a far distance of its own: a mesh under it still dents and mends, but does not
// swing, break loose, close or reattach the transform above it.
bool IsDistanceSwitch(const THierarchy& h, const THierarchyNode* node)
{
    return h.m_pRanges && node->m_iIndex >= 0 && node->m_iIndex < h.m_iRangeCount &&
           h.m_pRanges[node->m_iIndex].farDist != -1.0f;
}

void ImpactMesh(THierarchy& h, THierarchyNode* meshNode, const TWalkContext& ctx)
{
    const int32_t meshIndex = meshNode->m_iIndex;
    TMeshRecord* mesh = meshIndex >= 0 && meshIndex < h.m_iMeshCount ? h.m_ppMeshes[meshIndex] : nullptr;
    if (!mesh)
        return;
    const Mat34& acc = s_Accumulated;
    Mat34 inverse;
    if (!hie_InvertMatrix(acc, &inverse))
        return;
    // Two frames are in use: the world matrix brings the impact into the mesh and places a loose
    // bit, while the model matrix serves the limit box.
    const Mat34& toModel = s_ModelAccumulated;
    Mat34 fromModel;
    if (!hie_InvertMatrix(toModel, &fromModel))
        return;
    Vec3 localPoint, localEnd, localDirection;
    inverse.TransformPoint(&localPoint, s_Impact.point);
    inverse.TransformPoint(&localEnd, s_Impact.sweepEnd);
    inverse.RotateVector(&localDirection, s_Impact.direction);

    const int32_t mode = s_Impact.recordMode;
    int32_t headerAt = -1;
    uint32_t flags = 0;
    int32_t entriesAt = 0;
    int32_t count = 0;
    if (Replaying())
    {
        // A mesh without changes has no header, so a different index here means that this mesh has
        // nothing to play, and the header is left for a later one. This works because playback
        // visits the meshes in the order of the recording.
        if (s_Cursor + kHeaderBytes > s_Readable || int32_t(le_ReadU32(s_Record + s_Cursor)) != meshIndex)
            return;
        const uint32_t word = le_ReadU32(s_Record + s_Cursor + 4);
        count = int32_t(word & HCHANGE_COUNT_MASK);
        flags = word & ~HCHANGE_COUNT_MASK;
        entriesAt = s_Cursor + kHeaderBytes;
        // The cursor moves past the entries at once, so the next mesh finds its header even if
        // this one returns below.
        s_Cursor = entriesAt + count * kEntryBytes;
    }
    if (!h.m_pOriginalVertices || !h.m_pOriginalVertices[meshIndex])
    {
        dbg_Trace("ERROR: Mesh doesn't have an original vertices array!");
        return;
    }
    if (mode == HIE_RECORD)
        headerAt = BeginHeader(meshIndex);

    const THierarchyDamageRecord r = hie_GetDamageRecord(ctx.transform);
    // A force of 10 on a softness of 1 gives a depth of 0.9. A softness of 0 takes no dent at all.
    const float depth = s_Impact.force * r.softness * kDepthScale;
    const float bendValue = depth * g_HierarchyDamageOptions.fBendFudgeFactor;
    const float splitValue = depth * g_HierarchyDamageOptions.fSplitFudgeFactor;
    const int axis = DominantAxis(localDirection);
    float deepest = 0.0f;
    // In a playback the recorded positions replace the crush. In a live impact the kinds other
    // than 0 are not crushed and pass on a deepest dent of 0.
    if (Replaying())
        PlayEntries(h, meshIndex, entriesAt, count, mode == HIE_REPLAY_BACKWARD);
    else if (r.kind == 0)
        deepest = CrushVertices(h, meshIndex, toModel, fromModel, localPoint, localEnd, localDirection, depth, headerAt);

    // This follows the crush because the deepest dent decides on opening and breaking. It comes
    // before EndHeader because a flag set here keeps a header that has no entries.
    if (!ctx.exempt)
        SwingAndBreak(h, meshNode, ctx.transform, r, acc, axis, localDirection, depth, deepest, headerAt, flags,
                      ctx.texture);

    // The first mesh in walk order to get this far decides, wherever the blow landed. The flag is
    // cleared in a playback too, which leaves no bend or split pending.
    if (h.m_bFirstMesh)
    {
        if (!Replaying())
            DecideBendAndSplit(h, localPoint, localDirection, axis, bendValue, splitValue);
        h.m_bFirstMesh = 0;
    }
    hie_RecomputeFaceNormals(mesh);
    if (mode == HIE_RECORD)
        EndHeader(headerAt);
}

// The crush walk (record modes 0 and 1) and its playback (2 and 3).
void WalkImpact(THierarchy& h, THierarchyNode* node, TWalkContext ctx)
{
    switch (node->m_uKind)
    {
    case HNODE_TRANSFORM:
    {
        // The whole subtree is left alone, which also keeps the hidden pivot meshes of detachable
        // bits undented.
        if (node->m_uSubtype == HSUB_HIDDEN)
            return;
        // The matrices are static, so they are saved here and put back after the children. Without
        // that the next sibling would start from this node's frame.
        const Mat34 kept = s_Accumulated;
        const Mat34 keptModel = s_ModelAccumulated;
        Mat34 local;
        if (hie_TransformMatrix(h, node, &local))
        {
            local.Multiply(&s_Accumulated, kept);
            local.Multiply(&s_ModelAccumulated, keptModel);
        }
        ctx.transform = node;
        // The exemption belongs to the transform above the switch. Below a new transform the
        // meshes act on that one again.
        ctx.exempt = false;
        for (THierarchyNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
            WalkImpact(h, child, ctx);
        s_Accumulated = kept;
        s_ModelAccumulated = keptModel;
        return;
    }
    case HNODE_TEXTURE:
    {
        const int32_t slot = node->m_iIndex;
        ctx.texture = slot >= 0 && slot < h.m_iTextureCount ? h.GetTexture(slot) : nullptr;
        break;
    }
    case HNODE_MESH:
        // Damage record, swing and break all come from the transform above, so a mesh without one
        // is not touched.
        if (ctx.transform)
            ImpactMesh(h, node, ctx);
        break;
    case HNODE_RANGE:
        if (IsDistanceSwitch(h, node))
            ctx.exempt = true;
        break;
    default:
        if (node->m_uKind > HNODE_LIGHT)
            return;
        break;
    }
    for (THierarchyNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
        WalkImpact(h, child, ctx);
}

// The context of the walk's first node: the nearest transform above it and any switch in between.
TWalkContext StartContext(THierarchyNode* root)
{
    TWalkContext ctx{nullptr, false, nullptr};
    for (THierarchyNode* a = root->m_pParent; a; a = a->m_pParent)
    {
        if (a->m_uKind == HNODE_TRANSFORM)
        {
            ctx.transform = a;
            break;
        }
    }
    return ctx;
}

// --- the repair -------------------------------------------------------------------------------------

bool RepairMesh(THierarchy& h, THierarchyNode* meshNode, const TWalkContext& ctx, float step, int32_t recordMode)
{
    const int32_t meshIndex = meshNode->m_iIndex;
    TMeshRecord* mesh = meshIndex >= 0 && meshIndex < h.m_iMeshCount ? h.m_ppMeshes[meshIndex] : nullptr;
    if (!mesh || !h.m_pOriginalVertices || !h.m_pOriginalVertices[meshIndex])
        return false;
    const Vec3* original = h.m_pOriginalVertices[meshIndex];
    // The header is opened before it is known whether anything moves; EndHeader takes it back if
    // the mesh stays as it was.
    int32_t headerAt = recordMode == HIE_RECORD ? BeginHeader(meshIndex) : -1;
    bool moved = false;
    hie_ForEachPosition(mesh, [&](uint8_t* at, int32_t i) {
        const Vec3 p = hie_LoadVec3(at);
        const Vec3 o = original[i];
        // An exact comparison is enough, because the last step stores the undamaged position
        // itself and not a sum that comes near it.
        if (p.x == o.x && p.y == o.y && p.z == o.z)
            return;
        const Vec3 d = o - p;
        const float length = d.Length();
        // Within one step the vertex lands on its place and does not overshoot. With a step of
        // 0.1, a vertex 0.25 away needs three passes: 0.1, 0.1 and the remaining 0.05.
        const Vec3 next = length <= step ? o : p + d * (step / length);
        if (recordMode == HIE_RECORD)
            PutEntry(headerAt, meshIndex, i, p, next);
        hie_StoreVec3(at, next);
        moved = true;
    });
    hie_RecomputeFaceNormals(mesh);
    // Closing and refitting wait for a pass in which this mesh had nothing left to move, so a part
    // is put back after its dents are out.
    if (!moved && !ctx.exempt)
    {
        THierarchyNode* t = ctx.transform;
        const int32_t meshNodeIndex = int32_t(meshNode - h.m_pNodes);
        // A node with nothing to close is left alone, so that an idle repair records and sends nothing.
        const float angle = hie_IsDamageNode(t) ? t->GetFieldFloat(HDAMAGE_ANGLE) : 0.0f;
        if (hie_IsDamageNode(t) && angle >= t->GetFieldFloat(HDAMAGE_OPEN_ANGLE) && angle != 0.0f)
        {
            t->SetFieldFloat(HDAMAGE_ANGLE, 0.0f);
            if (recordMode == HIE_RECORD)
                hie_FlagHeader(headerAt, HCHANGE_CLOSED);
            SendBodyChange(h, meshNodeIndex, HBODY_CLOSE);
        }
        hie_ReattachBit(h, t, meshNodeIndex, recordMode == HIE_RECORD ? headerAt : -1, true);
    }
    if (recordMode == HIE_RECORD)
        EndHeader(headerAt);
    // Closing or refitting does not count as movement, so the pass that does it can be the one in
    // which Repair reports that it is done.
    return moved;
}

bool WalkRepair(THierarchy& h, THierarchyNode* node, TWalkContext ctx, float step, int32_t recordMode)
{
    // No matrices are built up here, since a mesh's positions and their kept copies are in the
    // same frame.
    bool moved = false;
    switch (node->m_uKind)
    {
    case HNODE_TRANSFORM:
        if (node->m_uSubtype == HSUB_HIDDEN)
            return false;
        ctx.transform = node;
        ctx.exempt = false;
        break;
    case HNODE_MESH:
        if (ctx.transform)
            moved = RepairMesh(h, node, ctx, step, recordMode);
        break;
    case HNODE_RANGE:
        if (IsDistanceSwitch(h, node))
            ctx.exempt = true;
        break;
    default:
        if (node->m_uKind > HNODE_LIGHT)
            return false;
        break;
    }
    // The compound assignment calls the walk for each child whatever the earlier ones returned. A
    // short-circuit "or" would repair one branch at a time.
    for (THierarchyNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
        moved |= WalkRepair(h, child, ctx, step, recordMode);
    return moved;
}

// The car body and its joint list, when the hierarchy has a main body node and the dynamics is there.
TRigidBody* CarBody(THierarchy& h)
{
    if (!hie_GetDynamics())
        return nullptr;
    TRigidBody* car = h.GetBody(0);
    return h.m_iBodyNode >= 0 ? car : nullptr;
}

Vec3 Unit(const Vec3& v, const Vec3& otherwise)
{
    const float length = v.Length();
    // Also gives the fallback for a NaN or infinite length, so the result can be used as a hinge
    // axis without another test.
    return length > 1e-12f && std::isfinite(length) ? v * (1.0f / length) : otherwise;
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Shared with the hinges and the remote body changes

Mat34& hie_AccumulatedMatrix()
{
    // Writable on purpose: GetNodeWorldMatrix builds its result in this matrix.
    return s_Accumulated;
}

void hie_FlagHeader(int32_t headerAt, uint32_t flags)
{
    if (headerAt >= 0)
        le_WriteU32(s_Record + headerAt + 4, le_ReadU32(s_Record + headerAt + 4) | flags);
}

// Takes an attached bit off the body and hangs it on a breaking hinge. Acc is the bit's matrix in
// the world. The result is true when the bit came off; a bit that is off already is refused, so a
// second call changes nothing.
bool hie_BreakBitLoose(THierarchy& h, THierarchyNode* bit, const Mat34& acc, const Vec3& impactPoint,
                       int32_t headerAt)
{
    THierarchyNode* parent = bit->m_pParent;
    if (bit->m_uSubtype != HSUB_FOLLOWBODY || !parent || parent->m_uKind != HNODE_TRANSFORM ||
        parent->m_uSubtype != HSUB_BODYOWNER || parent->GetWord0() != 0)
        return false;
    TRigidBody* car = CarBody(h);
    if (!car)
        return false;
    THierarchyDynamics* dyn = hie_GetDynamics();
    TRigidBody* body = hie_NodeBody(h, hie_FindCollisionNode(bit));
    if (!body)
    {
        dbg_MessageBox("A collision mesh is missing for a detachable bit.", "Gnatorb Error", 0);
        h.m_bMeshError = 1;
        return false;
    }
    // A bit under a turned pivot is a door or bonnet with a hinge of its own. It is just marked
    // loose, which THierarchy::IsBitLoose reports, and stays where it is.
    if (hie_UnderPivot(bit))
    {
        dyn->SetChildFlags(car, body, uint8_t(dyn->GetChildFlags(car, body) | HBIT_LOOSE));
        return false;
    }

    // The pivot mesh's faults are fatal, so they are found before anything changes.
    THierarchyNode* pivotMesh = nullptr;
    Mat34 pivotAcc;
    // The first hidden child leads to the pivot mesh through a fixed chain of first children:
    // transform, material, texture, mesh. Without a hidden child, pivotMesh stays null and the
    // hinge is put on the body's box.
    for (THierarchyNode* child = bit->m_pFirstChild; child; child = child->m_pNextSibling)
    {
        if (child->m_uSubtype != HSUB_HIDDEN)
            continue;
        if (child->m_uKind != HNODE_TRANSFORM)
            dbg_ThrowError("Pivot Mesh Has no matrix");
        THierarchyNode* material = child->m_pFirstChild;
        if (!material || material->m_uKind != HNODE_MATERIAL)
            dbg_ThrowError("Pivot Mesh Has no material");
        THierarchyNode* texture = material->m_pFirstChild;
        if (!texture || texture->m_uKind != HNODE_TEXTURE)
            dbg_ThrowError("Pivot Mesh Has no texture");
        pivotMesh = texture->m_pFirstChild;
        if (!pivotMesh || pivotMesh->m_uKind != HNODE_MESH || !h.m_ppMeshes[pivotMesh->m_iIndex])
            dbg_ThrowError("Pivot Mesh Has no mesh");
        h.m_pMatrices[child->m_iIndex].Multiply(&pivotAcc, acc);
        break;
    }

    // The parent's word marks the bit as off, and it is what the test at the top and the repair
    // look at. Its matrix slot then holds the bit's place in the world.
    parent->SetWord0(1);
    h.m_pMatrices[parent->m_iIndex] = acc;
    hie_FlagHeader(headerAt, HCHANGE_BROKE_LOOSE);
    dyn->SetChildFlags(car, body, uint8_t(dyn->GetChildFlags(car, body) | HBIT_OFF_BODY));
    const Vec3 carVelocity = dyn->GetVelocity(car);
    dyn->SetVelocity(body, carVelocity);
    dyn->PlaceBody(body, acc);

    // The hinge in the world: its anchor and the three axes of the joint.
    Mat34 carPose, carInverse, bitInverse;
    dyn->GetBodyMatrix(car, &carPose);
    Vec3 anchor, axisA, axisB, axis2B;
    // If either matrix cannot be inverted the hinge is left out, but the bit still comes off and
    // moves freely.
    if (hie_InvertMatrix(carPose, &carInverse) && hie_InvertMatrix(acc, &bitInverse))
    {
        if (pivotMesh)
        {
            // On the pivot mesh: its vertex nearest the impact, the axes from its first face.
            TMeshRecord* mesh = h.m_ppMeshes[pivotMesh->m_iIndex];
            Mat34 pivotInverse;
            Vec3 local{0.0f, 0.0f, 0.0f};
            if (hie_InvertMatrix(pivotAcc, &pivotInverse))
                pivotInverse.TransformPoint(&local, impactPoint);
            Vec3 nearest{0.0f, 0.0f, 0.0f};
            // A negative distance means that no vertex has been taken yet. A mesh without vertices
            // leaves the anchor at its origin.
            float best = -1.0f;
            hie_ForEachPosition(mesh, [&](uint8_t* at, int32_t) {
                const Vec3 v = hie_LoadVec3(at);
                const float d2 = (v - local).LengthSq();
                if (best < 0.0f || d2 < best)
                {
                    best = d2;
                    nearest = v;
                }
            });
            const Vec3 n = Unit(hie_FirstFaceNormal(mesh), Vec3{0.0f, 1.0f, 0.0f});
            const Vec3 centre{mesh->centre[0], mesh->centre[1], mesh->centre[2]};
            // Used when the nearest vertex is the mesh's centre and gives no direction. The helper
            // axis is changed when n lies close to x, as the cross product would then be almost
            // zero.
            const Vec3 fallback = Unit(CrossProduct(n, std::fabs(n.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0}),
                                       Vec3{1.0f, 0.0f, 0.0f});
            const Vec3 u = Unit(nearest - centre, fallback);
            // Three axes at right angles when u lies in the face: for n = (0,1,0) and u = (1,0,0)
            // they are (0,-1,0), (1,0,0) and (0,0,-1).
            const Vec3 axes[3] = {-n, u, CrossProduct(u, -n)};
            pivotAcc.TransformPoint(&anchor, nearest);
            Vec3 world[3];
            for (int i = 0; i < 3; ++i)
                pivotAcc.RotateVector(&world[i], axes[i]);
            // The first axis goes to the car body's frame and the other two to the bit's, one set
            // for each side of the joint.
            world[0].InverseRotate(&axisA, carPose.rot);
            bitInverse.RotateVector(&axisB, world[1]);
            bitInverse.RotateVector(&axis2B, world[2]);
        }
        else
        {
            // On the box of the bit's body, at its edge toward the car's centre along its thinnest side.
            Vec3 c{0.0f, 0.0f, 0.0f}, half{0.0f, 0.0f, 0.0f};
            dyn->GetBodyBox(body, &c, &half);
            // Height counts double, so a bit has to be clearly flat before y is chosen. Half sizes
            // of 0.5, 0.3 and 0.4 give z, although y is the smallest.
            const int a = half.x <= 2.0f * half.y && half.x <= half.z ? 0 : 2.0f * half.y <= half.z ? 1 : 2;
            Vec3 carInBit;
            bitInverse.TransformPoint(&carInBit, carPose.pos);
            // The sign picks the face nearer the car's centre. The other two coordinates take
            // their high ends, so the anchor is a corner of the box: half sizes of 0.05, 0.4 and
            // 0.5 about the origin with s = -1 give (-0.05, 0.4, 0.5).
            const float s = carInBit.Get(a) < c.Get(a) ? -1.0f : 1.0f;
            float corner[3] = {half.x, half.y, half.z};
            corner[a] = s * corner[a];
            const Vec3 local = c + Vec3{corner[0], corner[1], corner[2]};
            Vec3 unit[3] = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
            acc.TransformPoint(&anchor, local);
            Vec3 worldA;
            acc.RotateVector(&worldA, unit[a] * s);
            worldA.InverseRotate(&axisA, carPose.rot);
            // The two axes left over, in rising order: y and z for 0, x and z for 1, x and y for
            // 2.
            axisB = unit[a == 0 ? 1 : 0];
            axis2B = unit[a == 2 ? 1 : 2];
        }
        // Both branches leave the anchor in the world; the joint takes it in the car body's frame.
        carInverse.TransformPoint(&anchor, anchor);
        if (TArticulatedBody* joints = dyn->GetJointList(car))
            dyn->AddBreakingHinge(joints, car, body, axisA, axisB, axis2B, anchor);
    }
    dyn->SetChildFlags(car, body, uint8_t(dyn->GetChildFlags(car, body) | HBIT_COLLIDES));
    dyn->SetCollisionExcluded(body, true);
    dyn->SetSimulated(body, true);
    dyn->ResetMotion(body);
    // The velocity is given again because ResetMotion comes after the first time, so the bit
    // leaves with the car's speed.
    dyn->SetVelocity(body, carVelocity);
    return true;
}

// Undoes hie_BreakBitLoose. The result is true when the bit was put back here, and false when
// there was nothing to put back or the part is on its own hinge. Tell is false for playbacks and
// for changes that came from other players, so those are not sent out again.
bool hie_ReattachBit(THierarchy& h, THierarchyNode* bit, int32_t meshNode, int32_t headerAt, bool tell)
{
    THierarchyNode* parent = bit ? bit->m_pParent : nullptr;
    if (!bit || bit->m_uSubtype != HSUB_FOLLOWBODY || !parent || parent->m_uKind != HNODE_TRANSFORM ||
        parent->m_uSubtype != HSUB_BODYOWNER)
        return false;
    TRigidBody* car = CarBody(h);
    TRigidBody* body = car ? hie_NodeBody(h, hie_FindCollisionNode(bit)) : nullptr;
    if (!body)
        return false;
    THierarchyDynamics* dyn = hie_GetDynamics();
    const uint8_t flags = dyn->GetChildFlags(car, body);
    // An attached bit that is not marked loose needs nothing, so an idle repair sends no message
    // for it.
    if (parent->GetWord0() == 0 && !(flags & HBIT_LOOSE))
        return false;
    if (flags & HBIT_HINGED)
    {
        // A door on its hinge: the car fixes it back itself.
        dyn->SetChildFlags(car, body, uint8_t(flags & ~HBIT_LOOSE));
        return false;
    }
    parent->SetWord0(0);
    hie_FlagHeader(headerAt, HCHANGE_REATTACHED);
    if (tell)
        SendBodyChange(h, meshNode, HBODY_REATTACH);
    // Back to what an attached bit's body is: out of the world, colliding only through the car.
    dyn->Deactivate(body);
    dyn->SetCollisionExcluded(body, false);
    if (TArticulatedBody* joints = dyn->GetJointList(car))
        dyn->RemoveBodyJoints(joints, body);
    dyn->SetChildFlags(car, body, uint8_t(flags & ~(HBIT_OFF_BODY | HBIT_COLLIDES | HBIT_LOOSE)));
    return true;
}

// ---------------------------------------------------------------------------------------------------
// THierarchy

THierarchyImpactResult* THierarchy::ApplyImpact(const Vec3& point, const Vec3& direction, float force,
                                                const Vec3& shard, const Mat34& carWorld, int32_t detachMode,
                                                int32_t recordMode, bool allowDetach)
{
    s_Impact.point = point;
    s_Impact.direction = direction;
    s_Impact.force = force;
    s_Impact.shard = shard;
    s_Impact.carWorld = carWorld;
    s_Impact.detachMode = detachMode;
    s_Impact.recordMode = recordMode;
    s_Impact.allowDetach = allowDetach;
    // ApplySweptImpact sets the end before it calls here, so it is overwritten for a plain impact
    // alone.
    if (!s_Impact.sweep)
        s_Impact.sweepEnd = point;
    m_bFirstMesh = 1;
    m_BendPending = m_SplitPending = 0;
    m_bMeshError = 0;
    s_Result = THierarchyImpactResult{0.0f, 0.0f, 0.0f, Vec3{0.0f, 0.0f, 0.0f}, 0.0f, 0};
    s_Cursor = 0;
    s_bFullLogged = false;
    // A playback uses the list that is already in the buffer and checks it against this hierarchy
    // first. Any other mode empties it.
    if (Replaying())
        s_Readable = PlayableLength(*this);
    else
        s_Length = 0;

    THierarchyNode* root = GetNode(m_RootNode);
    if (!root)
        return nullptr;
    s_pRecording = recordMode == HIE_RECORD ? this : nullptr;
    // One matrix starts at the car's place in the world and the other at identity, so they differ
    // by the car's matrix throughout the walk.
    s_Accumulated = carWorld;
    s_ModelAccumulated.SetIdentity();
    WalkImpact(*this, root, StartContext(root));
    // If the record filled up and went out through the hooks, what is left here is the part that
    // has not been sent.
    if (recordMode == HIE_RECORD)
        s_Length = s_Cursor;
    s_pRecording = nullptr;
    // Null means that there is nothing to bend or split, not that nothing was dented.
    return m_BendPending || m_SplitPending ? &s_Result : nullptr;
}

THierarchyImpactResult* THierarchy::ApplySweptImpact(const Vec3& point, const Vec3& end, const Vec3& direction,
                                                     float force, const Vec3& shard, const Mat34& carWorld,
                                                     int32_t detachMode, int32_t recordMode, bool allowDetach)
{
    s_Impact.sweepEnd = end;
    s_Impact.sweep = true;
    THierarchyImpactResult* result = nullptr;
    // The sweep flag is static and the walk can throw, for example on a faulty pivot mesh. Left
    // set, it would turn the next plain impact into a sweep.
    try
    {
        result = ApplyImpact(point, direction, force, shard, carWorld, detachMode, recordMode, allowDetach);
    }
    catch (...)
    {
        s_Impact.sweep = false;
        throw;
    }
    s_Impact.sweep = false;
    return result;
}

// Moves each dented vertex by at most step toward its undamaged place. The result is true when no
// vertex had to move, so a caller can repeat it until then.
bool THierarchy::Repair(float step, int32_t recordMode)
{
    s_Cursor = 0;
    s_Length = 0;
    s_bFullLogged = false;
    THierarchyNode* root = GetNode(m_RootNode);
    if (!root)
        return true;
    // A step that is not a distance moves nothing.
    if (!(step >= 0.0f) || !std::isfinite(step))
        step = 0.0f;
    s_pRecording = recordMode == HIE_RECORD ? this : nullptr;
    const bool moved = WalkRepair(*this, root, StartContext(root), step, recordMode);
    if (recordMode == HIE_RECORD)
        s_Length = s_Cursor;
    s_pRecording = nullptr;
    return !moved;
}

const uint8_t* THierarchy::GetChangeRecord()
{
    // The buffer is shared by all hierarchies, so its content lasts until the next recording or
    // load.
    return s_Record;
}

int32_t THierarchy::GetChangeRecordLength()
{
    // The length stays after a recording, so the same change can be played backward at once
    // without loading it.
    return s_Length;
}

bool THierarchy::LoadChangeRecord(const void* data, int32_t length)
{
    if (length < 0 || length > HIERARCHY_CHANGE_LIST_MAX || (length > 0 && !data))
    {
        dbg_Printf("THierarchy: a change list of %d bytes is refused (at most %d)\n", length, HIERARCHY_CHANGE_LIST_MAX);
        return false;
    }
    // The source may be the buffer itself, as returned by GetChangeRecord, so the copy has to
    // allow overlap.
    if (length > 0)
        std::memmove(s_Record, data, size_t(length));
    // A mesh index that matches no mesh closes the list. It lies beyond the length, so the buffer
    // needs four bytes more than the longest list.
    le_WriteU32(s_Record + length, 0xFFFFFFFFu);
    // Just the size has been checked so far. The content is tested in ApplyImpact, where the
    // hierarchy it is meant for is known.
    s_Length = length;
    return true;
}

const Mat34& THierarchy::GetAccumulatedMatrix()
{
    // After an impact this is the car's world matrix again, since the walk puts back what it
    // changed. After GetNodeWorldMatrix it is that node's matrix.
    return s_Accumulated;
}
