/*
 * Keeps a ring of car poses for recovery, with the newest just behind the head slot. Each update
 * of the car trail adds its frame time to a timer and then runs one test after another, leaving at
 * the first that fails. A pose that passes them all is pushed and restarts the timer, so while the
 * car is in a bad spot the trail waits and takes the first good moment. Push and Pop share the
 * head, the tail and the timer.
 */
#include "vehicles/PoseTrail.h"

#include "Core/game/GameLevel.h"
#include "gamedata/GameDataSettings.h"
#include "library/car/TCar.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/dbg.h"
#include "library/math/SpecialVolume.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"

namespace
{
constexpr int32_t kWaterVolume = 3;
constexpr int32_t kDryVolume = 6;
constexpr float kUprightMin = 0.86f;
// Cars of this many wheels and more need only this many on the ground.
constexpr int32_t kManyWheels = 7;
constexpr int32_t kManyWheelsGrounded = 5;
}  // namespace

PoseTrail::PoseTrail(int32_t capacity, float interval, float distance)
    : m_Interval(interval), m_Time(interval), m_SpacingSq(distance * distance)
{
    if (capacity < 1)
        dbg_ThrowError("A pose trail needs room for one pose at least, not %d.\n", int(capacity));
    m_Poses.resize(size_t(capacity) + 1);
}

void PoseTrail::Push(const Pose& pose)
{
    m_Poses[size_t(m_Head)] = pose;
    m_LastPosition = pose.pos;
    m_Head = Advance(m_Head);
    // With 4 slots, head at 3 and tail at 0, the push fills slot 3 and the head wraps to 0. The
    // tail then moves to 1, which drops the oldest pose.
    if (m_Head == m_Tail)
        m_Tail = Advance(m_Tail);
}

bool PoseTrail::Pop(Pose* out)
{
    if (IsEmpty())
        return false;
    m_Head = StepBack(m_Head);
    *out = m_Poses[size_t(m_Head)];
    // Once the last pose is gone the interval counts as elapsed, so the next Update need not wait
    // to store another.
    if (IsEmpty())
        m_Time = m_Interval;
    return true;
}

void PoseTrail::Update(float /*dt*/) {}

CarPoseTrail::CarPoseTrail(TCar* car, int32_t capacity, float interval, float distance)
    : PoseTrail(capacity, interval, distance), m_pCar(car)
{
}

void CarPoseTrail::Update(float dt)
{
    m_Time += dt;
    if (m_Time < m_Interval || !m_pCar || !m_pCar->m_pBody)
        return;
    const TRigidBody& body = *m_pCar->m_pBody;
    const Vec3 position = body.m_pose.pos;
    if ((position - m_LastPosition).LengthSq() <= m_SpacingSq)
        return;
    const CarDriver* local = kzGame::s_pLocalCar;
    if (g_GameDataSettings.bNetworkGame && local && local->m_NetRecoverTimer != 0.0f)
        return;
    if (const SpecialVolume* volumes = TDynamics::GetSpecialVolumes())
    {
        if (volumes->TestPoint(position, kWaterVolume) >= 0 && volumes->TestPoint(position, kDryVolume) < 0)
            return;
    }
    // Of 4 wheels with 3 still attached, those 3 must touch; of 8 wheels, 5 must.
    const int32_t grounded = m_pCar->m_bHover ? m_pCar->m_WheelCount : m_pCar->m_WheelsTouching;
    if (m_pCar->m_WheelCount < kManyWheels ? grounded < m_pCar->m_WheelsAttached : grounded < kManyWheelsGrounded)
        return;
    Vec3 up;
    body.m_pose.Rotate(&up, Vec3{0.0f, 1.0f, 0.0f});
    if (up.y < kUprightMin)
        return;
    TCarCollisionState state;
    m_pCar->GetCollisionState(&state);
    if (state.m_pSurface)
        return;
    Push(body.m_pose);
    m_Time = 0.0f;
}
