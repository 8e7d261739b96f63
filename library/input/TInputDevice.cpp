/*
 * Turns the raw state of keyboards, mice, joysticks and other devices into menu flags, bindings
 * for controls and display names. The keyboard, mouse and joystick classes each keep a state
 * buffer that m_pState points at, and Update refills it through the platform's inp_ calls.
 * UpdateMenuState builds on Update and derives the navigation flags, DetectInput fills a binding
 * with what the player is pressing or moving, and GetObjectName goes back from a pointer into the
 * buffer to a name. Bindings point straight into these buffers, so a device has to outlive the use
 * of what is bound to it. The mouse-look frame and speed are shared by the whole program and
 * applied from the mouse's Update.
 */
#include "library/input/TInputDevice.h"

#include <cstdio>
#include <cstring>

#include "library/foundation/dbg.h"
#include "library/math/TFrame.h"

namespace
{
// Borrowed, not owned: TMouseDevice::MouseLook moves this frame on mouse updates, so
// input_SetMouseLook has to be called with null before the frame is destroyed.
TFrame* s_pMouseLookFrame = nullptr;
float s_MouseLookSpeed = 0.0f;

// The turn of one mouse count: a quarter turn a thousand counts.
constexpr float kMouseTurn = 0.0015707965f;

// The name goes through "%s", so a percent sign in it stays plain text. The target must hold
// INPUT_BINDING_NAME_MAX bytes; a longer name is cut and still ends in a zero.
void CopyName(char* text, const char* name)
{
    std::snprintf(text, INPUT_BINDING_NAME_MAX, "%s", name);
}

// Here the object's name is itself the format and n fills its %d, so this is for the numbered
// names, those of hats and buttons; the others go through CopyName.
void FormatName(char* text, int index, int n)
{
    std::snprintf(text, INPUT_BINDING_NAME_MAX, input_GetObjectName(index).c_str(), n);
}
} // namespace

// The codes are sums of a kind and a half or direction: 10 is an absolute axis (2) plus its
// positive half (8), 260 is a hat (4) plus right (256). Unbound (0) is not among them, so a caller
// that accepts it has to test for it separately.
bool input_IsKnownBindingType(int32_t type)
{
    switch (type)
    {
    case 1: case 2: case 3: case 4: case 9: case 10: case 17: case 18:
    case 36: case 68: case 132: case 260: return true;
    default: return false;
    }
}

void DInputError(const char* text)
{
    dbg_Printf("DInputError: %s\n", text);
}

void input_SetMouseLook(TFrame* frame, float speed)
{
    s_pMouseLookFrame = frame;
    s_MouseLookSpeed = speed;
}

TFrame* input_GetMouseLookFrame() { return s_pMouseLookFrame; }
float input_GetMouseLookSpeed() { return s_MouseLookSpeed; }

// Copies the bytes instead of casting the pointer, because a byte buffer gives no promise of
// alignment for an int32_t. Null reads as 0; otherwise four bytes must be readable at the pointer.
int32_t input_ReadValue(const uint8_t* value)
{
    int32_t v = 0;
    if (value)
        std::memcpy(&v, value, 4);
    return v;
}

// --- Base ---------------------------------------------------------------------------------------

TInputDevice::TInputDevice(WndWindow* window, const InpDeviceInfo& info, bool foregroundKeyboard)
    : m_Guid(info.guid), m_Type(info.type), m_pWindow(window), m_bForegroundKeyboard(foregroundKeyboard)
{
    std::memcpy(m_InstanceName, info.name, sizeof(m_InstanceName));
    // The copy takes the whole array, so the last byte is forced to zero in case the source name
    // fills it.
    m_InstanceName[INP_NAME_MAX - 1] = '\0';
    m_pInterface = inp_Open(info.guid);
    // Force feedback is only offered when the device says so and it opened.
    m_bForceFeedback = info.forceFeedback && m_pInterface ? 1 : 0;
    ClearMenuFlags();
}

// Derived classes add no closing of their own: the interface is released and closed here once, and
// a device that failed to open or was closed early has a null one.
TInputDevice::~TInputDevice()
{
    if (m_pInterface)
    {
        inp_Unacquire(m_pInterface);
        inp_Close(m_pInterface);
    }
}

