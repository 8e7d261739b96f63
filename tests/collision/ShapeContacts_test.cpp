/*
 * Runs moving and resting collision shapes against meshes and against each other, and checks the
 * contacts that come out. A test builds its shapes and meshes, gives the start and end poses, runs
 * a pass and reads the result through ContactList(). Against a static mesh the poses go in
 * beforehand through PrepareWorldTest, while CollideMovingMesh and Collide take them as arguments.
 * The contacts live in one global list that the next pass replaces, so they have to be read before
 * it runs.
 */
#include <gtest/gtest.h>

#include <memory>

#include "tests/collision/CollisionTestUtil.h"

using namespace coltest;

namespace
{
// Two triangles sharing the diagonal (0,0,0)-(4,0,4) of a 4 x 4 square at y = 0. The diagonal is edge 2
// of the first triangle and edge 0 of the second; flags sets those edges' no-contact bits.
MeshSpec SplitSquare(bool flagged)
{
    MeshSpec m;
    m.vertices = {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}};
    // The low 16 bits, here 3, come back as a contact's feature; above them, bit 16 + n marks edge
    // n. The diagonal joins vertices 0 and 2, so it closes the leaf {0, 1, 2} as edge 2 (bit 18)
    // and opens the leaf {0, 2, 3} as edge 0 (bit 16). Each leaf has its own copy of the diagonal,
    // so both get a flag.
    m.leaves = {{flagged ? (1u << 18) | 3u : 3u, {0, 1, 2}}, {flagged ? (1u << 16) | 3u : 3u, {0, 2, 3}}};
    m.inner = {{0, 1}};
    // The leaves are nodes 0 and 1, so the inner node that joins them is number 2.
    m.root = 2;
    return m;
}

}  // namespace

TEST(ShapeContacts, BoxFallingOnAFlatMeshGivesFourImpactsAtTheStartPositions)
{
    std::unique_ptr<TCollisionMesh> mesh(MakeMesh(FloorSpec(10, 0, 0x00000005u)));
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    for (bool resting : {false, true})
    {
        // The lower corners go from y 0.5 to -0.5 and cross the floor at y 0 halfway, hence the
        // fraction 0.5 below.
        box->PrepareWorldTest(Translation(0, 1.5f, 0), Translation(0, 0.5f, 0));
        box->CollideStaticMesh(mesh.get(), resting);
        const auto list = ContactList();
        // Four in both rounds: the corners pass through the floor in motion, so the resting flag
        // adds nothing, and the first round's contacts do not carry over.
        ASSERT_EQ(list.size(), 4u) << resting;
        for (const auto& h : list)
        {
            EXPECT_EQ(h.m_kind, COL_HIT_IMPACT);
            EXPECT_FLOAT_EQ(h.m_fraction, 0.5f);
            EXPECT_VEC3_NEAR(h.m_normal, 0, 1, 0, 1e-6f);
            EXPECT_EQ(std::fabs(h.m_point.x), 1.0f);
            EXPECT_EQ(h.m_point.y, 0.5f);  // where the vertex starts, not where it meets the plane
            EXPECT_EQ(std::fabs(h.m_point.z), 1.0f);
            EXPECT_EQ(h.m_feature, 5u);
        }
    }
    EXPECT_TRUE(box->m_endTransform.pos.y == 0.5f);
}

TEST(ShapeContacts, SharedMeshEdgeGivesOneContactAndAFlaggedEdgeNone)
{
    std::unique_ptr<TCollisionShape> edge(MakeShape(LoneEdge()));
    struct Case
    {
        bool flagged;
        size_t contacts;
    } cases[] = {{false, 1}, {true, 0}};
    for (const Case& c : cases)
    {
        std::unique_ptr<TCollisionMesh> mesh(MakeMesh(SplitSquare(c.flagged)));
        edge->PrepareWorldTest(Translation(0, 0.5f, 0), Translation(0, -0.5f, 0));
        edge->CollideStaticMesh(mesh.get(), false);
        const auto list = ContactList();
        // Both triangles own the diagonal, so without merging the crossing at (1, 0, 1) could be
        // reported once for each of them.
        ASSERT_EQ(list.size(), c.contacts) << c.flagged;
        if (c.contacts)
        {
            EXPECT_EQ(list[0].m_kind, COL_HIT_IMPACT);
            EXPECT_NEAR(list[0].m_fraction, 0.5f, 1e-4f);
            EXPECT_VEC3_NEAR(list[0].m_point, 1, 0, 1, 1e-4f);
            EXPECT_VEC3_NEAR(list[0].m_normal, 0, 1, 0, 1e-5f);
            // Both leaves carry 3, so this holds whichever triangle reports the contact.
            EXPECT_EQ(list[0].m_feature, 3u);
        }
    }
    EXPECT_GT(g_PendingPool.BlockCount(), 0);
}

