/*
 * Turns the program's arguments into start-up switches. The argc/argv form joins its arguments
 * into one line; the parser then blanks the option hyphens, splits the line into tokens, looks
 * each word up in kOptions and lets TakeOption read the argument that follows. Switches that stand
 * alone are stored at once, while the hosting ones wait in a ParseState until Apply commits them
 * after the last token. Complaints about arguments gather as notes in g_AppSwitches until
 * app_LogCommandLineNotes writes them out; an unknown word brings up the usage text and makes the
 * parse return false.
 */
#include "Core/app/CommandLine.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Core/base/kzGame.h"
#include "ai/TAIOpponent.h"
#include "frontend/menu/MenuManager.h"
#include "gamedata/GameDataSettings.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysConsole.h"
#include "platform/sys/SysText.h"

TAppSwitches g_AppSwitches;

namespace
{
// TakeOption switches on this value, so a new option needs an entry here, a row in kOptions and a
// case there.
enum class Option
{
    PROFILE,
    SETUP,
    FULL_TEXTURES,
    JOIN,
    CREATE,
    CLIENT_SERVER,
    DEDICATED,
    CONSOLE,
    GAME_SCRIPT,
    MAX_DATA_RATE,
    DATA_RATE_FALLOFF,
    DEBUG_FILE,
    OPTIONS_FILE,
    SERVER_NAME,
    FIXED_STEP,
    FRAMES,
    SEED,
    INPUT_SCRIPT,
    QUICK_EXIT,
    RACE_INDEX,
    RENDER_API,
    LEVEL_CYCLE,
    SCREENSHOT,
    AI_NO_WARP,
    MENU_TEST,
    REPLAY_CHECK,
    LOCAL_CHAT,
    INTRO_MOVIES,
    DIALOG_SCRIPT,
    TEST_SET,
};

struct OptionRow
{
    const char* longName;
    const char* shortName;
    // What the usage text shows after the names, null for an option without an argument.
    const char* hint;
    Option option;
};

// In the usage text's order.
constexpr OptionRow kOptions[] = {
    {"profile", "w", nullptr, Option::PROFILE},
    {"setup", "s", nullptr, Option::SETUP},
    {"fulltextures", "f", nullptr, Option::FULL_TEXTURES},
    {"join", "j", "\"IP address\"", Option::JOIN},
    {"create", "cr", nullptr, Option::CREATE},
    {"clientserver", "cs", nullptr, Option::CLIENT_SERVER},
    {"dedicated", "d", nullptr, Option::DEDICATED},
    {"console", "co", nullptr, Option::CONSOLE},
    {"gamescript", "g", "\"FileName.txt\"", Option::GAME_SCRIPT},
    {"maxDataRate", "mdr", "[value]", Option::MAX_DATA_RATE},
    {"dataRateFalloff", "drfo", "[value]", Option::DATA_RATE_FALLOFF},
    {"debugFile", "df", "\"FileName.txt\"", Option::DEBUG_FILE},
    {"optionsFile", "of", "\"FileName.txt\"", Option::OPTIONS_FILE},
    {"serverName", "sn", "\"ServerName\"", Option::SERVER_NAME},
    {"fixedStep", "fs", "[seconds]", Option::FIXED_STEP},
    {"frames", "fr", "[count]", Option::FRAMES},
    {"seed", "sd", "[value]", Option::SEED},
    {"inputScript", "is", "\"FileName.txt\"", Option::INPUT_SCRIPT},
    {"quickExit", "qe", nullptr, Option::QUICK_EXIT},
    {"raceIndex", "ri", "[index]", Option::RACE_INDEX},
    {"renderApi", "ra", "[0 or 1]", Option::RENDER_API},
    {"levelCycle", "lc", "[count]", Option::LEVEL_CYCLE},
    {"screenshot", "sh", "\"FileName.tga\"", Option::SCREENSHOT},
    {"aiNoWarp", "anw", nullptr, Option::AI_NO_WARP},
    {"menuTest", "mt", nullptr, Option::MENU_TEST},
    {"replayCheck", "rck", nullptr, Option::REPLAY_CHECK},
    {"localChat", "lch", nullptr, Option::LOCAL_CHAT},
    {"introMovies", "im", nullptr, Option::INTRO_MOVIES},
    {"dialogScript", "dls", "\"FileName.txt\"", Option::DIALOG_SCRIPT},
    {"testSet", "ts", nullptr, Option::TEST_SET},
};

const char kRule[] = "====================================\n";

TAppPauseHandler s_PauseHandler = nullptr;

// Returns the first row whose long or short name equals the whole word, or null. The result points
// into kOptions, so it stays valid for the whole run.
const OptionRow* FindOption(const char* word)
{
    for (const OptionRow& row : kOptions)
    {
        if (sys_CompareNoCase(word, row.longName) == 0 || sys_CompareNoCase(word, row.shortName) == 0)
            return &row;
    }
    return nullptr;
}

// What the options found; the network ones are applied only with create.
struct ParseState
{
    bool create = false;
    bool clientServer = false;
    bool dedicated = false;
    bool gameScript = false;
    bool maxDataRate = false;
    bool dataRateFalloff = false;
};

void Note(const std::string& line)
{
    g_AppSwitches.Notes += line;
    g_AppSwitches.Notes += '\n';
}

// An integer, replaced by a real that follows it; false (nothing taken) when the token is neither.
bool TakeNumber(TLex& lex, float& value)
{
    bool taken = false;
    // Reading the integer moves the lexer on, so the second test looks at the token after it: "5
    // 0.5" ends up as 0.5, while "5" alone stays 5.
    if (lex.TokenType() == TLEX_INTEGER)
    {
        value = float(lex.GetInt());
        taken = true;
    }
    if (lex.TokenType() == TLEX_REAL)
    {
        value = float(lex.GetFloat());
        taken = true;
    }
    return taken;
}

// A quoted argument of at most max characters; a longer one is refused and noted.
bool TakeText(TLex& lex, const char* option, int32_t max, std::string& out)
{
    // Any other token stays unread, so in "-debugFile -console" the word console is still there
    // for the parse loop to take as an option.
    if (lex.TokenType() != TLEX_STRING)
        return false;
    const std::string text = lex.GetString().c_str();
    // A max of 0 means no limit. With the join limit of 127, an address of 127 characters passes
    // and one of 128 is refused; the refused string is already consumed, so the parse loop does
    // not meet it again.
    if (max > 0 && text.size() > size_t(max))
    {
        Note("Command line: the " + std::string(option) + " argument of " + std::to_string(text.size()) +
             " characters is refused (at most " + std::to_string(max) + ")");
        return false;
    }
    // Written only on success, so a missing or refused argument leaves the previous value
    // standing, such as the default log file name.
    out = text;
    return true;
}

// Carries out one matched option. The lexer already stands on the token after the option word; a
// case that finds no fitting argument there leaves the token to the parse loop.
void TakeOption(const OptionRow& row, TLex& lex, ParseState& state)
{
    TAppSwitches& s = g_AppSwitches;
    float number = 0.0f;
    switch (row.option)
    {
    case Option::PROFILE:
        s.bProfile = true;
        break;
    case Option::SETUP:
        s.bSetup = true;
        break;
    case Option::FULL_TEXTURES:
        kzGame::s_bFullTextures = true;
        break;
    case Option::JOIN:
        if (TakeText(lex, row.longName, APP_JOIN_ADDRESS_MAX, s.JoinAddress))
            s.bJoin = true;
        break;
    case Option::CREATE:
        // Only recorded for now: Apply runs after the last token, so "-dedicated -create" and
        // "-create -dedicated" have the same result.
        state.create = true;
        break;
    case Option::CLIENT_SERVER:
        state.clientServer = true;
        break;
    case Option::DEDICATED:
        state.dedicated = true;
        break;
    case Option::CONSOLE:
        s.bConsole = true;
        break;
    case Option::GAME_SCRIPT:
        // The rotation is asked for even when no name follows; GameScriptFile then keeps the name
        // it had.
        state.gameScript = true;
        TakeText(lex, row.longName, APP_GAME_SCRIPT_NAME_MAX, s.GameScriptFile);
        break;
    case Option::MAX_DATA_RATE:
        // The option counts as given even without a number, and the rate is then 0. The rate is
        // stored here, but the flag reaches the settings only through Apply.
        state.maxDataRate = true;
        g_GameDataSettings.fMaxDataRate = TakeNumber(lex, number) ? number : 0.0f;
        break;
    case Option::DATA_RATE_FALLOFF:
        state.dataRateFalloff = true;
        g_GameDataSettings.fDataRateFalloff = TakeNumber(lex, number) ? number : 0.0f;
        break;
    case Option::DEBUG_FILE:
        TakeText(lex, row.longName, 0, s.LogFileName);
        break;
    case Option::OPTIONS_FILE:
        TakeText(lex, row.longName, 0, s.OptionsFileName);
        break;
    case Option::SERVER_NAME:
        s.bServerNameGiven = true;
        TakeText(lex, row.longName, 0, s.ServerName);
        break;
    case Option::FIXED_STEP:
        // A step the clock cannot take would stall or run the loop backwards.
        if (TakeNumber(lex, number) && std::isfinite(number) && number > 0.0f)
        {
            s.bFixedStepGiven = true;
            s.fFixedStep = number;
        }
        else
        {
            Note("Command line: fixedStep needs a number of seconds above 0");
        }
        break;
    case Option::FRAMES:
    {
        // A missing or non-integer argument counts as 0, which the range test turns down. For
        // "-frames 2.5" the real number stays unread and the parse loop passes over it.
        const int32_t frames = lex.TokenType() == TLEX_INTEGER ? lex.GetInt() : 0;
        if (frames >= 1)
        {
            s.bFramesGiven = true;
            s.iFrames = frames;
        }
        else
        {
            Note("Command line: frames needs a whole number of at least 1");
        }
    }
        break;
    case Option::SEED:
        if (lex.TokenType() == TLEX_INTEGER)
        {
            s.iSeed = lex.GetInt();
            s.bSeedGiven = true;
        }
        else
        {
            Note("Command line: seed needs a whole number");
        }
        break;
    case Option::INPUT_SCRIPT:
        if (TakeText(lex, row.longName, 0, s.InputScript))
            s.bInputScriptGiven = true;
        else
            Note("Command line: inputScript needs a file name");
        break;
    case Option::QUICK_EXIT:
        s.bQuickExit = true;
        break;
    case Option::RACE_INDEX:
    {
        // The fallback is -1 here because 0 is a valid index.
        const int32_t index = lex.TokenType() == TLEX_INTEGER ? lex.GetInt() : -1;
        if (index >= 0)
        {
            s.bRaceIndexGiven = true;
            s.iRaceIndex = index;
        }
        else
        {
            Note("Command line: raceIndex needs a whole number of at least 0");
        }
    }
        break;
    case Option::RENDER_API:
    {
        const int32_t api = lex.TokenType() == TLEX_INTEGER ? lex.GetInt() : -1;
        if (api == 0 || api == 1)
        {
            s.bRenderApiGiven = true;
            s.iRenderApi = api;
        }
        else
        {
            Note("Command line: renderApi needs 0 or 1");
        }
    }
        break;
    case Option::LEVEL_CYCLE:
    {
        const int32_t count = lex.TokenType() == TLEX_INTEGER ? lex.GetInt() : 0;
        if (count >= 1)
        {
            s.bLevelCycleGiven = true;
            s.iLevelCycles = count;
        }
        else
        {
            Note("Command line: levelCycle needs a whole number of at least 1");
        }
    }
        break;
    case Option::SCREENSHOT:
        if (TakeText(lex, row.longName, 0, s.Screenshot) && !s.Screenshot.empty())
            s.bScreenshotGiven = true;
        else
            Note("Command line: screenshot needs a file name");
        break;
    case Option::AI_NO_WARP:
        // The opponents then drive every metre, seen or not.
        TAIOpponent::s_bNoWarp = true;
        break;
    case Option::MENU_TEST:
        s.bMenuTest = true;
        break;
    case Option::REPLAY_CHECK:
        s.bReplayCheck = true;
        break;
    case Option::LOCAL_CHAT:
        s.bLocalChat = true;
        break;
    case Option::INTRO_MOVIES:
        s.bIntroMovies = true;
        break;
    case Option::DIALOG_SCRIPT:
        if (TakeText(lex, row.longName, 0, s.DialogScript))
            s.bDialogScriptGiven = true;
        else
            Note("Command line: dialogScript needs a file name");
        break;
    case Option::TEST_SET:
        s.bTestSet = true;
        break;
    }
}

void Apply(const ParseState& state)
{
    // Without create the gathered network options are dropped, and the dedicated flag keeps the 0
    // that the parser gave it beforehand.
    if (!state.create)
        return;
    kzGame::s_bDedicated = state.dedicated ? 1 : 0;
    // A dedicated server has nobody to answer a box. Never turned off here: a caller that already
    // suppressed boxes keeps them suppressed.
    if (state.dedicated)
        dbg_SetMessageBoxesSuppressed(true);
    g_AppSwitches.bGameScriptOn = state.gameScript;
    g_GameDataSettings.bCommandLineNetStart = true;
    g_GameDataSettings.bClientServer = state.clientServer;
    // Create alone makes a pure server; adding clientServer makes a host that is not one.
    g_AppSwitches.bPureServer = !state.clientServer;
    g_AppSwitches.bAutolaunchServer = true;
    // These flags tell a rate given as 0 from one that was not given; TakeOption has already
    // stored the rates themselves.
    g_GameDataSettings.bMaxDataRateGiven = state.maxDataRate;
    g_GameDataSettings.bDataRateFalloffGiven = state.dataRateFalloff;
}

// Accepts an optional sign, at least one digit, then optionally a point with or without digits
// after it, and nothing more. So "12", "+3" and "1." pass, while ".5", "1e3" and "1.2.3" do not,
// and app_JoinArguments quotes those.
bool IsNumber(const char* text)
{
    const char* p = text;
    if (*p == '-' || *p == '+')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (*p == '.')
    {
        ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    return *p == '\0';
}
}  // namespace

// Turns the arguments -frames, 10, -debugFile and my log.txt into the line -frames 10 -debugFile
// "my log.txt". The quotes matter because TakeText accepts nothing but a string token, and a bare
// word would be looked up as an option.
std::string app_JoinArguments(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i] ? argv[i] : "";
        if (!line.empty())
            line += ' ';
        if (arg[0] == '-' || IsNumber(arg))
        {
            line += arg;
            continue;
        }
        line += '"';
        for (const char* p = arg; *p; ++p)
        {
            if (*p != '"')
                line += *p;
        }
        line += '"';
    }
    return line;
}

