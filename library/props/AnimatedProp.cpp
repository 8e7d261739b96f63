/*
 * Moves a rigid prop through a looping list of timed keys, each with a translation and a turn
 * about an axis, and plays sounds as keys are reached. The constructor reads the description and
 * stores with each key the pose accumulated before it. Update advances the time within the current
 * key, changes key when it runs out and derives pose and velocities; Interpolate then blends the
 * last two poses into the one Draw uses. Start and Stop write replay records, and ApplyReplayEvent
 * drives the same Update forwards or backwards from them. Poses turn about a pivot, so conversions
 * between world and prop frame subtract it first and add it back.
 */
#include "library/props/AnimatedProp.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "library/collision/TCollisionMesh.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
// This is 1 / 180 and gives radians when multiplied by kPi as well: 90 x kPi x 0.0055555557 is
// about 1.5708.
constexpr float kDegreesToRadians = 0.0055555557f;
constexpr float kShortestKey = 0.001f;

// The global list of props that the dynamics carries bodies on. Not owning.
TPtrList& MovingList()
{
    // Built on first use, so it exists whenever the first prop registers, whatever the order of
    // static initialisation.
    static TPtrList s_List;
    return s_List;
}

Pose IdentityPose()
{
    return Pose{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
}

// The eased (or, for a single key, linear) progress through a key at time s.
float KeyProgress(float s, float duration, bool eased)
{
    const float u = s / duration;
    // The two forms run in opposite directions: the eased one falls from 1 at the key's start to 0
    // at its end, the linear one rises from 0 to 1. With a duration of 2 and s = 0.5, u is 0.25
    // and the eased value is (0.7071 + 1) / 2 = 0.854.
    return eased ? (std::cos(u * kPi) + 1.0f) * 0.5f : u;
}

void PutFloat(uint8_t* at, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    // Bytes go out lowest first whatever the machine's order, and GetFloat reassembles them the
    // same way; 1.0f becomes 00 00 80 3F.
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(u >> (8 * i));
}

float GetFloat(const uint8_t* at)
{
    const uint32_t u = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
}  // namespace

bool prop_WordIs(const TLex& lex, const char* word)
{
    // A quoted string is not a word, so it does not match even with equal text. The token is not
    // consumed; callers step past it themselves.
    if (lex.TokenType() != TLEX_WORD)
        return false;
    const char* t = lex.Token();
    for (; *t && *word; ++t, ++word)
        if (std::tolower(static_cast<unsigned char>(*t)) != std::tolower(static_cast<unsigned char>(*word)))
            return false;
    // Both must end together, which keeps CMD_SET_AMB from matching CMD_SET_AMB_STATIC.
    return *t == 0 && *word == 0;
}

// --- construction ----------------------------------------------------------------------------------

AnimatedProp::AnimatedProp(const char* name, SplineTag) : m_Name(name ? name : "")
{
    m_Pose = m_PrevPose = m_RenderPose = IdentityPose();
}

AnimatedProp::AnimatedProp(const char* name) : AnimatedProp(name, SplineTag{})
{
    const TBuffer text = GetDescription();
    TLex lex(text);
    LoadModelAndCollision(lex);
    // The sound is optional: a quoted string at this point is the sound, anything else is read as
    // the key count.
    if (lex.TokenType() == TLEX_STRING)
        SetSound(lex.GetString());

    const int32_t count = lex.GetInt();
    // Eight reals a key, each at least a digit, a point and a blank: a larger count cannot be in the
    // text, and is refused before anything is allocated for it.
    if (count <= 0)
        Refuse("it has no keys");
    // With 160 bytes left, at most 160 / 16 + 1 = 11 keys are accepted.
    if (int64_t(count) > lex.BytesLeft() / 16 + 1)
        Refuse("its key count is larger than the text can hold");
    Mat34 root;
    // Key axes are written relative to the model's root node, so each is turned by this node's
    // rotation before it is stored.
    m_pModel->GetNodeMatrix(&root, 0);
    Pose running = IdentityPose();
    m_Keys.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        AnimatedPropKey key{};
        // Each key begins where the ones before it have led, and key 0 begins at the identity, the
        // pose ResetMotion sets.
        key.startPose = running;
        float v[8];
        for (float& f : v)
        {
            f = float(lex.GetFloat());
            if (!std::isfinite(f))
                Refuse("a key holds a number too large for a float");
        }
        // A duration of 0 or less divides by zero in the key velocities and never lets the stepping
        // leave the key; one far below a step makes velocities no float holds.
        if (!(v[0] >= kShortestKey))
            Refuse("a key's duration is not a positive number of seconds (at least 0.001)");
        key.duration = v[0];
        key.translation = Vec3{v[1], v[2], v[3]};
        Vec3 axis{v[4], v[5], v[6]};
        axis.Rotate(&key.axis, root.rot);
        key.angle = v[7] * kPi * kDegreesToRadians;
        // RotateAxis divides by the axis length, so a zero axis, as in a key without a turn, must
        // be left out. Axes are expected to have unit length: this turns by the angle alone, while
        // Update turns by the axis length times the angle.
        if (key.axis.LengthSq() > 0.1f)
            running.q.RotateAxis(key.axis, key.angle);
        running.pos += key.translation;
        const Vec3 linear = key.translation * (1.0f / key.duration);
        const Vec3 angular = key.axis * (key.angle / key.duration);
        // Finite inputs can still overflow once divided by a short duration or summed over many
        // keys, so the derived values are tested too. LengthSq makes this stricter, since the
        // squares must also fit in a float.
        if (!std::isfinite(linear.LengthSq()) || !std::isfinite(angular.LengthSq()) ||
            !std::isfinite(running.pos.LengthSq()))
            Refuse("a key's motion is too large for a float");
        m_Keys.push_back(key);
    }
    // Has to follow the key loop, because it takes its starting velocities from key 0.
    ResetMotion();
    AddReplayChannel();
}

