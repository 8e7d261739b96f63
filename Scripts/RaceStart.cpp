// The race start: the chase camera pans in behind the car (task 108), then the countdown (task 107)
// counts three, two, one, go with a sample and a sprite a count, charges a jump start and lets the
// race go.
#include "Scripts/GameScripts.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "Core/game/GameLevel.h"
#include "Core/game/GameRaceEnd.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "Network/NetGame.h"
#include "ai/PedManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "library/car/CarGameValues.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/TRender.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"

using namespace kzGame;

namespace
{
constexpr float PI = 3.14159265358979f;
// Close to e, so that the distance curve's logarithm is about 1 when the extra height is 0 and the
// camera then stands at its base distance.
constexpr float LOG_BASE = 2.71828f;
// A gap between two approach calls longer than this (the first call's among them) counts as one
// capped frame, so that a stall does not throw the camera in at once.
constexpr float APPROACH_MAX_GAP = 0.5f;

// Indexed by the count itself, so GO is entry 0 and THREE is entry 3. The log uses the same names.
const char* const COUNT_SAMPLES[4] = {"GO", "ONE", "TWO", "THREE"};

TRigidBody* LocalBody()
{
    return s_pLocalCar != nullptr ? s_pLocalCar->m_Car.m_pBody : nullptr;
}

void PlaySample(const char* name)
{
    const int32_t sample = Sound_FindSample(name);
    if (sample >= 0)
        SendSoundMsg2D(sample, 1.0f, 1, 0.0f, -1);
}

// The flag is false through the pan and the count and becomes true at the go.
void SetRaceRunning(bool running)
{
    if (s_pRace != nullptr)
        s_pRace->m_bCountdownRunning = running;
}

// The race clock and the player's lap start from now.
void ClearRaceClock()
{
    s_fRaceStartTime = s_fLevelTime;
    if (s_pLocalPlayer != nullptr)
        s_pLocalPlayer->m_fLapStart = 0.0f;
}

// The count must be 0 to 3, as it indexes the names unchecked; SCR_CountdownTask tests it before
// calling.
void LogCount(int32_t count)
{
    std::printf("countdown: %s t=%.3f\n", COUNT_SAMPLES[count], double(g_CarGameValues.fGameTime));
    std::fflush(stdout);
}

float ViewPortSize()
{
    const GameOptions* options = g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
    return options != nullptr ? options->m_fViewPortSize : 1.0f;
}

// The camera behind the car, high above it, its distance where the distance curve puts that height.
void PlaceRaceStartCamera(TCamera& camera)
{
    camera.m_bHeadingFollow = 0;
    camera.SetMode(CAMERA_CHASE_HIGH, 0, 0);
    if (const TRigidBody* body = LocalBody())
    {
        Vec3 z;
        body->m_pose.Rotate(&z, Vec3{0.0f, 0.0f, 1.0f});
        // The car's z axis turned into the world gives its heading, and adding PI points the
        // opposite way, behind the car. The sum can reach 2 PI, so it is brought back to at most
        // PI: a z axis along world z gives PI/2, then 3 PI/2, then -PI/2.
        float yaw = std::atan2(z.z, z.x) + PI;
        if (yaw > PI)
            yaw -= 2.0f * PI;
        // Both headings are set together so that the smoothed one has no old angle to catch up
        // from.
        camera.m_Heading = camera.m_SmoothedHeading = yaw;
    }
    camera.m_ExtraHeight = RACE_START_EXTRA_HEIGHT;
    // With the extra height of 5.5 this is log(2.75 + 2.71828), so the pan starts at about 1.7
    // times the base distance.
    camera.m_FollowDistance = camera.m_BaseDistance * std::log(RACE_START_EXTRA_HEIGHT * 0.5f + LOG_BASE);
}

// Without a body or a shape this is 0, and the pan then runs until the extra height is down to 0.
float CarHalfHeight()
{
    const TRigidBody* body = LocalBody();
    return body != nullptr && body->m_pShape != nullptr ? body->m_pShape->m_localBox.half.y : 0.0f;
}
}  // namespace

// --- race start ---------------------------------------------------------------------------------------

