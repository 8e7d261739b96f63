// Small questions asked of a collision shape in a given pose, and the changes the damage code and the
// pedestrians make to it in place.
#include <cmath>

#include "library/collision/CollisionTests.h"
#include "library/collision/TCollisionShape.h"

namespace
{
Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return a - b;
}

// Crush of one coordinate; a divisor of 0 maps that half onto the plane.
float CrushValue(float v, bool side, float m, float M)
{
    // With side set, the range m..M is pressed into m..0. For m = -2 and M = 2, 2 goes to 0, 0
    // goes to -0.2 and -2 stays, so the two formulas meet at 0 and the vertices keep their order.
    // Without side the result is the mirror image, 0..M.
    if (side)
    {
        // M is 0 when this side was crushed before, because Crush then leaves a box that ends at
        // 0; the test keeps the second crush from dividing by it.
        if (v >= 0.0f)
            return M != 0.0f ? (v - M) / M * (-0.1f * m) : 0.0f;
        return 0.9f * v + 0.1f * m;
    }
    if (v >= 0.0f)
        return 0.9f * v + 0.1f * M;
    return m != 0.0f ? (v - m) / m * (-0.1f * M) : 0.0f;
}

float& Axis(Vec3& v, int32_t k)
{
    return k == 0 ? v.x : (k == 1 ? v.y : v.z);
}
}  // namespace

// Compares the point, in the shape's frame, with m_localBox grown by radius on each axis. Corners
// are not rounded, so a sphere just off a corner can pass without touching the box. With centre 0,
// half 1 and radius 0.5, 1.4 passes and 1.5 fails.
bool TCollisionShape::ContainsSphere(const Pose& pose, const Vec3& point, float radius) const
{
    Vec3 q;
    pose.InverseTransformPoint(&q, point);
    const Vec3& c = m_localBox.centre;
    const Vec3& h = m_localBox.half;
    for (int32_t k = 0; k < 3; ++k)
        if (!(c.Get(k) - h.Get(k) - radius < q.Get(k) && q.Get(k) < c.Get(k) + h.Get(k) + radius))
            return false;
    return true;
}

// Looks for a face of the box, grown by margin, that the segment crosses within the face's
// borders. A segment wholly inside the box crosses none and gives false.
bool TCollisionShape::SegmentHitsBox(const Vec3& start, const Vec3& end, float margin, const Pose& pose) const
{
    Vec3 a, b;
    pose.InverseTransformPoint(&a, start);
    pose.InverseTransformPoint(&b, end);
    a -= m_localBox.centre;
    b -= m_localBox.centre;
    const Vec3 H = m_localBox.half + Vec3{margin, margin, margin};
    auto sign = [](float v) { return (v > 0.0f) - (v < 0.0f); };
    for (int32_t face = 0; face < 6; ++face)
    {
        const int32_t k = face / 2;
        const float plane = (face & 1) ? -H.Get(k) : H.Get(k);
        // Outward distance beyond the face, positive outside.
        const float da = (face & 1) ? plane - a.Get(k) : a.Get(k) - plane;
        const float db = (face & 1) ? plane - b.Get(k) : b.Get(k) - plane;
        if (sign(da) == sign(db))
        {
            // Both ends beyond one face put the whole segment outside the box. Both ends on the
            // inner side settle nothing, so the next face is tried.
            if (sign(da) > 0)
                return false;
            continue;
        }
        // The signs differ, so a and b differ on axis k and the divisor is not 0. From 3 to 0
        // against a plane at 1, t is (1 - 3) / (0 - 3) = 2/3.
        const float t = (plane - a.Get(k)) / (b.Get(k) - a.Get(k));
        const Vec3 p = a + (b - a) * t;
        const int32_t i = (k + 1) % 3;
        const int32_t j = (k + 2) % 3;
        if (-H.Get(i) <= p.Get(i) && p.Get(i) <= H.Get(i) && -H.Get(j) <= p.Get(j) && p.Get(j) <= H.Get(j))
            return true;
    }
    return false;
}

