/*
 * Drives one pedestrian: its behaviour states, walking, drawing, sounds and replay. SetState is
 * the hub: it picks the clip, walk speed, voice sample and body sync rate for a state, and Move,
 * Animate and CheckGround then work from those values. PrepareDraw decides m_bVisible, which cuts
 * down the work of those three for a pedestrian out of sight, and evaluates the bones that Draw
 * uses. Overlap queries come from a small pool shared by the pedestrians, so a state must cope
 * with getting none. Clip changes, poses and events are written to three replay channels, and
 * ApplyReplayEvent turns them back into motion, forwards or backwards in time.
 */
#include "ai/Pedestrian.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "Core/entry/AppEntry.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/TRadar.h"
#include "ai/PedManager.h"
#include "ai/PedNav.h"
#include "library/anim/TAnimController.h"
#include "library/anim/TAnimSet.h"
#include "library/anim/TSkinnedModel.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/Random.h"
#include "library/math/SpecialVolume.h"
#include "library/render/TRender.h"
#include "library/scene/TFlameEmitter.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/sound/SoundMessages.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"

// SetState indexes this table with m_iStyle, so the rows must stay in the order of the style
// constants. The hopping, drunk and dancing rows name the same clip for walk and run, so those
// styles flee no faster than they walk. The last column says whether the idle state loops the
// stand clip or plays it once and then goes over to the default clip.
const PedWalkStyle g_PedWalkStyles[PED_STYLE_COUNT] = {
    {PED_ANIM_WALK, PED_ANIM_RUN, PED_ANIM_WAIT, PED_ANIM_GET_UP_FORWARD, PED_ANIM_GET_UP_BACKWARD, false},
    {PED_ANIM_RUN, PED_ANIM_RUN, PED_ANIM_WAIT, PED_ANIM_GET_UP_FORWARD, PED_ANIM_GET_UP_BACKWARD, false},
    {PED_ANIM_NO_LEFT_LEG_HOP, PED_ANIM_NO_LEFT_LEG_HOP, PED_ANIM_NO_LEFT_LEG_STAND, PED_ANIM_NO_LEFT_LEG_GET_UP_FORWARD,
     PED_ANIM_NO_LEFT_LEG_GET_UP_BACKWARD, true},
    {PED_ANIM_NO_RIGHT_LEG_HOP, PED_ANIM_NO_RIGHT_LEG_HOP, PED_ANIM_NO_RIGHT_LEG_STAND,
     PED_ANIM_NO_RIGHT_LEG_GET_UP_FORWARD, PED_ANIM_NO_RIGHT_LEG_GET_UP_BACKWARD, true},
    {PED_ANIM_DRUNK_WALK, PED_ANIM_DRUNK_WALK, PED_ANIM_DRUNK_WALK, PED_ANIM_GET_UP_FORWARD, PED_ANIM_GET_UP_BACKWARD,
     true},
    {PED_ANIM_DANCE_WALK, PED_ANIM_DANCE_WALK, PED_ANIM_DANCE_WALK, PED_ANIM_GET_UP_FORWARD, PED_ANIM_GET_UP_BACKWARD,
     true},
};

namespace
{
// Sound message words: a 3D sample started (hit by the local car: 385), started (129), moved (141).
constexpr uint32_t SOUND_START_BY_CAR = 385;
constexpr uint32_t SOUND_START = 129;
constexpr uint32_t SOUND_MOVE = 141;

// Body syncs: every frame, every 10th, and the forced copy a state change asks for.
constexpr int32_t SYNC_EVERY_FRAME = 0;
constexpr int32_t SYNC_TENTH = 10;
constexpr int32_t SYNC_DEFAULT = 4;
constexpr int32_t SYNC_FORCE = 10000;

// Seconds out of sight after which Animate stops advancing the clip.
constexpr float UNSEEN_FREEZE = 4.0f;
// Seconds between recorded poses; playback fills the gap by interpolating.
constexpr float POSE_INTERVAL = 0.25f;
constexpr float POSE_SEARCH_SPAN = 5.0f;
// The ground probe reaches this far above and below the feet, so a step up is found as well as a
// drop.
constexpr float GROUND_PROBE = 1.8f;
// The cosine of 45 degrees: a surface counts as ground only when its normal is nearer to upright
// than that.
constexpr float GROUND_FLAT_Y = 0.707f;
constexpr float IDLE_TIME = 5.0f;
constexpr float WANDER_PAUSE_MAX = 5.0f;
constexpr float BURN_DRAW_SECONDS = 5.0f;
constexpr uint32_t BURNT_TINT = 0xFF000000u;
constexpr uint32_t TINT_ALPHA_MASK = 0xFF000000u;

// Animation-record flag bits of one change.
constexpr uint32_t REC_BLEND = 1;
constexpr uint32_t REC_LOOP = 2;
constexpr uint32_t REC_MATRIX = 4;
// A clip record holds two sets of flags in one word: the previous change in the low 16 bits, this
// one above them.
constexpr int32_t REC_THIS_SHIFT = 16;

float Uniform()
{
    // For a 15-bit random value the result lies in 0 up to but not including 1: 16384 gives 0.5.
    return float(rnd_Rand()) / 32768.0f;
}

uint32_t RecordFlags(uint32_t playFlags)
{
    // Translates the play flags into the record's own bits, so the stored format does not depend
    // on the values of the PED_PLAY constants.
    return ((playFlags & PED_PLAY_BLEND) ? REC_BLEND : 0u) | ((playFlags & PED_PLAY_LOOP) ? REC_LOOP : 0u) |
           ((playFlags & PED_PLAY_MATRIX) ? REC_MATRIX : 0u);
}

// Turns a clip pointer into a number that can be stored: its place in the set, -2 for a default
// clip that is not in the list, -1 for none or unknown. ClipAt reverses it, so the two must agree
// on these values.
int32_t ClipIndex(const TAnimSet* set, const TAnimClip* clip)
{
    if (!set || !clip)
        return -1;
    for (size_t i = 0; i < set->m_Clips.size(); ++i)
        if (set->m_Clips[i] == clip)
            return int32_t(i);
    if (clip == set->m_pDefaultClip)
        return -2;
    return -1;
}

TAnimClip* ClipAt(const TAnimSet* set, int32_t index)
{
    if (!set)
        return nullptr;
    // The default clip has to be tested before the range check, which would turn -2 into null.
    if (index == -2)
        return set->m_pDefaultClip;
    return index >= 0 && index < set->GetClipCount() ? set->GetClip(index) : nullptr;
}

// The animation record: seven 4-byte fields.
struct AnimRecord
{
    // Level time of the change before this one; reverse playback restarts the previous clip's
    // clock from it.
    float previousTime;
    // Level time of this change, the moment playback has to cross before it applies the record.
    float now;
    // The clip that the previous change replaced, needed to rebuild that blend when playing
    // backwards.
    int32_t clipBefore;
    int32_t previousClip;
    int32_t newClip;
    // Clip time right after the previous change, handed to the blend in reverse playback.
    float clipTimeAfterPrevious;
    uint32_t flags;
};
// Records are written and read back as raw bytes, so padding or a new field would change the
// stored format.
static_assert(sizeof(AnimRecord) == 28);

struct PoseRecord
{
    // Stored in the order x, y, z, w, which the reader passes to Set in the same order.
    float q[4];
    float p[3];
};
static_assert(sizeof(PoseRecord) == 28);

// Stores the low byte first whatever the machine's own byte order: 0x1234 becomes 34 12. GetU16
// reads it back the same way.
void PutU16(uint8_t* out, uint16_t v)
{
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
}

uint16_t GetU16(const uint8_t* in)
{
    return uint16_t(in[0] | (in[1] << 8));
}

// The pedestrians' pool of overlap queries: made on first use, gone at exit (before the dynamics
// world that lists queued queries).
struct QueryPool
{
    std::array<TOverlapQuery, PED_QUERY_POOL> queries;
    // A stack of unused queries: the entries below count are free, those from count up are stale.
    std::array<TOverlapQuery*, PED_QUERY_POOL> free;
    int32_t count = PED_QUERY_POOL;

