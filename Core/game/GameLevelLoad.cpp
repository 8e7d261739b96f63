// Level load: the load halves of the level's modules, which make the track and race records of the
// database into a level (GameLevelModules.cpp runs them in their order). Each half leaves its objects
// in the level globals (GameLevel.h); a descriptor key that is not set leaves its object null.
#include "Core/hud/THud.h"
#include "Core/game/GameInternal.h"
#include "Core/game/GameLevel.h"
#include "Core/game/GameLevelInternal.h"
#include "Core/game/kzGame.h"
#include "Core/game/ReplayViewer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/controls/GameControls.h"
#include "Core/controls/SplineEditorKeys.h"
#include "Core/tasks/TaskList.h"
#include "ai/PedManager.h"
#include "ai/MovableObjectManager.h"
#include "rules/PowerupManager.h"
#include "ai/ArticulatedBridge.h"
#include "ai/Pathfollower.h"
#include "ai/TAIDroneManager.h"
#include "ai/TAIPath.h"
#include "frontend/menu/LoadingScreen.h"
#include "Core/hud/TRadar.h"
#include "effects/SteamEmitterSet.h"
#include "effects/SpawnSparkles.h"
#include "Network/NetGame.h"
#include "Network/NetGame_BritishBulldogs.h"
#include "Network/NetGame_DeathRace.h"
#include "Network/NetGame_FoxNHounds.h"
#include "Network/NetGame_FreeForAll.h"
#include "Network/NetGame_HotNut.h"
#include "Network/NetGame_KnockoutRace.h"
#include "Network/NetManager.h"
#include "vehicles/NetCarDriver.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/StaticMeshList.h"
#include "gamedata/TrackInfo.h"
#include "library/anim/TAnimSequence.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/input/TInputManager.h"
#include "library/math/SpecialVolume.h"
#include "library/math/SplineBezier.h"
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
#include "platform/sys/SysText.h"
#include "rules/Mission.h"
#include "vehicles/CarControls.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"
#include "vehicles/TPedCamera.h"

