// What the car carries besides its body: the smoke and fire of its fire nodes, the flames where a
// thrown bottle burst on it, and their replay records.
#include <cmath>
#include <cstring>

#include "library/car/CarGameValues.h"
#include "library/car/TCar.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/dbg.h"
#include "library/scene/TFlameEmitter.h"
#include "library/scene/THierarchy.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"

namespace
{
constexpr int32_t FIRE_DARK_SMOKE = CAR_FIRE_DARK_SMOKE;
constexpr int32_t FIRE_LIGHT_SMOKE = CAR_FIRE_LIGHT_SMOKE;
constexpr float FLAME_SIZE = 1.0f;
constexpr float FLAME_FOREVER = 1.0e24f;
constexpr float BOTTLE_FLAME_LIFE = 5.0f;
// The flame sits a little in front of the body's surface, towards its centre.
constexpr float BOTTLE_FLAME_INSET = 0.2f;

// Second replay channel: word 0 of each 24-byte record.
constexpr uint32_t REC_INDEX_MASK = 0x00FFFFFFu;
constexpr uint32_t REC_DARK = 0x1000000u;
constexpr uint32_t REC_ALWAYS = 0x2000000u;
constexpr uint32_t REC_BEGINS = 0x4000000u;
constexpr uint32_t REC_BOTTLE = 0x8000000u;
constexpr uint32_t REC_BOTTLE_ADDED = REC_BOTTLE | REC_BEGINS | REC_ALWAYS | REC_DARK;
constexpr uint32_t REC_BOTTLE_REMOVED = REC_BOTTLE | REC_ALWAYS | REC_DARK;
constexpr uint32_t RECORD_BYTES = 24;
// First replay channel.
constexpr uint32_t REC_WHEEL_BACK = CAR_REPLAY_WHEEL_BACK;
constexpr uint32_t REC_WHEEL_MASK = CAR_REPLAY_WHEEL_MASK;

// Smoke rises from a fire 15 times a second.
constexpr float FIRE_SMOKE_RATE = 15.0f;
constexpr float FIRE_SMOKE_SIZE = 0.4f;
constexpr float FIRE_SMOKE_RISE = 10.0f;
constexpr float DARK_SMOKE_LIFT = 0.5f;

// Sound messages.
constexpr uint32_t SOUND_PLAY = 1;
constexpr uint32_t SOUND_FADE_OUT = 0x26;
constexpr float FIRE_VOLUME = 0.5f;

// -2 until the first bottle looks the sample up.
int32_t s_BottleSample = -2;

uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

void WriteFlameRecord(int32_t channel, uint32_t header, int32_t colour, float startTime, const Vec3& position)
{
    if (!g_pReplayStream)
        return;
    const uint32_t words[6] = {header, uint32_t(colour), FloatBits(startTime),
                               FloatBits(position.x), FloatBits(position.y), FloatBits(position.z)};
    g_pReplayStream->WriteRecord(channel, words, RECORD_BYTES);
}

bool IsDarkSmoke(int32_t state)
{
    return state != -1 && state < FIRE_LIGHT_SMOKE;
}

// A flame record started at a world position: a dark one (fire) draws the flame's sprite, a light one
// (smoke only) nothing of the flame. The car keeps its own times and its state word in the colour.
void StartFlame(TCarFlame& flame, int32_t colour, bool dark, const Vec3& position, float startTime, float endTime,
                float age)
{
    const uint32_t flags = dark ? FLAME_SPRITE : 0u;
    if (g_pFlameEmitter)
        g_pFlameEmitter->InitFlame(&flame, position, FLAME_SIZE, uint32_t(colour), flags, FLAME_FOREVER);
    flame.m_Colour = colour;
    flame.m_Flags = flags;
    flame.m_Size = FLAME_SIZE;
    flame.m_Position = position;
    flame.m_StartTime = startTime;
    flame.m_EndTime = endTime;
    flame.m_Age = age;
}

bool IsDarkFlame(const TCarFlame& flame)
{
    return (flame.m_Flags & FLAME_SPRITE) != 0;
}

// The bend turns the body's meshes beyond the pivot but not its node matrices, nor the points the
// car keeps in the body's frame: those on the bent side are carried through it.
Vec3 Bent(const TCar& car, const Vec3& modelPoint)
{
    if (!car.m_bBent || !car.IsOnBentSide(modelPoint))
        return modelPoint;
    Vec3 out;
    car.m_BendMatrix.TransformPoint(&out, modelPoint);
    return out;
}

// A fire node burns at its node's translation, on the body as it is drawn.
Vec3 FireNodeWorld(const TCar& car, const TCarFireNode& fire)
{
    Vec3 local{0.0f, 0.0f, 0.0f};
    if (car.m_pHierarchy)
    {
        Mat34 m;
        car.m_pHierarchy->GetNodeMatrix(&m, fire.m_Node);
        local = m.pos;
    }
    Vec3 out;
    car.m_pBody->m_renderModelPose.TransformPoint(&out, Bent(car, local));
    return out;
}

// A bottle flame's point is kept in the frame of the body's centre of mass (the frame of the body's
// pose given), the bend made in the model frame, the centre of mass away from it. On a bent car a
// point of the bent part is kept as it lay before the bend, so that it goes back with the body when
// the bend is undone. It is of the bent part when it lies beyond the pivot as it was before the
// bend: the rule that chose the body's vertices, so that the flame is carried through the bend again
// exactly when it was taken out of it.
Vec3 BottleFlamePoint(const TCar& car, const Pose& frame, const Vec3& world)
{
    Vec3 point;
    frame.InverseTransformPoint(&point, world);
    if (!car.m_bBent)
        return point;
    const Vec3 com = car.m_pBody->m_centreOfMass;
    Mat34 unbend;
    car.m_BendMatrix.GetRigidInverse(&unbend);
    Vec3 straight;
    unbend.TransformPoint(&straight, point + com);
    return car.IsOnBentSide(straight) ? straight - com : point;
}

Vec3 BottleFlameWorld(const TCar& car, const Vec3& point)
{
    const Vec3 com = car.m_pBody->m_centreOfMass;
    Vec3 out;
    car.m_pBody->m_renderPose.TransformPoint(&out, Bent(car, point + com) - com);
    return out;
}

// One smoke puff over a burning point, moving with the body and rising.
void PuffSmoke(const TRigidBody& body, Vec3 at, int32_t colour, bool dark)
{
    if (!g_pSmokeEmitter)
        return;
    Vec3 velocity = body.GetPointVelocity(at);
    velocity.y += FIRE_SMOKE_RISE;
    if (dark)
        at.y += DARK_SMOKE_LIFT;
    g_pSmokeEmitter->Spawn(&at, &velocity, FIRE_SMOKE_SIZE, uint32_t(colour) | 0xFF000000u);
}
}  // namespace

