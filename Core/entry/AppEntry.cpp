#include "Core/entry/AppEntry.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/app/CommandLine.h"
#include "Core/app/Pregame.h"
#include "Core/base/kzGame.h"
#include "Core/controls/GameControls.h"
#include "Core/entry/OptionsSheet.h"
#include "Core/entry/TestSet.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/startup/GameStartup.h"
#include "Network/GameScript.h"
#include "Network/NetManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/CrashReport.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/render/image/ImageDib.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/api/TRenderProfile.h"
#include "library/render/setup/DisplayConfig.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundPrefs.h"
#include "library/sound/SoundStartup.h"
#include "platform/gfx/GfxSoft.h"
#include "platform/input/InputBackend.h"
#include "platform/input/InputFake.h"
#include "platform/input/InputScript.h"
#include "platform/dialog/DialogFake.h"
#include "library/foundation/tmr.h"
#include "platform/sys/SysConsole.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "platform/sys/SysMessageBox.h"
#include "platform/sys/SysSignal.h"

uint8_t g_AppGlobalEffectSwitches[APP_GLOBAL_EFFECT_SWITCHES] = {};

namespace
{
// The game core's own operations.
class GameCore final : public TAppGame
{
public:
    void ResetSwitches() override
    {
        kzGame::s_bFreeDriving = 1;
        kzGame::s_bNetworkGame = 0;
        kzGame::s_bConsoleMode = 0;
        kzGame::s_iRaceIndex = 0;
    }
    // The program-level list is up already (the diagnostics started it); the game core adds its own.
    bool Startup() override { return kzGame::Startup(TStartupOptions{}); }
    void Destroy() override { kzGame::Destroy(); }
    void SetConsoleMode(bool console) override { kzGame::s_bConsoleMode = console ? 1 : 0; }
    void Run() override { kzGame::Run(); }
    void Quit() override { kzGame::Quit(); }
    bool IsRacing() override { return kzGame::GetGameState() == GAMESTATE_INGAME; }
    bool IsNetworkGame() override { return kzGame::s_bNetworkGame != 0; }
    bool IsCountdownRunning() override { return kzGame::s_bRaceStartCountdown != 0; }
    void RequestPause() override { kzGame::RequestGameState(GAMESTATE_INGAME_PAUSED); }
};

class LoggedMessageBox final : public TAppMessageBox
{
public:
    int Show(const char* text, const char* caption, uint32_t type) override
    {
        return dbg_MessageBox(text, caption, type);
    }
};

GameCore s_GameCore;
LoggedMessageBox s_LoggedMessageBox;
} // namespace

TAppGame* g_pAppGame = &s_GameCore;
TAppMessageBox* g_pAppMessageBox = &s_LoggedMessageBox;

namespace
{
WndWindow* s_MainWindow = nullptr;
TRenderProfile* s_pProfile = nullptr; // the render-API manager, also g_pRenderProfile
bool s_DiagnosticsUp = false;
// The scripted keys of an unattended run, on the recording input back end.
std::unique_ptr<InpFakeBackend> s_pScriptInput;
std::unique_ptr<InpScriptPlayer> s_pScriptPlayer;

// The input layer's recording back end, fed the script's keys as the run's clock passes them.
void StartInputScript(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!sys_ReadWholeFile(path.c_str(), bytes))
        dbg_ThrowError("Could not read the input script \"%s\"", path.c_str());
    std::vector<InpScriptEvent> events;
    std::string error;
    if (!inp_ParseScript(reinterpret_cast<const char*>(bytes.data()), bytes.size(), events, error))
        dbg_ThrowError("The input script \"%s\" is damaged: %s", path.c_str(), error.c_str());
    s_pScriptInput = std::make_unique<InpFakeBackend>();
    s_pScriptPlayer = std::make_unique<InpScriptPlayer>(*s_pScriptInput, std::move(events));
    inp_SetBackend(s_pScriptInput.get());
}

// The scripted dialog back end, fed the script file's steps, in place of the windows.
std::unique_ptr<DialogFakeBackend> s_pScriptDialogs;

