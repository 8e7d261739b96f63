/*
 * Moves a shared replay time along a recorded stream, one VCR state per tick, and shows the result
 * through a chosen camera with a clickable remote on top. SetState records a request and its
 * speed; the next Update resolves it, lets RunState move s_fReplayTime and play the stream to it,
 * applies the successor table, then adjusts the TV or incident camera to the new time. DrawHud and
 * ButtonAt use the same layout sums, so the picture and the clickable areas agree. Enter must come
 * before Leave, since it saves the camera that Leave puts back.
 */
#include "Core/game/ReplayViewer.h"

#include <cstdio>
#include <cstdlib>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "ai/Pedestrian.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/render/TRender.h"
#include "library/render/font/TFont.h"
#include "library/sound/SoundMessages.h"
#include "vehicles/CarDriver.h"
#include "vehicles/TCamera.h"
#include "vehicles/TPedCamera.h"

// Static, so the value outlives a viewer. Enter reloads it from the stream and RunState moves it.
float ReplayViewer::s_fReplayTime = 0.0f;

namespace
{
// Indexed by VCR state: stop, start, rewind, backwards, camera, record, forwards, end, fast forward.
const ReplayButton BUTTONS[VCR_STATE_COUNT] = {
    {115, 0, 27, 16}, {63, 0, 21, 16}, {39, 0, 23, 16}, {85, 0, 29, 16},  {0, 0, 38, 16},
    {219, 0, 37, 16}, {143, 0, 29, 16}, {173, 0, 21, 16}, {195, 0, 23, 16},
};

const char* const CAMERA_KEYS[REPLAY_CAMERA_COUNT] = {
    "E_STANDARD",    "E_MANUAL",      "E_TV",        "E_INCIDENT", "E_CHASE_TRY",  "E_CHASE_LOW",  "E_CHASE_LEFT",
    "E_CHASE_RIGHT", "E_CHASE_CRAZY", "E_COCKPIT",   "E_OVERHEAD1", "E_LOOK_AT",   "E_SPIN_VIEW",
};
// Each entry is the mode that follows its index, forming one closed loop: 0, 4, 5, 6, 7, 8, 9, 10,
// 11, 12, 2, 3, 1 and back to 0. A changed entry must keep the loop whole, or some modes can no
// longer be reached by cycling.
const int32_t CAMERA_CYCLE[REPLAY_CAMERA_COUNT] = {4, 0, 3, 1, 5, 6, 7, 8, 9, 10, 11, 12, 2};
// Indexed by replay camera mode, in step with CAMERA_KEYS. Manual shares its game mode with
// standard, and incident shares its with TV; what sets them apart is done in this class.
const int32_t GAME_CAMERA_MODES[REPLAY_CAMERA_COUNT] = {
    CAMERA_CHASE_HIGH, CAMERA_CHASE_HIGH,  CAMERA_TV,       CAMERA_TV,        CAMERA_CHASE_TRY,
    CAMERA_CHASE_LOW,  CAMERA_CHASE_LEFT,  CAMERA_CHASE_RIGHT, CAMERA_CHASE_CRAZY, CAMERA_COCKPIT,
    CAMERA_OVERHEAD1,  CAMERA_LOOK_AT,     CAMERA_SPIN_VIEW,
};
// Divisors 2, 4, 8, 16 and 32.
const char* const SLOW_KEYS[5] = {"t_sReplay_HalfSpeed", "t_sReplay_QuaterSpeed", "t_sReplay_EigthSpeed",
                                  "t_sReplay_SixteenthSpeed", "t_sReplay_ThirysecondSpeed"};
// Stop, then the successor of every state; the two one-shot states return to the previous state.
const int32_t SUCCESSORS[VCR_STATE_COUNT] = {0, 0, 2, 3, 4, 5, 6, 0, 8};

// The TV camera is placed again outside these squared distances from the car.
constexpr float TV_FAR_SQ = 850.0f;
constexpr float TV_NEAR_SQ = 6.0f;
constexpr float TV_CANDIDATE_FAR_SQ = 1000.0f;
constexpr float TV_HISTORY_SECONDS = 3.0f;
constexpr float INCIDENT_SECONDS = 3.0f;
constexpr float INCIDENT_BEFORE = -2.0f;
constexpr float INCIDENT_AFTER = 0.5f;
constexpr float INCIDENT_OFFSET_LENGTH = 15.0f;
// This one is a squared distance, about 5.9 units, while the length above is a plain one.
constexpr float INCIDENT_OFFSET_MIN_SQ = 35.0f;

bool IsPlay(int32_t state)
{
    return state == VCR_PLAY_BACKWARDS || state == VCR_PLAY_FORWARDS;
}

bool LineBlocked(const Vec3& a, const Vec3& b)
{
    return TStaticCollision::LineTest(a, b, true, false).m_kind != COL_HIT_NONE;
}

CarDriver* FollowedDriver()
{
    return TCamera::s_pGameCamera != nullptr ? TCamera::s_pGameCamera->m_pTargetDriver : nullptr;
}

// Where the followed car is shown: the playback places only the drawn pose, and the body's own pose
// stays where the race left it.
bool FollowedPosition(Vec3* out)
{
    const TRigidBody* body = TCamera::s_pGameCamera != nullptr ? TCamera::s_pGameCamera->GetTargetBody() : nullptr;
    // On failure out is left unwritten, so callers must test the result before using the position.
    if (body == nullptr)
        return false;
    *out = body->m_renderPose.pos;
    return true;
}

float Random01()
{
    return float(std::rand()) / (float(RAND_MAX) + 1.0f);
}

void LogState(const ReplayViewer& v)
{
    std::printf("replay: state=%d previous=%d time=%.3f divisor=%d camera=%d\n", v.GetState(), v.GetPreviousState(),
                double(ReplayViewer::s_fReplayTime), v.GetDivisor(), v.GetCameraMode());
    std::fflush(stdout);
}
}  // namespace

