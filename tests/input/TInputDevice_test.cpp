/*
 * Checks key names and characters, then drives mouse, keyboard and joystick devices through a fake
 * backend in the fixture. The device tests set the fake's state, let Make() build a manager, and
 * look at the result after a poll, a DetectInput() call or a buffered Read(). What is set before
 * Make() counts as the state the devices start from, so the order of those two steps is part of
 * several tests. A binding whose m_pValue is null means that nothing was detected.
 */
#include "library/input/TInputDevice.h"

#include <cstring>

#include "library/input/TBufferedKeyboard.h"
#include "tests/input/InputTestFixture.h"

namespace
{
struct KeyNameCase
{
    int code;
    const char* name;
    const char* textKey;
};

TEST(InputKeyNames, TableAsWritten)
{
    // A code inside the table without a name of its own shows as its number, as 0x54 does, while
    // 0, 0xE0 and -1 give empty strings. Text keys are empty for many keys that do have a name.
    const KeyNameCase cases[] = {
        {0x00, "", ""}, {0x01, "Escape", "INPUT_STRING_ESCAPE"}, {0x0B, "0", ""}, {0x0E, "Back", "INPUT_STRING_BACKSPACE"},
        {0x54, "0x54", ""}, {0x57, "F11", ""}, {0x8D, "Numeric Keypad Equals", "INPUT_STRING_NUMPAD_EQUALS"},
        {0xB3, "Numpad Comma", "INPUT_STRING_COMMA"}, {0xB5, "Numpad Divide", "INPUT_STRING_NUMPAD_DEVIDE"},
        {0xDD, "App Menu Key", "INPUT_STRING_APP_MENU_KEY"}, {0xDF, "0xDF", ""}, {0xE0, "", ""}, {-1, "", ""},
    };
    for (const KeyNameCase& c : cases)
    {
        EXPECT_STREQ(input_GetKeyName(c.code).c_str(), c.name) << c.code;
        EXPECT_STREQ(input_GetKeyTextKey(c.code).c_str(), c.textKey) << c.code;
    }
    // Every code from 1 up falls in one of two groups: shown as a hex number, or named. 102 + 121
    // = 223 codes, so naming one more key moves one from the first count to the second.
    int hex = 0, named = 0;
    for (int code = 1; code < INPUT_KEY_NAME_COUNT; ++code)
        (std::strncmp(input_GetKeyName(code).c_str(), "0x", 2) == 0 ? hex : named)++;
    EXPECT_EQ(hex, 102);
    EXPECT_EQ(named, 121);
    // Hat names come back as a pattern with %d still in it; the hat's number is put in later, as
    // in "Joystick POV Hat 1 Up".
    EXPECT_STREQ(input_GetObjectName(INPUT_NAME_HAT_RIGHT).c_str(), "Joystick POV Hat %d Right");
    EXPECT_STREQ(input_GetObjectName(INPUT_NAME_MOUSE_UNKNOWN).c_str(), "Mouse Unknown");
}

TEST(InputKeyChars, UsLayout)
{
    // A zero means the key types no character, with or without shift. Keypad keys give the same
    // character in both states.
    struct Case
    {
        int code;
        char plain, shifted;
    } cases[] = {{0x02, '1', '!'}, {0x0B, '0', ')'}, {0x0C, '-', '_'}, {0x1E, 'a', 'A'}, {0x32, 'm', 'M'},
                 {0x28, '\'', '"'}, {0x2B, '\\', '|'}, {0x35, '/', '?'}, {0x0F, '\t', '\t'}, {0x1C, '\n', '\n'},
                 {0x9C, '\n', '\n'}, {0x39, ' ', ' '}, {0x4E, '+', '+'}, {0x52, '0', '0'}, {0xB5, '/', '/'},
                 {0x01, 0, 0}, {0x0E, 0, 0}, {0x3B, 0, 0}, {0xC8, 0, 0}, {0xDF, 0, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(input_GetKeyChar(c.code, false), c.plain) << c.code;
        EXPECT_EQ(input_GetKeyChar(c.code, true), c.shifted) << c.code;
    }
}

using InputDevices = InputFixture;

TEST_F(InputDevices, HeldMenuKeyStepsAtOnceThenEveryQuarterSecond)
{
    TInputManager& m = Make();
    fake.SetKey(0xC8, true);
    std::vector<int> steps;
    // Ten frames of an eighth of a second, a step that floats hold exactly, so no rounding moves a
    // repeat to another frame. The steps at 1, 4, 6, 8 and 10 show a first gap of three frames and
    // later gaps of two, or 0.25 s.
    for (int frame = 1; frame <= 10; ++frame)
    {
        m.Poll(0.125f);
        if (m.MenuUp())
            steps.push_back(frame);
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 4, 6, 8, 10}));
}

