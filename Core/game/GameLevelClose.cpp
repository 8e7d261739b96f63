// Level close: the unload halves of the level's modules, each deleting what its load half made
// (GameLevelModules.cpp runs them backwards from the last module loaded). Every half tests its
// globals, so that it is harmless on a module that made nothing.
#include "Core/hud/THud.h"
#include "Core/hud/TRadar.h"
#include "Core/game/GameInternal.h"
#include "Core/game/GameLevel.h"
#include "Core/game/GameLevelInternal.h"
#include "Core/game/kzGame.h"
#include "Core/game/ReplayViewer.h"

#include <string>

#include "Core/controls/GameControls.h"
#include "Core/entry/AppEntry.h"
#include "Core/controls/SplineEditorKeys.h"
#include "Core/tasks/TaskList.h"
#include "ai/PedManager.h"
#include "ai/MovableObjectManager.h"
#include "ai/ArticulatedBridge.h"
#include "ai/Pathfollower.h"
#include "ai/TAIDroneManager.h"
#include "ai/TAIPath.h"
#include "Core/tasks/TimerList.h"
#include "effects/BlastManager.h"
#include "effects/SpawnSparkles.h"
#include "Network/NetGame.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "gamedata/StaticMeshList.h"
#include "gamedata/TrackInfo.h"
#include "library/anim/TAnimSequence.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TLex.h"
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
#include "library/sound/SoundEnvironment.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "rules/PowerupScripts.h"
#include "rules/PowerupManager.h"
#include "rules/Mission.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"
#include "vehicles/TPedCamera.h"

