#pragma once
// The dense solver of one island's contact and joint rows. Matrices are tables of row pointers; every
// function works in place on storage of at most MAT_MAX_ROWS rows and allocates nothing.
#include <cstdint>

struct TContactRow;

constexpr int32_t MAT_MAX_ROWS = 100;

// The island system the step fills and hands to mat_SolveBounded: A's row pointers, the right side
// and the bounded flags. Static storage, set up on first use.
struct TSolverSystem
{
    float* a[MAT_MAX_ROWS];
    float b[MAT_MAX_ROWS];
    uint8_t bounded[MAT_MAX_ROWS];
};
TSolverSystem& mat_GetSystem();

// A[j][k] for the rows of an island: the effect of a unit impulse of row k on row j's relative
// velocity (J M^-1 J^T). The bodies' world inverse inertias must be prepared.
void mat_BuildIslandMatrix(TContactRow* const* rows, int32_t n, float* const* a);

// Impulses over b: bounded rows never negative (at most five solves), the rest minimum-norm. A is left
// as it came. False, with no impulses, for more than MAT_MAX_ROWS rows.
bool mat_SolveBounded(float* const* a, float* b, const uint8_t* bounded, int32_t n);
// The solution over b; the minimum-norm one when A is singular. A is reduced in place.
bool mat_SolveLinear(float* const* a, float* b, int32_t n);
// Row-echelon form in place; returns the rank and the pivot column of each of its rows.
int32_t mat_EliminatePivoting(float* const* a, float* b, int32_t* pivotColumns, int32_t n);
// Least squares over the independent columns of the m x m matrix; dependent columns get 0. The
// solution is written over h.
void mat_SolveLeastSquares(float* const* m, float* h, int32_t size);
// Columns replaced by an orthonormal basis; flags 1 per independent column, 0 (zeroed) per dependent.
void mat_OrthonormaliseColumns(float* const* m, uint8_t* flags, int32_t size);