Task* SCR_StartRace()
{
    if (s_pTaskList == nullptr)
        return nullptr;
    Task* task = s_pTaskList->Add(TASK_START_COUNTDOWN, SCR_RaceStartTask, 0.0f, nullptr, 0);
    if (task == nullptr)
        return nullptr;
    task->m_uMask = 2;
    // Stays set through the pan and the countdown; SCR_CountdownTask clears it at the go or when
    // it gives up.
    s_bRaceStartCountdown = 1;
    return task;
}

// Runs in three parts: the first call, known by the missing data block, freezes the race and
// places the camera; the calls after the wait zoom in; the last call, asked for through
// TASK_SIGNAL_LAST_CALL, puts the switches back and hands over to the count.
void SCR_RaceStartTask(Task* task, void* /*userData*/, int32_t /*value*/)
{
    auto* data = static_cast<TRaceStartData*>(task->GetData(0));
    TCamera* camera = s_pPlayerCamera;
    if (task->m_uSignals & TASK_SIGNAL_DESTROYED)
    {
        // Only a pan that ran to its end goes on to the count; a level closing under it does not.
        if (data != nullptr && data->bApproach == 2)
        {
            // A local game counts at once. A network game only reports that its pan is done and
            // does not start the count here.
            if (!s_bNetworkGame)
                SCR_StartCountdown();
            else if (s_pNetGame != nullptr)
                s_pNetGame->DonePanning();
        }
        // These undo what the first call switched off, and they run for an interrupted pan as
        // well, since otherwise the camera would stay without its per-frame step.
        s_bCameraStep = 1;
        if (camera != nullptr)
            camera->m_bHeadingFollow = 1;
        s_Enables.bReplayRecording = 1;
        return;
    }
    if (data == nullptr)
    {
        void* block = task->AllocData(sizeof(TRaceStartData));
        if (block == nullptr)
        {
            task->m_bDone = 1;
            return;
        }
        data = new (block) TRaceStartData{};
        SetRaceRunning(false);
        if (s_pLocalCar != nullptr)
            s_pLocalCar->m_bControlsEnabled = 0;
        s_Enables.bReplayRecording = 0;
        s_bCameraStep = 0;
        s_iSpectatedOpponent = -1;
        if (camera != nullptr)
        {
            s_pCurrentCamera = camera;
            PlaceRaceStartCamera(*camera);
            camera->Update(0.0f);
        }
        data->bApproach = 1;
        task->WaitFor(TASK_SIGNAL_TIMEOUT | TASK_SIGNAL_LAST_CALL, 0, RACE_START_FIRST_WAIT);
        return;
    }
    // fLastElapsed is left alone here, so a long stay in another state shows up as one large gap
    // and is cut to a single step below.
    if (s_iGameState != GAMESTATE_INGAME && s_iGameState != GAMESTATE_INGAME_SCORESHEET)
        return;
    // The first call gets a made-up gap of 1.5, over the limit, and so moves by MAX_FRAME_STEP.
    // Later a gap of 0.2 is used as it is, while one of 3 seconds becomes MAX_FRAME_STEP again.
    float dt = data->fLastElapsed < 0.0f ? APPROACH_MAX_GAP + 1.0f : task->m_fElapsed - data->fLastElapsed;
    if (dt > APPROACH_MAX_GAP)
        dt = MAX_FRAME_STEP;
    data->fLastElapsed = task->m_fElapsed;
    if (camera == nullptr)
    {
        // With no camera to move, the pan counts as complete, so the last call still goes on to
        // the countdown.
        data->bApproach = 2;
        task->m_bDone = 1;
        return;
    }
    camera->ZoomIn(dt);
    camera->Update(dt);
    // A half-height of 0.7 ends the pan at an extra height of 0.63. The value 2 is what tells the
    // last call that the pan was finished and not cut short.
    if (camera->m_ExtraHeight <= RACE_START_END_SHARE * CarHalfHeight())
    {
        data->bApproach = 2;
        task->m_bDone = 1;
    }
}

// --- countdown ----------------------------------------------------------------------------------------

