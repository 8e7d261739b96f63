// The game-state machine: the switch, the open and close actions of every state, the delayed
// requests, the race end, quitting, the front end's open and close and the cut-scene letterbox.
#include "Core/game/GameInternal.h"
#include "Core/game/GameLevel.h"
#include "Core/game/GameLevelInternal.h"
#include "Core/game/GameRaceEnd.h"
#include "Core/game/MissionSeams.h"
#include "Core/game/kzGame.h"
#include "Core/game/ReplayViewer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Core/app/CommandLine.h"
#include "Core/controls/GameControls.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "Network/NetGame.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Scripts/GameScripts.h"
#include "frontend/MenuTestPages.h"
#include "frontend/menu/MenuManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/SaveGame.h"
#include "gamedata/TrackInfo.h"
#include "library/car/CarGameValues.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputManager.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"
#include "library/render/device/TRenderDevice.h"
#include "library/render/soft/SoftwareCore.h"
#include "library/sound/CDAudio.h"
#include "library/sound/SoundMessages.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"

namespace kzGame
{
namespace
{
constexpr uint32_t LETTERBOX_BAR_COLOUR = 0xFF000000u;

// What a delayed request and the race-over wait carry.
struct TStateRequest
{
    int32_t state;
    int32_t phase;
};

// The viewport animation of the letterbox (task 101).
struct TViewportAnimation
{
    float target[4];  // x, y, width, height
    float start[4];   // x, y, width, height
    float duration;
    uint8_t closing;
    int32_t savedState;
};

void DelayedRequestTask(Task* task, void* /*userData*/, int32_t /*value*/)
{
    const auto* request = static_cast<const TStateRequest*>(task->GetData());
    if (request != nullptr)
    {
        s_iRacePhase = request->phase;
        RequestGameState(request->state);
    }
    task->m_bDone = 1;
}

void RaceOverTask(Task* task, void* /*userData*/, int32_t /*value*/)
{
    const auto* request = static_cast<const TStateRequest*>(task->GetData());
    const int32_t target = request != nullptr ? request->state : GAMESTATE_UI_START;
    task->m_bDone = 1;
    s_iRacePhase = RACEPHASE_OVER;
    RequestGameStateDelayed(2.0f, target, RACEPHASE_FRONT_END, true);
}

void ViewportTask(Task* task, void* /*userData*/, int32_t /*value*/)
{
    auto* block = static_cast<TViewportAnimation*>(task->GetData());
    if (block == nullptr)
    {
        task->m_bDone = 1;
        return;
    }
    float f = block->duration > 0.0f ? task->m_fElapsed / block->duration : 1.0f;
    if (f > 1.0f)
        f = 1.0f;
    // The third and fourth values are taken as the size: (0, 64, 640, 352) is the letterbox with
    // two equal bars of 64, where a right and bottom of 640 and 352 would leave bars of 64 and 128.
    for (int i = 0; i < 4; ++i)
        s_UiViewport[i] = static_cast<int32_t>(block->start[i] + (block->target[i] - block->start[i]) * f);
    if (f >= 1.0f)
    {
        task->m_bDone = 1;
        if (block->closing)
            RequestGameState(block->savedState);
    }
}

GameOptions* Options() { return g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr; }

float ViewPortSize();

// Two black bars over the whole width, above and below the letterbox, then the letterbox becomes
// the viewport for what is drawn after.
void LetterboxTimer(Timer* /*timer*/, void* /*userData*/, int32_t /*value*/)
{
    if (g_pRender == nullptr)
        return;
    TRender& render = *g_pRender;
    const float v = ViewPortSize();
    // Whole pixels: the scale's rounding can put the screen's height a hair past the viewport set
    // from it, and a rectangle reaching past the viewport is not drawn.
    const int32_t screenWidth = static_cast<int32_t>(640.0f * s_fScreenScaleX * v);
    const int32_t screenHeight = static_cast<int32_t>(480.0f * s_fScreenScaleY * v);
    const float width = static_cast<float>(screenWidth);
    const float height = static_cast<float>(screenHeight);
    const float top = static_cast<float>(s_UiViewport[1]);
    const float bottom = top + static_cast<float>(s_UiViewport[3]);
    const uint32_t corners[4] = {LETTERBOX_BAR_COLOUR, LETTERBOX_BAR_COLOUR, LETTERBOX_BAR_COLOUR,
                                 LETTERBOX_BAR_COLOUR};
    render.SetViewport(0, 0, screenWidth, screenHeight);
    render.SetTexture(nullptr);
    render.SetState(RSTATE_VERTEXCOLOUR);
    render.SetVertexFormat(VFMT_COLOUR);
    if (top > 0.0f)
        render.DrawRect2D(0.0f, 0.0f, width, top, corners);
    if (bottom < height)
        render.DrawRect2D(0.0f, bottom, width, height - bottom, corners);
    render.SetViewport(s_UiViewport[0], s_UiViewport[1], s_UiViewport[2], s_UiViewport[3]);
}

void RemoveRaceMessageTimers()
{
    if (s_pTimerList == nullptr)
        return;
    while (Timer* timer = s_pTimerList->FindByCallback(SCR_CountdownSpriteTimer))
        s_pTimerList->Remove(timer);
}

PlayerInfo* LocalPlayer()
{
    if (s_pLocalPlayer != nullptr)
        return s_pLocalPlayer;
    return g_pBleakDB != nullptr ? g_pBleakDB->FindLocalPlayer() : nullptr;
}

// Closing the bonus screen: the reward of a campaign just won, else the autosave of a won race.
void SaveOnBonusClose()
{
    if (IsCompletionDue())
    {
        AwardCompletion();
        SaveGameToSlot(0);
        AutosaveWithNotice();
    }
    else if (IsAutosaveDue())
        AutosaveWithNotice();
    s_bAutosavePending = 0;
}

void FrontEndOpen(bool uiStart)
{
    // A finished fade to black left by the race end is faded out here rather than covering the
    // front end for good.
    if (const TFadeRecord* fade = GetFadeRecord(); fade != nullptr && fade->bFinished && fade->fAlpha > 0.0f)
        StartFade(fade->fAlpha / 255.0f, 0.0f, fade->uColour, 0.5f, 0.0f, false, true, false);
    UiInit();
    if (pMenuSystem != nullptr)
        pMenuSystem->OpenScreen(s_iFrontEndScreen);
    if (uiStart)
        RequestGameState(GAMESTATE_UI);
}

TViewportAnimation* ViewportBlock()
{
    if (s_pTaskList == nullptr)
        return nullptr;
    Task* task = s_pTaskList->FindById(TASK_VIEWPORT_ANIMATION);
    if (task == nullptr)
    {
        task = s_pTaskList->Add(TASK_VIEWPORT_ANIMATION, ViewportTask, 0.0f, nullptr, 0);
        if (task == nullptr)
            return nullptr;
    }
    task->m_fElapsed = 0.0f;
    auto* block = static_cast<TViewportAnimation*>(task->GetData());
    if (block == nullptr)
        block = static_cast<TViewportAnimation*>(task->AllocData(sizeof(TViewportAnimation)));
    return block;
}

float ViewPortSize()
{
    const GameOptions* options = Options();
    return options != nullptr ? options->m_fViewPortSize : 1.0f;
}
// The pause and the replay watch the recording: the stream plays back from its last recorded time
// and the viewer starts stopped there.
void StartPlayback()
{
    if (g_pReplayStream != nullptr)
    {
        g_pReplayStream->SetMode(REPLAY_MODE_PLAYBACK);
        g_pReplayStream->SetDirection(-1);
        float last = 0.0f;
        if (g_pReplayStream->GetLastTime(last))
            ReplayViewer::s_fReplayTime = last;
    }
    g_CarGameValues.bReplayPlayback = true;
    if (s_pReplayViewer != nullptr)
        s_pReplayViewer->Enter();
}

// Back in the race: the stream is played forward to where the race stopped, so every object is as it
// was, and records again.
void ResumeRecording()
{
    g_CarGameValues.bReplayPlayback = false;
    if (g_pReplayStream == nullptr)
        return;
    float now = 0.0f;
    const bool haveNow = g_pReplayStream->GetMode() == REPLAY_MODE_PLAYBACK && g_pReplayStream->GetTime(now);
    g_pReplayStream->SetDirection(1);
    float last = 0.0f;
    if (g_pReplayStream->GetLastTime(last) && haveNow && now != last)
        g_pReplayStream->PlayTo(last);
    g_pReplayStream->SetMode(REPLAY_MODE_RECORD);
}
}  // namespace

void SwitchGameState()
{
    CloseState();
    s_iPreviousState = s_iGameState;
    s_iGameState = s_iRequestedState;
    OpenState();
}

void CloseState()
{
    const int32_t request = s_iRequestedState;
    switch (s_iGameState)
    {
    case GAMESTATE_UI:
        if (request != GAMESTATE_WAITING_FOR_PLAYERS)
            UiClose();
        break;
    case GAMESTATE_WAITING_FOR_PLAYERS:
        CloseWaitingForPlayers();
        if (pMenuSystem != nullptr)
            UiClose();
        if (request == GAMESTATE_UI_START)
            CloseLevel();
        break;
    case GAMESTATE_INGAME:
        s_bClampFrameTime = 1;
        if (s_bNetworkGame)
            SetClientInGame(false);
        if (request == GAMESTATE_INGAME_UI)
            RemoveRaceMessageTimers();
        else if (request != GAMESTATE_INGAME_CUTSCENE && request != GAMESTATE_INGAME_SCORESHEET &&
                 request != GAMESTATE_INGAME_PAUSED && request != GAMESTATE_REPLAY &&
                 request != GAMESTATE_MISSION_BONUS_SCREEN)
            CloseLevel();
        break;
    case GAMESTATE_INGAME_UI:
        if (request != GAMESTATE_INGAME && request != GAMESTATE_INGAME_SCORESHEET &&
            request != GAMESTATE_INGAME_CUTSCENE && request != GAMESTATE_INGAME_CUTSCENE_CLOSE)
            CloseLevel();
        if (request != GAMESTATE_WAITING_FOR_PLAYERS)
            UiClose();
        break;
    case GAMESTATE_INGAME_CUTSCENE:
        if (request != GAMESTATE_INGAME_CUTSCENE && request != GAMESTATE_MISSION_BONUS_SCREEN)
            LetterboxOut();
        break;
    case GAMESTATE_INGAME_CUTSCENE_CLOSE:
        if (request != GAMESTATE_INGAME && request != GAMESTATE_INGAME_UI && request != GAMESTATE_INGAME_CUTSCENE &&
            request != GAMESTATE_MISSION_BONUS_SCREEN)
            CloseLevel();
        break;
    case GAMESTATE_INGAME_SCORESHEET:
        if (request == GAMESTATE_START_LEVEL || request == GAMESTATE_UI_START)
            CloseLevel();
        break;
    case GAMESTATE_REPLAY:
        if (s_pReplayViewer != nullptr)
            s_pReplayViewer->Leave();
        if (request != GAMESTATE_INGAME && request != GAMESTATE_INGAME_UI)
            CloseLevel();
        break;
    case GAMESTATE_MISSION_BONUS_SCREEN:
        EndRace(GAMESTATE_UI_START, RACEPHASE_FRONT_END, 2, 0.5f);
        break;
    case GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT:
        if (IsMissionRace())
            LetterboxOut();
        else
            CloseLevel();
        s_fTimeScale = 1.0f;
        SaveOnBonusClose();
        break;
    case GAMESTATE_AUTOLAUNCH:
        UiClose();
        break;
    default:
        break;
    }
}

void OpenState()
{
    s_fStateTime = 0.0f;
    switch (s_iGameState)
    {
    case GAMESTATE_UI_START:
        FrontEndOpen(true);
        break;
    case GAMESTATE_INGAME_UI:
        FrontEndOpen(false);
        break;
    case GAMESTATE_START_LEVEL:
        if (LoadLevel())
        {
            if (s_bNetworkGame)
                RequestGameState(GAMESTATE_WAITING_FOR_PLAYERS);
            else
            {
                RequestGameState(GAMESTATE_INGAME);
                s_iRacePhase = RACEPHASE_RACING;
            }
            s_iFrontEndScreen = 1;
        }
        else
        {
            dbg_Printf("Goddamn evil exit at kzGame::OpenState() line %d\n", __LINE__);
            Quit();
        }
        break;
    case GAMESTATE_INGAME:
        if (g_pRender != nullptr)
            g_pRender->SetBackgroundImage(nullptr);
        Sound_SetMasterVolume(1.0f);
        ResumeRecording();
        if (s_pReplayViewer != nullptr)
            s_pReplayViewer->ShowPointer(false);
        // Back from watching the recording the race is seen through the player camera again; at
        // the race's start the opening fly-by keeps the camera it has.
        if (s_iPreviousState == GAMESTATE_REPLAY || s_iPreviousState == GAMESTATE_INGAME_PAUSED)
            s_pCurrentCamera = s_pPlayerCamera;
        if (s_bFirstInGame)
            s_bFirstInGame = 0;
        s_bRaceEnding = 0;
        if (s_bNetworkGame)
            dbg_Printf("Warning: clamping is on in a network game!\n");
        s_bClampFrameTime = 1;
        if (s_bNetworkGame)
            SetClientInGame(true);
        break;
    case GAMESTATE_WAITING_FOR_PLAYERS:
        NoteNetworkLevelStart();
        OpenWaitingForPlayers();
        break;
    case GAMESTATE_INGAME_SCORESHEET:
        // Nobody is ready to leave a score sheet that has just opened.
        if (s_bNetworkGame && s_pNetGame != nullptr)
        {
            s_pNetGame->EnterScoreSheet();
            PlayerInfo* local = NetNode::GetLocalPlayer();
            if (local != nullptr && local->m_pNetPlayer != nullptr)
                local->m_pNetPlayer->SetState(0);
        }
        break;
    case GAMESTATE_INGAME_CUTSCENE:
        LetterboxIn();
        // The player's car stays where the cut-scene found it unless a mission let it roll.
        if (!s_bHandbrakeOff && s_pLocalCar != nullptr)
            s_pLocalCar->m_Car.m_bHandbrake = 1;
        break;
    case GAMESTATE_INGAME_PAUSED:
        s_pCurrentCamera = s_pPlayerCamera;
        StartPlayback();
        if (s_pPlayerCamera != nullptr)
            s_pPlayerCamera->SetMode(CAMERA_SPIN_VIEW, 0, 0);
        break;
    case GAMESTATE_REPLAY:
        s_pCurrentCamera = s_pPlayerCamera;
        if (TInputManager* input = g_pGameControls != nullptr ? g_pGameControls->GetInputManager() : nullptr)
            input->EnableMouseAxes(true);
        if (s_pReplayViewer != nullptr)
            s_pReplayViewer->ShowPointer(true);
        StartPlayback();
        break;
    case GAMESTATE_INGAME_HOLD:
        s_iHoldReturnState = s_iPreviousState;
        s_fHoldTime = 0.0f;
        s_fHoldLength = 5.0f;
        break;
    case GAMESTATE_END_LEVEL:
        CloseLevel();
        break;
    case GAMESTATE_EXIT:
        Quit();
        break;
    case GAMESTATE_MISSION_BONUS_SCREEN:
        s_fTimeScale = 1.0f;
        if (s_iPreviousState != GAMESTATE_INGAME_CUTSCENE && IsMissionRace())
            LetterboxIn();
        break;
    case GAMESTATE_AUTOLAUNCH:
        if (pMenuSystem != nullptr)
            pMenuSystem->OpenScreen(MENUSCREEN_CONNECT);
        break;
    default:
        break;
    }
}

Task* RequestGameStateDelayed(float seconds, int32_t state, int32_t phase, bool fade)
{
    if (fade)
        StartFade(0.0f, 1.0f, 0x000000u, seconds, 0.0f, false, false, true);
    if (s_pTaskList == nullptr)
        return nullptr;
    Task* task = s_pTaskList->AddWithTimeout(seconds, TASK_DELAYED_STATE_REQUEST, DelayedRequestTask, 0.0f, nullptr, 0);
    if (task == nullptr)
        return nullptr;
    auto* request = static_cast<TStateRequest*>(task->AllocData(sizeof(TStateRequest)));
    if (request == nullptr)
    {
        // A task without its request would request nothing and stay forever.
        s_pTaskList->Remove(task);
        return nullptr;
    }
    request->state = state;
    request->phase = phase;
    return task;
}

void AwardCompletion()
{
    s_bClosingMovie = 1;
    PlayerInfo* player = LocalPlayer();
    if (player == nullptr)
        return;
    player->m_iCareerRewardCount += 1;
    if (g_pBleakDB != nullptr)
        for (void* p : g_pBleakDB->m_Cars)
            player->AddCarToGarage(static_cast<const CarInfo*>(p)->m_Descriptor.c_str());
}

uint32_t SaveGameToSlot(int32_t slot)
{
    const RaceGroup* group = g_pRaceProgress != nullptr ? g_pRaceProgress->GetFirstUncompletedGroup() : nullptr;
    const RaceStats* race = g_pRaceProgress != nullptr ? g_pRaceProgress->GetFirstUncompletedRace() : nullptr;
    // A career with nothing left to win, or no career, still saves: its texts are empty.
    const char* groupName = group != nullptr ? group->Name : "";
    const int groupLength = group != nullptr ? static_cast<int>(strnlen(group->Name, sizeof(group->Name))) : 0;
    const char* raceName = race != nullptr && race->pRace != nullptr ? race->pRace->m_DisplayName.c_str() : "";
    const PlayerInfo* player = LocalPlayer();
    const TString name = player != nullptr ? player->m_DriverName : TString();
    const long credits = player != nullptr ? static_cast<long>(player->m_uCredits) : 0L;
    char description[SaveGame::TEXT_BUFFER];
    std::snprintf(description, sizeof(description), "%.*s: %s\n%ld Credits", groupLength, groupName, raceName,
                  credits);

    const auto list = std::make_unique<SaveGameList>();
    list->Scan();
    const uint32_t time = list->Save(name.c_str(), description, slot != 0);
    if (time == 0)
        dbg_Printf("Unable to save the game into slot %d\n", slot);
    return time;
}

void Quit()
{
    s_iRequestedState = GAMESTATE_NONE;
    CloseState();
    s_bQuit = 1;
}

Task* EndRace(int32_t state, int32_t phase, int32_t mode, float wait)
{
    s_iRacePhase = RACEPHASE_ENDING;
    const GameOptions* options = Options();
    const int32_t target = (options != nullptr && options->m_bUseQuickMenu) ? GAMESTATE_EXIT : state;
    RemoveRaceMessageTimers();
    s_bRaceEnding = 1;
    if (mode == 2 && wait > 0.0f && s_pTaskList != nullptr)
    {
        Task* task = s_pTaskList->AddWithTimeout(5.0f, TASK_RACE_OVER_WAIT, RaceOverTask, 0.0f, nullptr, 0);
        if (task != nullptr)
        {
            auto* request = static_cast<TStateRequest*>(task->AllocData(sizeof(TStateRequest)));
            if (request != nullptr)
            {
                request->state = target;
                request->phase = phase;
                return task;
            }
            s_pTaskList->Remove(task);
        }
    }
    return RequestGameStateDelayed(0.8f, target, phase, true);
}

void AbandonRace()
{
    if (g_pRaceProgress != nullptr)
        g_pRaceProgress->SetAbandoned(true);
    s_iFrontEndScreen = FRONTEND_SCREEN_RESULT;
    EndRace(GAMESTATE_UI_START, RACEPHASE_NONE, 2, 0.0f);
}

void LetterboxIn()
{
    if (s_pTimerList != nullptr && s_pTimerList->FindByCallback(LetterboxTimer) == nullptr)
        s_pTimerList->Add(LetterboxTimer, 0.0f, nullptr, 0, false);
    s_bLetterboxActive = 1;
    TViewportAnimation* block = ViewportBlock();
    if (block == nullptr)
        return;
    const float v = ViewPortSize();
    block->target[0] = 0.0f;
    block->target[1] = 64.0f * s_fScreenScaleY * v;
    block->target[2] = 640.0f * s_fScreenScaleX * v;
    block->target[3] = 352.0f * s_fScreenScaleY * v;
    for (int i = 0; i < 4; ++i)
        block->start[i] = static_cast<float>(s_UiViewport[i]);
    block->duration = 0.5f;
    block->closing = 0;
}

void LetterboxOut()
{
    s_bLetterboxActive = 0;
    TViewportAnimation* block = ViewportBlock();
    if (block != nullptr)
    {
        const float v = ViewPortSize();
        block->target[0] = 0.0f;
        block->target[1] = 0.0f;
        block->target[2] = 640.0f * s_fScreenScaleX * v;
        block->target[3] = 480.0f * s_fScreenScaleY * v;
        for (int i = 0; i < 4; ++i)
            block->start[i] = static_cast<float>(s_UiViewport[i]);
        block->duration = 1.0f;
        block->closing = 1;
        block->savedState = s_iRequestedState;
        s_iRequestedState = GAMESTATE_INGAME_CUTSCENE_CLOSE;
    }
    // Without the animation nothing would request the saved state: the request then stands.
    if (s_pTimerList != nullptr)
        s_pTimerList->RemoveByCallback(LetterboxTimer);
}

void ApplyModuleOptions()
{
    const GameOptions* options = Options();
    if (options == nullptr)
        return;
    s_Enables.bEffects = options->m_bParticles;
    s_Enables.bExplosions = options->m_bNukes;
    s_Enables.bAnimSequences = options->m_bAnimTextures;
    s_Enables.bPathFollowers = options->m_bPathFollowers;
    s_Enables.bAIPaths = options->m_bDronesOn;
    s_Enables.bHud = options->m_bHud;
    s_Enables.bRadar = options->m_bRadar;
    s_Enables.bAnimProps = options->m_bAnimProps;
    s_Enables.bPedestrians = options->m_bPedsOn;
    s_Enables.bLandShadows = options->m_bLandShadows;
}

}  // namespace kzGame