TEST_F(InputDevices, SteadyMouseMovementStepsTheMenu)
{
    // One count is moved per poll. 29 counts stay below the first step and 31 pass it, but 91 give
    // two steps, not three, so the count of steps is not simply counts divided by 30.
    for (const auto& [counts, expected] : {std::pair{29, 0}, {31, 1}, {91, 2}})
    {
        // Each row makes its own manager, so movement gathered in one row does not count towards
        // the next.
        TInputManager& m = Make();
        int steps = 0;
        for (int i = 0; i < counts; ++i)
        {
            fake.MoveMouse(1, 0);
            m.Poll(0.01f);
            steps += m.MenuRight() ? 1 : 0;
        }
        EXPECT_EQ(steps, expected) << counts;
    }
}

TEST_F(InputDevices, MouseWithAxesGivesDeltasNotStepsAndKeepsSelect)
{
    TInputManager& m = Make();
    // With axes on, the same kind of movement that would step the menu goes to the delta sums
    // instead; button 0 still selects.
    m.EnableMouseAxes(true);
    fake.MoveMouse(500, 0);
    fake.SetMouseButton(0, true);
    m.Poll(0.01f);
    EXPECT_FALSE(m.MenuRight());
    EXPECT_TRUE(m.MenuSelectPressed());
    EXPECT_FLOAT_EQ(m.GetDeltaSumX(), 5.0f);
}

TEST_F(InputDevices, JoystickOffCentreIsSilentUntilItMovesFurther)
{
    const InpGuid pad = fake.AddJoystick("Pad");
    // 60000 is already 27233 from the centre, well past the threshold tested below, so the silence
    // that follows comes from the position the stick had at the start.
    fake.SetAxis(pad, INP_JOY_OFFSET_X, 60000); // held right before the game starts
    TInputManager& m = Make();
    TInputDevice* joy = m.FindDevice(pad);
    ASSERT_NE(joy, nullptr);
    TInputBinding b;
    joy->DetectInput(b, 0.0f);
    EXPECT_EQ(b.m_pValue, nullptr);
    fake.SetAxis(pad, INP_JOY_OFFSET_X, 61000);
    joy->DetectInput(b, 0.0f);
    ASSERT_NE(b.m_pValue, nullptr);
    // Type 10 is the upper half of an axis, here the right side of X.
    EXPECT_EQ(b.m_Type, 10);
    EXPECT_STREQ(b.m_Name, "Joystick Right");
    // Back near the centre and out again, but not past the threshold: nothing.
    fake.SetAxis(pad, INP_JOY_OFFSET_X, 32767);
    joy->DetectInput(b, 0.0f);
    // The binding still holds the capture from above and has to be emptied, or the null check
    // below would fail on the old pointer.
    b = TInputBinding();
    // 32767 + 16383 = 49150, half of the way from the centre to the end, which is not yet enough.
    fake.SetAxis(pad, INP_JOY_OFFSET_X, 32767 + 16383);
    joy->DetectInput(b, 0.0f);
    EXPECT_EQ(b.m_pValue, nullptr);
}

