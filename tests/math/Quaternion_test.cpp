// Quaternion conversions, products, interpolation and pose transforms.
#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"
#include "library/math/MathTypes.h"

namespace
{

// The sandwich and round-trip tests both walk this list. The last three entries turn by 3.1, so w
// is cos(1.55), about 0.02, while x, y or z in turn is close to 1. A conversion from a matrix that
// divided by w would lose most of its precision there, so each axis needs an entry of its own.
const Quat SAMPLE_QUATS[] = {
    {0, 0, 0, 1},
    AxisAngle(Vec3{0, 0, 1}, MATH_PI / 2.0f),
    AxisAngle(Vec3{1, 2, 3}, 0.7f),
    AxisAngle(Vec3{-1, 0.5f, 0.2f}, 2.9f),
    AxisAngle(Vec3{0.3f, -1, 0}, -1.3f),
    // Near the half turn, where the largest component is not w.
    AxisAngle(Vec3{1, 0, 0}, 3.1f),
    AxisAngle(Vec3{0, 1, 0}, 3.1f),
    AxisAngle(Vec3{0, 0, 1}, 3.1f),
};

TEST(MathQuat, MatrixOfQuarterTurnAboutZ)
{
    // A quaternion holds the sine and cosine of half the angle, so pi/4 here answers to the full
    // pi/2 given to mat33_RotationZ below.
    const Quat q{0, 0, std::sin(MATH_PI / 4.0f), std::cos(MATH_PI / 4.0f)};
    Mat33 got, want;
    q.GetMatrix(&got);
    mat33_RotationZ(&want, MATH_PI / 2.0f);
    ExpectMat33Near(got, want, 1e-6f);
}

// The matrix turns vectors exactly as q v q*, and both rows and 4x4 form agree.
TEST(MathQuat, MatrixMatchesSandwichProduct)
{
    const Vec3 v{0.5f, -2.0f, 1.25f};
    for (const Quat& q : SAMPLE_QUATS)
    {
        Mat33 r;
        quat_ToMat33(q, &r);
        Vec3 byMatrix, byQuat;
        v.Rotate(&byMatrix, r);
        quat_RotateVector(&byQuat, q, v);
        ExpectVecNear(byMatrix, byQuat);

        // byQuat is already turned, so the inverse has to land on the original v. An inverse that
        // turned the same way again would end two turns away from it.
        Vec3 back;
        quat_InverseRotateVector(&back, q, byQuat);
        ExpectVecNear(back, v);

        Mat44 r4;
        quat_ToMat44(q, &r4);
        // Compared exactly, without a tolerance: the 4x4 conversion must yield bit for bit the
        // same rotation elements as the 3x3 one.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(r4.m[i * 4 + j], r.m[i][j]);
        // Elements 3, 7 and 11 are the last column, and 12 to 14 the last row. A rotation alone
        // leaves both at zero.
        for (int i : {3, 7, 11, 12, 13, 14})
            EXPECT_EQ(r4.m[i], 0.0f);
        EXPECT_EQ(r4.m[15], 1.0f);
    }
}

TEST(MathQuat, NonUnitQuaternionGivesPureRotation)
{
    Mat33 got, id;
    // The tolerance is 0, so a length of 2 must cancel out exactly and give the identity.
    quat_ToMat33(Quat{0, 0, 0, 2}, &got);
    mat33_Identity(&id);
    ExpectMat33Near(got, id, 0.0f);

    const Quat q = AxisAngle(Vec3{1, 2, 3}, 0.7f);
    Mat33 unit, scaled;
    quat_ToMat33(q, &unit);
    // Tripling the components multiplies the squared length by 9. The conversion has to divide
    // that out, or the matrix would scale vectors as well as turn them.
    quat_ToMat33(Quat{q.x * 3, q.y * 3, q.z * 3, q.w * 3}, &scaled);
    ExpectMat33Near(scaled, unit);
}

TEST(MathQuat, FromMatrixCases)
{
    struct Case
    {
        const char* name;
        Mat33 m;
        Quat want;
    };
    const float h = std::sqrt(0.5f);
    // For a unit quaternion 4w² equals 1 + trace. The identity has trace 3, so w is 1; each half
    // turn has trace -1, so w is 0 and the result must be built from x, y or z instead. The
    // expected signs are fixed too, because ExpectQuatNear compares components rather than
    // rotations.
    const Case cases[] = {
        {"identity (w largest)", MakeMat33(1, 0, 0, 0, 1, 0, 0, 0, 1), {0, 0, 0, 1}},
        {"half turn about x", MakeMat33(1, 0, 0, 0, -1, 0, 0, 0, -1), {1, 0, 0, 0}},
        {"half turn about y", MakeMat33(-1, 0, 0, 0, 1, 0, 0, 0, -1), {0, 1, 0, 0}},
        {"half turn about z", MakeMat33(-1, 0, 0, 0, -1, 0, 0, 0, 1), {0, 0, 1, 0}},
        {"quarter turn about z", MakeMat33(0, 1, 0, -1, 0, 0, 0, 0, 1), {0, 0, h, h}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Quat q;
        quat_FromMat33(&q, k.m);
        ExpectQuatNear(q, k.want, 1e-6f);
        quat_SetFromMat33(&q, k.m);
        ExpectQuatNear(q, k.want, 1e-6f);

        // The 4x4 input is filled by hand, row by row, so that this check does not lean on
        // quat_ToMat44.
        Mat44 m4;
        mat44_Zero(&m4);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m4.m[i * 4 + j] = k.m.m[i][j];
        m4.m[15] = 1.0f;
        quat_FromMat44(&q, m4);
        ExpectQuatNear(q, k.want, 1e-6f);
    }
}

TEST(MathQuat, MatrixRoundTripGivesSameOrOpposite)
{
    for (const Quat& q : SAMPLE_QUATS)
    {
        Mat33 r;
        quat_ToMat33(q, &r);
        Quat back;
        quat_FromMat33(&back, r);
        // q and -q give the same matrix, so the sign of the original cannot be recovered and
        // either one is accepted.
        ExpectSameRotation(back, q, 2e-6f);
    }
}

TEST(MathQuat, ProductComposesRightOperandFirst)
{
    const Quat q = AxisAngle(Vec3{1, 2, 3}, 0.7f);
    const Quat r = AxisAngle(Vec3{-1, 0.5f, 0.2f}, 1.9f);
    const Vec3 v{0.5f, -2.0f, 1.25f};
    Quat rq;
    // With the sandwich r q v q* r*, the operand on the right touches the vector first, so r * q
    // means q and then r.
    quat_Multiply(&rq, r, q);
    Vec3 byProduct, first, second;
    quat_RotateVector(&byProduct, rq, v);
    quat_RotateVector(&first, q, v);
    quat_RotateVector(&second, r, first);
    ExpectVecNear(byProduct, second);

    // The matrices multiply in application order: q's first.
    Mat33 mq, mr, prod, mrq;
    quat_ToMat33(q, &mq);
    quat_ToMat33(r, &mr);
    mq.Multiply(&prod, mr);
    quat_ToMat33(rq, &mrq);
    ExpectMat33Near(mrq, prod);

    // In place into either operand.
    Quat a = r;
    // The output is also the left operand here, and the right one below. Zero tolerance demands
    // that no component of an operand is overwritten while the product still needs it.
    quat_Multiply(&a, a, q);
    ExpectQuatNear(a, rq, 0.0f);
    Quat b = q;
    quat_Multiply(&b, r, b);
    ExpectQuatNear(b, rq, 0.0f);
}

TEST(MathQuat, ConjugatesAndIdentity)
{
    // The squared length is 30, so a conjugate can be told from an inverse: only the signs of x, y
    // and z change, and nothing is divided.
    Quat q{1, -2, 3, 4};
    Quat c;
    quat_GetConjugate(&c, q);
    ExpectQuatNear(c, Quat{-1, 2, -3, 4}, 0.0f);
    quat_Conjugate(&q);
    ExpectQuatNear(q, c, 0.0f);
    ExpectQuatNear(*quat_Identity(&q), Quat{0, 0, 0, 1}, 0.0f);
}

// Turning about a world axis pre-multiplies: the new turn applies after the current orientation.
TEST(MathQuat, RotateAxisPreMultipliesAndNormalises)
{
    const Quat start{0.1f, 0.2f, 0.3f, 0.9f};  // not unit on purpose
    // An axis of length 3 shows that RotateAxis normalises the axis itself, while
    // quat_RotateUnitAxis below is handed one that is already unit.
    const Vec3 axis{0, 3, 0};
    Quat a = start;
    a.RotateAxis(axis, 0.6f);
    Quat want;
    quat_Multiply(&want, AxisAngle(axis, 0.6f), start);
    want.Normalize();
    ExpectQuatNear(a, want, 1e-6f);
    EXPECT_NEAR(quat_Dot(a, a), 1.0f, 1e-6f);

    Quat b = start;
    quat_RotateAxis(&b, axis, 0.6f);
    ExpectQuatNear(b, a, 0.0f);
    Quat c = start;
    quat_RotateUnitAxis(&c, Vec3{0, 1, 0}, 0.6f);
    ExpectQuatNear(c, a, 1e-6f);

    // A zero axis cannot be normalised.
    Quat d = start;
    // The NaN is the expected outcome, not an error report, so callers must pass an axis with some
    // length.
    d.RotateAxis(Vec3{0, 0, 0}, 0.6f);
    EXPECT_TRUE(std::isnan(d.w));
}

TEST(MathSlerp, Cases)
{
    const Quat a = AxisAngle(Vec3{0, 0, 1}, 0.0f);
    const Quat b = AxisAngle(Vec3{0, 0, 1}, 1.0f);
    const Quat q = AxisAngle(Vec3{1, 2, 3}, 0.7f);
    const Quat minusQ{-q.x, -q.y, -q.z, -q.w};
    struct Case
    {
        const char* name;
        Quat a, b;
        float t;
        Quat want;
    };
    // a . b = -0.5: 120 degrees apart on the 4-sphere. Halfway along that arc (no flip) is the
    // normalised sum, which lies the long way round as a rotation.
    const Quat p{0, 0, 0, 1};
    const Quat r{0, 0, std::sqrt(0.75f), -0.5f};
    const Case cases[] = {
        {"equal inputs give the first", q, q, 0.3f, q},
        // q is not exactly unit in float, so q . -q is not exactly -1.
        {"opposite inputs give the first", q, minusQ, 0.5f, q},
        {"exactly opposite inputs give the first", a, Quat{-a.x, -a.y, -a.z, -a.w}, 0.5f, a},
        {"start", a, b, 0.0f, a},
        {"end", a, b, 1.0f, b},
        {"middle", a, b, 0.5f, AxisAngle(Vec3{0, 0, 1}, 0.5f)},
        {"long arc", p, r, 0.5f, Quat{0, 0, std::sqrt(0.75f), 0.5f}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Quat out;
        quat_Slerp(k.a, k.b, k.t, &out);
        ExpectQuatNear(out, k.want, 2e-6f);
    }
    // The long-arc result differs from the short-arc one (which would be halfway to -r).
    Quat longArc, shortArc;
    // r has w = -0.5, so the long arc ends with w = 0.5. Towards -r the halfway turn is only 60
    // degrees, with w = cos(30 degrees), about 0.87. The gap of roughly 0.37 clears the 0.1 limit.
    quat_Slerp(p, r, 0.5f, &longArc);
    quat_Slerp(p, Quat{-r.x, -r.y, -r.z, -r.w}, 0.5f, &shortArc);
    EXPECT_GT(std::fabs(longArc.w - shortArc.w), 0.1f);
}

TEST(MathSlerp, DotBeyondRangeAndNotANumber)
{
    // Components that push the dot past 1 clamp rather than producing NaN.
    const Quat a{0, 0, 0, 1.0000001f};
    Quat out;
    quat_Slerp(a, a, 0.5f, &out);
    ExpectQuatNear(out, a, 0.0f);
    const Quat bad{std::nanf(""), 0, 0, 1};
    // One NaN component makes the whole dot product NaN, and the first input must still come back
    // unchanged.
    quat_Slerp(a, bad, 0.5f, &out);
    ExpectQuatNear(out, a, 0.0f);
}

TEST(MathPose, TransformsMatchMatrix)
{
    const Pose pose{AxisAngle(Vec3{1, 2, 3}, 0.7f), Vec3{4, -5, 6}};
    Mat34 m;
    pose.GetMatrix(&m);
    Mat33 r;
    quat_ToMat33(pose.q, &r);
    ExpectMat33Near(m.rot, r, 0.0f);
    ExpectVecNear(m.pos, pose.pos, 0.0f);

    const Vec3 v{0.5f, -2.0f, 1.25f};
    Vec3 byPose, byMatrix, back;
    pose.TransformPoint(&byPose, v);
    m.TransformPoint(&byMatrix, v);
    ExpectVecNear(byPose, byMatrix, 1e-5f);
    pose.InverseTransformPoint(&back, byPose);
    ExpectVecNear(back, v, 1e-5f);

    pose.Rotate(&byPose, v);
    m.RotateVector(&byMatrix, v);
    ExpectVecNear(byPose, byMatrix, 1e-5f);
    pose.InverseRotate(&back, byPose);
    ExpectVecNear(back, v, 1e-5f);

    // In place.
    Vec3 w = v;
    pose.TransformPoint(&w, w);
    // byMatrix was last written by RotateVector, so it holds v turned but not moved, and the
    // position has to be added here.
    ExpectVecNear(w, byMatrix + pose.pos, 1e-5f);
}

TEST(MathPose, FromMat44)
{
    const Pose pose{AxisAngle(Vec3{-1, 0.5f, 0.2f}, 1.9f), Vec3{4, -5, 6}};
    Mat34 m;
    pose.GetMatrix(&m);
    Mat44 m4;
    m.GetMat44(&m4);
    Pose out;
    pose_FromMat44(&out, m4);
    ExpectSameRotation(out.q, pose.q, 2e-6f);
    ExpectVecNear(out.pos, pose.pos, 0.0f);
}

TEST(MathPose, LerpCases)
{
    const Pose a{Quat{0, 0, 0, 2}, Vec3{1, 2, 3}};  // not unit on purpose
    const Pose b{Quat{0, 0, 1, 0}, Vec3{5, 6, -1}};
    Pose out;
    pose_Lerp(a, b, &out, 0.0f);
    ExpectVecNear(out.pos, a.pos, 0.0f);
    // Even at t = 0 the result is normalised: the length of 2 in a.q does not survive.
    ExpectQuatNear(out.q, Quat{0, 0, 0, 1}, 0.0f);

    pose_Lerp(a, b, &out, 1.0f);
    ExpectVecNear(out.pos, b.pos, 0.0f);
    ExpectQuatNear(out.q, b.q, 0.0f);

    pose_Lerp(a, b, &out, 0.25f);
    // Each coordinate moves a quarter of the way: 1 + 0.25 * 4 = 2, 2 + 1 = 3 and 3 - 1 = 2. All
    // are exact in binary, so no tolerance is needed.
    ExpectVecNear(out.pos, Vec3{2, 3, 2}, 0.0f);
    // Components 0, 0, 0.25, 1.5, then normalised.
    const float len = std::sqrt(0.25f * 0.25f + 1.5f * 1.5f);
    ExpectQuatNear(out.q, Quat{0, 0, 0.25f / len, 1.5f / len}, 1e-6f);

    // No flip: an opposite end quaternion blends through the long way.
    const Pose c{Quat{0, 0, 0, 1}, Vec3{0, 0, 0}};
    const Pose d{Quat{0, 0, 0.6f, -0.8f}, Vec3{0, 0, 0}};
    pose_Lerp(c, d, &out, 0.5f);
    // The plain halfway blend is z = 0.3, w = 0.1, with squared length 0.1. Flipping d first would
    // have given z = -0.3, w = 0.9.
    ExpectQuatNear(out.q, Quat{0, 0, 0.3f / std::sqrt(0.1f), 0.1f / std::sqrt(0.1f)}, 1e-6f);

    // Output into an input.
    Pose e = a;
    pose_Lerp(e, b, &e, 0.25f);
    pose_Lerp(a, b, &out, 0.25f);
    ExpectVecNear(e.pos, out.pos, 0.0f);
    ExpectQuatNear(e.q, out.q, 0.0f);
}

}  // namespace
