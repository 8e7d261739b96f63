// Matrix construction, products, rotations and rigid inverses.
#include <cmath>

#include "library/math/MathTypes.h"

namespace
{
// Rotations below this size are skipped by the Mat34 rotations: they would only add rounding noise
// to matrices that are turned by tiny amounts every frame.
constexpr double MIN_ROTATION_ANGLE = 1.0 / 8388608.0;  // 2^-23

// row = row x R for the elementary rotations, written out element by element.
inline void RotateRowX(float* row, float c, float s)
{
    const float y = row[1];
    const float z = row[2];
    row[1] = c * y - s * z;
    row[2] = s * y + c * z;
}

inline void RotateRowY(float* row, float c, float s)
{
    const float x = row[0];
    const float z = row[2];
    row[0] = c * x + s * z;
    row[2] = -s * x + c * z;
}

inline void RotateRowZ(float* row, float c, float s)
{
    const float x = row[0];
    const float y = row[1];
    row[0] = c * x - s * y;
    row[1] = s * x + c * y;
}

// Turns every row of the matrix, the translation among them, by one elementary rotation.
template <void (*RotateRow)(float*, float, float)>
void RotateAll(Mat34& m, float angle)
{
    if (std::fabs(static_cast<double>(angle)) < MIN_ROTATION_ANGLE)
        return;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (auto& row : m.rot.m)
        RotateRow(row, c, s);
    float t[3] = {m.pos.x, m.pos.y, m.pos.z};
    RotateRow(t, c, s);
    m.pos = Vec3{t[0], t[1], t[2]};
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Mat33

Mat33* Mat33::Multiply(Mat33* out, const Mat33& rhs) const
{
    // All nine into locals before the first store, so that out may be either operand; storing
    // element by element (rather than copying a temporary) also avoids store-forwarding stalls.
    const Mat33& b = rhs;
    const float r00 = m[0][0] * b.m[0][0] + m[0][1] * b.m[1][0] + m[0][2] * b.m[2][0];
    const float r01 = m[0][0] * b.m[0][1] + m[0][1] * b.m[1][1] + m[0][2] * b.m[2][1];
    const float r02 = m[0][0] * b.m[0][2] + m[0][1] * b.m[1][2] + m[0][2] * b.m[2][2];
    const float r10 = m[1][0] * b.m[0][0] + m[1][1] * b.m[1][0] + m[1][2] * b.m[2][0];
    const float r11 = m[1][0] * b.m[0][1] + m[1][1] * b.m[1][1] + m[1][2] * b.m[2][1];
    const float r12 = m[1][0] * b.m[0][2] + m[1][1] * b.m[1][2] + m[1][2] * b.m[2][2];
    const float r20 = m[2][0] * b.m[0][0] + m[2][1] * b.m[1][0] + m[2][2] * b.m[2][0];
    const float r21 = m[2][0] * b.m[0][1] + m[2][1] * b.m[1][1] + m[2][2] * b.m[2][1];
    const float r22 = m[2][0] * b.m[0][2] + m[2][1] * b.m[1][2] + m[2][2] * b.m[2][2];
    out->m[0][0] = r00;
    out->m[0][1] = r01;
    out->m[0][2] = r02;
    out->m[1][0] = r10;
    out->m[1][1] = r11;
    out->m[1][2] = r12;
    out->m[2][0] = r20;
    out->m[2][1] = r21;
    out->m[2][2] = r22;
    return out;
}

void Mat33::RotateX(float angle)
{
    Mat33 r;
    mat33_RotationX(&r, angle);
    Multiply(this, r);
}

void Mat33::RotateY(float angle)
{
    Mat33 r;
    mat33_RotationY(&r, angle);
    Multiply(this, r);
}

void mat33_Zero(Mat33* out)
{
    for (auto& row : out->m)
        for (float& v : row)
            v = 0.0f;
}

void mat33_Identity(Mat33* out)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out->m[i][j] = i == j ? 1.0f : 0.0f;
}

void mat33_RotationX(Mat33* out, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    mat33_Identity(out);
    out->m[1][1] = c;
    out->m[1][2] = s;
    out->m[2][1] = -s;
    out->m[2][2] = c;
}

void mat33_RotationY(Mat33* out, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    mat33_Identity(out);
    out->m[0][0] = c;
    out->m[0][2] = -s;
    out->m[2][0] = s;
    out->m[2][2] = c;
}

void mat33_RotationZ(Mat33* out, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    mat33_Identity(out);
    out->m[0][0] = c;
    out->m[0][1] = s;
    out->m[1][0] = -s;
    out->m[1][1] = c;
}

void mat33_Transpose(Mat33* dst, const Mat33& src)
{
    // Through a copy, so that transposing in place works too.
    const Mat33 s = src;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            dst->m[i][j] = s.m[j][i];
}

void mat33_GetTranspose(Mat33* dst, const Mat33& src)
{
    mat33_Transpose(dst, src);
}

Mat33 mat33_Transposed(const Mat33& src)
{
    Mat33 r;
    mat33_Transpose(&r, src);
    return r;
}

// ---------------------------------------------------------------------------------------------------
// Mat34

void Mat34::SetIdentity()
{
    mat33_Identity(&rot);
    pos = Vec3{0.0f, 0.0f, 0.0f};
}

void Mat34::SetRotationIdentity()
{
    mat33_Identity(&rot);
}

void Mat34::RotateX(float angle)
{
    RotateAll<RotateRowX>(*this, angle);
}

void Mat34::RotateY(float angle)
{
    RotateAll<RotateRowY>(*this, angle);
}

void Mat34::RotateZ(float angle)
{
    RotateAll<RotateRowZ>(*this, angle);
}

Mat34* Mat34::Multiply(Mat34* out, const Mat34& rhs) const
{
    // The translation first, while rhs is unchanged: out may be either operand. The rotation
    // product reads all its operands before its first store.
    const Mat33& b = rhs.rot;
    const float tx = pos.x * b.m[0][0] + pos.y * b.m[1][0] + pos.z * b.m[2][0] + rhs.pos.x;
    const float ty = pos.x * b.m[0][1] + pos.y * b.m[1][1] + pos.z * b.m[2][1] + rhs.pos.y;
    const float tz = pos.x * b.m[0][2] + pos.y * b.m[1][2] + pos.z * b.m[2][2] + rhs.pos.z;
    rot.Multiply(&out->rot, b);
    out->pos.x = tx;
    out->pos.y = ty;
    out->pos.z = tz;
    return out;
}

Mat34* Mat34::GetRigidInverse(Mat34* out) const
{
    Mat34 r;
    mat33_Transpose(&r.rot, rot);
    r.pos.x = -DotProduct(pos, rot.Row(0));
    r.pos.y = -DotProduct(pos, rot.Row(1));
    r.pos.z = -DotProduct(pos, rot.Row(2));
    *out = r;
    return out;
}

Mat44* Mat34::GetMat44(Mat44* out) const
{
    for (int i = 0; i < 3; ++i)
    {
        out->m[i * 4 + 0] = rot.m[i][0];
        out->m[i * 4 + 1] = rot.m[i][1];
        out->m[i * 4 + 2] = rot.m[i][2];
        out->m[i * 4 + 3] = 0.0f;
    }
    out->m[12] = pos.x;
    out->m[13] = pos.y;
    out->m[14] = pos.z;
    out->m[15] = 1.0f;
    return out;
}

Mat34* mat34_FromMat44(Mat34* out, const Mat44& in)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out->rot.m[i][j] = in.m[i * 4 + j];
    out->pos = Vec3{in.m[12], in.m[13], in.m[14]};
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Mat44

Mat44* Mat44::Multiply(Mat44* out, const Mat44& rhs) const
{
    Mat44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i * 4 + j] = m[i * 4 + 0] * rhs.m[0 * 4 + j] + m[i * 4 + 1] * rhs.m[1 * 4 + j] +
                             m[i * 4 + 2] * rhs.m[2 * 4 + j] + m[i * 4 + 3] * rhs.m[3 * 4 + j];
    *out = r;
    return out;
}

