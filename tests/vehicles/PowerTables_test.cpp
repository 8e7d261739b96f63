// The upgrade tables the start-up fills: each entry the one before times k in single precision, so
// that entry 30 is thirty float multiplications and not a double-precision power rounded once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "library/car/CarPowerTables.h"

namespace
{
struct TableCase
{
    const char* name;
    const float* table;
    float k;
};

float Multiplied(float k, int n)
{
    volatile float v = 1.0f;
    for (int i = 0; i < n; ++i)
        v = v * k;
    return v;
}
}  // namespace

TEST(PowerTables, EveryEntryIsRepeatedSinglePrecisionMultiplication)
{
    InitPowerTables();
    const TableCase cases[] = {
        {"armour", g_ArmourTable, 0.91f}, {"power", g_PowerTable, 1.024f}, {"offensive", g_OffensiveTable, 1.06f}};
    for (const TableCase& c : cases)
    {
        for (int i = 0; i < CAR_POWER_LEVELS; ++i)
        {
            const float want = Multiplied(c.k, i);
            EXPECT_EQ(std::memcmp(&c.table[i], &want, sizeof(float)), 0) << c.name << " entry " << i;
        }
    }
}

// The direct power differs from the product in its last bits: the table must hold the product.
TEST(PowerTables, ArmourEntryThirtyIsTheProductNotThePower)
{
    InitPowerTables();
    const float product = Multiplied(0.91f, 30);
    EXPECT_EQ(std::memcmp(&g_ArmourTable[30], &product, sizeof(float)), 0);
    EXPECT_NE(g_ArmourTable[30], float(std::pow(0.91, 30)));
    EXPECT_EQ(g_ArmourTable[0], 1.0f);
    EXPECT_NEAR(g_ArmourTable[30], std::pow(0.91, 30), 1e-5);
}
