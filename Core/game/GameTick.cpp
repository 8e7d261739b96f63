// The per-frame tick and the fixed-step world.
#include "Core/game/GameInternal.h"
#include "Core/game/GameKeys.h"
#include "Core/game/GameLevel.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/THud.h"
#include "Core/hud/TRadar.h"
#include "Core/hud/ChatDisplay.h"
#include "Core/game/GameLevelInternal.h"
#include "Core/game/GameRaceEnd.h"
#include "Core/app/CommandLine.h"
#include "Core/game/GameReplayCheck.h"
#include "Core/game/kzGame.h"
#include "Core/game/ReplayViewer.h"

#include "Core/tasks/TaskList.h"
#include "ai/Pathfollower.h"
#include "ai/TAIDrone.h"
#include "ai/TAIPath.h"
#include "Core/tasks/TimerList.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "Network/NetGame.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "gamedata/RaceInfo.h"
#include "library/console/TConsole.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "effects/BloodSplatterManager.h"
#include "effects/ExplodeAnimManager.h"
#include "effects/SpawnSparkles.h"
#include "effects/LevelEmitters.h"
#include "effects/SteamEmitterSet.h"
#include "effects/TBubbleEmitter.h"
#include "effects/BlastManager.h"
#include "effects/TChunkEmitter.h"
#include "effects/TDebrisEmitter.h"
#include "effects/TEffectManager.h"
#include "effects/TFlameEmitter.h"
#include "effects/TOilSpillEmitter.h"
#include "effects/TPickupSparkleEmitter.h"
#include "effects/TQuadEmitter.h"
#include "effects/TShardEmitter.h"
#include "effects/TSmokeEmitter.h"
#include "effects/TSparkEmitter.h"
#include "effects/TSplashEmitter.h"
#include "effects/Weather.h"
#include "gamedata/RaceRoster.h"
#include "library/dynamics/TRigidBody.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"
#include "library/scene/TSplineEditor.h"
#include "library/sound/SoundEnvironment.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundStartup.h"
#include "vehicles/HumanDriver.h"
#include "Core/controls/GameControls.h"
#include "library/input/TInputManager.h"
#include "rules/Mission.h"
#include "rules/PowerupManager.h"
#include "Core/game/GameFrame.h"
#include "vehicles/TCamera.h"
#include "platform/sys/SysClock.h"
#include "frontend/menu/MenuManager.h"

#include <cmath>

