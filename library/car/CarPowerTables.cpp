/*
 * Fills three tables of powers and looks them up by a clamped level. The tables hold zeros until
 * InitPowerTables has run, so it must come before the first lookup.
 */
#include "library/car/CarPowerTables.h"

#include "library/car/CarGameValues.h"

TCarGameValues g_CarGameValues;

float g_ArmourTable[CAR_POWER_LEVELS];
float g_PowerTable[CAR_POWER_LEVELS];
float g_OffensiveTable[CAR_POWER_LEVELS];

namespace
{
void Fill(float* table, float k)
{
    // One multiplication an entry, so that entry 30 is exactly thirty single-precision products.
    volatile float value = 1.0f;
    for (int32_t i = 0; i < CAR_POWER_LEVELS; ++i)
    {
        // Stored before multiplying, so entry 0 is exactly 1 and entry 1 is k.
        table[i] = value;
        value = value * k;
    }
}
}  // namespace

void InitPowerTables()
{
    Fill(g_ArmourTable, 0.91f);
    Fill(g_PowerTable, 1.024f);
    Fill(g_OffensiveTable, 1.06f);
}

float car_PowerTableEntry(const float* table, int32_t level)
{
    if (level < 0)
        level = 0;
    if (level >= CAR_POWER_LEVELS)
        level = CAR_POWER_LEVELS - 1;
    return table[level];
}