void StartDialogScript(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!sys_ReadWholeFile(path.c_str(), bytes))
        dbg_ThrowError("Could not read the dialog script \"%s\"", path.c_str());
    auto fake = std::make_unique<DialogFakeBackend>();
    std::string error;
    if (!dlg_ParseScript(reinterpret_cast<const char*>(bytes.data()), bytes.size(), *fake, error))
        dbg_ThrowError("The dialog script \"%s\" is damaged: %s", path.c_str(), error.c_str());
    fake->SetModelessSteps(false);
    s_pScriptDialogs = std::move(fake);
    dlg_SetBackend(s_pScriptDialogs.get());
}

void StopDialogScript()
{
    if (!s_pScriptDialogs)
        return;
    for (const DlgRecord& r : s_pScriptDialogs->Records())
        if (!r.accepted)
            dbg_Printf("dialog-script: refused %s\n", r.ToString().c_str());
    dbg_Printf("dialog-script: %d steps left\n", int(s_pScriptDialogs->PendingSteps()));
    dlg_SetBackend(nullptr);
    s_pScriptDialogs.reset();
}

void StopInputScript()
{
    if (!s_pScriptInput)
        return;
    inp_SetBackend(nullptr);
    s_pScriptPlayer.reset();
    s_pScriptInput.reset();
}

int Box(const char* text, const char* caption, uint32_t type)
{
    return g_pAppMessageBox->Show(text, caption, type);
}

std::string UserPath(const char* name)
{
    return sys_GetUserDir() + "/" + name;
}

void DeleteProfile()
{
    delete s_pProfile; // clears g_pRenderProfile
    s_pProfile = nullptr;
}

// The pause of the usage text: a key when someone is at a terminal, nothing otherwise.
void PauseOnTerminal()
{
    sys_WaitForKeyOnTerminal();
}

void SetIcon(WndWindow* window)
{
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (window && app_LoadPicture(101, w, h, rgba))
        wnd_SetIcon(window, w, h, rgba.data(), rgba.size());
}

void ShowErrorBox(const char* text, const char* caption)
{
    Box(text, caption, SYS_MB_OK | SYS_MB_ICONERROR | SYS_MB_TOPMOST);
}

// The fatal error's box, with the cursor shown around it.
void ReportFatal(const char* text)
{
    wnd_ShowCursor(true);
    ShowErrorBox(text, "Application Exception");
    wnd_ShowCursor(true);
}
} // namespace

void app_PlayInputScript()
{
    if (s_pScriptPlayer)
        s_pScriptPlayer->Play(double(tmr_GetTime()));
}

// --- switches ------------------------------------------------------------------------------------

void app_ReadDebugSwitchFile()
{
    for (int i = 0; i < kzGame::DEBUG_SWITCH_COUNT; ++i)
        kzGame::SetDebugSwitch(i, 0);
    if (std::FILE* f = std::fopen(UserPath(APP_DEBUG_SWITCH_FILE).c_str(), "rb"))
    {
        const int c = std::fgetc(f);
        if (c >= '0' && c <= '7')
            kzGame::SetDebugSwitch(c - '0', 1);
        std::fclose(f);
    }
    g_pAppGame->ResetSwitches();
}

void app_ClearGlobalEffectSwitches()
{
    std::memset(g_AppGlobalEffectSwitches, 0, sizeof(g_AppGlobalEffectSwitches));
}

// --- diagnostics ---------------------------------------------------------------------------------

void app_StartDiagnostics()
{
    TStartupOptions options;
    options.logName = g_AppSwitches.LogFileName;
    options.profileName = APP_DISPLAY_PROFILE;
    options.display = false; // the entry makes the display itself, after the launcher
    options.gameDatabase = true;
    // The game controls come with the main window, around the main loop (app_RunGame).
    options.gameControls = false;
    options.sound = Sound_bNoSound == 0;
    options.optionsFile = g_AppSwitches.OptionsFileName;
    options.gameSettings = g_GameDataSettings;
    // The banner comes straight after the handlers, before any module writes; the pregame texts load
    // once the engine can read them.
    options.onStep = [](const TStartupStep& step, bool started) {
        if (!started)
            return;
        if (std::strcmp(step.name, "log") == 0)
        {
            s_DiagnosticsUp = true;
            app_LogCommandLineNotes();
        }
        else if (std::strcmp(step.name, "exception handlers") == 0)
        {
            dbg_Printf("Crash handler activated.\n\n");
            dbg_Printf("%s\n", std::string(77, '=').c_str());
            dbg_Printf("BKN 2000 Version: %d.%03d\n", APP_VERSION_MAJOR, APP_VERSION_MINOR);
            dbg_Printf("BuildID: %s %s\n\n", __DATE__, __TIME__);
            char version[16];
            std::snprintf(version, sizeof(version), "%d.%03d", APP_VERSION_MAJOR, APP_VERSION_MINOR);
            dbg_SetBuildIdentity(version, __DATE__ " " __TIME__);
            // A processor fault is a fatal error like any other.
            dbg_SetFaultExitCode(1);
            dbg_LogSystemInfo();
            dbg_Printf("Game folder: %s\n", sys_GetGameDir().c_str());
            dbg_Printf("User folder: %s\n", sys_GetUserDir().c_str());
        }
        else if (std::strcmp(step.name, "pregame texts") == 0)
            Pregame_Load();
    };
    core_Startup(options);
}

