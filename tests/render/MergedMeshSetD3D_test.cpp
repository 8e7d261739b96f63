// The merged-mesh set of the hardware renderer on the recording graphics backend: the vertex buffer it
// makes, one indexed draw per material group, the queue filling up, culling, the translucent and
// oversized paths through the renderer, and a missing buffer or a failed lock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "library/foundation/dbg.h"
#include "library/render/d3d/MergedMeshSetD3D.h"
#include "library/render/MeshRecord.h"
#include "library/render/device/TRenderDevice.h"
#include "platform/gfx/GfxFake.h"
#include "tests/common/FakeGfxDevice.h"
#include "tests/common/RecordingRender.h"

using namespace rendertest;

namespace
{
// Copies four bytes rather than casting, because a byte buffer promises no float alignment. The
// offset is in bytes, and the caller keeps offset + 4 within the buffer, as nothing here checks
// it.
float FloatAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    float f;
    std::memcpy(&f, bytes.data() + offset, 4);
    return f;
}

// Each test makes its set as a local in the test body, so the set is destroyed before TearDown
// frees the meshes that were queued in it.
class MergedD3D : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper returns from that helper alone. The wrapper makes
        // SetUp stop too, so BeginScene is not called on a null device.
        ASSERT_NO_FATAL_FAILURE(OpenFakeDevice(backend, 640, 480, driver, device));
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);

        render.Initialize(640, 480, 32);
        render.SetPerspective(1.0f, 2.0f, 2.0f, 0.2f, 200.0f);
        render.RegisterTexture(&brick, 3);
        render.RegisterTexture(&glass, 5);
        triangle = Mesh(1);
    }
    // Frees whatever Mesh() handed out, the shared triangle included, so a test must not free
    // those records itself.
    void TearDown() override
    {
        for (TMeshRecord* m : owned)
            render.FreeMesh(m);
    }

    // n triangles near the origin, each with its own three vertices, or all on the same three.
    TMeshRecord* Mesh(uint32_t triangles, bool shared = false)
    {
        // Counts the vertex triples to write, not the triangles. Mesh(1001, true) writes one
        // triple, 3 vertices, but still 3003 indices, which lets a test pass the index limit while
        // staying far below the vertex limit.
        const uint32_t corners3 = shared ? 1 : triangles;
        std::vector<uint32_t> w;
        auto f = [&w](float x) { w.push_back(FloatBits(x)); };
        // The type sits in the top byte and the triangle count in the low 24 bits, so the count
        // must stay below 1 << 24.
        w.push_back(uint32_t(MESH_INDEXEDCOLOURED) << 24 | triangles);
        // Bounding sphere: centre (0.3, 0.3, 0) and radius 0.75. The farthest corner, the origin,
        // is about 0.42 from the centre, so the sphere holds the whole triangle and culling cannot
        // drop a mesh that is in view.
        f(0.3f);
        f(0.3f);
        f(0.0f);
        f(0.75f);
        w.push_back(corners3 * 3);
        const float corners[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        for (uint32_t t = 0; t < corners3; ++t)
            for (const auto& c : corners)
            {
                // Positions are halved but the texture coordinates below are not, so the second
                // corner has x = 0.5 and u = 1.0. A test that reads the wrong field of a vertex
                // therefore gets a different number.
                f(c[0] * 0.5f);
                f(c[1] * 0.5f);
                f(0.0f);
                f(1.0f);
                f(1.0f);
                f(1.0f);
                w.push_back(0);
                f(c[0]);
                f(c[1]);
            }
        for (uint32_t i = 0; i < triangles * 3; ++i)
            w.push_back(shared ? i % 3 : i);
        TMeshRecord* record = nullptr;
        render.ConvertMesh(reinterpret_cast<const uint8_t*>(w.data()), w.size() * 4, &record, "test mesh");
        owned.push_back(record);
        return record;
    }

    std::vector<GfxRecord> Draws() const { return backend.Find(GfxCall::DrawIndexedPrimitiveVB); }

    // Members are destroyed in reverse order: the renderer goes first, then the device, then the
    // driver, and the backend they record into goes last.
    GfxFakeBackend backend;
    std::unique_ptr<GfxDriver> driver;
    std::unique_ptr<GfxDevice> device;
    RecordingRender render;
    TTextureRecord brick{0, 1, 1};
    TTextureRecord glass{0, 1, MERGE_TEXTURE_TRANSLUCENT};
    TMeshRecord* triangle = nullptr;
    std::vector<TMeshRecord*> owned;
};
}  // namespace

