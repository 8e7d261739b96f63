#pragma once
// The program's start-up and final shutdown, in one ordered list of steps. Each step brings up one
// module or installs one of the engine's seams (hooks and globals that a lower layer calls and a
// higher one fills); shutdown undoes the steps that ran, in reverse order. The game, the viewer and
// the tests all start through here, so a seam is wired in exactly one place.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "gamedata/GameDataSettings.h"

class TRender;
class TRenderAPI;
class TRenderDevice;
class TRenderProfile;
struct WndWindow;
struct TStartupStep;

struct TStartupOptions
{
    // The log, in the user folder.
    std::string logName = "dbg.txt";
    // The installation medium's root for the manifest source; empty: none.
    std::string mediaRoot;
    // The display profile, in the user folder.
    std::string profileName = "BKN2000.gfx";
    // Profile the display again even when the stored profile is usable.
    bool forceProfile = false;
    // False: the program-level steps only; no video system, window, device or renderer.
    bool display = true;
    std::string windowTitle = "BKN 2000";
    // 0 x 0: the size the display profile holds.
    int32_t width = 0;
    int32_t height = 0;
    // Draw in a window whatever the profile says.
    bool windowed = false;
    // Build the game database (which reads the options file, and writes it back at shutdown) after
    // the renderer. Off for the tools and tests whose game folder holds no database; the step then
    // does nothing.
    bool gameDatabase = false;
    // Bring up the game controls (the input manager, the car controls, the game actions, the player's
    // bindings) after the database, on the main window when there is one. Off for the tools and tests
    // that read no input; the step then does nothing.
    bool gameControls = false;
    // Open the sound output and bring the sound system up (preferences, sample lists, provider).
    // Off for the tools and tests that play nothing: sound then stays off for the run.
    bool sound = false;
    // The options file the database reads and writes ("optionsFile" on the command line).
    std::string optionsFile = "Options.txt";
    // The game core's settings and command-line values that the database reads, put in its storage
    // before it is built.
    TGameDataSettings gameSettings;
    // Given the live device before the renderer is made on it (the viewer puts its counter there).
    std::function<void(TRenderDevice& device)> onDevice;
    // Told after each step has started and after each step has stopped (tests and tools that watch
    // the order).
    std::function<void(const TStartupStep& step, bool started)> onStep;
};

// What the start-up made and the program uses until shutdown.
struct TStartupState
{
    TStartupOptions options;
    WndWindow* pWindow = nullptr;
    TRenderProfile* pProfile = nullptr;  // also g_pRenderProfile
    TRenderAPI* pAPI = nullptr;          // the profile's current API
    TRenderDevice* pDevice = nullptr;
    TRender* pRender = nullptr;          // also g_pRender
    // The display actually set up: the profile's mode with the options' overrides.
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    bool bProfiled = false;  // the display was profiled this run (no usable stored profile, or forced)
    bool bFailedStart = false;  // the run failed to start: the log does not end as a normal shutdown
};

struct TStartupStep
{
    const char* name;
    // Brings the module up; a fatal error is raised as ErrorException.
    void (*start)(TStartupState& state);
    // Takes it down again; null when there is nothing to undo.
    void (*stop)(TStartupState& state);
    // A display step: skipped when the options ask for no display.
    bool display;
};

// Every step in start-up order.
std::span<const TStartupStep> core_GetStartupSteps();

// One place where the engine calls up, into the game or into an engine folder above the caller: a
// global the engine declares (a pointer to an abstract class it declares, g_pXxx), null while its owner
// is absent. A new seam adds its line to the list core_GetEngineSeams gives, beside the step that
// fills it.
struct TEngineSeam
{
    // The global, as the code names it.
    const char* name;
    // The start-up step that installs it and takes it out again; null when the start-up does not fill
    // it: a level's load fills it, or its owner is still to come (`owner` says which).
    const char* step;
    const char* owner;
    // Whether something is installed there now.
    bool (*installed)();
};

// Every seam of the engine, those the start-up fills first.
std::span<const TEngineSeam> core_GetEngineSeams();

// Runs every step in order. A step that fails raises ErrorException (already in the log, when the
// log is open); the steps before it stay up, so that the caller can show the error while the display
// exists, and core_Shutdown then takes them down. Refused while a start-up is up.
void core_Startup(const TStartupOptions& options);
// Stops every step that started, last first. Safe after a start-up that stopped half-way, and when
// nothing was started.
void core_Shutdown();

bool core_IsStarted(const char* stepName);
// Marks the run as one that failed to start, for the shutdown to come.
void core_SetFailedStart();

// The main of a headless tool: "--help" or "-h" alone prints the usage (exit 0); a command line parse
// refuses prints it to stderr (exit 2); otherwise start-up with the options parse filled, run, shut
// down. An error on the way prints its text to stderr (exit 1).
int core_RunTool(int argc, char** argv, const char* usage, TStartupOptions startup,
                 const std::function<bool(int argc, char** argv, TStartupOptions& startup)>& parse,
                 const std::function<void()>& run);
// A whole decimal integer of a command line within [low, high]; false, and out untouched, otherwise.
bool core_ParseIntArg(const char* text, int32_t low, int32_t high, int32_t& out);
// The objects of the running start-up (empty before it and after shutdown).
const TStartupState& core_GetStartupState();
