#include "ai/Pathfollower.h"

#include <cmath>
#include <cstring>
#include <string>

#include <strings.h>

#include "library/anim/TAnimSequence.h"
#include "library/anim/TMorphMesh.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/math/SplineBezier.h"
#include "library/render/TRender.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"

namespace
{
// Gains of the springs that pull a physical follower back to its place on the spline, the damping of
// its motion, and the sphere whose visibility keeps it physical.
constexpr float SPRING_GAIN = 200.0f;
constexpr float SPRING_DAMPING = 5.0f;
constexpr float VIEW_RADIUS = 10.0f;
// Every deviation from the spline frame below this: back to kinematic travel.
constexpr float RETURN_DEVIATION = 0.1f;
// Playback looks this far for the pose records round its time; records are 0.2 s apart while
// physical, so a wider gap is a stretch of kinematic travel.
constexpr float KEYFRAME_SPAN = 1.0f;

bool SameWord(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

bool IsNone(const TString& s)
{
    return s.IsEmpty() || SameWord(s.c_str(), "none");
}

Vec3 Unit(const Vec3& v)
{
    const float l = v.Length();
    return l > 0.0f ? v * (1.0f / l) : v;
}

// The phase kept in [0, 1) whatever a long step or a start value made of it.
float WrapPhase(float phase)
{
    if (!std::isfinite(phase))
        return 0.0f;
    if (phase >= 1.0f || phase < 0.0f)
        phase -= std::floor(phase);
    return phase >= 1.0f ? 0.0f : phase;
}

void PutPose(uint8_t* out, const Pose& pose)
{
    const float v[7] = {pose.q.x, pose.q.y, pose.q.z, pose.q.w, pose.pos.x, pose.pos.y, pose.pos.z};
    std::memcpy(out, v, sizeof v);
}

Pose GetPose(const void* in)
{
    float v[7];
    std::memcpy(v, in, sizeof v);
    Pose pose;
    pose.q.Set(v[0], v[1], v[2], v[3]);
    pose.pos = Vec3{v[4], v[5], v[6]};
    return pose;
}

Pose PoseOfMatrix(const Mat34& m)
{
    Pose pose;
    quat_SetFromMat33(&pose.q, m.rot);
    pose.pos = m.pos;
    return pose;
}

// The options-file name of a model: the name up to its first "." and ".txt".
TString OptionsName(const TString& model)
{
    const char* text = model.c_str();
    const char* dot = std::strchr(text, '.');
    const std::string base = dot ? std::string(text, size_t(dot - text)) : std::string(text);
    return TString((base + ".txt").c_str());
}

int32_t ReadCount(TLex& lex, const char* what, const char* owner)
{
    const int32_t n = lex.GetInt();
    if (n < 0 || n > FOLLOWER_MAX_FRAMES)
        dbg_ThrowError("Path follower \"%s\": %s count %d is outside 0 to %d", owner, what, int(n),
                       int(FOLLOWER_MAX_FRAMES));
    return n;
}

float ReadFinite(TLex& lex, const char* owner)
{
    // An integer stands for the same real.
    const double v = lex.TokenType() == TLEX_INTEGER ? double(lex.GetInt()) : lex.GetReal();
    if (!std::isfinite(v) || std::fabs(v) > 1.0e9)
        dbg_ThrowError("Path follower \"%s\": a number that is out of range (line %d)", owner, int(lex.Line()));
    return float(v);
}
}  // namespace

// --- construction ----------------------------------------------------------------------------------

Pathfollower::Pathfollower(TLex& lex, const char* name) : m_Name(name ? name : "")
{
    m_Current.SetIdentity();
    mat33_Identity(&m_PublishedOrientation);
    try
    {
        if (lex.TokenType() == TLEX_WORD)
            lex.GetWord();
        m_ModelName = lex.GetString();
        if (!IsNone(m_ModelName))
        {
            const TString options = OptionsName(m_ModelName);
            if (g_pAssetMgr != nullptr && g_pAssetMgr->Exists(options.c_str()))
                ReadOptions(options);
        }
        m_SplineName = lex.GetString();
        m_BodyName = lex.GetString();
        const char* owner = m_ModelName.c_str();
        if (!IsNone(m_BodyName))
        {
            m_pBody = new TRigidBody;
            m_bOwnsBody = 1;
            m_pBody->InitFromDescriptor(m_BodyName.c_str());
            SetUpBody(m_pBody);
        }
        if (!IsNone(m_SplineName))
            m_pSpline = new SplineBezier(m_SplineName);

        const float R = ReadFinite(lex, owner);
        m_fSpeed = R;
        m_fRate = R;
        if (m_pSpline != nullptr)
        {
            const float L = m_pSpline->CalcLength();
            // A path of no length, or a run of no time, would give an infinite rate: such a follower
            // stands at its start instead.
            if (m_bAccelerate)
            {
                m_fSpeed = 0.0f;
                m_fRate = 0.0f;
                m_fAcceleration = L > 0.0f ? R * R / (L * L) : 0.0f;
            }
            else if (m_pSpline->m_iListCount > 0)
                m_fRate = R != 0.0f ? 1.0f / R : 0.0f;
            else
                m_fRate = L > 0.0f ? R / L : 0.0f;
        }
        ReadFinite(lex, owner);
        ReadFinite(lex, owner);
        m_fPeriod = ReadFinite(lex, owner);
        m_fStartPhase = WrapPhase(ReadFinite(lex, owner));
        m_fPhase = m_fStartPhase;
        if (m_pSpline != nullptr)
            m_pSpline->SetBankAmount(m_fBankAmount);

        const int32_t n = ReadCount(lex, "frame", owner);
        std::vector<int32_t> frames(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
        {
            if (lex.TokenType() != TLEX_INTEGER)
                dbg_MessageBox("Not an Integer in Pathfollower frame sequence.", "Error", 0);
            frames[size_t(i)] = lex.GetInt();
        }

        if (!IsNone(m_ModelName))
        {
            const float duration = n > 0 ? m_fPeriod / float(n) : 0.0f;
            m_pMesh = createMorphData(m_ModelName.c_str(), n, frames.data(), duration);
            m_pMesh->GetNodeMatrix(&m_Current, 0);
            if (m_AnimDescName.Length() > 2)
            {
                const TBuffer text = g_pAssetMgr->Get(m_AnimDescName.c_str());
                THierarchy* models[1] = {m_pMesh};
                m_pAnimList = new TAnimSequenceList(text, 1, models, m_AnimDescName.c_str());
            }
            if (m_pBody == nullptr)
            {
                m_pBody = m_pMesh->GetBody(-666);
                if (m_pBody != nullptr)
                    SetUpBody(m_pBody);
            }
        }
        if (m_pSpline != nullptr)
            m_PublishedPosition = m_Current.pos;
        AddReplayChannels();
        Update(0.04f);
    }
    catch (...)
    {
        Release();
        throw;
    }
}

Pathfollower::Pathfollower(const Pathfollower* source)
{
    m_Current.SetIdentity();
    mat33_Identity(&m_PublishedOrientation);
    m_bClone = 1;
    m_pSpline = source->m_pSpline;
    m_pMesh = source->m_pMesh;
    // A play-once morph that has run out starts again at its first key.
    if (m_pMesh != nullptr && m_pMesh->IsPlayOnce())
        m_pMesh->Reset(true);
    m_iFrameSample = source->m_iFrameSample;
    m_pFrameList = source->m_pFrameList;
    if (source->m_pBody != nullptr)
    {
        m_pBody = new TRigidBody;
        m_bOwnsBody = 1;
        m_pBody->InitShared(*source->m_pBody);
        SetUpBody(m_pBody);
    }
    m_SplineName = source->m_SplineName;
    m_BodyName = source->m_BodyName;
    m_ModelName = source->m_ModelName;
    m_iEngineSample = source->m_iEngineSample;
    m_fSpeed = source->m_fSpeed;
    m_fRate = source->m_bAccelerate ? 0.0f : source->m_fRate;
    m_fPeriod = source->m_fPeriod;
    m_fBankAmount = source->m_fBankAmount;
    m_iSmoothing = source->m_iSmoothing;
    m_bAlwaysMoving = source->m_bAlwaysMoving;
    m_bAccelerate = source->m_bAccelerate;
    m_fAcceleration = source->m_fAcceleration;
    m_fStartPhase = source->m_fStartPhase;
    m_fPhase = source->m_fStartPhase;
    if (m_pMesh != nullptr)
        m_pMesh->GetNodeMatrix(&m_Current, 0);
    if (m_pSpline != nullptr)
        m_PublishedPosition = m_Current.pos;
    AddReplayChannels();
    Update(0.04f);
}

void Pathfollower::SetUpBody(TRigidBody* body)
{
    // A kinematic follower is an obstacle moved by hand: frozen in the grid, never tested against the
    // static world.
    body->m_bNoWorldCollision = true;
    body->Freeze();
    body->SetInGrid(true);
}

void Pathfollower::AddReplayChannels()
{
    if (g_pReplayStream != nullptr && m_iClientId >= 0)
    {
        m_iModeChannel = g_pReplayStream->AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, m_iClientId});
        m_iPoseChannel = g_pReplayStream->AddChannel(TReplayChannelDesc{0, m_iClientId});
    }
    m_fPoseTimer = 0.0f;
    m_fClock = 0.0f;
    m_Key0 = Keyframe{};
    m_Key1 = Keyframe{};
}

