// One movable object: its body, joints, sounds, replay channels and its step.
#include "ai/MovableObject.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/game/kzGame.h"
#include "Core/game/GameLevel.h"
#include "ai/MovableObjectManager.h"
#include "ai/TAIDroneManager.h"
#include "effects/TEffectManager.h"
#include "library/car/CarGameValues.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/math/TFrame.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/HierarchyCache.h"
#include "library/scene/THierarchy.h"
#include "library/scene/TSparkEmitter.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"

int32_t MovableObject::s_iNextSerial = 1;

namespace
{
// Message codes for SendSoundMsg3D. SOUND_RECORDED is a flag put on top of a code, so a recorded
// play is 0x81; the ambient loop is sent without it.
constexpr uint32_t SOUND_PLAY = 1;
constexpr uint32_t SOUND_STOP = 6;
constexpr uint32_t SOUND_MOVE = 13;
constexpr uint32_t SOUND_RECORDED = 0x80;
constexpr float POSE_RECORD_PERIOD = 0.2f;
// An attached object twisted this far from its rest axes (25.8 degrees) breaks loose.
constexpr float BREAK_DOT = 0.9f;
constexpr float DETACH_HOLD = 0.25f;
constexpr float SWING_ARM = 2.5f;
constexpr float SWING_LIMIT = -2.0f;
// The pose records about the playback time are looked for this far from the one handed in.
constexpr float KEY_SEARCH_SPAN = 5.0f;

float Uniform()
{
    // Lies in 0 to just under 1 as long as rnd_Rand stays within 0 to 32767; a draw of 16384 gives
    // 0.5.
    return float(rnd_Rand()) / 32768.0f;
}

// An empty name and an unknown sample both come back as -1, so the rest of the code needs just the
// one test, sample >= 0.
int32_t FindSample(const TString& name)
{
    if (name.IsEmpty())
        return -1;
    const int32_t sample = Sound_FindSample(name.c_str());
    return sample >= 0 ? sample : -1;
}

Vec3 AxisOf(const Quat& q, int axis)
{
    const Vec3 unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3 out;
    quat_RotateVector(&out, q, unit[axis]);
    return out;
}

// Writes seven little-endian floats, 28 bytes: the quaternion as x, y, z, w, then the position.
// UnpackPose reads the same order, so the two must change together.
void PackPose(uint8_t* out, const Pose& pose)
{
    const float v[7] = {pose.q.x, pose.q.y, pose.q.z, pose.q.w, pose.pos.x, pose.pos.y, pose.pos.z};
    for (int i = 0; i < 7; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, &v[i], 4);
        le_WriteU32(out + 4 * i, bits);
    }
}

// The output is written only after all seven values have proved finite, so a short or damaged
// record leaves the caller's pose as it was.
bool UnpackPose(Pose& out, const void* payload, uint32_t length)
{
    if (!payload || length < MO_POSE_RECORD_SIZE)
        return false;
    const auto* p = static_cast<const uint8_t*>(payload);
    float v[7];
    for (int i = 0; i < 7; ++i)
    {
        v[i] = le_ReadF32(p + 4 * i);
        if (!std::isfinite(v[i]))
            return false;
    }
    out.q.Set(v[0], v[1], v[2], v[3]);
    out.pos = Vec3{v[4], v[5], v[6]};
    return true;
}
}  // namespace

void mo::LogEvent(const MovableObject& object, const char* what)
{
    if (!s_bEventLog)
        return;
    std::printf("mo-event: t=%.2f serial=%d name=%s what=%s\n", double(g_CarGameValues.fGameTime),
                int(object.m_iSerial), object.m_pEntry ? object.m_pEntry->m_Name.c_str() : "", what);
    // Flushed per line so that the events up to a crash are not lost in the output buffer.
    std::fflush(stdout);
}