void TInputDevice::ClearMenuFlags()
{
    std::memset(m_MenuFlags, 0, sizeof(m_MenuFlags));
    for (float& t : m_HoldTimers)
        t = 0.0f;
}

void TInputDevice::KeepPreviousMenuFlags()
{
    for (int i = 0; i < 4; ++i)
        m_MenuFlags[MENU_PREV_UP + i] = m_MenuFlags[MENU_UP + i];
    m_MenuFlags[MENU_PREV_SELECT] = m_MenuFlags[MENU_SELECT];
    m_MenuFlags[MENU_PREV_BACK] = m_MenuFlags[MENU_BACK];
}

// Runs the auto-repeat of the four directions on the flags left by the previous menu update.
// Clearing a previous flag makes a held direction look newly pressed to TInputManager::Poll. With
// updates of 0.1 and an interval of 0.25, the third brings the timer to 0.3, repeats, and leaves
// 0.05.
void TInputDevice::Update(float dt)
{
    for (int i = 0; i < 4; ++i)
    {
        if (!m_MenuFlags[MENU_UP + i])
        {
            // Letting go restarts the count, so several short presses do not add up to a repeat.
            m_HoldTimers[i] = 0.0f;
            continue;
        }
        m_HoldTimers[i] += dt;
        if (m_HoldTimers[i] > m_RepeatInterval)
        {
            // A fresh edge for the manager: the held direction steps again.
            m_MenuFlags[MENU_PREV_UP + i] = 0;
            // The interval is subtracted instead of zeroing the timer, so the remainder carries
            // over and the repeat rate does not drift with the frame rate. At most one repeat
            // comes out of an update, however long dt is.
            m_HoldTimers[i] -= m_RepeatInterval;
        }
    }
}

// --- Keyboard -----------------------------------------------------------------------------------

TKeyboardDevice::TKeyboardDevice(WndWindow* window, const InpDeviceInfo& info, bool foregroundKeyboard)
    : TInputDevice(window, info, foregroundKeyboard)
{
    m_pState = m_Keys;
    m_StateSize = INP_KEYBOARD_STATE_SIZE;
    if (m_pInterface)
    {
        inp_SetCooperativeLevel(m_pInterface, INP_COOP_NONEXCLUSIVE |
                                                  (foregroundKeyboard ? INP_COOP_FOREGROUND : INP_COOP_BACKGROUND));
        inp_Acquire(m_pInterface);
    }
    // Fills m_Keys at once, so that a control added right after construction starts from the real
    // key states. During construction the call resolves to this class's own Update.
    Update(0.0f);
}

TKeyboardDevice::~TKeyboardDevice() = default;

void TKeyboardDevice::Update(float dt)
{
    // Acquiring again on each update lets a keyboard that was lost come back without any extra
    // call.
    const InpResult acquired = m_pInterface ? inp_Acquire(m_pInterface) : INP_ERR_NO_DEVICE;
    if (!inp_Succeeded(acquired) || !inp_Succeeded(inp_GetState(m_pInterface, m_Keys, sizeof(m_Keys))))
    {
        // No stuck navigation, and no stuck keys, while the keyboard is away.
        std::memset(m_Keys, 0, sizeof(m_Keys));
        m_MenuFlags[MENU_UP] = m_MenuFlags[MENU_DOWN] = m_MenuFlags[MENU_LEFT] = m_MenuFlags[MENU_RIGHT] = 0;
        // The previous select flag goes too: left set, it would make the manager see select fall
        // from 1 to 0 and report a release the player did not make.
        m_MenuFlags[MENU_SELECT] = m_MenuFlags[MENU_PREV_SELECT] = m_MenuFlags[MENU_BACK] = 0;
        return;
    }
    TInputDevice::Update(dt);
}

