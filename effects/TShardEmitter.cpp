/*
 * Breaks meshes, loose polygons and skinned parts into textured triangles that fly off, tumble and
 * fall. Each of the three Shatter methods takes one group, fills it with shards from a shared free
 * list, and only then writes the birth event, which carries the whole group. Update places the
 * shards from the group's age and ends the group, and Draw sends them out in world space.
 * OnReplayEvent rebuilds a group from its birth when playing forward and from its death when
 * playing backward. A group and its shards are stored apart, so the shards must be released before
 * their group is freed or reused.
 */
#include "effects/TShardEmitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/EmitterDraw.h"
#include "library/anim/TSkinnedModel.h"
#include "library/foundation/ByteOrder.h"
#include "library/render/ColourOps.h"
#include "library/render/MeshRecord.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"

TShardEmitter* TShardEmitter::s_pInstance = nullptr;

namespace
{
constexpr uint32_t WHITE = 0xFFFFFFFFu;
// The two thirds are different floats: this one is about 0.0000003 below a true third, so using
// one for both would shift the shards' centres slightly.
constexpr float THIRD_MESH = 0.333333f;
constexpr float THIRD_SKIN = 0.33333334f;

Shard* FreeMark()
{
    // Stored in prev, it marks a shard that lies on the free list; AllocateShard overwrites it.
    return reinterpret_cast<Shard*>(EMITTER_FREE_MARKER);
}

Vec3 Lerp(const Vec3& a, const Vec3& b, float f)
{
    return a + (b - a) * f;
}

// The byte after one skinned polygon (its count, its vertices with their weights, its texture
// records); the block was checked when the skin loaded.
const uint8_t* SkinPolygonEnd(const uint8_t* p, uint32_t& count, const uint8_t*& textures)
{
    count = le_ReadU32(p);
    p += 4;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* b = p + 24;
        p += SKIN_VERTEX_SIZE;
        // A vertex has extra data only when the second of these four bytes is not zero, and then
        // four bytes for each nonzero one. Bytes 5, 0, 0, 0 add nothing; 5, 7, 0, 0 add eight. The
        // length therefore varies, and a polygon's end can only be found by walking it.
        if (b[1] != 0)
            for (int j = 0; j < 4; ++j)
                if (b[j] != 0)
                    p += 4;
    }
    textures = p;
    return p + size_t(count) * SKIN_TEXTURE_RECORD_SIZE;
}
}  // namespace

// The payload buffer is sized once for a group that holds every shard, the largest event possible,
// so writing an event never has to grow it.
TShardEmitter::TShardEmitter(const float* levelTime, uint32_t shardCapacity)
    : TEmitter(REPLAY_CHANNEL_EVENT), m_Groups(GROUP_CAPACITY), m_Shards(shardCapacity), m_uShardCapacity(shardCapacity),
      m_pLevelTime(levelTime), m_Payload(HEADER_BYTES + size_t(shardCapacity) * SHARD_BYTES)
{
    // Counting down puts shard 0 at the head of the free list, so shards are handed out in array
    // order at first.
    for (uint32_t i = shardCapacity; i-- > 0;)
    {
        Shard& s = m_Shards[i];
        s.next = m_pFreeShard;
        s.prev = FreeMark();
        m_pFreeShard = &s;
    }
}

TShardEmitter::~TShardEmitter() = default;

// params[0] is the speed along the direction, params[1] the greatest scatter on each axis, and
// params[3] the greatest share of the push, drawn once for all three axes. With speed 5, scatter
// 2, direction (0, 1, 0) and middle draws of 0.5, the scatter is -2 + 0.5 * 2 * 2 = 0 and the
// velocity is (0, 5, 0) before the push.
Vec3 TShardEmitter::ThrowVelocity(const Throw& t) const
{
    const float base = t.params[0];
    const float range = t.params[1];
    Vec3 v;
    v.x = -range + emitter_Uniform() * 2.0f * range + base * t.direction.x;
    v.y = -range + emitter_Uniform() * 2.0f * range + base * t.direction.y;
    v.z = -range + emitter_Uniform() * 2.0f * range + base * t.direction.z;
    const float push = t.params[3] * emitter_Uniform();
    return v + t.push * push;
}

