/*
 * Tests the table of pre-game texts, from single entries added by hand to a full load from disk.
 * Pregame_Load first takes the country code from the options files, derives the name of the text
 * file from it and then fills the table. Any damage to the game's own data ends in an
 * ErrorException. The table and the engine's pointer to it are shared by the whole process, so the
 * fixtures clear the table around each test. The file tests point the game and user folders at a
 * temporary directory through environment variables.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/app/Pregame.h"
#include "library/foundation/GameSwitches.h"
#include "library/foundation/dbg.h"
#include "tests/common/TempDir.h"
#include "tools/demogen/DemoPregame.h"

namespace
{
class PregameTest : public ::testing::Test
{
protected:
    // The table is global, so entries from an earlier test would otherwise change counts and
    // lookups here.
    void SetUp() override { Pregame_ClearStrings(); }
    void TearDown() override { Pregame_ClearStrings(); }
};

// A game folder and a user folder of the test's own.
class PregameFilesTest : public PregameTest
{
protected:
    // Members are initialised in the order of their declaration, so m_Dir has to come first, then
    // the two paths, and last the environment guards that read those paths. Another order would
    // use strings that do not exist yet.
    PregameFilesTest()
        : m_Dir("bkn_pregame"), m_Game(m_Dir / "game"), m_User(m_Dir / "user"),
          m_GameEnv("BKN_GAME_DIR", m_Game.c_str()), m_UserEnv("BKN_USER_DIR", m_User.c_str())
    {
        m_Dir.MakeDir("game/assets");
        m_Dir.MakeDir("user/assets");
    }
    void GameOptions(const std::string& text) const { m_Dir.Write("game/assets/Options.txt", text); }
    void UserOptions(const std::string& text) const { m_Dir.Write("user/assets/options.txt", text); }
    // The folder on disk is "Strings" with forward slashes, while the loader's own names say
    // "strings" with backslashes. The file tests therefore also depend on the loader finding a
    // file regardless of case and separator.
    void Texts(const std::string& folder, const std::string& code, const std::string& text) const
    {
        m_Dir.Write("game/assets/Strings/" + folder + "/pregame_" + code + ".txt", text);
    }
    // The fatal error's message, "" when loading succeeded.
    static std::string LoadError()
    {
        // Only ErrorException is turned into text. Any other exception leaves this function and
        // fails the test.
        try
        {
            Pregame_Load();
        }
        catch (const ErrorException& e)
        {
            const std::string text = e.GetText();
            const std::string head = "Application Exception:\n";
            // Removes the heading in front and the one character that follows the message, so the
            // expected texts keep their own newline. A text without the heading comes back whole
            // and shows up in the failed comparison.
            return text.rfind(head, 0) == 0 ? text.substr(head.size(), text.size() - head.size() - 1) : text;
        }
        return "";
    }

    TempDir m_Dir;
    std::string m_Game;
    std::string m_User;
    ScopedEnv m_GameEnv;
    ScopedEnv m_UserEnv;
};

// Twelve distinct keys: the twelfth cannot fit the first block of 11.
std::string TwelveEntries(const char* twelfthKey)
{
    std::string text;
    // Eleven entries fill the first block exactly, KEY_1 with "text 1" up to KEY_11 with "text
    // 11". The caller picks the twelfth key, either a new one or one that is already there.
    for (int i = 1; i <= 11; ++i)
        text += "KEY_" + std::to_string(i) + " \"text " + std::to_string(i) + "\"\n";
    return text + twelfthKey + " \"text 12\"\n";
}

// A lookup has no way to fail: a missing, empty or null key answers "XXXX". Keys are compared with
// their case, so "advanced_in" is not found.
TEST_F(PregameTest, AnUnknownKeyGivesXXXX)
{
    Pregame_AddString("ADVANCED_IN", "Advanced <<");
    struct Case
    {
        const char* key;
        const char* expected;
    } cases[] = {
        {"ADVANCED_IN", "Advanced <<"},
        {"advanced_in", "XXXX"},
        {"NO_SUCH_KEY", "XXXX"},
        {"", "XXXX"},
        {nullptr, "XXXX"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Pregame_GetString(c.key).c_str(), c.expected) << (c.key ? c.key : "(null)");
    // The failed lookups above added nothing, so the one entry is still the only one.
    EXPECT_EQ(Pregame_GetStringCount(), 1);
    Pregame_ClearStrings();
    EXPECT_STREQ(Pregame_GetString("ADVANCED_IN").c_str(), "XXXX");
    EXPECT_EQ(Pregame_GetStringCount(), 0);
}

// Adding a key again does not replace the old entry. Both stay and are counted, and within one
// block the newest is found first. Across blocks the order is the other way round, as a later test
// shows.
TEST_F(PregameTest, AKeyAddedAgainAnswersWithItsNewestTextInTheSameBlock)
{
    Pregame_AddString("STR_Yes", "Yes");
    Pregame_AddString("STR_Yes", "Oui");
    EXPECT_STREQ(Pregame_GetString("STR_Yes").c_str(), "Oui");
    EXPECT_EQ(Pregame_GetStringCount(), 2);
}

TEST_F(PregameTest, TheEngineReadsTheTextsOnlyWhileTheyAreInstalled)
{
    Pregame_AddString("ADVANCED_IN", "Advanced <<");
    // The text is in the table already, but the engine reads it through g_pPregameTexts and gets
    // "XXXX" until the texts are installed.
    EXPECT_STREQ(game_PregameText("ADVANCED_IN").c_str(), "XXXX");
    Pregame_InstallEngineTexts();
    EXPECT_EQ(g_pPregameTexts, &Pregame_GetEngineTexts());
    EXPECT_STREQ(game_PregameText("ADVANCED_IN").c_str(), "Advanced <<");
    EXPECT_STREQ(game_PregameText("NO_SUCH_KEY").c_str(), "XXXX");
    EXPECT_STREQ(game_PregameText(nullptr).c_str(), "XXXX");
    // Has to follow the install, because the pointer is global and would stay set for later tests.
    // With a null pointer the engine's lookup answers "XXXX" again.
    Pregame_RemoveEngineTexts();
    EXPECT_EQ(g_pPregameTexts, nullptr);
    EXPECT_STREQ(game_PregameText("ADVANCED_IN").c_str(), "XXXX");
}

// Codes 1 and 7 share the folder of 0 and 6 and differ only in the ending "zombie" of the file
// name.
TEST_F(PregameTest, TheFileNameFollowsTheCountryCode)
{
    struct Case
    {
        int32_t country;
        const char* name;
    } cases[] = {
        {0, "assets\\strings\\UK\\pregame_UK.txt"},      {1, "assets\\strings\\UK\\pregame_UKzombie.txt"},
        {2, "assets\\strings\\FRE\\pregame_FRE.txt"},    {3, "assets\\strings\\GER\\pregame_GER.txt"},
        {4, "assets\\strings\\IT\\pregame_IT.txt"},      {5, "assets\\strings\\SP\\pregame_SP.txt"},
        {6, "assets\\strings\\US\\pregame_US.txt"},      {7, "assets\\strings\\US\\pregame_USzombie.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pregame_FileName(c.country), c.name) << c.country;
}

TEST_F(PregameFilesTest, CountryOneReadsTheZombieFileOfTheUKFolder)
{
    GameOptions("OPTIONS\n  RUNNING_FIRST_TIME 1\n  COUNTRY 1\nEND\n");
    // A decoy with the same key in the same folder. If the loader took the plain file, MAIN_START
    // would read "wrong file".
    Texts("UK", "UK", "MAIN_START \"wrong file\"\n");
    Texts("UK", "UKzombie", "MAIN_START \"&Start\"\nLOADING \"Loading...\" # a comment\n");
    EXPECT_EQ(LoadError(), "");
    EXPECT_STREQ(Pregame_GetString("MAIN_START").c_str(), "&Start");
    EXPECT_STREQ(Pregame_GetString("LOADING").c_str(), "Loading...");
    // The words after # are skipped as a comment and make no third entry.
    EXPECT_EQ(Pregame_GetStringCount(), 2);
}

// Twelve entries need a second block. Looking up all of them shows that the search goes on past
// the first block and that nothing was lost when the second was added.
TEST_F(PregameFilesTest, EntriesPastTheFirstBlockAreFound)
{
    GameOptions("COUNTRY 0");
    Texts("UK", "UK", TwelveEntries("KEY_12"));
    ASSERT_EQ(LoadError(), "");
    EXPECT_EQ(Pregame_GetStringCount(), 12);
    for (int i = 1; i <= 12; ++i)
    {
        const std::string key = "KEY_" + std::to_string(i);
        EXPECT_EQ(std::string(Pregame_GetString(key.c_str()).c_str()), "text " + std::to_string(i)) << key;
    }
}

// KEY_3 stands third in the first block and again as the twelfth entry, in the second. The first
// block is asked first, so "text 3" wins over the newer "text 12", though both are counted.
TEST_F(PregameFilesTest, AKeyInBothBlocksAnswersTheFirstBlocksText)
{
    GameOptions("COUNTRY 0");
    Texts("UK", "UK", TwelveEntries("KEY_3"));
    ASSERT_EQ(LoadError(), "");
    EXPECT_EQ(Pregame_GetStringCount(), 12);
    EXPECT_STREQ(Pregame_GetString("KEY_3").c_str(), "text 3");
}

// A second load empties the table first: A is gone, not merely hidden behind B.
TEST_F(PregameFilesTest, LoadingAgainReplacesTheTexts)
{
    GameOptions("COUNTRY 0");
    Texts("UK", "UK", "A \"first\"\n");
    ASSERT_EQ(LoadError(), "");
    Texts("UK", "UK", "B \"second\"\n");
    ASSERT_EQ(LoadError(), "");
    EXPECT_STREQ(Pregame_GetString("A").c_str(), "XXXX");
    EXPECT_STREQ(Pregame_GetString("B").c_str(), "second");
}

// The player's copy is asked first and wins if an integer follows COUNTRY. Otherwise it is passed
// over without an error and the game's file decides. An unclosed quote matters only before the
// word: after "COUNTRY 3" the code has already been read, while in front of it the quote swallows
// the word. A code of 8 is still an integer, so it counts and reads as 0 and the game's 1 is not
// used.
TEST_F(PregameFilesTest, ThePlayersOptionsCopyCountsOnlyWithAnIntegerCountry)
{
    struct Case
    {
        const char* user;  // null: no user copy
        const char* game;
        int32_t country;
    } cases[] = {
        {nullptr, "OPTIONS COUNTRY 6 END", 6},
        {"OPTIONS COUNTRY 7 END", "COUNTRY 1", 7},
        {"OPTIONS AUTOSAVE 1 END", "COUNTRY 1", 1},
        {"COUNTRY \"US\"", "COUNTRY 1", 1},
        {"COUNTRY", "COUNTRY 1", 1},
        {"COUNTRY 3 \"unclosed", "COUNTRY 1", 3},
        {"\"unclosed COUNTRY 3", "COUNTRY 2", 2},
        // The word is matched with its case.
        {"country 5", "COUNTRY 1", 1},
        // A code outside the eight reads as the first.
        {"COUNTRY 8", "COUNTRY 1", 0},
        {nullptr, "COUNTRY -1", 0},
        {nullptr, "NAME \"COUNTRY\" COUNTRY 4", 4},
    };
    for (const Case& c : cases)
    {
        // Clears away the copy of the previous row, so that null really means no file. Removing a
        // file that is not there only returns an error code.
        std::remove((m_User + "/assets/options.txt").c_str());
        if (c.user)
            UserOptions(c.user);
        GameOptions(c.game);
        EXPECT_EQ(Pregame_ReadCountry(), c.country) << (c.user ? c.user : "(none)") << " / " << c.game;
    }
}

// Unlike the player's copy, the game's own files have nothing to fall back on. No COUNTRY at all
// gives one message, and COUNTRY without an integer after it gives another. The text file has to
// be pairs of a bare word and a quoted text: a swapped pair, a number, a lone key or an unclosed
// quote all end in the same error.
TEST_F(PregameFilesTest, DamagedGameDataIsFatal)
{
    struct Case
    {
        const char* options;  // null: no options file
        const char* texts;    // null: no pregame file
        const char* error;
    } cases[] = {
        {nullptr, "A \"a\"", "Couldn't read country code\n"},
        {"OPTIONS AUTOSAVE 1 END", "A \"a\"", "Couldn't read country code\n"},
        {"COUNTRY \"1\"", "A \"a\"", "options.txt corrupt\n"},
        {"COUNTRY 1.5", "A \"a\"", "options.txt corrupt\n"},
        {"OPTIONS COUNTRY", "A \"a\"", "options.txt corrupt\n"},
        {"COUNTRY \"unclosed", "A \"a\"", "options.txt corrupt\n"},
        {"COUNTRY 1", nullptr, "Couldn't find 'assets\\strings\\UK\\pregame_UKzombie.txt'\n"},
        {"COUNTRY 1", "A B", "Error reading pre-game strings\n"},
        {"COUNTRY 1", "\"text\" A", "Error reading pre-game strings\n"},
        {"COUNTRY 1", "A \"a\" B", "Error reading pre-game strings\n"},
        {"COUNTRY 1", "A 12", "Error reading pre-game strings\n"},
        {"COUNTRY 1", "A \"unclosed", "Error reading pre-game strings\n"},
    };
    for (const Case& c : cases)
    {
        // Both files go before each row. A text file left from an earlier row would hide the case
        // where it is missing.
        std::remove((m_Game + "/assets/Options.txt").c_str());
        std::remove((m_Game + "/assets/Strings/UK/pregame_UKzombie.txt").c_str());
        if (c.options)
            GameOptions(c.options);
        if (c.texts)
            Texts("UK", "UKzombie", c.texts);
        EXPECT_EQ(LoadError(), c.error) << (c.options ? c.options : "(none)") << " / " << (c.texts ? c.texts : "");
    }
}

// Loads the generated demo files the same way as real ones and asks for each key the generator
// lists. No player's copy exists here, so the game's options decide the country.
TEST_F(PregameFilesTest, TheDemoFilesHoldEveryKeyInEachLanguage)
{
    for (const TDemoFile& f : demo_BuildPregameFiles())
        m_Dir.Write("game/" + f.path, f.bytes);
    const std::vector<std::string> keys = demo_PregameKeys();
    // The demo set has to hold more keys than PREGAME_TABLE_BUCKETS. The test ends here if it does
    // not.
    ASSERT_GT(keys.size(), size_t(PREGAME_TABLE_BUCKETS));
    for (const char* key : {"MAIN_START", "MAIN_OPTIONS", "MAIN_PROFILE", "MAIN_CLOSE", "LOADING",
                            "PROFILE_QUESTION", "PROFILE_TITLE", "OPTIONS", "ADVANCED_IN", "WIZARD_TITLE"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    // The codes of the UK and US folders, each with its plain and its zombie file.
    for (int country : {0, 1, 6, 7})
    {
        GameOptions("COUNTRY " + std::to_string(country));
        ASSERT_EQ(LoadError(), "") << country;
        // A repeated key would be counted twice, so equal numbers together with the lookups below
        // mean that each key stands in the file exactly once.
        EXPECT_EQ(Pregame_GetStringCount(), int(keys.size())) << country;
        for (const std::string& key : keys)
            EXPECT_STRNE(Pregame_GetString(key.c_str()).c_str(), "XXXX") << country << " " << key;
    }
}
}  // namespace