// Clamps the point to m_baseBox in the shape's frame. For a point outside, the normal runs from it
// towards the box: with centre 0, half 1 and an identity pose, (3, 0, 0) gives the point (1, 0, 0)
// and the normal (-1, 0, 0).
TCollisionHit TCollisionShape::ClosestBoxPoint(const Vec3& point, const Pose& pose) const
{
    const Vec3& c = m_baseBox.centre;
    const Vec3& h = m_baseBox.half;
    Vec3 q;
    pose.InverseTransformPoint(&q, point);
    q -= c;
    Vec3 clamped = q;
    bool inside = true;
    for (int32_t k = 0; k < 3; ++k)
    {
        float& v = Axis(clamped, k);
        if (v < -h.Get(k))
        {
            v = -h.Get(k);
            inside = false;
        }
        else if (v > h.Get(k))
        {
            v = h.Get(k);
            inside = false;
        }
    }
    Vec3 s;
    if (inside)
        s = Sub(Sub(point, pose.pos), m_localBox.centre);
    else
        pose.Rotate(&s, q - clamped);
    const float l2 = s.LengthSq();
    if (l2 > 0.0f)
        s = s * (1.0f / std::sqrt(l2));
    else
        s = Vec3{0, -1, 0};
    TCollisionHit hit{};
    hit.m_kind = COL_HIT_IMPACT;
    hit.m_normal = -s;
    pose.TransformPoint(&hit.m_point, clamped + c);
    return hit;
}

// Adds at most one contact, the nearest front hit among the faces, to the global list. The segment
// is taken into the shape's frame once, which saves moving each face into the world.
void TCollisionShape::SegmentHitsFaces(const Vec3& start, const Vec3& end, const Pose& pose) const
{
    if (m_faceCount <= 0)
        return;
    Mat34 m, inv;
    pose.GetMatrix(&m);
    AABox world;
    m_localBox.GetTransformed(&world, m);
    AABox seg{(start + end) * 0.5f,
              {std::fabs(end.x - start.x) * 0.5f, std::fabs(end.y - start.y) * 0.5f, std::fabs(end.z - start.z) * 0.5f}};
    if (!seg.Overlaps(world))
        return;
    m.GetRigidInverse(&inv);
    Vec3 a, b;
    inv.TransformPoint(&a, start);
    inv.TransformPoint(&b, end);
    TCollisionHit best = col_NoHit();
    Vec3 corners[COL_MAX_FACE_CORNERS];
    for (int32_t f = 0, at = 0; f < m_faceCount; ++f, at = NextFace(at))
    {
        const int32_t n = FaceCorners(at);
        for (int32_t i = 0; i < n; ++i)
            corners[n - 1 - i] = m_pVertices[FaceIndices(at)[i]];
        TCollisionHit rec = col_NoHit();
        if (col_SegmentFaceFront(a, b, corners, FaceNormal(at), n, &rec) && rec.m_fraction < best.m_fraction)
            best = rec;
    }
    if (!(best.m_fraction < 1.0f))
        return;
    Vec3 normal, p;
    m.RotateVector(&normal, best.m_normal);
    m.TransformPoint(&p, best.m_point);
    col_PushContact(TCollisionHit{COL_HIT_IMPACT, best.m_fraction, normal, p, 0, nullptr});
}

// The search covers the whole global list, so contacts already in it compete with the one added
// here. Start from an empty list to ask about this shape alone; the new contact stays in the list
// afterwards.
TCollisionHit TCollisionShape::FindNearestSegmentHit(const Vec3& start, const Vec3& end, const Pose& pose) const
{
    SegmentHitsFaces(start, end, pose);
    const TCollisionHit* best = nullptr;
    for (const TCollisionHit* h = col_GetContacts(); h; h = h->m_pNext)
        if (h->m_fraction < 1.0f && (!best || h->m_fraction < best->m_fraction))
            best = h;
    if (!best)
        return col_NoHit();
    TCollisionHit out = *best;
    out.m_pNext = nullptr;
    return out;
}