Vec3 TShardEmitter::Spin(float most) const
{
    Vec3 axis{emitter_Uniform(), emitter_Uniform(), emitter_Uniform()};
    const float length = axis.Length();
    // The answer packs axis and rate into one vector: its direction is the axis and its length the
    // radians a second, at most the given limit. Update takes them apart again.
    const float speed = emitter_Uniform() * most;
    // Three zero draws give no axis to spin about.
    return length > 0.0f ? axis * (speed / length) : Vec3{0.0f, 0.0f, 0.0f};
}

ShardGroup* TShardEmitter::AllocateGroup(float birth, TTextureRecord* texture)
{
    bool reused = false;
    ShardGroup* g = m_Groups.AllocateRebuilt(reused, PlayingBackward(), [](const ShardGroup& r) { return r.birth; });
    if (!g)
        return nullptr;
    if (reused)
    {
        // The old group's death event needs its shards, birth and texture, so it is written before
        // the shards are released and the fields below are replaced.
        if (IsRecording())
        {
            g->state = STATE_DEATH;
            WriteGroupEvent(*g);
        }
        ReleaseShards(*g);
    }
    g->state = STATE_BIRTH;
    g->birth = birth;
    g->texture = texture;
    g->count = 0;
    g->cursor = nullptr;
    return g;
}

// The shard handed out is on no list and its corners are not set. The caller has to fill them and
// call AddShard, or the shard is lost to the pool.
Shard* TShardEmitter::AllocateShard(const Vec3& start, const Vec3& velocity, const Vec3& spin)
{
    Shard* s = m_pFreeShard;
    // With none free the answer is null; shards are never taken from another group to make room.
    if (!s)
        return nullptr;
    m_pFreeShard = s->next;
    ++m_iShardsInUse;
    s->start = start;
    s->velocity = velocity;
    s->spin = spin;
    quat_Identity(&s->pose.q);
    s->pose.pos = start;
    s->next = s->prev = s;
    return s;
}

// The new shard goes in after the cursor and becomes the cursor. After A, B and C the ring runs A,
// B, C and back to A, with the cursor on C, so the cursor's next is the first one added.
void TShardEmitter::AddShard(ShardGroup& g, Shard* s)
{
    if (g.cursor)
    {
        s->next = g.cursor->next;
        s->prev = g.cursor;
        // The old successor is reached through the cursor's next, so its link must be changed
        // before the line below overwrites that next.
        g.cursor->next->prev = s;
        g.cursor->next = s;
    }
    else
        s->next = s->prev = s;
    g.cursor = s;
    ++g.count;
}

void TShardEmitter::ReleaseShards(ShardGroup& g)
{
    Shard* s = g.cursor;
    // The loop goes by the count, because each shard's next is turned over to the free list as it
    // passes and the ring can no longer be followed back to its beginning.
    for (int32_t i = 0; s && i < g.count; ++i)
    {
        Shard* next = s->next;
        s->next = m_pFreeShard;
        s->prev = FreeMark();
        m_pFreeShard = s;
        --m_iShardsInUse;
        s = next;
    }
    // An empty cursor and a zero count let the group be filled again and make a second release do
    // nothing.
    g.cursor = nullptr;
    g.count = 0;
}

void TShardEmitter::WriteGroupEvent(const ShardGroup& g)
{
    if (!IsRecording())
        return;
    TPayloadWriter w(m_Payload.data());
    // The state is whatever the group holds now, so a caller that reports a death must set it
    // first.
    w.I32(g.state);
    w.F32(g.birth);
    // The texture travels as its handle, 0 for none, and OnReplayEvent looks the record up again.
    w.I32(g.texture ? g.texture->handle : 0);
    w.I32(g.count);
    ForEachShard(g, [&](const Shard& s) {
        w.V3(s.start);
        w.V3(s.velocity);
        w.V3(s.spin);
        for (const ShardVertex& v : s.vertex)
        {
            w.V3(v.local);
            w.U32(v.colour);
            w.F32(v.u);
            w.F32(v.v);
        }
    });
    // Four header words make 16 bytes. A shard is nine floats and three corners of six words, 27
    // words or 108 bytes, so a group of two takes 16 + 2 * 108 = 232.
    WriteEvent(m_Payload.data(), HEADER_BYTES + uint32_t(g.count) * SHARD_BYTES);
}

