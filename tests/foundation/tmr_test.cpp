/*
 * Checks the frame timer against a clock held in file-level variables, and the sine table against
 * the math library. The fixture installs the fake clock; a test then sets the variables, calls
 * tmr_Init to fix the starting point, moves the clock and reads the time or the published frame
 * values. s_HaveCounter must be set before tmr_Init, since it decides between the counter and
 * millisecond mode.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "library/foundation/tmr.h"

namespace
{

int64_t s_Counter = 0;
uint32_t s_Millis = 0;
bool s_HaveCounter = true;

// One tick is a microsecond, so 250000 ticks are 0.25 seconds. Returning false reports that there
// is no counter, which leads to millisecond mode.
bool FakeFrequency(int64_t* f)
{
    *f = 1000000;
    return s_HaveCounter;
}
int64_t FakeCounter()
{
    return s_Counter;
}
uint32_t FakeMillis()
{
    return s_Millis;
}
const tmr_ClockSource kFake = {FakeFrequency, FakeCounter, FakeMillis};

class TimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_HaveCounter = true;
        tmr_SetClockSource(&kFake);
        // The published frame values as the program starts with them.
        g_fFrameTime = g_fFrameDelta = g_fInvFrameDelta = 0.0f;
    }
    void TearDown() override
    {
        tmr_SetClockSource(nullptr);
        tmr_Init();
    }
};

TEST_F(TimerTest, FirstFrameDeltaIsTheTimeSinceInit)
{
    // A start other than zero shows that time counts from tmr_Init: (7250000 - 7000000) / 1000000
    // = 0.25.
    s_Counter = 7000000;
    tmr_Init();
    EXPECT_FALSE(tmr_IsMillisecondMode());
    s_Counter += 250000;
    EXPECT_DOUBLE_EQ(double(tmr_GetTime()), 0.25);
    tmr_UpdateFrame();
    EXPECT_FLOAT_EQ(g_fFrameTime, 0.25f);
    EXPECT_FLOAT_EQ(g_fFrameDelta, 0.25f);
    EXPECT_FLOAT_EQ(g_fInvFrameDelta, 4.0f);

    s_Counter += 500000;
    tmr_UpdateFrame();
    EXPECT_FLOAT_EQ(g_fFrameTime, 0.75f);
    EXPECT_FLOAT_EQ(g_fFrameDelta, 0.5f);
    EXPECT_FLOAT_EQ(g_fInvFrameDelta, 2.0f);

    // A second update within the same tick: no delta, and no infinite inverse.
    tmr_UpdateFrame();
    EXPECT_EQ(g_fFrameDelta, 0.0f);
    EXPECT_EQ(g_fInvFrameDelta, 0.0f);
}

TEST_F(TimerTest, MillisecondModeCountsAcrossTheWrap)
{
    s_HaveCounter = false;
    s_Millis = 0xFFFFFF00u;
    tmr_Init();
    EXPECT_TRUE(tmr_IsMillisecondMode());
    struct Case
    {
        uint32_t now;
        double seconds;
    };
    // The start lies 256 ms before the 32-bit wrap, so 0x0 is 0.256 seconds and 0x1000 is 256 +
    // 4096 = 4352 ms.
    const Case cases[] = {{0xFFFFFF00u, 0.0}, {0xFFFFFFFFu, 0.255}, {0x0u, 0.256}, {0x100u, 0.512}, {0x1000u, 4.352}};
    for (const Case& c : cases)
    {
        s_Millis = c.now;
        EXPECT_NEAR(double(tmr_GetTime()), c.seconds, 1e-9) << std::hex << c.now;
    }
}

TEST_F(TimerTest, SystemClockRunsForward)
{
    tmr_SetClockSource(nullptr);
    tmr_Init();
    EXPECT_FALSE(tmr_IsMillisecondMode());
    long double a = tmr_GetTime();
    long double b = tmr_GetTime();
    EXPECT_GE(a, 0.0L);
    // Equality is allowed, as both readings may fall on the same tick.
    EXPECT_GE(b, a);
}

TEST(SineTable, EntriesAndViews)
{
    BuildSineTable();
    const double step = 2.0 * M_PI / 256.0;
    EXPECT_EQ(g_pCosTable, g_pSinTable + 64);
    EXPECT_FLOAT_EQ(g_pCosTable[0], 1.0f);
    EXPECT_FLOAT_EQ(g_pSinTable[64], 1.0f);
    EXPECT_NEAR(g_pSinTable[128], 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(g_pSinTable[192], -1.0f);
    // The cosine view starts a quarter turn, 64 entries, into the sine table, so its last entry is
    // sine entry 255 + 64 = 319 and the table needs 320 entries.
    EXPECT_FLOAT_EQ(g_pCosTable[255], float(std::sin(319 * step)));
    for (int a = 0; a < 256; ++a)
    {
        EXPECT_NEAR(g_pSinTable[a], std::sin(a * step), 1e-6) << a;
        EXPECT_NEAR(g_pCosTable[a], std::cos(a * step), 1e-6) << a;
    }
}

} // namespace