// --- fire nodes ------------------------------------------------------------------------------------

void TCar::StartFireNode(int32_t colour, int32_t node)
{
    if (node < 0 || node >= m_FireNodeCount || !m_pBody)
        return;
    TCarFireNode& fire = m_pFireNodes[node];
    const float now = g_CarGameValues.fGameTime;
    const bool dark = colour < FIRE_LIGHT_SMOKE;
    StartFlame(fire.m_Flame, colour, dark, FireNodeWorld(*this, fire), now, now + FLAME_FOREVER, 0.0f);
    fire.m_Effect = node;
    fire.m_Age = 0.0f;
    WriteFlameRecord(m_ReplayChannels[1], uint32_t(node) | REC_ALWAYS | REC_BEGINS | (dark ? REC_DARK : 0u), colour,
                     now, fire.m_Flame.m_Position);
}

void TCar::StopFireNode(int32_t node)
{
    if (node < 0 || node >= m_FireNodeCount)
        return;
    TCarFireNode& fire = m_pFireNodes[node];
    const int32_t state = fire.m_Flame.m_Colour;
    WriteFlameRecord(m_ReplayChannels[1], uint32_t(node) | REC_ALWAYS | (IsDarkSmoke(state) ? REC_DARK : 0u), state,
                     fire.m_Flame.m_StartTime, Vec3{0.0f, 0.0f, 0.0f});
    fire.m_Flame.m_Colour = -1;
    fire.m_Effect = -1;
}

