#include "library/dynamics/ConstraintSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "library/dynamics/TContactRow.h"
#include "library/dynamics/TRigidBody.h"

namespace
{
// A dense test matrix with the row-pointer table the solver takes.
struct Matrix
{
    explicit Matrix(const std::vector<std::vector<float>>& values) : data(values)
    {
        for (auto& row : data)
            rows.push_back(row.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> rows;
};

struct BoundedCase
{
    const char* name;
    std::vector<std::vector<float>> a;
    std::vector<float> b;
    std::vector<uint8_t> bounded;
    std::vector<float> expected;
};
void PrintTo(const BoundedCase& c, std::ostream* os)
{
    *os << c.name;
}

// Upper triangle of ones: row i's impulse is b_i - b_(i+1) while row i+1 is active, and the last
// active row's impulse is its own b. With b falling below zero from row 2 on, every solve drops
// exactly the last active row.
std::vector<std::vector<float>> UpperOnes(int32_t n)
{
    std::vector<std::vector<float>> a(size_t(n), std::vector<float>(size_t(n), 0.0f));
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i; j < n; ++j)
            a[size_t(i)][size_t(j)] = 1.0f;
    return a;
}

const BoundedCase kBoundedCases[] = {
    // Two identical contact rows: any split of the total works; the minimum-norm one is equal halves.
    {"IdenticalRowsShareEqually", {{2, 2}, {2, 2}}, {4, 4}, {1, 1}, {1, 1}},
    {"BoundedNegativeRowGivesZero", {{2}}, {-1}, {1}, {0}},
    {"FreeNegativeRowKeepsIt", {{2}}, {-1}, {0}, {-0.5f}},
    {"ZeroMatrixGivesZero", {{0}}, {3}, {1}, {0}},
    {"ZeroMatrixFreeRowGivesZero", {{0}}, {3}, {0}, {0}},
    {"WellConditionedSolvesExactly", {{4, 1, 0}, {1, 3, 1}, {0, 1, 2}}, {2, -2, 4}, {0, 0, 0}, {1, -2, 3}},
    // Rank 2, consistent: solutions (t - 2, 4 - 2t, t); the shortest has t = 5/3.
    {"RankDeficientGivesMinimumNorm",
     {{1, 2, 3}, {2, 4, 6}, {1, 1, 1}},
     {6, 12, 2},
     {0, 0, 0},
     {-1.0f / 3.0f, 2.0f / 3.0f, 5.0f / 3.0f}},
    // J J^T of the directions (1,0), (0,1), (1,1): solutions (1 - c, 2 - c, c), the shortest c = 1.
    {"RankDeficientSymmetricGivesMinimumNorm", {{1, 0, 1}, {0, 1, 1}, {1, 1, 2}}, {1, 2, 3}, {0, 0, 0}, {0, 1, 1}},
    // Unbounded answer (3, -3); without the second row the first alone needs 1.5.
    {"DroppedRowIsResolvedWithout", {{2, 1}, {1, 2}}, {3, -3}, {1, 1}, {1.5f, 0}},
    {"NoRowStaysActive", {{1, 0}, {0, 1}}, {-1, -1}, {1, 1}, {0, 0}},
    // A small negative within the tolerance stays.
    {"TinyNegativeStays", {{1}}, {-0.0005f}, {1}, {-0.0005f}},
    // Drops rows 5, 4, 3, 2 in four solves; the fifth finds nothing negative: (1, 1).
    {"SettlesOnTheFifthSolve", UpperOnes(6), {2, 1, -1, -2, -3, -4}, {1, 1, 1, 1, 1, 1}, {1, 1, 0, 0, 0, 0}},
    // Would need a sixth solve: the fifth (rows 0..2 active) gives (1, 2, -1); row 2 is dropped to 0
    // and rows 0 and 1 keep the fifth solve's values. A sixth solve would give row 1 the value 1.
    {"StopsAfterFiveSolves",
     UpperOnes(7),
     {2, 1, -1, -2, -3, -4, -5},
     {1, 1, 1, 1, 1, 1, 1},
     {1, 2, 0, 0, 0, 0, 0}},
    // Free rows never drop, so the same system solves in one go.
    {"FreeRowsSolveAtOnce",
     UpperOnes(7),
     {2, 1, -1, -2, -3, -4, -5},
     {0, 0, 0, 0, 0, 0, 0},
     {1, 2, 1, 1, 1, 1, -5}},
};

class SolveBoundedTest : public ::testing::TestWithParam<BoundedCase>
{
};

TEST_P(SolveBoundedTest, Impulses)
{
    const BoundedCase& c = GetParam();
    Matrix a(c.a);
    const Matrix original(c.a);
    std::vector<float> b = c.b;
    const int32_t n = int32_t(b.size());
    ASSERT_TRUE(mat_SolveBounded(a.rows.data(), b.data(), c.bounded.data(), n));
    for (int32_t i = 0; i < n; ++i)
    {
        EXPECT_TRUE(std::isfinite(b[size_t(i)])) << "row " << i;
        EXPECT_NEAR(b[size_t(i)], c.expected[size_t(i)], 1e-4f) << "row " << i;
    }
    EXPECT_EQ(a.data, original.data) << "the system is left as it came";
}

INSTANTIATE_TEST_SUITE_P(Solver, SolveBoundedTest, ::testing::ValuesIn(kBoundedCases),
                         [](const ::testing::TestParamInfo<BoundedCase>& info) { return info.param.name; });

TEST(ConstraintSolver, MoreRowsThanStorageGiveNoImpulses)
{
    const int32_t n = MAT_MAX_ROWS + 1;
    std::vector<std::vector<float>> values(size_t(n), std::vector<float>(size_t(n), 0.0f));
    for (int32_t i = 0; i < n; ++i)
        values[size_t(i)][size_t(i)] = 1.0f;
    Matrix a(values);
    std::vector<float> b(size_t(n), 1.0f);
    std::vector<uint8_t> bounded(size_t(n), 1);
    EXPECT_FALSE(mat_SolveBounded(a.rows.data(), b.data(), bounded.data(), n));
    for (float x : b)
        EXPECT_EQ(x, 0.0f);
}

TEST(ConstraintSolver, FullSizeSystemSolves)
{
    // A 100-row diagonally dominant band: the whole storage in use.
    const int32_t n = MAT_MAX_ROWS;
    TSolverSystem& s = mat_GetSystem();
    std::vector<float> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        x[size_t(i)] = float(i % 7) - 3.0f;
        for (int32_t j = 0; j < n; ++j)
            s.a[i][j] = (i == j) ? 4.0f : (std::abs(i - j) == 1 ? 1.0f : 0.0f);
        s.bounded[i] = 0;
    }
    for (int32_t i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int32_t j = 0; j < n; ++j)
            sum += s.a[i][j] * x[size_t(j)];
        s.b[i] = sum;
    }
    ASSERT_TRUE(mat_SolveBounded(s.a, s.b, s.bounded, n));
    for (int32_t i = 0; i < n; ++i)
        EXPECT_NEAR(s.b[i], x[size_t(i)], 1e-4f) << "row " << i;
}