void app_Shutdown()
{
    DeleteProfile();
    // The log's own step writes "Normal shutdown." and closes it, last.
    core_Shutdown();
    s_DiagnosticsUp = false;
}

// --- profiling -----------------------------------------------------------------------------------

namespace
{
// The profile manager anew, named; the stored profile unless asked to profile again.
int32_t LoadDisplayProfile()
{
    DeleteProfile();
    s_pProfile = new TRenderProfile;
    g_pRenderProfile = s_pProfile;
    s_pProfile->SetFileName(APP_DISPLAY_PROFILE);
    if (!g_AppSwitches.bProfile)
    {
        const HRESULT loaded = s_pProfile->Load();
        if (SUCCEEDED(loaded))
            return int32_t(loaded);
    }
    return app_ProfileDisplay();
}

int32_t ProfileSound(WndWindow* owner)
{
    g_SoundPrefsFile = APP_SOUND_PROFILE;
    // The sound start-up chose a provider already when it found no preferences; a second choice
    // while its output is open would fail.
    if (Sound_bNoSound || sys_PathExists(UserPath(APP_SOUND_PROFILE).c_str()))
        return 0;
    TSoundProviderList providers;
    Sound_SelectProvider(owner, providers, SOUND_SELECT_FROM_PREFS | SOUND_SELECT_SAVE);
    return 0;
}
} // namespace

int32_t app_ProfileDisplay()
{
    if (!wnd_Init())
        return E_FAIL;
    // The question needs a window to stand on where the system wants one.
    WndWindow* aux = wnd_Create("", 1, 1, WND_BORDERLESS | WND_NO_OPENGL | WND_HIDDEN);
    int32_t result = E_FAIL;
    try
    {
        const int answer = Box(Pregame_GetString("PROFILE_QUESTION").c_str(),
                                          Pregame_GetString("PROFILE_TITLE").c_str(),
                                          SYS_MB_OKCANCEL | SYS_MB_ICONQUESTION | SYS_MB_TOPMOST);
        if (answer == SYS_IDOK)
        {
            g_AppSwitches.bProfile = true;
            if (FAILED(s_pProfile->SelectFirstUsable()))
            {
                s_pProfile->Save();
                dbg_ThrowError("Error whilst profiling the system");
            }
            if (FAILED(s_pProfile->Save()))
                dbg_ThrowError("Error whilst saving profile data");
            result = 0;
            if (s_pProfile->GetCurrentAPI() == int32_t(RENDER_API_D3D))
            {
                result = ShowDisplayConfiguration(s_pProfile->GetAPI(RENDER_API_D3D), nullptr);
                if (FAILED(s_pProfile->Save()))
                    dbg_ThrowError("Unable to save profile data");
            }
        }
    }
    catch (const ErrorException& e)
    {
        Box(e.GetText(), "Profile Error", SYS_MB_OK | SYS_MB_ICONERROR | SYS_MB_TOPMOST);
        result = E_FAIL;
    }
    if (aux)
        wnd_Destroy(aux);
    wnd_Shutdown();
    return result;
}

int32_t app_ProfileHardware(WndWindow* owner)
{
    int32_t result = E_FAIL;
    try
    {
        result = LoadDisplayProfile();
        if (result != 0)
            return result;
        // The render API of the command line becomes the profile's, and stays for later runs.
        if (g_AppSwitches.bRenderApiGiven && s_pProfile != nullptr &&
            uint32_t(g_AppSwitches.iRenderApi) < s_pProfile->GetAPICount())
        {
            s_pProfile->SetCurrentAPI(uint32_t(g_AppSwitches.iRenderApi));
            s_pProfile->Save();
        }
        result = ProfileSound(owner);
    }
    catch (const ErrorException& e)
    {
        ShowErrorBox(e.GetText(), "Fatal Error");
        return E_FAIL;
    }
    return result;
}

