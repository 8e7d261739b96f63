/*
 * Runs three pools of textured squares that face the camera: misc particles, fast smoke and slow
 * smoke. Spawn stamps the birth time and calls the virtual Emit, which takes a pool record, fixes
 * its start values and writes a birth event. Update then works position, size and angle out of the
 * particle's age, so nothing builds up from frame to frame and time may run backward. Draw uses
 * the corners and colours that Emit or the last Update left. In replay, OnReplayEvent goes through
 * the same Emit, or frees the record that a death event matches.
 */
#include "effects/TSmokeEmitter.h"

#include <cmath>
#include <cstring>

#include "effects/EmitterDraw.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/render/PolygonData.h"

TMiscParticles* TMiscParticles::s_pInstance = nullptr;
TSmokeEmitter* TSmokeEmitter::s_pInstance = nullptr;
TSmokeEmitter2* TSmokeEmitter2::s_pInstance = nullptr;
int32_t TSmokeEmitter::s_iSoftwareSpawns = 0;

namespace
{
constexpr int32_t SOFTWARE_SPAWN_PERIOD = 8;

// The grit's cell of its sheet, and the puff's cell of the flare sheet, in the squares' corner order.
constexpr float MISC_UV[4][2] = {{0.76f, 0.01f}, {0.76f, 0.49f}, {0.99f, 0.49f}, {0.99f, 0.01f}};
constexpr float SMOKE_UV[4][2] = {{0.0f, 0.0f}, {0.0f, 0.24f}, {0.24f, 0.24f}, {0.24f, 0.0f}};

// A puff's colour as its events carry it: with the alpha it was born with, not the faded one of the
// moment, so that a puff rebuilt from its death event while playing backward is seen as it was.
uint32_t EventColour(const SmokeParticle& p)
{
    return (p.colour & 0x00FFFFFFu) | (p.alpha0 << 24);
}

// Playing backward, the families that rebuild in reverse put a new record before the cursor.
bool InsertBackward()
{
    return TEmitter::IsPlayback() && TEmitter::ReplayDirection() < 0;
}
}  // namespace

// --- shared ---------------------------------------------------------------------------------------

TRotatingQuadEmitter::TRotatingQuadEmitter(const char* textureName, const float (&uv)[4][2])
    : m_pTexture(g_pRender ? g_pRender->LoadTexture(textureName) : nullptr)
{
    std::memcpy(m_UV, uv, sizeof(m_UV));
    // Entry 64 is a quarter turn of 256 steps, whose sine is 1 once the table is built, so a zero
    // there means it still has to be filled.
    if (g_pSinTable[64] == 0.0f)
        BuildSineTable();
}

TRotatingQuadEmitter::~TRotatingQuadEmitter()
{
    if (m_pTexture && g_pRender)
        g_pRender->ReleaseTexture(m_pTexture);
}

// Lays the event out in 36 bytes: 4 of birth, 12 of start, 12 of velocity, 4 of size with the
// death mark in it, 4 of colour. UnpackEvent reads in the same order, so the two must change
// together.
void TRotatingQuadEmitter::PackEvent(uint8_t* out, const RotatingQuadEvent& e)
{
    TPayloadWriter w(out);
    w.F32(e.birth);
    w.V3(e.start);
    w.V3(e.velocity);
    w.U32(emitter_SizeWord(e.size, e.death));
    w.U32(e.colour);
}

bool TRotatingQuadEmitter::UnpackEvent(RotatingQuadEvent& out, const void* payload, uint32_t length)
{
    TPayloadReader r(payload, length, PAYLOAD_SIZE);
    if (!r.Fits())
        return false;
    out.birth = r.F32();
    out.start = r.V3();
    out.velocity = r.V3();
    const uint32_t size = r.U32();
    out.death = emitter_IsDeathWord(size);
    out.size = emitter_WordSize(size);
    out.colour = r.U32();
    return true;
}

