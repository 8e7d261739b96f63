/*
 * Lays flat diamonds on the static ground below a point and lets them grow with time. Spawn and a
 * replay event both go through Emit, which finds the ground, takes a record and fixes its axes for
 * life. Update then works out only the size, which both Draw and the wheel test in FindAt read, so
 * they agree on the size of the last update. Births and reuses are written out as events that
 * OnReplayEvent turns back into pools or frees.
 */
#include "effects/TOilSpillEmitter.h"

#include <algorithm>
#include <cmath>

#include "effects/EmitterDraw.h"
#include "library/collision/TCollisionHit.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"

TOilSpillEmitter* TOilSpillEmitter::s_pInstance = nullptr;

namespace
{
// The diamond's corners, in drawing order, along +tangent, +bitangent, -tangent, -bitangent.
constexpr float SPILL_UV[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
}  // namespace

TOilSpillEmitter::TOilSpillEmitter(uint32_t capacity, const char* textureName) : m_Pool(capacity)
{
    if (g_pRender)
    {
        m_pTexture = g_pRender->LoadTexture(textureName);
        if (g_pRender->IsSoftware())
            m_pOilTexture = g_pRender->LoadTexture(OIL_TEXTURE);
    }
    // Word 0 is the corner count, then come six words a corner: x, y, z, colour, u, v. The UVs are
    // the same for every pool, so they are written once here, at words 5, 11, 17 and 23; Draw must
    // leave them alone.
    m_Quad[0] = 4;
    for (int k = 0; k < 4; ++k)
    {
        uint32_t* out = m_Quad + 1 + 6 * k + 4;
        rnd_PutFloat(out, SPILL_UV[k][0]);
        rnd_PutFloat(out, SPILL_UV[k][1]);
    }
}

TOilSpillEmitter::~TOilSpillEmitter()
{
    if (!g_pRender)
        return;
    if (m_pTexture)
        g_pRender->ReleaseTexture(m_pTexture);
    if (m_pOilTexture)
        g_pRender->ReleaseTexture(m_pOilTexture);
}

// Crossing with the axis on which the normal is smallest keeps the product well away from zero
// length. For flat ground, (0, 1, 0), x and z tie and x wins, so the tangent lies along z and the
// bitangent along x. A zero normal gives zero axes instead of a division by zero.
void TOilSpillEmitter::GroundAxes(const Vec3& normal, Vec3& tangent, Vec3& bitangent)
{
    const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    Vec3 axis{0.0f, 0.0f, 1.0f};
    if (ax <= ay && ax <= az)
        axis = Vec3{1.0f, 0.0f, 0.0f};
    else if (ay <= az)
        axis = Vec3{0.0f, 1.0f, 0.0f};
    tangent = CrossProduct(normal, axis);
    const float length = tangent.Length();
    tangent = length > 0.0f ? tangent * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
    bitangent = CrossProduct(normal, tangent);
}

void TOilSpillEmitter::Spawn(const void* owner, const Vec3& position, uint32_t colour, uint32_t trackColour,
                             float startSize, float growthRate, float growthTime)
{
    Emit(ReplayTime(m_fLastTime), owner, position, colour, trackColour, startSize, growthRate, growthTime);
}

// The order of the words must match the reads in OnReplayEvent. The death mark takes the sign bit
// of the start size, so a negative start size cannot be recorded as such.
void TOilSpillEmitter::WriteSpillEvent(const Spill& s, bool death) const
{
    uint8_t payload[PAYLOAD_SIZE];
    TPayloadWriter w(payload);
    w.F32(s.birth);
    // Pointers are never recorded: the owner is carried, not read.
    w.U32(0);
    w.V3(s.position);
    w.U32(s.colour);
    w.U32(s.trackColour);
    w.U32(emitter_SizeWord(s.startSize, death));
    w.F32(s.growthRate);
    w.F32(s.growthTime);
    WriteEvent(payload, PAYLOAD_SIZE);
}

Spill* TOilSpillEmitter::Emit(float birth, const void* owner, const Vec3& position, uint32_t colour,
                              uint32_t trackColour, float startSize, float growthRate, float growthTime)
{
    if (!emitter_AllFinite(birth, position, startSize, growthRate, growthTime))
        return nullptr;
    // The ground is probed before a record is taken, so a spill with nothing below it never costs
    // an older pool its place.
    const TCollisionHit hit =
        TStaticCollision::LineTest(position, position - Vec3{0.0f, GROUND_PROBE, 0.0f}, false, false);
    if (hit.m_kind == COL_HIT_NONE)
        return nullptr;
    bool reused = false;
    Spill* s = m_Pool.AllocateRebuilt(reused, PlayingBackward(), [](const Spill& r) { return r.birth; });
    if (!s)
        return nullptr;
    // The death must be written while the record still holds the old pool's values, which are
    // overwritten next.
    if (reused)
        WriteSpillEvent(*s, true);
    s->owner = owner;
    s->birth = birth;
    s->startSize = startSize;
    s->growthTime = growthTime;
    s->colour = colour;
    s->growthRate = growthRate;
    s->trackColour = trackColour;
    s->size = startSize;
    // The lift is added to the point hit, not to the position given, so a pool rebuilt from its
    // recorded position does not climb by another 0.1.
    s->position = hit.m_point + Vec3{0.0f, GROUND_LIFT, 0.0f};
    s->normal = hit.m_normal;
    GroundAxes(s->normal, s->tangent, s->bitangent);
    WriteSpillEvent(*s, false);
    return s;
}

bool TOilSpillEmitter::FindAt(const Vec3& point, float /*radius*/, uint32_t* trackColour)
{
    const int32_t n = m_Pool.LiveCount();
    for (int32_t i = 0; i < n; ++i)
    {
        Spill* s = m_Pool.Cursor();
        // Squares are compared to spare a root. The test is a sphere through the diamond's
        // corners: with size 2, a point 1.5 away along both axes misses, as 4.5 is more than 4.
        if (s->size * s->size >= (point - s->position).LengthSq())
        {
            if (trackColour)
                *trackColour = s->trackColour;
            return true;
        }
        m_Pool.Advance();
    }
    return false;
}

void TOilSpillEmitter::OnReplayEvent(int32_t /*channelId*/, float /*blockTime*/, float /*time*/, uint32_t length,
                                     const void* payload)
{
    TPayloadReader r(payload, length, PAYLOAD_SIZE);
    if (!r.Fits())
        return;
    const float birth = r.F32();
    r.U32();  // the owner: never a pointer here
    const Vec3 position = r.V3();
    const uint32_t colour = r.U32();
    const uint32_t trackColour = r.U32();
    const uint32_t size = r.U32();
    const float growthRate = r.F32();
    const float growthTime = r.F32();
    const float startSize = emitter_WordSize(size);
    // A pool dies only when it is reused: playing forward, its death frees the pool of its birth.
    if (EndsForward(emitter_IsDeathWord(size)))
    {
        // The floats can be compared exactly because a rebuilt pool copies them from its event.
        // The position is left out, since a rebuilt pool gets its own from a new line test.
        m_Pool.FreeOldest([&](const Spill& s) {
            return s.birth == birth && s.startSize == startSize && s.growthRate == growthRate &&
                   s.growthTime == growthTime && s.colour == colour && s.trackColour == trackColour;
        });
        return;
    }
    if (!emitter_Rebuilds(emitter_IsDeathWord(size)))
        return;
    Emit(birth, nullptr, position, colour, trackColour, startSize, growthRate, growthTime);
}

void TOilSpillEmitter::Clear()
{
    m_Pool.FreeAll();
}

void TOilSpillEmitter::Update(float time)
{
    m_fLastTime = time;
    const int32_t d = IsPlayback() ? ReplayDirection() : 1;
    m_Pool.UpdateWalk([&](Spill* s) {
        float c = time - s->birth;
        if (c >= 0.0f || d != -1)
        {
            c = std::min(c, s->growthTime);
            // The size comes from the age, not from the last size, so it is right after any step
            // and shrinks again when time runs backward. Start 0.5, rate 0.25 and growth time 4
            // give 1.0 at age 2 and 1.5 from age 4 on.
            s->size = s->startSize + c * s->growthRate;
            return false;
        }
        // Played backward past its birth; no death event, as nothing records while playing backward.
        m_Pool.Free(s);
        return true;
    });
}

void TOilSpillEmitter::Draw()
{
    TRender* render = emitter_DrawTarget(m_Pool);
    if (!render)
        return;
    TEmitterDrawScope scope(render, DRAW_STATE, VERTEX_FORMAT);
    render->SetRenderFlags(0);
    render->SetTexture(m_pTexture);
    // The corners are worked out in world space, so no world transform may apply.
    render->SetWorldIdentity();
    const bool software = render->IsSoftware();
    m_Pool.DrawWalk([&](Spill& s) {
        if (software)
            render->SetTexture((s.colour & 0x00FFFFFFu) != 0 ? m_pTexture : m_pOilTexture);
        const Vec3 corners[4] = {s.position + s.tangent * s.size, s.position + s.bitangent * s.size,
                                 s.position - s.tangent * s.size, s.position - s.bitangent * s.size};
        for (int k = 0; k < 4; ++k)
        {
            // Only the first four words of each corner change from pool to pool.
            uint32_t* out = m_Quad + 1 + 6 * k;
            rnd_PutFloat(out, corners[k].x);
            rnd_PutFloat(out, corners[k].y);
            rnd_PutFloat(out, corners[k].z);
            *out = s.colour;
        }
        scope.Draw(m_Quad);
    });
}