// --- the launcher and the notice -----------------------------------------------------------------

DlgTemplate app_LauncherTemplate()
{
    DlgTemplate t;
    t.id = APP_LAUNCHER_DIALOG;
    t.title = "BKN 2000";
    t.width = 320;
    t.height = 240;
    t.Add(DlgControlKind::Picture, APP_LAUNCHER_PICTURE, "", 0, 0, 320, 240)
        .Add(DlgControlKind::Button, APP_LAUNCHER_START, "&Start", 220, 100, 90, 24, DLG_DEFAULT_BUTTON)
        .Add(DlgControlKind::Button, APP_LAUNCHER_OPTIONS, "&Options", 220, 130, 90, 24)
        .Add(DlgControlKind::Button, APP_LAUNCHER_PROFILE, "&Profile", 220, 160, 90, 24)
        .Add(DlgControlKind::Button, APP_LAUNCHER_CLOSE, "&Close", 220, 190, 90, 24);
    return t;
}

bool app_LauncherDialogProc(Dialog& dlg, const DlgMessage& msg)
{
    switch (msg.event)
    {
    case DlgEvent::Init:
    {
        dlg.SetTitle(dlg.GetTitle());
        dlg.SetText(APP_LAUNCHER_START, Pregame_GetString("MAIN_START").c_str());
        dlg.SetText(APP_LAUNCHER_OPTIONS, Pregame_GetString("MAIN_OPTIONS").c_str());
        dlg.SetText(APP_LAUNCHER_PROFILE, Pregame_GetString("MAIN_PROFILE").c_str());
        dlg.SetText(APP_LAUNCHER_CLOSE, Pregame_GetString("MAIN_CLOSE").c_str());
        int32_t w = 0, h = 0;
        std::vector<uint8_t> rgba;
        if (app_LoadPicture(129, w, h, rgba))
            dlg.SetPicture(APP_LAUNCHER_PICTURE, w, h, std::move(rgba));
        return true;
    }
    case DlgEvent::Command:
        switch (msg.id)
        {
        case APP_LAUNCHER_START: dlg.End(LAUNCHER_START); break;
        case APP_LAUNCHER_OPTIONS: dlg.End(LAUNCHER_OPTIONS); break;
        case APP_LAUNCHER_PROFILE: dlg.End(LAUNCHER_PROFILE); break;
        case APP_LAUNCHER_CLOSE: dlg.End(LAUNCHER_CLOSE); break;
        default: break;
        }
        return true;
    case DlgEvent::Close:
        dlg.End(LAUNCHER_CLOSE);
        return true;
    default: return false;
    }
}

DlgTemplate app_LoadingTemplate()
{
    DlgTemplate t;
    t.id = APP_LOADING_DIALOG;
    t.title = "BKN 2000";
    t.width = 260;
    t.height = 60;
    t.Add(DlgControlKind::Static, APP_LOADING_TEXT, "BKN 2000 is loading. Please wait...", 10, 20, 240, 20);
    return t;
}

bool app_LoadingDialogProc(Dialog& dlg, const DlgMessage& msg)
{
    if (msg.event == DlgEvent::Init)
    {
        dlg.SetText(APP_LOADING_TEXT, Pregame_GetString("LOADING").c_str());
        return true;
    }
    // The notice is not closed by the player.
    return msg.event == DlgEvent::Close;
}

std::string app_PictureFile(int32_t id)
{
    return sys_GetGameDir() + "/pictures/" + std::to_string(id) + ".bmp";
}

bool app_LoadPicture(int32_t id, int32_t& width, int32_t& height, std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> file;
    if (!sys_ReadWholeFile(app_PictureFile(id).c_str(), file))
        return false;
    std::vector<uint8_t> dib;
    TImage image;
    if (!wnd_DibFromImageFile(WndImageFormat::Bmp, file.data(), file.size(), dib) ||
        !img_FromDIB(dib.data(), dib.size(), image) || image.m_Format != IMGFMT_RGBA32 || !image.HasAllPixels())
    {
        dbg_Printf("The picture \"%s\" is damaged; it is left out\n", app_PictureFile(id).c_str());
        return false;
    }
    // The image's alpha runs to 128; magenta pixels read as clear.
    width = image.m_Width;
    height = image.m_Height;
    const uint8_t* p = image.m_Pixels.GetData();
    rgba.assign(p, p + size_t(width) * size_t(height) * 4);
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = uint8_t(rgba[i] >= 128 ? 255 : rgba[i] * 2);
    return true;
}

