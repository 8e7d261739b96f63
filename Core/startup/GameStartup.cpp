#include "Core/startup/GameStartup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "Core/app/Pregame.h"
#include "Core/controls/GameControls.h"
#include "effects/TCarShadow.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/GameSwitches.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/CrashReport.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/car/CarPowerTables.h"
#include "library/collision/TAttributeIndexFactory.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/dynamics/TDynamicsSound.h"
#include "library/dynamics/AnimatedPropManager.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TBreakableLoader.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/math/SpecialVolume.h"
#include "library/math/SplineBezier.h"
#include "library/math/TSampleLookup.h"
#include "library/math/TSplineArrows.h"
#include "library/math/TSplineModelLoader.h"
#include "library/render/SplineDraw.h"
#include "library/render/TGlowSprite.h"
#include "library/render/TRender.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/device/TRenderDevice.h"
#include "library/render/api/TRenderProfile.h"
#include "library/render/setup/RenderSettingsPages.h"
#include "library/props/TBreakable.h"
#include "library/render/soft/TSoftRender.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/HierarchyDamageHooks.h"
#include "library/scene/SplineHierarchy.h"
#include "library/scene/TBubbleEmitter.h"
#include "library/scene/TCarShadow.h"
#include "library/scene/TFlameEmitter.h"
#include "library/scene/THierarchy.h"
#include "library/scene/TParticleEmitter.h"
#include "library/scene/TQuadEmitter.h"
#include "library/scene/TShardEmitter.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/scene/TSparkEmitter.h"
#include "library/scene/TSplashEmitter.h"
#include "library/scene/TTyreMarks.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundPrefs.h"
#include "library/sound/SoundReplay.h"
#include "library/sound/SoundSample.h"
#include "library/sound/SoundStartup.h"
#include "platform/audio/Audio.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysCrash.h"
#include "platform/sys/SysFolders.h"
#include "platform/sys/SysMessageBox.h"
#include "platform/window/Window.h"

