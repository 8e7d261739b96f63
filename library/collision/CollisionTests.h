#pragma once
// The primitive tests every collision query and contact pass is made of: a segment against a convex
// polygon, a moving sphere against a convex polygon and two moving spheres. All points are in one frame
// chosen by the caller; nothing is transformed here.
#include <cstdint>
#include <cstring>

#include "library/collision/TCollisionHit.h"
#include "library/math/MathTypes.h"

struct TCollisionCorner
{
    Vec3 corner;
    Vec3 edgeNormal;  // unit((next corner - corner) x normal): out of the polygon within its plane
    float scratch;    // the signed edge distance of the last sphere test
};

// A convex polygon ready for testing, laid out as one record: normal, count, the corners, then the
// attribute word. Records live in caller buffers of TCollisionPolygon::Bytes(n).
struct TCollisionPolygon
{
    Vec3 normal;
    int32_t count;

    static constexpr size_t Bytes(int32_t corners) { return 16 + 28 * size_t(corners) + 4; }
    TCollisionCorner* Corners() { return reinterpret_cast<TCollisionCorner*>(this + 1); }
    const TCollisionCorner* Corners() const { return reinterpret_cast<const TCollisionCorner*>(this + 1); }
    const Vec3& V(int32_t i) const { return Corners()[i].corner; }
    const Vec3& E(int32_t i) const { return Corners()[i].edgeNormal; }
    uint32_t Attribute() const
    {
        uint32_t a;
        std::memcpy(&a, Corners() + count, 4);
        return a;
    }
    void SetAttribute(uint32_t a) { std::memcpy(Corners() + count, &a, 4); }
};
static_assert(sizeof(TCollisionPolygon) == 16 && sizeof(TCollisionCorner) == 28);

// Fills a polygon record from corners counter-clockwise about normal (unit), with their edge normals.
void col_FillPolygon(TCollisionPolygon* out, const Vec3* corners, int32_t count, const Vec3& normal, uint32_t attribute);

// Flags of the record and list variants: deliver only the low 16 bits of the attribute word.
constexpr uint32_t COL_LOW_HALF = 1;

void col_SegmentPolygonFront(const Vec3& S, const Vec3& E, const TCollisionPolygon* poly, TCollisionHit* best);
void col_SegmentPolygon(const Vec3& S, const Vec3& E, const TCollisionPolygon* poly, TCollisionHit* best, uint32_t flags);
void col_SegmentPolygonThrough(const Vec3& S, const Vec3& E, const TCollisionPolygon* poly, TCollisionHit* best,
                               uint32_t flags);
// Corners in reverse order (clockwise about N).
bool col_SegmentFace(const Vec3& S, const Vec3& E, const Vec3* corners, const Vec3& N, int32_t n, TCollisionHit* out);
bool col_SegmentFaceFront(const Vec3& S, const Vec3& E, const Vec3* corners, const Vec3& N, int32_t n,
                          TCollisionHit* out);
void col_SphereSweepFace(const Vec3& A, const Vec3& B, float r, TCollisionPolygon* poly, uint32_t flags);
void col_SphereSweepPolygon(const Vec3& A, const Vec3& B, float r, TCollisionPolygon* poly, bool flip);
void col_SphereSweepPolygonBest(const Vec3& A, const Vec3& B, float r, TCollisionPolygon* poly, TCollisionHit* best);
bool col_SphereSphere(const Vec3& R0, const Vec3& R1, float a, float b, TCollisionHit* record);
// The module's face polygon (room for 20 corners), attribute 0; the next call overwrites it.
TCollisionPolygon* col_MakeFacePolygon(const Vec3* corners, int32_t count, const Vec3& normal);
constexpr int32_t COL_FACE_POLYGON_CORNERS = 20;
