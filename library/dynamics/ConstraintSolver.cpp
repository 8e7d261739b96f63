// The dense island solver. All working storage is static: five 100 x 100 matrices (the island system,
// the active system, the null-space basis, its Gram matrix and the orthonormal basis of the least
// squares) and the vectors beside them, so nothing is allocated during a step.
#include "library/dynamics/ConstraintSolver.h"

#include <cmath>
#include <cstring>

#include "library/dynamics/TContactRow.h"
#include "library/dynamics/TRigidBody.h"

namespace
{
constexpr int32_t N = MAT_MAX_ROWS;
// Pivots and squared column norms below this count as zero.
constexpr float MAT_ZERO = 0.0001f;
// A bounded row whose impulse is below this is dropped from the active set.
constexpr float MAT_NEGATIVE = -0.001f;
constexpr int32_t MAT_MAX_SOLVES = 5;

enum : int32_t
{
    MAT_SYSTEM,   // the island system the step fills
    MAT_ACTIVE,   // the bounded solve's active system, reduced in place by the elimination
    MAT_NULL,     // null-space basis of a singular system (n x free count)
    MAT_GRAM,     // N^T N
    MAT_ORTHO,    // orthonormalised columns of the least squares
    MAT_COUNT
};

float s_Storage[MAT_COUNT][N][N];
float* s_Rows[MAT_COUNT][N];
bool s_bRowsReady = false;

// Bounded solve.
float s_KeptB[N];
float s_ActiveB[N];
float s_Impulse[N];
int32_t s_Active[N];
// Linear solve.
int32_t s_Pivots[N];
int32_t s_Free[N];
uint8_t s_IsPivot[N];
float s_X[N];
float s_Particular[N];
float s_GramB[N];
// Least squares and Gram-Schmidt.
float s_Y[N];
float s_RRow[N];
float s_Values[N];
float s_Column[N];
uint8_t s_Independent[N];

float* const* Rows(int32_t which)
{
    if (!s_bRowsReady)
    {
        for (int32_t m = 0; m < MAT_COUNT; ++m)
            for (int32_t i = 0; i < N; ++i)
                s_Rows[m][i] = s_Storage[m][i];
        s_bRowsReady = true;
    }
    return s_Rows[which];
}

// Pivot variables of an echelon system by back substitution from its last pivot row; x holds the
// free variables' values on entry. rhs null: a zero right side.
void BackSubstitute(float* const* a, const float* rhs, const int32_t* pivots, int32_t rank, int32_t n, float* x)
{
    for (int32_t k = rank - 1; k >= 0; --k)
    {
        const int32_t c = pivots[k];
        float sum = rhs ? rhs[k] : 0.0f;
        for (int32_t l = c + 1; l < n; ++l)
            sum -= a[k][l] * x[l];
        x[c] = std::fabs(a[k][c]) < MAT_ZERO ? 0.0f : sum / a[k][c];
    }
}
}  // namespace

TSolverSystem& mat_GetSystem()
{
    static TSolverSystem s_System{};
    static bool s_bReady = false;
    if (!s_bReady)
    {
        float* const* rows = Rows(MAT_SYSTEM);
        for (int32_t i = 0; i < N; ++i)
            s_System.a[i] = rows[i];
        s_bReady = true;
    }
    return s_System;
}

void mat_BuildIslandMatrix(TContactRow* const* rows, int32_t n, float* const* a)
{
    for (int32_t j = 0; j < n; ++j)
    {
        const TContactRow& rj = *rows[j];
        TRigidBody* const bodiesJ[2] = {rj.bodyA, rj.bodyB};
        const Vec3 armsJ[2] = {rj.armA, rj.armB};
        for (int32_t k = 0; k < n; ++k)
        {
            const TContactRow& rk = *rows[k];
            TRigidBody* const bodiesK[2] = {rk.bodyA, rk.bodyB};
            const Vec3 armsK[2] = {rk.armA, rk.armB};
            float sum = 0.0f;
            for (int32_t p = 0; p < 2; ++p)
            {
                TRigidBody* x = bodiesJ[p];
                if (!x)
                    continue;
                for (int32_t q = 0; q < 2; ++q)
                {
                    if (bodiesK[q] != x)
                        continue;
                    // The world inverse inertia acts on row vectors, as the body applies angular impulses.
                    Vec3 spin;
                    CrossProduct(armsK[q], rk.normal).Rotate(&spin, x->m_worldInvInertia);
                    const Vec3 response = rk.normal * x->m_invMass + CrossProduct(spin, armsJ[p]);
                    const float sign = (p == q) ? 1.0f : -1.0f;
                    sum += sign * DotProduct(rj.normal, response);
                }
            }
            a[j][k] = sum;
        }
    }
}

