// Level close: the level's objects are taken down in the order that mirrors the load. Every half
// tests its globals, so that a close with no level loaded does nothing but its log lines, the string
// unload and the closing-movie test.
#include "Core/hud/THud.h"
#include "Core/game/GameInternal.h"
#include "Core/game/GameLevel.h"
#include "Core/game/GameLevelInternal.h"
#include "Core/game/kzGame.h"

#include <string>

#include "Core/controls/GameControls.h"
#include "Core/entry/AppEntry.h"
#include "Core/controls/SplineEditorKeys.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "gamedata/StaticMeshList.h"
#include "gamedata/TrackInfo.h"
#include "library/anim/TAnimSequence.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputManager.h"
#include "library/math/SpecialVolume.h"
#include "library/props/AnimatedPropList.h"
#include "library/render/TLightSet.h"
#include "library/render/TOccluderSet.h"
#include "library/render/TRender.h"
#include "library/scene/HierarchyCache.h"
#include "library/scene/THierarchy.h"
#include "library/scene/TSplineEditor.h"
#include "library/sound/CDAudio.h"
#include "library/sound/SoundEnvironment.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"
#include "vehicles/TPedCamera.h"

namespace kzGame
{
namespace
{
GameOptions* Options() { return g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr; }

template <typename T>
void DeleteAndClear(T*& object)
{
    delete object;
    object = nullptr;
}

void RemoveTasks(int32_t id)
{
    if (s_pTaskList == nullptr)
        return;
    while (Task* task = s_pTaskList->FindById(id))
        s_pTaskList->Remove(task);
}

// The closing movie's end: back to the front end's screen 2.
void ClosingMovieDone()
{
    s_iFrontEndScreen = 2;
    EndRace(GAMESTATE_UI_START, RACEPHASE_NONE, 4, 5.0f);
}
}  // namespace

bool CloseLevel()
{
    if (s_Modules.closeLevel != nullptr)
        return CloseLevelStandIn();
    dbg_Printf("LEVEL CLOSE START\n");
    if (s_bLevelLoaded)
    {
        DeleteGlowSprite();
        // The chat display of a network game is not part of the game yet.
        if (const GameOptions* options = Options())
            CDAudio_SetVolume(options->m_fSoundMusicVolume, 0);
        UnloadSequences();
        app_ClearGlobalEffectSwitches();
        // The race mission, the replay viewer and the blast manager are not made yet.
        UnloadInterface();
        DeleteAndClear(s_pRaceRoster);
        UnloadCars();
        StopRaceScripts();
        if (s_bNetworkGame)
            DeletePlayerCars();
        UnloadObjects();
        UnloadEnvironment();
        UnloadEffects();
        UnloadPedestrians();
        UnloadSound();
        UnloadLevelObjects();
        TDynamics::Shutdown();
        // The surfaces the level's meshes met were read on first use, skid textures and all; the next
        // level reads its own.
        col_ShutdownSurfaceAttributes();
        col_InitSurfaceAttributes();
        UnloadTrack();
        UnloadCameras();
        ResetLevelSwitches();
        // A load that failed part-way may have left its loading tasks.
        EndLoadTasks();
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
        // No movie player is part of the game yet: the closing callback runs at once, as it does for
        // a missing movie file. The flag goes, so a second close does not end the race again.
        s_bClosingMovie = 0;
        ClosingMovieDone();
    }
    return true;
}

bool UnloadCameras()
{
    DeleteAndClear(s_pPlayerCamera);
    if (g_pGameControls != nullptr && g_pGameControls->GetInputManager() != nullptr && s_pFreeCamera != nullptr)
        g_pGameControls->GetInputManager()->SetMouseCamera(nullptr, 0, 0.0f);
    DeleteAndClear(s_pFreeCamera);
    s_pCurrentCamera = nullptr;
    TCamera::FreeFixedPoints();
    return true;
}

bool UnloadTrack()
{
    if (s_pFreeDriveRace != nullptr && g_pBleakDB != nullptr && g_pBleakDB->m_pCurrentRace == s_pFreeDriveRace)
        g_pBleakDB->m_pCurrentRace = nullptr;
    DeleteAndClear(s_pFreeDriveRace);
    DeleteAndClear(s_pStaticMeshList);
    if (s_pOccluders != nullptr && g_pRender != nullptr && g_pRender->GetOccluders() == s_pOccluders)
        g_pRender->SetOccluders(nullptr);
    DeleteAndClear(s_pOccluders);
    if (g_pBleakDB != nullptr && s_pTrack != nullptr)
    {
        g_pBleakDB->m_pCurrentRace = nullptr;
        g_pBleakDB->m_pCurrentTrack = nullptr;
    }
    s_pRace = nullptr;
    s_pTrack = nullptr;
    return true;
}

bool UnloadLevelObjects()
{
    // The respawn sparkles, the AI path's spline, drones, AI path, level script and path followers
    // are never made yet; their globals stay null.
    DeleteAndClear(s_pSplineEditor);
    DeleteAndClear(s_pSplineEditorKeys);
    DeleteAndClear(s_pAIPathSpline);
    DeleteAndClear(s_pAnimatedProps);
    DeleteAndClear(s_pBreakables);
    if (s_pHardShadow != nullptr)
    {
        delete s_pHardShadow->pMesh;
        DeleteAndClear(s_pHardShadow);
    }
    return true;
}

bool UnloadSequences()
{
    DeleteAndClear(s_pAnimSequences);
    return true;
}

bool UnloadEffects()
{
    UnloadLevelEffects();
    return true;
}

bool UnloadPedestrians()
{
    // The pedestrian manager is not made yet; the pedestrian camera goes with it.
    DeleteAndClear(s_pPedCamera);
    return true;
}

bool UnloadEnvironment()
{
    if (s_pEnvironmentTexture != nullptr && g_pRender != nullptr)
    {
        g_pRender->SetEnvironmentTexture(nullptr);
        if (g_pRender->GetTexture() == s_pEnvironmentTexture)
            g_pRender->SetTexture(nullptr);
        g_pRender->ReleaseTexture(s_pEnvironmentTexture);
    }
    s_pEnvironmentTexture = nullptr;
    if (s_pEnvironmentVolumes != nullptr && TDynamics::GetSpecialVolumes() == s_pEnvironmentVolumes)
        TDynamics::SetSpecialVolumes(nullptr);
    DeleteAndClear(s_pEnvironmentVolumes);
    DeleteAndClear(s_pCheckpointVolumes);
    DeleteAndClear(s_pSky);
    DeleteAndClear(s_pWaterMesh);
    UnloadEnvironmentEffects();
    if (s_pDynamicLights != nullptr && g_pLightSet == s_pDynamicLights)
        g_pLightSet = nullptr;
    DeleteAndClear(s_pDynamicLights);
    return true;
}

bool UnloadObjects()
{
    if (s_pZubModel != nullptr)
        hie_ReleasInstancedHierarchy(LEVEL_MODEL_ZUB);
    s_pZubModel = nullptr;
    DeleteAndClear(s_pMortarDesc);
    // The power-ups, the movable objects and the bridges are not made yet.
    return true;
}

bool UnloadCars()
{
    if (s_pPlayerCamera != nullptr)
        s_pPlayerCamera->Reset();
    if (s_pLocalCar != nullptr)
    {
        if (s_pLocalPlayer != nullptr && s_pLocalPlayer->m_pVehicle == s_pLocalCar)
            s_pLocalPlayer->m_pVehicle = nullptr;
        DeleteAndClear(s_pLocalCar);
    }
    return true;
}

bool UnloadInterface()
{
    hud_DestroyForLevel();
    return true;
}

bool UnloadSound()
{
    Sound_UpdateEnvironment(nullptr, nullptr, true);
    Sound_StopAllSamples();
    Sound_DropLevelSamples();
    Sound_ResetAmbients();
    if (Sound_RandomEffectsExist())
        Sound_ClearRandomEffects();
    Sound_SetEnvironmentEffects(false);
    return true;
}

bool StopRaceScripts()
{
    for (int32_t id : {TASK_START_COUNTDOWN, TASK_RACE_MESSAGES, TASK_RACE_SCRIPT_END, TASK_INTRO_FLYBY})
        RemoveTasks(id);
    if (s_pTimerList != nullptr && s_pfnRaceMessageTimer != nullptr)
        while (Timer* timer = s_pTimerList->FindByCallback(s_pfnRaceMessageTimer))
            s_pTimerList->Remove(timer);
    s_bRaceStartCountdown = 0;
    return true;
}

bool DeletePlayerCars()
{
    if (g_pBleakDB == nullptr)
        return true;
    for (void* item : g_pBleakDB->m_Players)
    {
        auto* player = static_cast<PlayerInfo*>(item);
        if (player->m_pVehicle == nullptr)
            continue;
        if (player->m_pVehicle == s_pLocalCar)
            s_pLocalCar = nullptr;
        delete player->m_pVehicle;
        player->m_pVehicle = nullptr;
    }
    // The network node's players are not part of the game yet.
    return true;
}

bool ResetLevelSwitches()
{
    app_ClearGlobalEffectSwitches();
    SetDebugSwitch(3, 0);  // the AI-path display
    SetDebugSwitch(7, 0);  // the cockpit position editor
    return true;
}

void DestroyNetGame()
{
    // No network mode object is made yet.
}

bool StartRaceScripts()
{
    s_bRaceScript = 0;
    if (s_pRace == nullptr || s_pTaskList == nullptr)
        return true;
    if (s_pRace->m_bMission)
    {
        // The intro fly-by runs along the race's camera paths; with the level scripts not part of the
        // game yet a mission race starts at once.
        return true;
    }
    if (s_bNetworkGame)
        return true;
    s_bRaceScript = 1;
    Task* task = s_pTaskList->Add(TASK_START_COUNTDOWN, StartCountdownTask, 0.0f, nullptr, 0);
    if (task != nullptr)
        task->m_uMask = 2;
    s_bRaceStartCountdown = 1;
    return true;
}

// The start countdown. Until the level scripts exist it releases the racers at once: the race
// countdown runs from the first frame.
void StartCountdownTask(Task* task, void* /*userData*/, int32_t /*value*/)
{
    if (s_pRace != nullptr)
        s_pRace->m_bCountdownRunning = true;
    s_bRaceStartCountdown = 0;
    task->m_bDone = 1;
}

bool LoadLevelStandIn()
{
    ApplyModuleOptions();
    s_bFirstInGame = 1;
    const RaceInfo* race = RaceAt(s_iRaceIndex);
    if (race == nullptr)
    {
        dbg_Printf("No race at index %d\n", s_iRaceIndex);
        return false;
    }
    const std::string folder = std::string("assets\\tracks\\") + race->m_Track.c_str();
    dbg_Printf(s_bFreeDriving ? "Loading FreeDriving...<%s>\n" : "Loading Race/Mission..<%s>\n", folder.c_str());
    return s_Modules.loadLevel(folder.c_str());
}

bool CloseLevelStandIn()
{
    dbg_Printf("LEVEL CLOSE START\n");
    if (const GameOptions* options = Options())
        CDAudio_SetVolume(options->m_fSoundMusicVolume, 0);
    app_ClearGlobalEffectSwitches();
    StopRaceScripts();
    s_Modules.closeLevel();
    dbg_Printf("LEVEL CLOSE END\n");
    return true;
}
}  // namespace kzGame