void TRotatingQuadEmitter::OnReplayEvent(int32_t /*channelId*/, float /*blockTime*/, float /*time*/,
                                         uint32_t length, const void* payload)
{
    RotatingQuadEvent e;
    if (!UnpackEvent(e, payload, length))
        return;
    if (EndsForward(e.death))
    {
        // Birth and start are enough to find the particle. Emit stores both unchanged, while the
        // size, and for smoke the velocity, is scaled on the way in and would no longer equal the
        // event's after a rebuild.
        FreeParticleOf(e.birth, e.start);
        return;
    }
    if (!emitter_Rebuilds(e.death) ||
        !emitter_AllFinite(e.birth, e.start, e.velocity, e.size))
        return;
    Emit(e.birth, e.start, e.velocity, e.size, e.colour);
}

void TRotatingQuadEmitter::WriteParticleEvent(const RotatingQuadEvent& e) const
{
    if (!IsRecording())
        return;
    uint8_t payload[PAYLOAD_SIZE];
    PackEvent(payload, e);
    WriteEvent(payload, PAYLOAD_SIZE);
}

// Wraps any angle into the 256 table steps: 300 gives 44, and -3 gives 253 because floor(-3 / 256)
// is -1 and 256 is added back.
int32_t TRotatingQuadEmitter::AngleIndex(float angle)
{
    if (!std::isfinite(angle))
        return 0;
    const float whole = std::round(angle);
    // AND 255 of the integer, taken in floats so that no angle is too large to convert.
    float wrapped = whole - 256.0f * std::floor(whole / 256.0f);
    if (!(wrapped >= 0.0f && wrapped < 256.0f))
        wrapped = 0.0f;
    return int32_t(wrapped) & 255;
}

// Scales sine and cosine by h, then gets each corner by a quarter turn of the one before, (x, y)
// to (-y, x). At angle 0 the corners are (-h, h), (-h, -h), (h, -h) and (h, h), which is the order
// the UV tables follow.
void TRotatingQuadEmitter::TurnedSquare(float h, float angle, float (&corners)[4][2])
{
    const int32_t i = AngleIndex(angle);
    const float s = h * g_pSinTable[i];
    const float c = h * g_pCosTable[i];
    corners[0][0] = s - c;
    corners[0][1] = s + c;
    corners[1][0] = -c - s;
    corners[1][1] = s - c;
    corners[2][0] = c - s;
    corners[2][1] = -c - s;
    corners[3][0] = s + c;
    corners[3][1] = c - s;
}

// The UVs are the same for the whole pool and are filled in once; the corners are copied for each
// particle. The template's body is in this .cpp, so a record type used from another source file
// would need an explicit instantiation here.
template <class R>
void TRotatingQuadEmitter::DrawSquares(TParticlePool<R>& pool)
{
    float quad[4][4];
    for (int i = 0; i < 4; ++i)
    {
        quad[i][2] = m_UV[i][0];
        quad[i][3] = m_UV[i][1];
    }
    uint32_t polygon[RND_QUAD_XYZ_COLOUR_UV_WORDS];
    const auto draw = [&](TEmitterDrawScope& scope, const R& p) {
        // A spawn at a point that is not finite is kept, but there is nowhere to draw it.
        if (!emitter_IsFinite(p.position))
            return;
        scope.PlaceAt(p.position);
        for (int i = 0; i < 4; ++i)
        {
            quad[i][0] = p.corners[i][0];
            quad[i][1] = p.corners[i][1];
        }
        rnd_PackFlatQuad(polygon, quad, p.colour);
        scope.Draw(polygon);
    };
    emitter_DrawPool(pool, {ROTQUAD_DRAW_STATE, ROTQUAD_FORMAT, m_pTexture, RFLAG_CAMERAFACING}, draw);
}

// --- misc particles -------------------------------------------------------------------------------

TMiscParticles::TMiscParticles(uint32_t capacity) : TRotatingQuadEmitter("MiscParticles", MISC_UV), m_Pool(capacity) {}

TMiscParticles::~TMiscParticles() = default;

void TMiscParticles::Spawn(const Vec3& position, const Vec3& velocity, float size, uint32_t colour)
{
    Emit(ReplayTime(0.0f), position, velocity, size, colour);
}

