/*
 * Checks the debug switches at and just past the ends of their index range, then shows that the
 * kzGame names and g_GameSwitches share one storage. A write through either side is read back
 * through the other. Both tests work on process-wide state and leave the switches they touched at
 * zero.
 */
#include <gtest/gtest.h>

#include "Core/base/kzGame.h"
#include "library/foundation/GameSwitches.h"

namespace
{
TEST(KzGameSwitches, OnlyTheEightSwitchesCanBeSetOrRead)
{
    for (int i = 0; i < kzGame::DEBUG_SWITCH_COUNT; ++i)
        kzGame::s_DebugSwitches[i] = 0;
    EXPECT_TRUE(kzGame::SetDebugSwitch(kzGame::DEBUG_SWITCH_SPLINE_EDITOR, 1));
    EXPECT_EQ(kzGame::GetDebugSwitch(kzGame::DEBUG_SWITCH_SPLINE_EDITOR), 1);
    // DEBUG_SWITCH_COUNT is one past the last index and -1 one before the first. A refused read
    // answers 0, the same as a switch that is off.
    EXPECT_FALSE(kzGame::SetDebugSwitch(kzGame::DEBUG_SWITCH_COUNT, 1));
    EXPECT_FALSE(kzGame::SetDebugSwitch(-1, 1));
    EXPECT_EQ(kzGame::GetDebugSwitch(kzGame::DEBUG_SWITCH_COUNT), 0);
    EXPECT_EQ(kzGame::GetDebugSwitch(-1), 0);
    kzGame::SetDebugSwitch(kzGame::DEBUG_SWITCH_SPLINE_EDITOR, 0);
}
TEST(KzGameSwitches, TheGameCoreNamesAreTheEngineStorage)
{
    kzGame::s_bDedicated = 1;
    kzGame::s_bFullTextures = true;
    // The value 7 shows that the number is kept whole and not cut down to 0 or 1.
    kzGame::SetDebugSwitch(kzGame::DEBUG_SWITCH_SPLINE_EDITOR, 7);
    EXPECT_EQ(g_GameSwitches.bDedicated, 1);
    EXPECT_TRUE(g_GameSwitches.bFullTextures);
    EXPECT_EQ(g_GameSwitches.DebugSwitches[kzGame::DEBUG_SWITCH_SPLINE_EDITOR], 7);
    g_GameSwitches = TGameSwitches{};
    EXPECT_EQ(kzGame::s_bDedicated, 0);
    EXPECT_FALSE(kzGame::s_bFullTextures);
    EXPECT_EQ(kzGame::GetDebugSwitch(kzGame::DEBUG_SWITCH_SPLINE_EDITOR), 0);
}

}  // namespace