TEST(ConstraintSolver, SystemRowsAreDistinctRows)
{
    TSolverSystem& s = mat_GetSystem();
    EXPECT_EQ(&s, &mat_GetSystem());
    for (int32_t i = 0; i + 1 < MAT_MAX_ROWS; ++i)
        ASSERT_EQ(s.a[i + 1] - s.a[i], MAT_MAX_ROWS) << "row " << i;
}

TEST(ConstraintSolver, EliminationReportsRankAndPivotColumns)
{
    // Column 1 is twice column 0, so the second pivot is in column 2.
    Matrix a({{1, 2, 0}, {3, 6, 1}, {2, 4, 5}});
    std::vector<float> b{1, 2, 3};
    int32_t pivots[3] = {-1, -1, -1};
    EXPECT_EQ(mat_EliminatePivoting(a.rows.data(), b.data(), pivots, 3), 2);
    EXPECT_EQ(pivots[0], 0);
    EXPECT_EQ(pivots[1], 2);
    // The largest entry of column 0 was the pivot, and nothing is left below the pivots.
    EXPECT_FLOAT_EQ(a.data[0][0], 3.0f);
    EXPECT_NEAR(a.data[1][0], 0.0f, 1e-6f);
    EXPECT_NEAR(a.data[2][0], 0.0f, 1e-6f);
    EXPECT_NEAR(a.data[2][2], 0.0f, 1e-5f);
}

