/*
 * Keeps rising bubbles in a pool and writes their births and deaths as replay events, from which
 * playback rebuilds them. Spawn and Emit make new bubbles through Make, and OnReplayEvent uses the
 * same Make for recorded ones, without jitter. Update places or frees each bubble at the given
 * time, and Draw shows those still under their surface. A bubble's position is computed from its
 * birth and start, not accumulated, so time can run either way.
 */
#include "effects/TBubbleEmitter.h"

#include <cmath>
#include <cstring>

#include "effects/EmitterDraw.h"
#include "library/foundation/tmr.h"
#include "library/render/PolygonData.h"

TBubbleEmitter* TBubbleEmitter::s_pInstance = nullptr;

namespace
{
constexpr float BUBBLE_UV = 0.99f;

// The wobble's step in the 256-step table: the whole steps of the turn, wrapped as the integer part
// AND 255 wraps them (for every value an int holds), and 0 for an age that is no number.
int32_t WobbleIndex(float steps)
{
    if (!std::isfinite(steps))
        return 0;
    // The remainder comes first because converting a float beyond int's range is undefined. The
    // AND then folds negative steps into the table: -3.5 becomes -3, then 253.
    return int32_t(std::fmod(steps, 256.0f)) & 255;
}
}  // namespace

TBubbleEmitter::TBubbleEmitter(const float* levelTime, uint32_t capacity) : m_Pool(capacity), m_pLevelTime(levelTime)
{
    if (g_pRender)
        m_pTexture = g_pRender->LoadTexture("WaterBubble");
}

TBubbleEmitter::~TBubbleEmitter()
{
    if (g_pRender && m_pTexture)
        g_pRender->ReleaseTexture(m_pTexture);
}

void TBubbleEmitter::Spawn(const Vec3& position, float surfaceHeight)
{
    // Sizes run from 0.06 to 0.1. They must stay positive, because the sign bit of the recorded
    // size marks a death.
    const float size = 0.06f + 0.04f * emitter_Uniform();
    Emit(m_pLevelTime ? *m_pLevelTime : 0.0f, position, surfaceHeight, size);
}

void TBubbleEmitter::WriteBubbleEvent(const Bubble& b, bool death) const
{
    uint8_t payload[PAYLOAD_SIZE];
    TPayloadWriter w(payload);
    w.F32(b.birth);
    uint32_t size;
    std::memcpy(&size, &b.size, 4);
    // The flag is set or cleared on the raw bits, so the other bits of the size survive exactly
    // and playback can compare it for equality.
    w.U32(death ? size | EMITTER_DEATH_BIT : size & ~EMITTER_DEATH_BIT);
    w.F32(b.surface);
    w.V3(b.start);
    WriteEvent(payload, PAYLOAD_SIZE);
}

Bubble* TBubbleEmitter::Make(float birth, const Vec3& point, float surface, float size, bool jitter)
{
    bool reused = false;
    Bubble* b = m_Pool.AllocateRebuilt(reused, PlayingBackward(), [](const Bubble& r) { return r.birth; });
    if (!b)
        return nullptr;
    // A reused record still holds the old bubble here, so its death must be written before the
    // fields are overwritten. Later, the event would describe the new one.
    if (reused)
        WriteBubbleEvent(*b, true);
    b->birth = birth;
    b->end = birth + 10.0f + 2.0f * emitter_Uniform();
    b->start = point;
    if (jitter)
    {
        b->start.x += 0.2f * emitter_Uniform() - 0.1f;
        b->start.y += 0.2f * emitter_Uniform() - 0.1f;
        b->start.z += 0.2f * emitter_Uniform() - 0.1f;
    }
    b->size = size;
    b->surface = surface;
    b->wobbleRate = 2.0f * emitter_Uniform();
    b->position = b->start;
    return b;
}

Bubble* TBubbleEmitter::Emit(float birth, const Vec3& position, float surface, float size)
{
    Bubble* b = Make(birth, position, surface, size, true);
    // Written after Make, so that the event carries the start with its jitter already applied.
    if (b)
        WriteBubbleEvent(*b, false);
    return b;
}