MovableObject::MovableObject(MovablePaletteEntry* entry, const Vec3& position, const Quat& orientation,
                             int32_t replayId, int32_t owner)
    : m_bAttached(entry->m_bAttached), m_pEntry(entry), m_iRenderNode(entry->m_iFirstRenderNode)
{
    m_iImpactSample = FindSample(entry->m_ImpactSound);
    m_iAmbientSample = FindSample(entry->m_AmbientSound);
    m_iDetachSample = FindSample(entry->m_DetachSound);
    m_iActionSample = FindSample(entry->m_ActionSound);

    m_pModel = hie_GetInstancedHierarchy(entry->m_ModelFile.c_str());
    if (!m_pModel)
        dbg_AbortAt("MovableObject", 1594);
    SetUpStages();

    // A model without a body node cannot be an object: the same abort as an empty model.
    TRigidBody* description = m_pModel->GetBody(-666);
    if (!description)
    {
        dbg_Printf("MovableObject: '%s' has no body\n", entry->m_ModelFile.c_str());
        hie_ReleasInstancedHierarchy(entry->m_ModelFile.c_str());
        dbg_AbortAt("MovableObject", 1594);
    }
    m_pBody = new TRigidBody();
    m_pBody->InitShared(*description);
    // The body keeps a pointer into the palette entry, as m_pEntry does, so the entry has to
    // outlive the object.
    m_pBody->m_pName = &entry->m_CollisionFile;
    m_pBody->Activate();
    if (entry->m_bFloater)
    {
        m_pBody->m_buoyancyPoint = Vec3{-0.0f, -1.0f, -0.1f};
        m_pBody->m_buoyancy = 15.0f * m_pBody->m_mass;
        m_pBody->m_waterDrag = 4.0f;
    }

    m_pBody->ResetPose();
    m_pBody->m_pose.q = orientation;
    m_pBody->m_pose.pos = position;
    m_pBody->ResetMotion();
    m_fRadius = m_pModel->GetRadius(0);
    // The directions of the body's axes at creation. StepAttached measures against them how far
    // the object has been twisted.
    for (int axis = 0; axis < 3; ++axis)
        m_RestAxes[axis] = AxisOf(orientation, axis);

    if (m_bAttached)
    {
        m_pJoints = new TArticulatedBody();
        // The model's origin as seen from the centre of mass.
        const Vec3 anchor = -m_pBody->m_centreOfMass;
        if (entry->m_bSwinger || entry->m_bSpringySwinger)
        {
            // Two points on the swing axis, 2.5 to either side of the origin for a unit axis,
            // leave the body free to turn about that axis alone. The plain case below has a single
            // point and relies on the strong damping in StepAttached to hold the object upright.
            const Vec3 arm = entry->m_SwingAxis * SWING_ARM;
            m_pJoint1 = m_pJoints->Add(m_pBody, nullptr, anchor - arm, SWING_LIMIT);
            m_pJoint2 = m_pJoints->Add(m_pBody, nullptr, anchor + arm, entry->m_fJointLimit);
        }
        else
        {
            m_pJoint1 = m_pJoints->Add(m_pBody, nullptr, anchor, entry->m_fJointLimit);
        }
        TArticulatedBody::ArticulatedBodyList.Append(m_pJoints);
        // World collision stays off while the joints hold the object; BreakLoose turns it back on.
        m_pBody->m_bNoWorldCollision = true;
        m_pBody->SetWorldCollision(false);
    }

    if (g_pReplayStream)
    {
        if (replayId == -1)
        {
            // The pose channel starts disabled, and Step enables it when the body first moves, so
            // an object that is never touched records no poses. The second channel carries render
            // node switches.
            m_iReplayId = g_pReplayStream->AddChannel(TReplayChannelDesc{0, m_iClientId});
            g_pReplayStream->DisableChannel(m_iReplayId);
            m_iNodeChannel = g_pReplayStream->AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, m_iClientId});
        }
        else
        {
            m_iReplayId = replayId;
            // The channel's first owner is gone (its channel freed); the records on it are now ours.
            if (TReplayChannel* channel = g_pReplayStream->GetChannel(replayId))
            {
                channel->clientId = m_iClientId;
                channel->flags &= ~REPLAY_CHANNEL_FREED;
            }
        }
    }
    else
    {
        m_iReplayId = replayId;
    }

    m_iSerial = s_iNextSerial++;
    m_iOwner = owner;
    // The callbacks go in last, so nothing the body did during the setup above calls back into an
    // object that is still being built.
    m_pBody->SetUserData(this);
    m_pBody->SetWakeCallback(&MovableObject::OnBodyWake);
    m_pBody->SetSleepCallback(&MovableObject::OnBodySleep);
}