AnimatedProp::~AnimatedProp()
{
    // The moving list does not own its props and would otherwise keep a dangling pointer.
    Unregister();
}

TBuffer AnimatedProp::GetDescription() const
{
    TBuffer text;
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(m_Name.c_str(), text))
        dbg_ThrowError("Unable to retrieve asset: %s", m_Name.c_str());
    return text;
}

void AnimatedProp::Refuse(const char* why) const
{
    // Callers rely on this not returning; the constructor, for example, divides by a duration
    // right after refusing bad ones.
    dbg_ThrowError("The prop description \"%s\" cannot be used: %s.", m_Name.c_str(), why);
}

void AnimatedProp::LoadModelAndCollision(TLex& lex)
{
    const TString model = lex.GetString();
    const TString collision = lex.GetString();
    TBuffer bytes;
    // The asset manager is used without a null test: the constructor calls GetDescription first,
    // and that has already raised an error if there is none.
    if (!g_pAssetMgr->TryGet(model.c_str(), bytes))
        dbg_ThrowError("Unable to retrieve asset: %s", model.c_str());
    m_pModel = std::make_unique<THierarchy>(bytes);
    // The pivot is node 0's position: a model without nodes has none.
    if (m_pModel->m_iNodeCount < 1)
        Refuse("its model has no nodes");
    m_pCollision = std::make_unique<TCollisionMesh>(collision.c_str());
}

void AnimatedProp::SetSound(const TString& sound)
{
    // An empty name keeps whatever ambient sample is set.
    if (sound.Length() == 0)
        return;
    // The name itself decides how it is read: one containing ".txt" names a sound description, any
    // other names the ambient sample directly. A description that cannot be found is passed over
    // without an error.
    if (std::strstr(sound.c_str(), ".txt"))
    {
        TBuffer text;
        if (g_pAssetMgr->TryGet(sound.c_str(), text))
            ReadSoundDescription(sound.c_str(), text);
        return;
    }
    m_iAmbientSample = Sound_FindSample(sound.c_str());
}