void Pathfollower::ReadOptions(const TString& fileName)
{
    const TBuffer text = g_pAssetMgr->Get(fileName.c_str());
    TLex lex(text);
    const char* owner = fileName.c_str();
    while (lex.TokenType() != TLEX_END)
    {
        const TString word(lex.Token());
        if (SameWord(word.c_str(), "OPT_BANK_AMOUNT"))
        {
            lex.NextToken();
            m_fBankAmount = ReadFinite(lex, owner);
        }
        else if (SameWord(word.c_str(), "OPT_RANDOM_PATH"))
        {
            lex.NextToken();
            lex.GetInt();
        }
        else if (SameWord(word.c_str(), "OPT_SFX_FILE"))
        {
            lex.NextToken();
            m_iEngineSample = Sound_FindSample(lex.GetString().c_str());
        }
        else if (SameWord(word.c_str(), "OPT_ANIM_DESC_FILE"))
        {
            lex.NextToken();
            m_AnimDescName = lex.GetString();
        }
        else if (SameWord(word.c_str(), "OPT_SMOOTH_INDEX"))
        {
            lex.NextToken();
            m_iSmoothing = lex.GetInt();
        }
        else if (SameWord(word.c_str(), "OPT_SFX_ON_FRAMES"))
        {
            lex.NextToken();
            m_iFrameSample = Sound_FindSample(lex.GetString().c_str());
            const int32_t k = ReadCount(lex, "sound key", owner);
            delete m_pFrameList;
            m_pFrameList = new std::vector<int32_t>(size_t(k));
            for (int32_t i = 0; i < k; ++i)
                (*m_pFrameList)[size_t(i)] = lex.GetInt();
        }
        else if (SameWord(word.c_str(), "OPT_ALWAYS_MOVING"))
        {
            lex.NextToken();
            m_bAlwaysMoving = lex.GetInt() != 0;
        }
        else if (SameWord(word.c_str(), "OPT_ACCELERATE"))
        {
            lex.NextToken();
            m_bAccelerate = lex.GetInt() != 0;
        }
        else
        {
            dbg_Trace("Unknown token: %s in file: %s\n", word.c_str(), owner);
            lex.NextToken();
        }
    }
}

