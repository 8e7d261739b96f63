// The per-frame tick and the fixed-step world.
#include "Core/game/GameInternal.h"
#include "Core/game/GameLevelInternal.h"
#include "Core/game/kzGame.h"

#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "gamedata/BleakDB.h"
#include "gamedata/RaceInfo.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/sound/SoundMessages.h"
#include "platform/sys/SysClock.h"
#include "frontend/MenuManager.h"

namespace kzGame
{
bool IsBonusScreenState(int32_t state)
{
    return state == GAMESTATE_MISSION_BONUS_SCREEN || state == GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT;
}

bool IsMissionRace()
{
    if (s_Modules.isMissionRace != nullptr)
        return s_Modules.isMissionRace();
    return g_pBleakDB != nullptr && g_pBleakDB->m_pCurrentRace != nullptr && g_pBleakDB->m_pCurrentRace->m_bMission;
}

void Tick()
{
    dbg_LogTime();
    AdvanceFixedClock();
    tmr_UpdateFrame();
    s_fFrameTime = g_fFrameDelta;
    float dt = s_fFrameTime;

    // A console server is held to one frame per 10 ms in every state, so that an idle one does not
    // spin a core.
    if (s_bConsoleMode)
    {
        const float ms = 10.0f - s_fFrameTime * 1000.0f;
        if (ms > 0.0f)
        {
            const auto wait = static_cast<uint32_t>(ms);
            if (s_pfnSleep != nullptr)
                s_pfnSleep(wait);
            else
                sys_Sleep(wait);
        }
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

    if (s_Enables.bTasks && s_pTaskList != nullptr)
        s_pTaskList->Update(dt);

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
        if (s_pfnProcessSound != nullptr)
            s_pfnProcessSound(soundDt);
        else
        {
            Sound_Process2D(soundDt);
            Sound_Process3D(soundDt);
        }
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
        if (s_pMenuManager != nullptr)
            s_pMenuManager->Update(dt);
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
        StepEffects(0.0f);
        UpdateListener(dt);
        break;
    case GAMESTATE_MISSION_BONUS_SCREEN:
        if (s_Modules.hudMessagesDrained != nullptr && s_Modules.hudMessagesDrained())
            RequestGameState(GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT);
        DoInGameWork(dt, false);
        break;
    case GAMESTATE_INGAME:
    case GAMESTATE_INGAME_CUTSCENE:
    case GAMESTATE_INGAME_CUTSCENE_CLOSE:
    case GAMESTATE_INGAME_SCORESHEET:
        DoInGameWork(dt, false);
        break;
    case GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT:
        DoInGameWork(dt, true);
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
    if (s_Enables.bWorld)
        StepWorld(dt);
    if (s_Enables.bEffects)
        StepEffects(dt);
    if (s_Enables.bExplosions)
        StepExplosions(dt);
    if (s_Enables.bHud && s_Modules.updateHud != nullptr)
        s_Modules.updateHud(unscaled);
    if (s_Enables.bSound)
        UpdateListener(unscaled);
    LevelFrameEnd(dt);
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
        if (s_Modules.stepWorld != nullptr)
            s_Modules.stepWorld(WORLD_STEP);
        else
            StepLevel(WORLD_STEP);
    }
    const float alpha = s_fWorldRemainder * 25.0f;
    if (s_Modules.interpolateWorld != nullptr)
        s_Modules.interpolateWorld(dt, alpha);
    else
        InterpolateLevel(dt, alpha);
}

// The level's emitters, effect families, blasts, listener and camera do not exist yet; each step
// tests for its objects, and there are none.
void StepEffects(float /*dt*/) {}
void StepExplosions(float /*dt*/) {}
void UpdateListener(float /*dt*/) {}

void CountFrame() { s_fFrameCounter += 1.0f; }
}  // namespace kzGame
