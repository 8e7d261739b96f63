/*
 * Compares vectors, quaternions and matrices element by element, and builds matrices and rotations
 * for the tests to use as input. The larger comparisons are made from the smaller ones, so a
 * failure is reported for the single element that is off. Tolerances are absolute; passing 0 asks
 * for equal values, while BitEqual asks for equal bytes.
 */
#pragma once
// Shared helpers of the math tests: tolerant comparisons and a few fixed rotations.
#include <gtest/gtest.h>

#include <cstring>

#include "library/math/MathTypes.h"

constexpr float MATH_TEST_EPS = 1e-5f;

inline void ExpectVecNear(const Vec3& got, const Vec3& want, float eps = MATH_TEST_EPS)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

inline void ExpectQuatNear(const Quat& got, const Quat& want, float eps = MATH_TEST_EPS)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
    EXPECT_NEAR(got.w, want.w, eps);
}

// Same rotation: q or -q.
inline void ExpectSameRotation(const Quat& got, const Quat& want, float eps = MATH_TEST_EPS)
{
    // A negative dot product means the two lie in opposite halves of the quaternion space, so got
    // is negated before the elements are compared.
    const float sign = (got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w) < 0.0f ? -1.0f : 1.0f;
    ExpectQuatNear(Quat{got.x * sign, got.y * sign, got.z * sign, got.w * sign}, want, eps);
}

inline void ExpectMat33Near(const Mat33& got, const Mat33& want, float eps = MATH_TEST_EPS)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(got.m[i][j], want.m[i][j], eps) << "element " << i << "," << j;
}

inline void ExpectMat34Near(const Mat34& got, const Mat34& want, float eps = MATH_TEST_EPS)
{
    ExpectMat33Near(got.rot, want.rot, eps);
    ExpectVecNear(got.pos, want.pos, eps);
}

inline void ExpectMat44Near(const Mat44& got, const Mat44& want, float eps = MATH_TEST_EPS)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got.m[i], want.m[i], eps) << "element " << i;
}

template <typename T>
bool BitEqual(const T& a, const T& b)
{
    // Stricter than a tolerance of 0: 0.0f and -0.0f count as different here, and a NaN matches
    // one with the same bits.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

inline Mat33 MakeMat33(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    return Mat33{{{a, b, c}, {d, e, f}, {g, h, i}}};
}

// A rotation with no zero elements, from three elementary turns.
inline Mat34 SampleRigid(float ax, float ay, float az, const Vec3& t)
{
    Mat34 m;
    m.SetIdentity();
    m.RotateX(ax);
    m.RotateY(ay);
    m.RotateZ(az);
    // Set last, because the Mat34 turns would rotate the translation as well.
    m.pos = t;
    return m;
}

// Unit quaternion of an angle about an axis, normalising the axis.
inline Quat AxisAngle(Vec3 axis, float angle)
{
    // The axis was passed by value, so the caller's vector stays as it was. It must not have zero
    // length.
    vec3_NormalizeInPlace(axis);
    const float s = std::sin(angle / 2.0f);
    return Quat{axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f)};
}