void mat44_Zero(Mat44* out)
{
    for (float& v : out->m)
        v = 0.0f;
}

void mat44_Identity(Mat44* out)
{
    for (int i = 0; i < 16; ++i)
        out->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void mat44_Scale(Mat44* out, float sx, float sy, float sz)
{
    mat44_Zero(out);
    out->m[0] = sx;
    out->m[5] = sy;
    out->m[10] = sz;
    out->m[15] = 1.0f;
}

void mat44_RigidInverse(Mat44* out, const Mat44& in)
{
    // Through a copy, so that inverting in place works too.
    const Mat44 s = in;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            out->m[i * 4 + j] = s.m[j * 4 + i];
        out->m[i * 4 + 3] = 0.0f;
    }
    for (int j = 0; j < 3; ++j)
        out->m[12 + j] = -(s.m[12] * s.m[j * 4 + 0] + s.m[13] * s.m[j * 4 + 1] + s.m[14] * s.m[j * 4 + 2]);
    out->m[15] = 1.0f;
}

void mat44_LookAt(Mat44* out, const Vec3& eye, const Vec3& target, const Vec3& up)
{
    Vec3 z = eye - target;
    vec3_NormalizeInPlace(z);
    Vec3 x = CrossProduct(up, z);
    vec3_NormalizeInPlace(x);
    const Vec3 y = CrossProduct(z, x);

    // The camera axes go in the columns, so that a point maps to its offset from the eye along each.
    out->m[0] = x.x;
    out->m[1] = y.x;
    out->m[2] = z.x;
    out->m[3] = 0.0f;
    out->m[4] = x.y;
    out->m[5] = y.y;
    out->m[6] = z.y;
    out->m[7] = 0.0f;
    out->m[8] = x.z;
    out->m[9] = y.z;
    out->m[10] = z.z;
    out->m[11] = 0.0f;
    out->m[12] = -DotProduct(eye, x);
    out->m[13] = -DotProduct(eye, y);
    out->m[14] = -DotProduct(eye, z);
    out->m[15] = 1.0f;
}
