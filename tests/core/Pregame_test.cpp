/*
 * Checks the pre-game text lookup and the game core's debug switches, both of which work on global
 * state. Texts go into a main and a fall-back table and are read back by key, directly and then
 * through the engine's lookup, which sees them only between install and remove. The switch tests
 * write through kzGame and read through g_GameSwitches, then the other way round, to show that
 * both name one storage.
 */
#include <gtest/gtest.h>

#include "Core/base/Pregame.h"
#include "Core/base/kzGame.h"
#include "library/foundation/GameSwitches.h"

namespace
{
// The tables outlive a single test, so they are emptied on both sides of each one; a leftover text
// would upset the counts and the XXXX answers.
class PregameTest : public ::testing::Test
{
protected:
    void SetUp() override { Pregame_ClearStrings(); }
    void TearDown() override { Pregame_ClearStrings(); }
};

TEST_F(PregameTest, LooksUpThePregameTableThenTheFallbackThenGivesXXXX)
{
    Pregame_AddString("ADVANCED_IN", "Advanced <<");
    // The key is in both tables with different texts, so the answer shows which table is asked
    // first.
    Pregame_AddFallbackString("ADVANCED_IN", "unused fall-back");
    Pregame_AddFallbackString("ADVANCED_OUT", "Advanced >>");

    struct Case
    {
        const char* key;
        const char* expected;
    } cases[] = {
        {"ADVANCED_IN", "Advanced <<"},
        {"ADVANCED_OUT", "Advanced >>"},
        {"NO_SUCH_KEY", "XXXX"},
        {"", "XXXX"},
        {nullptr, "XXXX"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Pregame_GetString(c.key).c_str(), c.expected) << (c.key ? c.key : "(null)");
    // Three texts were added, but the two fall-backs do not count.
    EXPECT_EQ(Pregame_GetStringCount(), 1);
}

TEST_F(PregameTest, AKeyAddedAgainAnswersWithItsNewestText)
{
    Pregame_AddString("STR_Yes", "Yes");
    Pregame_AddString("STR_Yes", "Oui");
    EXPECT_STREQ(Pregame_GetString("STR_Yes").c_str(), "Oui");
}

TEST_F(PregameTest, ClearingEmptiesBothTables)
{
    Pregame_AddString("A", "a");
    Pregame_AddFallbackString("B", "b");
    Pregame_ClearStrings();
    EXPECT_STREQ(Pregame_GetString("A").c_str(), "XXXX");
    EXPECT_STREQ(Pregame_GetString("B").c_str(), "XXXX");
    EXPECT_EQ(Pregame_GetStringCount(), 0);
}

TEST(KzGameSwitches, OnlyTheEightSwitchesCanBeSetOrRead)
{
    for (int i = 0; i < kzGame::DEBUG_SWITCH_COUNT; ++i)
        kzGame::s_DebugSwitches[i] = 0;
    EXPECT_TRUE(kzGame::SetDebugSwitch(kzGame::DEBUG_SWITCH_SPLINE_EDITOR, 1));
    EXPECT_EQ(kzGame::GetDebugSwitch(kzGame::DEBUG_SWITCH_SPLINE_EDITOR), 1);
    // The count is one past the last valid index; a refused index reads as 0.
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
    kzGame::SetDebugSwitch(kzGame::DEBUG_SWITCH_SPLINE_EDITOR, 7);
    EXPECT_EQ(g_GameSwitches.bDedicated, 1);
    EXPECT_TRUE(g_GameSwitches.bFullTextures);
    EXPECT_EQ(g_GameSwitches.DebugSwitches[kzGame::DEBUG_SWITCH_SPLINE_EDITOR], 7);
    // Resetting from the engine's side tests the sharing in the other direction and leaves the
    // switches clear for later tests.
    g_GameSwitches = TGameSwitches{};
    EXPECT_EQ(kzGame::s_bDedicated, 0);
    EXPECT_FALSE(kzGame::s_bFullTextures);
    EXPECT_EQ(kzGame::GetDebugSwitch(kzGame::DEBUG_SWITCH_SPLINE_EDITOR), 0);
}

TEST_F(PregameTest, TheEngineReadsTheTextsOnlyWhileTheyAreInstalled)
{
    Pregame_AddString("ADVANCED_IN", "Advanced <<");
    EXPECT_STREQ(game_PregameText("ADVANCED_IN").c_str(), "XXXX");
    Pregame_InstallEngineTexts();
    EXPECT_STREQ(game_PregameText("ADVANCED_IN").c_str(), "Advanced <<");
    EXPECT_STREQ(game_PregameText("NO_SUCH_KEY").c_str(), "XXXX");
    EXPECT_STREQ(game_PregameText(nullptr).c_str(), "XXXX");
    // The text is still in its table here, so the XXXX below comes from the missing lookup alone.
    Pregame_RemoveEngineTexts();
    EXPECT_EQ(game_GetPregameTextLookup(), nullptr);
    EXPECT_STREQ(game_PregameText("ADVANCED_IN").c_str(), "XXXX");
}
}  // namespace