void app_ShowOptionsSheet()
{
    try
    {
        const int32_t result = OptionsSheet_Show(nullptr);
        dbg_Printf("options: sheet ended with %d\n", int(result));
    }
    catch (const ErrorException& e)
    {
        ShowErrorBox(e.GetText(), "Error");
    }
}

bool app_RunTestSet()
{
    if (dlg_RunModal(app_TestParametersTemplate(), app_TestParametersDialogProc) != 1)
        return false;
    // The set's first race starts as soon as the front end is up, round the menus.
    g_AppSwitches.bRaceIndexGiven = true;
    g_AppSwitches.iRaceIndex = g_iTestSetNextRace;
    app_RunGame();
    return true;
}

// --- the main window -------------------------------------------------------------------------------

WndWindow* app_CreateMainWindow(TDeviceSettings& settings)
{
    wnd_SetWindowClass(APP_WINDOW_CLASS);
    int32_t width = int32_t(settings.mode.width);
    int32_t height = int32_t(settings.mode.height);
    uint32_t flags = 0;
    if (settings.bFullScreen)
    {
        flags = WND_BORDERLESS | WND_TOPMOST;
        WndDisplayMode desktop;
        if (wnd_GetDesktopMode(desktop))
        {
            width = int32_t(desktop.width);
            height = int32_t(desktop.height);
        }
    }
    s_MainWindow = wnd_Create(APP_WINDOW_CAPTION, width, height, flags);
    if (s_MainWindow)
    {
        SetIcon(s_MainWindow);
        wnd_SetScreenSaverEnabled(false);
        wnd_Show(s_MainWindow);
    }
    settings.hWnd = s_MainWindow;
    return s_MainWindow;
}

void app_DestroyMainWindow(TDeviceSettings& settings)
{
    if (s_MainWindow && wnd_IsWindow(s_MainWindow))
        wnd_Destroy(s_MainWindow);
    s_MainWindow = nullptr;
    settings.hWnd = nullptr;
    wnd_SetScreenSaverEnabled(true);
}

WndWindow* app_GetMainWindow()
{
    return s_MainWindow;
}

void app_WindowProc(const WndEvent& event)
{
    switch (event.type)
    {
    case WndEventType::Close:
    case WndEventType::Quit:
        g_pAppGame->Quit();
        break;
    case WndEventType::FocusGained:
        if (event.window)
            wnd_SetTopmost(event.window, true);
        break;
    case WndEventType::FocusLost:
        if (event.window)
            wnd_SetTopmost(event.window, false);
        if (g_pAppGame->IsRacing() && !g_pAppGame->IsNetworkGame() && !g_pAppGame->IsCountdownRunning())
            g_pAppGame->RequestPause();
        break;
    default: break;
    }
}

// --- running the game ----------------------------------------------------------------------------

