#include "effects/TEffectManager.h"

#include <algorithm>
#include <cmath>

#include "effects/EmitterDraw.h"
#include "effects/TEmitter.h"
#include "effects/Weather.h"
#include "library/math/TFrame.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"
#include "library/render/font/Sprites.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/THierarchy.h"

TEffectManager* TEffectManager::s_pInstance = nullptr;
float TEffectManager::s_SpringProfile[SPRING_PROFILE_COUNT] = {};

namespace
{
// Vertex colour, textured, blended and depth-tested; the arcs add their light (0xb5).
constexpr uint32_t STRIP_STATE = 0x95;
constexpr uint32_t ARC_STATE = 0xb5;
constexpr uint32_t STRIP_FORMAT = VFMT_COUNTED | VFMT_COLOUR | VFMT_UV;
constexpr uint32_t SPRING_FORMAT = VFMT_COUNTED | VFMT_NORMAL | VFMT_COLOUR | VFMT_UV;
constexpr uint32_t DRAW_FROM_TOP = 0x80000000u;

constexpr float ARC_LIFETIME = 0.17f;
constexpr float ARC_PEAK = 0.085f;
constexpr float SPRING_LIFETIME = 0.4f;
constexpr float SPRING_FULL = 0.2f;
constexpr float BEAM_LIFETIME = 999999.0f;
constexpr float BLAST_TRAIL_RATE = 0.033333335f;  // seconds a unit: the trail runs at 30 a second
constexpr float BLAST_TRAIL_SPEED = 30.0f;
constexpr float BLAST_TRAIL_GAP = 0.03f;
constexpr float BOLT_LIFETIME_RATE = 0.01f;
constexpr float BOLT_SPEED = 100.0f;
constexpr float BOLT_STEP = 0.006f;
constexpr float BOLT_STEPS_A_SECOND = 166.66666f;
constexpr float BOLT_STRIDE_SQ = 0.36f;
constexpr float ARC_PIECE = 2.0f;
// A frame's steps of a bolt, and the pieces of an arc, have a bound whatever a replay says.
constexpr float BOLT_MOST_STEPS = 10000.0f;
constexpr int32_t ARC_MOST_PIECES = 1024;
constexpr int32_t SPRING_COILS = 5;
constexpr uint32_t DIM_GREY = 0x323232u;

// The strip's colour with the slot's alpha over a fixed RGB.
uint32_t WithAlpha(uint32_t colour, uint32_t rgb)
{
    return (colour & 0xFF000000u) | rgb;
}

uint32_t AlphaByte(float level)
{
    if (!(level > 0.0f))
        return 0;
    return uint32_t(std::min(level, 255.0f));
}

// The unit vector, or zero for a zero vector (which has no direction to give).
Vec3 Unit(const Vec3& v)
{
    const float l = v.Length();
    return l > 0.0f && std::isfinite(l) ? v * (1.0f / l) : Vec3{0.0f, 0.0f, 0.0f};
}

int32_t Modulo4(float x)
{
    if (!std::isfinite(x))
        return 0;
    const int64_t k = int64_t(x);
    return int32_t(((k % 4) + 4) % 4);
}

}  // namespace

TEffectManager::TEffectManager()
{
    if (g_pRender)
    {
        m_pSpringTexture = g_pRender->LoadTexture("Spring");
        m_pStripTexture = g_pRender->LoadTexture("ElectroBastard");
        m_pSparkTexture = g_pRender->LoadTexture("Sparkst");
    }
    m_pArrow = new THierarchy("ArrowArrow.hie", "", "", "", "");
    m_pSpark = new TSprite();
    for (int32_t i = 0; i < SPRING_PROFILE_COUNT; ++i)
        s_SpringProfile[i] = 0.3f * std::cos(2.0f * MATH_PI * float(i) / float(SPRING_PROFILE_COUNT));
    for (EffectSlot& s : m_Slots)
        s.type = EFFECT_NONE;
    if (g_pReplayStream && m_iClientId >= 0)
        m_iChannel = g_pReplayStream->AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, m_iClientId});
    m_Quad[0] = 4;
    m_NormalQuad[0] = 4;
}

