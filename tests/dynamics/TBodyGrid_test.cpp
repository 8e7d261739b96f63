/*
 * Checks the grid that TDynamics sorts bodies into by x and z: its size from the default or a
 * bounds file, its refusal of bad files, its cell lists and the walk over neighbouring cells.
 * TDynamics::Init builds the grid, so SetUp runs it first, and tests that call Init or Shutdown
 * themselves finish with a plain Init for TearDown to undo. Bodies are owned by the fixture and
 * only linked into cells by Insert, which has to be called again after a move.
 */
#include "library/dynamics/TBodyGrid.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace
{
class BodyGridTest : public ::testing::Test
{
protected:
    void SetUp() override { TDynamics::Init("", 0.0f); }
    void TearDown() override
    {
        // Destroys the bodies while the grid they may still be linked into exists; Shutdown comes
        // after.
        m_Bodies.clear();
        TDynamics::Shutdown();
        dyntest::ExpectWorldEmpty();
    }
    TRigidBody* BodyAt(float x, float z)
    {
        m_Bodies.emplace_back(dyntest::MakeBody());
        // The height is left at 0 because cells depend only on x, which picks the column, and z,
        // which picks the row.
        m_Bodies.back()->SetPose(Pose{{0, 0, 0, 1}, {x, 0, z}});
        return m_Bodies.back().get();
    }
    std::vector<std::unique_ptr<TRigidBody>> m_Bodies;
};
}  // namespace

TEST_F(BodyGridTest, DefaultGridAndItsCellRule)
{
    const TBodyGrid* grid = TDynamics::GetGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->m_columns, 117);
    EXPECT_EQ(grid->m_rows, 117);
    EXPECT_FLOAT_EQ(grid->m_offsetX, 2000.0f);
    struct Case
    {
        float x;
        int32_t column;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A cell is 4000 / 117, about 34.19 wide, so 0 gives 2000 / 34.19 = 58.5, column 58. Indices
    // are clamped to 1..115, not 0..116: 1999 would fall in 116 but gives 115. That margin keeps
    // all nine cells of a walk inside the grid. NaN goes to the low end.
    const Case cases[] = {
        {-5000.0f, 1}, {5000.0f, 115}, {-2000.0f, 1}, {0.0f, 58}, {-1965.0f, 1},
        {-1931.0f, 2}, {1999.0f, 115}, {nan, 1},      {std::numeric_limits<float>::infinity(), 115},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(grid->Column(c.x), c.column) << c.x;
        EXPECT_EQ(grid->Row(c.x), c.column) << c.x;
    }
}

TEST_F(BodyGridTest, BoundsFilesAndTheirCellCounts)
{
    struct Case
    {
        const char* text;
        // The five numbers are low x, low z, high x, high z and cell size. Columns are (high x -
        // low x) / size, so the last case has 100 / 12.5 = 8; a fraction is dropped, so 1024.5
        // still makes 1024 rows.
        int32_t columns, rows;
    } cases[] = {
        {"-100 -50 100 50 10", 20, 10},
        {"0 0 30 30.0 10", 3, 3},        // the fewest cells the index clamp allows
        {"0 0 1024 1024.5 1", 1024, 1024},  // the most
        {"-0.5 10 99.5 60 12.5", 8, 4},
    };
    dyntest::AssetFolder assets;
    for (const Case& c : cases)
    {
        assets.Add("bounds.txt", c.text);
        // No Shutdown comes between these calls, so each Init must replace the grid of the one
        // before.
        TDynamics::Init("bounds.txt", 3.5f);
        EXPECT_FLOAT_EQ(TDynamics::GetTime(), 3.5f);
        ASSERT_NE(TDynamics::GetGrid(), nullptr) << c.text;
        EXPECT_EQ(TDynamics::GetGrid()->m_columns, c.columns) << c.text;
        EXPECT_EQ(TDynamics::GetGrid()->m_rows, c.rows) << c.text;
    }
    TDynamics::Init("", 0.0f);
}

