#pragma once
// The command line: options written with a leading "-", matched without regard to case by their long
// or short name, turned into the process's start-up switches before anything else starts. The
// network options take effect only with "create". The headless options at the end of the table
// (fixed step, frame count, seed, input script, quick exit) are stored here for the main loop.
#include <cstdint>
#include <string>

// Longest join address and game script name; a longer one is refused and noted.
constexpr int32_t APP_JOIN_ADDRESS_MAX = 127;
constexpr int32_t APP_GAME_SCRIPT_NAME_MAX = 255;

struct TAppSwitches
{
    // Build the display and sound profiles anew; show the launcher.
    bool bProfile = false;
    bool bSetup = false;
    bool bJoin = false;
    std::string JoinAddress;
    // The game script rotation of a hosted game, and the script's file name.
    bool bGameScriptOn = false;
    std::string GameScriptFile = "gamescript.txt";
    // A hosting machine that does not play.
    bool bPureServer = false;
    // "create" marked the network autolaunch as host; the network manager takes it from here.
    bool bAutolaunchServer = false;
    bool bServerNameGiven = false;
    std::string ServerName;
    // Console mode: a process console, no main window, silent.
    bool bConsole = false;
    std::string LogFileName = "dbg.txt";
    std::string OptionsFileName = "Options.txt";

    // Headless runs: the clock's fixed step in seconds, ticks before the exit request, the shared
    // generator's seed, the scripted input file, the quick menu on.
    bool bFixedStepGiven = false;
    float fFixedStep = 0.0f;
    bool bFramesGiven = false;
    int32_t iFrames = 0;
    bool bSeedGiven = false;
    int32_t iSeed = 0;
    bool bInputScriptGiven = false;
    std::string InputScript;
    bool bQuickExit = false;
    // The race that starts, round the menus, once the front end is up; the render API saved in the
    // display profile (0 the hardware renderer, 1 the software one); levels loaded and closed in a row
    // before the exit.
    bool bRaceIndexGiven = false;
    int32_t iRaceIndex = 0;
    bool bRenderApiGiven = false;
    int32_t iRenderApi = 0;
    bool bLevelCycleGiven = false;
    int32_t iLevelCycles = 0;
    // The last counted frame (frames) is written to this Targa file; a relative name goes to the
    // user folder's "ScreenShots".
    bool bScreenshotGiven = false;
    std::string Screenshot;
    // -menuTest: the menu framework's test pages stand in for the start menu and the options hub.
    bool bMenuTest = false;
    // -replayCheck: after the last frame the replay plays back to its start and forward again, and
    // each recorded participant's pose and the live set are compared with what the run recorded.
    bool bReplayCheck = false;
    // -localChat: a single-player level gets the chat display and the chat key, and Enter shows the
    // typed line there.
    bool bLocalChat = false;
    // -introMovies: a fixed-step or scripted run plays the intro movies too (it skips them otherwise).
    bool bIntroMovies = false;
    // -dialogScript: the dialogs run on the scripted back end, playing the file's steps.
    bool bDialogScriptGiven = false;
    std::string DialogScript;
    // -testSet: the launcher loop's first result is the level test set's.
    bool bTestSet = false;

    // The last word no option matched, "" when every word did.
    std::string UnrecognizedWord;
    // Arguments refused while parsing, one line each, for the log once it is open.
    std::string Notes;
};

extern TAppSwitches g_AppSwitches;

// Parses the command line, changed in place (hyphens become blanks). True to go on; false when a
// word was not recognised, after the usage text went to a process console and the key wait ran.
bool app_ParseCommandLine(char* commandLine);
// The same over the program's arguments, joined into one command line by app_JoinArguments.
bool app_ParseCommandLine(int argc, const char* const* argv);
// argv[1] on, blank-separated: an option ("-...") or a number as written, anything else as a quoted
// argument (with any double quote in it dropped, so that it stays one argument).
std::string app_JoinArguments(int argc, const char* const* argv);

// The usage text written for an unrecognised word.
std::string app_FormatUsage(const char* word);

// Waits for a key after the usage text ("pause"); none is installed until the entry installs one.
using TAppPauseHandler = void (*)();
void app_SetPauseHandler(TAppPauseHandler handler);

// Writes the parse's notes to the log (which opens after parsing, with the log file name) and
// forgets them.
void app_LogCommandLineNotes();
