// The demo's wasted-message files with the hand-written "Misc_Strings" pages: each country the demo
// writes a file for loads three groups whose lines name the victim (and the culprit where a car
// did it), and without templates the page's fall-back texts do the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Network/WastedMessages.h"
#include "gamedata/GameDataSettings.h"
#include "library/foundation/TStringsDatabase.h"
#include "platform/sys/SysFile.h"
#include "tests/common/AssetFolder.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoWasted.h"

TEST(DemoWasted, EveryCountryLoadsItsTemplatesAndFallsBackToThePage)
{
    // The test changes the country below, so the settings are copied here and put back at the end
    // for the tests that follow.
    const TGameDataSettings saved = g_GameDataSettings;
    TestGameFolders folders{"bkn_demo_wasted"};
    for (const TDemoFile& f : demo_BuildWastedFiles())
        folders.WriteGame(f.path, f.bytes);
    for (const char* language : DEMO_LANGUAGES)
    {
        const std::string page = std::string("assets/text/Misc_Strings_") + language + ".txt";
        std::vector<uint8_t> bytes;
        // The string pages are hand-written and come from the source tree, not from the generator,
        // so they are copied next to the generated files before the folder is mounted.
        ASSERT_TRUE(sys_ReadWholeFile((std::string(BKN_SOURCE_DIR) + "/" + page).c_str(), bytes)) << page;
        folders.WriteGame(page, bytes);
    }
    ASSERT_TRUE(MountAssetFolder(folders.Root() + "/game"));
    struct Case
    {
        int32_t country;
        const char* language;
    };
    // Two countries for each language, so that the country's template file and the language's page
    // are both exercised.
    for (const Case c : {Case{0, "UK"}, Case{1, "UK"}, Case{6, "US"}, Case{7, "US"}})
    {
        g_GameDataSettings.iCountry = c.country;
        // The strings of the previous case are dropped before the language changes, and the
        // messages are loaded last, once country and language are both set.
        TStringsDatabase::UnloadAll();
        TStringsDatabase::SetLanguage(c.language);
        LoadWastedMessages();
        EXPECT_EQ(g_WastedMessages.m_Self.Count(), 2) << c.country;
        EXPECT_EQ(g_WastedMessages.m_ByCar.Count(), 3) << c.country;
        EXPECT_EQ(g_WastedMessages.m_Nonspecific.Count(), 2) << c.country;
        // Several calls in a row, as the by-car group holds three templates and a single message
        // would show just one of them.
        for (int i = 0; i < 6; ++i)
        {
            const std::string byCar = MakeWastedMessage("Ann", WASTED_CAUSE_BY_CAR, "Bob");
            EXPECT_NE(byCar.find("Ann"), std::string::npos) << byCar;
            EXPECT_NE(byCar.find("Bob"), std::string::npos) << byCar;
            // A placeholder left in the text would mean that a name was not filled in.
            EXPECT_EQ(byCar.find("%1"), std::string::npos) << byCar;
            EXPECT_EQ(byCar.find("%2"), std::string::npos) << byCar;
            const std::string self = MakeWastedMessage("Ann", WASTED_CAUSE_SELF, nullptr);
            EXPECT_NE(self.find("Ann"), std::string::npos) << self;
        }
        // With the templates freed, the same calls have to take their text from the string page.
        // Cause 0 is neither of the two named causes and must still name the victim.
        FreeWastedMessages();
        for (const uint32_t cause : {WASTED_CAUSE_SELF, WASTED_CAUSE_BY_CAR, 0u})
        {
            const std::string fallback = MakeWastedMessage("Ann", cause, "Bob");
            EXPECT_NE(fallback.find("Ann"), std::string::npos) << c.country << " " << cause << ": " << fallback;
        }
        // A by-car message without a culprit's name has to say "someone" in its place.
        EXPECT_NE(std::string(MakeWastedMessage("Ann", WASTED_CAUSE_BY_CAR, nullptr)).find("someone"),
                  std::string::npos);
    }
    TStringsDatabase::UnloadAll();
    g_GameDataSettings = saved;
}