void TKeyboardDevice::UpdateMenuState(float dt)
{
    // The previous values are taken before the hold timers run: a repeat clears one of them, and
    // taking them after would undo it, so that a held key never repeated.
    KeepPreviousMenuFlags();
    Update(dt);
    // The high bit of a key's byte means down, so the shift gives exactly 1 or 0 (0x80 >> 7 = 1).
    // The manager compares these flags with their previous values for equality and relies on that.
    m_MenuFlags[MENU_UP] = m_Keys[0xC8] >> 7;
    m_MenuFlags[MENU_DOWN] = m_Keys[0xD0] >> 7;
    m_MenuFlags[MENU_LEFT] = m_Keys[0xCB] >> 7;
    m_MenuFlags[MENU_RIGHT] = m_Keys[0xCD] >> 7;
    m_MenuFlags[MENU_BACK] = m_Keys[0x01] >> 7;
    m_MenuFlags[MENU_SELECT] = m_Keys[0x1C] >> 7;
}

// Leaves the binding untouched when no key is down, so callers tell a hit by passing in one with a
// null m_pValue. The reported pointer refers to m_Keys, which later updates overwrite in place, so
// the binding stays live.
void TKeyboardDevice::DetectInput(TInputBinding& binding, float)
{
    Update(0.0f);
    // A key pressed since the last look wins over one held all along, whatever their codes: otherwise
    // a second key is never seen while a key of a lower code is held.
    int found = -1;
    for (int code = 0; code <= 0xDE && found < 0; ++code)
        if ((m_Keys[code] & 0x80) && !(m_Detected[code] & 0x80))
            found = code;
    for (int code = 0; code <= 0xDE && found < 0; ++code)
        if (m_Keys[code] & 0x80)
            found = code;
    // Remembered even when nothing was found: a key that was let go must be forgotten here, or its
    // next press would not count as new.
    std::memcpy(m_Detected, m_Keys, sizeof(m_Detected));
    if (found < 0)
        return;
    binding.m_pValue = &m_Keys[found];
    binding.m_Type = INPUT_BUTTON;
    binding.m_Offset = found;
    binding.m_pDevice = this;
    CopyName(binding.m_Name, input_GetKeyName(found).c_str());
}

// Recovers the scan code from the pointer's distance to the start of m_Keys. Null or a code above
// 222 gives the unknown name and nulls the caller's pointer, which LoadBindings takes as the sign
// to skip the record.
void TKeyboardDevice::GetObjectName(char* text, int32_t, uint8_t*& value)
{
    const ptrdiff_t offset = value ? value - m_Keys : -1;
    if (offset >= 0 && offset <= 222)
        CopyName(text, input_GetKeyName(int(offset)).c_str());
    else
    {
        CopyName(text, "Keyboard button: Unknown");
        value = nullptr;
    }
}

// Both choices use background access, so a call here replaces the foreground level the constructor
// may have set.
void TKeyboardDevice::SetExclusive(bool exclusive)
{
    if (!m_pInterface)
        return;
    if (exclusive)
    {
        inp_SetCooperativeLevel(m_pInterface, INP_COOP_EXCLUSIVE | INP_COOP_BACKGROUND);
        inp_Acquire(m_pInterface);
    }
    else
        inp_SetCooperativeLevel(m_pInterface, INP_COOP_NONEXCLUSIVE | INP_COOP_BACKGROUND);
}

// Looks at the keys of the last update and does not read the device, unlike AnyButtonPressed.
bool TKeyboardDevice::AnyButtonDown()
{
    for (int code = 0; code <= 222; ++code)
        if (m_Keys[code] & 0x80)
            return true;
    return false;
}

// Compares a fresh reading in m_Scratch with m_Keys, so it finds keys that went down since m_Keys
// was last filled. On a hit m_Keys is left as it was, so the press is reported again until an
// update reads it or the key is let go.
bool TKeyboardDevice::AnyButtonPressed()
{
    if (!m_pInterface || !inp_Succeeded(inp_GetState(m_pInterface, m_Scratch, sizeof(m_Scratch))))
        return false;
    for (int code = 0; code < int(INP_KEYBOARD_STATE_SIZE); ++code)
        if ((m_Scratch[code] & 0x80) && !(m_Keys[code] & 0x80))
            return true;
    std::memcpy(m_Keys, m_Scratch, sizeof(m_Keys));
    return false;
}

// --- Mouse --------------------------------------------------------------------------------------

