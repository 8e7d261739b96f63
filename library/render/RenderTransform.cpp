// Projections, the derived camera values of ApplyMatrices, the sphere visibility tests and the
// conversions between screen and world.
#include <cmath>
#include <cstring>

#include "library/render/TRender.h"

namespace
{
// Row-vector products written out, so that the operand order is plain to see.
Vec3 RotateRow(const Vec3& v, const Mat33& r)
{
    // Each component is the dot product of v with one column of r.
    return Vec3{v.x * r.m[0][0] + v.y * r.m[1][0] + v.z * r.m[2][0], v.x * r.m[0][1] + v.y * r.m[1][1] + v.z * r.m[2][1],
                v.x * r.m[0][2] + v.y * r.m[1][2] + v.z * r.m[2][2]};
}

// For row vectors the product applies a first, then b. The result is built in a local, so it may
// be assigned over either operand.
Mat33 Multiply33(const Mat33& a, const Mat33& b)
{
    Mat33 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return out;
}

Mat44 Multiply44(const Mat44& a, const Mat44& b)
{
    Mat44 out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i * 4 + j] = a.m[i * 4 + 0] * b.m[0 * 4 + j] + a.m[i * 4 + 1] * b.m[1 * 4 + j] +
                               a.m[i * 4 + 2] * b.m[2 * 4 + j] + a.m[i * 4 + 3] * b.m[3 * 4 + j];
    return out;
}

Vec3 Normalised(const Vec3& v)
{
    // A zero vector comes back unchanged, which avoids dividing by zero; callers then get a zero
    // direction, not a unit one.
    const float len = v.Length();
    return len > 0.0f ? v * (1.0f / len) : v;
}

// World-view of a world matrix under a view matrix.
Mat34 WorldView(const Mat34& world, const Mat34& view)
{
    Mat34 out;
    out.rot = Multiply33(world.rot, view.rot);
    out.pos = RotateRow(world.pos, view.rot) + view.pos;
    return out;
}

// Position of the eye in the space a matrix maps from: e_j = -(row j . translation).
Vec3 EyeOf(const Mat34& m)
{
    // Solves e * rot + pos = 0 with the transposed rotation as its inverse, which holds only while
    // the rows are orthonormal.
    return Vec3{-DotProduct(m.rot.Row(0), m.pos), -DotProduct(m.rot.Row(1), m.pos), -DotProduct(m.rot.Row(2), m.pos)};
}

// The view direction (0, 0, -1) of camera space carried back into the space a matrix maps from: the
// negated third column of its rotation.
Vec3 ViewDirectionOf(const Mat34& m)
{
    return Vec3{-m.rot.m[0][2], -m.rot.m[1][2], -m.rot.m[2][2]};
}
}  // namespace

void TRender::SetPerspective(float focal, float width, float height, float nearDist, float farDist)
{
    Mat44& p = m_CurrentBlock.projection;
    // Clearing matters when switching modes: the orthographic setup leaves m[15] at 1, which would
    // otherwise add to w here.
    std::memset(&p, 0, sizeof(p));
    p.m[0] = 2.0f * focal / width;
    p.m[5] = 2.0f * focal / height;
    // Maps depth to 0 at the near distance and 1 at the far one, after division by w = -z. With
    // near 1 and far 101 both terms are -1.01: z = -1 gives 1.01 - 1.01 = 0, and z = -101 gives
    // (102.01 - 1.01) / 101 = 1.
    p.m[10] = -farDist / (farDist - nearDist);
    p.m[14] = -nearDist * farDist / (farDist - nearDist);
    p.m[11] = -1.0f;
    m_CurrentBlock.renderFlags &= ~RFLAG_ORTHOGRAPHIC;
    m_bMatricesDirty = true;

    // Half the view's width per unit of distance, then the length of the unnormalised side-plane
    // normal (1, Kx). SphereVisibleView scales the radius by that length instead of normalising
    // each plane distance.
    m_FrustumKx = 1.0f / std::fabs(p.m[0]);
    m_FrustumKy = 1.0f / std::fabs(p.m[5]);
    m_FrustumNx = std::sqrt(1.0f + m_FrustumKx * m_FrustumKx);
    m_FrustumNy = std::sqrt(1.0f + m_FrustumKy * m_FrustumKy);
}

