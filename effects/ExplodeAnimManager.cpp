/*
 * Spawns, ages, draws and records explosion sprites held in one particle pool. The constructor
 * reads the description and derives the lifetime and the atlas corner of each frame, which Update
 * and Draw rely on. SpawnBurst, SpawnAt and OnReplayEvent all go through AddExplosion, which takes
 * a record and writes its birth event. Update works out frame, position and alpha anew from the
 * time since birth, and Draw only reads them. A record that Update retires, or that is taken for a
 * new explosion, gets a death event, from which a replay played backward makes it again.
 */
#include "effects/ExplodeAnimManager.h"

#include <algorithm>
#include <cmath>

#include "ai/PedManager.h"
#include "effects/EffectDescription.h"
#include "effects/EmitterDraw.h"
#include "effects/TSmokeEmitter.h"
#include "library/foundation/TString.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"

ExplodeAnimManager* ExplodeAnimManager::s_pInstance = nullptr;

namespace
{
constexpr const char* KIND = "Explosion description";
// Play, recorded into the replay stream.
constexpr uint32_t SOUND_MESSAGE = 0x81;

float U()
{
    return emitter_Uniform();
}

float Sign(float a)
{
    return a > 0.0f ? 1.0f : (a < 0.0f ? -1.0f : 0.0f);
}
}  // namespace

ExplodeAnimManager::ExplodeAnimManager(uint32_t capacity, const char* descriptionName) : m_Pool(capacity)
{
    Load(descriptionName ? descriptionName : "");
}

ExplodeAnimManager::~ExplodeAnimManager()
{
    if (g_pRender && m_pTexture)
        g_pRender->ReleaseTexture(m_pTexture);
}

void ExplodeAnimManager::Load(const char* file)
{
    const TBuffer text = fx_GetDescription(file);
    // Declared outside the reader because the texture and the sample are looked up only after the
    // whole description has been accepted.
    TString textureName, sampleName;
    fx_ReadDescription(KIND, file, [&] {
        TLex lex(text);
        m_iFrameCount = fx_ReadInt(lex, KIND, file, "the frame count", 1, MAX_FRAMES);
        const float duration = fx_ReadReal(lex, KIND, file, "the duration");
        m_fFrameWidth = fx_ReadReal(lex, KIND, file, "the frame width");
        m_fFrameHeight = fx_ReadReal(lex, KIND, file, "the frame height");
        textureName = lex.GetString();
        sampleName = lex.GetString();
        // The row length is 1 / width; a size outside the atlas makes no sense of it.
        if (!(m_fFrameWidth > 0.0f && m_fFrameWidth <= 1.0f) || !(m_fFrameHeight > 0.0f && m_fFrameHeight <= 1.0f))
            fx_DescriptionError(KIND, file, "a frame's width and height must lie in (0, 1]");
        // An explosion must live a while, or its frame and fade divide by nothing.
        if (!(duration > 0.0f))
            fx_DescriptionError(KIND, file, "the duration must be above 0");
        m_fLifetime = duration * LIFETIME_FACTOR;
        m_fInvLifetime = 1.0f / m_fLifetime;
        if (!std::isfinite(m_fInvLifetime))
            fx_DescriptionError(KIND, file, "the duration is too short");
    });
    // A width of 0.25 gives 4 columns, so frame 5 lies in column 1 of row 1, at u 0.25 and v one
    // frame height; the lower bound of 1 keeps the loop from dividing by 0.
    const int32_t columns = std::max(1, int32_t(std::lround(1.0f / m_fFrameWidth)));
    m_pFrames = std::make_unique<float[][2]>(size_t(m_iFrameCount));
    for (int32_t i = 0; i < m_iFrameCount; ++i)
    {
        m_pFrames[size_t(i)][0] = float(i % columns) * m_fFrameWidth;
        m_pFrames[size_t(i)][1] = float(i / columns) * m_fFrameHeight;
    }
    if (g_pRender)
        m_pTexture = g_pRender->LoadTexture(textureName.c_str());
    m_iSample = Sound_FindSample(sampleName.c_str());
}

