// The frame every camera is built on.
#include "library/math/TFrame.h"

void TFrame::Update(float /*dt*/)
{
}

void TFrame::SetMode(int32_t /*mode*/, int32_t /*arg1*/, int32_t /*arg2*/)
{
}

void TFrame::Reset()
{
    m_position = Vec3{0.0f, 0.0f, 0.0f};
    quat_Identity(&m_orientation);
    m_fZoom = 1.0f;
    m_fWidth = 1.0f;
    m_fSpareDistance = 300.0f;
    m_fFarClip = 300.0f;
    m_fNearClip = 1.0f;
}

Mat33* TFrame::GetRotationMatrix(Mat33* out) const
{
    Mat44 m;
    quat_ToMat44(m_orientation, &m);
    // The Mat44 is a flat array with four floats to a row, so row 1 of the result comes from
    // elements 4, 5 and 6.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out->m[i][j] = m.m[i * 4 + j];
    return out;
}

void TFrame::GetOrientationMatrix(Mat33* out) const
{
    Mat33 r;
    GetRotationMatrix(&r);
    mat33_Transpose(out, r);
}

void TFrame::SetOrientationMatrix(const Mat33& axesInColumns)
{
    // Transposing first turns columns into the row layout that GetRotationMatrix gives, which
    // makes this the counterpart of GetOrientationMatrix.
    quat_FromMat33(&m_orientation, mat33_Transposed(axesInColumns));
}

Mat34 TFrame::LookingView(const Vec3& eye, const Vec3& target, const Vec3& up)
{
    TFrame frame;
    // The position has to be set before LookAt, which builds its view from m_position.
    frame.SetPosition(eye);
    frame.LookAt(target, up);
    Mat34 view;
    frame.GetViewMatrix(&view);
    return view;
}

Mat34* TFrame::GetViewMatrix(Mat34* out) const
{
    // The frame's world matrix is pure rotation and translation, so the rigid inverse is enough;
    // zoom and width play no part in it.
    Mat34 world;
    quat_ToMat33(m_orientation, &world.rot);
    world.pos = m_position;
    return world.GetRigidInverse(out);
}

void TFrame::SetFromViewMatrix(const Mat44& view)
{
    Mat34 v;
    mat34_FromMat44(&v, view);
    Mat34 world;
    // A scaled or sheared view would not survive the rigid inverse.
    v.GetRigidInverse(&world);
    quat_FromMat33(&m_orientation, world.rot);
    m_position = world.pos;
}

void TFrame::LookAt(const Vec3& target, const Vec3& up)
{
    Mat44 view;
    mat44_LookAt(&view, m_position, target, up);
    // This also writes m_position back from the inverted view, so it may change by rounding.
    SetFromViewMatrix(view);
}

void TFrame::TranslateLocal(const Vec3& localVector)
{
    Vec3 world;
    quat_RotateVector(&world, m_orientation, localVector);
    m_position += world;
}

void TFrame::RotateUnitAxis(const Vec3& unitAxis, float angle)
{
    m_orientation.RotateUnitAxis(unitAxis, angle);
}

void TFrame::RotateAxis(const Vec3& worldAxis, float angle)
{
    m_orientation.RotateAxis(worldAxis, angle);
}

void TFrame::RotateLocalAxis(const Vec3& localAxis, float angle)
{
    Vec3 world;
    // Rotation keeps length, so a unit local axis arrives as the unit axis RotateUnitAxis expects.
    quat_RotateVector(&world, m_orientation, localAxis);
    RotateUnitAxis(world, angle);
}
