/*
 * Throws bursts of sparks that share a birth time, a size and one pool record. Spawn picks the
 * count and palette, Emit gives each spark its own start and velocity and writes the birth event,
 * and Update moves, recolours and fades them by the burst's age. Draw passes them one after
 * another through a single prepared quad. OnReplayEvent rebuilds a burst through Emit or frees the
 * one a death event describes.
 */
#include "effects/TSparkEmitter.h"

#include <algorithm>
#include <cmath>

#include "effects/EmitterDraw.h"
#include "library/foundation/Random.h"
#include "library/render/PolygonData.h"

TSparkEmitter* TSparkEmitter::s_pInstance = nullptr;

namespace
{
constexpr float SPARK_UV = 0.99f;

// The words of vertex k's position in the quad.
uint32_t* Corner(uint32_t* quad, int k)
{
    // Word 0 is the vertex count, followed by six words a vertex: x, y, z, colour, u, v. Vertex 2
    // therefore starts at word 13 and has its colour at word 16.
    return quad + 1 + 6 * k;
}
}  // namespace

TSparkEmitter::TSparkEmitter(uint32_t capacity) : m_Pool(capacity)
{
    if (g_pRender)
        m_pTexture = g_pRender->LoadTexture("Spark");
    // The vertex count and the UVs are written here once; Draw fills in just the positions and
    // colours, so nothing else may overwrite these words.
    m_Quad[0] = 4;
    const float uv[4][2] = {{0.0f, 0.0f}, {0.0f, SPARK_UV}, {SPARK_UV, SPARK_UV}, {SPARK_UV, 0.0f}};
    for (int k = 0; k < 4; ++k)
    {
        uint32_t* out = Corner(m_Quad, k) + 4;
        rnd_PutFloat(out, uv[k][0]);
        rnd_PutFloat(out, uv[k][1]);
    }
}

TSparkEmitter::~TSparkEmitter()
{
    if (g_pRender && m_pTexture)
        g_pRender->ReleaseTexture(m_pTexture);
}

void TSparkEmitter::Spawn(const Vec3& position, const Vec3& spreadAxis, const Vec3& direction, float count, float size,
                          int32_t kind)
{
    const float birth = ReplayTime(m_fLastTime);
    // The burst's array holds ten; a count that is negative or no number throws none.
    const float wanted = count * emitter_Uniform();
    // A count of 8 with a random 0.4 wants 3.2 and throws 3. The limit is applied before rounding,
    // so a huge count cannot overflow the integer. A result of 0 still emits a burst, with no
    // sparks in it.
    const int32_t n = wanted > 0.0f ? int32_t(std::lround(std::min(wanted, float(SparkBurst::MAX_SPARKS)))) : 0;
    Emit(birth, position, spreadAxis, direction, n, size / 2.0f, kind == 1 ? 4 : 0);
}

// The fields take 48 bytes, and OnReplayEvent reads them in this order: direction comes before the
// spread axis here, the reverse of Emit's parameters.
void TSparkEmitter::WriteBurstEvent(const SparkBurst& b, bool death) const
{
    uint8_t payload[PAYLOAD_SIZE];
    TPayloadWriter w(payload);
    w.U32(uint32_t(b.count) | (death ? EMITTER_DEATH_BIT : 0u));
    w.F32(b.birth);
    w.F32(b.halfSize);
    w.V3(b.position);
    w.V3(b.direction);
    w.V3(b.spreadAxis);
    WriteEvent(payload, PAYLOAD_SIZE);
}

SparkBurst* TSparkEmitter::Emit(float birth, const Vec3& position, const Vec3& spreadAxis, const Vec3& direction,
                                int32_t count, float halfSize, int32_t paletteOffset)
{
    bool reused = false;
    SparkBurst* b = m_Pool.AllocateRebuilt(reused, PlayingBackward(), [](const SparkBurst& r) { return r.birth; });
    if (!b)
        return nullptr;
    // The death event needs the old burst's fields, so it is written before they are replaced
    // below.
    if (reused)
        WriteBurstEvent(*b, true);
    b->birth = birth;
    b->halfSize = halfSize;
    b->position = position;
    b->direction = direction;
    b->spreadAxis = spreadAxis;
    b->count = std::clamp(count, 0, SparkBurst::MAX_SPARKS);
    b->owner = this;
    // A burst thrown with no direction spreads along its axis only, instead of flying nowhere.
    const float length = direction.Length();
    const Vec3 d = length > 0.0f ? direction * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
    const Vec3 side = CrossProduct(d, spreadAxis);
    // Held to 0 or 4, because Update adds 0 to 3 to it and the palette has eight entries.
    const int32_t offset = paletteOffset == 4 ? 4 : 0;
    for (int32_t i = 0; i < b->count; ++i)
    {
        Spark& s = b->spark[i];
        const float jx = 0.1f * emitter_Uniform() - 0.05f;
        const float jz = 0.1f * emitter_Uniform() - 0.05f;
        s.start = position + Vec3{jx, 0.0f, jz};
        const float a = 0.2f + 0.10000001f * emitter_Uniform();
        const float bs = 0.1f + 0.20000002f * emitter_Uniform();
        const float c = 1.0f + 0.39999998f * emitter_Uniform();
        // The main part keeps the given speed; side uses the unit direction, so the sideways throw
        // does not grow with speed. With direction (0, 0, 10), axis (1, 0, 0) and each random at
        // 0.5, side is (0, 1, 0) and the velocity is about (0.2, 0.25, 12).
        s.velocity = direction * c + spreadAxis * bs + side * a;
        s.colour = 0xFFFFFFFFu;
        s.paletteOffset = offset;
        s.position = s.start;
    }
    WriteBurstEvent(*b, false);
    return b;
}

