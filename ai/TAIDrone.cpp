/*
 * Drives one traffic car along the sections of a lane graph and gives it over to the rigid body
 * simulation once something hits it. While it glides, Move picks an acceleration, advances the
 * distance along the section's spline and writes the resulting pose into the body; StepPhysics
 * carries the body on with the velocity Move left and looks for obstacles. Once loose, the body
 * leads and the lane state waits until StepPhysics puts the car back out of sight. Draw decides
 * from visibility whether the drone is active, and Move does nothing for an inactive one. Poses
 * and state changes go to two replay channels, from which ApplyReplayEvent rebuilds the same
 * state.
 */
#include "ai/TAIDrone.h"

#include <cmath>
#include <cstring>

#include "ai/AIPathInternal.h"
#include "ai/TAIPath.h"
#include "effects/TCarLight.h"
#include "effects/TCarShadow.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/car/CarGameValues.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TBodyGrid.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/math/SplineBezier.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"

namespace
{
constexpr uint32_t AMBER = 0xFFFF8822u;
constexpr uint32_t RED = 0xFFFF0000u;
constexpr uint32_t DRAW_PASS = VIS_PARTIAL | CLIP_ALL;
constexpr uint32_t SOUND_PLAY = 1;
constexpr uint32_t SOUND_MOVE = 13;
constexpr uint32_t SOUND_STOP = 6;
// Seven floats of four bytes: the quaternion's four and the position's three.
constexpr int32_t POSE_BYTES = 28;
constexpr float POSE_INTERVAL = 0.2f;
constexpr float ACTIVATE_RANGE = 12.0f;
constexpr float LEADER_RANGE = 27.0f;
// Compared with squared distances, so this is 75 units; the full shadow below reaches 30 units and
// the rejoin range is 60.
constexpr float LIGHTS_RANGE_SQ = 5625.0f;
constexpr float SHADOW_FULL_SQ = 900.0f;
constexpr float SHADOW_FADE = 1.0f / 4725.0f;
constexpr float REJOIN_RANGE_SQ = 3600.0f;
// Counts changes of section, not the half-unit steps along one.
constexpr int32_t PLACEMENT_TRIES = 10000;
constexpr float TURN_KEEP_RANGE = 20.0f;
// The least braking towards the car ahead that holds a drone back.
constexpr float FOLLOW_EASY_BRAKING = 1.0f;

Vec3 EyePosition()
{
    if (g_pRender)
        if (const Vec3* eye = g_pRender->GetEyePosition())
            return *eye;
    return Vec3{0.0f, 0.0f, 0.0f};
}

// Without a renderer nothing counts as visible.
bool SphereVisible(const Vec3& centre, float radius)
{
    return g_pRender && g_pRender->SphereVisibleWorld(centre, radius) != 0;
}

// A zero vector comes back unchanged instead of being divided by its length.
Vec3 Normalised(const Vec3& v)
{
    const float l = v.Length();
    return l > 0.0f ? v * (1.0f / l) : v;
}

float RandomUnitInt()
{
    return float(rnd_Rand()) / 32767.0f;
}

Mat34 PoseMatrix(const Pose& pose)
{
    Mat34 m;
    pose.GetMatrix(&m);
    return m;
}

// ReadPose takes the seven floats in this same order, so the two must change together.
void WritePose(uint8_t* out, const Pose& pose)
{
    const float v[7] = {pose.q.x, pose.q.y, pose.q.z, pose.q.w, pose.pos.x, pose.pos.y, pose.pos.z};
    for (int32_t i = 0; i < 7; ++i)
        mem_StoreF32(out + 4 * i, v[i]);
}

// Refuses a missing or short payload, a value that is not finite and a quaternion of no length.
// The last refusal comes after out->q is written, so callers read into a scratch pose and copy it
// only on success.
bool ReadPose(const void* payload, uint32_t length, Pose* out)
{
    if (!payload || length < uint32_t(POSE_BYTES))
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    float v[7];
    for (int32_t i = 0; i < 7; ++i)
    {
        v[i] = mem_LoadF32(p + 4 * i);
        if (!std::isfinite(v[i]))
            return false;
    }
    out->q.Set(v[0], v[1], v[2], v[3]);
    if (!(quat_Dot(out->q, out->q) > 0.0f))
        return false;
    out->q.Normalize();
    out->pos = Vec3{v[4], v[5], v[6]};
    return true;
}

// Whether the other drone drives where this one does: the same section or the next, the section
// before this one's, or a section after the next.
bool Related(const TAIPath& path, int32_t section, int32_t next, int32_t other)
{
    if (other == section || other == next)
        return true;
    // Here other is the earlier section of the pair; in the last test the arguments swap and other
    // is the later one.
    if (other >= 0 && path.IsSuccessor(section, other))
        return true;
    return next >= 0 && other >= 0 && path.IsSuccessor(other, next);
}
}  // namespace

