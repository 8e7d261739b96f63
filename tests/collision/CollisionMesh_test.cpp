#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/foundation/dbg.h"
#include "tests/collision/CollisionTestUtil.h"

using namespace coltest;

namespace
{
// A square wall in the plane x = at, facing -x (towards a segment that starts at smaller x).
MeshSpec Wall(float at, float s = 20)
{
    MeshSpec m;
    m.vertices = {{at, -s, -s}, {at, -s, s}, {at, s, s}, {at, s, -s}};
    m.leaves = {{0x00020001u, {0, 1, 2, 3}}};
    return m;
}
// Two triangles under one inner node (node 2, the root).
MeshSpec SplitSquareLike()
{
    MeshSpec m;
    m.vertices = {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}};
    m.leaves = {{0, {0, 1, 2}}, {0, {0, 2, 3}}};
    m.inner = {{0, 1}};
    m.root = 2;
    return m;
}
}  // namespace

TEST(CollisionMesh, LinePieces)
{
    struct Case
    {
        float length;
        int32_t pieces;
    } cases[] = {{0.005f, 0}, {10, 1}, {100, 2}, {150, 4}, {250, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(TCollisionMesh::LinePieces({1, 2, 3}, {1 + c.length, 2, 3}), c.pieces) << c.length;
}

TEST(CollisionMesh, LineTestReportsTheFractionOfTheWholeSegment)
{
    // 150 units in 4 pieces; the wall at 0.625 of the way lies half-way through piece 2.
    std::unique_ptr<TCollisionMesh> mesh(MakeMesh(Wall(93.75f)));
    const TCollisionHit hit = mesh->LineTest({0, 0, 0}, {150, 0, 0}, true);
    EXPECT_EQ(hit.m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(hit.m_fraction, 0.625f, 1e-6f);
    EXPECT_VEC3_NEAR(hit.m_normal, -1, 0, 0, 1e-6f);
    EXPECT_NEAR(hit.m_point.x, 93.75f, 1e-4f);
    EXPECT_EQ(hit.m_feature, 0x00020001u);
    // Too short to test: no walk, kind none at 1.
    const TCollisionHit tiny = mesh->LineTest({93.75f, 0, 0}, {93.755f, 0, 0}, false);
    EXPECT_EQ(tiny.m_kind, COL_HIT_NONE);
    EXPECT_EQ(tiny.m_fraction, 1.0f);
}

TEST(CollisionMesh, OneSidedLineTestsMissTheBack)
{
    std::unique_ptr<TCollisionMesh> mesh(MakeMesh(Wall(5)));
    EXPECT_EQ(mesh->LineTest({10, 0, 0}, {0, 0, 0}, true).m_kind, COL_HIT_NONE);
    const TCollisionHit back = mesh->LineTest({10, 0, 0}, {0, 0, 0}, false);
    EXPECT_EQ(back.m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(back.m_fraction, 0.5f, 1e-6f);
    EXPECT_VEC3_NEAR(back.m_normal, -1, 0, 0, 1e-6f);  // as stored, pointing away from the start
}

TEST(CollisionMesh, EarliestPieceWins)
{
    MeshSpec m = Wall(30);
    const MeshSpec far = Wall(120);
    m.vertices.insert(m.vertices.end(), far.vertices.begin(), far.vertices.end());
    m.leaves.push_back({7, {4, 5, 6, 7}});
    m.inner = {{1, 0}};
    m.root = 2;
    std::unique_ptr<TCollisionMesh> mesh(MakeMesh(m));
    const TCollisionHit hit = mesh->LineTest({0, 0, 0}, {150, 0, 0}, false);
    EXPECT_NEAR(hit.m_fraction, 0.2f, 1e-6f);
    EXPECT_EQ(hit.m_feature, 0x00020001u);
}

TEST(CollisionMesh, SphereSweepTouchesAParallelWallAtTheStart)
{
    std::unique_ptr<TCollisionMesh> mesh(MakeMesh(Wall(0.5f, 5)));
    // The centre's path box (x 0) lies outside the wall's box (x 0.5): the radius grows the query box.
    const TCollisionHit hit = mesh->SphereSweep({0, 0, -2}, {0, 0, 2}, 1.0f);
    EXPECT_EQ(hit.m_kind, COL_HIT_IMPACT);
    EXPECT_EQ(hit.m_fraction, 0.0f);
    EXPECT_NEAR(hit.m_point.x, 0.5f, 1e-6f);
    EXPECT_EQ(hit.m_feature, 1u);
    EXPECT_EQ(mesh->SphereSweep({-5, 0, -2}, {-5, 0, 2}, 1.0f).m_kind, COL_HIT_NONE);
}

TEST(CollisionMesh, TrianglesOfAQuadAndTheTwoCornerGuard)
{
    std::unique_ptr<TCollisionMesh> mesh(MakeMesh(FloorSpec(1, 0, 0x00070003u)));
    TCollisionTriangle* list = mesh->GetTrianglesInBox(AABox{{0, 0, 0}, {5, 5, 5}});
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->next, nullptr);
    const Vec3* v = mesh->m_pVertices;
    // (V0, V2, V3) first, then (V0, V1, V2).
    EXPECT_VEC3_NEAR(list->b, v[2].x, v[2].y, v[2].z, 0);
    EXPECT_VEC3_NEAR(list->c, v[3].x, v[3].y, v[3].z, 0);
    EXPECT_VEC3_NEAR(list->next->b, v[1].x, v[1].y, v[1].z, 0);
    EXPECT_EQ(list->attribute, 3);
    EXPECT_VEC3_NEAR(list->normal, 0, 1, 0, 1e-6f);
    col_FreeTriangles(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(mesh->GetTrianglesInBox(AABox{{0, 5, 0}, {1, 1, 1}}), nullptr);
    // The loader refuses two-corner leaves; the triangulation still guards against one made in memory.
    mesh->m_pIndices[mesh->m_pNodes[0].leafStart + 1] = 2;
    EXPECT_EQ(mesh->Triangulate(mesh->m_pNodes[0].leafStart), nullptr);
}

TEST(CollisionMesh, PolygonScratchFollowsTheLargestPolygon)
{
    ASSERT_EQ(TCollisionMesh::LiveMeshes(), 0);
    MeshSpec nine;
    for (int i = 0; i < 9; ++i)
        nine.vertices.push_back({std::cos(i * 2 * MATH_PI / 9), 0, -std::sin(i * 2 * MATH_PI / 9)});
    nine.leaves = {{0, {0, 1, 2, 3, 4, 5, 6, 7, 8}}};
    {
        std::unique_ptr<TCollisionMesh> four(MakeMesh(FloorSpec(1)));
        std::unique_ptr<TCollisionMesh> big(MakeMesh(nine));
        EXPECT_EQ(TCollisionMesh::LargestCorners(), 9);
        const TCollisionPolygon* p = big->GetPolygon(0);
        EXPECT_EQ(p->count, 9);
        EXPECT_VEC3_NEAR(p->normal, 0, 1, 0, 1e-5f);
    }
    EXPECT_EQ(TCollisionMesh::LiveMeshes(), 0);
    EXPECT_EQ(TCollisionMesh::LargestCorners(), 0);
}

TEST(CollisionMesh, PolygonsMadeAtLoadMatchTheLeafRecords)
{
    // Leaves of 3, 5 and 4 corners, so that a record placed by the wrong corner count shows.
    MeshSpec m;
    m.vertices = {{0, 0, 0}, {0, 0, 4}, {4, 0, 0}, {10, 0, 0}, {10, 3, 0}, {12, 5, 0}, {14, 3, 0}, {14, 0, 0},
                  {0, 8, 0}, {0, 8, 4}, {0, 12, 4}, {0, 12, 0}};
    m.leaves = {{11, {0, 1, 2}}, {22, {3, 4, 5, 6, 7}}, {33, {8, 9, 10, 11}}};
    m.inner = {{0, 1}, {3, 2}};
    m.root = 4;
    std::unique_ptr<TCollisionMesh> mesh(MakeMesh(m));
    for (int32_t k = 0; k < 3; ++k)
    {
        const TCollisionNode* leaf = &mesh->m_pNodes[k];
        const TCollisionPolygon* ready = mesh->LeafPolygon(leaf);
        ASSERT_EQ(ready->count, int32_t(m.leaves[size_t(k)].corners.size())) << k;
        const std::string built(reinterpret_cast<const char*>(mesh->GetPolygon(leaf->leafStart)),
                                TCollisionPolygon::Bytes(ready->count));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ready), built.size()), built) << k;
        EXPECT_EQ(ready->Attribute(), uint32_t(11 * (k + 1))) << k;
        // The copy for the tests that write into it is the same record, in the scratch.
        const TCollisionPolygon* copy = mesh->CopyPolygon(leaf);
        EXPECT_NE(copy, ready);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy), built.size()), built) << k;
    }
}

