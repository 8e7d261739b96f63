/*
 * Keeps a pool of flying quads and works out each one afresh from its start, velocity and birth,
 * so no error builds up and any time can be evaluated. Emit and OnReplayEvent both take records
 * from Allocate, and Update or a derived physics step retires or places them before Draw. Every
 * event goes through the virtual PackRecord, UnpackRecord and PayloadSize, which a derived emitter
 * must change together. Particles point at shapes owned by the list, while events carry the
 * shape's index, so recording and playback need the shapes added in the same order.
 */
#include "effects/TQuadParticleList.h"

#include <cmath>

#include "effects/EmitterDraw.h"
#include "library/render/PolygonData.h"

namespace
{
constexpr float TWO_PI = 6.283185307f;
// Corner signs in drawing order: top left, bottom left, bottom right, top right.
constexpr float CORNER_X[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
constexpr float CORNER_Y[4] = {1.0f, -1.0f, -1.0f, 1.0f};
}  // namespace

TQuadParticleList::TQuadParticleList(const float* levelTime, uint32_t capacity)
    : m_Pool(capacity), m_pLevelTime(levelTime)
{
}

TQuadParticleList::~TQuadParticleList() = default;

// The absolute differences let a reversed UV rectangle mirror the texture without turning the quad
// inside out. For size 2 on a rectangle 0.25 wide and 0.5 high, half is 1, so hx = 0.25 / 0.5 * 1
// = 0.5 and hy = 1.
void TQuadParticleList::HalfExtents(float size, float ua, float va, float ub, float vb, float& hx, float& hy)
{
    const float w = std::fabs(ub - ua);
    const float h = std::fabs(vb - va);
    const float half = size * 0.5f;
    // A single zero side would give a quad with no area, and two would divide zero by zero, so
    // both cases become a square.
    if (w == 0.0f || h == 0.0f)
        hx = hy = half;
    else if (w < h)
    {
        hx = (w / h) * half;
        hy = half;
    }
    else
    {
        hx = half;
        hy = (h / w) * half;
    }
}

// The corners are kept apart from the polygon because Draw overwrites the polygon's positions for
// each particle and needs the unturned ones to start from. Colour and UVs are written only here.
void TQuadParticleList::BuildShape(QuadParticleShape& shape, float size, uint32_t colour, TTextureRecord* texture,
                                   float ua, float va, float ub, float vb)
{
    float hx = 0.0f, hy = 0.0f;
    HalfExtents(size, ua, va, ub, vb, hx, hy);
    const float u[4] = {ua, ua, ub, ub};
    const float v[4] = {va, vb, vb, va};
    shape.texture = texture;
    shape.vertexFormat = texture ? QUAD_FORMAT_TEXTURED : QUAD_FORMAT_PLAIN;
    // Six words a vertex with UVs, four without; Draw steps through the polygon by this stride.
    shape.stride = texture ? 24 : 16;
    uint32_t* out = shape.polygon;
    *out++ = 4;
    for (int i = 0; i < 4; ++i)
    {
        shape.corners[i] = Vec3{CORNER_X[i] * hx, CORNER_Y[i] * hy, 0.0f};
        rnd_PutFloat(out, shape.corners[i].x);
        rnd_PutFloat(out, shape.corners[i].y);
        rnd_PutFloat(out, 0.0f);
        *out++ = colour;
        if (texture)
        {
            rnd_PutFloat(out, u[i]);
            rnd_PutFloat(out, v[i]);
        }
    }
}

void TQuadParticleList::Evaluate(QuadParticle& p, float time)
{
    // Age is the only thing that changes between calls, so the same record can be evaluated at a
    // later time and then at an earlier one, in either order.
    const float a = time - p.birth;
    p.position = p.start + p.velocity * a;
    p.position.y += 0.5f * -EMITTER_GRAVITY * a * a;
    float angle = a * p.spin;
    // One turn off is what the angle normally needs; the remainder also ends for an angle too large to
    // step down a turn at a time. One that is not a number is drawn unturned.
    if (angle > TWO_PI)
        angle = angle - TWO_PI > TWO_PI ? std::fmod(angle, TWO_PI) : angle - TWO_PI;
    p.angle = std::isfinite(angle) ? angle : 0.0f;
}

QuadParticleShape* TQuadParticleList::AddShape(std::unique_ptr<QuadParticleShape> shape)
{
    // Growing the vector moves the owning pointers and not the shapes, so the pointers held by
    // particles and callers stay good.
    m_Shapes.push_back(std::move(shape));
    return m_Shapes.back().get();
}

int32_t TQuadParticleList::ShapeIndex(const QuadParticleShape* shape) const
{
    for (size_t i = 0; i < m_Shapes.size(); ++i)
        if (m_Shapes[i].get() == shape)
            return int32_t(i);
    // Null gets -1 as well, which is how Emit turns away both a null shape and a foreign one.
    return -1;
}

QuadParticleShape* TQuadParticleList::CreateShape(float size, uint32_t colour, TTextureRecord* texture, float ua,
                                                  float va, float ub, float vb)
{
    auto shape = std::make_unique<QuadParticleShape>();
    BuildShape(*shape, size, colour, texture, ua, va, ub, vb);
    return AddShape(std::move(shape));
}

void TQuadParticleList::PackRecord(uint8_t* payload, const QuadParticle& p, int32_t kind) const
{
    TPayloadWriter w(payload);
    w.I32(kind);
    w.F32(p.birth);
    w.F32(p.end);
    w.V3(p.start);
    w.V3(p.velocity);
    w.F32(p.spin);
    // The fields come to 44 bytes, the length PayloadSize answers here. The index is written
    // instead of the pointer, since a pointer means nothing in a replay.
    w.I32(ShapeIndex(p.shape));
}

bool TQuadParticleList::UnpackRecord(QuadParticleEvent& out, const uint8_t* payload) const
{
    TPayloadReader r(payload);
    out.kind = r.I32();
    out.birth = r.F32();
    out.end = r.F32();
    out.start = r.V3();
    out.velocity = r.V3();
    out.spin = r.F32();
    out.shape = r.I32();
    // The fields are filled before the shape is checked, so a caller must look at the result
    // before it uses them.
    return Shape(out.shape) != nullptr;
}

void TQuadParticleList::WriteDeath(const QuadParticle& p, float end) const
{
    if (!IsRecording())
        return;
    // The end is changed in a copy, leaving the pool's record as it was.
    QuadParticle dead = p;
    dead.end = end;
    // Room for the 44 and 48 byte layouts; a derived emitter's payload has to fit in these 64
    // bytes, here and in Emit.
    uint8_t payload[64];
    PackRecord(payload, dead, 1);
    WriteEvent(payload, PayloadSize());
}

QuadParticle* TQuadParticleList::Allocate()
{
    bool reused = false;
    QuadParticle* p = m_Pool.AllocateRebuilt(reused, PlayingBackward(), [](const QuadParticle& q) { return q.birth; });
    // A reused record still holds the old particle, so its death has to be written now, before the
    // caller fills in the new one.
    if (p && reused)
        WriteDeath(*p, LevelTime());
    return p;
}

QuadParticle* TQuadParticleList::Emit(QuadParticleShape* shape, float birth, float end, const Vec3& P, const Vec3& V,
                                      float spin)
{
    // Checked before Allocate, so that a refused shape does not cost the oldest particle its
    // record.
    if (ShapeIndex(shape) < 0)
        return nullptr;
    QuadParticle* p = Allocate();
    if (!p)
        return nullptr;
    p->birth = birth;
    p->end = end;
    p->position = p->start = P;
    // Until the first physics step the projectile's path has no length.
    p->nextPosition = P;
    p->velocity = V;
    p->angle = 0.0f;
    p->spin = spin;
    p->shape = shape;
    // The same shape again, through the base type that the hit test reads the strike values from.
    p->type = shape;
    if (IsRecording())
    {
        uint8_t payload[64];
        PackRecord(payload, *p, 0);
        WriteEvent(payload, PayloadSize());
    }
    return p;
}

int32_t TQuadParticleList::Kill(QuadParticle* p)
{
    // Null and an already freed record are passed over, so a second kill writes no second event.
    if (p && !TParticlePool<QuadParticle>::IsFree(p))
    {
        WriteDeath(*p, LevelTime());
        m_Pool.Free(p);
    }
    return m_Pool.InUse();
}

void TQuadParticleList::OnReplayEvent(int32_t /*channelId*/, float /*blockTime*/, float /*time*/, uint32_t length,
                                      const void* payload)
{
    // Only this emitter's own payloads, whole, naming one of its shapes.
    if (!payload || length != PayloadSize())
        return;
    QuadParticleEvent e{};
    if (!UnpackRecord(e, static_cast<const uint8_t*>(payload)))
        return;
    if (EndsForward(e.kind == 1))
    {
        const QuadParticleShape* shape = Shape(e.shape);
        m_Pool.FreeOldest([&](const QuadParticle& p) {
            // The values were stored whole, so exact comparison finds the particle. The end is
            // left out on purpose: an early death is written with the clock's time, which differs
            // from the end given at birth.
            return p.birth == e.birth && emitter_SameVec(p.start, e.start) && emitter_SameVec(p.velocity, e.velocity) &&
                   p.spin == e.spin && p.shape == shape;
        });
        return;
    }
    // Forward, a birth event makes the particle. Backward, its death event does, which is why a
    // death carries the full start, velocity and spin, with the end at which the particle really
    // stopped.
    const int32_t wanted = ReplayDirection() > 0 ? 0 : 1;
    if (e.kind != wanted)
        return;
    QuadParticle* p = Allocate();
    if (!p)
        return;
    p->birth = e.birth;
    p->end = e.end;
    p->start = p->position = p->nextPosition = e.start;
    p->velocity = e.velocity;
    p->spin = e.spin;
    p->angle = 0.0f;
    p->shape = Shape(e.shape);
    p->type = p->shape;
}

void TQuadParticleList::Clear()
{
    // No death events are written for particles removed this way.
    m_Pool.FreeAll();
}

bool TQuadParticleList::RetireIfDead(QuadParticle& p, float time)
{
    switch (emitter_LifeOf(time, p.birth, p.end))
    {
    case TLife::LIVE:
        return false;
    case TLife::DEAD:
        // A particle that runs out its life is recorded with its own end and not the time of this
        // update, which may be later. A dropped one is freed without an event.
        WriteDeath(p, p.end);
        break;
    case TLife::DROP:
        break;
    }
    m_Pool.Free(&p);
    // True tells the caller that the record is already back in the pool and must not be evaluated.
    return true;
}

void TQuadParticleList::Update(float time)
{
    m_Pool.UpdateWalk([&](QuadParticle* p) {
        if (RetireIfDead(*p, time))
            return true;
        Evaluate(*p, time);
        return false;
    });
}

void TQuadParticleList::Draw()
{
    TRender* render = emitter_DrawTarget(m_Pool);
    if (!render)
        return;
    // Each shape sets its own vertex format.
    TEmitterDrawScope scope(render, QUAD_DRAW_STATE);
    render->SetRenderFlags(RFLAG_CAMERAFACING);
    const QuadParticleShape* current = nullptr;
    m_Pool.DrawWalk([&](QuadParticle& p) {
        QuadParticleShape* shape = p.shape;
        // A particle replayed from a damaged event may stand nowhere: it is not drawn.
        if (!shape || !emitter_IsFinite(p.position))
            return;
        // Texture and format are set only when the shape changes, so a run of particles of one
        // shape costs one change of state.
        if (shape != current)
        {
            render->SetTexture(shape->texture);
            render->SetVertexFormat(shape->vertexFormat);
            current = shape;
        }
        scope.PlaceAt(p.position);
        const size_t vertexWords = size_t(shape->stride / 4);
        // An unturned quad skips the sine and cosine and takes its corners as they are.
        const float c = p.angle != 0.0f ? std::cos(p.angle) : 1.0f;
        const float s = p.angle != 0.0f ? std::sin(p.angle) : 0.0f;
        for (size_t i = 0; i < 4; ++i)
        {
            const Vec3& k = shape->corners[i];
            // The first word is the vertex count. With UVs, vertex 2 begins at word 1 + 2 * 6 =
            // 13, without them at 1 + 2 * 4 = 9. Only the three position words are rewritten.
            uint32_t* out = &shape->polygon[1 + i * vertexWords];
            if (p.angle != 0.0f)
            {
                // A turn about the quad's centre: the corner (1, 0) goes to (0, 1) after a quarter
                // turn.
                rnd_PutFloat(out, k.x * c - k.y * s);
                rnd_PutFloat(out, k.x * s + k.y * c);
            }
            else
            {
                rnd_PutFloat(out, k.x);
                rnd_PutFloat(out, k.y);
            }
            rnd_PutFloat(out, k.z);
        }
        // All particles of a shape share this polygon, so it has to be drawn before the next one
        // writes its corners.
        scope.Draw(shape->polygon);
    });
}