TEffectManager::~TEffectManager()
{
    if (g_pRender)
    {
        for (TTextureRecord* t : {m_pSpringTexture, m_pStripTexture, m_pSparkTexture})
            if (t)
                g_pRender->ReleaseTexture(t);
    }
    if (m_pSpark)
        m_pSpark->Release();
    delete m_pSpark;
    delete m_pArrow;
}

// --- the slot interface --------------------------------------------------------------------------

int32_t TEffectManager::Spawn(int32_t type, const Vec3& start, const Vec3& end)
{
    if (type < 0 || type >= EFFECT_TYPE_COUNT || (end - start).LengthSq() == 0.0f)
        return -1;
    int32_t slot = -1;
    for (int32_t i = 0; i < EFFECT_SLOT_COUNT && slot < 0; ++i)
        if (m_Slots[i].type == EFFECT_NONE)
            slot = i;
    if (slot < 0)
    {
        slot = 0;
        float oldest = 0.0f;
        for (int32_t i = 0; i < EFFECT_SLOT_COUNT; ++i)
            if (m_Slots[i].age > oldest)
            {
                oldest = m_Slots[i].age;
                slot = i;
            }
    }
    Start(slot, type, start, end);
    return slot;
}

void TEffectManager::Start(int32_t slot, int32_t type, const Vec3& start, const Vec3& end)
{
    if (slot < 0 || slot >= EFFECT_SLOT_COUNT || type < 0 || type >= EFFECT_TYPE_COUNT)
        return;
    EffectSlot& s = m_Slots[slot];
    const uint32_t serial = s.serial + 1;
    s = EffectSlot{};
    s.serial = serial;
    s.type = type;
    s.start = start;
    s.end = end;
    s.length = (end - start).Length();
    switch (type)
    {
    case EFFECT_ARC:
        s.lifetime = ARC_LIFETIME;
        break;
    case EFFECT_BOLT:
    {
        s.direction = Unit(end - start);
        const Vec3 reference = s.direction.y >= 0.9f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
        s.normal = Unit(CrossProduct(reference, s.direction));
        s.side = Unit(CrossProduct(s.normal, s.direction));
        s.lifetime = BOLT_LIFETIME_RATE * s.length;
        // The bolt is not recorded: its arcs are.
        return;
    }
    case EFFECT_SPRING:
        s.lifetime = SPRING_LIFETIME;
        break;
    case EFFECT_FUSE:
        s.lifetime = end.Length();
        break;
    case EFFECT_ARROW:
        s.lifetime = 1.0f;
        break;
    case EFFECT_BEAM:
        s.lifetime = BEAM_LIFETIME;
        break;
    case EFFECT_BLAST_TRAIL:
        s.lifetime = s.length * BLAST_TRAIL_RATE;
        s.direction = Unit(end - start);
        break;
    default:
        break;
    }
    if (TEmitter::IsRecording())
        WriteEvent(EventOf(0, slot));
}

// Bolts are never recorded, and a blast trail's end goes by its lifetime in playback too.
static bool EndIsRecorded(int32_t type) { return type != EFFECT_BOLT && type != EFFECT_BLAST_TRAIL; }

void TEffectManager::Kill(int32_t slot)
{
    if (slot < 0 || slot >= EFFECT_SLOT_COUNT)
        return;
    EffectSlot& s = m_Slots[slot];
    if (TEmitter::IsRecording() && s.type != EFFECT_NONE && EndIsRecorded(s.type))
        WriteEvent(EventOf(1, slot));
    s.type = EFFECT_NONE;
}

int32_t TEffectManager::SetColour(int32_t slot, uint32_t argb)
{
    if (slot < 0 || slot >= EFFECT_SLOT_COUNT)
        return -1;
    m_Slots[slot].colour = argb;
    return m_Slots[slot].type;
}

int32_t TEffectManager::SetAlpha(int32_t slot, uint8_t alpha)
{
    if (slot < 0 || slot >= EFFECT_SLOT_COUNT)
        return -1;
    EffectSlot& s = m_Slots[slot];
    s.colour = (s.colour & 0x00FFFFFFu) | uint32_t(alpha) << 24;
    return s.type;
}

