// Breakables: pieces from the geometry's node walk, the box tree, the stepped ray test, the sphere
// test, drawing, and the descriptors and geometry files that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/props/BreakableTestUtil.h"

using namespace brktest;

namespace
{
// Compares the two boxes axis by axis on their ends, since each is kept as a centre and half
// extents: the ends are centre minus half and centre plus half. Touching faces count as inside,
// and the 1e-4 of slack absorbs rounding when a parent's centre and half are worked out from its
// children.
bool Contains(const AABox& outer, const AABox& inner)
{
    for (int a = 0; a < 3; ++a)
        if (inner.centre.Get(a) - inner.half.Get(a) < outer.centre.Get(a) - outer.half.Get(a) - 1e-4f ||
            inner.centre.Get(a) + inner.half.Get(a) > outer.centre.Get(a) + outer.half.Get(a) + 1e-4f)
            return false;
    return true;
}
}  // namespace

TEST_F(BreakableTest, PiecesComeFromTheMeshesUnderTheirMaterialsTextureInLevelSpace)
{
    // group 0 -> transform 1 (parent: along x by 10) -> transform 2 (child: a quarter turn about y)
    // -> texture 3 -> mesh 4. The child's matrix applies first: (1, 0, 0) turns to (0, 0, -1), then
    // moves to (10, 0, -1).
    THieWriteDesc d = OneMeshGeometry("fence");
    Mat34 turn;
    turn.SetIdentity();
    turn.RotateY(1.5707963f);
    d.matrices = {Matrix(Translation(10, 0, 0)), Matrix(turn)};
    d.nodes = {Node(HNODE_GROUP, 0, 1), Node(HNODE_TRANSFORM, 0, 2), Node(HNODE_TRANSFORM, 1, 3),
               Node(HNODE_TEXTURE, 0, 4), Node(HNODE_MESH, 0)};
    // The first corner has a colour and texture coordinates of its own, so the checks on piece 0
    // can follow it from the mesh file into the piece.
    const std::vector<THieMeshVertex> triangle = {Vertex(1, 0, 0, 0x112233, 0.5f, 0.75f), Vertex(0, 1, 0), Vertex(0, 0, 1)};
    // The matching material comes second, so typeIndex 1 can only result from comparing texture
    // names; taking materials in order would give 0. The mesh holds a triangle and a pane, hence
    // two pieces with 3 and 4 vertices.
    WriteBreakable(d, {{triangle, Pane(0.0f)}}, {Material{"other"}, Material{"fence"}});
    TBreakable b("brk.txt");

    ASSERT_EQ(b.GetPieceCount(), 2);
    const TBreakablePiece& p = b.GetPiece(0);
    EXPECT_EQ(p.vertexCount, 3);
    EXPECT_EQ(p.state.typeIndex, 1) << "the material whose texture is the mesh's";
    EXPECT_EQ(p.state.state, 0x301u);
    EXPECT_NEAR(p.vertices[0].x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.vertices[0].y, 0.0f, 1e-5f);
    EXPECT_NEAR(p.vertices[0].z, -1.0f, 1e-5f);
    // The top byte of the colour is masked off, so this check says nothing about what loading puts
    // there.
    EXPECT_EQ(p.vertices[0].colour & 0x00FFFFFFu, 0x112233u);
    EXPECT_FLOAT_EQ(p.vertices[0].u, 0.5f);
    EXPECT_FLOAT_EQ(p.vertices[0].v, 0.75f);
    EXPECT_EQ(b.GetPiece(1).vertexCount, 4);
    EXPECT_EQ(p.state.vertices, &p.vertices[0].x) << "the dynamics moves the piece's own texture coordinates";

    const TBreakableType* type = b.GetType(1);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->kind, 2);
    EXPECT_FLOAT_EQ(type->crackSpeed, 1.0f);
    EXPECT_FLOAT_EQ(type->breakSpeed, 4.0f);
    EXPECT_FLOAT_EQ(type->debris, 0.5f);
    EXPECT_EQ(type->sound, -1) << "\"NONE\"";
    EXPECT_EQ(type->texture, b.GetMaterial(1).pTexture) << "the shards of its pieces are drawn with it";
    EXPECT_NE(type->texture, nullptr);
    // Two materials give types 0 and 1; index 2 is the first past the end and yields null.
    EXPECT_EQ(b.GetType(2), nullptr);
    // DescriptorText ends every material line with the same tail, 7 1.5 2.5, after five reals.
    // Reading 7 and 2.5 back shows that the reals before them were consumed in the right number.
    EXPECT_EQ(b.GetMaterial(1).value1, 7);
    EXPECT_FLOAT_EQ(b.GetMaterial(1).values2[1], 2.5f);
}