void AnimatedProp::ReadSoundDescription(const char* name, const TBuffer& text)
{
    const auto refuse = [&](const char* why) {
        dbg_ThrowError("The prop sound description \"%s\" cannot be used: %s.", name, why);
    };
    TLex lex(text);
    while (lex.TokenType() != TLEX_END)
    {
        if (prop_WordIs(lex, "AMBIENT_SFX"))
        {
            // Steps past the keyword, so that the sample name is the current token when GetString
            // reads it. The same step precedes the arguments of the other keywords.
            lex.NextToken();
            m_iAmbientSample = Sound_FindSample(lex.GetString().c_str());
            continue;
        }
        if (!prop_WordIs(lex, "SFX_ON_MOVEMENT"))
        {
            // Unknown tokens are skipped one at a time, so the keywords may stand anywhere in the
            // text.
            lex.NextToken();
            continue;
        }
        lex.NextToken();
        const int32_t n = lex.GetInt();
        // Each entry is at least a one-letter word and a blank.
        if (n < 0 || int64_t(n) > lex.BytesLeft() / 2 + 1)
            refuse("its SFX_ON_MOVEMENT count is out of range");
        // Entry i belongs to motion key i, but the two counts are not compared: OnKeyReached
        // ignores keys past the end of this list, and surplus entries go unused. A second
        // SFX_ON_MOVEMENT replaces the first.
        m_iSoundKeyCount = n;
        m_KeyParam.assign(size_t(n), -1);
        m_KeySample.assign(size_t(n), -1);
        m_KeyVoice.assign(size_t(n), -1);
        m_KeyCommand.assign(size_t(n), PROP_SOUND_NOTHING);
        for (int32_t i = 0; i < n; ++i)
        {
            if (lex.TokenType() == TLEX_STRING)
            {
                m_KeyCommand[size_t(i)] = PROP_SOUND_PLAY;
                m_KeySample[size_t(i)] = Sound_FindSample(lex.GetString().c_str());
            }
            else if (prop_WordIs(lex, "CMD_STOP_SFX"))
            {
                lex.NextToken();
                const int32_t j = lex.GetInt();
                // The target is an entry of this same list and may come later in it, so it is
                // checked against n rather than i.
                if (j < 0 || j >= n)
                    refuse("a CMD_STOP_SFX names a key outside its list");
                m_KeyCommand[size_t(i)] = PROP_SOUND_STOP;
                m_KeyParam[size_t(i)] = j;
            }
            else if (prop_WordIs(lex, "CMD_SET_AMB"))
            {
                lex.NextToken();
                m_KeyCommand[size_t(i)] = PROP_SOUND_SET_AMBIENT;
                m_KeyParam[size_t(i)] = Sound_FindSample(lex.GetString().c_str());
            }
            else if (prop_WordIs(lex, "CMD_SET_AMB_STATIC"))
            {
                lex.NextToken();
                m_KeyCommand[size_t(i)] = PROP_SOUND_SET_AMBIENT_STATIC;
                // Two names follow in a fixed order: first the new ambient sample, then the sample
                // to play once the key is reached.
                m_KeyParam[size_t(i)] = Sound_FindSample(lex.GetString().c_str());
                m_KeySample[size_t(i)] = Sound_FindSample(lex.GetString().c_str());
            }
            else
            {
                // Any other word (or token) is an entry that does nothing.
                if (lex.TokenType() == TLEX_END)
                    refuse("it ends inside its SFX_ON_MOVEMENT list");
                lex.NextToken();
            }
        }
    }
}

void AnimatedProp::ResetMotion()
{
    m_Pose = m_PrevPose = m_RenderPose = IdentityPose();
    m_LinearVelocity = m_AngularVelocity = Vec3{0.0f, 0.0f, 0.0f};
    m_iCurKey = 0;
    m_fSegTime = 0.0f;
    // Reads the key and the stopped flag, so it comes after the key is reset. The stopped flag and
    // the stop key are left as they are.
    SetKeyVelocities();
}

void AnimatedProp::AddReplayChannel()
{
    // Without a stream or a client id no channel is added; WriteReplayRecord writes nothing while
    // the channel id is negative.
    if (g_pReplayStream && m_iClientId >= 0)
        m_iChannelId = g_pReplayStream->AddChannel(TReplayChannelDesc{0, m_iClientId});
}

void AnimatedProp::SetKeyVelocities()
{
    if (m_bStopped || m_Keys.empty())
    {
        m_LinearVelocity = m_AngularVelocity = Vec3{0.0f, 0.0f, 0.0f};
        return;
    }
    const AnimatedPropKey& k = m_Keys[size_t(m_iCurKey)];
    // These are averages over the whole key, used until Update measures the motion of a step: a
    // translation of 4 in 2 seconds gives 2 per second.
    m_LinearVelocity = k.translation * (1.0f / k.duration);
    m_AngularVelocity = k.axis * (k.angle / k.duration);
}

void AnimatedProp::AddAttachment(std::unique_ptr<PropAttachment> attachment)
{
    m_Attachments.push_back(std::move(attachment));
}

// --- replay ----------------------------------------------------------------------------------------

bool AnimatedProp::IsRecording() const
{
    return g_pReplayStream && g_pReplayStream->GetMode() == REPLAY_MODE_RECORD;
}

bool AnimatedProp::IsPlayingBack() const
{
    return g_pReplayStream && g_pReplayStream->GetMode() == REPLAY_MODE_PLAYBACK;
}

