// The camera frame: defaults, view matrix, look-at, orientation matrices and local moves.
#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"
#include "library/math/TFrame.h"

namespace
{

Mat34 Identity34()
{
    Mat34 m;
    m.SetIdentity();
    return m;
}

TEST(MathFrame, DefaultsAndReset)
{
    // A new frame sits at the origin with the identity rotation, so its view matrix must be the
    // identity exactly, hence the zero tolerance.
    TFrame f;
    ExpectQuatNear(f.m_orientation, Quat{0, 0, 0, 1}, 0.0f);
    ExpectVecNear(f.m_position, Vec3{0, 0, 0}, 0.0f);
    EXPECT_EQ(f.m_fZoom, 1.0f);
    EXPECT_EQ(f.m_fWidth, 1.0f);
    EXPECT_EQ(f.m_fSpareDistance, 300.0f);
    EXPECT_EQ(f.m_fFarClip, 300.0f);
    EXPECT_EQ(f.m_fNearClip, 1.0f);

    Mat34 view;
    f.GetViewMatrix(&view);
    ExpectMat34Near(view, Identity34(), 0.0f);

    // Reset leaves the second spare distance and the mode alone.
    f.SetPosition(Vec3{1, 2, 3});
    f.SetOrientation(Quat{0, 1, 0, 0});
    f.SetZoom(2.5f, 0.75f);
    // Each field gets a value other than its default, so that a field Reset forgets shows up
    // below.
    f.m_fSpareDistance = 1.0f;
    f.m_fSpareDistance2 = 6000.0f;
    f.m_fFarClip = 50.0f;
    f.m_fNearClip = 0.1f;
    f.m_nMode = 4;
    EXPECT_EQ(f.m_fZoom, 2.5f);
    EXPECT_EQ(f.m_fWidth, 0.75f);
    f.Reset();
    ExpectQuatNear(f.m_orientation, Quat{0, 0, 0, 1}, 0.0f);
    ExpectVecNear(f.m_position, Vec3{0, 0, 0}, 0.0f);
    EXPECT_EQ(f.m_fZoom, 1.0f);
    EXPECT_EQ(f.m_fWidth, 1.0f);
    EXPECT_EQ(f.m_fSpareDistance, 300.0f);
    EXPECT_EQ(f.m_fFarClip, 300.0f);
    EXPECT_EQ(f.m_fNearClip, 1.0f);
    EXPECT_EQ(f.m_fSpareDistance2, 6000.0f);
    EXPECT_EQ(f.m_nMode, 4);
}

TEST(MathFrame, LookAtFromPositiveZ)
{
    TFrame f;
    f.SetPosition(Vec3{0, 0, 10});
    f.LookAt(Vec3{0, 0, 0}, Vec3{0, 1, 0});
    // A frame looks down its own -z, so from +z towards the origin no turn is needed. The view
    // then puts the origin 10 units ahead, at -10.
    ExpectQuatNear(f.m_orientation, Quat{0, 0, 0, 1}, 1e-6f);
    Mat34 view;
    f.GetViewMatrix(&view);
    Vec3 o;
    view.TransformPoint(&o, Vec3{0, 0, 0});
    ExpectVecNear(o, Vec3{0, 0, -10}, 1e-5f);
    Vec3 p;
    f.GetPosition(&p);
    ExpectVecNear(p, Vec3{0, 0, 10}, 1e-5f);
}

// From anywhere, the target ends up straight down the frame's -z and up stays up.
TEST(MathFrame, LookAtGeneralCases)
{
    struct Case
    {
        Vec3 eye, target, up;
    };
    // The last case looks along x with z as up, so nothing may rely on y being up. Eye and target
    // are 6 apart there, which puts the target at (0, 0, -6) in view space.
    const Case cases[] = {
        {{5, 2, -3}, {0, 0, 0}, {0, 1, 0}},
        {{-1, 8, 4}, {2, 1, -6}, {0, 1, 0}},
        {{0, 0, -10}, {0, 0, 0}, {0, 1, 0}},  // looking down +z: a half turn
        {{3, 0, 0}, {-3, 0, 0}, {0, 0, 1}},
    };
    for (const Case& k : cases)
    {
        TFrame f;
        f.SetPosition(k.eye);
        f.LookAt(k.target, k.up);
        // LookAt only turns the frame; the eye has to stay where it was set.
        ExpectVecNear(f.m_position, k.eye, 1e-5f);
        Mat34 view;
        f.GetViewMatrix(&view);
        Vec3 t;
        view.TransformPoint(&t, k.target);
        ExpectVecNear(t, Vec3{0, 0, -(k.target - k.eye).Length()}, 1e-4f);

        // Forward of the frame (its -z rotated to world) points at the target.
        Vec3 forward;
        // The orientation takes vectors from the frame to the world, the opposite way to the view
        // matrix.
        quat_RotateVector(&forward, f.m_orientation, Vec3{0, 0, -1});
        Vec3 dir = k.target - k.eye;
        vec3_NormalizeInPlace(dir);
        ExpectVecNear(forward, dir, 1e-5f);
        Vec3 up;
        quat_RotateVector(&up, f.m_orientation, Vec3{0, 1, 0});
        // The given up is usually not perpendicular to the line of sight, so the frame's up only
        // has to point to the same side.
        EXPECT_GT(DotProduct(up, k.up), 0.0f);
    }
}

TEST(MathFrame, ViewMatrixRoundTrip)
{
    TFrame f;
    f.SetPosition(Vec3{4, -5, 6});
    f.SetOrientation(AxisAngle(Vec3{1, 2, 3}, 0.7f));
    Mat34 view;
    f.GetViewMatrix(&view);
    // The view undoes the frame's own transform.
    Pose pose;
    f.GetPose(&pose);
    Mat34 world, prod;
    pose.GetMatrix(&world);
    // The frame's transform is applied first and the view after it, which has to cancel out.
    world.Multiply(&prod, view);
    ExpectMat34Near(prod, Identity34(), 1e-5f);

    Mat44 view4;
    view.GetMat44(&view4);
    TFrame g;
    g.SetFromViewMatrix(view4);
    ExpectVecNear(g.m_position, f.m_position, 1e-5f);
    // Compared as rotations, because a quaternion and its negative mean the same turn and the way
    // through a matrix loses the sign.
    ExpectSameRotation(g.m_orientation, f.m_orientation, 2e-6f);
}

TEST(MathFrame, OrientationMatrices)
{
    // The turns of pi and 2.9 bring w close to zero, where a conversion from matrix to quaternion
    // cannot divide by w and has to start from another component.
    const Quat samples[] = {
        AxisAngle(Vec3{1, 2, 3}, 0.7f),
        AxisAngle(Vec3{0, 1, 0}, MATH_PI),
        AxisAngle(Vec3{-1, 0.5f, 0.2f}, 2.9f),
        AxisAngle(Vec3{1, 0, 0}, -1.2f),
    };
    for (const Quat& q : samples)
    {
        TFrame f;
        f.SetOrientation(q);
        Mat33 rows, cols;
        f.GetRotationMatrix(&rows);
        f.GetOrientationMatrix(&cols);
        // One matrix is the exact transpose of the other. Only the column form is taken back by
        // SetOrientationMatrix, so mixing them up would invert the rotation.
        ExpectMat33Near(cols, mat33_Transposed(rows), 0.0f);
        // Rows are the frame's axes in world space.
        Vec3 xAxis;
        quat_RotateVector(&xAxis, q, Vec3{1, 0, 0});
        ExpectVecNear(rows.Row(0), xAxis, 1e-6f);

        TFrame g;
        g.SetOrientationMatrix(cols);
        Mat33 back;
        g.GetOrientationMatrix(&back);
        // Matrices are compared instead of quaternions, so the sign of the recovered quaternion
        // does not matter.
        ExpectMat33Near(back, cols, 2e-6f);
    }
}

TEST(MathFrame, TranslationAndRotation)
{
    TFrame f;
    f.SetPosition(Vec3{1, 1, 1});
    // Translate moves along the world axes, TranslateLocal along the frame's own.
    f.Translate(Vec3{0, 2, 0});
    ExpectVecNear(f.m_position, Vec3{1, 3, 1}, 0.0f);

    // Turned a quarter about y, the frame's forward (-z) is world -x.
    f.RotateUnitAxis(Vec3{0, 1, 0}, MATH_PI / 2.0f);
    f.TranslateLocal(Vec3{0, 0, -1});
    // From (1, 3, 1), one step forward along world -x ends at x = 0.
    ExpectVecNear(f.m_position, Vec3{0, 3, 1}, 1e-6f);

    // A world turn applies after the current orientation; a local turn before it.
    const Quat q = AxisAngle(Vec3{1, 2, 3}, 0.7f);
    const Quat r = AxisAngle(Vec3{0, 0, 1}, 0.9f);
    TFrame w;
    w.SetOrientation(q);
    // The axis has length 5 and still gives the same turn as the unit axis in r, so RotateAxis
    // normalises it.
    w.RotateAxis(Vec3{0, 0, 5}, 0.9f);
    Quat wantWorld;
    // The right factor acts first: q, then r. The local case below swaps the two.
    quat_Multiply(&wantWorld, r, q);
    ExpectQuatNear(w.m_orientation, wantWorld, 1e-6f);

    TFrame l;
    l.SetOrientation(q);
    l.RotateLocalAxis(Vec3{0, 0, 1}, 0.9f);
    Quat wantLocal;
    quat_Multiply(&wantLocal, q, r);
    ExpectQuatNear(l.m_orientation, wantLocal, 1e-6f);

    TFrame z;
    // An axis of length zero has no direction, and normalising it yields NaN, which then spoils
    // the orientation. Callers must pass a nonzero axis.
    z.RotateAxis(Vec3{0, 0, 0}, 0.5f);
    EXPECT_TRUE(std::isnan(z.m_orientation.w));
}

// Derived cameras override the two hooks through the base.
TEST(MathFrame, VirtualHooks)
{
    struct Camera : TFrame
    {
        void Update(float dt) override { m_position.x += dt; }
        void SetMode(int32_t mode, int32_t, int32_t) override { m_nMode = mode; }
    };
    Camera cam;
    // Calling through a base reference shows that the hooks are virtual; a hidden method would
    // leave cam unchanged.
    TFrame& base = cam;
    base.Update(0.5f);
    base.SetMode(3, 0, 0);
    EXPECT_EQ(cam.m_position.x, 0.5f);
    EXPECT_EQ(cam.m_nMode, 3);
}

}  // namespace
