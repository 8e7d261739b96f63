/*
 * Exercises the options record from keyword lookup through parsing and saving to the handling of
 * files that are refused, missing or unwritable. A fixture case writes Options.txt into a
 * temporary game folder, and sometimes a player's copy into the user folder, mounts the asset
 * manager over them and then constructs a GameOptions, whose constructor already reads the file.
 * Saves go to the user folder and are read back as raw bytes, bypassing the asset manager. The
 * game settings, the renderer query and the write hook are shared by the whole program, so the
 * fixture resets them around each case.
 */
#include "gamedata/GameOptions.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gamedata/GameDataSettings.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempLog.h"

namespace
{
std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

class GameOptionsTest : public ::testing::Test
{
protected:
    GameOptionsTest() : m_Folders("bkn_options") {}
    void SetUp() override
    {
        // Each case starts from default settings, so command line values set by one case cannot
        // override the file values of the next.
        m_SavedSettings = g_GameDataSettings;
        g_GameDataSettings = TGameDataSettings{};
        gamedata_SetRenderAPIQuery(nullptr);
    }
    void TearDown() override
    {
        g_GameDataSettings = m_SavedSettings;
        gamedata_SetRenderAPIQuery(nullptr);
        sys_SetAtomicWriteHook(nullptr);
    }
    // Cases call this after writing their files and before constructing a GameOptions, and again
    // when they have rewritten a file.
    void Mount()
    {
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }
    void WriteGame(const std::string& text) { m_Folders.WriteGame("assets/Options.txt", Bytes(text)); }
    void WriteUser(const std::string& text) { m_Folders.WriteUser("assets/Options.txt", Bytes(text)); }
    std::string Path(const std::string& relative) const { return m_Folders.Root() + "/" + relative; }
    // A file that cannot be read gives "<missing>", which keeps it apart from an empty file, read
    // as "".
    std::string Read(const std::string& relative) const
    {
        std::vector<uint8_t> data;
        if (!sys_ReadWholeFile(Path(relative).c_str(), data))
            return "<missing>";
        return std::string(data.begin(), data.end());
    }
    bool Exists(const std::string& relative) const { return sys_PathExists(Path(relative).c_str()); }

    TestGameFolders m_Folders;
    TGameDataSettings m_SavedSettings;
};

// The two answers a renderer query can give here. Zero serves as an API other than the software
// one, so it must stay different from GAMEDATA_RENDER_API_SOFTWARE.
int32_t SoftwareAPI()
{
    return GAMEDATA_RENDER_API_SOFTWARE;
}
int32_t HardwareAPI()
{
    return 0;
}
} // namespace

