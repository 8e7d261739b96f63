/*
 * Simulates and draws pooled bursts of textured sprites and records their births and deaths as
 * replay events. Spawn and OnReplayEvent both end in EmitBurst, which takes a burst record and
 * fills its ring from the shared chunk free list. Update then places everything from the time
 * since birth, and Draw reads the alpha, fraction and positions that Update left. A chunk is
 * either on the free list or in one burst's ring, so its chunks go back through ReturnChunks
 * before a burst is freed or refilled.
 */
#include "effects/TChunkEmitter.h"

#include <algorithm>
#include <cmath>

#include "effects/EffectDescription.h"
#include "effects/EmitterDraw.h"
#include "library/foundation/TString.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"

int32_t TChunkEmitter::s_iSoftwareSpawns = 0;
TChunkEmitter* g_pSplatterChunks = nullptr;
TChunkEmitter* g_pBloodyChunks = nullptr;

namespace
{
constexpr const char* KIND = "Chunk description";
constexpr int32_t OP_BIRTH = 0;
constexpr int32_t OP_DEATH = 1;

float U()
{
    return emitter_Uniform();
}
}  // namespace

// --- the two pools ------------------------------------------------------------------------------------

TChunkEmitterBase::TChunkEmitterBase(uint32_t burstCapacity, uint32_t chunkCapacity)
    : m_Bursts(burstCapacity), m_uChunkCapacity(chunkCapacity)
{
    if (chunkCapacity > 0)
        m_pChunks = std::make_unique<Chunk[]>(chunkCapacity);
    // Pushing from the last index down leaves chunk 0 at the head, so a fresh pool hands chunks
    // out in array order.
    for (uint32_t i = chunkCapacity; i-- > 0;)
    {
        Chunk* c = &m_pChunks[i];
        c->next = m_pFreeChunk;
        c->prev = TParticlePool<Chunk>::FreeMarker();
        m_pFreeChunk = c;
    }
    for (uint32_t i = 0; i < burstCapacity; ++i)
    {
        m_Bursts.Records()[i].chunkCount = 0;
        m_Bursts.Records()[i].chunkCursor = nullptr;
    }
}

TChunkEmitterBase::~TChunkEmitterBase() = default;

Chunk* TChunkEmitterBase::TakeChunk(ChunkBurst& burst)
{
    Chunk* c = m_pFreeChunk;
    if (!c)
        return nullptr;
    m_pFreeChunk = c->next;
    ++m_iChunksInUse;
    if (Chunk* at = burst.chunkCursor)
    {
        // The new chunk goes between the newest and the oldest: after A, B and C the cursor is C,
        // whose next is A. The oldest's prev has to be set while at->next still points to it.
        c->next = at->next;
        c->prev = at;
        at->next->prev = c;
        at->next = c;
    }
    else
        c->next = c->prev = c;
    burst.chunkCursor = c;
    ++burst.chunkCount;
    return c;
}

void TChunkEmitterBase::ReturnChunks(ChunkBurst& burst)
{
    Chunk* c = burst.chunkCursor;
    // The ring has no null end, so the count stops the walk; next is read before the free list
    // overwrites it.
    for (int32_t i = 0; i < burst.chunkCount && c; ++i)
    {
        Chunk* next = c->next;
        c->next = m_pFreeChunk;
        c->prev = TParticlePool<Chunk>::FreeMarker();
        m_pFreeChunk = c;
        --m_iChunksInUse;
        c = next;
    }
    burst.chunkCount = 0;
    burst.chunkCursor = nullptr;
}

void TChunkEmitterBase::Clear()
{
    // Bursts cleared here write no death events, unlike those Update finds dead.
    while (ChunkBurst* b = m_Bursts.Cursor())
    {
        ReturnChunks(*b);
        m_Bursts.Free(b);
    }
}

// --- the emitter --------------------------------------------------------------------------------------

TChunkEmitter::TChunkEmitter(const char* descriptionName, const float* /*levelTime*/, uint32_t burstCapacity,
                             uint32_t chunkCapacity)
    : TChunkEmitterBase(burstCapacity, chunkCapacity)
{
    s_iSoftwareSpawns = 0;
    const char* file = descriptionName ? descriptionName : "";
    const TBuffer text = fx_TryGetDescription(file);
    TString textureName;
    fx_ReadDescription(KIND, file, [&] {
        TLex lex(text);
        textureName = lex.GetString();
        const int32_t n = lex.GetInt();
        if (n < 1)
            fx_DescriptionError(KIND, file, "the count of rectangles must be at least 1");
        // The table grows with what the text holds: a count past its rectangles ends at the end of
        // the text, with the tokenizer's error, before anything is allocated for it.
        for (int32_t i = 0; i < n; ++i)
        {
            if (lex.TokenType() == TLEX_END)
                fx_DescriptionError(KIND, file, "fewer rectangles than the count");
            std::array<float, 4> uv;
            for (float& f : uv)
                f = fx_ReadReal(lex, KIND, file, "a rectangle's corner");
            m_UV.push_back(uv);
        }
    });
    if (g_pRender)
        m_pTexture = g_pRender->LoadTexture(textureName.c_str());
}