namespace kzGame
{
namespace
{
// Deleting null does nothing, so a second call on the same global is harmless. The pointer is
// taken by reference, so the global itself is cleared, and that happens after the destructor has
// run: code called from the destructor still sees the old, non-null value.
template <typename T>
void DeleteAndClear(T*& object)
{
    delete object;
    object = nullptr;
}

// Searches again from scratch after each removal, so several tasks sharing one id all go and no
// iterator is held across the change. The loop relies on Remove taking the task out of what
// FindById searches.
void RemoveTasks(int32_t id)
{
    if (s_pTaskList == nullptr)
        return;
    while (Task* task = s_pTaskList->FindById(id))
        s_pTaskList->Remove(task);
}
}  // namespace

bool UnloadCameras()
{
    DeleteAndClear(s_pPlayerCamera);
    // The mouse control is detached while the free camera still exists; otherwise the input
    // manager would be left with a pointer to a deleted frame.
    if (g_pGameControls != nullptr && g_pGameControls->GetInputManager() != nullptr && s_pFreeCamera != nullptr)
        g_pGameControls->GetInputManager()->SetMouseCamera(nullptr, 0, 0.0f);
    DeleteAndClear(s_pFreeCamera);
    // This pointer owns nothing and may name either camera deleted above, so it is cleared rather
    // than deleted.
    s_pCurrentCamera = nullptr;
    TCamera::FreeFixedPoints();
    return true;
}

bool UnloadTrack()
{
    // In free driving the database's current race can be the level's own copy, so the database
    // lets go of it before the copy is deleted.
    if (s_pFreeDriveRace != nullptr && g_pBleakDB != nullptr && g_pBleakDB->m_pCurrentRace == s_pFreeDriveRace)
        g_pBleakDB->m_pCurrentRace = nullptr;
    DeleteAndClear(s_pFreeDriveRace);
    DeleteAndClear(s_pStaticMeshList);
    // The renderer's set is cleared just when it is this level's, so a set installed by someone
    // else stays in place.
    if (s_pOccluders != nullptr && g_pRender != nullptr && g_pRender->GetOccluders() == s_pOccluders)
        g_pRender->SetOccluders(nullptr);
    DeleteAndClear(s_pOccluders);
    // With no track loaded, the database's current track and race are left as they are.
    if (g_pBleakDB != nullptr && s_pTrack != nullptr)
    {
        g_pBleakDB->m_pCurrentRace = nullptr;
        g_pBleakDB->m_pCurrentTrack = nullptr;
    }
    // Cleared without a delete: the track and race belong to the database, and the free-drive copy
    // that s_pRace may name is already gone.
    s_pRace = nullptr;
    s_pTrack = nullptr;
    return true;
}

bool UnloadLevelObjects()
{
    DeleteAndClear(s_pSpawnSparkles);
    DeleteAndClear(s_pSplineEditor);
    DeleteAndClear(s_pSplineEditorKeys);
    DeleteAndClear(s_pAIPathSpline);
    DeleteAndClear(s_pDroneManager);
    DeleteAndClear(s_pAIPath);
    DeleteAndClear(s_pAnimatedProps);
    // Before the path followers: the script's followers go through their manager.
    DeleteAndClear(s_pLevelScript);
    DeleteAndClear(s_pPathFollowers);
    DeleteAndClear(s_pBreakables);
    // The water mesh is made with the level objects; the sequences over it have gone before.
    DeleteAndClear(s_pWaterMesh);
    // THardShadow has no destructor that frees its mesh, so the mesh is deleted by hand before the
    // struct that holds its pointer.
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
    // The camera first: it may watch one of the manager's pedestrians.
    DeleteAndClear(s_pPedCamera);
    // A second pointer beside s_pPedManager, cleared first so that nothing can reach the manager
    // through it during or after the delete.
    g_pPedManager = nullptr;
    DeleteAndClear(s_pPedManager);
    return true;
}

bool UnloadEnvironment()
{
    // The texture is released through the renderer, not deleted, after being taken out of both the
    // environment slot and, if bound there, the current texture slot. Without a renderer the
    // pointer is simply dropped below.
    if (s_pEnvironmentTexture != nullptr && g_pRender != nullptr)
    {
        g_pRender->SetEnvironmentTexture(nullptr);
        if (g_pRender->GetTexture() == s_pEnvironmentTexture)
            g_pRender->SetTexture(nullptr);
        g_pRender->ReleaseTexture(s_pEnvironmentTexture);
    }
    s_pEnvironmentTexture = nullptr;
    // The dynamics hold a plain pointer to these volumes, so it is withdrawn before they are
    // deleted, and left alone if it names another set.
    if (s_pEnvironmentVolumes != nullptr && TDynamics::GetSpecialVolumes() == s_pEnvironmentVolumes)
        TDynamics::SetSpecialVolumes(nullptr);
    DeleteAndClear(s_pEnvironmentVolumes);
    DeleteAndClear(s_pCheckpointVolumes);
    DeleteAndClear(s_pSky);
    UnloadEnvironmentEffects();
    if (s_pDynamicLights != nullptr && g_pLightSet == s_pDynamicLights)
        g_pLightSet = nullptr;
    DeleteAndClear(s_pDynamicLights);
    return true;
}

bool UnloadObjects()
{
    // The model is an instanced hierarchy, given back by its name; a delete here would bypass that
    // release.
    if (s_pZubModel != nullptr)
        hie_ReleasInstancedHierarchy(LEVEL_MODEL_ZUB);
    s_pZubModel = nullptr;
    DeleteAndClear(s_pMortarDesc);
    DeleteAndClear(s_pBridges);
    // The power-ups go first: a meteor storm's ring names the movable objects.
    DeleteAndClear(s_pPowerups);
    // The blast manager is not deleted here and may outlive the movable objects, so its pointer to
    // them is cut first.
    if (s_pBlastManager != nullptr && s_pBlastManager->GetObjects() == s_pMovableObjects)
        s_pBlastManager->SetObjects(nullptr);
    DeleteAndClear(s_pMovableObjects);
    return true;
}

bool UnloadCars()
{
    if (s_pPlayerCamera != nullptr)
        s_pPlayerCamera->Reset();
    if (s_pLocalCar != nullptr)
    {
        // The player record and s_pLocalCar can name the same car. Clearing the record here keeps
        // DeletePlayerCars from deleting it a second time; when that function runs first, it
        // clears s_pLocalCar in turn and this block is skipped.
        if (s_pLocalPlayer != nullptr && s_pLocalPlayer->m_pVehicle == s_pLocalCar)
            s_pLocalPlayer->m_pVehicle = nullptr;
        DeleteAndClear(s_pLocalCar);
    }
    return true;
}

bool UnloadInterface()
{
    DeleteAndClear(s_pReplayViewer);
    hud_DestroyForLevel();
    DeleteAndClear(s_pRadar);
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
    // The power-ups' scripts hold the level's bodies and effect slots.
    SCR_StopPowerupScripts();
    // One timer is removed per lookup until none with the countdown sprite's callback is left, so
    // duplicates go too.
    if (s_pTimerList != nullptr)
        while (Timer* timer = s_pTimerList->FindByCallback(SCR_CountdownSpriteTimer))
            s_pTimerList->Remove(timer);
    s_bRaceStartCountdown = 0;
    return true;
}

bool DeletePlayerCars()
{
    // Clearing m_pVehicle after the delete lets the same player appear in both lists below: the
    // second visit finds null and returns. The car leaves the network's list while its pointer is
    // still valid.
    const auto deleteCar = [](PlayerInfo* player) {
        if (player->m_pVehicle == nullptr)
            return;
        if (player->m_pVehicle == s_pLocalCar)
            s_pLocalCar = nullptr;
        net_RemoveNetworkCar(player->m_pVehicle);
        delete player->m_pVehicle;
        player->m_pVehicle = nullptr;
    };
    if (g_pBleakDB != nullptr)
        for (void* item : g_pBleakDB->m_Players)
            deleteCar(static_cast<PlayerInfo*>(item));
    // Players connected to the network node need not be in the database's list, so they are walked
    // separately; without a manager or node this step is skipped.
    if (NetNode* node = s_pNetManager != nullptr ? s_pNetManager->GetNode() : nullptr)
        for (void* item : node->m_ConnectedList)
            deleteCar(static_cast<PlayerInfo*>(item));
    return true;
}

bool ResetLevelSwitches()
{
    app_ClearGlobalEffectSwitches();
    SetDebugSwitch(3, 0);  // the AI-path display
    // The same number as DEBUG_SWITCH_COCKPIT_EDITOR in GameKeys.h; the two must be changed
    // together.
    SetDebugSwitch(7, 0);  // the cockpit position editor
    return true;
}

void DestroyNetGame()
{
    delete s_pNetGame;
    s_pNetGame = nullptr;
}

bool StartRaceScripts()
{
    // The flag stays 0 on each early return and becomes 1 just for a race that is neither a
    // mission nor a network game. The mission test comes first, so a mission in a network game
    // still gets its intro. Having nothing to start counts as success.
    s_bRaceScript = 0;
    if (s_pRace == nullptr || s_pTaskList == nullptr)
        return true;
    if (s_pRace->m_bMission)
    {
        // A race with an intro flies its camera paths; one without them starts at once.
        SCR_StartIntroFlyBy();
        return true;
    }
    if (s_bNetworkGame)
        return true;
    s_bRaceScript = 1;
    SCR_StartRace();
    return true;
}
}  // namespace kzGame