namespace
{
// The front end forced the software display to 640 x 480; UiClose puts the game's back.
bool s_bUiForcedDisplay = false;
uint32_t s_uGameBits = 0;

// The software renderer's device made again at another size (and depth, when given), its other
// settings kept. When the display refuses that size the device is made again as it was, and false
// is answered; when it refuses that too nothing can be drawn, which is fatal.
bool RecreateSoftwareDevice(TRenderDevice* device, uint32_t width, uint32_t height, uint32_t bits)
{
    const TDeviceSettings old = *device->GetSettings();
    TDeviceSettings wanted = old;
    wanted.mode.width = width;
    wanted.mode.height = height;
    if (bits != 0)
        wanted.mode.bits = bits;
    swc_Shutdown();
    device->Release();
    if (SUCCEEDED(device->Create(wanted)))
        return true;
    dbg_Printf("The display could not be set to %u x %u x %u; it stays at %u x %u x %u\n", width, height,
               wanted.mode.bits, old.mode.width, old.mode.height, old.mode.bits);
    device->Release();
    if (!SUCCEEDED(device->Create(old)))
        dbg_ThrowError("The display could not be set back to %u x %u x %u\n", old.mode.width, old.mode.height,
                       old.mode.bits);
    return false;
}

// The renderer over the device's current size: its view, the viewport, the UI viewport and the
// screen scale.
void ReinitialiseSoftwareRenderer()
{
    const TDeviceSettings* settings = g_pRender->GetDevice()->GetSettings();
    const auto width = static_cast<int32_t>(settings->mode.width);
    const auto height = static_cast<int32_t>(settings->mode.height);
    g_pRender->Initialize(width, height, 8);
    g_pRender->SetViewport(0, 0, width, height);
    TRenderRect viewport{};
    g_pRender->GetViewport(&viewport);
    kzGame::s_UiViewport[0] = viewport.x;
    kzGame::s_UiViewport[1] = viewport.y;
    kzGame::s_UiViewport[2] = viewport.width;
    kzGame::s_UiViewport[3] = viewport.height;
    kzGame::s_fScreenScaleX = static_cast<float>(width) * 0.0015625f;
    kzGame::s_fScreenScaleY = static_cast<float>(height) * 0.0020833334f;
}

// A console or dedicated server shows nothing: its display is not worth a mode change that may fail.
bool SoftwareDisplay()
{
    return g_pRender != nullptr && g_pRender->IsSoftware() && g_pRender->GetDevice() != nullptr &&
           !kzGame::s_bConsoleMode && !kzGame::s_bDedicated;
}
}  // namespace