ReplayViewer::ReplayViewer()
{
    for (int32_t i = 0; i < VCR_STATE_COUNT; ++i)
    {
        // Hit testing and drawing read this copy, while the static GetButton reads the table
        // itself.
        m_Buttons[i] = BUTTONS[i];
        m_Successor[i] = SUCCESSORS[i];
    }
    for (int32_t i = 0; i < REPLAY_CAMERA_COUNT; ++i)
        m_CameraCycle[i] = CAMERA_CYCLE[i];

    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", false);
    for (int32_t i = 0; i < REPLAY_CAMERA_COUNT; ++i)
        m_CameraNames[i] = TStringsDatabase::FindText(page, CAMERA_KEYS[i]);
    for (int32_t i = 0; i < 5; ++i)
        m_SlowLabels[i] = TStringsDatabase::FindText(page, SLOW_KEYS[i]);
    m_RecordingLabel = TStringsDatabase::FindText(page, "STR_AVI_RECORDING");
    m_StopLabel = TStringsDatabase::FindText(page, "STR_AVI_STOP");

    if (g_pRender != nullptr)
    {
        // The remote is the same in every level: it lives with the shared effects.
        if (g_pAssetMgr != nullptr)
        {
            // The search path is shared by the whole asset manager, so it is saved here and
            // restored on both the normal and the throwing way out.
            g_pAssetMgr->PushSearchState();
            g_pAssetMgr->StartSearchingAt("assets\\stuff", true);
        }
        try
        {
            m_pRemoteTexture = g_pRender->LoadTexture("Replay_Remote");
            m_pPointerTexture = g_pRender->LoadTexture("Pointer");
        }
        catch (...)
        {
            if (g_pAssetMgr != nullptr)
                g_pAssetMgr->PopSearchState();
            // Passed on after the restore, so a failed texture load still reaches whoever builds
            // the viewer.
            throw;
        }
        if (g_pAssetMgr != nullptr)
            g_pAssetMgr->PopSearchState();
    }
    m_pStream = g_pReplayStream;
    m_iState = VCR_STOP;
    m_iPreviousState = VCR_STOP;
    m_iCameraMode = REPLAY_CAMERA_STANDARD;
    m_iDivisor = 1;
    m_fHighlightClock = REPLAY_HIGHLIGHT_TIME;
    m_fFastStep = 0.0f;
}