TMouseDevice::TMouseDevice(WndWindow* window, const InpDeviceInfo& info, bool foregroundKeyboard)
    : TInputDevice(window, info, foregroundKeyboard)
{
    m_pState = reinterpret_cast<uint8_t*>(&m_Mouse);
    m_StateSize = sizeof(m_Mouse);
    if (!m_pInterface)
    {
        m_bAcquiredOk = false;
        return;
    }
    // Exclusive foreground access is tried first, then shared background access. Each attempt has
    // to both set the level and acquire the mouse to count.
    bool ok = inp_Succeeded(inp_SetCooperativeLevel(m_pInterface, INP_COOP_EXCLUSIVE | INP_COOP_FOREGROUND)) &&
              inp_Succeeded(inp_Acquire(m_pInterface));
    if (!ok)
    {
        m_bExclusiveAttempt = false;
        ok = inp_Succeeded(inp_SetCooperativeLevel(m_pInterface, INP_COOP_NONEXCLUSIVE | INP_COOP_BACKGROUND)) &&
             inp_Succeeded(inp_Acquire(m_pInterface));
    }
    if (!ok || !m_bAcquiredOk)
    {
        // Stays in the list, inert.
        inp_Close(m_pInterface);
        // The null interface is what makes the mouse inert: the other methods that touch the
        // device test it first, and the destructor does not close it a second time.
        m_pInterface = nullptr;
        m_bAcquiredOk = false;
        return;
    }
    m_bSpare[0] = m_bSpare[1] = false;
    Update(0.0f);
}

TMouseDevice::~TMouseDevice() = default;

// Needs a non-null m_pInterface; both callers have checked it by then.
bool TMouseDevice::ReadState()
{
    return inp_Succeeded(inp_GetState(m_pInterface, &m_Mouse, sizeof(m_Mouse)));
}

void TMouseDevice::Update(float dt)
{
    if (!m_pInterface)
        return;
    const InpResult r = inp_GetState(m_pInterface, &m_Mouse, sizeof(m_Mouse));
    if (r == INP_ERR_INPUT_LOST || r == INP_ERR_NOT_ACQUIRED)
    {
        // Puts each accumulator back in the middle, 60 * 0.5 = 30, so that after the loss a menu
        // step needs the same travel in either direction.
        for (int i = 0; i < 3; ++i)
            m_Accum[i] = m_Wrap[i] * 0.5f;
        m_Mouse = InpMouseState();
        inp_Acquire(m_pInterface);
        const InpResult again = inp_Acquire(m_pInterface);
        if (again != INP_OK && again != INP_ALREADY_ACQUIRED)
        {
            // Leaves before mouse look and the hold timers run. The next update reads again and
            // gets another chance to acquire the mouse.
            m_bAcquiredOk = false;
            return;
        }
        m_bAcquiredOk = true;
        if (!ReadState())
            m_Mouse = InpMouseState();
    }
    else if (!inp_Succeeded(r))
        m_Mouse = InpMouseState(); // a failed read moves nothing and holds no button
    MouseLook(dt);
    TInputDevice::Update(dt);
}

// Holding left or middle moves the frame along its local z while the mouse still turns it; the
// right button alone slides it and skips the turn. With a speed of 10 and dt of 0.02, s is 0.2, so
// left moves it by -0.4 and left with right by -3.2.
void TMouseDevice::MouseLook(float dt)
{
    TFrame* frame = s_pMouseLookFrame;
    if (!frame)
        return;
    const float s = s_MouseLookSpeed * dt;
    const float x = float(m_Mouse.x), y = float(m_Mouse.y), z = float(m_Mouse.z);
    const bool left = m_Mouse.buttons[0] & 0x80, right = m_Mouse.buttons[1] & 0x80,
               middle = m_Mouse.buttons[2] & 0x80;
    if (left)
        frame->TranslateLocal(Vec3{0.0f, 0.0f, s * (right ? -16.0f : -2.0f)});
    else if (middle)
        frame->TranslateLocal(Vec3{0.0f, 0.0f, s * (right ? 16.0f : 2.0f)});
    else if (right)
    {
        frame->TranslateLocal(Vec3{x * s * 0.1f, 0.0f, 0.0f});
        frame->TranslateLocal(Vec3{0.0f, 0.0f, y * s * 0.1f});
        frame->TranslateLocal(Vec3{0.0f, z * s * 0.1f, 0.0f});
        return;
    }
    // The turn takes no dt, since mouse counts are already a distance: 100 counts turn by about
    // 0.157 whatever the frame rate.
    frame->RotateAxis(Vec3{0.0f, -1.0f, 0.0f}, x * kMouseTurn);
    frame->RotateLocalAxis(Vec3{1.0f, 0.0f, 0.0f}, y * -kMouseTurn);
}

