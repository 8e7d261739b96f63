// The level as one list: every module of a level with its load and its unload, in load order.
// LoadLevel runs the loads front to back and counts what it loaded; CloseLevel runs the unloads of
// what was loaded back to front, so the close mirrors the load by construction and a load that stops
// part-way takes down exactly what it made. Around the list stand the load's own lines (the loading
// tasks, the search starts, the module options) and their undoing.
#include "Core/game/GameInternal.h"
#include "Core/game/GameLevel.h"
#include "Core/game/GameLevelInternal.h"
#include "Core/game/kzGame.h"

#include <chrono>
#include <string>

#include "Core/app/CommandLine.h"
#include "Core/controls/GameControls.h"
#include "Core/entry/AppEntry.h"
#include "Core/hud/ChatDisplay.h"
#include "Core/hud/TRadar.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "ai/MovableObjectManager.h"
#include "Network/NetClient.h"
#include "Network/NetGame.h"
#include "Network/NetManager.h"
#include "effects/BlastManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "gamedata/TrackInfo.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TDynamics.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/render/TRender.h"
#include "library/sound/CDAudio.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "platform/sys/SysText.h"
#include "rules/Mission.h"
#include "vehicles/CarDriver.h"

namespace kzGame
{
namespace
{
GameOptions* Options() { return g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr; }

bool SinglePlayer() { return s_bNetworkGame == 0; }

// The loading captions, taken when the load begins: the network game's, and the race's name.
TString s_NetCaption;
TString s_RaceCaption;

// The level's folder is searched first from step 10 to step 17; a load that ends before step 17
// gives the search back at its close.
bool s_bLevelSearchPushed = false;

void SetMusicVolume()
{
    if (const GameOptions* options = Options())
        CDAudio_SetVolume(options->m_fSoundMusicVolume, 0);
}

// --- the modules' steps that are not one half of the load or the close --------------------------

// 9-11.
bool SearchLevelFolder()
{
    if (s_bNetworkGame)
        SetLoadingText(s_NetCaption.c_str());
    const std::string path = LevelAssetPath();
    if (g_pAssetMgr != nullptr)
    {
        g_pAssetMgr->PushSearchState();
        s_bLevelSearchPushed = true;
        g_pAssetMgr->StartSearchingAt(path.c_str(), true);
    }
    dbg_Printf(s_bFreeDriving ? "Loading FreeDriving...<%s>\n" : "Loading Race/Mission..<%s>\n", path.c_str());
    return true;
}

// 17, or the close of a load that did not get there.
bool EndLevelFolderSearch()
{
    if (s_bLevelSearchPushed && g_pAssetMgr != nullptr)
        g_pAssetMgr->PopSearchState();
    s_bLevelSearchPushed = false;
    return true;
}

// 12.
bool StartDynamics()
{
    TDynamics::Init(s_pTrack->m_PhysicsDescriptor.c_str(), s_fLevelTime);
    return true;
}

bool StopDynamics()
{
    TDynamics::Shutdown();
    // The surfaces the level's meshes met were read on first use, skid textures and all; the next
    // level reads its own.
    col_ShutdownSurfaceAttributes();
    col_InitSurfaceAttributes();
    return true;
}

// 13: the samples a failed list did load go again.
bool LoadAmbientSounds()
{
    if (Sound_LoadLevelSounds(s_pTrack->m_AmbientSounds.c_str(), SinglePlayer()))
        return true;
    dbg_Printf("Unable to load the ambient sounds <%s>\n", s_pTrack->m_AmbientSounds.c_str());
    UnloadSound();
    return false;
}

// 14-15.
bool LoadLevelObjectsStep()
{
    if (SinglePlayer())
        SetLoadingText(MiscText("progress_PropsODeath").c_str());
    return LoadLevelObjects();
}

bool CreateGlowSpriteStep()
{
    CreateGlowSprite();
    return true;
}

// The close deletes the chat display with the glow sprite.
bool DeleteGlowSpriteStep()
{
    DeleteGlowSprite();
    delete s_pChatDisplay;
    s_pChatDisplay = nullptr;
    return true;
}

// 16.
bool LoadPedestriansStep()
{
    if (!SinglePlayer())
        return true;
    const GameOptions* options = Options();
    if (options != nullptr && sys_CompareNoCase(options->m_PedType.c_str(), "Zombie") == 0)
        SetLoadingText(MiscText("progress_ZombiesODeath").c_str());
    return LoadPedestrians();
}

// 17-18: the environment and what follows it load on the search as it was before the level's folder.
bool LoadEnvironmentStep()
{
    EndLevelFolderSearch();
    return LoadEnvironment();
}

// The local car with the cars of a network game's players.
bool UnloadCarsStep()
{
    if (s_bNetworkGame)
        PrintNetStats();
    UnloadCars();
    if (s_bNetworkGame)
        DeletePlayerCars();
    return true;
}

// 19.
bool CreateRaceRoster()
{
    if (!SinglePlayer())
        return true;
    SetLoadingText(MiscText("progress_AIODeath").c_str());
    s_pRaceRoster = new RaceRoster();
    s_pRaceRoster->SetUpRace();
    return true;
}

bool DeleteRaceRoster()
{
    delete s_pRaceRoster;
    s_pRaceRoster = nullptr;
    return true;
}

// The process-wide switches of the global power-up effects are set during the race; the close
// clears them before the display goes, and once more with the level's switches at its end.
bool ClearPowerupEffects()
{
    app_ClearGlobalEffectSwitches();
    return true;
}

// 21.
bool SearchLevelFolderAgain()
{
    if (g_pAssetMgr != nullptr)
        g_pAssetMgr->StartSearchingAt(LevelAssetPath().c_str(), true);
    return true;
}

// 22; deleted at the close's step 6, after the power-up effects' switches.
bool CreateBlastManager()
{
    s_pBlastManager = new BlastManager();
    s_pBlastManager->SetObjects(s_pMovableObjects);
    return true;
}

bool DeleteBlastManager()
{
    delete s_pBlastManager;
    s_pBlastManager = nullptr;
    return true;
}

// 23: the race mission from the race's script, found first in the track's folder (the search is
// there again since step 21); deleted at the close's step 6, after the power-up effects' switches.
bool CreateRaceMission()
{
    if (s_pRace != nullptr && !s_pRace->m_MissionDesc.IsEmpty())
        s_pMission = new Mission(s_pRace->m_MissionDesc, 0);
    return true;
}

bool DeleteRaceMission()
{
    delete s_pMission;
    s_pMission = nullptr;
    return true;
}

// 24-28.
bool StartLevel()
{
    // 24: the load is not a frame.
    s_fLevelTime = 0.0f;
    tmr_UpdateFrame();
    // 25-27.
    if (SinglePlayer())
        SetLoadingText(s_RaceCaption.c_str());
    s_bRadar3D = 0;
    if (s_pRadar != nullptr && !IsMissionRace())
        s_pRadar->BuildRaceLine();
    s_bChatTyping = 0;
    if (s_bNetworkGame || g_AppSwitches.bLocalChat)
        s_pChatDisplay = new ChatDisplay(g_pGameControls != nullptr ? g_pGameControls->GetInputManager() : nullptr,
                                         CHAT_FONT);
    if (s_bNetworkGame)
        CreateNetGame();
    // 28.
    CarDriver::LoadBonusStrings();
    return true;
}

// 30; the close sets the volume back before the rest goes.
bool PlayLevelMusic()
{
    SetMusicVolume();
    CDAudio_Play(1, 1.0f, CDFLAG_KEEP_GOING | CDFLAG_PLAY_TO_END | CDFLAG_RANDOM);
    return true;
}

bool RestoreMusicVolume()
{
    SetMusicVolume();
    return true;
}

// The numbers are the load's steps.
constexpr TLevelModule MODULES[] = {
    {"cameras", LoadCameras, UnloadCameras},                                // 8
    {"track", LoadTrack, UnloadTrack},                                      // 8
    {"level folder", SearchLevelFolder, EndLevelFolderSearch},              // 9-11
    {"dynamics", StartDynamics, StopDynamics},                              // 12
    {"ambient sounds", LoadAmbientSounds, UnloadSound},                     // 13
    {"level objects", LoadLevelObjectsStep, UnloadLevelObjects},            // 14-15
    {"sequences", LoadSequences, UnloadSequences},                          // 15
    {"glow sprite", CreateGlowSpriteStep, DeleteGlowSpriteStep},            // 15
    {"effects", LoadEffects, UnloadEffects},                                // 15
    {"pedestrians", LoadPedestriansStep, UnloadPedestrians},                // 16
    {"environment", LoadEnvironmentStep, UnloadEnvironment},                // 17-18
    {"objects", LoadObjects, UnloadObjects},                                // 18
    {"cars", LoadCars, UnloadCarsStep},                                     // 18
    {"race roster", CreateRaceRoster, DeleteRaceRoster},                    // 19
    {"interface", LoadInterface, UnloadInterface},                          // 20
    {"level search", SearchLevelFolderAgain, nullptr},                      // 21
    {"blast manager", CreateBlastManager, DeleteBlastManager},              // 22
    {"race mission", CreateRaceMission, DeleteRaceMission},                 // 23
    {"power-up effects", nullptr, ClearPowerupEffects},
    {"level start", StartLevel, nullptr},                                   // 24-28
    {"race scripts", StartRaceScripts, StopRaceScripts},                    // 29
    {"music", PlayLevelMusic, RestoreMusicVolume},                          // 30
};

// A network client whose server goes on and whose spawn has not come, neither to its mode nor
// before the mode was made (the early spawn, taken here). The software renderer's screen never
// waits: the spawn notice leaves it alone.
bool ClientAwaitsSpawn()
{
    if (s_pNetGame != nullptr && net_bEarlySpawn)
    {
        net_bEarlySpawn = 0;
        s_pNetGame->m_bSpawnNoticed = 1;
    }
    const NetClient* client = s_bNetworkGame && s_pNetManager != nullptr ? s_pNetManager->GetClient() : nullptr;
    if (client == nullptr || client->m_bServerQuit || s_pNetGame == nullptr ||
        (g_pRender != nullptr && g_pRender->IsSoftware()))
        return false;
    return s_pNetGame->m_bSpawnNoticed == 0;
}

// 1-7: the load's own lines before the modules.
void BeginLevelLoad()
{
    s_NetCaption = s_bNetworkGame ? MiscText("STR_NetJoiningServer") : TString();
    const RaceInfo* listed = RaceAt(s_iRaceIndex);
    s_RaceCaption = listed != nullptr ? listed->m_DisplayName : TString();
    AddNetKeepAliveTask();
    if (g_pReplayStream != nullptr)
        g_pReplayStream->Reset();
    s_bClosingMovie = 0;
    ApplyModuleOptions();
    StartLoadScript();
    s_bFirstInGame = 1;
    TStringsDatabase::GetPage("Misc_Strings", g_pAssetMgr != nullptr);
    CDAudio_Stop(CDFLAG_FADE);
    SaveSearchStarts();
    s_bLevelLoaded = 1;
}

}  // namespace

const std::span<const TLevelModule> LEVEL_MODULES{MODULES};
constinit std::span<const TLevelModule> s_LevelModules{MODULES};

bool LoadLevel()
{
    try
    {
        return LoadLevelSteps();
    }
    catch (...)
    {
        // A fatal error in the game data: the tokenizer must not keep calling into the load's tasks.
        EndLoadTasks();
        throw;
    }
}

bool LoadLevelSteps()
{
    const auto started = std::chrono::steady_clock::now();
    BeginLevelLoad();
    const std::span<const TLevelModule> modules = s_LevelModules;
    for (size_t i = 0; i < modules.size(); ++i)
    {
        // Counted before it runs: a fatal error inside leaves the module's part to the close, whose
        // unload tests each object. A false load has undone its own part.
        s_iLevelModulesLoaded = static_cast<int32_t>(i + 1);
        if (modules[i].load != nullptr && !modules[i].load())
        {
            s_iLevelModulesLoaded = static_cast<int32_t>(i);
            EndLoadTasks();
            CloseLevel();
            return false;
        }
    }
    // 31-32: without a network client every load ends its loading script here; a client that has
    // not heard its spawn yet keeps its loading screen until it does (OnSpawnNotice).
    if (ClientAwaitsSpawn())
    {
        EndNetKeepAlive();
        ClearLoadingProgress();
    }
    else
        EndLoadTasks();
    s_bAutosavePending = 0;
    Sound_StopAllSamples();
    s_uLoadMilliseconds = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    NoteLevelLoaded();
    return true;
}

bool CloseLevel()
{
    dbg_Printf("LEVEL CLOSE START\n");
    // Before any player leaves its list: the same line on every machine of the game.
    if (s_bNetworkGame && s_pNetGame != nullptr)
        s_pNetGame->PrintFinalLine();
    if (s_bLevelLoaded)
    {
        const std::span<const TLevelModule> modules = s_LevelModules;
        if (static_cast<size_t>(s_iLevelModulesLoaded) > modules.size())
            s_iLevelModulesLoaded = static_cast<int32_t>(modules.size());
        while (s_iLevelModulesLoaded > 0)
        {
            const TLevelModule& module = modules[static_cast<size_t>(--s_iLevelModulesLoaded)];
            if (module.unload != nullptr)
                module.unload();
        }
        ResetLevelSwitches();
        // The network game's mode lives for its level.
        DestroyNetGame();
        // A load that failed part-way may have left its loading tasks.
        EndLoadTasks();
        // The doors and the loading overlay go with the level they were opening on.
        if (s_pTimerList != nullptr)
            s_pTimerList->RemoveByCallback(SCR_LoadingCloser);
        RestoreSearchStarts();
        s_bLevelLoaded = 0;
    }
    TStringsDatabase::UnloadAll();
    dbg_Printf("LEVEL CLOSE END\n");
    const int32_t left = TArticulatedBody::ArticulatedBodyList.Count();
    if (left > 0)
    {
        dbg_Printf("\nError: TArticulatedBody::ArticulatedBodyList Still has %d entries at level close\n", left);
        return false;
    }
    if (s_bClosingMovie)
    {
        // The flag goes first, so a second close does not play it again. A missing movie file ends
        // the race at once, as its end would.
        s_bClosingMovie = 0;
        if (!PlayMovie("WinFmv", OnClosingMovieDone) && !LastMovieOpenFailed())
            OnClosingMovieDone();
    }
    return true;
}
}  // namespace kzGame