Task* SCR_StartCountdown()
{
    if (s_pTaskList == nullptr)
        return nullptr;
    Task* task = s_pTaskList->Add(TASK_RACE_MESSAGES, SCR_CountdownTask, 0.0f, nullptr, 0);
    if (task != nullptr)
        task->m_uMask = 2;
    return task;
}

// Each call after the first handles one count: it checks for a jump start, announces the number,
// then either waits a step or, at 0, releases the race. With the default step the numbers come
// about 0.1, 1.1 and 2.1 seconds after the first call and the go at 3.1, unless a menu or a fade
// holds them up.
void SCR_CountdownTask(Task* task, void* /*userData*/, int32_t /*value*/)
{
    auto* data = static_cast<TCountdownData*>(task->GetData(0));
    if (data == nullptr)
    {
        void* block = task->AllocData(sizeof(TCountdownData));
        if (block == nullptr)
        {
            task->m_bDone = 1;
            return;
        }
        data = new (block) TCountdownData{};
        const GameOptions* options = g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
        const bool freeDriveToggle = options != nullptr && options->m_bFreeRaceFreeDriveToggle;
        // Free driving without the toggle starts at 0, so its first count is already the go.
        data->iCount = (s_bFreeDriving && !freeDriveToggle) ? 0 : 3;
        // The penalty grows with the difficulty: 1000 credits at 0, 3000 at 2.
        data->uPenalty = 1000u * uint32_t(g_GameDataSettings.iDifficulty + 1);
        if (const TRigidBody* body = LocalBody())
            data->StartPosition = body->m_pose.pos;
        // In a local game the controls work during the count, which is what makes a jump start
        // possible. A network game keeps them as they are until the go.
        if (s_pLocalCar != nullptr && !s_bNetworkGame)
            s_pLocalCar->m_bControlsEnabled = 1;
        SetRaceRunning(false);
        task->WaitFor(TASK_SIGNAL_TIMEOUT, 0, 0.1f);
        return;
    }

    // The count is not lowered here, so a menu or a running fade delays the current number and
    // does not skip it.
    if (s_iGameState == GAMESTATE_INGAME_UI || (s_iGameState == GAMESTATE_INGAME && IsFadeRunning()))
    {
        task->WaitFor(TASK_SIGNAL_TIMEOUT, 0, 0.2f);
        return;
    }
    // In any other state the countdown is dropped without a go: the race is not set running and
    // the opponents are not released here.
    if (s_iGameState != GAMESTATE_INGAME)
    {
        s_bRaceStartCountdown = 0;
        task->m_bDone = 1;
        return;
    }

    if (!data->bPenaltyGiven)
    {
        const TRigidBody* body = LocalBody();
        if (body != nullptr)
        {
            const Vec3 d = body->m_pose.pos - data->StartPosition;
            // Squared lengths are compared, which saves the root: a move of 2 gives 4 and is
            // allowed, a move of 3 gives 9 and is a jump start. The test runs once a count, the go
            // included.
            if (d.x * d.x + d.y * d.y + d.z * d.z > data->fAllowedSquaredMove)
            {
                // The order matters: credits are spent only if they cover the whole penalty, and
                // the text appears only after the spending succeeded. The jump start is marked
                // either way, so it is handled once even for a player who cannot pay.
                if (s_pLocalPlayer != nullptr && s_pLocalPlayer->m_uCredits >= data->uPenalty &&
                    s_pLocalPlayer->SpendCredits(data->uPenalty) && g_pHudMessages != nullptr)
                {
                    char text[64];
                    std::snprintf(text, sizeof text, "Jumpstart Penalty: %d", int(data->uPenalty));
                    g_pHudMessages->AddPopupText(text);
                }
                data->bPenaltyGiven = 1;
                PlaySample("HEYYOU");
                ClearRaceClock();
            }
        }
    }

    const int32_t count = data->iCount;
    if (count >= 0 && count <= 3)
    {
        LogCount(count);
        // After a jump start the remaining numbers pass without sample or sprite, but the count
        // itself goes on to the go.
        if (!data->bPenaltyGiven && s_iRacePhase != RACEPHASE_OVER && !s_bRaceEnding)
        {
            PlaySample(COUNT_SAMPLES[count]);
            SCR_AddCountdownSprite(count, data->fSpriteDuration);
        }
    }
    if (count <= 0)
    {
        SetRaceRunning(true);
        ClearRaceClock();
        if (s_pRaceRoster != nullptr)
            s_pRaceRoster->ReleaseOpponents();
        if (g_pPedManager != nullptr)
            g_pPedManager->StartFlagWoman();
        s_bRaceStartCountdown = 0;
        // In a network game this is where the countdown first hands over the controls; a local
        // game has had them since the first call.
        if (s_pLocalCar != nullptr)
            s_pLocalCar->m_bControlsEnabled = 1;
        task->m_bDone = 1;
        return;
    }
    --data->iCount;
    task->WaitFor(TASK_SIGNAL_TIMEOUT, 0, data->fStepInterval);
}