ReplayViewer::~ReplayViewer()
{
    // Done first, while the viewer's recording members still exist.
    CloseRecording();
    if (g_pRender != nullptr)
    {
        if (m_pRemoteTexture != nullptr)
            g_pRender->ReleaseTexture(m_pRemoteTexture);
        if (m_pPointerTexture != nullptr)
            g_pRender->ReleaseTexture(m_pPointerTexture);
    }
}

const ReplayButton& ReplayViewer::GetButton(int32_t index)
{
    return BUTTONS[index >= 0 && index < VCR_STATE_COUNT ? index : 0];
}

int32_t ReplayViewer::GetCameraSuccessor(int32_t mode)
{
    return mode >= 0 && mode < REPLAY_CAMERA_COUNT ? CAMERA_CYCLE[mode] : REPLAY_CAMERA_STANDARD;
}

int32_t ReplayViewer::GetGameCameraMode(int32_t mode)
{
    return mode >= 0 && mode < REPLAY_CAMERA_COUNT ? GAME_CAMERA_MODES[mode] : CAMERA_CHASE_HIGH;
}

const char* ReplayViewer::GetCameraKey(int32_t mode)
{
    return mode >= 0 && mode < REPLAY_CAMERA_COUNT ? CAMERA_KEYS[mode] : "";
}

void ReplayViewer::Enter()
{
    m_pStream = g_pReplayStream;
    // Must be read before a camera mode is chosen, because SetCameraMode replaces the current
    // camera. Leave uses this pair to return the view to what it was.
    m_pSavedCamera = kzGame::s_pCurrentCamera;
    m_iSavedCameraMode = m_pSavedCamera != nullptr ? m_pSavedCamera->m_nMode : 0;
    m_bIncident = false;
    m_pIncidentPed = nullptr;
    m_fIncidentTime = 0.0f;
    m_IncidentOffset = Vec3{0.0f, 0.0f, 0.0f};
    m_iPreviousState = m_iState;
    m_iState = VCR_STOP;
    m_fLogClock = 0.0f;
    // Takes over the stream's own time, so the first play continues from there instead of from an
    // earlier replay's time.
    if (m_pStream != nullptr)
        m_pStream->GetTime(s_fReplayTime);
    LogState(*this);
}

void ReplayViewer::Leave()
{
    if (m_pSavedCamera != nullptr)
    {
        kzGame::s_pCurrentCamera = m_pSavedCamera;
        m_pSavedCamera->SetMode(m_iSavedCameraMode, 0, 0);
    }
    StopRecording();
}

// Makes state current and remembers the old one for Release and for the one-shot states. Nothing
// is played here; that waits for the next Update. Out-of-range states are ignored.
void ReplayViewer::SetState(int32_t state, bool highlight)
{
    if (state < 0 || state >= VCR_STATE_COUNT)
        return;
    const int32_t old = m_iState;
    // A held wind key repeats its state every frame: the wind keeps its speed and its way back.
    if (state == old && (state == VCR_FAST_REWIND || state == VCR_FAST_FORWARD))
    {
        if (highlight)
            m_iHighlighted = state;
        return;
    }
    // A wind begun from a play moves 0.1 s on its first tick, while one begun from stop starts at
    // 0 and builds up. Update then adds 0.001 per call up to 0.2, so the cap comes after about 100
    // or 200 updates.
    m_fFastStep = IsPlay(old) ? REPLAY_FAST_STEP_FROM_PLAY : 0.0f;

    // Switching direction or the camera keeps the speed.
    if (IsPlay(old) && old == state)
        m_iDivisor = m_iDivisor >= REPLAY_MAX_DIVISOR ? 1 : m_iDivisor * 2;
    else if (!(IsPlay(old) && IsPlay(state)) && state != VCR_NEXT_CAMERA)
        m_iDivisor = 1;

    m_iPreviousState = old;
    m_iState = state;
    if (highlight)
    {
        m_iHighlighted = state;
        m_fHighlightClock = 0.0f;
    }
    else
        m_fHighlightClock = REPLAY_HIGHLIGHT_TIME;
    m_fLogClock = 0.0f;
    LogState(*this);
}

