#pragma once
// The power-up effects that last longer than one frame, run as tasks of kzGame::s_pTaskList: the
// zapper's chain of lightning from pedestrian to pedestrian, the spring push of the pedestrian punch
// and the repulsor, the flame of the flamethrower and the arc of a thrown power-up. The held items
// start them through the creators below, which add the task and fill its data block; each script
// reads its block, waits through Task::WaitFor and ends by setting the task's done flag.
//
// Nothing here keeps a pointer into the held lists: the zapper keeps the item's type and spends its
// charge through the manager, so that an item cleared or freed while the chain runs costs nothing.
// Pedestrians are kept by their index in the manager, never by pointer.
#include <cstdint>

#include "library/math/MathTypes.h"

class Task;
class TRigidBody;

// Task ids of the scripts.
constexpr int32_t TASK_POWERUP_ZAPPER = 111;
constexpr int32_t TASK_POWERUP_SPRING = 112;
constexpr int32_t TASK_POWERUP_FLAME = 113;
constexpr int32_t TASK_POWERUP_THROW = 117;

// --- zapper (111) ---------------------------------------------------------------------------------
constexpr float ZAPPER_START_RANGE = 30.0f;
// Each hop reaches this share of the last one's range.
constexpr float ZAPPER_RANGE_SHARE = 0.7f;
constexpr int32_t ZAPPER_CREDITS_PER_VICTIM = 50;
constexpr int32_t ZAPPER_SECONDS_PER_VICTIM = 2;
// The bolt takes this long per unit of a hop before the next one.
constexpr float ZAPPER_WAIT_PER_UNIT = 0.01f;

struct TZapperData
{
    float fRange = ZAPPER_START_RANGE;
    // The last victim's index in the pedestrian manager; -1 before the first hop.
    int32_t iVictim = -1;
    Vec3 Point{0.0f, 0.0f, 0.0f};
    // The held item whose charge the first hop spends, by type (the item itself may be gone by then).
    int32_t iItemType = 0;
    int32_t iVoice = -1;
    int32_t iSample = -1;
    int32_t iTimeBonus = 0;
    int32_t iCredits = 0;
    // The firing car's body.
    TRigidBody* pBody = nullptr;
    // The first hop has spent the item's charge.
    uint8_t bSpent = 0;
};

// The first wait before the chain's first run, from the firing car's width value and top offset:
// 0.01 x the distance between (1.5 w, 0, 0) and (0, 7.5 h, 0) of the car's frame.
float SCR_ZapperFirstWait(float carWidth, float carTopOffset);
// Starts the chain at the car body's centre of mass with the range; the first hop spends 1.0 of the
// held item of that type through kzGame::s_pPowerups. Null without a task list or a body.
Task* SCR_StartZapper(TRigidBody* carBody, float carWidth, float carTopOffset, int32_t itemType,
                      float range = ZAPPER_START_RANGE);
void SCR_ZapperTask(Task* task, void* userData, int32_t value);

// --- spring push (112) ----------------------------------------------------------------------------
constexpr float SPRING_PUSH_TIME = 0.2f;
constexpr float SPRING_END_TIME = 0.4f;
// The puller takes this share of the impulse backwards (unless it has no recoil).
constexpr float SPRING_RECOIL_SHARE = -0.1f;

struct TSpringData
{
    // The spring effect's slot of TEffectManager::s_pInstance; -1 without one.
    int32_t iEffect = -1;
    uint8_t bApplied = 0;
    uint8_t bNoRecoil = 0;
    TRigidBody* pPuller = nullptr;
    TRigidBody* pTarget = nullptr;
    Vec3 Impulse{0.0f, 0.0f, 0.0f};
};

// Pushes target with impulse 0.2 s from now (the puller recoils by -0.1 x impulse unless noRecoil);
// the spring effect in effectSlot follows both bodies. Null, with nothing started, without a task
// list or for an impulse that is not a number: the caller logs its own line and skips the push.
Task* SCR_StartSpringPush(int32_t effectSlot, TRigidBody* puller, TRigidBody* target, const Vec3& impulse,
                          bool noRecoil);
void SCR_SpringTask(Task* task, void* userData, int32_t value);

// --- flame (113) ----------------------------------------------------------------------------------
// Units a second.
constexpr float FLAME_SPEED = 30.0f;

struct TFlameData
{
    int32_t iPed = -1;
    int32_t iEffect = -1;
    Vec3 Start{0.0f, 0.0f, 0.0f};
};

// The flame from start to the pedestrian of that index; marks the pedestrian as targeted, so that
// neither another flame nor the zapper takes it. Null without a task list or such a pedestrian.
Task* SCR_StartFlame(int32_t pedIndex, int32_t effectSlot, const Vec3& start);
void SCR_FlameTask(Task* task, void* userData, int32_t value);

// --- throw arc (117) ------------------------------------------------------------------------------
constexpr float THROW_COLOUR_TIME = 0.2f;
constexpr float THROW_END_TIME = 0.4f;
constexpr uint32_t THROW_LATE_COLOUR = 0xFFFFC000u;

struct TThrowData
{
    int32_t iEffect = -1;
    uint8_t bColoured = 0;
    TRigidBody* pThrower = nullptr;
    TRigidBody* pTarget = nullptr;
};

Task* SCR_StartThrowArc(int32_t effectSlot, TRigidBody* thrower, TRigidBody* target);
void SCR_ThrowTask(Task* task, void* userData, int32_t value);

// Removes every running power-up script (the level close: the scripts hold bodies and effect slots
// of the level).
void SCR_StopPowerupScripts();