// One shard is made from each triangle. The data is a vertex count, the positions at 12 bytes
// each, then the triangles, whose parts are present or not by the format flags and have to be
// stepped over in exactly this order. When the shards run out the rest of the mesh is left off,
// and the group keeps those it has.
void TShardEmitter::ShatterMesh(const TMeshRecord* mesh, const float* params, const Mat34& model,
                                const Vec3& direction, const Vec3& push, TTextureRecord* texture, float scale)
{
    // Only indexed triangles give each corner an index into one position array.
    if (!texture || !mesh || !params || !(mesh->format & VFMT_UV) || mesh->Type() != MESH_INDEXEDCORNERS ||
        mesh->Count() == 0)
        return;
    const uint8_t* data = static_cast<const uint8_t*>(mesh->Data());
    const uint32_t vertexCount = le_ReadU32(data);
    const uint8_t* positions = data + 4;
    const uint8_t* t = positions + size_t(vertexCount) * 12;
    const uint32_t format = mesh->format;
    ShardGroup* g = AllocateGroup(m_pLevelTime ? *m_pLevelTime : 0.0f, texture);
    if (!g)
        return;
    const Throw th{params, direction, push};
    for (uint32_t k = 0; k < mesh->Count(); ++k)
    {
        const uint8_t* p = t;
        if (format & VFMT_FACENORMAL)
            p += 12;
        uint32_t index[3];
        for (uint32_t& i : index)
        {
            i = le_ReadU32(p);
            p += 4;
        }
        uint32_t colour[3] = {WHITE, WHITE, WHITE};
        if (format & VFMT_COLOUR)
            for (uint32_t& c : colour)
            {
                c = le_ReadU32(p);
                p += 4;
            }
        float uv[3][2];
        for (auto& c : uv)
        {
            c[0] = le_ReadF32(p);
            c[1] = le_ReadF32(p + 4);
            p += 8;
        }
        // Three corner normals of 12 bytes each; shards have no use for them.
        if (format & VFMT_NORMAL)
            p += 36;
        // Moved on before the index check, so that a triangle skipped for a bad index still leaves
        // the reading at the next one.
        t = p;
        if (index[0] >= vertexCount || index[1] >= vertexCount || index[2] >= vertexCount)
            continue;
        Vec3 corner[3];
        for (int c = 0; c < 3; ++c)
        {
            const uint8_t* q = positions + size_t(index[c]) * 12;
            corner[c] = Vec3{le_ReadF32(q), le_ReadF32(q + 4), le_ReadF32(q + 8)};
        }
        const Vec3 velocity = ThrowVelocity(th);
        // The centre is what flies and what the shard turns about. It alone goes through the model
        // matrix to give the start, and the corners are kept as scaled offsets from it.
        const Vec3 centre = (corner[0] + corner[1] + corner[2]) * THIRD_MESH;
        Vec3 start;
        model.TransformPoint(&start, centre);
        const Vec3 spin = Spin(params[4]);
        Shard* s = AllocateShard(start, velocity, spin);
        if (!s)
            break;
        for (int c = 0; c < 3; ++c)
            s->vertex[c] = ShardVertex{(corner[c] - centre) * scale, colour[c], uv[c][0], uv[c][1]};
        AddShard(*g, s);
    }
    WriteGroupEvent(*g);
}