int32_t TEffectManager::SetEndpoints(int32_t slot, const Vec3& start, const Vec3& end)
{
    if (slot < 0 || slot >= EFFECT_SLOT_COUNT)
        return -1;
    EffectSlot& s = m_Slots[slot];
    if (TEmitter::IsRecording() && m_iChannel >= 0)
    {
        uint8_t payload[ENDPOINTS_EVENT_SIZE];
        TPayloadWriter w(payload);
        w.I32(2);
        w.I32(slot);
        w.V3(start);
        w.V3(end);
        g_pReplayStream->WriteRecord(m_iChannel, payload, ENDPOINTS_EVENT_SIZE);
    }
    s.start = start;
    s.end = end;
    if (s.type == EFFECT_BLAST_TRAIL)
    {
        s.lifetime = (end - start).Length() * BLAST_TRAIL_RATE;
        s.direction = Unit(end - start);
    }
    return s.type;
}

uint32_t TEffectManager::SlotSerial(int32_t slot) const
{
    return slot >= 0 && slot < EFFECT_SLOT_COUNT ? m_Slots[slot].serial : 0u;
}

// --- the frame's update --------------------------------------------------------------------------

Vec3 TEffectManager::ScreenSide(const Vec3& p0, const Vec3& p1, const TFrame& camera)
{
    const Vec3 fallback{1.0f, 0.0f, 0.0f};
    if ((p0 - p1).LengthSq() < 0.01f)
        return fallback;
    Mat33 axes;
    camera.GetRotationMatrix(&axes);
    const Vec3 x = axes.Row(0), y = axes.Row(1), z = axes.Row(2);
    const auto project = [&](const Vec3& p, float& sx, float& sy) {
        const Vec3 d = p - camera.m_position;
        const float depth = DotProduct(d, z);
        sx = -DotProduct(d, x) / depth;
        sy = -DotProduct(d, y) / depth;
    };
    float x0, y0, x1, y1;
    project(p0, x0, y0);
    project(p1, x1, y1);
    const float dx = x1 - x0, dy = y1 - y0;
    const float l = std::sqrt(dx * dx + dy * dy);
    const Vec3 across{-dy / l, dx / l, 0.0f};
    Vec3 world;
    across.Rotate(&world, axes);
    return emitter_IsFinite(world) ? world : fallback;
}

void TEffectManager::Update(float dt, TFrame camera)
{
    // Slots a bolt spawns during the pass are updated in it when their index is above the bolt's.
    for (int32_t i = 0; i < EFFECT_SLOT_COUNT; ++i)
    {
        EffectSlot& s = m_Slots[i];
        if (s.type == EFFECT_NONE)
            continue;
        if (s.heldAtEnd)
        {
            s.heldAtEnd = 0;
            s.age += dt;
            continue;
        }
        UpdateSlot(i, dt, camera);
        s.updated = 1;
        if (s.type == EFFECT_NONE)
            continue;
        // Played back, an effect whose end was recorded ends at that record, in the frame the
        // recording ended it: the playback's ages, summed from other time steps, round otherwise, and
        // the lifetime test could end it a frame early or late (or, backward, at once).
        const bool byLifetime = dt >= 0.0f && !(TEmitter::IsPlayback() && EndIsRecorded(s.type));
        if ((byLifetime && s.lifetime < s.age) || s.age < 0.0f)
            Kill(i);
        else
            s.age += dt;
    }
}

