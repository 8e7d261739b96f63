#include "Core/game/kzGame.h"

#include "Core/game/FramePacer.h"
#include "Core/game/GameInternal.h"
#include "Core/game/GameLevel.h"
#include "Core/game/GameLevelInternal.h"
#include "Core/game/GameReplayCheck.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "Core/app/CommandLine.h"
#include "Core/controls/GameControls.h"
#include "Core/entry/AppEntry.h"
#include "Core/startup/GameStartup.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "Network/NetManager.h"
#include "ai/OpponentObjectives.h"
#include "effects/LevelEmitters.h"
#include "frontend/FrontEndScreens.h"
#include "frontend/menu/MenuManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceProgress.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/render/TRender.h"
#include "library/sound/CDAudio.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundReplay.h"
#include "library/sound/SoundStartup.h"
#include "platform/window/Window.h"
#include "vehicles/TCamera.h"

namespace kzGame
{
TString s_GlobalTexts[GLOBAL_TEXT_COUNT];
const char* const GLOBAL_TEXT_KEYS[GLOBAL_TEXT_COUNT] = {
    "zoomer_RaceOutOfTime",  "zoomer_RaceOverWinner", "zoomer_RaceOverKilledPeds", "zoomer_RaceOverKilledOpponents",
    "zoomer_RaceOverWasted", "missionFail_Wasted",    "missionFail_OutOfTime",     "finishMissionBonusMessage",
    "missionFail_Ambiguous", "tCompletion_Bonus",     "tZombies_impressed_bonus",  "tNo_recovery_bonus",
    "tTotal_cash_advance",   "tTime_bonus",           "s_POWStringCaught",
};

namespace
{
// The race progress table made by Startup (not one a caller installed).
RaceProgress* s_pOwnRaceProgress = nullptr;
// The replay stream made by Init (not one a caller installed).
TReplayStream* s_pOwnReplayStream = nullptr;
bool s_bStartedList = false;
std::string s_CurrentDirectory;

// The headless clock: a counter that the tick moves on by the fixed step, so that every frame lasts
// exactly that long however fast the machine is.
constexpr int64_t FIXED_CLOCK_FREQUENCY = 1000000;
int64_t s_FixedClockCounter = 0;
bool FixedClockFrequency(int64_t* frequency)
{
    *frequency = FIXED_CLOCK_FREQUENCY;
    return true;
}
int64_t FixedClockCounter() { return s_FixedClockCounter; }
uint32_t FixedClockMilliseconds() { return static_cast<uint32_t>(s_FixedClockCounter / 1000); }
const tmr_ClockSource s_FixedClock = {FixedClockFrequency, FixedClockCounter, FixedClockMilliseconds};
bool s_bFixedClock = false;
// The wall time of the frames: a network game's fixed step, or a sixtieth of a second without one.
FramePacer s_FramePacer;

std::chrono::steady_clock::time_point s_StartTime;
bool s_bFirstFrameReported = false;
bool s_bStartTimeSet = false;
long long s_FirstFrameMs = -1;

void ResetGlobalTexts()
{
    for (int i = 0; i < GLOBAL_TEXT_COUNT; ++i)
        s_GlobalTexts[i] = GLOBAL_TEXT_KEYS[i];
}
}  // namespace

void AdvanceFixedClock()
{
    if (!s_bFixedClock || g_AppSwitches.fFixedStep <= 0.0f)
        return;
    s_FixedClockCounter += static_cast<int64_t>(static_cast<double>(g_AppSwitches.fFixedStep) *
                                                FIXED_CLOCK_FREQUENCY + 0.5);
    // The machines of a network game run on their own clocks: a frame that took less wall time than
    // its step waits out the rest, so that no machine's game time runs ahead of the others'.
    s_FramePacer.Pace(s_bNetworkGame ? static_cast<double>(g_AppSwitches.fFixedStep) : 0.0);
}

void PaceFreeFrame()
{
    // The fixed step paces itself (AdvanceFixedClock); a console server holds its own frames.
    if (s_bFixedClock || s_bConsoleMode)
        return;
    s_FramePacer.Pace(FREE_FRAME_SECONDS);
}

void CountHeadlessFrame()
{
    if (!g_AppSwitches.bFramesGiven || s_bFirstFrameReported)
        return;
    if (s_fFrameCounter < static_cast<float>(g_AppSwitches.iFrames))
        return;
    s_bFirstFrameReported = true;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          s_StartTime).count();
    std::printf("bkn2000: %d frames, first frame after %lld ms\n", g_AppSwitches.iFrames,
                static_cast<long long>(s_FirstFrameMs >= 0 ? s_FirstFrameMs : ms));
    std::fflush(stdout);
    // What the level's emitters hold at the last frame.
    if (s_bLevelLoaded)
    {
        emitters_PrintLive("game", s_fLevelTime);
        emitters_PrintWreckLive("game", s_fLevelTime);
        if (g_AppSwitches.bReplayCheck)
            RunReplayCheck();
    }
    RequestGameState(GAMESTATE_EXIT);
}