// Ids run from 1 to 112 and 0 is the answer for a word that is not a keyword. The numbers are
// written out here, so inserting a keyword in the middle of the table shifts the expected ids
// after it.
TEST(GameOptionsKeywords, IdsFollowTheTableWithItsThreeMoves)
{
    struct Case
    {
        const char* word;
        int32_t id;
    };
    // Matching takes the whole word and ignores case. "CA" is only the head of "CAR" and
    // "OPTIONSX" only extends "OPTIONS", so both give 0, while "end" and "END" both give 112.
    const Case cases[] = {
        {"OPTIONS", 1},
        {"END", 112},
        {"end", 112},
        {"RUNNING_FIRST_TIME", 2},
        {"CTRL_FORCE_FEED_BACK_ON", 5},
        {"CTRL_FORCE_FEED_BACK", 6},
        {"CTRL_STEERING", 7},  // written before the force-feedback lines, numbered after them
        {"HUD_INFO", 8},
        {"NET_CARS_ON_MAP", GameOptions::OPT_NET_CARS_ON_MAP},
        {"NET_RANDOM_CARS", GameOptions::OPT_NET_CARS_ON_MAP + 1},
        {"NET_CYCLE_MAPS", GameOptions::OPT_NET_NUMBER_LAPS - 1},
        {"split_fudge_factor", 111},
        {"OPTIONSX", 0},
        {"", 0},
        {"DIFFICULTY", 0},  // the file spells it DIFFICUILTY
        {"TOKEN_OPT_SPEAKER_CONFIGURATION", 50},  // the longest keyword
        {"TOKEN_OPT_SPEAKER_CONFIGURATIONS", 0},
        {"Net_Player_Car", 61},
        // Longer than any keyword, with one as its head.
        {"TOKEN_OPT_SPEAKER_CONFIGURATION_TOKEN_OPT_SPEAKER_CONFIGURATION", 0},
        {"CAR", 53},
        {"CA", 0},
        {"R", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameOptions::FindKeyword(c.word), c.id) << c.word;
    // The random-cars id sits just after cars-on-map; the cycle-maps id just before the laps.
    EXPECT_EQ(GameOptions::OPT_NET_RANDOM_FAST_CARS, GameOptions::OPT_NET_CARS_ON_MAP + 2);
    EXPECT_EQ(GameOptions::OPT_NET_NUMBER_LAPS, GameOptions::OPT_NET_SELECTED_RACE + 2);
    // Going from id to name and back also proves that no two ids share a spelling, since the
    // lookup could return only one of them.
    for (int32_t id = 1; id <= GameOptions::KEYWORD_COUNT; ++id)
        EXPECT_EQ(GameOptions::FindKeyword(GameOptions::KeywordName(id)), id);
    // Both ends of the range: 0 is the not-found answer and 113 is one past END.
    EXPECT_EQ(GameOptions::KeywordName(0), nullptr);
    EXPECT_EQ(GameOptions::KeywordName(113), nullptr);
}

// Each case gives the file's text, whether the reader should report an END, and a check of the
// values that result. Only the game folder's copy is written, so there is no player's copy to be
// read instead.
TEST_F(GameOptionsTest, ReadsValuesWithTheSpecialKeywords)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool end;
        std::function<void(const GameOptions&)> check;
    };
    // A country outside the accepted range falls back to 0 and is not clamped, so 9 does not
    // become 7. The leading OPTIONS word may be left out, as several cases do.
    const Case cases[] = {
        {"country out of range", "OPTIONS COUNTRY 9 END", true, [](const GameOptions& o) { EXPECT_EQ(o.m_iCountry, 0); }},
        {"country 7", "OPTIONS COUNTRY 7 END", true, [](const GameOptions& o) { EXPECT_EQ(o.m_iCountry, 7); }},
        {"negative country", "COUNTRY -1 END", true, [](const GameOptions& o) { EXPECT_EQ(o.m_iCountry, 0); }},
        {"bool from 5", "NET_AUTO_DATA_RATE 5 END", true, [](const GameOptions& o) { EXPECT_TRUE(o.m_bNetAutoDataRate); }},
        {"bool from 0", "NET_AUTO_DATA_RATE 0 END", true, [](const GameOptions& o) { EXPECT_FALSE(o.m_bNetAutoDataRate); }},
        {"quick menu dropped", "USE_QUICK_MENU 1 END", true, [](const GameOptions& o) { EXPECT_FALSE(o.m_bUseQuickMenu); }},
        {"random cars dropped", "NET_RANDOM_CARS 1 LAPS 7 END", true, [](const GameOptions& o) { EXPECT_EQ(o.m_iLaps, 7); }},
        {"any case, last wins", "laps 5 Laps 6 LAPS 9 END", true, [](const GameOptions& o) { EXPECT_EQ(o.m_iLaps, 9); }},
        {"no END reads to the end", "OPTIONS CPU_CARS 2 CAR \"hawk\"", false,
         [](const GameOptions& o) {
             // The missing END only changes what Load returns; the values read before the end of
             // the file are kept.
             EXPECT_EQ(o.m_iCpuCars, 2);
             EXPECT_STREQ(o.m_Car.c_str(), "hawk");
         }},
        {"nothing after END", "LAPS 4 END LAPS 8", true, [](const GameOptions& o) { EXPECT_EQ(o.m_iLaps, 4); }},
        {"reals and lists", "CTRL_STEERING 1.5 2.5 3.5 CTRL_FORCE_FEED_BACK 0.1 0.2 0.3 0.4 DETAIL 0.5 END", true,
         [](const GameOptions& o) {
             // The last element of each list is checked because it is right only when all the
             // elements before it were consumed in order.
             EXPECT_FLOAT_EQ(o.m_CtrlSteering[2], 3.5f);
             EXPECT_FLOAT_EQ(o.m_CtrlForceFeedback[3], 0.4f);
             EXPECT_FLOAT_EQ(o.m_fDetail, 0.5f);
         }},
        {"comments skipped", "// LAPS 8\n# LAPS 9\nLAPS 2 // percentage\nEND", true,
         [](const GameOptions& o) { EXPECT_EQ(o.m_iLaps, 2); }},
        {"stray values passed over", "12 \"x\" 1.5 LAPS 5 END", true, [](const GameOptions& o) { EXPECT_EQ(o.m_iLaps, 5); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteGame(c.text);
        Mount();
        GameOptions o("Options.txt");
        // The constructor has already read the file once. This second read is there for its return
        // value, and it must give the same values again.
        EXPECT_EQ(o.Load("Options.txt"), c.end);
        c.check(o);
        EXPECT_STREQ(Read("user/assets/Options.txt").c_str(), "<missing>") << "reading writes nothing";
    }
}

// The reader drops the file's 1, so the record keeps its default and the save writes 0.
TEST_F(GameOptionsTest, QuickMenuIsWrittenAsItsDefault)
{
    WriteGame("OPTIONS USE_QUICK_MENU 1 END");
    Mount();
    GameOptions o("Options.txt");
    ASSERT_TRUE(o.Save());
    // The searched text includes the indentation and the newline, so a longer value such as 01 or
    // 00 would not match.
    EXPECT_NE(Read("user/assets/Options.txt").find("  USE_QUICK_MENU 0\n"), std::string::npos);
}

// The defaults as the file holds them, byte for byte.
TEST_F(GameOptionsTest, DefaultsAreWrittenByteForByte)
{
    // A file without any values leaves the whole record at its defaults, so the saved text can be
    // compared with the golden file.
    WriteGame("OPTIONS END");
    Mount();
    GameOptions o("Options.txt");
    ASSERT_TRUE(o.Save());
    std::vector<uint8_t> golden;
    ASSERT_TRUE(sys_ReadWholeFile(BKN_SOURCE_DIR "/tests/gamedata/golden/Options_defaults.txt", golden));
    EXPECT_EQ(Read("user/assets/Options.txt"), std::string(golden.begin(), golden.end()));
}

// The installed copy is made from the defaults without reading any file; only the first-run line
// differs from what a default record saves.
TEST(GameOptionsDefaults, FormatDefaultsIsTheGoldenFileWithTheFirstRunFlagAsGiven)
{
    // This is a plain test without the fixture, so it sets up no game folder and mounts nothing
    // before formatting.
    std::vector<uint8_t> golden;
    ASSERT_TRUE(sys_ReadWholeFile(BKN_SOURCE_DIR "/tests/gamedata/golden/Options_defaults.txt", golden));
    std::string text(golden.begin(), golden.end());
    EXPECT_EQ(GameOptions::FormatDefaults(false), text);
    const std::string off = "  RUNNING_FIRST_TIME 0\n";
    const size_t at = text.find(off);
    // The search must succeed before the replacement, because std::string::replace throws when
    // given npos as its position.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, off.size(), "  RUNNING_FIRST_TIME 1\n");
    EXPECT_EQ(GameOptions::FormatDefaults(true), text);
}

// The changed fields cover integers, reals, a list element, strings (one with a space) and a flag,
// so each kind of value goes through the writer and the reader.
TEST_F(GameOptionsTest, SaveLoadSaveGivesTheSameBytes)
{
    WriteGame("OPTIONS END");
    Mount();
    {
        GameOptions o("Options.txt");
        o.m_iCountry = 3;
        // The reals in this block, such as 0.25 and 812.5, are exact both in binary and in six
        // decimals, so rounding in the text cannot alter them between the two saves.
        o.m_CtrlSteering[1] = 0.25f;
        o.m_fFarClipDistance = 812.5f;
        o.m_Car = "hawk";
        o.m_NetPlayerName = "Ann Other";
        o.m_bDronesOn = false;
        o.m_iChanceOfSplit = 55;
        o.m_fSplitFudgeFactor = 2.5f;
        o.m_fNetMaxDataRate = 4096.0f;
        ASSERT_TRUE(o.Save());
    }
    const std::string first = Read("user/assets/Options.txt");
    // Nothing is mounted again here: the copy just saved is found through the existing sources and
    // is preferred to the game folder's, which holds no values.
    GameOptions again("Options.txt");
    EXPECT_EQ(again.m_iCountry, 3);
    EXPECT_STREQ(again.m_NetPlayerName.c_str(), "Ann Other");
    EXPECT_EQ(again.m_iChanceOfSplit, 55);
    EXPECT_FLOAT_EQ(again.m_fSplitFudgeFactor, 2.5f);
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(Read("user/assets/Options.txt"), first);
    EXPECT_EQ(Read("game/assets/Options.txt"), "OPTIONS END") << "the game folder is never written";
}

TEST_F(GameOptionsTest, CommandLineValuesOverrideTheFile)
{
    WriteGame("NET_MAX_DATA_RATE 100.0 NET_DATA_RATE_FALLOFF 0.5 NET_CLIENT_SERVER_MODE 1 END");
    Mount();
    {
        GameOptions o("Options.txt");
        EXPECT_FLOAT_EQ(o.m_fNetMaxDataRate, 100.0f);
        EXPECT_FLOAT_EQ(o.m_fNetDataRateFalloff, 0.5f);
        EXPECT_TRUE(o.m_bNetClientServerMode) << "without a network start the file's value stays";
    }
    // A setting replaces the file's value only when its own flag is set, which is why the block
    // above still saw 100.0 and 0.5. The client-server choice depends on bCommandLineNetStart in
    // the same way.
    g_GameDataSettings.bMaxDataRateGiven = true;
    g_GameDataSettings.fMaxDataRate = 2000.0f;
    g_GameDataSettings.bDataRateFalloffGiven = true;
    g_GameDataSettings.fDataRateFalloff = 0.125f;
    g_GameDataSettings.bCommandLineNetStart = true;
    g_GameDataSettings.bClientServer = false;
    {
        GameOptions o("Options.txt");
        EXPECT_FLOAT_EQ(o.m_fNetMaxDataRate, 2000.0f);
        EXPECT_FLOAT_EQ(o.m_fNetDataRateFalloff, 0.125f);
        EXPECT_FALSE(o.m_bNetClientServerMode) << "a network start without client-server forces it off";
        // Resetting to defaults applies the command line values too, so the rate stays at 2000.
        o.SetDefaults();
        EXPECT_FLOAT_EQ(o.m_fNetMaxDataRate, 2000.0f);
        EXPECT_FALSE(o.m_bNetClientServerMode);
    }
    // The opposite direction: the file says 0 and the network start with client-server turns the
    // mode on.
    g_GameDataSettings.bClientServer = true;
    WriteGame("NET_CLIENT_SERVER_MODE 0 END");
    Mount();
    GameOptions o("Options.txt");
    EXPECT_TRUE(o.m_bNetClientServerMode);
    g_GameDataSettings.iCountry = 6;
    o.SetDefaults();
    EXPECT_EQ(o.m_iCountry, 6) << "the installation's country is the default";
}

// Constructing the record is enough to settle a first run: it clears the flag, chooses the detail
// from the renderer query and writes the user folder's copy without a call to Save. A null query
// counts as not software, so full detail is kept.
TEST_F(GameOptionsTest, FirstRunSettlesTheDetailForTheRenderer)
{
    struct Case
    {
        const char* what;
        TCurrentRenderAPIQuery api;
        bool reduced;
    };
    const Case cases[] = {{"software", SoftwareAPI, true}, {"hardware", HardwareAPI, false}, {"no manager", nullptr, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The previous case left a player's copy with the flag already cleared. It would be read
        // in place of the new game file and the first-run path would not be taken.
        std::remove(Path("user/assets/Options.txt").c_str());
        gamedata_SetRenderAPIQuery(c.api);
        WriteGame("OPTIONS RUNNING_FIRST_TIME 1 END");
        Mount();
        GameOptions o("Options.txt");
        EXPECT_FALSE(o.m_bRunningFirstTime);
        EXPECT_EQ(o.m_bDronesOn, !c.reduced);
        EXPECT_EQ(o.m_bParticles, !c.reduced);
        EXPECT_EQ(o.m_bNukes, !c.reduced);
        const std::string written = Read("user/assets/Options.txt");
        EXPECT_NE(written.find("  RUNNING_FIRST_TIME 0\n"), std::string::npos);
        EXPECT_NE(written.find(c.reduced ? "  DETAIL 0.000000\n" : "  DETAIL 1.000000\n"), std::string::npos);
        EXPECT_NE(written.find(c.reduced ? "  M_NUKES 0\n" : "  M_NUKES 1\n"), std::string::npos);
    }
}

// The user folder's copy is the player's: a copy the reader refuses is kept aside whole and the
// installed copy read in its place, with one line in the log.
TEST_F(GameOptionsTest, RefusedPlayerFileIsMovedAside)
{
    // The refusals come from an unknown word, a value of the wrong type or a real that overflows.
    // The integer 1 is refused for DETAIL because integers are not converted to reals.
    const std::string cases[] = {
        "OPTIONS LAPS 5 FROBNICATE 1 END",
        "OPTIONS LAPS \"five\" END",
        "OPTIONS DETAIL 1 END",  // an integer where a real belongs
        "OPTIONS CAR 12 END",
        "OPTIONS DETAIL 1e999 END",  // a real past a float's range, which would be written as "inf"
    };
    for (const std::string& text : cases)
    {
        SCOPED_TRACE(text);
        // The refused player's file was itself moved away by the previous case, so only the copy
        // set aside is left to clear.
        std::remove(Path("user/assets/Options.txt.bad").c_str());
        WriteGame("OPTIONS LAPS 7 END");
        WriteUser(text);
        Mount();
        // The log is captured from before the construction, since that is where the file is read
        // and refused.
        TempLog log;
        GameOptions o("Options.txt");
        EXPECT_EQ(o.m_iLaps, 7) << "the installed copy is read";
        EXPECT_EQ(Read("user/assets/Options.txt.bad"), text);
        EXPECT_FALSE(Exists("user/assets/Options.txt"));
        EXPECT_EQ(log.Count("moved aside"), 1) << log.Text();
        EXPECT_EQ(log.Count("Options file"), 1) << log.Text();
        EXPECT_EQ(log.Count("Application Exception"), 0) << log.Text();
    }
}

// The same unknown word that only sets a player's file aside throws here, because the installed
// copy has nothing to fall back on.
TEST_F(GameOptionsTest, UnknownWordInTheInstalledFileIsFatal)
{
    WriteGame("OPTIONS FROBNICATE 1 END");
    Mount();
    TempLog log;
    try
    {
        GameOptions o("Options.txt");
        FAIL() << "an unknown word in game data must stop the program";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.what()).find("Abort!"), std::string::npos);
    }
    EXPECT_EQ(log.Count("Unknown token in options.txt 'FROBNICATE'"), 1);
    EXPECT_EQ(log.Count("bleakdb"), 1);
}

