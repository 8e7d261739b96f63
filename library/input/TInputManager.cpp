/*
 * Owns the input devices and the named controls bound to them, and carries the saved form of the
 * bindings. The constructor creates the devices; controls are added next, and LoadBindings has to
 * come after that, as it finds them by name. Poll then drives everything: it has each device read
 * itself, merges their menu flags into one set of counts and edges, advances the relative controls
 * and moves the cursor. Controls read the device's buffer through a raw pointer, so their values
 * follow the latest device update. Rebinding runs beside this as a small state machine, started by
 * BeginWaitForInput and stepped by PollWaitForInput.
 */
#include "library/input/TInputManager.h"

#include <cmath>
#include <cstring>
#include <new>

#include "library/foundation/dbg.h"
#include "library/input/TBufferedKeyboard.h"
#include "platform/window/Window.h"

namespace
{
// What the player can be holding when a wait for input starts: more than this counts again.
constexpr double kHeldInputCounts = 4.0;

// Built byte by byte, lowest first, so saved bindings read the same whatever the machine's byte
// order: 2C 01 00 00 gives 300. PutU32 is its mirror.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Whole axes and both halves. TInputControl::IsAxis is narrower and leaves out the whole axes 1
// and 2.
bool IsAxisType(int32_t type)
{
    return type == 1 || type == 2 || type == 9 || type == 10 || type == 17 || type == 18;
}

bool IsHatType(int32_t type)
{
    return type == 4 || type == 36 || type == 68 || type == 132 || type == 260;
}

// Whether a binding of that type can read the object at that offset of a device of that kind, so that
// a value pointer is only ever formed inside the state buffer and read at its own width.
bool FitsObject(uint32_t kind, int32_t type, int32_t offset, uint32_t stateSize)
{
    // A device without a state buffer has size 0 and is turned away here for any offset, even for
    // an unbound record.
    if (offset < 0 || uint32_t(offset) >= stateSize)
        return false;
    if (type == INPUT_UNBOUND)
        return true; // kept unbound, on whatever object it was bound to last
    switch (kind)
    {
    case INP_KIND_KEYBOARD: return type == INPUT_BUTTON && offset <= 222;
    case INP_KIND_MOUSE:
        if (IsAxisType(type))
            return offset == 0 || offset == 4 || offset == 8;
        return type == INPUT_BUTTON && offset >= 12 && offset <= 15;
    case INP_KIND_JOYSTICK:
        // The six axes end at offset 20 and the hats start at 32; the multiple of four keeps a
        // 32-bit read from straddling two objects.
        if (IsAxisType(type))
            return offset <= 20 && offset % 4 == 0;
        if (IsHatType(type))
            return offset >= 32 && offset <= 44 && offset % 4 == 0;
        return type == INPUT_BUTTON && offset >= 48 && offset < 80;
    default: return false;
    }
}

// One record of a saved block. The name points into the caller's data and is not copied, so a
// record is usable only as long as that data is.
struct ParsedRecord
{
    const char* name;
    int32_t type;
    int32_t offset;
    InpGuid guid;
};

// Smallest record: length, a one-byte name, type, offset, identity.
constexpr size_t kMinRecordSize = 4 + 1 + 4 + 4 + 16;
} // namespace

// --- Controls -----------------------------------------------------------------------------------

int32_t TInputControl::Raw() const
{
    // An unbound control may point at any byte of its device: it never reads more than that one.
    if (!m_pValue || m_Type == INPUT_UNBOUND || !input_IsKnownBindingType(m_Type))
        return 0;
    // A button is one byte wide. Reading it as 32 bits would mix in its neighbours and, for the
    // last buttons, run past the end of the buffer.
    return m_Type == INPUT_BUTTON ? int32_t(*m_pValue) : input_ReadValue(m_pValue);
}

