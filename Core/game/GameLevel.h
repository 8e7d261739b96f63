#pragma once
// The objects of a loaded level, each one global that the tick and the frame render test for null,
// and the list of the level's modules that makes and deletes them: kzGame::LoadLevel runs the list's
// loads in order and kzGame::CloseLevel its unloads backwards; with no level loaded every pointer is
// null and every count zero.
//
// The effects' own globals (tyre marks, emitters, explosions, the glow sprite) live with their
// interfaces in library/scene and library/render; the current camera is kzGame::s_pCurrentCamera.
#include <cstdint>
#include <span>

#include "library/foundation/TString.h"

class TCamera;
class TFrame;
class TrackInfo;
class RaceInfo;
class StaticMeshList;
class TOccluderSet;
class TBreakableCollision;
class TSplineEditor;
class TAnimatedPropList;
class Mission;
class PathfollowerManager;
class TAIPath;
class SplineBezier;
class TAIDroneManager;
class THierarchy;
class SpawnSparkles;
class TAnimSequenceList;
class PedManager;
class TPedCamera;
struct TTextureRecord;
class TLensFlare;
class TWeather;
class SpecialVolume;
class TLightSet;
class MovableObjectManager;
class PowerupManager;
class ArticulatedBridgeList;
class TRigidBody;
class HumanDriver;
class RaceRoster;
class TRadar;
class THud;
class BlastManager;
class ReplayViewer;
class ChatDisplay;
class NetGame;
class LoadingPanel;

// The level's hard-shadow mesh, drawn over the ground under the land-shadows switch.
struct THardShadow
{
    THierarchy* pMesh = nullptr;
};