// --- the countdown's sprite ---------------------------------------------------------------------------

Timer* SCR_AddCountdownSprite(int32_t count, float duration)
{
    if (s_pTimerList == nullptr)
        return nullptr;
    auto* sprite = new (std::nothrow) TCountdownSprite{};
    if (sprite == nullptr)
        return nullptr;
    sprite->iCount = count;
    // The timer takes over the sprite once it is added and frees it in its destroying call; if
    // adding fails, it is deleted here. At 1.6 seconds a sprite outlasts the 1 second step, so one
    // number is still fading while the next appears.
    Timer* timer = s_pTimerList->Add(SCR_CountdownSpriteTimer, duration, sprite, count, true);
    if (timer == nullptr)
        delete sprite;
    return timer;
}

float SCR_CountdownSpriteAlpha(float a, float baseAlpha)
{
    // Half a sine wave: 0 at a = 0 and about 190 at a = 0.4 for a base of 200. Past a = 1 the sine
    // turns negative, hence the floor at 0.
    const float alpha = baseAlpha * std::sin(a * PI);
    return alpha > 0.0f ? alpha : 0.0f;
}

namespace
{
// The texel cells of "321go" (256 x 128): x0, y0, x1, y1, for GO, 1, 2 and 3.
constexpr float SPRITE_CELLS[4][4] = {{20, 65, 218, 128}, {196, 0, 256, 65}, {94, 0, 196, 65}, {0, 0, 94, 65}};

void BuildSprite(TCountdownSprite& sprite)
{
    // Set before the texture is looked for, so a missing one is not searched for again on each
    // call.
    sprite.bBuilt = 1;
    // A level without the sprite's texture counts without it rather than stopping the race.
    if (g_pRender != nullptr && g_pAssetMgr != nullptr && g_pAssetMgr->Exists("321go.tx"))
        sprite.pTexture = g_pRender->LoadTexture("321go");
    // The count must be 0 to 3 here; the timer checks it before building.
    const float* cell = SPRITE_CELLS[sprite.iCount];
    sprite.fU0 = cell[0] / 256.0f;
    sprite.fV0 = cell[1] / 128.0f;
    sprite.fU1 = cell[2] / 256.0f;
    sprite.fV1 = cell[3] / 128.0f;
    const float v = ViewPortSize();
    const float screenWidth = 640.0f * s_fScreenScaleX * v;
    const float screenHeight = 480.0f * s_fScreenScaleY * v;
    // Half the cell's share of the screen: at 640 x 480 with a full view port, the 3 covers 94/256
    // by 65/128 of the texture and gets a base size of 117.5 by about 121.9.
    sprite.fBaseWidth = 0.5f * (sprite.fU1 - sprite.fU0) * screenWidth;
    sprite.fBaseHeight = 0.5f * (sprite.fV1 - sprite.fV0) * screenHeight;
    // DrawSprite sets a viewport of its own and puts this one back afterwards.
    for (int i = 0; i < 4; ++i)
        sprite.Viewport[i] = s_UiViewport[i];
}

void DrawSprite(const TCountdownSprite& sprite)
{
    if (g_pRender == nullptr || sprite.pTexture == nullptr)
        return;
    TRender& render = *g_pRender;
    const float v = ViewPortSize();
    const float screenWidth = 640.0f * s_fScreenScaleX * v;
    const float screenHeight = 480.0f * s_fScreenScaleY * v;
    const float w = sprite.fBaseWidth * sprite.fScaleX;
    const float h = sprite.fBaseHeight * sprite.fScaleY;
    // The alpha goes into the top byte over white, so 190 gives 0xBEFFFFFF. It must lie between 0
    // and 255 for the cast and the shift, which the floor at 0 and the base of 200 ensure.
    const uint32_t colour = (uint32_t(sprite.fAlpha) << 24) | 0x00FFFFFFu;
    struct Corner
    {
        uint32_t colour;
        float u, v;
    };
    const Corner corners[4] = {{colour, sprite.fU0, sprite.fV0},
                               {colour, sprite.fU0, sprite.fV1},
                               {colour, sprite.fU1, sprite.fV1},
                               {colour, sprite.fU1, sprite.fV0}};
    render.SetViewport(0, 0, int32_t(screenWidth), int32_t(screenHeight));
    render.SetTexture(static_cast<TTextureRecord*>(sprite.pTexture));
    render.SetState(RSTATE_BLEND | RSTATE_VERTEXCOLOUR);
    render.SetVertexFormat(VFMT_COLOUR | VFMT_UV);
    // Half the current size is taken off both coordinates, so the sprite grows around a fixed
    // point: the middle across and 41 percent of the height, 196.8 of 480.
    render.DrawRect2D(0.5f * screenWidth - 0.5f * w, 0.41f * screenHeight - 0.5f * h, w, h, corners);
    render.SetViewport(sprite.Viewport[0], sprite.Viewport[1], sprite.Viewport[2], sprite.Viewport[3]);
}
}  // namespace