void TSparkEmitter::OnReplayEvent(int32_t /*channelId*/, float /*blockTime*/, float /*time*/, uint32_t length,
                                  const void* payload)
{
    TPayloadReader r(payload, length, PAYLOAD_SIZE);
    if (!r.Fits())
        return;
    const uint32_t countWord = r.U32();
    const float birth = r.F32();
    const float halfSize = r.F32();
    const Vec3 position = r.V3();
    const Vec3 direction = r.V3();
    const Vec3 spreadAxis = r.V3();
    if (EndsForward(emitter_IsDeathWord(countWord)))
    {
        // The match is exact on the stored floats, which the payload carries unchanged. The count
        // is left out of the comparison.
        m_Pool.FreeOldest([&](const SparkBurst& b) {
            return b.birth == birth && b.halfSize == halfSize && emitter_SameVec(b.position, position) &&
                   emitter_SameVec(b.direction, direction) && emitter_SameVec(b.spreadAxis, spreadAxis);
        });
        return;
    }
    if (!emitter_Rebuilds(emitter_IsDeathWord(countWord)) ||
        !emitter_AllFinite(birth, halfSize, position, direction, spreadAxis))
        return;
    Emit(birth, position, spreadAxis, direction, emitter_EventCount(countWord, SparkBurst::MAX_SPARKS), halfSize, 0);
}

void TSparkEmitter::Clear()
{
    m_Pool.FreeAll();
}

void TSparkEmitter::Update(float time)
{
    m_fLastTime = time;
    m_Pool.UpdateWalk([&](SparkBurst* b) {
        const float g = time - b->birth;
        if (emitter_EndOfLife(m_Pool, b, emitter_LifeOfAge(g, LIFETIME),
                              [&](const SparkBurst& dead) { WriteBurstEvent(dead, true); }))
            return true;
        // Full alpha up to 0.75 s, then 765 * (1 - g): at 0.875 s that is 95.6, rounded to 96. The
        // negated test sends an age that is no number to the fade branch, where it ends as alpha
        // 0.
        uint32_t alpha = 255;
        if (!(g < 0.75f))
        {
            const float fade = std::round(765.0f * (1.0f - g));
            alpha = fade >= 1.0f ? uint32_t(std::min(fade, 255.0f)) : 0u;
        }
        // The sparks of a burst share their age, so one drop serves them all.
        const float drop = EMITTER_GRAVITY * GRAVITY_FACTOR * 0.5f * g * g;
        for (int32_t i = 0; i < b->count; ++i)
        {
            Spark& s = b->spark[i];
            s.position = s.start + s.velocity * g;
            s.position.y -= drop;
            // Each spark draws its own palette entry at every update. The entries have a zero top
            // byte, so the alpha can be put in with an OR.
            s.colour = PALETTE[s.paletteOffset + (rnd_Rand() & 3)] | alpha << 24;
        }
        return false;
    });
}

void TSparkEmitter::Draw()
{
    const auto draw = [&](TEmitterDrawScope& scope, const SparkBurst& b) {
        const float s = b.halfSize;
        const float corners[4][2] = {{-s, s}, {-s, -s}, {s, -s}, {s, s}};
        // The size belongs to the burst, so the positions are set once here and the loop below
        // changes just the colour and the place.
        for (int k = 0; k < 4; ++k)
        {
            uint32_t* out = Corner(m_Quad, k);
            rnd_PutFloat(out, corners[k][0]);
            rnd_PutFloat(out, corners[k][1]);
            rnd_PutFloat(out, 0.0f);
        }
        for (int32_t i = 0; i < b.count; ++i)
        {
            const Spark& spark = b.spark[i];
            for (int k = 0; k < 4; ++k)
                Corner(m_Quad, k)[3] = spark.colour;
            scope.PlaceAt(spark.position);
            scope.Draw(m_Quad);
        }
    };
    emitter_DrawPool(m_Pool, {DRAW_STATE, VERTEX_FORMAT, m_pTexture, RFLAG_CAMERAFACING}, draw);
}