// One geometry file and the number of pieces it should give. The geometry's texture is "fence" in
// each case, so materialTexture decides whether a material matches it; polygonSizes lists the
// corner counts in file order, which matters once a polygon ends the mesh early.
struct PieceCountCase
{
    const char* name;
    std::string materialTexture;
    bool versionHeader;
    std::string firstText;  // with versionHeader: the header's word
    std::vector<int32_t> polygonSizes;
    int32_t expectPieces;
};

class BreakablePieceCountTest : public BreakableTest, public ::testing::WithParamInterface<PieceCountCase>
{
};

TEST_P(BreakablePieceCountTest, CountsThePiecesMade)
{
    const PieceCountCase& c = GetParam();
    THieWriteDesc d = OneMeshGeometry("fence");
    std::vector<std::vector<THieMeshVertex>> polygons;
    for (int32_t n : c.polygonSizes)
    {
        std::vector<THieMeshVertex> polygon;
        for (int32_t i = 0; i < n; ++i)
        {
            // Spaces the n corners evenly on a unit circle in the plane x = 0, so that polygons of
            // any size are flat and convex and differ only in corner count. For n = 4 the corners
            // (y, z) are about (0, 1), (1, 0), (0, -1) and (-1, 0).
            const float a = 6.2831853f * float(i) / float(n);
            polygon.push_back(Vertex(0.0f, std::sin(a), std::cos(a)));
        }
        polygons.push_back(polygon);
    }
    d.version = c.versionHeader ? 2 : 0;
    WriteBreakable(d, {polygons}, {Material{c.materialTexture}});
    // The header word is swapped in the finished text, and geom.hie is written again over the one
    // from WriteBreakable. This has to come before the TBreakable is built, as its constructor
    // reads the files. The 9 is the length of "Version" with its two quotes.
    if (c.versionHeader && c.firstText != "Version")
    {
        std::string text = hie_WriteDescriptor(d);
        text.replace(text.find("\"Version\""), 9, "\"" + c.firstText + "\"");
        AddAsset("geom.hie", text);
    }
    TBreakable b("brk.txt");
    EXPECT_EQ(b.GetPieceCount(), c.expectPieces);
}

// With sizes 4, 5, 4, 3 the first polygon becomes a piece, the five-cornered one stops the mesh,
// and the two valid ones behind it are lost, which leaves 1. A texture name differing only in case
// matches nothing, while the header word may be in any case. A file starting with another word
// gives no pieces but does not fail to load.
INSTANTIATE_TEST_SUITE_P(
    Meshes, BreakablePieceCountTest,
    ::testing::Values(PieceCountCase{"EveryPolygonOfUpToFourCorners", "fence", true, "Version", {3, 4, 4, 3}, 4},
                      PieceCountCase{"FiveCornersEndTheMesh", "fence", true, "Version", {4, 5, 4, 3}, 1},
                      PieceCountCase{"TextureNamesMatchWithCase", "Fence", true, "Version", {4, 4}, 0},
                      PieceCountCase{"VersionInAnyCase", "fence", true, "VERSION", {4}, 1},
                      PieceCountCase{"NoHeaderAtAll", "fence", false, "", {4, 3}, 2},
                      PieceCountCase{"AnotherFirstTextLeavesNoGeometry", "fence", true, "Geometry", {4, 3}, 0}),
    [](const ::testing::TestParamInfo<PieceCountCase>& info) { return std::string(info.param.name); });

