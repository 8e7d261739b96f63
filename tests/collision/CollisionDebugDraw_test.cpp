/*
 * Draws collision shapes and meshes through a renderer that records polygons, then judges the
 * result by state flags, vertex counts and textures. The fixture installs its renderer in
 * g_pRender. A test sets its world matrix if it needs one, takes a snapshot, draws, flushes and
 * checks that the render state is as before.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/collision/CollisionTestUtil.h"
#include "tests/common/RecordingRender.h"

using namespace coltest;

namespace
{
// Hands out the address of one fixed record, so a test can tell by pointer that a polygon uses the
// loaded texture.
class CountingRender : public RecordingRender
{
public:
    int loads = 0;
    std::string lastName;
    TTextureRecord flares{7, 1, 0};
    TTextureRecord* LoadTexture(const char* name) override
    {
        ++loads;
        lastName = name;
        return &flares;
    }
};

// The renderer as the game leaves it between draws: camera at the origin looking down -z.
class DebugDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        render.Initialize(640, 480, 32);
        render.SetState(RSTATE_DEPTHTEST | RSTATE_FOG);
        render.SetVertexFormat(VFMT_COUNTED);
        render.SetSortMode(2);
        g_pRender = &render;
    }
    // The renderer dies with the fixture, so the global must not outlive it.
    void TearDown() override { g_pRender = nullptr; }

    // Call it after the test's own setup and before DebugDraw, because ExpectUnchanged compares
    // against these copies.
    void Snapshot()
    {
        pair = render.GetRequestedPair();
        block = render.GetCurrentBlock();
        format = render.GetVertexFormat();
        sort = render.GetSortMode();
    }
    void ExpectUnchanged()
    {
        EXPECT_EQ(render.GetRequestedPair().flags, pair.flags);
        EXPECT_EQ(render.GetRequestedPair().texture, pair.texture);
        // A bytewise comparison: the block must come back exactly, not merely within rounding.
        EXPECT_EQ(std::memcmp(&render.GetCurrentBlock(), &block, sizeof block), 0);
        EXPECT_EQ(render.GetVertexFormat(), format);
        EXPECT_EQ(render.GetSortMode(), sort);
        EXPECT_EQ(render.GetStateStackDepth(), 0);
        EXPECT_EQ(render.GetMatrixStackDepth(), 0);
    }
    // Compares the whole flag word, so a polygon with one extra flag is not counted.
    int Drawn(uint32_t flags) const
    {
        int n = 0;
        for (const auto& p : render.polygons)
            n += p.state.flags == flags;
        return n;
    }

    CountingRender render;
    TRenderStatePair pair{};
    TRenderMatrixBlock block{};
    uint32_t format = 0;
    int32_t sort = 0;
};
}  // namespace

TEST_F(DebugDrawTest, SpheresDrawThreeDiamondsEachAndTheStateIsRestored)
{
    TCollisionShape wheel(0.4f, 0.3f);
    render.SetWorldMatrix(Translation(0, 0, -5));
    Snapshot();
    wheel.DebugDraw();
    render.Flush();
    // The wheel has 8 spheres, so 24 polygons.
    EXPECT_EQ(Drawn(389), 8 * 3);
    EXPECT_EQ(Drawn(385), 0);
    for (const auto& p : render.polygons)
        EXPECT_EQ(p.vertices.size(), 4u);
    ExpectUnchanged();
}

TEST_F(DebugDrawTest, ShapeFacesDrawWithTheFaceState)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    render.SetWorldMatrix(Translation(0, 0, -6));
    Snapshot();
    box->DebugDraw();
    render.Flush();
    EXPECT_GE(Drawn(385), 1);
    EXPECT_EQ(Drawn(389), 0);
    ExpectUnchanged();
}

TEST_F(DebugDrawTest, MeshDrawsTheTrianglesInViewWithItsTexture)
{
    std::unique_ptr<TCollisionMesh> floor(MakeMesh(FloorSpec(10, -2)));
    Snapshot();
    floor->DebugDraw(0xFF00FF00u);
    render.Flush();
    EXPECT_GE(Drawn(401), 1);
    EXPECT_EQ(render.loads, 1);
    EXPECT_EQ(render.lastName, "FlaresFX");
    for (const auto& p : render.polygons)
        EXPECT_EQ(p.state.texture, &render.flares);
    ExpectUnchanged();
    floor->DebugDraw(0xFF00FF00u);
    EXPECT_EQ(render.loads, 1);  // taken once, at the first draw
    // The mesh must go while the renderer is still installed, so that the release is counted.
    floor.reset();
    EXPECT_EQ(render.releasedTextures, 1);
}

TEST_F(DebugDrawTest, MeshBehindTheCameraDrawsNothing)
{
    MeshSpec behind = FloorSpec(5, -2);
    // Moves the floor to z 395 to 405, wholly behind a camera that looks down -z.
    for (auto& v : behind.vertices)
        v.z += 400.0f;
    std::unique_ptr<TCollisionMesh> mesh(MakeMesh(behind));
    Snapshot();
    mesh->DebugDraw(0xFFFFFFFFu);
    render.Flush();
    EXPECT_TRUE(render.polygons.empty());
    // With nothing to draw, the texture is not even requested.
    EXPECT_EQ(render.loads, 0);
    ExpectUnchanged();
}