void AnimatedProp::WriteReplayRecord(uint8_t kind)
{
    // Playback is not recording, so the Start and Stop calls made while applying records do not
    // write new ones.
    if (!IsRecording() || m_iChannelId < 0)
        return;
    uint8_t record[PROP_REPLAY_RECORD_SIZE] = {};
    PutFloat(record, m_fSegTime);
    record[4] = kind;
    // Just the low byte is kept, so key 300 would be stored as 44. Bytes 0 to 3 hold the time,
    // byte 4 the kind, and the rest stay zero.
    record[5] = uint8_t(m_iCurKey & 0xFF);
    g_pReplayStream->WriteRecord(m_iChannelId, record, PROP_REPLAY_RECORD_SIZE);
}

void AnimatedProp::SaveLiveState()
{
    // The initialiser is positional and must keep the member order of SavedState; a field added
    // here also needs a line in RestoreLiveState.
    m_Saved = SavedState{m_fSegTime,      m_iCurKey,         m_Pose,     m_PrevPose, m_RenderPose,
                         m_LinearVelocity, m_AngularVelocity, m_bStopped, m_iStopKey};
}

void AnimatedProp::RestoreLiveState()
{
    m_fSegTime = m_Saved.segTime;
    m_iCurKey = m_Saved.key;
    m_Pose = m_Saved.pose;
    m_PrevPose = m_Saved.prevPose;
    m_RenderPose = m_Saved.renderPose;
    m_LinearVelocity = m_Saved.linearVelocity;
    m_AngularVelocity = m_Saved.angularVelocity;
    m_bStopped = m_Saved.stopped;
    m_iStopKey = m_Saved.stopKey;
}

void AnimatedProp::OnReplayModeChanged(int32_t newMode)
{
    // Called before the change: going to playback the stream still records, and the block it is
    // about to close (or the newest one) is where playback starts.
    float t = m_fLastReplayTime;
    if (g_pReplayStream && !g_pReplayStream->GetTime(t))
        g_pReplayStream->GetLastTime(t);
    m_fLastReplayTime = t;
    // A record waiting to be undone belongs to the playback position being left.
    m_bPendingRecord = false;
    if (newMode == REPLAY_MODE_PLAYBACK)
        SaveLiveState();
    else if (IsPlayingBack())
        RestoreLiveState();
}

void AnimatedProp::ReplayStep(float delta)
{
    // Attachments follow after the prop has moved, so they see its new pose. The delta is negative
    // when playing backwards.
    Update(delta);
    for (auto& a : m_Attachments)
        a->ReplayUpdate(*this, delta);
}

void AnimatedProp::ApplyReplayRecord(const PendingRecord& r)
{
    // The record holds the key's low byte only: a key the prop does not have keeps the current one.
    if (std::isfinite(r.segTime))
        m_fSegTime = r.segTime;
    if (m_Keys.empty() ? r.key < 4 : r.key < int32_t(m_Keys.size()))
        m_iCurKey = r.key;
    // Time and key are already in place, which matters because Start takes its velocities from the
    // current key.
    if (r.kind == PROP_REPLAY_STOP)
        Stop();
    else if (r.kind == PROP_REPLAY_START)
        Start();
}

void AnimatedProp::ApplyReplayEvent(int32_t channelId, float, float replayTime, uint32_t length, const void* payload)
{
    if (channelId != m_iChannelId || !g_pReplayStream)
        return;
    const bool backward = g_pReplayStream->GetDirection() < 0;
    // A record holds the prop's state at the end of the frame before its block, and its event came
    // before that block's step. Played forwards it is applied at the previous block's time and the
    // block's step follows; played backwards it is undone once the step back over its block is done.
    const TReplayBlock* previous = g_pReplayStream->GetPreviousBlock(g_pReplayStream->GetCursor());
    PendingRecord record{};
    const bool has = payload && length == PROP_REPLAY_RECORD_SIZE;
    if (has)
    {
        const auto* bytes = static_cast<const uint8_t*>(payload);
        record.segTime = GetFloat(bytes);
        record.key = bytes[5];
        // Undoing a stop means starting and the reverse, so the kind is flipped; this depends on
        // the two kinds being 0 and 1.
        record.kind = backward ? uint8_t(1 - bytes[4]) : bytes[4];
        record.boundary = previous ? g_pReplayStream->GetBlockTime(previous) : replayTime;
    }
    if (!backward)
    {
        m_bPendingRecord = false;
        if (has)
        {
            // With blocks at 10.0 and 10.5 and a record in the later one, the recorded state is
            // placed at 10.0 and the step below covers the 0.5 seconds after it.
            if (previous && record.boundary < replayTime)
                m_fLastReplayTime = record.boundary;
            ApplyReplayRecord(record);
        }
        ReplayStep(replayTime - m_fLastReplayTime);
    }
    else
    {
        // The step is split at the boundary. Going from 10.5 to 9.8 with the boundary at 10.0, the
        // prop steps back 0.5, takes the recorded state, then steps back the remaining 0.2.
        if (m_bPendingRecord && replayTime <= m_Pending.boundary)
        {
            ReplayStep(m_Pending.boundary - m_fLastReplayTime);
            m_fLastReplayTime = m_Pending.boundary;
            m_bPendingRecord = false;
            ApplyReplayRecord(m_Pending);
        }
        ReplayStep(replayTime - m_fLastReplayTime);
        if (has)
        {
            // The record waits until playback has stepped back to the previous block's time. With
            // no earlier block there is nothing left to step over, so it is applied at once.
            if (previous)
            {
                m_Pending = record;
                m_bPendingRecord = true;
            }
            else
                ApplyReplayRecord(record);
        }
    }
    // Replay shows the stepped pose directly, without blending from the previous one.
    m_RenderPose = m_Pose;
    m_fLastReplayTime = replayTime;
}