MovableObject::~MovableObject()
{
    if (kzGame::s_pDroneManager && m_DroneLinks.m_pFirst)
        kzGame::s_pDroneManager->UnregisterObstacle(m_pBody, &m_DroneLinks);
    // A full effect table may have given the beam's slot to another effect, which is not ours to end.
    if (m_iEffectSlot >= 0 && TEffectManager::s_pInstance &&
        TEffectManager::s_pInstance->SlotSerial(m_iEffectSlot) == m_uEffectSerial)
        TEffectManager::s_pInstance->Kill(m_iEffectSlot);
    if (m_iActionVoice >= 0)
        SendSoundMsg3D(m_iActionSample, 0.0f, SOUND_STOP | SOUND_RECORDED, nullptr, nullptr, 0.0f, m_iActionVoice);
    if (m_iAmbientVoice >= 0)
        SendSoundMsg3D(m_iAmbientSample, 0.0f, SOUND_STOP, nullptr, nullptr, 0.0f, m_iAmbientVoice);
    if (m_pJoints)
    {
        // The joints refer to the body, so they leave the dynamics and are deleted before it.
        TArticulatedBody::ArticulatedBodyList.Remove(m_pJoints);
        m_pJoints->Clear();
        delete m_pJoints;
    }
    if (m_pBody)
    {
        // The sleep callback of a body taken away must not reach a half-destroyed object.
        m_pBody->SetWakeCallback(nullptr);
        m_pBody->SetSleepCallback(nullptr);
        m_pBody->Deactivate();
        delete m_pBody;
    }
    // Released after the body, which was set up from the description inside this model.
    if (m_pModel)
        hie_ReleasInstancedHierarchy(m_pEntry->m_ModelFile.c_str());
}

// The record is unpacked again straight away, so m_RecordedPose holds what playback will read, and
// m_bPoseRecorded is set only if that pose is finite.
void MovableObject::WritePoseRecord()
{
    if (!g_pReplayStream || m_iReplayId < 0)
        return;
    uint8_t record[MO_POSE_RECORD_SIZE];
    PackPose(record, m_pBody->m_renderPose);
    g_pReplayStream->WriteRecord(m_iReplayId, record, sizeof record);
    if (UnpackPose(m_RecordedPose, record, sizeof record))
        m_bPoseRecorded = 1;
}