void TEffectManager::UpdateSlot(int32_t index, float dt, const TFrame& camera)
{
    EffectSlot& s = m_Slots[index];
    switch (s.type)
    {
    case EFFECT_ARC:
    {
        s.scratch = s.length;
        const float t = s.age < ARC_PEAK ? s.age : (s.age < ARC_LIFETIME ? ARC_LIFETIME - s.age : 0.0f);
        s.colour = (s.colour & 0x00FFFFFFu) | AlphaByte(255.0f * t / ARC_PEAK) << 24;
        s.side = ScreenSide(s.start, s.end, camera) * 0.03f;
        break;
    }
    case EFFECT_BOLT:
        GrowBolt(index, dt);
        break;
    case EFFECT_SPRING:
    {
        const Vec3 along = s.end - s.start;
        s.length = along.Length();
        s.direction = Unit(along);
        s.scratch = s.age <= SPRING_FULL ? 5.0f * s.length * s.age : 5.0f * s.length * (SPRING_LIFETIME - s.age);
        s.side = ScreenSide(s.start, s.end, camera) * 0.3f;
        break;
    }
    case EFFECT_FUSE:
        s.side = ScreenSide(s.start, s.start + s.end, camera) * 0.1f;
        break;
    case EFFECT_ARROW:
    {
        s.side = ScreenSide(s.start, s.end, camera);
        s.direction = Unit(s.end - s.start);
        float f = s.age;
        if (f >= 1.0f)
            f -= std::floor(f);
        const uint32_t a = AlphaByte(255.0f * std::sin(MATH_PI * f));
        s.colour = a << 24 | 0xFF0000u | (255u - a);
        s.normal = Vec3{0.0f, 0.6f * std::sin(2.0f * MATH_PI * f), 0.0f};
        break;
    }
    case EFFECT_BEAM:
        s.side = ScreenSide(s.start, s.end, camera) * 0.05f;
        break;
    case EFFECT_BLAST_TRAIL:
        s.scratch += dt;
        if (s.scratch > BLAST_TRAIL_GAP)
        {
            s.scratch = 0.0f;
            // Played back, the explosions come from their own events.
            if (g_pExplodeAnimManager && !TEmitter::IsPlayback())
                g_pExplodeAnimManager->SpawnAt(s.start + s.direction * (s.age * BLAST_TRAIL_SPEED),
                                               Vec3{0.0f, 0.0f, 0.0f}, 1.0f, 0);
        }
        break;
    default:
        break;
    }
}

// The bolt's tip runs at 100 units a second along its direction, in steps of 0.006 s counted from its
// start; each time it is more than 0.6 past the last point laid, a new point a little off the line is
// laid with two arcs to it. A frame takes the steps up to its end (scratch holds the time of the next
// one), so that consecutive frames keep the steps' spacing and the strides stay 0.6 from start to end;
// the frame's own dt then ages the bolt as every slot.
void TEffectManager::GrowBolt(int32_t index, float dt)
{
    EffectSlot& s = m_Slots[index];
    if (!std::isfinite(s.scratch))
        return;
    const uint32_t serial = s.serial;
    const float until = s.age + std::max(dt, 0.0f);
    const int32_t most = int32_t(std::min(std::max(dt, 0.0f) * BOLT_STEPS_A_SECOND, BOLT_MOST_STEPS)) + 1;
    for (int32_t k = 0; k < most && s.scratch <= until; ++k)
    {
        const float t = s.scratch;
        s.scratch += BOLT_STEP;
        const Vec3 target = s.direction * (t * BOLT_SPEED);
        if ((target - s.boltTip).LengthSq() <= BOLT_STRIDE_SQ)
            continue;
        const float sideOffset = RandomSpread(0.2f);
        const float normalOffset = RandomSpread(0.2f);
        Vec3 next = target + s.normal * normalOffset + s.side * sideOffset;
        bool finished = false;
        if (next.Length() > s.length)
        {
            next = s.end - s.start;
            finished = true;
        }
        const Vec3 from = s.start + s.boltTip;
        const Vec3 start = s.start;
        const Vec3 side = s.side, normal = s.normal;
        const uint32_t colour = s.colour;
        SetColour(Spawn(EFFECT_ARC, from, start + next), colour);
        const float branchSide = RandomSpread(0.1f);
        const float branchNormal = RandomSpread(0.1f);
        SetColour(Spawn(EFFECT_ARC, from, start + next + side * branchSide + normal * branchNormal), colour);
        // A full table may have given the bolt's own slot to one of its arcs.
        if (s.serial != serial)
            return;
        s.boltTip = next;
        if (finished)
        {
            s.scratch = INFINITY;
            return;
        }
    }
}

// --- drawing ---------------------------------------------------------------------------------------