namespace
{
// The game's input for the main loop: on the main window, with the renderer that draws its console,
// which lets its textures go before the renderer does.
void RunWithControls()
{
    struct ControlsScope
    {
        explicit ControlsScope(WndWindow* window)
        {
            delete g_pGameControls;
            g_pGameControls = new GameControls(window);
        }
        ~ControlsScope()
        {
            delete g_pGameControls;
            g_pGameControls = nullptr;
        }
        ControlsScope(const ControlsScope&) = delete;
        ControlsScope& operator=(const ControlsScope&) = delete;
    } controls(s_MainWindow);
    g_pAppGame->Run();
}

// The game run on a renderer the API made: it is the renderer of the game and the scene graph while
// the main loop runs (the options' first run marked finished once it is ready), then given back to the API.
void RunOnRenderer(TRenderAPI& api, TRender* render, const TDeviceSettings& settings)
{
    g_pRender = render;
    hie_SetRender(render);
    render->Initialize(int32_t(settings.mode.width), int32_t(settings.mode.height), int32_t(settings.mode.bits));
    if (g_pBleakDB && g_pBleakDB->m_pOptions)
        g_pBleakDB->m_pOptions->FinishFirstRun();
    RunWithControls();
    hie_SetRender(nullptr);
    api.DestroyRenderer(render);
    if (g_pRender == render)
        g_pRender = nullptr;
}

// The dedicated server's run: no window, no device and no renderer (the video system is never
// started), so it needs no display; its frame prints the status page (kzGame::RenderNoDisplay).
void RunDedicated()
{
    g_pAppGame->SetConsoleMode(true);
    // The software renderer over memory surfaces alone: the level loads its textures and the frame
    // draws as in console mode, with nothing shown and no video system started.
    gfx_SetSoftBackend(&gfx_HeadlessSoftBackend());
    TRenderAPI_Software api;
    TDeviceSettings settings{};
    settings.hWnd = nullptr;
    settings.bFullScreen = 0;
    settings.nBuffers = 2;
    settings.mode = TDisplayMode{320, 200, 8, 60};
    settings.depthBits = 8;
    settings.stencilBits = 8;
    settings.textureQuality = 1;
    TRenderDevice* device = api.CreateDevice(&settings);
    TRender* render = device != nullptr ? api.CreateRenderer(device) : nullptr;
    if (render == nullptr)
        dbg_Printf("The dedicated server's renderer failed to initialize.\n");
    else
        RunOnRenderer(api, render, settings);
    if (device != nullptr)
        api.DestroyDevice(device);
    gfx_SetSoftBackend(nullptr);
}
} // namespace

void app_RunGame()
{
    if (kzGame::s_bDedicated)
    {
        RunDedicated();
        return;
    }
    wnd_ShowCursor(false);
    const bool console = g_AppSwitches.bConsole;
    g_pAppGame->SetConsoleMode(console);
    if (console)
        s_pProfile->SetCurrentAPI(RENDER_API_SOFTWARE);

    TRenderAPI* api = s_pProfile->GetAPI(uint32_t(s_pProfile->GetCurrentAPI()));
    const int32_t selected = api ? api->GetSelectedDevice() : -1;
    TDeviceSettings* chosen = selected >= 0 ? api->GetDeviceSettings(uint32_t(selected)) : nullptr;
    if (!chosen)
    {
        ShowErrorBox("No suitable rendering device was selected.", "Error");
        wnd_ShowCursor(true);
        return;
    }
    TDeviceSettings& settings = *chosen;
    WndWindow* hidden = nullptr;
    if (console)
    {
        // No main window: the software device still binds to a window, so it gets a hidden one of
        // its own that is never shown.
        wnd_Init();
        hidden = wnd_Create("", 320, 200, WND_HIDDEN);
        settings.hWnd = hidden;
        settings.bFullScreen = 0;
        settings.nBuffers = 2;
        settings.mode.width = 320;
        settings.mode.height = 200;
        settings.mode.bits = 8;
        settings.mode.refresh = 60;
        settings.depthBits = 8;
        settings.stencilBits = 8;
    }
    else
    {
        wnd_Init();
        app_CreateMainWindow(settings);
    }
    settings.hWnd = console ? hidden : s_MainWindow;

    if (TRenderDevice* device = api->CreateDevice(&settings))
    {
        TRender* render = api->CreateRenderer(device);
        if (!render)
            ShowErrorBox("Rendering device failed to initialize.", "Error");
        else
            RunOnRenderer(*api, render, settings);
        api->DestroyDevice(device);
    }
    app_DestroyMainWindow(settings);
    if (hidden)
        wnd_Destroy(hidden);
    wnd_Shutdown();
    wnd_ShowCursor(true);
}

// --- the entry -----------------------------------------------------------------------------------