// --- motion ----------------------------------------------------------------------------------------

void AnimatedProp::Start()
{
    WriteReplayRecord(PROP_REPLAY_START);
    // Forgetting the stop key makes the prop run on without end, so StartUntilKey has to set its
    // key after this call.
    m_iStopKey = -1;
    m_bStopped = false;
    SetKeyVelocities();
    // Equal poses keep Interpolate from blending in movement from before the start.
    m_PrevPose = m_Pose;
}

void AnimatedProp::Stop()
{
    WriteReplayRecord(PROP_REPLAY_STOP);
    // The stop key is kept: a prop stopped short of it is started again by the next live Update.
    // The velocities stay until that Update as well.
    m_bStopped = true;
    m_PrevPose = m_Pose;
}

void AnimatedProp::StartUntilKey(int32_t key)
{
    Start();
    m_iStopKey = key;
}

void AnimatedProp::Update(float dt)
{
    if (m_Keys.empty() || !std::isfinite(dt))
        return;
    if (m_bStopped)
    {
        // Without a stop key, or standing on it, the prop is at rest, and SetKeyVelocities zeroes
        // the velocities because the stopped flag is set.
        if (m_iStopKey == -1 || m_iStopKey == m_iCurKey)
        {
            SetKeyVelocities();
            return;
        }
        // Playback rebuilds the motion from the records; live, the prop resumes by itself.
        if (!IsPlayingBack())
        {
            // Start forgets the stop key: the prop resumes towards it.
            const int32_t stopKey = m_iStopKey;
            Start();
            m_iStopKey = stopKey;
        }
        // Still stopped here means playback, where a record has to restart the prop.
        if (m_bStopped)
        {
            SetKeyVelocities();
            return;
        }
    }

    m_PrevPose = m_Pose;
    float t = m_fSegTime + dt;
    if (m_fSyncRate > -10.0f && m_fSyncRate < 10.0f)
    {
        if (m_iSyncStepsLeft > 0)
            t += m_fSyncRate;
        // The count goes on below zero once the correction is spent, so that SyncTo can tell how
        // many steps have passed since the last one.
        --m_iSyncStepsLeft;
    }
    m_fSegTime = std::isfinite(t) ? t : 0.0f;

    const int32_t count = int32_t(m_Keys.size());
    // A step many cycles long (a replay jump) skips the whole cycles at once.
    const float total = GetDuration();
    if (std::fabs(m_fSegTime) > 2.0f * total)
        m_fSegTime = std::fmod(m_fSegTime, total);
    if (dt >= 0.0f)
    {
        // Stops a prop that entered its stop key on an earlier step, or was told to run to the key
        // it is already in. The pose stays that of the last step.
        if (m_iCurKey == m_iStopKey && !IsPlayingBack())
        {
            Stop();
            return;
        }
        // A step may cross several keys; each one takes its own duration off the time. A time
        // equal to the duration still belongs to the key.
        while (m_fSegTime > m_Keys[size_t(m_iCurKey)].duration)
        {
            m_fSegTime -= m_Keys[size_t(m_iCurKey)].duration;
            m_iCurKey = m_iCurKey + 1 < count ? m_iCurKey + 1 : 0;
            // Sounds are fired after the key has changed, and in forward steps alone; the backward
            // loop is silent.
            OnKeyReached();
            // Stops at once if the step has gone less than a tenth into the stop key. For a stop
            // key of 2 seconds, 0.15 over stops here, while 0.3 over plays on and the test before
            // the loop stops it on the next step.
            if (m_iCurKey == m_iStopKey && !IsPlayingBack() &&
                0.1f * m_Keys[size_t(m_iCurKey)].duration > m_fSegTime)
            {
                Stop();
                return;
            }
        }
    }
    else
    {
        while (m_fSegTime < 0.0f)
        {
            m_iCurKey = m_iCurKey > 0 ? m_iCurKey - 1 : count - 1;
            // Going back enters the previous key near its end: -0.5 into a key of 2 seconds gives
            // 1.5.
            m_fSegTime += m_Keys[size_t(m_iCurKey)].duration;
        }
    }

    const AnimatedPropKey& k = m_Keys[size_t(m_iCurKey)];
    // Several keys ease in and out of each one; a single key uses the linear form, which turns at
    // a constant rate with no pause at the loop.
    const bool eased = count != 1;
    const float u = KeyProgress(m_fSegTime, k.duration, eased);
    const float m = 1.0f - u;
    m_Pose = k.startPose;
    m_AngularVelocity = Vec3{0.0f, 0.0f, 0.0f};
    if (std::fabs(k.angle) > 0.0f)
    {
        // The vector's direction is the axis and its length the angle turned so far, so a negative
        // angle flips the axis instead of needing a negative length. With several keys m grows
        // from 0 to 1; with a single key it falls from 1 to 0.
        const Vec3 rotation = k.axis * (m * k.angle);
        const float length = rotation.Length();
        if (length > 0.0f)
        {
            m_Pose.q.RotateAxis(rotation, length);
            // A step of no time has no velocity.
            if (dt != 0.0f)
            {
                // The start of the step is evaluated on this key's own curve, even if the step
                // began in the key before.
                const float before = KeyProgress(m_fSegTime - dt, k.duration, eased);
                m_AngularVelocity = k.axis * (((m - (1.0f - before)) / dt) * k.angle);
            }
        }
    }
    const AnimatedPropKey& next = m_Keys[size_t(m_iCurKey + 1 < count ? m_iCurKey + 1 : 0)];
    // Positions run to the next key's start, and the last key runs back to key 0's, which closes
    // the loop whatever its own translation. From x = 0 to x = 4 in 2 seconds, one second in gives
    // u = m = 0.5 and x = 2.
    m_Pose.pos = k.startPose.pos * u + next.startPose.pos * m;
    // Dividing by the size of dt makes a backward step report the direction the prop really moved.
    m_LinearVelocity = dt != 0.0f ? (m_Pose.pos - m_PrevPose.pos) * (1.0f / std::fabs(dt)) : Vec3{0.0f, 0.0f, 0.0f};
}

