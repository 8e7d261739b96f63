/*
 * Draws short bursts of light: a flat flash that spreads and fades early on, and a shower of
 * sparkles that fly up and fall. Emit draws all the random values once, and Draw works out places,
 * frames and fading from the burst's age alone, which Update sets from the clock. An event holds
 * only the values that Emit is given, so a replayed burst has the recorded place, colour and count
 * but newly drawn sparkles.
 */
#include "effects/TPickupSparkleEmitter.h"

#include <algorithm>
#include <cmath>

#include "effects/EmitterDraw.h"
#include "library/render/ColourOps.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"

namespace
{
// The flash spreads for a fifth of the burst's life, to 16 radii across.
constexpr float FLASH_SHARE = 0.2f;
constexpr float FLASH_SPREAD = 16.0f;
// Even sparkles: ten frames a second, none past frame 23.
constexpr float FRAME_RATE = 10.0f;
constexpr int32_t LAST_FRAME = 23;

// The flash lies flat in the x-z plane; the sparkle corners stand in the x-y plane and are drawn
// with the camera-facing flag. Both are one unit wide, so the scale given to DrawQuad is the full
// width.
constexpr float FLASH_CORNERS[4][3] = {{-0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, 0.5f}};
constexpr float SPARKLE_CORNERS[4][3] = {
    {-0.5f, 0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}};
constexpr float WHOLE_UV[4][2] = {{0.0f, 0.0f}, {0.0f, 0.9999f}, {0.9999f, 0.9999f}, {0.9999f, 0.0f}};
// Slightly less than a quarter by a half, so that filtering does not pick up the neighbouring
// cells.
constexpr float CELL_UV[4][2] = {{0.0f, 0.0f}, {0.0f, 0.49f}, {0.249f, 0.49f}, {0.249f, 0.0f}};

// Colour indices count from 1, and any other value becomes 1. This keeps the lookup in GRADIENTS
// within the table, also for an index read from a replay.
int32_t ValidIndex(int32_t colourIndex)
{
    return colourIndex >= 1 && colourIndex <= TPickupSparkleEmitter::COLOUR_COUNT ? colourIndex : 1;
}
}  // namespace

TPickupSparkleEmitter::TPickupSparkleEmitter(const float* levelTime, uint32_t capacity)
    : m_Pool(capacity), m_pLevelTime(levelTime)
{
    if (g_pRender)
    {
        m_pSparkie = g_pRender->LoadTexture("Sparkie");
        m_pTobrinSparkie = g_pRender->LoadTexture("TobrinSparkie");
        m_pSphere = g_pRender->LoadTexture("PickupSphere");
    }
    m_Quad[0] = 4;
}

TPickupSparkleEmitter::~TPickupSparkleEmitter()
{
    if (!g_pRender)
        return;
    for (TTextureRecord* t : {m_pSparkie, m_pTobrinSparkie, m_pSphere})
        if (t)
            g_pRender->ReleaseTexture(t);
}

// A ramp through three colours with the second at f = 0.5: 0.25 is halfway from the first to the
// second, 0.75 halfway from the second to the third.
uint32_t TPickupSparkleEmitter::GradientColour(int32_t colourIndex, float f)
{
    const uint32_t* g = GRADIENTS[ValidIndex(colourIndex) - 1];
    return f < 0.5f ? LerpColour(g[0], g[1], 2.0f * f) : LerpColour(g[1], g[2], 2.0f * (f - 0.5f));
}

void TPickupSparkleEmitter::Spawn(const Vec3& position, float radius, int32_t colourIndex)
{
    // Truncated: a draw of 0 gives 16 sparkles, a draw of 0.5 gives 24.
    const int32_t count = int32_t(17.0f * emitter_Uniform() + 16.0f);
    Emit(m_pLevelTime ? *m_pLevelTime : 0.0f, position, radius, colourIndex, count);
}

void TPickupSparkleEmitter::WriteBurstEvent(const SparkleBurst& b, bool death) const
{
    uint8_t payload[PAYLOAD_SIZE];
    TPayloadWriter w(payload);
    // The count and the death mark share a word, so the count must stay clear of
    // EMITTER_DEATH_BIT; the clamp in Emit sees to that.
    w.U32(uint32_t(b.count) | (death ? EMITTER_DEATH_BIT : 0u));
    w.F32(b.birth);
    w.F32(b.radius);
    w.V3(b.position);
    w.I32(b.colourIndex);
    WriteEvent(payload, PAYLOAD_SIZE);
}