// The order matters: the body gives the sizes and the centre height, and Place needs both to keep
// its distance from other cars and to set the body's height. Path, spline, manager and model are
// only borrowed; the destructor deletes the body, the lights and the shadow.
TAIDrone::TAIDrone(TAIPath* path, SplineBezier* spline, TAIDroneManager* manager, THierarchy* model,
                   const TAIDroneNodes& nodes, int32_t engineSample, int32_t hornSample)
    : m_Nodes(nodes), m_pModel(model), m_iEngineSample(engineSample), m_iHornSample(hornSample), m_pPath(path),
      m_pSpline(spline), m_pManager(manager)
{
    mat33_Identity(&m_WheelSpin);
    mat33_Identity(&m_Orientation);
    m_Target.SetIdentity();

    // The body shares the type's template; the manager refuses a type without one.
    TRigidBody* source = model ? model->GetBody(-666) : nullptr;
    // Construction goes on after the message with a body that shares no template, and the size
    // fields and the shadow are set only if the body has a shape.
    if (!source)
        dbg_MessageBox("TAIDrone(): No collision data detected.", m_Nodes.m_Name.c_str(), 0);
    m_pBody = new TRigidBody();
    if (source)
    {
        m_pBody->InitShared(*source);
        m_pBody->m_pName = source->m_pName;
    }
    // The wake and sleep callbacks are static and cast their argument back to a TAIDrone.
    m_pBody->SetUserData(this);
    m_pBody->SetWakeCallback(&TAIDrone::OnBodyWake);
    m_pBody->SetSleepCallback(&TAIDrone::OnBodySleep);
    if (m_pBody->m_pShape)
    {
        const AABox& box = m_pBody->m_pShape->m_localBox;
        // The distance from the model's origin to the front bumper. With a box centred at z 0.2
        // and a half length of 2.1 it is 2.3, and the whole length is 4.2.
        m_fFrontOverhang = box.centre.z + box.half.z;
        m_fWidth = 2.0f * box.half.x;
        m_fLength = 2.0f * box.half.z;
        m_pShadow = new TCarShadow(box.centre - box.half, box.centre + box.half);
    }
    // The body's pose sits at its centre of mass while m_Position lies on the lane, so this height
    // converts between them.
    m_fCentreHeight = m_pBody->m_centreOfMass.y;

    // Where the lamps sit in the model; a missing node has none.
    const auto nodePoint = [&](int32_t node) {
        Mat34 m;
        if (model && node >= 0 && model->GetNodeWorldMatrix(node, &m))
            return m.pos;
        return Vec3{CARLIGHT_NO_POSITION, CARLIGHT_NO_POSITION, CARLIGHT_NO_POSITION};
    };
    const Vec3 left = nodePoint(m_Nodes.m_iLeftBrake);
    const Vec3 right = nodePoint(m_Nodes.m_iRightBrake);
    m_pLeftLight = new TCarLight(AMBER, left);
    m_pRightLight = new TCarLight(AMBER, right);
    m_pBrakeLights = new TCarLight(RED, left, right);

    Place();

    if (m_Nodes.m_Wheels[0] >= 0 && model)
    {
        Mat34 wheel;
        // The hub's height above the model's ground level is taken as the wheel's radius. The
        // inverse turns travel into an angle: with a radius of 0.35, rolling 0.7 units turns the
        // wheel by 2 radians.
        if (model->GetNodeWorldMatrix(m_Nodes.m_Wheels[0], &wheel) && wheel.pos.y > 0.0f)
            m_fInvWheelRadius = 1.0f / wheel.pos.y;
    }
    // Poses and events get separate channels under the same client id. RecordPose and RecordEvent
    // do nothing while their channel index is negative.
    if (g_pReplayStream && m_iClientId >= 0)
    {
        m_iPoseChannel = g_pReplayStream->AddChannel(TReplayChannelDesc{0, m_iClientId});
        m_iEventChannel = g_pReplayStream->AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, m_iClientId});
    }
    m_pBody->Activate();
    // The frozen body is moved by the drone's own code. StepPhysics takes a simulated body on a
    // drone that is not loose as the sign that something has struck it.
    m_pBody->Freeze();
}

TAIDrone::~TAIDrone()
{
    if (m_iEngineVoice >= 0)
        SendSoundMsg3D(m_iEngineSample, 0.0f, SOUND_STOP, nullptr, nullptr, 0.0f, m_iEngineVoice);
    if (m_iHornVoice >= 0)
        SendSoundMsg3D(m_iHornSample, 0.0f, SOUND_STOP, nullptr, nullptr, 0.0f, m_iHornVoice);
    // The obstacle entry refers to the body, so it has to go before the body is deleted.
    if (m_pManager && m_pBody)
        m_pManager->UnregisterObstacle(m_pBody, &m_Links);
    if (m_pBody)
    {
        // The callbacks are cleared before Deactivate so that no notice from the body can reach a
        // half-destroyed drone.
        m_pBody->SetWakeCallback(nullptr);
        m_pBody->SetSleepCallback(nullptr);
        m_pBody->Deactivate();
        delete m_pBody;
    }
    delete m_pLeftLight;
    delete m_pRightLight;
    delete m_pBrakeLights;
    delete m_pShadow;
}

// --- placement -------------------------------------------------------------------------------------

void TAIDrone::SectionFrame(int32_t section, float distance, Mat34* out) const
{
    // The identity stays in place when there is no spline or it refuses the section.
    out->SetIdentity();
    // SetSequence selects the section on the spline object itself, and the length and matrix calls
    // that follow refer to that selection. Each use therefore has to select its section first.
    if (!m_pSpline || m_pSpline->SetSequence(section) < 0)
        return;
    const float length = m_pSpline->GetCurrentLength();
    Mat34 frame;
    // The spline takes a fraction of the section: 12 units along a section of 48 gives 0.25. An
    // empty section uses its start.
    m_pSpline->GetMatrix(&frame, length > 0.0f ? distance / length : 0.0f);
    // The spline's rows are forward, up and forward x up; the drone's x is to its left.
    out->rot.SetRow(0, -frame.rot.Row(2));
    out->rot.SetRow(1, frame.rot.Row(1));
    out->rot.SetRow(2, frame.rot.Row(0));
    out->pos = frame.pos;
}

// Jumps straight to the lane's frame, where Move blends the orientation over time. It leaves the
// next section alone, so the caller has to set that as well.
void TAIDrone::PlaceAt(int32_t section, float distance)
{
    m_iSection = section;
    m_fDistance = distance;
    if (m_pSpline && m_pSpline->SetSequence(section) >= 0)
        m_fSectionLength = m_pSpline->GetCurrentLength();
    SectionFrame(section, distance, &m_Target);
    m_Orientation = m_Target.rot;
    m_Position = m_Target.pos;
    Pose pose;
    quat_FromMat33(&pose.q, m_Orientation);
    pose.q.Normalize();
    // Lifts the lane point along the drone's own up axis to the centre of mass, as Move does.
    pose.pos = m_Position + m_Orientation.Row(1) * m_fCentreHeight;
    ApplyPoseToBody(pose);
}

