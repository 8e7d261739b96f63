// The loading screen's script (task 114) and the network update while loading (task 116). The level
// load starts both and removes them when it is done; the loading tick, the tokenizer's progress hook,
// keeps the task list running while the level's files are read.
#include "Scripts/GameScripts.h"

#include <new>

#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "Network/NetManager.h"
#include "gamedata/GameDataSettings.h"
#include "library/foundation/TLex.h"
#include "library/foundation/tmr.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"

using namespace kzGame;

namespace
{
constexpr uint32_t CLEAR_DEPTH = 1;
constexpr uint32_t CLEAR_COLOUR = 2;

bool SoftwareRenderer() { return gamedata_CurrentRenderAPI() == GAMEDATA_RENDER_API_SOFTWARE; }

float CappedFrameTime() { return g_fFrameDelta > MAX_FRAME_STEP ? MAX_FRAME_STEP : g_fFrameDelta; }

void DeleteUiFrame()
{
    if (s_pCurrentCamera == s_pUiCamera)
        s_pCurrentCamera = nullptr;
    delete s_pUiCamera;
    s_pUiCamera = nullptr;
}

void LoadingStep(Task* task, void* /*userData*/, int32_t /*value*/)
{
    auto* data = static_cast<TLoadScriptData*>(task->GetData(0));
    if (data == nullptr)
        return;
    if (!(task->m_uSignals & TASK_SIGNAL_DESTROYED))
    {
        // The menu scene's update (MenuScene::UpdateTree) and the panel's progress light
        // (LoadingPanel::StepProgress) come with the menu framework.
        if (g_pRender != nullptr)
        {
            TRender& render = *g_pRender;
            render.BeginFrame();
            SetUiViewFrame();
            render.Clear(CLEAR_COLOUR | CLEAR_DEPTH);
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
        // The overlay, the doors and the scene nodes are the menu framework's.
        DeleteUiFrame();
        StartFade(1.0f, 0.0f, 0x000000u, 0.8f, 0.0f, false, true, false);
        return;
    }
    if (s_pTimerList != nullptr)
    {
        auto* copy = new (std::nothrow) TLoadScriptData(*data);
        if (copy != nullptr && s_pTimerList->Add(SCR_LoadingCloser, 0.0f, copy, 0, true) == nullptr)
            delete copy;
    }
    // Opening the doors (MenuDoors::Open) and sliding the overlay out (LoadingScreen::Hide) come with
    // the menu framework.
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
    // Deleting a software renderer's overlay and doors, and making the overlay (LoadingScreen), the
    // doors (MenuDoors), the panel's caption (LoadingPanel::SetText) and the menu scene come with the
    // menu framework.
    TLex::s_ProgressHook = nullptr;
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

void SCR_LoadingCloser(Timer* timer, void* userData, int32_t /*value*/)
{
    auto* copy = static_cast<TLoadScriptData*>(userData);
    if (timer->m_bDestroying)
    {
        delete copy;
        timer->m_pUserData = nullptr;
        return;
    }
    // Without the doors and the overlay of the menu framework there is nothing to wait for: the doors
    // count as open and the overlay as idle.
    DeleteUiFrame();
    timer->m_bDone = 1;
}