TEST(ShapeContacts, RidgeContactNormalLiesBetweenTheTwoFaces)
{
    // Lift the square's far corners so that the diagonal becomes a ridge.
    MeshSpec m = SplitSquare(false);
    m.vertices[1].y = -1;
    m.vertices[3].y = -1;
    std::unique_ptr<TCollisionMesh> mesh(MakeMesh(m));
    std::unique_ptr<TCollisionShape> edge(MakeShape(LoneEdge()));
    edge->PrepareWorldTest(Translation(0, 0.5f, 0), Translation(0, -0.5f, 0));
    edge->CollideStaticMesh(mesh.get(), false);
    const auto list = ContactList();
    const Vec3 n1 = mesh->GetPolygon(mesh->m_pNodes[0].leafStart)->normal;
    const Vec3 n2 = mesh->GetPolygon(mesh->m_pNodes[1].leafStart)->normal;
    // The normals are about (-0.24, 0.94, 0.24) and (0.24, 0.94, -0.24), which makes h 224 / 288,
    // about 0.78.
    const float h = DotProduct(n1, n2);
    int32_t merged = 0;
    for (const auto& c : list)
        if (std::fabs(c.m_point.x - 1) < 1e-3f && std::fabs(c.m_point.z - 1) < 1e-3f)
        {
            ++merged;
            // A normal between the faces is no further from either one than they are from each
            // other, so neither dot product may fall below h. The bound is inclusive: a plain face
            // normal gives h against the other face and passes.
            EXPECT_GE(DotProduct(c.m_normal, n1), h - 1e-5f);
            EXPECT_GE(DotProduct(c.m_normal, n2), h - 1e-5f);
        }
    EXPECT_EQ(merged, 1);
}

TEST(ShapeContacts, RestingContactsOnlyInTheFirstPass)
{
    std::unique_ptr<TCollisionMesh> mesh(MakeMesh(FloorSpec(10)));
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    // The box sinks 0.1 into the floor and stays: its four upright edges pierce the floor.
    box->PrepareWorldTest(Translation(0, 0.9f, 0), Translation(0, 0.9f, 0));
    box->CollideStaticMesh(mesh.get(), false);
    EXPECT_EQ(CountKind(ContactList(), COL_HIT_RESTING), 0);
    // This call reuses the poses from PrepareWorldTest; just the flag differs.
    box->CollideStaticMesh(mesh.get(), true);
    const auto list = ContactList();
    EXPECT_EQ(CountKind(list, COL_HIT_RESTING), 4);
    for (const auto& h : list)
        if (h.m_kind == COL_HIT_RESTING)
        {
            EXPECT_NEAR(h.m_point.y, 0.0f, 1e-6f);
            // Nothing moves, so the fraction is a place along the edge and not a time: the floor
            // cuts an edge of length 2 at 0.1 from its lower end, and 0.1 / 2 = 0.05.
            EXPECT_NEAR(h.m_fraction, 0.05f, 1e-5f);
        }
}

TEST(ShapeContacts, ProbeThroughAMeshPolygon)
{
    std::unique_ptr<TCollisionMesh> mesh(MakeMesh(FloorSpec(10, 0, 0x00050009u)));
    ShapeSpec empty;
    empty.box = AABox{{0, 0, 0}, {1, 1, 1}};
    std::unique_ptr<TCollisionShape> shape(MakeShape(empty));
    shape->AddProbe({3, 2, 0}, {3, 1, 0});   // stays above the floor
    shape->AddProbe({0, 1, 0}, {0, -1, 0});  // goes through it
    // Start and end are the same pose: a probe is a segment in itself and needs no motion to hit.
    shape->PrepareWorldTest(Translation(0, 0, 0), Translation(0, 0, 0));
    shape->CollideStaticMesh(mesh.get(), false);
    const auto list = ContactList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_kind, COL_HIT_PROBE);
    EXPECT_FLOAT_EQ(list[0].m_fraction, 0.5f);
    // The polygon gives the low half of its flags, 0x0009, and the probe's index goes in from bit
    // 24; it is 1 for the second probe added. The upper half 0x0005 has edge bits 16 and 18 set,
    // which do not stop a probe.
    EXPECT_EQ(list[0].m_feature, 0x0009u | (1u << 24));
    EXPECT_VEC3_NEAR(list[0].m_point, 0, 0, 0, 1e-6f);
}