// Tells whether a drone standing at the given point would be too close to another drone or to the
// start position. A true result with a null drone in with means the start position is the reason,
// and Place treats the two cases differently.
bool TAIDrone::Conflicts(int32_t section, int32_t next, const Vec3& at, TAIDrone** with) const
{
    *with = nullptr;
    for (int32_t i = 0; i < TAIDroneManager::s_iNumDrones; ++i)
    {
        const TAIDrone* other = TAIDroneManager::s_ppDrones ? TAIDroneManager::s_ppDrones[i] : nullptr;
        if (!other || other == this)
            continue;
        // Cars on related sections must be a full sum apart, others only half of it, since they
        // may merely be on a neighbouring lane. Lengths of 4 and 5 give 11, so the limits are 11
        // and 5.5.
        const float sum = other->m_fLength + m_fLength + 2.0f;
        const float d = (other->m_Position - at).Length();
        const bool near = Related(*m_pPath, section, next, other->m_iSection) ? d < sum : 2.0f * d < sum;
        if (near)
        {
            *with = const_cast<TAIDrone*>(other);
            return true;
        }
    }
    const Vec3 start = TAIDroneManager::s_StartPosition;
    return (at - start).Length() < TAIDroneManager::s_fSpacing;
}

// Draws a random section and a random point on it, then slides forward until nothing conflicts.
// Running off the end moves on to another section at a new random point, and after PLACEMENT_TRIES
// such changes the last point is taken as it is.
void TAIDrone::Place()
{
    const int32_t count = m_pPath ? m_pPath->GetSectionCount() : 0;
    if (count <= 0 || !m_pSpline)
        return;
    // The first section from s on whose own light lets it go, if any does.
    const auto mayGo = [&](int32_t s) {
        // Bounded by the section count: if no section may go, the search has gone once round and
        // returns the one it began with.
        for (int32_t k = 0; k < count && !m_pPath->SectionMayGo(s); ++k)
            s = (s + 1) % count;
        return s;
    };
    int32_t s = mayGo(rnd_Rand() % count);
    // Chosen once and stored at the end, so the drone later drives on to the same section the
    // conflict test assumed.
    int32_t next = m_pPath->GetNextSection(s);
    float length = m_pSpline->SetSequence(s) >= 0 ? m_pSpline->GetCurrentLength() : 0.0f;
    float distance = RandomUnitInt() * length;
    Vec3 at;
    m_pSpline->GetPoint(&at, length > 0.0f ? distance / length : 0.0f);
    int32_t changes = 0;
    while (changes < PLACEMENT_TRIES)
    {
        TAIDrone* with = nullptr;
        if (!Conflicts(s, next, at, &with))
            break;
        bool past = false;
        if (with)
        {
            const float sum = with->m_fLength + m_fLength + 2.0f;
            // Moves clear of this one car by the full sum, even if the sections are unrelated; the
            // outer loop then tests the new point against all the others.
            while (!past && (with->m_Position - at).Length() < sum)
            {
                distance += 0.5f;
                past = distance > length;
                if (!past)
                    m_pSpline->GetPoint(&at, length > 0.0f ? distance / length : 0.0f);
            }
        }
        else
        {
            // Only the start position is in the way here, so one step is taken before everything
            // is tested again.
            distance += 0.5f;
            past = distance > length;
            if (!past)
                m_pSpline->GetPoint(&at, length > 0.0f ? distance / length : 0.0f);
        }
        if (past)
        {
            ++changes;
            s = mayGo((s + 1) % count);
            next = m_pPath->GetNextSection(s);
            length = m_pSpline->SetSequence(s) >= 0 ? m_pSpline->GetCurrentLength() : 0.0f;
            distance = RandomUnitInt() * length;
            m_pSpline->GetPoint(&at, length > 0.0f ? distance / length : 0.0f);
        }
    }
    if (changes >= PLACEMENT_TRIES)
        dbg_Printf("%s: no free place on the road after %d sections; it stands where the search ended\n",
                   m_Nodes.m_Name.c_str(), int(PLACEMENT_TRIES));
    PlaceAt(s, distance);
    m_iNextSection = next;
    m_fSpeed = 0.0f;
    m_fAcceleration = 0.0f;
    m_bActive = true;
    m_bLoose = false;
}

// --- physics ---------------------------------------------------------------------------------------

void TAIDrone::ApplyPoseToBody(const Pose& pose)
{
    if (!m_pBody)
        return;
    // The motion reset makes every stored pose the new one.
    m_pBody->m_pose = pose;
    // StepPhysics and Move both write the velocity after this call; a velocity set before it must
    // not be relied on.
    m_pBody->ResetMotion();
    // A body outside the simulation is moved by hand, so its grid entry is refreshed here. A body
    // that is not in the grid yet is not added.
    if (!m_pBody->IsSimulated())
        if (TBodyGrid* grid = TDynamics::GetGrid())
            if (m_pBody->m_bInGrid)
                grid->Insert(m_pBody);
}

