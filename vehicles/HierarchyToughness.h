#pragma once
// The body hierarchy's toughness: how hard the body is to dent, the fourth of the hierarchy's bend
// reals. One place names the field, so that the drivers never spell it.
#include "library/scene/THierarchy.h"

constexpr int32_t VEH_TOUGHNESS_BEND_REAL = 3;

inline void veh_SetToughness(THierarchy& hierarchy, float toughness)
{
    hierarchy.m_BendReals[VEH_TOUGHNESS_BEND_REAL] = toughness;
}

inline float veh_GetToughness(const THierarchy& hierarchy)
{
    return hierarchy.m_BendReals[VEH_TOUGHNESS_BEND_REAL];
}
