// The pedestrian camera.
#include "vehicles/TPedCamera.h"

#include <cmath>

#include "ai/PedManager.h"
#include "library/collision/TCollisionHit.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "vehicles/TCamera.h"

TPedCamera::TPedCamera()
{
    Reset();
}

void TPedCamera::Reset()
{
    m_pTarget = nullptr;
    m_Heading = 0.0f;
    m_Distance = 12.0f;
    m_nMode = PEDCAMERA_NONE;
    TFrame::Reset();
}

void TPedCamera::SetMode(int32_t mode)
{
    m_nMode = m_pTarget ? mode : PEDCAMERA_NONE;
}

// Places the view at once, without smoothing, so a following shot starts behind the pedestrian.
void TPedCamera::SetTarget(Pedestrian* pedestrian)
{
    m_pTarget = pedestrian;
    if (!pedestrian || !pedestrian->m_bActive)
    {
        m_nMode = PEDCAMERA_NONE;
        return;
    }
    m_nMode = PEDCAMERA_FOLLOW;
    Vec3 d = pedestrian->m_ModelFrame.rot.Row(2);
    d.y = 0.0f;
    // A direction that was purely vertical is zero by now and cannot be normalised; it stays zero.
    if (d.LengthSq() > 0.0f)
        vec3_NormalizeInPlace(d);
    const Vec3& p = pedestrian->m_ModelFrame.pos;
    // With the distance at 12 the eye is 8.4 behind and the look-at point 3.6 ahead, 12 apart on
    // the ground.
    m_Eye = p - d * (0.7f * m_Distance) + Vec3{0.0f, 1.7f, 0.0f};
    m_LookAt = p + d * (0.3f * m_Distance) + Vec3{0.0f, 1.0f, 0.0f};
    m_Heading = std::atan2(d.z, d.x) + MATH_PI;
}

void TPedCamera::Update(float dt)
{
    if (!m_pTarget)
        return;
    const Mat34& frame = m_pTarget->m_ModelFrame;
    if (m_nMode == PEDCAMERA_FOLLOW)
    {
        Vec3 eyeTarget;
        frame.TransformPoint(&eyeTarget, Vec3{0.0f, 3.0f, -6.0f});
        frame.TransformPoint(&m_LookAt, Vec3{0.0f, 1.0f, 2.0f});
        // Closes a share of the gap that depends on elapsed time: about 8 percent at a dt of 1/60.
        // The share stays below 1 for ordinary steps, so the eye does not overshoot.
        m_Eye += (eyeTarget - m_Eye) * (1.0f - std::exp(-5.0f * dt));
        cam_SetFrameLookAt(*this, m_Eye, m_LookAt, Vec3{0.0f, 1.0f, 0.0f});
    }
    else if (m_nMode == PEDCAMERA_FIXED_EYE)
    {
        const Vec3 body = m_pTarget->m_pBody ? m_pTarget->m_pBody->m_pose.pos : frame.pos;
        const Vec3 lookAt = body + Vec3{0.0f, 3.0f, 0.0f};
        // A local copy: pulling the eye in front of an obstacle leaves m_Eye alone, and the view
        // returns there once the line is clear.
        Vec3 eye = m_Eye;
        const TCollisionHit hit = TStaticCollision::LineTest(lookAt, eye, true, false);
        if (hit.m_kind == COL_HIT_IMPACT)
            eye = cam_PushOffSurface(hit.m_point, hit.m_normal, lookAt);
        // The look-at helper replaces an up vector along the view, so a shot from straight above
        // still has a frame.
        cam_SetFrameLookAt(*this, eye, lookAt, Vec3{0.0f, 1.0f, 0.0f});
    }
    else
        return;
    SetZoom(1.0f, 1.0f);
}
