#pragma once
// The game core's timed scripts: short sequences run as tasks of kzGame::s_pTaskList and timers of
// kzGame::s_pTimerList. The race start pans the chase camera in behind the car and starts the
// countdown (three, two, one, go, with its sprite and the jump-start penalty); the intro fly-by runs
// the race's camera paths; the loading screen's script and the network update keep the level load
// alive. Each script reads its task's data block, waits through Task::WaitFor and ends by setting the
// task's done flag.
#include <cstdint>

#include "library/math/MathTypes.h"

class Task;
class Timer;
class SplineBezier;

// Task ids of the scripts.
constexpr int32_t TASK_RACE_MESSAGES = 107;    // the countdown
constexpr int32_t TASK_START_COUNTDOWN = 108;  // the race start
constexpr int32_t TASK_INTRO_FLYBY = 110;
constexpr int32_t TASK_LOAD_SCRIPT = 114;
constexpr int32_t TASK_NET_KEEP_ALIVE = 116;

// --- race start (108) -----------------------------------------------------------------------------
// The camera's extra height at the start of the pan; the distance starts where the camera's distance
// curve puts that height.
constexpr float RACE_START_EXTRA_HEIGHT = 5.5f;
constexpr float RACE_START_FIRST_WAIT = 1.5f;
// The pan ends when the extra height is down to this share of the car's collision-box half-height.
constexpr float RACE_START_END_SHARE = 0.9f;

struct TRaceStartData
{
    uint8_t bApproach = 0;
    // The task's elapsed time at the previous approach call; -1 before the first.
    float fLastElapsed = -1.0f;
};

// Adds the race start's task (108) and sets the race-starting flag; null without a task list.
Task* SCR_StartRace();
void SCR_RaceStartTask(Task* task, void* userData, int32_t value);

// --- countdown (107) ------------------------------------------------------------------------------
constexpr float COUNTDOWN_STEP = 1.0f;
constexpr float COUNTDOWN_SPRITE_DURATION = 1.6f;
constexpr float COUNTDOWN_ALLOWED_SQUARED_MOVE = 5.0f;

struct TCountdownData
{
    int32_t iCount = 3;
    float fStepInterval = COUNTDOWN_STEP;
    float fSpriteDuration = COUNTDOWN_SPRITE_DURATION;
    uint32_t uPenalty = 0;
    Vec3 StartPosition{0.0f, 0.0f, 0.0f};
    uint8_t bPenaltyGiven = 0;
    float fAllowedSquaredMove = COUNTDOWN_ALLOWED_SQUARED_MOVE;
};

// Adds the countdown's task (107); null without a task list.
Task* SCR_StartCountdown();
void SCR_CountdownTask(Task* task, void* userData, int32_t value);

// The countdown's sprite: one timer a count (3, 2, 1, or 0 for "GO"), its user data a
// TCountdownSprite that the timer owns. The race end and the in-game menu remove every timer of it.
struct TCountdownSprite
{
    int32_t iCount = 0;
    uint8_t bBuilt = 0;
    void* pTexture = nullptr;  // a TTextureRecord of the renderer
    float fU0 = 0.0f, fV0 = 0.0f, fU1 = 0.0f, fV1 = 0.0f;
    float fBaseWidth = 0.0f, fBaseHeight = 0.0f;
    float fBaseAlpha = 200.0f;
    float fScaleLimit = 1.1f;
    float fFadeStart = 0.4f;
    // The alpha when the fade began; -1 before.
    float fFadeFrom = -1.0f;
    int32_t Viewport[4] = {0, 0, 0, 0};
    // The last step's values, kept for whoever looks.
    float fScaleX = 0.0f, fScaleY = 0.0f, fAlpha = 0.0f;
};
Timer* SCR_AddCountdownSprite(int32_t count, float duration);
void SCR_CountdownSpriteTimer(Timer* timer, void* userData, int32_t value);
// The sprite's alpha at a = elapsed / duration before the fade (not below 0).
float SCR_CountdownSpriteAlpha(float a, float baseAlpha);

// --- intro fly-by (110) ---------------------------------------------------------------------------
constexpr float FLYBY_FAR_CLIP = 1500.0f;
struct TFlyByData
{
    // Set by the game keys: the fly-by finishes on its next call. First, so that the keys' one byte
    // is this flag.
    uint8_t bCancelled = 0;
    float fStartTime = -1.0f;
    float fSavedFarClip = 1000.0f;
    SplineBezier* pEyePath = nullptr;
    SplineBezier* pLookAtPath = nullptr;
};
// Builds the two paths of the current race, turns the camera to look-at mode and adds the fly-by's
// task; false (nothing started) when the race has no intro paths.
bool SCR_StartIntroFlyBy();
// The fly-by's task over two paths it takes over (null paths finish it on its first in-game call).
Task* SCR_AddIntroFlyBy(SplineBezier* eyePath, SplineBezier* lookAtPath);
void SCR_IntroFlyByTask(Task* task, void* userData, int32_t value);

// --- loading (114, 116) ---------------------------------------------------------------------------
struct TLoadScriptData
{
    uint8_t bStepping = 0;
    // Set by the network client when the server quits during the load: the screen goes at once.
    uint8_t bCloseImmediately = 0;
};
void SCR_LoadScriptInit(Task* task, void* userData, int32_t value);
void SCR_NetUpdateTask(Task* task, void* userData, int32_t value);
// The loading-progress callback: the frame clock, then the task list with the capped frame time.
void SCR_LoadingTick();
// The closer of the loading scene; called with LOADING_CLOSER_FORCED (the network client, when the
// server quits) it closes at once, whatever the doors and the overlay are doing.
constexpr int32_t LOADING_CLOSER_FORCED = 1;
void SCR_LoadingCloser(Timer* timer, void* userData, int32_t value);

// The game core's per-frame step of its current camera; off while the race start drives the camera.
inline uint8_t s_bCameraStep = 1;

