/*
 * Shows splashes on water, each a few animated droplet sprites over one flat ripple that widens
 * and fades. Spawn emits a splash at the level's time and sends its sound; Emit takes the pool
 * record, scatters the droplets and writes the birth event. Update stores the age, and Draw
 * derives frame, ripple size and alpha from it, so the age must be set before drawing. Replay
 * rebuilds splashes through Emit and so does not repeat the sound.
 */
#include "effects/TSplashEmitter.h"

#include <algorithm>
#include <cmath>

#include "effects/EmitterDraw.h"
#include "library/render/PolygonData.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"

TSplashEmitter* TSplashEmitter::s_pInstance = nullptr;

namespace
{
constexpr uint32_t WHITE = 0xFFFFFFFFu;

// The droplet sprite stands on the surface with a fifth of its height below it.
constexpr float DROPLET_CORNERS[4][2] = {{-0.5f, 0.8f}, {-0.5f, -0.2f}, {0.5f, -0.2f}, {0.5f, 0.8f}};
// Slightly under a quarter, so that MoveToFrame keeps a right edge in its own row: in frame 3 it
// lands on 0.999, where 0.25 would reach 1 and wrap to the next row.
constexpr float DROPLET_CELL = 0.249f;
constexpr float RIPPLE_CORNERS[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}};  // x, z
constexpr float RIPPLE_UV = 0.99f;
constexpr float RIPPLE_GROWTH = 0.65f;

// An alpha byte of a level that may lie outside 0..255 (a record evaluated outside its life in
// playback) or be no number at all.
uint32_t AlphaByte(float level)
{
    // Written as a negated test so that a level that is no number gives 0 as well. Fractions are
    // cut off: 127.5 gives 127.
    if (!(level > 0.0f))
        return 0;
    return level >= 255.0f ? 255u : uint32_t(level);
}

// A quad's corners, its UVs and one colour into a counted polygon of position, colour and UVs.
void PackQuad(uint32_t (&polygon)[RND_QUAD_XYZ_COLOUR_UV_WORDS], const Vec3 (&corners)[4], const float (&uv)[4][2],
              uint32_t colour)
{
    // One word of vertex count, then x, y, z, colour, u, v for each corner, 25 words in all.
    uint32_t* out = polygon;
    *out++ = 4;
    for (int i = 0; i < 4; ++i)
    {
        rnd_PutFloat(out, corners[i].x);
        rnd_PutFloat(out, corners[i].y);
        rnd_PutFloat(out, corners[i].z);
        *out++ = colour;
        rnd_PutFloat(out, uv[i][0]);
        rnd_PutFloat(out, uv[i][1]);
    }
}

// The atlas moves a quarter across per frame and wraps into the next row.
void MoveToFrame(float& u, float& v, int32_t frame)
{
    // Frame 5 moves u from 0 to 1.25; the whole part comes off and becomes a row, leaving u 0.25
    // and v 0.25, the second cell of the second row.
    u += 0.25f * float(frame);
    if (u >= 1.0f)
    {
        const float whole = std::floor(u);
        u -= whole;
        v += 0.25f * whole;
    }
    if (v >= 1.0f)
        v -= std::floor(v);
}
}  // namespace

TSplashEmitter::TSplashEmitter(const float* levelTime, uint32_t capacity) : m_Pool(capacity), m_pLevelTime(levelTime)
{
    if (g_pRender)
    {
        m_pSplashTexture = g_pRender->LoadTexture("WaterSplash");
        m_pRippleTexture = g_pRender->LoadTexture("WaterRipple");
    }
}

TSplashEmitter::~TSplashEmitter()
{
    if (g_pRender)
    {
        if (m_pSplashTexture)
            g_pRender->ReleaseTexture(m_pSplashTexture);
        if (m_pRippleTexture)
            g_pRender->ReleaseTexture(m_pRippleTexture);
    }
}