void MovableObject::Step(float dt)
{
    m_fStageTimer += dt;
    m_fAge += dt;
    // An object without friction is woken at every step, so it is not left asleep.
    if (!m_pEntry->m_bFriction)
        m_pBody->Wake();

    // Measured before the return for resting bodies, because KeepVoices needs the distance for
    // objects at rest as well.
    if (kzGame::s_pCurrentCamera)
    {
        Vec3 eye;
        kzGame::s_pCurrentCamera->GetPosition(&eye);
        m_fCameraDistSq = (m_pBody->m_renderPose.pos - eye).LengthSq();
    }

    if (!m_pBody->IsSimulated())
    {
        // Clearing this makes the next step with a moving body count as a fresh start: the impact
        // sound is played anew, the replay channel enabled and a pose written at once.
        m_bActiveLastStep = 0;
        DoAction(m_iActionCode, dt);
        return;
    }

    const Vec3 renderPos = m_pBody->m_renderPose.pos;
    if (m_bActiveLastStep)
    {
        // The timer goes back to zero and drops any excess: with steps of 0.06 s the record is
        // written at the fourth step, at 0.24 s, and the next one a further 0.24 s later.
        m_fPoseRecordTimer += dt;
        if (m_fPoseRecordTimer >= POSE_RECORD_PERIOD)
        {
            WritePoseRecord();
            m_fPoseRecordTimer = 0.0f;
        }
        if (m_iImpactVoice >= 0)
            m_iImpactVoice = SendSoundMsg3D(m_iImpactSample, 1.0f, SOUND_MOVE | SOUND_RECORDED, &renderPos.x,
                                            &m_pBody->m_velocity.x, 0.0f, m_iImpactVoice);
    }
    else
    {
        if (m_iImpactSample >= 0)
            m_iImpactVoice = SendSoundMsg3D(m_iImpactSample, 1.0f, SOUND_PLAY | SOUND_RECORDED, &renderPos.x,
                                            &m_pBody->m_velocity.x, 0.0f, -1);
        // The channel has to be enabled before the first pose goes out, since it was disabled when
        // it was made. That pose marks where the movement starts, and the periodic records count
        // from here.
        m_fPoseRecordTimer = 0.0f;
        if (g_pReplayStream && m_iReplayId >= 0)
            g_pReplayStream->EnableChannel(m_iReplayId);
        WritePoseRecord();
    }

    if (m_bAttached)
    {
        StepAttached(dt);
    }
    else
    {
        m_pBody->Step(dt);
        const float impact = m_pBody->m_hitImpulse;
        // Impulse times inverse mass is a change of speed, so the threshold is the same for light
        // and heavy objects. At an inverse mass of 0.01 an impulse of 40 gives 0.4 and counts as a
        // hit; one of 20 gives 0.2 and does not.
        if (impact > 0.0f && impact * m_pBody->m_invMass > 0.3f)
        {
            if (m_fDetachHold > 0.0f)
                m_fDetachHold -= dt;
            else if (m_iDetachVoice >= 0)
                m_iDetachVoice = SendSoundMsg3D(m_iDetachSample, 0.0f, SOUND_STOP | SOUND_RECORDED, nullptr, nullptr,
                                                0.0f, m_iDetachVoice);
            if (m_iImpactSample >= 0)
                m_iImpactVoice = SendSoundMsg3D(m_iImpactSample, 1.0f, SOUND_PLAY | SOUND_RECORDED, &renderPos.x,
                                                &m_pBody->m_velocity.x, 0.0f, m_iImpactVoice);
        }
    }

    if (m_bTrigger)
        ChangeStage();
    TestTrigger();
    m_bActiveLastStep = 1;
    DoAction(m_iActionCode, dt);
}

// Takes the place of the body's own Step while joints hold the object: forces are cleared, gravity
// goes in, the velocity is integrated, then the damping of the object's kind is applied and the
// pose moved.
void MovableObject::StepAttached(float dt)
{
    TRigidBody& body = *m_pBody;
    const MovablePaletteEntry& entry = *m_pEntry;
    body.ClearForces();
    body.ApplyGravity();
    body.IntegrateVelocity(dt);
    if (entry.m_bSwinger && m_fSpinSpeedSq > 0.0f)
    {
        // Steers the squared spin towards m_fSpinSpeedSq: above it the spin decays, below it the
        // spin grows. Scaling cannot start a body from rest, so under 0.05 a push along the swing
        // axis is added instead. The push is a tenth of the target, capped at 0.2 from a target of
        // 2 on. With a target of 3 and nothing else acting, the squared spin goes 0, 0.04, 0.16,
        // and from there the growth takes over.
        const float s = body.m_angularVelocity.LengthSq();
        if (s >= m_fSpinSpeedSq)
            body.m_angularVelocity.Scale(std::exp(-4.0f * dt));
        else if (s >= 0.05f)
            body.m_angularVelocity.Scale(std::exp(4.0f * dt));
        else
        {
            Vec3 axis;
            quat_RotateVector(&axis, body.m_pose.q, entry.m_SwingAxis);
            body.m_angularVelocity += axis * (m_fSpinSpeedSq >= 2.0f ? 0.2f : m_fSpinSpeedSq * 0.1f);
        }
    }
    else if (entry.m_bSpringySwinger)
    {
        // An upward force at a point one unit along the body's own y axis rights the object: the
        // further it leans, the longer the lever arm. The force grows with the mass, so heavy and
        // light objects answer alike.
        const Vec3 tip = body.m_pose.pos + AxisOf(body.m_pose.q, 1);
        body.AddForceAtPoint(Vec3{0.0f, 25.0f * body.m_mass, 0.0f}, tip);
        body.IntegrateVelocity(dt);
        body.IntegratePose(dt);
        body.m_velocity.Scale(std::exp(-8.0f * dt));
        body.m_angularVelocity.Scale(std::exp(-8.0f * dt));
    }
    else if (!entry.m_bFriction)
    {
        // A swinger without a target spin also lands here and keeps this growth. For an object of
        // neither swinging kind the far stronger damping below outweighs it in the same step.
        body.m_angularVelocity.Scale(std::exp(0.25f * dt));
    }

    if (m_pJoint1 && !entry.m_bSwinger && !entry.m_bSpringySwinger)
    {
        body.m_velocity.Scale(std::exp(-50.0f * dt));
        body.m_angularVelocity.Scale(std::exp(-50.0f * dt));
        // All three axes are tested because a turn about one of them leaves that one unchanged. A
        // 30 degree turn about y keeps y at 1 but brings x to 0.866, below the limit.
        for (int axis = 0; axis < 3; ++axis)
        {
            if (DotProduct(AxisOf(body.m_pose.q, axis), m_RestAxes[axis]) < BREAK_DOT)
            {
                BreakLoose();
                // Leaving the loop matters: a second axis past the limit would run BreakLoose
                // again, with its sound and sparks.
                break;
            }
        }
    }
    body.IntegratePose(dt);
}

