// Quaternion and pose routines.
#include <cmath>

#include "library/math/MathTypes.h"

namespace
{
// Slerp falls back to its first input when the arc is this close to 0 or to pi.
constexpr double SLERP_MIN_SINE = 0.00001;
// In float, q . (-q) is -|q|^2, which misses -1 by a few units in the last place for almost every q:
// the sine test alone would then let the two weights cancel into a zero quaternion. A dot this close
// to -1 counts as opposite.
constexpr float SLERP_OPPOSITE_DOT = -0.999999f;

// The rotation about a unit axis: (axis sin(angle/2), cos(angle/2)).
Quat AxisRotation(const Vec3& unitAxis, float angle)
{
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    return Quat{unitAxis.x * s, unitAxis.y * s, unitAxis.z * s, std::cos(half)};
}
}  // namespace

void Quat::Normalize()
{
    const float inv = 1.0f / std::sqrt(x * x + y * y + z * z + w * w);
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
}

Mat33* Quat::GetMatrix(Mat33* out) const
{
    quat_ToMat33(*this, out);
    return out;
}

void Quat::RotateUnitAxis(const Vec3& axis, float angle)
{
    quat_Multiply(this, AxisRotation(axis, angle), *this);
    Normalize();
}

void Quat::RotateAxis(const Vec3& axis, float angle)
{
    Vec3 unit = axis;
    vec3_NormalizeInPlace(unit);
    RotateUnitAxis(unit, angle);
}

Quat* quat_Identity(Quat* q)
{
    q->Set(0.0f, 0.0f, 0.0f, 1.0f);
    return q;
}

Quat* quat_Conjugate(Quat* q)
{
    q->x = -q->x;
    q->y = -q->y;
    q->z = -q->z;
    return q;
}

void quat_GetConjugate(Quat* out, const Quat& q)
{
    out->Set(-q.x, -q.y, -q.z, q.w);
}

void quat_Multiply(Quat* out, const Quat& a, const Quat& b)
{
    // Into locals first: callers multiply in place (q = r q) all the time.
    const float w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    const float x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    const float y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
    const float z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
    out->Set(x, y, z, w);
}

void quat_ToMat33(const Quat& q, Mat33* out)
{
    // Scaled by 2 / |q|^2 so that a quaternion that drifted from unit length still gives a pure rotation.
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    const float s = 2.0f / n;
    out->m[0][0] = 1.0f - s * (q.y * q.y + q.z * q.z);
    out->m[0][1] = s * (q.x * q.y + q.w * q.z);
    out->m[0][2] = s * (q.x * q.z - q.w * q.y);
    out->m[1][0] = s * (q.x * q.y - q.w * q.z);
    out->m[1][1] = 1.0f - s * (q.x * q.x + q.z * q.z);
    out->m[1][2] = s * (q.y * q.z + q.w * q.x);
    out->m[2][0] = s * (q.x * q.z + q.w * q.y);
    out->m[2][1] = s * (q.y * q.z - q.w * q.x);
    out->m[2][2] = 1.0f - s * (q.x * q.x + q.y * q.y);
}

void quat_ToMat44(const Quat& q, Mat44* out)
{
    Mat33 r;
    quat_ToMat33(q, &r);
    for (int i = 0; i < 3; ++i)
    {
        out->m[i * 4 + 0] = r.m[i][0];
        out->m[i * 4 + 1] = r.m[i][1];
        out->m[i * 4 + 2] = r.m[i][2];
        out->m[i * 4 + 3] = 0.0f;
    }
    out->m[12] = 0.0f;
    out->m[13] = 0.0f;
    out->m[14] = 0.0f;
    out->m[15] = 1.0f;
}

namespace
{
// Largest-component method on the nine elements m[row][col] = e[row * stride + col].
void QuatFromRotation(Quat* out, const float* e, int stride)
{
    auto m = [e, stride](int r, int c) { return e[r * stride + c]; };
    const float c[4] = {
        m(0, 0) - m(1, 1) - m(2, 2),
        m(1, 1) - m(0, 0) - m(2, 2),
        m(2, 2) - m(0, 0) - m(1, 1),
        m(0, 0) + m(1, 1) + m(2, 2),
    };
    int k = c[1] > c[0] ? 1 : 0;
    if (c[2] > c[k])
        k = 2;
    if (c[3] > c[k])
        k = 3;

    const float f = std::sqrt(c[k] + 1.0f) / 2.0f;
    const float g = 0.25f / f;
    switch (k)
    {
    case 0:
        out->Set(f, g * (m(1, 0) + m(0, 1)), g * (m(2, 0) + m(0, 2)), g * (m(1, 2) - m(2, 1)));
        break;
    case 1:
        out->Set(g * (m(1, 0) + m(0, 1)), f, g * (m(2, 1) + m(1, 2)), g * (m(2, 0) - m(0, 2)));
        break;
    case 2:
        out->Set(g * (m(2, 0) + m(0, 2)), g * (m(2, 1) + m(1, 2)), f, g * (m(0, 1) - m(1, 0)));
        break;
    default:
        out->Set(g * (m(1, 2) - m(2, 1)), g * (m(2, 0) - m(0, 2)), g * (m(0, 1) - m(1, 0)), f);
        break;
    }
}
}  // namespace