// Cuts a triangle in two across one edge and calls itself on both halves until the limit is
// reached, then makes a shard of each piece left. The count begins at 1 and each cut adds one, so
// it is the number of pieces, and the limit is how many there will be. The first half is followed
// to the end before the second, so the cuts fall in the first half and later pieces stay large.
void TShardEmitter::Split(ShardGroup& g, const Corner& a, const Corner& b, const Corner& c, bool colours)
{
    if (m_iSplitCount < m_iSplitLimit)
    {
        const Corner* corner[3] = {&a, &b, &c};
        // The clamp keeps the index in range if the draw is exactly 1, where 3 * 1 would give 3.
        const int32_t d = std::clamp(int32_t(3.0f * emitter_Uniform()), 0, 2);
        static constexpr int32_t E[3] = {1, 2, 0};
        static constexpr int32_t C[3] = {2, 0, 1};
        // The cut edge runs from corner d to the one after it: for d = 1 from b to c, with a as
        // the third.
        const Corner& from = *corner[d];
        const Corner& to = *corner[E[d]];
        const Corner& third = *corner[C[d]];
        // Between 0.3 and 0.7 of the way along the edge, so that neither half becomes a sliver.
        const float f = 0.3f + 0.4f * emitter_Uniform();
        const Corner p{Lerp(from.position, to.position, f), LerpColour(from.colour, to.colour, f),
                       from.u + (to.u - from.u) * f, from.v + (to.v - from.v) * f};
        ++m_iSplitCount;
        // Both halves list their corners in the same turning direction as the whole triangle.
        Split(g, p, third, from, colours);
        Split(g, p, to, third, colours);
        return;
    }
    const Vec3 spin = Spin(m_fSplitSpin * SPLIT_SPIN);
    // All pieces of a triangle share its start and velocity, and their corners are offsets from
    // its one centre. They begin as the unbroken triangle and come apart through their different
    // spins alone.
    Shard* s = AllocateShard(m_SplitStart, m_SplitVelocity, spin);
    if (!s)
        return;
    const Corner* corner[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k)
        s->vertex[k] = ShardVertex{corner[k]->position, colours ? corner[k]->colour : WHITE, corner[k]->u, corner[k]->v};
    AddShard(g, s);
}

void TShardEmitter::ShatterPolygons(uint32_t formatFlags, const void* polygon, const float* params,
                                    const Mat34& model, const Vec3& direction, const Vec3& push,
                                    TTextureRecord* texture, float scale)
{
    if (!texture || !polygon || !params || !(formatFlags & VFMT_UV))
        return;
    const uint8_t* p = static_cast<const uint8_t*>(polygon);
    // Without a stored count the data is a single triangle.
    uint32_t count = 3;
    if (formatFlags & VFMT_COUNTED)
    {
        count = le_ReadU32(p);
        p += 4;
    }
    if (formatFlags & VFMT_FACENORMAL)
        p += 12;
    const TAttributeLayout layout = vfmt_AttributeLayout(formatFlags);
    // A vertex is 12 bytes of position and then the attributes, which is why the layout's offsets
    // are added to 12.
    const size_t stride = 12 + size_t(vfmt_AttributeBytes(formatFlags));
    const bool colours = (formatFlags & VFMT_COLOUR) != 0;
    const auto cornerAt = [&](uint32_t i) {
        const uint8_t* v = p + stride * i;
        Corner c{Vec3{le_ReadF32(v), le_ReadF32(v + 4), le_ReadF32(v + 8)}, WHITE, 0.0f, 0.0f};
        if (colours)
            c.colour = le_ReadU32(v + 12 + layout.colour);
        c.u = le_ReadF32(v + 12 + layout.uv);
        c.v = le_ReadF32(v + 12 + layout.uv + 4);
        return c;
    };
    ShardGroup* g = AllocateGroup(m_pLevelTime ? *m_pLevelTime : 0.0f, texture);
    if (!g)
        return;
    const Throw th{params, direction, push};
    m_fSplitSpin = params[4];
    // The polygon is cut as a fan from corner 0: five corners give 0 1 2, 0 2 3 and 0 3 4. Writing
    // i + 1 < count, not i < count - 1, keeps a count of 0 from wrapping round to a huge number.
    for (uint32_t i = 1; i + 1 < count; ++i)
    {
        Corner corner[3] = {cornerAt(0), cornerAt(i), cornerAt(i + 1)};
        // Split reads velocity, start, spin, count and limit from members, so all of them have to
        // be set before each call.
        m_SplitVelocity = ThrowVelocity(th);
        const Vec3 centre = (corner[0].position + corner[1].position + corner[2].position) * THIRD_MESH;
        for (Corner& c : corner)
            c.position = (c.position - centre) * scale;
        model.TransformPoint(&m_SplitStart, centre);
        m_iSplitCount = 1;
        // A draw of 0 gives 3 pieces and one of 0.5 gives int(5.5) = 5.
        m_iSplitLimit = int32_t(3.0f + 5.0f * emitter_Uniform());
        Split(*g, corner[0], corner[1], corner[2], colours);
    }
    WriteGroupEvent(*g);
}