// Nothing is written before the first mount, so neither folder has the file. The second half has a
// file that exists but whose string never closes, and both end in the same exception type.
TEST_F(GameOptionsTest, MissingFilesAreTheAssetManagersError)
{
    Mount();
    EXPECT_THROW(GameOptions("Options.txt"), ErrorException);
    WriteGame("OPTIONS \"unterminated");
    Mount();
    EXPECT_THROW(GameOptions("Options.txt"), ErrorException);
}

TEST_F(GameOptionsTest, UnwritableDestinationAnswersFalseAndChangesNothing)
{
    WriteGame("OPTIONS END");
    Mount();
    GameOptions o("Options.txt");
    // A plain file stands where the path needs a folder, so the save fails whatever the user's
    // permissions are, root included.
    m_Folders.WriteUser("blocker", Bytes("a file, not a folder"));
    EXPECT_FALSE(o.Save("blocker/Options.txt"));
    EXPECT_EQ(Read("user/blocker"), "a file, not a folder");
    // A failed save to a given path must not fall back to the usual one.
    EXPECT_FALSE(Exists("user/assets/Options.txt"));
}

TEST_F(GameOptionsTest, UnwritableFolderAnswersFalseAndChangesNothing)
{
    // Root may write into a folder whatever its mode, so the save would succeed and the case would
    // prove nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    WriteGame("OPTIONS END");
    WriteUser("OPTIONS LAPS 5 END");
    Mount();
    GameOptions o("Options.txt");
    o.m_iLaps = 9;
    // Mode 0555 leaves the folder readable but allows no file to be created, renamed or removed in
    // it.
    ASSERT_EQ(chmod(Path("user/assets").c_str(), 0555), 0);
    EXPECT_FALSE(o.Save());
    // Write permission is given back straight away, as nothing in the folder could be deleted
    // without it. The check above is an EXPECT, so its failure does not skip this line.
    chmod(Path("user/assets").c_str(), 0755);
    EXPECT_EQ(Read("user/assets/Options.txt"), "OPTIONS LAPS 5 END");
}

// A save stopped between writing the temporary file and renaming it leaves the old file whole.
TEST_F(GameOptionsTest, SaveKilledMidWayLeavesTheOldFile)
{
    WriteGame("OPTIONS END");
    WriteUser("OPTIONS LAPS 5 END");
    Mount();
    GameOptions o("Options.txt");
    o.m_iLaps = 9;
    // The save runs in a child process, which has its own copy of the record and of the hook, so
    // the kill cannot take the test program with it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // SIGKILL cannot be caught, so the child gets no chance to tidy up after itself, much as
        // in a crash or a power cut.
        sys_SetAtomicWriteHook([](const char*, const char*) { raise(SIGKILL); });
        o.Save();
        // Reached only if the hook did not fire. The child then exits normally, and the parent's
        // WIFSIGNALED check fails.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(Read("user/assets/Options.txt"), "OPTIONS LAPS 5 END");
    // The parent's record still holds 9 laps and its hook was never set, so the same save now
    // completes, whatever the killed one left behind.
    ASSERT_TRUE(o.Save());
    EXPECT_NE(Read("user/assets/Options.txt").find("  LAPS 9\n"), std::string::npos);
}