TEST(ConstraintSolver, OrthonormaliseFlagsDependentColumns)
{
    // Columns: (1,0,0), (2,0,0) (dependent), (1,1,0).
    Matrix m({{1, 2, 1}, {0, 0, 1}, {0, 0, 0}});
    uint8_t flags[3] = {9, 9, 9};
    mat_OrthonormaliseColumns(m.rows.data(), flags, 3);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 1);
    const float expected[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(m.data[size_t(r)][size_t(c)], expected[r][c], 1e-6f) << r << "," << c;
}

TEST(ConstraintSolver, LeastSquaresGivesDependentColumnsZero)
{
    // Column 1 repeats column 0; the fit uses columns 0 and 2 only: 1 * col0 + 2 * col2 = h.
    Matrix m({{1, 1, 0}, {1, 1, 1}, {0, 0, 1}});
    std::vector<float> h{1, 3, 2};
    mat_SolveLeastSquares(m.rows.data(), h.data(), 3);
    EXPECT_NEAR(h[0], 1.0f, 1e-5f);
    EXPECT_EQ(h[1], 0.0f);
    EXPECT_NEAR(h[2], 2.0f, 1e-5f);
}

// --- the island matrix ---

// A body with a non-diagonal inverse tensor, turned in the world so its world inverse inertia is
// full, prepared for the solver.
void SetUpBody(TRigidBody* body, float invMass, const Quat& q, const Vec3& pos)
{
    body->m_invMass = invMass;
    const float t[3][3] = {{0.5f, 0.1f, -0.05f}, {0.1f, 0.8f, 0.2f}, {-0.05f, 0.2f, 0.3f}};
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            body->m_invInertia.m[i][j] = t[i][j];
    body->m_pose = Pose{q, pos};
    body->PrepareForSolver();
}

// World inverse inertia in column form, W = Rc T Rc^T with Rc (body to world) = R^T, R's rows being
// the body's axes.
void WorldInverseInertia(const TRigidBody& body, double w[3][3])
{
    Mat33 r;
    body.m_pose.q.GetMatrix(&r);
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
        {
            double sum = 0.0;
            for (int32_t k = 0; k < 3; ++k)
                for (int32_t l = 0; l < 3; ++l)
                    sum += double(r.m[k][i]) * double(body.m_invInertia.m[k][l]) * double(r.m[l][j]);
            w[i][j] = sum;
        }
}