void NoteFrameDrawn()
{
    if (s_FirstFrameMs < 0)
        s_FirstFrameMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               s_StartTime).count();
}

bool Startup(const TStartupOptions& options)
{
    s_StartTime = std::chrono::steady_clock::now();
    s_bStartTimeSet = true;
    // The level cycle runs headless on the fixed step.
    if (g_AppSwitches.bLevelCycleGiven && !g_AppSwitches.bFixedStepGiven)
    {
        g_AppSwitches.bFixedStepGiven = true;
        g_AppSwitches.fFixedStep = 0.02f;
    }
    if (g_AppSwitches.bRaceIndexGiven)
        s_iStartRaceIndex = g_AppSwitches.iRaceIndex;
    ResetLevelRun();
    FrontEnd_RegisterScreens();
    if (g_AppSwitches.bFixedStepGiven && g_AppSwitches.fFixedStep > 0.0f)
    {
        s_FixedClockCounter = 0;
        s_bFixedClock = true;
        tmr_SetClockSource(&s_FixedClock);
    }
    if (!core_IsStarted("log"))
    {
        // The game cannot run without its database.
        TStartupOptions withDatabase = options;
        withDatabase.gameDatabase = true;
        s_bStartedList = true;
        core_Startup(withDatabase);
    }
    if (g_pBleakDB == nullptr)
        DBG_ABORT();
    if (s_bFixedClock)
        tmr_Init();

    if (g_pBleakDB != nullptr && g_pBleakDB->m_pOptions != nullptr)
    {
        dbg_Printf("Language Version: %s\n", TStringsDatabase::GetSuffix().c_str());
        s_iLanguage = g_pBleakDB->m_pOptions->m_iCountry;
        if (g_pRaceProgress == nullptr)
        {
            s_pOwnRaceProgress = new RaceProgress(g_pBleakDB);
            g_pRaceProgress = s_pOwnRaceProgress;
        }
    }
    app_ClearGlobalEffectSwitches();
    s_pNetManager = NetManager::CreateInstance();
    dbg_EnableTimeLog(true);
    std::error_code error;
    s_CurrentDirectory = std::filesystem::current_path(error).string();
    if (s_CurrentDirectory.size() > 259)
        s_CurrentDirectory.resize(259);

    if (g_pAssetMgr != nullptr)
    {
        TCamera::LoadModeNames();
        LocaliseObjectiveNames();
    }
    LoadGlobalTexts();
    return true;
}

bool LoadGlobalTexts()
{
    ResetGlobalTexts();
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", g_pAssetMgr != nullptr);
    if (page == 0)
        return false;
    for (int i = 0; i < GLOBAL_TEXT_COUNT; ++i)
        s_GlobalTexts[i] = TStringsDatabase::SetSection(page, s_GlobalTexts[i]);
    return true;
}

void Destroy()
{
    if (s_pOwnRaceProgress != nullptr)
    {
        if (g_pRaceProgress == s_pOwnRaceProgress)
            g_pRaceProgress = nullptr;
        delete s_pOwnRaceProgress;
        s_pOwnRaceProgress = nullptr;
    }
    NetManager::DestroyInstance();
    s_pNetManager = nullptr;
    CDAudio_Stop(CDFLAG_FADE);
    if (s_bStartedList)
    {
        core_Shutdown();
        s_bStartedList = false;
    }
    TStringsDatabase::UnloadAll();
    if (s_bFixedClock)
    {
        tmr_SetClockSource(nullptr);
        s_bFixedClock = false;
    }
}