void TShardEmitter::ShatterSkinnedMesh(const void* partBlock, const Mat44* bones, const float* params,
                                       const Mat34& model, const Vec3& direction, const Vec3& push,
                                       TTextureRecord* texture)
{
    if (!texture || !partBlock || !bones || !params)
        return;
    const uint8_t* block = static_cast<const uint8_t*>(partBlock);
    const int32_t polygons = TSkinnedModel::PartPolygonCount(block);
    const uint8_t* p = TSkinnedModel::PartPolygons(block);
    ShardGroup* g = AllocateGroup(m_pLevelTime ? *m_pLevelTime : 0.0f, texture);
    if (!g)
        return;
    const Throw th{params, direction, push};
    for (int32_t k = 0; k < polygons; ++k)
    {
        uint32_t n = 0;
        const uint8_t* textures = nullptr;
        // Found before anything else, as the polygon's length varies and the step to the next one
        // is needed even when this one has fewer than three corners.
        const uint8_t* next = SkinPolygonEnd(p, n, textures);
        if (n >= 3)
        {
            Vec3 corner[3];
            // The corners are placed by the bones and then by the model matrix, so the centre is
            // already in world space and serves as the start. One shard is made for each polygon,
            // from its first three corners.
            skin_BlendVertices(p, 1, bones, corner, 3);
            for (Vec3& c : corner)
                model.TransformPoint(&c, c);
            const Vec3 centre = (corner[0] + corner[1] + corner[2]) * THIRD_SKIN;
            const Vec3 velocity = ThrowVelocity(th);
            const Vec3 spin = Spin(params[4]);
            Shard* s = AllocateShard(centre, velocity, spin);
            if (!s)
                break;
            // A skin has no colour of its own: the renderer lights it with one colour for all.
            for (int c = 0; c < 3; ++c)
            {
                // The texture records follow all the vertices, one for each corner, with u and v
                // after their first four bytes.
                const uint8_t* uv = textures + size_t(c) * SKIN_TEXTURE_RECORD_SIZE + 4;
                s->vertex[c] = ShardVertex{corner[c] - centre, WHITE, le_ReadF32(uv), le_ReadF32(uv + 4)};
            }
            AddShard(*g, s);
        }
        p = next;
    }
    WriteGroupEvent(*g);
}

void TShardEmitter::OnReplayEvent(int32_t /*channelId*/, float /*blockTime*/, float /*time*/, uint32_t length,
                                  const void* payload)
{
    if (!payload || length < HEADER_BYTES)
        return;
    TPayloadReader r(static_cast<const uint8_t*>(payload));
    const int32_t state = r.I32();
    const float birth = r.F32();
    const int32_t handle = r.I32();
    const uint32_t count = r.U32();
    // The division comes first so that a huge count cannot overflow the product and seem to fit.
    // The second test then wants the exact length: 235 bytes with a count of 2 pass the first and
    // fail against 232.
    if (count > (length - HEADER_BYTES) / SHARD_BYTES || HEADER_BYTES + count * SHARD_BYTES != length)
        return;
    const bool forward = ReplayDirection() > 0;
    TTextureRecord* texture = g_pRender ? g_pRender->GetTextureRecord(handle) : nullptr;
    // Playing forward, a death (at five seconds, or the oldest group given up) ends the group of its
    // birth where the recording ended it.
    if (state == STATE_DEATH && EndsForward(true))
    {
        ShardGroup* g = m_Groups.Cursor();
        for (int32_t i = 0; g && i < m_Groups.LiveCount(); ++i)
        {
            // The search begins after the cursor and reaches the cursor itself last. Birth,
            // texture and shard count together pick out the group, and the first match is the only
            // one ended.
            g = g->next;
            if (g->birth == birth && g->texture == texture && g->count == int32_t(count))
            {
                ReleaseShards(*g);
                m_Groups.Free(g);
                return;
            }
        }
        return;
    }
    // Forward, only births are left to act on; backward, only deaths, each bringing its group
    // back. The birth must be finite because every position is worked out from the age.
    if (!((state == STATE_BIRTH && forward) || (state == STATE_DEATH && !forward)) || !emitter_IsFinite(birth))
        return;
    ShardGroup* g = AllocateGroup(birth, texture);
    if (!g)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Vec3 start = r.V3();
        const Vec3 velocity = r.V3();
        const Vec3 spin = r.V3();
        ShardVertex vertex[3];
        // A shard is read to its last field even when it will be dropped, or the next one would be
        // read from the wrong place. Draw makes no such check, so bad values have to be stopped
        // here.
        bool finite = emitter_AllFinite(start, velocity, spin);
        for (ShardVertex& v : vertex)
        {
            v.local = r.V3();
            v.colour = r.U32();
            v.u = r.F32();
            v.v = r.F32();
            finite = finite && emitter_AllFinite(v.local, v.u, v.v);
        }
        if (!finite)
            continue;
        Shard* s = AllocateShard(start, velocity, spin);
        if (!s)
            continue;
        std::memcpy(s->vertex, vertex, sizeof vertex);
        AddShard(*g, s);
    }
}