void ReplayViewer::Release()
{
    // Stop and the two plays latch, so letting go of their key changes nothing. Going back through
    // SetState also resets the wind step.
    if (m_iState != VCR_STOP && !IsPlay(m_iState))
        SetState(m_iPreviousState, false);
}

int32_t ReplayViewer::HitTest(const int32_t viewport[4], float x, float y) const
{
    const int32_t button = ButtonAt(viewport, x, y);
    // A miss looks the same as a hit on the current state's button; callers that must tell them
    // apart need ButtonAt.
    return button >= 0 ? button : m_iState;
}

int32_t ReplayViewer::ButtonAt(const int32_t viewport[4], float x, float y) const
{
    // The layout is made for 640 x 480 and stretched to the viewport, with a fixed 5 pixel margin
    // at the right and bottom. In a 640 x 480 viewport at 0, 0 the strip starts at 379, 459, so
    // stop (x 115, width 27) covers x from 494 up to but not including 521. DrawHud repeats these
    // sums and must change with them.
    const float sx = float(viewport[2]) / 640.0f;
    const float sy = float(viewport[3]) / 480.0f;
    const float ox = float(viewport[0] + viewport[2]) - float(REPLAY_REMOTE_WIDTH) * sx - 5.0f;
    const float oy = float(viewport[1] + viewport[3]) - 16.0f * sy - 5.0f;
    for (int32_t i = 0; i < VCR_STATE_COUNT; ++i)
    {
        const ReplayButton& b = m_Buttons[i];
        const float left = ox + float(b.x) * sx;
        const float top = oy + float(b.y) * sy;
        // The right and bottom edges are excluded. Neighbouring buttons are one texel apart, so a
        // pointer in that gap hits nothing.
        if (x >= left && x < left + float(b.width) * sx && y >= top && y < top + float(b.height) * sy)
            return i;
    }
    return -1;
}

void ReplayViewer::SetCameraMode(int32_t mode, bool showName)
{
    // Any mode out of range, not just -1, steps on from the current one.
    if (mode < 0 || mode >= REPLAY_CAMERA_COUNT)
        mode = m_CameraCycle[m_iCameraMode >= 0 && m_iCameraMode < REPLAY_CAMERA_COUNT ? m_iCameraMode : 0];
    m_iCameraMode = mode;
    TCamera* camera = TCamera::s_pGameCamera;
    if (camera != nullptr)
        kzGame::s_pCurrentCamera = camera;
    // Forces a fresh viewpoint before the game camera is switched to its TV mode, so the mode does
    // not start from a point left by an earlier use.
    if (mode == REPLAY_CAMERA_TV)
        UpdateTvCamera(true);
    if (camera != nullptr)
        camera->SetMode(GAME_CAMERA_MODES[mode], showName ? 1 : 0, 0);
    // The game camera's mode cannot name these three, as each shares its value with another replay
    // mode, so the viewer announces them itself.
    if ((mode == REPLAY_CAMERA_MANUAL || mode == REPLAY_CAMERA_TV || mode == REPLAY_CAMERA_INCIDENT) && showName &&
        !m_CameraNames[mode].IsEmpty() && g_pHudMessages != nullptr)
        g_pHudMessages->AddTickerMessage(m_CameraNames[mode].c_str());
    if (mode == REPLAY_CAMERA_INCIDENT)
    {
        // Forgetting the old incident lets the next Update look for a hit again.
        m_bIncident = false;
        m_pIncidentPed = nullptr;
    }
    LogState(*this);
}

void ReplayViewer::ReleaseCamera()
{
    // SetMode is deliberately absent: the mode belongs to the key that took over. Standard also
    // keeps Update from running the TV or incident camera.
    m_iCameraMode = REPLAY_CAMERA_STANDARD;
    m_bIncident = false;
    m_pIncidentPed = nullptr;
    m_IncidentOffset = Vec3{0.0f, 0.0f, 0.0f};
    if (TCamera::s_pGameCamera != nullptr)
        kzGame::s_pCurrentCamera = TCamera::s_pGameCamera;
}