bool mat_SolveBounded(float* const* a, float* b, const uint8_t* bounded, int32_t n)
{
    if (n <= 0)
        return true;
    if (n > N)
    {
        // More rows than the storage holds: no impulses rather than a partial answer.
        for (int32_t i = 0; i < n; ++i)
            b[i] = 0.0f;
        return false;
    }
    float* const* w = Rows(MAT_ACTIVE);
    // a and the kept right side stay as they came; each active system is built from them.
    std::memcpy(s_KeptB, b, sizeof(float) * size_t(n));
    int32_t active = n;
    for (int32_t i = 0; i < n; ++i)
    {
        s_Active[i] = i;
        s_Impulse[i] = 0.0f;
    }
    for (int32_t solves = 1;; ++solves)
    {
        for (int32_t r = 0; r < active; ++r)
        {
            const float* src = a[s_Active[r]];
            for (int32_t c = 0; c < active; ++c)
                w[r][c] = src[s_Active[c]];
            s_ActiveB[r] = s_KeptB[s_Active[r]];
        }
        mat_SolveLinear(w, s_ActiveB, active);

        int32_t kept = 0;
        for (int32_t r = 0; r < active; ++r)
        {
            const int32_t row = s_Active[r];
            if (bounded[row] && s_ActiveB[r] < MAT_NEGATIVE)
            {
                s_Impulse[row] = 0.0f;
                continue;
            }
            s_Impulse[row] = s_ActiveB[r];
            s_Active[kept++] = row;
        }
        if (kept == active || kept == 0 || solves == MAT_MAX_SOLVES)
            break;
        active = kept;
    }
    std::memcpy(b, s_Impulse, sizeof(float) * size_t(n));
    return true;
}

int32_t mat_EliminatePivoting(float* const* a, float* b, int32_t* pivotColumns, int32_t n)
{
    int32_t row = 0;
    for (int32_t c = 0; c < n && row < n; ++c)
    {
        int32_t pivot = row;
        float largest = std::fabs(a[row][c]);
        for (int32_t j = row + 1; j < n; ++j)
            if (std::fabs(a[j][c]) > largest)
            {
                largest = std::fabs(a[j][c]);
                pivot = j;
            }
        if (largest < MAT_ZERO)
            continue;
        if (pivot != row)
        {
            for (int32_t l = c; l < n; ++l)
            {
                const float t = a[pivot][l];
                a[pivot][l] = a[row][l];
                a[row][l] = t;
            }
            const float t = b[pivot];
            b[pivot] = b[row];
            b[row] = t;
        }
        for (int32_t j = row + 1; j < n; ++j)
        {
            const float f = a[j][c] / a[row][c];
            for (int32_t l = c; l < n; ++l)
                a[j][l] -= f * a[row][l];
            b[j] -= f * b[row];
        }
        pivotColumns[row] = c;
        ++row;
    }
    return row;
}

