/*
 * Runs whole command lines through app_ParseCommandLine and reads the result from the globals it
 * fills: g_AppSwitches, g_GameSwitches, g_GameDataSettings and TAIOpponent::s_bNoWarp. Because
 * that state outlives a parse, the fixture resets it around each test, and the large option tables
 * repeat the reset for each row. Other tests leave the state alone on purpose, to show what a new
 * parse clears and what it keeps. The last tests cover the joining of an argument array into one
 * line, the usage text and console shown for an unknown word, and the notes logged for refused
 * arguments.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "Core/app/CommandLine.h"
#include "Core/base/kzGame.h"
#include "ai/TAIOpponent.h"
#include "frontend/menu/MenuManager.h"
#include "gamedata/GameDataSettings.h"
#include "library/foundation/GameSwitches.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysConsole.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"

namespace
{
// Counts the calls of the pause handler. The handler is a lambda without captures, so the count
// has to live outside the fixture object.
int s_iPauses = 0;

// Gives each test default switches, a pause handler that only counts, and message boxes switched
// on. Without the handler's replacement a test for an unknown word would run the real pause.
class CommandLineTest : public ::testing::Test
{
protected:
    // Also called by hand inside the table loops, so it has to work more than once in one test.
    // The message-box flag is read before it is overwritten.
    void SetUp() override
    {
        g_AppSwitches = TAppSwitches{};
        g_GameSwitches = TGameSwitches{};
        g_GameDataSettings = TGameDataSettings{};
        m_bBoxesWereSuppressed = dbg_GetMessageBoxesSuppressed();
        dbg_SetMessageBoxesSuppressed(false);
        s_iPauses = 0;
        app_SetPauseHandler([] { ++s_iPauses; });
    }
    void TearDown() override
    {
        app_SetPauseHandler(nullptr);
        // A line with an unknown word opens the console, so it is closed here before the next test
        // looks at it.
        sys_ConsoleClose();
        dbg_SetMessageBoxesSuppressed(m_bBoxesWereSuppressed);
        g_AppSwitches = TAppSwitches{};
        g_GameSwitches = TGameSwitches{};
        g_GameDataSettings = TGameDataSettings{};
    }
    // The parser takes a writable char*, so it gets a copy and the caller's text stays as it was.
    static bool Parse(const std::string& line)
    {
        std::string text = line;
        return app_ParseCommandLine(text.data());
    }
    static bool ParseArgs(std::vector<const char*> args)
    {
        // The first element stands for the program name, which the parser does not treat as an
        // option. Tests therefore pass only the real arguments.
        args.insert(args.begin(), "bkn2000");
        return app_ParseCommandLine(int(args.size()), args.data());
    }

    bool m_bBoxesWereSuppressed = false;
    // The parser also writes this flag, which lies outside the three structs that SetUp resets.
    ScopedGlobal<bool> m_KeepNoWarp{TAIOpponent::s_bNoWarp};
};

// Each row is one full command line and a condition on the globals after it. The rows cover short
// and long names, mixed case, missing arguments and values out of range. None of these makes the
// parse fail: a bad value costs only its own option.
TEST_F(CommandLineTest, EachOptionSetsItsSwitch)
{
    struct Case
    {
        const char* line;
        // A callable, evaluated after the parse. A plain bool would be computed while the table is
        // built, before any line has been read.
        std::function<bool()> holds;
    } cases[] = {
        {"-S", [] { return g_AppSwitches.bSetup; }},
        {"-setup", [] { return g_AppSwitches.bSetup; }},
        {"-SeTuP", [] { return g_AppSwitches.bSetup; }},
        {"-w", [] { return g_AppSwitches.bProfile; }},
        {"-PROFILE", [] { return g_AppSwitches.bProfile; }},
        {"-f", [] { return g_GameSwitches.bFullTextures; }},
        {"-j \"10.0.0.2\"", [] { return g_AppSwitches.bJoin && g_AppSwitches.JoinAddress == "10.0.0.2"; }},
        {"-co", [] { return g_AppSwitches.bConsole && g_GameDataSettings.bConsoleMode; }},
        {"-df \"run.log\"", [] { return g_AppSwitches.LogFileName == "run.log"; }},
        {"-of \"Mine.txt\"", [] { return g_AppSwitches.OptionsFileName == "Mine.txt"; }},
        {"-sn \"Arena\"", [] { return g_AppSwitches.bServerNameGiven && g_AppSwitches.ServerName == "Arena"; }},
        // A name is stored at once, with or without create.
        {"-g \"rotation.txt\"",
         [] { return g_AppSwitches.GameScriptFile == "rotation.txt" && !g_AppSwitches.bGameScriptOn; }},
        // A missing argument leaves the switch off, and the next token is read as an option.
        {"-j -s", [] { return !g_AppSwitches.bJoin && g_AppSwitches.bSetup; }},
        {"-g -s", [] { return g_AppSwitches.GameScriptFile == "gamescript.txt" && g_AppSwitches.bSetup; }},
        {"-sn", [] { return g_AppSwitches.bServerNameGiven && g_AppSwitches.ServerName.empty(); }},
        {"-fs 0.02 -fr 150 -sd -7 -is \"keys.txt\" -qe",
         [] {
             // The hyphen in -7 stands before a digit and so stays a minus sign, while the one in
             // -is starts an option.
             const TAppSwitches& s = g_AppSwitches;
             return s.bFixedStepGiven && s.fFixedStep == 0.02f && s.bFramesGiven && s.iFrames == 150 &&
                    s.bSeedGiven && s.iSeed == -7 && s.bInputScriptGiven && s.InputScript == "keys.txt" &&
                    s.bQuickExit;
         }},
        {"-fixedStep 1 -frames 3 -seed 0 -inputScript \"a.txt\" -quickExit",
         [] {
             // An integer is accepted where a real is expected: "-fixedStep 1" gives 1.0f. Seed 0
             // is valid, so bSeedGiven and not the number tells whether a seed was given.
             const TAppSwitches& s = g_AppSwitches;
             return s.fFixedStep == 1.0f && s.iFrames == 3 && s.bSeedGiven && s.InputScript == "a.txt" &&
                    s.bQuickExit;
         }},
        // Steps and counts the loop cannot use are refused and noted.
        {"-fs 0 -fr 0 -sd -is",
         [] {
             // The first two options have a value that is refused, the last two have none at all.
             // All four leave their flag down and a note with the option's long name.
             const TAppSwitches& s = g_AppSwitches;
             return !s.bFixedStepGiven && !s.bFramesGiven && !s.bSeedGiven && !s.bInputScriptGiven &&
                    s.Notes.find("fixedStep") != std::string::npos && s.Notes.find("frames") != std::string::npos &&
                    s.Notes.find("seed") != std::string::npos && s.Notes.find("inputScript") != std::string::npos;
         }},
        {"-fs -0.5", [] { return !g_AppSwitches.bFixedStepGiven; }},
        {"-ri 2 -ra 1 -lc 20",
         [] {
             const TAppSwitches& s = g_AppSwitches;
             return s.bRaceIndexGiven && s.iRaceIndex == 2 && s.bRenderApiGiven && s.iRenderApi == 1 &&
                    s.bLevelCycleGiven && s.iLevelCycles == 20;
         }},
        {"-raceIndex 0 -renderApi 0 -levelCycle 1",
         [] {
             // Race 0 and renderer 0 are valid choices, so code that reads them has to test the
             // Given flags and not compare the numbers with zero.
             const TAppSwitches& s = g_AppSwitches;
             return s.bRaceIndexGiven && s.iRaceIndex == 0 && s.bRenderApiGiven && s.iRenderApi == 0 &&
                    s.iLevelCycles == 1;
         }},
        // A race before the first, a renderer that is not one of the two and no cycles are refused.
        {"-ri -1 -ra 2 -lc 0",
         [] {
             // "-1" reaches raceIndex as a number, not as an unknown option, and is then refused
             // for its range. The parse itself still answers true.
             const TAppSwitches& s = g_AppSwitches;
             return !s.bRaceIndexGiven && !s.bRenderApiGiven && !s.bLevelCycleGiven &&
                    s.Notes.find("raceIndex") != std::string::npos && s.Notes.find("renderApi") != std::string::npos &&
                    s.Notes.find("levelCycle") != std::string::npos;
         }},
        {"-fr 90 -sh \"race.tga\"",
         [] { return g_AppSwitches.bScreenshotGiven && g_AppSwitches.Screenshot == "race.tga"; }},
        {"-screenshot \"/tmp/a b.tga\"", [] { return g_AppSwitches.Screenshot == "/tmp/a b.tga"; }},
        {"-sh -s",
         [] {
             // The missing file name must not swallow the next option: -s is still carried out,
             // and the note tells why there is no screenshot.
             return !g_AppSwitches.bScreenshotGiven && g_AppSwitches.bSetup &&
                    g_AppSwitches.Notes.find("screenshot needs a file name") != std::string::npos;
         }},
        {"-sh \"\"", [] { return !g_AppSwitches.bScreenshotGiven; }},
        // Numbers and quoted texts in the way are no options.
        {"12 \"text\" 3.5 -s", [] { return g_AppSwitches.bSetup; }},
        {"-aiNoWarp", [] { return TAIOpponent::s_bNoWarp; }},
        {"-anw -s", [] { return TAIOpponent::s_bNoWarp && g_AppSwitches.bSetup; }},
    };
    for (const Case& c : cases)
    {
        // A fresh start for each row. The parser keeps some strings from one parse to the next, so
        // an earlier row could otherwise make a later condition true.
        SetUp();
        EXPECT_TRUE(Parse(c.line)) << c.line;
        EXPECT_TRUE(c.holds()) << c.line;
        // The pause belongs to the usage display, so a count of 0 shows that no word was taken as
        // unknown.
        EXPECT_EQ(s_iPauses, 0) << c.line;
        TearDown();
    }
}

// Each parse says afresh whether the opponents may travel unseen: only the option forbids it.
TEST_F(CommandLineTest, OnlyTheNoWarpOptionKeepsTheOpponentsFromWarping)
{
    for (const auto& [line, noWarp] : std::vector<std::pair<const char*, bool>>{
             {"-s", false}, {"", false}, {"-anw", true}, {"-fs 0.02 -AINOWARP", true}})
    {
        // The flag starts at the opposite of the expected value, so a parse that never touches it
        // fails. For "-s" it goes in as true and has to come out false.
        TAIOpponent::s_bNoWarp = !noWarp;
        EXPECT_TRUE(Parse(line)) << line;
        EXPECT_EQ(TAIOpponent::s_bNoWarp, noWarp) << line;
    }
}

// Likewise whether the menu framework's manager is the front end in place of the stand-in.
TEST_F(CommandLineTest, OnlyTheMenuTestOptionAsksForTheTestPages)
{
    for (const auto& [line, menuTest] : std::vector<std::pair<const char*, bool>>{
             {"-s", false}, {"", false}, {"-mt", true}, {"-fs 0.02 -MENUTEST", true}})
    {
        // Starting from the opposite value again shows both directions: "-mt" has to raise the
        // flag and an empty line has to lower it.
        g_AppSwitches.bMenuTest = !menuTest;
        EXPECT_TRUE(Parse(line)) << line;
        EXPECT_EQ(g_AppSwitches.bMenuTest, menuTest) << line;
    }
    g_AppSwitches.bMenuTest = false;
}

// And whether a single-player level gets the chat display.
TEST_F(CommandLineTest, OnlyTheLocalChatOptionGivesASinglePlayerLevelTheChat)
{
    // The last row puts the option between two others that take numbers, so it must neither take
    // an argument itself nor disturb its neighbours.
    for (const auto& [line, localChat] : std::vector<std::pair<const char*, bool>>{
             {"-mt", false}, {"", false}, {"-lch", true}, {"-fs 0.02 -localChat -ri 5", true}})
    {
        g_AppSwitches.bLocalChat = !localChat;
        EXPECT_TRUE(Parse(line)) << line;
        EXPECT_EQ(g_AppSwitches.bLocalChat, localChat) << line;
    }
    g_AppSwitches.bLocalChat = false;
}

// And whether a fixed-step or scripted run plays the intro movies.
TEST_F(CommandLineTest, OnlyTheIntroMoviesOptionAsksForTheIntroMovies)
{
    for (const auto& [line, movies] : std::vector<std::pair<const char*, bool>>{
             {"-lch", false}, {"", false}, {"-im", true}, {"-fs 0.02 -introMovies -ri 5", true}})
    {
        // As above, the wrong value goes in first. "-lch" in the first row also shows that a
        // neighbouring switch does not raise this one.
        g_AppSwitches.bIntroMovies = !movies;
        EXPECT_TRUE(Parse(line)) << line;
        EXPECT_EQ(g_AppSwitches.bIntroMovies, movies) << line;
    }
    g_AppSwitches.bIntroMovies = false;
}

// The scripted dialogs' file and the test set's first answer of the launcher.
TEST_F(CommandLineTest, DialogScriptTakesItsFileAndTestSetIsASwitch)
{
    struct Case
    {
        const char* line;
        bool scriptGiven;
        const char* script;
        bool testSet;
    };
    // The rows run without a reset between them. The last one expects an empty name right after
    // "d.txt", so a parse clears DialogScript even when its option comes without a file.
    for (const Case& c : {Case{"", false, "", false}, Case{"-dls \"s.txt\" -ts", true, "s.txt", true},
                          Case{"-setup -testSet -dialogScript \"d.txt\"", true, "d.txt", true},
                          Case{"-dialogScript", false, "", false}})
    {
        EXPECT_TRUE(Parse(c.line)) << c.line;
        EXPECT_EQ(g_AppSwitches.bDialogScriptGiven, c.scriptGiven) << c.line;
        EXPECT_EQ(g_AppSwitches.DialogScript, c.script) << c.line;
        EXPECT_EQ(g_AppSwitches.bTestSet, c.testSet) << c.line;
    }
    // These are the notes of the last row, the one whose option had no file name.
    EXPECT_NE(g_AppSwitches.Notes.find("dialogScript needs a file name"), std::string::npos) << g_AppSwitches.Notes;
    EXPECT_TRUE(Parse(""));
}

// The network options may stand on a line without -create, but then they switch nothing on. The
// rates show the split: "-mdr 5" without create stores 5.0 and leaves its Given flag false, so a
// reader has to test the flag before it uses the number. With create the flag rises even when the
// value is missing, and the rate is then 0.
TEST_F(CommandLineTest, NetworkOptionsTakeEffectOnlyWithCreate)
{
    struct Case
    {
        const char* line;
        bool create;
        uint8_t dedicated;
        bool gameScriptOn;
        bool clientServer;
        bool maxRateGiven;
        float maxRate;
        bool falloffGiven;
        float falloff;
    } cases[] = {
        {"-dedicated", false, 0, false, false, false, 0.0f, false, 0.0f},
        {"-cs -d -g \"x.txt\" -mdr 5 -drfo 2", false, 0, false, false, false, 5.0f, false, 2.0f},
        {"-create -dedicated", true, 1, false, false, false, 0.0f, false, 0.0f},
        {"-cr -cs -g \"x.txt\"", true, 0, true, true, false, 0.0f, false, 0.0f},
        // The minus before a digit survives the hyphen blanking.
        {"-cr -mdr -5", true, 0, false, false, true, -5.0f, false, 0.0f},
        {"-cr -mdr", true, 0, false, false, true, 0.0f, false, 0.0f},
        {"-cr -drfo", true, 0, false, false, false, 0.0f, true, 0.0f},
        // An integer, then a real that replaces it.
        {"-cr -mdr 5 2.5 -drfo 0.25", true, 0, false, false, true, 2.5f, true, 0.25f},
    };
    for (const Case& c : cases)
    {
        SetUp();
        EXPECT_TRUE(Parse(c.line)) << c.line;
        EXPECT_EQ(kzGame::s_bDedicated, c.dedicated) << c.line;
        // A dedicated server suppresses message boxes. With -dedicated but no -create, neither
        // happens.
        EXPECT_EQ(dbg_GetMessageBoxesSuppressed(), c.dedicated != 0) << c.line;
        EXPECT_EQ(g_AppSwitches.bGameScriptOn, c.gameScriptOn) << c.line;
        EXPECT_EQ(g_GameDataSettings.bCommandLineNetStart, c.create) << c.line;
        EXPECT_EQ(g_AppSwitches.bAutolaunchServer, c.create) << c.line;
        EXPECT_EQ(g_GameDataSettings.bClientServer, c.clientServer) << c.line;
        // A server is pure when it is created without -cs. "-cr -dedicated" gives true, "-cr -cs"
        // gives false, and without create it is false whatever else is on the line.
        EXPECT_EQ(g_AppSwitches.bPureServer, c.create && !c.clientServer) << c.line;
        EXPECT_EQ(g_GameDataSettings.bMaxDataRateGiven, c.maxRateGiven) << c.line;
        EXPECT_EQ(g_GameDataSettings.fMaxDataRate, c.maxRate) << c.line;
        EXPECT_EQ(g_GameDataSettings.bDataRateFalloffGiven, c.falloffGiven) << c.line;
        EXPECT_EQ(g_GameDataSettings.fDataRateFalloff, c.falloff) << c.line;
        TearDown();
    }
}

// Two parses in a row with no reset between them. The first raises as many switches as it can, the
// second is empty and has to lower them again.
TEST_F(CommandLineTest, EveryParseStartsFromClearedSwitches)
{
    // Create is given twice, as -co -cr and later -cr, and a repeated option does no harm. ASSERT
    // is used because the checks below mean nothing if this line fails to parse.
    ASSERT_TRUE(Parse("-s -w -co -cr -d -g \"x.txt\" -cr -mdr 4 -sn \"A\" -qe -fs 0.5"));
    ASSERT_TRUE(Parse(""));
    const TAppSwitches& s = g_AppSwitches;
    EXPECT_FALSE(s.bSetup);
    EXPECT_FALSE(s.bProfile);
    EXPECT_FALSE(s.bConsole);
    EXPECT_FALSE(g_GameDataSettings.bConsoleMode);
    EXPECT_EQ(kzGame::s_bDedicated, 0);
    EXPECT_FALSE(s.bGameScriptOn);
    EXPECT_FALSE(g_GameDataSettings.bMaxDataRateGiven);
    EXPECT_EQ(g_GameDataSettings.fMaxDataRate, 0.0f);
    // The flag falls although the name itself stays, as the end of this test shows. Whether a name
    // was given can be told only from the flag.
    EXPECT_FALSE(s.bServerNameGiven);
    EXPECT_FALSE(s.bQuickExit);
    EXPECT_FALSE(s.bFixedStepGiven);
    // Values the table keeps from one parse to the next.
    EXPECT_EQ(s.GameScriptFile, "x.txt");
    EXPECT_EQ(s.ServerName, "A");
}

// A hyphen becomes a blank unless a digit follows it, and quotes give no protection. This reaches
// into file names: a path with "run-a" is looked for as "run a", while "run-1" stays intact.
TEST_F(CommandLineTest, HyphensBecomeBlanksInQuotedArgumentsToo)
{
    EXPECT_TRUE(ParseArgs({"-g", "my-script.txt", "-is", "/tmp/run-a/keys.txt"}));
    EXPECT_EQ(g_AppSwitches.GameScriptFile, "my script.txt");
    EXPECT_EQ(g_AppSwitches.InputScript, "/tmp/run a/keys.txt");
    // Before a digit a hyphen is a minus sign, wherever it stands.
    EXPECT_TRUE(ParseArgs({"-is", "/tmp/run-1/keys.txt"}));
    EXPECT_EQ(g_AppSwitches.InputScript, "/tmp/run-1/keys.txt");

    // Both hyphens inside the name turn into blanks, and the apostrophe is left as it is.
    EXPECT_TRUE(Parse("-sn \"Ann-Marie's-server\""));
    EXPECT_EQ(g_AppSwitches.ServerName, "Ann Marie's server");
}

TEST_F(CommandLineTest, ArgumentsJoinIntoOneCommandLine)
{
    struct Case
    {
        std::vector<const char*> args;
        const char* line;
    } cases[] = {
        {{}, ""},
        {{"-cr", "-mdr", "-5", "2.5"}, "-cr -mdr -5 2.5"},
        {{"-j", "10.0.0.2"}, "-j \"10.0.0.2\""},
        {{"-sn", "My Server"}, "-sn \"My Server\""},
        // A double quote inside an argument would split it.
        {{"-sn", "say \"hi\""}, "-sn \"say hi\""},
        {{"-g", ""}, "-g \"\""},
        {{"-fs", "+"}, "-fs \"+\""},
    };
    for (const Case& c : cases)
    {
        // The row is copied because the program name is put in front of it. That first element
        // does not appear in the joined line, so a row without arguments gives "".
        std::vector<const char*> argv = c.args;
        argv.insert(argv.begin(), "bkn2000");
        EXPECT_EQ(app_JoinArguments(int(argv.size()), argv.data()), c.line);
    }
}

// An unknown word does not stop the parse: -s between two of them still takes effect. Only the
// last one is remembered, without its hyphen, and the usage is shown once for the whole line, so
// the pause count is 1 and not 2.
TEST_F(CommandLineTest, AnUnknownWordShowsTheUsageForTheLastOne)
{
    EXPECT_FALSE(Parse("-first -s -second"));
    EXPECT_EQ(g_AppSwitches.UnrecognizedWord, "second");
    EXPECT_TRUE(g_AppSwitches.bSetup);
    EXPECT_EQ(s_iPauses, 1);
    EXPECT_TRUE(sys_ConsoleIsOpen());

    const std::string usage = app_FormatUsage("second");
    // The usage frames its heading with rules of 36 equal signs.
    const std::string rule(36, '=');
    // rfind with position 0 can match only at the very start, so this tests that the usage begins
    // with the heading.
    EXPECT_EQ(usage.rfind(rule + "\nUnrecognized option [second]\n" + rule + "\nAvailable:\n" + rule + "\n", 0), 0u);
    // Each line is a tab, the long name, the short name in brackets and the form of the argument,
    // if there is one. The newline is part of the search, so extra text after it would fail too.
    for (const char* line : {"\t-profile(w)\n", "\t-setup(s)\n", "\t-join(j) \"IP address\"\n", "\t-create(cr)\n",
                             "\t-gamescript(g) \"FileName.txt\"\n", "\t-maxDataRate(mdr) [value]\n",
                             "\t-dataRateFalloff(drfo) [value]\n", "\t-serverName(sn) \"ServerName\"\n",
                             "\t-quickExit(qe)\n", "\t-aiNoWarp(anw)\n", "\t-menuTest(mt)\n",
                             "\t-replayCheck(rck)\n", "\t-localChat(lch)\n", "\t-introMovies(im)\n",
                             "\t-dialogScript(dls) \"FileName.txt\"\n", "\t-testSet(ts)\n"})
        EXPECT_NE(usage.find(line), std::string::npos) << line;
    // The game's own options follow the others.
    EXPECT_LT(usage.find("-serverName(sn)"), usage.find("-fixedStep(fs)"));
    // 37 characters are the closing rule of 36 signs and its newline.
    EXPECT_EQ(usage.substr(usage.size() - 37), rule + "\n");
}

// Without a closing quote the address is no argument for -j, so join stays off and the rest of the
// line counts as an unknown word. What came before the quote keeps its effect.
TEST_F(CommandLineTest, AnUnclosedQuoteIsAnUnknownWord)
{
    EXPECT_FALSE(Parse("-s -j \"10.0.0.2"));
    EXPECT_TRUE(g_AppSwitches.bSetup);
    EXPECT_FALSE(g_AppSwitches.bJoin);
    EXPECT_NE(g_AppSwitches.UnrecognizedWord.find("10.0.0.2"), std::string::npos);
    EXPECT_EQ(s_iPauses, 1);
}

// Arguments of exactly the longest length are taken whole. One character more and the argument is
// dropped, not cut short, while the parse still succeeds. The refusal goes into Notes, which
// app_LogCommandLineNotes writes out later.
TEST_F(CommandLineTest, OverlongJoinAddressAndScriptNameAreRefusedAndLogged)
{
    const std::string address127(APP_JOIN_ADDRESS_MAX, 'a');
    const std::string name255(APP_GAME_SCRIPT_NAME_MAX, 'b');
    ASSERT_TRUE(Parse("-j \"" + address127 + "\" -g \"" + name255 + "\""));
    EXPECT_TRUE(g_AppSwitches.bJoin);
    EXPECT_EQ(g_AppSwitches.JoinAddress, address127);
    EXPECT_EQ(g_AppSwitches.GameScriptFile, name255);
    EXPECT_TRUE(g_AppSwitches.Notes.empty());

    // The parser keeps the script name between parses, so without this reset the 255 letters from
    // above would still stand where the default name is expected.
    g_AppSwitches = TAppSwitches{};
    ASSERT_TRUE(Parse("-j \"" + address127 + "a\" -g \"" + name255 + "b\""));
    EXPECT_FALSE(g_AppSwitches.bJoin);
    EXPECT_TRUE(g_AppSwitches.JoinAddress.empty());
    EXPECT_EQ(g_AppSwitches.GameScriptFile, "gamescript.txt");

    TempLog log;
    app_LogCommandLineNotes();
    // The length in the message is that of the refused text: 127 + 1 = 128 here, and 255 + 1 = 256
    // for the script name.
    EXPECT_EQ(log.Count("join argument of 128 characters is refused"), 1);
    EXPECT_EQ(log.Count("gamescript argument of 256 characters is refused"), 1);
    // Logged once.
    app_LogCommandLineNotes();
    // One line for the join address and one for the script name make 2. A second call that wrote
    // them again would give 4.
    EXPECT_EQ(log.Count("is refused"), 2);
}
}  // namespace