void TCar::DouseFiresInWater()
{
    if (!m_pBody || !(m_pBody->m_flags & RB_IN_WATER))
        return;
    for (int32_t i = 0; i < m_FireNodeCount; ++i)
        if (m_pFireNodes[i].m_Flame.m_Colour != -1)
            StopFireNode(i);
    // Water puts the bottle flames out at once. Each goes with its removal record, or playback
    // backward would find a flame ending that never started; and the fire's loop stops with the last.
    if (!m_pCurrentFlame)
        return;
    while (m_pCurrentFlame)
        RemoveBottleFlame(m_pCurrentFlame);
    StopFireVoice();
}

// --- bottle flames ---------------------------------------------------------------------------------

TCarBottleFlame* TCar::TakeBottleFlame(bool recordReuse)
{
    TCarBottleFlame* flame = m_pFreeFlames;
    if (flame)
    {
        m_pFreeFlames = flame->m_pNext;
        ++m_FlamesTaken;
        if (m_pCurrentFlame)
        {
            flame->m_pPrev = m_pCurrentFlame;
            flame->m_pNext = m_pCurrentFlame->m_pNext;
            m_pCurrentFlame->m_pNext->m_pPrev = flame;
            m_pCurrentFlame->m_pNext = flame;
        }
        else
        {
            flame->m_pNext = flame->m_pPrev = flame;
        }
        ++m_ActiveFlames;
    }
    else if (m_pCurrentFlame)
    {
        // All flames burn: the oldest, after the newest in the ring, goes out for the new one.
        flame = m_pCurrentFlame->m_pNext;
        if (recordReuse)
            WriteFlameRecord(m_ReplayChannels[1], REC_BOTTLE_REMOVED, flame->m_Flame.m_Colour,
                             flame->m_Flame.m_StartTime, flame->m_Flame.m_Position);
    }
    m_pCurrentFlame = flame;
    return flame;
}

void TCar::UnlinkBottleFlame(TCarBottleFlame* flame)
{
    if (flame->m_pNext == flame)
    {
        m_pCurrentFlame = nullptr;
    }
    else
    {
        flame->m_pPrev->m_pNext = flame->m_pNext;
        flame->m_pNext->m_pPrev = flame->m_pPrev;
        if (m_pCurrentFlame == flame)
            m_pCurrentFlame = flame->m_pNext;
    }
    --m_ActiveFlames;
    --m_FlamesTaken;
    flame->m_Flame.m_Colour = -1;
    flame->m_pPrev = nullptr;
    flame->m_pNext = m_pFreeFlames;
    m_pFreeFlames = flame;
}

void TCar::AddBottleFlame(const Vec3& hitPoint)
{
    if (!m_pBody)
        return;
    if (s_BottleSample == -2)
        s_BottleSample = Sound_FindSample("BOTTLE");
    const Vec3 centre = m_pBody->m_prevPose.pos;
    Vec3 inward = hitPoint - centre;
    const float length = inward.Length();
    inward = length > 0.0f ? inward * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
    const Vec3 at = hitPoint - inward * BOTTLE_FLAME_INSET;

    TCarBottleFlame* flame = TakeBottleFlame(true);
    if (!flame)
        return;
    SendSoundMsg2D(s_BottleSample, 1.0f, SOUND_PLAY, 0.0f, -1);
    if (m_Voices[CAR_VOICE_FIRE] < 0)
        m_Voices[CAR_VOICE_FIRE] = SendSoundMsg2D(m_SampleFire, FIRE_VOLUME, SOUND_PLAY, 0.0f, -1);

    flame->m_Point = BottleFlamePoint(*this, m_pBody->m_prevPose, at);
    flame->m_Life = BOTTLE_FLAME_LIFE;
    const float now = g_CarGameValues.fGameTime;
    StartFlame(flame->m_Flame, FIRE_DARK_SMOKE, true, at, now, now + FLAME_FOREVER, 0.0f);
    WriteFlameRecord(m_ReplayChannels[1], REC_BOTTLE_ADDED, FIRE_DARK_SMOKE, now, at);
}