void TEffectManager::SendQuad(const Vec3 (&corners)[4], const float (&uv)[4][2], uint32_t colour)
{
    uint32_t* out = m_Quad + 1;
    for (int k = 0; k < 4; ++k)
    {
        rnd_PutFloat(out, corners[k].x);
        rnd_PutFloat(out, corners[k].y);
        rnd_PutFloat(out, corners[k].z);
        *out++ = colour;
        rnd_PutFloat(out, uv[k][0]);
        rnd_PutFloat(out, uv[k][1]);
    }
    g_pRender->DrawPolygons(m_Quad, 1);
}

void TEffectManager::Draw()
{
    if (!g_pRender)
        return;
    for (const EffectSlot& s : m_Slots)
    {
        if (!s.updated)
            continue;
        switch (s.type)
        {
        case EFFECT_ARC:
            DrawArc(s);
            break;
        case EFFECT_SPRING:
            DrawSpring(s);
            break;
        case EFFECT_FUSE:
            DrawFuse(s);
            break;
        case EFFECT_ARROW:
            DrawArrow(s);
            break;
        case EFFECT_BEAM:
            DrawBeam(s);
            break;
        default:
            break;
        }
    }
}

void TEffectManager::DrawArc(const EffectSlot& s)
{
    TEmitterDrawScope scope(g_pRender, ARC_STATE, STRIP_FORMAT);
    g_pRender->SetTexture(m_pStripTexture);
    g_pRender->SetRenderFlags(0);
    scope.PlaceAt(s.start);
    // Four frames stacked down the texture, passing once over the arc's life.
    const float v = 0.25f * float(Modulo4(s.age * 5.882353f * 4.0f));
    const Vec3 along = s.end - s.start;
    const float length = along.Length();
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    const Vec3 unit = along * (1.0f / length);
    const int32_t pieces = int32_t(std::min(std::ceil(length / ARC_PIECE), float(ARC_MOST_PIECES)));
    for (int32_t k = 0; k < pieces; ++k)
    {
        const float c = ARC_PIECE * float(k);
        const float piece = std::min(ARC_PIECE, length - c);
        const Vec3 a = unit * c, b = unit * (c + piece);
        const Vec3 corners[4] = {a + s.side, a - s.side, b - s.side, b + s.side};
        const float uv[4][2] = {{0.0f, v}, {0.0f, v + 0.25f}, {0.5f * piece, v + 0.25f}, {0.5f * piece, v}};
        SendQuad(corners, uv, s.colour);
    }
}

void TEffectManager::DrawSpring(const EffectSlot& s)
{
    TEmitterDrawScope scope(g_pRender, STRIP_STATE, SPRING_FORMAT);
    g_pRender->SetTexture(m_pSpringTexture);
    g_pRender->SetRenderFlags(0);
    scope.PlaceAt(s.start);
    const Vec3 b = Unit(CrossProduct(s.side, s.direction));
    uint32_t colour = s.colour;
    if (s.age > SPRING_FULL)
        colour = (colour & 0x00FFFFFFu) | AlphaByte((SPRING_LIFETIME - s.age) * 5.0f * 255.0f) << 24;
    const float step = 0.01f * s.scratch;
    const float* p = s_SpringProfile;
    const auto normalAt = [&](int32_t i) {
        const float dp = p[i % SPRING_PROFILE_COUNT] - p[(i + 1) % SPRING_PROFILE_COUNT];
        return Unit(CrossProduct(b * dp, s.side));
    };
    for (int32_t coil = 0; coil < SPRING_COILS; ++coil)
        for (int32_t i = 0; i < SPRING_PROFILE_COUNT; ++i)
        {
            const int32_t q = coil * SPRING_PROFILE_COUNT + i;
            const Vec3 nearCentre = s.direction * (step * float(q)) + b * p[i];
            const Vec3 farCentre = s.direction * (step * float(q + 1)) + b * p[(i + 1) % SPRING_PROFILE_COUNT];
            const Vec3 nearNormal = normalAt(i), farNormal = normalAt(i + 1);
            const float u0 = 0.05f * float(i), u1 = 0.05f * float(i + 1);
            const struct
            {
                Vec3 position, normal;
                float u, v;
            } corners[4] = {{nearCentre + s.side, nearNormal, u0, 0.0f},
                            {nearCentre - s.side, nearNormal, u0, 1.0f},
                            {farCentre - s.side, farNormal, u1, 1.0f},
                            {farCentre + s.side, farNormal, u1, 0.0f}};
            uint32_t* out = m_NormalQuad + 1;
            for (const auto& c : corners)
            {
                rnd_PutFloat(out, c.position.x);
                rnd_PutFloat(out, c.position.y);
                rnd_PutFloat(out, c.position.z);
                rnd_PutFloat(out, c.normal.x);
                rnd_PutFloat(out, c.normal.y);
                rnd_PutFloat(out, c.normal.z);
                *out++ = colour;
                rnd_PutFloat(out, c.u);
                rnd_PutFloat(out, c.v);
            }
            scope.Draw(m_NormalQuad);
        }
}

