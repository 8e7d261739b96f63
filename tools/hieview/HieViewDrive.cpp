/*
 * Runs one car under the player's driver with the game camera, and parses the scripted keys, pad
 * holds and rebinds that feed it. The constructor builds the dynamics, floor, driver and camera in
 * that order and publishes the car, camera and game state in the game's statics; the destructor
 * takes them back in reverse. Each Advance applies the holds, polls the input, handles the camera
 * keys, runs the fixed steps that are due, and then updates the camera and projection. Rebinding
 * works on the global game controls and needs no drive object.
 */
#include "tools/hieview/HieViewDrive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "Core/controls/GameControls.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "library/car/CarGameValues.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/input/InputBindingsFile.h"
#include "library/input/TInputDevice.h"
#include "library/input/TInputManager.h"
#include "library/render/api/TRenderAPI.h"
#include "platform/input/InputFake.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "tools/carsim/CarsimScene.h"
#include "vehicles/CarControls.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"

namespace
{
constexpr float kStep = CARSIM_STEP;
// The view when the camera gives none: about 75 degrees across.
constexpr float kFocal = 0.65f;
constexpr float kNear = 0.5f;
constexpr float kFar = 300.0f;
constexpr int32_t kStepsPerLine = CARSIM_STEPS_PER_SECOND;
// Scan codes the key names table covers.
constexpr int32_t kLastScanCode = INPUT_KEY_NAME_COUNT - 1;

// The camera keys of the game: F1 to F9, then the in-car view and mouse look actions.
struct TCameraKey
{
    GameAction action;
    int32_t mode;
};
// Adding to F1 relies on the function-key actions having consecutive values. F6 and the in-car
// view action both give the cockpit.
constexpr TCameraKey kCameraKeys[] = {
    {GameAction(GAME_ACTION_F1 + 0), CAMERA_CHASE_HIGH}, {GameAction(GAME_ACTION_F1 + 1), CAMERA_CHASE_TRY},
    {GameAction(GAME_ACTION_F1 + 2), CAMERA_CHASE_LOW},  {GameAction(GAME_ACTION_F1 + 3), CAMERA_CHASE_LEFT},
    {GameAction(GAME_ACTION_F1 + 4), CAMERA_CHASE_CRAZY}, {GameAction(GAME_ACTION_F1 + 5), CAMERA_COCKPIT},
    {GAME_ACTION_INCAR_VIEW, CAMERA_COCKPIT},             {GameAction(GAME_ACTION_F1 + 6), CAMERA_OVERHEAD1},
    {GameAction(GAME_ACTION_F1 + 7), CAMERA_LOOK_AT},     {GameAction(GAME_ACTION_F1 + 8), CAMERA_SPIN_VIEW},
    {GAME_ACTION_MOUSE_LOOK, CAMERA_MOUSE_LOOK},
};

// Needs the change as well as the down state, so a key that stays down does not count again. A
// control that does not exist counts as not pressed.
bool Pressed(TInputControl* c)
{
    return c && c->HasChanged() && c->IsDown();
}

// A whole decimal number, nothing after it.
bool ParseNumber(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // The end check refuses trailing text such as "5s", and the comparisons refuse NaN along with
    // negative numbers. Fractions such as 2.5 pass. The value is written to out even when the
    // answer is false.
    return end && *end == '\0' && out >= 0.0 && out < 1.0e7;
}

bool ParseScanCode(const std::string& text, uint8_t& out)
{
    // Three digits at most keeps atoi far from overflow. Leading zeros are harmless: "030" is
    // decimal 30.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int32_t code = std::atoi(text.c_str());
    if (code < 1 || code > kLastScanCode)
        return false;
    out = uint8_t(code);
    return true;
}

// Whether the game controls register this text key as a user-bindable action.
bool IsBindableAction(const std::string& key)
{
    // Entries of the car table count as they are; those of the game table must be both localised
    // and user-bindable.
    for (const TCarControlAction& a : g_CarControlActions)
        if (key == a.textKey)
            return true;
    for (const TGameActionEntry& a : g_GameActions)
        if (a.localised && a.userBindable && key == a.name)
            return true;
    return false;
}

// Joysticks the command line can name: J0 to J15.
constexpr int32_t kMaxJoysticks = 16;
constexpr int32_t kJoystickButtons = 32;
constexpr int32_t kJoystickHats = 4;

// An axis as the command line spells it, and its offset in the joystick's state.
struct TAxisName
{
    const char* name;
    int32_t offset;
};
// Also the list of axes that hv_AddFakeJoysticks puts at rest, so an axis added here gets a rest
// value from RestValue too.
constexpr TAxisName kAxes[] = {
    {"X", int32_t(INP_JOY_OFFSET_X)},   {"Y", int32_t(INP_JOY_OFFSET_Y)},   {"Z", int32_t(INP_JOY_OFFSET_Z)},
    {"RX", int32_t(INP_JOY_OFFSET_RX)}, {"RY", int32_t(INP_JOY_OFFSET_RY)}, {"RZ", int32_t(INP_JOY_OFFSET_RZ)},
};
// The part of a hat's name after its digit, with the binding type for that direction.
struct THatName
{
    const char* name;
    int32_t type;
};
constexpr THatName kHatDirections[] = {
    {"_UP", INPUT_HAT_UP}, {"_RIGHT", INPUT_HAT_RIGHT}, {"_DOWN", INPUT_HAT_DOWN}, {"_LEFT", INPUT_HAT_LEFT}};

// A game controller's triggers rest at the low end, everything else in the middle.
int32_t RestValue(int32_t offset)
{
    return offset == int32_t(INP_JOY_OFFSET_Z) || offset == int32_t(INP_JOY_OFFSET_RZ) ? INP_AXIS_MIN
                                                                                       : (INP_AXIS_MIN + INP_AXIS_MAX) / 2;
}

// Digits alone, at most `digits` of them, within 0..max.
bool ParseSmall(const std::string& text, int32_t max, int32_t& out, size_t digits = 2)
{
    // Refusing everything but digits rules out signs and spaces, and the length limit keeps atoi
    // in range.
    if (text.empty() || text.size() > digits || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::atoi(text.c_str());
    // The number is already in out when it proves too large, so callers must go by the result
    // alone.
    return out <= max;
}

bool ParseAxis(const std::string& text, int32_t& offset)
{
    // The match is exact and in capitals: "RX" is an axis, "rx" is not.
    for (const TAxisName& a : kAxes)
        if (text == a.name)
        {
            offset = a.offset;
            return true;
        }
    return false;
}

// "J<n>:" and the rest after it.
bool ParseJoystickPrefix(const std::string& text, int32_t& joystick, std::string& rest)
{
    const size_t colon = text.find(':');
    // The shortest prefix is "J0:", hence three characters. "J12:X+" gives joystick 12 and the
    // rest "X+"; an empty rest passes here and is left for the caller's next parser to refuse.
    if (text.size() < 3 || text[0] != 'J' || colon == std::string::npos)
        return false;
    rest = text.substr(colon + 1);
    return ParseSmall(text.substr(1, colon - 1), kMaxJoysticks - 1, joystick);
}

// "T0-T1" with 0 <= T0 < T1.
bool ParseSpan(const std::string& text, double& t0, double& t1)
{
    const size_t dash = text.find('-');
    // Split at the first dash: "1-2.5" gives 1 and 2.5, while a negative start leaves nothing
    // before the dash and is refused.
    return dash != std::string::npos && ParseNumber(text.substr(0, dash), t0) && ParseNumber(text.substr(dash + 1), t1) &&
           t0 < t1;
}

// A joystick object of a rebind: an axis' half, a button or a hat's direction.
bool ParseJoystickObject(const std::string& text, int32_t& type, int32_t& offset)
{
    // A trailing sign marks an axis half, so "X+" is the positive half of X. No button or hat name
    // ends in a sign, so trying this form first hides neither.
    if (text.size() >= 2 && (text.back() == '+' || text.back() == '-'))
    {
        type = INPUT_ABSOLUTE_AXIS + (text.back() == '+' ? INPUT_POSITIVE_HALF : INPUT_NEGATIVE_HALF);
        return ParseAxis(text.substr(0, text.size() - 1), offset);
    }
    int32_t n = 0;
    if (text.rfind("BUTTON", 0) == 0)
    {
        type = INPUT_BUTTON;
        offset = int32_t(INP_JOY_OFFSET_BUTTON0);
        if (!ParseSmall(text.substr(6), kJoystickButtons - 1, n))
            return false;
        // Buttons lie one apart in the joystick's state, so the button number is added as it is.
        offset += n;
        return true;
    }
    if (text.rfind("HAT", 0) == 0 && text.size() > 4)
    {
        for (const THatName& h : kHatDirections)
            if (text.size() == 4 + std::strlen(h.name) && text.compare(4, std::string::npos, h.name) == 0)
            {
                type = h.type;
                if (!ParseSmall(text.substr(3, 1), kJoystickHats - 1, n))
                    return false;
                // Hats lie four apart, unlike buttons: "HAT1_LEFT" gives the left type at the
                // first hat's offset plus 4.
                offset = int32_t(INP_JOY_OFFSET_HAT0) + 4 * n;
                return true;
            }
    }
    return false;
}

TInputDevice* FindJoystick(const TInputManager& manager, int32_t n)
{
    // The countdown comes last in the condition, so only joysticks that have a state use up a
    // number: with n = 1 the first such joystick lowers it to 0 and the second is returned.
    for (int i = 0; i < manager.GetDeviceCount(); ++i)
        if (TInputDevice* d = manager.GetDevice(i); d && d->GetKind() == INP_KIND_JOYSTICK && d->GetState() && n-- == 0)
            return d;
    return nullptr;
}

TInputDevice* FindKeyboard(const TInputManager& manager)
{
    for (int i = 0; i < manager.GetDeviceCount(); ++i)
        if (TInputDevice* d = manager.GetDevice(i); d && d->GetKind() == INP_KIND_KEYBOARD && d->GetState())
            return d;
    return nullptr;
}
}  // namespace

bool hv_ParseHold(const char* text, THieViewHold& out)
{
    if (!text)
        return false;
    const std::string s = text;
    const size_t colon = s.find(':');
    // The dash is looked for only after the colon, which keeps it within the time span.
    const size_t dash = colon == std::string::npos ? std::string::npos : s.find('-', colon + 1);
    if (dash == std::string::npos)
        return false;
    // "30:1-2.5" holds scan code 30 from 1 to 2.5 seconds. The fields are filled one by one, so
    // out may be half written when the answer is false.
    return ParseScanCode(s.substr(0, colon), out.scancode) && ParseNumber(s.substr(colon + 1, dash - colon - 1), out.t0) &&
           ParseNumber(s.substr(dash + 1), out.t1) && out.t0 < out.t1;
}

bool hv_ParseAxisHold(const char* text, THieViewPadHold& out)
{
    std::string rest;
    if (!text || !ParseJoystickPrefix(text, out.joystick, rest))
        return false;
    const size_t eq = rest.find('=');
    // Searching from the equals sign finds the colon between value and span: "J1:RX=500:2-3.5"
    // splits into joystick 1, axis RX, value 500 and the span 2 to 3.5.
    const size_t colon = eq == std::string::npos ? std::string::npos : rest.find(':', eq);
    if (colon == std::string::npos)
        return false;
    out.button = false;
    return ParseAxis(rest.substr(0, eq), out.index) &&
           ParseSmall(rest.substr(eq + 1, colon - eq - 1), INP_AXIS_MAX, out.value, 5) &&
           ParseSpan(rest.substr(colon + 1), out.t0, out.t1);
}

bool hv_ParseButtonHold(const char* text, THieViewPadHold& out)
{
    std::string rest;
    if (!text || !ParseJoystickPrefix(text, out.joystick, rest))
        return false;
    const size_t colon = rest.find(':');
    if (colon == std::string::npos)
        return false;
    out.button = true;
    // A button hold carries no value of its own; ApplyHolds presses the button for as long as the
    // span lasts. "J0:3:1-2" is button 3 of J0 from 1 to 2 seconds.
    out.value = 0;
    return ParseSmall(rest.substr(0, colon), kJoystickButtons - 1, out.index) &&
           ParseSpan(rest.substr(colon + 1), out.t0, out.t1);
}

bool hv_ParseRebind(const char* text, THieViewRebind& out)
{
    if (!text)
        return false;
    const std::string s = text;
    const size_t eq = s.find('=');
    if (eq == std::string::npos)
        return false;
    out.action = s.substr(0, eq);
    // Checked before the right-hand side is read, so an unknown action fails whatever it is bound
    // to.
    if (!IsBindableAction(out.action))
        return false;
    const std::string what = s.substr(eq + 1);
    std::string object;
    if (ParseJoystickPrefix(what, out.joystick, object))
        return ParseJoystickObject(object, out.type, out.offset);
    // Minus one marks a keyboard binding for hv_ApplyRebinds. It must be set here because the
    // failed prefix parse may have left a number behind, as "J99:X" does.
    out.joystick = -1;
    return ParseScanCode(what, out.scancode);
}

int32_t hv_JoysticksNamed(const std::vector<THieViewPadHold>& holds, const std::vector<THieViewRebind>& rebinds)
{
    // The highest number plus one, not the count of different joysticks: a hold on J2 alone asks
    // for three, so that J2 exists. Keyboard rebinds carry -1 and add nothing.
    int32_t count = 0;
    for (const THieViewPadHold& h : holds)
        count = std::max(count, h.joystick + 1);
    for (const THieViewRebind& r : rebinds)
        count = std::max(count, r.joystick + 1);
    return count;
}

std::vector<InpGuid> hv_AddFakeJoysticks(InpFakeBackend& fake, int32_t count)
{
    std::vector<InpGuid> pads;
    for (int32_t i = 0; i < count; ++i)
    {
        const std::string name = "Scripted gamepad " + std::to_string(i);
        pads.push_back(fake.AddJoystick(name.c_str()));
        // ApplyHolds writes only the axes that a hold names, so the others get their rest position
        // here. The order of the returned list matters, as holds index it by joystick number.
        for (const TAxisName& a : kAxes)
            fake.SetAxis(pads.back(), size_t(a.offset), RestValue(a.offset));
    }
    return pads;
}

void hv_LoadStartBindings()
{
    if (!g_pGameControls)
        dbg_ThrowError("hieview: the drive needs the game controls.");
    const std::string user = sys_GetUserDir() + "/" + INPUT_USER_BINDINGS;
    // The defaults are loaded only when the user has no bindings file, so they never replace
    // bindings kept there.
    if (!sys_PathExists(user.c_str()))
        g_pGameControls->LoadDefaultBindings();
}

void hv_ApplyRebinds(const std::vector<THieViewRebind>& rebinds)
{
    if (rebinds.empty())
        return;
    if (!g_pGameControls)
        dbg_ThrowError("hieview: the game controls are not up to rebind.");
    TInputManager& manager = *g_pGameControls->GetInputManager();
    TInputDevice* keyboard = FindKeyboard(manager);
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", false);
    for (const THieViewRebind& r : rebinds)
    {
        TInputDevice* device = r.joystick < 0 ? keyboard : FindJoystick(manager, r.joystick);
        if (!device && r.joystick < 0)
            dbg_ThrowError("hieview: there is no keyboard to bind keys of.");
        if (!device)
            dbg_ThrowError("hieview: there is no joystick J%d to bind.", int(r.joystick));
        // Controls go by their names in the game's language, the key itself where the page has none.
        const TString text = TStringsDatabase::FindText(page, r.action.c_str());
        const char* name = text.IsEmpty() ? r.action.c_str() : text.c_str();
        int index = -1;
        // The first user-bindable control of that name is taken; one that is not bindable is
        // passed over even if its name matches.
        for (int i = 0; i < manager.GetControlCount() && index < 0; ++i)
            if (manager.IsControlUserBindable(i) && std::strcmp(manager.GetControlName(i), name) == 0)
                index = i;
        if (index < 0)
            dbg_ThrowError("hieview: no control is named \"%s\".", name);
        // What a key press, or the object's move, gives the controls screen's wait.
        TInputBinding binding;
        binding.m_pDevice = device;
        // For a key the scan code itself is the offset into the device's state; for a joystick the
        // parser has already worked the offset out.
        binding.m_Offset = r.joystick < 0 ? r.scancode : r.offset;
        binding.m_Type = r.joystick < 0 ? INPUT_BUTTON : r.type;
        binding.m_pValue = device->GetState() + binding.m_Offset;
        device->GetObjectName(binding.m_Name, binding.m_Type, binding.m_pValue);
        if (!binding.m_pValue)
            dbg_ThrowError("hieview: joystick J%d has no such object to bind.", int(r.joystick));
        manager.SetControlBinding(index, binding);
        std::printf("drive: %s bound to %s\n", r.action.c_str(), manager.GetControlKeyText(index));
    }
    // Saved once after the loop, so an error raised by one rebind leaves before any of them is
    // saved.
    g_pGameControls->SaveBindings();
    std::fflush(stdout);
}

THieViewDrive::THieViewDrive(int32_t cameraMode, std::vector<THieViewHold> holds, InpFakeBackend* fake,
                             std::vector<THieViewPadHold> padHolds, std::vector<InpGuid> pads)
    : m_Holds(std::move(holds)), m_PadHolds(std::move(padHolds)), m_Pads(std::move(pads)), m_pFake(fake)
{
    // ApplyHolds indexes the pads without a check, so a bad number must stop here. This and the
    // next check come before any global state changes, because a constructor that throws does not
    // run its destructor.
    for (const THieViewPadHold& h : m_PadHolds)
        if (h.joystick < 0 || size_t(h.joystick) >= m_Pads.size())
            dbg_ThrowError("hieview: a hold names joystick J%d, which the run has not.", int(h.joystick));
    if (!g_pGameControls)
        dbg_ThrowError("hieview: the drive needs the game controls.");
    // The fixed seed starts the random numbers at the same point in each run.
    rnd_Seed(CARSIM_SEED);
    g_CarGameValues.fGameTime = 0.0f;
    // The dynamics come up before the floor and the car, and go down after both in the destructor.
    TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
    m_pFloor = std::make_unique<TStaticCollision>(DEMO_CITY_COLLISION);

    m_pDriver = std::make_unique<HumanDriver>(g_pGameControls->GetCarControls(), 0, CARSIM_CAR_DESCRIPTOR);
    // Where the car tool's first car starts, facing south along the ring road.
    Pose pose;
    pose.q.Set(0.0f, 1.0f, 0.0f, 0.0f);
    pose.pos = Vec3{CARSIM_START_X, CARSIM_START_HEIGHT, CARSIM_START_Z};
    m_pDriver->SetPose(pose);

    // What the game core would hold while a level is played.
    kzGame::s_pLocalCar = m_pDriver.get();
    // Kept so that the destructor can put back whatever state the game was in before the drive.
    m_SavedGameState = kzGame::s_iGameState;
    kzGame::s_iGameState = GAMESTATE_INGAME;

    TCamera::LoadModeNames();
    TCamera::LoadFixedPoints();
    m_pCamera = std::make_unique<TCamera>();
    m_pCamera->SetTarget(m_pDriver.get(), 0);
    // The high chase view is always set first, and any other mode is switched to from there. The
    // target is given before either, so the camera has a car to work from.
    m_pCamera->SetMode(CAMERA_CHASE_HIGH, 0, 1);
    if (cameraMode != CAMERA_CHASE_HIGH)
        m_pCamera->SetMode(cameraMode, 0, 1);
    m_pCamera->SnapBehindTarget();
    kzGame::s_pCurrentCamera = m_pCamera.get();
    // Read back from the camera, not copied from the argument, so later changes are measured from
    // the mode it really has.
    m_ReportedMode = m_pCamera->m_nMode;
}

THieViewDrive::~THieViewDrive()
{
    // The back end is not owned here and lives on, so keys still held by the script are let go.
    if (m_pFake)
        m_pFake->ReleaseAllKeys();
    // Cleared only while it still points at this camera, so a camera installed by someone else
    // since then is left alone. The local car below is treated the same way.
    if (kzGame::s_pCurrentCamera == m_pCamera.get())
        kzGame::s_pCurrentCamera = nullptr;
    m_pCamera.reset();
    TCamera::FreeFixedPoints();
    if (kzGame::s_pLocalCar == m_pDriver.get())
        kzGame::s_pLocalCar = nullptr;
    kzGame::s_iGameState = m_SavedGameState;
    m_pDriver.reset();
    m_pFloor.reset();
    TDynamics::Shutdown();
}

int32_t THieViewDrive::CameraMode() const
{
    return m_pCamera->m_nMode;
}

std::string THieViewDrive::Line() const
{
    // The time shown is that of the steps taken, which can lag the frame's time by less than one
    // step.
    return "drive: " + carsim_StatusLine(m_pDriver->m_Car, float(m_Steps) * kStep);
}

void THieViewDrive::ApplyHolds(double t, float frameDt)
{
    if (!m_pFake)
        return;
    m_pFake->AdvanceTime(frameDt);
    // The states are gathered first and written afterwards, so overlapping holds of one key join
    // up: 1-2 and 1.5-3 keep it down from 1 to 3. Written hold by hold, the one that is over would
    // release the key the other still holds.
    bool down[256] = {};
    for (const THieViewHold& h : m_Holds)
        if (t >= h.t0 && t < h.t1)
            down[h.scancode] = true;
    for (const THieViewHold& h : m_Holds)
        m_pFake->SetKey(h.scancode, down[h.scancode]);

    // Each axis or button a hold names: at rest unless a hold holds it now (the last one given wins).
    std::map<std::pair<int32_t, int32_t>, int32_t> axes, buttons;
    for (const THieViewPadHold& h : m_PadHolds)
        (h.button ? buttons : axes)[{h.joystick, h.index}] = h.button ? 0 : RestValue(h.index);
    // The end of a span is not part of it. With one axis held at 100 for 1-3 and then at 200 for
    // 2-4, t = 1.5 gives 100, t = 2.5 gives 200 and t = 4 gives the rest value.
    for (const THieViewPadHold& h : m_PadHolds)
        if (t >= h.t0 && t < h.t1)
            (h.button ? buttons : axes)[{h.joystick, h.index}] = h.button ? 1 : h.value;
    for (const auto& [key, value] : axes)
        m_pFake->SetAxis(m_Pads[size_t(key.first)], size_t(key.second), value);
    for (const auto& [key, value] : buttons)
        m_pFake->SetButton(m_Pads[size_t(key.first)], key.second, value != 0);
}

void THieViewDrive::ProcessCameraKeys()
{
    TCamera& camera = *m_pCamera;
    for (const TCameraKey& k : kCameraKeys)
    {
        if (!Pressed(g_pGameControls->GetAction(k.action)))
            continue;
        // The fourth key swaps between the two side views.
        const int32_t mode = k.mode == CAMERA_CHASE_LEFT && camera.m_nMode == CAMERA_CHASE_LEFT ? CAMERA_CHASE_RIGHT : k.mode;
        camera.SetMode(mode, 1, 1);
        // Prints only when the camera's actual mode differs from the last one reported, so
        // pressing the key of the current view prints nothing.
        if (camera.m_nMode != m_ReportedMode)
        {
            std::printf("drive: camera mode %d\n", int(camera.m_nMode));
            m_ReportedMode = camera.m_nMode;
        }
    }
    const TInputControl* back = g_pGameControls->GetAction(GAME_ACTION_BACKLOOK);
    // Looking back follows the key's state, not its press: it lasts while the key is down and ends
    // with it.
    camera.m_bLookBack = back && back->IsDown() ? 1 : 0;
}

void THieViewDrive::LogicStep()
{
    // The driver acts before the dynamics step, so its input takes effect in this step and not the
    // next.
    m_pDriver->Update(kStep);
    TDynamics::Step(kStep);
    ++m_Steps;
    // Worked out from the step count instead of added up, so rounding errors do not pile up over a
    // long run.
    g_CarGameValues.fGameTime = float(m_Steps) * kStep;
    if (m_Steps % kStepsPerLine == 0)
        std::printf("%s\n", Line().c_str());
}

void THieViewDrive::Advance(double t, float frameDt, TRender& render, int32_t width, int32_t height)
{
    // Prints the starting state before any step has moved the car.
    if (m_bFirst)
    {
        std::printf("%s\n", Line().c_str());
        m_bFirst = false;
    }
    ApplyHolds(t, frameDt);
    // The poll must follow the holds and precede the camera keys and steps, or the script's keys
    // would be seen a frame late.
    g_pGameControls->GetInputManager()->Poll(frameDt);
    ProcessCameraKeys();
    // Runs the steps that end by t: with 10 done and t at 12.4 steps, two run and 0.4 of a step is
    // left over. A short frame may run none, a long one several.
    while (double(m_Steps + 1) * double(kStep) <= t)
        LogicStep();
    std::fflush(stdout);
    const double left = t - double(m_Steps) * double(kStep);
    // Gets the leftover as a fraction of a step, 0.4 in that case, so that the car can be shown
    // between two steps.
    m_pDriver->Simulate(frameDt, float(left / double(kStep)), 0.0f);

    // The camera moves after the car has been brought to the frame's time, so it follows the car
    // as drawn.
    m_pCamera->Update(frameDt);
    Mat34 view;
    m_pCamera->GetViewMatrix(&view);
    // The camera sets the projection itself in its near-plane check, with the height negative (the
    // y axis down); this renderer's projection takes it positive, so the view is made again here,
    // square pixels at the camera's zoom.
    const TCamera& c = *m_pCamera;
    // Zoom over width is the focal length in screen widths, scaled to pixels below: the fallback
    // of 0.65 on a screen 800 wide gives 520. A zoom or width of zero uses the fallback, which
    // also avoids dividing by zero.
    const float zoom = c.m_fWidth > 0.0f && c.m_fZoom > 0.0f ? c.m_fZoom / c.m_fWidth : kFocal;
    const float nearClip = c.m_fNearClip > 0.0f ? c.m_fNearClip : kNear;
    // A far plane at or before the near one would leave no depth range, so the default replaces
    // it.
    const float farClip = c.m_fFarClip > nearClip ? c.m_fFarClip : kFar;
    render.SetPerspective(zoom * float(width), float(width), float(height), nearClip, farClip);
    render.SetNearPlane(nearClip);
    render.SetFarPlane(farClip);
}

void THieViewDrive::Draw()
{
    m_pDriver->Draw();
}
