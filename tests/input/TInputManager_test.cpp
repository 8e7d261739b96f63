/*
 * Tests the manager that joins the devices: menu counts, cursor, controls, the saved block of
 * bindings, waiting for a new input, and the user's file. Controls start on a keyboard code and
 * may be moved by LoadBindings() or SetControlBinding(), after which their key text tells what
 * they are bound to. The helpers at the top build blocks byte by byte, so that damaged ones can be
 * made as easily as good ones. Time is the fake backend's own, moved on by idling or by the test,
 * so long waits cost no real time.
 */
#include "library/input/TInputManager.h"

#include <cstring>
#include <string>

#include "library/foundation/FileRoutines.h"
#include "library/foundation/dbg.h"
#include "library/input/InputBindingsFile.h"
#include "tests/common/TempDir.h"
#include "tests/input/InputTestFixture.h"

namespace
{
using InputManager = InputFixture;

// Writes the lowest byte first whatever the machine's byte order: 200 becomes 200, 0, 0, 0.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// One record of the bindings block.
void PutRecord(std::vector<uint8_t>& out, const std::string& name, int32_t type, int32_t offset, const InpGuid& guid,
               uint32_t length = 0)
{
    // The length counts the closing zero, so "Accelerate" is written as 11. A length other than 0
    // replaces it, for a record whose length does not match its name.
    Put32(out, length ? length : uint32_t(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    Put32(out, uint32_t(type));
    Put32(out, uint32_t(offset));
    // With the 16 identity bytes a record takes its name length plus 28 bytes: 4 for the length, 4
    // for the type, 4 for the offset and these.
    out.insert(out.end(), guid.bytes, guid.bytes + 16);
}

// Puts the count of records, four bytes, in front of the records themselves.
std::vector<uint8_t> Block(const std::vector<std::vector<uint8_t>>& records)
{
    std::vector<uint8_t> out;
    Put32(out, uint32_t(records.size()));
    for (const auto& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

std::vector<uint8_t> Record(const std::string& name, int32_t type, int32_t offset, const InpGuid& guid)
{
    std::vector<uint8_t> r;
    PutRecord(r, name, type, offset, guid);
    return r;
}

TEST_F(InputManager, MenuEdgesOfDevicesAddUp)
{
    const InpGuid pad = fake.AddJoystick("Pad");
    TInputManager& m = Make();
    fake.SetKey(0xC8, true);
    // Axis value 0 is the top of Y, so key and stick both press up in one poll and the count is 2.
    fake.SetAxis(pad, INP_JOY_OFFSET_Y, 0);
    m.Poll(0.01f);
    EXPECT_EQ(m.GetVerticalCount(), 2);
    EXPECT_TRUE(m.MenuUp());
    // Key and stick go back to rest for one poll, so that the next presses count as new edges.
    fake.SetKey(0xC8, false);
    fake.SetAxis(pad, INP_JOY_OFFSET_Y, 32767);
    m.Poll(0.01f);
    fake.SetKey(0xC8, true);
    fake.SetAxis(pad, INP_JOY_OFFSET_Y, 65535);
    m.Poll(0.01f);
    // Up from the key and down from the stick cancel out, and neither menu direction is reported.
    EXPECT_EQ(m.GetVerticalCount(), 0);
    EXPECT_FALSE(m.MenuUp());
    EXPECT_FALSE(m.MenuDown());
}

TEST_F(InputManager, CursorStaysOnTheScreen)
{
    TInputManager& m = Make();
    fake.MoveMouse(100000, 100000);
    m.Poll(0.01f);
    // 320 is the middle of the 640 wide screen, where the pointer starts.
    EXPECT_EQ(m.GetCursorX(), 320.0f); // axes off: no pointer
    m.EnableMouseAxes(true);
    // Far more than the screen's size in both directions, so the pointer is held at its limits, 0
    // to 640 and 0 to 480, whatever the scale of the mouse.
    fake.MoveMouse(100000, -100000);
    m.Poll(0.01f);
    EXPECT_EQ(m.GetCursorX(), 640.0f);
    EXPECT_EQ(m.GetCursorY(), 480.0f); // moving up raises y
    fake.MoveMouse(-100000, 100000);
    m.Poll(0.01f);
    EXPECT_EQ(m.GetCursorX(), 0.0f);
    EXPECT_EQ(m.GetCursorY(), 0.0f);
}

TEST_F(InputManager, IndexQueriesOutsideTheControls)
{
    TInputManager& m = Make();
    m.AddControl(0x1E, "Accelerate", true, false);
    // The one control has index 0, so these are the indexes just outside on either side. They
    // count as unbound, and the text queries answer null, which callers must expect.
    for (int index : {-1, 1})
    {
        EXPECT_FALSE(m.IsControlBound(index));
        EXPECT_EQ(m.GetControlName(index), nullptr);
        EXPECT_EQ(m.GetControlKeyText(index), nullptr);
        EXPECT_TRUE(m.UnbindControl(index));
    }
    EXPECT_STREQ(m.GetControlKeyText(0), "A");
    EXPECT_FALSE(m.UnbindControl(0)); // unbinding answers false
    EXPECT_FALSE(m.IsControlBound(0));
    // True means there was nothing to unbind, as for an index outside the controls.
    EXPECT_TRUE(m.UnbindControl(0));
}

TEST_F(InputManager, FourHundredControlsAtMost)
{
    TInputManager& m = Make();
    // Controls may share both name and key; the limit counts controls, not different names.
    for (int i = 0; i < INPUT_MAX_CONTROLS; ++i)
        ASSERT_NE(m.AddControl(0x1E, "C", true, false), nullptr);
    // Caught by hand rather than with EXPECT_THROW, since the message is checked too. It only has
    // to contain the text, so more may stand around it.
    try
    {
        m.AddControl(0x1E, "C", true, false);
        FAIL() << "the 401st control was taken";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.what()).find("To many input devices: increase maxNInputDevices"), std::string::npos);
    }
}

TEST_F(InputManager, KeyControlReadsItsKey)
{
    TInputManager& m = Make();
    fake.SetKey(0x1E, true);
    TInputControl* c = m.AddControl(0x1E, "Accelerate", true, false);
    ASSERT_NE(c, nullptr);
    m.Poll(0.01f);
    EXPECT_TRUE(c->IsDown());
    EXPECT_TRUE(c->HasChanged());
    // Asking clears the change, so a second question without a new poll answers false.
    EXPECT_FALSE(c->HasChanged());
    EXPECT_EQ(c->GetValue(), 1.0f);
}

TEST_F(InputManager, HalfAxisValues)
{
    const InpGuid pad = fake.AddJoystick("Pad");
    TInputManager& m = Make();
    // Both controls begin on arrow keys; the block below moves them to the two halves of the same
    // axis at offset 0, type 10 for the upper half and 18 for the lower.
    TInputControl* right = m.AddControl(0xCD, "Right", true, false);
    TInputControl* left = m.AddControl(0xCB, "Left", true, false);
    std::vector<uint8_t> block = Block({Record("Right", 10, 0, pad), Record("Left", 18, 0, pad)});
    ASSERT_TRUE(m.LoadBindings(block.data(), block.size()));
    EXPECT_TRUE(right->IsAxis());
    fake.SetAxis(pad, INP_JOY_OFFSET_X, 65535);
    m.Poll(0.01f);
    EXPECT_FLOAT_EQ(right->GetValue(), 1.0f);
    // The half that is not pushed reads exactly 0, never a negative value, so the two controls can
    // be used side by side.
    EXPECT_EQ(left->GetValue(), 0.0f);
    EXPECT_TRUE(right->IsDown());
    // The lower end of the axis gives the left control a positive 1 as well: the value is the
    // distance from the centre within its own half.
    fake.SetAxis(pad, INP_JOY_OFFSET_X, 0);
    m.Poll(0.01f);
    EXPECT_FLOAT_EQ(left->GetValue(), 1.0f);
    EXPECT_TRUE(left->IsDown());
    EXPECT_STREQ(left->GetKeyText(), "Joystick Left");
}

// --- Bindings block ---

TEST_F(InputManager, BindingsBlockCases)
{
    const InpGuid pad = fake.AddJoystick("Pad");
    InpGuid absent;
    absent.bytes[0] = 0x77;
    // 99 letters and the closing zero make the 100 bytes that are the longest name a record may
    // have. One letter more fails the whole load.
    const std::string name100(99, 'n');
    // Two kinds of bad input are told apart. A block whose counts or lengths do not fit is refused
    // and the load answers false. A sound record that matches no device, object, code or control
    // is skipped, the load still answers true, and the control keeps its key. When two usable
    // records name one control, the later one wins.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> block;
        bool loads;
        const char* keyText; // of control 0 afterwards
    } cases[] = {
        {"zero records", Block({}), true, "A"},
        {"a key", Block({Record("Accelerate", 3, 0x30, INP_GUID_SYS_KEYBOARD)}), true, "B"},
        {"a mouse button", Block({Record("Accelerate", 3, 13, INP_GUID_SYS_MOUSE)}), true, "Mouse Button 1"},
        {"a hat", Block({Record("Accelerate", 260, 32, pad)}), true, "Joystick POV Hat 0 Right"},
        {"absent joystick", Block({Record("Accelerate", 3, 48, absent)}), true, "A"},
        {"the first joystick", Block({Record("Accelerate", 18, 0, INP_GUID_FIRST_JOYSTICK)}), true, "Joystick Left"},
        {"a key, then the first joystick's button",
         Block({Record("Accelerate", 3, 0x30, INP_GUID_SYS_KEYBOARD), Record("Accelerate", 3, 49, INP_GUID_FIRST_JOYSTICK)}),
         true, "Joystick Button 1"},
        {"keyboard offset 223", Block({Record("Accelerate", 3, 223, INP_GUID_SYS_KEYBOARD)}), true, "A"},
        {"keyboard offset 0xFFFF", Block({Record("Accelerate", 3, 0xFFFF, INP_GUID_SYS_KEYBOARD)}), true, "A"},
        {"negative offset", Block({Record("Accelerate", 3, -4, pad)}), true, "A"},
        {"axis type on a button", Block({Record("Accelerate", 10, 48, pad)}), true, "A"},
        {"axis read past the state", Block({Record("Accelerate", 10, 78, pad)}), true, "A"},
        {"hat type on an axis", Block({Record("Accelerate", 36, 0, pad)}), true, "A"},
        {"unknown code", Block({Record("Accelerate", 5, 0x30, INP_GUID_SYS_KEYBOARD)}), true, "A"},
        {"no such control", Block({Record("accelerate", 3, 0x30, INP_GUID_SYS_KEYBOARD)}), true, "A"},
        {"fixed control", Block({Record("Pause", 3, 0x30, INP_GUID_SYS_KEYBOARD)}), true, "A"},
        {"name of 100", Block({Record(name100, 3, 0x30, INP_GUID_SYS_KEYBOARD)}), true, "A"},
        {"name of 101", Block({Record(name100 + "x", 3, 0x30, INP_GUID_SYS_KEYBOARD)}), false, "A"},
        {"count beyond the data", {200, 0, 0, 0}, false, "A"},
        {"short", {1, 0}, false, "A"},
    };
    for (Case& c : cases)
    {
        // A new manager for each row, so that every row starts with the control on A.
        TInputManager& m = Make();
        m.AddControl(0x1E, "Accelerate", true, false);
        // The third argument false makes this control fixed. Even the row that names it leaves it
        // on P.
        m.AddControl(0x19, "Pause", false, false);
        TInputControl* longName = m.AddControl(0x10, name100.c_str(), true, false);
        EXPECT_EQ(m.LoadBindings(c.block.data(), c.block.size()), c.loads) << c.what;
        EXPECT_STREQ(m.GetControlKeyText(0), c.keyText) << c.what;
        EXPECT_STREQ(m.GetControlKeyText(1), "P") << c.what;
        // The only row that reaches this control is the one with its name; in the others it keeps
        // Q. The row's name is turned into a string so that the text is compared and not the
        // pointer.
        EXPECT_STREQ(longName->GetKeyText(), std::string(c.what) == "name of 100" ? "B" : "Q") << c.what;
    }
}

// Shipped defaults name the first joystick, whatever its identity: no pad keeps the key, two pads
// give the first, and a save names that pad itself.
TEST_F(InputManager, FirstJoystickRecordsBindTheFirstPadAttached)
{
    // The key comes first and the joystick second, and the order matters: with a pad the second
    // record replaces the first, without one it is skipped and the key stays.
    const std::vector<uint8_t> block =
        Block({Record("Accelerate", 3, 0x30, INP_GUID_SYS_KEYBOARD), Record("Accelerate", 10, 20, INP_GUID_FIRST_JOYSTICK)});
    {
        TInputManager& m = Make();
        m.AddControl(0x1E, "Accelerate", true, false);
        ASSERT_TRUE(m.LoadBindings(block.data(), block.size()));
        EXPECT_STREQ(m.GetControlKeyText(0), "B");
    }
    const InpGuid first = fake.AddJoystick("Pad");
    // The second pad has the same name, so only the order of attachment can decide between them.
    fake.AddJoystick("Pad");
    TInputManager& m = Make();
    m.AddControl(0x1E, "Accelerate", true, false);
    ASSERT_TRUE(m.LoadBindings(block.data(), block.size()));
    EXPECT_STREQ(m.GetControlKeyText(0), "Joystick RZ-Axis");
    std::vector<uint8_t> saved;
    ASSERT_TRUE(m.SaveBindings(saved));
    ASSERT_GE(saved.size(), 16u);
    // One control makes one record, and its identity is the last 16 bytes of the block. It must be
    // the first pad's own, not the general mark for the first joystick that was loaded.
    EXPECT_EQ(std::memcmp(saved.data() + saved.size() - 16, first.bytes, 16), 0);
}

TEST_F(InputManager, DamagedBlockAppliesNothing)
{
    TInputManager& m = Make();
    m.AddControl(0x1E, "Accelerate", true, false);
    std::vector<uint8_t> block = Block({Record("Accelerate", 3, 0x30, INP_GUID_SYS_KEYBOARD), Record("B", 3, 1, INP_GUID_SYS_KEYBOARD)});
    // Cuts three bytes off the second record only. The first is whole and would bind to B, so
    // finding A below shows that the block is checked to its end before anything is applied.
    block.resize(block.size() - 3);
    EXPECT_FALSE(m.LoadBindings(block.data(), block.size()));
    EXPECT_STREQ(m.GetControlKeyText(0), "A");
}

TEST_F(InputManager, LongNameSavesAsHundredBytes)
{
    TInputManager& m = Make();
    const std::string name150(150, 'x');
    TInputControl* c = m.AddControl(0x1E, name150.c_str(), true, false);
    std::vector<uint8_t> out;
    ASSERT_TRUE(m.SaveBindings(out));
    // 4 for the count, 4 for the length, 100 for the shortened name, then 24 for type, offset and
    // identity.
    ASSERT_EQ(out.size(), size_t(4 + 4 + 100 + 24));
    // The low byte of the length, which follows the four bytes of the count. The name begins at 8,
    // so its last byte, the zero, is at 8 + 99.
    EXPECT_EQ(out[4], 100);
    EXPECT_EQ(out[8 + 99], 0);
    // The control itself holds the shortened name, so the name it saves is the one it will be
    // found by on loading.
    EXPECT_EQ(std::string(c->GetName()), std::string(99, 'x'));
}

TEST_F(InputManager, SavedBindingsReloadTheSame)
{
    const InpGuid pad = fake.AddJoystick("Pad");
    std::vector<uint8_t> saved;
    {
        TInputManager& m = Make();
        m.AddControl(0x1E, "Accelerate", true, false);
        m.AddControl(0x1F, "Brake", true, false);
        m.AddControl(0x01, "Menu", false, false);
        std::vector<uint8_t> block = Block({Record("Accelerate", 10, 4, pad), Record("Brake", 3, 50, pad)});
        ASSERT_TRUE(m.LoadBindings(block.data(), block.size()));
        // Unbound after loading and before saving, so the file has to carry an unbound control as
        // well.
        m.UnbindControl(1);
        ASSERT_TRUE(m.SaveBindings(saved));
    }
    TInputManager& m = Make();
    m.AddControl(0x1E, "Accelerate", true, false);
    m.AddControl(0x1F, "Brake", true, false);
    m.AddControl(0x01, "Menu", false, false);
    ASSERT_TRUE(m.LoadBindings(saved.data(), saved.size()));
    EXPECT_STREQ(m.GetControlKeyText(0), "Joystick Down");
    EXPECT_EQ(m.GetControl(0)->IsAxis(), true);
    EXPECT_FALSE(m.IsControlBound(1));
    // The unbound control still remembers its object: offset 50 is button 2, as buttons start at
    // 48. Screens must ask IsControlBound() before showing this text.
    EXPECT_STREQ(m.GetControlKeyText(1), "Joystick Button 2");
    std::vector<uint8_t> again;
    m.SaveBindings(again);
    // Loading and saving again changes no byte, so a file does not drift over repeated sessions.
    EXPECT_EQ(again, saved);
}

// A control on a hat, then unbound: the file keeps type 0 on the hat's offset but not the direction.
// It loads back unbound, shown as the controls screen shows it before, named by the hat's first
// direction, and saves the same bytes again.
TEST_F(InputManager, AnUnboundHatLoadsBackAsItWasShown)
{
    const InpGuid pad = fake.AddJoystick("Pad");
    // The controls screen's line for the control: its key text only while it is bound.
    auto shown = [](const TInputManager& m) {
        return m.IsControlBound(0) ? std::string(m.GetControlKeyText(0)) : std::string("------");
    };
    // The four directions of one hat, all at offset 36, which is hat 1. Once unbound they are
    // saved alike.
    for (const int32_t type : {36, 260, 68, 132})
    {
        SCOPED_TRACE(type);
        std::vector<uint8_t> saved;
        std::string before;
        {
            TInputManager& m = Make();
            m.AddControl(0x1E, "Accelerate", true, false);
            const std::vector<uint8_t> block = Block({Record("Accelerate", type, 36, pad)});
            ASSERT_TRUE(m.LoadBindings(block.data(), block.size()));
            ASSERT_TRUE(m.IsControlBound(0));
            m.UnbindControl(0);
            before = shown(m);
            ASSERT_TRUE(m.SaveBindings(saved));
        }
        TInputManager& m = Make();
        m.AddControl(0x1E, "Accelerate", true, false);
        ASSERT_TRUE(m.LoadBindings(saved.data(), saved.size()));
        EXPECT_EQ(shown(m), before);
        // Up for all four types, since the direction is not in the file. It does no harm to the
        // line on the screen, which shows dashes for an unbound control.
        EXPECT_STREQ(m.GetControlKeyText(0), "Joystick POV Hat 1 Up");
        std::vector<uint8_t> again;
        ASSERT_TRUE(m.SaveBindings(again));
        EXPECT_EQ(again, saved);
    }
}

// --- Waiting for input ---

TEST_F(InputManager, WaitForInputWantsSomethingNew)
{
    TInputManager& m = Make();
    fake.SetKey(0x39, true); // held when the wait starts
    // The hook runs while the wait idles and is given the fake's time, so the new key goes down
    // just after the first second.
    fake.SetIdleHook([](InpFakeBackend& f, double now) {
        if (now > 1.0)
            f.SetKey(0x1E, true); // a key of a higher code than the held one
    });
    TInputBinding b;
    m.WaitForInput(b);
    ASSERT_NE(b.m_pValue, nullptr);
    // The held space bar, 0x39, has been passed over for a second and the newly pressed 0x1E is
    // taken.
    EXPECT_EQ(b.m_Offset, 0x1E);
    EXPECT_STREQ(b.m_Name, "A");
    EXPECT_GT(fake.Now(), 1.0);
    // The upper bound checks that the press is noticed promptly, within a tenth of a second.
    EXPECT_LT(fake.Now(), 1.1);
}

TEST_F(InputManager, WaitForInputTakesAKeyHeldForFourSeconds)
{
    TInputManager& m = Make();
    fake.SetKey(0x39, true);
    TInputBinding b;
    m.WaitForInput(b);
    // No other key comes, and after four seconds the held one is accepted, so a key that was down
    // from the start can still be chosen.
    ASSERT_NE(b.m_pValue, nullptr);
    EXPECT_EQ(b.m_Offset, 0x39);
    EXPECT_GT(fake.Now(), 4.0);
    EXPECT_LT(fake.Now(), 4.1);
}

TEST_F(InputManager, WaitForInputGivesUpOnNothing)
{
    TInputManager& m = Make();
    // Half a second per idle step, so the long wait ends after few turns of the loop.
    fake.SetIdleStep(0.5);
    TInputBinding b;
    m.WaitForInput(b);
    EXPECT_EQ(b.m_pValue, nullptr);
    // The wait must end by itself with an empty binding, which callers have to check before they
    // use it.
    EXPECT_GT(fake.Now(), INPUT_WAIT_GIVE_UP);
}

TEST_F(InputManager, WaitForInputSeesAJoystickButton)
{
    const InpGuid pad = fake.AddJoystick("Pad");
    TInputManager& m = Make();
    fake.SetIdleHook([pad](InpFakeBackend& f, double now) {
        if (now > 0.5)
            f.SetButton(pad, 5, true);
    });
    TInputBinding b;
    m.WaitForInput(b);
    ASSERT_NE(b.m_pValue, nullptr);
    // The binding names its device as well as the object, as offsets alone mean different things
    // on different devices.
    EXPECT_EQ(b.m_pDevice, m.FindDevice(pad));
    EXPECT_STREQ(b.m_Name, "Joystick Button 5");
    m.AddControl(0x1E, "Fire", true, false);
    m.SetControlBinding(0, b);
    EXPECT_STREQ(m.GetControlKeyText(0), "Joystick Button 5");
}

// The same wait a frame at a time, as a screen runs it while the game goes on.
TEST_F(InputManager, WaitOverFramesLooksOnceAFrame)
{
    TInputManager& m = Make();
    TInputBinding b;
    EXPECT_FALSE(m.IsWaitingForInput());
    EXPECT_TRUE(m.PollWaitForInput(b)); // no wait begun: over at once, with nothing
    EXPECT_EQ(b.m_pValue, nullptr);

    fake.SetKey(0x39, true); // held when the wait begins
    m.BeginWaitForInput();
    EXPECT_TRUE(m.IsWaitingForInput());
    // 100 frames of 0.02 s make 2 s, less than the four seconds after which the held key would be
    // taken.
    for (int frame = 0; frame < 100; ++frame)
    {
        fake.AdvanceTime(0.02);
        ASSERT_FALSE(m.PollWaitForInput(b)) << frame;
    }
    fake.SetKey(0x1E, true);
    fake.AdvanceTime(0.02);
    ASSERT_TRUE(m.PollWaitForInput(b));
    EXPECT_EQ(b.m_Offset, 0x1E);
    EXPECT_STREQ(b.m_Name, "A");
    EXPECT_FALSE(m.IsWaitingForInput());
    EXPECT_EQ(fake.IdleCount(), 0); // the frames were the caller's: the wait never idled
    // A finished wait behaves like one never begun: over at once, and the earlier capture is not
    // given out a second time.
    TInputBinding after;
    EXPECT_TRUE(m.PollWaitForInput(after));
    EXPECT_EQ(after.m_pValue, nullptr);
}

TEST_F(InputManager, WaitOverFramesEndsAsTheBlockingWaitDoes)
{
    struct Case
    {
        const char* name;
        bool held;          // the space bar is down from the start
        bool releaseFirst;  // and let go, then pressed again, after a second
        double seconds;     // of frames before the wait is over
        bool captured;
    };
    const Case cases[] = {
        {"a key held all along counts after four seconds", true, false, 4.0, true},
        {"a held key let go and pressed again is new", true, true, 1.04, true},
        {"nothing for a minute gives up", false, false, INPUT_WAIT_GIVE_UP, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Drops the old manager and lets go of the keys, so a space bar held in one row is not
        // still down in the next.
        manager.reset();
        fake.ReleaseAllKeys();
        TInputManager& m = Make();
        // Set before the wait begins, since the keys down at that moment are the ones treated as
        // old.
        fake.SetKey(0x39, c.held);
        const double start = fake.Now();
        m.BeginWaitForInput();
        TInputBinding b;
        int frames = 0;
        bool over = false;
        // 4000 frames are 80 s, a stop for the loop in case the wait never reports its end.
        while (!over && frames < 4000)
        {
            fake.AdvanceTime(0.02);
            ++frames;
            // Frame 50 is at 1.00 s and frame 52 at 1.04 s, the time the row expects. The polls of
            // frames 50 and 51 see the key up, and that makes the press after them a new one.
            if (c.releaseFirst && frames == 50)
                fake.SetKey(0x39, false);
            if (c.releaseFirst && frames == 52)
                fake.SetKey(0x39, true);
            over = m.PollWaitForInput(b);
        }
        ASSERT_TRUE(over);
        const double took = fake.Now() - start;
        // The small allowance covers rounding in the summed 0.02 s steps; the one above is two and
        // a half frames.
        EXPECT_GT(took, c.seconds - 0.001);
        EXPECT_LT(took, c.seconds + 0.05);
        EXPECT_EQ(b.m_pValue != nullptr, c.captured);
        if (c.captured)
        {
            EXPECT_EQ(b.m_Offset, 0x39);
        }
    }
}

TEST_F(InputManager, APollWithNoTimeForgetsTheCapturedPress)
{
    TInputManager& m = Make();
    m.BeginWaitForInput();
    fake.SetKey(0x1C, true); // Enter: also the menu's select
    fake.AdvanceTime(0.02);
    // Poll() and the wait look at the same frame, so the key chosen for a control also raises the
    // menu's select.
    m.Poll(0.02f); // the frame's own look, as the tick takes it
    EXPECT_TRUE(m.MenuSelectPressed());
    TInputBinding b;
    ASSERT_TRUE(m.PollWaitForInput(b));
    EXPECT_EQ(b.m_Offset, 0x1C);
    // A poll of no time clears that flag. Without it the Enter just captured would also act on the
    // menu line under the cursor.
    m.Poll(0.0f);
    EXPECT_FALSE(m.MenuSelectPressed());
    // Held on, it is no new press in the frames after either.
    fake.AdvanceTime(0.02);
    m.Poll(0.02f);
    EXPECT_FALSE(m.MenuSelectPressed());
}

// --- The files ---

class InputBindingsFile : public InputFixture
{
protected:
    // Points the user directory at a temporary one before each test, so loading and saving by the
    // default path stay away from the player's own file.
    void SetUp() override
    {
        InputFixture::SetUp();
        setenv("BKN_USER_DIR", dir.Path().c_str(), 1);
    }
    TempDir dir{"bkn_inputfile"};
};

TEST_F(InputBindingsFile, SaveAndLoadKeepOptionsAndBindings)
{
    TInputManager& m = Make();
    m.AddControl(0x1E, "Accelerate", true, false);
    // The reverse option is left alone on purpose: the 1 expected after loading is its default,
    // carried through the file.
    TInputCarOptions options;
    options.m_bAutomatic = 0;
    options.m_HighestGear = 5;
    options.m_bGamepad = 1;
    std::vector<uint8_t> block = Block({Record("Accelerate", 3, 0x30, INP_GUID_SYS_KEYBOARD)});
    ASSERT_TRUE(m.LoadBindings(block.data(), block.size()));
    input_SaveUserBindings(m, options);
    // A new manager with its control back on A, so B can only have come from the file.
    TInputManager& again = Make();
    again.AddControl(0x1E, "Accelerate", true, false);
    TInputCarOptions read;
    ASSERT_TRUE(input_LoadUserBindings(again, read));
    EXPECT_EQ(read.m_bAutomatic, 0);
    EXPECT_EQ(read.m_bAutoReverse, 1);
    EXPECT_EQ(read.m_HighestGear, 5);
    EXPECT_EQ(read.m_bGamepad, 1);
    EXPECT_STREQ(again.GetControlKeyText(0), "B");
}

TEST_F(InputBindingsFile, DamagedUserFileIsMovedAside)
{
    TInputManager& m = Make();
    m.AddControl(0x1E, "Accelerate", true, false);
    TInputCarOptions options;
    EXPECT_FALSE(input_LoadUserBindings(m, options)); // missing: nothing happens
    // Seven option bytes stand before the block's count, so the 5 in the second row is a count of
    // five records with no bytes behind it. Each row breaks a different check.
    const std::vector<std::vector<uint8_t>> damaged = {
        {1, 1, 7},                                 // three bytes
        {1, 1, 7, 0, 0, 0, 0, 5, 0, 0, 0},        // more records than bytes
        {2, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0},        // option byte of 2
        {1, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 9},     // bytes after the block
    };
    for (const auto& bytes : damaged)
    {
        dir.Write("BKN2000.inp", bytes);
        // A value that none of the rows holds, to show that a refused file leaves the options as
        // they were and does not fill in part of them.
        options.m_HighestGear = 3;
        EXPECT_FALSE(input_LoadUserBindings(m, options));
        EXPECT_EQ(options.m_HighestGear, 3);
        EXPECT_STREQ(m.GetControlKeyText(0), "A");
        EXPECT_FALSE(file_Exists((dir / "BKN2000.inp").c_str()));
        // The bytes are kept under a second name. A .bad file from the row before is replaced, as
        // the sizes 3, 11, 11 and 12 show.
        EXPECT_EQ(dir.Read("BKN2000.inp.bad").size(), bytes.size());
    }
}

TEST_F(InputBindingsFile, FailedSaveRaises)
{
    TInputManager& m = Make();
    m.AddControl(0x1E, "Accelerate", true, false);
    // The directory in the path does not exist, so the file cannot be created, and the caller
    // hears of it by exception.
    EXPECT_THROW(input_SaveUserBindings(m, TInputCarOptions(), (dir / "missing/BKN2000.inp").c_str()), ErrorException);
}
} // namespace