bool mat_SolveLinear(float* const* a, float* b, int32_t n)
{
    if (n <= 0)
        return true;
    const int32_t rank = mat_EliminatePivoting(a, b, s_Pivots, n);
    if (rank == n)
    {
        for (int32_t k = n - 1; k >= 0; --k)
        {
            float sum = b[k];
            for (int32_t l = k + 1; l < n; ++l)
                sum -= a[k][l] * s_X[l];
            s_X[k] = sum / a[k][k];
        }
        std::memcpy(b, s_X, sizeof(float) * size_t(n));
        return true;
    }

    std::memset(s_IsPivot, 0, size_t(n));
    for (int32_t k = 0; k < rank; ++k)
        s_IsPivot[s_Pivots[k]] = 1;
    int32_t freeCount = 0;
    for (int32_t c = 0; c < n; ++c)
        if (!s_IsPivot[c])
            s_Free[freeCount++] = c;

    // The particular solution has every free variable 0.
    for (int32_t c = 0; c < n; ++c)
        s_Particular[c] = 0.0f;
    BackSubstitute(a, b, s_Pivots, rank, n, s_Particular);

    // Null-space column j: 1 at the j-th free variable, 0 at the others, the pivot variables solving
    // the homogeneous system. Built as a vector, then stored as a column.
    float* const* nullBasis = Rows(MAT_NULL);
    for (int32_t j = 0; j < freeCount; ++j)
    {
        for (int32_t c = 0; c < n; ++c)
            s_X[c] = 0.0f;
        s_X[s_Free[j]] = 1.0f;
        BackSubstitute(a, nullptr, s_Pivots, rank, n, s_X);
        for (int32_t c = 0; c < n; ++c)
            nullBasis[c][j] = s_X[c];
    }

    // The minimum-norm solution is x_p - N c with c the least-squares fit of N c to x_p.
    float* const* gram = Rows(MAT_GRAM);
    for (int32_t i = 0; i < freeCount; ++i)
    {
        for (int32_t j = 0; j < freeCount; ++j)
        {
            float sum = 0.0f;
            for (int32_t c = 0; c < n; ++c)
                sum += nullBasis[c][i] * nullBasis[c][j];
            gram[i][j] = sum;
        }
        float sum = 0.0f;
        for (int32_t c = 0; c < n; ++c)
            sum += nullBasis[c][i] * s_Particular[c];
        s_GramB[i] = sum;
    }
    mat_SolveLeastSquares(gram, s_GramB, freeCount);

    for (int32_t c = 0; c < n; ++c)
        s_X[c] = 0.0f;
    for (int32_t j = 0; j < freeCount; ++j)
        s_X[s_Free[j]] = -s_GramB[j];
    BackSubstitute(a, b, s_Pivots, rank, n, s_X);
    std::memcpy(b, s_X, sizeof(float) * size_t(n));
    return true;
}

void mat_SolveLeastSquares(float* const* m, float* h, int32_t size)
{
    if (size <= 0)
        return;
    float* const* q = Rows(MAT_ORTHO);
    for (int32_t i = 0; i < size; ++i)
        std::memcpy(q[i], m[i], sizeof(float) * size_t(size));
    mat_OrthonormaliseColumns(q, s_Independent, size);

    // y = Q^T h over the independent columns.
    for (int32_t i = 0; i < size; ++i)
    {
        float sum = 0.0f;
        if (s_Independent[i])
            for (int32_t r = 0; r < size; ++r)
                sum += q[r][i] * h[r];
        s_Y[i] = sum;
    }
    // R = Q^T M is upper triangular over the independent columns; each of its rows is formed as the
    // back substitution reaches it.
    for (int32_t i = size - 1; i >= 0; --i)
    {
        s_Values[i] = 0.0f;
        if (!s_Independent[i])
            continue;
        for (int32_t j = i; j < size; ++j)
        {
            float sum = 0.0f;
            if (s_Independent[j])
                for (int32_t r = 0; r < size; ++r)
                    sum += q[r][i] * m[r][j];
            s_RRow[j] = sum;
        }
        float sum = s_Y[i];
        for (int32_t j = i + 1; j < size; ++j)
            sum -= s_RRow[j] * s_Values[j];
        s_Values[i] = sum / s_RRow[i];
    }
    std::memcpy(h, s_Values, sizeof(float) * size_t(size));
}

void mat_OrthonormaliseColumns(float* const* m, uint8_t* flags, int32_t size)
{
    for (int32_t i = 0; i < size; ++i)
    {
        // Classical Gram-Schmidt: every projection is of the column as it came into this step.
        for (int32_t r = 0; r < size; ++r)
            s_Column[r] = m[r][i];
        for (int32_t j = 0; j < i; ++j)
        {
            if (!flags[j])
                continue;
            float dot = 0.0f;
            for (int32_t r = 0; r < size; ++r)
                dot += s_Column[r] * m[r][j];
            for (int32_t r = 0; r < size; ++r)
                m[r][i] -= dot * m[r][j];
        }
        float normSq = 0.0f;
        for (int32_t r = 0; r < size; ++r)
            normSq += m[r][i] * m[r][i];
        if (normSq > MAT_ZERO)
        {
            const float k = 1.0f / std::sqrt(normSq);
            for (int32_t r = 0; r < size; ++r)
                m[r][i] *= k;
            flags[i] = 1;
        }
        else
        {
            for (int32_t r = 0; r < size; ++r)
                m[r][i] = 0.0f;
            flags[i] = 0;
        }
    }
}