void Pathfollower::Release()
{
    delete m_pAnimList;
    m_pAnimList = nullptr;
    if (!m_bClone)
    {
        delete m_pSpline;
        delete m_pMesh;
        delete m_pFrameList;
    }
    m_pSpline = nullptr;
    m_pMesh = nullptr;
    m_pFrameList = nullptr;
    // A body taken from the model went with it.
    if (m_bOwnsBody)
        delete m_pBody;
    m_pBody = nullptr;
}

Pathfollower::~Pathfollower()
{
    Release();
}

// --- travel ----------------------------------------------------------------------------------------

bool Pathfollower::IsRecording() const
{
    return g_pReplayStream != nullptr && g_pReplayStream->GetMode() == REPLAY_MODE_RECORD;
}

bool Pathfollower::IsPlayingBack() const
{
    return g_pReplayStream != nullptr && g_pReplayStream->GetMode() == REPLAY_MODE_PLAYBACK;
}

void Pathfollower::WritePose()
{
    if (!IsRecording() || m_iPoseChannel < 0 || m_pBody == nullptr)
        return;
    uint8_t record[FOLLOWER_POSE_RECORD_SIZE];
    PutPose(record, m_pBody->m_renderPose);
    g_pReplayStream->WriteRecord(m_iPoseChannel, record, FOLLOWER_POSE_RECORD_SIZE);
}