void ExplodeAnimManager::WriteAnimEvent(float birth, const Vec3& start, const Vec3& velocity, float size,
                                        bool death) const
{
    uint8_t payload[PAYLOAD_SIZE];
    TPayloadWriter w(payload);
    w.F32(birth);
    w.V3(start);
    w.V3(velocity);
    // The 4 + 12 + 12 + 4 bytes stand in the order OnReplayEvent reads them; a death of size 0.5
    // is written as -0.5.
    w.F32(death ? -size : size);
    WriteEvent(payload, PAYLOAD_SIZE);
}

void ExplodeAnimManager::SpawnBurst(const Vec3& position, float size, int32_t sound)
{
    const float t = ReplayTime(m_fLastTime);
    const float x = U() * 0.3f - 0.15f;
    const float y = U() * 0.25f;
    const float z = U() * 0.3f - 0.15f;
    const int32_t n = int32_t(U() * 4.0f + 3.0f);
    // The caller's size is the full width and AddExplosion takes half of it: a size of 2 makes a
    // half-width of 1, moved off the point by up to 0.3 along x and z and 0.5 upwards.
    AddExplosion(t, position + Vec3{x, y, z} * size, Vec3{0.0f, 0.0f, 0.0f}, size * 0.5f, n, sound != 0);
}

void ExplodeAnimManager::SpawnAt(const Vec3& position, const Vec3& velocity, float size, int32_t sound)
{
    AddExplosion(ReplayTime(m_fLastTime), position, velocity, size * 0.5f, 0, sound != 0);
    if (!g_pPedManager)
        return;
    const int32_t count = g_pPedManager->NumPeds();
    for (int32_t i = 0; i < count; ++i)
    {
        Pedestrian* ped = g_pPedManager->GetPed(i);
        if (ped && (ped->GetPosition() - position).LengthSq() < BURN_RADIUS_SQ)
            ped->SetState(PED_STATE_BURNING, false);
    }
}

ExplodeAnim* ExplodeAnimManager::AddExplosion(float birth, const Vec3& position, const Vec3& velocity, float size,
                                              int32_t subCount, bool sound)
{
    bool reused = false;
    ExplodeAnim* r = m_Pool.AllocateRebuilt(reused, PlayingBackward(), [](const ExplodeAnim& a) { return a.birth; });
    if (!r)
        return nullptr;
    // The record still holds the explosion it is taken from, so that one's death must be written
    // before the fields are overwritten.
    if (reused)
        WriteAnimEvent(r->birth, r->start, r->velocity, r->size, true);
    r->birth = birth;
    r->position = position;
    r->start = position;
    r->velocity = velocity;
    r->size = size;
    r->frame = 0;
    r->colour = 0xFFFFFFFFu;
    // Sub-explosions are added with a count of 0, which ends the recursion after one level. For a
    // size of 1 they get half-widths from 0.1 to 0.4 and sit up to 0.35 away along x and z and 0.7
    // above.
    for (int32_t i = 0; i < subCount; ++i)
    {
        Vec3 at;
        at.x = position.x + (U() * 0.7f - 0.35f) * size;
        at.y = position.y + U() * 0.7f * size;
        at.z = position.z + (U() * 0.7f - 0.35f) * size;
        const float subSize = (U() * 0.3f + 0.1f) * size;
        const float subBirth = birth + U() * 0.1f;
        AddExplosion(subBirth, at, velocity, subSize, 0, false);
    }
    // From the arguments, not the record: in a pool smaller than the family, a sub-explosion may have
    // taken the parent's record over.
    WriteAnimEvent(birth, position, velocity, size, false);
    if (sound)
    {
        const float at[3] = {position.x, position.y, position.z};
        SendSoundMsg3D(m_iSample, 1.0f, SOUND_MESSAGE, at, nullptr, 0.0f, -1);
    }
    return r;
}