// Vertices move for axis 0 or 2; for another axis just the box and the normals are recomputed. The
// limits come from the present m_localBox, so repeated crushes build on one another.
void TCollisionShape::Crush(int32_t axis, bool side)
{
    if (axis == 0 || axis == 2)
    {
        const float m = m_localBox.centre.Get(axis) - m_localBox.half.Get(axis);
        const float M = m_localBox.centre.Get(axis) + m_localBox.half.Get(axis);
        for (int32_t k = 0; k < m_vertexCount; ++k)
        {
            float& v = Axis(m_pVertices[k], axis);
            v = CrushValue(v, side, m, M);
        }
    }
    // The bounds start at the origin, so the new box contains it even when the vertices all lie to
    // one side.
    Vec3 lo{0, 0, 0}, hi{0, 0, 0};
    for (int32_t k = 0; k < m_vertexCount; ++k)
    {
        const Vec3& v = m_pVertices[k];
        lo = Vec3{std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z)};
        hi = Vec3{std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z)};
    }
    m_localBox = AABox{(hi + lo) * 0.5f, (hi - lo) * 0.5f};
    RecomputeNormals();
}

// Hull vertices are computed from source, not from their present places, so bending again from the
// same source replaces the earlier bend. The smaller hull count keeps both arrays in range.
void TCollisionShape::Bend(float ax, float ay, float az, const Vec3& pivot, float referenceZ,
                           const TCollisionShape& source)
{
    Mat34 R;
    R.SetIdentity();
    if (ay != 0.0f)
        R.RotateY(ay);
    if (ax != 0.0f)
        R.RotateX(ax);
    if (az != 0.0f)
        R.RotateZ(az);
    AABox bounds = source.m_localBox;
    const int32_t n = m_hullVertexCount < source.m_hullVertexCount ? m_hullVertexCount : source.m_hullVertexCount;
    for (int32_t k = 0; k < n; ++k)
    {
        const Vec3 v = source.m_pVertices[k];
        // Vertices beyond the pivot, on the side away from referenceZ, are turned. With pivot.z -1
        // and referenceZ 0, a vertex at z -2 turns and one at 0.5 is copied.
        const bool moves = pivot.z < referenceZ ? v.z < pivot.z : v.z > pivot.z;
        if (!moves)
        {
            m_pVertices[k] = v;
            continue;
        }
        Vec3 turned;
        R.TransformPoint(&turned, v - pivot);
        m_pVertices[k] = turned + pivot;
        bounds.AddPoint(m_pVertices[k]);
    }
    m_localBox = bounds;
    RecomputeNormals();
}

void TCollisionShape::Scale(float factor)
{
    for (int32_t j = 0; j < m_sphereCount; ++j)
    {
        m_pSpheres[j].centre.Scale(factor);
        m_pSpheres[j].radius *= factor;
    }
    m_localBox.centre.Scale(factor);
    m_localBox.half.Scale(factor);
}

// With a radius, the first vertex in index order that lies within it is returned, not the nearest:
// distances 1.5 and 0.1 with radius 2 give index 0. Radius 0 matches nothing in the loop and so
// asks for the nearest vertex.
int32_t TCollisionShape::FindVertexNear(float x, float y, float z, float radius) const
{
    const Vec3 p{x, y, z};
    int32_t nearest = -1;
    float nearestD = 1e11f;
    for (int32_t k = 0; k < m_vertexCount; ++k)
    {
        const float d = (p - m_pVertices[k]).LengthSq();
        if (d < radius * radius)
            return k;
        if (d < nearestD)
        {
            nearestD = d;
            nearest = k;
        }
    }
    return radius != 0.0f ? -1 : nearest;
}

int32_t TCollisionShape::FirstProbeAtVertex(float x, float y, float z, float radius)
{
    m_probeVertex = FindVertexNear(x, y, z, radius);
    m_probeScan = 0;
    return NextProbeAtVertex();
}

int32_t TCollisionShape::NextProbeAtVertex()
{
    if (m_probeVertex < 0 || m_probeVertex >= m_vertexCount || m_probeScan >= m_probeCount)
        return -1;
    for (; m_probeScan < m_probeCount; ++m_probeScan)
    {
        const TCollisionEdge& p = m_pProbes[m_probeScan];
        // The scan position moves past the returned probe, so the next call resumes after it. It
        // is kept in the shape, so starting a second scan ends the first.
        if (p.a == m_probeVertex || p.b == m_probeVertex)
            return m_probeScan++;
    }
    return -1;
}
