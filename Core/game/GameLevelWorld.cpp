// The loaded level's part of the tick: the fixed world sub-step and the per-frame interpolation of
// the level's objects, the input of the frame and the camera's update; and the headless level runs
// of the command line (the level cycle, the drive line, the exit line).
#include "Core/entry/TestSet.h"
#include "Core/game/GameInternal.h"
#include "Core/game/GameLevel.h"
#include "Core/game/GameLevelInternal.h"
#include "Core/game/kzGame.h"
#include "Scripts/GameScripts.h"

#include <malloc.h>

#include <cstdio>

#include "Core/app/CommandLine.h"
#include "ai/ArticulatedBridge.h"
#include "ai/Pathfollower.h"
#include "ai/MovableObjectManager.h"
#include "Core/controls/GameControls.h"
#include "ai/TAIDroneManager.h"
#include "ai/PedManager.h"
#include "effects/TQuadEmitter.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/RaceRoster.h"
#include "library/car/CarGameValues.h"
#include "library/car/CarStatusLine.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/input/TInputManager.h"
#include "library/props/AnimatedPropList.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"

namespace kzGame
{
namespace
{
// The level cycle: frames in game before the level ends, and where the run stands.
constexpr int32_t CYCLE_FRAMES_IN_GAME = 30;
int32_t s_iCyclesDone = 0;
int32_t s_iCycleFrames = 0;
bool s_bCycleStarted = false;
bool s_bRaceIndexStarted = false;

// A race started straight from the command line: a race of the list, not free driving, loaded at
// once (the loading script still shows the doors and the overlay while its files are read).
void StartRaceRoundTheMenus(int32_t index)
{
    s_iRaceIndex = index;
    s_bFreeDriving = 0;
    if (g_pBleakDB != nullptr && g_pBleakDB->m_pOptions != nullptr)
        g_pBleakDB->m_pOptions->m_bFreeDriving = false;
    RequestGameState(GAMESTATE_START_LEVEL);
}

// Once a second of the world: the lowest plank of the level's bridges and whether they sleep, and
// where each path follower is.
void PrintBridgeAndFollowerLines(float t)
{
    if (s_pBridges != nullptr && s_pBridges->GetCount() > 0)
        std::printf("bridge: t=%.1f min_y=%.3f frozen=%d\n", double(t), double(s_pBridges->GetLowestY()),
                    s_pBridges->IsFrozen() ? 1 : 0);
    if (s_pPathFollowers != nullptr)
        for (int32_t i = 0; i < s_pPathFollowers->GetCount(); ++i)
        {
            const Pathfollower* f = s_pPathFollowers->GetFollower(i);
            std::printf("follower: t=%.1f phase=%.4f x=%.2f z=%.2f physical=%d\n", double(t), double(f->GetPhase()),
                        double(f->GetMatrix().pos.x), double(f->GetMatrix().pos.z), f->IsPhysical() ? 1 : 0);
        }
    std::fflush(stdout);
}

// The drive line's clock: the world steps since the load.
int32_t s_iLevelSteps = 0;
int32_t s_iLevelFrames = 0;
bool s_bLevelRun = false;
}  // namespace

void StepLevel(float step)
{
    if (s_bNetworkGame)
        StepNetworkLocalCar(step);
    else if (s_pLocalCar != nullptr)
        s_pLocalCar->Update(step);
    if (s_pMovableObjects != nullptr)
        s_pMovableObjects->StepPhysics(step);
    if (s_pRaceRoster != nullptr)
        s_pRaceRoster->StepOpponents(step);
    if (s_pPedManager != nullptr)
        s_pPedManager->Update(step, s_pLocalCar);
    if (s_bNetworkGame)
        StepNetworkCars(step);
    if (s_pBridges != nullptr)
        s_pBridges->Step(step);
    // The thrown weapons' segments for the dynamics' hit test of this step.
    if (TQuadEmitter::s_pInstance != nullptr)
        TQuadEmitter::s_pInstance->StepPhysics(s_fLevelTime, step);
    if (s_pDroneManager != nullptr)
        s_pDroneManager->StepPhysics(step);
    if (s_Enables.bAnimProps && s_pAnimatedProps != nullptr)
    {
        s_pAnimatedProps->Update(step);
        s_pAnimatedProps->UpdateSounds();
    }
    if (s_bLevelLoaded)
    {
        TDynamics::Step(step);
        if (s_bNetworkGame)
            PrintNetworkCarLines();
        ++s_iLevelSteps;
        g_CarGameValues.fGameTime = static_cast<float>(s_iLevelSteps) * step;
        // The drive line, once a second of the world; the opponents' lines beside it.
        const bool secondDue = s_iLevelSteps % static_cast<int32_t>(1.0f / WORLD_STEP + 0.5f) == 0;
        if (s_pLocalCar != nullptr && s_pLocalCar->m_Car.m_pBody != nullptr && secondDue)
        {
            std::printf("drive: %s\n", car_StatusLine(s_pLocalCar->m_Car, g_CarGameValues.fGameTime).c_str());
            std::fflush(stdout);
        }
        if (secondDue)
            PrintBridgeAndFollowerLines(g_CarGameValues.fGameTime);
        if (secondDue && s_pDroneManager != nullptr)
            s_pDroneManager->RequestStatus(g_CarGameValues.fGameTime);
        if (s_pRaceRoster != nullptr)
        {
            const PlayerInfo* player =
                s_pLocalPlayer != nullptr ? s_pLocalPlayer : (g_pBleakDB != nullptr ? g_pBleakDB->FindLocalPlayer() : nullptr);
            s_pRaceRoster->WatchOpponents(g_CarGameValues.fGameTime, s_pCheckpointVolumes, player, secondDue);
        }
    }
}

void InterpolateLevel(float dt, float alpha)
{
    if (s_pLocalCar != nullptr)
        s_pLocalCar->Simulate(dt, alpha, s_fLevelTime);
    if (s_pMovableObjects != nullptr)
        s_pMovableObjects->Update(dt, alpha);
    if (s_pPedManager != nullptr)
        s_pPedManager->Simulate(dt, alpha);
    if (s_pRaceRoster != nullptr)
        s_pRaceRoster->UpdateOpponents(dt, alpha, s_fLevelTime);
    if (s_bNetworkGame)
        InterpolateNetworkCars(dt, alpha);
    if (s_pBridges != nullptr)
        s_pBridges->Interpolate(dt, alpha);
    if (s_Enables.bAIPaths && s_pDroneManager != nullptr)
        s_pDroneManager->Update(dt, alpha);
    if (s_Enables.bAnimProps && s_pAnimatedProps != nullptr)
        s_pAnimatedProps->Interpolate(dt, alpha);
}

// The frame's input was polled by the game keys.
void LevelFrameStart(float /*dt*/) {}

void LevelFrameEnd(float dt)
{
    // The race start steps the camera itself while it pans in.
    if (s_pCurrentCamera != nullptr && s_bLevelLoaded && s_bCameraStep)
        s_pCurrentCamera->Update(dt);
}

int32_t LiveTextureCount()
{
    if (g_pRender == nullptr)
        return 0;
    int32_t count = 0;
    for (int32_t slot = 0; slot < RENDER_TEXTURE_SLOTS; ++slot)
        if (g_pRender->GetTextureRecordBySlot(slot) != nullptr)
            ++count;
    return count;
}

TLevelCounts GetLevelCounts()
{
    TLevelCounts c;
    c.hierarchies = THierarchy::GetLiveCount();
    c.textures = LiveTextureCount();
    c.bodies = TRigidBody::GetLiveCount();
    c.articulated = TArticulatedBody::ArticulatedBodyList.Count();
    const struct mallinfo2 info = mallinfo2();
    c.heapKb = static_cast<int64_t>((info.uordblks + info.hblkhd) / 1024);
    return c;
}

void PrintLevelCycleLine(int32_t index)
{
    const TLevelCounts c = GetLevelCounts();
    std::printf("level-cycle: i=%d load_ms=%u hierarchies=%d textures=%d bodies=%d articulated=%d heap_kb=%lld\n",
                int(index), unsigned(index == 0 ? 0u : s_uLoadMilliseconds), int(c.hierarchies), int(c.textures),
                int(c.bodies), int(c.articulated), static_cast<long long>(c.heapKb));
    std::fflush(stdout);
}

void NoteLevelLoaded()
{
    s_iLevelSteps = 0;
    s_iLevelFrames = 0;
    s_bLevelRun = true;
}

void LevelRunFrame()
{
    if (s_bLevelLoaded && (s_iGameState == GAMESTATE_INGAME))
        ++s_iLevelFrames;
    TestSet_Step();
    // -raceIndex goes round the menus: its race starts as soon as the front end is up, once.
    if (g_AppSwitches.bRaceIndexGiven && !g_AppSwitches.bLevelCycleGiven && !s_bRaceIndexStarted &&
        s_iGameState == GAMESTATE_UI && !IsStateChangePending())
    {
        s_bRaceIndexStarted = true;
        StartRaceRoundTheMenus(s_iStartRaceIndex);
        return;
    }
    if (!g_AppSwitches.bLevelCycleGiven)
        return;
    if (!s_bCycleStarted)
    {
        // The front end is up: the cycle begins.
        if (s_iGameState != GAMESTATE_UI)
            return;
        s_bCycleStarted = true;
        s_iCyclesDone = 0;
        PrintLevelCycleLine(0);
        s_iRaceIndex = s_iStartRaceIndex;
        s_bFreeDriving = 0;
        RequestGameState(GAMESTATE_START_LEVEL);
        return;
    }
    if (IsStateChangePending())
        return;
    if (s_iGameState == GAMESTATE_INGAME)
    {
        if (++s_iCycleFrames >= CYCLE_FRAMES_IN_GAME)
        {
            s_iCycleFrames = 0;
            RequestGameState(GAMESTATE_END_LEVEL);
        }
    }
    else if (s_iGameState == GAMESTATE_END_LEVEL)
    {
        ++s_iCyclesDone;
        PrintLevelCycleLine(s_iCyclesDone);
        RequestGameState(s_iCyclesDone < g_AppSwitches.iLevelCycles ? GAMESTATE_START_LEVEL : GAMESTATE_EXIT);
    }
}

void PrintLevelExitLine()
{
    if (!s_bLevelRun)
        return;
    std::printf("bkn2000: level frames=%d seconds=%.2f load_ms=%u\n", int(s_iLevelFrames), double(s_fLevelTime),
                unsigned(s_uLoadMilliseconds));
    std::fflush(stdout);
    s_bLevelRun = false;
}

void ResetLevelRun()
{
    s_bRaceIndexStarted = false;
    s_iCyclesDone = 0;
    s_iCycleFrames = 0;
    s_bCycleStarted = false;
    s_iLevelSteps = 0;
    s_iLevelFrames = 0;
    s_bLevelRun = false;
}
}  // namespace kzGame