TEST_F(BreakableTest, NodesAboveKindFiveAreSkippedWithTheirSubtrees)
{
    // group 0 -> texture 1 -> line-set node 2 (kind 6) -> mesh 3; texture 1's mesh 4 beside it.
    THieWriteDesc d = OneMeshGeometry("fence");
    d.meshCount = 2;
    // A node's third argument is its first child and the fourth its next sibling. Skipping node 2
    // must drop mesh 3 below it yet still follow the link to mesh 4, so only the single pane at x
    // = 5 is left of the three.
    d.nodes = {Node(HNODE_GROUP, 0, 1), Node(HNODE_TEXTURE, 0, 2), Node(HNODE_LINESET, 0, 3, 4), Node(HNODE_MESH, 0),
               Node(HNODE_MESH, 1)};
    WriteBreakable(d, {{Pane(0.0f), Pane(1.0f)}, {Pane(5.0f)}}, {Material{"fence"}});
    TBreakable b("brk.txt");
    ASSERT_EQ(b.GetPieceCount(), 1);
    EXPECT_FLOAT_EQ(b.GetPiece(0).vertices[0].x, 5.0f);
}

TEST_F(BreakableTest, TheBoxTreeHoldsEveryPieceOnceInsideItsParents)
{
    // The remainders scatter the panes but also repeat places. Panes 1 and 16 both get x = 3, y
    // from 1 and z from 4, so the tree must cope with coinciding pieces among separate ones.
    std::vector<std::vector<THieMeshVertex>> panes;
    for (int i = 0; i < 23; ++i)
        panes.push_back(Pane(float(i * i % 17) * 3.0f, 0, float(i % 5), float(i % 3) * 4.0f));
    auto b = Panes(panes);
    ASSERT_EQ(b->GetPieceCount(), 23);
    // The multiset keeps repeats: 23 entries in it rule out extra leaves, and 23 distinct values
    // in the set made from it rule out a piece standing in for another.
    std::multiset<int32_t> leaves;
    // Held in a std::function so that the lambda can call itself by reference. A failed ASSERT
    // returns from the current visit only; the walk goes on with the other branches.
    std::function<void(const TBreakableNode*)> visit = [&](const TBreakableNode* node) {
        // A node with a piece index of 0 or more is a leaf; inner nodes carry a negative one and
        // need both children.
        if (node->piece >= 0)
        {
            leaves.insert(node->piece);
            EXPECT_EQ(node->first, nullptr);
            return;
        }
        ASSERT_NE(node->first, nullptr);
        ASSERT_NE(node->second, nullptr);
        EXPECT_TRUE(Contains(node->box, node->first->box));
        EXPECT_TRUE(Contains(node->box, node->second->box));
        visit(node->first);
        visit(node->second);
    };
    visit(b->GetRoot());
    EXPECT_EQ(leaves.size(), 23u);
    EXPECT_EQ(std::set<int32_t>(leaves.begin(), leaves.end()).size(), 23u) << "each piece in one leaf";
}

TEST_F(BreakableTest, PiecesWhoseCentresCoincideSplitOneLeafASide)
{
    // The panes differ in colour alone, so comparing centres cannot separate them. The split still
    // has to put one on each side; leaving a side empty would never reduce the set to single
    // leaves.
    auto b = Panes({Pane(0.0f), Pane(0.0f, 0x00FF00)});
    const TBreakableNode* root = b->GetRoot();
    ASSERT_EQ(root, b->GetBox(2)) << "with two pieces the root is box 2";
    ASSERT_NE(root->first, nullptr);
    ASSERT_NE(root->second, nullptr);
    EXPECT_GE(root->first->piece, 0);
    EXPECT_GE(root->second->piece, 0);
    EXPECT_NE(root->first->piece, root->second->piece);
}

TEST_F(BreakableTest, OnePieceIsItsOwnRoot)
{
    // With a single piece there is nothing to join, so the root is the leaf itself, and code
    // walking the tree must accept a root without children.
    auto b = Panes({Pane(3.0f)});
    EXPECT_EQ(b->GetRoot(), b->GetBox(0));
    EXPECT_EQ(b->GetRoot()->piece, 0);
}

