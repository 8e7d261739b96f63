/*
 * Tests segments and moving spheres against convex polygons, and one moving sphere against
 * another, giving each contact as a fraction of the move from 0 to 1. The public functions pick a
 * mode and feature bits, then call the shared workers SegmentRecord, SegmentFace and SphereSweep,
 * the last of which falls back on EdgeSweep. Results go into a record the caller passes or onto
 * the contact list through col_PushContact. The polygon tests rely on the outward edge normals
 * that col_FillPolygon computes. Sphere sweeps also write the corners' scratch values, so two
 * sweeps must not use one polygon at the same time.
 */
#include "library/collision/CollisionTests.h"

#include <cmath>

#include "library/foundation/dbg.h"

namespace
{
// Sign with zero as its own value; a value that is not a number counts as zero.
inline int Sign(float v)
{
    return (v > 0.0f) - (v < 0.0f);
}

inline Vec3 Unit(const Vec3& v)
{
    const float l = v.Length();
    return l > 0.0f ? v * (1.0f / l) : Vec3{0, 0, 0};
}

inline uint32_t Feature(uint32_t attribute, uint32_t flags)
{
    // With the flag set, an attribute of 0x00120005 is delivered as 0x0005.
    return (flags & COL_LOW_HALF) ? (attribute & 0xFFFFu) : attribute;
}

// Which crossings count, by the heights of start and end over the plane. From 1 to 0 passes Either
// and Through but not Front, which needs the end strictly behind; from 0 to -1 passes all three;
// from -1 to 1 passes only Either.
enum class SegmentSide
{
    Front,
    Either,
    Through
};

void SegmentRecord(SegmentSide side, const Vec3& S, const Vec3& E, const TCollisionPolygon* poly,
                   TCollisionHit* best, uint32_t feature)
{
    // A resting contact already in the record outranks any segment crossing.
    if (best->m_kind == COL_HIT_RESTING)
        return;
    const Vec3& N = poly->normal;
    const Vec3& V0 = poly->V(0);
    const float d0 = DotProduct(S - V0, N);
    const float d1 = DotProduct(E - V0, N);
    switch (side)
    {
    case SegmentSide::Front:
        if (!(d0 >= 0.0f && d1 < 0.0f))
            return;
        break;
    case SegmentSide::Either:
        if (Sign(d0) == Sign(d1))
            return;
        break;
    case SegmentSide::Through:
        if (Sign(d0) == Sign(d1) || !(d0 >= d1))
            return;
        break;
    }
    // Heights of 3 and -1 give 3 / 4 = 0.75. The side tests above rule out equal heights, so the
    // divisor is not zero.
    const float t = d0 / (d0 - d1);
    // Written so that a value that is not a number fails.
    if (!(t <= best->m_fraction))
        return;
    const Vec3 X = S + (E - S) * t;
    for (int32_t i = 0; i < poly->count; ++i)
        if (!(DotProduct(poly->V(i) - X, poly->E(i)) >= 0.0f))
            return;
    best->m_kind = COL_HIT_IMPACT;
    best->m_fraction = t;
    best->m_normal = N;
    best->m_point = X;
    best->m_feature = feature;
}

// Unlike SegmentRecord this compares with no earlier hit: it overwrites out whenever the face is
// crossed, so choosing the nearest is up to the caller. The record's m_pNext is kept, so one
// already in a list stays linked.
bool SegmentFace(bool front, const Vec3& S, const Vec3& E, const Vec3* P, const Vec3& N, int32_t n, TCollisionHit* out)
{
    const float d0 = DotProduct(S - P[0], N);
    const float d1 = DotProduct(E - P[0], N);
    if (Sign(d0) == Sign(d1))
        return false;
    if (front && !(d0 >= d1))
        return false;
    float t = d0 / (d0 - d1);
    // Differing signs already put t between 0 and 1 for finite heights; the clamp catches the
    // rest, and a value that is not a number becomes 0.
    if (!(t >= 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    const Vec3 X = S + (E - S) * t;
    for (int32_t k = 0; k < n; ++k)
    {
        const Vec3& a = P[k];
        const Vec3& b = P[k + 1 < n ? k + 1 : 0];
        // The cross product has to point into the face, so the corners run clockwise seen from the
        // side N points to, the opposite of what col_FillPolygon needs for outward normals.
        if (!(DotProduct(X - a, CrossProduct(b - a, N)) >= 0.0f))
            return false;
    }
    *out = TCollisionHit{COL_HIT_IMPACT, t, N, X, 0, out->m_pNext};
    return true;
}

enum class SweepMode
{
    Face,     // list, face part only
    Polygon,  // list, face, edges and corners
    Best      // best record, face, edges and corners
};

struct SweepOut
{
    SweepMode mode;
    bool flip;          // Polygon: false negates the normals
    uint32_t feature;   // the delivered attribute bits
    TCollisionHit* best;
};

// Delivers one candidate; false when a best record refuses it (later than the record).
bool Deliver(const SweepOut& o, int32_t kind, float t, const Vec3& normal, const Vec3& point)
{
    if (o.mode == SweepMode::Best)
    {
        // An equal fraction is accepted, so of two contacts at the same moment the one tested
        // later stays.
        if (!(t <= o.best->m_fraction))
            return false;
        o.best->m_kind = kind;
        o.best->m_fraction = t;
        o.best->m_normal = normal;
        o.best->m_point = point;
        o.best->m_feature = o.feature;
        return true;
    }
    col_PushContact(TCollisionHit{kind, t, normal, point, o.feature, nullptr});
    return true;
}

// Edge and corner sweep: the first edge that yields a contact ends the test.
void EdgeSweep(const Vec3& A, const Vec3& B, float r, const TCollisionPolygon* poly, const SweepOut& o)
{
    const float sgn = (o.mode == SweepMode::Polygon && !o.flip) ? -1.0f : 1.0f;
    const int32_t n = poly->count;
    for (int32_t i = 0; i < n; ++i)
    {
        const Vec3& Vi = poly->V(i);
        const Vec3& Vn = poly->V(i + 1 < n ? i + 1 : 0);
        const Vec3 d = Vn - Vi;
        const float dl = d.Length();
        if (!(dl > 0.0f))
            continue;
        const Vec3 u = d * (1.0f / dl);
        const float L = DotProduct(d, u);
        // Perpendicular to both the path and the edge. A path parallel to the edge gives zero and
        // the edge is skipped.
        const Vec3 mm = CrossProduct(A - B, d);
        const float ml = mm.Length();
        if (!(ml > 0.0f))
            continue;
        const Vec3 m = mm * (1.0f / ml);
        const float q = std::fabs(DotProduct(A - Vi, m));
        if (!(q < r))
            continue;
        const Vec3 w = CrossProduct(u, m);
        // q is the distance between the path's line and the edge's line, so R is the sphere's
        // reach within the plane of motion: r = 5 and q = 3 leave 4.
        const float R = std::sqrt(r * r - q * q);
        const float a0 = DotProduct(A - Vi, u);
        const float a1 = DotProduct(B - Vi, u);
        const float y0 = DotProduct(A - Vi, w);
        const float y1 = DotProduct(B - Vi, w);
        if (Sign(y0) == Sign(y1 - y0))
            continue;
        // y0 and y1 are the centre's distances from the edge line in that plane. With R = 4, y0 =
        // 10 and y1 = -2 the contact comes at (10 - 4) / 12 = 0.5. A negative result means the
        // sphere already reached the line at the start, and is passed over.
        const float t = (std::fabs(y0) - R) / std::fabs(y1 - y0);
        if (!(t >= 0.0f && t < 1.0f))
            continue;
        const float a = a0 + t * (a1 - a0);
        if (a >= 0.0f && a <= L)
        {
            const Vec3 X = A + (B - A) * t;
            const Vec3 F = Vi + d * (a / L);
            // The search stops only if the contact is accepted; when the best record refuses it,
            // the next edge is tried.
            if (Deliver(o, COL_HIT_IMPACT, t, Unit(X - F) * sgn, X))
                return;
            continue;
        }
        // The contact falls beyond an end of the edge, so the nearer corner is tested instead.
        // With z measured from that corner, the problem becomes a point moving in the z, y plane
        // towards a circle of radius R.
        const Vec3& K = a > L ? Vn : Vi;
        const float z0 = a > L ? a0 - L : a0;
        const float z1 = a > L ? a1 - L : a1;
        const float gl = std::sqrt((z1 - z0) * (z1 - z0) + (y1 - y0) * (y1 - y0));
        if (!(gl > 0.0f))
            continue;
        const float gz = (z1 - z0) / gl;
        const float gy = (y1 - y0) / gl;
        const float p = std::fabs(y0 * gz - z0 * gy);
        // Only a coarse rejection, as R is never larger than r; the sign of k below decides.
        if (!(p <= r))
            continue;
        const float s0 = z0 * gz + y0 * gy;
        const float s1 = z1 * gz + y1 * gy - s0;
        if (Sign(s0) == Sign(s1))
            continue;
        const float k = R * R - p * p;
        if (!(k >= 0.0f))
            continue;
        // p is the path's distance from the corner and s0 the start's position along the path.
        // With R = 5, p = 3, s0 = -10 and s1 = 12 the circle is entered at (10 - 4) / 12 = 0.5.
        const float t2 = (std::fabs(s0) - std::sqrt(k)) / std::fabs(s1);
        if (!(t2 >= 0.0f && t2 < 1.0f))
            continue;
        const Vec3 X2 = A + (B - A) * t2;
        if (Deliver(o, COL_HIT_IMPACT, t2, Unit(X2 - K) * sgn, X2))
            return;
    }
}

// Has two cases: a sphere clear of the plane at the start is moved until it meets the plane, while
// one that already cuts the plane is checked for touching the polygon at once. Where neither gives
// a face contact, the edges and corners are swept, except in Face mode.
void SphereSweep(const Vec3& A, const Vec3& B, float r, TCollisionPolygon* poly, const SweepOut& o, const char* abortText)
{
    const Vec3& N = poly->normal;
    const Vec3& V0 = poly->V(0);
    const int32_t n = poly->count;
    TCollisionCorner* corners = poly->Corners();
    // A resting record shuts out the sweep's later contacts, but a polygon touched at the start
    // still replaces it below.
    const bool blocked = o.mode == SweepMode::Best && o.best->m_kind == COL_HIT_RESTING;
    const float c = DotProduct(A - V0, N);
    const float cs = c < 0.0f ? -1.0f : 1.0f;  // sign(c), N when c is zero

    if (std::fabs(c) >= r)
    {
        if (blocked)
            return;
        const float w = DotProduct(B - V0, N) - c;
        if (!(w != 0.0f) || Sign(w) == Sign(c))
            return;
        // A centre 5 from the plane with radius 1 and a move of -8 along N touches at 4 / 8 = 0.5.
        // As |c| is at least r here, t cannot be negative, and the abort below guards that
        // assumption.
        const float t = (std::fabs(c) - r) / std::fabs(w);
        if (t < 0.0f)
        {
            dbg_Trace("%s", abortText);
            DBG_ABORT();
        }
        if (!(t < 1.0f))
            return;
        const Vec3 X = A + (B - A) * t;
        bool inside = true;
        for (int32_t i = 0; i < n; ++i)
        {
            // The centre can stand in for the contact point: the two differ only along N, which is
            // at right angles to the edge normals. A point exactly on an edge counts as outside
            // and goes to the edge sweep.
            corners[i].scratch = DotProduct(X - corners[i].corner, corners[i].edgeNormal);
            if (!(corners[i].scratch < 0.0f))
                inside = false;
        }
        if (inside)
        {
            switch (o.mode)
            {
            case SweepMode::Face:
                // Face mode reports the point on the plane, while the other two modes report the
                // sphere's centre at contact.
                Deliver(o, COL_HIT_IMPACT, t, N * cs, X - N * (cs * r));
                break;
            case SweepMode::Polygon:
                Deliver(o, COL_HIT_IMPACT, t, o.flip ? N : -N, X);
                break;
            case SweepMode::Best:
                Deliver(o, COL_HIT_IMPACT, t, N * cs, X);
                break;
            }
            return;
        }
        if (o.mode != SweepMode::Face)
            EdgeSweep(A, B, r, poly, o);
        return;
    }

    // The sphere cuts the plane at the start.
    const Vec3 P = A - N * c;
    // Squared radius of the circle the sphere cuts from the plane: r = 5 at a height of 3 gives
    // 16, a circle of radius 4 around P.
    const float rho2 = r * r - c * c;
    bool allInside = true;
    bool outside = false;
    for (int32_t i = 0; i < n; ++i)
    {
        const float s = DotProduct(P - corners[i].corner, corners[i].edgeNormal);
        corners[i].scratch = s;
        // The whole circle lies beyond this edge, so it cannot reach a convex polygon.
        if (s > 0.0f && s * s > rho2)
            outside = true;
        if (!(s < 0.0f))
            allInside = false;
    }
    bool touching = false;
    if (!outside)
    {
        touching = allInside;
        for (int32_t i = 0; !touching && i < n; ++i)
        {
            const float s = corners[i].scratch;
            if (!(s * s < rho2))
                continue;
            // Half the length the circle cuts from the edge's line. That stretch, centred on Q,
            // overlaps the edge when it ends after Vi and begins before Vn, which is what a > -h
            // and b < h say.
            const float h = std::sqrt(rho2 - s * s);
            const Vec3& Vi = corners[i].corner;
            const Vec3& Vn = corners[i + 1 < n ? i + 1 : 0].corner;
            const Vec3 Q = P - corners[i].edgeNormal * s;
            const Vec3 u = Unit(Vn - Vi);
            const float a = DotProduct(Q - Vi, u);
            const float b = DotProduct(Q - Vn, u);
            if (a > -h && b < h)
                touching = true;
        }
        for (int32_t k = 0; !touching && k < n; ++k)
            if ((A - corners[k].corner).LengthSq() < r * r)
                touching = true;
    }
    if (touching)
    {
        switch (o.mode)
        {
        case SweepMode::Face:
            Deliver(o, COL_HIT_RESTING, 0.0f, N, A);
            break;
        case SweepMode::Polygon:
            Deliver(o, COL_HIT_RESTING, 0.0f, o.flip ? N : -N, A);
            break;
        case SweepMode::Best:
            // Here a touch at the start is stored as an impact at fraction 0, with the foot point
            // P and the normal on the centre's side; the list modes store a resting contact at the
            // centre A.
            o.best->m_kind = COL_HIT_IMPACT;
            o.best->m_fraction = 0.0f;
            o.best->m_normal = N * cs;
            o.best->m_point = P;
            o.best->m_feature = o.feature;
            break;
        }
        return;
    }
    // The sphere cuts the plane beside the polygon and can still run into its edges during the
    // move.
    if (o.mode != SweepMode::Face && !blocked)
        EdgeSweep(A, B, r, poly, o);
}

alignas(8) uint8_t s_FacePolygon[TCollisionPolygon::Bytes(COL_FACE_POLYGON_CORNERS)];
}  // namespace

void col_FillPolygon(TCollisionPolygon* out, const Vec3* corners, int32_t count, const Vec3& normal, uint32_t attribute)
{
    out->normal = normal;
    out->count = count;
    TCollisionCorner* c = out->Corners();
    for (int32_t i = 0; i < count; ++i)
    {
        c[i].corner = corners[i];
        // Points out of the face when the corners run counter-clockwise seen from the tip of the
        // normal: an edge along x with the normal along z gives -y, away from a face lying on the
        // +y side. A repeated corner gives a zero normal.
        c[i].edgeNormal = Unit(CrossProduct(corners[i + 1 < count ? i + 1 : 0] - corners[i], normal));
        c[i].scratch = 0.0f;
    }
    out->SetAttribute(attribute);
}

void col_SegmentPolygonFront(const Vec3& S, const Vec3& E, const TCollisionPolygon* poly, TCollisionHit* best)
{
    SegmentRecord(SegmentSide::Front, S, E, poly, best, poly->Attribute());
}

void col_SegmentPolygon(const Vec3& S, const Vec3& E, const TCollisionPolygon* poly, TCollisionHit* best, uint32_t flags)
{
    SegmentRecord(SegmentSide::Either, S, E, poly, best, Feature(poly->Attribute(), flags));
}

void col_SegmentPolygonThrough(const Vec3& S, const Vec3& E, const TCollisionPolygon* poly, TCollisionHit* best,
                               uint32_t flags)
{
    SegmentRecord(SegmentSide::Through, S, E, poly, best, Feature(poly->Attribute(), flags));
}

bool col_SegmentFace(const Vec3& S, const Vec3& E, const Vec3* corners, const Vec3& N, int32_t n, TCollisionHit* out)
{
    return SegmentFace(false, S, E, corners, N, n, out);
}

bool col_SegmentFaceFront(const Vec3& S, const Vec3& E, const Vec3* corners, const Vec3& N, int32_t n,
                          TCollisionHit* out)
{
    return SegmentFace(true, S, E, corners, N, n, out);
}

void col_SphereSweepFace(const Vec3& A, const Vec3& B, float r, TCollisionPolygon* poly, uint32_t flags)
{
    SphereSweep(A, B, r, poly, SweepOut{SweepMode::Face, true, Feature(poly->Attribute(), flags), nullptr},
                "test sphere collision failed\n");
}

void col_SphereSweepPolygon(const Vec3& A, const Vec3& B, float r, TCollisionPolygon* poly, bool flip)
{
    SphereSweep(A, B, r, poly, SweepOut{SweepMode::Polygon, flip, 0, nullptr}, "test sphere collision failed 2\n");
}

void col_SphereSweepPolygonBest(const Vec3& A, const Vec3& B, float r, TCollisionPolygon* poly, TCollisionHit* best)
{
    SphereSweep(A, B, r, poly, SweepOut{SweepMode::Best, true, poly->Attribute() & 0xFFFFu, best},
                "test sphere collision failed 3\n");
}

// Works in relative terms: R0 and R1 are one centre seen from the other at the start and end of
// the move, so a point is swept against a sphere of radius a + b at the origin. Coinciding centres
// give no direction for a normal and report nothing.
bool col_SphereSphere(const Vec3& R0, const Vec3& R1, float a, float b, TCollisionHit* record)
{
    const float D2 = R0.LengthSq();
    if (!(D2 != 0.0f))
        return false;
    const float reach = (a + b) * (a + b);
    // Overlap at the start is stored whatever fraction the record already held.
    if (D2 < reach)
    {
        record->m_kind = COL_HIT_RESTING;
        record->m_fraction = 0.0f;
        record->m_point = R0 * 0.5f;
        record->m_normal = R0 * (1.0f / std::sqrt(D2));
        return true;
    }
    const Vec3 m = R1 - R0;
    const float ml = m.Length();
    if (!(ml != 0.0f))
        return false;
    const Vec3 u = m * (1.0f / ml);
    const float p = -DotProduct(R0, u);
    const Vec3 Q = R0 + u * p;
    const float k = reach - Q.LengthSq();
    if (!(k >= 0.0f))
        return false;
    // From the closest approach, step back by half the chord. R0 = (10, 0, 0), R1 at the origin
    // and radii adding up to 2 give p = 10, k = 4 and t = (10 - 2) / 10 = 0.8.
    const float t = (p - std::sqrt(k)) / ml;
    if (!(t >= 0.0f && t <= record->m_fraction))
        return false;
    const Vec3 point = R0 + m * t;
    record->m_kind = COL_HIT_IMPACT;
    record->m_fraction = t;
    record->m_point = point;
    record->m_normal = Unit(point);
    record->m_feature = 0;
    return true;
}

// Returns the one static buffer, so the polygon holds only until the next call. Corners beyond its
// capacity are dropped, and the last one kept is joined back to the first.
TCollisionPolygon* col_MakeFacePolygon(const Vec3* corners, int32_t count, const Vec3& normal)
{
    TCollisionPolygon* poly = reinterpret_cast<TCollisionPolygon*>(s_FacePolygon);
    if (count > COL_FACE_POLYGON_CORNERS)
        count = COL_FACE_POLYGON_CORNERS;
    col_FillPolygon(poly, corners, count, normal, 0);
    return poly;
}