void quat_FromMat33(Quat* out, const Mat33& m)
{
    QuatFromRotation(out, &m.m[0][0], 3);
}

void quat_SetFromMat33(Quat* out, const Mat33& m)
{
    quat_FromMat33(out, m);
}

void quat_FromMat44(Quat* out, const Mat44& m)
{
    QuatFromRotation(out, m.m, 4);
}

void quat_RotateUnitAxis(Quat* q, const Vec3& axis, float angle)
{
    q->RotateUnitAxis(axis, angle);
}

void quat_RotateAxis(Quat* q, const Vec3& axis, float angle)
{
    q->RotateAxis(axis, angle);
}

Vec3* quat_RotateVector(Vec3* out, const Quat& q, const Vec3& v)
{
    // t = q (v, 0), then t q*, written out.
    const float tw = -q.x * v.x - q.y * v.y - q.z * v.z;
    const float tx = q.w * v.x + q.y * v.z - q.z * v.y;
    const float ty = q.w * v.y - q.x * v.z + q.z * v.x;
    const float tz = q.w * v.z + q.x * v.y - q.y * v.x;
    out->x = -tw * q.x + tx * q.w - ty * q.z + tz * q.y;
    out->y = -tw * q.y + tx * q.z + ty * q.w - tz * q.x;
    out->z = -tw * q.z - tx * q.y + ty * q.x + tz * q.w;
    return out;
}

Vec3* quat_InverseRotateVector(Vec3* out, const Quat& q, const Vec3& v)
{
    Quat c;
    quat_GetConjugate(&c, q);
    return quat_RotateVector(out, c, v);
}

void quat_Slerp(Quat a, Quat b, float t, Quat* out)
{
    float d = quat_Dot(a, b);
    if (!(d >= -1.0f))  // also catches a value that is not a number
        d = -1.0f;
    else if (d > 1.0f)
        d = 1.0f;
    const float theta = std::acos(d);
    const float sinTheta = std::sin(theta);
    if (static_cast<double>(sinTheta) < SLERP_MIN_SINE || d < SLERP_OPPOSITE_DOT)
    {
        *out = a;
        return;
    }
    const float wa = std::sin((1.0f - t) * theta) / sinTheta;
    const float wb = std::sin(t * theta) / sinTheta;
    out->Set(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
}

// ---------------------------------------------------------------------------------------------------
// Pose

Mat34* Pose::GetMatrix(Mat34* out) const
{
    quat_ToMat33(q, &out->rot);
    out->pos = pos;
    return out;
}

Vec3* Pose::Rotate(Vec3* out, const Vec3& v) const
{
    return quat_RotateVector(out, q, v);
}

Vec3* Pose::InverseRotate(Vec3* out, const Vec3& v) const
{
    return quat_InverseRotateVector(out, q, v);
}

Vec3* Pose::TransformPoint(Vec3* out, const Vec3& v) const
{
    quat_RotateVector(out, q, v);
    *out += pos;
    return out;
}

Vec3* Pose::InverseTransformPoint(Vec3* out, const Vec3& v) const
{
    return quat_InverseRotateVector(out, q, v - pos);
}

void pose_FromMat44(Pose* out, const Mat44& m)
{
    quat_FromMat44(&out->q, m);
    out->pos = Vec3{m.m[12], m.m[13], m.m[14]};
}

void pose_Lerp(const Pose& a, const Pose& b, Pose* out, float t)
{
    const Vec3 p = a.pos + (b.pos - a.pos) * t;
    Quat q{a.q.x + t * (b.q.x - a.q.x), a.q.y + t * (b.q.y - a.q.y), a.q.z + t * (b.q.z - a.q.z),
           a.q.w + t * (b.q.w - a.q.w)};
    q.Normalize();
    out->pos = p;
    out->q = q;
}