TEST(CollisionMesh, BadMeshAssetsAreRefused)
{
    struct Case
    {
        const char* what;
        MeshSpec spec;
        size_t cut;  // bytes kept (0: all)
    };
    MeshSpec tree = SplitSquareLike();
    std::vector<Case> cases;
    auto add = [&](const char* what, MeshSpec s, size_t cut = 0) { cases.push_back({what, s, cut}); };
    add("cut short", tree, 40);
    add("root cut off", tree, tree.Asset().b.size() - 2);
    MeshSpec m = tree;
    m.root = 3;
    add("root out of range", m);
    m = tree;
    m.inner[0].second = 7;
    add("child out of range", m);
    m = tree;
    m.inner = {{0, 3}, {1, 2}};
    m.root = 2;
    add("cycle", m);
    // Each inner node names the one below it twice: a walk would visit the leaves 2^40 times.
    m = tree;
    m.inner = {{0, 1}};
    for (int32_t k = 0; k < 40; ++k)
        m.inner.push_back({2 + k, 2 + k});
    m.root = int32_t(1 + m.inner.size());
    add("shared chain", m);
    m = tree;
    m.leaves[0].corners = {0, 1};
    add("two corners", m);
    m = tree;
    m.cornerTotal = 5;
    add("corner total short", m);
    m = tree;
    m.cornerTotal = 7;
    add("corner total long", m);
    m = tree;
    m.leaves[1].corners[2] = 4;
    add("vertex out of range", m);
    for (const Case& c : cases)
    {
        Bytes b = c.spec.Asset();
        if (c.cut)
            b.b.resize(c.cut);
        try
        {
            TCollisionMesh mesh(b.Buffer(), "levels\\bad.col", nullptr);
            ADD_FAILURE() << c.what << ": accepted";
        }
        catch (const ErrorException& e)
        {
            EXPECT_NE(std::string(e.what()).find("levels\\bad.col"), std::string::npos) << c.what;
        }
    }
    EXPECT_EQ(TCollisionMesh::LiveMeshes(), 0);
    // A tree whose two inner nodes share a child has no cycle and loads.
    m = tree;
    m.inner = {{0, 1}, {2, 1}};
    m.root = 3;
    TCollisionMesh shared(m.Asset().Buffer(), "shared", nullptr);
    EXPECT_EQ(shared.m_pRoot, shared.m_pNodes + 3);
}