void TBubbleEmitter::OnReplayEvent(int32_t /*channelId*/, float blockTime, float /*time*/, uint32_t length,
                                   const void* payload)
{
    TPayloadReader r(payload, length, PAYLOAD_SIZE);
    if (!r.Fits())
        return;
    const float birth = r.F32();
    const uint32_t sizeWord = r.U32();
    const float surface = r.F32();
    const Vec3 start = r.V3();
    const uint32_t magnitude = sizeWord & ~EMITTER_DEATH_BIT;
    float size;
    std::memcpy(&size, &magnitude, 4);
    if (EndsForward(emitter_IsDeathWord(sizeWord)))
    {
        // Exact float comparison works, since a rebuilt bubble stores these four values just as
        // its event gave them. The end and the wobble are random or replaced, so they cannot
        // identify it.
        m_Pool.FreeOldest([&](const Bubble& b) {
            return b.birth == birth && b.size == size && b.surface == surface && emitter_SameVec(b.start, start);
        });
        return;
    }
    if (!emitter_Rebuilds(emitter_IsDeathWord(sizeWord)) || !emitter_AllFinite(birth, size, surface, start))
        return;
    // The recorded start was jittered when the bubble was made; the rebuild rises from it as it is.
    if (Bubble* b = Make(birth, start, surface, size, false))
    {
        // Replaces the random end that Make chose, which could come before the recorded death.
        b->end = birth + LONGEST_LIFE;
        // Make leaves the bubble at its start; this moves it to where it belongs at the block's
        // time without waiting for an Update.
        Place(*b, blockTime);
    }
}

void TBubbleEmitter::Clear()
{
    m_Pool.FreeAll();
}

void TBubbleEmitter::Place(Bubble& b, float time)
{
    const float a = time - b.birth;
    // At a wobble rate of 1 the index advances 128 steps a second, one circle in two seconds.
    // After one second it is 128 and the bubble has risen 0.5.
    const int32_t i = WobbleIndex(a * b.wobbleRate * 128.0f);
    b.position = Vec3{b.start.x + b.size * g_pSinTable[i], b.start.y + RISE_SPEED * a, b.start.z + b.size * g_pCosTable[i]};
}

void TBubbleEmitter::Update(float time)
{
    const int32_t direction = IsPlayback() ? ReplayDirection() : 1;
    m_Pool.UpdateWalk([&](Bubble* b) {
        // Running forward, a bubble lasts until its end; running backward, until time falls below
        // its birth. For an end of 14 and a birth of 3, time 2 frees it backward but not forward.
        // Any other direction frees nothing.
        const bool alive = (time >= b->birth || direction != -1) && (time <= b->end || direction != 1);
        if (alive)
        {
            Place(*b, time);
            return false;
        }
        // The event is written while the record still holds its values, before Free gives it back
        // to the pool.
        if (IsRecording())
            WriteBubbleEvent(*b, true);
        m_Pool.Free(b);
        return true;
    });
}

void TBubbleEmitter::Draw()
{
    uint32_t polygon[RND_QUAD_XYZ_COLOUR_UV_WORDS];
    const auto draw = [&](TEmitterDrawScope& scope, const Bubble& b) {
        // Out of the water a bubble has burst.
        if (!(b.position.y <= b.surface))
            return;
        const float h = 0.5f * b.size;
        const float corners[4][4] = {
            {-h, h, 0.0f, 0.0f}, {-h, -h, 0.0f, BUBBLE_UV}, {h, -h, BUBBLE_UV, BUBBLE_UV}, {h, h, BUBBLE_UV, 0.0f}};
        rnd_PackFlatQuad(polygon, corners, 0xFFFFFFFFu);
        scope.PlaceAt(b.position);
        scope.Draw(polygon);
    };
    emitter_DrawPool(m_Pool, {DRAW_STATE, VERTEX_FORMAT, m_pTexture, RFLAG_CAMERAFACING}, draw);
}
