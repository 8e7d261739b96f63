/*
 * Builds Bezier paths from small in-memory line sets and checks their shape, sampling, sequence
 * lists, frames, debug arrows and loading. A TestModel holds line sets, nodes and matrices; it is
 * filled first and then handed to the SplineBezier constructor, which selects sequence 0. The
 * early tests go through MakePath with no asset manager, while the loading tests write files,
 * mount the folders and only then build a path. State carries over between calls within a test:
 * the current sequence, what the path keeps of its last frame, and the recorded arrows.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/math/SplineBezier.h"
#include "library/math/TSplineArrows.h"
#include "library/math/TSplineModelLoader.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/math/MathTestUtil.h"
#include "tests/math/SplineTestAssets.h"

using spline_test::AssetFolders;
using spline_test::ExpectFatal;

namespace
{
using Points = std::vector<Vec3>;

// A model of line sets with an optional node tree and matrix pool.
class TestModel : public TSplineModel
{
public:
    // The line sets are fixed here, while nodes and matrices start empty and are filled by the
    // caller before a path is built on the model. Each set needs at least one point, since Build
    // aborts on none; the list of sets itself may be empty.
    explicit TestModel(const std::vector<Points>& sets)
        : m_iCount(int32_t(sets.size())), m_pLines(new SplineLinear[sets.size()])
    {
        for (size_t i = 0; i < sets.size(); ++i)
            m_pLines[i].Build(sets[i].data(), int32_t(sets[i].size()));
    }
    int32_t GetLineSetCount() const override { return m_iCount; }
    SplineLinear* GetLineSets() override { return m_pLines.get(); }
    int32_t GetNodeCount() const override { return int32_t(nodes.size()); }
    Node GetNode(int32_t i) const override { return nodes[size_t(i)]; }
    int32_t GetMatrixCount() const override { return int32_t(matrices.size()); }
    // Hands out a reference into the vector, so matrices must not be resized while a caller still
    // holds one.
    const Mat34& GetMatrix(int32_t i) const override { return matrices[size_t(i)]; }

    std::vector<Node> nodes;
    std::vector<Mat34> matrices;

private:
    int32_t m_iCount;
    std::unique_ptr<SplineLinear[]> m_pLines;
};

const Points kSquare = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
// The square laid in the xz plane: the up vector (0, 1, 0) is perpendicular to it everywhere, so
// an unbanked frame has a vertical up row. kSquare has sides that run along y and cannot offer
// that.
const Points kFlatSquare = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
const Points kLine3 = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
const Points kTriangle = {{0, 0, 0}, {10, 0, 0}, {5, 5, 0}};
const Points kTwo = {{2, 0, 0}, {2, 0, 8}};

// A path on its own model, read without any asset manager (no option or point file).
std::unique_ptr<SplineBezier> MakePath(const std::vector<Points>& sets, TestModel** model = nullptr)
{
    // A manager mounted by an earlier test in the same process could still supply files, so it is
    // destroyed before the path is built.
    AssetMgr_Destroy();
    auto* m = new TestModel(sets);
    if (model)
        *model = m;
    return std::make_unique<SplineBezier>("test.hie", m);
}

// Samples through GetPoint, so t wraps here, and on a path with a sequence list the call also
// changes the current sequence.
Vec3 At(SplineBezier& path, float t)
{
    Vec3 p;
    path.GetPoint(&p, t);
    return p;
}

Mat34 Identity()
{
    Mat34 m;
    m.SetIdentity();
    return m;
}

Mat34 Translation(float x, float y, float z)
{
    Mat34 m = Identity();
    m.pos.Set(x, y, z);
    return m;
}

// Checks unit rows and each pair of rows once. Handedness is not covered: a mirrored matrix would
// pass too.
void ExpectOrthonormal(const Mat33& m)
{
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(m.Row(i).Length(), 1.0f, 1e-5f) << "row " << i;
        for (int j = i + 1; j < 3; ++j)
            EXPECT_NEAR(DotProduct(m.Row(i), m.Row(j)), 0.0f, 1e-5f) << "rows " << i << "," << j;
    }
}
} // namespace

// A sequence is closed when the gap from last to first point is within twice the open length
// divided by the point count: for the square 10 against 2 * 30 / 4 = 15, for the collinear points
// 20 against 2 * 20 / 3 = 13.3. Two points would sit exactly on the limit, 8 against 2 * 8 / 2,
// and are open by their own rule. A closed length includes the closing segment, so the square has
// 30 + 10 = 40.
TEST(SplineBezierShape, ClosedFlagAndLength)
{
    struct Case
    {
        const char* what;
        Points points;
        bool closed;
        float length;
    } cases[] = {
        {"square: gap 10 within twice the mean spacing", kSquare, true, 40.0f},
        {"collinear: gap 20 wider than 13.3", kLine3, false, 20.0f},
        {"triangle: gap 7.07 within 11.38", kTriangle, true, 10.0f + 2.0f * std::sqrt(50.0f)},
        {"two points are always open", kTwo, false, 8.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto path = MakePath({c.points});
        EXPECT_EQ(path->GetCurrentSequence(), 0);
        EXPECT_EQ(path->IsClosed(), c.closed);
        EXPECT_NEAR(path->GetCurrentLength(), c.length, 1e-4f);
        EXPECT_NEAR(path->SequenceLength(0), c.length, 1e-4f);
        EXPECT_EQ(path->m_pSequences[0].closed, c.closed ? 1 : 0);
    }
}

TEST(SplineBezierPoint, PassesThroughControlPointsAtChordShares)
{
    auto path = MakePath({kSquare});
    // Four equal sides each take a quarter of t, so corner i is reached at i / 4.
    const float ts[] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 4; ++i)
        ExpectVecNear(At(*path, ts[i]), kSquare[size_t(i)], 1e-4f);

    // Chord-length shares, not equal ones: the triangle's first segment is 10 of 24.14.
    auto tri = MakePath({kTriangle});
    // 10 / 24.14 puts the second corner at t = 0.414; equal shares would have put it at 1/3.
    ExpectVecNear(At(*tri, 10.0f / (10.0f + 2.0f * std::sqrt(50.0f))), kTriangle[1], 1e-4f);
}

TEST(SplineBezierPoint, ParameterWrapsIntoOneTurn)
{
    auto path = MakePath({kSquare});
    const struct
    {
        float t;
        float same;
    } cases[] = {{1.25f, 0.25f}, {-0.25f, 0.75f}, {3.5f, 0.5f}, {-2.875f, 0.125f}, {1.0f, 0.0f}, {1e30f, 0.0f}};
    // Only the fraction above the next lower whole number counts: -2.875 lies 0.125 above -3. A
    // float as large as 1e30 has no fraction left, so it lands on the start.
    for (const auto& c : cases)
        ExpectVecNear(At(*path, c.t), At(*path, c.same), 1e-4f);
}

TEST(SplineBezierPoint, StraightAndOpenSequences)
{
    auto two = MakePath({kTwo});
    // The curve is symmetric, so its middle is the midpoint. A quarter of t falls short of a
    // quarter of the way: with handles at 1/4 and 3/4 the cubic gives 3 * 0.5625 * 0.25 * 0.25 + 3
    // * 0.75 * 0.0625 * 0.75 + 0.015625 = 0.2265625, so z is 1.8125 and not 2.
    ExpectVecNear(At(*two, 0.5f), Vec3{2, 0, 4});
    // Handles of a quarter of the segment: B(1/4) = 0.2265625 of the way along.
    ExpectVecNear(At(*two, 0.25f), Vec3{2, 0, 8 * 0.2265625f});

    auto line = MakePath({kLine3});
    ExpectVecNear(At(*line, 0.5f), kLine3[1], 1e-4f);
    // Starts below the first x of 0 so that t = 0 passes the strict comparison too. After that x
    // has to grow from sample to sample, which shows that the curve does not double back.
    float lastX = -1.0f;
    for (float t = 0.0f; t < 1.0f; t += 0.05f)
    {
        const Vec3 p = At(*line, t);
        EXPECT_NEAR(p.y, 0.0f, 1e-5f);
        EXPECT_NEAR(p.z, 0.0f, 1e-5f);
        EXPECT_GT(p.x, lastX) << "t " << t;
        lastX = p.x;
    }
    // t = 1 would wrap to the first point, so the open end is approached from just below it.
    ExpectVecNear(At(*line, 0.99999f), kLine3[2], 1e-2f);

    // The offset is added to the sampled point: (10, 0, 0) becomes (11, 2, 3).
    line->SetOffset(1, 2, 3);
    ExpectVecNear(At(*line, 0.5f), Vec3{11, 2, 3}, 1e-4f);
}

TEST(SplineBezierSequence, SelectionAndControlPoints)
{
    auto path = MakePath({kSquare, kLine3});
    EXPECT_EQ(path->SetSequence(1), 1);
    EXPECT_EQ(path->GetPointCount(), 3);
    EXPECT_FALSE(path->IsClosed());
    EXPECT_FLOAT_EQ(path->GetCurrentLength(), 20.0f);
    // Control point indices wrap around the count in both directions, even on an open sequence:
    // with three points -1 is index 2, 3 is index 0 and 7 is index 1.
    ExpectVecNear(*path->GetControlPoint(-1), kLine3[2]);
    ExpectVecNear(*path->GetControlPoint(3), kLine3[0]);
    ExpectVecNear(*path->GetControlPoint(7), kLine3[1]);

    // A bad index does not keep the previous selection. It leaves no current sequence, so the
    // count and length are zero, points come out at the origin and GetControlPoint returns null,
    // until a valid index is set.
    for (int32_t bad : {2, -1, 100})
    {
        EXPECT_EQ(path->SetSequence(bad), -1);
        EXPECT_EQ(path->GetPointCount(), 0);
        EXPECT_EQ(path->GetControlPoint(0), nullptr);
        ExpectVecNear(At(*path, 0.5f), Vec3{0, 0, 0});
        EXPECT_FLOAT_EQ(path->GetCurrentLength(), 0.0f);
    }
    EXPECT_EQ(path->SetSequence(0), 0);
    EXPECT_TRUE(path->IsClosed());
}

TEST(SplineBezierSequence, ListSharesTheParameterByDuration)
{
    // A second path without a list serves as reference: its sequence is set by hand and sampled at
    // the local parameter that the list should arrive at.
    auto ref = MakePath({kSquare, kLine3});
    auto path = MakePath({kSquare, kLine3});
    path->m_iListCount = 2;
    path->m_pListLines = new int32_t[2]{0, 1};
    // The shares are 0.04 / 0.16 = 0.25 and 0.12 / 0.16 = 0.75 of t. They follow the durations,
    // not the lengths of 40 and 20.
    path->m_pListDurations = new float[2]{0.04f, 0.12f};
    EXPECT_FLOAT_EQ(path->GetTotalDuration(), 0.16f);
    EXPECT_FLOAT_EQ(path->CalcLength(), 60.0f);

    ref->SetSequence(0);
    // 0.2 lies in the first share, so the local parameter is 0.2 / 0.25 = 0.8. Sampling also makes
    // that sequence current, which GetCurrentLength then reports.
    ExpectVecNear(At(*path, 0.2f), At(*ref, 0.8f), 1e-4f);
    EXPECT_EQ(path->GetCurrentSequence(), 0);
    EXPECT_FLOAT_EQ(path->GetCurrentLength(), 40.0f);

    ref->SetSequence(1);
    ExpectVecNear(At(*path, 0.5f), At(*ref, (0.5f - 0.25f) / 0.75f), 1e-4f);
    EXPECT_EQ(path->GetCurrentSequence(), 1);
    EXPECT_FLOAT_EQ(path->GetCurrentLength(), 20.0f);

    // Durations of zero take no share of t and divide by nothing.
    path->m_pListDurations[0] = 0.0f;
    const Vec3 start = At(*path, 0.0f);
    EXPECT_EQ(path->GetCurrentSequence(), 1);
    ExpectVecNear(start, kLine3[0], 1e-4f);
    // With both durations zero the total is zero as well. Which point comes back is left open
    // here; it only has to be finite.
    path->m_pListDurations[1] = 0.0f;
    const Vec3 p = At(*path, 0.3f);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

TEST(SplineBezierFrame, AxesFollowThePathAndTheAlignment)
{
    auto line = MakePath({kLine3});
    Mat34 frame;
    // The line runs along x and up is y, so the frame is the identity: row 0 is forward, row 1 is
    // up and row 2 completes the set.
    line->GetFrame(&frame, 0.3f, 0, 1, 0);
    ExpectMat33Near(frame.rot, MakeMat33(1, 0, 0, 0, 1, 0, 0, 0, 1));
    ExpectVecNear(frame.pos, At(*line, 0.3f));

    // The alignment turns the frame (applied first) and moves it.
    mat33_RotationY(&line->m_Alignment.rot, 0.5f * MATH_PI);
    line->m_Alignment.pos.Set(0, 5, 0);
    line->GetFrame(&frame, 0.3f, 0, 1, 0);
    // Multiplying by the identity frame leaves the alignment's own rotation as the expected
    // result.
    Mat33 want;
    line->m_Alignment.rot.Multiply(&want, MakeMat33(1, 0, 0, 0, 1, 0, 0, 0, 1));
    ExpectMat33Near(frame.rot, want);
    ExpectVecNear(frame.pos, At(*line, 0.3f) + Vec3{0, 5, 0});
}

TEST(SplineBezierFrame, ParameterIsClamped)
{
    auto path = MakePath({kSquare});
    Mat34 a, b;
    // Frames clamp t where GetPoint wraps it. For t = 1 the stored value is the float just under
    // 1, about 0.99999, compared by its bits so that a change of the limit in the last digit shows
    // up.
    path->GetMatrix(&a, 1.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(path->m_fLastFrameT), 0x3F7FFF58u);
    path->GetFrame(&b, std::bit_cast<float>(0x3F7FFF58u), 0, 1, 0);
    EXPECT_TRUE(BitEqual(a, b));
    // Far from the start: a wrap to 0 would put the frame back at the first point.
    EXPECT_GT((a.pos - kSquare[0]).Length(), 0.0f);
    // The square is closed, so its end comes back to the first point: the clamped position is
    // close to it without being on it.
    EXPECT_LT((a.pos - kSquare[0]).Length(), 0.01f);

    // Below the range the frame stays at the start, whereas GetPoint would turn -0.5 into 0.5. A
    // NaN has to end up at 0 as well, although it compares false with both limits.
    path->GetFrame(&a, -0.5f, 0, 1, 0);
    path->GetFrame(&b, 0.0f, 0, 1, 0);
    EXPECT_TRUE(BitEqual(a, b));
    path->GetFrame(&a, std::nanf(""), 0, 1, 0);
    EXPECT_TRUE(BitEqual(a, b));

    // No sequence: the identity frame at the origin, not one of numbers that are not numbers.
    path->SetSequence(-1);
    path->GetFrame(&a, 0.5f, 0, 1, 0);
    EXPECT_TRUE(BitEqual(a, Identity()));
}

TEST(SplineBezierFrame, BankingStartsWithTheSecondFrame)
{
    auto path = MakePath({kFlatSquare});
    path->SetBankAmount(1.0f);
    Mat34 first, second;
    path->GetFrame(&first, 0.25f, 0, 1, 0);
    ExpectVecNear(first.rot.Row(1), Vec3{0, 1, 0});
    ExpectOrthonormal(first.rot);

    // The same call with the same t now gives another result, because the path remembers its
    // previous frame. A caller that needs repeatable frames has to leave the bank amount at zero.
    path->GetFrame(&second, 0.25f, 0, 1, 0);
    ExpectOrthonormal(second.rot);
    EXPECT_LT(second.rot.Row(1).y, 0.9f);
    ExpectVecNear(second.pos, first.pos);
    // The lean is about the forward axis only.
    ExpectVecNear(second.rot.Row(0), first.rot.Row(0), 1e-5f);

    // A zero amount takes effect at once: the remembered frame no longer tilts the next one.
    path->SetBankAmount(0.0f);
    path->GetFrame(&second, 0.25f, 0, 1, 0);
    ExpectVecNear(second.rot.Row(1), Vec3{0, 1, 0});
}

namespace
{
struct Arrow
{
    Vec3 start;
    Vec3 direction;
    uint32_t colour;
};
// Shared by the recorder and the tests. It grows with each draw, so a test that draws twice must
// clear it in between for its counts to hold.
std::vector<Arrow> g_Arrows;
class RecordingArrows final : public TSplineArrows
{
public:
    void AddArrow(const Vec3& start, const Vec3& direction, uint32_t colour, bool depthTested) override
    {
        EXPECT_FALSE(depthTested);
        g_Arrows.push_back(Arrow{start, direction, colour});
    }
};

class SplineBezierDebug : public ::testing::Test
{
protected:
    void SetUp() override { g_Arrows.clear(); }

    RecordingArrows m_Recorder;
    // Declared after m_Recorder, so it is destroyed before the recorder whose address it holds.
    ScopedGlobal<TSplineArrows*> m_UseRecorder{g_pSplineArrows, &m_Recorder};
};
} // namespace

TEST_F(SplineBezierDebug, ControlPolygon)
{
    auto closed = MakePath({kSquare});
    closed->DrawDebug(false);
    // A closed sequence of n points gives n arrows, and the closing one comes first: arrow 0 runs
    // from the last point to point 0, and arrow i from point i - 1 to point i.
    ASSERT_EQ(g_Arrows.size(), 4u);
    ExpectVecNear(g_Arrows[0].start, kSquare[3]);
    ExpectVecNear(g_Arrows[0].direction, kSquare[0] - kSquare[3]);
    ExpectVecNear(g_Arrows[1].start, kSquare[0]);
    ExpectVecNear(g_Arrows[3].direction, kSquare[3] - kSquare[2]);
    for (const Arrow& a : g_Arrows)
        EXPECT_EQ(a.colour, 0xFFAAAAFFu);

    g_Arrows.clear();
    auto open = MakePath({kLine3});
    open->DrawDebug(false);
    // Without a closing arrow n points give n - 1, and the first starts at point 0.
    ASSERT_EQ(g_Arrows.size(), 2u);
    ExpectVecNear(g_Arrows[0].start, kLine3[0]);
}

TEST_F(SplineBezierDebug, DetailedCurveAndHandles)
{
    auto path = MakePath({kSquare});
    path->DrawDebug(true);
    // Length 40 steps by 0.02: one arrow per step, then two handles for each of the four points.
    ASSERT_GE(g_Arrows.size(), 50u + 8u);
    // The handles are the last eight arrows, so the curve's part is counted from the back. This
    // keeps the test independent of whether summing 0.02 takes 50 steps or one more.
    const size_t curve = g_Arrows.size() - 8;
    EXPECT_EQ(g_Arrows[0].colour, 0xFFFF0000u);
    // The curve is drawn with each arrow ending at its sample, so the first one ends at t = 0, the
    // first corner.
    ExpectVecNear(g_Arrows[0].start + g_Arrows[0].direction, kSquare[0], 1e-4f);
    for (size_t i = 1; i < curve; ++i)
    {
        ExpectVecNear(g_Arrows[i].start, g_Arrows[i - 1].start + g_Arrows[i - 1].direction, 1e-4f);
        EXPECT_EQ(g_Arrows[i].colour & 0xFFFF00FFu, 0xFFFF0000u);
        // Only the green byte may differ between curve arrows, and it must not fall, so the colour
        // shows the direction of travel.
        EXPECT_GE((g_Arrows[i].colour >> 8) & 0xFF, (g_Arrows[i - 1].colour >> 8) & 0xFF);
    }
    for (size_t i = curve; i < g_Arrows.size(); ++i)
    {
        // Two handles in a row belong to one point: offsets 0 and 1 to point 0, offsets 4 and 5 to
        // point 2. Point 0 has a colour of its own, which marks the start.
        const size_t point = (i - curve) / 2;
        EXPECT_EQ(g_Arrows[i].colour, point == 0 ? 0xFFDD88FFu : 0xFFAA00FFu);
        ExpectVecNear(g_Arrows[i].start, kSquare[point]);
    }
    // The in handle and the out handle point opposite ways.
    EXPECT_LT(DotProduct(g_Arrows[curve].direction, g_Arrows[curve + 1].direction), 0.0f);

    g_Arrows.clear();
    // Deselecting the sequence leaves nothing to draw, and DrawDebug has to cope with that.
    path->SetSequence(-1);
    path->DrawDebug(true);
    EXPECT_TRUE(g_Arrows.empty());
}

// Loading through the asset manager: option files, node matrices and point files.
class SplineBezierLoad : public ::testing::Test
{
protected:
    // Node 0 turns a quarter about y; below it node 1 moves by (10, 0, 0) and holds line set 0 as
    // node 2; node 3, a second child of node 0, is line set 1; node 4 is a transform with no line.
    TestModel* MakeModel(const std::vector<Points>& sets = {{{1, 0, 0}, {1, 0, 5}, {0, 0, 5}, {0, 0, 1}, {0, 2, 0}},
                                                            {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}})
    {
        auto* m = new TestModel(sets);
        m->matrices.resize(2);
        m->matrices[0] = Identity();
        mat33_RotationY(&m->matrices[0].rot, 0.5f * MATH_PI);
        m->matrices[1] = Translation(10, 0, 0);
        // Each node gives its kind, its matrix or line set index, its first child and its next
        // sibling, with -1 for none. Nodes 1, 3 and 4 are therefore siblings below node 0, and
        // nodes 1 and 4 share matrix 1.
        m->nodes = {{TSplineModel::NODE_TRANSFORM, 0, 1, -1},
                    {TSplineModel::NODE_TRANSFORM, 1, 2, 3},
                    {TSplineModel::NODE_LINESET, 0, -1, -1},
                    {TSplineModel::NODE_LINESET, 1, -1, 4},
                    {TSplineModel::NODE_TRANSFORM, 1, -1, -1}};
        return m;
    }
    std::unique_ptr<SplineBezier> Load(const char* name, TestModel* model = nullptr)
    {
        return std::make_unique<SplineBezier>(name, model ? model : MakeModel());
    }

    AssetFolders folders;
};

TEST_F(SplineBezierLoad, WithoutFilesTheNodeMatricesAreBaked)
{
    // Mounted with no files written, so the lookups for options and points find nothing and the
    // defaults have to hold.
    folders.Mount();
    auto path = Load("route.hie");
    EXPECT_EQ(path->GetCurrentSequence(), 0);
    Mat33 quarter;
    mat33_RotationY(&quarter, 0.5f * MATH_PI);

    // The accumulated matrix is applied first, the node's own after it.
    path->SetSequence(0);
    Vec3 want;
    Vec3{1, 0, 0}.Rotate(&want, quarter);
    // The order shows in the 10, which stays along x. Applied the other way round, the quarter
    // turn would have swung the move with the point.
    ExpectVecNear(*path->GetControlPoint(0), want + Vec3{10, 0, 0}, 1e-5f);
    path->SetSequence(1);
    Vec3{3, 0, 0}.Rotate(&want, quarter);
    ExpectVecNear(*path->GetControlPoint(2), want, 1e-5f);

    EXPECT_TRUE(BitEqual(path->m_Alignment, Identity()));
    EXPECT_EQ(path->m_fBankAmount, 0.0f);
    EXPECT_EQ(path->m_iListCount, 0);
    EXPECT_STREQ(path->GetName().c_str(), "route.hie");
}

TEST_F(SplineBezierLoad, OptionFileKeywords)
{
    // Keywords match in any letter case, and unknown words before one are skipped. The matrix has
    // its translation in the last column, so its columns become the rows of the stored rotation. A
    // sequence gives its count, then all nodes, then all durations: nodes 2 and 3 resolve to line
    // sets 0 and 1, and 1 and 3.0 are scaled by 0.04 to 0.04 and 0.12.
    folders.WriteGame("paths/route.txt",
                      "# route options\n"
                      "opt_path_bank_amount 2.5\n"
                      "SOMETHING_ELSE OPT_Alignment_Matrix44 0 0 1 5  0 1.0 0 6  -1 0 0 7.5  0 0 0 1\n"
                      "OPT_PATH_SEQUENCE 2  2 3  1 3.0\n");
    folders.Mount();
    auto path = Load("route.hie");
    EXPECT_FLOAT_EQ(path->m_fBankAmount, 2.5f);
    ExpectMat33Near(path->m_Alignment.rot, MakeMat33(0, 0, -1, 0, 1, 0, 1, 0, 0));
    ExpectVecNear(path->m_Alignment.pos, Vec3{5, 6, 7.5f});
    ASSERT_EQ(path->m_iListCount, 2);
    EXPECT_EQ(path->m_pListLines[0], 0);
    EXPECT_EQ(path->m_pListLines[1], 1);
    EXPECT_EQ(path->m_pListDurations[0], 0.04f);
    EXPECT_EQ(path->m_pListDurations[1], 0.12f);
}

TEST_F(SplineBezierLoad, NodeWithALineBelowItNamesThatLine)
{
    TestModel* model = MakeModel();
    // The bare transform gets line set 1 as its first child.
    model->nodes.push_back({TSplineModel::NODE_LINESET, 1, -1, -1});
    model->nodes[4].firstChild = 5;
    // One entry: node 4 with duration 2. The node is a transform, so the line has to come from its
    // first child, node 5.
    folders.WriteGame("route.txt", "OPT_PATH_SEQUENCE 1 4 2");
    folders.Mount();
    auto path = Load("route.hie", model);
    ASSERT_EQ(path->m_iListCount, 1);
    EXPECT_EQ(path->m_pListLines[0], 1);
}

TEST_F(SplineBezierLoad, BadOptionFilesAreRefused)
{
    // The model has nodes 0 to 4, so 5 is the first index out of range, and an oversized number
    // saturates at the largest int32. Node 0 is refused although line sets exist further down,
    // because its first child is a transform. The last three end as parse errors: a count far
    // beyond the numbers that follow, a word where a number belongs, and a number that no keyword
    // takes.
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"OPT_PATH_SEQUENCE 0", "Bad number of sequences in bezier option file <route.hie>"},
        {"OPT_PATH_SEQUENCE -3 1 1 1", "Bad number of sequences in bezier option file <route.hie>"},
        {"OPT_PATH_SEQUENCE 1 5 1", "Node number out of range (5). <route.hie>"},
        {"OPT_PATH_SEQUENCE 2 2 -1 1 1", "Node number out of range (-1). <route.hie>"},
        {"OPT_PATH_SEQUENCE 1 99999999999.0 1", "Node number out of range (2147483647). <route.hie>"},
        {"OPT_PATH_SEQUENCE 1 0 1", "Node doesnt have a line attached (0). <route.hie>"},
        {"OPT_PATH_SEQUENCE 1 4 1", "Node doesnt have a line attached (4). <route.hie>"},
        {"OPT_PATH_SEQUENCE 2000000000 2 3", "Error! Line:"},
        {"OPT_PATH_BANK_AMOUNT high", "Error! Line:"},
        {"UNKNOWN 12", "Error! Line:"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].text);
        // Each case needs its own folders, because the sources index their files when they are
        // mounted.
        AssetFolders own;
        own.WriteGame("route.txt", cases[i].text);
        own.Mount();
        ExpectFatal([&] { Load("route.hie"); }, cases[i].message);
    }
}

TEST_F(SplineBezierLoad, OptionFileNames)
{
    // A name that starts with "." has no option file, even when ".txt" exists.
    folders.WriteGame(".txt", "OPT_PATH_SEQUENCE 0");
    folders.WriteGame("a.txt", "OPT_PATH_BANK_AMOUNT 4.0");
    folders.Mount();
    // The text in .txt would be fatal if it were read, so a successful load already shows that it
    // was left alone.
    auto dotted = Load(".hidden.hie");
    EXPECT_EQ(dotted->m_iListCount, 0);
    // The name up to its first "." names it.
    auto multi = Load("a.b.hie");
    EXPECT_FLOAT_EQ(multi->m_fBankAmount, 4.0f);

    // 395 characters before the extension still load; one more is refused with an error and not
    // cut off.
    const std::string longest(395, 'p');
    EXPECT_NO_THROW(Load((longest + ".hie").c_str()));
    ExpectFatal([&] { Load((longest + "p.hie").c_str()); }, "too long");
}

TEST_F(SplineBezierLoad, PointFileReplacesTheBakedPoints)
{
    std::vector<uint8_t> bytes;
    std::vector<Vec3> saved;
    // Neighbouring points all differ, so building the line drops none as a repeat and the counts
    // stay 5 and 3.
    for (int i = 0; i < 8; ++i)
        saved.push_back(Vec3{float(i), float(i * i), -1.0f});
    for (const Vec3& p : saved)
        for (float f : {p.x, p.y, p.z})
        {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            // Written byte by byte, lowest first, so the file's layout does not depend on the
            // machine running the test.
            for (int k = 0; k < 4; ++k)
                bytes.push_back(uint8_t(bits >> (8 * k)));
        }
    ASSERT_EQ(bytes.size(), 96u);
    folders.WriteUser("modifiedsplines/route.bin", bytes);
    // Only the first line set and one point of the second: the second keeps its points.
    folders.WriteUser("modifiedsplines/short.bin", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 72));
    folders.Mount();

    // The folder part of the name plays no role in finding the point file. Its points lie in line
    // set order without any header: the first five go to set 0 and the next three to set 1. They
    // are taken bit for bit, with no node matrix applied.
    auto path = Load("levels\\route.hie");
    path->SetSequence(0);
    ASSERT_EQ(path->GetPointCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(BitEqual(*path->GetControlPoint(i), saved[size_t(i)])) << i;
    path->SetSequence(1);
    ASSERT_EQ(path->GetPointCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(BitEqual(*path->GetControlPoint(i), saved[size_t(5 + i)])) << i;

    // 72 bytes hold six points. Set 0 takes five, and the one left over cannot fill set 1, which
    // therefore keeps all its baked points.
    auto cut = Load("short.hie");
    cut->SetSequence(0);
    EXPECT_TRUE(BitEqual(*cut->GetControlPoint(4), saved[4]));
    cut->SetSequence(1);
    Mat33 quarter;
    mat33_RotationY(&quarter, 0.5f * MATH_PI);
    Vec3 want;
    Vec3{1, 0, 0}.Rotate(&want, quarter);
    ExpectVecNear(*cut->GetControlPoint(0), want, 1e-5f);
}

namespace
{
// Every path by name gets the square; the name it was asked for is kept.
class SquareModelLoader final : public TSplineModelLoader
{
public:
    TSplineModel* LoadModel(const TString& name) override
    {
        loadedName = name;
        return new TestModel({kSquare});
    }
    TString loadedName;
};

class RecordingEditor : public TSplineRegistry
{
public:
    void AddSpline(SplineBezier* spline) override { added.push_back(spline); }
    void RemoveSpline(SplineBezier* spline) override { removed.push_back(spline); }
    std::vector<SplineBezier*> added, removed;
};
} // namespace

TEST_F(SplineBezierLoad, ModelLoaderAndEditorRegistration)
{
    folders.Mount();
    {
        ScopedGlobal noLoader(g_pSplineModelLoader, nullptr);
        ExpectFatal([] { SplineBezier path("loop.hie"); }, "No model loader for the path <loop.hie>");
    }

    RecordingEditor editor;
    SquareModelLoader squares;
    ScopedGlobal useSquares(g_pSplineModelLoader, &squares);
    // Has to be set before the path is built, since registration happens in the constructor.
    SplineBezier::s_pEditor = &editor;
    {
        SplineBezier path("loop.hie");
        EXPECT_STREQ(squares.loadedName.c_str(), "loop.hie");
        EXPECT_EQ(path.GetLineSetCount(), 1);
        ExpectVecNear(At(path, 0.25f), kSquare[1], 1e-4f);
        ASSERT_EQ(editor.added.size(), 1u);
        EXPECT_EQ(editor.added[0], &path);
        EXPECT_TRUE(editor.removed.empty());
    }
    // The inner scope has ended, so the path's destructor has run and must have reported to the
    // editor.
    ASSERT_EQ(editor.removed.size(), 1u);
    // The pointer is static and the editor is local, so it is cleared before the editor goes away.
    SplineBezier::s_pEditor = nullptr;
}

TEST_F(SplineBezierLoad, PathWithoutLineSets)
{
    folders.Mount();
    // An empty model and no model at all are both accepted: the path has no sequence and falls
    // back to the origin and the identity frame.
    SplineBezier empty("nothing.hie", new TestModel({}));
    EXPECT_EQ(empty.GetPointCount(), 0);
    ExpectVecNear(At(empty, 0.5f), Vec3{0, 0, 0});
    Mat34 m;
    empty.GetFrame(&m, 0.5f, 0, 1, 0);
    EXPECT_TRUE(BitEqual(m, Identity()));
    SplineBezier none("nothing.hie", nullptr);
    EXPECT_EQ(none.GetLineSetCount(), 0);
}