    QueryPool()
    {
        // Filled in reverse so that the first query taken, from the top of the stack, is
        // queries[0].
        for (int32_t i = 0; i < PED_QUERY_POOL; ++i)
            free[size_t(i)] = &queries[size_t(PED_QUERY_POOL - 1 - i)];
    }
};

QueryPool& Pool()
{
    static QueryPool pool;
    return pool;
}

// Playback uses this to reject a recorded position holding an infinity or a NaN before it reaches
// the body.
bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
}  // namespace

bool ped_ModeOn(int32_t mode)
{
    // A mode number outside the switch table counts as off, so the table is not read out of
    // bounds.
    return mode >= 0 && mode < APP_GLOBAL_EFFECT_SWITCHES && g_AppGlobalEffectSwitches[mode] != 0;
}

// Returns null when the pool is used up; TakeOverlapQuery then leaves the pedestrian without a
// query.
TOverlapQuery* ped_TakeQuery()
{
    QueryPool& pool = Pool();
    if (pool.count == 0)
        return nullptr;
    return pool.free[size_t(--pool.count)];
}

void ped_ReturnQuery(TOverlapQuery* query)
{
    if (!query)
        return;
    // Cancelled before it goes back on the stack, so that the next taker does not get a query
    // still queued for the old owner.
    query->Cancel();
    QueryPool& pool = Pool();
    // The test keeps the stack from growing past its array. It does not notice a query returned
    // twice, so owners must clear their pointer after returning one.
    if (pool.count < PED_QUERY_POOL)
        pool.free[size_t(pool.count++)] = query;
}

int32_t ped_FreeQueries()
{
    return Pool().count;
}

uint32_t ped_GroupId()
{
    // Allocated on the first call and then shared, so the pedestrians' bodies and overlap queries
    // carry one group number.
    static const uint32_t id = TRigidBody::NewGroupId();
    return id;
}

// ---------------------------------------------------------------------------------------------------
// Construction

Pedestrian::Pedestrian() = default;

// Builds the animation controller first, because GetAnimSet reads the set through it and the set
// says whether there is a body to create. A type without a body leaves m_pBody null, which the
// rest of the class has to allow for.
Pedestrian::Pedestrian(PedType* type) : m_pType(type)
{
    TSkinnedModel* model = type ? type->m_pModel : nullptr;
    m_pAnim = new TAnimController(model);
    m_pAnim->SetAnimation(PED_ANIM_WAIT);
    // A random start spreads the ground probes of pedestrians created together over different
    // frames.
    m_fGroundAccumulator = Uniform();
    if (TAnimSet* set = GetAnimSet(); set && set->m_pBody)
    {
        m_pBody = new TRigidBody;
        m_pBody->InitShared(*set->m_pBody);
        m_pBody->Activate();
        // The body starts frozen but in the grid: movers can hit it while the pedestrian is still
        // led by its animation.
        m_pBody->Freeze();
        m_pBody->SetInGrid(true);
        m_pBody->ResetPose();
        m_pBody->ResetMotion();
        m_pBody->m_gravity = Vec3{0.0f, -9.81f, 0.0f};
        m_pBody->m_groupId = ped_GroupId();
        // In water: a heavier drag and a lift that keeps the head up.
        m_pBody->m_waterDrag = 2.0f;
        // Scaled by mass so that light and heavy bodies float alike; 14 per unit of mass is more
        // than the 9.81 of gravity, so the lift can outweigh the body.
        m_pBody->m_buoyancy = 14.0f * m_pBody->m_mass;
        m_pBody->m_buoyancyPoint = Vec3{0.0f, 0.0f, -0.2f};
        // Lets code that only has the body find its pedestrian.
        m_pBody->SetUserData(this);
    }
    m_Home = m_ModelFrame.pos;
    m_fLastClipTime = kzGame::s_fLevelTime;
    // Seeds the clip history, so that the first recorded change names the waiting clip as its
    // previous one.
    m_pNewClip = m_pAnim->GetAnimation();
    if (g_pReplayStream && m_iClientId >= 0)
    {
        // The pose and animation channels are opened with the same key, so only the returned ids
        // tell them apart; ApplyReplayEvent compares against those.
        m_iPoseChannel = g_pReplayStream->AddChannel({0, m_iClientId});
        m_iAnimChannel = g_pReplayStream->AddChannel({0, m_iClientId});
        m_iEventChannel = g_pReplayStream->AddChannel({REPLAY_CHANNEL_EVENT, m_iClientId});
    }
}

Pedestrian::~Pedestrian()
{
    // The query holds a pointer to this object for its callback, so it has to be cancelled before
    // anything is torn down.
    ReleaseOverlapQuery();
    delete m_pAnim;
    if (m_pBody)
    {
        // Taken out of the simulation before its memory goes.
        m_pBody->Deactivate();
        delete m_pBody;
    }
    delete m_pFlame;
}

TAnimSet* Pedestrian::GetAnimSet() const
{
    return m_pAnim ? m_pAnim->m_pAnimSet : nullptr;
}

bool Pedestrian::HasClip(int32_t clip) const
{
    // Only clips that the set owns itself count, so a list without its own clips is reported as
    // missing and SetState picks another reaction.
    const TAnimSet* set = GetAnimSet();
    const TAnimClipList* list = set ? set->GetClipList(clip) : nullptr;
    return list && list->m_bHasOwnClips;
}

float Pedestrian::ClipSpeed() const
{
    // The clip's cue value serves as its walking speed, which keeps the feet in step with the
    // ground covered. Without a clip the pedestrian stands still.
    const TAnimClip* clip = m_pAnim ? m_pAnim->GetAnimation() : nullptr;
    return clip ? clip->GetCue() : 0.0f;
}

// Converts level time to the pedestrians' clock, which runs at clockFactor since its last change.
// With a change at 10 and a factor of 0.5, level time 14 becomes (14 - 10) * 0.5 + 10 = 12.
float Pedestrian::PedTime(float levelTime)
{
    return (levelTime - g_PedModule.lastClockChange) * g_PedModule.clockFactor + g_PedModule.lastClockChange;
}

// ---------------------------------------------------------------------------------------------------
// Animation

void Pedestrian::PlayAnimation(int32_t clip, uint32_t flags, const Mat34* matrix)
{
    // Starts a clip by number, then calls PlayAnimationPtr with a null clip merely to write the
    // replay record, so both ways of changing a clip share one history.
    if (!m_pAnim)
        return;
    if (flags & PED_PLAY_BLEND)
        m_pAnim->BlendToAnimation(clip);
    else
        m_pAnim->SetAnimation(clip);
    if ((flags & PED_PLAY_MATRIX) && matrix)
        m_pAnim->SetBlendOffset(*matrix);
    // The flag can only switch looping off; when it is given, the controller's own setting stands.
    if (!(flags & PED_PLAY_LOOP))
        m_pAnim->m_bLooping = false;
    PlayAnimationPtr(nullptr, flags);
}