int32_t TRender::SetOrthographic(float width, float height, float /*unused*/, float nearDist, float farDist)
{
    Mat44& p = m_CurrentBlock.projection;
    std::memset(&p, 0, sizeof(p));
    // w stays 1 because m[11] is left at 0, so size does not change with distance. The frustum
    // slopes are not updated; SphereVisibleView returns before using them in this mode.
    p.m[15] = 1.0f;
    p.m[0] = 2.0f / width;
    p.m[5] = 2.0f / height;
    p.m[10] = -1.0f / (farDist - nearDist);
    p.m[14] = nearDist / (farDist - nearDist);
    SetNearPlane(0.5f);
    m_CurrentBlock.renderFlags |= RFLAG_ORTHOGRAPHIC;
    m_bMatricesDirty = true;
    return 1;
}

// The order matters: the facing modes need the world view direction and replace the world-view
// matrix, while lighting and the composite read what they leave behind. The projection is biased
// in a copy, so the block keeps its own.
void TRender::ApplyMatrices(const TRenderMatrixBlock& block)
{
    const Mat34& view = block.view;
    const Mat34& world = block.world;

    // 1. The camera in world space.
    m_EyeWorld = EyeOf(view);
    m_ViewDirWorld = ViewDirectionOf(view);

    // 2. Object to camera.
    m_WorldView = WorldView(world, view);

    // 3. Depth bias: the near distance moves out by 0.01, the far distance stays.
    Mat44 projection = block.projection;
    if (m_RequestedPair.flags & RSTATE_DEPTHBIAS)
    {
        float& p10 = projection.m[10];
        float& p14 = projection.m[14];
        const float u = 1.0f / p10;
        // For a perspective matrix u * p14 recovers the near distance, so c is that distance plus
        // 0.01.
        const float c = u * p14 + 0.01f;
        if (block.renderFlags & RFLAG_ORTHOGRAPHIC)
        {
            // Depth = (-z - c) / (f - c) with f, the far distance, at (p14 - 1) u.
            const float k = 1.0f / ((p14 - 1.0f) * u - c);
            p10 = -k;
            p14 = -k * c;
        }
        else
        {
            // Despite its name, n is the far distance here. With near 1 and far 101, n = -1.01 /
            // -0.01 = 101, c = 1.01 and k = 101 / 99.99. A point at z = -2 drops from depth 0.505
            // to about 0.500, so it wins over an unbiased surface in the same place.
            const float n = p14 / (p10 + 1.0f);
            const float k = n / (n - c);
            p10 = -k;
            p14 = -k * c;
        }
    }

    // 4. The post-projection (screen distortion) goes on last.
    m_ProjectionInUse = Multiply44(projection, block.postProjection);

    // 5. Camera-facing modes.
    if (block.renderFlags & RFLAG_CAMERAFACING)
    {
        // Only the rotation is replaced; the translation from step 2 still places the object's
        // origin. With an identity rotation the eye is simply the negated translation.
        m_WorldView.rot = Mat33{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
        m_ObjectEye = -m_WorldView.pos;
        m_ObjectViewDir = Vec3{0.0f, 0.0f, -1.0f};
    }
    else
    {
        if (block.renderFlags & RFLAG_AXISFACING)
        {
            // Keep the object's own y axis and turn about it to face the view direction.
            Mat34 facing = world;
            const Vec3 y = facing.rot.Row(1);
            // x is perpendicular to both y and the view direction, so y must not be parallel to
            // that direction. The new x and z rows have unit length, while y and the position stay
            // as given.
            const Vec3 x = Normalised(CrossProduct(y, m_ViewDirWorld));
            const Vec3 z = Normalised(CrossProduct(x, y));
            facing.rot.SetRow(0, x);
            facing.rot.SetRow(2, z);
            m_WorldView = WorldView(facing, view);
        }
        m_ObjectEye = EyeOf(m_WorldView);
        m_ObjectViewDir = ViewDirectionOf(m_WorldView);
    }

    // 6. Lighting in object space.
    if (block.renderFlags & (RFLAG_COLOUREDLIGHT | RFLAG_GREYLIGHT))
    {
        // Dotting with the rows multiplies by the transposed rotation, taking the light direction
        // from world to object space.
        m_ObjectLightDir = Vec3{DotProduct(world.rot.Row(0), m_LightDirection),
                                DotProduct(world.rot.Row(1), m_LightDirection),
                                DotProduct(world.rot.Row(2), m_LightDirection)};
        // Both directions are negated to point from the surface towards eye and light. If they
        // cancel out, the half vector stays zero.
        m_HalfVector = Normalised(-m_ObjectViewDir - m_ObjectLightDir);
        if ((block.renderFlags & RFLAG_COLOUREDLIGHT) && g_pLightSet)
            g_pLightSet->PrepareForObject(block);
    }

    // 7. Composite = world-view (as a 4x4 with fourth column 0, 0, 0, 1) x projection in use.
    const Mat34& wv = m_WorldView;
    const Mat44& p = m_ProjectionInUse;
    for (int j = 0; j < 4; ++j)
    {
        for (int i = 0; i < 3; ++i)
            m_Composite.m[i * 4 + j] = wv.rot.m[i][0] * p.m[0 * 4 + j] + wv.rot.m[i][1] * p.m[1 * 4 + j] +
                                       wv.rot.m[i][2] * p.m[2 * 4 + j];
        m_Composite.m[12 + j] =
            wv.pos.x * p.m[0 * 4 + j] + wv.pos.y * p.m[1 * 4 + j] + wv.pos.z * p.m[2 * 4 + j] + p.m[3 * 4 + j];
    }

    // 8. Clip distances a hair inside the planes, bucket scale, clip mask; the block is now applied.
    m_ClipNear = block.nearDist * 1.00001f;
    m_ClipFar = block.farDist * 0.99999f;
    m_BucketScale = 1023.0f / m_ClipFar;
    m_ClipMask = block.clipPlaneMask;
    m_AppliedBlock = block;
    m_bMatricesDirty = false;
}

// Takes a centre in camera space, where visible points have negative z. The result is hidden,
// inside, or partial with a bit for each plane the sphere crosses.
uint32_t TRender::SphereVisibleView(const Vec3& c, float r) const
{
    const float nearDist = m_CurrentBlock.nearDist;
    const float farDist = m_CurrentBlock.farDist;
    if (c.z + r < -farDist || r - c.z < nearDist)
        return VIS_HIDDEN;
    if (m_CurrentBlock.renderFlags & RFLAG_ORTHOGRAPHIC)
        return VIS_PARTIAL | CLIP_ALL;

    uint32_t bits = 0;
    if (std::fabs(farDist + c.z) < r)
        bits |= CLIP_FAR;
    if (std::fabs(nearDist + c.z) < r)
        bits |= CLIP_NEAR;

    // The right plane is x + Kx * z = 0, positive outside. With Kx = 1, centre (11, 0, -10) and
    // radius 1, the sum is 1 and rx about 1.414: neither beyond rx nor below -rx, so the sphere
    // crosses and gets CLIP_RIGHT.
    const float ax = m_FrustumKx * c.z;
    const float rx = r * m_FrustumNx;
    if (ax + c.x > rx)
        return VIS_HIDDEN;
    if (ax + c.x > -rx)
        bits |= CLIP_RIGHT;
    if (ax - c.x > rx)
        return VIS_HIDDEN;
    if (ax - c.x > -rx)
        bits |= CLIP_LEFT;

    const float ay = m_FrustumKy * c.z;
    const float ry = r * m_FrustumNy;
    if (ay + c.y > ry)
        return VIS_HIDDEN;
    if (ay + c.y > -ry)
        bits |= CLIP_TOP;
    if (ay - c.y > ry)
        return VIS_HIDDEN;
    if (ay - c.y > -ry)
        bits |= CLIP_BOTTOM;

    return bits ? (VIS_PARTIAL | bits) : VIS_INSIDE;
}

namespace
{
uint32_t CombineWithOccluders(uint32_t frustum, int32_t answer)
{
    // Inside the frustum the occluders' answer becomes the result itself, so it must be a VIS_
    // value. A sphere crossing the frustum can be partial at best, and an answer of 0 hides it.
    if (frustum == VIS_INSIDE)
        return uint32_t(answer);
    return answer != 0 ? VIS_PARTIAL : VIS_HIDDEN;
}
}  // namespace

uint32_t TRender::SphereVisibleWorld(const Vec3& centre, float radius)
{
    const Mat34& view = m_CurrentBlock.view;
    Vec3 c;
    if (m_CurrentBlock.renderFlags & RFLAG_CAMERAFACING)
        c = centre + view.pos;
    else
        c = RotateRow(centre, view.rot) + view.pos;
    uint32_t result = SphereVisibleView(c, radius);
    if (result != VIS_HIDDEN && m_pOccluders)
        result = CombineWithOccluders(result, m_pOccluders->SphereHiddenWorld(centre, radius));
    return result;
}

// Works from the current block, so changes not yet applied already count. The radius is not scaled
// by the world matrix and must suit camera space. Occluders are asked only once the frustum test
// passes.
uint32_t TRender::SphereVisibleObject(const Vec3& centre, float radius)
{
    const Mat34& view = m_CurrentBlock.view;
    const Mat34& world = m_CurrentBlock.world;
    Vec3 c;
    if (m_CurrentBlock.renderFlags & RFLAG_CAMERAFACING)
        c = centre + (RotateRow(world.pos, view.rot) + view.pos);
    else
        c = RotateRow(RotateRow(centre, world.rot) + world.pos, view.rot) + view.pos;
    uint32_t result = SphereVisibleView(c, radius);
    if (result != VIS_HIDDEN && m_pOccluders)
        result = CombineWithOccluders(result, m_pOccluders->SphereHiddenObject(centre, radius));
    return result;
}

void TRender::SetOccluders(TOccluderSetBase* occluders)
{
    // Only the pointer is kept, so the object must outlive its use by the sphere tests; null turns
    // occlusion off.
    m_pOccluders = occluders;
}

float TRender::DistanceSqToEye(const Vec3& point) const
{
    // The eye dates from the last ApplyMatrices, so a view changed since then has no effect yet.
    return (point - m_EyeWorld).LengthSq();
}

void TRender::ComputeSphereMapUV(float*& out, const Vec3& /*position*/, const Vec3& normal)
{
    const Vec3 n = RotateRow(normal, m_WorldView.rot);
    // Camera-space x and y go from -1..1 to 0..1, with v flipped: a normal of (0, 1, 0) gives
    // (0.5, 0). The caller's pointer then moves on by one pair.
    out[0] = (n.x + 1.0f) * 0.5f;
    out[1] = (1.0f - n.y) * 0.5f;
    out += 2;
}

void TRender::ScreenToWorld(int32_t count, const float* screenPoints, float depth, const Mat34& camera, Vec3* out) const
{
    const Mat44& p = m_CurrentBlock.projection;
    for (int32_t i = 0; i < count; ++i)
    {
        const float sx = screenPoints[2 * i];
        const float sy = screenPoints[2 * i + 1];
        // x and y undo the perspective divide and the viewport mapping. With offset and scale 320,
        // m[0] = 1, sx = 480 and depth 10, x = 10 * 160 / 320 = 5.
        const Vec3 local{depth * (sx - m_ViewOffsetX) / (m_ViewScaleX * p.m[0]),
                         depth * (sy - m_ViewOffsetY) / (m_ViewScaleY * p.m[5]), p.m[14] - depth * p.m[10]};
        // The camera matrix maps camera space to world space, the opposite way to the block's view
        // matrix.
        out[i] = RotateRow(local, camera.rot) + camera.pos;
    }
}