namespace kzGame
{
namespace
{
// The search start of every source before the load, put back by the close.
std::vector<int32_t> s_SavedSearchStarts;

// Null without a database, and also when the database holds no options, so callers test the result
// before they read it.
GameOptions* Options() { return g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr; }

bool IsSet(const TString& value) { return !value.IsEmpty(); }

// Several tasks can carry the same id, so the search starts again after each removal and ends when
// FindById finds none. An id that isn't in the list is no error.
void RemoveTask(int32_t id)
{
    if (s_pTaskList == nullptr)
        return;
    while (Task* task = s_pTaskList->FindById(id))
        s_pTaskList->Remove(task);
}

const char* TrackName(const TrackInfo& track) { return track.m_Id.c_str(); }

// Tests count consecutive floats and refuses the track at the first NaN or infinity. The message
// names the record's key, not the element.
void RequireFinite(const TrackInfo& track, const char* key, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            dbg_ThrowError("Track %s.txt: %s is not a finite value\n", TrackName(track), key);
}

// The values of the track record the renderer and the shadows build on.
void CheckTrackRecord(const TrackInfo& track)
{
    // The finite test has to come before the length test: a NaN makes the <= comparison false and
    // would pass as a usable direction.
    RequireFinite(track, "SUN_VECTOR", track.m_SunVector, 3);
    const float* s = track.m_SunVector;
    // The squared length is compared, so no root is needed. (0, 0.0000001, 0) gives about 1e-14
    // and is refused, while (0, 0.001, 0) gives about 1e-6 and passes; the vector need not be of
    // unit length.
    if (s[0] * s[0] + s[1] * s[1] + s[2] * s[2] <= 1.0e-12f)
        dbg_ThrowError("Track %s.txt: SUN_VECTOR is zero\n", TrackName(track));
    RequireFinite(track, "FOG_TRACK_COLOUR", track.m_FogTrackColour, 3);
    RequireFinite(track, "FOG_TRACK_DIST", &track.m_fFogTrackDist, 1);
    RequireFinite(track, "FOG_TRACK_OFFSET", &track.m_fFogTrackOffset, 1);
    RequireFinite(track, "FOG_SKY_COLOUR", track.m_FogSkyColour, 3);
    RequireFinite(track, "FOG_SKY_NEAR", &track.m_fFogSkyNear, 1);
    RequireFinite(track, "FOG_SKY_FAR", &track.m_fFogSkyFar, 1);
    RequireFinite(track, "START_POS", track.m_StartPos, 3);
    RequireFinite(track, "START_ANGLE", &track.m_fStartAngle, 1);
    RequireFinite(track, "AMBIENT_LIGHT", &track.m_fAmbientLight, 1);
    RequireFinite(track, "SUN_LIGHT_COLOUR", track.m_SunLightColour, 3);
    RequireFinite(track, "WATER_LEVEL", &track.m_fWaterLevel, 1);
}

// A hierarchy whose render node must be one of its nodes; refused naming the track record.
THierarchy* LoadNodeHierarchy(const TrackInfo& track, const char* key, const TString& name, int32_t node)
{
    auto* hierarchy = new THierarchy(name.c_str(), nullptr, nullptr, nullptr, nullptr);
    // The node number comes from the track record and the model from its own file, so the two can
    // disagree. Checking here means that the caller gets a hierarchy whose render node exists.
    if (hierarchy->GetNode(node) == nullptr)
    {
        // No global holds the hierarchy yet, so it is freed here before the error. The code relies
        // on dbg_ThrowError not returning; otherwise the freed pointer would go to the caller.
        delete hierarchy;
        dbg_ThrowError("Track %s.txt: %s node %d is not a node of %s\n", TrackName(track), key, int(node), name.c_str());
    }
    return hierarchy;
}

// The track's special volumes: the mesh and its header as the volume set reads them.
SpecialVolume* LoadVolumes(const TString& mesh, const TString& header)
{
    // The volumes need both the mesh and its header. With one of them unset the result is null,
    // which the callers take as a track without such volumes.
    if (!IsSet(mesh) || !IsSet(header) || g_pAssetMgr == nullptr)
        return nullptr;
    const TBuffer meshData = g_pAssetMgr->Get(mesh.c_str());
    const TBuffer headerData = g_pAssetMgr->Get(header.c_str());
    return new SpecialVolume(meshData, headerData);
}
}  // namespace

// The list is walked from its head and i is compared before it is raised: for index 2 the items at
// 0 and 1 are passed over and the third is returned. The range test up front covers negative
// indices too.
RaceInfo* RaceAt(int32_t index)
{
    if (g_pBleakDB == nullptr || index < 0 || index >= g_pBleakDB->m_Races.Count())
        return nullptr;
    int32_t i = 0;
    for (void* item : g_pBleakDB->m_Races)
        if (i++ == index)
            return static_cast<RaceInfo*>(item);
    return nullptr;
}

std::string LevelAssetPath()
{
    // There is no separator at the end: a track with the id "City" gives "assets\tracks\City".
    return s_pTrack != nullptr ? std::string("assets\\tracks\\") + s_pTrack->m_Id.c_str() : std::string();
}

// Starts are kept by position in the source list, one for each entry. A second save replaces the
// first, and without an asset manager the list stays empty, which RestoreSearchStarts takes as
// nothing to put back.
void SaveSearchStarts()
{
    s_SavedSearchStarts.clear();
    if (g_pAssetMgr == nullptr)
        return;
    for (AssetMgr_PriorityCombined::Entry* e = g_pAssetMgr->GetFirstEntry(); e != nullptr; e = e->pNext)
        s_SavedSearchStarts.push_back(e->pSource->m_iSearchStart);
}

// Saved starts go back by position, so the sources must stand in the same order as at the save.
// Sources added at the end since then keep their own start. The saved list is emptied afterwards,
// so a second call changes nothing.
void RestoreSearchStarts()
{
    if (g_pAssetMgr != nullptr && !s_SavedSearchStarts.empty())
    {
        size_t i = 0;
        for (AssetMgr_PriorityCombined::Entry* e = g_pAssetMgr->GetFirstEntry();
             e != nullptr && i < s_SavedSearchStarts.size(); e = e->pNext)
            e->pSource->m_iSearchStart = s_SavedSearchStarts[i++];
    }
    s_SavedSearchStarts.clear();
}

void AddNetKeepAliveTask()
{
    if (s_pTaskList != nullptr)
        s_pTaskList->Add(TASK_NET_KEEP_ALIVE, SCR_NetUpdateTask, 0.0f, nullptr, 0);
}

void StartLoadScript()
{
    if (s_pTaskList != nullptr)
        s_pTaskList->Add(TASK_LOAD_SCRIPT, SCR_LoadScriptInit, 0.0f, nullptr, 0);
    // The hook is set even when there is no task list to hold the script. It is a static of TLex
    // and stays until EndLoadTasks or ClearLoadingProgress takes it away.
    TLex::s_ProgressHook = SCR_LoadingTick;
}

// Works after any part of it was already done by EndLoadingScreen, ClearLoadingProgress or
// EndNetKeepAlive: removing an absent task does nothing, and the hook is cleared just when it is
// still the load's own.
void EndLoadTasks()
{
    RemoveTask(TASK_LOAD_SCRIPT);
    if (TLex::s_ProgressHook == SCR_LoadingTick)
        TLex::s_ProgressHook = nullptr;
    RemoveTask(TASK_NET_KEEP_ALIVE);
}

bool IsLoadProgressHook(void (*hook)()) { return hook == SCR_LoadingTick; }

// Takes away the script alone. The tokenizer's hook and the network keep-alive stay until their
// own calls.
void EndLoadingScreen() { RemoveTask(TASK_LOAD_SCRIPT); }

void EndNetKeepAlive() { RemoveTask(TASK_NET_KEEP_ALIVE); }

// The comparison keeps a hook that someone else has put in the tokenizer since StartLoadScript.
void ClearLoadingProgress()
{
    if (TLex::s_ProgressHook == SCR_LoadingTick)
        TLex::s_ProgressHook = nullptr;
}

TString MiscText(const char* key)
{
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", false);
    // Page number 0 stands for a page that was not found.
    if (page == 0)
        return TString(key);
    const TString text = TStringsDatabase::FindText(page, key);
    // An empty text counts as a missing one, so the caller shows the key and not a blank.
    return text.IsEmpty() ? TString(key) : text;
}

void SetLoadingText(const char* text)
{
    // The software renderer's overlay shows no caption.
    if (s_pLoadingPanel == nullptr || g_pRender == nullptr || g_pRender->IsSoftware())
        return;
    s_pLoadingPanel->SetText(text);
}

// Picks the track's pedestrian file by the option's type, ignoring case. A null type becomes an
// empty string and ends in the error, like an unknown one. The result may be empty, which
// LoadPedestrians takes as a level without pedestrians.
TString PedDescriptorFor(const TrackInfo& track, const char* pedType)
{
    const char* type = pedType != nullptr ? pedType : "";
    if (sys_CompareNoCase(type, "Human") == 0)
        return track.m_PedsDescriptor;
    if (sys_CompareNoCase(type, "Alien") == 0)
        return track.m_AliensDescriptor;
    if (sys_CompareNoCase(type, "Zombie") != 0)
        dbg_ThrowError("Options.txt: Invalid PED_TYPE string");
    if (IsSet(track.m_ZombiesDescriptor))
        return track.m_ZombiesDescriptor;
    // The zombies' file is the humans' with its first "Ped" given the type's name.
    const std::string peds = track.m_PedsDescriptor.c_str();
    // Names of 200 characters or more, before or after the replacement, give an empty result and
    // no error.
    if (peds.size() >= 200)
        return TString();
    // With "CityPeds.txt" the match is at 4, so "City", the type and the rest from 7, "s.txt",
    // make "CityZombies.txt". The search minds case, so "citypeds.txt" has no match and gives an
    // empty name. The type goes in as the option spells it.
    const size_t at = peds.find("Ped");
    if (at == std::string::npos)
        return TString();
    const std::string name = peds.substr(0, at) + type + peds.substr(at + 3);
    if (name.size() >= 200)
        return TString();
    return TString(name.c_str());
}

// Has to run before LoadEnvironment, which measures the fog from the player camera's far clip, and
// before LoadCars, which hangs that camera on the car.
bool LoadCameras()
{
    TCamera::LoadFixedPoints();
    s_pPlayerCamera = new TCamera();
    s_pFreeCamera = new TFrame();
    const GameOptions* options = Options();
    const float farClip = options != nullptr ? options->m_fFarClipDistance : 1000.0f;
    // Both cameras get the same zoom and far clip, so a switch between them does not change how
    // far the view reaches.
    for (TFrame* camera : {static_cast<TFrame*>(s_pPlayerCamera), s_pFreeCamera})
    {
        camera->SetZoom(0.9f, 1.0f);
        camera->m_fFarClip = farClip;
    }
    // The mouse is tied to the free camera, although the player's camera is the one shown at the
    // start.
    if (g_pGameControls != nullptr && g_pGameControls->GetInputManager() != nullptr)
        g_pGameControls->GetInputManager()->SetMouseCamera(s_pFreeCamera, 1, 10.0f);
    s_iSpectatedOpponent = -1;
    s_pCurrentCamera = s_pPlayerCamera;
    return true;
}

// Settles the race and the track of the level. LoadLevelObjects, LoadSequences, LoadEnvironment
// and LoadObjects use s_pTrack without a test, so they may run only after this has returned true.
bool LoadTrack()
{
    if (g_pBleakDB == nullptr)
        return false;
    GameOptions* options = Options();
    if (s_bFreeDriving)
    {
        const RaceInfo* listed = RaceAt(s_iRaceIndex);
        if (listed == nullptr || options == nullptr)
            return false;
        // The level's own copy, lists and all: the database's record stays as it is.
        RaceInfo* race = new RaceInfo(*listed);
        // The copy is put in its global before the track lookup can fail, so that the UnloadTrack
        // call below can reach it.
        s_pFreeDriveRace = race;
        TrackInfo* track = g_pBleakDB->FindTrack(race->m_Track.c_str());
        if (track == nullptr)
        {
            dbg_Printf("No track <%s> for the race <%s>\n", race->m_Track.c_str(), race->m_Name.c_str());
            UnloadTrack();
            return false;
        }
        // The timer is raised to at least 1 in the options themselves, not just for this race. A
        // setting of 0.5 becomes 1 and a countdown of 60; 2.5 gives 150.
        if (options->m_fFreeRaceTimer < 1.0f)
            options->m_fFreeRaceTimer = 1.0f;
        race->m_iLaps = options->m_iLaps;
        race->m_fCountdown = options->m_fFreeRaceTimer * 60.0f;
        race->m_iNumOpponents = options->m_iCpuCars;
        race->m_iOpponentNastiness = options->m_iCpuAggression;
        // With the timer off the countdown still gets its value but stands frozen.
        race->m_bCountdownFrozen = !options->m_bUseTimer;
        // A provisional number: when LoadPedestrians makes a manager, it writes the manager's own
        // count over it.
        race->m_iPedestrianTotal = options->m_iNumberPeds;
        race->m_MissionDesc.Clear();
        race->m_CameraPath.Clear();
        race->m_CameraInterestPath.Clear();
        // The toggle ends as the opposite of the listed race's mission flag, and the copy is no
        // mission either way. The flag has to be read before it is cleared.
        if (race->m_bMission)
        {
            options->m_bFreeRaceFreeDriveToggle = false;
            race->m_bMission = false;
        }
        else
            options->m_bFreeRaceFreeDriveToggle = true;
        // From here the database's current race is the level's copy, which is not in its race
        // list, while the track is the database's own record.
        g_pBleakDB->m_pCurrentRace = race;
        g_pBleakDB->m_pCurrentTrack = track;
    }
    else
    {
        // A race uses the database's record itself, so what the level writes into it, such as
        // LoadPedestrians' count, stays there after the level.
        RaceInfo* race = RaceAt(s_iRaceIndex);
        if (race == nullptr)
        {
            dbg_Printf("No race at index %d\n", s_iRaceIndex);
            return false;
        }
        TrackInfo* track = g_pBleakDB->FindTrack(race->m_Track.c_str());
        // Both lookups are tested before the current race and track are set, so a failed race
        // leaves those pointers as they were.
        if (track == nullptr)
        {
            dbg_Printf("No track <%s> for the race <%s>\n", race->m_Track.c_str(), race->m_Name.c_str());
            return false;
        }
        g_pBleakDB->m_pCurrentRace = race;
        g_pBleakDB->m_pCurrentTrack = track;
    }
    s_pRace = g_pBleakDB->m_pCurrentRace;
    s_pTrack = g_pBleakDB->m_pCurrentTrack;
    // The free drive skips the reset, as its countdown has just been set from the options.
    if (!s_bFreeDriving)
        s_pRace->ResetTimer();
    // The record is tested before anything is built from it: a bad value stops the load here and
    // does not reach the fog, the light or the car's start pose.
    CheckTrackRecord(*s_pTrack);

    s_pStaticMeshList = new StaticMeshList();
    if (g_pAssetMgr == nullptr)
    {
        UnloadTrack();
        return false;
    }
    // The push must meet exactly one pop on each way out of the block. Otherwise later loads would
    // go on searching in the track's folder.
    g_pAssetMgr->PushSearchState();
    bool loaded = false;
    try
    {
        g_pAssetMgr->StartSearchingAt(LevelAssetPath().c_str(), true);
        // A track without a mesh descriptor counts as loaded, with an empty list. A failed Load
        // also skips the occluders, since they are made only when loaded is true.
        loaded = !IsSet(s_pTrack->m_StaticMeshDescriptor) ||
                 s_pStaticMeshList->Load(s_pTrack->m_StaticMeshDescriptor.c_str());
        if (loaded && IsSet(s_pTrack->m_OccluderMesh) && g_pRender != nullptr)
        {
            const TBuffer data = g_pAssetMgr->Get(s_pTrack->m_OccluderMesh.c_str());
            s_pOccluders = new TOccluderSet(*g_pRender, data, s_pTrack->m_OccluderMesh.c_str());
            // The renderer gets the same pointer that the global holds, so the set has to be taken
            // from the renderer before it is deleted.
            g_pRender->SetOccluders(s_pOccluders);
        }
    }
    catch (...)
    {
        g_pAssetMgr->PopSearchState();
        throw;
    }
    g_pAssetMgr->PopSearchState();
    // A false load leaves nothing of the track behind.
    if (!loaded)
        UnloadTrack();
    return loaded;
}

namespace
{
// The road network of the race's DRONE_PATHS ("None" for a race without one) and the smooth path
// through the same model. The drones that drive it come with their own manager.
void LoadAIPath()
{
    // Leaves the path, its spline and the drone manager null together when the race names no
    // paths. LoadPedestrians hands s_pAIPath on, so this has to run before it.
    if (s_pRace == nullptr)
        return;
    const TString& paths = s_pRace->m_DronePaths;
    if (!IsSet(paths) || sys_CompareNoCase(paths.c_str(), "None") == 0)
        return;
    s_pAIPath = new TAIPath(paths.c_str(), 0, false, 1024);
    s_pAIPathSpline = new SplineBezier(paths);
    const TrackInfo& track = *s_pTrack;
    // The start position is a static of the manager's class and is set first, so that it is in
    // place while the manager is constructed.
    TAIDroneManager::s_StartPosition = Vec3{track.m_StartPos[0], track.m_StartPos[1], track.m_StartPos[2]};
    s_pDroneManager = new TAIDroneManager(track.m_DroneDescriptor.c_str(), s_pAIPath, s_pAIPathSpline);
}
}  // namespace

// Has to run before LoadSequences, which adds the water mesh to its models, and before
// LoadPedestrians, which takes the road network.
bool LoadLevelObjects()
{
    const TrackInfo& track = *s_pTrack;
    if (IsSet(track.m_BreakablesDescriptor))
        s_pBreakables = new TBreakableCollision(track.m_BreakablesDescriptor.c_str());
    if (g_pGameControls != nullptr)
    {
        // The editor is given the addresses of fields in the keys object, so the keys are made
        // first and must not go before the editor.
        s_pSplineEditorKeys = new SplineEditorKeys(*g_pGameControls);
        s_pSplineEditor = new TSplineEditor(&s_pSplineEditorKeys->finish, &s_pSplineEditorKeys->previous,
                                            &s_pSplineEditorKeys->next, &s_pSplineEditorKeys->select,
                                            s_pFonts[FONT_COUNT - 1]);
    }
    if (s_Enables.bAnimProps && IsSet(track.m_AnimatedProps))
        s_pAnimatedProps = new TAnimatedPropList(track.m_AnimatedProps.c_str());
    // A network game goes without the level script, the path followers and the drones, whatever
    // the track names.
    if (!s_bNetworkGame && IsSet(track.m_LevelScript))
        s_pLevelScript = new Mission(track.m_LevelScript, 1);
    if (!s_bNetworkGame && s_Enables.bPathFollowers && IsSet(track.m_PathFollowers))
        s_pPathFollowers = new PathfollowerManager(track.m_PathFollowers.c_str());
    // The road network depends on the track's drone descriptor as well as on the race's paths.
    // Without the descriptor even a race with paths leaves s_pAIPath null.
    if (!s_bNetworkGame && s_Enables.bAIPaths && IsSet(track.m_DroneDescriptor))
        LoadAIPath();
    if (IsSet(track.m_WaterMesh))
        s_pWaterMesh = LoadNodeHierarchy(track, "WATER_MESH", track.m_WaterMesh, track.m_iWaterRenderNode);
    if (s_Enables.bLandShadows && IsSet(track.m_HardShadowHie))
    {
        // The shadow is in its global before the mesh is read, so an exception from the mesh does
        // not lose it.
        s_pHardShadow = new THardShadow();
        s_pHardShadow->pMesh = new THierarchy(track.m_HardShadowHie.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    if (s_bNetworkGame && IsSet(track.m_RespawnPoints))
        s_pSpawnSparkles = new SpawnSparkles(track.m_RespawnPoints.c_str());
    return true;
}

bool LoadSequences()
{
    const TrackInfo& track = *s_pTrack;
    if (!IsSet(track.m_TextureAnimDescriptor) || g_pAssetMgr == nullptr)
        return true;
    // The sequences get one array of models: the static meshes first and the water last. With
    // three static hierarchies the water is at index 3.
    std::vector<THierarchy*> models;
    if (s_pStaticMeshList != nullptr)
    {
        const int32_t count = s_pStaticMeshList->CountHierarchies();
        if (count > 0)
        {
            // GetHierarchies writes into the caller's array, so the array gets its full size
            // first.
            models.resize(static_cast<size_t>(count));
            s_pStaticMeshList->GetHierarchies(models.data());
        }
    }
    if (s_pWaterMesh != nullptr)
        models.push_back(s_pWaterMesh);
    const TBuffer text = g_pAssetMgr->Get(track.m_TextureAnimDescriptor.c_str());
    // The array of pointers is local and ends with this method, while the hierarchies in it still
    // belong to the mesh list and the water global.
    s_pAnimSequences = new TAnimSequenceList(text, static_cast<int32_t>(models.size()), models.data(),
                                             track.m_TextureAnimDescriptor.c_str());
    return true;
}

bool LoadEffects()
{
    if (g_pAssetMgr == nullptr)
        return true;
    // The effect files are searched for in the shared folder during this block alone. The catch
    // pops the state before passing the exception on, so the track's later files are not looked
    // for there.
    g_pAssetMgr->PushSearchState();
    try
    {
        g_pAssetMgr->StartSearchingAt("assets\\stuff", true);
        LoadLevelEffects();
    }
    catch (...)
    {
        g_pAssetMgr->PopSearchState();
        throw;
    }
    g_pAssetMgr->PopSearchState();
    return true;
}

// Each early return is a success: a level without pedestrians is a valid level, and s_pPedManager
// and the pedestrian camera are then not made here.
bool LoadPedestrians()
{
    const GameOptions* options = Options();
    if (!s_Enables.bPedestrians || s_bNetworkGame || options == nullptr || s_pTrack == nullptr)
        return true;
    const TString name = PedDescriptorFor(*s_pTrack, options->m_PedType.c_str());
    if (name.IsEmpty())
        return true;
    dbg_Printf("Pedestrians <%s>\n", name.c_str());
    // The path may be null, when the race has no roads or the drones are switched off.
    s_pPedManager = new PedManager(s_pAIPath, name.c_str());
    // Both globals point to one object, so it may be deleted through just one of them and the
    // other must be cleared with it.
    g_pPedManager = s_pPedManager;
    s_pPedCamera = new TPedCamera;
    // The total becomes the number the manager really holds, in place of the record's or the
    // options' figure.
    if (s_pRace != nullptr)
        s_pRace->m_iPedestrianTotal = s_pPedManager->NumPeds();
    return true;
}

bool LoadEnvironment()
{
    const TrackInfo& track = *s_pTrack;
    if (g_pAssetMgr != nullptr)
    {
        g_pAssetMgr->PushSearchState();
        try
        {
            g_pAssetMgr->StartSearchingAt("assets\\stuff", true);
            if (g_pRender != nullptr)
            {
                s_pEnvironmentTexture = g_pRender->LoadTexture("enviro1");
                g_pRender->SetEnvironmentTexture(s_pEnvironmentTexture);
                g_pRender->SetTexture(s_pEnvironmentTexture);
            }
            // The flare's file is searched for by its bare name, so the call has to stay between
            // the push and the pop.
            CreateLensFlare();
        }
        catch (...)
        {
            g_pAssetMgr->PopSearchState();
            throw;
        }
        // The sky, the steam nodes and the volumes below are read with the search starts that held
        // before this step.
        g_pAssetMgr->PopSearchState();
    }
    if (g_pRender != nullptr)
    {
        g_pRender->SetAmbient(track.m_fAmbientLight);
        g_pRender->SetLightColourRGB(track.m_SunLightColour[0], track.m_SunLightColour[1], track.m_SunLightColour[2]);
        g_pRender->SetLightDirection(Vec3{track.m_SunVector[0], track.m_SunVector[1], track.m_SunVector[2]});
        // FOG_TRACK_DIST is counted back from the far clip: with a far clip of 1000 and a distance
        // of 400 the fog runs from 600 to 1000. Full fog thus falls where the view ends. Without a
        // player camera the renderer's own far plane is used.
        const float farClip = s_pPlayerCamera != nullptr ? s_pPlayerCamera->m_fFarClip : g_pRender->GetFarPlane();
        g_pRender->SetFogRange(farClip - track.m_fFogTrackDist, farClip);
        g_pRender->SetFogColour(track.m_FogTrackColour[0], track.m_FogTrackColour[1], track.m_FogTrackColour[2]);
    }
    if (IsSet(track.m_SkySphere))
    {
        s_pSky = LoadNodeHierarchy(track, "SKY_SPHERE", track.m_SkySphere, track.m_iSkySphereRenderNode);
        s_pSky->SetRenderFlags(0);
    }
    // The steam set is made elsewhere; without it the track's nodes are passed over in silence.
    if (IsSet(track.m_SteamNodes) && SteamEmitterSet::s_pInstance != nullptr && g_pAssetMgr != nullptr)
        SteamEmitterSet::s_pInstance->LoadSteamNodes(g_pAssetMgr->Get(track.m_SteamNodes.c_str()), 0,
                                                     track.m_SteamNodes.c_str());
    // Every level has its weather object; with no description it has no particles.
    LoadWeather();
    s_pCheckpointVolumes = LoadVolumes(track.m_SpecialVolumes, track.m_SpecialVolumesHeader);
    s_pEnvironmentVolumes = LoadVolumes(track.m_SpecialVEnvironments, track.m_SpecialVHEnvironments);
    // Called with null as well, so a level without volumes hands over null and does not leave the
    // earlier pointer in place.
    TDynamics::SetSpecialVolumes(s_pEnvironmentVolumes);
    if (IsSet(track.m_SpecialVSfxEnvironments))
        Sound_LoadEnvironments(track.m_SpecialVSfxEnvironments.c_str());
    // The effects depend on the environment volumes, not on whether a sound environment file was
    // read just above.
    Sound_SetEnvironmentEffects(s_pEnvironmentVolumes != nullptr);
    if (IsSet(track.m_LightsDescriptor))
    {
        s_pDynamicLights = new TLightSet();
        s_pDynamicLights->Load(track.m_LightsDescriptor.c_str());
        // The shared pointer is set after the load, so a descriptor that throws does not put a
        // half-read set there. Both globals name one object.
        g_pLightSet = s_pDynamicLights;
    }
    return true;
}

namespace
{
// Every object of the level that moves is made by now: what there is, in one line for the headless
// runs.
void PrintLevelObjectsLine()
{
    // Managers that were not made count as 0, so the line always has the same six fields. It is
    // flushed so that it is out even if the run ends abruptly later.
    std::printf("level-objects: palette=%d placed=%d drones=%d bridges=%d planks=%d followers=%d\n",
                s_pMovableObjects != nullptr ? int(s_pMovableObjects->NumPalette()) : 0,
                s_pMovableObjects != nullptr ? int(s_pMovableObjects->NumObjects()) : 0,
                s_pDroneManager != nullptr ? int(s_pDroneManager->NumDrones()) : 0,
                s_pBridges != nullptr ? int(s_pBridges->GetCount()) : 0,
                s_pBridges != nullptr ? int(s_pBridges->CountPlanks()) : 0,
                s_pPathFollowers != nullptr ? int(s_pPathFollowers->GetCount()) : 0);
    std::fflush(stdout);
}
}  // namespace

bool LoadObjects()
{
    const TrackInfo& objectsTrack = *s_pTrack;
    if (IsSet(objectsTrack.m_MovableObjects))
    {
        // For the track "City" and the file "objects.txt" the save name is
        // "tracks\City\objects.txt".
        const TString saveName =
            TString::Format("tracks\\%s\\%s", objectsTrack.m_Id.c_str(), objectsTrack.m_MovableObjects.c_str());
        const GameOptions* options = g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
        const RaceInfo* race = s_pRace;
        mo::s_bEventLog = true;
        // The comma joins the push and the new start into one statement, so the if governs both.
        // The pop below has the same test and keeps them paired.
        if (g_pAssetMgr != nullptr)
            g_pAssetMgr->PushSearchState(), g_pAssetMgr->StartSearchingAt(MovableObjectManager::SEARCH_FOLDER, false);
        // Without options the object detail is 1, and without a race the palette section is empty.
        s_pMovableObjects = new MovableObjectManager(objectsTrack.m_MovableObjects.c_str(), saveName.c_str(),
                                                     options != nullptr ? options->m_iObjectDetail : 1,
                                                     race != nullptr ? race->m_MOPaletteSection.c_str() : "");
        if (g_pAssetMgr != nullptr)
            g_pAssetMgr->PopSearchState();
    }
    // The power-ups, when the race names both its placements and their save file; the manager
    // searches its own folder first.
    const RaceInfo* powerupRace = s_pRace;
    if (powerupRace != nullptr && IsSet(powerupRace->m_Powerups) && IsSet(powerupRace->m_PowerupsSaveName))
        s_pPowerups = new PowerupManager(powerupRace->m_Powerups.c_str(), powerupRace->m_PowerupsSaveName.c_str());
    s_pZubModel = hie_GetInstancedHierarchy(LEVEL_MODEL_ZUB);
    // The model and the mortar's body depend on no key of the track, so each level that gets this
    // far has them.
    s_pMortarDesc = new TRigidBody();
    s_pMortarDesc->InitFromDescriptorNumeric(LEVEL_MORTAR_DESCRIPTION);
    const TrackInfo& track = *s_pTrack;
    if (IsSet(track.m_ArticulatedBridgeDescriptor))
    {
        if (g_pAssetMgr != nullptr)
            g_pAssetMgr->PushSearchState(), g_pAssetMgr->StartSearchingAt("assets\\movableobjects", true);
        s_pBridges = new ArticulatedBridgeList(track.m_ArticulatedBridgeDescriptor.c_str());
        if (g_pAssetMgr != nullptr)
            g_pAssetMgr->PopSearchState();
    }
    // Comes last because the palette, the placed objects and the bridges are made in this method;
    // the drones and path followers come from LoadLevelObjects.
    PrintLevelObjectsLine();
    return true;
}

bool LoadCars()
{
    PlayerInfo* player = s_pLocalPlayer;
    // Without a local player, a database or controls there is no car, and the load still goes on
    // as a success.
    if (player == nullptr || g_pBleakDB == nullptr || g_pGameControls == nullptr)
        return true;
    // A car record already tied to the player wins; the name is looked up just when there is none.
    const CarInfo* car = player->m_pCarInfo != nullptr ? player->m_pCarInfo
                                                       : g_pBleakDB->FindCar(player->m_CarName.c_str(), true);
    if (car == nullptr)
        dbg_ThrowError("No car <%s> for the player <%s>\n", player->m_CarName.c_str(), player->m_DriverName.c_str());
    // No search state is pushed here, so searches go on starting in the car's folder after this
    // method returns. The starts kept by SaveSearchStarts are what undoes it at the close.
    if (g_pAssetMgr != nullptr)
        g_pAssetMgr->StartSearchingAt((std::string("assets\\cars\\") + car->m_Name.c_str()).c_str(), false);
    HumanDriver* driver = nullptr;
    if (s_bNetworkGame)
    {
        driver = new NetCarDriver(true, car, g_pGameControls->GetCarControls(), 0, player);
    }
    else
    {
        driver = new HumanDriver(g_pGameControls->GetCarControls(), 0, car->m_Descriptor.c_str());
        // The test keeps a player who starts several races from being listed twice.
        if (!g_pBleakDB->m_Players.Contains(player))
            g_pBleakDB->m_Players.Append(player);
    }
    s_pLocalCar = driver;

    // On the start, facing START_ANGLE about the vertical.
    const TrackInfo& track = *s_pTrack;
    Pose pose;
    // The rotation is applied to the quaternion's present value, so it has to start as the
    // identity.
    pose.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
    quat_RotateUnitAxis(&pose.q, Vec3{0.0f, 1.0f, 0.0f}, track.m_fStartAngle);
    pose.pos = Vec3{track.m_StartPos[0], track.m_StartPos[1], track.m_StartPos[2]};
    driver->SetPose(pose);
    // The body can be null, so it is tested; its motion is reset after the car has been put on the
    // start.
    if (TRigidBody* body = driver->m_Car.m_pBody)
        body->ResetMotion();

    for (int32_t category = 0; category < CAR_UPGRADE_COUNT; ++category)
    {
        // The three values start at 0 for each category, so nothing carries over from the category
        // before.
        int32_t maxSlots = 0, slots = 0, level = 0;
        player->GetUpgradeLevels(category, &maxSlots, &slots, &level);
        driver->m_Car.m_Upgrades[category].m_Maximum = maxSlots;
        driver->m_Car.m_Upgrades[category].m_Slots = slots;
        driver->m_Car.m_Upgrades[category].m_Level = level;
    }
    player->ResetRaceState();
    // The no-recovery bonus asks whether this race used a recovery.
    player->m_fLastRecovery = 0.0f;
    // The vehicle is linked after the player's race state is reset, so the reset cannot undo the
    // link.
    player->m_pVehicle = driver;
    driver->m_DisplayName = player->m_DriverName;
    {
        // The set the car races in: the first active one, the standard set when none is.
        const TCarSkinList& skins = driver->m_Car.m_Skins;
        int32_t shown = 0;
        // The search serves the printed line and selects nothing. With selected flags 0, 0, 1 it
        // shows index 2; with none set it stays at 0, and an empty list prints no line.
        for (int32_t i = 0; i < skins.Count(); ++i)
            if (skins.Get(i).m_Selected != 0)
            {
                shown = i;
                break;
            }
        if (skins.Count() > 0)
        {
            std::printf("car: skin %d \"%s\" texture %s\n", shown, skins.Get(shown).m_DisplayName.c_str(),
                        skins.Get(shown).m_Texture.c_str());
            std::fflush(stdout);
        }
    }

    if (s_pPlayerCamera != nullptr)
    {
        // The target is set before the snap, which works from it, and the car already stands in
        // its start pose, so the first view is from behind it there.
        s_pPlayerCamera->SetTarget(driver, 0);
        s_pPlayerCamera->SetMode(CAMERA_CHASE_HIGH, 0, 1);
        s_pPlayerCamera->SnapBehindTarget();
    }
    if (CarControls* controls = g_pGameControls->GetCarControls())
        controls->CreateForceFeedback();
    return true;
}

// The radar from the track's descriptor (none without one), the head-up display with the
// renderer and the viewport's size, and the replay viewer. Console mode has no renderer and no display.
bool LoadInterface()
{
    if (g_pRender != nullptr)
    {
        if (s_pTrack != nullptr && IsSet(s_pTrack->m_RadarDescriptor))
        {
            s_pRadar = new TRadar(s_pTrack->m_RadarDescriptor.c_str());
            s_pRadar->SetMinimapSize(RADAR_MINIMAP_SIZE, RADAR_MINIMAP_SIZE);
        }
        // The display is built for the viewport's size at this moment.
        TRenderRect viewport{};
        g_pRender->GetViewport(&viewport);
        hud_CreateForLevel(g_pRender, viewport.width, viewport.height);
    }
    // A viewer left from an earlier level is replaced; on the first load the pointer is null and
    // the delete does nothing.
    delete s_pReplayViewer;
    s_pReplayViewer = new ReplayViewer();
    return true;
}

void CreateNetGame()
{
    int32_t type = s_pNetManager != nullptr ? s_pNetManager->m_iGameType : 0;
    // The host's own option decides the mode and is written to the manager. Any other machine
    // takes the type the manager already holds, and without a manager the type is 0.
    if (s_pNetManager != nullptr && s_pNetManager->IsHosting() && g_pBleakDB != nullptr &&
        g_pBleakDB->m_pOptions != nullptr)
    {
        type = g_pBleakDB->m_pOptions->m_iNetSelectedType;
        s_pNetManager->m_iGameType = type;
    }
    // A mode left by a level that never closed goes first.
    delete s_pNetGame;
    // Cleared before the switch, because a constructor or the default case may throw and would
    // otherwise leave the global on the deleted mode.
    s_pNetGame = nullptr;
    switch (type)
    {
    case NETGAME_FREE_FOR_ALL: s_pNetGame = new NetGame_FreeForAll(); break;
    case NETGAME_DEATH_RACE: s_pNetGame = new NetGame_DeathRace(); break;
    case NETGAME_KNOCKOUT_RACE: s_pNetGame = new NetGame_KnockoutRace(); break;
    case NETGAME_BRITISH_BULLDOGS: s_pNetGame = new NetGame_BritishBulldogs(); break;
    case NETGAME_FOX_N_HOUNDS: s_pNetGame = new NetGame_FoxNHounds(); break;
    case NETGAME_HOT_NUT: s_pNetGame = new NetGame_HotNut(); break;
    default: dbg_ThrowError("Error: unimplemented NetGame type %d\n", static_cast<int>(type));
    }
}
}  // namespace kzGame