void ReplayViewer::SetPointer(float x, float y)
{
    m_PointerX = x;
    m_PointerY = y;
}

void ReplayViewer::ShowPointer(bool show)
{
    m_bPointerShown = show;
}

void ReplayViewer::PlayStreamTo(int32_t direction)
{
    if (m_pStream == nullptr)
        return;
    // The direction is set before playing, so PlayTo runs with the right one. The volume is raised
    // again because the stop state mutes it.
    m_pStream->SetDirection(direction);
    m_pStream->PlayTo(s_fReplayTime);
    Sound_SetMasterVolume(1.0f);
}

// Applies one tick of state to the replay time and the stream. step is used by the two plays only;
// the winds move by m_fFastStep instead. Reaching an end changes m_iState here, which Update
// detects by comparing it with the state it passed in.
void ReplayViewer::RunState(int32_t state, float step)
{
    float first = 0.0f, last = 0.0f;
    const bool haveTimes = m_pStream != nullptr && m_pStream->GetFirstTime(first) && m_pStream->GetLastTime(last);
    // An empty stream leaves the time where it is.
    switch (state)
    {
    case VCR_STOP:
        Sound_SetMasterVolume(0.0f);
        return;
    case VCR_JUMP_START:
        if (haveTimes)
            s_fReplayTime = first;
        PlayStreamTo(-1);
        return;
    case VCR_FAST_REWIND:
    case VCR_PLAY_BACKWARDS:
        if (haveTimes)
        {
            s_fReplayTime -= state == VCR_FAST_REWIND ? m_fFastStep : step;
            if (s_fReplayTime <= first)
            {
                // The time is clamped before the stream is played, so the last tick lands exactly
                // on the first recorded time even when the step would pass it.
                s_fReplayTime = first;
                m_iPreviousState = m_iState;
                m_iState = VCR_STOP;
            }
        }
        PlayStreamTo(-1);
        // Restarting the clock each tick keeps the button lit for as long as the wind lasts.
        if (state == VCR_FAST_REWIND)
            m_fHighlightClock = 0.0f;
        return;
    case VCR_PLAY_FORWARDS:
    case VCR_FAST_FORWARD:
        if (haveTimes)
        {
            s_fReplayTime += state == VCR_FAST_FORWARD ? m_fFastStep : step;
            if (s_fReplayTime >= last)
            {
                s_fReplayTime = last;
                m_iPreviousState = m_iState;
                m_iState = VCR_STOP;
            }
        }
        PlayStreamTo(1);
        if (state == VCR_FAST_FORWARD)
            m_fHighlightClock = 0.0f;
        return;
    case VCR_JUMP_END:
        if (haveTimes)
            s_fReplayTime = last;
        PlayStreamTo(1);
        return;
    // Camera and recording are resolved in Update before it calls this, so they have no playback
    // of their own.
    default:
        return;
    }
}