TEST_F(BodyGridTest, BadBoundsFilesAreRefusedByName)
{
    // 4e38 is beyond a float; 3e38 is not, but the width from -3e38 to 3e38 is.
    const std::string big = "400000000000000000000000000000000000000.0";
    const std::string near = "300000000000000000000000000000000000000.0";
    struct Case
    {
        const char* name;
        std::string text;
        const char* why;
    } cases[] = {
        {"empty.txt", "", "five numbers"},
        {"four.txt", "0 0 100 100", "five numbers"},
        {"word.txt", "0 0 100 100 ten", "five numbers"},
        {"string.txt", "0 0 \"100\" 100 10", "five numbers"},
        {"huge.txt", "0 0 " + big + " 100 10", "not a finite number"},
        {"hugecell.txt", "0 0 100 100 " + big, "not a finite number"},
        {"backwards.txt", "100 0 -100 100 10", "max is not above min"},
        {"flat.txt", "0 50 100 50 10", "max is not above min"},
        {"zerocell.txt", "0 0 100 100 0", "3 to 1024 cells"},
        {"negcell.txt", "0 0 100 100 -10", "3 to 1024 cells"},
        {"two.txt", "0 0 29.9 100 10", "3 to 1024 cells"},
        {"tworows.txt", "0 0 100 20 10", "3 to 1024 cells"},
        {"many.txt", "0 0 1025 100 1", "3 to 1024 cells"},
        {"wide.txt", "-" + near + " 0 " + near + " 100 10", "3 to 1024 cells"},
    };
    dyntest::AssetFolder assets;
    for (const Case& c : cases)
        assets.Add(c.name, c.text);
    // The message must contain both the quoted file name and the reason. The reasons also separate
    // the checks: equal bounds fail as max not above min, while a zero or negative cell size fails
    // on the cell count.
    for (const Case& c : cases)
    {
        const std::string error = dyntest::ErrorOf([&] { TDynamics::Init(c.name, 0.0f); });
        EXPECT_NE(error.find(std::string("\"") + c.name + "\""), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
    }
    // Ends on an Init that succeeds, so TearDown does not depend on what the refused ones left
    // behind.
    TDynamics::Init("", 0.0f);
}

TEST_F(BodyGridTest, InsertRelinksAndRemoveUnlinks)
{
    TBodyGrid* grid = TDynamics::GetGrid();
    TRigidBody* a = BodyAt(0, 0);
    TRigidBody* b = BodyAt(1, 1);
    grid->Insert(a);
    grid->Insert(b);
    const int32_t r = grid->Row(0), c = grid->Column(0);
    // Insert links at the head of the cell's list, so the later body b comes first and points to
    // a. Both positions fall in cell (58, 58).
    EXPECT_EQ(grid->Cell(r, c), b);
    EXPECT_EQ(b->m_pGridNext, a);
    a->SetPose(Pose{{0, 0, 0, 1}, {500, 0, 0}});
    grid->Insert(a);
    EXPECT_EQ(b->m_pGridNext, nullptr) << "inserting again first takes the body out of its old cell";
    EXPECT_EQ(grid->Cell(r, grid->Column(500)), a);
    grid->Remove(b);
    // Removing a body that is no longer in the grid must do nothing.
    grid->Remove(b);
    EXPECT_EQ(grid->Cell(r, c), nullptr);
    EXPECT_FALSE(b->m_bInGrid);
    grid->Remove(a);
}

TEST_F(BodyGridTest, WalkVisitsTheNineCellsInOrder)
{
    TBodyGrid* grid = TDynamics::GetGrid();
    const float cell = 4000.0f / 117.0f;
    // Centre of cell (58, 58) and its neighbours, in the walk's order, two bodies in the centre.
    const int32_t order[9][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    auto centre = [&](int32_t k) { return -2000.0f + (float(k) + 0.5f) * cell; };
    std::vector<TRigidBody*> expect;
    for (int32_t i = 8; i >= 0; --i)
    {
        // Each pair in order is a row offset then a column offset, so the second picks x and the
        // first picks z.
        TRigidBody* b = BodyAt(centre(58 + order[i][1]), centre(58 + order[i][0]));
        grid->Insert(b);
    }
    TRigidBody* second = BodyAt(centre(58), centre(58));
    grid->Insert(second);
    // Three columns away from the centre, so it must not turn up in the walk.
    TRigidBody* far = BodyAt(centre(61), centre(58));
    grid->Insert(far);
    expect.push_back(second);
    for (int32_t i = 0; i < 9; ++i)
        expect.push_back(m_Bodies[size_t(8 - i)].get());

    std::vector<TRigidBody*> seen;
    for (TRigidBody* b = grid->FirstNear(Vec3{centre(58), 0, centre(58)}); b; b = grid->NextNear(b))
        seen.push_back(b);
    EXPECT_EQ(seen, expect);
    for (auto& b : m_Bodies)
        grid->Remove(b.get());
}

TEST_F(BodyGridTest, ShutdownForgetsTheBodiesItHeld)
{
    TRigidBody* a = BodyAt(0, 0);
    TDynamics::GetGrid()->Insert(a);
    TDynamics::Shutdown();
    // The body outlives the grid here, so its flag must be cleared along with the grid; otherwise
    // it would claim to be linked into cells that are gone.
    EXPECT_FALSE(a->m_bInGrid);
    TDynamics::Init("", 0.0f);
}
