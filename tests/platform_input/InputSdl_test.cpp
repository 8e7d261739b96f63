// The SDL back end, with SDL's virtual joystick standing in for a gamepad, and the window layer's
// recording back end feeding keys, focus and the raw hook.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/input/Input.h"
#include "platform/input/InputBackend.h"
#include "platform/window/WindowFake.h"

namespace
{
// Both directions of the scan code table. The keypad Enter differs from the main one by the high
// bit, 0x1C against 0x9C. Zero, negative and far too large system codes must give 0.
TEST(InputScanCodes, TableCases)
{
    struct Case
    {
        int32_t system;
        uint8_t scancode;
    } cases[] = {{SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_RETURN, 0x1C},
                 {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_RCTRL, 0x9D},
                 {SDL_SCANCODE_RALT, 0xB8}, {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_F12, 0x58},
                 {SDL_SCANCODE_LGUI, 0xDB}, {0, 0}, {-5, 0}, {100000, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(inp_ScanCodeFromSystem(c.system), c.scancode) << c.system;
        // Codes without a match all share 0, so they have no single way back and are left out of
        // the reverse check.
        if (c.scancode)
        {
            EXPECT_EQ(inp_SystemFromScanCode(c.scancode), c.system);
        }
    }
}

// Puts a fake window layer under the SDL input back end. inp_Init is left to each test, because
// the gamepad test has to attach its virtual devices first.
class InputSdl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wnd_SetBackend(&windows);
        ASSERT_TRUE(wnd_Init());
        window = wnd_Create("input", 640, 480, 0);
        // A null back end selects the built-in SDL one.
        inp_SetBackend(nullptr);
    }
    void TearDown() override
    {
        // Input goes down first, while the window it was given still exists; the window layer
        // follows, and its fake is deregistered last.
        inp_Shutdown();
        wnd_Destroy(window);
        wnd_Shutdown();
        wnd_SetBackend(nullptr);
    }
    // Sets the cooperative level before acquiring. The foreground level ties the keyboard to the
    // window's focus, which the focus test relies on.
    InpDevice* OpenKeyboard()
    {
        InpDevice* kb = inp_Open(INP_GUID_SYS_KEYBOARD);
        EXPECT_EQ(inp_SetCooperativeLevel(kb, INP_COOP_NONEXCLUSIVE | INP_COOP_FOREGROUND), INP_OK);
        EXPECT_EQ(inp_Acquire(kb), INP_OK);
        return kb;
    }
    // Queues one key event for the fixture's window and pumps at once, so the input layer has seen
    // it when this returns.
    void Key(WndEventType type, int32_t scancode)
    {
        WndEvent e;
        e.type = type;
        e.window = window;
        e.scancode = scancode;
        windows.QueueEvent(e);
        wnd_PumpEvents();
    }

    WndFakeBackend windows;
    WndWindow* window = nullptr;
};

TEST_F(InputSdl, KeyboardStateBySystemScanCode)
{
    ASSERT_TRUE(inp_Init(window));
    InpDevice* kb = OpenKeyboard();
    Key(WndEventType::KeyDown, SDL_SCANCODE_UP);
    uint8_t keys[256] = {};
    ASSERT_EQ(inp_GetState(kb, keys, sizeof(keys)), INP_OK);
    EXPECT_EQ(keys[0xC8], 0x80);
    EXPECT_EQ(keys[0xD0], 0);
    // A buffer smaller than the 256-byte key state is refused.
    EXPECT_EQ(inp_GetState(kb, keys, 16), INP_ERR_INVALID);
}

TEST_F(InputSdl, FocusLossReadsAsInputLost)
{
    ASSERT_TRUE(inp_Init(window));
    InpDevice* kb = OpenKeyboard();
    WndEvent e;
    e.type = WndEventType::FocusLost;
    e.window = window;
    windows.QueueEvent(e);
    wnd_PumpEvents();
    uint8_t keys[256];
    EXPECT_EQ(inp_GetState(kb, keys, sizeof(keys)), INP_ERR_INPUT_LOST);
    EXPECT_EQ(inp_Acquire(kb), INP_ERR_FAILED); // foreground: not without the focus
    // The same event is sent again with a new type; its window stays set from above.
    e.type = WndEventType::FocusGained;
    windows.QueueEvent(e);
    wnd_PumpEvents();
    EXPECT_EQ(inp_Acquire(kb), INP_OK);
}

