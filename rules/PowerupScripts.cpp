// The power-up effects that run over several frames on the game core's task list.
#include "rules/PowerupScripts.h"

#include <cmath>
#include <new>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "ai/PedManager.h"
#include "ai/Pedestrian.h"
#include "effects/TEffectManager.h"
#include "gamedata/PlayerInfo.h"
#include "library/collision/TCollisionHit.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "rules/PowerupManager.h"

using namespace kzGame;

namespace
{
// The zapper's bolts and the flame's effect types of the line effects.
constexpr int32_t ZAP_EFFECT = EFFECT_BOLT;
// The zapper skips what lies closer than this to the current point (the last victim itself).
constexpr float ZAPPER_MIN_HOP = 0.01f;
// Pedestrians are aimed at this far above their position.
constexpr float PED_AIM_HEIGHT = 1.0f;

bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Only the static collision is asked, so the zapper's line of sight is blocked by whatever that
// line test reports as a hit.
bool LineClear(const Vec3& from, const Vec3& to)
{
    return TStaticCollision::LineTest(from, to, true, false).m_kind == COL_HIT_NONE;
}

// A missing pedestrian manager and a negative index both come back as null, so callers need one
// test for "no pedestrian". The upper bound is left to GetPed.
Pedestrian* PedAt(int32_t index)
{
    return s_pPedManager != nullptr && index >= 0 ? s_pPedManager->GetPed(index) : nullptr;
}

// The zapper stores this raised point as the start of its next hop, and the flame uses it as its
// end, so distances, sight lines and effects all refer to the same height.
Vec3 AimPoint(const Pedestrian& ped)
{
    return ped.GetPosition() + Vec3{0.0f, PED_AIM_HEIGHT, 0.0f};
}

// A new task with a zeroed block of T built in it; null (nothing left behind) when either fails.
template <class T>
T* AddScript(int32_t id, TaskCallback callback, Task** out)
{
    *out = nullptr;
    if (s_pTaskList == nullptr)
        return nullptr;
    Task* task = s_pTaskList->Add(id, callback, 0.0f, nullptr, 0);
    if (task == nullptr)
        return nullptr;
    void* block = task->AllocData(int32_t(sizeof(T)));
    if (block == nullptr)
    {
        // The callback is already registered at this point, so a task without its block has to be
        // taken off the list again.
        s_pTaskList->Remove(task);
        return nullptr;
    }
    *out = task;
    // Placement new runs T's own member defaults in memory that belongs to the task. No destructor
    // is called here, so T should hold only plain values and non-owning pointers.
    return new (block) T{};
}

void MoveEffect(int32_t slot, const Vec3& start, const Vec3& end)
{
    // A negative slot means there is no effect to move; the script then carries on without its
    // picture.
    if (TEffectManager::s_pInstance != nullptr && slot >= 0)
        TEffectManager::s_pInstance->SetEndpoints(slot, start, end);
}

// The zapper's next victim from the current point: the first pedestrian in the manager's order that
// is still whole, alive, not under a flame, within the range and in plain sight; -1 when none.
int32_t FindZapperVictim(const TZapperData& data)
{
    // The manager is used without a null test, so callers must have checked it, as SCR_ZapperTask
    // does. The result is the first match by index, not the nearest pedestrian.
    const int32_t count = s_pPedManager->NumPeds();
    for (int32_t i = 0; i < count; ++i)
    {
        const Pedestrian* ped = s_pPedManager->GetPed(i);
        if (ped == nullptr || ped->m_iState == PED_STATE_GONE || ped->m_bDead || ped->m_bTargeted)
            continue;
        const Vec3 point = AimPoint(*ped);
        const float distance = (point - data.Point).Length();
        // Both limits are exclusive, and the negated form also rejects a NaN distance, which fails
        // both comparisons.
        if (!(distance > ZAPPER_MIN_HOP && distance < data.fRange))
            continue;
        // The line test comes last, so it runs only for pedestrians that passed the state and
        // range tests.
        if (LineClear(data.Point, point))
            return i;
    }
    return -1;
}

// The chain has run out: its victims are paid to the local player.
void PayZapper(const TZapperData& data)
{
    PlayerInfo* player = s_pLocalPlayer;
    if (player == nullptr)
        return;
    // The credits grow by the same fixed amount per victim, so dividing by it gives the number of
    // victims: three bolts add three shares, and the division returns 3.
    player->m_iPedsKilled += data.iCredits / ZAPPER_CREDITS_PER_VICTIM;
    player->AddCredits(data.iCredits, false);
    if (data.iTimeBonus != 0)
        player->AwardTime(data.iTimeBonus);
}
}  // namespace

// --- zapper -------------------------------------------------------------------------------------------

float SCR_ZapperFirstWait(float carWidth, float carTopOffset)
{
    // The wait is the length of a diagonal times the time per unit. A width of 3 and a top offset
    // of 0.8 give 4.5 and 6, so a length of 7.5 units.
    const float a = 1.5f * carWidth;
    const float b = 7.5f * carTopOffset;
    return ZAPPER_WAIT_PER_UNIT * std::sqrt(a * a + b * b);
}

// Only sets up the chain and its first wait; victims, the spent charge and the payment are all
// handled in SCR_ZapperTask. Null means that nothing was started.
Task* SCR_StartZapper(TRigidBody* carBody, float carWidth, float carTopOffset, int32_t itemType, float range)
{
    if (carBody == nullptr)
        return nullptr;
    Task* task = nullptr;
    TZapperData* data = AddScript<TZapperData>(TASK_POWERUP_ZAPPER, SCR_ZapperTask, &task);
    if (data == nullptr)
        return nullptr;
    data->fRange = range;
    // The position is copied once, so the first bolt leaves from where the car was at the start,
    // even if it has driven on since.
    data->Point = carBody->m_pose.pos;
    data->iItemType = itemType;
    data->iSample = Sound_FindSample("ZAP1");
    data->pBody = carBody;
    const float wait = SCR_ZapperFirstWait(carWidth, carTopOffset);
    if (wait > 0.0f)
        task->WaitFor(TASK_SIGNAL_TIMEOUT, 0, wait);
    return task;
}

// Each run finishes the previous hop and begins the next: the victim of the last bolt is blown
// apart, a new one is sought from that point, a bolt is drawn to it, and the task sleeps for the
// bolt's travel time. A victim therefore dies one run after its bolt appears, and the chain ends
// on the run that finds nobody.
void SCR_ZapperTask(Task* task, void* /*userData*/, int32_t /*value*/)
{
    auto* data = static_cast<TZapperData*>(task->GetData(0));
    if (data == nullptr || s_pPedManager == nullptr || ped_ModeOn(PED_MODE_INVULNERABLE))
    {
        task->m_bDone = 1;
        return;
    }
    // This comes before the search, so the last victim of a chain is still blown apart on the run
    // that finds no further one and pays out.
    if (Pedestrian* last = PedAt(data->iVictim))
    {
        last->BlowApart();
        if (last->m_pBody != nullptr)
            last->m_pBody->ClearLastHit();
    }
    const int32_t found = FindZapperVictim(*data);
    if (found < 0)
    {
        PayZapper(*data);
        task->m_bDone = 1;
        return;
    }
    const Vec3 point = AimPoint(*s_pPedManager->GetPed(found));
    // The charge is taken with the first victim only. A zapper that finds nobody costs nothing,
    // and a long chain still costs one charge.
    if (!data->bSpent)
    {
        // The charge is found again by type: the item that fired may have been used up or cleared
        // while the bolt was on its way, and then nothing is spent.
        data->bSpent = 1;
        if (s_pPowerups != nullptr)
            s_pPowerups->ReduceHeld(data->iItemType, 1.0f);
    }
    if (TEffectManager::s_pInstance != nullptr)
    {
        TEffectManager::s_pInstance->Spawn(ZAP_EFFECT, data->Point, point);
        TEffectManager::s_pInstance->Spawn(ZAP_EFFECT, data->Point, point);
    }
    data->iVoice = SendSoundMsg2D(data->iSample, 1.0f, 1, 0.0f, data->iVoice);
    // The range is scaled after every hop, so the third search uses the starting range times the
    // share squared.
    data->fRange *= ZAPPER_RANGE_SHARE;
    data->iCredits += ZAPPER_CREDITS_PER_VICTIM;
    data->iTimeBonus += ZAPPER_SECONDS_PER_VICTIM;
    // Measured before Point is overwritten below; afterwards the hop would be zero and the next
    // run would not wait for the bolt.
    const float hop = (point - data->Point).Length();
    data->Point = point;
    data->iVictim = found;
    task->WaitFor(TASK_SIGNAL_TIMEOUT, 0, ZAPPER_WAIT_PER_UNIT * hop);
}

// --- spring push --------------------------------------------------------------------------------------

Task* SCR_StartSpringPush(int32_t effectSlot, TRigidBody* puller, TRigidBody* target, const Vec3& impulse,
                          bool noRecoil)
{
    // The impulse is added straight to body velocities, where a NaN or infinity would persist, so
    // it is refused before a task exists.
    if (!Finite(impulse))
        return nullptr;
    Task* task = nullptr;
    TSpringData* data = AddScript<TSpringData>(TASK_POWERUP_SPRING, SCR_SpringTask, &task);
    if (data == nullptr)
        return nullptr;
    data->iEffect = effectSlot;
    data->bNoRecoil = noRecoil ? 1 : 0;
    // Both bodies are kept as plain pointers and read on later runs, so they must outlive the task
    // or the task must be removed first. Either may be null.
    data->pPuller = puller;
    data->pTarget = target;
    data->Impulse = impulse;
    return task;
}

// Works in two stages by elapsed time: one push at SPRING_PUSH_TIME, then the effect keeps
// following the bodies until SPRING_END_TIME has passed.
void SCR_SpringTask(Task* task, void* /*userData*/, int32_t /*value*/)
{
    auto* data = static_cast<TSpringData*>(task->GetData(0));
    if (data == nullptr)
    {
        task->m_bDone = 1;
        return;
    }
    if (task->m_fElapsed >= SPRING_PUSH_TIME && !data->bApplied)
    {
        // Set at once, so that later runs past the push time do not push again.
        data->bApplied = 1;
        if (TRigidBody* target = data->pTarget)
        {
            target->Wake();
            // The impulse is not divided by mass: it is a change of velocity, the same for a light
            // and a heavy target.
            target->m_velocity += data->Impulse;
            // The hit is recorded against the puller. With no puller the pointer and the flag are
            // both cleared, so the two stay in agreement.
            target->m_pLastHitBy = data->pPuller;
            target->m_bHitByBody = data->pPuller != nullptr;
            target->m_lastHitTime = TDynamics::GetTime();
        }
        if (TRigidBody* puller = data->pPuller; puller != nullptr && !data->bNoRecoil)
        {
            puller->Wake();
            puller->m_velocity += data->Impulse * SPRING_RECOIL_SHARE;
        }
    }
    if (data->pPuller != nullptr && data->pTarget != nullptr)
        MoveEffect(data->iEffect, data->pPuller->m_pose.pos, data->pTarget->m_pose.pos);
    // Requiring bApplied as well means the task cannot end before the push was made, even when one
    // long frame jumps past both times.
    if (task->m_fElapsed > SPRING_END_TIME && data->bApplied)
        task->m_bDone = 1;
}

// --- flame --------------------------------------------------------------------------------------------

Task* SCR_StartFlame(int32_t pedIndex, int32_t effectSlot, const Vec3& start)
{
    Pedestrian* ped = PedAt(pedIndex);
    if (ped == nullptr)
        return nullptr;
    Task* task = nullptr;
    TFlameData* data = AddScript<TFlameData>(TASK_POWERUP_FLAME, SCR_FlameTask, &task);
    if (data == nullptr)
        return nullptr;
    // Marked only once the task exists, so a failed start leaves the pedestrian unmarked. While
    // the mark is set, the zapper passes this pedestrian over.
    ped->m_bTargeted = true;
    data->iPed = pedIndex;
    data->iEffect = effectSlot;
    data->Start = start;
    return task;
}

void SCR_FlameTask(Task* task, void* /*userData*/, int32_t /*value*/)
{
    auto* data = static_cast<TFlameData*>(task->GetData(0));
    Pedestrian* ped = data != nullptr ? PedAt(data->iPed) : nullptr;
    // The pedestrian is looked up by index on every run, so the task simply ends if the lookup no
    // longer finds one.
    if (ped == nullptr)
    {
        task->m_bDone = 1;
        return;
    }
    const Vec3 end = AimPoint(*ped);
    MoveEffect(data->iEffect, data->Start, end);
    // Distance over speed is the flight time. The end point is taken anew each run, so a
    // pedestrian moving away delays the moment of catching fire and one coming closer hastens it.
    if (task->m_fElapsed >= (end - data->Start).Length() / FLAME_SPEED)
    {
        ped->SetState(PED_STATE_BURNING, false);
        task->m_bDone = 1;
    }
}

// --- throw arc ----------------------------------------------------------------------------------------

Task* SCR_StartThrowArc(int32_t effectSlot, TRigidBody* thrower, TRigidBody* target)
{
    Task* task = nullptr;
    TThrowData* data = AddScript<TThrowData>(TASK_POWERUP_THROW, SCR_ThrowTask, &task);
    if (data == nullptr)
        return nullptr;
    data->iEffect = effectSlot;
    data->pThrower = thrower;
    data->pTarget = target;
    return task;
}

// Purely visual: it moves the effect between the two bodies and recolours it once, without
// touching their velocities.
void SCR_ThrowTask(Task* task, void* /*userData*/, int32_t /*value*/)
{
    auto* data = static_cast<TThrowData*>(task->GetData(0));
    if (data == nullptr)
    {
        task->m_bDone = 1;
        return;
    }
    if (task->m_fElapsed >= THROW_COLOUR_TIME && !data->bColoured)
    {
        data->bColoured = 1;
        if (TEffectManager::s_pInstance != nullptr && data->iEffect >= 0)
            TEffectManager::s_pInstance->SetColour(data->iEffect, THROW_LATE_COLOUR);
    }
    if (data->pThrower != nullptr && data->pTarget != nullptr)
        MoveEffect(data->iEffect, data->pThrower->m_pose.pos, data->pTarget->m_pose.pos);
    // The colour change is handled earlier in the same run, so a long frame that passes both times
    // still recolours the effect before the task ends.
    if (task->m_fElapsed > THROW_END_TIME && data->bColoured)
        task->m_bDone = 1;
}

// --- level close --------------------------------------------------------------------------------------

void SCR_StopPowerupScripts()
{
    if (s_pTaskList == nullptr)
        return;
    // The tasks hold plain pointers to bodies, so none may run on after the level's bodies are
    // gone. Several tasks can share an id, hence the repeated lookup; the loop ends because each
    // removed task is no longer found.
    for (int32_t id : {TASK_POWERUP_ZAPPER, TASK_POWERUP_SPRING, TASK_POWERUP_FLAME, TASK_POWERUP_THROW})
        while (Task* task = s_pTaskList->FindById(id))
            s_pTaskList->Remove(task);
}