void AnimatedProp::OnKeyReached()
{
    const int32_t i = m_iCurKey;
    // The sound list may be shorter than the key list; keys beyond it are silent.
    if (i < 0 || i >= m_iSoundKeyCount)
        return;
    const auto playAt = [&](int32_t sample) {
        if (sample < 0)
            return;
        const Vec3 at = Pivot() + m_Pose.pos;
        const float position[3] = {at.x, at.y, at.z};
        const float velocity[3] = {m_LinearVelocity.x, m_LinearVelocity.y, m_LinearVelocity.z};
        // The key's last voice is passed in and the returned one kept, so that a later stop can
        // name it.
        m_KeyVoice[size_t(i)] =
            SendSoundMsg3D(sample, 1.0f, PROP_SOUNDMSG_PLAY, position, velocity, 0.0f, m_KeyVoice[size_t(i)]);
    };
    const auto stopVoice = [&](int32_t j) {
        if (m_KeyVoice[size_t(j)] >= 0)
            SendSoundMsg3D(m_KeySample[size_t(j)], 0.0f, PROP_SOUNDMSG_STOP, nullptr, nullptr, 0.0f,
                           m_KeyVoice[size_t(j)]);
        // Marks the entry as having no voice, so that another stop sends nothing until it plays
        // again.
        m_KeyVoice[size_t(j)] = -1;
    };
    switch (m_KeyCommand[size_t(i)])
    {
    case PROP_SOUND_PLAY:
        playAt(m_KeySample[size_t(i)]);
        break;
    case PROP_SOUND_STOP:
    {
        const int32_t j = m_KeyParam[size_t(i)];
        if (j >= 0 && j < m_iSoundKeyCount)
            stopVoice(j);
        break;
    }
    case PROP_SOUND_SET_AMBIENT:
        m_iAmbientSample = m_KeyParam[size_t(i)];
        break;
    case PROP_SOUND_SET_AMBIENT_STATIC:
        // All the entries are stopped before the new sample plays, because the loop includes this
        // key and would otherwise cut off the voice just begun.
        for (int32_t j = 0; j < m_iSoundKeyCount; ++j)
            stopVoice(j);
        playAt(m_KeySample[size_t(i)]);
        m_iAmbientSample = m_KeyParam[size_t(i)];
        break;
    default:
        break;
    }
}