void TMiscParticles::Emit(float birth, const Vec3& position, const Vec3& velocity, float size, uint32_t colour)
{
    bool reused = false;
    MiscParticle* p = m_Pool.Allocate(reused, InsertBackward());
    if (!p)
        return;
    // A reused record still holds the particle it is taken from. Its death event has to go out
    // before the assignments below overwrite the fields, or playback would have nothing to end or
    // rebuild that particle by.
    if (reused)
        WriteParticleEvent({p->birth, p->start, p->velocity, p->halfSize, p->colour, true});
    p->birth = birth;
    p->start = position;
    p->position = position;
    p->velocity = velocity;
    p->colour = colour;
    p->halfSize = size * 0.5f;
    p->angle0 = 128.0f * emitter_Uniform();
    // Sets the corners at birth, so that a Draw that comes before the first Update has a square to
    // show.
    TurnedSquare(p->halfSize, p->angle0, p->corners);
    WriteParticleEvent({p->birth, p->start, p->velocity, p->halfSize, p->colour, false});
}

void TMiscParticles::FreeParticleOf(float birth, const Vec3& start)
{
    m_Pool.FreeOldest([&](const MiscParticle& p) { return p.birth == birth && emitter_SameVec(p.start, start); });
}

// Places the particle from its start values and age, with no stepping. The half size grows by half
// of itself a second, so it has doubled at 2 s, and the angle moves 60 steps a second, 120 of 256
// or just under half a turn over the life.
void TMiscParticles::Evaluate(MiscParticle& p, float age) const
{
    p.position = p.start + p.velocity * age;
    p.position.y -= EMITTER_GRAVITY * age * age * 0.5f;
    TurnedSquare(p.halfSize + p.halfSize * age * 0.5f, p.angle0 + 60.0f * age, p.corners);
}

void TMiscParticles::Update(float time)
{
    m_Pool.UpdateWalk([&](MiscParticle* p) {
        const float age = time - p->birth;
        // An ended particle has its death event written and the walk moves on; true is returned
        // before Evaluate can touch a record that is no longer live.
        if (emitter_EndOfLife(m_Pool, p, emitter_LifeOfAge(age, LIFETIME), [&](const MiscParticle& dead) {
                WriteParticleEvent({dead.birth, dead.start, dead.velocity, dead.halfSize, dead.colour, true});
            }))
            return true;
        Evaluate(*p, age);
        return false;
    });
}

void TMiscParticles::Draw()
{
    DrawSquares(m_Pool);
}

void TMiscParticles::Clear()
{
    m_Pool.FreeAll();
}

// --- smoke ----------------------------------------------------------------------------------------

TSmokeEmitter::TSmokeEmitter(uint32_t capacity) : TRotatingQuadEmitter("FlaresFX", SMOKE_UV), m_Pool(capacity)
{
    // TSmokeEmitter2 is built through this constructor too, so creating either emitter restarts
    // the shared count.
    s_iSoftwareSpawns = 0;
}

TSmokeEmitter::~TSmokeEmitter() = default;

void TSmokeEmitter::Spawn(const Vec3* position, const Vec3* velocity, float size, uint32_t colour)
{
    if (!position || !velocity)
        return;
    // The count comes before the finite check, so a spawn that is refused below still uses its
    // turn: calls 1 to 7 return, the 8th sets the count back to 0 and goes on.
    if (g_pRender && g_pRender->IsSoftware())
    {
        if (++s_iSoftwareSpawns < SOFTWARE_SPAWN_PERIOD)
            return;
        s_iSoftwareSpawns = 0;
    }
    if (!emitter_AllFinite(*velocity, size))
    {
        dbg_Printf("#IND creating smoke particle \n");
        return;
    }
    Emit(ReplayTime(0.0f), *position, *velocity, size, colour);
}

// Spawn and OnReplayEvent arrive here by virtual call, which is how the same two methods give slow
// smoke when the object is a TSmokeEmitter2.
void TSmokeEmitter::Emit(float birth, const Vec3& position, const Vec3& velocity, float size, uint32_t colour)
{
    EmitAs(FAST, birth, position, velocity, size, colour);
}

