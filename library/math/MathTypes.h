#pragma once
// The engine's small value types: vectors, 3x3, 3x4 and 4x4 matrices, quaternions, poses and boxes.
//
// Conventions every routine here shares (and every caller relies on):
//  - row vectors: a point p maps to p x R + t, with (p x R)_j = p.x R0j + p.y R1j + p.z R2j;
//  - the rows of a rotation are the local axes in the parent frame, the translation row its origin;
//  - A x B applies A first, then B (a child's world matrix is local x parent world);
//  - quaternions are (x, y, z, w) with w last and rotate v as q v q*; r q rotates by q, then r;
//  - cameras look down their negative z axis.
//
// The types are plain arrays of floats without hidden members, so arrays of them can be copied as raw
// memory and handed to the renderer or to file formats as they are. They are deliberately left
// uninitialised by default, like float.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Each source file gets its own copy: acos(-1) rounded to a float.
constexpr float MATH_PI = 3.14159265358979323846f;

struct Mat33;
struct Mat34;
struct Mat44;
struct Quat;

// ---------------------------------------------------------------------------------------------------
// Vec3

struct Vec3
{
    float x, y, z;

    void Set(float ax, float ay, float az)
    {
        x = ax;
        y = ay;
        z = az;
    }

    Vec3 operator+(const Vec3& o) const { return Vec3{x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return Vec3{x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float k) const { return Vec3{x * k, y * k, z * k}; }
    Vec3 operator-() const { return Vec3{-x, -y, -z}; }
    Vec3& operator+=(const Vec3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vec3& operator-=(const Vec3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }

    void Scale(float k)
    {
        x *= k;
        y *= k;
        z *= k;
    }

    Vec3* Negated(Vec3* out) const
    {
        *out = Vec3{-x, -y, -z};
        return out;
    }

    float LengthSq() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }

    // Component by index 0..2 (any other index reads z).
    float Get(int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    // out = this x R (a direction, no translation). out may be this.
    Vec3* Rotate(Vec3* out, const Mat33& r) const;
    // out = this x transpose(R): a parent direction brought into the local frame. out may be this.
    Vec3* InverseRotate(Vec3* out, const Mat33& r) const;
};

inline void CopyVec3(Vec3* dst, const Vec3& src)
{
    dst->x = src.x;
    dst->y = src.y;
    dst->z = src.z;
}

inline float DotProduct(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The same through pointers, as the network game modes call it.
inline float DotProduct(const Vec3* a, const Vec3* b)
{
    return DotProduct(*a, *b);
}

inline Vec3 CrossProduct(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Unguarded: a zero vector yields values that are not numbers; callers test the length first.
inline Vec3& vec3_NormalizeInPlace(Vec3& v)
{
    const float inv = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v.x *= inv;
    v.y *= inv;
    v.z *= inv;
    return v;
}

// Three floats of a record in memory, in the host's order, at any byte address.
inline Vec3 vec3_Load(const uint8_t* p)
{
    Vec3 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// ---------------------------------------------------------------------------------------------------
// Mat33: rotation stored row by row, m[row][column].

struct Mat33
{
    float m[3][3];

    Vec3 Row(int i) const { return Vec3{m[i][0], m[i][1], m[i][2]}; }
    void SetRow(int i, const Vec3& v)
    {
        m[i][0] = v.x;
        m[i][1] = v.y;
        m[i][2] = v.z;
    }

    // out = this x rhs; computed into a temporary, so out may be this or &rhs.
    Mat33* Multiply(Mat33* out, const Mat33& rhs) const;
    // this = this x R(angle) about the x or y axis (no small-angle shortcut).
    void RotateX(float angle);
    void RotateY(float angle);
};

void mat33_Zero(Mat33* out);
void mat33_Identity(Mat33* out);
void mat33_RotationX(Mat33* out, float angle);
void mat33_RotationY(Mat33* out, float angle);
void mat33_RotationZ(Mat33* out, float angle);
// dst = transpose of src. dst may be &src.
void mat33_Transpose(Mat33* dst, const Mat33& src);
void mat33_GetTranspose(Mat33* dst, const Mat33& src);
Mat33 mat33_Transposed(const Mat33& src);

inline Vec3* Vec3::Rotate(Vec3* out, const Mat33& r) const
{
    const float ox = x * r.m[0][0] + y * r.m[1][0] + z * r.m[2][0];
    const float oy = x * r.m[0][1] + y * r.m[1][1] + z * r.m[2][1];
    const float oz = x * r.m[0][2] + y * r.m[1][2] + z * r.m[2][2];
    out->x = ox;
    out->y = oy;
    out->z = oz;
    return out;
}

inline Vec3* Vec3::InverseRotate(Vec3* out, const Mat33& r) const
{
    const float ox = x * r.m[0][0] + y * r.m[0][1] + z * r.m[0][2];
    const float oy = x * r.m[1][0] + y * r.m[1][1] + z * r.m[1][2];
    const float oz = x * r.m[2][0] + y * r.m[2][1] + z * r.m[2][2];
    out->x = ox;
    out->y = oy;
    out->z = oz;
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Mat34: the rotation rows followed by the translation row.

struct Mat34
{
    Mat33 rot;
    Vec3 pos;

    // Element by row 0..3 (row 3 is the translation) and column 0..2.
    float& At(int row, int col) { return row < 3 ? rot.m[row][col] : (col == 0 ? pos.x : (col == 1 ? pos.y : pos.z)); }
    float At(int row, int col) const { return row < 3 ? rot.m[row][col] : pos.Get(col); }

    void SetIdentity();
    // The nine rotation values become the identity; the translation is left as it is.
    void SetRotationIdentity();

    // this = this x R(angle) about the parent's x, y or z axis through its origin: the three rotation
    // rows and the translation row all turn. Angles below 2^-23 in size change nothing.
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);

    // out = this x rhs (this applied first); out may be this or &rhs.
    Mat34* Multiply(Mat34* out, const Mat34& rhs) const;
    // Inverse of a rigid transform; out may be this.
    Mat34* GetRigidInverse(Mat34* out) const;
    // The same transform as a 4x4 matrix (fourth column 0, 0, 0, 1).
    Mat44* GetMat44(Mat44* out) const;

    // out = p x R + t. out may be &p.
    Vec3* TransformPoint(Vec3* out, const Vec3& p) const
    {
        const float ox = p.x * rot.m[0][0] + p.y * rot.m[1][0] + p.z * rot.m[2][0] + pos.x;
        const float oy = p.x * rot.m[0][1] + p.y * rot.m[1][1] + p.z * rot.m[2][1] + pos.y;
        const float oz = p.x * rot.m[0][2] + p.y * rot.m[1][2] + p.z * rot.m[2][2] + pos.z;
        out->x = ox;
        out->y = oy;
        out->z = oz;
        return out;
    }
    // out = v x R (a direction). out may be &v.
    Vec3* RotateVector(Vec3* out, const Vec3& v) const { return v.Rotate(out, rot); }
};

// A rigid Mat44's rotation (rows 0 to 2, first three elements) and translation (row 3) as a Mat34.
Mat34* mat34_FromMat44(Mat34* out, const Mat44& in);

// ---------------------------------------------------------------------------------------------------
// Mat44: sixteen floats row by row; a rigid transform keeps its translation in elements 12 to 14.

struct Mat44
{
    float m[16];

    float& At(int row, int col) { return m[row * 4 + col]; }
    float At(int row, int col) const { return m[row * 4 + col]; }

    // out = this x rhs for all sixteen elements; out may be this or &rhs.
    Mat44* Multiply(Mat44* out, const Mat44& rhs) const;
};

void mat44_Zero(Mat44* out);
void mat44_Identity(Mat44* out);
// Zero matrix with the diagonal (sx, sy, sz, 1).
void mat44_Scale(Mat44* out, float sx, float sy, float sz);
// Inverse of a rigid Mat44; out may be &in.
void mat44_RigidInverse(Mat44* out, const Mat44& in);
// View matrix of a camera at eye looking at target (down its -z) with its y toward up. Unguarded:
// eye equal to target, or up parallel to eye - target, gives values that are not numbers.
void mat44_LookAt(Mat44* out, const Vec3& eye, const Vec3& target, const Vec3& up);

// ---------------------------------------------------------------------------------------------------
// Quat: (x, y, z, w), scalar last.

struct Quat
{
    float x, y, z, w;

    void Set(float ax, float ay, float az, float aw)
    {
        x = ax;
        y = ay;
        z = az;
        w = aw;
    }

    // Length from the four components once, then each component times its reciprocal. Unguarded.
    void Normalize();

    Mat33* GetMatrix(Mat33* out) const;
    // this = r this with r = (axis sin(angle/2), cos(angle/2)), then normalised.
    void RotateUnitAxis(const Vec3& axis, float angle);
    // As RotateUnitAxis with a normalised copy of the axis; a zero axis gives values that are not numbers.
    void RotateAxis(const Vec3& axis, float angle);
};

inline float quat_Dot(const Quat& a, const Quat& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

Quat* quat_Identity(Quat* q);
Quat* quat_Conjugate(Quat* q);
void quat_GetConjugate(Quat* out, const Quat& q);
// out = a b (Hamilton product). out may be &a or &b.
void quat_Multiply(Quat* out, const Quat& a, const Quat& b);
// Rotation matrix of q; a quaternion that is not unit still yields a pure rotation.
void quat_ToMat33(const Quat& q, Mat33* out);
void quat_ToMat44(const Quat& q, Mat44* out);
// Largest-component method; the result is not normalised.
void quat_FromMat33(Quat* out, const Mat33& m);
void quat_SetFromMat33(Quat* out, const Mat33& m);
void quat_FromMat44(Quat* out, const Mat44& m);
void quat_RotateUnitAxis(Quat* q, const Vec3& axis, float angle);
void quat_RotateAxis(Quat* q, const Vec3& axis, float angle);
// out = q v q* and out = q* v q. out may be &v.
Vec3* quat_RotateVector(Vec3* out, const Quat& q, const Vec3& v);
Vec3* quat_InverseRotateVector(Vec3* out, const Quat& q, const Vec3& v);
// Spherical interpolation from a (t = 0) to b (t = 1). b is never flipped to the short arc: callers
// that want it negate b themselves. Nearly equal and nearly opposite inputs return a.
void quat_Slerp(Quat a, Quat b, float t, Quat* out);

// ---------------------------------------------------------------------------------------------------
// Pose: orientation then position; the transform v -> q v q* + pos.

struct Pose
{
    Quat q;
    Vec3 pos;

    Mat34* GetMatrix(Mat34* out) const;
    // out = q v q* (no translation).
    Vec3* Rotate(Vec3* out, const Vec3& v) const;
    // out = q* v q.
    Vec3* InverseRotate(Vec3* out, const Vec3& v) const;
    // Local to parent: out = q v q* + pos.
    Vec3* TransformPoint(Vec3* out, const Vec3& v) const;
    // Parent to local: out = q* (v - pos) q.
    Vec3* InverseTransformPoint(Vec3* out, const Vec3& v) const;
};

void pose_FromMat44(Pose* out, const Mat44& m);
// Linear blend of positions and of quaternion components, the quaternion then normalised; b is not
// flipped to the short arc. out may be &a or &b.
void pose_Lerp(const Pose& a, const Pose& b, Pose* out, float t);

// ---------------------------------------------------------------------------------------------------
// AABox: centre and half extents (each not negative).

struct AABox
{
    Vec3 centre;
    Vec3 half;

    // True when the boxes overlap by a positive amount on every axis; touching boxes do not overlap.
    // Here, not in AABox.cpp, so that the box-tree walks inline it.
    bool Overlaps(const AABox& other) const
    {
        return std::fabs(centre.x - other.centre.x) - (half.x + other.half.x) < 0.0f &&
               std::fabs(centre.y - other.centre.y) - (half.y + other.half.y) < 0.0f &&
               std::fabs(centre.z - other.centre.z) - (half.z + other.half.z) < 0.0f;
    }
    // The box around this box under M. out may be this.
    AABox* GetTransformed(AABox* out, const Mat34& m) const;
    // The smallest box around both. out may be this or &other.
    AABox* GetUnion(AABox* out, const AABox& other) const;
    // Index of the largest half extent (ties as documented in AABox.cpp).
    int LongestAxis() const;
    // Grows the box to the smallest one holding both the box and p.
    void AddPoint(const Vec3& p);
};

// Raw-memory layouts other modules and file formats rely on.
static_assert(sizeof(Vec3) == 12 && std::is_trivially_copyable_v<Vec3> && std::is_standard_layout_v<Vec3>);
static_assert(sizeof(Mat33) == 36 && std::is_trivially_copyable_v<Mat33>);
static_assert(sizeof(Mat34) == 48 && std::is_trivially_copyable_v<Mat34> && std::is_standard_layout_v<Mat34>);
static_assert(sizeof(Mat44) == 64 && std::is_trivially_copyable_v<Mat44>);
static_assert(sizeof(Quat) == 16 && std::is_trivially_copyable_v<Quat>);
static_assert(sizeof(Pose) == 28 && std::is_trivially_copyable_v<Pose> && std::is_standard_layout_v<Pose>);
static_assert(sizeof(AABox) == 24 && std::is_trivially_copyable_v<AABox>);
