/*
 * Drives the debug drawing of special volumes and spline paths against a recording renderer and
 * checks what reaches it. The fixture writes a type table to a temporary folder and starts the
 * asset manager on it; the volume test then builds a box mesh in memory, loads its debug texture,
 * draws it and reads back the recorded polygons. The spline test uses no fixture: it feeds a path
 * from a small in-memory model and counts the arrows queued.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/math/SpecialVolume.h"
#include "library/math/SplineBezier.h"
#include "library/math/TSplineArrows.h"
#include "library/render/DebugArrows.h"
#include "library/render/SplineDraw.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
// A recorder that hands out one texture record and remembers what it was asked for.
class FlareRender : public RecordingRender
{
public:
    // Every name gets the same record, and each call adds a reference, so a load without its
    // release shows up as a non-zero count at the end.
    TTextureRecord* LoadTexture(const char* name) override
    {
        loaded.push_back(name);
        ++flare.refCount;
        return &flare;
    }
    void ReleaseTexture(TTextureRecord* record) override
    {
        EXPECT_EQ(record, &flare);
        RecordingRender::ReleaseTexture(record);
    }

    // Starts with no references, so one load and one release bring it back to 0.
    TTextureRecord flare{7, 0};
    std::vector<std::string> loaded;
};

class SpecialVolumeDraw : public ::testing::Test
{
protected:
    // The folder variables and the type table are in place before the asset manager starts and
    // mounts its standard sources, so what it reads of them is this test's own.
    void SetUp() override
    {
        setenv("BKN_GAME_DIR", folder.Path().c_str(), 1);
        setenv("BKN_USER_DIR", (folder.Path() + "/user").c_str(), 1);
        SpecialVolumeTypeText types[SPECVOL_TYPE_COUNT];
        for (SpecialVolumeTypeText& t : types)
            t = SpecialVolumeTypeText{{0.0f, 0.0f, 0.0f, 0.0f}, {"NONE", "NONE", "NONE"}};
        const std::string table = SpecialVolume_WriteTypeTable(types);
        folder.Write("assets/specvol.txt", std::vector<uint8_t>(table.begin(), table.end()));
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");

        r.Initialize(640, 480, 32);
        r.FlushState();
        r.FlushMatrices();
        r.Clear();
    }
    // Environment variables belong to the whole process, so they are unset here before tests that
    // follow can pick up a folder that is about to go.
    void TearDown() override
    {
        AssetMgr_Destroy();
        unsetenv("BKN_GAME_DIR");
        unsetenv("BKN_USER_DIR");
    }

    rendertest::TempFolder folder;
    FlareRender r;
};
} // namespace

TEST_F(SpecialVolumeDraw, EveryQuadInTheDebugStateAndColour)
{
    // One box in front of the default camera, which looks down -z.
    std::vector<Vec3> vertices;
    std::vector<SpecialVolumeMeshQuad> quads;
    Mat34 at;
    at.SetIdentity();
    at.pos.Set(0.0f, 0.0f, -10.0f);
    SpecialVolume_AddBox(vertices, quads, at, Vec3{1.0f, 1.0f, 1.0f}, 5);
    const std::vector<uint8_t> mesh =
        SpecialVolume_WriteMesh(vertices.data(), int32_t(vertices.size()), quads.data(), int32_t(quads.size()));
    // The 5 here matches the number given to the box above.
    const std::string header = "#define CHECKPOINTA 5\n";

    {
        // The buffers point at vectors declared outside this block, so the data outlives the set.
        // The block itself makes the set's destructor run before the last two checks.
        SpecialVolume set(TBuffer(mesh.data(), int32_t(mesh.size())), TBuffer(header.data(), int32_t(header.size())));
        set.LoadDebugTexture(r);
        ASSERT_EQ(r.loaded.size(), 1u);
        EXPECT_EQ(r.loaded[0], "FlaresFX");
        EXPECT_EQ(set.m_pDebugTexture, &r.flare);

        const TRenderStatePair before = r.GetRequestedPair();
        set.DrawDebug(r, 0x80FF4020u);
        // Two-sided: all six faces reach the device, each as one quad.
        ASSERT_EQ(r.polygons.size(), 6u);
        for (const RecordingRender::Polygon& p : r.polygons)
        {
            EXPECT_EQ(p.state.flags, 405u);
            EXPECT_EQ(p.state.texture, &r.flare);
            ASSERT_EQ(p.vertices.size(), 4u);
            EXPECT_EQ(p.vertices[1].colour, 0x80FF4020u);
            // Vertices 0 and 2 are opposite corners, so each face shows a window of the texture
            // 0.2 wide and 0.2 high, from (0.15, 0.65) to (0.35, 0.85).
            EXPECT_FLOAT_EQ(p.vertices[0].u, 0.15f);
            EXPECT_FLOAT_EQ(p.vertices[0].v, 0.65f);
            EXPECT_FLOAT_EQ(p.vertices[2].u, 0.35f);
            EXPECT_FLOAT_EQ(p.vertices[2].v, 0.85f);
        }
        // The brackets leave the renderer as they found it.
        EXPECT_EQ(r.GetStateStackDepth(), 0);
        EXPECT_EQ(r.GetMatrixStackDepth(), 0);
        EXPECT_EQ(r.GetRequestedPair().flags, before.flags);
        EXPECT_EQ(r.GetRequestedPair().texture, before.texture);
        EXPECT_EQ(r.releasedTextures, 0);
    }
    // Destroying the set hands the texture back once.
    EXPECT_EQ(r.releasedTextures, 1);
    EXPECT_EQ(r.flare.refCount, 0);
}

TEST(SplineDraw, PathArrowsGoToTheDebugQueue)
{
    // Four points give four arrows, one more than the three steps between neighbours in the list.
    const Vec3 square[] = {{0, 0, -10}, {1, 0, -10}, {1, 1, -10}, {0, 1, -10}};
    struct Model : TSplineModel
    {
        explicit Model(const Vec3* points) { line.Build(points, 4); }
        int32_t GetLineSetCount() const override { return 1; }
        SplineLinear* GetLineSets() override { return &line; }
        int32_t GetNodeCount() const override { return 0; }
        Node GetNode(int32_t) const override { return Node{0, 0, -1, -1}; }
        int32_t GetMatrixCount() const override { return 0; }
        const Mat34& GetMatrix(int32_t) const override { return unused; }
        SplineLinear line;
        Mat34 unused{};
    };
    AssetMgr_Destroy();
    SplineBezier path("square.hie", new Model(square));

    // Taken before spline_UseDebugArrows(), so the guard sees the pointer as it was before this
    // test.
    ScopedGlobal keepArrows(g_pSplineArrows);
    spline_UseDebugArrows();
    RecordingRender r;
    r.Initialize(640, 480, 32);
    // Empties the queue first, so that the count of 4 below comes from this path alone.
    dbg_FlushArrows(r);
    path.DrawDebug(false);
    EXPECT_EQ(dbg_GetQueuedArrowCount(), 4);
    dbg_FlushArrows(r);
    EXPECT_EQ(dbg_GetQueuedArrowCount(), 0);
}
