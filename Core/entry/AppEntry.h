#pragma once
// The executable's entry: the debug switch file and the command line, the diagnostics, the game's
// program-level start-up behind the loading notice, the hardware profile, the launcher, then the main
// window, the device and the renderer around the main loop, and the final shutdown. The program's
// main is a call of app_Main; tests run it on fakes.
//
// Exit codes: 0 normal, 1 a fatal error (an ErrorException, a processor fault, a failed profile, a
// refused join address), 2 an option no one knows.
#include <cstdint>
#include <string>

#include "library/render/device/TRenderDevice.h"
#include "platform/dialog/Dialog.h"
#include "platform/window/Window.h"

class TRender;

// The game core as the entry drives it. g_pAppGame is the game core's own from the start (never
// null); a test puts a double derived from this class there for its length.
class TAppGame
{
public:
    virtual ~TAppGame() = default;
    // The run-time switches' start values (step 1).
    virtual void ResetSwitches() = 0;
    // kzGame::Startup: false when it failed.
    virtual bool Startup() = 0;
    virtual void Destroy() = 0;
    virtual void SetConsoleMode(bool console) = 0;
    // kzGame::Run.
    virtual void Run() = 0;
    // kzGame::Quit.
    virtual void Quit() = 0;
    // For the focus rule: racing alone, not counting down, then the pause request.
    virtual bool IsRacing() = 0;
    virtual bool IsNetworkGame() = 0;
    virtual bool IsCountdownRunning() = 0;
    virtual void RequestPause() = 0;
};
extern TAppGame* g_pAppGame;

// Every box the entry shows goes through g_pAppMessageBox: dbg_MessageBox (which logs it) from the
// start. The system layer answers every box at once on a headless run, so a test that must answer a
// box itself puts a double there.
class TAppMessageBox
{
public:
    virtual ~TAppMessageBox() = default;
    virtual int Show(const char* text, const char* caption, uint32_t type) = 0;
};
extern TAppMessageBox* g_pAppMessageBox;

// The scripted keys of an unattended run (-is) due by now, onto the input back end; nothing without
// a script. The message pump plays them as the first thing of every frame.
void app_PlayInputScript();

// The program: argv as given; the exit code.
int app_Main(int argc, const char* const* argv);

// --- The steps, open to tests ---------------------------------------------------------------------

// The debug switch file in the working (user) folder; only its first byte counts.
constexpr const char* APP_DEBUG_SWITCH_FILE = "WhatDoYouShitterTodday.txt";
void app_ReadDebugSwitchFile();
// Clears the 21 process-wide switches of the game-wide power-up effects.
void app_ClearGlobalEffectSwitches();
constexpr int32_t APP_GLOBAL_EFFECT_SWITCHES = 21;
extern uint8_t g_AppGlobalEffectSwitches[APP_GLOBAL_EFFECT_SWITCHES];

constexpr int32_t APP_VERSION_MAJOR = 1;
constexpr int32_t APP_VERSION_MINOR = 159;
// The log, the exception handlers, the banner, the system report, the program-level start-up steps
// and the pregame texts. A fatal error is raised as ErrorException.
void app_StartDiagnostics();
void app_Shutdown();

// The display profile "BKN2000.gfx" (asked again with -profile or when missing or refused), then the
// sound profile "BKN2000.snd". 0 or positive: go on (1: the display box was closed); negative: failed.
constexpr const char* APP_DISPLAY_PROFILE = "BKN2000.gfx";
constexpr const char* APP_SOUND_PROFILE = "BKN2000.snd";
int32_t app_ProfileHardware(WndWindow* owner);
// The profiling question and the display set-up: 0 Play, 1 closed, negative failed or declined.
int32_t app_ProfileDisplay();
void app_ShowOptionsSheet();
// The Test Parameters dialog, then the game when it ended with OK; true when the game ran.
bool app_RunTestSet();
void app_RunGame();

// The launcher (dialog 140) and the loading notice (dialog 138).
constexpr int32_t APP_LAUNCHER_DIALOG = 140;
constexpr int32_t APP_LAUNCHER_START = 1000;
constexpr int32_t APP_LAUNCHER_OPTIONS = 1002;
constexpr int32_t APP_LAUNCHER_PROFILE = 1003;
constexpr int32_t APP_LAUNCHER_CLOSE = 2;
constexpr int32_t APP_LAUNCHER_PICTURE = 1001;
constexpr int32_t APP_LOADING_DIALOG = 138;
constexpr int32_t APP_LOADING_TEXT = 1137;
// Launcher results.
enum LauncherResult : int32_t
{
    LAUNCHER_START = 0,
    LAUNCHER_OPTIONS = 1,
    LAUNCHER_PROFILE = 2,
    LAUNCHER_TEST_SET = 3,
    LAUNCHER_CLOSE = 4,
    LAUNCHER_FAILED = -1,
};
DlgTemplate app_LauncherTemplate();
bool app_LauncherDialogProc(Dialog& dlg, const DlgMessage& msg);
DlgTemplate app_LoadingTemplate();
bool app_LoadingDialogProc(Dialog& dlg, const DlgMessage& msg);

// The pictures of the launcher's background (129) and the windows' icon (101), in the game folder.
std::string app_PictureFile(int32_t id);
// The picture as 4-byte pixels (red, green, blue, alpha), top row first; false when it is missing or
// damaged.
bool app_LoadPicture(int32_t id, int32_t& width, int32_t& height, std::vector<uint8_t>& rgba);

// The main window: class "BKN2000", caption "BKN 2000".
constexpr const char* APP_WINDOW_CLASS = "BKN2000";
constexpr const char* APP_WINDOW_CAPTION = "BKN 2000";
WndWindow* app_CreateMainWindow(TDeviceSettings& settings);
void app_DestroyMainWindow(TDeviceSettings& settings);
WndWindow* app_GetMainWindow();
// The window procedure: what one message of the pump does to the window and the game.
void app_WindowProc(const WndEvent& event);