namespace kzGame
{
namespace
{
// The playback time the effect manager was last given while a replay played; it is aged by the
// difference. Unset outside a replay, so that a replay's first frame ages nothing.
float s_fEffectsReplayTime = 0.0f;
bool s_bEffectsReplaying = false;

// The camera of a replay's frame is the renderer's view: its rotation rows are the camera's axes.
TFrame RenderedCamera()
{
    TFrame frame;
    if (g_pRender == nullptr)
        return frame;
    Mat44 view;
    g_pRender->GetViewMatrix()->GetMat44(&view);
    frame.SetFromViewMatrix(view);
    return frame;
}

// A power-up button's changed and down states, both false without the control.
void ReadPowerupButton(GameAction action, bool& changed, bool& down)
{
    TInputControl* control = g_pGameControls != nullptr ? g_pGameControls->GetAction(action) : nullptr;
    changed = control != nullptr && control->HasChanged();
    down = control != nullptr && control->IsDown();
}

// The power-ups' frame: the held items fired with the two buttons (never while the local car takes
// no input), the pickup test, and the placement editor under its switch.
void TickPowerups(float dt)
{
    bool changed1 = false;
    bool down1 = false;
    bool changed2 = false;
    bool down2 = false;
    if (s_pLocalCar != nullptr && s_pLocalCar->m_bControlsEnabled)
    {
        ReadPowerupButton(GAME_ACTION_USE_POWERUP, changed1, down1);
        ReadPowerupButton(GAME_ACTION_USE_MISSION_POWERUP, changed2, down2);
    }
    s_pPowerups->Update(dt, changed1, down1, changed2, down2, s_pLocalPlayer);
    s_pPowerups->Test(s_pLocalPlayer);
    if (s_bPowerupEditor)
    {
        TFrame* camera = s_pCurrentCamera;
        const bool editorCamera = camera != nullptr && (camera == s_pPlayerCamera || camera == s_pFreeCamera);
        s_pPowerups->RunPlacementEditor(editorCamera ? camera : nullptr);
    }
}
}  // namespace

bool IsBonusScreenState(int32_t state)
{
    return state == GAMESTATE_MISSION_BONUS_SCREEN || state == GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT;
}

// The level's race is the database's current race from the load to the close.
bool IsMissionRace() { return s_pRace != nullptr && s_pRace->m_bMission; }

float NextFrameRate(float rate, float frameTime, float fixedStep)
{
    if (fixedStep > 0.0f)
        return 1.0f / fixedStep;
    if (!(frameTime > 0.0f) || !std::isfinite(frameTime) || !(rate > 0.0f))
        return rate;
    // About the last ten frames: one long frame (a load, a stall) does not make a slow machine.
    float average = 1.0f / rate;
    average += (frameTime - average) * 0.1f;
    return 1.0f / average;
}

bool DedicatedPlayersReady()
{
    const PlayerInfo* own = NetNode::GetLocalPlayer();
    int32_t counted = 0;
    bool allReady = true;
    const auto count = [&](const TPtrList& list) {
        for (void* item : list)
        {
            const auto* player = static_cast<const PlayerInfo*>(item);
            if (player == nullptr)
                continue;
            ++counted;
            if (player->m_pNetPlayer == nullptr || (!NetGame::IsReady(player) && player != own))
                allReady = false;
        }
    };
    if (g_pBleakDB != nullptr)
        count(g_pBleakDB->m_Players);
    if (s_pNetManager != nullptr && s_pNetManager->GetNode() != nullptr)
        count(s_pNetManager->GetNode()->m_ConnectedList);
    return counted > 1 && allReady;
}

void Tick()
{
    // Set by the network manager's sends that the throttle held back during this tick.
    net_bDroppedByThrottle = 0;
    dbg_LogTime();
    AdvanceFixedClock();
    tmr_UpdateFrame();
    s_fFrameTime = g_fFrameDelta;
    s_fFrameRate =
        NextFrameRate(s_fFrameRate, s_fFrameTime, g_AppSwitches.bFixedStepGiven ? g_AppSwitches.fFixedStep : 0.0f);
    float dt = s_fFrameTime;

    // A console server is held to one frame per 10 ms in every state, so that an idle one does not
    // spin a core.
    if (s_bConsoleMode)
    {
        const float ms = 10.0f - s_fFrameTime * 1000.0f;
        if (ms > 0.0f)
            sys_Sleep(static_cast<uint32_t>(ms));
    }
    s_fStateTime += s_fFrameTime;

    if (s_bClampFrameTime && dt > MAX_FRAME_STEP)
        dt = MAX_FRAME_STEP;
    if (s_bClampOnce)
    {
        if (dt > MAX_FRAME_STEP)
            dt = MAX_FRAME_STEP;
        s_bClampOnce = 0;
    }

    ProcessGameKeys(dt);
    if (g_pConsole != nullptr && g_pConsole->IsOpen())
        g_pConsole->Update();
    // While typing, the keyboard goes to the typed line instead of the game keys.
    if (s_pChatDisplay != nullptr)
    {
        s_pChatDisplay->Update(dt);
        if (s_bChatTyping)
            s_pChatDisplay->ProcessInput();
    }

    if (s_Enables.bTasks && s_pTaskList != nullptr)
        s_pTaskList->Update(dt);
    // Otherwise the world step updated the network once a sub-step.
    if (s_bNetworkGame && s_pNetManager != nullptr && (!s_bWorldStepped || s_bDedicated))
        s_pNetManager->Update();

    const bool bonus = IsBonusScreenState(s_iGameState);
    if (bonus)
    {
        if (IsMissionRace())
        {
            s_fTimeScale *= 0.95f;
            if (s_fTimeScale < 0.01f)
                s_fTimeScale = 0.01f;
            dt *= s_fTimeScale;
        }
        else
            s_fTimeScale = 1.0f;
    }
    s_bWorldStepped = 0;

    DoStateWork(dt, s_fFrameTime);

    if (s_Enables.bSound)
    {
        const float soundDt = bonus ? dt / s_fTimeScale : dt;
        Sound_Process2D(soundDt);
        Sound_Process3D(soundDt);
    }

    if (s_bConsoleMode || s_bDedicated)
        RenderNoDisplay();
    else
        Render();
    NoteFrameDrawn();

    CountFrame();
    CountHeadlessFrame();
    LevelRunFrame();
}

void DoStateWork(float dt, float frameTime)
{
    switch (s_iGameState)
    {
    case GAMESTATE_UI:
    case GAMESTATE_INGAME_UI:
    case GAMESTATE_AUTOLAUNCH:
        if (pMenuSystem != nullptr)
            pMenuSystem->Update(dt);
        if (s_bNetworkGame && s_iGameState == GAMESTATE_INGAME_UI && s_iRacePhase == RACEPHASE_RACING)
            DoInGameWork(dt, false);
        break;
    case GAMESTATE_INGAME_HOLD:
        s_fHoldTime += frameTime;
        if (s_fHoldTime > s_fHoldLength)
        {
            // Back to the held state without its open actions.
            s_iGameState = s_iHoldReturnState;
            s_iRequestedState = s_iHoldReturnState;
        }
        break;
    case GAMESTATE_INGAME_PAUSED:
    case GAMESTATE_REPLAY:
        if (s_pReplayViewer != nullptr)
            s_pReplayViewer->Update(dt);
        StepEffects(0.0f);
        UpdateListener(dt);
        if (s_pCurrentCamera != nullptr)
            s_pCurrentCamera->Update(dt);
        break;
    case GAMESTATE_MISSION_BONUS_SCREEN:
        if (BonusTalliesDrained())
        {
            AutosaveIfDue();
            RequestGameState(GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT);
        }
        DoInGameWork(dt, false);
        break;
    case GAMESTATE_INGAME_SCORESHEET:
        if (s_bDedicated && DedicatedPlayersReady() && s_pNetGame != nullptr && !s_pNetGame->m_bGoingToNextLevel)
            s_pNetGame->ExitScoreSheet();
        DoInGameWork(dt, false);
        break;
    case GAMESTATE_INGAME:
    case GAMESTATE_INGAME_CUTSCENE:
    case GAMESTATE_INGAME_CUTSCENE_CLOSE:
        DoInGameWork(dt, false);
        break;
    case GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT:
        DoInGameWork(dt, true);
        break;
    case GAMESTATE_FMV:
        UpdateMovie();
        break;
    default:
        break;
    }
}

void DoInGameWork(float dt, bool /*fromLevelTime*/)
{
    const bool bonus = IsBonusScreenState(s_iGameState);
    const float unscaled = bonus ? dt / s_fTimeScale : dt;
    LevelFrameStart(dt);
    s_fLevelTime += dt;
    if (s_Enables.bReplayRecording && g_pReplayStream != nullptr)
    {
        g_pReplayStream->EndFrame();
        g_pReplayStream->BeginFrame(s_fLevelTime);
    }
    if (IsRaceRunning())
    {
        if (s_pSplineEditor != nullptr)
            s_pSplineEditor->Update(dt);
        if (!s_bNetworkGame)
        {
            if (IsMissionRace())
                CheckMissionEnd(dt);
            else
                CheckRaceEnd(dt);
        }
    }
    if (s_Enables.bWorld)
        StepWorld(dt);
    if (s_Enables.bEffects)
        StepEffects(dt);
    // Blasts played back come from the replay, not from a step of their own.
    if (s_Enables.bExplosions && (g_pReplayStream == nullptr || g_pReplayStream->GetMode() != REPLAY_MODE_PLAYBACK))
        StepExplosions(dt);
    if (s_Enables.bMissions && s_pLevelScript != nullptr)
        s_pLevelScript->Update(dt);
    if (s_Enables.bPathFollowers && s_pPathFollowers != nullptr)
        s_pPathFollowers->Update(dt);
    // The lights of the road network's intersections change with time, whether or not anyone drives.
    if (s_Enables.bAIPaths && s_pAIPath != nullptr)
        s_pAIPath->UpdateIntersections(dt);
    if (s_pPowerups != nullptr)
        TickPowerups(dt);
    // A network game's mode keeps the checkpoints of every player itself.
    if (s_Enables.bCheckpoints && s_pCheckpointVolumes != nullptr && s_bNetworkGame)
    {
        if (s_pNetGame != nullptr)
            s_pNetGame->UpdateCheckpoints(s_pCheckpointVolumes);
    }
    else if (s_Enables.bCheckpoints && s_pCheckpointVolumes != nullptr && g_pBleakDB != nullptr)
        g_pBleakDB->UpdateCheckpoints(s_pLocalPlayer != nullptr ? s_pLocalPlayer : g_pBleakDB->FindLocalPlayer(),
                                      s_pCheckpointVolumes);
    if (s_Enables.bRaceEnd && !s_bNetworkGame && IsMissionRace() && s_pMission != nullptr)
        s_pMission->Update(dt);
    if (s_Enables.bHud)
        hud_Update(unscaled);
    if (s_Enables.bRadar && s_pRadar != nullptr)
        s_pRadar->Update(dt, LocalCarPose(), s_bRadar3D);
    if (s_Enables.bSound)
        UpdateListener(unscaled);
    if (s_bNetworkGame && s_pSpawnSparkles != nullptr)
        s_pSpawnSparkles->Update(dt);
    LevelFrameEnd(dt);
    if (g_AppSwitches.bReplayCheck)
        ReplayCheckNoteFrame(s_fLevelTime);
}

void StepWorld(float dt)
{
    s_fWorldRemainder += dt;
    s_bWorldStepped = 1;
    while (s_fWorldRemainder > WORLD_STEP)
    {
        s_fWorldRemainder -= WORLD_STEP;
        if (s_bClampFrameTime && s_fWorldRemainder > MAX_WORLD_BACKLOG)
            s_fWorldRemainder = 0.0f;
        StepLevel(WORLD_STEP);
    }
    InterpolateLevel(dt, s_fWorldRemainder * 25.0f);
}

// Every emitter of the level that exists gets its time: the replay's playback time while a replay
// plays, else the level time, in the two orders below. The families still to come are absent. The
// weather moves with the current camera, and not while a replay plays back.
void StepEffects(float dt)
{
    if (s_iGameState == GAMESTATE_REPLAY)
    {
        float time = 0.0f;
        if (g_pReplayStream == nullptr || !g_pReplayStream->GetTime(time))
            return;
        // Smoke, slow smoke, misc particles, shards, blood splatter, projectiles, the two chunk
        // emitters, flames, fire, sparks, splash, bubbles, spills, explosion animations, debris,
        // pickup sparkles.
        if (TSmokeEmitter::s_pInstance != nullptr)
            TSmokeEmitter::s_pInstance->Update(time);
        if (TSmokeEmitter2::s_pInstance != nullptr)
            TSmokeEmitter2::s_pInstance->Update(time);
        if (TMiscParticles::s_pInstance != nullptr)
            TMiscParticles::s_pInstance->Update(time);
        if (TShardEmitter::s_pInstance != nullptr)
            TShardEmitter::s_pInstance->Update(time);
        if (g_pBloodSplatterManager != nullptr)
            g_pBloodSplatterManager->Update(time);
        if (TQuadEmitter::s_pInstance != nullptr)
            TQuadEmitter::s_pInstance->Update(time);
        if (g_pSplatterChunks != nullptr)
            g_pSplatterChunks->Update(time);
        if (g_pBloodyChunks != nullptr)
            g_pBloodyChunks->Update(time);
        if (TFlameEmitter::s_pInstance != nullptr)
            TFlameEmitter::s_pInstance->Update(time);
        if (TFireEmitter::s_pInstance != nullptr)
            TFireEmitter::s_pInstance->Update(time);
        if (TSparkEmitter::s_pInstance != nullptr)
            TSparkEmitter::s_pInstance->Update(time);
        if (TSplashEmitter::s_pInstance != nullptr)
            TSplashEmitter::s_pInstance->Update(time);
        if (TBubbleEmitter::s_pInstance != nullptr)
            TBubbleEmitter::s_pInstance->Update(time);
        if (TOilSpillEmitter::s_pInstance != nullptr)
            TOilSpillEmitter::s_pInstance->Update(time);
        if (ExplodeAnimManager::s_pInstance != nullptr)
            ExplodeAnimManager::s_pInstance->Update(time);
        if (TDebrisEmitter::s_pInstance != nullptr)
            TDebrisEmitter::s_pInstance->Update(time);
        if (g_pLevelPickupSparkles != nullptr)
            g_pLevelPickupSparkles->Update(time);
        if (TEffectManager::s_pInstance != nullptr)
        {
            const float step = s_bEffectsReplaying ? time - s_fEffectsReplayTime : 0.0f;
            TEffectManager::s_pInstance->Update(step, RenderedCamera());
        }
        s_fEffectsReplayTime = time;
        s_bEffectsReplaying = true;
        return;
    }
    s_bEffectsReplaying = false;
    const float time = s_fLevelTime;
    // Splash, bubbles, flames, fire, shards, projectiles, pickup sparkles, blood splatter, the two
    // chunk emitters, sparks, smoke, slow smoke, misc particles, spills, explosion animations, debris.
    if (TSplashEmitter::s_pInstance != nullptr)
        TSplashEmitter::s_pInstance->Update(time);
    if (TBubbleEmitter::s_pInstance != nullptr)
        TBubbleEmitter::s_pInstance->Update(time);
    if (TFlameEmitter::s_pInstance != nullptr)
        TFlameEmitter::s_pInstance->Update(time);
    if (TFireEmitter::s_pInstance != nullptr)
        TFireEmitter::s_pInstance->Update(time);
    if (TShardEmitter::s_pInstance != nullptr)
        TShardEmitter::s_pInstance->Update(time);
    if (TQuadEmitter::s_pInstance != nullptr)
        TQuadEmitter::s_pInstance->Update(time);
    if (g_pLevelPickupSparkles != nullptr)
        g_pLevelPickupSparkles->Update(time);
    if (g_pBloodSplatterManager != nullptr)
        g_pBloodSplatterManager->Update(time);
    if (g_pSplatterChunks != nullptr)
        g_pSplatterChunks->Update(time);
    if (g_pBloodyChunks != nullptr)
        g_pBloodyChunks->Update(time);
    if (TSparkEmitter::s_pInstance != nullptr)
        TSparkEmitter::s_pInstance->Update(time);
    if (TSmokeEmitter::s_pInstance != nullptr)
        TSmokeEmitter::s_pInstance->Update(time);
    if (TSmokeEmitter2::s_pInstance != nullptr)
        TSmokeEmitter2::s_pInstance->Update(time);
    if (TMiscParticles::s_pInstance != nullptr)
        TMiscParticles::s_pInstance->Update(time);
    if (TOilSpillEmitter::s_pInstance != nullptr)
        TOilSpillEmitter::s_pInstance->Update(time);
    if (ExplodeAnimManager::s_pInstance != nullptr)
        ExplodeAnimManager::s_pInstance->Update(time);
    if (TDebrisEmitter::s_pInstance != nullptr)
        TDebrisEmitter::s_pInstance->Update(time);
    // The steam is a loop of its own, stepped by the frame's time (and not while a replay plays).
    if (SteamEmitterSet::s_pInstance != nullptr)
        SteamEmitterSet::s_pInstance->Update(dt);
    if (TEffectManager::s_pInstance != nullptr)
        TEffectManager::s_pInstance->Update(dt, s_pCurrentCamera != nullptr ? *s_pCurrentCamera : TFrame());
    if (g_pWeather != nullptr && s_pCurrentCamera != nullptr)
        g_pWeather->Update(s_pCurrentCamera, dt, s_pEnvironmentVolumes);
}

// The fronts grow as the current camera sees them and reach the cars, the pedestrians and the traffic
// drones.
void StepExplosions(float dt)
{
    if (s_pBlastManager == nullptr)
        return;
    const Vec3 eye = s_pCurrentCamera != nullptr ? s_pCurrentCamera->m_position : Vec3{0.0f, 0.0f, 0.0f};
    s_pBlastManager->Update(eye, dt, g_pWeather);
    s_pBlastManager->ApplyToCar(s_pLocalCar);
    if (s_pRaceRoster != nullptr)
        s_pRaceRoster->ApplyBlasts(s_pBlastManager);
    if (s_pPedManager != nullptr)
        s_pBlastManager->ApplyToPeds(s_pPedManager);
    if (s_pDroneManager != nullptr)
        for (int32_t i = 0; i < s_pDroneManager->NumDrones(); ++i)
            s_pBlastManager->ApplyToDrone(s_pDroneManager->DroneList()[i]);
}

// The listener sits on the current camera, looking down its -z, moving with the local car's body;
// the ambient sounds and the acoustic environment follow it.
void UpdateListener(float /*dt*/)
{
    if (s_pCurrentCamera == nullptr)
        return;
    Mat33 axes;
    s_pCurrentCamera->GetRotationMatrix(&axes);
    const Vec3& eye = s_pCurrentCamera->m_position;
    const float position[3] = {eye.x, eye.y, eye.z};
    const float front[3] = {-axes.m[2][0], -axes.m[2][1], -axes.m[2][2]};
    const float up[3] = {axes.m[1][0], axes.m[1][1], axes.m[1][2]};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    if (s_pLocalCar != nullptr && s_pLocalCar->m_Car.m_pBody != nullptr)
    {
        const Vec3& v = s_pLocalCar->m_Car.m_pBody->m_velocity;
        velocity[0] = v.x;
        velocity[1] = v.y;
        velocity[2] = v.z;
    }
    Sound_UpdateListener(position, front, up, velocity);
    Sound_UpdateAmbient(position);
    Sound_UpdateEnvironment(position, s_pEnvironmentVolumes, false);
}

void CountFrame() { s_fFrameCounter += 1.0f; }
}  // namespace kzGame
