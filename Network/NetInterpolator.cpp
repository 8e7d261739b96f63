#include "Network/NetInterpolator.h"

#include <algorithm>
#include <cmath>

#include "Network/NetDiag.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/dynamics/TRigidBody.h"
#include "vehicles/NetCarDriver.h"

namespace
{

// Two frames closer than this count as one time: no extrapolation from their difference.
constexpr float kSameTime = -0.0001f;

bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float FiniteOrZero(float f)
{
    return std::isfinite(f) ? f : 0.0f;
}

void ClearFrame(NetInterpFrame* f)
{
    f->orientation = Quat{0, 0, 0, 0};
    f->position = Vec3{0, 0, 0};
    f->velocity = Vec3{0, 0, 0};
    f->angularVelocity = Vec3{0, 0, 0};
    f->valid = 0;
    f->time = 0.0f;
}

// The next-step pose the dynamics moves the body to, and the model pose that goes with it.
void SetNextPose(TRigidBody* body, const Quat& q, const Vec3& position)
{
    body->m_nextPose = Pose{q, position};
    rb_ModelPose(body->m_nextPose, body->m_centreOfMass, &body->m_nextModelPose);
}

// Blends towards the target position over one network frame, keeping most of the received velocity.
Vec3 BlendVelocity(const Vec3& frameVelocity, const Vec3& target, const TRigidBody& body)
{
    return frameVelocity * 0.8f + (target - body.m_pose.pos) * (0.1f / NETINTERP_FRAME_SECONDS) +
           body.m_velocity * 0.1f;
}

}  // namespace

NetInterpolator::NetInterpolator()
{
    // Clear keeps the quaternions: start them at the identity rather than at nothing.
    quat_Identity(&m_qStart);
    quat_Identity(&m_qTarget);
    Clear();
    m_fLead = NETINTERP_DEFAULT_LEAD;
    m_fWindow = NETINTERP_DEFAULT_WINDOW;
}

void NetInterpolator::Clear()
{
    ClearFrame(&m_Prev);
    ClearFrame(&m_Next);
    m_fStartTime = 0.0f;
    m_vStartPos = Vec3{0, 0, 0};
    m_vStartVel = Vec3{0, 0, 0};
    m_vAccel = Vec3{0, 0, 0};
    m_vJerk = Vec3{0, 0, 0};
    m_bSnapPending = 1;
}

void NetInterpolator::Reset(const Vec3& position, const Vec3& /*velocity*/, const Quat& orientation,
                            const Vec3& /*angularVelocity*/)
{
    m_bSnapPending = 1;
    m_vStartPos = position;
    m_vStartVel = Vec3{0, 0, 0};
    m_vAccel = Vec3{0, 0, 0};
    m_vJerk = Vec3{0, 0, 0};
    m_qStart = orientation;
    m_qTarget = orientation;
    ClearFrame(&m_Prev);
    ClearFrame(&m_Next);
}

void NetInterpolator::AddFrame(int32_t frame, const Vec3& position, const Vec3& velocity, const Quat& orientation,
                               const Vec3& angularVelocity)
{
    const float t = static_cast<float>(static_cast<uint32_t>(frame)) * NETINTERP_FRAME_SECONDS;
    if (m_Next.valid && t < m_Next.time)
    {
        net_DiagPrintf(1, "Add Frames Out Of Order");
        return;
    }
    m_Prev = m_Next;
    m_Next.orientation = orientation;
    m_Next.position = position;
    m_Next.velocity = velocity;
    m_Next.angularVelocity = angularVelocity;
    m_Next.valid = 1;
    m_Next.time = t;
}

void NetInterpolator::CalcInterpolants(TRigidBody* body, float time)
{
    if (!(time > 0.0f))
    {
        time = static_cast<float>(g_nNetFrame - 1) * NETINTERP_FRAME_SECONDS;
        net_DiagPrintf(1, "CalcInterpolants Negative fLastTime");
    }
    const float t0 = time + m_fLead;
    m_fStartTime = t0;
    const Vec3 s = body->m_pose.pos;
    const Vec3 u = (body->m_pose.pos - body->m_prevPose.pos) * (1.0f / NETINTERP_FRAME_SECONDS);
    m_vStartPos = s;
    m_vStartVel = u;
    if (!m_Next.valid)
        return;

    // The target: the newest state carried on to the curve's end. With a real older state the path
    // through both is a parabola tangent to the newest velocity; the target velocity is that
    // parabola's own, so that the next curve starts without a kink.
    const float tau = t0 - m_Next.time + m_fWindow;
    Vec3 p, v;
    const float d = m_Prev.time - m_Next.time;
    if (!m_Prev.valid)
    {
        p = m_Next.position + m_Next.velocity * tau;
        v = m_Next.velocity;
    }
    else if (d >= kSameTime)
    {
        p = m_Next.position;
        v = m_Next.velocity;
    }
    else
    {
        const Vec3 a = (m_Prev.position - m_Next.velocity * d - m_Next.position) * (1.0f / (d * d));
        p = m_Next.position + m_Next.velocity * tau + a * (tau * tau);
        v = m_Next.velocity + a * (2.0f * tau);
    }

    // The cubic from (s, u) to (p, v) over the window.
    const float w = m_fWindow;
    m_vJerk = ((v + u) * (w * 0.5f) + s - p) * (12.0f / (w * w * w));
    m_vAccel = ((v - u) - m_vJerk * (w * w * 0.5f)) * (1.0f / w);

    m_qStart = body->m_pose.q;
    m_qTarget = m_Next.orientation;
    const Vec3 turn = m_Next.angularVelocity * (t0 + w - m_Next.time);
    if (DotProduct(turn, turn) > 0.0f)
        m_qTarget.RotateAxis(turn, turn.Length());
    // q and -q are one orientation: the slerp takes the short way only between quaternions on the
    // same side, else the car would spin a whole turn to arrive where it already is.
    if (quat_Dot(m_qStart, m_qTarget) < 0.0f)
        m_qTarget = Quat{-m_qTarget.x, -m_qTarget.y, -m_qTarget.z, -m_qTarget.w};
}