void TEffectManager::DrawFuse(const EffectSlot& s)
{
    if (!(s.age < s.lifetime) || !(s.lifetime > 0.0f))
        return;
    TRender& render = *g_pRender;
    const float f = (s.lifetime - s.age) / s.lifetime;
    const Vec3 burning = s.end * (2.0f * f);
    {
        TEmitterDrawScope scope(&render, STRIP_STATE, STRIP_FORMAT);
        render.SetTexture(m_pStripTexture);
        render.SetRenderFlags(0);
        scope.PlaceAt(s.start);
        const Vec3 corners[4] = {s.side, -s.side, burning - s.side, burning + s.side};
        const float uv[4][2] = {{0.0f, 0.0f}, {0.0f, 0.25f}, {f, 0.25f}, {f, 0.0f}};
        SendQuad(corners, uv, WithAlpha(s.colour, DIM_GREY));
    }
    if (!m_pSpark || !m_pSparkTexture)
        return;
    const float k = 0.25f * float(Modulo4(s.age * 20.0f));
    const float a[2] = {k, 0.0f}, b[2] = {k + 0.25f, 1.0f};
    m_pSpark->Init(render, m_pSparkTexture, a, b);
    const uint32_t colour = WithAlpha(s.colour, 0xFFFFFFu);
    m_pSpark->Draw(s.start + burning, 0.5f, &colour);
}

void TEffectManager::DrawArrow(const EffectSlot& s)
{
    if (!m_pArrow)
        return;
    TRender& render = *g_pRender;
    TEmitterDrawScope scope(&render, STRIP_STATE);
    render.SetTexture(m_pSpringTexture);
    render.SetRenderFlags(0);
    Mat34 world;
    world.rot.SetRow(0, s.side);
    world.rot.SetRow(1, CrossProduct(s.side, -s.direction));
    world.rot.SetRow(2, -s.direction);
    world.pos = s.start + s.normal;
    render.SetWorldMatrix(world);
    m_pArrow->SetPackedColour(s.colour, 0);
    m_pArrow->Draw(0, DRAW_FROM_TOP);
}

void TEffectManager::DrawBeam(const EffectSlot& s)
{
    TEmitterDrawScope scope(g_pRender, STRIP_STATE, STRIP_FORMAT);
    g_pRender->SetTexture(m_pStripTexture);
    g_pRender->SetRenderFlags(0);
    scope.PlaceAt(s.start);
    const Vec3 along = s.end - s.start;
    const Vec3 corners[4] = {s.side, -s.side, along - s.side, along + s.side};
    const float uv[4][2] = {{0.0f, 0.25f}, {0.0f, 0.5f}, {1.0f, 0.5f}, {1.0f, 0.25f}};
    SendQuad(corners, uv, WithAlpha(s.colour, DIM_GREY));
}

// --- replays ---------------------------------------------------------------------------------------

EffectEvent TEffectManager::EventOf(int32_t kind, int32_t slot) const
{
    const EffectSlot& s = m_Slots[slot];
    EffectEvent e;
    e.kind = kind;
    // The end's age is the one the ending frame would have shown (past the lifetime after a natural
    // end), so that playing backward shows the frame before at its own age.
    e.age = kind == 0 ? 0.0f : s.age;
    e.lifetime = s.lifetime;
    e.slot = slot;
    e.type = s.type;
    e.start = s.start;
    e.end = s.end;
    e.colour = kind == 0 ? 0xFFFFFFFFu : s.colour;
    return e;
}