// Mouse travel becomes menu steps while the axes are disabled. Each accumulator rests inside 0 to
// 60, and leaving that span sets a direction and clears its previous flag, so the manager sees a
// new press. From x = 30, a move of 100 gives 130, which wraps twice to 10 and sets right; as a
// flag it still counts as one step.
void TMouseDevice::UpdateMenuState(float dt)
{
    if (!m_pInterface)
        return;
    Update(dt);
    m_MenuFlags[MENU_UP] = m_MenuFlags[MENU_RIGHT] = 0;
    if (!m_bAcquiredOk)
        return;
    m_Accum[0] += float(m_Mouse.x);
    m_Accum[1] += float(m_Mouse.y);
    m_Accum[2] += float(m_Mouse.z);
    if (!m_bAxesEnabled)
    {
        float& x = m_Accum[0];
        float& y = m_Accum[1];
        float& z = m_Accum[2];
        const float w = m_Wrap[0];
        while (x > w)
        {
            x -= w;
            m_MenuFlags[MENU_RIGHT] = 1;
            m_MenuFlags[MENU_PREV_RIGHT] = 0;
        }
        while (y < 0.0f)
        {
            y += w;
            m_MenuFlags[MENU_UP] = 1;
            m_MenuFlags[MENU_PREV_UP] = 0;
        }
        while (z > w)
        {
            z -= w;
            m_MenuFlags[MENU_UP] = 1;
            m_MenuFlags[MENU_PREV_UP] = 0;
        }
        m_MenuFlags[MENU_DOWN] = m_MenuFlags[MENU_LEFT] = 0;
        while (x < 0.0f)
        {
            x += w;
            m_MenuFlags[MENU_LEFT] = 1;
            m_MenuFlags[MENU_PREV_LEFT] = 0;
        }
        while (y > w)
        {
            y -= w;
            m_MenuFlags[MENU_DOWN] = 1;
            m_MenuFlags[MENU_PREV_DOWN] = 0;
        }
        while (z < 0.0f)
        {
            z += w;
            m_MenuFlags[MENU_DOWN] = 1;
            m_MenuFlags[MENU_PREV_DOWN] = 0;
        }
    }
    // Select's previous value is taken by hand here. The directions need no such copy, because
    // each step above zeroes its own previous flag.
    m_MenuFlags[MENU_PREV_SELECT] = m_MenuFlags[MENU_SELECT];
    m_MenuFlags[MENU_SELECT] = 0;
    for (uint8_t b : m_Mouse.buttons)
        if (b > 15)
            m_MenuFlags[MENU_SELECT] = 1;
}

// Reports buttons and not movement; the lowest button that is down wins. The binding is left
// untouched when there is none.
void TMouseDevice::DetectInput(TInputBinding& binding, float)
{
    if (!m_pInterface || !ReadState())
        return;
    for (int n = 0; n < 4; ++n)
        if (m_Mouse.buttons[n] > 15)
        {
            binding.m_pValue = &m_Mouse.buttons[n];
            binding.m_Type = INPUT_BUTTON;
            binding.m_Offset = int32_t(INP_MOUSE_OFFSET_BUTTON0) + n;
            binding.m_pDevice = this;
            FormatName(binding.m_Name, INPUT_NAME_MOUSE_BUTTON, n);
            return;
        }
}

void TMouseDevice::GetObjectName(char* text, int32_t, uint8_t*& value)
{
    // The offsets follow the layout of the mouse state: three 32-bit axes at 0, 4 and 8, then one
    // byte per button from 12 to 15.
    const ptrdiff_t offset = value ? value - m_pState : -1;
    if (offset == 4)
        CopyName(text, input_GetObjectName(INPUT_NAME_MOUSE_Y).c_str());
    else if (offset == 0)
        CopyName(text, input_GetObjectName(INPUT_NAME_MOUSE_X).c_str());
    else if (offset == 8)
        CopyName(text, input_GetObjectName(INPUT_NAME_MOUSE_Z).c_str());
    else if (offset >= 12 && offset <= 15)
        FormatName(text, INPUT_NAME_MOUSE_BUTTON, int(offset - 12));
    else
    {
        CopyName(text, input_GetObjectName(INPUT_NAME_MOUSE_UNKNOWN).c_str());
        value = nullptr;
    }
}

