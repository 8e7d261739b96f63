#pragma once
// The broad phase: a grid over the ground plane (x, z) whose cells head chains of bodies. Each body
// is tested only against the bodies of the 3 x 3 cells around it.
#include <cstdint>

#include "library/math/MathTypes.h"

class TRigidBody;

class TBodyGrid
{
public:
    // At least 3 x 3 cells (so that every neighbourhood lies inside); name names the bounds in a
    // refusal.
    TBodyGrid(float minX, float minZ, float sizeX, float sizeZ, float cellSize, const char* name = "");
    ~TBodyGrid();
    TBodyGrid(const TBodyGrid&) = delete;
    TBodyGrid& operator=(const TBodyGrid&) = delete;

    // Relinks the body at the head of the cell of its current position.
    void Insert(TRigidBody* body);
    void Remove(TRigidBody* body);

    // The 3 x 3 walk around a point: (r, c), (r+1, c), (r+1, c+1), (r, c+1), (r-1, c+1), (r-1, c),
    // (r-1, c-1), (r, c-1), (r+1, c-1). One walk at a time: the cursor is module state.
    TRigidBody* FirstNear(const Vec3& point);
    TRigidBody* NextNear(TRigidBody* body);

    // Cell of a coordinate, clamped to 1 .. n - 2; points outside the grid (and not-a-number) pile
    // into the border cells.
    int32_t Column(float x) const { return Clamp((x + m_offsetX) * m_columnsPerUnit, m_columns); }
    int32_t Row(float z) const { return Clamp((z + m_offsetZ) * m_rowsPerUnit, m_rows); }
    TRigidBody* Cell(int32_t row, int32_t column) const { return m_ppCells[row][column]; }

    TRigidBody*** m_ppCells;  // [row][column]
    float m_columnsPerUnit;
    float m_rowsPerUnit;
    float m_offsetX;
    float m_offsetZ;
    int32_t m_columns;
    int32_t m_rows;

private:
    static int32_t Clamp(float at, int32_t n)
    {
        // Compared as a float first: converting an out-of-range value to int is undefined.
        if (!(at >= 1.0f))
            return 1;
        if (at >= float(n - 1))
            return n - 2;
        return int32_t(at);
    }
    TRigidBody* FromCell(int32_t step);
};