// Scales the value to -1 to 1 for a whole axis and 0 to 1 for the rest. For a mouse axis with a
// range of 0 to 200, a value of 150 gives 150 / 200 * 2 - 1 = 0.5 on the positive half, while the
// negative half gives -0.5, which is cut to 0.
float TInputControl::GetValue() const
{
    if (!m_pValue)
        return 0.0f;
    const int32_t v = Current();
    // A device without a range gives no analogue value rather than a division by zero.
    const float span = m_Max > 0 ? float(m_Max) : 0.0f;
    switch (m_Type)
    {
    case 3: return Raw() != 0 ? 1.0f : 0.0f;
    case 9:
    case 10:
    {
        if (span == 0.0f)
            return 0.0f;
        const float f = float(v - m_Min) / span * 2.0f - 1.0f;
        return f < 0.0f ? 0.0f : f;
    }
    case 17:
    case 18:
    {
        if (span == 0.0f)
            return 0.0f;
        const float f = 1.0f - float(v - m_Min) / span * 2.0f;
        return f < 0.0f ? 0.0f : f;
    }
    case 1:
    case 2: return span == 0.0f ? 0.0f : float(v - m_Min) / span * 2.0f - 1.0f;
    // A hat direction matches its exact angle, so a diagonal such as 4500 gives 0 for both of its
    // neighbours.
    case 36: return v == 0 ? 1.0f : 0.0f;
    case 260: return v == 9000 ? 1.0f : 0.0f;
    case 68: return v == 18000 ? 1.0f : 0.0f;
    case 132: return v == 27000 ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

// The on/off view of the same value. A mouse axis with centre 100 and threshold 50 is down above
// 150 on its positive half, below 50 on its negative half, and in either case when bound whole.
bool TInputControl::IsDown() const
{
    if (!m_pValue)
        return false;
    const int32_t v = Current();
    switch (m_Type)
    {
    case 3: return (Raw() & 0x80) != 0;
    case 9:
    case 10: return v > m_Center + m_Threshold;
    case 17:
    case 18: return v < m_Center - m_Threshold;
    case 1:
    case 2: return v > m_Center + m_Threshold || v < m_Center - m_Threshold;
    case 36: return v == 0;
    case 260: return v == 9000;
    case 68: return v == 18000;
    case 132: return v == 27000;
    default: return false;
    }
}

// Asking consumes the change: the current value becomes the reference, so a second call on the
// same state returns false. Give each control one reader per poll, or the readers take changes
// from each other.
bool TInputControl::HasChanged()
{
    if (!m_pValue)
        return false;
    if (IsRelative())
    {
        // For a relative control m_LastRaw is the running sum that TInputManager::Poll advances,
        // so the value at the last call needs its own field, m_LastRelative.
        const int32_t acc = m_LastRaw, last = m_LastRelative;
        m_LastRelative = acc;
        switch (m_Type)
        {
        case 9: return acc > last + m_Threshold;
        case 17: return acc < last - m_Threshold;
        default: return std::abs(int64_t(acc) - last) > m_Threshold;
        }
    }
    const int32_t v = Raw(), last = m_LastRaw;
    switch (m_Type)
    {
    case 3: m_LastRaw = v; return uint8_t(v) != uint8_t(last);
    // The reference moves on each call, so slow travel does not add up. With a threshold of 250,
    // going from 500 to 800 at once is reported, but going by way of 700 is not. The 64-bit sums
    // keep extreme values from overflowing.
    case 10: m_LastRaw = v; return int64_t(v) > int64_t(last) + m_Threshold;
    case 18: m_LastRaw = v; return int64_t(v) < int64_t(last) - m_Threshold;
    case 2: m_LastRaw = v; return std::abs(int64_t(v) - last) > m_Threshold;
    case 4:
    case 36:
    case 68:
    case 132:
    case 260: m_LastRaw = v; return v != last;
    default: return false;
    }
}

bool TInputControl::IsAxis() const
{
    return m_Type == 9 || m_Type == 10 || m_Type == 17 || m_Type == 18;
}

// Copies the device's range along with the binding, so a later change of the range is not noticed
// until the next rebind. A binding without a device keeps the old range.
void TInputControl::Rebind(const TInputBinding& binding)
{
    m_Type = binding.m_Type;
    m_pValue = binding.m_pValue;
    m_KeyText = binding.m_Name;
    m_pDevice = binding.m_pDevice;
    m_Offset = binding.m_Offset;
    if (m_pDevice)
    {
        m_Max = m_pDevice->GetMax();
        m_Min = m_pDevice->GetMin();
        m_Center = m_pDevice->GetCenter();
        m_Threshold = m_pDevice->GetThreshold();
    }
    if (IsRelative())
        m_LastRaw = m_LastRelative = m_Center; // the accumulator restarts at rest
    else
        m_LastRaw = Raw();
}

// --- Manager ------------------------------------------------------------------------------------

TInputManager::TInputManager(WndWindow* window, bool foregroundKeyboard)
    : m_pWindow(window), m_bForegroundKeyboard(foregroundKeyboard ? 1 : 0)
{
    // The input layer may already be running for someone else; m_bLayerStarted records who started
    // it, so that the destructor shuts down only what this constructor began.
    if (!inp_IsInitialised())
    {
        if (!inp_Init(window))
            DBG_ABORT();
        m_bLayerStarted = true;
    }
    InpDeviceInfo infos[64];
    const int n = inp_EnumDevices(infos, 64);
    if (n < 0)
        DBG_ABORT();
    for (int i = 0; i < n && m_DeviceCount < m_DeviceCapacity; ++i)
    {
        TInputDevice* device = nullptr;
        // The low byte of the type is the device's kind.
        switch (infos[i].type & 0xFF)
        {
        case INP_KIND_MOUSE: device = new (std::nothrow) TMouseDevice(window, infos[i], foregroundKeyboard); break;
        case INP_KIND_KEYBOARD:
            device = new (std::nothrow) TKeyboardDevice(window, infos[i], foregroundKeyboard);
            break;
        case INP_KIND_JOYSTICK:
            device = new (std::nothrow) TJoystickDevice(window, infos[i], foregroundKeyboard);
            break;
        default: device = new (std::nothrow) TOtherInputDevice(window, infos[i], foregroundKeyboard); break;
        }
        // A failed allocation leaves a null entry in the list, which is why the loops over
        // m_pDevices test each pointer.
        m_pDevices[m_DeviceCount++] = device;
    }
    m_bInitialised = 1;
    Poll(0.001f);
}

// The layer is shut down last, because the device destructors still call into it to close their
// interfaces.
TInputManager::~TInputManager()
{
    for (int i = 0; i < m_DeviceCount; ++i)
        delete m_pDevices[i];
    for (int i = 0; i < m_ControlCount; ++i)
        delete m_pControls[i];
    delete m_pBufferedKeyboard;
    if (m_bLayerStarted)
        inp_Shutdown();
}

// Null for a bad index, and also for a slot whose device could not be allocated.
TInputDevice* TInputManager::GetDevice(int index) const
{
    return index >= 0 && index < m_DeviceCount ? m_pDevices[index] : nullptr;
}

TInputControl* TInputManager::GetControl(int index) const
{
    return ValidIndex(index) ? m_pControls[index] : nullptr;
}

// The first-joystick identity is a wildcard for the first joystick in the list that has a state
// buffer; any other identity has to match exactly.
TInputDevice* TInputManager::FindDevice(const InpGuid& guid) const
{
    const bool firstJoystick = guid == INP_GUID_FIRST_JOYSTICK;
    for (int i = 0; i < m_DeviceCount; ++i)
    {
        TInputDevice* d = m_pDevices[i];
        if (d && (firstJoystick ? d->GetKind() == INP_KIND_JOYSTICK && d->GetState() : d->GetGuid() == guid))
            return d;
    }
    return nullptr;
}

// Call this once per frame: counts, edges and mouse deltas describe just this call, and relative
// controls add the current movement each time.
void TInputManager::Poll(float dt)
{
    m_DeltaSumX = m_DeltaSumY = 0.0f;
    m_bSelectPressed = m_bSelectReleased = m_bBackPressed = 0;
    int32_t vertical = 0, horizontal = 0;
    for (int i = 0; i < m_DeviceCount; ++i)
    {
        TInputDevice* d = m_pDevices[i];
        if (!d)
            continue;
        d->UpdateMenuState(dt);
        const uint8_t* f = d->m_MenuFlags;
        // A direction counts when its flag is up and the previous one is not, either from a new
        // press or from a repeat that cleared it. Devices are added together, so two pressing up
        // give 2, and one up with one down cancel out.
        if (f[TInputDevice::MENU_UP] && f[TInputDevice::MENU_UP] != f[TInputDevice::MENU_PREV_UP])
            ++vertical;
        if (f[TInputDevice::MENU_DOWN] && f[TInputDevice::MENU_DOWN] != f[TInputDevice::MENU_PREV_DOWN])
            --vertical;
        if (f[TInputDevice::MENU_RIGHT] && f[TInputDevice::MENU_RIGHT] != f[TInputDevice::MENU_PREV_RIGHT])
            ++horizontal;
        if (f[TInputDevice::MENU_LEFT] && f[TInputDevice::MENU_LEFT] != f[TInputDevice::MENU_PREV_LEFT])
            --horizontal;
        if (f[TInputDevice::MENU_SELECT] && f[TInputDevice::MENU_SELECT] != f[TInputDevice::MENU_PREV_SELECT])
            m_bSelectPressed = 1;
        if (!f[TInputDevice::MENU_SELECT] && f[TInputDevice::MENU_PREV_SELECT])
            m_bSelectReleased = 1;
        if (f[TInputDevice::MENU_BACK] && f[TInputDevice::MENU_BACK] != f[TInputDevice::MENU_PREV_BACK])
            m_bBackPressed = 1;
        m_DeltaSumX += d->GetDeltaX();
        // Subtracted because mouse y grows downwards, so that the sum is positive for upward
        // movement.
        m_DeltaSumY -= d->GetDeltaY();
    }
    m_VerticalCount = vertical;
    m_HorizontalCount = horizontal;
    // This has to follow the device loop, which refreshes the movement that Raw reads. The sum
    // stops at the range's ends: a mouse control at 100 that moves by 150 stays at 200, and then
    // moving back by 30 gives 170 at once.
    for (int i = 0; i < m_ControlCount; ++i)
    {
        TInputControl* c = m_pControls[i];
        if (!c->IsRelative() || !c->m_pValue)
            continue;
        int64_t acc = int64_t(c->m_LastRaw) + c->Raw();
        if (acc > c->m_Max)
            acc = c->m_Max;
        if (acc < c->m_Min)
            acc = c->m_Min;
        c->m_LastRaw = int32_t(acc);
    }
    m_CursorX += m_DeltaSumX * m_CursorSpeed;
    m_CursorY += m_DeltaSumY * m_CursorSpeed;
    m_CursorX = m_CursorX > m_CursorMaxX ? m_CursorMaxX : m_CursorX;
    m_CursorX = m_CursorX < m_CursorMinX ? m_CursorMinX : m_CursorX;
    m_CursorY = m_CursorY > m_CursorMaxY ? m_CursorMaxY : m_CursorY;
    m_CursorY = m_CursorY < m_CursorMinY ? m_CursorMinY : m_CursorY;
}

void TInputManager::EnableMouseAxes(bool enable)
{
    for (int i = 0; i < m_DeviceCount; ++i)
        if (m_pDevices[i])
            m_pDevices[i]->EnableAxes(enable);
}

// The frame and speed go to the statics shared by all mouse devices, so a second manager would
// replace them too. A null frame turns mouse look off and returns false.
bool TInputManager::SetMouseCamera(TFrame* frame, int32_t flag, float speed)
{
    m_MouseLookFlag = flag;
    input_SetMouseLook(frame, speed);
    return frame != nullptr;
}

// Binds the new control to the first keyboard in the list. Without a keyboard it returns null and
// adds nothing, so callers have to check. The manager keeps ownership and deletes the control in
// its destructor.
TInputControl* TInputManager::AddControl(int scancode, const char* name, bool userBindable, bool shareable)
{
    if (m_ControlCount >= m_ControlCapacity)
        dbg_ThrowError("To many input devices: increase maxNInputDevices");
    TInputDevice* keyboard = nullptr;
    for (int i = 0; i < m_DeviceCount && !keyboard; ++i)
        if (m_pDevices[i] && m_pDevices[i]->GetKind() == INP_KIND_KEYBOARD)
            keyboard = m_pDevices[i];
    if (!keyboard)
        return nullptr;
    // Only the low byte counts: 0x1C8 binds the same key as 0xC8.
    const int code = scancode & 0xFF;
    auto* c = new TInputControl;
    c->m_Name = name;
    c->m_KeyText = input_GetKeyName(code);
    c->m_pValue = keyboard->GetState() + code;
    // A key held at this moment is taken as the starting state and does not show up as a change.
    c->m_LastRaw = *c->m_pValue;
    c->m_Type = INPUT_BUTTON;
    c->m_bUserBindable = userBindable ? 1 : 0;
    c->m_bShareable = shareable ? 1 : 0;
    c->m_Offset = code;
    c->m_pDevice = keyboard;
    c->m_Max = keyboard->GetMax();
    c->m_Min = keyboard->GetMin();
    c->m_Center = keyboard->GetCenter();
    c->m_Threshold = keyboard->GetThreshold();
    m_pControls[m_ControlCount++] = c;
    return c;
}

// Created on first use and owned by the manager, so the pointer is good until the manager is
// destroyed.
TBufferedKeyboard* TInputManager::GetBufferedKeyboard()
{
    if (!m_pBufferedKeyboard)
        m_pBufferedKeyboard = new TBufferedKeyboard(m_pWindow);
    return m_pBufferedKeyboard;
}

void TInputManager::WaitForInput(TInputBinding& binding)
{
    BeginWaitForInput();
    while (!PollWaitForInput(binding))
        inp_Idle();
}

void TInputManager::BeginWaitForInput()
{
    m_bWaiting = true;
    m_WaitStart = m_WaitLastInput = inp_Now();
    TInputBinding scratch;
    // These results are thrown away. The passes bring each device's memory of its last look up to
    // date, so that earlier movement is not mistaken for an answer.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < m_DeviceCount; ++i)
            if (m_pDevices[i])
                m_pDevices[i]->DetectInput(scratch, 0.0f);
    m_WaitBinding = TInputBinding();
    // What still shows up now is being held, such as the key that opened the dialogue.
    // PollWaitForInput ignores it at first.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < m_DeviceCount; ++i)
            if (m_pDevices[i])
                m_pDevices[i]->DetectInput(m_WaitBinding, 0.0f);
}

// One step of the wait, returning true when it is over. An input other than the remembered one
// ends it at once; the remembered one has to be held until more than kHeldInputCounts has passed
// on inp_Now's clock. Called without a wait under way, it ends at once with an empty binding.
bool TInputManager::PollWaitForInput(TInputBinding& binding)
{
    if (!m_bWaiting)
    {
        binding = TInputBinding();
        return true;
    }
    TInputBinding& seen = m_WaitBinding;
    uint8_t* remembered = seen.m_pValue;
    // If no device reports anything, this null stays and becomes the remembered pointer of the
    // next call. A held key that is let go and pressed again therefore counts as new.
    seen.m_pValue = nullptr;
    bool found = false;
    bool any = false;
    for (int i = 0; i < m_DeviceCount && !found; ++i)
    {
        if (!m_pDevices[i])
            continue;
        TInputBinding probe;
        m_pDevices[i]->DetectInput(probe, 0.0f);
        if (!probe.m_pValue)
            continue;
        // The first input found is kept as a stand-by, and a new one replaces it; a held input
        // does not overwrite what was already seen.
        if (!any || probe.m_pValue != remembered)
            seen = probe;
        any = true;
        found = probe.m_pValue != remembered;
    }
    const double now = inp_Now();
    if (found || (any && now - m_WaitStart > kHeldInputCounts))
    {
        m_bWaiting = false;
        binding = seen;
        return true;
    }
    // The time to give up runs from the last input seen, not from the start of the wait.
    if (any)
        m_WaitLastInput = now;
    // A wait must not outlive the program, nor hang on a player who walked away.
    if (wnd_QuitRequested() || now - m_WaitLastInput > INPUT_WAIT_GIVE_UP)
    {
        // Giving up also returns true. The null pointer marks it, and SetControlBinding ignores
        // such a binding, so the control keeps what it had.
        seen.m_pValue = nullptr;
        seen.m_Type = INPUT_UNBOUND;
        m_bWaiting = false;
        binding = seen;
        return true;
    }
    return false;
}

void TInputManager::SetControlBinding(int index, const TInputBinding& binding)
{
    if (!ValidIndex(index) || !m_pControls[index]->m_bUserBindable || !binding.m_pValue)
        return;
    m_pControls[index]->Rebind(binding);
}

// Returns true when there was nothing to unbind and false when it has just unbound the control.
// The pointer, device and offset stay in place, so SaveBindings can still write a device identity
// that LoadBindings accepts.
bool TInputManager::UnbindControl(int index)
{
    if (!ValidIndex(index) || m_pControls[index]->m_Type == INPUT_UNBOUND)
        return true;
    m_pControls[index]->m_Type = INPUT_UNBOUND;
    return false;
}

bool TInputManager::IsControlBound(int index) const
{
    return ValidIndex(index) && m_pControls[index]->m_Type != INPUT_UNBOUND;
}

const char* TInputManager::GetControlName(int index) const
{
    return ValidIndex(index) ? m_pControls[index]->GetName() : nullptr;
}

const char* TInputManager::GetControlKeyText(int index) const
{
    return ValidIndex(index) ? m_pControls[index]->GetKeyText() : nullptr;
}

bool TInputManager::IsControlUserBindable(int index) const
{
    return ValidIndex(index) && m_pControls[index]->m_bUserBindable;
}

bool TInputManager::IsControlKeyShareable(int index) const
{
    return ValidIndex(index) && m_pControls[index]->m_bShareable;
}

// The first poll may still report a new press; the second takes it as the previous state, so a
// held key gives no edge. Calling HasChanged on each control then uses up the pending changes.
void TInputManager::FlushInput()
{
    Poll(0.0f);
    Poll(0.0f);
    for (int i = 0; i < m_ControlCount; ++i)
        m_pControls[i]->HasChanged();
}

namespace
{
// Walks the block and checks it without touching any control. pos stays at or below size, so size
// - pos cannot wrap around. Bytes after the last record are allowed, and used tells the caller
// where they begin; on failure it stays 0.
bool ParseBindings(const uint8_t* data, size_t size, std::vector<ParsedRecord>* records, size_t* used)
{
    if (used)
        *used = 0;
    if (!data || size < 4)
        return false;
    const uint32_t count = ReadU32(data);
    size_t pos = 4;
    // The count is not trusted: every record takes at least kMinRecordSize bytes.
    if (count > (size - pos) / kMinRecordSize)
        return false;
    // Reserving is bounded by the check above: 290 bytes of records, at 29 each, allow a count of
    // 10 at most.
    if (records)
        records->reserve(count);
    for (uint32_t r = 0; r < count; ++r)
    {
        if (size - pos < 4)
            return false;
        const uint32_t length = ReadU32(data + pos);
        pos += 4;
        // The 24 bytes after the name are the type, the offset and the 16-byte identity. One test
        // covers them all, so the reads below need no checks of their own.
        if (length == 0 || length > INPUT_BINDING_NAME_LENGTH_MAX || size - pos < size_t(length) + 24)
            return false;
        const char* name = reinterpret_cast<const char*>(data + pos);
        if (name[length - 1] != '\0')
            return false; // a name must end inside its own length
        pos += length;
        ParsedRecord rec;
        rec.name = name;
        rec.type = int32_t(ReadU32(data + pos));
        rec.offset = int32_t(ReadU32(data + pos + 4));
        std::memcpy(rec.guid.bytes, data + pos + 8, 16);
        pos += 24;
        if (records)
            records->push_back(rec);
    }
    if (used)
        *used = pos;
    return true;
}
} // namespace

bool TInputManager::CheckBindings(const uint8_t* data, size_t size, size_t* used) const
{
    // Uses the same parser as LoadBindings without keeping the records, so both accept the same
    // blocks.
    return ParseBindings(data, size, nullptr, used);
}

// The whole block is parsed before the first control changes, so a malformed one changes nothing.
// A record that does not fit the present controls or devices is skipped, leaving that control's
// binding alone, and the result is still true. Of two records for one control, the later usable
// one wins.
bool TInputManager::LoadBindings(const uint8_t* data, size_t size, size_t* used)
{
    std::vector<ParsedRecord> records;
    if (!ParseBindings(data, size, &records, used))
        return false;
    for (const ParsedRecord& rec : records)
    {
        TInputControl* control = nullptr;
        for (int i = 0; i < m_ControlCount && !control; ++i)
            if (m_pControls[i]->m_bUserBindable && std::strcmp(m_pControls[i]->GetName(), rec.name) == 0)
                control = m_pControls[i];
        TInputDevice* device = control ? FindDevice(rec.guid) : nullptr;
        if (!device || !device->GetState() || (rec.type != INPUT_UNBOUND && !input_IsKnownBindingType(rec.type)) ||
            !FitsObject(device->GetKind(), rec.type, rec.offset, device->GetStateSize()))
            continue;
        TInputBinding binding;
        binding.m_pValue = device->GetState() + rec.offset;
        binding.m_Type = rec.type;
        binding.m_pDevice = device;
        binding.m_Offset = rec.offset;
        // The record names the control, not the key, so the key's text is made anew from the
        // device and the names now in use.
        device->GetObjectName(binding.m_Name, rec.type, binding.m_pValue);
        if (!binding.m_pValue)
            continue;
        control->Rebind(binding);
    }
    return true;
}

// Appends to whatever out already holds. A control named "Jump" takes 4 + 5 + 4 + 4 + 16 = 33
// bytes, as the length counts the terminating zero.
bool TInputManager::SaveBindings(std::vector<uint8_t>& out)
{
    uint32_t count = 0;
    for (int i = 0; i < m_ControlCount; ++i)
        count += m_pControls[i]->m_bUserBindable ? 1 : 0;
    // The count goes in front, so it is worked out first; both loops have to use the same
    // user-bindable test, or the block would not parse.
    PutU32(out, count);
    for (int i = 0; i < m_ControlCount; ++i)
    {
        TInputControl* c = m_pControls[i];
        if (!c->m_bUserBindable)
            continue;
        uint32_t length = uint32_t(c->m_Name.Length()) + 1;
        if (length > INPUT_BINDING_NAME_LENGTH_MAX)
        {
            // Kept as short in memory as in the file, so that a reload finds the control again.
            char cut[INPUT_BINDING_NAME_LENGTH_MAX];
            std::memcpy(cut, c->m_Name.c_str(), INPUT_BINDING_NAME_LENGTH_MAX - 1);
            cut[INPUT_BINDING_NAME_LENGTH_MAX - 1] = '\0';
            c->m_Name = cut;
            length = INPUT_BINDING_NAME_LENGTH_MAX;
        }
        PutU32(out, length);
        const char* name = c->m_Name.c_str();
        out.insert(out.end(), name, name + length); // with its terminating zero
        PutU32(out, uint32_t(c->m_Type));
        PutU32(out, uint32_t(c->m_Offset));
        InpGuid guid;
        if (c->m_pDevice)
            guid = c->m_pDevice->GetGuid();
        out.insert(out.end(), guid.bytes, guid.bytes + 16);
    }
    return true;
}