void TMouseDevice::SetExclusive(bool exclusive)
{
    if (!m_pInterface)
        return;
    // The mouse is released before its level changes and taken again afterwards, with the same two
    // levels as in the constructor.
    inp_Unacquire(m_pInterface);
    inp_SetCooperativeLevel(m_pInterface, exclusive ? INP_COOP_EXCLUSIVE | INP_COOP_FOREGROUND
                                                    : INP_COOP_NONEXCLUSIVE | INP_COOP_BACKGROUND);
    inp_Acquire(m_pInterface);
}

float TMouseDevice::GetDeltaX()
{
    // Movement goes either to the cursor or to menu steps: it is reported here when the axes are
    // enabled, while UpdateMenuState makes steps when they are not. At the default sensitivity of
    // 0.01, 50 counts give 0.5.
    return m_pInterface && m_bAxesEnabled ? float(m_Mouse.x) * m_Sensitivity : 0.0f;
}

float TMouseDevice::GetDeltaY()
{
    return m_pInterface && m_bAxesEnabled ? float(m_Mouse.y) * m_Sensitivity : 0.0f;
}

bool TMouseDevice::IsPrimaryButtonDown()
{
    return m_pInterface && m_bAxesEnabled && (m_Mouse.buttons[0] & 0x80);
}

// --- Joystick -----------------------------------------------------------------------------------

TJoystickDevice::TJoystickDevice(WndWindow* window, const InpDeviceInfo& info, bool foregroundKeyboard)
    : TInputDevice(window, info, foregroundKeyboard)
{
    m_pState = reinterpret_cast<uint8_t*>(&m_Joy);
    m_StateSize = sizeof(m_Joy);
    if (!m_pInterface)
        return;
    if (!inp_Succeeded(inp_SetCooperativeLevel(m_pInterface, INP_COOP_EXCLUSIVE | INP_COOP_BACKGROUND)))
        inp_SetCooperativeLevel(m_pInterface, INP_COOP_NONEXCLUSIVE | INP_COOP_BACKGROUND);
    inp_Acquire(m_pInterface);
    int32_t min = 0, max = 0;
    // Without a usable range the four values stay 0, and a control bound to an axis then reads 0
    // from TInputControl::GetValue.
    if (inp_Succeeded(inp_GetAxisRange(m_pInterface, INP_JOY_OFFSET_X, min, max)) && max > min)
    {
        m_Max = max;
        m_Min = min;
        m_Center = (max - min) / 2;
        m_Threshold = (max - min) / 4;
    }
    int32_t deadZone = 0;
    inp_GetDeadZone(m_pInterface, INP_JOY_OFFSET_X, deadZone);
    inp_SetDeadZone(m_pInterface, INP_JOY_OFFSET_X, 0);
    inp_GetDeadZone(m_pInterface, INP_JOY_OFFSET_X, deadZone);
    ReadState();
    // DetectInput looks for movement away from this snapshot, so a stick already pushed aside at
    // start-up does not count as moved.
    m_Previous = m_Joy;
    Update(0.0f);
}

TJoystickDevice::~TJoystickDevice() = default;

// Unlike the mouse's version this one checks the interface itself. On failure it returns false,
// and DetectInput then leaves its snapshot alone.
bool TJoystickDevice::ReadState()
{
    if (!m_pInterface)
        return false;
    inp_Acquire(m_pInterface);
    inp_Poll(m_pInterface);
    return inp_Succeeded(inp_GetState(m_pInterface, &m_Joy, sizeof(m_Joy)));
}

void TJoystickDevice::Update(float dt)
{
    ReadState();
    TInputDevice::Update(dt);
}

