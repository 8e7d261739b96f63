// Geometric queries: closest points, edge contacts, box inertia, bounding spheres, polygon normals.
#include "library/math/Geometry.h"

#include <cmath>
#include <initializer_list>
#include <numeric>
#include <vector>

namespace
{
// Edges whose direction products fall below this count as parallel.
constexpr float PARALLEL_LIMIT = 1e-6f;
// Closest points nearer than this (squared) are taken as meeting: the normal then comes from the
// edge directions instead of the vanishing gap.
constexpr float MEET_LIMIT_SQ = 1e-6f;
// Squared distance within which a swept edge counts as touching at the start of the step.
constexpr float SWEPT_CONTACT_SQ = 0.01f;
constexpr int BOUNDING_SPHERE_MAX_ITERATIONS = 1000;
constexpr float BOUNDING_SPHERE_PRECISION = 0.001f;

// Clamp to [0, 1] through the abs forms, which keep the rounding of the formulas used elsewhere.
inline float ClampUnit(float s)
{
    const float lo = (s + std::fabs(s)) / 2.0f;
    return (lo + 1.0f - std::fabs(lo - 1.0f)) / 2.0f;
}

inline void ToArray(const Vec3& v, float* a)
{
    a[0] = v.x;
    a[1] = v.y;
    a[2] = v.z;
}

inline bool InUnitRange(float v)
{
    return v > 0.0f && v <= 1.0f;
}
}  // namespace

float geom_ClosestPointOnSegment(const Vec3& a, const Vec3& b, const Vec3& p, Vec3* closest)
{
    const Vec3 ab = b - a;
    const float g = ab.LengthSq();
    if (g == 0.0f)
    {
        const float d = (p - a).LengthSq();
        *closest = a;
        return d;
    }
    float t = (((a - p).LengthSq() - (b - p).LengthSq()) / g + 1.0f) / 2.0f;
    if (!(t >= 0.0f))  // also catches a value that is not a number
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    const Vec3 c = a + ab * t;
    const float d = (c - p).LengthSq();
    *closest = c;
    return d;
}

int geom_ClosestPointsOfEdges(const Vec3& P0, const Vec3& P1, const Vec3& Q0, const Vec3& Q1, Vec3* pointOnFirst,
                              Vec3* secondOrNormal, float* distSq, float contactTol, float reach)
{
    const Vec3 d1 = P1 - P0;
    const Vec3 d2 = Q1 - Q0;
    const Vec3 w = P0 - Q0;
    const float K = DotProduct(d2, d2);
    const float L = DotProduct(d1, d2);
    const float M = DotProduct(d1, d1) * K - L * L;
    if (std::fabs(M) < PARALLEL_LIMIT)
        return 2;

    const float H = DotProduct(d2, w);
    const float s = ClampUnit((L * H - K * DotProduct(d1, w)) / M);
    const Vec3 first = P0 + d1 * s;
    // s is kept as it is even when t clamps: the pair is close enough for the contact tests.
    const float t = ClampUnit((H + L * s) / K);
    const Vec3 second = Q0 + d2 * t;
    const Vec3 gap = second - first;
    const float D = gap.LengthSq();

    *pointOnFirst = first;
    *secondOrNormal = second;
    *distSq = D;
    if (D > contactTol)
        return D > reach ? 2 : 1;
    if (D > MEET_LIMIT_SQ)
    {
        Vec3 n = gap;
        *secondOrNormal = vec3_NormalizeInPlace(n);
        return 0;
    }
    *distSq = 0.0f;
    Vec3 n = CrossProduct(d1, d2);
    *secondOrNormal = vec3_NormalizeInPlace(n);
    return 0;
}