void Pathfollower::WriteMode(uint8_t physical)
{
    if (!IsRecording() || m_iModeChannel < 0)
        return;
    g_pReplayStream->WriteRecord(m_iModeChannel, &physical, 1);
}

void Pathfollower::Update(float dt)
{
    m_fClock += dt;
    // Recording, the clock is the stream's: playback re-runs the travel by the difference between the
    // playback time and the clock, which must then be on the records' time base.
    float streamTime = 0.0f;
    if (IsRecording() && g_pReplayStream->GetTime(streamTime))
        m_fClock = streamTime;
    m_fPhase = WrapPhase(m_fPhase + dt * m_fRate);
    if (m_pAnimList != nullptr)
        m_pAnimList->Update(dt);
    if (m_pMesh != nullptr)
        m_pMesh->Advance(dt);
    if (m_bAccelerate)
    {
        m_fRate += dt * m_fAcceleration;
        m_fSpeed = m_pSpline != nullptr ? m_fRate * m_pSpline->CalcLength() : m_fRate;
    }
    StepSounds();
    if (!m_bPhysical)
    {
        if (m_pSpline != nullptr)
            StepKinematic();
    }
    else if (!IsPlayingBack())
        StepPhysical(dt);
    if (m_iPublish)
    {
        m_PublishedPosition = m_Current.pos;
        m_PublishedOrientation = m_Current.rot;
    }
}

void Pathfollower::StepSounds()
{
    if (m_iEngineSample >= 0)
    {
        const Vec3 velocity = m_Current.rot.Row(0) * m_fSpeed;
        const float position[3] = {m_Current.pos.x, m_Current.pos.y, m_Current.pos.z};
        const float v[3] = {velocity.x, velocity.y, velocity.z};
        m_iEngineVoice = SendSoundMsg3D(m_iEngineSample, 1.0f, 1, position, v, 0.0f, m_iEngineVoice);
    }
    if (m_iFrameSample < 0 || m_pMesh == nullptr || m_pFrameList == nullptr || m_pFrameList->empty())
        return;
    const int32_t count = int32_t(m_pFrameList->size());
    if (m_iNextFrame >= count)
        m_iNextFrame = 0;
    const int32_t k = m_pMesh->GetCurrentKey();
    const int32_t entry = (*m_pFrameList)[size_t(m_iNextFrame)];
    // A key the morph skipped over since the last update still sounds once.
    if (k != m_iLastSoundedKey && (k == entry || (m_iPreviousKey < entry && entry < k)))
    {
        m_iLastSoundedKey = k;
        m_iNextFrame = (m_iNextFrame + 1) % count;
        m_iFrameVoice = SendSoundMsg2D(m_iFrameSample, 1.0f, 1, 0.0f, m_iFrameVoice);
    }
    m_iPreviousKey = k;
}