// --- ray and sphere tests ------------------------------------------------------------------------

TEST(BreakableRaySteps, TheNearestIntegerToAFiftiethOfTheLengthAndAHalf)
{
    // A length of 99.9 gives 1.998 + 0.5 = 2.498, so 2 steps; 100 gives exactly 2.5, and 3 is
    // expected, so halves go up rather than to the even number. Each step therefore stays within
    // 50 units, and even the shortest ray has one step.
    const struct
    {
        float length;
        int32_t steps;
    } cases[] = {{0.02f, 1}, {10.0f, 1}, {49.9f, 1}, {50.0f, 2}, {99.9f, 2}, {100.0f, 3}, {120.0f, 3}, {1000.0f, 21}};
    for (const auto& c : cases)
        EXPECT_EQ(TBreakable::RaySteps(c.length), c.steps) << "length " << c.length;
}

// A ray against one pane standing at paneX, which spans y from 0 to 2 and z from -1 to 1.
struct RayCase
{
    const char* name;
    float paneX;
    Vec3 from, to;
    float expectFraction;  // negative: no hit
};

class BreakableRayTest : public BreakableTest, public ::testing::WithParamInterface<RayCase>
{
};

TEST_P(BreakableRayTest, ReportsTheFractionOfTheWholeRay)
{
    const RayCase& c = GetParam();
    auto b = Panes({Pane(c.paneX)});
    const TCollisionHit hit = b->RayTest(c.from, c.to);
    // A miss is reported as fraction 1, the whole ray being free, so callers must look at the kind
    // to tell it from a hit at the very end.
    if (c.expectFraction < 0.0f)
    {
        EXPECT_EQ(hit.m_kind, COL_HIT_NONE);
        EXPECT_FLOAT_EQ(hit.m_fraction, 1.0f);
        return;
    }
    ASSERT_EQ(hit.m_kind, COL_HIT_IMPACT);
    // The ray is tested in steps, but the fraction must refer to its full length. A hit halfway
    // through the second of three steps is (1 + 0.5) / 3 = 0.5 of the ray.
    EXPECT_NEAR(hit.m_fraction, c.expectFraction, 1e-5f);
    EXPECT_NEAR(hit.m_point.x, c.paneX, 1e-3f);
    EXPECT_EQ(hit.m_feature, 0u) << "the struck piece";
    // The pane's own normal points along -x by its winding. In the case FromTheOtherSide the ray
    // also runs along -x, so the reported normal has to be turned round to +x for this product to
    // be negative.
    EXPECT_LT(DotProduct(hit.m_normal, c.to - c.from), 0.0f) << "the normal faces the ray's start";
    EXPECT_NEAR(hit.m_normal.Length(), 1.0f, 1e-5f);
}

// The two cases on a step's end put the pane on the border between neighbouring steps, where a hit
// could slip through if both left the border out. PassingBeside runs at z = 3, outside the pane,
// and StoppingShort ends one unit before it.
INSTANTIATE_TEST_SUITE_P(
    Rays, BreakableRayTest,
    ::testing::Values(
        // 120 units in three steps of 40: the pane halfway through the second step is at 0.5.
        RayCase{"HalfwayThroughTheSecondStep", 60.0f, {0, 1, 0}, {120, 1, 0}, 0.5f},
        RayCase{"OnTheFirstStepsEnd", 40.0f, {0, 1, 0}, {120, 1, 0}, 1.0f / 3.0f},
        RayCase{"OnTheSecondStepsEnd", 80.0f, {0, 1, 0}, {120, 1, 0}, 2.0f / 3.0f},
        RayCase{"InTheLastStep", 110.0f, {0, 1, 0}, {120, 1, 0}, 110.0f / 120.0f},
        RayCase{"FromTheOtherSide", 30.0f, {120, 1, 0}, {0, 1, 0}, 0.75f},
        RayCase{"Slanted", 50.0f, {0, 0.2f, -0.5f}, {100, 1.8f, 0.5f}, 0.5f},
        RayCase{"Short", 0.2f, {0, 1, 0}, {0.5f, 1, 0}, 0.4f},
        RayCase{"PassingBeside", 60.0f, {0, 1, 3}, {120, 1, 3}, -1.0f},
        RayCase{"StoppingShort", 60.0f, {0, 1, 0}, {59, 1, 0}, -1.0f},
        // Shorter than 0.01: no test at all, even through a pane.
        RayCase{"TooShortToTest", 0.0f, {-0.004f, 1, 0}, {0.004f, 1, 0}, -1.0f}),
    [](const ::testing::TestParamInfo<RayCase>& info) { return std::string(info.param.name); });

