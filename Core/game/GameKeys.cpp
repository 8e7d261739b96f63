// The game keys of a frame: Escape, screenshots, the keys of the current state, the camera modes and
// the keys every state but the pause shares.
#include "Core/game/GameKeys.h"

#include "Core/app/CommandLine.h"
#include "Core/controls/GameControls.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/game/ReplayViewer.h"
#include "Core/hud/ChatDisplay.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/THud.h"
#include "Core/tasks/TaskList.h"
#include "Network/NetGame.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Network/NetServer.h"
#include "Scripts/GameScripts.h"
#include "ai/TAIOpponent.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceRoster.h"
#include "library/console/TConsole.h"
#include "library/input/TInputManager.h"
#include "library/math/TFrame.h"
#include "library/sound/CDAudio.h"
#include "vehicles/HumanDriver.h"
#include "library/foundation/dbg.h"
#include "rules/Mission.h"
#include "rules/PowerupManager.h"
#include "vehicles/TCamera.h"

namespace kzGame
{
namespace
{
TInputControl* Action(GameAction action)
{
    return g_pGameControls != nullptr ? g_pGameControls->GetAction(action) : nullptr;
}

// Changed this frame and down. The change is taken whatever the caller's other conditions, so that
// a key pressed while it did nothing does not act later.
bool Pressed(GameAction action)
{
    TInputControl* control = Action(action);
    if (control == nullptr)
        return false;
    const bool changed = control->HasChanged();
    return changed && control->IsDown();
}

bool Held(GameAction action)
{
    const TInputControl* control = Action(action);
    return control != nullptr && control->IsDown();
}

// A network game's chat display, or a single-player level's with -localChat.
bool ChatAvailable()
{
    return s_pChatDisplay != nullptr && (s_bNetworkGame || g_AppSwitches.bLocalChat);
}

TInputManager* Input() { return g_pGameControls != nullptr ? g_pGameControls->GetInputManager() : nullptr; }

bool AnyDebugSwitch()
{
    for (int i = 0; i < DEBUG_SWITCH_COUNT; ++i)
        if (s_DebugSwitches[i] != 0)
            return true;
    return false;
}

GameOptions* Options() { return g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr; }

// The camera the free-camera cheat left, to go back to.
TFrame* s_pCameraBeforeFree = nullptr;

void TakeFreeCameraFrom(const TFrame& from)
{
    s_pFreeCamera->m_orientation = from.m_orientation;
    s_pFreeCamera->m_position = from.m_position;
    s_FreeCameraPrevious = from.m_position;
}

void ToggleCheatFreeCamera()
{
    if (s_pFreeCamera == nullptr)
        return;
    if (s_pCurrentCamera == s_pFreeCamera)
    {
        s_pCurrentCamera = s_pCameraBeforeFree != nullptr ? s_pCameraBeforeFree : s_pPlayerCamera;
        s_pCameraBeforeFree = nullptr;
        return;
    }
    TFrame* old = s_pCurrentCamera != nullptr ? s_pCurrentCamera : s_pPlayerCamera;
    if (old != nullptr)
        TakeFreeCameraFrom(*old);
    if (s_pPlayerCamera != nullptr)
        s_pFreeCamera->m_fFarClip = s_pPlayerCamera->m_fFarClip;
    s_pCameraBeforeFree = old;
    s_pCurrentCamera = s_pFreeCamera;
}

// The next opponent in the race and not wasted after the spectated one; back to the local car after
// the last.
void SpectateNext()
{
    TAIOpponent* found = nullptr;
    for (;;)
    {
        ++s_iSpectatedOpponent;
        TAIOpponent* opponent = RaceRoster::GetOpponent(s_iSpectatedOpponent);
        if (opponent == nullptr)
            break;
        if (opponent->IsInPlay() && !opponent->IsWasted() && opponent->GetDriver() != nullptr)
        {
            found = opponent;
            break;
        }
    }
    if (found != nullptr)
    {
        if (s_pPlayerCamera != nullptr)
            s_pPlayerCamera->SetTarget(found->GetDriver(), 0);
        s_Enables.bHud = 0;
        return;
    }
    // From -1 with an empty list the camera never left the car.
    if (s_iSpectatedOpponent != 0 && s_pPlayerCamera != nullptr)
        s_pPlayerCamera->SetTarget(s_pLocalCar, 0);
    s_iSpectatedOpponent = -1;
    s_Enables.bHud = 1;
}

void StepFarClip()
{
    GameOptions* options = Options();
    const bool down = Pressed(GAME_ACTION_REDUCE_CLIPPING);
    const bool up = Pressed(GAME_ACTION_INCREASE_CLIPPING);
    if (options == nullptr)
        return;
    if (down && options->m_fFarClipDistance > FAR_CLIP_STEP)
        options->m_fFarClipDistance -= FAR_CLIP_STEP;
    if (up && options->m_fFarClipDistance < FAR_CLIP_LIMIT)
        options->m_fFarClipDistance += FAR_CLIP_STEP;
}

void InGameKeys(float dt)
{
    if (Pressed(GAME_ACTION_PAUSE) && !s_bNetworkGame && !s_bRaceStartCountdown)
        RequestGameState(GAMESTATE_INGAME_PAUSED);

    if (Pressed(GAME_ACTION_MAP_TOGGLE) && s_pRadar != nullptr && s_Enables.bRadar)
        s_bRadar3D = s_bRadar3D ? 0 : 1;

    if (Pressed(GAME_ACTION_SIREN) && s_pLocalCar != nullptr)
        s_pLocalCar->m_bSiren = s_pLocalCar->m_bSiren ? 0 : 1;

    const bool changeTarget = Pressed(GAME_ACTION_CHANGE_TARGET);
    const bool autoTarget = Pressed(GAME_ACTION_AUTO_TARGET);
    if (s_pLocalPlayer != nullptr)
    {
        if (changeTarget)
        {
            if (!s_pLocalPlayer->m_bAutoTarget)
                s_pLocalPlayer->SelectNextTarget();
            else
                s_pLocalPlayer->m_bAutoTarget = 0;
        }
        if (autoTarget)
            s_pLocalPlayer->m_bAutoTarget = 1;
    }

    // The level's display: each key is taken whether or not there is one.
    if (Pressed(GAME_ACTION_SHOW_DRIVER_NAMES) && g_pHud != nullptr)
        g_pHud->m_bDriverNames = g_pHud->m_bDriverNames ? 0 : 1;
    if (Pressed(GAME_ACTION_MISSION_STATUS) && g_pHud != nullptr)
        g_pHud->m_bTypewriter = g_pHud->m_bTypewriter ? 0 : 1;
    if (Pressed(GAME_ACTION_TOGGLE_HUD) && g_pHud != nullptr)
        g_pHud->CycleMode();
    if (s_bNetworkGame && Pressed(GAME_ACTION_TOGGLE_FRAME_RATE) && g_pHud != nullptr)
        g_pHud->ToggleNetworkPanel();

    // The placement keys belong to the editors while a debug switch is on.
    if (!AnyDebugSwitch())
    {
        if (Pressed(GAME_ACTION_PLACE) && s_pPlayerCamera != nullptr)
        {
            s_pPlayerCamera->m_BaseDistance = CAMERA_RESET_DISTANCE;
            s_pPlayerCamera->m_FollowDistance = CAMERA_RESET_DISTANCE;
            s_pPlayerCamera->m_ExtraHeight = 0.0f;
        }
        if (s_pPlayerCamera != nullptr)
        {
            if (Held(GAME_ACTION_PLACEMENT_UP))
                s_pPlayerCamera->ZoomOut(dt);
            if (Held(GAME_ACTION_PLACEMENT_DOWN))
                s_pPlayerCamera->ZoomIn(dt);
        }
    }

    StepFarClip();
    ProcessCameraKeys();

    const bool previousPowerup = Pressed(GAME_ACTION_PREVIOUS_POWERUP);
    const bool nextPowerup = Pressed(GAME_ACTION_NEXT_POWERUP);
    if (previousPowerup && s_pPowerups != nullptr)
        s_pPowerups->SelectPrevItem();
    if (nextPowerup && s_pPowerups != nullptr)
        s_pPowerups->SelectNextItem();

    if (Pressed(GAME_ACTION_REPLAY_REWIND) && s_bFreeCameraCheat)
        ToggleCheatFreeCamera();

    if (Pressed(GAME_ACTION_CAR_CHANGE))
        SpectateNext();

    if (Pressed(GAME_ACTION_CHAT) && ChatAvailable() && !s_bChatTyping)
    {
        s_bChatTyping = 1;
        s_pChatDisplay->BeginInput();
    }
}

void ScoreSheetKeys()
{
    if (Pressed(GAME_ACTION_CHAT) && ChatAvailable() && !s_bChatTyping)
    {
        s_bChatTyping = 1;
        s_pChatDisplay->BeginInput();
    }
    bool used = false;
    if (Pressed(GAME_ACTION_REPLAY_PLAY) && !s_bChatTyping && s_fStateTime > SCORESHEET_SPACE_DELAY)
    {
        if (s_pNetGame != nullptr && s_pNetGame->CanExitScoreSheet())
            s_pNetGame->ExitScoreSheet();
        used = true;
    }
    // With a dedicated server each client says it is ready: by the key, or by itself after a while.
    if ((s_fStateTime > SCORESHEET_READY_DELAY || used) && !s_bDedicated && s_pNetGame != nullptr &&
        s_pNetGame->IsLocalPlayerUnready())
    {
        PlayerInfo* local = NetNode::GetLocalPlayer();
        if (local == nullptr)
            local = s_pLocalPlayer;
        if (local != nullptr && local->m_pNetPlayer != nullptr)
            local->m_pNetPlayer->SetState(1);
    }
}

void ReplayCommand(int32_t command)
{
    if (s_pReplayViewer != nullptr)
        s_pReplayViewer->SetState(command, true);
}

void ReplayFreeCameraSwitch()
{
    TInputManager* input = Input();
    if (s_pCurrentCamera == s_pPlayerCamera && s_pFreeCamera != nullptr)
    {
        s_bReplayFreeCamera = 1;
        if (s_pPlayerCamera != nullptr)
            TakeFreeCameraFrom(*s_pPlayerCamera);
        s_pCurrentCamera = s_pFreeCamera;
        if (input != nullptr)
            input->EnableMouseAxes(false);
    }
    else
    {
        s_bReplayFreeCamera = 0;
        s_pCurrentCamera = s_pPlayerCamera;
        if (input != nullptr)
            input->EnableMouseAxes(true);
    }
    // The pointer belongs to the game camera's view; the free camera takes the mouse.
    if (s_pReplayViewer != nullptr)
        s_pReplayViewer->ShowPointer(s_bReplayFreeCamera == 0);
}

void ReplayKeys()
{
    ProcessCameraKeys();

    const GameAction viewKeys[3] = {GameAction(GAME_ACTION_F1 + 9), GameAction(GAME_ACTION_F1 + 10), GAME_ACTION_F12};
    const int32_t viewModes[3] = {REPLAY_CAMERA_TV, REPLAY_CAMERA_INCIDENT, REPLAY_CAMERA_MANUAL};
    for (int i = 0; i < 3; ++i)
    {
        if (!Pressed(viewKeys[i]))
            continue;
        // The viewer's mode sets the game camera's own mode; a chase reset after it would undo the
        // TV and incident views.
        if (s_pReplayViewer != nullptr)
            s_pReplayViewer->SetCameraMode(viewModes[i], true);
        else if (s_pPlayerCamera != nullptr)
            s_pPlayerCamera->SetMode(CAMERA_CHASE_HIGH, 0, 1);
    }

    // A wind acts while its key is down, as its button does while pressed: sent once on the press
    // (sent again every frame it would start again after stopping at the end), ended on letting go.
    const bool windHeld = Held(GAME_ACTION_REPLAY_FAST_REWIND) || Held(GAME_ACTION_REPLAY_FAST_FORWARD);
    if (Pressed(GAME_ACTION_REPLAY_FAST_REWIND))
        ReplayCommand(2);
    if (Pressed(GAME_ACTION_REPLAY_FAST_FORWARD))
        ReplayCommand(8);
    if (s_bReplayWindKeyHeld && !windHeld && s_pReplayViewer != nullptr)
        s_pReplayViewer->Release();
    s_bReplayWindKeyHeld = windHeld ? 1 : 0;

    if (Pressed(GAME_ACTION_REPLAY_REWIND))
        ReplayCommand(1);
    if (Pressed(GAME_ACTION_TOGGLE_FRAME_RATE))
        ReplayCommand(7);
    if (Pressed(GAME_ACTION_REPLAY_FORWARDS))
        ReplayCommand(6);
    if (Pressed(GAME_ACTION_REPLAY_BACKWARDS))
        ReplayCommand(3);
    if (Pressed(GAME_ACTION_PAUSE))
        ReplayCommand(0);

    if (Pressed(GAME_ACTION_REPLAY_PLAY) && s_pReplayViewer != nullptr &&
        s_pReplayViewer->GetCameraMode() == REPLAY_CAMERA_MANUAL)
        ReplayFreeCameraSwitch();

    if (Pressed(GAME_ACTION_REPLAY_TOGGLE_RECORDING))
        ReplayCommand(5);
    else if (s_pReplayViewer != nullptr && s_pReplayViewer->IsPointerShown())
    {
        const TInputManager* input = Input();
        if (input != nullptr)
        {
            // The viewer places its remote and pointer from the UI viewport's top.
            const float x = input->GetCursorX() * s_fScreenScaleX;
            const float y = input->GetCursorY() * s_fScreenScaleY;
            s_pReplayViewer->SetPointer(x, y);
            // A click beside the remote changes nothing: sending the current state again would
            // halve a play's speed.
            const int32_t button = s_pReplayViewer->ButtonAt(s_UiViewport, x, y);
            if (!Held(GAME_ACTION_REPLAY_TOGGLE_RECORDING) && input->MenuSelectPressed() && button >= 0)
                s_pReplayViewer->SetState(button, true);
            if (input->MenuSelectReleased())
                s_pReplayViewer->Release();
        }
    }
}

void CommonKeys()
{
    if (Pressed(GAME_ACTION_CD_NEXT_TRACK))
        CDAudio_Next();
    else if (Pressed(GAME_ACTION_CD_PREVIOUS_TRACK))
        CDAudio_Previous();
    else if (Pressed(GAME_ACTION_CD_STOP))
        CDAudio_Stop(0);

    if (Pressed(GAME_ACTION_TOGGLE_REPLAY) && !s_bNetworkGame && !s_bRaceStartCountdown)
    {
        if (s_iGameState == GAMESTATE_INGAME)
            RequestGameState(GAMESTATE_REPLAY);
        else if (s_iGameState == GAMESTATE_REPLAY)
            RequestGameState(GAMESTATE_INGAME);
    }
}

struct TCameraKey
{
    GameAction action;
    int32_t mode;
    GameAction other;  // a second key of the same view; GAME_ACTION_COUNT for none
};
const TCameraKey kCameraKeys[] = {
    {GAME_ACTION_F1, CAMERA_CHASE_HIGH, GAME_ACTION_COUNT},
    {GameAction(GAME_ACTION_F1 + 1), CAMERA_CHASE_TRY, GAME_ACTION_COUNT},
    {GameAction(GAME_ACTION_F1 + 2), CAMERA_CHASE_LOW, GAME_ACTION_COUNT},
    {GameAction(GAME_ACTION_F1 + 3), CAMERA_CHASE_LEFT, GAME_ACTION_COUNT},
    {GameAction(GAME_ACTION_F1 + 4), CAMERA_CHASE_CRAZY, GAME_ACTION_COUNT},
    {GameAction(GAME_ACTION_F1 + 5), CAMERA_COCKPIT, GAME_ACTION_INCAR_VIEW},
    {GameAction(GAME_ACTION_F1 + 6), CAMERA_OVERHEAD1, GAME_ACTION_COUNT},
    {GameAction(GAME_ACTION_F1 + 7), CAMERA_LOOK_AT, GAME_ACTION_COUNT},
    {GameAction(GAME_ACTION_F1 + 8), CAMERA_SPIN_VIEW, GAME_ACTION_COUNT},
    {GAME_ACTION_MOUSE_LOOK, CAMERA_MOUSE_LOOK, GAME_ACTION_COUNT},
};
}  // namespace

void ProcessGameKeys(float dt)
{
    if (TConsole* console = g_pConsole)
    {
        if (console->IsOpen())
            return;
        if (Pressed(GAME_ACTION_CONSOLE))
            console->Toggle();
    }
    if (s_bChatTyping)
        return;
    if (TInputManager* input = Input())
        input->Poll(dt);
    if (s_bDedicated)
    {
        NetServer* server = s_pNetManager != nullptr ? s_pNetManager->GetServer() : nullptr;
        if (Pressed(GAME_ACTION_REPLAY_PLAY) && server != nullptr)
            server->m_bShowStatusPage = !server->m_bShowStatusPage;
        return;
    }
    HandleEscape();
    // Written by the render once the frame is drawn: the back buffer between two frames holds an
    // older picture, or none at all.
    if (Pressed(GAME_ACTION_SCREEN_SHOT))
        s_bScreenshotRequested = 1;

    switch (s_iGameState)
    {
    case GAMESTATE_INGAME_PAUSED:
        if (Pressed(GAME_ACTION_PAUSE))
            RequestGameState(GAMESTATE_INGAME);
        return;
    case GAMESTATE_INGAME:
        InGameKeys(dt);
        break;
    case GAMESTATE_INGAME_SCORESHEET:
        ScoreSheetKeys();
        break;
    case GAMESTATE_REPLAY:
        ReplayKeys();
        break;
    default:
        break;
    }
    CommonKeys();
}

void HandleEscape()
{
    if (!Pressed(GAME_ACTION_QUIT) || s_iRacePhase == RACEPHASE_NONE)
        return;
    if (s_iGameState == GAMESTATE_INGAME_SCORESHEET)
    {
        RequestGameState(GAMESTATE_UI_START);
        return;
    }
    // A free drive is left only while its level is loaded: Escape in the front end leaves nothing.
    if (s_bFreeDriving && s_bLevelLoaded)
    {
        AbandonRace();
        return;
    }
    if (s_iGameState == GAMESTATE_INGAME_CUTSCENE && s_pMission != nullptr && s_pMission->GetResult() == 0)
    {
        // The mission's own cut-scene is skipped by the mission; the race's opening fly-by by its task.
        if (s_pMission->m_bCutscene)
        {
            dbg_Printf("Escape pressed : Aborting Cutscene\n");
            s_pMission->SkipCutscene();
            return;
        }
        if (s_pTaskList != nullptr)
            if (Task* task = s_pTaskList->FindByCallback(SCR_IntroFlyByTask))
                if (auto* data = static_cast<TFlyByData*>(task->GetData(0)))
                    data->bCancelled = 1;
        return;
    }
    if (s_iGameState == GAMESTATE_INGAME)
    {
        if (!s_bRadar3D)
            EndRace(GAMESTATE_INGAME_UI, RACEPHASE_RACING, 2, 0.0f);
        return;
    }
    // The credit tallies count up at their fast pace.
    if (s_iGameState == GAMESTATE_MISSION_BONUS_SCREEN && g_pHudMessages != nullptr)
        g_pHudMessages->SetTallyFastSwitch(true);
}

void ProcessCameraKeys()
{
    if (GetDebugSwitch(DEBUG_SWITCH_COCKPIT_EDITOR) != 0 && !s_Enables.bWorld && s_KeyHooks.cockpitEditorUpdate != nullptr)
        s_KeyHooks.cockpitEditorUpdate();
    for (const TCameraKey& key : kCameraKeys)
    {
        const bool first = Pressed(key.action);
        const bool second = key.other != GAME_ACTION_COUNT && Pressed(key.other);
        if (!first && !second)
            continue;
        if (s_iGameState == GAMESTATE_REPLAY)
        {
            if (TInputManager* input = Input())
                input->EnableMouseAxes(false);
            if (s_pReplayViewer != nullptr)
                s_pReplayViewer->ReleaseCamera();
        }
        if (s_pPlayerCamera == nullptr)
            continue;
        // The side-view key swaps between the two sides.
        const int32_t mode = key.mode == CAMERA_CHASE_LEFT && s_pPlayerCamera->m_nMode == CAMERA_CHASE_LEFT
                                 ? CAMERA_CHASE_RIGHT
                                 : key.mode;
        s_pPlayerCamera->SetMode(mode, 1, 1);
    }
    if (s_pPlayerCamera != nullptr)
        s_pPlayerCamera->m_bLookBack = Held(GAME_ACTION_BACKLOOK) ? 1 : 0;
}
}  // namespace kzGame
