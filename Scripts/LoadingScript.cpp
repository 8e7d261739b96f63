// The loading screen's script (task 114) and the network update while loading (task 116). The level
// load starts both and removes them when it is done; the loading tick, the tokenizer's progress hook,
// keeps the task list running while the level's files are read. The script shows the front end's
// loading overlay over the shut doors in a small menu scene of its own, and once the level is loaded
// a timer keeps drawing that scene over the game until the doors are open and the overlay gone.
#include "Scripts/GameScripts.h"

#include <new>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "Network/NetManager.h"
#include "frontend/menu/LoadingScreen.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuScene.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/RaceInfo.h"
#include "library/foundation/TLex.h"
#include "library/foundation/tmr.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"

using namespace kzGame;

namespace
{
constexpr uint32_t CLEAR_DEPTH = 1;
constexpr uint32_t CLEAR_COLOUR = 2;
// Where the menu manager keeps its scene too, so the doors and the overlay stand where they did.
constexpr float LOADING_SCENE_Z = -19.5f;

// The scene the script draws the doors and the overlay in, from the script's start to the closer's
// end.
MenuScene* s_pLoadingScene = nullptr;
MenuCamera* s_pLoadingCamera = nullptr;
MenuCameraEnd* s_pLoadingCameraEnd = nullptr;

bool SoftwareRenderer() { return gamedata_CurrentRenderAPI() == GAMEDATA_RENDER_API_SOFTWARE; }

float CappedFrameTime() { return g_fFrameDelta > MAX_FRAME_STEP ? MAX_FRAME_STEP : g_fFrameDelta; }

void DeleteUiFrame()
{
    if (s_pCurrentCamera == s_pUiCamera)
        s_pCurrentCamera = nullptr;
    delete s_pUiCamera;
    s_pUiCamera = nullptr;
}

void DeleteSceneNodes()
{
    delete s_pLoadingCameraEnd;
    delete s_pLoadingCamera;
    delete s_pLoadingScene;
    s_pLoadingCameraEnd = nullptr;
    s_pLoadingCamera = nullptr;
    s_pLoadingScene = nullptr;
}

// The overlay, the doors, the scene and the UI camera frame; the globals are cleared by the nodes.
void DeleteLoadingScene()
{
    delete pLoadingScreen;
    delete pMenuDoors;
    DeleteSceneNodes();
    DeleteUiFrame();
}

// The root at the menu's depth, the camera under it with the doors and its end node, the overlay
// under the root after the camera, so that it is drawn flat over the doors.
void BuildLoadingScene()
{
    DeleteSceneNodes();
    s_pLoadingScene = new MenuScene();
    s_pLoadingScene->SetPosition(0.0f, 0.0f, LOADING_SCENE_Z);
    s_pLoadingCamera = new MenuCamera();
    s_pLoadingCameraEnd = new MenuCameraEnd();
    s_pLoadingScene->AddChild(s_pLoadingCamera);
    if (pMenuDoors != nullptr)
    {
        pMenuDoors->Detach();
        s_pLoadingCamera->AddChild(pMenuDoors);
    }
    s_pLoadingCamera->AddChild(s_pLoadingCameraEnd);
    if (pLoadingScreen != nullptr)
    {
        pLoadingScreen->Detach();
        s_pLoadingScene->AddChild(pLoadingScreen);
    }
}

void UpdateLoadingScene(float dt)
{
    if (s_pLoadingScene != nullptr)
        s_pLoadingScene->UpdateTree(s_pLoadingScene->GetFirstChildLink(), dt);
}

void DrawLoadingScene()
{
    if (s_pLoadingScene != nullptr)
        s_pLoadingScene->DrawTree(s_pLoadingScene->GetFirstChild());
}

// The caption of the current race: its name, or "Unknown Race." without one.
const char* CurrentRaceName()
{
    if (s_iRaceIndex < 0 || g_pBleakDB == nullptr)
        return "Unknown Race.";
    int32_t i = 0;
    for (void* item : g_pBleakDB->m_Races)
        if (i++ == s_iRaceIndex)
            return static_cast<const RaceInfo*>(item)->m_Name.GetText();
    return "Unknown Race.";
}

void LoadingStep(Task* task, void* /*userData*/, int32_t /*value*/)
{
    auto* data = static_cast<TLoadScriptData*>(task->GetData(0));
    if (data == nullptr)
        return;
    if (!(task->m_uSignals & TASK_SIGNAL_DESTROYED))
    {
        UpdateLoadingScene(CappedFrameTime());
        if (s_pLoadingPanel != nullptr)
            s_pLoadingPanel->StepProgress(1);
        if (g_pRender != nullptr)
        {
            TRender& render = *g_pRender;
            render.BeginFrame();
            SetUiViewFrame();
            render.Clear(CLEAR_COLOUR | CLEAR_DEPTH);
            DrawLoadingScene();
            render.Flush();
            render.FlushSortedPolygons();
            render.EndFrame();
            render.Present();
        }
        task->WaitFor(TASK_SIGNAL_TIMEOUT | TASK_SIGNAL_LAST_CALL, 0, SoftwareRenderer() ? 1.0f : 0.1f);
        return;
    }
    if (data->bCloseImmediately)
    {
        DeleteLoadingScene();
        StartFade(1.0f, 0.0f, 0x000000u, 0.8f, 0.0f, false, true, false);
        return;
    }
    if (s_pTimerList != nullptr)
    {
        auto* copy = new (std::nothrow) TLoadScriptData(*data);
        if (copy != nullptr && s_pTimerList->Add(SCR_LoadingCloser, 0.0f, copy, 0, true) == nullptr)
            delete copy;
    }
    if (pMenuDoors != nullptr)
        pMenuDoors->Open(false);
    if (pLoadingScreen != nullptr)
        pLoadingScreen->Hide();
}
}  // namespace