TEST_F(MergedD3D, BuildsAVertexBufferOfMeshVertices)
{
    TMergedMeshSetD3D set(render, device.get(), DEVCAP_HWTNL);
    const std::vector<GfxRecord> made = backend.Find(GfxCall::CreateVertexBuffer);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].value, MERGE_VERTEX_FORMAT);
    EXPECT_EQ(made[0].count, 3000u);
    const TMergeVertexBufferState& s = set.GetVertexBufferState();
    EXPECT_NE(s.buffer, nullptr);
    // Both sizes describe one vertex: 6 words of 4 bytes make 24 bytes. The offsets in the draw
    // tests below are built on this figure.
    EXPECT_EQ(s.vertexSize, 24u);
    EXPECT_EQ(s.vertexWords, 6u);
    EXPECT_EQ(s.indexCapacity, 3000);
    EXPECT_EQ(s.vertexCapacity, 3000);
    EXPECT_EQ(s.vertexCount, 0);
    // The constructor locks and unlocks the new buffer once before a mesh is added. Tests that
    // count the locks of a draw clear the records first for this reason.
    EXPECT_EQ(backend.Count(GfxCall::LockVertexBuffer), 1u);
    EXPECT_EQ(backend.Count(GfxCall::UnlockVertexBuffer), 1u);
}

TEST_F(MergedD3D, OneMaterialUnderTwoTransformsIsOneIndexedDraw)
{
    TMergedMeshSetD3D set(render, device.get(), 0);
    set.AddMesh(&brick, RSTATE_TWOSIDED, *triangle, Translation(0, 0, -10));
    set.AddMesh(&brick, RSTATE_TWOSIDED, *triangle, Translation(2, 0, -10));
    render.SetState(RSTATE_VERTEXCOLOUR);
    render.SetSortMode(2);
    // Drops the records of the constructor and of the adds, so that locks[0] below is the first
    // lock made by Draw itself.
    backend.ClearRecords();
    set.Draw();

    const std::vector<GfxRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].state, uint32_t(GfxPrimitive::TriangleList));
    EXPECT_EQ(draws[0].count, 6u);
    EXPECT_EQ(draws[0].count2, 6u);
    // Each mesh stores the indices 0, 1, 2. Those of the second one copied are moved up by the
    // three vertices already in the buffer, which is what lets one draw cover both.
    EXPECT_EQ(draws[0].indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    // Newest batch first: the mesh moved to x = 2 fills the first three vertices, in level space.
    ASSERT_EQ(draws[0].vertices.size(), 6u * 24u);
    // An offset is vertex number x 24 plus the field: 0 is x, 8 is z and 16 is u. So 3 * 24 is the
    // x of the fourth vertex, the first corner of the mesh left at x = 0.
    EXPECT_FLOAT_EQ(FloatAt(draws[0].vertices, 0), 2.0f);
    EXPECT_FLOAT_EQ(FloatAt(draws[0].vertices, 8), -10.0f);
    EXPECT_FLOAT_EQ(FloatAt(draws[0].vertices, 3 * 24), 0.0f);
    EXPECT_FLOAT_EQ(FloatAt(draws[0].vertices, 24 + 16), 1.0f) << "u of the second corner";
    // The first lock of a run discards, the next appends.
    const std::vector<GfxRecord> locks = backend.Find(GfxCall::LockVertexBuffer);
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_EQ(locks[0].state, uint32_t(GFX_LOCK_WRITEONLY | GFX_LOCK_DISCARD));
    EXPECT_EQ(locks[1].state, uint32_t(GFX_LOCK_WRITEONLY | GFX_LOCK_NOOVERWRITE));

    // The renderer was told which texture the stage holds, with the material and depth bits.
    bool applied = false;
    // Searches all applied pairs, since others may be recorded around the one wanted. The expected
    // flags join the caller's vertex colour bit, the material's two-sided bit and the two depth
    // bits added for opaque groups.
    for (const TRenderStatePair& p : render.appliedStates)
        applied |= p.texture == &brick && p.flags == uint32_t(RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED |
                                                              RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE);
    EXPECT_TRUE(applied);
    // Draw must hand the renderer back as it found it: state, texture, sort mode, an empty state
    // stack, and mesh culling switched off again.
    EXPECT_EQ(render.GetState(), uint32_t(RSTATE_VERTEXCOLOUR));
    EXPECT_EQ(render.GetTexture(), nullptr);
    EXPECT_EQ(render.GetSortMode(), 2);
    EXPECT_EQ(render.GetStateStackDepth(), 0);
    EXPECT_EQ(render.GetRenderFlags() & RFLAG_MESHCULLING, 0u);
    EXPECT_TRUE(render.polygons.empty()) << "nothing went through the renderer's own path";
    EXPECT_EQ(set.GetVertexBufferState().vertexCount, 0);
}