namespace
{
TStartupState s_State;
// The chosen device's settings with the window and the options' overrides, from the window step to
// the device step.
TDeviceSettings s_Settings{};

// --- diagnostics -------------------------------------------------------------------------------

void StartLog(TStartupState& s)
{
    const std::string path = sys_GetUserDir() + "/" + s.options.logName;
    dbg_OpenLog(path.c_str());
}

void StopLog(TStartupState& s)
{
    if (!s.bFailedStart)
        dbg_Printf("\nNormal shutdown.\n");
    dbg_CloseLog();
}

void StartExceptionHandlers(TStartupState&)
{
    dbg_InstallExceptionHandlers();
}

void StopExceptionHandlers(TStartupState&)
{
    sys_RemoveFaultHandler();
}

void StartMessageBoxes(TStartupState&)
{
    wnd_InstallMessageBoxHandler();
}

void StopMessageBoxes(TStartupState&)
{
    sys_SetMessageBoxHandler(nullptr);
}

// --- the game core's values the engine reads ---------------------------------------------------

// kzGame's switches are the engine's storage already; the pregame texts are looked up through a hook.
void StartPregameTexts(TStartupState&)
{
    Pregame_InstallEngineTexts();
}

void StopPregameTexts(TStartupState&)
{
    Pregame_RemoveEngineTexts();
}

// --- program-level objects ---------------------------------------------------------------------

void StartClock(TStartupState&)
{
    tmr_Init();
    BuildSineTable();
}

void StartAssets(TStartupState& s)
{
    AssetMgr_Create();
    AssetMgr_AddStandardSources(s.options.mediaRoot.c_str());
}

void StopAssets(TStartupState&)
{
    AssetMgr_Destroy();
}

// --- the sound system ---------------------------------------------------------------------------

// After the asset manager, which holds the sample lists. A first run (no preferences file yet) looks
// for a working provider and writes the file, so that sound plays from the start. Without sound in
// the options the run is silent: no output is opened at all. No sound card: the output does not
// open and the game runs silent as well.
void StartSound(TStartupState& s)
{
    if (!s.options.sound)
    {
        Sound_bNoSound = 1;
        return;
    }
    Sound_bNoSound = 0;
    audio_Startup();
    g_SoundPrefsFile = SOUND_PREFS_FILE;
    const std::string prefs = sys_GetUserDir() + "/" + SOUND_PREFS_FILE;
    if (!sys_PathExists(prefs.c_str()))
    {
        TSoundProviderList providers;
        Sound_SelectProvider(s.pWindow, providers, SOUND_SELECT_FROM_PREFS | SOUND_SELECT_SAVE);
    }
    Sound_Init(s.pWindow, '\0');
    SoundReplayClient_Create();
}

void StopSound(TStartupState& s)
{
    if (!s.options.sound)
    {
        Sound_bNoSound = 0;
        return;
    }
    SoundReplayClient_Destroy();
    Sound_Shutdown();
    Sound_bDisabled = 0;
}

// --- the engine's seams ------------------------------------------------------------------------

void StartSplineModels(TStartupState&)
{
    spline_UseHierarchies();
}

void StopSplineModels(TStartupState&)
{
    spline_RemoveHierarchies();
}

void StartDebugArrows(TStartupState&)
{
    spline_UseDebugArrows();
}

void StopDebugArrows(TStartupState&)
{
    spline_RemoveDebugArrows();
}

// The dynamics' sounds, played by the sound system beside it.
class DynamicsSound final : public TDynamicsSound
{
public:
    int32_t FindSample(const char* name) override { return Sound_FindSample(name); }
    int32_t SendSoundMsg3D(int32_t sample, float volume, uint32_t message, const float* position, const float* velocity,
                           float pitch, int32_t handle) override
    {
        return ::SendSoundMsg3D(sample, volume, message, position, velocity, pitch, handle);
    }
};
DynamicsSound s_DynamicsSound;

// The special volumes' type table, the surface attributes' "SOUND" key and the dynamics' sounds name
// samples of the sound system, which sits above all three.
void StartSampleLookups(TStartupState&)
{
    g_pSampleLookup = &Sound_GetSampleLookup();
    g_pDynamicsSound = &s_DynamicsSound;
}

void StopSampleLookups(TStartupState&)
{
    g_pDynamicsSound = nullptr;
    g_pSampleLookup = nullptr;
}

// Collision meshes index their polygons' attribute words through the shared attribute table.
TSurfaceAttributeLoader s_AttributeLoader;

void StartSurfaceAttributes(TStartupState&)
{
    col_InitSurfaceAttributes();
    g_pAttributeIndexFactory = &s_AttributeLoader;
}

void StopSurfaceAttributes(TStartupState&)
{
    g_pAttributeIndexFactory = nullptr;
    col_ShutdownSurfaceAttributes();
}

// Hierarchies build their bodies through the dynamics.
void StartDynamics(TStartupState&)
{
    hie_SetDynamics(dyn_GetHierarchyDynamics());
}

void StopDynamics(TStartupState&)
{
    hie_SetDynamics(nullptr);
}

// The static collision builds the level's breakables through their loader.
void StartBreakables(TStartupState&)
{
    TBreakable::InstallLoader();
}

void StopBreakables(TStartupState&)
{
    TBreakable::RemoveLoader();
}

// The render APIs open their settings pages through the dialog layer. The options sheet's
// Advanced switch comes with the sheet itself.
void StartSettingsPages(TStartupState&)
{
    RenderSettings_InstallPages();
}

void StopSettingsPages(TStartupState&)
{
    RenderSettings_RemovePages();
}

void StartSoftwareRenderer(TStartupState&)
{
    rapi_InstallSoftwareRenderer();
}

void StopSoftwareRenderer(TStartupState&)
{
    rapi_RemoveSoftwareRenderer();
}

// --- the display -------------------------------------------------------------------------------

void StartVideo(TStartupState&)
{
    if (!wnd_Init())
        dbg_ThrowError("No video driver could be started: %s", wnd_GetLastError().c_str());
}

void StopVideo(TStartupState&)
{
    wnd_Shutdown();
}

// The stored profile, or a new one made by profiling the machine's devices when there is no usable
// one (a refused file has already been moved aside) or when asked to.
void StartDisplayProfile(TStartupState& s)
{
    s.pProfile = new TRenderProfile;
    g_pRenderProfile = s.pProfile;
    s.pProfile->SetFileName(s.options.profileName.c_str());
    if (!s.options.forceProfile && SUCCEEDED(s.pProfile->Load()))
        return;
    dbg_Printf("No usable display profile \"%s\": profiling the display\n", s.options.profileName.c_str());
    s.bProfiled = true;
    if (FAILED(s.pProfile->SelectFirstUsable()))
    {
        s.pProfile->Save();
        dbg_ThrowError("Error whilst profiling the system");
    }
    if (FAILED(s.pProfile->Save()))
        dbg_ThrowError("Error whilst saving profile data");
}

void StopDisplayProfile(TStartupState& s)
{
    delete s.pProfile;  // clears g_pRenderProfile
    s.pProfile = nullptr;
    s.pAPI = nullptr;
}

void StartMainWindow(TStartupState& s)
{
    s.pAPI = s.pProfile->GetAPI(uint32_t(s.pProfile->GetCurrentAPI()));
    const int32_t selected = s.pAPI ? s.pAPI->GetSelectedDevice() : -1;
    const TDeviceSettings* chosen = selected >= 0 ? s.pAPI->GetDeviceSettings(uint32_t(selected)) : nullptr;
    if (!chosen)
        dbg_ThrowError("No suitable rendering device was selected.");

    s_Settings = *chosen;
    if (s.options.width > 0 && s.options.height > 0)
    {
        s_Settings.mode.width = uint32_t(s.options.width);
        s_Settings.mode.height = uint32_t(s.options.height);
    }
    if (s.options.windowed)
        s_Settings.bFullScreen = 0;
    s.width = int32_t(s_Settings.mode.width);
    s.height = int32_t(s_Settings.mode.height);
    s.bits = int32_t(s_Settings.mode.bits);
    if (s.width <= 0 || s.height <= 0)
        dbg_ThrowError("The display profile \"%s\" holds no display size.", s.options.profileName.c_str());

    s.pWindow = wnd_Create(s.options.windowTitle.c_str(), s.width, s.height, 0);
    if (!s.pWindow)
        dbg_ThrowError("The window could not be made: %s", wnd_GetLastError().c_str());
    s_Settings.hWnd = s.pWindow;
}

void StopMainWindow(TStartupState& s)
{
    if (s.pWindow)
        wnd_Destroy(s.pWindow);
    s.pWindow = nullptr;
    s_Settings = TDeviceSettings{};
}

void StartRenderDevice(TStartupState& s)
{
    s.pDevice = s.pAPI->CreateDevice(&s_Settings);
    if (!s.pDevice)
        dbg_ThrowError("Rendering device failed to initialize.");
    if (s.options.onDevice)
        s.options.onDevice(*s.pDevice);
}

void StopRenderDevice(TStartupState& s)
{
    if (s.pDevice)
        s.pAPI->DestroyDevice(s.pDevice);
    s.pDevice = nullptr;
}

// The renderer is the program's one renderer, the one hierarchies load into and draw through.
void StartRenderer(TStartupState& s)
{
    s.pRender = s.pAPI->CreateRenderer(s.pDevice);
    if (!s.pRender)
        dbg_ThrowError("Rendering device failed to initialize.");
    hie_SetRender(s.pRender);
    s.pRender->Initialize(s.width, s.height, s.bits);
}

void StopRenderer(TStartupState& s)
{
    hie_SetRender(nullptr);
    if (s.pRender)
        s.pAPI->DestroyRenderer(s.pRender);
    s.pRender = nullptr;
}

// --- the car's upgrade tables ------------------------------------------------------------------

// Read by every car's physics step and impact; filled once, nothing to undo.
void StartPowerTables(TStartupState&)
{
    InitPowerTables();
}

// Every car made from here on gets its ground shadow from the effects.
void StartCarShadows(TStartupState&)
{
    TCarShadow::InstallFactory();
}

void StopCarShadows(TStartupState&)
{
    TCarShadow::RemoveFactory();
}

// --- the game database -------------------------------------------------------------------------

// The render API the profile made current: the first run's options depend on whether it is the
// software renderer. Without a profile (no display) there is no manager.
int32_t CurrentRenderAPI()
{
    if (!g_pRenderProfile || g_pRenderProfile->GetCurrentAPI() < 0)
        return GAMEDATA_RENDER_API_NONE;
    return g_pRenderProfile->GetCurrentAPI() == int32_t(RENDER_API_SOFTWARE) ? GAMEDATA_RENDER_API_SOFTWARE : 0;
}

// Built once the renderer is known, so that a first run can fit the options to it. The settings it
// reads are in place before it reads the options file.
void StartGameDatabase(TStartupState& s)
{
    if (!s.options.gameDatabase)
        return;
    g_GameDataSettings = s.options.gameSettings;
    gamedata_SetRenderAPIQuery(CurrentRenderAPI);
    g_pBleakDB = new BleakDB(s.options.optionsFile.c_str());
    g_pPlayerDB = g_pBleakDB;
}

// Deleting the database writes the options back to the user folder. The string pages it loaded, in
// the language it chose, go with it.
void StopGameDatabase(TStartupState& s)
{
    // Without the option the step made nothing, and a database someone else made is theirs.
    if (!s.options.gameDatabase)
        return;
    delete g_pBleakDB;
    g_pBleakDB = nullptr;
    g_pPlayerDB = nullptr;
    TStringsDatabase::UnloadAll();
    gamedata_SetRenderAPIQuery(nullptr);
    g_GameDataSettings = TGameDataSettings{};
}

// The body damage's chances and factors of bends and splits, as the database's options file gives them.
void StartDamageOptions(TStartupState& s)
{
    if (!s.options.gameDatabase || !g_pBleakDB || !g_pBleakDB->m_pOptions)
        return;
    const GameOptions& o = *g_pBleakDB->m_pOptions;
    g_HierarchyDamageOptions =
        THierarchyDamageOptions{o.m_iChanceOfBend, o.m_iChanceOfSplit, o.m_fBendFudgeFactor, o.m_fSplitFudgeFactor};
}

void StopDamageOptions(TStartupState& s)
{
    if (s.options.gameDatabase)
        g_HierarchyDamageOptions = THierarchyDamageOptions{};
}

// --- the game controls --------------------------------------------------------------------------

// After the database, whose options hold the force-feedback strengths and whose language names the
// actions. Headless, the input manager runs without a window.
void StartGameControls(TStartupState& s)
{
    if (!s.options.gameControls)
        return;
    g_pGameControls = new GameControls(s.pWindow);
}

void StopGameControls(TStartupState& s)
{
    if (!s.options.gameControls)
        return;
    delete g_pGameControls;
    g_pGameControls = nullptr;
}

// The order of the list is the order of the program's start-up; shutdown walks it backwards. A new
// module adds its step where its start-up belongs, with a stop that undoes exactly what its start
// did (also when the start raised half-way).
constexpr TStartupStep kSteps[] = {
    {"log", StartLog, StopLog, false},
    {"exception handlers", StartExceptionHandlers, StopExceptionHandlers, false},
    {"message boxes", StartMessageBoxes, StopMessageBoxes, false},
    {"pregame texts", StartPregameTexts, StopPregameTexts, false},
    {"clock", StartClock, nullptr, false},
    {"asset manager", StartAssets, StopAssets, false},
    {"sound", StartSound, StopSound, false},
    // Later modules of the program-level start-up go here, in this order: the race progress table, the network manager, the global texts. The game database and options come
    // last, once the renderer is known.
    {"spline models", StartSplineModels, StopSplineModels, false},
    {"debug arrows", StartDebugArrows, StopDebugArrows, false},
    {"sample lookups", StartSampleLookups, StopSampleLookups, false},
    {"surface attributes", StartSurfaceAttributes, StopSurfaceAttributes, false},
    {"dynamics", StartDynamics, StopDynamics, false},
    {"breakables", StartBreakables, StopBreakables, false},
    {"power tables", StartPowerTables, nullptr, false},
    {"car shadows", StartCarShadows, StopCarShadows, false},
    {"software renderer", StartSoftwareRenderer, StopSoftwareRenderer, false},
    {"settings pages", StartSettingsPages, StopSettingsPages, false},
    {"video", StartVideo, StopVideo, true},
    {"display profile", StartDisplayProfile, StopDisplayProfile, true},
    // The launcher runs here once it exists.
    {"main window", StartMainWindow, StopMainWindow, true},
    {"render device", StartRenderDevice, StopRenderDevice, true},
    {"renderer", StartRenderer, StopRenderer, true},
    {"game database", StartGameDatabase, StopGameDatabase, false},
    {"damage options", StartDamageOptions, StopDamageOptions, false},
    {"game controls", StartGameControls, StopGameControls, false},
};
constexpr size_t kStepCount = std::size(kSteps);

// Every place the engine calls up, with the step that fills it. The start-up's own come first; the
// ones after them are filled while a level is loaded, or wait for their owners.
constexpr TEngineSeam kSeams[] = {
    {"g_pPregameTexts", "pregame texts", nullptr, [] { return g_pPregameTexts != nullptr; }},
    {"g_pSplineModelLoader", "spline models", nullptr, [] { return g_pSplineModelLoader != nullptr; }},
    {"g_pSplineArrows", "debug arrows", nullptr, [] { return g_pSplineArrows != nullptr; }},
    {"g_pSampleLookup", "sample lookups", nullptr, [] { return g_pSampleLookup != nullptr; }},
    {"g_pDynamicsSound", "sample lookups", nullptr, [] { return g_pDynamicsSound != nullptr; }},
    {"g_pAttributeIndexFactory", "surface attributes", nullptr, [] { return g_pAttributeIndexFactory != nullptr; }},
    {"hie_GetDynamics", "dynamics", nullptr, [] { return hie_GetDynamics() != nullptr; }},
    {"g_pBreakableLoader", "breakables", nullptr, [] { return g_pBreakableLoader != nullptr; }},
    {"g_pCarShadowFactory", "car shadows", nullptr, [] { return g_pCarShadowFactory != nullptr; }},
    {"g_pSoftwareDevices", "software renderer", nullptr, [] { return g_pSoftwareDevices != nullptr; }},
    {"g_pSettingsPages", "settings pages", nullptr, [] { return g_pSettingsPages != nullptr; }},

    {"g_pGlowSprite", nullptr, "the level's load (once a renderer exists)", [] { return g_pGlowSprite != nullptr; }},
    {"g_pAnimatedPropManager", nullptr, "a level's prop list", [] { return g_pAnimatedPropManager != nullptr; }},
    {"TLex::s_ProgressHook", nullptr, "the loading notice, still to come", [] { return TLex::s_ProgressHook != nullptr; }},
    {"g_pSettingsAdvanced", nullptr, "the options sheet, still to come", [] { return g_pSettingsAdvanced != nullptr; }},
    {"g_pSoundDebugText", nullptr, "the 3D debug text, still to come", [] { return g_pSoundDebugText != nullptr; }},
    {"g_pSmokeEmitter", nullptr, "the level's emitter set", [] { return g_pSmokeEmitter != nullptr; }},
    {"g_pSmokeEmitter2", nullptr, "the level's emitter set", [] { return g_pSmokeEmitter2 != nullptr; }},
    {"g_pShardEmitter", nullptr, "the level's emitter set", [] { return g_pShardEmitter != nullptr; }},
    {"g_pSplashEmitter", nullptr, "the level's emitter set", [] { return g_pSplashEmitter != nullptr; }},
    {"g_pBubbleEmitter", nullptr, "the level's emitter set", [] { return g_pBubbleEmitter != nullptr; }},
    {"g_pFlameEmitter", nullptr, "the level's emitter set", [] { return g_pFlameEmitter != nullptr; }},
    {"g_pPedWeaponEmitter", nullptr, "the level's emitter set", [] { return g_pPedWeaponEmitter != nullptr; }},
    {"g_pSparkEmitter", nullptr, "the level's emitter set", [] { return g_pSparkEmitter != nullptr; }},
    {"g_pParticleEmitter", nullptr, "the level's emitter set", [] { return g_pParticleEmitter != nullptr; }},
    {"g_pTyreMarkManager", nullptr, "the level's emitter set", [] { return g_pTyreMarkManager != nullptr; }},
    {"g_pOilSpillEmitter", nullptr, "the level's emitter set", [] { return g_pOilSpillEmitter != nullptr; }},
    {"g_pExplodeAnimManager", nullptr, "the level's emitter set",
     [] { return g_pExplodeAnimManager != nullptr; }},
    {"g_pHierarchyDamageHooks", nullptr, "the drivers, while one exists",
     [] { return g_pHierarchyDamageHooks != nullptr; }},
};
bool s_Started[kStepCount] = {};

// Threads of the process, the main one included; 0 when the system does not say.
int CountThreads()
{
    std::error_code ec;
    int n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return ec ? 0 : n;
}

bool AnyStarted()
{
    for (bool started : s_Started)
        if (started)
            return true;
    return false;
}
}  // namespace