void AnimatedProp::UpdateAmbientSound()
{
    if (m_iAmbientSample < 0)
        return;
    const Vec3 at = Pivot() + m_Pose.pos;
    // A prop at rest keeps its ambient sound, at 0.2 instead of 1.0. The voice of the last call is
    // handed back each time.
    const bool moving = m_LinearVelocity.LengthSq() > 0.0f || m_AngularVelocity.LengthSq() > 0.0f;
    const float position[3] = {at.x, at.y, at.z};
    const float velocity[3] = {m_LinearVelocity.x, m_LinearVelocity.y, m_LinearVelocity.z};
    m_iAmbientVoice = SendSoundMsg3D(m_iAmbientSample, moving ? 1.0f : 0.2f, PROP_SOUNDMSG_PLAY, position, velocity,
                                     0.0f, m_iAmbientVoice);
}

void AnimatedProp::SyncTo(float remoteSegTime, int32_t remoteKey)
{
    const float total = GetDuration();
    float remote = remoteSegTime;
    float local = m_fSegTime;
    const int32_t count = int32_t(m_Keys.size());
    // Both times are turned into seconds from the start of the cycle before they are compared,
    // since the two sides may be in different keys.
    for (int32_t i = 0; i < remoteKey && i < count; ++i)
        remote += m_Keys[size_t(i)].duration;
    for (int32_t i = 0; i < m_iCurKey && i < count; ++i)
        local += m_Keys[size_t(i)].duration;
    float c = remote - local;
    if (std::fabs(c) > total * 0.5f)
    {
        // Takes the shorter way round the loop: with a total of 10, remote at 9 and local at 1,
        // the difference of 8 becomes -2.
        const float shorter = total - std::fabs(c);
        c = c > 0.0f ? -shorter : shorter;
    }
    if (std::fabs(c) <= 0.001f && std::fabs(m_fSyncError) <= 0.001f)
        return;
    // The number of steps taken since the last sync, used to spread the new correction over an
    // equal stretch. A window of 5 with -2 steps left gives 7.
    int32_t g = m_iSyncWindow - m_iSyncStepsLeft;
    if (m_iSyncStepsLeft > 0 && g == 0)
        g = 1;
    // A window of no steps would divide by zero; the next step takes the whole correction then.
    if (g <= 0)
        g = 1;
    m_iSyncStepsLeft = m_iSyncWindow = g;
    m_fSyncRate = (c + m_fSyncError) / float(g);
    // Works out as the old error plus a quarter of the new difference. With c = 0.4, an error of
    // 0.1 and 5 steps, the rate is 0.1 a step and the new error 0.2.
    m_fSyncError = ((c + m_fSyncError) + 3.0f * m_fSyncError) * 0.25f;
}

void AnimatedProp::Interpolate(float frameTime, float fraction)
{
    // Writes the render pose alone, so the motion state is not disturbed; attachments are updated
    // after it.
    pose_Lerp(m_PrevPose, m_Pose, &m_RenderPose, fraction);
    for (auto& a : m_Attachments)
        a->Update(*this, frameTime);
}

float AnimatedProp::GetDuration()
{
    float total = 0.0f;
    for (const AnimatedPropKey& k : m_Keys)
        total += k.duration;
    return total;
}

Vec3 AnimatedProp::GetPointVelocity(const Vec3& point)
{
    // Adds the spin about the moved pivot to the linear motion: an angular velocity of (0, 2, 0)
    // at a point (3, 0, 0) away adds (0, 0, -6).
    return m_LinearVelocity + CrossProduct(m_AngularVelocity, point - (Pivot() + m_Pose.pos));
}

// --- frames ----------------------------------------------------------------------------------------

Vec3 AnimatedProp::NodePosition(int32_t node) const
{
    // A missing model or a node number out of range yields the origin instead of an error.
    if (!m_pModel || node < 0 || node >= m_pModel->m_iNodeCount)
        return Vec3{0.0f, 0.0f, 0.0f};
    Mat34 m;
    m_pModel->GetNodeMatrix(&m, node);
    return m.pos;
}