void TEffectManager::WriteEvent(const EffectEvent& e) const
{
    if (!g_pReplayStream || m_iChannel < 0)
        return;
    uint8_t payload[EVENT_SIZE];
    PackEvent(payload, e);
    g_pReplayStream->WriteRecord(m_iChannel, payload, EVENT_SIZE);
}

void TEffectManager::PackEvent(uint8_t* out, const EffectEvent& e)
{
    TPayloadWriter w(out);
    w.I32(e.kind);
    if (e.kind == 2)
    {
        w.I32(e.slot);
        w.V3(e.start);
        w.V3(e.end);
        return;
    }
    w.F32(e.age);
    w.F32(e.lifetime);
    w.I32(e.slot);
    w.I32(e.type);
    w.V3(e.start);
    w.V3(e.end);
    w.U32(e.colour);
}

bool TEffectManager::UnpackEvent(EffectEvent& out, const void* payload, uint32_t length)
{
    if (!payload || length < 4)
        return false;
    TPayloadReader r(static_cast<const uint8_t*>(payload));
    EffectEvent e;
    e.kind = r.I32();
    if (e.kind == 2)
    {
        if (length != ENDPOINTS_EVENT_SIZE)
            return false;
        e.slot = r.I32();
        e.start = r.V3();
        e.end = r.V3();
    }
    else if (e.kind == 0 || e.kind == 1)
    {
        if (length != EVENT_SIZE)
            return false;
        e.age = r.F32();
        e.lifetime = r.F32();
        e.slot = r.I32();
        e.type = r.I32();
        e.start = r.V3();
        e.end = r.V3();
        e.colour = r.U32();
        if (!emitter_AllFinite(e.age, e.lifetime))
            return false;
    }
    else
        return false;
    if (!emitter_AllFinite(e.start, e.end))
        return false;
    out = e;
    return true;
}

void TEffectManager::ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                                      const void* payload)
{
    OnReplayEvent(channelId, blockTime, replayTime, length, payload);
}

// Starts and ends rebuild the effect in the direction of play, forward from its start and backward
// from its end, running down to age 0; forward, an end before the effect's lifetime takes it away.
// A slot outside the table or a type outside the seven is ignored, as is any payload that does not
// read whole.
void TEffectManager::OnReplayEvent(int32_t channelId, float /*blockTime*/, float time, uint32_t length,
                                   const void* payload)
{
    if (m_iChannel >= 0 && channelId != m_iChannel)
        return;
    EffectEvent e;
    if (!UnpackEvent(e, payload, length))
        return;
    if (e.slot < 0 || e.slot >= EFFECT_SLOT_COUNT)
        return;
    m_fLastEventTime = time;
    if (e.kind == 2)
    {
        SetEndpoints(e.slot, e.start, e.end);
        return;
    }
    // Bolts are never recorded: one in a replay is damage.
    if (e.type < 0 || e.type >= EFFECT_TYPE_COUNT || e.type == EFFECT_BOLT)
        return;
    const bool backward = TEmitter::ReplayDirection() < 0;
    if (e.kind == 1 && !backward)
    {
        // Played forward, every recorded end ends its effect here, as it did, whether it lived out
        // its life or was taken away before its time (a beam, an arrow).
        EffectSlot& s = m_Slots[e.slot];
        if (s.type == e.type)
            s.type = EFFECT_NONE;
        return;
    }
    if (e.kind == 0 && backward)
        return;
    Start(e.slot, e.type, e.start, e.end);
    EffectSlot& s = m_Slots[e.slot];
    s.age = e.age;
    if (backward)
    {
        // The stream hands a block over backward on arriving at its time, the frame that ended the
        // effect: the frame before shows it again.
        s.heldAtEnd = 1;
        s.lifetime = std::min(e.age, e.lifetime);
    }
    s.colour = e.colour;
}