void ReplayViewer::Update(float dt)
{
    if (g_pHudMessages != nullptr)
        g_pHudMessages->UpdateMessages(dt);
    if (m_fHighlightClock < REPLAY_HIGHLIGHT_TIME)
        m_fHighlightClock += dt;

    // At divisor 4 a frame of 0.02 s advances the replay by 0.005 s.
    float step = dt / float(m_iDivisor > 0 ? m_iDivisor : 1);
    // Recording ignores both real time and the divisor: each tick advances one video frame,
    // however long it took to draw. With no frame step set, 15 frames per second gives about 0.067
    // s.
    if (m_bRecording)
        step = m_fFrameStep > 0.0f ? m_fFrameStep : 1.0f / m_fFramesPerSecond;

    const int32_t before = m_iState;
    int32_t state = m_iState;
    // One-shot states act once and hand the same tick to the state they interrupted. A camera
    // change during forward play runs SetCameraMode, returns m_iState to forward play and still
    // advances the time, so playback does not stutter.
    if (state == VCR_NEXT_CAMERA || state == VCR_TOGGLE_RECORDING)
    {
        if (state == VCR_NEXT_CAMERA)
            SetCameraMode(-1, true);
        else
            ToggleRecording();
        // Two one-shot requests before a single Update leave a one-shot as the previous state;
        // falling back to stop keeps it from running again.
        m_iState = m_iPreviousState == VCR_NEXT_CAMERA || m_iPreviousState == VCR_TOGGLE_RECORDING
                       ? VCR_STOP
                       : m_iPreviousState;
        m_iPreviousState = state;
        state = m_iState;
    }
    RunState(state, step);
    // The successor applies only if RunState left the state alone, so a stop at the end of the
    // stream is not overwritten. Jumps become stop here, and plays and winds follow themselves.
    if (m_iState == state)
        m_iState = m_Successor[state];
    if (m_iState != before)
    {
        if (m_iState != state)
            m_iPreviousState = state;
        m_fLogClock = 0.0f;
        LogState(*this);
    }
    else if (m_iState != VCR_STOP)
    {
        m_fLogClock += dt;
        if (m_fLogClock >= 1.0f)
        {
            m_fLogClock -= 1.0f;
            LogState(*this);
        }
    }

    // Grows per call, not per second, and after RunState, so a new wind's first tick uses the
    // value SetState chose.
    m_fFastStep += REPLAY_FAST_STEP_GROWTH;
    if (m_fFastStep > REPLAY_FAST_STEP_MAX)
        m_fFastStep = REPLAY_FAST_STEP_MAX;

    // Runs after the time has moved, so the cameras follow the car's new place.
    if (m_iCameraMode == REPLAY_CAMERA_TV)
        UpdateTvCamera(false);
    else if (m_iCameraMode == REPLAY_CAMERA_INCIDENT)
        UpdateIncidentCamera();
}

bool ReplayViewer::TvCameraLost(const Vec3& p, const Vec3& k, LineBlockedFn blocked)
{
    const float d2 = (p - k).LengthSq();
    return d2 > TV_FAR_SQ || d2 < TV_NEAR_SQ || blocked(p, k);
}

Vec3 ReplayViewer::PlaceTvCamera(const Vec3& p, const Vec3& k, const Vec3* before, float r1, float r2,
                                 LineBlockedFn blocked)
{
    // The height lies between 1 and 9 and the sideways shift along z between 4 and 8, so repeated
    // placements differ.
    const float h = 1.0f + 8.0f * r1;
    const float s = 4.0f * (1.0f + r2);
    if (before == nullptr)
        return Vec3{k.x, k.y + h, k.z + s};
    // Builds on where the car was earlier, so the car has usually driven past the point. With r1
    // and r2 at 0.5, the car at the origin and its old place at (0, 0, 10), the candidate is (0,
    // 5, 16), squared distance 281, and is accepted. An old place of (20, 0, 20) gives 1101, and
    // the camera stays at p.
    Vec3 candidate{before->x, before->y + h, before->z + s};
    const Vec3 toCar = k - candidate;
    if (toCar.LengthSq() >= TV_CANDIDATE_FAR_SQ)
        return p;
    if (blocked(candidate, k) || blocked(k, candidate))
    {
        // A hidden candidate is moved one unit towards the car and is not tested again; the length
        // check avoids dividing by zero.
        const float length = toCar.Length();
        if (length > 0.0f)
            candidate += toCar * (1.0f / length);
    }
    return candidate;
}

void ReplayViewer::UpdateTvCamera(bool place)
{
    TCamera* camera = TCamera::s_pGameCamera;
    Vec3 k;
    if (camera == nullptr || !FollowedPosition(&k))
        return;
    // Without place the camera stands still until it loses the car, which gives the fixed roadside
    // view. A placement that fails is tried again with new random numbers on the next Update.
    if (!place && !TvCameraLost(camera->m_TvPoint, k, LineBlocked))
        return;
    const float r1 = Random01();
    const float r2 = Random01();
    CarDriver* driver = FollowedDriver();
    Vec3 q;
    const bool haveBefore = driver != nullptr && driver->GetReplayStateBefore(TV_HISTORY_SECONDS, &q);
    // q is passed only when the driver supplied it, as it holds no value otherwise.
    camera->m_TvPoint = PlaceTvCamera(camera->m_TvPoint, k, haveBefore ? &q : nullptr, r1, r2, LineBlocked);
}