// With a clip, starts it and records the change; with null, records a change that the controller
// has already made. Clip changes that bypass this method are missing from the replay.
void Pedestrian::PlayAnimationPtr(TAnimClip* clip, uint32_t flags)
{
    if (!m_pAnim)
        return;
    if (clip)
    {
        TAnimClip* from = m_pAnim->GetAnimation();
        if (flags & PED_PLAY_BLEND)
            m_pAnim->SetBlend(from, clip, m_pAnim->GetTime());
        else
            m_pAnim->SetAnimationPtr(clip);
        if (!(flags & PED_PLAY_LOOP))
            m_pAnim->m_bLooping = false;
    }
    // The record: what the previous change was and what this one is, so that playback can go either way.
    const TAnimSet* set = GetAnimSet();
    const float now = kzGame::s_fLevelTime;
    AnimRecord r;
    // The record is filled from the history fields before they move on below; updating them first
    // would store this change as its own predecessor.
    r.previousTime = m_fLastClipTime;
    r.now = now;
    r.clipBefore = ClipIndex(set, m_pLastClip);
    r.previousClip = ClipIndex(set, m_pNewClip);
    r.newClip = ClipIndex(set, m_pAnim->GetAnimation());
    r.clipTimeAfterPrevious = m_fClipTimeAfter;
    r.flags = m_uLastPlayFlags | (RecordFlags(flags) << REC_THIS_SHIFT);
    if (g_pReplayStream && m_iAnimChannel >= 0)
        g_pReplayStream->WriteRecord(m_iAnimChannel, &r, sizeof(r));
    m_fLastClipTime = now;
    m_uLastPlayFlags = RecordFlags(flags);
    // Must come before m_pNewClip is overwritten, or the clip being replaced is lost.
    m_pLastClip = m_pNewClip;
    m_pNewClip = m_pAnim->GetAnimation();
    m_fClipTimeAfter = m_pAnim->GetTime();
    // Kept in pedestrian time, because playback works out the clip time as a difference on that
    // clock.
    m_fClipStart = PedTime(now);
}

// ---------------------------------------------------------------------------------------------------
// States