TEST(ConstraintSolver, IslandMatrixIsJacobianTimesInverseMassTimesTranspose)
{
    TRigidBody body, other;
    const float s = std::sqrt(0.5f);
    SetUpBody(&body, 0.25f, Quat{0.3f * s, 0.5f * s, 0.0f, std::sqrt(1.0f - 0.34f * 0.5f)}, {1, 2, 3});
    SetUpBody(&other, 0.5f, Quat{0, 0, 0, 1}, {0, 0, 0});
    ASSERT_NEAR(quat_Dot(body.m_pose.q, body.m_pose.q), 1.0f, 1e-5f);

    auto unit = [](Vec3 v) { return v * (1.0f / v.Length()); };
    TContactRow rows[3] = {};
    // Row 0: body against the world; row 1: other against body (body on the B side); row 2: body
    // against other.
    rows[0].bodyA = &body;
    rows[0].normal = unit({0.2f, 1, 0.1f});
    rows[0].armA = {0.5f, -1, 0.3f};
    rows[1].bodyA = &other;
    rows[1].bodyB = &body;
    rows[1].normal = unit({1, 0.3f, -0.4f});
    rows[1].armA = {-0.2f, 0.4f, 0.9f};
    rows[1].armB = {0.7f, 0.1f, -0.6f};
    rows[2].bodyA = &body;
    rows[2].bodyB = &other;
    rows[2].normal = unit({-0.3f, 0.2f, 1});
    rows[2].armA = {-0.4f, 0.8f, 0.2f};
    rows[2].armB = {0.3f, -0.5f, 0.1f};
    TContactRow* rowList[3] = {&rows[0], &rows[1], &rows[2]};

    // J: per row [n, a x n] for A and [-n, -(b x n)] for B; columns 0..5 body, 6..11 other.
    TRigidBody* bodies[2] = {&body, &other};
    double jac[3][12] = {};
    for (int32_t k = 0; k < 3; ++k)
    {
        const TContactRow& r = rows[k];
        const TRigidBody* sides[2] = {r.bodyA, r.bodyB};
        const Vec3 arms[2] = {r.armA, r.armB};
        for (int32_t side = 0; side < 2; ++side)
        {
            if (!sides[side])
                continue;
            const int32_t at = sides[side] == &body ? 0 : 6;
            const double sign = side == 0 ? 1.0 : -1.0;
            const Vec3 n = r.normal, a = arms[side];
            const double lin[3] = {n.x, n.y, n.z};
            const double ang[3] = {double(a.y) * n.z - double(a.z) * n.y, double(a.z) * n.x - double(a.x) * n.z,
                                   double(a.x) * n.y - double(a.y) * n.x};
            for (int32_t i = 0; i < 3; ++i)
            {
                jac[k][at + i] += sign * lin[i];
                jac[k][at + 3 + i] += sign * ang[i];
            }
        }
    }
    // M^-1: block diagonal of (invMass I, W) per body.
    double minv[12][12] = {};
    for (int32_t bi = 0; bi < 2; ++bi)
    {
        double w[3][3];
        WorldInverseInertia(*bodies[bi], w);
        for (int32_t i = 0; i < 3; ++i)
        {
            minv[bi * 6 + i][bi * 6 + i] = bodies[bi]->m_invMass;
            for (int32_t j = 0; j < 3; ++j)
                minv[bi * 6 + 3 + i][bi * 6 + 3 + j] = w[i][j];
        }
    }

    Matrix a({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    mat_BuildIslandMatrix(rowList, 3, a.rows.data());
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t k = 0; k < 3; ++k)
        {
            double expected = 0.0;
            for (int32_t p = 0; p < 12; ++p)
                for (int32_t q = 0; q < 12; ++q)
                    expected += jac[j][p] * minv[p][q] * jac[k][q];
            EXPECT_NEAR(a.data[size_t(j)][size_t(k)], expected, 1e-5) << j << "," << k;
        }
}

TEST(ConstraintSolver, IslandMatrixOfTwoRowsOnOneBody)
{
    // Two rows of one body against the world: the off-diagonal entry couples them through the
    // body's mass and turned inertia.
    TRigidBody body;
    SetUpBody(&body, 0.1f, Quat{0, std::sin(0.4f), 0, std::cos(0.4f)}, {0, 1, 0});
    TContactRow rows[2] = {};
    rows[0].bodyA = &body;
    rows[0].normal = {0, 1, 0};
    rows[0].armA = {1, -1, 0};
    rows[1].bodyA = &body;
    rows[1].normal = {0, 1, 0};
    rows[1].armA = {-1, -1, 0.5f};
    TContactRow* rowList[2] = {&rows[0], &rows[1]};
    Matrix a({{0, 0}, {0, 0}});
    mat_BuildIslandMatrix(rowList, 2, a.rows.data());

    double w[3][3];
    WorldInverseInertia(body, w);
    auto entry = [&](const TContactRow& rj, const TContactRow& rk) {
        const Vec3 aj = CrossProduct(rj.armA, rj.normal), ak = CrossProduct(rk.armA, rk.normal);
        const double vj[3] = {aj.x, aj.y, aj.z}, vk[3] = {ak.x, ak.y, ak.z};
        double sum = double(body.m_invMass) * DotProduct(rj.normal, rk.normal);
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t k = 0; k < 3; ++k)
                sum += vj[i] * w[i][k] * vk[k];
        return sum;
    };
    for (int32_t j = 0; j < 2; ++j)
        for (int32_t k = 0; k < 2; ++k)
            EXPECT_NEAR(a.data[size_t(j)][size_t(k)], entry(rows[j], rows[k]), 1e-5) << j << "," << k;
    EXPECT_NE(a.data[0][1], 0.0f);
}
}  // namespace