void TSmokeEmitter::EmitAs(const SmokeKind& kind, float birth, const Vec3& position, const Vec3& velocity,
                           float size, uint32_t colour)
{
    bool reused = false;
    // The slow smoke rebuilds in reverse; the fast gives up its puff born last (see AllocateRebuilt).
    const auto birthOf = [](const SmokeParticle& r) { return r.birth; };
    SmokeParticle* p = kind.backwardInsert ? m_Pool.Allocate(reused, InsertBackward())
                                           : m_Pool.AllocateRebuilt(reused, InsertBackward(), birthOf);
    if (!p)
        return;
    if (reused)
        WriteParticleEvent({p->birth, p->start, p->drift, p->size0, EventColour(*p), true});
    p->birth = birth;
    p->start = position;
    p->position = position;
    p->colour = colour;
    p->alpha0 = colour >> 24;
    p->drift = velocity * kind.driftFactor;
    // The slowing is k times the drift, so the speed reaches zero at age 1 / k, the end of the
    // life. The puff covers drift * lifetime / 2: for a velocity of 10 the fast kind goes 5 * 1 /
    // 2 = 2.5 units and the slow kind 1 * 5 / 2 = 2.5 as well, before the rise.
    p->deceleration = p->drift * -kind.k;
    // Faster puffs start larger: a velocity of length 10 and a size of 0.5 give 0.7.
    p->size0 = 0.02f * velocity.Length() + size;
    p->angle0 = 255.0f * emitter_Uniform();
    TurnedSquare(p->size0 * 0.5f, p->angle0, p->corners);
    WriteParticleEvent({p->birth, p->start, p->drift, p->size0, EventColour(*p), false});
}

void TSmokeEmitter::FreeParticleOf(float birth, const Vec3& start)
{
    m_Pool.FreeOldest([&](const SmokeParticle& p) { return p.birth == birth && emitter_SameVec(p.start, start); });
}

void TSmokeEmitter::Update(float time)
{
    UpdateAs(FAST, time);
}

// Works each live puff out from its start values; f is the part of the life that has gone, 0 at
// birth and 1 at the end, whatever the kind's lifetime.
void TSmokeEmitter::UpdateAs(const SmokeKind& kind, float time)
{
    m_Pool.UpdateWalk([&](SmokeParticle* p) {
        const float age = time - p->birth;
        if (emitter_EndOfLife(m_Pool, p, emitter_LifeOfAge(age, kind.lifetime), [&](const SmokeParticle& dead) {
                WriteParticleEvent({dead.birth, dead.start, dead.drift, dead.size0, EventColour(dead), true});
            }))
            return true;
        const float f = age * kind.k;
        p->position = p->start + p->drift * age + p->deceleration * (age * age * 0.5f);
        p->position.y += kind.rise * age;
        // Clear once the faded alpha is below 1, before it is rounded.
        const float alpha = (1.0f - f) * float(p->alpha0);
        const uint32_t a = alpha >= 1.0f ? uint32_t(std::fmin(std::round(alpha), 255.0f)) : 0u;
        p->colour = (p->colour & 0x00FFFFFFu) | (a << 24);
        // The side grows by 2 units over the life, from 0.7 to 2.7 for example; TurnedSquare takes
        // half of it. The turn is 120 of 256 steps, so slow smoke spins at a fifth of the fast
        // rate.
        TurnedSquare((2.0f * f + p->size0) * 0.5f, p->angle0 + 120.0f * f, p->corners);
        return false;
    });
}

void TSmokeEmitter::Draw()
{
    DrawSquares(m_Pool);
}

void TSmokeEmitter::Clear()
{
    m_Pool.FreeAll();
}

// --- slow smoke -----------------------------------------------------------------------------------

TSmokeEmitter2::TSmokeEmitter2(uint32_t capacity) : TSmokeEmitter(capacity) {}

TSmokeEmitter2::~TSmokeEmitter2() = default;

void TSmokeEmitter2::Emit(float birth, const Vec3& position, const Vec3& velocity, float size, uint32_t colour)
{
    EmitAs(SLOW, birth, position, velocity, size, colour);
}

void TSmokeEmitter2::Update(float time)
{
    UpdateAs(SLOW, time);
}