void TJoystickDevice::UpdateMenuState(float dt)
{
    // As for the keyboard: previous values first, so that the hold timers' repeat survives.
    KeepPreviousMenuFlags();
    Update(dt);
    // For a range of 0 to 1000 the centre is 500 and the threshold 250, so up needs y below 250
    // and down needs y above 750; anything between counts as rest.
    m_MenuFlags[MENU_UP] = m_Joy.y < m_Center - m_Threshold;
    m_MenuFlags[MENU_DOWN] = m_Joy.y > m_Center + m_Threshold;
    m_MenuFlags[MENU_LEFT] = m_Joy.x < m_Center - m_Threshold;
    m_MenuFlags[MENU_RIGHT] = m_Joy.x > m_Center + m_Threshold;
    m_MenuFlags[MENU_SELECT] = 0;
    for (uint8_t b : m_Joy.buttons)
        if (b > 15)
            m_MenuFlags[MENU_SELECT] = 1;
}

// Tries axes, then hats, then buttons, and stops at the first hit, so a moved stick wins over a
// button pressed together with it.
void TJoystickDevice::DetectInput(TInputBinding& binding, float)
{
    if (!ReadState())
        return;
    struct Axis
    {
        size_t offset;
        int up;   // name when it grew past the threshold
        int down; // name when it fell past it
    };
    static const Axis kAxes[] = {
        {INP_JOY_OFFSET_Y, INPUT_NAME_JOY_DOWN, INPUT_NAME_JOY_UP},
        {INP_JOY_OFFSET_X, INPUT_NAME_JOY_RIGHT, INPUT_NAME_JOY_LEFT},
        {INP_JOY_OFFSET_Z, INPUT_NAME_JOY_Z, INPUT_NAME_JOY_Z},
        {INP_JOY_OFFSET_RY, INPUT_NAME_JOY_RY, INPUT_NAME_JOY_RY},
        {INP_JOY_OFFSET_RX, INPUT_NAME_JOY_RX, INPUT_NAME_JOY_RX},
        {INP_JOY_OFFSET_RZ, INPUT_NAME_JOY_RZ, INPUT_NAME_JOY_RZ},
    };
    const uint8_t* prev = reinterpret_cast<const uint8_t*>(&m_Previous);
    bool hit = false;
    for (const Axis& a : kAxes)
    {
        const int32_t v = input_ReadValue(m_pState + a.offset), p = input_ReadValue(prev + a.offset);
        int32_t type = 0;
        int name = 0;
        // An axis has to lie past the threshold and still be moving outwards. With a centre of 500
        // and a threshold of 250, going from 600 to 800 is a hit on the positive half, while
        // resting at 800 is not, as v equals p.
        if (v > p && v > m_Center + m_Threshold)
        {
            type = INPUT_ABSOLUTE_AXIS + INPUT_POSITIVE_HALF;
            name = a.up;
        }
        else if (v < p && v < m_Center - m_Threshold)
        {
            type = INPUT_ABSOLUTE_AXIS + INPUT_NEGATIVE_HALF;
            name = a.down;
        }
        if (type)
        {
            binding.m_pValue = m_pState + a.offset;
            binding.m_Type = type;
            binding.m_Offset = int32_t(a.offset);
            CopyName(binding.m_Name, input_GetObjectName(name).c_str());
            hit = true;
            break;
        }
    }
    for (int n = 0; !hit && n < 4; ++n)
    {
        static const struct
        {
            uint32_t angle;
            int32_t type;
            int name;
        } kHat[] = {{0, INPUT_HAT_UP, INPUT_NAME_HAT_UP},
                    {9000, INPUT_HAT_RIGHT, INPUT_NAME_HAT_RIGHT},
                    {18000, INPUT_HAT_DOWN, INPUT_NAME_HAT_DOWN},
                    {27000, INPUT_HAT_LEFT, INPUT_NAME_HAT_LEFT}};
        // Hats match by their current angle and not by a change, and diagonals such as 4500 match
        // no entry.
        for (const auto& h : kHat)
            if (m_Joy.hats[n] == h.angle)
            {
                binding.m_pValue = m_pState + INP_JOY_OFFSET_HAT0 + 4 * n;
                binding.m_Type = h.type;
                binding.m_Offset = int32_t(INP_JOY_OFFSET_HAT0) + 4 * n;
                FormatName(binding.m_Name, h.name, n);
                hit = true;
                break;
            }
    }
    for (int n = 0; !hit && n < 32; ++n)
        if (m_Joy.buttons[n] > 15)
        {
            binding.m_pValue = &m_Joy.buttons[n];
            binding.m_Type = INPUT_BUTTON;
            binding.m_Offset = int32_t(INP_JOY_OFFSET_BUTTON0) + n;
            FormatName(binding.m_Name, INPUT_NAME_JOY_BUTTON, n);
            hit = true;
        }
    if (hit)
        binding.m_pDevice = this;
    // Taken after a hit as well as after a miss, so each call judges movement against the last
    // successful look.
    m_Previous = m_Joy;
}