// Turns an attached object into a free one. The pose is still integrated by StepAttached in this
// step; from the next one on, Step sends the object through the body's own Step, with world
// collision on.
void MovableObject::BreakLoose()
{
    if (m_pJoint1)
        m_pJoints->Remove(m_pJoint1);
    if (m_pJoint2)
        m_pJoints->Remove(m_pJoint2);
    const Vec3 renderPos = m_pBody->m_renderPose.pos;
    if (m_iDetachSample >= 0)
    {
        m_iDetachVoice =
            SendSoundMsg3D(m_iDetachSample, 1.0f, SOUND_PLAY | SOUND_RECORDED, &renderPos.x, nullptr, 0.0f, -1);
        m_fDetachHold = DETACH_HOLD;
    }
    m_bAttached = 0;
    m_pJoint1 = m_pJoint2 = nullptr;
    m_pBody->m_bNoWorldCollision = false;
    m_pBody->SetWorldCollision(true);
    mo::LogEvent(*this, "broke");
    if (m_pEntry->m_bElectric)
    {
        if (g_pSparkEmitter)
        {
            // With Uniform in 0 to 1, the sparks fly up at 3 to 6 and sideways at up to 3 in x and
            // z.
            for (int i = 0; i < 6; ++i)
            {
                const float dx = 6.0f * Uniform() - 3.0f;
                const float dy = 3.0f * (Uniform() + 1.0f);
                const float dz = 6.0f * Uniform() - 3.0f;
                g_pSparkEmitter->Spawn(m_pBody->m_prevPose.pos, Vec3{0, 1, 0}, Vec3{dx, dy, dz}, 10.0f, 0.1f, 0);
            }
        }
        SetRenderNode(2);
        // The stop message needs both the sample and the voice, so they are cleared after it. With
        // the sample at -1, KeepVoices cannot start the hum again.
        if (m_iAmbientVoice >= 0)
            SendSoundMsg3D(m_iAmbientSample, 0.0f, SOUND_STOP, nullptr, nullptr, 0.0f, m_iAmbientVoice);
        m_iAmbientSample = -1;
        m_iAmbientVoice = -1;
    }
}

void MovableObject::Update(float /*dt*/, float fraction)
{
    m_bActed = 0;
    // A resting body keeps its render pose.
    if (m_pBody->IsSimulated())
        m_pBody->Interpolate(fraction);
}

void MovableObject::KeepVoices()
{
    // An object waiting for removal has its action sound stopped here, ahead of the destructor.
    if (m_bQueued && m_iActionVoice >= 0)
        m_iActionVoice = SendSoundMsg3D(m_iActionSample, 0.0f, SOUND_STOP | SOUND_RECORDED, nullptr, nullptr, 0.0f,
                                        m_iActionVoice);
    const Vec3 renderPos = m_pBody->m_renderPose.pos;
    // Both sides are squared distances, so m_iAmbientRange holds the square of the reach. With a
    // range of 400 and a reciprocal of 1/400, a camera 10 units away hears the sound at 0.75.
    // Passing the current voice back in lets the message address the one already playing.
    if (m_iAmbientSample >= 0 && m_fCameraDistSq < float(m_pEntry->m_iAmbientRange))
    {
        const float volume = 1.0f - m_fCameraDistSq * m_pEntry->m_fAmbientRangeRecip;
        m_iAmbientVoice = SendSoundMsg3D(m_iAmbientSample, volume, SOUND_PLAY, &renderPos.x, &m_pBody->m_velocity.x,
                                         0.0f, m_iAmbientVoice);
    }
    else if (m_iAmbientVoice >= 0)
    {
        SendSoundMsg3D(m_iAmbientSample, 0.0f, SOUND_STOP, nullptr, nullptr, 0.0f, m_iAmbientVoice);
        m_iAmbientVoice = -1;
    }
}

// Takes 1 for the first node and 2 for the second and ignores other numbers. Asking for the node
// already shown does nothing, so repeated calls add no records to the replay.
void MovableObject::SetRenderNode(int32_t n)
{
    int32_t node;
    uint32_t value;
    if (n == 1)
        node = m_pEntry->m_iFirstRenderNode, value = 0;
    else if (n == 2)
        node = m_pEntry->m_iSecondRenderNode, value = 1;
    else
        return;
    if (m_iRenderNode == node)
        return;
    // Written in record mode only, so the switches ApplyReplayEvent makes during playback are not
    // recorded again.
    if (g_pReplayStream && g_pReplayStream->GetMode() == REPLAY_MODE_RECORD && m_iNodeChannel >= 0)
    {
        uint8_t record[4];
        le_WriteU32(record, value);
        g_pReplayStream->WriteRecord(m_iNodeChannel, record, sizeof record);
    }
    m_iRenderNode = node;
    mo::LogEvent(*this, "node");
}

void MovableObject::QueueForRemoval()
{
    if (m_bQueued)
        return;
    if (MovableObjectManager::s_pInstance)
        MovableObjectManager::s_pInstance->QueueForRemoval(this);
    // Set even when there is no manager, and tested on entry, so an object enters the manager's
    // queue once however often it is asked for.
    m_bQueued = 1;
}

void MovableObject::Explode()
{
    if (g_pExplodeAnimManager)
        g_pExplodeAnimManager->SpawnBurst(m_pBody->m_pose.pos, 5.0f, 1);
    QueueForRemoval();
}

void MovableObject::KickUpwards()
{
    m_pBody->Wake();
    // Replaces the velocity rather than adding to it, so any sideways movement ends here.
    m_pBody->m_velocity = Vec3{0.0f, 4.5f, 0.0f};
}

Vec3 MovableObject::SetPosition(const Vec3& position)
{
    m_pBody->m_pose.pos = position;
    m_pBody->ResetMotion();
    return position;
}

Vec3 MovableObject::GetAngularVelocity() const
{
    return m_pBody->m_angularVelocity;
}

bool MovableObject::HasSwitchedNode() const
{
    // Stays false for an entry whose two nodes are the same.
    return m_iRenderNode != m_pEntry->m_iFirstRenderNode;
}

void MovableObject::GetPose(Mat34* out) const
{
    m_pBody->m_renderModelPose.GetMatrix(out);
}