void ExplodeAnimManager::OnReplayEvent(int32_t /*channelId*/, float /*blockTime*/, float /*time*/, uint32_t length,
                                       const void* payload)
{
    TPayloadReader r(payload, length, PAYLOAD_SIZE);
    if (!r.Fits())
        return;
    const float birth = r.F32();
    const Vec3 start = r.V3();
    const Vec3 velocity = r.V3();
    const float size = r.F32();
    // The sign bit tells a death, so that the death of an explosion of size 0 is one too.
    if (!emitter_Rebuilds(std::signbit(size)) || !emitter_AllFinite(birth, start, velocity, size))
        return;
    // The event carries the half-width already, so it is not halved again; the count is 0 because
    // sub-explosions come back from their own events.
    AddExplosion(birth, start, velocity, std::fabs(size), 0, false);
}

void ExplodeAnimManager::Clear()
{
    m_Pool.FreeAll();
}

void ExplodeAnimManager::Update(float time)
{
    m_fLastTime = time;
    const int32_t direction = IsPlayback() ? ReplayDirection() : 1;
    // A puff made while recording is replayed from the smoke's own events: playback makes none.
    TSmokeEmitter2* smoke = IsPlayback() ? nullptr : TSmokeEmitter2::s_pInstance;
    m_Pool.UpdateWalk([&](ExplodeAnim* r) {
        const float a = time - r->birth;
        // Each direction has its own end: forward, a sub-explosion not yet born is kept and waits
        // at a negative age; backward, a record past its lifetime is kept until time falls before
        // its birth.
        if ((a < 0.0f && direction < 0) || (a > m_fLifetime && direction > 0))
        {
            WriteAnimEvent(r->birth, r->start, r->velocity, r->size, true);
            m_Pool.Free(r);
            return true;
        }
        // Taking off a half before rounding amounts to rounding down: with 16 frames and a
        // lifetime of 1.3, age 0.1 gives 1.23 - 0.5 = 0.73 and so frame 1. At the full lifetime
        // 15.5 rounds to 16, which the clamp brings back to 15.
        const float f = float(m_iFrameCount) * a / m_fLifetime - Sign(a) * 0.5f;
        const int32_t frame = std::isfinite(f) ? int32_t(std::clamp(std::round(f), 0.0f, float(m_iFrameCount - 1))) : 0;
        // Compared with the frame of the last update, so it must come before the new one is
        // stored: the puff is made on entering the middle frame, not on each update spent in it.
        if (frame != r->frame && frame == m_iFrameCount / 2 && smoke)
        {
            const Vec3 up = r->velocity + Vec3{0.0f, 1.0f, 0.0f};
            smoke->Spawn(&r->position, &up, r->size, PUFF_COLOUR);
        }
        r->frame = frame;
        // Worked out from the start rather than added up step by step, so the same time gives the
        // same place whichever way the replay runs.
        r->position = r->start + r->velocity * a;
        // Ahead of its birth (a sub-explosion, or playing back) it would pass 208; past its end below 0.
        const float fade = float(FULL_ALPHA) - std::trunc(a / m_fLifetime * float(FULL_ALPHA));
        const uint32_t alpha = std::isfinite(fade) ? uint32_t(std::clamp(fade, 0.0f, 255.0f)) : 0u;
        r->colour = (r->colour & 0x00FFFFFFu) | alpha << 24;
        return false;
    });
}

void ExplodeAnimManager::Draw()
{
    uint32_t quad[RND_QUAD_XYZ_COLOUR_UV_WORDS];
    const TEmitterLook look{DRAW_STATE, VERTEX_FORMAT, m_pTexture, RFLAG_CAMERAFACING};
    emitter_DrawPool(m_Pool, look, [&](TEmitterDrawScope& scope, const ExplodeAnim& r) {
        const int32_t frame = std::clamp(r.frame, 0, m_iFrameCount - 1);
        const float u = FrameU(frame), v = FrameV(frame);
        const float u1 = u + m_fFrameWidth, v1 = v + m_fFrameHeight;
        const float s = r.size;
        // Corners lie around the origin, since PlaceAt moves them to the record; s is the
        // half-width, so the sprite is 2 * s across.
        const float corners[4][4] = {{-s, s, u, v}, {-s, -s, u, v1}, {s, -s, u1, v1}, {s, s, u1, v}};
        rnd_PackFlatQuad(quad, corners, r.colour);
        scope.PlaceAt(r.position);
        scope.Draw(quad);
    });
}