TEST(ShapeContacts, MovingMeshPassRunsInTheMeshFrame)
{
    std::unique_ptr<TCollisionMesh> mesh(MakeMesh(FloorSpec(10)));
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    // The poses are arguments here, so no PrepareWorldTest comes first. The box spans x 1 to 3, so
    // a point below x 1 would mean that the pose was lost.
    box->CollideMovingMesh(mesh.get(), Translation(2, 1.5f, 0), Translation(2, 0.5f, 0), false);
    const auto list = ContactList();
    EXPECT_EQ(list.size(), 4u);
    for (const auto& h : list)
        EXPECT_GE(h.m_point.x, 1.0f);
}

TEST(ShapeContacts, SphereShapesGiveOnlySpherePairs)
{
    TCollisionShape a(0.4f, 0.3f), b(0.4f, 0.3f);
    const Mat34 at = Translation(0, 0, 0);
    const Mat34 beside = Translation(0.2f, 0, 0);  // the rings overlap
    // After the other shape come this shape's start and end, then the other's; equal pairs mean
    // that neither moves.
    a.Collide(&b, at, at, beside, beside, true);
    const auto list = ContactList();
    ASSERT_FALSE(list.empty());
    for (const auto& h : list)
    {
        EXPECT_TRUE(h.m_kind == COL_HIT_RESTING || h.m_kind == COL_HIT_IMPACT);
        EXPECT_EQ(h.m_feature, 0u);
    }
    // A resting pair's point is the midpoint of the two centres.
    EXPECT_NEAR(list.back().m_point.x, 0.1f, 1e-6f);
}

TEST(ShapeContacts, BoxDroppedOnABox)
{
    std::unique_ptr<TCollisionShape> a(MakeShape(BoxSpec({1, 1, 1})));
    std::unique_ptr<TCollisionShape> b(MakeShape(BoxSpec({1, 1, 1})));
    const Mat34 still = Translation(0, 0, 0);
    // The underside of a falls from y 2 to 0.5 and meets the top of b at y 1 after 1 of 1.5 units,
    // which is the fraction 2/3 looked for below.
    a->Collide(b.get(), Translation(0.5f, 3, 0.5f), Translation(0.5f, 1.5f, 0.5f), still, still, false);
    const auto list = ContactList();
    int32_t vertexHits = 0;
    for (const auto& h : list)
    {
        ASSERT_EQ(h.m_kind, COL_HIT_IMPACT);
        EXPECT_GT(h.m_normal.y, 0.0f) << "normals point towards the shape the pass was called on";
        if (std::fabs(h.m_fraction - 2.0f / 3.0f) < 1e-5f && h.m_normal.y == 1.0f)
            ++vertexHits;
    }
    // A's four lower corners reach B's top face; B's upper corners under A count too, from below.
    EXPECT_GE(vertexHits, 4);
    EXPECT_EQ(CountKind(list, COL_HIT_RESTING), 0);

    // Far apart: nothing, edges included.
    a->Collide(b.get(), Translation(10, 3, 0), Translation(10, 1.5f, 0), still, still, true);
    // The pass before left contacts, so an empty list also shows that Collide drops the old ones.
    EXPECT_EQ(col_GetContacts(), nullptr);
}

TEST(ShapeContacts, SphereAgainstFacesPointsTowardsTheInvokingShape)
{
    TCollisionShape wheel(0.4f, 0.3f);
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    const Mat34 still = Translation(0, 0, 0);
    // The wheel falls onto the box: B's faces, normals unchanged (up, towards the wheel).
    wheel.Collide(box.get(), Translation(0, 2, 0), Translation(0, 1.2f, 0), still, still, false);
    auto list = ContactList();
    ASSERT_FALSE(list.empty());
    for (const auto& h : list)
        EXPECT_GT(h.m_normal.y, 0.0f);
    // The box is the one asked: the same contacts point down, towards the box.
    box->Collide(&wheel, still, still, Translation(0, 2, 0), Translation(0, 1.2f, 0), false);
    // The motion is the same as before and just the roles are swapped, so the sign of the normal
    // depends on which shape the call is made on.
    list = ContactList();
    ASSERT_FALSE(list.empty());
    for (const auto& h : list)
        EXPECT_LT(h.m_normal.y, 0.0f);
}
