// The frame render and the screen fade.
#include "Core/game/ConsoleDebug.h"
#include "Core/game/GameFrame.h"
#include "Core/game/GameInternal.h"
#include "Core/game/GameKeys.h"
#include "Core/game/kzGame.h"
#include "Core/hud/THud.h"

#include "Core/app/CommandLine.h"
#include "Core/tasks/TimerList.h"
#include "Network/NetManager.h"
#include "Network/NetServer.h"
#include "frontend/menu/MenuManager.h"
#include "library/console/TConsole.h"
#include "library/math/TFrame.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/DebugArrows.h"
#include "library/render/font/TFont.h"
#include "library/render/TRender.h"
#include "library/render/d3d/TD3DScreenImage.h"
#include "library/foundation/dbg.h"
#include "library/sound/SoundMessages.h"

namespace kzGame
{
namespace
{
// The same two depths go into the orthographic projection and the renderer's near and far planes
// in SetUiViewFrame, so the two stay in agreement.
constexpr float UI_NEAR = 0.25f;
constexpr float UI_FAR = 20.0f;
// Separate bits, joined with | to clear depth and colour in one call.
constexpr uint32_t CLEAR_DEPTH = 1;
constexpr uint32_t CLEAR_COLOUR = 2;

// A counted headless run asked for a picture of its last frame, before it is presented.
void WriteHeadlessScreenshot()
{
    static bool written = false;
    const TAppSwitches& s = g_AppSwitches;
    // The counter is compared one ahead: with 100 frames asked for, the picture is taken when the
    // counter reaches 99. The static flag limits it to one picture per run.
    if (written || !s.bScreenshotGiven || !s.bFramesGiven || s_fFrameCounter + 1.0f < static_cast<float>(s.iFrames))
        return;
    // Set before the write, so a failed write is logged once and not tried again on later frames.
    written = true;
    if (!D3D_WriteScreenshotFile(*g_pRender, s.Screenshot.c_str()))
        dbg_Printf("The screenshot \"%s\" could not be written\n", s.Screenshot.c_str());
}

void FillFade(const TFadeRecord& record)
{
    if (g_pRender == nullptr)
        return;
    // The low 24 bits keep the colour and the top byte takes the alpha, whatever the colour's own
    // top byte held. Black at alpha 127.5 becomes 0x7F000000. The alpha must lie within 0 to 255,
    // or the shifted value would not fit the byte.
    const uint32_t colour = (record.uColour & 0x00FFFFFFu) | (static_cast<uint32_t>(record.fAlpha) << 24);
    const uint32_t corners[4] = {colour, colour, colour, colour};
    g_pRender->FillViewport(corners);
}

// The timer list calls this to advance the fade and draw it over the finished scene. The timer's
// user data owns the TFadeRecord, so each path that deletes the record also clears that pointer.
void FadeTimer(Timer* timer, void* userData, int32_t /*value*/)
{
    auto* record = static_cast<TFadeRecord*>(userData);
    if (timer->m_bDestroying)
    {
        delete record;
        timer->m_pUserData = nullptr;
        return;
    }
    if (record == nullptr)
        return;
    if (!record->bFinished)
    {
        // Time is added as the difference from the last call, not read straight from the timer. A
        // ping-pong fade restarts fElapsed for its second leg while the timer runs on, and the
        // difference keeps the two apart.
        record->fElapsed += timer->m_fElapsed - record->fLastTimerTime;
        record->fLastTimerTime = timer->m_fElapsed;
        // A straight line from the start: 0 to 255 in 2 seconds is a rate of 127.5, so half a
        // second in the alpha is 63.75.
        float alpha = record->fStartAlpha + record->fAlphaRate * record->fElapsed;
        // The direction of the fade decides which side counts as overshoot. Landing on the exact
        // end value matters, because the test for completion below compares for equality.
        if (record->fAlphaRate > 0.0f ? alpha > record->fEndAlpha : alpha < record->fEndAlpha)
            alpha = record->fEndAlpha;
        record->fAlpha = alpha;
    }
    if (record->bFadeSound)
    {
        float volume = record->fStartVolume + record->fVolumeRate * record->fElapsed;
        if (record->fVolumeRate > 0.0f ? volume >= record->fEndVolume : volume <= record->fEndVolume)
        {
            volume = record->fEndVolume;
            // Once the volume has arrived the flag is dropped, so later frames no longer set the
            // master volume and other code can change it.
            record->bFadeSound = 0;
        }
        record->fVolume = volume;
        Sound_SetMasterVolume(volume);
    }
    // A finished fade that stays keeps covering the screen.
    FillFade(*record);
    // A fade that has finished but was not removed stops here each frame, after it has been drawn.
    if (record->bFinished || record->fAlpha != record->fEndAlpha)
        return;
    if (record->bPingPong)
    {
        // Back once to where it started, then finished: a fade that bounced for ever would never
        // let the front end's wait on it end.
        record->fAlphaRate = -record->fAlphaRate;
        // fLastTimerTime is deliberately left alone; clearing it as well would add the whole first
        // leg to the second at the next call.
        record->fElapsed = 0.0f;
        const float start = record->fStartAlpha;
        record->fStartAlpha = record->fEndAlpha;
        record->fEndAlpha = start;
        record->bPingPong = 0;
        return;
    }
    record->bFinished = 1;
    if (record->bRemoveWhenDone)
    {
        timer->m_bDone = 1;
        delete record;
        // Cleared before Remove, so that if removal calls back with m_bDestroying set, the delete
        // there gets null and not the freed record.
        timer->m_pUserData = nullptr;
        if (s_pTimerList != nullptr)
            s_pTimerList->Remove(timer);
    }
}
}  // namespace

// The order matches the slots of s_pFonts, since LoadFonts uses one index for both.
const char* const FONT_NAMES[FONT_COUNT] = {"HandelSMALL_Hud", "handelLarge", "Trebuchet", "LucidaConsole6x10"};

void LoadFonts()
{
    // Frees the old fonts first, so loading again does not leak them. If the renderer, asset
    // manager or font archive is missing, the slots are left null.
    UnloadFonts();
    if (g_pRender == nullptr || g_pAssetMgr == nullptr)
        return;
    g_pAssetMgr->PushSearchState();
    if (g_pAssetMgr->StartSearchingAt("assets\\fonts.pak", false))
        for (int i = 0; i < FONT_COUNT; ++i)
            s_pFonts[i] = new TFont(g_pRender, FONT_NAMES[i]);
    // Outside the test for the archive, so the search state pushed above is restored whether or
    // not it could be opened.
    g_pAssetMgr->PopSearchState();
}

void UnloadFonts()
{
    for (TFont*& font : s_pFonts)
    {
        // Each slot is set to null after the delete, which makes a second call harmless.
        delete font;
        font = nullptr;
    }
    // The console's test fonts go with the game's own.
    FreeConsoleFonts();
}

// Starts a fade, or takes over the one in progress: FadeTimer is looked up first, so a new call
// replaces the running fade and does not stack a second. When a timer is reused, timerDuration has
// no effect.
void StartFade(float fromAlpha, float toAlpha, uint32_t colour, float seconds, float timerDuration, bool pingPong,
               bool removeWhenDone, bool fadeSound)
{
    if (s_pTimerList == nullptr)
        return;
    TFadeRecord* record = nullptr;
    if (Timer* timer = s_pTimerList->FindByCallback(FadeTimer))
    {
        timer->m_fElapsed = 0.0f;
        record = static_cast<TFadeRecord*>(timer->m_pUserData);
        // A timer with no record has nothing to restart. It is marked done and this call starts no
        // fade.
        if (record == nullptr)
        {
            timer->m_bDone = 1;
            return;
        }
    }
    else
    {
        record = new TFadeRecord();
        // The timer takes the record over only if Add succeeds; otherwise it is freed here.
        if (s_pTimerList->Add(FadeTimer, timerDuration, record, 0, true) == nullptr)
        {
            delete record;
            return;
        }
    }
    // The given time covers both legs: a one-second ping-pong fade takes half a second each way.
    if (pingPong)
        seconds *= 0.5f;
    *record = TFadeRecord();
    // Callers give alpha from 0 to 1; the record holds it from 0 to 255, as FillFade packs it.
    record->fStartAlpha = fromAlpha * 255.0f;
    record->fAlpha = record->fStartAlpha;
    record->fEndAlpha = toAlpha * 255.0f;
    record->fDuration = seconds;
    record->uColour = colour;
    record->bPingPong = pingPong ? 1 : 0;
    record->bRemoveWhenDone = removeWhenDone ? 1 : 0;
    // Sound runs opposite to the cover. Fading alpha from 0 to 1 over 2 seconds takes the volume
    // from 1 to 0, at -0.5 a second.
    record->fStartVolume = toAlpha;
    record->fVolume = toAlpha;
    record->fEndVolume = fromAlpha;
    record->bFadeSound = fadeSound ? 1 : 0;
    if (seconds > 0.0f)
    {
        record->fAlphaRate = (record->fEndAlpha - record->fStartAlpha) / seconds;
        record->fVolumeRate = (fromAlpha - toAlpha) / seconds;
    }
    else
    {
        // No time to fade in: the end at once, not a rate of infinity.
        record->fAlpha = record->fEndAlpha;
        // The start values move to the end too, because FadeTimer works out alpha and volume from
        // the start and the rate here stays zero.
        record->fStartAlpha = record->fEndAlpha;
        record->fStartVolume = fromAlpha;
        record->fVolume = fromAlpha;
    }
}

// The record still belongs to the timer and may be deleted when the fade completes, so fetch it
// anew and do not hold the pointer across timer updates.
TFadeRecord* GetFadeRecord()
{
    if (s_pTimerList == nullptr)
        return nullptr;
    Timer* timer = s_pTimerList->FindByCallback(FadeTimer);
    return timer != nullptr ? static_cast<TFadeRecord*>(timer->m_pUserData) : nullptr;
}

// A finished fade that stays on screen counts as not running, so a wait on this ends even while
// the cover remains.
bool IsFadeRunning()
{
    const TFadeRecord* record = GetFadeRecord();
    return record != nullptr && !record->bFinished;
}

void SetUiViewFrame()
{
    if (g_pRender == nullptr)
        return;
    if (s_pUiCamera != nullptr)
    {
        Mat34 view;
        g_pRender->SetViewMatrix(*s_pUiCamera->GetViewMatrix(&view));
    }
    // The view is 640 by 480 units multiplied by the screen scale: a horizontal scale of 1.5 gives
    // a width of 960.
    g_pRender->SetOrthographic(640.0f * s_fScreenScaleX, 480.0f * s_fScreenScaleY, 9.0f, UI_NEAR, UI_FAR);
    g_pRender->SetNearPlane(UI_NEAR);
    g_pRender->SetFarPlane(UI_FAR);
}

void Render()
{
    // Returning here also skips this function's timer update, so it advances no fade during a
    // video.
    if (s_iGameState == GAMESTATE_FMV || g_pRender == nullptr)
        return;
    TRender& render = *g_pRender;
    render.BeginFrame();
    render.SetViewport(s_UiViewport[0], s_UiViewport[1], s_UiViewport[2], s_UiViewport[3]);
    render.SetSortMode(0);
    render.SetWorldIdentity();
    if (s_bReplayFreeCamera)
        UpdateFreeCamera();
    switch (s_iGameState)
    {
    case GAMESTATE_UI:
    case GAMESTATE_INGAME_UI:
    case GAMESTATE_AUTOLAUNCH:
        SetUiViewFrame();
        // Black under the front end, whatever sky the last level cleared to.
        render.SetClearValues(0xFF000000u, 1.0f, 0);
        // The menu manager clears for itself, keeping the background picture the frame began with.
        if (pMenuSystem == nullptr)
            render.Clear(CLEAR_COLOUR | CLEAR_DEPTH);
        else
            pMenuSystem->Draw();
        if (g_pConsole != nullptr)
            g_pConsole->Draw();
        render.FlushSortedPolygons();
        break;
    case GAMESTATE_INGAME:
    case GAMESTATE_INGAME_CUTSCENE:
    case GAMESTATE_INGAME_CUTSCENE_CLOSE:
    case GAMESTATE_INGAME_SCORESHEET:
    case GAMESTATE_INGAME_HOLD:
    case GAMESTATE_INGAME_PAUSED:
    case GAMESTATE_REPLAY:
    case GAMESTATE_MISSION_BONUS_SCREEN:
    case GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT:
        RenderInGame();
        break;
    default:
        break;
    }
    render.FlushSortedPolygons();
    // Timers run after the scene and its sorted polygons have been flushed, so a fade is drawn on
    // top of them.
    if (s_pTimerList != nullptr)
        s_pTimerList->Update();
    dbg_FlushArrows(render);
    render.FlushSortedPolygons();
    render.FlushSortedPolygons();
    render.EndFrame();
    // Pictures are taken after the frame is ended but before it is presented, fade included.
    WriteHeadlessScreenshot();
    if (s_bScreenshotRequested)
    {
        // Cleared first, so one request gives one picture.
        s_bScreenshotRequested = 0;
        TakeScreenshot();
    }
    render.Present();
}

// Draws the server's status page and the console in place of the game, and keeps the timers going
// with or without a renderer.
void RenderNoDisplay()
{
    NetServer* server = g_pNetManager != nullptr ? g_pNetManager->GetServer() : nullptr;
    if (g_pRender == nullptr)
    {
        // A dedicated server runs with no renderer at all: its page goes to standard output.
        if (server != nullptr)
            server->DrawStatusPage();
        // Timers still advance here; a fade's drawing is skipped by FillFade when there is no
        // renderer.
        if (s_pTimerList != nullptr)
            s_pTimerList->Update();
        return;
    }
    TRender& render = *g_pRender;
    render.BeginFrame();
    render.SetViewport(s_UiViewport[0], s_UiViewport[1], s_UiViewport[2], s_UiViewport[3]);
    render.SetSortMode(0);
    render.SetWorldIdentity();
    if (server != nullptr)
        server->DrawStatusPage();
    if (g_pConsole != nullptr)
        g_pConsole->Draw();
    if (s_pTimerList != nullptr)
        s_pTimerList->Update();
    dbg_FlushArrows(render);
    render.FlushSortedPolygons();
    render.EndFrame();
    render.Present();
    // The only clear on this path comes after Present, so it prepares the buffers for the next
    // frame and does not wipe the page just drawn.
    render.Clear(CLEAR_COLOUR | CLEAR_DEPTH);
}
}  // namespace kzGame