void SCR_LoadScriptInit(Task* task, void* /*userData*/, int32_t /*value*/)
{
    void* block = task->AllocData(sizeof(TLoadScriptData));
    if (block == nullptr)
    {
        task->m_bDone = 1;
        return;
    }
    new (block) TLoadScriptData{};
    const bool software = SoftwareRenderer();
    // The software renderer's overlay is made afresh, without the front end's caption.
    if (software)
    {
        delete pLoadingScreen;
        delete pMenuDoors;
    }
    if (pLoadingScreen == nullptr && pMenuDoors == nullptr)
    {
        TLex::s_ProgressHook = nullptr;
        pLoadingScreen = new LoadingScreen();
        pMenuDoors = new MenuDoors();
        pMenuDoors->Close(true);
        pLoadingScreen->GetPanel()->SetText(software ? "" : CurrentRaceName());
        pLoadingScreen->Show("Quick Menu Load");
        pLoadingScreen->ShowNow();
        TLex::s_ProgressHook = SCR_LoadingTick;
    }
    BuildLoadingScene();
    if (s_pCurrentCamera == s_pUiCamera)
        s_pCurrentCamera = nullptr;
    delete s_pUiCamera;
    s_pUiCamera = new TFrame();
    s_pUiCamera->Reset();
    s_pUiCamera->SetPosition(Vec3{320.0f * s_fScreenScaleX, 240.0f * s_fScreenScaleY, 0.0f});
    s_pUiCamera->SetZoom(8.0f, 8.0f);
    s_pUiCamera->m_fFarClip = 1000.0f;
    TLex::s_ProgressHook = SCR_LoadingTick;
    task->m_pCallback = LoadingStep;
    task->WaitFor(TASK_SIGNAL_TIMEOUT | TASK_SIGNAL_LAST_CALL, 0, 0.01f);
}

void SCR_NetUpdateTask(Task* /*task*/, void* /*userData*/, int32_t /*value*/)
{
    if (g_pNetManager != nullptr)
        g_pNetManager->Update();
}

void SCR_LoadingTick()
{
    tmr_UpdateFrame();
    if (s_pTaskList != nullptr)
        s_pTaskList->Update(CappedFrameTime());
}

void SCR_LoadingCloser(Timer* timer, void* userData, int32_t value)
{
    auto* copy = static_cast<TLoadScriptData*>(userData);
    if (timer->m_bDestroying)
    {
        delete copy;
        timer->m_pUserData = nullptr;
        // Ended before the doors were open (the level closed first): nothing of a level's loading
        // may outlive the level, and nobody would draw this scene again.
        if (s_pLoadingScene != nullptr)
            DeleteLoadingScene();
        return;
    }
    const bool doorsOpen = pMenuDoors == nullptr || pMenuDoors->IsOpen();
    const bool overlayGone = pLoadingScreen == nullptr || pLoadingScreen->IsIdle();
    if (value == LOADING_CLOSER_FORCED || (doorsOpen && overlayGone))
    {
        DeleteLoadingScene();
        timer->m_bDone = 1;
        return;
    }
    // Doors that were still shutting, or an overlay still sliding in, when the load ended let the
    // script's open and hide pass by; without another try they would hide the race for good.
    if (pMenuDoors != nullptr && pMenuDoors->IsClosed())
        pMenuDoors->Open(false);
    if (pLoadingScreen != nullptr)
        pLoadingScreen->Hide();
    UpdateLoadingScene(CappedFrameTime());
    if (g_pRender != nullptr)
    {
        TRender& render = *g_pRender;
        SetUiViewFrame();
        // The race is already drawn in this frame: clearing its colour would open the doors on black.
        render.Clear(CLEAR_DEPTH);
        DrawLoadingScene();
        render.Flush();
        render.FlushSortedPolygons();
    }
}
