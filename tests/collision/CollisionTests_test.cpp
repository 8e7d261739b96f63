/*
 * Runs the segment and sphere tests on small polygons whose results can be worked out by hand. The
 * segment tests and the best-record sphere sweep refine a hit record that the caller prepares,
 * while the other sphere sweeps add to the global contact list, which must be cleared before each
 * count. The tests also pin down where the variants differ: which side of a polygon they accept,
 * what the reported point means, the sign of the normal and how much of the attribute is returned.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tests/collision/CollisionTestUtil.h"

using namespace coltest;

namespace
{
// A polygon record in its own buffer.
struct Poly
{
    std::vector<uint8_t> bytes;
    // Points into the heap storage of bytes. Moving a Poly keeps it valid, but a copy would still
    // point into the source's buffer.
    TCollisionPolygon* p;
    Poly(std::vector<Vec3> corners, const Vec3& normal, uint32_t attribute = 0)
        : bytes(TCollisionPolygon::Bytes(int32_t(corners.size())))
    {
        p = reinterpret_cast<TCollisionPolygon*>(bytes.data());
        col_FillPolygon(p, corners.data(), int32_t(corners.size()), normal, attribute);
    }
};

// The unit square x, z in 0..1 at y = 0, normal up; corner order gives edges x=0, z=1, x=1, z=0.
Poly UnitSquare(uint32_t attribute = 0)
{
    return Poly({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}, {0, 1, 0}, attribute);
}

// The attribute has different halves, 3 and 7, so a result shows whether the whole word or the low
// half was returned.
Poly Floor(float s)
{
    return Poly({{-s, 0, -s}, {-s, 0, s}, {s, 0, s}, {s, 0, -s}}, {0, 1, 0}, 0x00030007u);
}

// The values index the hits array in the segment table, so their order must match its columns.
enum Variant
{
    FRONT,
    EITHER,
    THROUGH
};

// The fraction is the best found so far: a hit later than it leaves the record alone.
TCollisionHit Segment(Variant v, const Vec3& s, const Vec3& e, const TCollisionPolygon* p, float fraction = 1.0f)
{
    TCollisionHit hit = col_NoHit();
    hit.m_fraction = fraction;
    if (v == FRONT)
        col_SegmentPolygonFront(s, e, p, &hit);
    else if (v == EITHER)
        col_SegmentPolygon(s, e, p, &hit, 0);
    else
        col_SegmentPolygonThrough(s, e, p, &hit, 0);
    return hit;
}
}  // namespace

TEST(SegmentTests, UnitSquareTable)
{
    Poly sq = UnitSquare(0xABCD1234u);
    const Vec3 c{0.5f, 0, 0.5f};
    // The variants differ when the segment comes from behind, which EITHER alone accepts, and when
    // it ends exactly on the plane, which FRONT alone rejects. The rim counts as inside, and a
    // segment lying in the plane hits nothing.
    struct Case
    {
        const char* what;
        Vec3 s, e;
        bool hits[3];  // front, either, through
        float fraction;
    } cases[] = {
        {"down through", c + Vec3{0, 1, 0}, c + Vec3{0, -1, 0}, {true, true, true}, 0.5f},
        {"up through", c + Vec3{0, -1, 0}, c + Vec3{0, 1, 0}, {false, true, false}, 0.5f},
        {"ends on the plane", c + Vec3{0, 1, 0}, c, {false, true, true}, 1.0f},
        {"lies in the plane", Vec3{-1, 0, 0.5f}, Vec3{2, 0, 0.5f}, {false, false, false}, 0},
        {"passes beside", Vec3{1.5f, 1, 0.5f}, Vec3{1.5f, -1, 0.5f}, {false, false, false}, 0},
        {"on the rim", Vec3{1, 1, 0.5f}, Vec3{1, -1, 0.5f}, {true, true, true}, 0.5f},
        {"stops short", c + Vec3{0, 2, 0}, c + Vec3{0, 1, 0}, {false, false, false}, 0},
    };
    for (const Case& k : cases)
        for (int v = FRONT; v <= THROUGH; ++v)
        {
            const TCollisionHit h = Segment(Variant(v), k.s, k.e, sq.p);
            EXPECT_EQ(h.m_kind == COL_HIT_IMPACT, k.hits[v]) << k.what << " variant " << v;
            if (k.hits[v])
            {
                EXPECT_FLOAT_EQ(h.m_fraction, k.fraction) << k.what;
                // The stored normal is reported even for the hit from below; it is not turned
                // towards the start.
                EXPECT_VEC3_NEAR(h.m_normal, 0, 1, 0, 0);
                EXPECT_EQ(h.m_feature, 0xABCD1234u) << k.what;
            }
        }
}

TEST(SegmentTests, BestRecordKeepsCloserHitsAndRestingBlocks)
{
    Poly sq = UnitSquare();
    const Vec3 c{0.5f, 0, 0.5f};
    for (int v = FRONT; v <= THROUGH; ++v)
    {
        // Hit at 0.5 against a best of 0.3: kept.
        TCollisionHit h = Segment(Variant(v), c + Vec3{0, 1, 0}, c + Vec3{0, -1, 0}, sq.p, 0.3f);
        // The crossing at 0.5 is later than 0.3, so the record keeps both its kind and its
        // fraction.
        EXPECT_EQ(h.m_kind, COL_HIT_NONE);
        EXPECT_FLOAT_EQ(h.m_fraction, 0.3f);
        // Hit at 0.3 against 0.3: replaced.
        h = Segment(Variant(v), c + Vec3{0, 0.3f, 0}, c + Vec3{0, -0.7f, 0}, sq.p, 0.3f);
        // The segment is 1 long and starts 0.3 above the plane, so the hit ties with the best. A
        // tie replaces the record.
        EXPECT_EQ(h.m_kind, COL_HIT_IMPACT) << v;
        EXPECT_NEAR(h.m_fraction, 0.3f, 1e-6f);
    }
    TCollisionHit resting = col_NoHit();
    // A resting record is final: the crossing at 0.5 does not replace it, although its fraction is
    // still 1.
    resting.m_kind = COL_HIT_RESTING;
    col_SegmentPolygon(c + Vec3{0, 1, 0}, c + Vec3{0, -1, 0}, sq.p, &resting, 0);
    EXPECT_EQ(resting.m_kind, COL_HIT_RESTING);
    EXPECT_EQ(resting.m_fraction, 1.0f);
}

TEST(SegmentTests, LowHalfFlagAndNotANumber)
{
    Poly sq = UnitSquare(0xABCD1234u);
    const Vec3 c{0.5f, 0, 0.5f};
    TCollisionHit h = col_NoHit();
    col_SegmentPolygonThrough(c + Vec3{0, 1, 0}, c + Vec3{0, -1, 0}, sq.p, &h, COL_LOW_HALF);
    EXPECT_EQ(h.m_feature, 0x1234u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so every variant must be written such that a NaN distance
    // ends as a miss.
    for (int v = FRONT; v <= THROUGH; ++v)
        EXPECT_EQ(Segment(Variant(v), Vec3{nan, 1, 0.5f}, c + Vec3{0, -1, 0}, sq.p).m_kind, COL_HIT_NONE);
}

// The polygon record the hierarchy and animation code hands to the segment and sphere tests: normal,
// count, per vertex the position, the edge vector to the next vertex crossed with the normal, a spare
// word, then the back-reference. Its edge normals point out of the polygon, so a crossing point is
// inside when (vertex - point) . edge normal is not negative for every edge.
TEST(SegmentTests, PolygonRecordOfTheHierarchyCode)
{
    const Vec3 corners[3] = {{0, 0, 0}, {0, 0, 2}, {2, 0, 0}};
    const Vec3 normal{0, 1, 0};
    // 16 bytes of header, 28 for each vertex and 4 for the back-reference: 104 in all.
    std::vector<uint8_t> record(16 + 3 * 28 + 4);
    uint8_t* at = record.data();
    auto put = [&](const void* p, size_t n) {
        std::memcpy(at, p, n);
        at += n;
    };
    const int32_t count = 3;
    put(&normal, 12);
    put(&count, 4);
    for (int i = 0; i < 3; ++i)
    {
        const Vec3 edge = corners[(i + 1) % 3] - corners[i];
        // The first edge (0, 0, 2) crossed with (0, 1, 0) gives (-2, 0, 0), which points away from
        // the triangle on the side x >= 0.
        const Vec3 en = Unit(CrossProduct(edge, normal));
        const float spare = 0.0f;
        put(&corners[i], 12);
        put(&en, 12);
        put(&spare, 4);
    }
    const uint32_t backReference = 77;
    put(&backReference, 4);
    const auto* poly = reinterpret_cast<const TCollisionPolygon*>(record.data());

    TCollisionHit inside = col_NoHit();
    col_SegmentPolygon({0.5f, 1, 0.5f}, {0.5f, -1, 0.5f}, poly, &inside, 0);
    EXPECT_EQ(inside.m_kind, COL_HIT_IMPACT);
    EXPECT_EQ(inside.m_feature, 77u);
    EXPECT_VEC3_NEAR(inside.m_point, 0.5f, 0, 0.5f, 1e-6f);
    TCollisionHit outside = col_NoHit();
    // The triangle ends at x + z = 2 and this point has 3. For the slanted edge, (vertex - point)
    // . edge normal is about -0.71, so the point is outside.
    col_SegmentPolygon({1.5f, 1, 1.5f}, {1.5f, -1, 1.5f}, poly, &outside, 0);
    EXPECT_EQ(outside.m_kind, COL_HIT_NONE);

    TCollisionHit sphere = col_NoHit();
    // The sweep takes a non-const polygon. The cast is allowed because the bytes belong to a
    // non-const vector. The centre falls from 3 to -1 and touches at height 1, after 2 of 4 units.
    col_SphereSweepPolygonBest({0.5f, 3, 0.5f}, {0.5f, -1, 0.5f}, 1.0f, const_cast<TCollisionPolygon*>(poly), &sphere);
    EXPECT_EQ(sphere.m_kind, COL_HIT_IMPACT);
    EXPECT_FLOAT_EQ(sphere.m_fraction, 0.5f);
    TCollisionHit missed = col_NoHit();
    col_SphereSweepPolygonBest({5, 3, 5}, {5, -1, 5}, 1.0f, const_cast<TCollisionPolygon*>(poly), &missed);
    EXPECT_EQ(missed.m_kind, COL_HIT_NONE);
}

TEST(SegmentTests, FaceListVariants)
{
    // A face's corners in reverse order (clockwise about its normal).
    const Vec3 reversed[4] = {{1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 0, 0}};
    const Vec3 N{0, 1, 0};
    TCollisionHit h = col_NoHit();
    // The side is judged by the normal passed in, which here disagrees with the corner order. The
    // segment comes from behind it, so this form hits and the front form below does not.
    EXPECT_TRUE(col_SegmentFace({0.5f, -1, 0.5f}, {0.5f, 1, 0.5f}, reversed, N, 4, &h));
    EXPECT_FLOAT_EQ(h.m_fraction, 0.5f);
    EXPECT_FALSE(col_SegmentFaceFront({0.5f, -1, 0.5f}, {0.5f, 1, 0.5f}, reversed, N, 4, &h));
    EXPECT_TRUE(col_SegmentFaceFront({0.5f, 1, 0.5f}, {0.5f, -3, 0.5f}, reversed, N, 4, &h));
    EXPECT_FLOAT_EQ(h.m_fraction, 0.25f);
    EXPECT_VEC3_NEAR(h.m_point, 0.5f, 0, 0.5f, 1e-6f);
    EXPECT_FALSE(col_SegmentFace({2, 1, 0.5f}, {2, -1, 0.5f}, reversed, N, 4, &h));
}

TEST(SphereTests, FallingOntoALargeFloor)
{
    // The three sweeps agree on the fraction, (3 - 1) / 4 = 0.5, but not on the rest of the
    // record. The face form gives the touching point on the floor; the other two give the sphere's
    // centre at contact.
    Poly floor = Floor(100);
    col_ClearContacts();
    col_SphereSweepFace({0, 3, 0}, {0, -1, 0}, 1.0f, floor.p, COL_LOW_HALF);
    auto list = ContactList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_kind, COL_HIT_IMPACT);
    EXPECT_FLOAT_EQ(list[0].m_fraction, 0.5f);
    EXPECT_VEC3_NEAR(list[0].m_point, 0, 0, 0, 1e-6f);  // 1 below the centre
    EXPECT_EQ(list[0].m_feature, 0x0007u);

    col_ClearContacts();
    col_SphereSweepPolygon({0, 3, 0}, {0, -1, 0}, 1.0f, floor.p, true);
    list = ContactList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_VEC3_NEAR(list[0].m_point, 0, 1, 0, 1e-6f);  // the centre itself
    EXPECT_VEC3_NEAR(list[0].m_normal, 0, 1, 0, 0);
    EXPECT_EQ(list[0].m_feature, 0u);

    col_ClearContacts();
    // The last argument chooses the sign of the normal: true keeps the polygon's, false negates
    // it.
    col_SphereSweepPolygon({0, 3, 0}, {0, -1, 0}, 1.0f, floor.p, false);
    list = ContactList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_VEC3_NEAR(list[0].m_normal, 0, -1, 0, 0);

    TCollisionHit best = col_NoHit();
    col_SphereSweepPolygonBest({0, 3, 0}, {0, -1, 0}, 1.0f, floor.p, &best);
    EXPECT_EQ(best.m_kind, COL_HIT_IMPACT);
    EXPECT_FLOAT_EQ(best.m_fraction, 0.5f);
    EXPECT_VEC3_NEAR(best.m_point, 0, 1, 0, 1e-6f);
    // The best-record form returns the low half of the attribute without being given a flag.
    EXPECT_EQ(best.m_feature, 0x0007u);
    col_ClearContacts();
}

TEST(SphereTests, StartingAcrossThePlane)
{
    Poly floor = Floor(10);
    col_ClearContacts();
    col_SphereSweepFace({1, 0.5f, 2}, {1, -1, 2}, 1.0f, floor.p, 0);
    auto list = ContactList();
    ASSERT_EQ(list.size(), 1u);
    // The centre is 0.5 above the plane with radius 1, so the sphere already cuts it at the start.
    // The face form calls this resting and reports the starting centre; the best-record form below
    // calls it an impact at 0 and reports the centre's projection onto the plane.
    EXPECT_EQ(list[0].m_kind, COL_HIT_RESTING);
    EXPECT_EQ(list[0].m_fraction, 0.0f);
    EXPECT_VEC3_NEAR(list[0].m_point, 1, 0.5f, 2, 0);
    EXPECT_EQ(list[0].m_feature, 0x00030007u);
    col_ClearContacts();

    TCollisionHit best = col_NoHit();
    col_SphereSweepPolygonBest({1, 0.5f, 2}, {1, -1, 2}, 1.0f, floor.p, &best);
    EXPECT_EQ(best.m_kind, COL_HIT_IMPACT);
    EXPECT_EQ(best.m_fraction, 0.0f);
    EXPECT_VEC3_NEAR(best.m_point, 1, 0, 2, 1e-6f);  // on the plane

    // Beyond the polygon's rim by more than the cut circle: the face test gives nothing.
    col_SphereSweepFace({12, 0.5f, 0}, {12, -1, 0}, 1.0f, floor.p, 0);
    // The plane cuts the sphere in a circle of radius sqrt(1 - 0.25), about 0.87, but the rim at x
    // = 10 is 2 away.
    EXPECT_EQ(col_GetContacts(), nullptr);
}

TEST(SphereTests, EdgeContactsAndTheLowerNumberedEdge)
{
    Poly sq = UnitSquare();
    // Only the x = 1 edge (edge 2) can be reached: contact where the centre is 0.5 from it.
    col_ClearContacts();
    // At height 0.3 a sphere of radius 0.5 reaches sqrt(0.25 - 0.09) = 0.4 sideways, so it touches
    // at x = 1.4 after 1.6 of 1.8 units. The normal is (0.4, 0.3) / 0.5.
    col_SphereSweepPolygon({3, 0.3f, 0.5f}, {1.2f, 0.3f, 0.5f}, 0.5f, sq.p, true);
    auto list = ContactList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NEAR(list[0].m_fraction, 1.6f / 1.8f, 1e-5f);
    EXPECT_VEC3_NEAR(list[0].m_normal, 0.8f, 0.6f, 0, 1e-5f);
    EXPECT_VEC3_NEAR(list[0].m_point, 1.4f, 0.3f, 0.5f, 1e-5f);
    // Moving on across the square, edges 0 and 2 both could be hit: edge 0 is reported.
    col_ClearContacts();
    col_SphereSweepPolygon({3, 0.3f, 0.5f}, {-3, 0.3f, 0.5f}, 0.5f, sq.p, true);
    list = ContactList();
    ASSERT_EQ(list.size(), 1u);
    // Edge 2 would be met earlier, at 1.6 / 6, but the lower-numbered edge wins. Edge 0 is touched
    // at x = 0.4, after 2.6 of 6 units, so the reported edge contact need not be the first in
    // time.
    EXPECT_NEAR(list[0].m_fraction, 2.6f / 6.0f, 1e-5f);
    EXPECT_VEC3_NEAR(list[0].m_point, 0.4f, 0.3f, 0.5f, 1e-5f);
    col_ClearContacts();
    // The best-record form takes the same edge, and never negates.
    TCollisionHit best = col_NoHit();
    col_SphereSweepPolygonBest({3, 0.3f, 0.5f}, {1.2f, 0.3f, 0.5f}, 0.5f, sq.p, &best);
    EXPECT_NEAR(best.m_fraction, 1.6f / 1.8f, 1e-5f);
    EXPECT_VEC3_NEAR(best.m_normal, 0.8f, 0.6f, 0, 1e-5f);
    // A corner: the sphere passes the corner (1, 0, 1) diagonally, above the plane by less than r.
    col_ClearContacts();
    col_SphereSweepPolygon({3, 0.3f, 3}, {1, 0.3f, 1}, 0.5f, sq.p, true);
    list = ContactList();
    ASSERT_EQ(list.size(), 1u);
    // At contact the centre is one radius from the corner. The path is symmetric in x and z, so
    // those two parts of the normal must be equal.
    const Vec3 toCentre = list[0].m_point - Vec3{1, 0, 1};
    EXPECT_NEAR(toCentre.Length(), 0.5f, 1e-4f);
    EXPECT_NEAR(list[0].m_normal.x, list[0].m_normal.z, 1e-5f);
    col_ClearContacts();
}

TEST(SphereTests, SphereAgainstSphere)
{
    // r0 and r1 are the start and end of one centre relative to the other. With both radii 1,
    // contact is at distance 2: going from 6 to -2 covers 4 of 8 units, hence 0.5. Reaching 2
    // exactly at the end still counts. An overlap at the start is resting at 0, even when moving
    // apart. Coincident centres, which give no direction for a normal, and an unmoving distant
    // pair return false.
    struct Case
    {
        Vec3 r0, r1;
        bool hits;
        int32_t kind;
        float fraction;
        Vec3 point, normal;
    } cases[] = {
        {{1.5f, 0, 0}, {3, 0, 0}, true, COL_HIT_RESTING, 0, {0.75f, 0, 0}, {1, 0, 0}},
        {{6, 0, 0}, {-2, 0, 0}, true, COL_HIT_IMPACT, 0.5f, {2, 0, 0}, {1, 0, 0}},
        {{6, 0, 0}, {2, 0, 0}, true, COL_HIT_IMPACT, 1.0f, {2, 0, 0}, {1, 0, 0}},
        {{6, 0, 0}, {3, 0, 0}, false, 0, 0, {}, {}},
        {{6, 3, 0}, {-6, 3, 0}, false, 0, 0, {}, {}},
        {{0, 0, 0}, {1, 0, 0}, false, 0, 0, {}, {}},
        {{6, 0, 0}, {6, 0, 0}, false, 0, 0, {}, {}},
    };
    for (const Case& c : cases)
    {
        TCollisionHit rec = col_NoHit();
        EXPECT_EQ(col_SphereSphere(c.r0, c.r1, 1, 1, &rec), c.hits) << c.r0.x << " " << c.r1.x;
        // The record is not examined after a miss; the return value decides.
        if (!c.hits)
            continue;
        EXPECT_EQ(rec.m_kind, c.kind);
        EXPECT_FLOAT_EQ(rec.m_fraction, c.fraction);
        EXPECT_VEC3_NEAR(rec.m_point, c.point.x, c.point.y, c.point.z, 1e-6f);
        EXPECT_VEC3_NEAR(rec.m_normal, c.normal.x, c.normal.y, c.normal.z, 1e-6f);
    }
}

TEST(SphereTests, FacePolygonIsBuiltInTheModuleBuffer)
{
    const Vec3 corners[3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    TCollisionPolygon* a = col_MakeFacePolygon(corners, 3, {0, 1, 0});
    EXPECT_EQ(a->count, 3);
    EXPECT_EQ(a->Attribute(), 0u);
    EXPECT_VEC3_NEAR(a->E(0), -1, 0, 0, 1e-6f);
    TCollisionPolygon* b = col_MakeFacePolygon(corners, 3, {0, 1, 0});
    // Both calls return the same buffer, so a second call overwrites the first polygon. Finish
    // with one before making the next.
    EXPECT_EQ(a, b);
}