void Pathfollower::StepKinematic()
{
    Mat34 M;
    m_pSpline->GetMatrix(&M, m_fPhase);
    if (m_iSmoothing > 0)
    {
        const float A = float(m_iSmoothing);
        for (int r = 0; r < 3; ++r)
            m_Current.rot.SetRow(r, Unit((m_Current.rot.Row(r) * A + M.rot.Row(r)) * (1.0f / (A + 1.0f))));
        m_Current.pos = M.pos;
    }
    else
        m_Current = M;
    if (m_pBody == nullptr)
        return;
    // A hit since the last update (ResetMotion marks none) turns it physical; a replay takes its
    // switches from the recording instead.
    if (!IsPlayingBack() && (m_bAlwaysMoving || m_pBody->m_hitKind != RB_HIT_NONE))
    {
        m_pBody->m_bNoWorldCollision = false;
        m_pBody->Wake();
        m_bPhysical = 1;
        WriteMode(1);
        WritePose();
        m_fPoseTimer = 0.0f;
        return;
    }
    Pose pose;
    pose.pos = m_Current.pos;
    quat_SetFromMat33(&pose.q, m_Current.rot);
    pose.q.Normalize();
    m_pBody->SetPose(pose);
    m_pBody->ResetMotion();
    m_pBody->m_velocity = m_Current.rot.Row(0) * m_fSpeed;
    m_pBody->m_angularVelocity = Vec3{0.0f, 0.0f, 0.0f};
}

void Pathfollower::StepPhysical(float dt)
{
    Mat34 P;
    P.SetIdentity();
    if (m_pSpline != nullptr)
        m_pSpline->GetMatrix(&P, m_fPhase);
    m_pBody->m_pose.GetMatrix(&m_Current);
    // The springs only run forward in time: a step of no time, or backward (a negative time scale),
    // leaves the body where it is instead of blowing its damping up.
    if (!(dt > 0.0f))
        return;
    const Vec3 Xp = P.rot.Row(0), Yp = P.rot.Row(1), Tp = P.pos;
    const Vec3 dX = m_Current.rot.Row(0) - Xp;
    const Vec3 dY = m_Current.rot.Row(1) - Yp;
    const Vec3 dT = m_Current.pos - Tp;
    const bool away = m_bAlwaysMoving || dX.Length() >= RETURN_DEVIATION || dY.Length() >= RETURN_DEVIATION ||
                      dT.Length() >= RETURN_DEVIATION;
    // No renderer: nothing to cull by, so the follower counts as seen.
    const bool seen = g_pRender == nullptr ||
                      g_pRender->SphereVisibleWorld(m_pBody->m_pose.pos, VIEW_RADIUS) != VIS_HIDDEN;
    if (away && seen)
    {
        const float m = m_pBody->m_mass;
        m_pBody->ClearForces();
        m_pBody->m_torque = (CrossProduct(dX, Xp) + CrossProduct(dY, Yp)) * (m * SPRING_GAIN);
        m_pBody->m_force = (Tp + Xp * m_fRate - m_pBody->m_pose.pos) * (m * SPRING_GAIN);
        m_pBody->IntegrateVelocity(dt);
        const float damping = std::exp(-SPRING_DAMPING * dt);
        m_pBody->m_velocity.Scale(damping);
        m_pBody->m_angularVelocity.Scale(damping);
        m_pBody->IntegratePose(dt);
        m_pBody->Wake();
    }
    else
    {
        // Close to its place, or unseen: the next update puts it on the spline.
        m_bPhysical = 0;
        WriteMode(0);
        m_pBody->m_bNoWorldCollision = true;
        m_pBody->Freeze();
        m_pBody->SetInGrid(true);
        return;
    }
    m_fPoseTimer += dt;
    if (m_fPoseTimer > FOLLOWER_POSE_INTERVAL)
    {
        m_fPoseTimer = 0.0f;
        WritePose();
    }
}