void TCar::StopFireVoice()
{
    if (m_Voices[CAR_VOICE_FIRE] >= 0)
        m_Voices[CAR_VOICE_FIRE] = SendSoundMsg2D(m_SampleFire, FIRE_VOLUME, SOUND_FADE_OUT, 0.0f, m_Voices[CAR_VOICE_FIRE]);
}

void TCar::RemoveBottleFlame(TCarBottleFlame* flame)
{
    if (!flame)
        return;
    WriteFlameRecord(m_ReplayChannels[1], REC_BOTTLE_REMOVED, flame->m_Flame.m_Colour, flame->m_Flame.m_StartTime,
                     flame->m_Flame.m_Position);
    UnlinkBottleFlame(flame);
}

void TCar::UpdateFlames(float dt, float gameTime)
{
    if (!m_pBody)
        return;
    const bool playback = g_CarGameValues.bReplayPlayback;
    const bool smokeTick =
        std::trunc(-FIRE_SMOKE_RATE * gameTime) - std::trunc(-FIRE_SMOKE_RATE * (gameTime + dt)) >= 1.0f;
    for (int32_t i = 0; i < m_FireNodeCount; ++i)
    {
        TCarFireNode& fire = m_pFireNodes[i];
        if (fire.m_Flame.m_Colour == -1)
            continue;
        fire.m_Flame.m_Position = FireNodeWorld(*this, fire);
        if (g_pFlameEmitter)
            g_pFlameEmitter->UpdateFlame(&fire.m_Flame, gameTime);
        if (!playback && smokeTick)
            PuffSmoke(*m_pBody, fire.m_Flame.m_Position, fire.m_Flame.m_Colour, IsDarkFlame(fire.m_Flame));
    }

    const int32_t active = m_ActiveFlames;
    for (int32_t k = 0; k < active && m_pCurrentFlame; ++k)
    {
        TCarBottleFlame* flame = m_pCurrentFlame;
        if (!playback)
        {
            const float before = flame->m_Life;
            flame->m_Life = before - dt;
            if (flame->m_Life < 0.0f)
            {
                RemoveBottleFlame(flame);
                if (m_ActiveFlames == 0)
                    StopFireVoice();
                continue;
            }
            flame->m_Flame.m_Position = BottleFlameWorld(*this, flame->m_Point);
            if (g_pFlameEmitter)
                g_pFlameEmitter->UpdateFlame(&flame->m_Flame, gameTime);
            if (std::trunc(FIRE_SMOKE_RATE * before) - std::trunc(FIRE_SMOKE_RATE * flame->m_Life) >= 1.0f)
                PuffSmoke(*m_pBody, flame->m_Flame.m_Position, flame->m_Flame.m_Colour, true);
        }
        else
        {
            flame->m_Flame.m_Position = BottleFlameWorld(*this, flame->m_Point);
            if (g_pFlameEmitter)
                g_pFlameEmitter->UpdateFlame(&flame->m_Flame, gameTime);
        }
        m_pCurrentFlame = flame->m_pNext;
    }
}

// --- replay ----------------------------------------------------------------------------------------

void TCar::OnReplayModeChanged(int32_t /*newMode*/) {}