namespace kzGame
{
// --- cameras -------------------------------------------------------------------------------------
inline TCamera* s_pPlayerCamera = nullptr;
inline TFrame* s_pFreeCamera = nullptr;
// The opponent the camera keys follow; -1 none.
inline int32_t s_iSpectatedOpponent = -1;

// --- track ---------------------------------------------------------------------------------------
// The database's current track and race while a level is loaded (in free driving the race is the
// level's own adapted copy, s_pFreeDriveRace).
inline TrackInfo* s_pTrack = nullptr;
inline RaceInfo* s_pRace = nullptr;
inline RaceInfo* s_pFreeDriveRace = nullptr;
inline StaticMeshList* s_pStaticMeshList = nullptr;
inline TOccluderSet* s_pOccluders = nullptr;

// --- level objects -------------------------------------------------------------------------------
inline TBreakableCollision* s_pBreakables = nullptr;
inline TSplineEditor* s_pSplineEditor = nullptr;
inline TAnimatedPropList* s_pAnimatedProps = nullptr;
inline Mission* s_pLevelScript = nullptr;
inline PathfollowerManager* s_pPathFollowers = nullptr;
inline TAIPath* s_pAIPath = nullptr;
inline SplineBezier* s_pAIPathSpline = nullptr;
inline TAIDroneManager* s_pDroneManager = nullptr;
inline THierarchy* s_pWaterMesh = nullptr;
inline THardShadow* s_pHardShadow = nullptr;
inline SpawnSparkles* s_pSpawnSparkles = nullptr;
inline TAnimSequenceList* s_pAnimSequences = nullptr;

// --- pedestrians ---------------------------------------------------------------------------------
inline PedManager* s_pPedManager = nullptr;
inline TPedCamera* s_pPedCamera = nullptr;

// --- environment ---------------------------------------------------------------------------------
inline TTextureRecord* s_pEnvironmentTexture = nullptr;
// The lens flare and the weather are the effects' g_pLensFlare and g_pWeather.
inline THierarchy* s_pSky = nullptr;
inline SpecialVolume* s_pCheckpointVolumes = nullptr;
inline SpecialVolume* s_pEnvironmentVolumes = nullptr;
inline TLightSet* s_pDynamicLights = nullptr;

// --- objects -------------------------------------------------------------------------------------
inline MovableObjectManager* s_pMovableObjects = nullptr;
inline PowerupManager* s_pPowerups = nullptr;
inline ArticulatedBridgeList* s_pBridges = nullptr;
// The shared level models: "zub.hie" and the mortar's body description "MotarDesc.txt".
inline THierarchy* s_pZubModel = nullptr;
inline TRigidBody* s_pMortarDesc = nullptr;

// --- cars and the race ---------------------------------------------------------------------------
// The local car with its driver (the driver owns the car).
inline HumanDriver* s_pLocalCar = nullptr;
inline RaceRoster* s_pRaceRoster = nullptr;
inline TRadar* s_pRadar = nullptr;
// The head-up display is the display's own g_pHud (Core/hud/THud.h).
inline BlastManager* s_pBlastManager = nullptr;
inline Mission* s_pMission = nullptr;
inline ReplayViewer* s_pReplayViewer = nullptr;
inline ChatDisplay* s_pChatDisplay = nullptr;
inline NetGame* s_pNetGame = nullptr;
// The loading overlay's panel; null without one.
inline LoadingPanel* s_pLoadingPanel = nullptr;

// --- level flags ---------------------------------------------------------------------------------
// The level was loaded and not yet closed.
inline uint8_t s_bLevelLoaded = 0;
// Close plays the closing movie.
inline uint8_t s_bClosingMovie = 0;
// The start countdown script runs.
inline uint8_t s_bRaceScript = 0;
inline uint8_t s_bRaceStartCountdown = 0;
inline uint8_t s_bChatTyping = 0;
inline uint8_t s_bRadar3D = 0;
// The last level load's length in milliseconds of the system clock.
inline uint32_t s_uLoadMilliseconds = 0;

// --- the level's modules -------------------------------------------------------------------------
// One module of the level: its load makes its objects, its unload deletes them and tests each for
// null. A load that is false has undone its own part; the level then ends with the modules before it
// unloaded. A null half has nothing to do.
struct TLevelModule
{
    const char* name;
    bool (*load)();
    bool (*unload)();
};
// The level's modules in their load order (GameLevelModules.cpp).
extern const std::span<const TLevelModule> LEVEL_MODULES;
// The list the load and the close run: LEVEL_MODULES, or a test's for the test's length.
extern std::span<const TLevelModule> s_LevelModules;
// How many modules of the list, from the first, the level has loaded; the close unloads those.
inline int32_t s_iLevelModulesLoaded = 0;

// --- the halves of the load and the close ------------------------------------------------------
bool LoadCameras();
bool UnloadCameras();
bool LoadTrack();
bool UnloadTrack();
bool LoadLevelObjects();
bool UnloadLevelObjects();
bool LoadSequences();
bool UnloadSequences();
bool LoadEffects();
bool UnloadEffects();
bool LoadPedestrians();
bool UnloadPedestrians();
bool LoadEnvironment();
bool UnloadEnvironment();
bool LoadObjects();
bool UnloadObjects();
bool LoadCars();
bool UnloadCars();
bool LoadInterface();
bool UnloadInterface();
bool UnloadSound();
bool StartRaceScripts();
bool StopRaceScripts();
bool DeletePlayerCars();
bool ResetLevelSwitches();
void CreateNetGame();
void DestroyNetGame();
// A dedicated server's score sheet may close by itself: more than one player counted in play and
// waiting, and each but the server's own has a network record that is ready.
bool DedicatedPlayersReady();
// The loading script's task leaves the task list when it is there (a network client keeps it after
// its level load until the server's spawn notice).
void EndLoadingScreen();
// The tokenizer stops driving the loading screen.
void ClearLoadingProgress();
// Each network car drawn with the shared position correction taken off its body; the correction
// is cleared after the list.
void DrawNetworkCars();
// The caption on the loading overlay's panel; nothing without the panel or on the software renderer.
void SetLoadingText(const char* text);

// The pedestrians' description file for the PED_TYPE text ("Human", "Alien", "Zombie", any case):
// empty for none; any other type is the fatal error "Options.txt: Invalid PED_TYPE string".
TString PedDescriptorFor(const TrackInfo& track, const char* pedType);

// What a level leaves behind when it closes: the live objects of the program, counted.
struct TLevelCounts
{
    int32_t hierarchies = 0;
    int32_t textures = 0;  // live in the renderer
    int32_t bodies = 0;    // live rigid bodies
    int32_t articulated = 0;
    int64_t heapKb = 0;    // the heap in use
};
TLevelCounts GetLevelCounts();

// --- the level's visual effects (GameLevelEffects.cpp) ------------------------------------------
// Each runs at its place in the load or the close; the asset search is on "assets\stuff" for the
// loads.
void CreateGlowSprite();                     // the glow sprite's module, after the sequences
void DeleteGlowSprite();                     // its unload
void LoadLevelEffects();                     // in LoadEffects: the effect families, car lights, shadows
void UnloadLevelEffects();                   // in UnloadEffects
void CreateLensFlare();                      // environment step 3 (texture "FlaresFX")
void LoadWeather();                          // environment step 6; no description: no particles
void UnloadEnvironmentEffects();             // in UnloadEnvironment: the lens flare and the weather
}  // namespace kzGame
