/*
 * Checks what Reset leaves in a wheel: motion and contact state cleared, descriptor values kept,
 * and a bump phase drawn from the shared random generator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "library/car/TCarWheel.h"
#include "library/foundation/Random.h"

namespace
{
TEST(CarWheel, ResetPutsTheWheelAtRestOnItsExtendedSuspension)
{
    TCarWheel w;
    // Every byte set, so that a field Reset misses shows.
    std::memset(static_cast<void*>(&w), 0x41, sizeof w);
    // Set after the fill and before Reset, which takes the resting position from the bottom limit,
    // here 0.25.
    w.m_SuspTop = -0.1f;
    w.m_SuspBottom = 0.25f;
    w.Reset();
    EXPECT_FLOAT_EQ(w.m_SuspPos, 0.25f);
    EXPECT_EQ(w.m_Spin, 0.0f);
    EXPECT_EQ(w.m_RollPhase, 0.0f);
    EXPECT_EQ(w.m_DriveTorque, 0.0f);
    EXPECT_EQ(w.m_SteerAngle, 0.0f);
    EXPECT_EQ(w.m_FoldAngle, 0.0f);
    EXPECT_EQ(w.m_Wobble, 0.0f);
    EXPECT_EQ(w.m_Skid, 0.0f);
    EXPECT_EQ(w.m_SurfaceId, 0);
    EXPECT_EQ(w.m_pSurface, nullptr);
    EXPECT_EQ(w.m_bHasPrevContact, 0);
    EXPECT_EQ(w.m_PrevContactPoint.LengthSq(), 0.0f);
    EXPECT_EQ(w.m_PrevContactPos.LengthSq(), 0.0f);
    for (float t : w.m_EffectTimers)
        EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(w.m_bMarking, 0);
    // What the descriptor gave stays.
    EXPECT_FLOAT_EQ(w.m_SuspTop, -0.1f);
}

TEST(CarWheel, BumpPhasesComeFromTheSharedGeneratorBelowPi)
{
    rnd_Seed(7);
    const int32_t first = rnd_Rand();
    // Seeding again makes Reset draw the same number as first, provided nothing draws before the
    // bump phase.
    rnd_Seed(7);
    TCarWheel w;
    w.Reset();
    // A draw of 16384, for example, gives half of pi.
    EXPECT_FLOAT_EQ(w.m_BumpPhase, float(first) / 32768.0f * float(M_PI));
    for (int i = 0; i < 2000; ++i)
    {
        w.Reset();
        ASSERT_GE(w.m_BumpPhase, 0.0f);
        ASSERT_LT(w.m_BumpPhase, float(M_PI));
    }
}
}  // namespace