// Lists each table row after a tab in the form "-frames(fr) [count]". A null word leaves the
// brackets in the heading empty.
std::string app_FormatUsage(const char* word)
{
    std::string text = kRule;
    text += "Unrecognized option [";
    text += word ? word : "";
    text += "]\n";
    text += kRule;
    text += "Available:\n";
    text += kRule;
    for (const OptionRow& row : kOptions)
    {
        text += "\t-";
        text += row.longName;
        text += '(';
        text += row.shortName;
        text += ')';
        if (row.hint)
        {
            text += ' ';
            text += row.hint;
        }
        text += '\n';
    }
    text += kRule;
    return text;
}

// Works in a fixed order: reset, blank the hyphens, read the tokens, apply the network options,
// report. An unknown word does not stop the reading, so the options around it still take effect
// even though the result is false.
bool app_ParseCommandLine(char* commandLine)
{
    TAppSwitches& s = g_AppSwitches;
    // Options only turn these switches on, so they are cleared first; otherwise a second parse
    // would keep what the first one set.
    s.bProfile = false;
    s.bSetup = false;
    kzGame::s_bDedicated = 0;
    s.bGameScriptOn = false;
    g_GameDataSettings.fMaxDataRate = 0.0f;
    g_GameDataSettings.bMaxDataRateGiven = false;
    g_GameDataSettings.fDataRateFalloff = 0.0f;
    g_GameDataSettings.bDataRateFalloffGiven = false;
    s.bServerNameGiven = false;
    s.bConsole = false;
    s.bFixedStepGiven = false;
    s.bFramesGiven = false;
    s.bSeedGiven = false;
    s.bInputScriptGiven = false;
    s.bQuickExit = false;
    TAIOpponent::s_bNoWarp = false;
    s.bMenuTest = false;
    s.bReplayCheck = false;
    s.bLocalChat = false;
    s.bIntroMovies = false;
    s.bDialogScriptGiven = false;
    s.DialogScript.clear();
    s.bTestSet = false;
    s.UnrecognizedWord.clear();

    ParseState state;
    const size_t length = commandLine ? std::strlen(commandLine) : 0;
    if (length > 0)
    {
        // A hyphen before a digit is a minus sign; every other one only marks an option. Quoted
        // arguments are not spared.
        for (size_t i = 0; i < length; ++i)
        {
            // Blanking in place keeps the length, so the lexer's offsets also fit this line.
            // "-seed -5" becomes " seed -5", with its minus kept. At the last character the
            // look-ahead reads the terminating null, so a trailing hyphen is blanked too.
            if (commandLine[i] == '-' && !(commandLine[i + 1] >= '0' && commandLine[i + 1] <= '9'))
                commandLine[i] = ' ';
        }
        // TBuffer gets a 32-bit size, so a longer line is reported like an unknown word instead of
        // being cut by the cast.
        if (length > size_t(INT32_MAX))
        {
            s.UnrecognizedWord = "(command line too long)";
        }
        else
        {
            const TBuffer text(commandLine, int32_t(length));
            int64_t goodUpTo = 0;
            try
            {
                // A '#' on a command line is part of an argument, not a comment.
                TLex lex(text, true);
                while (lex.TokenType() != TLEX_END)
                {
                    goodUpTo = lex.Offset();
                    // Numbers and strings that no option took are skipped without a complaint;
                    // only words are looked up.
                    if (lex.TokenType() != TLEX_WORD)
                    {
                        lex.NextToken();
                        continue;
                    }
                    // Copied before the lexer moves on: TakeOption needs it standing on the
                    // argument, while the word is still wanted for the lookup and the usage text.
                    const std::string word = lex.Token();
                    lex.NextToken();
                    if (const OptionRow* row = FindOption(word.c_str()))
                        TakeOption(*row, lex, state);
                    else
                        s.UnrecognizedWord = word;
                }
            }
            catch (const ErrorException&)
            {
                // An unclosed quote or an overlong token: what is left is no option.
                const char* rest = commandLine + (goodUpTo >= 0 && size_t(goodUpTo) <= length ? goodUpTo : 0);
                while (*rest == ' ')
                    ++rest;
                s.UnrecognizedWord = rest;
            }
        }
    }
    // Also reached after a lexer error, so whatever was gathered before it is still applied.
    Apply(state);
    g_GameDataSettings.bConsoleMode = s.bConsole;

    // The usage text needs a console even when -console was not given. The wait for a key comes
    // after the text is written.
    if (!s.UnrecognizedWord.empty())
    {
        sys_ConsoleOpen();
        sys_ConsoleWrite(app_FormatUsage(s.UnrecognizedWord.c_str()).c_str());
        if (s_PauseHandler)
            s_PauseHandler();
        return false;
    }
    if (s.bConsole)
        sys_ConsoleOpen();
    return true;
}

bool app_ParseCommandLine(int argc, const char* const* argv)
{
    // The parser overwrites hyphens in its input, so it gets this local string's buffer and the
    // caller's arguments stay as they were.
    std::string line = app_JoinArguments(argc, argv);
    return app_ParseCommandLine(line.data());
}

void app_SetPauseHandler(TAppPauseHandler handler)
{
    s_PauseHandler = handler;
}

void app_LogCommandLineNotes()
{
    if (g_AppSwitches.Notes.empty())
        return;
    // Passed as an argument and not as the format, so a percent sign in a note would be printed as
    // it stands.
    dbg_Printf("%s", g_AppSwitches.Notes.c_str());
    g_AppSwitches.Notes.clear();
}
