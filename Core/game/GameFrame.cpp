// The in-game frame in its fixed order, the local car and the overlays.
#include "Core/game/GameFrame.h"
#include "Core/game/ConsoleDebug.h"
#include "Core/game/GameInternal.h"
#include "Core/game/GameLevel.h"
#include "Core/game/GameLevelInternal.h"
#include "Core/game/kzGame.h"
#include "Core/game/ReplayViewer.h"

#include <cmath>

#include "Core/hud/ChatDisplay.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/THud.h"
#include "Core/hud/TRadar.h"
#include "Network/NetDiag.h"
#include "Network/NetGame.h"
#include "ai/TAIDroneManager.h"
#include "ai/ArticulatedBridge.h"
#include "ai/Pathfollower.h"
#include "ai/MovableObjectManager.h"
#include "ai/PedManager.h"
#include "effects/BlastManager.h"
#include "effects/SpawnSparkles.h"
#include "effects/TLensFlare.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "library/console/TConsole.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/dbg.h"
#include "library/math/SpecialVolume.h"
#include "library/math/TFrame.h"
#include "library/props/AnimatedPropList.h"
#include "library/render/TLightSet.h"
#include "library/render/TOccluderSet.h"
#include "library/render/TRender.h"
#include "library/scene/TSplineEditor.h"
#include "vehicles/HumanDriver.h"
#include "rules/Mission.h"
#include "rules/PowerupManager.h"