void TCar::ApplyReplayEvent(int32_t channelId, float blockTime, float /*replayTime*/, uint32_t length,
                            const void* payload)
{
    if (!payload || channelId < 0)
        return;
    const bool forward = !g_pReplayStream || g_pReplayStream->GetDirection() >= 0;
    if (channelId == m_ReplayChannels[0])
    {
        uint32_t word = 0;
        if (length == 4)
            std::memcpy(&word, payload, 4);
        const int32_t wheel = int32_t(word & REC_WHEEL_MASK);
        if (length != 4 || (word & ~(REC_WHEEL_MASK | REC_WHEEL_BACK)) != 0 || wheel >= m_WheelCount)
        {
            dbg_Printf("TCar %s: a wheel record (%u bytes, word 0x%x) does not fit the car; skipped\n",
                       m_DescriptorName.c_str(), length, word);
            return;
        }
        const bool putBack = (word & REC_WHEEL_BACK) != 0;
        m_pWheels[wheel].m_bDetached = forward != putBack ? 1 : 0;
        return;
    }
    if (channelId != m_ReplayChannels[1] || !m_pBody)
        return;
    uint32_t words[6] = {};
    if (length == RECORD_BYTES)
        std::memcpy(words, payload, RECORD_BYTES);
    const uint32_t header = words[0];
    const int32_t colour = int32_t(words[1]);
    const float startTime = BitsFloat(words[2]);
    const Vec3 at{BitsFloat(words[3]), BitsFloat(words[4]), BitsFloat(words[5])};
    const bool begins = (header & REC_BEGINS) != 0;
    const bool bottle = (header & REC_BOTTLE) != 0;
    const uint32_t node = header & REC_INDEX_MASK;
    const bool known = bottle ? (header == REC_BOTTLE_ADDED || header == REC_BOTTLE_REMOVED)
                              : (header & REC_ALWAYS) != 0 && (header & ~(REC_INDEX_MASK | REC_DARK | REC_ALWAYS |
                                                                          REC_BEGINS)) == 0 &&
                                    node < uint32_t(m_FireNodeCount);
    if (length != RECORD_BYTES || !known || !std::isfinite(startTime) ||
        ((bottle || begins) && !(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z))))
    {
        dbg_Printf("TCar %s: a fire record (%u bytes, word 0x%x) does not fit the car; skipped\n",
                   m_DescriptorName.c_str(), length, header);
        return;
    }

    if (bottle)
    {
        // The ring stays a queue with the newest flame current, the oldest after it, whichever way
        // the replay runs.
        if (forward && begins)
        {
            // A start: a free record, or the oldest, becomes the newest.
            TCarBottleFlame* flame = TakeBottleFlame(false);
            if (!flame)
                return;
            // Only the world point is recorded: the flame follows the body from where it is now.
            flame->m_Point = BottleFlamePoint(*this, m_pBody->m_renderPose, at);
            flame->m_Life = BOTTLE_FLAME_LIFE;
            StartFlame(flame->m_Flame, colour, true, at, blockTime, blockTime + BOTTLE_FLAME_LIFE, 0.0f);
        }
        else if (forward)
        {
            // A removal: the oldest goes out.
            if (m_pCurrentFlame)
                UnlinkBottleFlame(m_pCurrentFlame->m_pNext);
        }
        else if (begins)
        {
            // A start undone: the newest goes, and the one before it is the newest again.
            if (TCarBottleFlame* newest = m_pCurrentFlame)
            {
                TCarBottleFlame* before = newest->m_pPrev != newest ? newest->m_pPrev : nullptr;
                UnlinkBottleFlame(newest);
                m_pCurrentFlame = before;
            }
        }
        else
        {
            // A removal undone: the flame comes back as the oldest, behind every flame that burns.
            TCarBottleFlame* newest = m_pCurrentFlame;
            TCarBottleFlame* flame = m_pFreeFlames ? TakeBottleFlame(false) : nullptr;
            if (!flame)
                return;
            if (newest && newest != flame)
            {
                // TakeBottleFlame put it after the newest, which is the oldest place: only the
                // current one is to stay as it was.
                m_pCurrentFlame = newest;
            }
            flame->m_Point = BottleFlamePoint(*this, m_pBody->m_renderPose, at);
            flame->m_Life = BOTTLE_FLAME_LIFE;
            StartFlame(flame->m_Flame, colour, true, at, startTime, blockTime, BOTTLE_FLAME_LIFE);
        }
        return;
    }

    TCarFireNode& fire = m_pFireNodes[node];
    if (forward == begins)
    {
        StartFlame(fire.m_Flame, colour, (header & REC_DARK) != 0, FireNodeWorld(*this, fire), startTime,
                   startTime + FLAME_FOREVER, 0.0f);
        fire.m_Effect = int32_t(node);
        fire.m_Age = forward ? 0.0f : blockTime - startTime;
    }
    else
    {
        fire.m_Flame.m_Colour = -1;
        fire.m_Effect = -1;
    }
}