TEST_F(InputSdl, BufferedKeyboardIsARing)
{
    ASSERT_TRUE(inp_Init(window));
    InpDevice* kb = inp_Open(INP_GUID_SYS_KEYBOARD, true);
    ASSERT_NE(kb, nullptr);
    ASSERT_EQ(inp_SetBufferSize(kb, 20), INP_OK);
    ASSERT_EQ(inp_Acquire(kb), INP_OK);
    // Eleven presses and releases make 22 events for 20 places. The two that do not fit equal one
    // whole pair, so what remains still starts with a press.
    for (int i = 0; i < 11; ++i)
    {
        Key(WndEventType::KeyDown, SDL_SCANCODE_A);
        Key(WndEventType::KeyUp, SDL_SCANCODE_A);
    }
    InpBufferedEvent events[32];
    uint32_t count = 32;
    EXPECT_EQ(inp_GetBufferedData(kb, events, count), INP_BUFFER_OVERFLOW);
    ASSERT_EQ(count, 20u);
    EXPECT_EQ(events[0].scancode, 0x1Eu);
    EXPECT_EQ(events[0].data, 0x80u);
    EXPECT_EQ(events[1].data, 0u);
    EXPECT_LT(events[0].sequence, events[1].sequence);
    // The call wrote its result into count, so the room has to be given again. The second read
    // finds the buffer empty and the overflow no longer reported.
    count = 32;
    EXPECT_EQ(inp_GetBufferedData(kb, events, count), INP_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(InputSdl, MouseAndKeyboardHaveFixedIdentities)
{
    ASSERT_TRUE(inp_Init(window));
    InpDeviceInfo infos[8];
    const int n = inp_EnumDevices(infos, 8);
    // A lower bound, since joysticks attached to the machine may follow the two system devices.
    ASSERT_GE(n, 2);
    EXPECT_EQ(infos[0].guid, INP_GUID_SYS_KEYBOARD);
    // The low byte of the type holds the device kind.
    EXPECT_EQ(infos[0].type & 0xFF, INP_KIND_KEYBOARD);
    EXPECT_EQ(infos[1].guid, INP_GUID_SYS_MOUSE);
    EXPECT_EQ(infos[1].type & 0xFF, INP_KIND_MOUSE);
    InpDevice* mouse = inp_Open(INP_GUID_SYS_MOUSE);
    ASSERT_NE(mouse, nullptr);
    inp_SetCooperativeLevel(mouse, INP_COOP_NONEXCLUSIVE | INP_COOP_BACKGROUND);
    ASSERT_EQ(inp_Acquire(mouse), INP_OK);
    InpMouseState state;
    EXPECT_EQ(inp_GetState(mouse, &state, sizeof(state)), INP_OK);
    EXPECT_EQ(state.x, 0);
}

TEST_F(InputSdl, VirtualGamepadReadsAsAJoystick)
{
    // Virtual joysticks can be attached only once SDL's joystick subsystem runs, so the test
    // starts it itself. SDL counts these starts, and the quit at the end gives this one back.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    // A pad with six axes, ten buttons and one hat.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 10, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    const int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 10, 1);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(inp_Init(window));
    InpDeviceInfo infos[8];
    const int n = inp_EnumDevices(infos, 8);
    // Keyboard, mouse and the two virtual pads: this count needs a machine without another
    // joystick.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(infos[2].type & 0xFF, INP_KIND_JOYSTICK);
    EXPECT_NE(infos[2].guid, infos[3].guid); // identical pads keep identities of their own
    InpDevice* pad = inp_Open(infos[2].guid);
    ASSERT_NE(pad, nullptr);
    inp_SetCooperativeLevel(pad, INP_COOP_EXCLUSIVE | INP_COOP_BACKGROUND);
    ASSERT_EQ(inp_Acquire(pad), INP_OK);
    // Start values that form no valid range, so the call has to fill in both.
    int32_t min = 1, max = 0;
    ASSERT_EQ(inp_GetAxisRange(pad, INP_JOY_OFFSET_X, min, max), INP_OK);
    EXPECT_EQ(min, INP_AXIS_MIN);
    EXPECT_EQ(max, INP_AXIS_MAX);

    // SDL finds a joystick by instance only while it is open, so this must follow inp_Open.
    SDL_Joystick* js = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(js, nullptr);
    SDL_JoystickSetVirtualAxis(js, 0, 32767);  // left stick right
    SDL_JoystickSetVirtualAxis(js, 1, -32768); // left stick up
    SDL_JoystickSetVirtualButton(js, 0, 1);
    SDL_JoystickSetVirtualHat(js, 0, SDL_HAT_RIGHT);
    // SDL applies values set on a virtual joystick at its next update, so a poll must come before
    // the read.
    inp_Poll(pad);
    InpJoystickState s;
    ASSERT_EQ(inp_GetState(pad, &s, sizeof(s)), INP_OK);
    // SDL's -32768 to 32767 is shifted to 0 to 65535: 32767 + 32768 = 65535, and -32768 gives 0.
    EXPECT_EQ(s.x, 65535);
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(s.buttons[0], 0x80);
    EXPECT_EQ(s.hats[1], INP_HAT_CENTRED);
    // The triggers rest at the low end, which the shipped defaults' throttle and brake halves need.
    EXPECT_EQ(s.z, INP_AXIS_MIN);
    EXPECT_EQ(s.rz, INP_AXIS_MIN);
    SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    inp_Poll(pad);
    ASSERT_EQ(inp_GetState(pad, &s, sizeof(s)), INP_OK);
    EXPECT_EQ(s.rz, INP_AXIS_MAX);
    EXPECT_EQ(s.z, INP_AXIS_MIN);
    inp_Close(pad);
    inp_Shutdown();
    // The later pad goes first: detaching a device moves down the indices above it, so the lower
    // index stays valid.
    SDL_JoystickDetachVirtual(second);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
} // namespace