void SCR_CountdownSpriteTimer(Timer* timer, void* userData, int32_t /*value*/)
{
    auto* sprite = static_cast<TCountdownSprite*>(userData);
    // Tested before everything else because this call frees the sprite and its texture, however
    // the timer came to its end.
    if (timer->m_bDestroying)
    {
        if (sprite != nullptr && sprite->pTexture != nullptr && g_pRender != nullptr)
            g_pRender->ReleaseTexture(static_cast<TTextureRecord*>(sprite->pTexture));
        delete sprite;
        timer->m_pUserData = nullptr;
        return;
    }
    if (sprite == nullptr)
    {
        timer->m_bDone = 1;
        return;
    }
    if (!sprite->bBuilt)
    {
        // The count picks a row of SPRITE_CELLS, so one outside 0 to 3 ends the timer before
        // anything is built.
        if (sprite->iCount < 0 || sprite->iCount > 3)
        {
            timer->m_bDone = 1;
            return;
        }
        BuildSprite(*sprite);
    }
    if (s_iGameState != GAMESTATE_INGAME || s_iRacePhase == RACEPHASE_OVER || s_bRaceEnding)
    {
        timer->m_bDone = 1;
        return;
    }
    // A duration of 0 counts as already run out, which avoids the division and leaves the sprite
    // invisible.
    const float a = timer->m_fDuration > 0.0f ? timer->m_fElapsed / timer->m_fDuration : 1.0f;
    if (a < sprite->fScaleLimit)
    {
        // The width grows a tenth faster than the height: at a = 0.5 the scales are 0.55 and 0.5.
        sprite->fScaleX = sprite->fScaleLimit * a;
        sprite->fScaleY = a;
    }
    if (a < sprite->fFadeStart)
        sprite->fAlpha = SCR_CountdownSpriteAlpha(a, sprite->fBaseAlpha);
    else
    {
        // The alpha reached so far is kept once, so the fade starts without a jump. The factor
        // then falls evenly from 1 at a = 0.4 through 0.5 at 0.7 to 0 at 1. If the first call
        // already comes after 0.4, the kept alpha is 0 and the sprite stays invisible.
        if (sprite->fFadeFrom < 0.0f)
            sprite->fFadeFrom = sprite->fAlpha;
        const float f = (1.0f - a) / (1.0f - sprite->fFadeStart);
        const float alpha = sprite->fFadeFrom * f;
        sprite->fAlpha = alpha > 0.0f ? alpha : 0.0f;
    }
    DrawSprite(*sprite);
}
