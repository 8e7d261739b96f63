#pragma once
// The three upgrade tables: entry i is k to the power i for the levels 0..30 of the car's armour,
// power and offensive tracks. Armour scales the damage taken, offensive the damage dealt, power the
// engine's drive.
#include <cstdint>

constexpr int32_t CAR_POWER_LEVELS = 31;

extern float g_ArmourTable[CAR_POWER_LEVELS];
extern float g_PowerTable[CAR_POWER_LEVELS];
extern float g_OffensiveTable[CAR_POWER_LEVELS];

// Fills the three tables; each entry is the one before times k, in single precision.
void InitPowerTables();

// The table entry for a level, the level held to 0..30.
float car_PowerTableEntry(const float* table, int32_t level);