TChunkEmitter::~TChunkEmitter()
{
    if (g_pRender && m_pTexture)
        g_pRender->ReleaseTexture(m_pTexture);
}

// The fields add up to 48 bytes and OnReplayEvent reads them back in this order, so the two
// methods and PAYLOAD_SIZE have to change together.
void TChunkEmitter::WriteBurstEvent(const ChunkBurst& b, bool death) const
{
    uint8_t payload[PAYLOAD_SIZE];
    TPayloadWriter w(payload);
    w.I32(death ? OP_DEATH : OP_BIRTH);
    w.F32(b.birth);
    w.F32(b.end);
    w.V3(b.velocity);
    w.V3(b.start);
    w.F32(b.spare);
    w.F32(b.size);
    // Not chunkCount: ReturnChunks has already zeroed that when a death is recorded.
    w.I32(b.chunksMade);
    WriteEvent(payload, PAYLOAD_SIZE);
}

void TChunkEmitter::Spawn(float birth, float end, const Vec3& start, const Vec3& velocity, float spare, float size,
                          int32_t chunkCount)
{
    if (g_pRender && g_pRender->IsSoftware())
    {
        // Calls 1 to 7 stop here and the eighth goes on. Replayed bursts go straight to EmitBurst,
        // so they are not thinned out a second time.
        if (++s_iSoftwareSpawns < SOFTWARE_SPAWN_PERIOD)
            return;
        s_iSoftwareSpawns = 0;
    }
    if (ChunkBurst* b = EmitBurst(birth, end, start, velocity, spare, size, chunkCount))
        WriteBurstEvent(*b, false);
}

ChunkBurst* TChunkEmitter::EmitBurst(float birth, float end, const Vec3& start, const Vec3& velocity, float spare,
                                     float size, int32_t chunkCount)
{
    bool reused = false;
    ChunkBurst* b = m_Bursts.AllocateRebuilt(reused, PlayingBackward(), [](const ChunkBurst& c) { return c.birth; });
    if (!b)
        return nullptr;
    if (reused)
    {
        // The record still holds the old burst: its chunks must go back before the cursor is
        // cleared below, or the pool would lose them, and its death event needs the old fields.
        ReturnChunks(*b);
        WriteBurstEvent(*b, true);
    }
    b->birth = birth;
    b->end = end;
    b->start = start;
    b->position = start;
    b->velocity = velocity;
    b->spare = spare;
    b->size = size;
    b->fraction = 0.0f;
    b->alpha = 255;
    b->chunkCount = 0;
    b->chunkCursor = nullptr;
    const int32_t images = ImageCount();
    int32_t made = 0;
    for (; made < chunkCount; ++made)
    {
        Chunk* c = TakeChunk(*b);
        // Running out of chunks is no failure: the burst keeps what it got, even none, and
        // chunksMade records that number for replay.
        if (!c)
            break;
        const Vec3 r{U() - 0.5f, U() - 0.5f, U() - 0.5f};
        const float h = r.Length();
        Vec3 dir{0.0f, 0.0f, 0.0f};
        // r / h is a unit direction, scaled by m squared to favour short throws: m = 0.5 gives a
        // length of 0.25. An r of almost no length has no usable direction, so dir stays zero.
        if (h > 0.000001f)
        {
            const float m = U();
            dir = r * (m * m / h);
        }
        c->start = start + dir * 0.5f;
        c->position = c->start;
        const Vec3 extra{U(), U(), U()};
        // The burst's velocity is included here, so Update moves a chunk from its own start
        // without adding the burst's position.
        c->velocity = velocity + dir * 2.0f + extra;
        // With 4 images a draw of 0.6 gives 2.4, so image 2; the min keeps a draw of exactly 1
        // from giving index 4.
        c->image = std::min(int32_t(U() * float(images)), images - 1);
        const float angle = 2.0f * MATH_PI * U();
        c->sine = std::sin(angle);
        c->cosine = std::cos(angle);
        c->size = (0.3f + 0.5f * U()) * size;
    }
    b->chunksMade = made;
    return b;
}