TEST_F(BreakableTest, TheRayStopsAtTheFirstStepWithAHit)
{
    // Panes at 20, 60 and 100 on a ray of 120: the first step (0 to 40) finds the first pane, and
    // the others are never tested.
    auto b = Panes({Pane(100.0f), Pane(20.0f), Pane(60.0f)});
    // The pane at 20 is second in the list, so feature 1 shows that the nearest pane was found
    // rather than the first one stored.
    const TCollisionHit hit = b->RayTest(Vec3{0, 1, 0}, Vec3{120, 1, 0});
    ASSERT_EQ(hit.m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(hit.m_fraction, 20.0f / 120.0f, 1e-5f);
    EXPECT_EQ(hit.m_feature, 1u);
    EXPECT_EQ(b->GetPolygonTests(), 1);

    // This ray is 0.006 long. The counter still shows the 1 left by the ray before, so such a ray
    // returns without changing it.
    const TCollisionHit none = b->RayTest(Vec3{-0.003f, 1, 0}, Vec3{0.003f, 1, 0});
    EXPECT_EQ(none.m_kind, COL_HIT_NONE);
    EXPECT_EQ(b->GetPolygonTests(), 1) << "a ray shorter than 0.01 tests nothing";
}

TEST_F(BreakableTest, PiecesThatNoLongerStandAreNotHit)
{
    auto b = Panes({Pane(20.0f), Pane(60.0f)});
    // Only the standing bit is cleared and nothing is rebuilt, so both tests must look at the bit
    // each time they reach a piece. The ray then passes the pane at 20 and hits the one at 60, at
    // 60 / 120 = 0.5.
    b->GetPieceState(0)->state &= ~BREAKABLE_STANDING;
    const TCollisionHit ray = b->RayTest(Vec3{0, 1, 0}, Vec3{120, 1, 0});
    ASSERT_EQ(ray.m_kind, COL_HIT_IMPACT);
    EXPECT_EQ(ray.m_feature, 1u);
    EXPECT_NEAR(ray.m_fraction, 0.5f, 1e-5f);
    const TCollisionHit sphere = b->SphereTest(Vec3{0, 1, 0}, Vec3{120, 1, 0}, 0.5f);
    ASSERT_EQ(sphere.m_kind, COL_HIT_IMPACT);
    EXPECT_EQ(sphere.m_feature, 1u);
}

TEST_F(BreakableTest, ASphereHitsThePieceItsPathCrosses)
{
    auto b = Panes({Pane(60.0f), Pane(20.0f)});
    // Contact comes when the centre is one radius short of the pane: 20 - 0.5 = 19.5 of 100 units.
    // The nearer pane is stored second, hence feature 1.
    const TCollisionHit hit = b->SphereTest(Vec3{0, 1, 0}, Vec3{100, 1, 0}, 0.5f);
    ASSERT_EQ(hit.m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(hit.m_fraction, 19.5f / 100.0f, 1e-4f) << "the sphere's front touches the nearer pane";
    EXPECT_EQ(hit.m_feature, 1u);
}

TEST_F(BreakableTest, ASphereSlidingAlongAPieceWithinItsRadiusTouchesIt)
{
    // The sphere's centre runs parallel to the pane 0.3 from it: its path's box misses the pane's
    // flat box, but the sphere does not.
    auto b = Panes({Pane(10.0f)});
    // The path's box has no width at x = 10.3 and the pane's none at x = 10, so they only meet
    // once the search is widened by the radius: 10.3 - 0.5 = 9.8 lies beyond the pane.
    const TCollisionHit hit = b->SphereTest(Vec3{10.3f, 1, -3}, Vec3{10.3f, 1, 3}, 0.5f);
    ASSERT_EQ(hit.m_kind, COL_HIT_IMPACT);
    EXPECT_EQ(hit.m_feature, 0u);
}

TEST_F(BreakableTest, ThePolygonOfAPieceFacesByItsWindingAndNamesThePiece)
{
    auto b = Panes({Pane(0.0f), Pane(7.0f)});
    TCollisionPolygon* p = b->GetPiecePolygon(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, 4);
    // The polygon's attribute carries the index of its piece, which is how a hit can name the
    // piece it struck.
    EXPECT_EQ(p->Attribute(), 1u);
    // Corners (7,0,-1), (7,0,1), (7,2,1), (7,2,-1): counter-clockwise seen from -x.
    EXPECT_NEAR(p->normal.x, -1.0f, 1e-6f);
    EXPECT_NEAR(p->normal.Length(), 1.0f, 1e-6f);
    for (int32_t i = 0; i < 4; ++i)
    {
        // The pane's middle. The vector from it to a corner on an edge has a positive product with
        // that edge's normal only if the normal points away from the middle.
        const Vec3 centre{7, 1, 0};
        EXPECT_GT(DotProduct(p->V(i) - centre, p->E(i)), 0.0f) << "edge normal " << i << " points out";
    }
    // Indices just outside either end give null instead of a polygon.
    EXPECT_EQ(b->GetPiecePolygon(2), nullptr);
    EXPECT_EQ(b->GetPiecePolygon(-1), nullptr);
}

// --- drawing -----------------------------------------------------------------------------------

TEST_F(BreakableTest, DrawsTheStandingPiecesAndSwitchesTexturesAsTheyChange)
{
    // Two meshes: panes under "glass1" (translucent) and under "fence".
    THieWriteDesc d = OneMeshGeometry("glass1");
    d.textures = {"glass1", "fence"};
    d.meshCount = 2;
    // The walk meets glass1 with panes 0 and 1, then its sibling fence with panes 2 and 3, so
    // pieces are numbered in that order although the materials are listed the other way round.
    d.nodes = {Node(HNODE_GROUP, 0, 1), Node(HNODE_TEXTURE, 0, 2, 3), Node(HNODE_MESH, 0), Node(HNODE_TEXTURE, 1, 4),
               Node(HNODE_MESH, 1)};
    WriteBreakable(d, {{Pane(0.0f), Pane(1.0f)}, {Pane(2.0f), Pane(3.0f)}}, {Material{"fence"}, Material{"glass1"}});
    TBreakable b("brk.txt");
    ASSERT_EQ(b.GetPieceCount(), 4);
    // Takes out the first fence pane, at x = 2. The draw calls left are those at 0, 1 and 3, and
    // the texture change now falls on piece 3.
    b.GetPieceState(2)->state &= ~BREAKABLE_STANDING;

    // The global renderer is set just for drawing; the fixture's TearDown clears it before the
    // base class takes the scene down.
    g_pRender = m_pPolygons;
    // Mode 3 is neither of the modes Draw uses here, 0 and 1, so a mode that was not put back
    // would show.
    m_pPolygons->SetSortMode(3);
    const uint32_t format = m_pPolygons->GetVertexFormat();
    const int32_t depth = m_pPolygons->GetStateStackDepth();
    b.Draw();
    EXPECT_EQ(m_pPolygons->GetSortMode(), 3) << "the sort mode is put back";
    EXPECT_EQ(m_pPolygons->GetVertexFormat(), format);
    EXPECT_EQ(m_pPolygons->GetStateStackDepth(), depth);

    const auto& calls = m_pPolygons->calls;
    ASSERT_EQ(calls.size(), 3u) << "the piece that no longer stands is not drawn";
    const float xs[3] = {0.0f, 1.0f, 3.0f};
    for (size_t i = 0; i < calls.size(); ++i)
    {
        EXPECT_EQ(calls[i].vertexCount, 4);
        EXPECT_FLOAT_EQ(calls[i].vertices[0].x, xs[i]);
        EXPECT_EQ(calls[i].format, 0x49u);
        // The orthographic flag is left out of the comparison; the other render flags must be
        // clear while the polygons are drawn.
        EXPECT_EQ(calls[i].renderFlags & ~uint32_t(RFLAG_ORTHOGRAPHIC), 0u);
    }
    // The glass pieces: translucent state and sort mode 1; the fence: opaque, sort mode 0.
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_STREQ(m_pPolygons->TextureName(calls[i].texture), "glass1");
        // Of the two bits in the mask, the translucent pieces must have 0x10 set and 0x100 clear;
        // the opaque fence below is the reverse.
        EXPECT_EQ(calls[i].state & 0x110u, 0x10u);
        EXPECT_EQ(calls[i].sortMode, 1);
    }
    EXPECT_STREQ(m_pPolygons->TextureName(calls[2].texture), "fence");
    EXPECT_EQ(calls[2].state & 0x110u, 0x100u);
    EXPECT_EQ(calls[2].sortMode, 0);
}

TEST_F(BreakableTest, GivesItsTexturesBackWhenDestroyed)
{
    {
        // The inner block destroys the breakable before the released list is read, while the
        // renderer it gives the texture back to still exists.
        auto b = Panes({Pane(0.0f)});
        EXPECT_EQ(m_pPolygons->loads, std::vector<std::string>{"fence"});
    }
    EXPECT_EQ(m_pPolygons->released, std::vector<std::string>{"fence"});
}

// --- refusals ----------------------------------------------------------------------------------

struct RefusalCase
{
    const char* name;
    // Edits the written files (descriptor text, geometry text).
    std::function<void(std::string& descriptor, std::string& geometry)> spoil;
    const char* expect;
    const char* file;  // the file the error names
};

class BreakableRefusalTest : public BreakableTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(BreakableRefusalTest, IsAFatalErrorNamingTheFile)
{
    const RefusalCase& c = GetParam();
    THieWriteDesc d = OneMeshGeometry("fence");
    d.matrices = {Matrix(Translation(1, 2, 3))};
    // A chain of one node of each kind used, with a transform and its matrix added so that the
    // cases have a matrix index and a matrix row to spoil.
    d.nodes = {Node(HNODE_GROUP, 0, 1), Node(HNODE_TRANSFORM, 0, 2), Node(HNODE_TEXTURE, 0, 3), Node(HNODE_MESH, 0)};
    WriteBreakable(d, {{Pane(0.0f)}}, {Material{"fence"}});
    std::string descriptor = DescriptorText("geom.hie", 0, {Material{"fence"}});
    std::string geometry = hie_WriteDescriptor(d);
    // Loads the untouched files first, so that a later error can only come from the spoiling.
    ASSERT_EQ(LoadError(), "") << "the unspoilt files load";
    c.spoil(descriptor, geometry);
    // Both files are written again under the same names, even when a case changed only one, and
    // the next LoadError reads them.
    AddAsset("brk.txt", descriptor);
    AddAsset("geom.hie", geometry);
    const std::string text = LoadError();
    EXPECT_NE(text.find(c.expect), std::string::npos) << text;
    EXPECT_NE(text.find(c.file), std::string::npos) << text;
    // Both lists also cover the first load, which must have balanced itself. When a constructor
    // throws, the object's own destructor does not run, so the textures loaded so far have to be
    // given back by other means.
    EXPECT_EQ(m_pPolygons->released.size(), m_pPolygons->loads.size()) << "textures loaded before the refusal go back";
}

namespace
{
void Replace(std::string& text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is changed. If the text is not found, the ASSERT records a failure
    // and leaves this function alone, and the calling test goes on with unspoilt text.
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}
// The node section: its count line and everything after it.
void ReplaceNodes(std::string& geometry, const std::string& nodes)
{
    // Cuts at the marker and drops the rest, so the replacement must begin with its own count
    // line, such as 4, followed by that many nodes.
    const size_t at = geometry.find("# nodes");
    ASSERT_NE(at, std::string::npos);
    geometry = geometry.substr(0, at) + nodes;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    BadFiles, BreakableRefusalTest,
    ::testing::Values(
        RefusalCase{"NegativeMaterialCount", [](std::string& d, std::string&) { Replace(d, "\n0\n1\n", "\n0\n-1\n"); },
                    "material count -1", "brk.txt"},
        RefusalCase{"MoreMaterialsThanTheTextHolds",
                    [](std::string& d, std::string&) { Replace(d, "\n0\n1\n", "\n0\n2000000000\n"); },
                    "material count 2000000000", "brk.txt"},
        RefusalCase{"RootNodePastTheEnd", [](std::string& d, std::string&) { Replace(d, "\n0\n1\n", "\n4\n1\n"); },
                    "root node 4 out of range", "brk.txt"},
        RefusalCase{"NegativeRootNode", [](std::string& d, std::string&) { Replace(d, "\n0\n1\n", "\n-1\n1\n"); },
                    "root node -1 out of range", "brk.txt"},
        RefusalCase{"TextureNameTooLong",
                    [](std::string& d, std::string&) { Replace(d, "\"fence\"", "\"" + std::string(300, 'x') + "\""); },
                    "texture name of 300 characters", "brk.txt"},
        RefusalCase{"NodeLinkPastTheEnd",
                    [](std::string&, std::string& g) { ReplaceNodes(g, "4\n0 0 1 NULL\n1 0 2 NULL\n2 0 9 NULL\n3 0 NULL NULL\n"); },
                    "link to node 9 out of range", "geom.hie"},
        RefusalCase{"MeshIndexPastTheEnd",
                    [](std::string&, std::string& g) { ReplaceNodes(g, "4\n0 0 1 NULL\n1 0 2 NULL\n2 0 3 NULL\n3 1 NULL NULL\n"); },
                    "node 3: index 1 out of range", "geom.hie"},
        RefusalCase{"TextureIndexPastTheEnd",
                    [](std::string&, std::string& g) { ReplaceNodes(g, "4\n0 0 1 NULL\n1 0 2 NULL\n2 1 3 NULL\n3 0 NULL NULL\n"); },
                    "node 2: index 1 out of range", "geom.hie"},
        RefusalCase{"MatrixIndexPastTheEnd",
                    [](std::string&, std::string& g) { ReplaceNodes(g, "4\n0 0 1 NULL\n1 3 2 NULL\n2 0 3 NULL\n3 0 NULL NULL\n"); },
                    "node 1: index 3 out of range", "geom.hie"},
        RefusalCase{"NegativeNodeCount", [](std::string&, std::string& g) { ReplaceNodes(g, "-4\n"); },
                    "node count -4", "geom.hie"},
        RefusalCase{"ANodeThatContainsItself",
                    [](std::string&, std::string& g) { ReplaceNodes(g, "4\n0 0 1 NULL\n1 0 2 NULL\n2 0 3 NULL\n3 0 NULL 1\n"); },
                    "is reached twice", "geom.hie"},
        RefusalCase{"ANodeOfTwoParents",
                    [](std::string&, std::string& g) { ReplaceNodes(g, "4\n0 0 1 NULL\n1 0 3 2\n2 0 3 NULL\n3 0 NULL NULL\n"); },
                    "is reached twice", "geom.hie"},
        RefusalCase{"MoreMeshesThanTheFileHolds", [](std::string&, std::string& g) { Replace(g, "\n1 \"geom.mshs\"", "\n99 \"geom.mshs\""); },
                    "99 meshes cannot fit", "geom.hie"},
        RefusalCase{"AMatrixRowWithoutItsSemicolon", [](std::string&, std::string& g) { Replace(g, ";", " "); },
                    // The abort form names the place in the source; the log line before it names the file.
                    "Abort", ""}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });
