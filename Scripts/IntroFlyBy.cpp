// The intro fly-by (task 110): once the game is in game, the camera flies the race's eye path looking
// along its look-at path, repeating them until a pass is complete and the cut-scene text has been
// typed, or until the game keys cancel it.
#include "Scripts/GameScripts.h"

#include <cmath>
#include <new>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Core/tasks/TaskList.h"
#include "gamedata/RaceInfo.h"
#include "library/math/SplineBezier.h"
#include "vehicles/TCamera.h"

using namespace kzGame;

namespace
{
// Finish frees the paths and the task's last call comes through here again, so the pointers are
// cleared: the second pass then deletes null, which does nothing.
void DeletePaths(TFlyByData& data)
{
    delete data.pEyePath;
    delete data.pLookAtPath;
    data.pEyePath = nullptr;
    data.pLookAtPath = nullptr;
}

// The one way out for a cancelled, an empty and a completed fly-by. The camera gets back the far
// clip that SCR_AddIntroFlyBy saved.
void Finish(Task* task, TFlyByData& data)
{
    if (s_pPlayerCamera != nullptr)
    {
        s_pPlayerCamera->SetMode(CAMERA_CHASE_HIGH, 0, 0);
        s_pPlayerCamera->m_fFarClip = data.fSavedFarClip;
    }
    DeletePaths(data);
    RequestGameState(GAMESTATE_INGAME);
    task->m_bDone = 1;
}
}  // namespace

Task* SCR_AddIntroFlyBy(SplineBezier* eyePath, SplineBezier* lookAtPath)
{
    Task* task = s_pTaskList != nullptr ? s_pTaskList->Add(TASK_INTRO_FLYBY, SCR_IntroFlyByTask, 0.0f, nullptr, 0)
                                        : nullptr;
    void* block = task != nullptr ? task->AllocData(sizeof(TFlyByData)) : nullptr;
    // The paths belong to this function from the call on, even when it fails: without a task or
    // its data block both are deleted here, so the caller must not touch them after a null result.
    if (block == nullptr)
    {
        if (task != nullptr)
            s_pTaskList->Remove(task);
        delete eyePath;
        delete lookAtPath;
        return nullptr;
    }
    auto* data = new (block) TFlyByData{};
    data->pEyePath = eyePath;
    data->pLookAtPath = lookAtPath;
    if (s_pPlayerCamera != nullptr)
    {
        s_pPlayerCamera->SetMode(CAMERA_LOOK_AT, 0, 0);
        // The far clip has to be saved before the next line overwrites it, as Finish restores it
        // from the data block.
        data->fSavedFarClip = s_pPlayerCamera->m_fFarClip;
        s_pPlayerCamera->m_fFarClip = FLYBY_FAR_CLIP;
    }
    // Called every frame from the first on, and once more when the task goes, to free the paths.
    task->WaitFor(TASK_SIGNAL_TIMEOUT | TASK_SIGNAL_LAST_CALL, 0, 0.01f);
    return task;
}

bool SCR_StartIntroFlyBy()
{
    const RaceInfo* race = s_pRace;
    if (race == nullptr || !race->m_bMission || race->m_CameraPath.IsEmpty() || race->m_CameraInterestPath.IsEmpty() ||
        s_pTaskList == nullptr)
        return false;
    // The task deletes the paths it is given, so it gets new objects built from the race's paths
    // and not the race's own.
    return SCR_AddIntroFlyBy(new SplineBezier(race->m_CameraPath), new SplineBezier(race->m_CameraInterestPath)) !=
           nullptr;
}

void SCR_IntroFlyByTask(Task* task, void* /*userData*/, int32_t /*value*/)
{
    auto* data = static_cast<TFlyByData*>(task->GetData(0));
    if (data == nullptr)
    {
        task->m_bDone = 1;
        return;
    }
    if (task->m_uSignals & TASK_SIGNAL_DESTROYED)
    {
        DeletePaths(*data);
        return;
    }
    // A start time of -1 means the flight has not begun. Calls before the game is in game leave it
    // so, and the time spent waiting does not count towards the pass.
    if (data->fStartTime == -1.0f)
    {
        if (s_iGameState != GAMESTATE_INGAME)
            return;
        data->fStartTime = task->m_fElapsed;
        RequestGameState(GAMESTATE_INGAME_CUTSCENE);
    }
    const float duration = data->pEyePath != nullptr ? data->pEyePath->GetTotalDuration() : 0.0f;
    // A missing eye path has given a duration of 0, so this test catches it too and also keeps the
    // division below from dividing by zero.
    if (data->bCancelled || data->pLookAtPath == nullptr || !(duration > 0.0f))
    {
        Finish(task, *data);
        return;
    }
    // t counts passes: with a 10 second path, 25 seconds in give t = 2.5 and a fraction f of 0.5,
    // halfway through the third pass. Once the first pass is over, the fly-by ends as soon as the
    // text is typed, even in the middle of a repeat. Without HUD messages the text counts as
    // typed.
    const float t = (task->m_fElapsed - data->fStartTime) / duration;
    const bool typed = g_pHudMessages == nullptr || g_pHudMessages->IsCutsceneFinished();
    if (t >= 1.0f && typed)
    {
        Finish(task, *data);
        return;
    }
    const float f = t - std::floor(t);
    Vec3 eye;
    Vec3 lookAt;
    data->pEyePath->GetPoint(&eye, f);
    data->pLookAtPath->GetPoint(&lookAt, f);
    if (TCamera* camera = s_pPlayerCamera)
    {
        if (camera->m_nMode != CAMERA_LOOK_AT)
            camera->SetMode(CAMERA_LOOK_AT, 0, 0);
        camera->SetEyePoint(eye.x, eye.y, eye.z);
        camera->SetLookAtPoint(lookAt.x, lookAt.y, lookAt.z);
        camera->m_fFarClip = FLYBY_FAR_CLIP;
    }
}
