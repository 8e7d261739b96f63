#pragma once
// Keyboard, mouse and joysticks in the vocabulary the bindings files are written in: 256 key bytes by
// the classic PC scan code (pressed while bit 7 is set), fixed byte layouts of the mouse and joystick
// states with fixed object offsets, hat angles in hundredths of a degree (0xFFFFFFFF centred), one
// axis range for every joystick, and 16-byte device identities that stay the same from run to run
// (fixed for the system keyboard and mouse, so that bindings carry over between machines).
//
// These calls go to the installed back end (InputBackend.h): SDL by default, the scripted fake
// (InputFake.h) in tests. Devices are opaque handles checked against the back end's open set.
#include <cstddef>
#include <cstdint>
#include <cstring>

struct WndWindow;
struct InpDevice;

struct InpGuid
{
    uint8_t bytes[16] = {};
    bool operator==(const InpGuid& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
    bool operator!=(const InpGuid& other) const { return !(*this == other); }
};

// The identities of the system keyboard and mouse, the same on every machine.
extern const InpGuid INP_GUID_SYS_KEYBOARD;
extern const InpGuid INP_GUID_SYS_MOUSE;
// No device has this identity: a bindings record naming it stands for the first joystick attached,
// which lets shipped defaults bind a gamepad whose own identity they cannot know.
extern const InpGuid INP_GUID_FIRST_JOYSTICK;

// Low byte of a device type: its kind.
constexpr uint32_t INP_KIND_MOUSE = 2;
constexpr uint32_t INP_KIND_KEYBOARD = 3;
constexpr uint32_t INP_KIND_JOYSTICK = 4;
constexpr uint32_t INP_KIND_OTHER = 5;

constexpr int INP_NAME_MAX = 260;

struct InpDeviceInfo
{
    InpGuid guid;
    uint32_t type = 0;        // low byte INP_KIND_*
    char name[INP_NAME_MAX] = {}; // zero-terminated
    bool forceFeedback = false;
};

// Results. Success codes are >= 0.
enum InpResult : int32_t
{
    INP_OK = 0,
    INP_ALREADY_ACQUIRED = 1,
    INP_BUFFER_OVERFLOW = 2,   // buffered data was read but events were lost
    INP_ERR_INPUT_LOST = -1,   // the device was taken away (focus lost): acquire again
    INP_ERR_NOT_ACQUIRED = -2,
    INP_ERR_NO_DEVICE = -3,    // not an open device, or it was unplugged
    INP_ERR_FAILED = -4,
    INP_ERR_INVALID = -5,      // a size or parameter the device does not take
};
inline bool inp_Succeeded(InpResult r) { return r >= 0; }

// Cooperative levels.
constexpr uint32_t INP_COOP_EXCLUSIVE = 0x1;
constexpr uint32_t INP_COOP_NONEXCLUSIVE = 0x2;
constexpr uint32_t INP_COOP_FOREGROUND = 0x4;
constexpr uint32_t INP_COOP_BACKGROUND = 0x8;

// State layouts, read by byte offset by the engine.
constexpr size_t INP_KEYBOARD_STATE_SIZE = 256;

struct InpMouseState
{
    int32_t x = 0; // deltas since the last read, in counts
    int32_t y = 0;
    int32_t z = 0; // wheel, 120 a notch, forward positive
    uint8_t buttons[4] = {}; // left, right, middle, fourth; bit 7 while held
};
static_assert(sizeof(InpMouseState) == 16);

struct InpJoystickState
{
    int32_t x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0; // INP_AXIS_MIN .. INP_AXIS_MAX
    int32_t sliders[2] = {};
    uint32_t hats[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint8_t buttons[32] = {};
};
static_assert(sizeof(InpJoystickState) == 80);

constexpr size_t INP_MOUSE_OFFSET_X = 0, INP_MOUSE_OFFSET_Y = 4, INP_MOUSE_OFFSET_Z = 8, INP_MOUSE_OFFSET_BUTTON0 = 12;
constexpr size_t INP_JOY_OFFSET_X = 0, INP_JOY_OFFSET_Y = 4, INP_JOY_OFFSET_Z = 8, INP_JOY_OFFSET_RX = 12,
                 INP_JOY_OFFSET_RY = 16, INP_JOY_OFFSET_RZ = 20, INP_JOY_OFFSET_SLIDER0 = 24,
                 INP_JOY_OFFSET_HAT0 = 32, INP_JOY_OFFSET_BUTTON0 = 48;

// Every joystick axis reports this range, centred at its middle.
constexpr int32_t INP_AXIS_MIN = 0;
constexpr int32_t INP_AXIS_MAX = 65535;
constexpr uint32_t INP_HAT_CENTRED = 0xFFFFFFFFu;

// One event of a buffered keyboard: scan code, data (bit 7 set for a press), time stamp in ms, sequence.
struct InpBufferedEvent
{
    uint32_t scancode = 0;
    uint32_t data = 0;
    uint32_t time = 0;
    uint32_t sequence = 0;
};
static_assert(sizeof(InpBufferedEvent) == 16);

// Starts the layer (joysticks, the window layer's raw hook). False when it cannot run at all.
bool inp_Init(WndWindow* window);
void inp_Shutdown();
bool inp_IsInitialised();

// The attached devices: keyboard and mouse first, then the joysticks. Fills at most `max` entries and
// answers the number filled.
int inp_EnumDevices(InpDeviceInfo* out, int max);

// Opens a device by identity; null when none has it. `buffered` opens a keyboard for buffered reads.
InpDevice* inp_Open(const InpGuid& guid, bool buffered = false);
void inp_Close(InpDevice* device);

InpResult inp_SetCooperativeLevel(InpDevice* device, uint32_t flags);
InpResult inp_Acquire(InpDevice* device);
InpResult inp_Unacquire(InpDevice* device);
// Brings a joystick's state up to date; nothing for the others.
InpResult inp_Poll(InpDevice* device);
// Copies the device's state: INP_KEYBOARD_STATE_SIZE bytes, an InpMouseState (whose deltas then
// restart) or an InpJoystickState; INP_ERR_INVALID when the size is not the device's.
InpResult inp_GetState(InpDevice* device, void* state, size_t size);
// The range of one axis of a joystick by its offset.
InpResult inp_GetAxisRange(InpDevice* device, size_t offset, int32_t& min, int32_t& max);
// Dead zone of one axis (0..10000); joysticks here have none of their own, so it only reads back.
InpResult inp_SetDeadZone(InpDevice* device, size_t offset, int32_t deadZone);
InpResult inp_GetDeadZone(InpDevice* device, size_t offset, int32_t& deadZone);
// Buffered keyboards: capacity of the event ring (1..1024), and the events since the last read, up
// to count; count becomes the number copied. INP_BUFFER_OVERFLOW when events were lost.
InpResult inp_SetBufferSize(InpDevice* device, uint32_t size);
InpResult inp_GetBufferSize(InpDevice* device, uint32_t& size);
InpResult inp_GetBufferedData(InpDevice* device, InpBufferedEvent* events, uint32_t& count);

// Seconds on a steady clock, and one idle step of a wait loop (pumps the window's events).
double inp_Now();
void inp_Idle();

// Scan codes: the PC scan code of an SDL (USB usage) scan code, 0 for none; and back.
uint8_t inp_ScanCodeFromSystem(int32_t systemScancode);
int32_t inp_SystemFromScanCode(uint8_t scancode);