void Pedestrian::SetState(int32_t s, bool force)
{
    // Changes state in stages: the active mode may swap the request, then a row of the switch sets
    // up the clip, speed and sounds, and the shared end stores the state. Rows that return early
    // have handed over to another state, whose own call did the storing, or leave the state as it
    // was.
    m_iBodySyncPeriod = SYNC_DEFAULT;
    m_iBodySyncCounter = SYNC_FORCE;
    // These three are final: no later call leaves them, not even a forced one.
    if (m_iState == PED_STATE_GONE || m_iState == PED_STATE_SWIM || m_iState == PED_STATE_BURNING)
        return;

    // A style out of range falls back to the first row.
    const PedWalkStyle& style = g_PedWalkStyles[m_iStyle >= 0 && m_iStyle < PED_STYLE_COUNT ? m_iStyle : 0];
    const bool normal = m_iStyle == PED_STYLE_NORMAL;
    if (ped_ModeOn(PED_MODE_ALL_PANIC))
    {
        if (s == PED_STATE_FLEE || s == PED_STATE_TAUNT || s == PED_STATE_THROW || s == PED_STATE_SHOOT ||
            s == PED_STATE_BACK_TO_WALL)
            s = PED_STATE_PANIC;
        // This case has to be settled here. The panic row below would hand over to flee, which
        // this mode turns back into panic, and the two calls would never end. When the clip ends,
        // the callback asks for flee and arrives here again.
        if (s == PED_STATE_PANIC && (!HasClip(PED_ANIM_PANIC) || !normal))
        {
            PlayAnimation(PED_ANIM_PANIC, PED_PLAY_BLEND);
            m_fWalkSpeed = 0.0f;
            if (m_pAnim)
                m_pAnim->SetEndCallback(ped_OnAnimEndRun, this);
            m_iState = s;
            return;
        }
    }
    else if (ped_ModeOn(PED_MODE_NO_PANIC))
    {
        if (s == PED_STATE_PANIC || s == PED_STATE_TAUNT || s == PED_STATE_THROW || s == PED_STATE_SHOOT ||
            s == PED_STATE_BACK_TO_WALL)
            s = PED_STATE_FLEE;
    }
    // Asking for the current state again would restart its clip and timers; force is for callers
    // who want just that.
    if (s == m_iState && !force)
        return;

    // Rows that hand over to another state say so; the others take effect below.
    switch (s)
    {
    case PED_STATE_FLEE:
        // With the car beyond the behaviour's activation distance there is nothing to run from, so
        // the pedestrian idles. Both distances are squared.
        if (m_iBehaviour >= 0 && m_iBehaviour < PED_BEHAVIOUR_COUNT &&
            m_fCarDistSq > g_PedBehaviours[m_iBehaviour].activateDistSq)
        {
            SetState(PED_STATE_IDLE, force);
            return;
        }
        PlayAnimation(style.run, PED_PLAY_LOOP | PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        if (m_pType)
            RequestSound(3, m_pType->m_iKindSample);
        // While fleeing, the query's answer switches the body's collision on and off; see
        // ped_OnOverlap.
        TakeOverlapQuery();
        m_iBodySyncPeriod = SYNC_EVERY_FRAME;
        break;
    case PED_STATE_WALK:
    case PED_STATE_WALK_OFFSET:
        PlayAnimation(style.walk, PED_PLAY_LOOP | PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        break;
    case PED_STATE_STAND:
    case PED_STATE_WAIT_ROAD:
        PlayAnimation(style.stand, PED_PLAY_LOOP | PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        m_iBodySyncPeriod = SYNC_TENTH;
        break;
    case PED_STATE_PANIC:
        if (!HasClip(PED_ANIM_PANIC) || !normal)
        {
            SetState(PED_STATE_FLEE, force);
            return;
        }
        PlayAnimation(PED_ANIM_PANIC, PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        if (m_pAnim)
            m_pAnim->SetEndCallback(ped_OnAnimEndRun, this);
        if (m_pType)
            RequestSound(3, m_pType->m_iSamples[PED_SAMPLE_EXCLAIM]);
        m_iBodySyncPeriod = SYNC_EVERY_FRAME;
        break;
    case PED_STATE_TAUNT:
        if (!HasClip(PED_ANIM_TAUNT) || !normal)
        {
            SetState(PED_STATE_FLEE, force);
            return;
        }
        PlayAnimation(PED_ANIM_TAUNT, PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        if (m_pAnim)
            m_pAnim->SetEndCallback(ped_OnAnimEndRun, this);
        if (m_pType)
            RequestSound(3, m_pType->m_iKindSample);
        m_iBodySyncPeriod = SYNC_EVERY_FRAME;
        break;
    case PED_STATE_GONE:
        Kill();
        SetActive(false);
        m_bRagdoll = false;
        break;
    case PED_STATE_RAGDOLL:
        m_bRagdoll = true;
        break;
    case PED_STATE_IDLE:
        // A standard clip, where one is set, replaces the style's stand clip and leaves the idle
        // timer alone.
        if (!m_pStandardClip)
        {
            if (style.standLoops)
                PlayAnimation(style.stand, PED_PLAY_LOOP);
            else
            {
                PlayAnimation(style.stand, PED_PLAY_BLEND);
                if (m_pAnim)
                    m_pAnim->SetEndCallback(ped_OnIdleAnimEnd, this);
            }
            m_fStateTimer = IDLE_TIME;
        }
        else
            PlayAnimationPtr(m_pStandardClip, PED_PLAY_LOOP | PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        m_iBodySyncPeriod = SYNC_TENTH;
        break;
    case PED_STATE_THROW:
        ped_ChooseAttack(this);
        if (m_pType)
            RequestSound(3, m_pType->m_iKindSample);
        break;
    case PED_STATE_SHOOT:
        PlayAnimation(PED_ANIM_SHOOT, PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        if (m_fStateTime < 1.0f)
            return;
        ped_Shoot(this);
        // The shot ends as catching breath does, then idles.
        if (HasClip(PED_ANIM_TIRED) && normal)
        {
            PlayAnimation(PED_ANIM_TIRED, PED_PLAY_BLEND);
            m_fWalkSpeed = ClipSpeed();
            if (m_pAnim)
                m_pAnim->SetEndCallback(ped_OnAnimEndIdle, this);
            if (m_pType)
                RequestSound(3, m_pType->m_iSamples[PED_SAMPLE_BREATH]);
            s = PED_STATE_IDLE;
            break;
        }
        SetState(PED_STATE_IDLE, force);
        return;
    case PED_STATE_BACK_TO_WALL:
        PlayAnimation(PED_ANIM_BACK_UP_AGAINST_WALL, PED_PLAY_BLEND);
        m_fWalkSpeed = 0.0f;
        m_iBodySyncPeriod = SYNC_TENTH;
        break;
    case PED_STATE_CATCH_BREATH:
        // "Tired" is the clip played, so it is the one whose presence counts.
        if (!HasClip(PED_ANIM_TIRED) || !normal)
        {
            SetState(PED_STATE_IDLE, force);
            return;
        }
        PlayAnimation(PED_ANIM_TIRED, PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        if (m_pAnim)
            m_pAnim->SetEndCallback(ped_OnAnimEndIdle, this);
        if (m_pType)
            RequestSound(3, m_pType->m_iSamples[PED_SAMPLE_BREATH]);
        break;
    case PED_STATE_SWIM:
        PlayAnimation(PED_ANIM_SWIM, PED_PLAY_LOOP | PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        if (m_pType)
            RequestSound(3, m_pType->m_iSamples[PED_SAMPLE_DROWNING]);
        break;
    case PED_STATE_GET_UP:
        break;
    case PED_STATE_WANDER:
    {
        const Vec3& p = m_ModelFrame.pos;
        // Picks a point in a square around home, not around the current position, so that
        // wandering never drifts away. With a radius of 10, a random 0.75 gives an offset of (1.5
        // - 1) * 10 = 5.
        const Vec3 point{m_Home.x + (2.0f * Uniform() - 1.0f) * m_fWanderRadius, p.y,
                         m_Home.z + (2.0f * Uniform() - 1.0f) * m_fWanderRadius};
        const float dx = point.x - p.x;
        const float dz = point.z - p.z;
        const float distance = std::sqrt(dx * dx + dz * dz);
        // A point this close is not worth a walk: the pedestrian pauses, and the pause is stored
        // as the state.
        if (distance < 1.0f)
        {
            PlayAnimation(PED_ANIM_WAIT, PED_PLAY_LOOP | PED_PLAY_BLEND);
            m_fWalkSpeed = ClipSpeed();
            m_fStateTimer = WANDER_PAUSE_MAX * Uniform();
            s = PED_STATE_WANDER_PAUSE;
            break;
        }
        FaceGround(dx, dz);
        PlayAnimation(style.walk, PED_PLAY_LOOP | PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        // The walk ends by time, not by arrival: 6 units at speed 1.5 set the timer to 4 seconds.
        // A clip without speed gives 0 instead of a division by zero.
        m_fStateTimer = m_fWalkSpeed > 0.0f ? distance / m_fWalkSpeed : 0.0f;
        break;
    }
    case PED_STATE_WANDER_PAUSE:
        PlayAnimation(PED_ANIM_WAIT, PED_PLAY_LOOP | PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        m_iBodySyncPeriod = SYNC_TENTH;
        m_fStateTimer = WANDER_PAUSE_MAX * Uniform();
        break;
    case PED_STATE_BURNING:
        PlayAnimation(PED_ANIM_PANIC, PED_PLAY_LOOP | PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        m_fBurnTime = 0.0f;
        // A start time of zero or more is what marks the pedestrian as burning for Draw and for
        // replay.
        m_fBurnStart = kzGame::s_fLevelTime;
        RecordEvent(PED_EVENT_BURNING, 0);
        if (m_pType)
            RequestSound(3, m_pType->m_iSamples[PED_SAMPLE_EXCLAIM]);
        break;
    case PED_STATE_CHARGE:
        PlayAnimation(PED_ANIM_CHARGE, PED_PLAY_LOOP | PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        m_iBodySyncPeriod = SYNC_EVERY_FRAME;
        break;
    case PED_STATE_SMASH:
        PlayAnimation(PED_ANIM_CLOSE_RANGE_ATTACK, PED_PLAY_BLEND);
        m_fWalkSpeed = ClipSpeed();
        if (m_pAnim)
            m_pAnim->SetEndCallback(ped_OnSmashEnd, this);
        if (m_pType)
            RequestSound(3, m_pType->m_iKindSample);
        m_iBodySyncPeriod = SYNC_EVERY_FRAME;
        break;
    default:
        break;
    }

    m_fStateTime = 0.0f;
    m_iState = s;
    // Only these three states keep an overlap query. Others give it back to the small pool and
    // switch body collision off, since no callback would do so later; a body that has been hit
    // keeps its collision.
    if (s != PED_STATE_FLEE && s != PED_STATE_WALK && s != PED_STATE_SWIM)
    {
        ReleaseOverlapQuery();
        if (m_pBody && !m_pBody->m_bHitByBody)
            m_pBody->SetBodyCollision(false);
    }
}

void Pedestrian::SetLocomotionStyle(int32_t style)
{
    if (style < 0 || style >= PED_STYLE_COUNT)
        return;
    m_iStyle = style;
    // The state stays the same but its clip depends on the style, so the change is forced. In the
    // final states only the style number changes.
    SetState(m_iState, true);
}

void Pedestrian::WalkTo(const Vec3& point)
{
    // The position is set to the point at once; the walk then goes on from there along the current
    // heading.
    m_ModelFrame.pos = point;
    SetState(PED_STATE_WALK, false);
}

void Pedestrian::SetActive(bool active)
{
    // Returns when nothing changes, so the replay gets one event per real switch, which it can
    // undo by reversing.
    if ((m_bActive != 0) == active)
        return;
    m_bActive = active ? 1 : 0;
    if (active)
        m_bDead = false;
    RecordEvent(active ? PED_EVENT_ACTIVE : PED_EVENT_INACTIVE, 0);
}

// Stores the direction at unit length. A zero vector has no direction, so the old heading stays.
void Pedestrian::SetHeading(const Vec3& v)
{
    const float length = v.Length();
    if (length > 0.0f)
        m_Heading = v * (1.0f / length);
}

void Pedestrian::FaceGround(float x, float z)
{
    const Vec3& n = m_GroundNormal;
    const float y = n.y != 0.0f ? -(x * n.x + z * n.z) / n.y : 0.0f;
    SetHeading(Vec3{x, y, z});
}

void Pedestrian::FaceTarget()
{
    const Vec3 d = m_Target - m_ModelFrame.pos;
    // Standing exactly on the target leaves no direction, so a fixed one is used.
    if (d.LengthSq() > 0.0f)
        SetHeading(d);
    else
        m_Heading = Vec3{1.0f, 0.0f, 0.0f};
}

void Pedestrian::SetTarget(const Vec3& point)
{
    // The step needs the old target, so it is worked out before the new one is stored.
    m_TargetStep = point - m_Target;
    m_Target = point;
}

// Also refreshes m_fTargetDistSq. The limit is half a unit: at 0.4 the square is 0.16, which
// counts as arrived.
bool Pedestrian::AtTarget()
{
    m_fTargetDistSq = (m_Target - m_ModelFrame.pos).LengthSq();
    return m_fTargetDistSq < 0.25f;
}

void Pedestrian::Remove()
{
    // Clearing the mark makes a second call harmless to the counters: each marked pedestrian moves
    // from alive to killed once.
    if (m_bMissionMarked)
    {
        m_bMissionMarked = false;
        --g_PedModule.markedAlive;
        ++g_PedModule.markedKilled;
    }
    if (m_pRadarMarker && kzGame::s_pRadar)
        kzGame::s_pRadar->RemoveMarker(m_pRadarMarker);
    m_pRadarMarker = nullptr;
    // Parked high above the level; the object itself lives on and its destructor still has to run.
    m_ModelFrame.pos = Vec3{0.0f, 1000.0f, 0.0f};
    m_bRagdoll = false;
    if (m_pBody)
        m_pBody->Deactivate();
    SetActive(false);
}

// ---------------------------------------------------------------------------------------------------
// Movement, animation, ground and water

void Pedestrian::Move(float dt)
{
    // Turns m_Facing towards m_Heading, then steps along the facing, or straight at m_Target when
    // following it. Drift and gradual turning apply only to a visible pedestrian that is not
    // swimming; otherwise the facing jumps to the heading.
    Vec3& f = m_Facing;
    const Vec3& h = m_Heading;
    if (m_bVisible && m_iState != PED_STATE_SWIM)
    {
        m_ModelFrame.pos += m_Drift * dt;
        // Blending two nearly opposite directions and normalising gives the old one back, so the
        // pedestrian would never turn round. Instead the facing is rotated sideways by about 14
        // degrees: (1, 0, 0) becomes (0.8, 0, 0.2) before normalising.
        if (DotProduct(f, h) <= -0.95f)
            f = Vec3{0.8f * f.x - 0.2f * f.z, 0.0f, 0.8f * f.z + 0.2f * f.x};
        else
            f = Vec3{0.8f * f.x + 0.2f * h.x, h.y, 0.8f * f.z + 0.2f * h.z};
        const float length = f.Length();
        if (length > 0.0f)
            f.Scale(1.0f / length);
        else
            f = h;
    }
    else
        f = h;

    if (!m_bFollowTarget)
    {
        m_ModelFrame.pos += f * (dt * g_PedModule.walkFactor * m_fWalkSpeed);
        return;
    }
    // Following a target ignores the clip's speed and uses a fixed one.
    m_fWalkSpeed = 4.0f;
    const Vec3 d = m_Target - m_ModelFrame.pos;
    const float distSq = d.LengthSq();
    // Snapping when close stops the pedestrian jittering around the target, and keeps a zero
    // distance out of the division. With a dt of 0.04 the limit on the square is 0.16, or 0.4
    // units.
    if (distSq > 4.0f * dt)
        m_ModelFrame.pos += d * (4.0f * g_PedModule.walkFactor * dt / std::sqrt(distSq));
    else
        m_ModelFrame.pos = m_Target;
}

// Advances the clip and the timers. An unseen pedestrian keeps animating for a few seconds, then
// freezes until it is seen again; its state, burn and pose timers go on regardless.
void Pedestrian::Animate(float dt)
{
    m_fPoseAccumulator += dt;
    if (m_bVisible)
    {
        m_fUnseenTime = 0.0f;
        m_bFrozen = false;
        if (m_pAnim)
            m_pAnim->Advance(dt);
    }
    else
    {
        m_fUnseenTime += dt;
        if (m_fUnseenTime > UNSEEN_FREEZE)
            m_bFrozen = true;
        else if (m_pAnim)
            m_pAnim->Advance(dt);
    }
    m_fStateTime += dt;
    m_fBurnTime += dt;
}

void Pedestrian::CheckGround(float dt)
{
    m_fGroundAccumulator += dt;
    // Time multiplied by speed is roughly the distance walked, so the ground is probed about once
    // per unit: at speed 2, every half second. A standing pedestrian is not probed at all.
    if (!(m_fGroundAccumulator * m_fWalkSpeed > 1.0f))
        return;
    // The accumulator is left as it is here, so a pedestrian that comes into view is probed
    // without further waiting.
    if (!(m_bVisible || m_iState == PED_STATE_FLEE) || m_iState == PED_STATE_SWIM || m_iState == PED_STATE_BACK_TO_WALL)
        return;
    m_fGroundAccumulator = 0.0f;
    const Vec3& p = m_ModelFrame.pos;
    const TCollisionHit hit =
        TStaticCollision::LineTest(Vec3{p.x, p.y + GROUND_PROBE, p.z}, Vec3{p.x, p.y - GROUND_PROBE, p.z}, false,
                                   false);
    // The normal of a slope too steep to stand on is kept as well; FaceGround uses it for later
    // headings.
    if (hit.m_kind != COL_HIT_NONE)
        m_GroundNormal = hit.m_normal;
    if (hit.m_kind != COL_HIT_NONE && hit.m_normal.y > GROUND_FLAT_Y)
        m_ModelFrame.pos = hit.m_point;
    else if (m_pBody)
    {
        // Nothing to stand on: it falls.
        Ragdoll();
        m_pBody->SetInGrid(false);
        m_pBody->Wake();
    }
    RecordPose(false);
}

// Tests a point half a unit above the feet, so shallow water is waded through. A dry pipe inside a
// water volume counts as dry. Swimming is a final state, so the first hit decides.
void Pedestrian::CheckWater(const SpecialVolume* volumes)
{
    if (!volumes || m_bRagdoll)
        return;
    const Vec3 p = m_ModelFrame.pos + Vec3{0.0f, 0.5f, 0.0f};
    if (volumes->TestPoint(p, SPECVOL_WATER1) >= 0 && volumes->TestPoint(p, SPECVOL_DRYPIPE1) < 0)
        SetState(PED_STATE_SWIM, false);
}

// ---------------------------------------------------------------------------------------------------
// Drawing

void Pedestrian::PrepareDraw()
{
    // Builds the world matrix, decides visibility and evaluates the bones, all of which Draw and
    // the next movement step depend on.
    TRender* render = g_pRender;
    Mat34 world;
    if (m_bRagdoll && m_pBody)
        m_pBody->m_renderModelPose.GetMatrix(&world);
    else
    {
        const Vec3& f = m_Facing;
        const float lengthSq = f.x * f.x + f.z * f.z;
        // A facing without a horizontal part leaves the last rotation in place.
        const float k = lengthSq > 0.0f ? 1.0f / std::sqrt(lengthSq) : 0.0f;
        if (k > 0.0f)
        {
            // The rows are side, up and forward, built from the horizontal facing alone, so the
            // figure stays upright on slopes. Facing (0, 0, 1) gives the identity.
            m_ModelFrame.rot.SetRow(0, Vec3{f.z * k, 0.0f, -f.x * k});
            m_ModelFrame.rot.SetRow(1, Vec3{0.0f, 1.0f, 0.0f});
            m_ModelFrame.rot.SetRow(2, Vec3{f.x * k, 0.0f, f.z * k});
        }
        world = m_ModelFrame;
    }
    if (!render)
    {
        m_bVisible = false;
        return;
    }
    // Set before the visibility question, because IsVisible is given no position of its own.
    render->SetWorldMatrix(world);
    m_bVisible = m_pAnim && m_pAnim->m_pModel && m_pAnim->m_pModel->IsVisible();
    if (!m_bVisible)
        return;
    m_pAnim->Evaluate();
    if (g_PedModule.scaled)
    {
        Mat44 scale;
        mat44_Scale(&scale, g_PedModule.scale.x, g_PedModule.scale.y, g_PedModule.scale.z);
        const int32_t bones = m_pAnim->m_pAnimSet ? m_pAnim->m_pAnimSet->GetBoneCount() : 0;
        Mat44* matrices = m_pAnim->GetMatrices();
        // The scale is multiplied into the matrices in place, so this belongs after Evaluate and
        // must run once per pose.
        for (int32_t b = 0; b < bones; ++b)
            matrices[b].Multiply(&matrices[b], scale);
    }
}

// Draws the prop, the remaining body parts and, while burning, flames and smoke. It uses the bone
// matrices left by PrepareDraw and does not check visibility itself.
void Pedestrian::Draw()
{
    TRender* render = g_pRender;
    if (!render || !m_pAnim || !m_pType)
        return;
    int32_t level = 0;
    // Detail level by squared distance: beyond 30 units the coarsest, beyond 10 the middle one,
    // nearer the finest.
    if (m_fEyeDistSq > 900.0f)
    {
        level = 2;
        render->AddStateBits(4);
    }
    else
    {
        render->RemoveStateBits(4);
        level = m_fEyeDistSq > 100.0f ? 1 : 0;
    }

    // Burning: the tint goes from white to black in the first second.
    const bool burning = m_fBurnStart >= 0.0f && m_fBurnTime < BURN_DRAW_SECONDS;
    if (burning && m_fBurnTime < 1.0f)
    {
        // Half a second into the fire this gives 127 for each colour channel. After the first
        // second the tint is no longer written, so the darkened colour stays.
        const uint32_t c = uint32_t(std::clamp(255.0f - 255.0f * m_fBurnTime, 0.0f, 255.0f));
        m_uTint = (m_uTint & TINT_ALPHA_MASK) | (c << 16) | (c << 8) | c;
    }
    const uint32_t tint = m_uTint;
    const PedType& type = *m_pType;
    if (m_iProp >= 0)
    {
        if (m_iBehaviour == PED_BEHAVIOUR_FLAG_WAVER)
        {
            render->SetTexture(type.m_pFlagTexture);
            render->AddStateBits(4);
            m_pAnim->DrawExtra(tint);
            render->RemoveStateBits(4);
        }
        else
        {
            render->SetTexture(type.m_pBatTexture);
            m_pAnim->DrawExtra(tint);
        }
    }
    PedDrawnPart parts[PED_PART_COUNT];
    const int32_t n = ped_DrawnParts(*this, parts);
    for (int32_t i = 0; i < n; ++i)
    {
        render->SetTexture(parts[i].texture);
        m_pAnim->DrawPart(level, parts[i].part, parts[i].stump, tint);
    }

    if (!burning)
        return;
    // Full size for four seconds, then shrinking to nothing at five, when the drawing of the fire
    // ends: at 4.5 seconds the size is 1.
    const float size = m_fBurnTime < 4.0f ? 2.0f : 2.0f - 2.0f * (m_fBurnTime - 4.0f);
    // Created the first time this pedestrian is drawn burning and kept until the destructor; one
    // record serves the body and the limbs.
    if (!m_pFlame)
        m_pFlame = new FlameRecord{};
    const Vec3& p = m_ModelFrame.pos;
    const auto flame = [&](const Vec3& at, float s) {
        m_pFlame->m_Position = at;
        m_pFlame->m_Size = s;
        if (g_pFlameEmitter)
            g_pFlameEmitter->DrawFlame(m_pFlame);
    };
    flame(p, size);
    if (g_pSmokeEmitter2)
    {
        const Vec3 at{p.x + (Uniform() - 0.5f), p.y + 0.5f, p.z + (Uniform() - 0.5f)};
        const Vec3 rise{0.0f, 4.0f, 0.0f};
        g_pSmokeEmitter2->Spawn(&at, &rise, size * 0.25f, 0xFF1F1F1Fu);
    }
    // The limbs burn too: the arms' hands and the legs' feet, where the pose has them.
    const Mat44* bones = m_pAnim->GetMatrices();
    const int32_t boneCount = m_pAnim->m_pAnimSet ? m_pAnim->m_pAnimSet->GetBoneCount() : 0;
    static const int32_t limbParts[4] = {PED_PART_LEFT_ARM_LOWER, PED_PART_RIGHT_ARM_LOWER, PED_PART_LEFT_LEG_LOWER,
                                         PED_PART_RIGHT_LEG_LOWER};
    for (int32_t i = 0; i < 4; ++i)
    {
        // A pose with fewer bones simply burns at fewer places.
        if (!bones || limbParts[i] >= boneCount)
            continue;
        const Mat44& b = bones[limbParts[i]];
        // Elements 12 to 14 are the translation of the bone matrix, in model space, so the point
        // still has to go through the model frame.
        Vec3 at{b.m[12], b.m[13], b.m[14]};
        m_ModelFrame.TransformPoint(&at, at);
        // The first two entries are the arms: at size 2 a hand burns at 1.5 and a foot at 0.9.
        flame(at, size * (i < 2 ? 0.75f : 0.45f));
    }
}

// ---------------------------------------------------------------------------------------------------
// Sounds

void Pedestrian::RequestSound(int32_t slot, int32_t sample)
{
    // Slots are numbered from 1 here and stored from 0. The request only waits for UpdateSounds,
    // so a second one in the same slot before then replaces the first. A negative sample means
    // there is none and is dropped.
    if (slot < 1 || slot > PED_SOUND_SLOTS || sample < 0)
        return;
    m_Sounds[slot - 1].request = sample;
}

// Starts the sounds requested since the last call and moves those already started along with the
// pedestrian.
void Pedestrian::UpdateSounds()
{
    const Vec3& p = m_ModelFrame.pos;
    const float position[3] = {p.x, p.y, p.z};
    const TRigidBody* carBody = kzGame::s_pLocalCar ? kzGame::s_pLocalCar->m_Car.m_pBody : nullptr;
    const bool byCar = m_pBody && carBody && m_pBody->m_pLastHitBy == carBody;
    for (int32_t i = 0; i < PED_SOUND_SLOTS; ++i)
    {
        PedSoundSlot& slot = m_Sounds[i];
        if (slot.request >= 0)
        {
            // The last slot is the voice: it gets the module's pitch offset and is never marked as
            // caused by the local car.
            const bool voice = i == PED_SOUND_SLOTS - 1;
            const uint32_t message = voice || !byCar ? SOUND_START : SOUND_START_BY_CAR;
            const float pitch = voice ? g_PedModule.pitchOffset : 0.0f;
            slot.instance = SendSoundMsg3D(slot.request, 1.0f, message, position, nullptr, pitch, slot.instance);
            slot.sample = slot.request;
            // Cleared once sent, or the sound would start again on each call.
            slot.request = -1;
        }
        else if (slot.instance >= 0)
            SendSoundMsg3D(slot.sample, 1.0f, SOUND_MOVE, position, nullptr, 0.0f, slot.instance);
    }
}

// ---------------------------------------------------------------------------------------------------
// Overlap queries

void Pedestrian::TakeOverlapQuery()
{
    // A pedestrian holds at most one query, so asking again keeps the old one instead of draining
    // the pool.
    if (m_pQuery)
        return;
    m_pQuery = ped_TakeQuery();
    if (!m_pQuery)
        return;
    m_pQuery->m_box.centre = m_ModelFrame.pos;
    // Half extents: the box is four units on a side, centred on the position at the time of the
    // call.
    m_pQuery->m_box.half = Vec3{2.0f, 2.0f, 2.0f};
    m_pQuery->m_group = int32_t(ped_GroupId());
    m_pQuery->m_pIgnore = nullptr;
    m_pQuery->m_pfnCallback = ped_OnOverlap;
    m_pQuery->m_pUserData = this;
    // Queued last, when the box, callback and owner are filled in.
    m_pQuery->Queue();
}

void Pedestrian::ReleaseOverlapQuery()
{
    if (!m_pQuery)
        return;
    ped_ReturnQuery(m_pQuery);
    // Clearing the pointer keeps the same query from going back to the pool twice.
    m_pQuery = nullptr;
}

void ped_OnOverlap(void* pedestrian, bool overlapped)
{
    auto* ped = static_cast<Pedestrian*>(pedestrian);
    // A body resting frozen in the grid is met by the movers that test against the grid; made a
    // tester itself while it is not simulated, it takes the ground from under the car beside it.
    // So only a simulated body follows the answer.
    if (ped && ped->m_pBody && !ped->m_pBody->m_bHitByBody && ped->m_pBody->IsSimulated())
        ped->m_pBody->SetBodyCollision(overlapped);
}

// ---------------------------------------------------------------------------------------------------
// Callbacks and behaviour actions

void ped_OnAnimEndRun(void* pedestrian)
{
    // Goes through SetState, so flee may still become idle when the car is far away, or panic
    // under the mode that forces it.
    static_cast<Pedestrian*>(pedestrian)->SetState(PED_STATE_FLEE, false);
}

void ped_OnAnimEndIdle(void* pedestrian)
{
    static_cast<Pedestrian*>(pedestrian)->SetState(PED_STATE_IDLE, false);
}

void ped_OnIdleAnimEnd(void* pedestrian)
{
    static_cast<Pedestrian*>(pedestrian)->PlayAnimation(PED_ANIM_DEFAULT, PED_PLAY_LOOP | PED_PLAY_BLEND);
}

// Splits one random number into three bands. With a panic probability of 0.2 and a taunt
// probability of 0.3, 0.1 panics, 0.4 taunts and 0.7 flees. If the two add up to 1 or more, flee
// is never chosen.
void ped_ActivateReact(Pedestrian* ped)
{
    const float r = Uniform();
    if (r < ped->m_fPanicProbability)
        ped->SetState(PED_STATE_PANIC, false);
    else if (r < ped->m_fPanicProbability + ped->m_fTauntProbability)
        ped->SetState(PED_STATE_TAUNT, false);
    else
        ped->SetState(PED_STATE_FLEE, false);
}

void ped_ActivatePathFollower(Pedestrian* ped)
{
    const TRigidBody* car = ped->m_pCar ? ped->m_pCar->m_Car.m_pBody : nullptr;
    // The calm answer needs a walker on the path network and a car more than 5 units away moving
    // slower than about 1.7; anything else gets the random reaction.
    if (car && ped->m_iState == PED_STATE_WALK && ped->m_pNavNode && ped->m_fCarDistSq > 25.0f &&
        car->m_velocity.LengthSq() < 3.0f)
    {
        // A car that has passed or stands still: walk on, or back the way it came when the car is ahead.
        ped->m_bActivated = false;
        // The vector runs from the car to the pedestrian, so a negative product means the car lies
        // ahead: with the car 6 units in front, the result is -6 and the walker turns back.
        if (DotProduct(ped->m_ModelFrame.pos - car->m_pose.pos, ped->m_Heading) < -0.1f)
            PedNavNode::TurnBack(ped);
        return;
    }
    ped_ActivateReact(ped);
}

void ped_Deactivate(Pedestrian* ped)
{
    if (ped->m_iState == PED_STATE_BACK_TO_WALL)
    {
        // The walk away from the wall needs its target before the state changes.
        ped->SetTarget(ped->m_Target + ped->m_TargetOffset);
        ped->SetState(PED_STATE_WALK_OFFSET, false);
    }
    else if (ped->m_iState == PED_STATE_FLEE)
        ped->SetState(PED_STATE_CATCH_BREATH, false);
    else
        ped->SetState(PED_STATE_IDLE, false);
}

// ---------------------------------------------------------------------------------------------------
// Replay

void Pedestrian::RecordEvent(uint16_t kind, uint16_t value)
{
    // An event is four bytes: kind, then value. Playback checks for that length before reading.
    if (!g_pReplayStream || m_iEventChannel < 0)
        return;
    uint8_t record[4];
    PutU16(record, kind);
    PutU16(record + 2, value);
    g_pReplayStream->WriteRecord(m_iEventChannel, record, sizeof(record));
}

void Pedestrian::RecordPose(bool force)
{
    // force skips the waiting time but still restarts it, so the next regular pose comes a full
    // interval later.
    if (!(m_fPoseAccumulator > POSE_INTERVAL) && !force)
        return;
    m_fPoseAccumulator = 0.0f;
    if (!g_pReplayStream || m_iPoseChannel < 0)
        return;
    Pose pose;
    if (m_bRagdoll && m_pBody)
        pose = m_pBody->m_pose;
    else
    {
        quat_SetFromMat33(&pose.q, m_ModelFrame.rot);
        // A body's pose sits at its centre of mass, so the model position is shifted to match what
        // the ragdoll branch stores.
        pose.pos = m_ModelFrame.pos + (m_pBody ? m_pBody->m_centreOfMass : Vec3{0.0f, 0.0f, 0.0f});
    }
    const PoseRecord r{{pose.q.x, pose.q.y, pose.q.z, pose.q.w}, {pose.pos.x, pose.pos.y, pose.pos.z}};
    g_pReplayStream->WriteRecord(m_iPoseChannel, &r, sizeof(r));
}

// Saves the live state on entering playback and restores it on leaving. The old mode is read from
// the stream, so this has to be called before the stream switches over.
void Pedestrian::OnReplayModeChanged(int32_t newMode)
{
    if (!g_pReplayStream || !m_pBody)
        return;
    const int32_t oldMode = g_pReplayStream->GetMode();
    if (newMode == REPLAY_MODE_PLAYBACK && oldMode != REPLAY_MODE_PLAYBACK)
    {
        m_bSavedRagdoll = m_bRagdoll;
        if (!m_bRagdoll)
        {
            Pose pose;
            quat_SetFromMat33(&pose.q, m_ModelFrame.rot);
            pose.pos = m_ModelFrame.pos + m_pBody->m_centreOfMass;
            // A walking pedestrian's body is moved to where the model stands, so that the pose
            // saved next describes the real position.
            m_pBody->SetPose(pose);
        }
        m_SavedPose = m_pBody->m_pose;
        if (m_pAnim)
        {
            m_pSavedClip = m_pAnim->GetAnimation();
            m_fSavedClipTime = m_pAnim->GetTime();
            m_bSavedLooping = m_pAnim->IsLooping();
        }
        // A clip record left over from an earlier playback must not be applied in this one.
        m_bAnimPending = false;
        // The recorded poses drive the drawing.
        m_bRagdoll = true;
    }
    else if (newMode != REPLAY_MODE_PLAYBACK && oldMode == REPLAY_MODE_PLAYBACK)
    {
        // Restored first, since it decides below whether the model frame has to be rebuilt from
        // the saved pose.
        m_bRagdoll = m_bSavedRagdoll;
        m_pBody->SetPose(m_SavedPose);
        // The render poses still hold the last replayed position and would be drawn from there.
        m_pBody->m_renderPose = m_SavedPose;
        m_pBody->m_renderModelPose = m_pBody->m_modelPose;
        if (!m_bRagdoll)
        {
            Mat33 rot;
            m_SavedPose.q.GetMatrix(&rot);
            m_ModelFrame.rot = rot;
            // Undoes the shift to the centre of mass made on entering.
            m_ModelFrame.pos = m_SavedPose.pos - m_pBody->m_centreOfMass;
        }
        if (m_pAnim && m_pSavedClip)
        {
            m_pAnim->SetAnimationPtr(m_pSavedClip);
            m_pAnim->m_fTime = m_fSavedClipTime;
            m_pAnim->m_bLooping = m_bSavedLooping;
        }
        // A pedestrian with a burn start gets the black colour back whatever playback did to the
        // tint; the alpha is kept.
        if (m_fBurnStart >= 0.0f)
            m_uTint = (m_uTint & TINT_ALPHA_MASK) | (BURNT_TINT & ~TINT_ALPHA_MASK);
    }
}

// Applies one channel's record for the given replay time. Events change single fields, poses are
// interpolated, and clip records wait until the replay clock has passed them. The pose and
// animation branches also work without a payload, to move on between records.
void Pedestrian::ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                                  const void* payload)
{
    if (!g_pReplayStream)
        return;
    const bool forward = g_pReplayStream->GetDirection() >= 0;
    if (channelId == m_iEventChannel)
    {
        if (!payload || length < 4)
            return;
        const auto* bytes = static_cast<const uint8_t*>(payload);
        const uint16_t kind = GetU16(bytes);
        const int32_t value = GetU16(bytes + 2);
        // Level events hold a change, not a total, so playing backwards subtracts it: a value of 3
        // takes 10 to 13 forwards and 13 back to 10.
        const int32_t sign = forward ? 1 : -1;
        const auto level = [&](uint8_t& byte) { byte = uint8_t(std::clamp(int32_t(byte) + sign * value, 0, 255)); };
        if (kind == PED_EVENT_ACTIVE || kind == PED_EVENT_INACTIVE)
        {
            // Backwards, each event means its opposite: undoing a deactivation makes the
            // pedestrian active. The field is written directly because SetActive would record a
            // new event.
            const bool active = (kind == PED_EVENT_ACTIVE) == forward;
            m_bActive = active ? 1 : 0;
        }
        else if (kind == PED_EVENT_BURNING)
        {
            if (forward)
            {
                m_fBurnStart = blockTime;
                m_fBurnTime = replayTime - blockTime;
            }
            else
            {
                // Going back past the moment of ignition restores an unburnt tint, and the
                // negative start time stops Draw from showing flames.
                m_uTint = 0xFFAAAAAAu;
                m_fBurnTime = -1.0f;
                m_fBurnStart = -1.0f;
            }
        }
        else if (kind == PED_EVENT_BODY_LEVEL)
            level(m_BodyLevel);
        else if (kind == PED_EVENT_HEAD_LEVEL)
            level(m_HeadLevel);
        else if (kind >= PED_EVENT_LIMB_LEVEL && kind < int32_t(PED_EVENT_LIMB_LEVEL) + PED_LIMB_COUNT)
            level(m_LimbLevel[kind - PED_EVENT_LIMB_LEVEL]);
        return;
    }

    if (channelId == m_iPoseChannel)
    {
        if (!m_pBody)
            return;
        // The records on either side of the played time, interpolated.
        float beforeTime = 0.0f;
        float afterTime = 0.0f;
        const void* before = nullptr;
        const void* after = nullptr;
        if (payload && length >= sizeof(PoseRecord))
        {
            // A delivered record is the earlier neighbour; without one, the stream is searched
            // backwards over a limited span.
            before = payload;
            beforeTime = blockTime;
        }
        else
        {
            const TReplayBlock* it = nullptr;
            g_pReplayStream->FindRecord(-1, m_iPoseChannel, beforeTime, before, POSE_SEARCH_SPAN, it);
        }
        const TReplayBlock* it = nullptr;
        g_pReplayStream->FindRecord(1, m_iPoseChannel, afterTime, after, POSE_SEARCH_SPAN, it);
        if (!before && !after)
            return;
        const auto read = [](const void* p) {
            PoseRecord r;
            std::memcpy(&r, p, sizeof(r));
            Pose pose;
            pose.q.Set(r.q[0], r.q[1], r.q[2], r.q[3]);
            pose.pos = Vec3{r.p[0], r.p[1], r.p[2]};
            return pose;
        };
        // With a neighbour on only one side, its pose is used unchanged.
        Pose pose = read(before ? before : after);
        if (before && after && afterTime > beforeTime)
        {
            // Records at 2.0 and 2.25 played at 2.1 give 0.4. The clamp holds the nearer record's
            // pose when the replay time lies outside the pair.
            const float t = std::clamp((replayTime - beforeTime) / (afterTime - beforeTime), 0.0f, 1.0f);
            pose_Lerp(pose, read(after), &pose, t);
        }
        // A broken position is ignored, leaving the last good pose in place.
        if (!Finite(pose.pos))
            return;
        m_pBody->m_renderPose = pose;
        Vec3 offset;
        // The recorded point is the centre of mass; subtracting its rotated offset gives the
        // model's origin.
        pose.Rotate(&offset, m_pBody->m_centreOfMass);
        m_pBody->m_renderModelPose.q = pose.q;
        m_pBody->m_renderModelPose.pos = pose.pos - offset;
        // Sounds and flames take their place from the model frame, so it follows the replayed
        // body.
        m_ModelFrame.pos = m_pBody->m_renderModelPose.pos;
        if (g_pRender)
            m_fEyeDistSq = g_pRender->DistanceSqToEye(pose.pos);
        return;
    }

    if (channelId == m_iAnimChannel)
    {
        if (payload && length >= sizeof(AnimRecord))
        {
            // Kept by value until its moment comes, as the payload is only at hand in the call
            // that delivers it.
            std::memcpy(m_PendingAnim, payload, sizeof(AnimRecord));
            m_bAnimPending = true;
        }
        if (!m_pAnim)
            return;
        TAnimSet* set = GetAnimSet();
        if (m_bAnimPending)
        {
            AnimRecord r;
            std::memcpy(&r, m_PendingAnim, sizeof(r));
            const uint32_t thisFlags = r.flags >> REC_THIS_SHIFT;
            const uint32_t previousFlags = r.flags & 0xFFFFu;
            // Forwards, the change takes effect once the clock has passed it and starts the new
            // clip.
            if (forward && replayTime > r.now)
            {
                TAnimClip* clip = ClipAt(set, r.newClip);
                // The record holds no blend matrix, so a change that used one is shown as a plain
                // cut.
                if (!(thisFlags & REC_BLEND) || (thisFlags & REC_MATRIX))
                    m_pAnim->SetAnimationPtr(clip);
                else
                    m_pAnim->SetBlend(ClipAt(set, r.previousClip), clip, r.now - r.previousTime);
                m_pAnim->m_bLooping = (thisFlags & REC_LOOP) != 0;
                m_fClipStart = PedTime(r.now);
                m_bAnimPending = false;
            }
            else if (!forward && replayTime < r.now)
            {
                TAnimClip* clip = ClipAt(set, r.previousClip);
                if (!(previousFlags & REC_BLEND) || (previousFlags & REC_MATRIX))
                    m_pAnim->SetAnimationPtr(clip);
                else
                    m_pAnim->SetBlend(ClipAt(set, r.clipBefore), clip, r.clipTimeAfterPrevious);
                m_pAnim->m_bLooping = (previousFlags & REC_LOOP) != 0;
                m_fClipStart = PedTime(r.previousTime);
                m_bAnimPending = false;
            }
        }
        // The clip time is computed afresh from the replay clock instead of being advanced, so it
        // works in both directions and after jumps.
        m_pAnim->SetTime(PedTime(replayTime) - m_fClipStart);
        if (m_fBurnStart >= 0.0f)
            m_fBurnTime = std::max(0.0f, replayTime - m_fBurnStart);
    }
}