namespace
{
int RunEntry(int argc, const char* const* argv)
{
    // 1 to 3: switches, command line, the silent switch.
    app_ReadDebugSwitchFile();
    app_SetPauseHandler(PauseOnTerminal);
    const bool goOn = app_ParseCommandLine(argc, argv);
    Sound_bNoSound = (kzGame::s_bDedicated || g_AppSwitches.bConsole) ? 1 : 0;
    // A dedicated server's terminal is its only display: the log's lines go there too.
    if (kzGame::s_bDedicated)
        sys_ConsoleOpen();

    std::printf("Game folder: %s\nUser folder: %s\n", sys_GetGameDir().c_str(), sys_GetUserDir().c_str());
    std::fflush(stdout);
    // An option no one knows ends the program before anything starts, with no window.
    if (!goOn)
        return 2;

    // 4: the log, the handlers, the program-level modules, the pregame texts.
    app_StartDiagnostics();

    if (g_AppSwitches.bInputScriptGiven)
        StartInputScript(g_AppSwitches.InputScript);
    if (g_AppSwitches.bDialogScriptGiven)
        StartDialogScript(g_AppSwitches.DialogScript);

    // The network options the parse stored go to the network code, which lives above the parse.
    if (g_AppSwitches.bAutolaunchServer)
        net_SetAutolaunchServer();
    if (g_AppSwitches.bServerNameGiven)
        net_SetServerName(g_AppSwitches.ServerName);
    GameScript::SetFileName(g_AppSwitches.GameScriptFile.c_str());

    // 6: the join address is the network manager's; without one the game cannot join.
    if (g_AppSwitches.bJoin && !net_SetAutolaunchAddr(g_AppSwitches.JoinAddress.c_str()))
        return 1;

    // 7 and 8: the loading notice, the pump.
    DlgModeless notice;
    if (!g_AppSwitches.bConsole && !kzGame::s_bDedicated)
        notice = dlg_CreateModeless(app_LoadingTemplate(), app_LoadingDialogProc);
    if (notice)
        dlg_PumpModeless();
    // 8: the game core's main loop calls its message pump itself.

    // 9: the game's program-level start-up.
    if (!g_pAppGame->Startup())
    {
        notice.reset();
        return 0;
    }

    // 10 and 11: the hardware profile behind the hidden notice.
    // A dedicated server draws on no display: there is nothing to profile, and the question's box,
    // which it suppresses, would answer as a refusal.
    const int32_t profiled = kzGame::s_bDedicated ? 0 : app_ProfileHardware(nullptr);
    notice.reset();
    if (profiled < 0)
    {
        g_pAppGame->Destroy();
        return 1;
    }

    // 12: the developer quick menu is off at every start (the headless quick exit puts it back on).
    if (g_pBleakDB && g_pBleakDB->m_pOptions)
        g_pBleakDB->m_pOptions->m_bUseQuickMenu = g_AppSwitches.bQuickExit;

    // 13: the launcher loop; -testSet makes its first result the test set's.
    for (bool first = true;; first = false)
    {
        const int32_t result = first && g_AppSwitches.bTestSet ? int32_t(LAUNCHER_TEST_SET)
                               : g_AppSwitches.bSetup
                                   ? dlg_RunModal(app_LauncherTemplate(), app_LauncherDialogProc)
                                   : int32_t(LAUNCHER_START);
        if (result == LAUNCHER_START)
        {
            app_RunGame();
            break;
        }
        if (result == LAUNCHER_OPTIONS)
            app_ShowOptionsSheet();
        else if (result == LAUNCHER_PROFILE)
        {
            if (app_ProfileDisplay() != 0)
                break;
        }
        else if (result == LAUNCHER_TEST_SET)
        {
            if (app_RunTestSet())
                break;
        }
        else if (result == LAUNCHER_CLOSE || result == LAUNCHER_FAILED)
            break;
    }
    StopDialogScript();
    // A run that could not start what it was launched for has said why in its log; it ends as a
    // failed start-up, not as a normal shutdown.
    const bool failed = kzGame::s_bStartFailed != 0;
    if (failed)
        core_SetFailedStart();
    g_pAppGame->Destroy();
    return failed ? 1 : 0;
}
} // namespace

int app_Main(int argc, const char* const* argv)
{
    sys_InstallQuitSignals();
    int code = 0;
    try
    {
        code = RunEntry(argc, argv);
    }
    catch (const ErrorException& e)
    {
        // Already in the log; the terminal may be all there is.
        std::fputs(e.GetText(), stderr);
        ReportFatal(e.GetText());
        code = 1;
    }
    catch (const SE_Exception& e)
    {
        e.Report();
        code = 1;
    }
    StopDialogScript();
    if (s_DiagnosticsUp || core_IsStarted("log"))
        app_Shutdown();
    else
        DeleteProfile();
    StopInputScript();
    sys_RemoveQuitSignals();
    return code;
}
