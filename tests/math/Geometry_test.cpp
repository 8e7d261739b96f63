// Geometric queries: closest points, edge contacts, inertia, bounding spheres, normals, planes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MathTestUtil.h"
#include "library/math/Geometry.h"

namespace
{

// The function returns the squared distance and writes the nearest point through its last
// argument, so both are checked for the same query.
TEST(MathGeometry, ClosestPointOnSegment)
{
    struct Case
    {
        const char* name;
        Vec3 a, b, p;
        Vec3 closest;
        // Squared, not plain, distance: the query (5, 4, 0) lies (3, 4, 0) from the end (2, 0, 0),
        // which gives 9 + 16 = 25.
        float distSq;
    };
    const Case cases[] = {
        {"coincident ends", {1, 0, 0}, {1, 0, 0}, {4, 4, 0}, {1, 0, 0}, 25},
        {"beyond the end", {0, 0, 0}, {2, 0, 0}, {5, 4, 0}, {2, 0, 0}, 25},
        {"before the start", {0, 0, 0}, {2, 0, 0}, {-3, 0, 4}, {0, 0, 0}, 25},
        {"in between", {0, 0, 0}, {4, 0, 0}, {1, 3, 0}, {1, 0, 0}, 9},
        {"on the segment", {-1, -1, -1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // Preset far from the expected results, so a point that is never written fails the
        // comparison.
        Vec3 c{99, 99, 99};
        EXPECT_NEAR(geom_ClosestPointOnSegment(k.a, k.b, k.p, &c), k.distSq, 1e-5f);
        ExpectVecNear(c, k.closest);
    }
    // The out point may be the query point itself.
    Vec3 p{1, 3, 0};
    // If the query were read again after the out point had been written, the distance would come
    // out as 0 instead of 9.
    EXPECT_NEAR(geom_ClosestPointOnSegment(Vec3{0, 0, 0}, Vec3{4, 0, 0}, p, &p), 9.0f, 1e-5f);
    ExpectVecNear(p, Vec3{1, 0, 0});
}

TEST(MathGeometry, ClosestPointsOfEdges)
{
    // Outputs start from this value so that the parallel case can show, bit for bit, that they
    // were left alone.
    const Vec3 sentinel{99, 99, 99};

    // Parallel edges: 2 and nothing written.
    {
        Vec3 a = sentinel, b = sentinel;
        float d = 99;
        // The edges are only 1 apart, well inside the reach of 100, so the 2 comes from their
        // parallel directions and not from the distance.
        EXPECT_EQ(geom_ClosestPointsOfEdges(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{3, 1, 0}, &a, &b, &d,
                                            0.01f, 100.0f),
                  2);
        EXPECT_TRUE(BitEqual(a, sentinel));
        EXPECT_TRUE(BitEqual(b, sentinel));
        EXPECT_EQ(d, 99.0f);
    }
    // Crossing edges: 0, distance 0 and the normalised product of the directions.
    {
        Vec3 a, b;
        float d = 99;
        // The directions are (2, 0, 0) and (0, 4, 0). Their cross product (0, 0, 8) normalises to
        // (0, 0, 1), which arrives in b in place of a point.
        EXPECT_EQ(geom_ClosestPointsOfEdges(Vec3{-1, 0, 0}, Vec3{1, 0, 0}, Vec3{0, -2, 0}, Vec3{0, 2, 0}, &a, &b, &d,
                                            0.01f, 100.0f),
                  0);
        EXPECT_EQ(d, 0.0f);
        ExpectVecNear(a, Vec3{0, 0, 0});
        ExpectVecNear(b, Vec3{0, 0, 1});
    }

    // Skew edges one above the other: the result depends on tolerance and reach.
    struct Case
    {
        const char* name;
        float gap;  // height of the second edge above the first
        // Both limits are held against the squared distance. A gap of 0.05 gives 0.0025, which is
        // within 0.01. A gap of 2 gives 4, so a reach of 3.9 is too short while 4.0 still counts.
        float tol, reach;
        // 0 is a contact, 1 is apart but within reach, 2 is no usable pair.
        int result;
    };
    const Case cases[] = {
        {"within tolerance", 0.05f, 0.01f, 100.0f, 0},
        {"beyond tolerance, within reach", 2.0f, 0.01f, 100.0f, 1},
        {"beyond reach", 2.0f, 0.01f, 3.9f, 2},
        {"exactly at reach", 2.0f, 0.01f, 4.0f, 1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Vec3 a, b;
        float d;
        const int r = geom_ClosestPointsOfEdges(Vec3{-1, 0, 0}, Vec3{1, 0, 0}, Vec3{0.5f, -1, k.gap},
                                                Vec3{0.5f, 1, k.gap}, &a, &b, &d, k.tol, k.reach);
        EXPECT_EQ(r, k.result);
        // Out of reach also returns 2, but unlike the parallel case it still fills the distance
        // and both points, so the return value alone does not tell whether the outputs were
        // written.
        EXPECT_NEAR(d, k.gap * k.gap, 1e-5f);
        ExpectVecNear(a, Vec3{0.5f, 0, 0});
        // The meaning of b depends on the result: for 0 it is the unit normal of the two
        // directions, otherwise the nearest point on the second edge.
        ExpectVecNear(b, r == 0 ? Vec3{0, 0, 1} : Vec3{0.5f, 0, k.gap});
    }

    // Clamped ends: the second point is found for the clamped s, and s is not revisited.
    {
        Vec3 a, b;
        float d;
        // The lines come closest at x = 3, where s would be 3, so s is clamped to 1 and the first
        // point is (1, 0, 0). The nearest point to it on the second edge is (3, 0, 1), and the
        // squared distance is 4 + 1 = 5.
        EXPECT_EQ(geom_ClosestPointsOfEdges(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{3, -1, 1}, Vec3{3, 1, 1}, &a, &b, &d,
                                            0.01f, 100.0f),
                  1);
        ExpectVecNear(a, Vec3{1, 0, 0});
        ExpectVecNear(b, Vec3{3, 0, 1});
        EXPECT_NEAR(d, 5.0f, 1e-5f);
    }
}

// A0 travels to B0 and A1 to B1. The fraction is the part of the step done at contact, and in the
// cases that hit, the normal points against the motion. The moving contact is given where that
// point of the edge was at the start of the step, not where it touches.
struct SweptCase
{
    const char* name;
    Vec3 A0, A1, B0, B1;  // moving edge at the start and at the end of the step
    bool hit;
    float fraction;
    Vec3 contactFixed, contactMoving, normal;
};

TEST(MathGeometry, SweptEdgeEdge)
{
    // The fixed edge runs along z through the origin.
    const Vec3 Q0{0, 0, -2}, Q1{0, 0, 2};
    // In the stretching case the edge at half the step runs from (0, -3, 0) to (0, 1, 0) and meets
    // the origin three quarters of the way along. Three quarters along the starting edge is y = -3
    // + 0.75 x 2 = -1.5, hence the moving contact (-3, -1.5, 0). In the case passing beside, the
    // edge spans y = 1 to 2 when it reaches x = 0, so it never meets the fixed edge.
    const SweptCase cases[] = {
        {"already touching", {-1, 0.05f, 0}, {1, 0.05f, 0}, {-1, 5, 0}, {1, 5, 0}, true, 0.0f,
         {0, 0.05f, 0}, {0, 0.05f, 0}, {0, -1, 0}},
        {"translating across", {-3, -1, 0}, {-3, 1, 0}, {3, -1, 0}, {3, 1, 0}, true, 0.5f,
         {0, 0, 0}, {-3, 0, 0}, {-1, 0, 0}},
        {"translating and stretching", {-3, -3, 0}, {-3, -1, 0}, {3, -3, 0}, {3, 3, 0}, true, 0.5f,
         {0, 0, 0}, {-3, -1.5f, 0}, {-1, 0, 0}},
        {"passing beside", {-3, 1, 0}, {-3, 2, 0}, {3, 1, 0}, {3, 2, 0}, false, 0, {}, {}, {}},
        {"stopping short", {-3, -1, 0}, {-3, 1, 0}, {-1, -1, 0}, {-1, 1, 0}, false, 0, {}, {}, {}},
        {"moving parallel", {-1, 5, -1}, {-1, 5, 1}, {-1, 6, -1}, {-1, 6, 1}, false, 0, {}, {}, {}},
        {"moving away", {-2, -1, 0}, {-2, 1, 0}, {-5, -1, 0}, {-5, 1, 0}, false, 0, {}, {}, {}},
    };
    for (const SweptCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        // The flag only selects which contact point is reported; hit, fraction and normal must be
        // the same for both values.
        for (bool onMoving : {false, true})
        {
            Vec3 contact{99, 99, 99}, normal{99, 99, 99};
            float fraction = 99;
            const bool hit = geom_SweptEdgeEdge(k.A0, k.A1, k.B0, k.B1, Q0, Q1, &contact, &normal, &fraction, onMoving);
            EXPECT_EQ(hit, k.hit);
            // Contact, normal and fraction are compared only for an expected hit that was found. A
            // wrong hit flag has already been recorded above.
            if (!hit || !k.hit)
                continue;
            EXPECT_NEAR(fraction, k.fraction, 1e-6f);
            // A contact at the start reports the moving edge's point either way.
            if (k.fraction == 0.0f)
                ExpectVecNear(contact, k.contactMoving);
            else
                ExpectVecNear(contact, onMoving ? k.contactMoving : k.contactFixed);
            ExpectVecNear(normal, k.normal);
        }
    }
}

TEST(MathGeometry, SweptEdgeEdgeZeroFixedEdge)
{
    Vec3 c, n;
    float f;
    // This sweep hits at half the step in the table above. With a fixed edge of no length it must
    // report no hit, although the moving edge passes over that very point.
    EXPECT_FALSE(geom_SweptEdgeEdge(Vec3{-3, -1, 0}, Vec3{-3, 1, 0}, Vec3{3, -1, 0}, Vec3{3, 1, 0}, Vec3{0, 0, 0},
                                    Vec3{0, 0, 0}, &c, &n, &f, false));
}

TEST(MathGeometry, BoxInertia)
{
    Mat33 inertia, inverse;
    inertia.m[0][1] = inverse.m[2][0] = 7.0f;  // must be cleared
    geom_BoxInertia(&inertia, &inverse, 1.0f, 2.0f, 3.0f, 12.0f);
    // The factor is a twelfth of the mass, here about 1. With full side lengths 1, 2 and 3 the
    // diagonal is 4 + 9 = 13, 1 + 9 = 10 and 1 + 4 = 5, and the inverse holds the reciprocals.
    const float k = 12.0f * 0.083333336f;
    ExpectMat33Near(inertia, MakeMat33(k * 13, 0, 0, 0, k * 10, 0, 0, 0, k * 5), 1e-5f);
    ExpectMat33Near(inverse, MakeMat33(1 / (k * 13), 0, 0, 0, 1 / (k * 10), 0, 0, 0, 1 / (k * 5)), 1e-7f);
}

TEST(MathGeometry, BoundingRadius)
{
    const Vec3 pts[] = {{1, 0, 0}, {0, -3, 0}, {0, 0, 2}};
    // The radius is the distance from the given centre to the farthest point. From the origin that
    // is (0, -3, 0) at 3; moving the centre to (0, 1, 0) makes it 4. With a count of 0 the result
    // is 0, whatever the centre.
    EXPECT_NEAR(geom_BoundingRadius(Vec3{0, 0, 0}, pts, 3), 3.0f, 1e-6f);
    EXPECT_NEAR(geom_BoundingRadius(Vec3{0, 1, 0}, pts, 3), 4.0f, 1e-6f);
    EXPECT_EQ(geom_BoundingRadius(Vec3{5, 5, 5}, pts, 0), 0.0f);
}

TEST(MathGeometry, BoundingSphere)
{
    {
        const Vec3 one{3, -2, 7};
        Vec3 c;
        float r = 99;
        geom_BoundingSphere(&c, &r, &one, 1);
        ExpectVecNear(c, one, 0.0f);
        EXPECT_EQ(r, 0.0f);
    }
    {
        std::vector<Vec3> cube;
        // The three low bits of i pick the low or high x, y and z, giving the corners of a cube of
        // side 2. Its centre is (2, 3, -2) and its radius half the diagonal, sqrt(3).
        for (int i = 0; i < 8; ++i)
            cube.push_back(Vec3{(i & 1) ? 3.0f : 1.0f, (i & 2) ? 4.0f : 2.0f, (i & 4) ? -1.0f : -3.0f});
        Vec3 c;
        float r;
        geom_BoundingSphere(&c, &r, cube.data(), static_cast<int>(cube.size()));
        ExpectVecNear(c, Vec3{2, 3, -2}, 1e-6f);
        EXPECT_NEAR(r, std::sqrt(3.0f), 1e-6f);
    }
    {
        // The bounds' centre is off to one side: the search walks it to the middle of the long pair.
        const Vec3 pts[] = {{0, 0, 0}, {10, 0, 0}, {1, 1, 0}};
        // The bounds run from (0, 0, 0) to (10, 1, 0), so their centre is (5, 0.5, 0) with a
        // radius of sqrt(25.25), about 5.025. The best sphere has radius 5, and (1, 1, 0) lies
        // inside it.
        const float boundsRadius = geom_BoundingRadius(Vec3{5, 0.5f, 0}, pts, 3);
        Vec3 c;
        float r;
        geom_BoundingSphere(&c, &r, pts, 3);
        EXPECT_LT(r, boundsRadius - 0.02f);
        EXPECT_NEAR(r, 5.0f, 0.01f);
        // The centre gets a wider tolerance than the radius because the radius hardly reacts to
        // it: a sideways shift of 0.05 lengthens 5 by only about 0.00025.
        ExpectVecNear(c, Vec3{5, 0, 0}, 0.05f);
        for (const Vec3& p : pts)
            EXPECT_LE((p - c).Length(), r + 1e-5f);
    }
    {
        Vec3 c{1, 1, 1};
        float r = 5;
        // A count of 0 accepts a null pointer and resets both outputs, which hold other values
        // beforehand.
        geom_BoundingSphere(&c, &r, nullptr, 0);
        ExpectVecNear(c, Vec3{0, 0, 0}, 0.0f);
        EXPECT_EQ(r, 0.0f);
    }
}

// The exact sphere is what the pattern search approaches: on the search's own examples both agree.
TEST(MathGeometry, MinimalSphereMatchesTheSearchOnItsExamples)
{
    std::vector<Vec3> cube;
    for (int i = 0; i < 8; ++i)
        cube.push_back(Vec3{(i & 1) ? 3.0f : 1.0f, (i & 2) ? 4.0f : 2.0f, (i & 4) ? -1.0f : -3.0f});
    std::vector<Vec3> ring;
    // Steps of 0.1 radian over 200 points go round the circle a little more than three times, so
    // no gap is left that would allow a smaller sphere than radius 3.
    for (int i = 0; i < 200; ++i)
        ring.push_back(Vec3{4.0f + 3.0f * std::cos(0.1f * float(i)), -1.0f, 2.0f + 3.0f * std::sin(0.1f * float(i))});
    const struct
    {
        const char* what;
        std::vector<Vec3> points;
    } cases[] = {
        {"one point", {{3, -2, 7}}},
        {"cube corners", cube},
        {"long pair and a point beside it", {{0, 0, 0}, {10, 0, 0}, {1, 1, 0}}},
        {"right triangle", {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}},
        {"repeated points", {{1, 1, 1}, {1, 1, 1}, {2, 1, 1}}},
        {"circle", ring},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int n = int(c.points.size());
        Vec3 searched, exact;
        float searchedR, exactR;
        geom_BoundingSphere(&searched, &searchedR, c.points.data(), n);
        geom_MinimalSphere(&exact, &exactR, c.points.data(), n);
        // The tolerance grows with the radius but not below 2e-3, since a single point has radius
        // 0 and would otherwise demand an exact match.
        const float tolerance = 2e-3f * (searchedR > 1.0f ? searchedR : 1.0f);
        ExpectVecNear(exact, searched, tolerance);
        EXPECT_NEAR(exactR, searchedR, tolerance);
        EXPECT_LE(exactR, searchedR + 1e-5f) << "the exact sphere is never larger";
        // There is no slack here, unlike in the search's own test: the radius must cover the
        // points as measured in float from the rounded centre.
        for (const Vec3& p : c.points)
            EXPECT_LE((p - exact).Length(), exactR);
    }
}

TEST(MathGeometry, MinimalSphereOfManyPoints)
{
    // Points spread over a sphere of radius 5 about (1, 2, 3), and as many inside it.
    std::vector<Vec3> points;
    const int n = 20000;
    for (int i = 0; i < n; ++i)
    {
        // Heights are spread evenly between -1 and 1, and r is the radius of the unit sphere's
        // circle at that height.
        const float z = 1.0f - 2.0f * (float(i) + 0.5f) / float(n);
        const float r = std::sqrt(1.0f - z * z);
        const float a = 2.39996323f * float(i);
        // Odd points lie on the outer sphere and even ones at half its radius, so only the odd
        // ones can decide the result.
        const float s = (i & 1) ? 5.0f : 2.5f;
        points.push_back(Vec3{1.0f + s * r * std::cos(a), 2.0f + s * r * std::sin(a), 3.0f + s * z});
    }
    Vec3 c;
    float radius;
    geom_MinimalSphere(&c, &radius, points.data(), n);
    ExpectVecNear(c, Vec3{1, 2, 3}, 1e-3f);
    EXPECT_NEAR(radius, 5.0f, 1e-3f);
    // ASSERT stops at the first point outside, where EXPECT could print thousands of failures.
    for (const Vec3& p : points)
        ASSERT_LE((p - c).Length(), radius);
    geom_MinimalSphere(&c, &radius, nullptr, 0);
    EXPECT_EQ(radius, 0.0f);
}

TEST(MathGeometry, NewellNormal)
{
    struct Case
    {
        const char* name;
        std::vector<Vec3> points;
        Vec3 normal;
    };
    // The normal follows the right-hand rule, so reversing the order of the points flips it. The
    // tilted quad lies in the plane z = x, whose unit normal is (-1, 0, 1) / sqrt(2).
    const Case cases[] = {
        {"counter-clockwise seen from +z", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 0, 1}},
        {"clockwise seen from +z", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {0, 0, -1}},
        {"triangle facing +x", {{2, 0, 0}, {2, 1, 0}, {2, 0, 1}}, {1, 0, 0}},
        {"tilted", {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 1, 0}}, {-std::sqrt(0.5f), 0, std::sqrt(0.5f)}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Vec3 n;
        geom_NewellNormal(&n, k.points.data(), static_cast<int>(k.points.size()));
        ExpectVecNear(n, k.normal);
    }
}

TEST(MathGeometry, SegmentPlaneIntersect)
{
    // The plane z = 1: normal (0, 0, 1), d = -1.
    struct Case
    {
        const char* name;
        Vec3 p0, p1;
        // The segment is treated as an endless line, so only equal distances of both ends from the
        // plane give false. Ends at distances 1 and 3 give f = 1 / (1 - 3) = -0.5, a point before
        // p0 that still counts as a hit. Callers needing a point within the segment must check
        // that themselves.
        bool hit;
        Vec3 point;
    };
    const Case cases[] = {
        {"crossing", {0, 0, 0}, {2, 4, 2}, true, {1, 2, 1}},
        {"same distance on one side", {0, 0, 2}, {5, 3, 2}, false, {}},
        {"both on the plane", {0, 0, 1}, {5, 3, 1}, false, {}},
        {"both on one side", {0, 0, 2}, {1, 0, 4}, true, {-0.5f, 0, 1}},  // f = -0.5
        {"ending on the plane", {3, 3, 3}, {3, 3, 1}, true, {3, 3, 1}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Vec3 out{99, 99, 99};
        // On a miss the out point must keep its 99s exactly, which is compared with a tolerance of
        // 0.
        EXPECT_EQ(geom_SegmentPlaneIntersect(k.p0.x, k.p0.y, k.p0.z, k.p1.x, k.p1.y, k.p1.z, 0, 0, 1, -1, &out), k.hit);
        if (k.hit)
            ExpectVecNear(out, k.point);
        else
            ExpectVecNear(out, Vec3{99, 99, 99}, 0.0f);
    }
    // The distance is signed: 2 x 1 - 5 = -3, below the plane y = 5.
    EXPECT_EQ(geom_PlaneDistance(1, 2, 3, 0, 1, 0, -5), -3.0f);
}

}  // namespace