std::span<const TStartupStep> core_GetStartupSteps()
{
    return kSteps;
}

std::span<const TEngineSeam> core_GetEngineSeams()
{
    return kSeams;
}

void core_Startup(const TStartupOptions& options)
{
    if (AnyStarted())
        dbg_ThrowError("The game is started already.");
    s_State = TStartupState{};
    s_State.options = options;
    for (size_t i = 0; i < kStepCount; ++i)
    {
        const TStartupStep& step = kSteps[i];
        if (step.display && !options.display)
            continue;
        // Marked before it runs: a start that raises half-way is stopped with the rest.
        s_Started[i] = true;
        step.start(s_State);
        dbg_Printf("Started: %s\n", step.name);
        if (s_State.options.onStep)
            s_State.options.onStep(step, true);
    }
}

void core_SetFailedStart()
{
    s_State.bFailedStart = true;
}

void core_Shutdown()
{
    bool ranAny = false;
    for (size_t i = kStepCount; i-- > 0;)
    {
        if (!s_Started[i])
            continue;
        const TStartupStep& step = kSteps[i];
        dbg_Printf("Stopping: %s\n", step.name);
        // One module that cannot be taken down must not keep the others up.
        try
        {
            if (step.stop)
                step.stop(s_State);
        }
        catch (const ErrorException&)
        {
        }
        s_Started[i] = false;
        if (s_State.options.onStep)
            s_State.options.onStep(step, false);
        ranAny = true;
    }
    s_State = TStartupState{};
    // The program starts no thread of its own, so anything still running belongs to a driver whose
    // window or context was not taken down. At exit the leak checker would stop the world with it
    // still running, which it does not survive: say so here, where the log of the run can show why.
    const int threads = ranAny ? CountThreads() : 0;
    if (threads > 1)
        std::fprintf(stderr, "%d threads still running after shutdown\n", threads - 1);
}

bool core_IsStarted(const char* stepName)
{
    for (size_t i = 0; i < kStepCount; ++i)
        if (s_Started[i] && std::string(kSteps[i].name) == (stepName ? stepName : ""))
            return true;
    return false;
}

const TStartupState& core_GetStartupState()
{
    return s_State;
}

bool core_ParseIntArg(const char* text, int32_t low, int32_t high, int32_t& out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || v < low || v > high)
        return false;
    out = int32_t(v);
    return true;
}

int core_RunTool(int argc, char** argv, const char* usage, TStartupOptions startup,
                 const std::function<bool(int argc, char** argv, TStartupOptions& startup)>& parse,
                 const std::function<void()>& run)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h"))
    {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!parse(argc, argv, startup))
    {
        std::fputs(usage, stderr);
        return 2;
    }
    int code = 0;
    try
    {
        core_Startup(startup);
        run();
    }
    catch (const ErrorException& e)
    {
        const std::string text = e.GetText();
        std::fputs(text.c_str(), stderr);
        if (text.empty() || text.back() != '\n')
            std::fputc('\n', stderr);
        code = 1;
    }
    std::fflush(stdout);
    core_Shutdown();
    return code;
}