void Pathfollower::Draw()
{
    if (g_pRender == nullptr || m_pMesh == nullptr)
        return;
    g_pRender->PushState();
    g_pRender->SetWorldMatrix(m_Current);
    m_pMesh->Draw();
    g_pRender->PopState();
}

Vec3 Pathfollower::SetPosition(float x, float y, float z)
{
    const Vec3 previous = m_Current.pos;
    if (x != 0.0f || y != 0.0f || z != 0.0f)
    {
        if (m_pSpline != nullptr)
            m_pSpline->SetOffset(x, y, z);
        else
            m_Current.pos = Vec3{x, y, z};
    }
    return previous;
}

void Pathfollower::Deactivate()
{
    if (m_pBody == nullptr)
        return;
    m_pBody->Freeze();
    TRigidBody::DeactivateThunk(m_pBody);
}

Pose Pathfollower::GetRenderPose() const
{
    // The body follows the drawn pose in both states and holds the very quaternion a pose record
    // carries (a matrix's quaternion may come out with the other sign).
    if (m_pBody != nullptr)
        return m_pBody->m_renderPose;
    Pose pose = PoseOfMatrix(m_Current);
    pose.q.Normalize();
    return pose;
}

// --- replay ----------------------------------------------------------------------------------------

void Pathfollower::OnReplayModeChanged(int32_t /*newMode*/)
{
    m_Key0 = Keyframe{};
    m_Key1 = Keyframe{};
}

void Pathfollower::FindKeyframes(const void* cursorRecord, float cursorTime)
{
    // Every record handed in belongs to the block under the cursor, which lies at or before the
    // playback time: that record, or the last one before the cursor, is the first keyframe; the first
    // after the cursor is the second. Searched afresh each time, so that a turn of direction or a jump
    // leaves nothing stale behind.
    m_Key0 = Keyframe{};
    m_Key1 = Keyframe{};
    if (cursorRecord != nullptr)
    {
        m_Key0.valid = true;
        m_Key0.time = cursorTime;
        m_Key0.pose = GetPose(cursorRecord);
    }
    for (int32_t side = m_Key0.valid ? 1 : 0; side < 2; ++side)
    {
        Keyframe& key = side == 0 ? m_Key0 : m_Key1;
        float t = 0.0f;
        const void* payload = nullptr;
        const TReplayBlock* iterator = nullptr;
        if (g_pReplayStream->FindRecord(side == 0 ? -1 : 1, m_iPoseChannel, t, payload, KEYFRAME_SPAN, iterator) ==
                REPLAY_FIND_FOUND &&
            payload != nullptr)
        {
            key.valid = true;
            key.time = t;
            key.pose = GetPose(payload);
        }
    }
}