bool geom_SweptEdgeEdge(const Vec3& A0, const Vec3& A1, const Vec3& B0, const Vec3& B1, const Vec3& Q0,
                        const Vec3& Q1, Vec3* contact, Vec3* normal, float* fraction, bool pointOnMoving)
{
    // An edge can only reach the fixed edge if the gap is within the travel of its farther end.
    const float T0 = (B0 - A0).LengthSq();
    const float T1 = (B1 - A1).LengthSq();
    const float reach = (std::fabs(T0 - T1) + T0 + T1) / 2.0f;

    Vec3 startPoint;
    Vec3 startNormal;
    float startDist;
    const int start =
        geom_ClosestPointsOfEdges(A0, A1, Q0, Q1, &startPoint, &startNormal, &startDist, SWEPT_CONTACT_SQ, reach);
    if (start == 0)
    {
        *contact = startPoint;
        *normal = startNormal;
        *fraction = 0.0f;
        return true;
    }
    if (start == 2)
        return false;

    // The moving edge at time s is A0 + s d0 + r (u0 + s du), the fixed edge Q0 - q e; they meet
    // where c + s d0 + r (u0 + s du) + q e = 0.
    const Vec3 vc = A0 - Q0;
    const Vec3 ve = Q0 - Q1;
    const Vec3 vd0 = B0 - A0;
    const Vec3 vu0 = A1 - A0;
    const Vec3 vdu = (B1 - B0) - (A1 - A0);
    float c[3], e[3], d0[3], u0[3], du[3];
    ToArray(vc, c);
    ToArray(ve, e);
    ToArray(vd0, d0);
    ToArray(vu0, u0);
    ToArray(vdu, du);

    // Pivot on the fixed edge's largest component.
    int k;
    if (std::fabs(e[1]) <= std::fabs(e[2]))
        k = std::fabs(e[0]) <= std::fabs(e[2]) ? 2 : 0;
    else
        k = std::fabs(e[0]) <= std::fabs(e[1]) ? 1 : 0;
    const int i = k == 0 ? 1 : 0;
    const int j = k == 2 ? 1 : 2;
    if (e[k] == 0.0f)
        return false;

    // Eliminate q from rows i and j.
    for (float* v : {c, d0, u0, du})
    {
        const float vi = v[i] * e[k] - v[k] * e[i];
        const float vj = v[j] * e[k] - v[k] * e[j];
        v[i] = vi;
        v[j] = vj;
    }

    // Row m gives r, row n the equation in s; r comes from the row with the larger direction term.
    int m = j;
    int n = i;
    if (std::fabs(u0[j] + du[j]) < std::fabs(u0[i] + du[i]))
    {
        m = i;
        n = j;
    }

    const float qa = d0[n] * du[m] - d0[m] * du[n];
    const float qb = d0[n] * u0[m] + c[n] * du[m] - c[m] * du[n] - d0[m] * u0[n];
    const float qc = c[n] * u0[m] - c[m] * u0[n];
    if (qc == 0.0f)
        return false;

    float s;
    if (qa == 0.0f)
    {
        if (qb == 0.0f)
            return false;
        s = -qc / qb;
        if (!InUnitRange(s))
            return false;
    }
    else
    {
        const float disc = qb * qb - 4.0f * qa * qc;
        if (disc < 0.0f)
            return false;
        // Stable form of the roots. A zero qb takes the positive sign: with sign 0 both roots
        // would collapse to 0 and a real contact at s = sqrt(-qc / qa) would be missed.
        const float sign = qb < 0.0f ? -1.0f : 1.0f;
        const float h = -(qb + sign * std::sqrt(disc)) / 2.0f;
        const float s1 = h / qa;
        const bool s1Valid = InUnitRange(s1);
        bool s2Valid = false;
        float s2 = 0.0f;
        if (h != 0.0f)
        {
            s2 = qc / h;
            s2Valid = InUnitRange(s2);
        }
        if (s1Valid && (!s2Valid || s1 <= s2))
            s = s1;
        else if (s2Valid)
            s = s2;
        else
            return false;
    }

    const float den = u0[m] + s * du[m];
    if (den == 0.0f)
        return false;
    const float r = -(s * d0[m] + c[m]) / den;
    if (!InUnitRange(r))
        return false;
    const float q = -(r * u0[k] + (r * du[k] + d0[k]) * s + c[k]) / e[k];
    if (!InUnitRange(q))
        return false;

    *contact = pointOnMoving ? A0 + vu0 * r : Q0 - ve * q;

    // Normal across both edges, turned against the contact point's motion.
    Vec3 nrm = CrossProduct(ve, vu0 + vdu * s);
    if (DotProduct(vd0 + vdu * r, nrm) > 0.0f)
        nrm = -nrm;
    *normal = vec3_NormalizeInPlace(nrm);
    *fraction = s;
    return true;
}

void geom_BoxInertia(Mat33* inertia, Mat33* inverse, float sizeX, float sizeY, float sizeZ, float mass)
{
    mat33_Zero(inertia);
    mat33_Zero(inverse);
    const float k = mass * 0.083333336f;  // 1/12 as a float
    inertia->m[0][0] = k * (sizeY * sizeY + sizeZ * sizeZ);
    inertia->m[1][1] = k * (sizeX * sizeX + sizeZ * sizeZ);
    inertia->m[2][2] = k * (sizeX * sizeX + sizeY * sizeY);
    inverse->m[0][0] = 1.0f / inertia->m[0][0];
    inverse->m[1][1] = 1.0f / inertia->m[1][1];
    inverse->m[2][2] = 1.0f / inertia->m[2][2];
}

