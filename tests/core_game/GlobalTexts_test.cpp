/*
 * Checks how kzGame::LoadGlobalTexts fills the static s_GlobalTexts array from the "Misc_Strings"
 * page, one text for each entry of GLOBAL_TEXT_KEYS at the same index. The pages come from the
 * shipped UK and US strings, from a page built in memory, or are absent, in which case the load
 * returns false and the keys stand in for the texts. The strings database and the text array are
 * shared by the whole process, so the fixture empties the database before a test and both
 * afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/game/kzGame.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"
#include "tests/common/ShippedTexts.h"

namespace
{
class GlobalTextsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TStringsDatabase::UnloadAll();
        dbg_SetMessageBoxesSuppressed(true);
    }
    void TearDown() override
    {
        for (TString& text : kzGame::s_GlobalTexts)
            text = "";
        // UnloadAll drops the pages but the chosen language is a separate setting, so it is put
        // back to UK after a test that ran with US.
        TStringsDatabase::UnloadAll();
        TStringsDatabase::SetLanguage("UK");
        dbg_SetMessageBoxesSuppressed(false);
    }
    static void AddPage(const std::string& fullName, const std::string& text)
    {
        const TBuffer buffer(text.data(), static_cast<int32_t>(text.size()));
        TStringsDatabase::AddPage(fullName.c_str(), buffer);
    }
};

TEST_F(GlobalTextsTest, TheShippedPagesHoldEveryGlobalText)
{
    for (const char* language : {"UK", "US"})
    {
        ASSERT_NO_FATAL_FAILURE(UseShippedMiscStrings(language));
        ASSERT_TRUE(kzGame::LoadGlobalTexts()) << language;
        for (int i = 0; i < kzGame::GLOBAL_TEXT_COUNT; ++i)
        {
            const TStringDatabasePage* page =
                TStringsDatabase::FindPage(TStringsDatabase::GetPage("Misc_Strings", false));
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->HasSection(kzGame::GLOBAL_TEXT_KEYS[i])) << language << " " << kzGame::GLOBAL_TEXT_KEYS[i];
            // A failed lookup leaves the key as the text, so a text equal to its key counts as
            // missing even when the load returned true.
            EXPECT_NE(std::string(kzGame::s_GlobalTexts[i].c_str()), kzGame::GLOBAL_TEXT_KEYS[i]);
        }
    }
}

TEST_F(GlobalTextsTest, EachTextIsLookedUpUnderItsOwnKeyInTheTableOrder)
{
    TStringsDatabase::SetLanguage("UK");
    std::string text;
    // Numbered texts make a swapped index visible: key 3 gets "text 3", which must land in slot 3.
    for (int i = 0; i < kzGame::GLOBAL_TEXT_COUNT; ++i)
        text += std::string(kzGame::GLOBAL_TEXT_KEYS[i]) + " \"text " + std::to_string(i) + "\"\n";
    AddPage("Misc_Strings_UK.txt", text);
    ASSERT_TRUE(kzGame::LoadGlobalTexts());
    for (int i = 0; i < kzGame::GLOBAL_TEXT_COUNT; ++i)
        EXPECT_STREQ(kzGame::s_GlobalTexts[i].c_str(), ("text " + std::to_string(i)).c_str()) << i;
    EXPECT_STREQ(kzGame::GLOBAL_TEXT_KEYS[0], "zoomer_RaceOutOfTime");
    EXPECT_STREQ(kzGame::GLOBAL_TEXT_KEYS[14], "s_POWStringCaught");
}

TEST_F(GlobalTextsTest, WithoutThePageEveryTextKeepsItsKey)
{
    TStringsDatabase::SetLanguage("UK");
    EXPECT_FALSE(kzGame::LoadGlobalTexts());
    for (int i = 0; i < kzGame::GLOBAL_TEXT_COUNT; ++i)
        EXPECT_STREQ(kzGame::s_GlobalTexts[i].c_str(), kzGame::GLOBAL_TEXT_KEYS[i]);
}
}  // namespace
