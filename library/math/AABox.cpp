// Axis-aligned box routines.
#include <cmath>

#include "library/math/MathTypes.h"

AABox* AABox::GetTransformed(AABox* out, const Mat34& m) const
{
    AABox r;
    m.TransformPoint(&r.centre, centre);
    const Mat33& R = m.rot;
    r.half.x = std::fabs(R.m[0][0]) * half.x + std::fabs(R.m[1][0]) * half.y + std::fabs(R.m[2][0]) * half.z;
    r.half.y = std::fabs(R.m[0][1]) * half.x + std::fabs(R.m[1][1]) * half.y + std::fabs(R.m[2][1]) * half.z;
    r.half.z = std::fabs(R.m[0][2]) * half.x + std::fabs(R.m[1][2]) * half.y + std::fabs(R.m[2][2]) * half.z;
    *out = r;
    return out;
}

namespace
{
// One axis of a union: the bounds of both intervals, then back to centre and half extent.
inline void UnionAxis(float c0, float h0, float c1, float h1, float* c, float* h)
{
    const float hi0 = c0 + h0;
    const float hi1 = c1 + h1;
    const float lo0 = c0 - h0;
    const float lo1 = c1 - h1;
    const float high = hi0 > hi1 ? hi0 : hi1;
    const float low = lo0 < lo1 ? lo0 : lo1;
    *c = (high + low) / 2.0f;
    *h = high - *c;
}
}  // namespace

AABox* AABox::GetUnion(AABox* out, const AABox& other) const
{
    AABox r;
    UnionAxis(centre.x, half.x, other.centre.x, other.half.x, &r.centre.x, &r.half.x);
    UnionAxis(centre.y, half.y, other.centre.y, other.half.y, &r.centre.y, &r.half.y);
    UnionAxis(centre.z, half.z, other.centre.z, other.half.z, &r.centre.z, &r.half.z);
    *out = r;
    return out;
}

int AABox::LongestAxis() const
{
    // Ties: equal x and z give z unless y is larger; equal x and y above z give x; all equal give z.
    if (half.x > half.z)
        return half.y > half.x ? 1 : 0;
    return half.y > half.z ? 1 : 2;
}

namespace
{
inline void AddPointAxis(float* c, float* h, float p)
{
    const float hi = *c + *h;
    const float lo = *c - *h;
    const float high = hi > p ? hi : p;
    const float low = lo < p ? lo : p;
    *c = (high + low) / 2.0f;
    *h = (high - low) / 2.0f;
}
}  // namespace

void AABox::AddPoint(const Vec3& p)
{
    AddPointAxis(&centre.x, &half.x, p.x);
    AddPointAxis(&centre.y, &half.y, p.y);
    AddPointAxis(&centre.z, &half.z, p.z);
}