void TChunkEmitter::OnReplayEvent(int32_t /*channelId*/, float /*blockTime*/, float /*time*/, uint32_t length,
                                  const void* payload)
{
    TPayloadReader r(payload, length, PAYLOAD_SIZE);
    if (!r.Fits())
        return;
    const int32_t op = r.I32();
    const float birth = r.F32();
    const float end = r.F32();
    const Vec3 velocity = r.V3();
    const Vec3 start = r.V3();
    const float spare = r.F32();
    const float size = r.F32();
    const int32_t chunks = r.I32();
    // emitter_Rebuilds is told only whether this is a death, so an unknown operation is ruled out
    // first, or it would pass as a birth.
    if ((op != OP_BIRTH && op != OP_DEATH) || !emitter_Rebuilds(op == OP_DEATH) ||
        !emitter_AllFinite(birth, end, velocity, start, size))
        return;
    // The chunk pool holds the count down; a negative one makes a burst of none.
    EmitBurst(birth, end, start, velocity, spare, size, chunks);
}

void TChunkEmitter::Update(float time)
{
    // Half the reduced gravity, 9.81 * 0.4 * 0.5 = 1.962: after 2 seconds the fall is 1.962 * 4 =
    // 7.848 units.
    const float drop = 9.81f * GRAVITY_FACTOR * 0.5f;
    m_Bursts.UpdateWalk([&](ChunkBurst* b) {
        switch (emitter_LifeOf(time, b->birth, b->end))
        {
        case TLife::LIVE:
            break;
        case TLife::DEAD:
            ReturnChunks(*b);
            WriteBurstEvent(*b, true);
            m_Bursts.Free(b);
            return true;
        case TLife::DROP:
            ReturnChunks(*b);
            m_Bursts.Free(b);
            return true;
        }
        // Positions come from the start values and the age, not from adding up steps, so time can
        // jump or run backward without drift.
        const float d = time - b->birth;
        const float span = b->end - b->birth;
        // A life of 0.001 or less is not divided by; its fraction stays 0, which means full alpha.
        b->fraction = span > 0.001f ? d / span : 0.0f;
        // Outside its life (playing back) the fraction leaves [0, 1]; the alpha stays a byte.
        const float fade = 255.0f - std::trunc(255.0f * b->fraction);
        // Halfway through life, 255 - trunc(127.5) gives 128. The clamp precedes the cast because
        // converting a float outside the integer's range is undefined.
        b->alpha = std::isfinite(fade) ? int32_t(std::clamp(fade, 0.0f, 255.0f)) : 0;
        const float fall = drop * d * d;
        b->position = b->start + b->velocity * d;
        b->position.y -= fall;
        Chunk* c = b->chunkCursor;
        for (int32_t i = 0; i < b->chunkCount && c; ++i, c = c->next)
        {
            c->position = c->start + c->velocity * d;
            c->position.y -= fall;
        }
        return false;
    });
}

void TChunkEmitter::Draw()
{
    uint32_t quad[RND_QUAD_XYZ_COLOUR_UV_WORDS];
    const int32_t images = ImageCount();
    const TEmitterLook look{DRAW_STATE, VERTEX_FORMAT, m_pTexture, RFLAG_CAMERAFACING};
    emitter_DrawPool(m_Bursts, look, [&](TEmitterDrawScope& scope, const ChunkBurst& b) {
        const float scale = 0.75f * b.fraction + 0.25f;
        const uint32_t colour = uint32_t(b.alpha) << 24 | 0xFFFFFFu;
        Chunk* c = b.chunkCursor;
        for (int32_t i = 0; i < b.chunkCount && c; ++i)
        {
            // Stepping before use starts at the oldest chunk and ends with the newest, the cursor.
            c = c->next;
            const float g = scale * c->size;
            const float* uv = ImageUV(std::clamp(c->image, 0, images - 1));
            const float us = uv[0], vs = uv[1], ue = uv[2], ve = uv[3];
            const float flat[4][4] = {{g, g, ue, ve}, {g, -g, ue, vs}, {-g, -g, us, vs}, {-g, g, us, ve}};
            float corners[4][4];
            for (int k = 0; k < 4; ++k)
            {
                // Turns the corner about the sprite's centre: with sine 1 and cosine 0, (g, g)
                // becomes (-g, g). The UVs are copied unchanged, so the image turns with the quad.
                corners[k][0] = c->cosine * flat[k][0] - c->sine * flat[k][1];
                corners[k][1] = c->sine * flat[k][0] + c->cosine * flat[k][1];
                corners[k][2] = flat[k][2];
                corners[k][3] = flat[k][3];
            }
            rnd_PackFlatQuad(quad, corners, colour);
            scope.PlaceAt(c->position);
            scope.Draw(quad);
        }
    });
}