bool UiInit()
{
    dbg_Printf("UiInit()\n");
    // The software front end draws at 640 x 480 whatever the game's resolution.
    if (SoftwareDisplay() && !s_bUiForcedDisplay)
    {
        TRenderDevice* device = g_pRender->GetDevice();
        const TDeviceSettings* settings = device->GetSettings();
        kzGame::s_iGameWidth = static_cast<int32_t>(settings->mode.width);
        kzGame::s_iGameHeight = static_cast<int32_t>(settings->mode.height);
        s_uGameBits = settings->mode.bits;
        s_bUiForcedDisplay = RecreateSoftwareDevice(device, 640, 480, 0);
        ReinitialiseSoftwareRenderer();
    }
    if (g_pBleakDB != nullptr && g_pBleakDB->m_pOptions != nullptr)
        CDAudio_SetVolume(g_pBleakDB->m_pOptions->m_fSoundMenuVolume, 0);
    CDAudio_Play(1, 1.0f, CDFLAG_KEEP_GOING);
    Sound_StopAllSamples();
    delete pMenuSystem;
    TInputManager* input = g_pGameControls != nullptr ? g_pGameControls->GetInputManager() : nullptr;
    if (g_AppSwitches.bMenuTest)
        MenuTest_RegisterPages();
    new MenuManager(input, g_pBleakDB);
    delete kzGame::s_pUiCamera;
    kzGame::s_pUiCamera = new TFrame();
    Vec3 position;
    kzGame::s_pUiCamera->GetPosition(&position);
    position.x += kzGame::s_fScreenScaleX * 320.0f;
    position.y += kzGame::s_fScreenScaleY * 240.0f;
    position.z = 0.0f;
    kzGame::s_pUiCamera->SetPosition(position);
    kzGame::s_pUiCamera->SetZoom(8.0f, 8.0f);
    if (g_pRender != nullptr)
    {
        g_pRender->SetState(0);
        g_pRender->SetRenderFlags(0);
    }
    return true;
}

bool UiClose()
{
    dbg_Printf("UiClose()\n");
    if (kzGame::s_pCurrentCamera == kzGame::s_pUiCamera)
        kzGame::s_pCurrentCamera = nullptr;
    delete kzGame::s_pUiCamera;
    kzGame::s_pUiCamera = nullptr;
    delete pMenuSystem;
    kzGame::ApplyModuleOptions();
    // Back to the game's resolution and depth (the 8-bit depth alone would turn a 16-bit game's
    // display into another mode).
    if (SoftwareDisplay() && s_bUiForcedDisplay)
    {
        s_bUiForcedDisplay = false;
        RecreateSoftwareDevice(g_pRender->GetDevice(), static_cast<uint32_t>(kzGame::s_iGameWidth),
                               static_cast<uint32_t>(kzGame::s_iGameHeight), s_uGameBits);
        ReinitialiseSoftwareRenderer();
    }
    return true;
}
