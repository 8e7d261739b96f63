/*
 * Checks how a collision shape is built from a byte block, from wheel sizes or from another shape,
 * and how damaged blocks are refused. Shapes share the buffers in g_ShapeScratch, which grow with
 * the shapes' needs and are freed with the last live shape, so exact capacity checks depend on no
 * other shape being alive. The contact tests work on a global list and its pool, so they clear the
 * list before they count.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "library/foundation/dbg.h"
#include "tests/collision/CollisionTestUtil.h"

using namespace coltest;

// The block is 40 bytes: 24 for the box and four zero counts. A part with count zero leaves its
// pointer null, while the position scratch still gets its minimum of 16.
TEST(CollisionShape, EmptyBlockHasOnlyABoxAndSixteenPositions)
{
    ShapeSpec spec;
    spec.box = AABox{{1, 2, 3}, {4, 5, 6}};
    std::unique_ptr<TCollisionShape> shape(MakeShape(spec));
    EXPECT_EQ(shape->m_pVertices, nullptr);
    EXPECT_EQ(shape->m_pSpheres, nullptr);
    EXPECT_EQ(shape->m_pFaces, nullptr);
    EXPECT_EQ(shape->m_pEdges, nullptr);
    EXPECT_EQ(shape->m_pEdgeNormals, nullptr);
    EXPECT_EQ(shape->m_pProbes, nullptr);
    EXPECT_EQ(g_ShapeScratch.positionCapacity, 16);
    EXPECT_VEC3_NEAR(shape->m_baseBox.half, 4, 5, 6, 0);
}

TEST(CollisionShape, BoxBlockParsesEveryPart)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 2, 3})));
    EXPECT_EQ(box->m_vertexCount, 8);
    EXPECT_EQ(box->m_hullVertexCount, 8);
    EXPECT_EQ(box->m_faceCount, 6);
    EXPECT_EQ(box->m_edgeCount, 12);
    // A face takes 8 words here: 3 for the normal, 1 for the corner count and 4 indices.
    EXPECT_EQ(box->FaceWordCount(), 6 * 8);
    // BoxSpec writes the -x face first, so the face after offset 0 is +x.
    EXPECT_VEC3_NEAR(box->FaceNormal(box->NextFace(0)), 1, 0, 0, 0);
    EXPECT_GE(g_ShapeScratch.positionCapacity, 16);
    // Two entries for each of the 12 edges.
    EXPECT_GE(g_ShapeScratch.edgeCapacity, 24);
}

// Probe ends go behind the hull vertices in the same array, so the first probe gets indices 8 and
// 9 and the second 10 and 11. The hull count stays at 8, which keeps the two groups apart.
TEST(CollisionShape, AddProbeAppendsTwoVerticesAndGrowsOnlyTheLocalBox)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    box->AddProbe({0, 0, 0}, {0, -3, 0});
    EXPECT_EQ(box->m_pProbes[0].a, 8);
    EXPECT_EQ(box->m_pProbes[0].b, 9);
    EXPECT_EQ(box->m_vertexCount, 10);
    EXPECT_EQ(box->m_hullVertexCount, 8);
    box->AddProbe({1, 0, 0}, {1, -1, 0});
    EXPECT_EQ(box->m_pProbes[1].a, 10);
    EXPECT_EQ(box->m_pProbes[1].b, 11);
    EXPECT_EQ(box->m_probeCount, 2);
    // The lower side of the box: y now runs from -3 to 1, so the centre is -1 and the half extent
    // 2.
    EXPECT_NEAR(box->m_localBox.centre.y - box->m_localBox.half.y, -3.0f, 1e-6f);
    EXPECT_NEAR(box->m_baseBox.half.y, 1.0f, 0.0f);
    // Two positions per vertex, with 8 hull and 4 probe vertices.
    EXPECT_GE(g_ShapeScratch.positionCapacity, 2 * 12);
}

TEST(CollisionShape, WheelRing)
{
    TCollisionShape wheel(0.4f, 0.3f);
    ASSERT_EQ(wheel.m_sphereCount, 8);
    EXPECT_VEC3_NEAR(wheel.m_localBox.half, 0.3f, 0.8f, 0.8f, 1e-6f);
    for (int32_t i = 0; i < 8; ++i)
    {
        const Vec3& c = wheel.m_pSpheres[i].centre;
        // The sphere radius is half of 0.3, and the ring radius below is 0.4 - 0.15 = 0.25, so the
        // spheres touch the wheel's outer radius from inside.
        EXPECT_FLOAT_EQ(wheel.m_pSpheres[i].radius, 0.15f);
        EXPECT_EQ(c.x, 0.0f);
        EXPECT_NEAR(std::sqrt(c.y * c.y + c.z * c.z), 0.25f, 1e-6f);
        // Sphere i sits at i * 45 degrees from +y towards +z. The remainder brings the angle into
        // the range of atan2: for i = 6, 270 degrees becomes -90.
        EXPECT_NEAR(std::atan2(c.z, c.y), std::remainder(i * MATH_PI / 4, 2 * MATH_PI), 1e-5f);
    }
    EXPECT_EQ(wheel.m_vertexCount, 0);
    EXPECT_GE(g_ShapeScratch.positionCapacity, 16);
}

TEST(CollisionShape, CopyKeepsProbesAndTakesTheCurrentBoxAsBase)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    box->AddProbe({0, 0, 0}, {0, -5, 0});
    TCollisionShape copy(*box);
    EXPECT_TRUE(copy.m_name.Equals(""));
    EXPECT_EQ(copy.m_probeCount, 1);
    EXPECT_EQ(copy.m_vertexCount, 10);
    EXPECT_EQ(copy.m_hullVertexCount, 8);
    EXPECT_VEC3_NEAR(copy.m_pVertices[9], 0, -5, 0, 0);
    EXPECT_NE(copy.m_pVertices, box->m_pVertices);
    // The probe stretched the source's local box to y -5..1, half extent 3. The copy starts from
    // that as its base box, while the source's own base box had 1.
    EXPECT_VEC3_NEAR(copy.m_baseBox.half, box->m_localBox.half.x, box->m_localBox.half.y, box->m_localBox.half.z, 0);
    EXPECT_EQ(copy.FaceWordCount(), box->FaceWordCount());
}

TEST(CollisionShape, LastShapeFreesTheScratchAndTheNextAllocatesAtItsOwnSize)
{
    // A shape still alive here would keep the scratch allocated and spoil the zero checks below.
    ASSERT_EQ(g_ShapeScratch.liveShapes, 0);
    {
        ShapeSpec big = BoxSpec({1, 1, 1});
        for (int32_t i = 0; i < 20; ++i)
            big.spheres.push_back({{0, 0, 0}, 1});
        std::unique_ptr<TCollisionShape> shape(MakeShape(big));
        // Two positions for each sphere and vertex: 2 * 28 = 56.
        EXPECT_EQ(g_ShapeScratch.positionCapacity, 2 * (20 + 8));
    }
    EXPECT_EQ(g_ShapeScratch.liveShapes, 0);
    EXPECT_EQ(g_ShapeScratch.positions, nullptr);
    EXPECT_EQ(g_ShapeScratch.positionCapacity, 0);
    EXPECT_EQ(g_ShapeScratch.edgeCapacity, 0);
    std::unique_ptr<TCollisionShape> small(MakeShape(BoxSpec({1, 1, 1})));
    // Back at the minimum of 16, not the earlier 56, so the old buffer was not kept.
    EXPECT_EQ(g_ShapeScratch.positionCapacity, 16);
    EXPECT_EQ(g_ShapeScratch.edgeCapacity, 24);
}

// Blocks are taken when the free nodes run out and are kept after a clear. The counts are relative
// to what the pool holds at the start, because earlier tests may have grown it.
TEST(CollisionPool, TwentySixthContactTakesASecondBlockAndClearingFreesNone)
{
    col_ClearContacts();
    EXPECT_EQ(g_ContactPool.NodesPerBlock(), 25);
    EXPECT_EQ(g_ContactPool.m_blockSize, 16 + 25 * int32_t(sizeof(TCollisionHit)));
    EXPECT_EQ(g_PendingPool.NodesPerBlock(), 21);
    EXPECT_EQ(g_TrianglePool.NodesPerBlock(), 72);
    // Use up what is free, so that the next node comes from a new block.
    const int32_t free = g_ContactPool.FreeCount();
    const int32_t blocks = g_ContactPool.BlockCount();
    for (int32_t i = 0; i < free; ++i)
        col_PushContact(col_NoHit());
    EXPECT_EQ(g_ContactPool.BlockCount(), blocks);
    for (int32_t i = 0; i < 25; ++i)
        col_PushContact(col_NoHit());
    // These 25 contacts fill the new block exactly, so the next push needs another one.
    EXPECT_EQ(g_ContactPool.BlockCount(), blocks + 1);
    col_PushContact(col_NoHit());
    EXPECT_EQ(g_ContactPool.BlockCount(), blocks + 2);
    col_ClearContacts();
    EXPECT_EQ(col_GetContacts(), nullptr);
    EXPECT_EQ(g_ContactPool.BlockCount(), blocks + 2);
    // The clear returns the nodes of both new blocks, 2 * 25, on top of those free at the start.
    EXPECT_EQ(g_ContactPool.FreeCount(), free + 50);
}

TEST(CollisionPool, ContactListIsNewestFirst)
{
    col_ClearContacts();
    for (int32_t i = 0; i < 3; ++i)
    {
        TCollisionHit h = col_NoHit();
        h.m_feature = uint32_t(i);
        col_PushContact(h);
    }
    const auto list = ContactList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].m_feature, 2u);
    EXPECT_EQ(list[2].m_feature, 0u);
    col_ClearContacts();
}

// Damaged blocks from the asset tree are refused with the asset's name, never read past their end.
TEST(CollisionShape, BadBlocksAreRefused)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    const Bytes good = BoxSpec({1, 1, 1}).Block();
    auto truncated = [&](size_t n) {
        Bytes b = good;
        b.b.resize(n);
        return b;
    };
    // Overwrites one 32-bit word in a fresh copy, so each case has a single defect.
    auto patched = [&](size_t at, int32_t v) {
        Bytes b = good;
        std::memcpy(&b.b[at], &v, 4);
        return b;
    };
    // Offsets in the box block: S at 24, V at 28, vertices from 32, F at 128, the first face from 132
    // (its count at 144, indices from 148), E at 132 + 6 * 32 = 324, edges from 328.
    std::vector<Case> cases = {
        {"shorter than its box", truncated(20)},
        {"sphere count past the end", patched(24, 1000)},
        {"negative vertex count", patched(28, -1)},
        {"huge vertex count", patched(28, 0x7FFFFFFF)},
        {"face of 2 corners", patched(144, 2)},
        {"face of 9 corners", patched(144, 9)},
        {"face index out of range", patched(148, 8)},
        {"negative face index", patched(148, -1)},
        {"edge index out of range", patched(328, 8)},
        {"edge normals cut off", truncated(good.b.size() - 4)},
    };
    // The huge vertex count also tests the size arithmetic: 0x7FFFFFFF vertices of 12 bytes do not
    // fit in 32 bits.
    for (const Case& c : cases)
    {
        try
        {
            TCollisionShape shape(c.bytes.b.data(), int32_t(c.bytes.b.size()), "cars\\bad.dcol");
            ADD_FAILURE() << c.what << ": accepted";
        }
        catch (const ErrorException& e)
        {
            EXPECT_NE(std::string(e.what()).find("cars\\bad.dcol"), std::string::npos) << c.what;
        }
    }
    // No destructor runs for an object whose constructor threw, so the constructor itself must
    // leave the live count right.
    EXPECT_EQ(g_ShapeScratch.liveShapes, 0);
    // The untouched block still loads.
    TCollisionShape ok(good.b.data(), int32_t(good.b.size()), "ok");
    EXPECT_EQ(ok.m_edgeCount, 12);
}

TEST(CollisionShape, BodyBlockHeaderIsChecked)
{
    const Bytes shape = BoxSpec({1, 1, 1}).Block();
    // The header is 32 bytes: mass, a vector, a word and the centre of mass. Keeping 31 cuts it
    // one byte short; a keep of 0 means the whole block.
    auto body = [&](float mass, size_t keep) {
        Bytes b;
        b.F(mass);
        b.V({2, 2, 2});
        b.I(0);
        b.V({0, 0.5f, 0});
        b.b.insert(b.b.end(), shape.b.begin(), shape.b.end());
        b.b.resize(keep == 0 ? b.b.size() : keep);
        return b;
    };
    // NaN fails every ordered comparison, so a plain test for mass <= 0 would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float mass;
        size_t keep;
    } bad[] = {{1.0f, 31}, {0.0f, 0}, {-3.0f, 0}, {nan, 0}, {inf, 0}};
    for (const auto& c : bad)
    {
        const Bytes b = body(c.mass, c.keep);
        EXPECT_THROW(TCollisionShape::FromBodyBlock(b.b.data(), int32_t(b.b.size()), "body", nullptr), ErrorException)
            << c.mass << " " << c.keep;
    }
    const Bytes b = body(1200.0f, 0);
    TBodyBlockHeader header;
    std::unique_ptr<TCollisionShape> s(TCollisionShape::FromBodyBlock(b.b.data(), int32_t(b.b.size()), "body", &header));
    EXPECT_EQ(header.mass, 1200.0f);
    EXPECT_VEC3_NEAR(header.centreOfMass, 0, 0.5f, 0, 0);
    EXPECT_EQ(s->m_faceCount, 6);
}