// Handles three states in order: a body that was just struck, a loose body, and a gliding one. A
// strike found at the top sets the loose flag, so the same call goes on through the loose branch.
void TAIDrone::StepPhysics(float dt)
{
    if (!m_pBody)
        return;
    const float at[3] = {m_pBody->m_pose.pos.x, m_pBody->m_pose.pos.y, m_pBody->m_pose.pos.z};
    const float velocity[3] = {m_pBody->m_velocity.x, m_pBody->m_velocity.y, m_pBody->m_velocity.z};
    // True once for each time the drone is knocked out of the traffic, because WakeBody sets
    // m_bLoose. That keeps the horn from being started again at each step.
    if (!m_bLoose && m_pBody->IsSimulated())
    {
        WakeBody();
        if (m_iHornSample >= 0)
            m_iHornVoice = SendSoundMsg3D(m_iHornSample, 1.0f, SOUND_PLAY, at, velocity, 0.0f, -1);
    }
    else if (m_bLoose && m_iHornVoice >= 0)
    {
        m_iHornVoice = SendSoundMsg3D(m_iHornSample, 1.0f, SOUND_MOVE, at, velocity, 0.0f, m_iHornVoice);
    }
    // A standing drone's pose does not change, so it is not recorded. A loose one is recorded
    // whatever m_fSpeed says, since that field belongs to lane driving.
    if (m_fSpeed > 0.0f || m_bLoose)
        RecordPose();
    // Runs on while the car stands, so after a long stop the first moving step can record a pose
    // at once.
    m_fPoseTimer += dt;

    if (m_bLoose)
    {
        // The world steps the loose body; it rejoins the traffic only far away and out of sight.
        if ((rnd_Rand() & 255) == 0)
        {
            // The random draw keeps this test rare, about one step in 256 if the low eight bits
            // are evenly spread.
            const Vec3 eye = EyePosition();
            const Vec3& centre = m_pBody->m_pose.pos;
            // Rejoining moves the car from where its body lies to the lane point where it broke
            // loose, so both places must be out of view or the jump would be seen.
            if ((centre - eye).LengthSq() > REJOIN_RANGE_SQ && !SphereVisible(m_Position, m_fLength) &&
                !SphereVisible(centre, m_fLength))
            {
                // The lane state was left untouched while the body was loose, so the next Move
                // writes a lane pose over the body's resting one and driving resumes from the old
                // section and distance.
                FreezeBody();
                SetActive(true);
            }
        }
        return;
    }

    // Gliding: the body moves on with the traffic and runs into whatever rests on its section. An
    // unseen drone stands still.
    if (!m_bActive)
        return;
    Pose pose = m_pBody->m_pose;
    pose.pos += m_pBody->m_velocity * dt;
    // Kept aside because ApplyPoseToBody resets the body's motion; without it the next step might
    // have no velocity to glide on.
    const Vec3 velocityKept = m_pBody->m_velocity;
    ApplyPoseToBody(pose);
    m_pBody->m_velocity = velocityKept;
    if (!m_pPath || m_iSection < 0 || m_iSection >= m_pPath->GetSectionCount() || !m_pBody->m_pShape)
        return;
    const TAIPathGraph& graph = m_pPath->GetGraph(m_iSection);
    if (!graph.m_pObstacles)
        return;
    AABox own;
    // Uses the model pose after the glide step, so the box is where the car stands now. The boxes
    // are aligned to the world's axes, which makes a car standing askew take up more room than its
    // own outline.
    m_pBody->m_pShape->m_localBox.GetTransformed(&own, PoseMatrix(m_pBody->m_modelPose));
    const TAIObstacleNode* node = graph.m_pObstacles;
    // Only the obstacles of the current section are looked at; those on the next one count after
    // the drone has crossed over.
    for (int32_t k = 0; k < graph.m_iObstacleCount && node; ++k, node = node->m_pNext)
    {
        const TRigidBody* other = node->m_pBody;
        if (!other || other == m_pBody || !other->m_pShape)
            continue;
        AABox box;
        other->m_pShape->m_localBox.GetTransformed(&box, PoseMatrix(other->m_modelPose));
        if (own.Overlaps(box))
        {
            WakeBody();
            return;
        }
    }
}

// Repeated calls do nothing until FreezeBody clears the flag. The flag is set before Wake because
// OnBodyWake ignores a drone that is not loose.
void TAIDrone::WakeBody()
{
    if (m_bLoose || !m_pBody)
        return;
    m_bLoose = true;
    const Vec3& at = m_pBody->m_pose.pos;
    dbg_Printf("%s: broke loose on section %d at (%.2f, %.2f, %.2f)\n", m_Nodes.m_Name.c_str(), int(m_iSection),
               double(at.x), double(at.y), double(at.z));
    m_pBody->Wake();
    m_pLeftLight->Blink();
    // Copying the state makes both sides blink in step, as hazard lights.
    m_pRightLight->CopyState(*m_pLeftLight);
}

// Clears the flag first, so that a sleep notice from the body during Freeze would not register it
// as an obstacle again.
void TAIDrone::FreezeBody()
{
    m_bLoose = false;
    if (!m_pBody)
        return;
    if (m_pManager)
        m_pManager->UnregisterObstacle(m_pBody, &m_Links);
    m_pBody->Freeze();
}

void TAIDrone::AddLinearVelocity(const Vec3& v)
{
    if (m_pBody)
        m_pBody->m_velocity += v;
}

void TAIDrone::AddAngularVelocity(const Vec3& v)
{
    if (m_pBody)
        m_pBody->m_angularVelocity += v;
}

// Gives the model's origin, not the centre of mass; without a body the lane frame stands in.
void TAIDrone::GetTransform(Mat34* out) const
{
    if (m_pBody)
    {
        m_pBody->m_modelPose.GetMatrix(out);
        return;
    }
    out->rot = m_Orientation;
    out->pos = m_Position;
}

// A loose body that moves again is no longer something resting on the road, so its obstacle entry
// is removed.
void TAIDrone::OnBodyWake(void* self)
{
    TAIDrone* drone = static_cast<TAIDrone*>(self);
    if (drone && drone->m_bLoose && drone->m_pManager)
        drone->m_pManager->UnregisterObstacle(drone->m_pBody, &drone->m_Links);
}

// A loose body that comes to rest becomes an obstacle, which gliding drones then find in
// StepPhysics. Gliding drones are left out by the m_bLoose test.
void TAIDrone::OnBodySleep(void* self)
{
    TAIDrone* drone = static_cast<TAIDrone*>(self);
    if (drone && drone->m_bLoose && drone->m_pManager)
        drone->m_pManager->RegisterObstacle(drone->m_pBody, &drone->m_Links);
}

// --- driving ---------------------------------------------------------------------------------------

void TAIDrone::Activate()
{
    // An inactive drone may wake its neighbours only while its body is simulated.
    if (!m_bActive && !(m_pBody && m_pBody->IsSimulated()))
        return;
    for (int32_t i = 0; i < TAIDroneManager::s_iNumDrones; ++i)
    {
        TAIDrone* other = TAIDroneManager::s_ppDrones[i];
        if (!other || other == this || other->m_bActive)
            continue;
        // SetActive does not call back into Activate, so one call reaches direct neighbours only
        // and cannot run on through a whole queue.
        if ((other->m_Position - m_Position).LengthSq() < ACTIVATE_RANGE * ACTIVATE_RANGE &&
            Related(*m_pPath, m_iSection, m_iNextSection, other->m_iSection))
            other->SetActive(true);
    }
}

// Works out one acceleration for the light ahead and one for the nearest car ahead, and returns
// the lower. The leader and the gap are optional outputs; without a leader they are null and zero.
float TAIDrone::ChooseAcceleration(TAIDrone** leaderOut, float* gapOut)
{
    float a;
    if (m_iNextSection < 0 || m_pPath->SectionMayGo(m_iNextSection))
    {
        a = 1.0f;
    }
    else
    {
        // The room between the front bumper and a point 0.6 before the section's end. With a
        // length of 50, a distance of 35 and an overhang of 2.4 it is 12, and at speed 10 the
        // braking below is 100 / 24, about 4.17.
        const float m = m_fSectionLength - m_fDistance - 0.6f - m_fFrontOverhang;
        // A standing car would get zero from the braking formula and never close up to the line,
        // so it is let forward while there is room.
        if (m_fSpeed < 0.05f && m > 0.5f)
            a = 1.0f;
        else if (m >= 17.0f)
            a = 2.0f;
        else if (m > 0.0f)
            a = -(m_fSpeed * m_fSpeed / (2.0f * m));
        else
            a = -10.0f;  // at or past the stop line: brake as hard as a blocked car
    }

    const Vec3 forward = m_Orientation.Row(2);
    const float ownLeft = m_fSectionLength - m_fDistance;
    TAIDrone* leader = nullptr;
    // Shrinks to the distance of each accepted car, so the loop ends with the nearest one.
    float best = LEADER_RANGE;
    for (int32_t i = 0; i < TAIDroneManager::s_iNumDrones; ++i)
    {
        TAIDrone* other = TAIDroneManager::s_ppDrones[i];
        if (!other || other == this)
            continue;
        // The cheap tests first: most drones are far away or behind.
        const Vec3 to = other->m_Position - m_Position;
        const float squared = to.LengthSq();
        if (!(squared < best * best) || DotProduct(to, forward) < 0.0f)
            continue;
        // Two lanes may merge into the same next section. The car with less road left before the
        // merge counts as the leader, so the other gives way to it.
        const bool sharesNext = other->m_iNextSection == m_iNextSection && m_iNextSection >= 0 &&
                                other->m_fSectionLength - other->m_fDistance < ownLeft;
        if (!sharesNext && !Related(*m_pPath, m_iSection, m_iNextSection, other->m_iSection))
            continue;
        best = std::sqrt(squared);
        leader = other;
    }
    float gap = 0.0f;
    if (leader)
    {
        // An unseen drone stands still whatever speed it last drove at.
        const float c = m_fSpeed - (leader->m_bActive || leader->m_bLoose ? leader->m_fSpeed : 0.0f);
        // From the distance between origins to the free space between bumpers, less 2 units. At 12
        // apart, with a leader of length 4.5 and overhang 2.3 and an own overhang of 2.4, the gap
        // is 5.4.
        gap = best - (leader->m_fLength - leader->m_fFrontOverhang + m_fFrontOverhang + 2.0f);
        const float v = c > 0.2f ? c : 0.2f;
        float b;
        // Cars at the very same point have no order, and each sees the other as its leader. The
        // random factor lets them brake by different amounts, from 5 to 25, and so draw apart.
        if (best == 0.0f)
            b = -5.0f - 5.0f * float(rnd_Rand() % 5);
        else if (c > 0.0f)
        {
            // Keeps a tiny gap from asking for enormous braking: closing at 2 with a gap of 0.01
            // would give 200, with the floor it gives 8.
            const float g = gap > 0.0f && gap < 0.25f ? 0.25f : gap;
            b = g > 0.0f ? -(v * v / (2.0f * g)) : -10.0f;
            // Braking this gently is not needed yet: drive on as the light lets, or a queue would
            // creep up on a standing car for ever.
            if (b > -FOLLOW_EASY_BRAKING)
                b = 10000.0f;
        }
        else
            b = gap >= 0.0f ? 10000.0f : -10.0f;
        // The value 10000 can never win here, so it stands for no demand from the car ahead.
        if (b < a)
            a = b;
    }
    if (leaderOut)
        *leaderOut = leader;
    if (gapOut)
        *gapOut = gap;
    return a;
}

// Returns 0 for straight on and 1 or 2 for a turn to either side. The verdict on a section is
// remembered in m_iTurnSection or m_iStraightSection, because Move asks at each step.
int32_t TAIDrone::TurnAtNext()
{
    // On the turning section itself the stored answer holds, so the indicator stays on until the
    // section is left.
    if (m_iSection == m_iTurnSection)
        return m_iTurn;
    if (m_iNextSection < 0)
        return 0;
    if (m_iNextSection == m_iStraightSection)
        return 0;
    const int32_t count = m_pPath->GetSectionPointCount(m_iNextSection);
    if (count < 2)
        return 0;
    const Vec3& first = m_pPath->GetSectionPoint(m_iNextSection, 0);
    if (m_iNextSection == m_iTurnSection)
        if ((m_Position - m_Junction).Length() < TURN_KEEP_RANGE)
            return m_iTurn;
    // Compares the direction to the section's middle point with the direction to its end, on the
    // ground plane. On a straight they agree; on an evenly spaced quarter circle they differ by
    // 22.5 degrees, a cosine of 0.92, which is below the limit and counts as a turn.
    const Vec3& middle = m_pPath->GetSectionPoint(m_iNextSection, count / 2);
    const Vec3& last = m_pPath->GetSectionPoint(m_iNextSection, count - 1);
    Vec3 d1{middle.x - first.x, 0.0f, middle.z - first.z};
    Vec3 d2{last.x - first.x, 0.0f, last.z - first.z};
    // Points that coincide give no direction to compare, so such a section is remembered as
    // straight.
    if (!(d1.LengthSq() > 0.0f) || !(d2.LengthSq() > 0.0f))
    {
        m_iStraightSection = m_iNextSection;
        return 0;
    }
    d1 = Normalised(d1);
    d2 = Normalised(d2);
    m_fTurnCosine = DotProduct(d1, d2);
    if (m_fTurnCosine >= 0.97f)
    {
        m_iStraightSection = m_iNextSection;
        return 0;
    }
    m_fTurnSide = -d1.z * d2.x + d2.z * d1.x;
    m_iTurn = m_fTurnSide > 0.0f ? 1 : 2;
    m_iTurnSection = m_iNextSection;
    m_Junction = first;
    return m_iTurn;
}

void TAIDrone::RecordEvent(uint32_t code)
{
    if (!g_pReplayStream || m_iEventChannel < 0)
        return;
    // ApplyReplayEvent ignores event payloads shorter than these four bytes.
    uint8_t bytes[4];
    mem_StoreU32(bytes, code);
    g_pReplayStream->WriteRecord(m_iEventChannel, bytes, 4);
}

void TAIDrone::RecordPose()
{
    if (m_fPoseTimer < POSE_INTERVAL || !g_pReplayStream || m_iPoseChannel < 0 || !m_pBody)
        return;
    // Reset only when a pose is really written, so poses are at least POSE_INTERVAL apart.
    m_fPoseTimer = 0.0f;
    uint8_t bytes[POSE_BYTES];
    WritePose(bytes, m_pBody->m_pose);
    g_pReplayStream->WriteRecord(m_iPoseChannel, bytes, POSE_BYTES);
}

// Called at each Move with the wanted state. The lamp is refreshed each time, but an event is
// recorded only when the flag changes, which keeps the replay stream small.
void TAIDrone::SetLight(bool& flag, bool on, uint32_t onCode, uint32_t offCode, TCarLight* light, bool blink)
{
    if (on)
    {
        if (blink)
        {
            // Starting the blinking again at each call would keep setting it back, so a lamp that
            // already blinks only has its timer topped up.
            if (light->m_Mode != CARLIGHT_BLINKING)
                light->Blink();
            light->m_ModeTimer = 2.0f;
        }
        else
            light->SwitchOn();
    }
    else
    {
        light->m_Mode = CARLIGHT_OFF;
        light->m_ModeTimer = 0.0f;
    }
    if (flag == on)
        return;
    flag = on;
    RecordEvent(on ? onCode : offCode);
}

void TAIDrone::SetActive(bool active)
{
    if (m_bActive == active)
        return;
    m_bActive = active;
    // A gliding body must not keep a velocity while nothing drives it. A loose body keeps its own
    // because the world still steps it, and m_fSpeed is kept for the drone's return.
    if (!active && !m_bLoose && m_pBody)
        m_pBody->m_velocity = Vec3{0.0f, 0.0f, 0.0f};
    RecordEvent(active ? DRONE_EVENT_ACTIVE : DRONE_EVENT_INACTIVE);
}

// A loose drone only has its drawn pose, wheels and lights brought up to date; a gliding one is
// driven a step along its lane. Sound and lamps are then updated for both.
void TAIDrone::Move(float dt, float fraction)
{
    if (!m_bActive || !m_pBody)
        return;
    if (m_bLoose)
    {
        m_pBody->Interpolate(fraction);
        const float spin = DotProduct(m_pBody->m_velocity, m_Orientation.Row(2)) * dt * m_fInvWheelRadius;
        m_WheelSpin.RotateX(spin);
        SetLight(m_bLeftOn, true, DRONE_EVENT_LEFT_ON, DRONE_EVENT_LEFT_OFF, m_pLeftLight, true);
        SetLight(m_bRightOn, true, DRONE_EVENT_RIGHT_ON, DRONE_EVENT_RIGHT_OFF, m_pRightLight, true);
        // Keeps the two hazard lights in phase after SetLight has handled them separately.
        m_pRightLight->CopyState(*m_pLeftLight);
        SetLight(m_bBrakeOn, false, DRONE_EVENT_BRAKE_ON, DRONE_EVENT_BRAKE_OFF, m_pBrakeLights, false);
    }
    else
    {
        if (m_iNextSection < 0)
            m_iNextSection = m_pPath->GetNextSection(m_iSection);
        float a = ChooseAcceleration(&m_pLeader, &m_fGap);
        const int32_t turn = TurnAtNext();
        // Slows the car to half its top speed for a turn; harder braking asked for by a light or a
        // leader stays as it is.
        if (turn != 0 && m_fSpeed > 0.5f * DRONE_TOP_SPEED && a > -2.0f)
            a = -2.0f;
        m_fAcceleration = a;
        float speed = m_fSpeed + a * dt;
        m_fSpeed = speed < 0.0f ? 0.0f : (speed > DRONE_TOP_SPEED ? DRONE_TOP_SPEED : speed);
        m_fDistance += m_fSpeed * dt;
        // A loop, because one step may cross several short sections. The rest carries over: 52
        // along a section of 50 becomes 2 on the next. The break stops the loop on a section
        // without length.
        while (m_fDistance > m_fSectionLength && m_iNextSection >= 0)
        {
            m_fDistance -= m_fSectionLength;
            m_iSection = m_iNextSection;
            m_iNextSection = m_pPath->GetNextSection(m_iSection);
            m_fSectionLength = m_pSpline->SetSequence(m_iSection) >= 0 ? m_pSpline->GetCurrentLength() : 0.0f;
            if (!(m_fSectionLength > 0.0f))
                break;
        }
        SectionFrame(m_iSection, m_fDistance, &m_Target);
        // The old orientation weighs h against 1 for the target, so the car turns into bends
        // smoothly. With dt 0.05, h is 5 and a sixth of the difference is taken up; a zero dt
        // takes the target at once.
        const float h = dt > 0.0f ? 0.25f / dt : 0.0f;
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 3; ++c)
                m_Orientation.m[r][c] = (m_Target.rot.m[r][c] + h * m_Orientation.m[r][c]) / (h + 1.0f);
        m_Position = m_Target.pos;
        m_WheelSpin.RotateX(dt * m_fSpeed * m_fInvWheelRadius);

        Pose pose;
        quat_FromMat33(&pose.q, m_Orientation);
        // A blend of two rotations is not quite a rotation, so the quaternion is normalised here
        // and the forward row again for the velocity.
        pose.q.Normalize();
        pose.pos = m_Position + m_Orientation.Row(1) * m_fCentreHeight;
        ApplyPoseToBody(pose);
        // Has to follow ApplyPoseToBody, which resets the motion. StepPhysics glides the body on
        // with this velocity until the next Move.
        m_pBody->m_velocity = Normalised(m_Orientation.Row(2)) * m_fSpeed;

        // The brake lights also stay on while the car stands, whatever acceleration is asked for.
        SetLight(m_bBrakeOn, a < 0.0f || m_fSpeed == 0.0f, DRONE_EVENT_BRAKE_ON, DRONE_EVENT_BRAKE_OFF, m_pBrakeLights,
                 false);
        SetLight(m_bLeftOn, turn == 1, DRONE_EVENT_LEFT_ON, DRONE_EVENT_LEFT_OFF, m_pLeftLight, true);
        SetLight(m_bRightOn, turn == 2, DRONE_EVENT_RIGHT_ON, DRONE_EVENT_RIGHT_OFF, m_pRightLight, true);
    }
    if (m_iEngineSample >= 0)
    {
        const float at[3] = {m_pBody->m_pose.pos.x, m_pBody->m_pose.pos.y, m_pBody->m_pose.pos.z};
        const float velocity[3] = {m_pBody->m_velocity.x, m_pBody->m_velocity.y, m_pBody->m_velocity.z};
        // A negative voice starts the sample; after that the returned voice is passed back so the
        // same sound follows the car.
        m_iEngineVoice = SendSoundMsg3D(m_iEngineSample, 1.0f, m_iEngineVoice < 0 ? SOUND_PLAY : SOUND_MOVE, at,
                                        velocity, 0.0f, m_iEngineVoice);
    }
    m_pLeftLight->Update(dt);
    m_pRightLight->Update(dt);
    m_pBrakeLights->Update(dt);
}