TEST_F(MergedD3D, MaterialGroupsDrawSeparatelyAndHiddenMeshesAreNotQueued)
{
    TMergedMeshSetD3D set(render, device.get(), 0);
    set.AddMesh(&brick, 0, *triangle, Translation(0, 0, -10));
    set.AddMesh(&brick, RSTATE_TWOSIDED, *triangle, Translation(0, 0, -12));
    set.AddMesh(&brick, RSTATE_TWOSIDED, *triangle, Translation(1000, 0, -10));  // outside the view
    set.AddMesh(nullptr, 0, *triangle, Translation(0, 1, -10));
    backend.ClearRecords();
    set.Draw();
    const std::vector<GfxRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 3u) << "untextured, and two materials of the brick";
    // The far mesh shares the two-sided brick material, so had it been queued, that group would
    // draw 6 indices and there would be a fourth lock.
    for (const GfxRecord& d : draws)
        EXPECT_EQ(d.count, 3u);
    EXPECT_EQ(backend.Count(GfxCall::LockVertexBuffer), 3u);
}

TEST_F(MergedD3D, AFullQueueIsDrawnBeforeTheNextMesh)
{
    // 200 triangles: 600 vertices and 600 indices a mesh, five fill the queue exactly.
    TMeshRecord* block = Mesh(200);
    TMergedMeshSetD3D set(render, device.get(), 0);
    // Five meshes reach 5 x 600 = 3000, exactly the capacity, and still share one run. The sixth
    // would make 3600, so it needs a run of its own.
    for (int i = 0; i < 6; ++i)
        set.AddMesh(&brick, 0, *block, Translation(0, 0, -10.0f - float(i)));
    backend.ClearRecords();
    set.Draw();
    const std::vector<GfxRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].count, 3000u);
    EXPECT_EQ(draws[0].count2, 3000u);
    // The fifth mesh starts at vertex 4 x 600 = 2400 and its last index is 599, which gives 2999,
    // the last vertex of the buffer.
    EXPECT_EQ(draws[0].indices[2999], 2999);
    EXPECT_EQ(draws[1].count, 600u);
    EXPECT_EQ(draws[1].indices[0], 0) << "a new run starts at the buffer's first vertex";
    const std::vector<GfxRecord> locks = backend.Find(GfxCall::LockVertexBuffer);
    // One lock for each mesh. The sixth opens the second run, so it discards the buffer instead of
    // appending to it.
    ASSERT_EQ(locks.size(), 6u);
    EXPECT_EQ(locks[5].state, uint32_t(GFX_LOCK_WRITEONLY | GFX_LOCK_DISCARD));
}