void ReplayViewer::UpdateIncidentCamera()
{
    TPedCamera* pedCamera = kzGame::s_pPedCamera;
    CarDriver* driver = FollowedDriver();
    if (!m_bIncident && pedCamera != nullptr && driver != nullptr)
    {
        Pedestrian* ped = nullptr;
        float hitTime = 0.0f;
        // The search runs only while no incident is held, so a later hit cannot pull the view away
        // from the current one.
        if (driver->FindRecentPedHit(INCIDENT_SECONDS, &ped, &hitTime) && ped != nullptr && ped->m_bHitMark)
        {
            m_bIncident = true;
            m_pIncidentPed = ped;
            m_fIncidentTime = hitTime;
            kzGame::s_pCurrentCamera = pedCamera;
        }
    }
    if (m_bIncident && pedCamera != nullptr)
    {
        const float since = s_fReplayTime - m_fIncidentTime;
        const bool backwards = m_iState == VCR_PLAY_BACKWARDS || m_iState == VCR_FAST_REWIND;
        const bool forwards = m_iState == VCR_PLAY_FORWARDS || m_iState == VCR_FAST_FORWARD;
        // Only the limit in the direction of travel counts. While stopped neither flag is set, so
        // a paused incident stays in view.
        if ((backwards && since < INCIDENT_BEFORE) || (forwards && since > INCIDENT_AFTER) || m_pIncidentPed == nullptr)
        {
            // Clearing the flag also lets the TV update at the end of this method run in the same
            // tick.
            m_bIncident = false;
            m_pIncidentPed = nullptr;
            if (TCamera::s_pGameCamera != nullptr)
                kzGame::s_pCurrentCamera = TCamera::s_pGameCamera;
            m_IncidentOffset = Vec3{0.0f, 0.0f, 0.0f};
        }
        else
        {
            pedCamera->SetTarget(m_pIncidentPed);
            pedCamera->SetMode(PEDCAMERA_FIXED_EYE);
            const Vec3 pedPos = m_pIncidentPed->GetPosition();
            Vec3 car;
            if (FollowedPosition(&car))
            {
                const Vec3 offset = car - pedPos;
                // Close to the pedestrian the direction to the car is unsteady, so the last offset
                // is kept instead.
                if (offset.LengthSq() > INCIDENT_OFFSET_MIN_SQ)
                    m_IncidentOffset = offset * (INCIDENT_OFFSET_LENGTH / offset.Length());
            }
            // Subtracting the offset puts the eye on the far side of the pedestrian, looking back
            // towards the car. With the car 10 units away along x, the offset becomes (15, 0, 0)
            // and the eye sits at (-13, 5, 2) from the pedestrian.
            pedCamera->m_Eye = Vec3{pedPos.x - m_IncidentOffset.x + 2.0f, pedPos.y + 5.0f - m_IncidentOffset.y,
                                    pedPos.z - m_IncidentOffset.z + 2.0f};
            return;
        }
    }
    if (!m_bIncident)
        UpdateTvCamera(false);
}