namespace kzGame
{
// The local car's pose; at the origin facing +z without one.
Pose LocalCarPose()
{
    // Both the car and its rigid body are tested, since a car without a body has no pose to read.
    // The pose is returned by value, so callers hold a snapshot that later movement does not
    // change.
    if (s_pLocalCar != nullptr && s_pLocalCar->m_Car.m_pBody != nullptr)
        return s_pLocalCar->m_Car.m_pBody->m_pose;
    Pose pose;
    quat_Identity(&pose.q);
    pose.pos = Vec3{0.0f, 0.0f, 0.0f};
    return pose;
}

namespace
{
constexpr uint32_t WORLD_STATE = RSTATE_VERTEXCOLOUR | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE;
constexpr uint32_t CLEAR_DEPTH = 1;
constexpr uint32_t ENVIRONMENT_VOLUME_COLOUR = 0x90FFFF00u;
constexpr uint32_t CHECKPOINT_VOLUME_COLOUR = 0x90FF00FFu;
constexpr float SUN_DISTANCE = 100.0f;

// Mode 1 is the full map view requested by RenderInGame, mode 0 the one DrawOverlays puts beside
// the head-up display. Both are placed from LocalCarPose, so without a car the radar is drawn from
// the origin.
void DrawRadar(int32_t mode)
{
    s_pRadar->Draw(s_UiViewport[0], s_UiViewport[1], s_UiViewport[2], s_UiViewport[3], LocalCarPose(), mode);
}

// Derives the view's height from its width and the viewport's shape: a width of 1.0 in a 640 by
// 480 viewport gives 1.0 * 480 / 640 = 0.75. An empty viewport would divide by zero, so height
// then equals width. Near and far distances come from the camera, so any change to them must be
// made before this call.
void SetCameraPerspective(TRender& render, const TFrame& camera)
{
    TRenderRect viewport{};
    render.GetViewport(&viewport);
    const float height = viewport.width > 0 && viewport.height > 0
                             ? camera.m_fWidth * static_cast<float>(viewport.height) / static_cast<float>(viewport.width)
                             : camera.m_fWidth;
    render.SetPerspective(camera.m_fZoom, camera.m_fWidth, height, camera.m_fNearClip, camera.m_fFarClip);
}

// The race of the database's list at the race index has a mission.
bool IndexedRaceIsMission()
{
    // A negative index means no race is selected. One past the end of the list runs out of the
    // loop below and also gives false.
    if (g_pBleakDB == nullptr || s_iRaceIndex < 0)
        return false;
    // The list is walked with a counter from zero, so index 2 answers for the third entry.
    int32_t i = 0;
    for (void* item : g_pBleakDB->m_Races)
        if (i++ == s_iRaceIndex)
            return static_cast<const RaceInfo*>(item)->m_bMission;
    return false;
}

// Steps 3 to 30: everything drawn through the current camera.
void DrawScene(TRender& render, TFrame& camera)
{
    Mat34 view;
    render.SetViewMatrix(*camera.GetViewMatrix(&view));
    UpdateUnderwater();
    UpdateWarp();
    if (s_pOccluders != nullptr)
        s_pOccluders->UpdateForView();
    // During a letterbox the camera keeps the far distance it already has. Otherwise the option is
    // written into the camera itself and stays there after the frame, which is how the far
    // distance keys, which change only the option, reach the view.
    if (!s_bLetterboxActive && g_pBleakDB != nullptr && g_pBleakDB->m_pOptions != nullptr)
    {
        // The player's options file may hold anything: a far distance that is not beyond the near
        // one would make the projection divide by zero.
        const float farClip = g_pBleakDB->m_pOptions->m_fFarClipDistance;
        // The finite test is needed as well as the comparison, because infinity would pass the
        // latter. A refused value leaves the camera's previous far distance: with a near distance
        // of 1, an option of 0.5 is ignored.
        if (std::isfinite(farClip) && farClip > camera.m_fNearClip)
            camera.m_fFarClip = farClip;
    }
    SetCameraPerspective(render, camera);
    render.Clear(CLEAR_DEPTH);
    if (s_Enables.bSkyClear)
        DrawSky();

    // Set again after the sky, so that the world is projected with the camera's own clip distances
    // whatever DrawSky left in place.
    SetCameraPerspective(render, camera);
    render.SetNearPlane(camera.m_fNearClip);
    render.SetFarPlane(camera.m_fFarClip);
    // A known starting state for all world drawing below; a pass that changes it has to put it
    // back, as the bridges do with their light flag.
    render.SetState(WORLD_STATE);
    render.SetRenderFlags(0);
    if (s_Enables.bStaticMeshes)
        DrawStatics();

    if (s_Enables.bAnimProps && s_pAnimatedProps != nullptr)
    {
        if (s_bStaticCollisionView)
            s_pAnimatedProps->DrawCollision();
        else
            s_pAnimatedProps->Draw();
    }
    if (s_Enables.bPathFollowers && s_pPathFollowers != nullptr)
    {
        if (s_bStaticCollisionView)
            s_pPathFollowers->DrawCollision();
        else
            s_pPathFollowers->Draw();
    }
    if (s_pMovableObjects != nullptr)
        s_pMovableObjects->Draw();
    if (s_bOccluderView && s_pOccluders != nullptr)
        s_pOccluders->DrawDebug(s_iOccluderMax);
    if (s_pBridges != nullptr)
    {
        // Set for the bridges alone and removed straight after, so that the cars and effects that
        // follow do not inherit it.
        render.AddRenderFlags(RFLAG_COLOUREDLIGHT);
        s_pBridges->Draw();
        render.RemoveRenderFlags(RFLAG_COLOUREDLIGHT);
    }
    // This switch hides the local car along with the opponents; network cars are drawn regardless
    // of it.
    if (s_Enables.bOpponentsDraw)
    {
        DrawLocalCar();
        if (s_pRaceRoster != nullptr)
            s_pRaceRoster->RenderOpponents();
    }
    if (s_bNetworkGame)
        DrawNetworkCars();
    if (s_Enables.bAIPaths && s_pDroneManager != nullptr && s_pAIPath != nullptr)
        s_pDroneManager->Draw(s_fFrameTime);
    if (s_pDynamicLights != nullptr)
        s_pDynamicLights->DrawDebug(render);
    if (s_pPedManager != nullptr)
        s_pPedManager->Draw();
    if (s_Enables.bExplosions && s_pBlastManager != nullptr)
        s_pBlastManager->Draw();
    if (s_Enables.bEffects)
        DrawEffects();
    // The race mission's overlay, else the level script's.
    if (s_Enables.bRaceEnd)
    {
        if (s_pMission != nullptr)
            s_pMission->DrawDebugInfo();
        else if (s_pLevelScript != nullptr)
            s_pLevelScript->DrawDebugInfo();
    }
    // Unlike the overlay above, where the mission takes precedence, the level script and the
    // mission both tint their objects here.
    if (s_bSpecialVolumeView)
    {
        if (s_pEnvironmentVolumes != nullptr)
            s_pEnvironmentVolumes->DrawDebug(render, ENVIRONMENT_VOLUME_COLOUR);
        if (s_pCheckpointVolumes != nullptr)
            s_pCheckpointVolumes->DrawDebug(render, CHECKPOINT_VOLUME_COLOUR);
        if (s_pLevelScript != nullptr)
            s_pLevelScript->TintScriptObjects();
        if (s_pMission != nullptr)
            s_pMission->TintScriptObjects();
    }
    if (s_pPowerups != nullptr)
    {
        s_pPowerups->Draw();
        if (s_bPowerupEditor)
            s_pPowerups->DrawPlacementEditor();
    }
    if (g_pLensFlare != nullptr)
    {
        // From the camera towards the sun, the negated light direction; the sun stands that far off.
        const Vec3 light = *render.GetLightDirection();
        // With light falling straight down, (0, -1, 0), the negation gives (0, 1, 0) and the flare
        // is placed overhead.
        g_pLensFlare->Draw(camera.m_position, -light, SUN_DISTANCE);
    }
    if (s_pSpawnSparkles != nullptr)
        s_pSpawnSparkles->Draw();
    // Has to follow the last world draw: polygons held back for sorting must be out before the
    // score sheet and the full-screen effects go over them.
    render.FlushSortedPolygons();

    if (s_iGameState == GAMESTATE_INGAME_SCORESHEET && s_pNetGame != nullptr)
        s_pNetGame->DrawScoreSheet();
    DrawWarp();
    if (s_Enables.bUnderwaterTint)
        DrawUnderwater();
    else if (s_bUnderwater)
    {
        // No cover, but the wobble must not reach the overlays and the next frames.
        Mat44 identity;
        mat44_Identity(&identity);
        render.SetPostProjectionMatrix(identity);
    }
}

// Picks what lies over the 3D view from the game state. States not listed draw nothing here; the
// score sheet is handled in DrawScene.
void DrawStateOverlays()
{
    switch (s_iGameState)
    {
    case GAMESTATE_INGAME:
    {
        // All three conditions are needed to hide the overlays: a mission object, a result other
        // than 0, and a mission race at the current index. A mission still at result 0 keeps its
        // display.
        const bool missionOver = s_pMission != nullptr && s_pMission->GetResult() != 0 && IndexedRaceIsMission();
        if (!missionOver)
            DrawOverlays();
        break;
    }
    case GAMESTATE_INGAME_CUTSCENE:
        if (g_pHud != nullptr && g_pHudMessages != nullptr)
            g_pHudMessages->DrawCutsceneText(s_fFrameTime);
        break;
    case GAMESTATE_INGAME_PAUSED:
        if (g_pHud != nullptr && g_pHudMessages != nullptr)
            g_pHudMessages->DrawMessages(HUD_LAYER_PAUSE);
        break;
    case GAMESTATE_REPLAY:
        if (s_pReplayViewer != nullptr)
            s_pReplayViewer->DrawHud(s_UiViewport);
        break;
    case GAMESTATE_MISSION_BONUS_SCREEN:
    case GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT:
        if (g_pHud != nullptr && g_pHudMessages != nullptr)
            g_pHudMessages->DrawMessages(HUD_LAYER_TALLIES);
        break;
    default:
        break;
    }
}
}  // namespace

void DrawLocalCar()
{
    if (s_pLocalCar != nullptr)
        static_cast<TCarInterface*>(s_pLocalCar)->Draw();
}

// Draws the small radar, then the head-up display inside a saved render state. The display is
// skipped if that state cannot be saved.
void DrawOverlays()
{
    TRender* render = g_pRender;
    if (render == nullptr)
        return;
    const bool radarOn = s_Enables.bRadar && s_pRadar != nullptr;
    if (radarOn && !s_bRadar3D)
        DrawRadar(0);
    // The full map view covers the screen: no head-up display over it.
    if (g_pHud == nullptr || (s_bRadar3D && s_Enables.bRadar) || !render->PushState())
        return;
    // Reached only after PushState succeeded, so PopState below must run on every path, even when
    // the matrices cannot be saved and nothing is drawn.
    if (render->PushMatrices())
    {
        // Without the depth test the display cannot be hidden by nearer world geometry drawn
        // earlier in the frame.
        render->RemoveStateBits(RSTATE_DEPTHTEST);
        render->AddStateBits(RSTATE_DEPTHWRITE);
        render->RemoveRenderFlags(RFLAG_CAMERAFACING | RFLAG_AXISFACING | RFLAG_COLOUREDLIGHT | RFLAG_GREYLIGHT);
        // The car may be null, in which case the display is still drawn, without one.
        if (s_bHudVisible)
            g_pHud->Draw(s_pLocalCar != nullptr ? &s_pLocalCar->m_Car : nullptr, s_fFrameTime);
        render->PopMatrices();
    }
    render->PopState();
}

// Builds the frame from back to front: the 3D scene, then network and chat text, the overlays of
// the current state, the editor's paths and finally the diagnostics and console. Moving a step
// changes what covers what.
void RenderInGame()
{
    TRender* render = g_pRender;
    if (render == nullptr)
        return;
    if (s_Enables.bRadar && s_bRadar3D && s_pRadar != nullptr)
        DrawRadar(1);

    TFrame* camera = s_pCurrentCamera;
    if (camera == nullptr)
    {
        // Nothing to look through: this frame has no 3D view, only what lies over it.
        dbg_Printf("s_pCurrentCam is zero before SetViewFrame(), GameState: %d\n", s_iGameState);
        // DrawScene is what refreshes these flags. As it does not run here, the previous frame's
        // values would otherwise linger.
        s_bUnderwater = 0;
        s_bWarp = 0;
    }
    else
        DrawScene(*render, *camera);

    if (s_bNetworkGame && s_pNetGame != nullptr)
        s_pNetGame->Draw();
    // A single-player level has a chat display only with -localChat.
    if (s_pChatDisplay != nullptr)
    {
        if (s_bChatTyping)
            s_pChatDisplay->DrawInput(s_UiViewport);
        s_pChatDisplay->DrawLines(s_UiViewport);
    }
    // Cut-scene text appears even with the switch off. For other states the switch covers
    // everything in DrawStateOverlays, so spectating an opponent, which clears it, also hides the
    // small radar drawn there.
    if (s_Enables.bHud || s_iGameState == GAMESTATE_INGAME_CUTSCENE)
        DrawStateOverlays();
    // The editor draws its paths in the 3D view.
    if (s_pSplineEditor != nullptr && camera != nullptr)
        s_pSplineEditor->Draw();
    // The network log page: its own two switches say what it shows, the console's net render
    // whether it shows at all.
    if (s_bNetworkGame && g_pNetDiag != nullptr && s_bNetDiagDisplay)
        g_pNetDiag->Draw();
    // The debug text and the console come last, so that no other layer covers them.
    DrawConsoleDebug();
    if (g_pConsole != nullptr)
        g_pConsole->Draw();
}
}  // namespace kzGame