// Returns the signed distance of smallest size from the model's origin to any lane segment of the
// current and next sections, or zero if there is none. The next section is included so the result
// stays sensible near a junction.
float TAIDrone::LateralOffset() const
{
    if (!m_pBody || !m_pPath)
        return 0.0f;
    // The model's origin against the lane's own line, on this section or the next.
    const Vec3& origin = m_pBody->m_modelPose.pos;
    float best = 0.0f;
    bool found = false;
    for (const int32_t section : {m_iSection, m_iNextSection})
    {
        if (section < 0 || section >= m_pPath->GetSectionCount())
            continue;
        const int32_t n = m_pPath->GetSectionPointCount(section);
        for (int32_t i = 0; i + 1 < n; ++i)
        {
            float d = 0.0f;
            TAIPath::SignedDistanceToSegment(m_pPath->GetSectionPoint(section, i),
                                             m_pPath->GetSectionPoint(section, i + 1), origin, &d);
            if (!found || std::fabs(d) < std::fabs(best))
                best = d;
            found = true;
        }
    }
    return best;
}

// --- drawing ---------------------------------------------------------------------------------------

void TAIDrone::Draw(float dt)
{
    m_fVisibilityTimer += dt;
    // An inactive drone has nothing to do until its next visibility check is due.
    if (!m_bActive && m_fVisibilityTimer <= 0.1f)
        return;
    if (!m_pBody)
        return;
    const Vec3& centre = m_pBody->m_renderPose.pos;
    if (m_fVisibilityTimer > 0.1f)
    {
        const float far = g_pRender ? 0.6f * g_pRender->GetFarPlane() : 0.0f;
        // Beyond 0.6 of the far plane the drone is put to rest even if it is in view, and without
        // a renderer it always is.
        if (!g_pRender || g_pRender->DistanceSqToEye(centre) > far * far)
        {
            SetActive(false);
            m_fVisibilityTimer = 0.0f;
        }
        else if (SphereVisible(centre, m_fLength))
        {
            SetActive(true);
            // From -5 the timer needs more than 5.1 to reach the next check, so a drone once seen
            // stays active that long even if the view turns away. An unseen one is checked again
            // after 0.1.
            m_fVisibilityTimer = -5.0f;
        }
        else
        {
            SetActive(false);
            m_fVisibilityTimer = 0.0f;
        }
    }
    if (!m_bActive || !g_pRender || !m_pModel)
        return;

    Pose modelPose = m_pBody->m_renderPose;
    Vec3 offset;
    // The render pose sits at the centre of mass; taking off the rotated offset gives the model's
    // origin, which the model, lights and shadow are drawn from.
    modelPose.Rotate(&offset, m_pBody->m_centreOfMass);
    modelPose.pos -= offset;
    const Mat34 model = PoseMatrix(modelPose);
    if (!hie_PushMatrix())
        return;
    hie_SetMatrix(model);
    if (g_CarGameValues.bCollisionDebug)
    {
        if (m_pBody->m_pShape)
            m_pBody->m_pShape->DebugDraw();
        // Every way out after the push has to pop the matrix again.
        hie_PopMatrix();
        return;
    }
    // The type's model is shared: each drone turns the wheels its own way for its draw.
    Mat34 saved[DRONE_WHEEL_SLOTS];
    int32_t wheels = 0;
    // Wheel nodes fill the slots from the front, and the first negative one ends the list. The
    // count is kept so that exactly the changed nodes are restored.
    for (; wheels < DRONE_WHEEL_SLOTS && m_Nodes.m_Wheels[wheels] >= 0; ++wheels)
    {
        const int32_t node = m_Nodes.m_Wheels[wheels];
        m_pModel->GetNodeMatrix(&saved[wheels], node);
        Mat34 turned = saved[wheels];
        m_WheelSpin.Multiply(&turned.rot, saved[wheels].rot);
        m_pModel->SetNodeMatrix(node, turned);
    }
    m_pModel->Draw(0, DRAW_PASS);
    // Without this the next drone of the type would start from these turned wheels.
    for (int32_t i = 0; i < wheels; ++i)
        m_pModel->SetNodeMatrix(m_Nodes.m_Wheels[i], saved[i]);
    hie_PopMatrix();

    const float distanceSq = g_pRender->DistanceSqToEye(centre);
    if (distanceSq < LIGHTS_RANGE_SQ)
    {
        m_pLeftLight->Draw(model);
        m_pRightLight->Draw(model);
        m_pBrakeLights->Draw(model);
    }
    const GameOptions* options = g_pBleakDB ? g_pBleakDB->m_pOptions : nullptr;
    if (m_pShadow && options && options->m_bCarShadows && !g_pRender->IsSoftware() && distanceSq < LIGHTS_RANGE_SQ)
    {
        // Full strength up to 30 units, then falling to zero at 75. At 60 units it is (5625 -
        // 3600) / 4725, about 0.43.
        const float intensity = distanceSq < SHADOW_FULL_SQ ? 1.0f : (LIGHTS_RANGE_SQ - distanceSq) * SHADOW_FADE;
        m_pShadow->SetIntensity(intensity);
        m_pShadow->Draw(Vec3{0.0f, -1.0f, 0.0f}, model);
    }
}

