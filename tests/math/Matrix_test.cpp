// Vector and matrix conventions, products, rotations and inverses.
#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"
#include "library/math/MathTypes.h"

namespace
{

TEST(MathConventions, PiIsAcosMinusOneAsFloat)
{
    // Exact equality: the constant must be the double value rounded once to float.
    EXPECT_EQ(MATH_PI, static_cast<float>(std::acos(-1.0)));
}

TEST(MathConventions, PointThroughRotationAboutZAndTranslation)
{
    Mat34 m;
    m.SetIdentity();
    // A quarter turn takes +x to +y. The translation is added after it, so the point ends at (0,
    // 1, 5).
    mat33_RotationZ(&m.rot, MATH_PI / 2.0f);
    m.pos = Vec3{0.0f, 0.0f, 5.0f};
    Vec3 out;
    m.TransformPoint(&out, Vec3{1.0f, 0.0f, 0.0f});
    ExpectVecNear(out, Vec3{0.0f, 1.0f, 5.0f});
    // A direction ignores the translation.
    m.RotateVector(&out, Vec3{1.0f, 0.0f, 0.0f});
    ExpectVecNear(out, Vec3{0.0f, 1.0f, 0.0f});
}

// Each elementary rotation maps the unit axes as the row-vector formulas say.
TEST(MathConventions, ElementaryRotationsMapAxes)
{
    const float a = 0.7f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    const Vec3 p{1.5f, -2.0f, 0.25f};
    struct Case
    {
        const char* name;
        // Pointers to the three builders let one loop check them against their own formulas.
        void (*build)(Mat33*, float);
        Vec3 want;
    };
    const Case cases[] = {
        {"x", mat33_RotationX, {p.x, c * p.y - s * p.z, s * p.y + c * p.z}},
        {"y", mat33_RotationY, {c * p.x + s * p.z, p.y, -s * p.x + c * p.z}},
        {"z", mat33_RotationZ, {c * p.x - s * p.y, s * p.x + c * p.y, p.z}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Mat33 r;
        k.build(&r, a);
        Vec3 out;
        p.Rotate(&out, r);
        ExpectVecNear(out, k.want);
        // The inverse rotation brings it back.
        Vec3 back;
        // Uses the same matrix without inverting it first, so a wrong sense of rotation in either
        // call would keep the point from returning.
        out.InverseRotate(&back, r);
        ExpectVecNear(back, p);
    }
}

TEST(MathConventions, ProductAppliesLeftOperandFirst)
{
    const Mat34 A = SampleRigid(0.3f, -1.1f, 2.0f, Vec3{1.0f, -2.0f, 3.0f});
    const Mat34 B = SampleRigid(-0.8f, 0.4f, 0.9f, Vec3{-5.0f, 0.5f, 2.0f});
    const Vec3 points[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {-4.0f, 0.5f, 7.0f}};
    Mat34 AB;
    A.Multiply(&AB, B);
    Mat44 A4, B4, AB4;
    A.GetMat44(&A4);
    B.GetMat44(&B4);
    // Expanding to 4x4 and then multiplying must agree with multiplying as Mat34 and then
    // expanding, translation included.
    A4.Multiply(&AB4, B4);
    Mat44 AB34;
    AB.GetMat44(&AB34);
    ExpectMat44Near(AB4, AB34);
    for (const Vec3& p : points)
    {
        Vec3 viaA, viaAB;
        // Two separate steps, A and then B, give the reference for the single step through AB.
        // They round differently, so the tolerance is wider than the default.
        A.TransformPoint(&viaA, p);
        Vec3 viaAthenB;
        B.TransformPoint(&viaAthenB, viaA);
        AB.TransformPoint(&viaAB, p);
        ExpectVecNear(viaAB, viaAthenB, 1e-4f);
    }
    // A 3x3 product composes the same way.
    Mat33 R;
    A.rot.Multiply(&R, B.rot);
    Vec3 a, b, ab;
    points[1].Rotate(&a, A.rot);
    a.Rotate(&b, B.rot);
    points[1].Rotate(&ab, R);
    ExpectVecNear(ab, b, 1e-5f);
}

// Products written back into one of their operands must equal the product into a fresh matrix.
TEST(MathProducts, AliasedOutputs)
{
    const Mat34 A = SampleRigid(0.3f, -1.1f, 2.0f, Vec3{1.0f, -2.0f, 3.0f});
    const Mat34 B = SampleRigid(-0.8f, 0.4f, 0.9f, Vec3{-5.0f, 0.5f, 2.0f});

    {
        Mat33 want, x = A.rot, y = B.rot;
        A.rot.Multiply(&want, B.rot);
        // Writing elements straight into the output would spoil operands still needed for later
        // ones. With a tolerance of 0 the aliased result has to equal the one written to a fresh
        // matrix.
        x.Multiply(&x, B.rot);  // out is this
        ExpectMat33Near(x, want, 0.0f);
        A.rot.Multiply(&y, y);  // out is rhs
        ExpectMat33Near(y, want, 0.0f);
    }
    {
        Mat34 want, x = A, y = B;
        A.Multiply(&want, B);
        x.Multiply(&x, B);
        ExpectMat34Near(x, want, 0.0f);
        A.Multiply(&y, y);
        ExpectMat34Near(y, want, 0.0f);
    }
    {
        Mat44 A4, B4, want;
        A.GetMat44(&A4);
        B.GetMat44(&B4);
        // Use all sixteen elements, as a projection does.
        A4.m[3] = 0.5f;
        // In a matrix expanded from a Mat34, elements 3, 7, 11 and 15 are 0, 0, 0 and 1. Other
        // values there bring the terms of the last column into the product.
        A4.m[7] = -0.25f;
        B4.m[11] = -1.0f;
        B4.m[15] = 0.0f;
        A4.Multiply(&want, B4);
        Mat44 x = A4, y = B4;
        x.Multiply(&x, B4);
        ExpectMat44Near(x, want, 0.0f);
        A4.Multiply(&y, y);
        ExpectMat44Near(y, want, 0.0f);
        Mat44 sq;
        A4.Multiply(&sq, A4);
        Mat44 z = A4;
        // Here the output is both operands at once, so the reference is a square written to a
        // separate matrix.
        z.Multiply(&z, z);
        ExpectMat44Near(z, sq, 0.0f);
    }
}

TEST(MathRotations, Mat34RotationsSkipTinyAngles)
{
    const Mat34 start = SampleRigid(0.3f, -1.1f, 2.0f, Vec3{1.0f, -2.0f, 3.0f});
    struct Case
    {
        float angle;
        bool changes;
    };
    // The limit lies between 1.1e-7 and 1.2e-7 and applies to the size of the angle, whatever its
    // sign.
    const Case cases[] = {
        {1e-8f, false}, {-1e-8f, false}, {1.1e-7f, false}, {0.0f, false},
        {1e-6f, true},  {-1e-6f, true},  {1.2e-7f, true},  {0.5f, true},
    };
    void (Mat34::*rotations[])(float) = {&Mat34::RotateX, &Mat34::RotateY, &Mat34::RotateZ};
    for (auto rotate : rotations)
    {
        for (const Case& k : cases)
        {
            SCOPED_TRACE(k.angle);
            Mat34 m = start;
            (m.*rotate)(k.angle);
            // Compared by bits because a turn of 1.2e-7 changes the elements far less than the
            // default tolerance of 1e-5, which would take it for no change.
            EXPECT_EQ(!BitEqual(m, start), k.changes);
        }
    }
}

// The Mat34 rotations turn the translation row too, and match a product with the elementary matrix.
TEST(MathRotations, Mat34RotateIsRightProduct)
{
    const Mat34 start = SampleRigid(0.3f, -1.1f, 2.0f, Vec3{1.0f, -2.0f, 3.0f});
    struct Case
    {
        void (Mat34::*rotate)(float);
        void (*build)(Mat33*, float);
    };
    const Case cases[] = {
        {&Mat34::RotateX, mat33_RotationX},
        {&Mat34::RotateY, mat33_RotationY},
        {&Mat34::RotateZ, mat33_RotationZ},
    };
    for (const Case& k : cases)
    {
        // The member turns the matrix in place. The reference is start multiplied on the right by
        // an elementary rotation with no translation, so start acts first and its translation is
        // turned too.
        Mat34 m = start;
        (m.*k.rotate)(0.8f);
        Mat34 r;
        r.SetIdentity();
        k.build(&r.rot, 0.8f);
        Mat34 want;
        start.Multiply(&want, r);
        ExpectMat34Near(m, want);
    }

    // Mat33 versions have no threshold.
    Mat33 a = start.rot;
    a.RotateX(1e-8f);
    Mat33 want;
    Mat33 rx;
    mat33_RotationX(&rx, 1e-8f);
    start.rot.Multiply(&want, rx);
    // Even at 1e-8, an angle the Mat34 version leaves out, the result must match the full product
    // bit for bit.
    EXPECT_TRUE(BitEqual(a, want));
    Mat33 b = start.rot;
    b.RotateY(0.4f);
    Mat33 ry;
    mat33_RotationY(&ry, 0.4f);
    start.rot.Multiply(&want, ry);
    ExpectMat33Near(b, want, 0.0f);
}

TEST(MathMatrices, SetRotationIdentityKeepsTranslation)
{
    Mat34 m = SampleRigid(0.3f, -1.1f, 2.0f, Vec3{1.0f, -2.0f, 3.0f});
    m.SetRotationIdentity();
    Mat33 id;
    mat33_Identity(&id);
    ExpectMat33Near(m.rot, id, 0.0f);
    ExpectVecNear(m.pos, Vec3{1.0f, -2.0f, 3.0f}, 0.0f);
    // Row 3 is the translation, so At(3, 1) is the y of pos, while At(1, 1) is on the diagonal of
    // the rotation that was just reset.
    EXPECT_EQ(m.At(3, 1), -2.0f);
    EXPECT_EQ(m.At(1, 1), 1.0f);
}

TEST(MathMatrices, Transpose)
{
    const Mat33 src = MakeMat33(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const Mat33 want = MakeMat33(1, 4, 7, 2, 5, 8, 3, 6, 9);
    Mat33 a;
    mat33_Transpose(&a, src);
    ExpectMat33Near(a, want, 0.0f);
    mat33_GetTranspose(&a, src);
    ExpectMat33Near(a, want, 0.0f);
    ExpectMat33Near(mat33_Transposed(src), want, 0.0f);
    // In place.
    Mat33 b = src;
    // Each pair has to be swapped with both values in hand: writing 4 over the 2 first and then
    // copying back would leave 4 in both places.
    mat33_Transpose(&b, b);
    ExpectMat33Near(b, want, 0.0f);
}

TEST(MathMatrices, RigidInverses)
{
    const Mat34 m = SampleRigid(0.3f, -1.1f, 2.0f, Vec3{1.0f, -2.0f, 3.0f});
    Mat34 inv;
    m.GetRigidInverse(&inv);
    Mat34 prod;
    // Applying m and then its inverse must bring every point back, so both the rotation and the
    // translation have to cancel.
    m.Multiply(&prod, inv);
    Mat34 id;
    id.SetIdentity();
    ExpectMat34Near(prod, id);

    // In place gives the same.
    Mat34 self = m;
    // The inverse translation depends on the original rotation and position, so neither may be
    // overwritten before it has been worked out.
    self.GetRigidInverse(&self);
    ExpectMat34Near(self, inv, 0.0f);

    // The 4x4 form agrees and keeps the fixed column.
    Mat44 m4, inv4, want4;
    m.GetMat44(&m4);
    m4.m[3] = 7.0f;  // junk in the fixed column is ignored and replaced
    mat44_RigidInverse(&inv4, m4);
    inv.GetMat44(&want4);
    // want4 is expanded from the Mat34 inverse and so has a proper fixed column; the 7 must not
    // appear in the result.
    ExpectMat44Near(inv4, want4, 1e-6f);
    // m4 still carries the 7 in its fixed column, so this checks the in-place call and the junk
    // together.
    mat44_RigidInverse(&m4, m4);
    ExpectMat44Near(m4, inv4, 0.0f);
}

TEST(MathMatrices, FillersAndScale)
{
    Mat44 m;
    // All sixteen elements are compared, so this must fill the whole matrix and not merely scale
    // what m held.
    mat44_Scale(&m, 2.0f, 3.0f, 4.0f);
    const float want[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.m[i], want[i]) << i;
    mat44_Identity(&m);
    // The diagonal of a 4x4 matrix stored in one row of sixteen is at 0, 5, 10 and 15.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    mat44_Zero(&m);
    for (float v : m.m)
        EXPECT_EQ(v, 0.0f);
    Mat33 z = MakeMat33(1, 1, 1, 1, 1, 1, 1, 1, 1);
    mat33_Zero(&z);
    ExpectMat33Near(z, MakeMat33(0, 0, 0, 0, 0, 0, 0, 0, 0), 0.0f);
}

TEST(MathMatrices, LookAtMapsPointsIntoCameraSpace)
{
    struct Case
    {
        Vec3 eye, target, up;
    };
    const Case cases[] = {
        {{0, 0, 10}, {0, 0, 0}, {0, 1, 0}},
        {{3, 4, -2}, {-1, 0.5f, 6}, {0, 1, 0}},
        {{-7, 2, 1}, {0, 0, 0}, {0.2f, 0.9f, 0.1f}},
    };
    for (const Case& k : cases)
    {
        Mat44 v;
        mat44_LookAt(&v, k.eye, k.target, k.up);
        Mat34 view;
        mat34_FromMat44(&view, v);
        // Checked on the 4x4 matrix, since the Mat34 used below has no place for the fixed column.
        EXPECT_EQ(v.m[3], 0.0f);
        EXPECT_EQ(v.m[7], 0.0f);
        EXPECT_EQ(v.m[11], 0.0f);
        EXPECT_EQ(v.m[15], 1.0f);

        // The eye goes to the origin, the target straight down -z at its distance.
        Vec3 e, t;
        view.TransformPoint(&e, k.eye);
        view.TransformPoint(&t, k.target);
        ExpectVecNear(e, Vec3{0, 0, 0}, 1e-5f);
        // The camera looks along -z: an eye at (0, 0, 10) sees the origin at (0, 0, -10).
        ExpectVecNear(t, Vec3{0, 0, -(k.target - k.eye).Length()}, 1e-4f);
        // Up lands in the upper half of the y-z plane.
        Vec3 u;
        view.RotateVector(&u, k.up);
        // The up vectors need be neither unit length nor at right angles to the view, as in the
        // last case. So only the lack of a sideways part and the positive y are certain.
        EXPECT_NEAR(u.x, 0.0f, 1e-5f);
        EXPECT_GT(u.y, 0.0f);
        // The rotation stays orthonormal.
        Mat33 rt = mat33_Transposed(view.rot), prod, id;
        // A rotation times its transpose is the identity only if its rows are perpendicular and of
        // unit length, so a skewed or unnormalised axis would show here.
        view.rot.Multiply(&prod, rt);
        mat33_Identity(&id);
        ExpectMat33Near(prod, id);
    }
}

TEST(MathVectors, BasicOperations)
{
    Vec3 a{1, 2, 3};
    const Vec3 b{-4, 5, 0.5f};
    ExpectVecNear(a + b, Vec3{-3, 7, 3.5f}, 0.0f);
    ExpectVecNear(a - b, Vec3{5, -3, 2.5f}, 0.0f);
    ExpectVecNear(a * 2.0f, Vec3{2, 4, 6}, 0.0f);
    EXPECT_EQ(DotProduct(a, b), -4.0f + 10.0f + 1.5f);
    ExpectVecNear(CrossProduct(Vec3{1, 0, 0}, Vec3{0, 1, 0}), Vec3{0, 0, 1}, 0.0f);
    // Written out by components, this is (-14, -12.5, 13).
    ExpectVecNear(CrossProduct(a, b), Vec3{2 * 0.5f - 3 * 5, 3 * -4 - 1 * 0.5f, 1 * 5 - 2 * -4}, 0.0f);
    Vec3 n;
    // The returned pointer is read directly. The operand must stay unchanged, which the scaling of
    // a right after this relies on.
    ExpectVecNear(*a.Negated(&n), Vec3{-1, -2, -3}, 0.0f);
    a.Scale(0.5f);
    ExpectVecNear(a, Vec3{0.5f, 1, 1.5f}, 0.0f);
    Vec3 c;
    CopyVec3(&c, b);
    ExpectVecNear(c, b, 0.0f);
    c.Set(3, 0, 4);
    // (3, 0, 4) has length 5, which gives 0.6 and 0.8.
    vec3_NormalizeInPlace(c);
    ExpectVecNear(c, Vec3{0.6f, 0, 0.8f});
    // A zero vector is not caught and yields NaN, so callers must rule out zero length themselves.
    EXPECT_TRUE(std::isnan(vec3_NormalizeInPlace(c = Vec3{0, 0, 0}).x));
}

}  // namespace
