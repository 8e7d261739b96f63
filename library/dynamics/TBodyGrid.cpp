/*
 * Files bodies under the grid cell of their ground position and hands back those near a point.
 * Each cell heads a doubly linked chain threaded through the bodies themselves, so filing and
 * unfiling allocate nothing and need no search. FirstNear sets a cursor shared by all grids and
 * NextNear moves it on, so the caller must not refile or remove the body it holds before asking
 * for the next.
 */
#include "library/dynamics/TBodyGrid.h"

#include <cmath>

#include "library/dynamics/TRigidBody.h"
#include "library/foundation/dbg.h"

namespace
{
// Offsets are {row, column}, the point's own cell first. Row and Column stay within 1 .. n - 2, so
// a step of one either way needs no bounds check.
constexpr int32_t kWalk[9][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
// The walk's cursor.
const TBodyGrid* s_pWalkGrid = nullptr;
int32_t s_WalkRow = 0;
int32_t s_WalkColumn = 0;
int32_t s_WalkStep = 0;
}  // namespace

TBodyGrid::TBodyGrid(float minX, float minZ, float sizeX, float sizeZ, float cellSize, const char* name)
    : m_ppCells(nullptr), m_columnsPerUnit(0), m_rowsPerUnit(0), m_offsetX(-minX), m_offsetZ(-minZ), m_columns(0),
      m_rows(0)
{
    const float cols = sizeX / cellSize;
    const float rows = sizeZ / cellSize;
    // Cell counts come from the level's bounds file: a grid without an inside, or one too large to
    // hold, is a broken installation.
    if (!std::isfinite(minX) || !std::isfinite(minZ) || !(cols >= 3.0f) || !(rows >= 3.0f) || cols > 4096.0f ||
        rows > 4096.0f)
        dbg_ThrowError("Bad physics bounds in \"%s\": %g %g %g %g %g\n", name ? name : "", double(minX),
                       double(minZ), double(sizeX), double(sizeZ), double(cellSize));
    m_columns = int32_t(cols);
    m_rows = int32_t(rows);
    // The scale comes from the whole cell count, not from cellSize: 4000 units at 34.15 give
    // 117.1, cut to 117 columns, each then about 34.19 wide, so the cells still span the full
    // size.
    m_columnsPerUnit = float(m_columns) / sizeX;
    m_rowsPerUnit = float(m_rows) / sizeZ;
    m_ppCells = new TRigidBody**[size_t(m_rows)];
    for (int32_t r = 0; r < m_rows; ++r)
        m_ppCells[r] = new TRigidBody*[size_t(m_columns)]();
}

TBodyGrid::~TBodyGrid()
{
    // Bodies still filed here keep no link into freed cells.
    for (int32_t r = 0; r < m_rows; ++r)
    {
        for (int32_t c = 0; c < m_columns; ++c)
            for (TRigidBody* b = m_ppCells[r][c]; b;)
            {
                TRigidBody* next = b->m_pGridNext;
                b->m_bInGrid = false;
                b->m_pGridNext = nullptr;
                b->m_ppGridPrev = nullptr;
                b = next;
            }
        delete[] m_ppCells[r];
    }
    delete[] m_ppCells;
    // A later grid may get the same address and would otherwise pass NextNear's test with a stale
    // cursor.
    if (s_pWalkGrid == this)
        s_pWalkGrid = nullptr;
}

void TBodyGrid::Insert(TRigidBody* body)
{
    if (body->m_bInGrid)
        Remove(body);
    TRigidBody** head = &m_ppCells[Row(body->m_pose.pos.z)][Column(body->m_pose.pos.x)];
    body->m_pGridNext = *head;
    if (*head)
        (*head)->m_ppGridPrev = &body->m_pGridNext;
    // The back link holds the address of whichever pointer leads to this body, a cell head or a
    // neighbour's m_pGridNext. Remove can therefore unlink a body that has moved since it was
    // filed, without knowing its cell.
    body->m_ppGridPrev = head;
    *head = body;
    body->m_bInGrid = true;
}

void TBodyGrid::Remove(TRigidBody* body)
{
    if (!body->m_bInGrid)
        return;
    *body->m_ppGridPrev = body->m_pGridNext;
    if (body->m_pGridNext)
        body->m_pGridNext->m_ppGridPrev = body->m_ppGridPrev;
    body->m_pGridNext = nullptr;
    body->m_ppGridPrev = nullptr;
    body->m_bInGrid = false;
}

TRigidBody* TBodyGrid::FromCell(int32_t step)
{
    // The cursor stays on the cell that gave a body, where NextNear resumes, and reaches 9 when
    // the walk is over.
    for (s_WalkStep = step; s_WalkStep < 9; ++s_WalkStep)
        if (TRigidBody* b = m_ppCells[s_WalkRow + kWalk[s_WalkStep][0]][s_WalkColumn + kWalk[s_WalkStep][1]])
            return b;
    return nullptr;
}

TRigidBody* TBodyGrid::FirstNear(const Vec3& point)
{
    s_pWalkGrid = this;
    s_WalkRow = Row(point.z);
    s_WalkColumn = Column(point.x);
    return FromCell(0);
}

TRigidBody* TBodyGrid::NextNear(TRigidBody* body)
{
    if (s_pWalkGrid != this || s_WalkStep >= 9)
        return nullptr;
    if (body && body->m_pGridNext)
        return body->m_pGridNext;
    return FromCell(s_WalkStep + 1);
}