void ReplayViewer::DrawHud(const int32_t viewport[4])
{
    TRender* r = g_pRender;
    if (r == nullptr)
        return;
    const float x = float(viewport[0]), y = float(viewport[1]);
    const float w = float(viewport[2]), h = float(viewport[3]);
    const float sx = w / 640.0f, sy = h / 480.0f;

    // The video carries the scene without the remote.
    if (m_bRecording)
        CaptureFrame();

    const bool pushedState = r->PushState();
    const bool pushedMatrices = r->PushMatrices();
    const float ox = x + w - float(REPLAY_REMOTE_WIDTH) * sx - 5.0f;
    const float oy = y + h - 16.0f * sy - 5.0f;

    struct UV
    {
        float u, v;
    };
    r->SetTexture(m_pRemoteTexture);
    r->SetState(RSTATE_BLEND);
    r->SetRenderFlags(0);
    r->SetVertexFormat(VFMT_UV);
    for (int32_t i = 0; i < VCR_STATE_COUNT; ++i)
    {
        const ReplayButton& b = m_Buttons[i];
        // Texels are divided by 255 and 31, the last index of each axis. Rewind, at x 39 with
        // width 23, spans u from about 0.153 to 0.243.
        const float u0 = float(b.x) / 255.0f, u1 = float(b.x + b.width) / 255.0f;
        float v0 = float(b.y) / 31.0f, v1 = float(b.y + b.height) / 31.0f;
        if (i == m_iHighlighted && m_fHighlightClock < REPLAY_HIGHLIGHT_TIME)
        {
            // Half the texture down is the pressed row.
            v0 += 0.5f;
            v1 += 0.5f;
        }
        const UV corners[4] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
        r->DrawScreenQuad(ox + float(b.x) * sx, oy + float(b.y) * sy, 1.01f, float(b.width) * sx, float(b.height) * sy,
                          corners);
    }
    // Drawn after the buttons so that it lies over them. Its size is a fixed 32 pixels and does
    // not scale with the viewport.
    if (m_bPointerShown)
    {
        r->SetTexture(m_pPointerTexture);
        r->SetVertexFormat(VFMT_UV);
        const UV corners[4] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
        r->DrawScreenQuad(m_PointerX, m_PointerY, 1.01f, 32.0f, 32.0f, corners);
    }

    TFont* font = kzGame::s_pFonts[0];
    if (font != nullptr)
    {
        char text[512];
        // Draws whatever the shared text buffer holds, so the buffer must be filled before each
        // call. A maxWidth of 0 means no limit, and an empty text is skipped because its width is
        // 0.
        const auto line = [&](float ty, float maxWidth) {
            int32_t tw = int32_t(float(font->GetTextWidth(text)) * sx);
            if (maxWidth > 0.0f && float(tw) > maxWidth)
                tw = int32_t(maxWidth);
            const int32_t th = int32_t(float(font->GetLineHeight()) * sy);
            if (tw > 0 && th > 0)
                font->DrawText(TRenderRect{int32_t(x + 10.0f), int32_t(ty), tw, th}, 1.01f, 0xFFFFFFFFu, 0xFFFFFFFFu,
                               text, false);
        };
        float ty = y + 55.0f * sy;
        int32_t slow = -1;
        // Turns the divisor into a label index: 2 gives 0, 8 gives 2. Full speed matches nothing
        // and shows no label.
        for (int32_t d = 2, i = 0; i < 5; d *= 2, ++i)
            if (m_iDivisor == d)
                slow = i;
        if (slow >= 0)
        {
            std::snprintf(text, sizeof text, "%s", m_SlowLabels[slow].c_str());
            line(ty, 0.0f);
        }
        if (m_bRecording)
        {
            // The recording block starts below the slow label's place whether or not that label is
            // shown. At 480 lines from the top of the screen its rows are at 110, 130, 150 and
            // 205.
            ty += 55.0f * sy;
            std::snprintf(text, sizeof text, "%s:", m_RecordingLabel.c_str());
            line(ty, 0.0f);
            ty += 20.0f * sy;
            std::snprintf(text, sizeof text, "%s", m_RecordingPath.c_str());
            line(ty, 640.0f - 10.0f - (x + 10.0f));
            ty += 20.0f * sy;
            // Counts in units of 1048576 bytes, so 1572864 bytes read as 1.50 MB.
            std::snprintf(text, sizeof text, "%.2f MB", double(m_uBytesWritten) / double(1u << 20));
            line(ty, 0.0f);
            ty += 55.0f * sy;
            std::snprintf(text, sizeof text, "%s", m_StopLabel.c_str());
            line(ty, 0.0f);
        }
    }

    // Undone in reverse order, and only where the push succeeded, so the renderer's stacks stay
    // balanced.
    if (pushedMatrices)
        r->PopMatrices();
    if (pushedState)
        r->PopState();
    if (g_pHudMessages != nullptr)
        g_pHudMessages->DrawMessages(HUD_LAYERS_IN_GAME);
}