TEST_F(InputDevices, CentredHatIsNeverReportedUpIs)
{
    const InpGuid pad = fake.AddJoystick("Pad");
    TInputManager& m = Make();
    TInputDevice* joy = m.FindDevice(pad);
    TInputBinding b;
    joy->DetectInput(b, 0.0f);
    EXPECT_EQ(b.m_pValue, nullptr);
    fake.SetHat(pad, 1, 0);
    joy->DetectInput(b, 0.0f);
    ASSERT_NE(b.m_pValue, nullptr);
    EXPECT_EQ(b.m_Type, 36);
    // Hats lie four bytes apart from offset 32, so hat 1 is at 32 + 4 * 1 = 36. That the type is
    // also 36 is chance: type 36 goes with up on any hat, as offset 44 with type 132 is hat 3
    // left.
    EXPECT_EQ(b.m_Offset, 36);
    EXPECT_STREQ(b.m_Name, "Joystick POV Hat 1 Up");
}

TEST_F(InputDevices, ObjectNamesClearThePointerOfNoObject)
{
    const InpGuid pad = fake.AddJoystick("Pad");
    TInputManager& m = Make();
    char text[INPUT_BINDING_NAME_MAX] = {};
    // A null name marks a pair of offset and type that matches no object, such as mouse offset 3,
    // which lies inside the first axis. The type also picks the half of an axis: joystick offset 4
    // is Down with 10 and Up with 18.
    struct Case
    {
        TInputDevice* device;
        int offset;
        int32_t type;
        const char* name;
    } cases[] = {
        {m.FindDevice(INP_GUID_SYS_KEYBOARD), 0xC8, 3, "Up"},
        {m.FindDevice(INP_GUID_SYS_KEYBOARD), 223, 3, nullptr},
        {m.FindDevice(INP_GUID_SYS_MOUSE), 8, 10, "Mouse Z-Axis"},
        {m.FindDevice(INP_GUID_SYS_MOUSE), 14, 3, "Mouse Button 2"},
        {m.FindDevice(INP_GUID_SYS_MOUSE), 3, 3, nullptr},
        {m.FindDevice(pad), 4, 10, "Joystick Down"},
        {m.FindDevice(pad), 4, 18, "Joystick Up"},
        {m.FindDevice(pad), 44, 132, "Joystick POV Hat 3 Left"},
        {m.FindDevice(pad), 79, 3, "Joystick Button 31"},
        {m.FindDevice(pad), 24, 10, nullptr},
    };
    for (const Case& c : cases)
    {
        // GetObjectName() changes the pointer it is given, so each row passes a local copy.
        uint8_t* value = c.device->GetState() + c.offset;
        c.device->GetObjectName(text, c.type, value);
        if (c.name)
        {
            EXPECT_STREQ(text, c.name) << c.offset;
            EXPECT_NE(value, nullptr) << c.offset;
        }
        else
            EXPECT_EQ(value, nullptr) << c.offset;
    }
}

TEST_F(InputDevices, BufferedShiftGivesCapitals)
{
    TInputManager& m = Make();
    TBufferedKeyboard* kb = m.GetBufferedKeyboard();
    // Reads what has been typed since the last call and joins the characters. NextEvent() stands
    // outside the test for a character, since shift gives none and the loop would otherwise stay
    // on it for ever.
    auto typed = [&] {
        std::string text;
        kb->Read();
        while (kb->HasEvent())
        {
            if (char c = kb->GetChar())
                text += c;
            kb->NextEvent();
        }
        return text;
    };
    fake.SetKey(0x2A, true);
    fake.SetKey(0x1E, true);
    fake.SetKey(0x1E, false);
    EXPECT_EQ(typed(), "A");
    fake.SetKey(0x2A, false);
    fake.SetKey(0x36, true);
    fake.SetKey(0x1E, true);
    fake.SetKey(0x1E, false);
    fake.SetKey(0x36, false);
    fake.SetKey(0x1E, true);
    fake.SetKey(0x1E, false);
    // Both shift keys are up again by the time this batch is read, yet its first letter is a
    // capital: shift follows the order of the events, not the state at the time of reading.
    EXPECT_EQ(typed(), "Aa");
}

