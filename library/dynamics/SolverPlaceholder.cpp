// Scaffolding while the solver is written: every system solves to zero impulses.
#include "library/dynamics/ConstraintSolver.h"

TSolverSystem& mat_GetSystem()
{
    static TSolverSystem s_system{};
    return s_system;
}
void mat_BuildIslandMatrix(TContactRow* const*, int32_t, float* const*) {}
bool mat_SolveBounded(float* const*, float* b, const uint8_t*, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        b[i] = 0.0f;
    return true;
}
