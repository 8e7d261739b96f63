/*
 * Checks the questions a collision shape answers without a second shape or a mesh, and the calls
 * that deform it. The queries take a pose and work on the box or the faces in that pose, while the
 * vertex and probe lookups use the shape's own coordinates. Segment tests against faces also push
 * their hits onto the global contact list, so that list is cleared before them. Crush, Bend and
 * Scale change the shape in place, and the tests then look at its vertices, normals and boxes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/collision/CollisionTestUtil.h"

using namespace coltest;

TEST(ShapeQueries, ContainsSphereIsStrict)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    // The box spans x 9 to 11, and growing it by the radius 0.5 moves its side to 11.5. A centre
    // at 11.4 is inside and one at 11.5 is not; the last one, at 1.4, would pass if the pose were
    // ignored.
    const Pose pose = PoseAt(10, 0, 0);
    EXPECT_TRUE(box->ContainsSphere(pose, {11.4f, 0, 0}, 0.5f));
    EXPECT_FALSE(box->ContainsSphere(pose, {11.5f, 0, 0}, 0.5f));  // on the grown surface
    EXPECT_FALSE(box->ContainsSphere(pose, {1.4f, 0, 0}, 0.5f));
}

TEST(ShapeQueries, SegmentHitsBoxTable)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    const Pose pose = PoseAt(0, 5, 0);
    struct Case
    {
        Vec3 a, b;
        float margin;
        // True when the segment meets the surface of the box grown by margin; with both ends
        // inside it meets none and misses. Touching is enough: the fourth row ends exactly on the
        // corner (1, 6, 1). In the last row z 1.5 is outside the half size 1 but within 1 + 0.6.
        bool hits;
    } cases[] = {
        {{0, 5, 0}, {3, 5, 0}, 0, true},          // from the centre out
        {{-0.5f, 5, 0}, {0.5f, 5.2f, 0}, 0, false}, // wholly inside
        {{1, 7, 0}, {1, 5.5f, 0}, 0, true},       // touches the +x face at its rim... through the top
        {{1, 8, 0}, {1, 6, 1}, 0, true},          // onto the top face's rim edge
        {{3, 5, 0}, {5, 5, 0}, 0, false},         // beyond +x
        {{-3, 5, 3}, {3, 5, 3}, 0, false},        // passes beside
        {{-3, 5, 1.5f}, {3, 5, 1.5f}, 0.6f, true},// inside the margin
    };
    for (const Case& c : cases)
        EXPECT_EQ(box->SegmentHitsBox(c.a, c.b, c.margin, pose), c.hits) << c.a.x << " " << c.a.y << " " << c.a.z;
}

TEST(ShapeQueries, ClosestBoxPoint)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    const Pose pose = PoseAt(0, 5, 0);
    TCollisionHit above = box->ClosestBoxPoint({0.5f, 9, 0}, pose);
    EXPECT_EQ(above.m_kind, COL_HIT_IMPACT);
    EXPECT_VEC3_NEAR(above.m_point, 0.5f, 6, 0, 1e-6f);
    // The normal points from the query point towards the box, so it is down for a point above.
    EXPECT_VEC3_NEAR(above.m_normal, 0, -1, 0, 1e-6f);
    TCollisionHit centre = box->ClosestBoxPoint({0, 5, 0}, pose);
    // From the centre there is no direction to take, so the normal falls back to straight up and
    // the point stays where it is.
    EXPECT_VEC3_NEAR(centre.m_normal, 0, 1, 0, 0);
    EXPECT_VEC3_NEAR(centre.m_point, 0, 5, 0, 0);
}

TEST(ShapeQueries, SegmentHitsFacesAndNearestHit)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    const Pose pose = PoseAt(0, 5, 0);
    col_ClearContacts();
    TCollisionHit none = box->FindNearestSegmentHit({5, 0, 0}, {6, 0, 0}, pose);
    EXPECT_EQ(none.m_kind, COL_HIT_NONE);
    EXPECT_EQ(none.m_fraction, 1.0f);
    EXPECT_EQ(none.m_pNext, nullptr);

    col_ClearContacts();
    // Planted by hand so that the search starts on a list that is not empty; its 0.9 lies behind
    // the real hit at 0.4.
    TCollisionHit earlier = col_NoHit();
    earlier.m_kind = COL_HIT_IMPACT;
    earlier.m_fraction = 0.9f;
    col_PushContact(earlier);
    TCollisionHit hit = box->FindNearestSegmentHit({0, 10, 0}, {0, 0, 0}, pose);
    EXPECT_EQ(hit.m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(hit.m_fraction, 0.4f, 1e-6f);  // the top face at y 6
    EXPECT_VEC3_NEAR(hit.m_point, 0, 6, 0, 1e-5f);
    EXPECT_VEC3_NEAR(hit.m_normal, 0, 1, 0, 1e-6f);
    // The planted contact and the top face. The segment also leaves through the bottom at y 4,
    // fraction 0.6, but that is a back face and adds nothing.
    EXPECT_EQ(ContactList().size(), 2u);
    // From inside out only back faces are met: nothing pushed.
    col_ClearContacts();
    box->SegmentHitsFaces({0, 5, 0}, {0, 10, 0}, pose);
    EXPECT_EQ(col_GetContacts(), nullptr);
}

TEST(ShapeQueries, CrushTable)
{
    // Vertices at x 2, 0 and -2 of a box spanning x -2..2.
    ShapeSpec spec;
    spec.box = AABox{{0, 0, 0}, {2, 1, 1}};
    spec.vertices = {{2, 0, 0}, {0, 0, 0}, {-2, 0, 0}};
    struct Case
    {
        bool side;
        // The x of the three vertices afterwards. With side true the +x end is pushed in to 0, the
        // -x end stays at -2, and the middle goes to -0.2, a tenth of the way to the end that
        // stayed. Side false mirrors this.
        float expect[3];
    } cases[] = {{true, {0, -0.2f, -2}}, {false, {2, 0.2f, 0}}};
    for (const Case& c : cases)
    {
        std::unique_ptr<TCollisionShape> s(MakeShape(spec));
        s->Crush(0, c.side);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(s->m_pVertices[i].x, c.expect[i], 1e-6f) << c.side << " " << i;
        EXPECT_VEC3_NEAR(s->m_baseBox.half, 2, 1, 1, 0);
    }
    // Another axis value moves nothing but still rebuilds the box around the vertices and the origin.
    std::unique_ptr<TCollisionShape> s(MakeShape(spec));
    s->Crush(1, true);
    EXPECT_EQ(s->m_pVertices[0].x, 2.0f);
    // The vertices all lie on the x axis, so the box loses the size in y and z that the spec gave
    // it.
    EXPECT_VEC3_NEAR(s->m_localBox.half, 2, 0, 0, 0);
}

TEST(ShapeQueries, CrushWithAZeroDivisorMapsThatHalfToThePlane)
{
    ShapeSpec spec;
    spec.vertices = {{1, 0, 0}, {-1, 0, 0}, {0.5f, 0, 0}};
    struct Case
    {
        AABox box;
        bool side;
        // Index of the vertex that lies past the box end at x 0, where a division by that end's
        // coordinate gives no finite number.
        int32_t vertex;
        float expect;
    } cases[] = {
        {{{-1, 0, 0}, {1, 1, 1}}, true, 0, 0.0f},   // box x -2..0: M is 0
        {{{1, 0, 0}, {1, 1, 1}}, false, 1, 0.0f},   // box x 0..2: m is 0
    };
    for (const Case& c : cases)
    {
        spec.box = c.box;
        std::unique_ptr<TCollisionShape> s(MakeShape(spec));
        s->Crush(0, c.side);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(std::isfinite(s->m_pVertices[i].x));
        EXPECT_EQ(s->m_pVertices[c.vertex].x, c.expect);
    }
}

TEST(ShapeQueries, CrushAndBendRecomputeNormals)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({2, 1, 2})));
    box->Crush(2, true);
    // Here at is the place where a face begins, not its number f; NextFace leads from one face to
    // the start of the next.
    for (int32_t f = 0, at = 0; f < box->m_faceCount; ++f, at = box->NextFace(at))
        EXPECT_NEAR(box->FaceNormal(at).Length(), 1.0f, 1e-5f);
    for (int32_t e = 0; e < box->m_edgeCount; ++e)
        EXPECT_NEAR(box->m_pEdgeNormals[e].Length(), 1.0f, 1e-5f);
    // Axis 2 is z, and side true brings the +z end back to the plane z 0.
    EXPECT_NEAR(box->m_localBox.centre.z + box->m_localBox.half.z, 0.0f, 1e-6f);
}

TEST(ShapeQueries, BendMovesOnlyVerticesBeyondThePivot)
{
    ShapeSpec spec = BoxSpec({1, 1, 1});
    spec.vertices.push_back({0, 0, 2});  // a ninth hull vertex
    for (auto& v : spec.vertices)
        v.z += 1.0f;  // z from 0 to 2
    spec.box = AABox{{0, 0, 1}, {1, 1, 1}};
    std::unique_ptr<TCollisionShape> source(MakeShape(spec));
    std::unique_ptr<TCollisionShape> bent(MakeShape(spec));
    // The untouched twin is passed in as the source and also serves as the record of where the
    // vertices were.
    bent->Bend(0, 0.3f, 0, {0, 0, 1.5f}, 0.0f, *source);
    for (int32_t k = 0; k < bent->m_hullVertexCount; ++k)
    {
        const Vec3& was = source->m_pVertices[k];
        const Vec3& now = bent->m_pVertices[k];
        const bool moved = std::fabs(was.x - now.x) + std::fabs(was.z - now.z) > 1e-6f;
        // The four corners at z 2 and the extra vertex, now at z 3, lie beyond the pivot and must
        // move; the four corners at z 0 must not.
        EXPECT_EQ(moved, was.z > 1.5f && (was.x != 0.0f || was.z != 1.5f)) << k;
        EXPECT_EQ(now.y, was.y);
    }
}

TEST(ShapeQueries, ScaleChangesSpheresAndTheBoxOnly)
{
    TCollisionShape wheel(0.4f, 0.3f);
    wheel.Scale(2);
    EXPECT_FLOAT_EQ(wheel.m_pSpheres[0].radius, 0.3f);
    EXPECT_NEAR(wheel.m_pSpheres[0].centre.y, 0.5f, 1e-6f);
    EXPECT_VEC3_NEAR(wheel.m_localBox.half, 0.6f, 1.6f, 1.6f, 1e-6f);
    // The doubling shows in m_localBox alone, so m_baseBox still gives the size before scaling.
    EXPECT_VEC3_NEAR(wheel.m_baseBox.half, 0.3f, 0.8f, 0.8f, 1e-6f);
}

TEST(ShapeQueries, VertexAndProbeLookup)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    EXPECT_EQ(box->FindVertexNear(0.9f, 0.9f, 0.8f, 0), 7);
    // The corners are about 1.73 from the origin, well outside the radius 0.5.
    EXPECT_EQ(box->FindVertexNear(0, 0, 0, 0.5f), -1);
    EXPECT_EQ(box->FindVertexNear(-1, -1, -0.9f, 0.5f), 0);
    // The nearest corner is about 1.7e6 away; it is the squared distance, about 3e12, that exceeds
    // the limit.
    EXPECT_EQ(box->FindVertexNear(1e6f, 1e6f, 1e6f, 0), -1);  // nothing within 1e11

    box->AddProbe({0, -1, 0}, {0, -2, 0});  // vertices 8, 9
    box->AddProbe({1, 1, 1}, {1, 0, 1});    // 10, 11
    box->AddProbe({0, -2, 0}, {0, -3, 0});  // 12, 13 (12 at 9's place: found first is 9)
    // The place is first turned into a vertex, and probes are then matched by vertex number. Probe
    // 2 starts at the same place but with vertex 12, so the next call does not find it.
    EXPECT_EQ(box->FirstProbeAtVertex(0, -2, 0, 0.01f), 0);
    EXPECT_EQ(box->NextProbeAtVertex(), -1);
    // NextProbeAtVertex goes on from where FirstProbeAtVertex stopped, so that call has to come
    // first; once it has run out it keeps answering -1.
    EXPECT_EQ(box->NextProbeAtVertex(), -1);
    EXPECT_EQ(box->FirstProbeAtVertex(1, 0, 1, 0.01f), 1);
    EXPECT_EQ(box->NextProbeAtVertex(), -1);
    EXPECT_EQ(box->FirstProbeAtVertex(50, 50, 50, 0.01f), -1);
}
