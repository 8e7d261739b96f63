/*
 * Checks timed input scripts from their text to the devices that feel them. The parser tests
 * compare the events, or the exact error with its line number, that a text yields. The player
 * tests hand parsed events to a fake back end, move the time forward by hand and read the device
 * state after each step. The last test adds a second fake as the real back end and follows open
 * handles across the script's release. Times are plain seconds passed to Play, so nothing here
 * waits on a clock.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/input/InputFake.h"
#include "platform/input/InputScript.h"

namespace
{
// Parses a text and also checks that a refused one leaves no events behind, so a script is taken
// whole or not at all. The caller learns of a refusal from the error text.
std::vector<InpScriptEvent> Parse(const std::string& text, std::string& error)
{
    std::vector<InpScriptEvent> events;
    if (!inp_ParseScript(text.data(), text.size(), events, error))
    {
        EXPECT_TRUE(events.empty());
    }
    return events;
}

TEST(InputScript, ParsesLinesPassingOverCommentsAndBlanks)
{
    std::string error;
    // One text covers a comment, a blank line, a CRLF ending, leading blanks and a last line
    // without a newline.
    const auto events = Parse("# Enter at half a second\n\n0.5 down 28\r\n  0.6 up 28\n2 down 255", error);
    ASSERT_EQ(events.size(), 3u) << error;
    EXPECT_DOUBLE_EQ(events[0].seconds, 0.5);
    EXPECT_TRUE(events[0].down);
    EXPECT_EQ(events[0].scancode, 28);
    EXPECT_FALSE(events[1].down);
    EXPECT_EQ(events[2].scancode, 255);
}

// Every word with the fields it fills; the fields a word does not use stay at rest.
TEST(InputScript, ParsesMouseWordsBesideKeys)
{
    struct Expected
    {
        double seconds;
        InpScriptAction action;
        bool down;
        int scancode, button, dx, dy;
    };
    // Rows in script order. Neighbours with equal times, such as the two at 0.25, show that a time
    // may repeat and that such lines keep their order.
    const Expected expected[] = {
        {0.0, InpScriptAction::MouseMove, false, 0, 0, -10000, -10000},
        {0.25, InpScriptAction::MouseMove, false, 0, 0, 125, -40},
        {0.25, InpScriptAction::MouseButton, true, 0, 0, 0, 0},
        {0.3, InpScriptAction::MouseButton, false, 0, 0, 0, 0},
        {0.5, InpScriptAction::MouseButton, true, 0, 7, 0, 0},
        {0.5, InpScriptAction::Key, true, 28, 0, 0, 0},
        {1.0, InpScriptAction::MouseMove, false, 0, 0, 10000, 0},
        {1.5, InpScriptAction::MouseButton, false, 0, 1, 0, 0},
    };
    std::string error;
    // The text also tries a leading plus sign, tabs between words, a CRLF ending and trailing
    // blanks. The comment line yields no event, so nine lines give eight rows.
    const auto events = Parse("0 move -10000 -10000\n0.25 move +125 -40\n0.25 down mouse0\n0.3\tup\tmouse0\r\n"
                              "0.5 down mouse7\n0.5 down 28\n# home\n1 move 10000 0\n1.5 up mouse1  \n",
                              error);
    ASSERT_EQ(events.size(), std::size(expected)) << error;
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        const InpScriptEvent& e = events[i];
        const Expected& x = expected[i];
        EXPECT_DOUBLE_EQ(e.seconds, x.seconds);
        EXPECT_EQ(e.action, x.action);
        EXPECT_EQ(e.down, x.down);
        EXPECT_EQ(e.scancode, x.scancode);
        EXPECT_EQ(e.button, x.button);
        EXPECT_EQ(e.dx, x.dx);
        EXPECT_EQ(e.dy, x.dy);
    }
}

TEST(InputScript, RefusesBadLinesNamingThem)
{
    struct Case
    {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"x down 28", "line 1: no time in seconds at or above 0"},
        {"-1 down 28", "line 1: no time in seconds at or above 0"},
        {"nan down 28", "line 1: no time in seconds at or above 0"},
        {"1 press 28", "line 1: neither down, up, move, type nor release"},
        {"1 Move 1 1", "line 1: neither down, up, move, type nor release"},
        {"1", "line 1: neither down, up, move, type nor release"},
        {"1 down", "line 1: not \"<seconds> down|up <scan code>\""},
        {"1 down 28 more", "line 1: not \"<seconds> down|up <scan code>\""},
        {"1 down 0", "line 1: scan code outside 1 to 255"},
        {"1 down 256", "line 1: scan code outside 1 to 255"},
        {"1 down 28\n0.5 up 28", "line 2: time runs backwards"},
        {"1 move 5", "line 1: not \"<seconds> move <dx> <dy>\""},
        {"1 move 5 6 7", "line 1: not \"<seconds> move <dx> <dy>\""},
        {"1 move 5 y", "line 1: not \"<seconds> move <dx> <dy>\""},
        {"1 move 1.5 2", "line 1: not \"<seconds> move <dx> <dy>\""},
        {"1 move - 2", "line 1: not \"<seconds> move <dx> <dy>\""},
        {"1 move 10001 0", "line 1: move outside -10000 to 10000 counts"},
        {"1 move 0 -10001", "line 1: move outside -10000 to 10000 counts"},
        {"1 move 99999999999999999999999 0", "line 1: move outside -10000 to 10000 counts"},
        {"1 down mouse", "line 1: not \"<seconds> down|up mouse<button>\""},
        {"1 down mouse 0", "line 1: not \"<seconds> down|up mouse<button>\""},
        {"1 up mousex", "line 1: not \"<seconds> down|up mouse<button>\""},
        {"1 down mouse8", "line 1: mouse button outside 0 to 7"},
        {"1 up mouse-1", "line 1: mouse button outside 0 to 7"},
        {"1 down 28\n2 move 1 1\n1.5 down mouse0", "line 3: time runs backwards"},
        {"1 down 28\n\n" + std::string(300, ' '), "line 3: longer than 255 characters"},
        {"1 type", "line 1: not \"<seconds> type <text>\""},
        {"1 type   ", "line 1: not \"<seconds> type <text>\""},
        {"1 type a`b", "line 1: type: a character no key types (grave and Enter are down/up lines)"},
        {"1 type caf\xe9", "line 1: type: a character no key types (grave and Enter are down/up lines)"},
        {"1 type abc\n1.2 down 28", "line 2: time runs backwards"},
        {"2 down 28\n1 type abc", "line 2: time runs backwards"},
        {"1 release now", "line 1: not \"<seconds> release\""},
        {"1 Release", "line 1: neither down, up, move, type nor release"},
        {"2 release\n1 down 28", "line 2: time runs backwards"},
    };
    for (const Case& c : cases)
    {
        // Shortened so that the case with 300 blanks does not flood the failure message.
        SCOPED_TRACE(c.text.substr(0, 40));
        std::string error;
        Parse(c.text, error);
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    // The length is given because a string built from the bare literal would end at the NUL: 10
    // characters for the first line and 9 for the second, newlines included, make 19.
    Parse(std::string("1 down 28\n2 up\0 28\n", 19), error);
    EXPECT_EQ(error, "line 2: holds a NUL byte");
}

// A typed text is its keys a tenth of a second apart, Shift held around a capital; the next line may
// follow at the last key's release.
TEST(InputScript, TypesATextAKeyATenthOfASecond)
{
    std::string error;
    const auto events = Parse("1 type aB 1\n1.35 down 28", error);
    // Key n goes down at 1 + n/10 and up 0.05 later. At the capital, Shift (0x2A) goes down before
    // the letter and up after it, both at the letter's own times, so order alone keeps the letter
    // inside Shift. The final row is the script's second line, scan code 28 or 0x1C, allowed at
    // 1.35 because that equals the last release.
    const struct
    {
        double seconds;
        bool down;
        int scancode;
    } expected[] = {
        {1.0, true, 0x1E},  {1.05, false, 0x1E}, {1.1, true, 0x2A},  {1.1, true, 0x30},  {1.15, false, 0x30},
        {1.15, false, 0x2A}, {1.2, true, 0x39},  {1.25, false, 0x39}, {1.3, true, 0x02},  {1.35, false, 0x02},
        {1.35, true, 0x1C},
    };
    ASSERT_EQ(events.size(), std::size(expected)) << error;
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].action, InpScriptAction::Key);
        // Key times are built from fractions that binary floating point cannot hold exactly, hence
        // a tolerance here.
        EXPECT_NEAR(events[i].seconds, expected[i].seconds, 1e-9);
        EXPECT_EQ(events[i].down, expected[i].down);
        EXPECT_EQ(events[i].scancode, expected[i].scancode);
    }
}

TEST(InputScript, PlaysEachEventOnceWhenItsTimeComes)
{
    InpFakeBackend fake;
    ASSERT_TRUE(fake.Init(nullptr));
    std::string error;
    // Play returns how many events it delivered. Nothing is due at 0.49. At 0.5 both events of
    // that time go out, so the limit is inclusive. The jump to 5.0 still delivers the event of
    // time 1, so a slow frame loses no input.
    InpScriptPlayer player(fake, Parse("0.5 down 28\n0.5 down 29\n1 up 28\n", error));
    EXPECT_EQ(player.Play(0.49), 0u);
    EXPECT_EQ(player.Play(0.5), 2u);
    EXPECT_EQ(player.Play(0.9), 0u);
    EXPECT_FALSE(player.Finished());
    EXPECT_EQ(player.Play(5.0), 1u);
    EXPECT_TRUE(player.Finished());
    EXPECT_EQ(player.Play(6.0), 0u);
    fake.Shutdown();
}

// The mouse words land on the system mouse as its own motion and buttons would: deltas summed until
// the next read, buttons held from down to up.
TEST(InputScript, PlaysMouseWordsOntoTheSystemMouse)
{
    InpFakeBackend fake;
    ASSERT_TRUE(fake.Init(nullptr));
    // Opened unbuffered, and acquired below before the first read, because the steps read its
    // immediate state.
    InpDevice* mouse = fake.Open(INP_GUID_SYS_MOUSE, false);
    ASSERT_NE(mouse, nullptr);
    ASSERT_EQ(fake.Acquire(mouse), INP_OK);
    std::string error;
    InpScriptPlayer player(fake, Parse("0.1 move 30 -20\n0.1 move -5 7\n0.2 down mouse1\n0.2 down mouse5\n"
                                       "0.3 move 2 0\n0.4 up mouse1\n",
                                       error));
    struct Step
    {
        double now;
        size_t played;
        int32_t x, y;
        uint8_t buttons[4];
    };
    // Expected state after playing up to each time. At 0.1 the two moves add up: 30 - 5 = 25 and
    // -20 + 7 = -13. At 0.2 two events are played, but button 5 lies beyond the four this state
    // holds, so button 1 alone shows. It stays at 0x80 through 0.3 and clears at 0.4.
    const Step steps[] = {
        {0.05, 0, 0, 0, {0, 0, 0, 0}},
        {0.1, 2, 25, -13, {0, 0, 0, 0}},
        {0.2, 2, 0, 0, {0, 0x80, 0, 0}}, // the read before took the motion
        {0.3, 1, 2, 0, {0, 0x80, 0, 0}},
        {0.4, 1, 0, 0, {0, 0, 0, 0}},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.now);
        EXPECT_EQ(player.Play(s.now), s.played);
        InpMouseState state;
        // Reading takes the summed motion away, so there must be exactly one read per step.
        ASSERT_EQ(fake.GetState(mouse, &state, sizeof(state)), INP_OK);
        EXPECT_EQ(state.x, s.x);
        EXPECT_EQ(state.y, s.y);
        EXPECT_EQ(state.z, 0);
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(state.buttons[b], s.buttons[b]) << "button " << b;
    }
    EXPECT_TRUE(player.Finished());
    fake.Close(mouse);
    fake.Shutdown();
}
} // namespace

namespace
{
// The scripted back end hands its open devices to the "real" one (here a second fake) at the script's
// release: the handles the game holds stay the same, and read the real devices from then on.
TEST(InputScript, AReleaseHandsTheOpenDevicesToTheRealBackEnd)
{
    // Only the script fake is initialised here. The real one must stay untouched until the
    // release, which brings it up.
    InpFakeBackend script, real;
    ASSERT_TRUE(script.Init(nullptr));
    // Three handles in different states: an acquired keyboard read by state, an acquired keyboard
    // with a buffer, and a mouse that is not acquired. The handover has to reproduce each as it
    // stands.
    InpDevice* keys = script.Open(INP_GUID_SYS_KEYBOARD, false);
    InpDevice* events = script.Open(INP_GUID_SYS_KEYBOARD, true);
    InpDevice* mouse = script.Open(INP_GUID_SYS_MOUSE, false);
    ASSERT_TRUE(keys && events && mouse);
    const uint32_t coop = INP_COOP_NONEXCLUSIVE | INP_COOP_FOREGROUND;
    for (InpDevice* d : {keys, events, mouse})
        ASSERT_EQ(script.SetCooperativeLevel(d, coop), INP_OK);
    ASSERT_EQ(script.SetBufferSize(events, 32), INP_OK);
    for (InpDevice* d : {keys, events})  // the mouse is left unacquired
        ASSERT_EQ(script.Acquire(d), INP_OK);

    std::string error;
    // The third argument is the back end that takes over at the release line.
    InpScriptPlayer player(script, Parse("0.5 down 30\n1 release\n1.5 down 31\n", error), &real);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(player.Play(0.5), 1u);
    uint8_t state[INP_KEYBOARD_STATE_SIZE] = {};
    ASSERT_EQ(script.GetState(keys, state, sizeof state), INP_OK);
    // The script never lets key 30 go, so its disappearance after the release shows that the state
    // then comes from the real back end.
    EXPECT_EQ(state[30], 0x80);
    EXPECT_FALSE(script.HandedOver());
    EXPECT_EQ(real.Count(InpCall::Init), 0u);

    // The release is itself counted as a played event.
    EXPECT_EQ(player.Play(1.0), 1u);
    EXPECT_TRUE(script.HandedOver());
    EXPECT_TRUE(real.IsInitialised());
    // Each handle opened on the real back end as it stood: three opens at the script's level, the
    // buffer's size, and only the acquired two acquired.
    EXPECT_EQ(real.Count(InpCall::Open), 3u);
    // Checks the handover's own calls on the real back end: each one succeeded and carried the
    // settings made on the script side.
    for (const InpRecord& r : real.Records())
    {
        if (r.call == InpCall::SetCooperativeLevel)
            EXPECT_EQ(r.flags, coop);
        if (r.call == InpCall::SetBufferSize)
            EXPECT_EQ(r.size, 32u);
        EXPECT_EQ(r.result, INP_OK) << r.ToString();
    }
    EXPECT_EQ(real.Count(InpCall::SetCooperativeLevel), 3u);
    EXPECT_EQ(real.Count(InpCall::SetBufferSize), 1u);
    EXPECT_EQ(real.Count(InpCall::Acquire), 2u);

    // The real keys from now on; the script's later lines reach nothing.
    real.SetKey(44, true);
    // The line for key 31 is still counted as played, though the state below shows it reached no
    // device.
    EXPECT_EQ(player.Play(2.0), 1u);
    ASSERT_EQ(script.GetState(keys, state, sizeof state), INP_OK);
    EXPECT_EQ(state[30], 0);
    EXPECT_EQ(state[31], 0);
    EXPECT_EQ(state[44], 0x80);
    InpBufferedEvent buffered[4];
    // Goes in as the room in the array and comes back as the number of events stored.
    uint32_t count = 4;
    ASSERT_EQ(script.GetBufferedData(events, buffered, count), INP_OK);
    // A single event: the script's press of key 30, not read before the release, did not carry
    // over into the new buffer.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(buffered[0].scancode, 44u);
    InpMouseState pointer;
    // The mouse was not acquired before the release, and the handover must not acquire it on its
    // own.
    EXPECT_EQ(script.GetState(mouse, &pointer, sizeof pointer), INP_ERR_NOT_ACQUIRED);
    // The acquire goes through the script back end and takes effect on the real one, whose motion
    // is read next.
    ASSERT_EQ(script.Acquire(mouse), INP_OK);
    real.MoveMouse(7, -3);
    ASSERT_EQ(script.GetState(mouse, &pointer, sizeof pointer), INP_OK);
    EXPECT_EQ(pointer.x, 7);
    EXPECT_EQ(pointer.y, -3);

    // A device opened after the release, and every close, are the real back end's.
    InpDevice* later = script.Open(INP_GUID_SYS_KEYBOARD, false);
    ASSERT_NE(later, nullptr);
    // Three opens came from the handover and the fourth is this one.
    EXPECT_EQ(real.Count(InpCall::Open), 4u);
    ASSERT_EQ(script.Acquire(later), INP_OK);
    ASSERT_EQ(script.GetState(later, state, sizeof state), INP_OK);
    EXPECT_EQ(state[44], 0x80);
    for (InpDevice* d : {keys, events, mouse, later})
        script.Close(d);
    EXPECT_EQ(real.Count(InpCall::Close), 4u);
    // A closed handle is refused even though the real back end held the device.
    EXPECT_EQ(script.GetState(keys, state, sizeof state), INP_ERR_NO_DEVICE);
    // Shutting down the script back end must take the real one down with it, since nothing else
    // here does so.
    script.Shutdown();
    EXPECT_FALSE(real.IsInitialised());
}
} // namespace