float geom_BoundingRadius(const Vec3& centre, const Vec3* points, int count)
{
    float best = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float d = (points[i] - centre).LengthSq();
        if (d > best)
            best = d;
    }
    return std::sqrt(best);
}

void geom_BoundingSphere(Vec3* centre, float* radius, const Vec3* points, int count)
{
    if (count <= 0 || points == nullptr)
    {
        *centre = Vec3{0.0f, 0.0f, 0.0f};
        *radius = 0.0f;
        return;
    }

    Vec3 lo = points[0];
    Vec3 hi = points[0];
    for (int i = 1; i < count; ++i)
    {
        const Vec3& p = points[i];
        lo.x = p.x < lo.x ? p.x : lo.x;
        lo.y = p.y < lo.y ? p.y : lo.y;
        lo.z = p.z < lo.z ? p.z : lo.z;
        hi.x = p.x > hi.x ? p.x : hi.x;
        hi.y = p.y > hi.y ? p.y : hi.y;
        hi.z = p.z > hi.z ? p.z : hi.z;
    }

    Vec3 c = lo + (hi - lo) * 0.5f;
    float rad = geom_BoundingRadius(c, points, count);
    float step = (hi - lo).Length();
    const float limit = step * BOUNDING_SPHERE_PRECISION;

    // Tries c + step dir and c - step dir; on a smaller sphere moves half a step that way.
    auto tryPair = [&](const Vec3& dir) -> bool {
        const Vec3 probe[2] = {dir, -dir};
        for (const Vec3& d : probe)
        {
            if (geom_BoundingRadius(c + d * step, points, count) < rad)
            {
                c += d * (step / 2.0f);
                return true;
            }
        }
        return false;
    };

    for (int iter = 0; iter < BOUNDING_SPHERE_MAX_ITERATIONS; ++iter)
    {
        if (step <= limit)
            break;

        bool moved = tryPair(Vec3{1.0f, 0.0f, 0.0f}) || tryPair(Vec3{0.0f, 1.0f, 0.0f}) ||
                     tryPair(Vec3{0.0f, 0.0f, 1.0f});

        // Stuck along the axes: try sideways of each point's direction, which slides the centre
        // along the surface of the sphere the farthest points span.
        for (int i = 0; i < count && !moved; ++i)
        {
            const Vec3 v = points[i] - c;
            const float len = v.Length();
            if (!(len > 0.0f))
                continue;
            const Vec3 u{v.x / len, v.y / len, v.z / len};
            moved = tryPair(Vec3{0.0f, -u.z, u.y}) || tryPair(Vec3{-u.z, 0.0f, u.x}) ||
                    tryPair(Vec3{-u.y, u.x, 0.0f});
        }

        if (!moved)
            step = step / 2.0f;
        rad = geom_BoundingRadius(c, points, count);
    }

    *centre = c;
    *radius = rad;
}