SparkleBurst* TPickupSparkleEmitter::Emit(float birth, const Vec3& position, float radius, int32_t colourIndex,
                                          int32_t count)
{
    bool reused = false;
    SparkleBurst* b = m_Pool.AllocateRebuilt(reused, PlayingBackward(), [](const SparkleBurst& r) { return r.birth; });
    if (!b)
        return nullptr;
    // Written before the fields below replace the old burst's values, which its death event needs.
    if (reused)
        WriteBurstEvent(*b, true);
    b->birth = birth;
    b->end = birth + LIFETIME;
    b->position = position;
    b->radius = radius;
    b->age = 0.0f;
    // The index and the count are made valid before they are stored, so the sparkle loop stays
    // inside its array and the event carries the values in use.
    b->colourIndex = ValidIndex(colourIndex);
    b->count = std::clamp(count, 0, SparkleBurst::MAX_SPARKLES);
    for (int32_t i = 0; i < b->count; ++i)
    {
        Sparkle& s = b->sparkle[i];
        // A head start of up to half a second, so the sparkles of a burst are not all at the same
        // frame or point of their flight.
        s.timeOffset = 0.5f * emitter_Uniform();
        // The starting points fill a cube with a side of one radius, centred on the burst.
        s.offset.z = radius * (emitter_Uniform() - 0.5f);
        s.offset.y = radius * (emitter_Uniform() - 0.5f);
        s.offset.x = radius * (emitter_Uniform() - 0.5f);
        s.size = 0.32f * (emitter_Uniform() + 1.0f);
        s.colour = GradientColour(b->colourIndex, emitter_Uniform());
        s.velocity.z = 2.0f * emitter_Uniform() - 1.0f;
        s.velocity.y = 3.0f + 4.5f * emitter_Uniform();
        s.velocity.x = 2.0f * emitter_Uniform() - 1.0f;
    }
    WriteBurstEvent(*b, false);
    return b;
}

void TPickupSparkleEmitter::OnReplayEvent(int32_t /*channelId*/, float /*blockTime*/, float time, uint32_t length,
                                          const void* payload)
{
    TPayloadReader r(payload, length, PAYLOAD_SIZE);
    if (!r.Fits())
        return;
    const uint32_t countWord = r.U32();
    const float birth = r.F32();
    const float radius = r.F32();
    const Vec3 position = r.V3();
    const int32_t colourIndex = r.I32();
    // Playing forward, a death (at the end of the life, or reused from a full pool) frees the burst
    // of its birth where the recording freed it.
    if (EndsForward(emitter_IsDeathWord(countWord)))
    {
        const int32_t count = emitter_EventCount(countWord, SparkleBurst::MAX_SPARKLES);
        // The recorded index goes through ValidIndex again because the stored one did; an invalid
        // index would otherwise never match.
        m_Pool.FreeOldest([&](const SparkleBurst& b) {
            return b.birth == birth && b.radius == radius && emitter_SameVec(b.position, position) &&
                   b.count == count && b.colourIndex == ValidIndex(colourIndex);
        });
        return;
    }
    if (!emitter_Rebuilds(emitter_IsDeathWord(countWord)) || !emitter_AllFinite(birth, radius, position))
        return;
    const int32_t count = emitter_EventCount(countWord, SparkleBurst::MAX_SPARKLES);
    // Emit leaves the age at 0. Setting it here puts the burst at the right point of its life even
    // before the next Update, which matters when a death is played backward and the burst returns
    // near its end.
    if (SparkleBurst* b = Emit(birth, position, radius, colourIndex, count); b && emitter_IsFinite(time))
        b->age = time - birth;
}

void TPickupSparkleEmitter::Clear()
{
    m_Pool.FreeAll();
}

void TPickupSparkleEmitter::Update(float time)
{
    m_Pool.UpdateWalk([&](SparkleBurst* b) {
        // The age must be stored first, as the end-of-life test reads it. It is taken from the
        // clock, so it can also fall when a replay runs backward.
        b->age = time - b->birth;
        return emitter_EndOfLife(m_Pool, b, emitter_LifeOfAge(b->age, LIFETIME),
                                 [&](const SparkleBurst& dead) { WriteBurstEvent(dead, true); });
    });
}