// A console line typed while one slow frame runs arrives whole; what goes past the capacity is lost,
// never a key in the middle.
TEST_F(InputDevices, BufferedKeyboardHoldsALineTypedInOneSlowFrame)
{
    TInputManager& m = Make();
    TBufferedKeyboard* kb = m.GetBufferedKeyboard();
    const int capacity = int(BUFFERED_KEYBOARD_CAPACITY);
    // Each key fills two entries, a press and a release, so half the capacity is the most that
    // fits. In the last row the five keys beyond that are lost.
    const struct
    {
        int typed;
        int read;
    } cases[] = {{40, 40}, {capacity / 2, capacity / 2}, {capacity / 2 + 5, capacity / 2}};
    for (const auto& c : cases)
    {
        for (int i = 0; i < c.typed; ++i)
        {
            // Neighbouring keys differ, so one missing from the middle breaks the order checked
            // below.
            const int scancode = 0x10 + i % 10; // q w e r t y u i o p
            fake.SetKey(scancode, true);
            fake.SetKey(scancode, false);
        }
        kb->Read();
        int presses = 0;
        bool inOrder = true;
        while (kb->HasEvent())
        {
            // Releases do not come out as events, which is why the count of events can be compared
            // with the count of keys typed.
            inOrder = inOrder && kb->GetKey() == 0x10 + presses % 10;
            ++presses;
            kb->NextEvent();
        }
        EXPECT_EQ(presses, c.read) << c.typed;
        EXPECT_TRUE(inOrder) << c.typed;
    }
}

TEST_F(InputDevices, FailedBufferedKeyboardReadsNothing)
{
    // Set before Make(), because the buffer is sized while the manager is built. The keyboard
    // object exists all the same and must stay usable.
    fake.FailNext(InpCall::SetBufferSize, INP_ERR_FAILED);
    TInputManager& m = Make();
    TBufferedKeyboard* kb = m.GetBufferedKeyboard();
    fake.SetKey(0x1E, true);
    kb->Read();
    EXPECT_FALSE(kb->HasEvent());
}

TEST_F(InputDevices, FocusLossReleasesKeysAndMenuFlags)
{
    TInputManager& m = Make();
    TInputControl* c = m.AddControl(0xC8, "Up", true, false);
    fake.SetKey(0xC8, true);
    m.Poll(0.01f);
    EXPECT_TRUE(c->IsDown());
    fake.LoseFocus();
    m.Poll(0.01f);
    EXPECT_FALSE(c->IsDown());
    EXPECT_FALSE(m.MenuUp());
    fake.GainFocus();
    m.Poll(0.01f);
    // The fake key was never let go, so it reads as down again once focus returns, with no new
    // press.
    EXPECT_TRUE(c->IsDown());
}

TEST_F(InputDevices, UnacquirableMouseStaysInertInTheList)
{
    // The refusal has to be in place before the manager tries to acquire the mouse. The device is
    // still found in the list, but without an interface, and polling it leaves the deltas at zero.
    fake.RefuseAcquire(INP_GUID_SYS_MOUSE, true);
    TInputManager& m = Make();
    TInputDevice* mouse = m.FindDevice(INP_GUID_SYS_MOUSE);
    ASSERT_NE(mouse, nullptr);
    EXPECT_FALSE(mouse->HasInterface());
    m.EnableMouseAxes(true);
    fake.MoveMouse(100, 100);
    m.Poll(0.01f);
    EXPECT_EQ(m.GetDeltaSumX(), 0.0f);
}
} // namespace
