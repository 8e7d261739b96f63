/*
 * Draws a perspective view inside the flat menu and runs four sliding doors through a small state
 * machine. Drawing relies on tree order: MenuCamera loads the perspective, its children draw, and
 * MenuCameraEnd comes last to restore the flat view. Without the instant flag, Open and Close pick
 * the speeds and the first phase; Update then moves the doors and steps to the next state once all
 * four have reached the phase's targets. The current positions live in the model's nodes, which
 * MoveDoor reads back each step, while the turn is kept in each door's angle.
 */
#include "frontend/menu/MenuDoors.h"

#include <cmath>

#include "Core/game/kzGame.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/render/api/TRenderProfile.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"

MenuDoors* pMenuDoors = nullptr;

namespace
{
// Depth only, and (on the software renderer) the whole depth buffer, so nothing the flat view left
// there hides the doors.
constexpr uint32_t CAMERA_CLEAR = 9;
constexpr uint32_t CAMERA_END_CLEAR = 1;
constexpr uint32_t CAMERA_STATE = 149;
constexpr int32_t CAMERA_SORT_MODE = 1;
constexpr float CAMERA_NEAR = 1.0f;
constexpr float CAMERA_FAR = 70.0f;
constexpr float CAMERA_ASPECT = 0.75f;
constexpr uint32_t SOUND_PLAY = 1;

// With no render profile the answer is false, so the doors then run at their full speeds.
bool SoftwareRenderer()
{
    return g_pRenderProfile && g_pRenderProfile->GetCurrentAPI() == int32_t(RENDER_API_SOFTWARE);
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// MenuCamera

MenuCamera::MenuCamera() : MenuNode(MENUNODE_KIND_PLAIN)
{
    m_Frame.Reset();
}

void MenuCamera::Draw()
{
    if (!g_pRender)
        return;
    TRender& render = *g_pRender;
    // Polygons queued by the flat view have to be drawn before the view and clip planes change, or
    // they would come out in perspective.
    render.Flush();
    render.FlushSortedPolygons();
    render.Clear(CAMERA_CLEAR);
    // The frame stays where it was reset, at the eye: the children are seen where the tree puts them,
    // 19.5 back with the scene, so that a car at its camera's own depth stands 19.5 before the eye.
    Mat34 view;
    render.SetViewMatrix(*m_Frame.GetViewMatrix(&view));
    render.SetPerspective(m_Frame.m_fZoom, m_Frame.m_fWidth, CAMERA_ASPECT * m_Frame.m_fWidth, CAMERA_NEAR, CAMERA_FAR);
    render.SetState(CAMERA_STATE);
    render.SetFarPlane(CAMERA_FAR);
    render.SetNearPlane(CAMERA_NEAR);
    render.SetRenderFlags(0);
    render.SetSortMode(CAMERA_SORT_MODE);
}

MenuCameraEnd::MenuCameraEnd() : MenuNode(MENUNODE_KIND_PLAIN) {}

void MenuCameraEnd::Draw()
{
    if (!g_pRender)
        return;
    TRender& render = *g_pRender;
    // What is still queued belongs to the perspective view, so it is flushed before the flat view
    // frame returns.
    render.Flush();
    render.FlushSortedPolygons();
    render.Clear(CAMERA_END_CLEAR);
    kzGame::SetUiViewFrame();
    render.SetSortMode(CAMERA_SORT_MODE);
    render.SetState(CAMERA_STATE);
}

// ---------------------------------------------------------------------------------------------------
// MenuDoors

// Each door slides sideways away from the middle of the wall: 1 the top left quarter, 2 the top
// right, 3 the bottom right, 4 the bottom left.
const Vec3 MenuDoors::s_Directions[MENUDOORS_COUNT] = {
    {-1.0f, 0.0f, 0.0f},
    {1.0f, 0.0f, 0.0f},
    {1.0f, 0.0f, 0.0f},
    {-1.0f, 0.0f, 0.0f},
};

namespace
{
// Doors 1 and 3 turn out of the way once aside, so that the open doors fold up beside the view.
bool Turns(int32_t door)
{
    return door == 0 || door == 2;
}
}  // namespace

MenuDoors::MenuDoors() : MenuNode(MENUNODE_KIND_PLAIN)
{
    SetPosition(0.0f, 0.0f, MENUDOORS_DEPTH);
    m_pModel = new THierarchy(MENUDOORS_MODEL, "", "", "", "");
    const int32_t nodes = m_pModel->m_iNodeCount;
    // The count is tested first, so a model that is too small never has a missing node asked for
    // its type.
    bool movable = nodes >= MENUDOORS_MIN_NODES;
    for (int32_t i = 1; movable && i < MENUDOORS_MIN_NODES; ++i)
        movable = m_pModel->IsTransformNode(i);
    if (!movable)
    {
        delete m_pModel;
        m_pModel = nullptr;
        // A door node that is not a transform would move another node's matrix.
        dbg_ThrowError("MenuDoors: \"%s\" has %d nodes; nodes 1 to %d must be the doors' transforms",
                       MENUDOORS_MODEL, nodes, MENUDOORS_COUNT);
    }
    // The shut places are whatever the freshly loaded model holds, so they are read before any
    // door moves; the open places are derived from them.
    for (int32_t i = 0; i < MENUDOORS_COUNT; ++i)
    {
        Door& d = m_Doors[i];
        d.node = i + 1;
        m_pModel->GetNodeMatrix(&d.closed, d.node);
        d.angle = 0.0f;
        d.targetDistance = 0.0f;
        d.targetAngle = 0.0f;
        d.open = DoorMatrix(d, MENUDOORS_OPEN_DISTANCE, Turns(i) ? MENUDOORS_OPEN_TURN : 0.0f);
    }
}

MenuDoors::~MenuDoors()
{
    // Destroying a selector of doors other than the shared one leaves the shared pointer alone.
    if (pMenuDoors == this)
        pMenuDoors = nullptr;
    delete m_pModel;
}

// Works from the shut matrix, not the current one. Door 1 fully open, for example, has its x
// lowered by 17.5 and is turned by 1.5533 radians, about 89 degrees.
Mat34 MenuDoors::DoorMatrix(const Door& door, float distance, float angle) const
{
    Mat34 m = door.closed;
    if (angle != 0.0f)
    {
        Mat33 turn;
        mat33_RotationZ(&turn, angle);
        m.rot.Multiply(&m.rot, turn);
    }
    m.pos += s_Directions[door.node - 1] * distance;
    return m;
}

void MenuDoors::PlaceAll(bool open)
{
    for (int32_t i = 0; i < MENUDOORS_COUNT; ++i)
    {
        Door& d = m_Doors[i];
        // The angle must agree with the matrix just set, because MoveDoor rebuilds the rotation
        // from it when the next motion starts.
        d.angle = open && Turns(i) ? MENUDOORS_OPEN_TURN : 0.0f;
        m_pModel->SetNodeMatrix(d.node, open ? d.open : d.closed);
    }
    m_iState = open ? MENUDOORS_OPEN : MENUDOORS_CLOSED;
    m_bStarted = false;
}

void MenuDoors::Open(bool instant)
{
    if (instant)
    {
        PlaceAll(true);
        return;
    }
    // A request during a motion, or with the doors already open, is dropped and not queued, so a
    // caller that needs it must ask again.
    if (m_iState != MENUDOORS_CLOSED)
        return;
    const float* speeds = SoftwareRenderer() ? MENUDOORS_OPEN_SPEEDS_SOFTWARE : MENUDOORS_OPEN_SPEEDS;
    m_fSpeeds[0] = speeds[0];
    m_fSpeeds[1] = speeds[1];
    m_iState = MENUDOORS_OPENING;
    m_bStarted = true;
    StartPhase();
}

void MenuDoors::Close(bool instant)
{
    if (instant)
    {
        PlaceAll(false);
        return;
    }
    if (m_iState != MENUDOORS_OPEN)
        return;
    const float* speeds = SoftwareRenderer() ? MENUDOORS_CLOSE_SPEEDS_SOFTWARE : MENUDOORS_CLOSE_SPEEDS;
    m_fSpeeds[0] = speeds[0];
    m_fSpeeds[1] = speeds[1];
    m_iState = MENUDOORS_CLOSING;
    m_bStarted = true;
    StartPhase();
}

void MenuDoors::StartPhase()
{
    for (int32_t i = 0; i < MENUDOORS_COUNT; ++i)
    {
        Door& d = m_Doors[i];
        switch (m_iState)
        {
        case MENUDOORS_OPENING:
            d.targetDistance = MENUDOORS_UNLATCH_DISTANCE;
            d.targetAngle = 0.0f;
            break;
        case MENUDOORS_OPENING_1:
            d.targetDistance = MENUDOORS_OPEN_DISTANCE;
            d.targetAngle = 0.0f;
            break;
        // Doors 2 and 4 have no turn and already stand at this target, so they arrive at once and
        // the phase lasts as long as the other two need.
        case MENUDOORS_OPENING_2:
            d.targetDistance = MENUDOORS_OPEN_DISTANCE;
            d.targetAngle = Turns(i) ? MENUDOORS_OPEN_TURN : 0.0f;
            break;
        // The turn is undone while the doors still stand aside; the slide back waits for the next
        // phase.
        case MENUDOORS_CLOSING:
            d.targetDistance = MENUDOORS_OPEN_DISTANCE;
            d.targetAngle = 0.0f;
            break;
        // Reached for MENUDOORS_CLOSING_1, which slides straight to the shut place with no
        // latching stage.
        default:
            d.targetDistance = 0.0f;
            d.targetAngle = 0.0f;
            break;
        }
    }
}

bool MenuDoors::MoveDoor(Door& door, float step)
{
    // The fast move is the long slide aside and the turn back; the others take the slow speed.
    const bool fast = m_iState == MENUDOORS_OPENING_1 || m_iState == MENUDOORS_CLOSING;
    // The same amount serves as units for the slide and radians for the turn. Opening at 61 with a
    // step of 0.02 slides 1.22 units, so the 14 units from 3.5 to 17.5 take 12 steps.
    const float move = (fast ? m_fSpeeds[0] : m_fSpeeds[1]) * step;

    Mat34 now;
    m_pModel->GetNodeMatrix(&now, door.node);
    const Vec3 target = door.closed.pos + s_Directions[door.node - 1] * door.targetDistance;
    const Vec3 offset = target - now.pos;
    const float distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    // A door that this step would bring to its target, or past it, is put exactly there. This also
    // keeps the division below from seeing a zero distance, since the move is positive.
    bool there = distance - move < MENUDOORS_ARRIVE_DISTANCE;
    Vec3 position = there ? target : now.pos + offset * (move / distance);

    const float turn = door.targetAngle - door.angle;
    const bool turned = std::fabs(turn) - move < MENUDOORS_ARRIVE_ANGLE;
    door.angle = turned ? door.targetAngle : door.angle + std::copysign(move, turn);
    there = there && turned;

    // Rebuilt from the shut place each step, so the turns never gather rounding.
    Mat34 m = DoorMatrix(door, 0.0f, door.angle);
    m.pos = position;
    m_pModel->SetNodeMatrix(door.node, m);
    return there;
}

void MenuDoors::PlayServo(int32_t sample)
{
    // Phases in the middle of a motion ask for the same sample again; this test keeps the servo
    // from restarting at each of them.
    if (sample == m_iLastSample)
        return;
    m_iLastSample = sample;
    if (sample < 0)
        return;
    const int32_t answer = SendSoundMsg2D(sample, 1.0f, SOUND_PLAY, 0.0f, m_iInstance);
    m_iInstance = answer >= 0 ? answer : -1;
}

void MenuDoors::Update(float dt)
{
    if (!m_bSamplesFound)
    {
        m_iServoOn = Sound_FindSample("SERVO_ON");
        m_iServoOff = Sound_FindSample("SERVO_OFF");
        m_bSamplesFound = true;
    }
    if (m_bStarted)
    {
        m_bStarted = false;
        PlayServo(m_iServoOn);
    }
    if (m_iState == MENUDOORS_OPEN || m_iState == MENUDOORS_CLOSED)
        return;
    const float step = dt > MENUDOORS_MIN_STEP ? dt : MENUDOORS_MIN_STEP;
    // MoveDoor stands first in the loop's condition, so every door moves even after one has
    // reported that it is still under way.
    bool arrived = true;
    for (Door& d : m_Doors)
        arrived = MoveDoor(d, step) && arrived;
    if (!arrived)
        return;
    // Relies on the order of the state values: 0, 1, 2 lead to open at 3, and 4, 5 lead to closed
    // at 6.
    ++m_iState;
    const bool rest = m_iState == MENUDOORS_OPEN || m_iState == MENUDOORS_CLOSED;
    PlayServo(rest ? m_iServoOff : m_iServoOn);
    if (!rest)
        StartPhase();
}

void MenuDoors::Draw()
{
    if (m_pModel)
        m_pModel->Draw(0, VIS_PARTIAL | CLIP_ALL);
}
