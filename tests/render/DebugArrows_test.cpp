/*
 * Checks the debug arrow queue end to end: arrows are added with dbg_AddArrow, dbg_FlushArrows
 * draws them into a recording renderer, and the tests read back the polygons, states and counters.
 * The queue and its pool belong to no renderer object, so they outlive a single test, and the
 * fixture empties the queue before a test body runs. Corners are compared in object space, which
 * the fixture's simple projection makes recoverable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "library/render/DebugArrows.h"
#include "tests/common/RecordingRender.h"

using namespace rendertest;

namespace
{
// The camera at the origin looking down -z with P[0] = P[5] = 1, so that a recorded clip vertex gives
// back its object position as (x, y, -w).
class DebugArrows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        render.Initialize(640, 480, 32);
        render.SetPerspective(1.0f, 2.0f, 2.0f, 0.2f, 200.0f);
        dbg_FlushArrows(render);  // whatever another test left queued
        // The flush above may itself have recorded polygons; dropping them lets a test count from
        // zero.
        render.Clear();
    }

    // A point at z = -10 has clip w = 10, hence the sign change. Clip z is not used, because it is
    // scaled by the near and far planes.
    static Vec3 PositionOf(const TClipVertex& v) { return Vec3{v.x, v.y, -v.w}; }

    RecordingRender render;
};

// The tolerance of 1e-4 is far below the smallest corner offset used here, 0.006, so a corner on
// the wrong side of the shaft still fails.
void ExpectNear(const Vec3& got, const Vec3& expected, const char* what)
{
    EXPECT_NEAR(got.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, expected.z, 1e-4f) << what;
}
}  // namespace

TEST_F(DebugArrows, DirectionsWithoutALengthQueueNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN fails any ordered comparison, so a plain test for a length of zero or less would let it
    // through. The infinite direction has no finite length to scale by, and the negative zeros
    // compare equal to 0.
    const Vec3 directions[] = {{0, 0, 0}, {nan, 0, 0}, {0, nan, 1}, {inf, 0, 0}, {-0.0f, 0.0f, -0.0f}};
    for (const Vec3& d : directions)
        dbg_AddArrow(Vec3{0, 0, -10}, d, 0xFFFFFFFFu, true);
    EXPECT_EQ(dbg_GetQueuedArrowCount(), 0);
    dbg_FlushArrows(render);
    EXPECT_TRUE(render.polygons.empty());
}

TEST_F(DebugArrows, EachArrowIsTwoShaftsAndTwoHeadsMostRecentFirst)
{
    const Vec3 p{0.5f, -0.5f, -10.0f};
    const Vec3 d{0.3f, 0.6f, -0.9f};
    dbg_AddArrow(p, d, 0xFF0000FFu, true);
    dbg_AddArrow(Vec3{-1, 1, -12}, Vec3{0, 0.5f, 0}, 0xFF00FF00u, false);
    EXPECT_EQ(dbg_GetQueuedArrowCount(), 2);
    dbg_FlushArrows(render);
    EXPECT_EQ(dbg_GetQueuedArrowCount(), 0);
    // Fatal on purpose: the loops below index up to polygon 7.
    ASSERT_EQ(render.polygons.size(), 8u);

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(render.polygons[i].state.flags, 21u) << "the later arrow comes first, without depth test";
        EXPECT_EQ(render.polygons[i].vertices[0].colour, 0xFF00FF00u);
        EXPECT_EQ(render.polygons[4 + i].state.flags, 149u) << "the earlier arrow, depth-tested";
        EXPECT_EQ(render.polygons[4 + i].state.texture, nullptr);
    }

    // For this d, a is (0.006, -0.018, -0.012) and b is (-0.018, 0.012, -0.006): the half widths
    // of the two crossed shafts. The heads start at the tip (0.8, 0.1, -10.9), three times as
    // wide, and close in a doubled corner at (0.83, 0.16, -10.99), so they are quads shaped as
    // triangles.
    const Vec3 a = Vec3{d.x, d.z, -d.y} * 0.02f;
    const Vec3 b = Vec3{d.z, d.y, -d.x} * 0.02f;
    const Vec3 tip = p + d;
    const Vec3 point = p + d * 1.1f;
    const std::vector<std::vector<Vec3>> expected = {
        {p - a, p + a, tip + a, tip - a},
        {p - b, p + b, tip + b, tip - b},
        {tip - a * 3.0f, tip + a * 3.0f, point, point},
        {tip - b * 3.0f, tip + b * 3.0f, point, point},
    };
    for (size_t k = 0; k < 4; ++k)
    {
        const RecordingRender::Polygon& poly = render.polygons[4 + k];
        ASSERT_EQ(poly.vertices.size(), 4u);
        for (size_t v = 0; v < 4; ++v)
        {
            ExpectNear(PositionOf(poly.vertices[v]), expected[k][v], "corner");
            EXPECT_EQ(poly.vertices[v].colour, 0xFF0000FFu);
        }
    }
}

TEST_F(DebugArrows, PoolGrowsByWholeBlocksAndReusesEntries)
{
    // With the queue empty every pooled entry is free; one more than they hold needs a new block.
    const int32_t blocks = dbg_GetArrowBlockCount();
    // The block count is read, not assumed, since earlier tests may have grown the pool. The first
    // frame adds one block; the later two must get by with the entries the flush gave back.
    const int32_t burst = blocks * DBG_ARROWS_PER_BLOCK + 1;
    for (int frame = 0; frame < 3; ++frame)
    {
        for (int32_t i = 0; i < burst; ++i)
            dbg_AddArrow(Vec3{0, 0, -10}, Vec3{0, 1, 0}, uint32_t(i), false);
        EXPECT_EQ(dbg_GetQueuedArrowCount(), burst);
        EXPECT_EQ(dbg_GetArrowBlockCount(), blocks + 1) << "frame " << frame;
        render.Clear();
        dbg_FlushArrows(render);
        EXPECT_EQ(render.polygons.size(), size_t(burst) * 4);
    }
}

TEST_F(DebugArrows, FlushingAnEmptyQueueLeavesTheRendererAlone)
{
    render.SetState(RSTATE_VERTEXCOLOUR | RSTATE_FOG);
    render.AddRenderFlags(RFLAG_COLOUREDLIGHT);
    render.SetVertexFormat(VFMT_UV);
    // Applying everything first leaves no dirty flags, so a needless set, push or pop in the flush
    // shows up below as a dirty flag or a higher count.
    render.FlushState();
    render.FlushMatrices();
    const size_t applied = render.appliedStates.size();
    const int matrices = render.applyMatricesCalls;

    dbg_FlushArrows(render);

    EXPECT_TRUE(render.polygons.empty());
    EXPECT_EQ(render.appliedStates.size(), applied);
    EXPECT_EQ(render.applyMatricesCalls, matrices);
    EXPECT_FALSE(render.IsStateDirty());
    EXPECT_FALSE(render.AreMatricesDirty());
    EXPECT_EQ(render.GetVertexFormat(), uint32_t(VFMT_UV));
}

TEST_F(DebugArrows, DrawingRestoresTheCallersStateAndMatrices)
{
    render.SetState(RSTATE_VERTEXCOLOUR | RSTATE_FOG);
    render.AddRenderFlags(RFLAG_COLOUREDLIGHT);
    render.SetWorldMatrix(Translation(1, 2, 3));
    TTextureRecord texture{0, 1};
    render.RegisterTexture(&texture, 4);
    render.SetTexture(&texture);

    dbg_AddArrow(Vec3{0, 0, -10}, Vec3{1, 0, 0}, 0xFFFFFFFFu, true);
    dbg_FlushArrows(render);

    EXPECT_EQ(render.polygons.size(), 4u);
    EXPECT_EQ(render.GetState(), uint32_t(RSTATE_VERTEXCOLOUR | RSTATE_FOG));
    EXPECT_EQ(render.GetTexture(), &texture);
    EXPECT_EQ(render.GetRenderFlags() & RFLAG_COLOUREDLIGHT, uint32_t(RFLAG_COLOUREDLIGHT));
    EXPECT_EQ(render.GetCurrentBlock().world.pos.y, 2.0f);
    // A depth of 0 on both stacks proves that pushes and pops were balanced.
    EXPECT_EQ(render.GetStateStackDepth(), 0);
    EXPECT_EQ(render.GetMatrixStackDepth(), 0);
}