void NetInterpolator::Snap(TRigidBody* body, float time)
{
    const float tau = std::min(time - m_fStartTime + m_fLead, m_fWindow);
    const Vec3 q = m_vStartPos + m_vStartVel * tau + m_vAccel * (tau * tau * 0.5f) +
                   m_vJerk * (tau * tau * tau * (1.0f / 6.0f));
    Quat orientation;
    quat_Slerp(m_qStart, m_qTarget, tau / m_fWindow, &orientation);
    orientation.Normalize();

    if (m_bSnapPending)
    {
        const Vec3 old = body->m_pose.pos;
        net_DiagPrintf(2, "Snap %f %f %f", double(old.x), double(old.y), double(old.z));
        net_DiagPrintf(2, "to   %f %f %f", double(q.x), double(q.y), double(q.z));
        body->m_pose = Pose{orientation, q};
        body->ResetMotion();
        m_bSnapPending = 0;
        return;
    }

    SetNextPose(body, orientation, q);
    const Vec3 velocity = BlendVelocity(m_Next.velocity, q, *body);
    body->m_velocity = Finite(velocity) ? velocity : Vec3{0, 0, 0};

    // The turn from the present orientation to the curve's, done in one network frame.
    Quat current, r;
    quat_GetConjugate(&current, body->m_pose.q);
    quat_Multiply(&r, orientation, current);
    // The shorter of the two turns that r and -r describe.
    if (r.w < 0.0f)
        r = Quat{-r.x, -r.y, -r.z, -r.w};
    Vec3 spin{0, 0, 0};
    const Vec3 axis{r.x, r.y, r.z};
    if (axis.x != 0.0f || axis.y != 0.0f || axis.z != 0.0f)
    {
        const float angle = 2.0f * std::acos(r.w);
        if (!std::isnan(angle) && angle != 0.0f)
            spin = axis * (angle / (axis.Length() * NETINTERP_FRAME_SECONDS));
    }
    body->m_angularVelocity = spin;
}

void NetInterpolator::ApplyLatest(TRigidBody* body)
{
    if (!m_Next.valid)
        return;
    Vec3 velocity, spin;
    if (m_bSnapPending)
    {
        body->m_pose = Pose{m_Next.orientation, m_Next.position};
        body->ResetMotion();
        velocity = m_Next.velocity;
        spin = m_Next.angularVelocity;
    }
    else
    {
        SetNextPose(body, m_Next.orientation, m_Next.position);
        velocity = BlendVelocity(m_Next.velocity, m_Next.position, *body);
        spin = m_Next.angularVelocity;
    }
    body->m_velocity = Vec3{FiniteOrZero(velocity.x), FiniteOrZero(velocity.y), FiniteOrZero(velocity.z)};
    body->m_angularVelocity = Vec3{FiniteOrZero(spin.x), FiniteOrZero(spin.y), FiniteOrZero(spin.z)};
}

void NetInterpolator::ShiftTime(float seconds)
{
    m_Prev.time += seconds;
    m_Next.time += seconds;
}

void NetInterpolator::SetLag(float lag)
{
    const GameOptions* options = g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
    const float priority = options != nullptr ? options->m_fNetLookaheadPriority : 1.0f;
    // A lead below 0 or not a number would shrink the window to nothing and the curve's divisions
    // with it: a lag is never negative.
    float x = lag * priority;
    x = std::isfinite(x) ? std::clamp(x, 0.0f, 0.1f) : 0.0f;
    m_fLead = x;
    m_fWindow = 0.1f * x;
    if (m_fWindow - x > 1.0f)
        m_fWindow = x + 1.0f;
    if (x + 0.1f > m_fWindow)
        m_fWindow = x + 0.1f;
}

void NetInterpolator::ClearPrevious()
{
    ClearFrame(&m_Prev);
}