void Init()
{
    // A run without a start-up of its own (the tests) counts from here.
    if (!s_bStartTimeSet)
        s_StartTime = std::chrono::steady_clock::now();
    s_bStartTimeSet = false;
    s_FirstFrameMs = -1;
    s_bFirstFrameReported = false;
    if (g_pRender != nullptr)
    {
        TRenderRect viewport{};
        g_pRender->GetViewport(&viewport);
        s_fScreenScaleX = static_cast<float>(viewport.width) * 0.0015625f;
        s_fScreenScaleY = static_cast<float>(viewport.height) * 0.0020833334f;
    }
    // The player's switch only: a run started without sound must not write the player's option off.
    if (g_pBleakDB != nullptr && g_pBleakDB->m_pOptions != nullptr)
    {
        g_pBleakDB->m_pOptions->m_bSoundFx = Sound_bDisabled == 0;
        Sound_SetSpeakerType(g_pBleakDB->m_pOptions->m_iSpeakerConfiguration);
    }
    Sound_SetMasterVolume(0.0f);
    rnd_Seed(g_AppSwitches.bSeedGiven ? static_cast<uint32_t>(g_AppSwitches.iSeed)
                                      : static_cast<uint32_t>(std::time(nullptr)));
    if (g_AppSwitches.bConsole)
        s_bConsoleMode = 1;
    if (g_AppSwitches.bQuickExit && g_pBleakDB != nullptr && g_pBleakDB->m_pOptions != nullptr)
        g_pBleakDB->m_pOptions->m_bUseQuickMenu = true;
    if (g_pRender != nullptr)
    {
        TRenderRect viewport{};
        g_pRender->GetViewport(&viewport);
        s_UiViewport[0] = viewport.x;
        s_UiViewport[1] = viewport.y;
        s_UiViewport[2] = viewport.width;
        s_UiViewport[3] = viewport.height;
    }
    if (g_pBleakDB != nullptr && s_pLocalPlayer == nullptr)
    {
        const GameOptions* options = g_pBleakDB->m_pOptions;
        s_pLocalPlayer = g_pBleakDB->CreatePlayer(options != nullptr ? options->m_NetPlayerName.c_str() : "", 0, 0);
        g_pBleakDB->m_Players.Append(s_pLocalPlayer);
    }
    if (g_pReplayStream == nullptr)
    {
        s_pOwnReplayStream = new TReplayStream(TReplayStream::DEFAULT_RING_SIZE);
        g_pReplayStream = s_pOwnReplayStream;
    }
    SoundReplayClient_Create();
    LoadFonts();
    if (s_pTaskList == nullptr)
        s_pTaskList = new TaskList();
    if (s_pTimerList == nullptr)
        s_pTimerList = new TimerList();
}

void Run()
{
    Init();
    InstallMovieSurfaces();
    s_bSkipIntroMovies = uint8_t((g_AppSwitches.bFixedStepGiven || g_AppSwitches.bInputScriptGiven) &&
                                 !g_AppSwitches.bIntroMovies);
    // A launch from the command line (-create or -join) goes straight to the connect screen.
    if (net_IsAutolaunch())
    {
        UiInit();
        RequestGameState(GAMESTATE_AUTOLAUNCH);
    }
    else if (!s_bConsoleMode)
        PlayIntroMovies();
    while (!IsQuitting())
    {
        SwitchGameState();
        while (!IsStateChangePending() && !IsQuitting())
        {
            PaceFreeFrame();
            PumpMessages();
            if (!IsQuitting())
                Tick();
        }
    }
    Shutdown();
}

bool PumpMessages()
{
    if (s_iRunning == 0)
        return false;
    // An unattended run's scripted keys arrive as the system's would, ahead of its messages.
    app_PlayInputScript();
    WndEvent event;
    while (wnd_PollEvent(event))
    {
        if (event.type == WndEventType::Quit)
        {
            s_iRunning = 0;
            Quit();
            break;
        }
        app_WindowProc(event);
    }
    // A quit another pump took (a renderer's or an input device's wait pumps events too) is a quit
    // still: the request stays, and the game ends on it as on the message.
    if (s_iRunning != 0 && wnd_QuitRequested())
    {
        s_iRunning = 0;
        Quit();
    }
    return s_iRunning != 0;
}

bool IsQuitting() { return s_bQuit != 0; }

void Shutdown()
{
    PrintLevelExitLine();
    CDAudio_Stop(CDFLAG_FADE);
    // A quit asked from a state that keeps its level (the score sheet, a cut-scene, the bonus screen)
    // leaves it loaded: it closes as any level does, freeing what its modules hold, and a network
    // game writes its final line while the session is still up.
    if (s_bLevelLoaded)
        CloseLevel();
    TStringsDatabase::UnloadAll();
    if (s_pNetManager != nullptr)
        s_pNetManager->Deactivate();
    // A quit straight from the front end leaves it open; it goes before the task list its tasks are in.
    if (pMenuSystem != nullptr)
        UiClose();
    delete s_pTaskList;
    s_pTaskList = nullptr;
    delete s_pTimerList;
    s_pTimerList = nullptr;
    UnloadFonts();
    SoundReplayClient_Destroy();
    if (s_pLocalPlayer != nullptr)
    {
        // The database may have gone first and freed its list, the player with it.
        if (g_pBleakDB != nullptr && g_pBleakDB->m_Players.Remove(s_pLocalPlayer))
            delete s_pLocalPlayer;
        s_pLocalPlayer = nullptr;
    }
    if (s_pOwnReplayStream != nullptr)
    {
        delete s_pOwnReplayStream;  // clears g_pReplayStream when it is this stream
        s_pOwnReplayStream = nullptr;
    }
    for (TString& text : s_GlobalTexts)
        text = "";
}
}  // namespace kzGame