void TJoystickDevice::GetObjectName(char* text, int32_t type, uint8_t*& value)
{
    // The offsets mirror the joystick state: six 32-bit axes at 0 to 20, four hats at 32 to 44 and
    // 32 button bytes from 48. A whole axis, having no positive bit, takes the name of the
    // negative half.
    const ptrdiff_t offset = value ? value - m_pState : -1;
    const bool positive = type & INPUT_POSITIVE_HALF;
    if (offset == 4)
        CopyName(text, input_GetObjectName(positive ? INPUT_NAME_JOY_DOWN : INPUT_NAME_JOY_UP).c_str());
    else if (offset == 0)
        CopyName(text, input_GetObjectName(positive ? INPUT_NAME_JOY_RIGHT : INPUT_NAME_JOY_LEFT).c_str());
    else if (offset == 8)
        CopyName(text, input_GetObjectName(INPUT_NAME_JOY_Z).c_str());
    else if (offset == 16)
        CopyName(text, input_GetObjectName(INPUT_NAME_JOY_RY).c_str());
    else if (offset == 12)
        CopyName(text, input_GetObjectName(INPUT_NAME_JOY_RX).c_str());
    else if (offset == 20)
        CopyName(text, input_GetObjectName(INPUT_NAME_JOY_RZ).c_str());
    else if (offset >= 32 && offset < 48 && offset % 4 == 0)
    {
        // Hats are four bytes each, so offset 40 is hat (40 - 32) / 4 = 2.
        const int n = int(offset - 32) / 4;
        switch (type)
        {
        case INPUT_HAT_UP: FormatName(text, INPUT_NAME_HAT_UP, n); break;
        case INPUT_HAT_RIGHT: FormatName(text, INPUT_NAME_HAT_RIGHT, n); break;
        case INPUT_HAT_DOWN: FormatName(text, INPUT_NAME_HAT_DOWN, n); break;
        case INPUT_HAT_LEFT: FormatName(text, INPUT_NAME_HAT_LEFT, n); break;
        // An unbound control keeps its object but not the direction: it is named by the hat's first
        // direction, as an unbound axis is by its negative half, so that it never loads nameless.
        case INPUT_UNBOUND: FormatName(text, INPUT_NAME_HAT_UP, n); break;
        default: break;
        }
    }
    else if (offset >= 48 && offset < 80)
        FormatName(text, INPUT_NAME_JOY_BUTTON, int(offset - 48));
    else
    {
        CopyName(text, "Joystick: Unknown");
        value = nullptr;
    }
}

// --- Other --------------------------------------------------------------------------------------

TOtherInputDevice::TOtherInputDevice(WndWindow* window, const InpDeviceInfo& info, bool foregroundKeyboard)
    : TInputDevice(window, info, foregroundKeyboard)
{
}

TOtherInputDevice::~TOtherInputDevice() = default;

void TOtherInputDevice::Update(float dt)
{
    TInputDevice::Update(dt);
}

// Clears the binding instead of leaving it, so passing one binding through several devices loses
// an earlier hit here; TInputManager::PollWaitForInput uses a new one for each device.
void TOtherInputDevice::DetectInput(TInputBinding& binding, float)
{
    binding.m_pValue = nullptr;
    binding.m_Type = INPUT_UNBOUND;
}

void TOtherInputDevice::GetObjectName(char* text, int32_t, uint8_t*& value)
{
    CopyName(text, "Unknown Input Device");
    (void)value;
}
