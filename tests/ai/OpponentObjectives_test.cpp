// The objective names: their keys by id, localised from the language's "Misc_Strings" page, a name
// the page lacks kept as its key, and the shipped pages holding every name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/OpponentObjectives.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"

namespace
{
class ObjectiveNamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TStringsDatabase::UnloadAll();
        TStringsDatabase::SetLanguage("UK");
        ResetObjectiveNames();
    }
    void TearDown() override
    {
        ResetObjectiveNames();
        TStringsDatabase::UnloadAll();
    }
    static void AddPage(const std::string& fullName, const std::string& text)
    {
        const TBuffer buffer(text.data(), static_cast<int32_t>(text.size()));
        TStringsDatabase::AddPage(fullName.c_str(), buffer);
    }
};

TEST_F(ObjectiveNamesTest, KeysByIdInGroupsOfThree)
{
    struct Case
    {
        int32_t id;
        const char* key;
    } const cases[] = {
        {0, "eOpponentObjective_None"},
        {1, "eOpponentObjective_CompleteRace1"},
        {6, "eOpponentObjective_PursueAndTwat3"},
        {16, "eOpponentObjective_KnackeredAndFreewheeling1"},
        {24, "eOpponentObjective_WaitForSomeHaplessSod3"},
        {28, "eOpponentObjective_FreeDriving1"},
        {30, "eOpponentObjective_FreeDriving3"},
        {-1, ""},
        {31, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetObjectiveName(c.id).c_str(), c.key) << c.id;
}

TEST_F(ObjectiveNamesTest, EachNameTakesTheTextUnderItsKeyAndAMissingOneKeepsTheKey)
{
    // Every name but RunAway2 (id 8), in reverse order, so that the lookup is by key and not by line.
    std::string text;
    for (int32_t i = OBJECTIVE_NAME_COUNT - 1; i >= 0; --i)
        if (i != 8)
            text += std::string(g_ObjectiveNameKeys[i]) + " \"objective " + std::to_string(i) + "\"\n";
    AddPage("Misc_Strings_UK.txt", text);
    dbg_SetMessageBoxesSuppressed(true);
    LocaliseObjectiveNames();
    dbg_SetMessageBoxesSuppressed(false);
    for (int32_t i = 0; i < OBJECTIVE_NAME_COUNT; ++i)
    {
        const std::string expected = i == 8 ? g_ObjectiveNameKeys[8] : "objective " + std::to_string(i);
        EXPECT_EQ(std::string(g_ObjectiveNames[i].c_str()), expected) << i;
    }
}

TEST_F(ObjectiveNamesTest, TheShippedPagesHoldEveryName)
{
    for (const char* language : {"UK", "US"})
    {
        const std::string path = std::string(BKN_SOURCE_DIR) + "/assets/text/Misc_Strings_" + language + ".txt";
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(sys_ReadWholeFile(path.c_str(), bytes)) << path;
        TStringsDatabase::UnloadAll();
        TStringsDatabase::SetLanguage(language);
        AddPage(std::string("Misc_Strings_") + language + ".txt", std::string(bytes.begin(), bytes.end()));
        ResetObjectiveNames();
        LocaliseObjectiveNames();
        for (int32_t i = 0; i < OBJECTIVE_NAME_COUNT; ++i)
            EXPECT_NE(std::string(g_ObjectiveNames[i].c_str()), g_ObjectiveNameKeys[i]) << language << " " << i;
    }
}
}  // namespace
