/*
 * Runs two particle families on the same pool type and event layout: standing flames with looping
 * puffs, and fires whose sparks turn from flame to smoke. A flame is taken from the pool, filled
 * and recorded as a birth; each update then either ends a record with a death event or steps it to
 * the given time. Drawing takes no time of its own: it works from the age the last update stored,
 * so an update must come before it. Replay events rebuild records from birth, end, place, size and
 * colour alone, and the random parts are rolled anew.
 */
#include "effects/TFlameEmitter.h"

#include <cmath>

#include "effects/EmitterDraw.h"
#include "library/render/PolygonData.h"

TFlameEmitter* TFlameEmitter::s_pInstance = nullptr;
TFireEmitter* TFireEmitter::s_pInstance = nullptr;

namespace
{
// These values are written into the event payload, so changing them makes existing recordings
// unreadable.
constexpr int32_t OP_BIRTH = 0;
constexpr int32_t OP_DEATH = 1;
// The event carries no flags, so a flame rebuilt on playback gets both the sprite and the puffs,
// whatever flags it was spawned with.
constexpr uint32_t REBUILT_FLAGS = FLAME_SPRITE | FLAME_PUFFS;
constexpr int32_t REBUILT_KIND = 3;

// The sprite stands on its base, a quarter wide and one high (times the size), facing the camera
// about the upright axis; its UVs are frame 0's cell, just inside it.
constexpr float SPRITE_CORNERS[4][2] = {{-0.25f, 1.0f}, {-0.25f, 0.0f}, {0.25f, 0.0f}, {0.25f, 1.0f}};
// The edges stop short of 0.25 and 0.5 because FrameUV wraps at 1.0: in frame 3 the right edge is
// 0.75 + 0.249 = 0.999 and stays in its row, where 1.0 would wrap to the left side and tear the
// quad.
constexpr float SPRITE_UV[4][2] = {{0.0f, 0.0f}, {0.0f, 0.49f}, {0.249f, 0.49f}, {0.249f, 0.0f}};
// A unit square about its centre, for the puffs and both phases of a fire's sparks.
constexpr float SQUARE_CORNERS[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
// The puff of the flare sheet's top-left cell; the fire's flame blob fills its whole texture.
constexpr float PUFF_UV[4][2] = {{0.0f, 0.0f}, {0.0f, 0.249f}, {0.249f, 0.249f}, {0.249f, 0.0f}};
constexpr float BLOB_UV[4][2] = {{0.0f, 0.0f}, {0.0f, 0.99f}, {0.99f, 0.99f}, {0.99f, 0.0f}};

constexpr float PUFF_LIFE = 1.0f;
// Used only until a puff first restarts; from then on UpdateFlame rolls a velocity around this
// one.
constexpr Vec3 PUFF_VELOCITY{0.0f, 3.0f, 0.0f};
constexpr Vec3 SPARK_VELOCITY{0.0f, 2.5f, 0.0f};
// The fire's sparks: 0.8 s of flame (m below 0.4), then smoke.
constexpr float SPARK_FLAME_END = 0.4f;

// A 0..255 channel from a ramp value, truncated toward zero; clamped, so that no value out of the
// ramp's range wraps.
uint32_t Channel(float v)
{
    // Written as a negated test so that NaN also gives 0; converting a NaN or negative float to an
    // unsigned integer is undefined. Examples: -5 gives 0, 127.9 gives 127, 300 gives 255.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255u : uint32_t(v);
}

// The life rule of a flame or a fire: recording, a record dies once the time passes its end;
// otherwise past its end playing forward, or before its birth playing backward.
bool IsOver(float time, float birth, float end)
{
    // Both ends are inclusive: a record is still alive at exactly its end or its birth time. While
    // recording, the birth side is not tested at all.
    if (TEmitter::IsRecording())
        return time > end;
    return TEmitter::ReplayDirection() > 0 ? time > end : time < birth;
}

// One quad of the corners scaled by extent, at the point, in the colour.
void DrawQuad(TEmitterDrawScope& scope, const Vec3& at, const float (&corners)[4][2], float extent,
              const float (&uv)[4][2], uint32_t colour)
{
    // A record's numbers can overflow on the way here even if its event was finite, so the point
    // is tested again before it reaches the renderer.
    if (!emitter_IsFinite(at))
        return;
    scope.PlaceAt(at);
    float quad[4][4];
    for (int i = 0; i < 4; ++i)
    {
        // Each corner is packed as x, y, u, v. The square corners span one unit, so for them
        // extent is the side length; for the sprite it is the height.
        quad[i][0] = corners[i][0] * extent;
        quad[i][1] = corners[i][1] * extent;
        quad[i][2] = uv[i][0];
        quad[i][3] = uv[i][1];
    }
    uint32_t polygon[RND_QUAD_XYZ_COLOUR_UV_WORDS];
    rnd_PackFlatQuad(polygon, quad, colour);
    scope.Draw(polygon);
}

// A fire spark jittered by up to 0.2 on each number of its position and velocity.
void StartSpark(FireSpark& spark, float birth, const Vec3& at)
{
    spark.birth = birth;
    spark.position = at;
    spark.velocity = SPARK_VELOCITY;
    // The six draws come from the shared generator in this order, position before velocity. Each
    // adds a value from -0.2 up to, but not reaching, 0.2.
    float* numbers[6] = {&spark.position.x, &spark.position.y, &spark.position.z,
                         &spark.velocity.x, &spark.velocity.y, &spark.velocity.z};
    for (float* n : numbers)
        *n += 0.4f * emitter_Uniform() - 0.2f;
}

// Operation and colour are integers, for which every bit pattern is a valid number, so only the
// float fields need the test.
bool EventIsFinite(const FlameEvent& e)
{
    return emitter_AllFinite(e.birth, e.end, e.position, e.size);
}

// Whether a replayed event rebuilds its record: a birth playing forward, a death playing backward.
bool Rebuilds(const FlameEvent& e)
{
    // An operation that is neither birth nor death matches neither side and rebuilds nothing.
    return TEmitter::ReplayDirection() > 0 ? e.operation == OP_BIRTH : e.operation == OP_DEATH;
}
}  // namespace

// --- events ---------------------------------------------------------------------------------------

void FlameEventCodec::Pack(uint8_t* out, const FlameEvent& e)
{
    // Eight four-byte fields, 32 bytes in all. Unpack reads them in the same order, and flames and
    // fires share the layout, so a change here touches both families and both directions.
    TPayloadWriter w(out);
    w.I32(e.operation);
    w.F32(e.birth);
    w.F32(e.end);
    w.V3(e.position);
    w.F32(e.size);
    w.U32(e.colour);
}

bool FlameEventCodec::Unpack(FlameEvent& out, const void* payload, uint32_t length)
{
    // On a missing payload or a wrong length the reader holds null, so the return must come before
    // the first read; out is then left untouched.
    TPayloadReader r(payload, length, PAYLOAD_SIZE);
    if (!r.Fits())
        return false;
    out.operation = r.I32();
    out.birth = r.F32();
    out.end = r.F32();
    out.position = r.V3();
    out.size = r.F32();
    out.colour = r.U32();
    return true;
}

// --- flames ---------------------------------------------------------------------------------------

TFlameEmitter::TFlameEmitter(const float* levelTime, uint32_t capacity)
    : m_Pool(capacity),
      m_pLevelTime(levelTime),
      m_pSprite(g_pRender ? g_pRender->LoadTexture("AllFlames") : nullptr),
      m_pPuff(g_pRender ? g_pRender->LoadTexture("FlaresFX") : nullptr)
{
}

// The textures are null when no renderer existed at construction, and the renderer may be gone by
// now, so both are tested. The records belong to the pool, which frees its own block.
TFlameEmitter::~TFlameEmitter()
{
    if (g_pRender)
    {
        if (m_pSprite)
            g_pRender->ReleaseTexture(m_pSprite);
        if (m_pPuff)
            g_pRender->ReleaseTexture(m_pPuff);
    }
}

void TFlameEmitter::InitFlame(FlameRecord* flame, const Vec3& position, float size, uint32_t colour,
                              uint32_t flags, float duration)
{
    if (!flame)
        return;
    flame->m_StartTime = LevelTime();
    flame->m_EndTime = flame->m_StartTime + duration;
    flame->m_Position = position;
    flame->m_Size = size;
    flame->m_Flags = flags;
    // The top byte is dropped here because the puffs put their own alpha there, and because the
    // replay match compares 24-bit colours.
    flame->m_Colour = int32_t(colour & 0x00FFFFFFu);
    flame->m_Age = 0.0f;
    for (FlamePuff& puff : flame->m_Puffs)
    {
        // Births are spread over the first second so that the puffs do not rise in step. A puff
        // whose birth is still ahead is skipped by DrawFlame.
        puff.m_Birth = flame->m_StartTime + emitter_Uniform();
        puff.m_Position = position;
        puff.m_Velocity = PUFF_VELOCITY;
    }
}

// Moves the flame to the given time. A puff is not moved step by step: its birth is shifted by
// whole seconds so that its age falls back into its one-second cycle, and only then does it get a
// new velocity and start point. Time may jump by any amount, forward or backward.
void TFlameEmitter::UpdateFlame(FlameRecord* flame, float time)
{
    if (!flame)
        return;
    flame->m_Age = time - flame->m_StartTime;
    if (!(flame->m_Flags & FLAME_PUFFS))
        return;
    for (FlamePuff& puff : flame->m_Puffs)
    {
        const float d = time - puff.m_Birth;
        // With birth 10.3 and time 12.5, d is 2.2, so the birth becomes 12.3 and the puff is 0.2 s
        // into its new cycle.
        if (d > PUFF_LIFE)
            puff.m_Birth += std::trunc(d);
        else if (d < 0.0f && flame->m_Age > PUFF_LIFE)
            puff.m_Birth += std::trunc(d) - 1.0f;
        else
            continue;
        // Drawn in this order: z, y, x.
        puff.m_Velocity.z = 0.8f * emitter_Uniform() - 0.4f;
        // The upward speed falls between 2.7 and 3.3, and the sideways ones between -0.4 and 0.4.
        puff.m_Velocity.y = 2.7f + 0.6f * emitter_Uniform();
        puff.m_Velocity.x = 0.8f * emitter_Uniform() - 0.4f;
        puff.m_Position = flame->m_Position;
        if (flame->m_Flags & FLAME_SPRITE)
            puff.m_Position += puff.m_Velocity * (0.25f * flame->m_Size);
    }
}

// Maps a whole frame number to one of eight cells, four across and two down, repeating after the
// eighth. Frame 5 gives a left edge of 1.25, which becomes 0.25 in the lower row; frame 8 gives
// 2.0, which moves v to 1.0 and so back to the first cell.
void TFlameEmitter::FrameUV(float frame, float (&uv)[4][2])
{
    for (int i = 0; i < 4; ++i)
    {
        float u = SPRITE_UV[i][0] + 0.25f * frame;
        float v = SPRITE_UV[i][1];
        if (u >= 1.0f)
        {
            const float whole = std::trunc(u);
            u -= whole;
            v += 0.5f * whole;
        }
        if (v >= 1.0f)
            v -= std::trunc(v);
        uv[i][0] = u;
        uv[i][1] = v;
    }
}

void TFlameEmitter::DrawFlame(const FlameRecord* flame)
{
    TRender* render = g_pRender;
    if (!flame || !render || !(flame->m_Flags & (FLAME_SPRITE | FLAME_PUFFS)))
        return;
    TEmitterDrawScope scope(render, FLAME_DRAW_STATE, FLAME_FORMAT);
    if (flame->m_Flags & FLAME_SPRITE)
    {
        float uv[4][2];
        // The frame is cut to a whole number, since a fraction would slide the window across two
        // neighbouring cells.
        FrameUV(std::trunc(flame->m_Age * FRAMES_PER_SECOND), uv);
        render->SetTexture(m_pSprite);
        render->SetRenderFlags(RFLAG_AXISFACING);
        // The sprite is drawn in plain white; the flame's colour tints only the puffs.
        DrawQuad(scope, flame->m_Position, SPRITE_CORNERS, flame->m_Size, uv, 0xFFFFFFFFu);
    }
    if (flame->m_Flags & FLAME_PUFFS)
    {
        render->SetTexture(m_pPuff);
        render->SetRenderFlags(RFLAG_CAMERAFACING);
        const uint32_t rgb = uint32_t(flame->m_Colour) & 0x00FFFFFFu;
        for (const FlamePuff& puff : flame->m_Puffs)
        {
            // The time of the last update minus the puff's birth, so a puff not yet born gives a
            // negative value and is skipped.
            const float o = flame->m_Age + flame->m_StartTime - puff.m_Birth;
            if (!(o > 0.0f))
                continue;
            // The puff fades as it grows: its side starts at 0.75 times the flame's size with full
            // alpha, is 1.5 times at o = 0.5 with alpha 127, and reaches 2.25 times as alpha gets
            // to 0.
            const uint32_t colour = rgb | (Channel(255.0f * (1.0f - o)) << 24);
            DrawQuad(scope, puff.m_Position + puff.m_Velocity * o, SQUARE_CORNERS,
                     (o + 0.5f) * flame->m_Size * 1.5f, PUFF_UV, colour);
        }
    }
}

// Gets a record for either a new flame or a rebuilt one. Its old contents are still in place on
// return, so the caller must overwrite them; null comes back only from a pool with no capacity.
FlameRecord* TFlameEmitter::Take()
{
    bool reused = false;
    FlameRecord* f =
        m_Pool.AllocateRebuilt(reused, PlayingBackward(), [](const FlameRecord& r) { return r.m_StartTime; });
    if (f && reused && IsRecording())
    {
        // The reused flame is cut short now, so its end is moved to this moment before the death
        // event is packed. Playing backward, the flame is then rebuilt with the end it really had.
        f->m_EndTime = LevelTime();
        WriteFlameEvent(*f, OP_DEATH);
    }
    return f;
}

void TFlameEmitter::Spawn(const Vec3& position, float size, uint32_t colour, int32_t flags, float duration)
{
    FlameRecord* f = Take();
    if (!f)
        return;
    InitFlame(f, position, size, colour, uint32_t(flags), duration);
    WriteFlameEvent(*f, OP_BIRTH);
}

void TFlameEmitter::WriteFlameEvent(const FlameRecord& f, int32_t operation) const
{
    if (!IsRecording())
        return;
    uint8_t payload[FlameEventCodec::PAYLOAD_SIZE];
    FlameEventCodec::Pack(payload, {operation, f.m_StartTime, f.m_EndTime, f.m_Position, f.m_Size,
                                    uint32_t(f.m_Colour) & 0x00FFFFFFu});
    WriteEvent(payload, FlameEventCodec::PAYLOAD_SIZE);
}

void TFlameEmitter::OnReplayEvent(int32_t /*channelId*/, float /*blockTime*/, float /*time*/, uint32_t length,
                                  const void* payload)
{
    FlameEvent e;
    if (!FlameEventCodec::Unpack(e, payload, length))
        return;
    if (EndsForward(e.operation == OP_DEATH))
    {
        // Exact float comparison works because the payload carries the bits unchanged. The end is
        // left out on purpose of the match: Take may have moved it in the death event, while the
        // record still holds the end from its birth event.
        m_Pool.FreeOldest([&](const FlameRecord& f) {
            return f.m_StartTime == e.birth && emitter_SameVec(f.m_Position, e.position) && f.m_Size == e.size &&
                   uint32_t(f.m_Colour) == (e.colour & 0x00FFFFFFu);
        });
        return;
    }
    if (!Rebuilds(e) || !EventIsFinite(e))
        return;
    FlameRecord* f = Take();
    if (!f)
        return;
    f->m_StartTime = e.birth;
    f->m_EndTime = e.end;
    f->m_Position = e.position;
    f->m_Size = e.size;
    f->m_Colour = int32_t(e.colour & 0x00FFFFFFu);
    f->m_Flags = REBUILT_FLAGS;
    f->m_Age = 0.0f;
    // Played backward these births can lie far in the past; the next UpdateFlame shifts them into
    // the current second. Until then the age of 0 keeps every puff hidden.
    for (FlamePuff& puff : f->m_Puffs)
    {
        puff.m_Birth = e.birth + emitter_Uniform();
        puff.m_Position = e.position;
        puff.m_Velocity = PUFF_VELOCITY;
    }
}

void TFlameEmitter::Clear()
{
    m_Pool.FreeAll();
}

void TFlameEmitter::Update(float time)
{
    m_Pool.UpdateWalk([&](FlameRecord* f) {
        if (IsOver(time, f->m_StartTime, f->m_EndTime))
        {
            // The event must be written before the record is freed. Outside recording the call
            // does nothing, so on playback the flame just disappears.
            WriteFlameEvent(*f, OP_DEATH);
            m_Pool.Free(f);
            return true;
        }
        UpdateFlame(f, time);
        return false;
    });
}

void TFlameEmitter::Draw()
{
    if (!g_pRender || m_Pool.LiveCount() == 0)
        return;
    m_Pool.DrawWalk([&](FlameRecord& f) { DrawFlame(&f); });
}

// --- fire -----------------------------------------------------------------------------------------

TFireEmitter::TFireEmitter(const float* levelTime, uint32_t capacity)
    : m_Pool(capacity),
      m_pLevelTime(levelTime),
      m_pFlame(g_pRender ? g_pRender->LoadTexture("FireParticle1") : nullptr),
      m_pSmoke(g_pRender ? g_pRender->LoadTexture("FlaresFX") : nullptr)
{
}

TFireEmitter::~TFireEmitter()
{
    if (g_pRender)
    {
        if (m_pFlame)
            g_pRender->ReleaseTexture(m_pFlame);
        if (m_pSmoke)
            g_pRender->ReleaseTexture(m_pSmoke);
    }
}

// Colour and size of a spark's burning phase, with w from 0 to 1: white turns yellow, then orange,
// then dark red, while the size climbs to about 1.5 and shrinks again. At w = 0.5 green is 222 -
// 288 * 0.17 = 173, alpha 127 and size about 1.14. The fire's own colour plays no part.
FireLook TFireEmitter::FlameLook(float w)
{
    float red, green, blue, size;
    if (w < 0.33f)
    {
        red = 255.0f;
        green = 255.0f - 99.0f * w;
        blue = 255.0f - 765.0f * w;
        size = 4.5f * w;
    }
    else if (w < 0.66f)
    {
        red = 255.0f;
        green = 222.0f - 288.0f * (w - 0.33f);
        blue = 0.0f;
        size = 1.5f - 2.1f * (w - 0.33f);
    }
    else
    {
        red = 255.0f - 579.0f * (w - 0.66f);
        green = 126.0f - 192.0f * (w - 0.66f);
        blue = 0.0f;
        size = 0.8f - 1.5f * (w - 0.66f);
    }
    const uint32_t alpha = Channel(255.0f - 255.0f * w);
    return {alpha << 24 | Channel(red) << 16 | Channel(green) << 8 | Channel(blue), size};
}

FireLook TFireEmitter::SmokeLook(float w, uint32_t fireColour)
{
    // Alpha climbs from 64 to 176 at the halfway point and then falls to 0, while the size grows
    // steadily to 3. At w = 0.25 alpha is 120 and size 0.75.
    const float alpha = w < 0.5f ? 64.0f + 224.0f * w : 176.0f - 352.0f * (w - 0.5f);
    return {(fireColour & 0x00FFFFFFu) | Channel(alpha) << 24, 3.0f * w};
}

// Retires sparks whose age has left their life on either side, then starts at most one new spark
// in a free slot. r is the caller's single random draw for this fire, so the chance applies per
// call and not per second.
void TFireEmitter::StepSparks(FireRecord& fire, float time, float r)
{
    fire.age = time - fire.birth;
    // No spark starts within its own lifetime of the fire's end, so each can burn out before the
    // record goes.
    const bool mayStart = time < fire.end - SPARK_LIFE && r < START_CHANCE;
    bool started = false;
    for (FireSpark& spark : fire.sparks)
    {
        if (spark.birth != FIRE_SPARK_FREE)
        {
            const float a = fire.age + fire.birth - spark.birth;
            if (a < 0.0f || a > SPARK_LIFE)
                spark.birth = FIRE_SPARK_FREE;
        }
        // Tested after the release above, so a slot freed in this pass can be filled again at
        // once.
        if (spark.birth == FIRE_SPARK_FREE && mayStart && !started)
        {
            StartSpark(spark, time, fire.position);
            started = true;
        }
    }
}

void TFireEmitter::WriteFireEvent(const FireRecord& f, int32_t operation) const
{
    if (!IsRecording())
        return;
    uint8_t payload[FlameEventCodec::PAYLOAD_SIZE];
    FlameEventCodec::Pack(payload, {operation, f.birth, f.end, f.position, f.size, f.colour});
    WriteEvent(payload, FlameEventCodec::PAYLOAD_SIZE);
}

void TFireEmitter::OnReplayEvent(int32_t /*channelId*/, float /*blockTime*/, float /*time*/, uint32_t length,
                                 const void* payload)
{
    FlameEvent e;
    if (!FlameEventCodec::Unpack(e, payload, length))
        return;
    if (EndsForward(e.operation == OP_DEATH))
    {
        m_Pool.FreeOldest([&](const FireRecord& f) {
            return f.birth == e.birth && emitter_SameVec(f.position, e.position) && f.size == e.size &&
                   f.colour == (e.colour & 0x00FFFFFFu);
        });
        return;
    }
    if (!Rebuilds(e) || !EventIsFinite(e))
        return;
    bool reused = false;
    // The reused flag is not needed: whichever record comes back is overwritten below, and no
    // death event is due on playback.
    FireRecord* f = m_Pool.AllocateRebuilt(reused, PlayingBackward(), [](const FireRecord& r) { return r.birth; });
    if (!f)
        return;
    f->birth = e.birth;
    f->end = e.end;
    f->position = e.position;
    f->size = e.size;
    f->colour = e.colour & 0x00FFFFFFu;
    f->kind = REBUILT_KIND;
    f->age = 0.0f;
    // Played backward the fire is met at its end, so its last sparks are already in the air.
    const bool backward = ReplayDirection() < 0;
    for (FireSpark& spark : f->sparks)
    {
        // Births fall within the last spark lifetime before the end, so at the end time each
        // spark's age is within its life and StepSparks keeps it.
        if (backward)
            StartSpark(spark, e.end - SPARK_LIFE + SPARK_LIFE * emitter_Uniform(), e.position);
        else
            spark.birth = FIRE_SPARK_FREE;
    }
}

void TFireEmitter::Clear()
{
    m_Pool.FreeAll();
}

void TFireEmitter::Update(float time)
{
    m_Pool.UpdateWalk([&](FireRecord* f) {
        if (IsOver(time, f->birth, f->end))
        {
            WriteFireEvent(*f, OP_DEATH);
            m_Pool.Free(f);
            return true;
        }
        StepSparks(*f, time, emitter_Uniform());
        return false;
    });
}

void TFireEmitter::Draw()
{
    TRender* render = emitter_DrawTarget(m_Pool);
    if (!render)
        return;
    TEmitterDrawScope scope(render, FLAME_DRAW_STATE, FLAME_FORMAT);
    render->SetRenderFlags(RFLAG_CAMERAFACING);
    // Each phase has its texture and blending, set again only where the phase changes: a state
    // that changes makes the renderer apply it at the next quad.
    enum class Phase
    {
        NONE,
        FLAME,
        SMOKE
    } phase = Phase::NONE;
    m_Pool.DrawWalk([&](FireRecord& f) {
        for (const FireSpark& spark : f.sparks)
        {
            if (spark.birth == FIRE_SPARK_FREE)
                continue;
            const float a = f.age + f.birth - spark.birth;
            // Half the age in seconds, so m reaches 1 after two seconds.
            const float m = a * 0.5f;
            const Vec3 at = spark.position + spark.velocity * a;
            if (m > 0.0f && m < SPARK_FLAME_END)
            {
                // Stretches m from 0..0.4 to the ramp's 0..1: m = 0.2 gives w = 0.5.
                const FireLook look = FlameLook(2.5f * m);
                if (phase != Phase::FLAME)
                {
                    render->SetTexture(m_pFlame);
                    render->AddStateBits(RSTATE_ADDITIVE);
                    phase = Phase::FLAME;
                }
                DrawQuad(scope, at, SQUARE_CORNERS, look.size * f.size, BLOB_UV, look.colour);
            }
            else if (m > SPARK_FLAME_END && m < 1.0f)
            {
                // Maps m from 0.4..1 to 0..1: m = 0.55 gives w = 0.25. Smoke takes the fire's
                // colour, unlike the flame phase.
                const FireLook look = SmokeLook((m - SPARK_FLAME_END) * 1.6666666f, f.colour);
                if (phase != Phase::SMOKE)
                {
                    render->SetTexture(m_pSmoke);
                    render->RemoveStateBits(RSTATE_ADDITIVE);
                    phase = Phase::SMOKE;
                }
                DrawQuad(scope, at, SQUARE_CORNERS, look.size * f.size, PUFF_UV, look.colour);
            }
        }
    });
}