void Pathfollower::ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                                    const void* payload)
{
    if (g_pReplayStream == nullptr)
        return;
    const bool backward = g_pReplayStream->GetDirection() < 0;
    if (channelId == m_iModeChannel)
    {
        if (payload != nullptr && length >= 1)
        {
            const uint8_t recorded = *static_cast<const uint8_t*>(payload);
            // Backward, a switch is undone: the state before it is the other one.
            m_bPhysical = backward ? (recorded == 0) : (recorded != 0);
            if (m_pBody != nullptr && m_bPhysical)
                m_pBody->Wake();
        }
        return;
    }
    if (channelId != m_iPoseChannel)
        return;
    const bool record = payload != nullptr && length >= FOLLOWER_POSE_RECORD_SIZE;
    // Only the physical state writes pose records: on its record's block the follower shows it, even
    // where the switch to physical in the same block is being undone by a backward replay.
    if (record)
        m_bPhysical = 1;
    const float d = replayTime - m_fClock;
    if (!m_bPhysical)
    {
        Update(d);
        return;
    }
    FindKeyframes(record ? payload : nullptr, blockTime);
    if (m_pBody != nullptr && m_Key0.valid && m_Key1.valid)
    {
        const float span = std::fabs(m_Key1.time - m_Key0.time);
        const float f = span > 0.0f ? std::fabs(replayTime - m_Key0.time) / span : 0.0f;
        pose_Lerp(m_Key0.pose, m_Key1.pose, &m_pBody->m_renderPose, f);
        m_pBody->m_renderPose.GetMatrix(&m_Current);
    }
    else if (m_pBody != nullptr && m_Key0.valid)
    {
        m_pBody->m_renderPose = m_Key0.pose;
        m_pBody->m_renderPose.GetMatrix(&m_Current);
    }
    m_fClock += d;
    m_fPhase = WrapPhase(m_fPhase + d * m_fRate);
    if (m_iPublish)
    {
        m_PublishedPosition = m_Current.pos;
        m_PublishedOrientation = m_Current.rot;
    }
}

// --- the level's followers ---------------------------------------------------------------------------

PathfollowerManager::PathfollowerManager(const char* listName)
{
    if (listName == nullptr || listName[0] == '\0')
        return;
    TBuffer text;
    if (g_pAssetMgr == nullptr || !g_pAssetMgr->TryGet(listName, text))
        dbg_ThrowError("Unable to retrieve asset: %s", listName);
    TLex lex(text);
    m_iDeclaredCount = lex.GetInt();
    if (m_iDeclaredCount < 0 || m_iDeclaredCount > FOLLOWER_MAX_FOLLOWERS)
        dbg_ThrowError("Path followers \"%s\": follower count %d is outside 0 to %d", listName, int(m_iDeclaredCount),
                       int(FOLLOWER_MAX_FOLLOWERS));
    try
    {
        for (int32_t i = 0; i < m_iDeclaredCount; ++i)
            Add(new Pathfollower(lex, "undefined"));
    }
    catch (...)
    {
        for (Pathfollower* f : m_Followers)
            delete f;
        m_Followers.clear();
        throw;
    }
}

PathfollowerManager::~PathfollowerManager()
{
    for (Pathfollower* f : m_Followers)
        delete f;
    m_Followers.clear();
}

void PathfollowerManager::Update(float dt)
{
    const float scaled = dt * m_fTimeScale;
    for (Pathfollower* f : m_Followers)
    {
        f->Update(scaled);
        f->m_iPublish = m_iPublish;
    }
}

void PathfollowerManager::Draw()
{
    for (Pathfollower* f : m_Followers)
        f->Draw();
}

void PathfollowerManager::DrawCollision()
{
    if (g_pRender == nullptr)
        return;
    for (Pathfollower* f : m_Followers)
    {
        TRigidBody* body = f->GetBody();
        if (body == nullptr || body->m_pShape == nullptr)
            continue;
        Mat34 world;
        body->m_renderPose.GetMatrix(&world);
        g_pRender->SetWorldMatrix(world);
        body->m_pShape->DebugDraw();
    }
}

void PathfollowerManager::Add(Pathfollower* follower)
{
    if (follower != nullptr)
        m_Followers.push_back(follower);
}

bool PathfollowerManager::Remove(Pathfollower* follower)
{
    bool listed = false;
    for (auto it = m_Followers.begin(); it != m_Followers.end(); ++it)
        if (*it == follower)
        {
            m_Followers.erase(it);
            listed = true;
            break;
        }
    delete follower;
    return listed;
}

Pathfollower* PathfollowerManager::GetFollower(int32_t i) const
{
    return i >= 0 && i < GetCount() ? m_Followers[size_t(i)] : nullptr;
}