namespace
{
struct DVec
{
    double x, y, z;
};
DVec operator-(const DVec& a, const DVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
DVec operator+(const DVec& a, const DVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
DVec operator*(const DVec& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const DVec& a, const DVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
DVec Cross(const DVec& a, const DVec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct Ball
{
    DVec c;
    double r2;
    bool valid;
};

Ball BallOf(const DVec& a, const DVec& b)
{
    const DVec c = (a + b) * 0.5;
    const DVec d = a - c;
    return {c, Dot(d, d), true};
}

// The sphere with a, b and c on its great circle; invalid for points in a line.
Ball BallOf(const DVec& a, const DVec& b, const DVec& c)
{
    const DVec ab = b - a, ac = c - a;
    const DVec n = Cross(ab, ac);
    const double n2 = Dot(n, n);
    if (!(n2 > 1e-18 * Dot(ab, ab) * Dot(ac, ac)))
        return {{0, 0, 0}, 0, false};
    const DVec o = (Cross(n, ab) * Dot(ac, ac) + Cross(ac, n) * Dot(ab, ab)) * (0.5 / n2);
    return {a + o, Dot(o, o), true};
}

// The sphere through four points; invalid for points in a plane.
Ball BallOf(const DVec& a, const DVec& b, const DVec& c, const DVec& d)
{
    const DVec u = b - a, v = c - a, w = d - a;
    const double det = Dot(u, Cross(v, w));
    const double scale = std::sqrt(Dot(u, u) * Dot(v, v) * Dot(w, w));
    if (!(std::fabs(det) > 1e-9 * scale))
        return {{0, 0, 0}, 0, false};
    const DVec o = (Cross(v, w) * Dot(u, u) + Cross(w, u) * Dot(v, v) + Cross(u, v) * Dot(w, w)) * (0.5 / det);
    return {a + o, Dot(o, o), true};
}

bool Holds(const Ball& ball, const DVec& p)
{
    const DVec d = p - ball.c;
    // Rounding must not make a point on the surface count as outside, or the loops below re-enter.
    return Dot(d, d) <= ball.r2 * (1.0 + 1e-9) + 1e-12;
}

// The smallest of the spheres through two or three of the points that holds them all: the fall-back
// for boundaries that are flat or in a line.
Ball SmallestHolding(const DVec* p, int n)
{
    Ball best{{0, 0, 0}, 0, false};
    auto consider = [&](const Ball& b) {
        if (!b.valid || (best.valid && b.r2 >= best.r2))
            return;
        for (int i = 0; i < n; ++i)
            if (!Holds(b, p[i]))
                return;
        best = b;
    };
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
        {
            consider(BallOf(p[i], p[j]));
            for (int k = j + 1; k < n; ++k)
                consider(BallOf(p[i], p[j], p[k]));
        }
    return best;
}
} // namespace

void geom_MinimalSphere(Vec3* centre, float* radius, const Vec3* points, int count)
{
    if (count <= 0 || points == nullptr)
    {
        *centre = Vec3{0.0f, 0.0f, 0.0f};
        *radius = 0.0f;
        return;
    }
    // A fixed scatter of the order, not a random draw: the expected linear time needs the points out of
    // their path order, and loading must not move the game's random sequence.
    std::vector<DVec> p(static_cast<size_t>(count));
    size_t stride = size_t(double(count) * 0.6180339887) | 1;
    while (std::gcd(stride, size_t(count)) != 1)
        stride += 2;
    for (size_t i = 0, at = 0; i < size_t(count); ++i, at = (at + stride) % size_t(count))
        p[i] = DVec{points[at].x, points[at].y, points[at].z};

    Ball ball{p[0], 0.0, true};
    for (size_t i = 1; i < p.size(); ++i)
    {
        if (Holds(ball, p[i]))
            continue;
        ball = Ball{p[i], 0.0, true};
        for (size_t j = 0; j < i; ++j)
        {
            if (Holds(ball, p[j]))
                continue;
            ball = BallOf(p[i], p[j]);
            for (size_t k = 0; k < j; ++k)
            {
                if (Holds(ball, p[k]))
                    continue;
                const DVec three[3] = {p[i], p[j], p[k]};
                const Ball b3 = BallOf(p[i], p[j], p[k]);
                ball = b3.valid ? b3 : SmallestHolding(three, 3);
                for (size_t l = 0; l < k; ++l)
                {
                    if (Holds(ball, p[l]))
                        continue;
                    const DVec four[4] = {p[i], p[j], p[k], p[l]};
                    const Ball b4 = BallOf(p[i], p[j], p[k], p[l]);
                    ball = b4.valid ? b4 : SmallestHolding(four, 4);
                }
            }
        }
    }
    const Vec3 c{float(ball.c.x), float(ball.c.y), float(ball.c.z)};
    *centre = c;
    *radius = geom_BoundingRadius(c, points, count);
}

void geom_NewellNormal(Vec3* normal, const Vec3* points, int count)
{
    Vec3 n{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i)
    {
        const Vec3& p = points[i];
        const Vec3& q = points[(i + 1) % count];
        n.x += (p.y - q.y) * (q.z + p.z);
        n.y += (q.x + p.x) * (p.z - q.z);
        n.z += (p.x - q.x) * (p.y + q.y);
    }
    *normal = vec3_NormalizeInPlace(n);
}

bool geom_SegmentPlaneIntersect(float p0x, float p0y, float p0z, float p1x, float p1y, float p1z, float nx,
                                float ny, float nz, float d, Vec3* out)
{
    const float a = geom_PlaneDistance(p0x, p0y, p0z, nx, ny, nz, d);
    const float b = geom_PlaneDistance(p1x, p1y, p1z, nx, ny, nz, d);
    // Relative difference: nearly parallel lines, and both ends on the plane (0 / 0), are refused.
    if (!(std::fabs((a - b) / (std::fabs(a) + std::fabs(b))) >= 1e-6f))
        return false;
    const float f = a / (a - b);
    const float g = 1.0f - f;
    out->Set(g * p0x + f * p1x, g * p0y + f * p1y, g * p0z + f * p1z);
    return true;
}