void TPickupSparkleEmitter::DrawQuad(TEmitterDrawScope& scope, const float (&corners)[4][3], const float (&uv)[4][2],
                                     float scale, uint32_t colour)
{
    // Word 0 keeps the corner count set in the constructor; the 24 words after it are rewritten
    // for each quad.
    uint32_t* out = m_Quad + 1;
    for (int k = 0; k < 4; ++k)
    {
        rnd_PutFloat(out, corners[k][0] * scale);
        rnd_PutFloat(out, corners[k][1] * scale);
        rnd_PutFloat(out, corners[k][2] * scale);
        *out++ = colour;
        rnd_PutFloat(out, uv[k][0]);
        rnd_PutFloat(out, uv[k][1]);
    }
    scope.Draw(m_Quad);
}

void TPickupSparkleEmitter::Draw()
{
    TRender* render = emitter_DrawTarget(m_Pool);
    if (!render)
        return;
    TEmitterDrawScope scope(render, DRAW_STATE, VERTEX_FORMAT);
    m_Pool.DrawWalk([&](SparkleBurst& b) {
        // u runs from 0 to 1 over the flash's share of the life. At a tenth of the life it is 0.5:
        // the flash is 8 radii across and its alpha is 127.
        const float u = b.age / ((b.end - b.birth) * FLASH_SHARE);
        // Before its birth (a replay played forward over it) a burst has no flash yet.
        if (u >= 0.0f && u < 1.0f)
        {
            render->SetTexture(m_pSphere);
            render->SetRenderFlags(0);
            scope.PlaceAt(b.position);
            const uint32_t alpha = uint32_t(255.0f * (1.0f - u));
            // The alpha is ORed in, so it counts in full only if the gradient colour's top byte is
            // 0.
            DrawQuad(scope, FLASH_CORNERS, WHOLE_UV, FLASH_SPREAD * u * b.radius,
                     GradientColour(b.colourIndex, u) | alpha << 24);
        }
        // Set again for each burst, because the flash clears it.
        render->SetRenderFlags(RFLAG_CAMERAFACING);
        for (int32_t i = 0; i < b.count; ++i)
        {
            const Sparkle& s = b.sparkle[i];
            const bool even = i % 2 == 0;
            const float e = s.timeOffset + b.age;
            // A frame before the first (a burst not yet born) shows the first. The time is held to
            // the frames before it becomes an integer: a replayed birth far from the clock makes it
            // infinite.
            const float frameTime = FRAME_RATE * e;
            // Odd sparkles stay at frame 0 for the whole burst. For even ones 1.23 s gives frame
            // 12, and from 2.4 s on the result is LAST_FRAME + 1, which is skipped below. The
            // negated test also sends a time that is not a number to frame 0.
            const int32_t frame = !even || !(frameTime > 0.0f) ? 0
                                  : frameTime < float(LAST_FRAME + 1) ? int32_t(frameTime)
                                                                      : LAST_FRAME + 1;
            if (even && frame > LAST_FRAME)
                continue;
            // The flight is worked out directly from the time, start plus velocity times e less
            // the fall, so nothing needs to be stepped in Update and it runs backward as well.
            Vec3 at = b.position + s.offset + s.velocity * e;
            at.y -= EMITTER_GRAVITY * GRAVITY_FACTOR * 0.5f * e * e;
            scope.PlaceAt(at);
            // Full up to frame 12 (272, held to 255), then 20 less a frame: 252 at frame 13 and 52
            // at frame 23, so it never goes below zero.
            const uint32_t alpha = uint32_t(std::min(512 - 20 * frame, 255));
            render->SetTexture(even ? m_pSparkie : m_pTobrinSparkie);
            if (!even)
            {
                DrawQuad(scope, SPARKLE_CORNERS, WHOLE_UV, s.size * b.radius, s.colour | alpha << 24);
                continue;
            }
            // The frame's cell of the four by two atlas: four cells a row, half a row's height each.
            float du = 0.25f * float(frame);
            float dv = 0.0f;
            if (du >= 1.0f)
            {
                // Each whole unit of u is a full row, so it moves v down by half. Frame 13 starts
                // at u 3.25, which becomes 0.25 with v 1.5, wrapped to 0.5: the second cell of the
                // lower row.
                const float whole = std::floor(du);
                du -= whole;
                dv += 0.5f * whole;
                if (dv >= 1.0f)
                    dv -= std::floor(dv);
            }
            float uv[4][2];
            for (int k = 0; k < 4; ++k)
            {
                uv[k][0] = CELL_UV[k][0] + du;
                uv[k][1] = CELL_UV[k][1] + dv;
            }
            DrawQuad(scope, SPARKLE_CORNERS, uv, s.size * b.radius, s.colour | alpha << 24);
        }
    });
}