// --- replay ----------------------------------------------------------------------------------------

void TAIDrone::OnReplayModeChanged(int32_t newMode)
{
    if (newMode == REPLAY_MODE_PLAYBACK)
    {
        // Forgets the pose and time of an earlier playback, so the first record neither blends
        // from an old pose nor advances the lights by a false interval.
        m_bReplayPoseKnown = false;
        m_bReplayTimeKnown = false;
    }
    else if (newMode == REPLAY_MODE_RECORD)
    {
        m_fPoseTimer = 0.0f;
    }
}

// An event record switches a light or the activity; a pose record moves the body, blended to the
// replay time between two recorded poses. Records of other channels are ignored.
void TAIDrone::ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                                const void* payload)
{
    if (!g_pReplayStream || !m_pBody)
        return;
    const bool backward = g_pReplayStream->GetDirection() < 0;
    if (channelId == m_iEventChannel)
    {
        if (!payload || length < 4)
            return;
        uint32_t code = mem_LoadU32(static_cast<const uint8_t*>(payload));
        // Played backward a change undoes itself.
        if (backward && code < DRONE_EVENT_ACTIVE + 2)
            code ^= 1u;
        // The flip above relies on each on and off code differing only in the lowest bit, with the
        // active pair last; new codes must keep to that. The state is set directly rather than
        // through SetLight or SetActive, so playback records nothing.
        switch (code)
        {
        case DRONE_EVENT_RIGHT_ON: m_bRightOn = true; m_pRightLight->Blink(); break;
        case DRONE_EVENT_RIGHT_OFF: m_bRightOn = false; m_pRightLight->m_Mode = CARLIGHT_OFF; break;
        case DRONE_EVENT_LEFT_ON: m_bLeftOn = true; m_pLeftLight->Blink(); break;
        case DRONE_EVENT_LEFT_OFF: m_bLeftOn = false; m_pLeftLight->m_Mode = CARLIGHT_OFF; break;
        case DRONE_EVENT_BRAKE_ON: m_bBrakeOn = true; m_pBrakeLights->SwitchOn(); break;
        case DRONE_EVENT_BRAKE_OFF: m_bBrakeOn = false; m_pBrakeLights->m_Mode = CARLIGHT_OFF; break;
        case DRONE_EVENT_ACTIVE: m_bActive = true; break;
        case DRONE_EVENT_INACTIVE: m_bActive = false; break;
        default: break;
        }
        return;
    }
    if (channelId != m_iPoseChannel)
        return;
    Pose pose;
    // An unreadable record leaves the last good pose in use.
    if (ReadPose(payload, length, &pose))
    {
        m_ReplayPose = pose;
        m_fReplayPoseTime = blockTime;
        m_bReplayPoseKnown = true;
    }
    if (!m_bReplayPoseKnown)
        return;
    // The recorded pose on the far side of the replay time, to blend towards.
    Pose shown = m_ReplayPose;
    float otherTime = 0.0f;
    const void* otherPayload = nullptr;
    const TReplayBlock* iterator = nullptr;
    // Looks forward or backward from the known pose, whichever way the replay time lies.
    const int32_t direction = replayTime >= m_fReplayPoseTime ? 1 : -1;
    Pose other;
    if (replayTime != m_fReplayPoseTime &&
        g_pReplayStream->FindRecord(direction, m_iPoseChannel, otherTime, otherPayload, 1.0f, iterator) ==
            REPLAY_FIND_FOUND &&
        ReadPose(otherPayload, POSE_BYTES, &other) && otherTime != m_fReplayPoseTime)
    {
        // Holds in both directions: from 4.0 to 4.2 at time 4.05 it is 0.25, and from 4.0 back to
        // 3.8 at 3.95 it is 0.25 too. The condition above rules out equal times and with them a
        // division by zero.
        float t = (replayTime - m_fReplayPoseTime) / (otherTime - m_fReplayPoseTime);
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        pose_Lerp(m_ReplayPose, other, &shown, t);
    }
    // Measured before the render pose is overwritten below. Played backward the travel is against
    // the forward axis, so the wheels roll back.
    const Vec3 travelled = shown.pos - m_pBody->m_renderPose.pos;
    m_WheelSpin.RotateX(DotProduct(travelled, m_Orientation.Row(2)) * m_fInvWheelRadius);
    // All stored poses are set alike, so nothing is left to interpolate from an older one.
    m_pBody->m_pose = m_pBody->m_prevPose = m_pBody->m_renderPose = shown;
    Vec3 offset;
    shown.Rotate(&offset, m_pBody->m_centreOfMass);
    m_pBody->m_renderModelPose = m_pBody->m_modelPose = shown;
    m_pBody->m_renderModelPose.pos -= offset;
    m_pBody->m_modelPose.pos -= offset;
    shown.q.GetMatrix(&m_Orientation);
    // The reverse of the lift in Move: from the centre of mass back down to the lane point.
    m_Position = shown.pos - m_Orientation.Row(1) * m_fCentreHeight;
    // The absolute value lets the lights run on in backward play too; the first record of a
    // playback counts as no time.
    const float elapsed = m_bReplayTimeKnown ? std::fabs(replayTime - m_fLastReplayTime) : 0.0f;
    m_fLastReplayTime = replayTime;
    m_bReplayTimeKnown = true;
    m_pLeftLight->Update(elapsed);
    m_pRightLight->Update(elapsed);
    m_pBrakeLights->Update(elapsed);
}