TEST_F(MergedD3D, MeshesTheQueueCannotHoldGoThroughTheRenderer)
{
    TMeshRecord* huge = Mesh(1001, true);  // 3003 indices
    TMergedMeshSetD3D set(render, device.get(), 0);
    set.AddMesh(&brick, RSTATE_TWOSIDED, *huge, Translation(0, 0, -10));
    set.AddMesh(&brick, RSTATE_TWOSIDED, *triangle, Translation(0, 0, -10));
    set.Draw();
    // The small mesh has the same material as the huge one and still goes through the buffer: an
    // oversized mesh is diverted alone, not with its whole group.
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].count, 3u);
    ASSERT_EQ(render.polygons.size(), 1001u);
    EXPECT_EQ(render.polygons[0].state.texture, &brick);
}

TEST_F(MergedD3D, TranslucentMeshesAreSortedByTheRenderer)
{
    TMergedMeshSetD3D set(render, device.get(), 0);
    set.AddMesh(&glass, RSTATE_ADDITIVE, *triangle, Translation(0, 0, -10));
    ASSERT_EQ(set.GetOpaqueGroups(), nullptr);
    ASSERT_NE(set.GetTranslucentGroups(), nullptr);
    render.SetState(RSTATE_VERTEXCOLOUR);
    render.SetSortMode(0);
    set.Draw();
    // Draw only hands the mesh to the renderer's sorted list. No polygon comes out until
    // FlushSortedPolygons is called below.
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(render.GetDeferredCount(), 1) << "drawn with sort mode 1";
    EXPECT_EQ(render.GetSortMode(), 0);
    render.FlushSortedPolygons();
    ASSERT_EQ(render.polygons.size(), 1u);
    EXPECT_EQ(render.polygons[0].state.texture, &glass);
    // Compared with the opaque case, blending is added and depth writing is left out, while the
    // depth test stays.
    EXPECT_EQ(render.polygons[0].state.flags,
              uint32_t(RSTATE_VERTEXCOLOUR | RSTATE_ADDITIVE | RSTATE_BLEND | RSTATE_DEPTHTEST));
}

TEST_F(MergedD3D, WithoutABufferOrALockMeshesFallBack)
{
    // Must be armed before the set is constructed, because the constructor creates the buffer. The
    // failure is used up by that call, so the second set below gets its buffer.
    backend.FailNext(GfxCall::CreateVertexBuffer, GfxResult::OutOfVideoMemory);
    {
        TMergedMeshSetD3D set(render, device.get(), 0);
        EXPECT_EQ(set.GetVertexBufferState().buffer, nullptr);
        set.AddMesh(&brick, RSTATE_TWOSIDED, *triangle, Translation(0, 0, -10));
        set.Draw();
        EXPECT_TRUE(Draws().empty());
        EXPECT_EQ(render.polygons.size(), 1u) << "drawn one by one";
    }

    // A lock that fails skips that mesh for the frame.
    render.polygons.clear();
    TMergedMeshSetD3D set(render, device.get(), 0);
    set.AddMesh(&brick, 0, *triangle, Translation(0, 0, -10));
    set.AddMesh(&brick, 0, *triangle, Translation(1, 0, -10));
    backend.ClearRecords();
    backend.FailNext(GfxCall::LockVertexBuffer, GfxResult::SurfaceLost);
    set.Draw();
    // The failed lock costs one mesh its place and the other is still drawn, with 3 indices.
    // Unlike the case without a buffer, the lost mesh is not passed on to the renderer.
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].count, 3u);
    EXPECT_TRUE(render.polygons.empty());
}