void TSplashEmitter::Spawn(const Vec3& position, float strength, int32_t entering)
{
    // Cuts off the fraction: a random 0.6 makes 3.4 and gives 3 droplets. Should the sum reach 5,
    // Emit holds it to four.
    const int32_t count = int32_t(4.0f * emitter_Uniform() + 1.0f);
    Emit(m_pLevelTime ? *m_pLevelTime : 0.0f, position, strength, count);
    // The samples are looked up at the first splash and the ids kept; this has to come before the
    // sound message that uses them.
    if (!m_bSamplesFound)
    {
        m_iSplashSample = Sound_FindSample("SPLASH");
        m_iSplashOutSample = Sound_FindSample("SPLASHOUT");
        m_bSamplesFound = true;
    }
    const float at[3] = {position.x, position.y, position.z};
    m_iSoundHandle = SendSoundMsg3D(entering ? m_iSplashSample : m_iSplashOutSample, 1.0f, SOUND_MESSAGE, at, nullptr,
                                    0.0f, m_iSoundHandle);
}

// The count shares its word with the death bit, followed by birth, strength and position. The
// droplets are not carried, so a rebuilt splash has the same number of them but scatters them
// anew.
void TSplashEmitter::WriteSplashEvent(const Splash& s, bool death) const
{
    uint8_t payload[PAYLOAD_SIZE];
    TPayloadWriter w(payload);
    w.U32(uint32_t(s.count) | (death ? EMITTER_DEATH_BIT : 0u));
    w.F32(s.birth);
    w.F32(s.strength);
    w.V3(s.position);
    WriteEvent(payload, PAYLOAD_SIZE);
}

Splash* TSplashEmitter::Emit(float birth, const Vec3& position, float strength, int32_t count)
{
    bool reused = false;
    Splash* s = m_Pool.AllocateRebuilt(reused, PlayingBackward(), [](const Splash& r) { return r.birth; });
    if (!s)
        return nullptr;
    // Must come before the fields are overwritten, since the event describes the splash that is
    // losing its record.
    if (reused)
        WriteSplashEvent(*s, true);
    s->birth = birth;
    s->end = birth + LIFETIME;
    s->position = position;
    s->age = 0.0f;
    s->strength = strength;
    // The droplet array holds four; a count from outside is held to it.
    s->count = std::clamp(count, 0, Splash::MAX_DROPLETS);
    for (int32_t i = 0; i < s->count; ++i)
    {
        SplashDroplet& d = s->droplet[i];
        // A head start into the animation, which keeps the droplets of one splash from showing the
        // same frame together.
        d.timeOffset = 0.1f * emitter_Uniform();
        d.offset.z = strength * (0.4f * emitter_Uniform() - 0.2f);
        d.offset.x = strength * (0.4f * emitter_Uniform() - 0.2f);
        d.offset.y = 0.0f;
        // A random 0.5 gives a scale of 0.6; Draw multiplies it by the strength to get the
        // sprite's size.
        d.scale = 0.4f * (emitter_Uniform() + 1.0f);
    }
    WriteSplashEvent(*s, false);
    return s;
}

void TSplashEmitter::OnReplayEvent(int32_t /*channelId*/, float blockTime, float /*time*/, uint32_t length,
                                   const void* payload)
{
    TPayloadReader r(payload, length, PAYLOAD_SIZE);
    if (!r.Fits())
        return;
    const uint32_t countWord = r.U32();
    const float birth = r.F32();
    const float strength = r.F32();
    const Vec3 position = r.V3();
    if (EndsForward(emitter_IsDeathWord(countWord)))
    {
        m_Pool.FreeOldest([&](const Splash& s) {
            return s.birth == birth && s.strength == strength && emitter_SameVec(s.position, position);
        });
        return;
    }
    if (!emitter_Rebuilds(emitter_IsDeathWord(countWord)) || !emitter_AllFinite(birth, strength, position))
        return;
    // Emit starts the age at 0, but a splash rebuilt in playback may be well into its life, so its
    // age is set from the block's time for a Draw that comes before the next Update.
    if (Splash* s = Emit(birth, position, strength, emitter_EventCount(countWord, Splash::MAX_DROPLETS)))
        s->age = blockTime - birth;
}

void TSplashEmitter::Clear()
{
    m_Pool.FreeAll();
}

void TSplashEmitter::Update(float time)
{
    m_Pool.UpdateWalk([&](Splash* s) {
        // Stored before the end-of-life test because Draw is given no time and reads the age from
        // the record.
        s->age = time - s->birth;
        return emitter_EndOfLife(m_Pool, s, emitter_LifeOfAge(s->age, LIFETIME),
                                 [&](const Splash& dead) { WriteSplashEvent(dead, true); });
    });
}

void TSplashEmitter::Draw()
{
    // Draws by its own walk, as the droplets and the ripple of each splash need different textures
    // and render flags.
    TRender* render = emitter_DrawTarget(m_Pool);
    if (!render)
        return;
    TEmitterDrawScope scope(render, DRAW_STATE, VERTEX_FORMAT);
    uint32_t polygon[RND_QUAD_XYZ_COLOUR_UV_WORDS];
    m_Pool.DrawWalk([&](Splash& s) {
        scope.PlaceAt(s.position);
        for (int32_t i = 0; i < s.count; ++i)
        {
            const SplashDroplet& d = s.droplet[i];
            // Frames from before the animation starts, or past its last, show nothing.
            const float frameTime = (d.timeOffset + s.age) * FRAMES_PER_SECOND;
            if (!(frameTime > -1.0f && frameTime < float(FRAME_COUNT)))
                continue;
            // The cast cuts toward zero, so -0.5 still shows frame 0 and 5.9 shows frame 5. The
            // test above keeps the result between 0 and FRAME_COUNT - 1.
            const int32_t frame = int32_t(frameTime);
            const float size = s.strength * d.scale;
            Vec3 corners[4];
            float uv[4][2];
            for (int k = 0; k < 4; ++k)
            {
                corners[k] = Vec3{DROPLET_CORNERS[k][0] * size, DROPLET_CORNERS[k][1] * size, 0.0f} + d.offset;
                uv[k][0] = (k == 2 || k == 3) ? DROPLET_CELL : 0.0f;
                uv[k][1] = (k == 1 || k == 2) ? DROPLET_CELL : 0.0f;
                MoveToFrame(uv[k][0], uv[k][1], frame);
            }
            PackQuad(polygon, corners, uv, WHITE);
            // Texture and flags are set again for the droplets because the ripple of the splash
            // drawn before has left its own in place.
            render->SetTexture(m_pSplashTexture);
            render->SetRenderFlags(RFLAG_AXISFACING);
            scope.Draw(polygon);
        }
        // The part of the life that has gone; halfway through, the ripple's alpha is 127.
        const float f = s.age / (s.end - s.birth);
        const uint32_t colour = 0x00FFFFFFu | AlphaByte(255.0f * (1.0f - f)) << 24;
        // The ripple starts as a point and widens at a steady rate: at age 1 with strength 2 it
        // reaches 1.3 units to either side.
        const float half = s.age * s.strength * RIPPLE_GROWTH;
        Vec3 corners[4];
        float uv[4][2];
        for (int k = 0; k < 4; ++k)
        {
            corners[k] = Vec3{RIPPLE_CORNERS[k][0] * half, 0.0f, RIPPLE_CORNERS[k][1] * half};
            uv[k][0] = (k == 2 || k == 3) ? RIPPLE_UV : 0.0f;
            uv[k][1] = (k == 1 || k == 2) ? RIPPLE_UV : 0.0f;
        }
        PackQuad(polygon, corners, uv, colour);
        render->SetTexture(m_pRippleTexture);
        // The ripple's corners lie in the x-z plane, so the facing flag is cleared to leave it
        // flat on the surface.
        render->SetRenderFlags(0);
        scope.Draw(polygon);
    });
}