void TShardEmitter::Clear()
{
    // Freeing moves the cursor on, and the loop ends when no group is left. No death events are
    // written.
    while (ShardGroup* g = m_Groups.Cursor())
    {
        ReleaseShards(*g);
        m_Groups.Free(g);
    }
}

void TShardEmitter::Update(float time)
{
    m_Groups.UpdateWalk([&](ShardGroup* g) {
        const float a = time - g->birth;
        switch (emitter_LifeOfAge(a, LIFETIME))
        {
        case TLife::LIVE:
            break;
        case TLife::DEAD:
            if (IsRecording())
            {
                // The event has to go out before the release, which empties the group. A dropped
                // group goes the same way but leaves no event.
                g->state = STATE_DEATH;
                WriteGroupEvent(*g);
            }
            ReleaseShards(*g);
            m_Groups.Free(g);
            return true;
        case TLife::DROP:
            ReleaseShards(*g);
            m_Groups.Free(g);
            return true;
        }
        // All shards of a group have the same age, so the fall is worked out once: at age 2 it is
        // gravity * 4 * 0.5, twice the gravity.
        const float drop = EMITTER_GRAVITY * a * a * 0.5f;
        ForEachShard(*g, [&](Shard& s) {
            s.pose.pos = s.start + s.velocity * a;
            s.pose.pos.y -= drop;
            // The turn is built from nothing at each update and not added to the last one, so the
            // pose depends on the age alone. A spin of (0, 0, 3) at age 0.5 gives r = (0, 0, 1.5),
            // a turn of 1.5 radians about z.
            quat_Identity(&s.pose.q);
            if (a > 0.0f)
            {
                const Vec3 r = s.spin * a;
                const float angle = r.Length();
                // A vector of no length has no axis to turn about, so the pose stays unturned.
                if (angle > 0.0f)
                    s.pose.q.RotateAxis(r, angle);
            }
        });
        return false;
    });
}

void TShardEmitter::Draw()
{
    TRender* render = emitter_DrawTarget(m_Groups);
    if (!render)
        return;
    TEmitterDrawScope scope(render, DRAW_STATE, DRAW_FORMAT);
    render->SetRenderFlags(0);
    // The corners are taken to world space by each shard's pose below, so the renderer must not
    // move them again.
    render->SetWorldIdentity();
    // Three vertices of six words: position, colour and UVs. There is no count word in front,
    // unlike the polygons of the quad emitters.
    uint32_t triangle[3 * 6];
    m_Groups.DrawWalk([&](ShardGroup& g) {
        // A group has one texture for all its shards, so it is set once for the group.
        render->SetTexture(g.texture);
        ForEachShard(g, [&](const Shard& s) {
            uint32_t* out = triangle;
            for (const ShardVertex& v : s.vertex)
            {
                Vec3 world;
                s.pose.TransformPoint(&world, v.local);
                rnd_PutFloat(out, world.x);
                rnd_PutFloat(out, world.y);
                rnd_PutFloat(out, world.z);
                *out++ = v.colour;
                rnd_PutFloat(out, v.u);
                rnd_PutFloat(out, v.v);
            }
            scope.Draw(triangle);
        });
    });
}