void MovableObject::OnBodyWake(void* object)
{
    auto* self = static_cast<MovableObject*>(object);
    self->m_bWoken = 1;
    // A moving object is no longer a fixed obstacle for the drones; OnBodySleep enters it again
    // once it has settled. Attached objects are left out in both callbacks.
    if (!self->m_bAttached && kzGame::s_pDroneManager)
        kzGame::s_pDroneManager->UnregisterObstacle(self->m_pBody, &self->m_DroneLinks);
    mo::LogEvent(*self, "woke");
}

void MovableObject::OnBodySleep(void* object)
{
    auto* self = static_cast<MovableObject*>(object);
    // At rest an object stands in the traffic's way.
    if (!self->m_bAttached && kzGame::s_pDroneManager)
        kzGame::s_pDroneManager->RegisterObstacle(self->m_pBody, &self->m_DroneLinks);
    // Bodies that fall asleep without having been woken first are not logged.
    if (self->m_bWoken)
        mo::LogEvent(*self, "rest");
}

void MovableObject::OnReplayModeChanged(int32_t newMode)
{
    // Keys held from an earlier playback must not be blended with the new one. Going back to
    // recording restarts the pose interval.
    if (newMode == REPLAY_MODE_PLAYBACK)
        m_bKeyValid[0] = m_bKeyValid[1] = 0;
    else if (newMode == REPLAY_MODE_RECORD)
        m_fPoseRecordTimer = 0.0f;
}

// Handles records of both channels. A pose record refills the two keys, and a call without a
// payload just blends the keys already held at the new time.
void MovableObject::ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                                     const void* payload)
{
    if (!g_pReplayStream)
        return;
    if (channelId == m_iReplayId && m_iReplayId >= 0)
    {
        if (payload)
        {
            // A damaged record returns before the keys are touched, so the earlier pair stays in
            // use.
            if (!UnpackPose(m_KeyPose[0], payload, length))
                return;
            m_fKeyTime[0] = blockTime;
            m_bKeyValid[0] = 1;
            m_bKeyValid[1] = 0;
            float time = 0.0f;
            const void* next = nullptr;
            const TReplayBlock* iterator = nullptr;
            if (g_pReplayStream->FindRecord(0, m_iReplayId, time, next, KEY_SEARCH_SPAN, iterator) == REPLAY_FIND_FOUND &&
                UnpackPose(m_KeyPose[1], next, MO_POSE_RECORD_SIZE))
            {
                m_fKeyTime[1] = time;
                m_bKeyValid[1] = 1;
            }
        }
        if (!m_bKeyValid[0])
            return;
        Pose pose = m_KeyPose[0];
        // Equal times would divide by zero, so that case takes the second key as it is.
        if (m_bKeyValid[1] && m_fKeyTime[1] != m_fKeyTime[0])
        {
            // Keys at 10.0 and 10.2 with playback at 10.05 give t = 0.25. It works in reverse too,
            // since both differences change sign: keys at 10.2 and 10.0 at time 10.15 also give
            // 0.25. The clamp stops the object from running past either key.
            float t = (replayTime - m_fKeyTime[0]) / (m_fKeyTime[1] - m_fKeyTime[0]);
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            pose_Lerp(m_KeyPose[0], m_KeyPose[1], &pose, t);
        }
        else if (m_bKeyValid[1])
        {
            pose = m_KeyPose[1];
        }
        // Playback sets the render poses directly and leaves the simulated pose alone. The model
        // pose is derived from the new pose here because GetPose reads it.
        m_pBody->m_renderPose = pose;
        rb_ModelPose(pose, m_pBody->m_centreOfMass, &m_pBody->m_renderModelPose);
        return;
    }
    if (channelId == m_iNodeChannel && m_iNodeChannel >= 0 && payload && length >= 4)
    {
        const uint32_t value = le_ReadU32(static_cast<const uint8_t*>(payload));
        // A record names the node that was switched to. Passing it backwards has to undo the
        // switch, so the other node is shown: a value of 1 gives the second node going forward and
        // the first going back.
        const bool forward = g_pReplayStream->GetDirection() >= 0;
        if (value == 0)
            SetRenderNode(forward ? 1 : 2);
        else if (value == 1)
            SetRenderNode(forward ? 2 : 1);
    }
}
