#pragma once
// The body hierarchy's toughness: how hard the body is to dent, the fourth of the hierarchy's bend
// reals. One place names the field, so that the drivers never spell it.
#include "library/scene/THierarchy.h"

constexpr int32_t VEH_TOUGHNESS_BEND_REAL = 3;

template <class H>
inline void veh_SetToughness(H& hierarchy, float toughness)
{
    if constexpr (requires { hierarchy.m_BendReals[VEH_TOUGHNESS_BEND_REAL]; })
        hierarchy.m_BendReals[VEH_TOUGHNESS_BEND_REAL] = toughness;
}

template <class H>
inline float veh_GetToughness(const H& hierarchy)
{
    if constexpr (requires { hierarchy.m_BendReals[VEH_TOUGHNESS_BEND_REAL]; })
        return hierarchy.m_BendReals[VEH_TOUGHNESS_BEND_REAL];
    else
        return 1.0f;
}