Mat34 AnimatedProp::PoseMatrix(const Pose& pose, const Vec3& pivot)
{
    Mat34 m;
    pose.GetMatrix(&m);
    Vec3 turned;
    (-pivot).Rotate(&turned, m.rot);
    // A point x maps to R(x - pivot) + pivot + position, so the pivot itself is not moved by the
    // turn. For a pivot at (10, 0, 0) and a half turn about y, the translation is (20, 0, 0),
    // which takes the pivot back to (10, 0, 0).
    m.pos = turned + pivot + pose.pos;
    return m;
}

Mat34 AnimatedProp::GetMatrix() const
{
    return PoseMatrix(m_Pose, Pivot());
}

Mat34 AnimatedProp::GetPrevMatrix() const
{
    return PoseMatrix(m_PrevPose, Pivot());
}

Vec3 AnimatedProp::LocalToWorld(const Vec3& p) const
{
    Vec3 out;
    return *GetMatrix().TransformPoint(&out, p);
}

Vec3 AnimatedProp::LocalToWorldPrev(const Vec3& p) const
{
    Vec3 out;
    return *GetPrevMatrix().TransformPoint(&out, p);
}

Vec3 AnimatedProp::WorldToLocal(const Vec3& p) const
{
    const Vec3 pivot = Pivot();
    Vec3 out;
    // Undoes PoseMatrix in reverse order: the translation and pivot come off before the turn is
    // reversed, and the pivot is added back last.
    m_Pose.InverseRotate(&out, p - pivot - m_Pose.pos);
    return out + pivot;
}

namespace
{
Pose ToLocal(const Pose& world, const Pose& frame, const Vec3& pivot)
{
    Pose out;
    Quat inverse;
    // The conjugate equals the inverse for a unit quaternion, so the frame's orientation has to be
    // normalised.
    quat_GetConjugate(&inverse, frame.q);
    quat_Multiply(&out.q, inverse, world.q);
    frame.InverseRotate(&out.pos, world.pos - pivot - frame.pos);
    out.pos += pivot;
    return out;
}
}  // namespace

Pose AnimatedProp::ToLocalPose(const Pose& world) const
{
    return ToLocal(world, m_Pose, Pivot());
}

Pose AnimatedProp::ToLocalPosePrev(const Pose& world) const
{
    return ToLocal(world, m_PrevPose, Pivot());
}

TCollisionHit AnimatedProp::LineTest(const Vec3& start, const Vec3& end, bool oneSided) const
{
    // The end points go to the mesh untransformed, so they must already be in the prop's frame, as
    // WorldToLocal gives them. Without a mesh the result is no hit.
    return m_pCollision ? m_pCollision->LineTest(start, end, oneSided) : col_NoHit();
}

void AnimatedProp::ToPropFrame(const Pose& current, const Pose& next, Mat34* start, Mat34* end)
{
    // The start is taken relative to the prop's previous pose and the end relative to its current
    // one, so the sweep between them includes the prop's own movement and the mesh can be treated
    // as standing still.
    ToLocalPosePrev(current).GetMatrix(start);
    ToLocalPose(next).GetMatrix(end);
}

Vec3 AnimatedProp::NormalToWorld(const Vec3& normal)
{
    Vec3 out;
    // A direction is rotated alone; pivot and position do not apply to it.
    return *m_Pose.Rotate(&out, normal);
}

// --- drawing ---------------------------------------------------------------------------------------

void AnimatedProp::Draw()
{
    if (!g_pRender || !m_pModel)
        return;
    // Uses the blended pose and turns about the drawn node's own position, whereas GetMatrix uses
    // the stepped pose and Pivot().
    const Mat34 world = PoseMatrix(m_RenderPose, NodePosition(m_iRenderNode));
    g_pRender->SetWorldMatrix(world);
    m_pModel->Draw(m_iRenderNode, PROP_DRAW_PASS);
    for (auto& a : m_Attachments)
        a->Draw(*this, world);
}

void AnimatedProp::DrawCollision()
{
    if (!g_pRender || !m_pCollision)
        return;
    // Drawn at the stepped pose that LocalToWorld uses, so it can differ slightly from the drawn
    // model between steps.
    g_pRender->SetWorldMatrix(GetMatrix());
    m_pCollision->DebugDraw(0xFFFFFFFFu);
}

// --- the moving-prop list --------------------------------------------------------------------------

TPtrList& AnimatedProp::GetMovingList()
{
    return MovingList();
}

void AnimatedProp::Register()
{
    // The flag keeps a prop from being listed twice, so the single Remove in Unregister takes it
    // out completely.
    if (m_bRegistered)
        return;
    MovingList().Append(this);
    m_bRegistered = true;
}

void AnimatedProp::Unregister()
{
    if (!m_bRegistered)
        return;
    MovingList().Remove(this);
    m_bRegistered = false;
}
