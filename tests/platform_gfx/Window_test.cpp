/*
 * Checks the window layer: window handles, full-screen changes, display modes, the event queue,
 * the clipboard and message boxes. The fixture starts the layer before each test and shuts it down
 * afterwards, so no window or queued event carries over. Events are posted, pumped and polled
 * through the same queue, with a raw hook watching on the side. The message box tests need no
 * window and run outside the fixture, comparing the button layout with the answer given when
 * nobody can click.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/SysMessageBox.h"
#include "tests/common/TempDir.h"
#include "platform/window/Window.h"

namespace
{

class WindowTest : public ::testing::Test
{
protected:
    // If starting up fails, GoogleTest skips the test body but still runs TearDown.
    void SetUp() override { ASSERT_TRUE(wnd_Init()) << wnd_GetLastError(); }
    void TearDown() override
    {
        // The hook goes first: its user pointer is a local of the test body, which has ended by
        // now, and the pump below would call the hook with it. The quit request is cleared after
        // the pump because a pumped quit event would set it again.
        wnd_SetRawEventHook(nullptr, nullptr);
        wnd_PumpEvents();
        wnd_ClearQuitRequest();
        wnd_Shutdown();
    }
};

TEST_F(WindowTest, HandlesAreCheckedAgainstLiveWindows)
{
    WndWindow* window = wnd_Create("Profiling ... Please Wait ...", 320, 240, WND_HIDDEN | WND_BORDERLESS);
    ASSERT_NE(window, nullptr) << wnd_GetLastError();
    EXPECT_TRUE(wnd_IsWindow(window));
    int w = 0, h = 0;
    wnd_GetClientSize(window, w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // The drawable size is in pixels and can differ from the client size on high-density displays,
    // so only its sign is checked.
    wnd_GetDrawableSize(window, w, h);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_FALSE(wnd_IsMinimised(window));

    wnd_Destroy(window);
    // A kept handle is no window any more and every call on it is harmless.
    EXPECT_FALSE(wnd_IsWindow(window));
    // The variables still hold the drawable size from above, so a 0 here proves that the call
    // resets its outputs for a dead handle.
    wnd_GetClientSize(window, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_FALSE(wnd_SetFullScreen(window, WndFullScreen::Desktop, nullptr));
    wnd_Destroy(window);
    EXPECT_FALSE(wnd_IsWindow(nullptr));

    EXPECT_EQ(wnd_Create("bad", 0, 10, WND_HIDDEN), nullptr);
}

TEST_F(WindowTest, FullScreenStateFollowsTheRequestAndLeavingItGivesTheWindowedSizeBack)
{
    // Shown: full screen applies to shown windows only. Offscreen (and X with no window manager) nothing
    // restores the window after full screen, so the layer must put the windowed size back itself.
    WndWindow* window = wnd_Create("fs", 640, 480, 0);
    ASSERT_NE(window, nullptr) << wnd_GetLastError();
    WndDisplayMode mode{640, 480, 32, 0};
    // Desktop full screen keeps the current mode and takes none; exclusive full screen names the
    // one it wants.
    const struct
    {
        WndFullScreen kind;
        const WndDisplayMode* mode;
    } cases[] = {{WndFullScreen::Desktop, nullptr}, {WndFullScreen::Exclusive, &mode}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_TRUE(wnd_SetFullScreen(window, c.kind, c.mode)) << wnd_GetLastError();
        EXPECT_EQ(wnd_GetFullScreen(window), c.kind);
        // Asked twice: the windowed size kept from the first request is not replaced by the full one.
        EXPECT_TRUE(wnd_SetFullScreen(window, c.kind, c.mode)) << wnd_GetLastError();
        EXPECT_TRUE(wnd_SetFullScreen(window, WndFullScreen::Off, nullptr)) << wnd_GetLastError();
        EXPECT_EQ(wnd_GetFullScreen(window), WndFullScreen::Off);
        // Size changes can arrive as queued events, so the queue is worked through before the size
        // is read.
        wnd_PumpEvents();
        int w = 0, h = 0;
        wnd_GetClientSize(window, w, h);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
    }
    wnd_Destroy(window);
}

TEST_F(WindowTest, DisplayModesHaveSizes)
{
    WndDisplayMode desktop;
    ASSERT_TRUE(wnd_GetDesktopMode(desktop)) << wnd_GetLastError();
    EXPECT_GT(desktop.width, 0u);
    EXPECT_GT(desktop.bits, 0u);
    EXPECT_GE(wnd_GetDisplayCount(), 1);
    // Virtual displays list a mode of no size; it never reaches callers.
    for (const WndDisplayMode& m : wnd_GetDisplayModes())
    {
        EXPECT_GT(m.width, 0u);
        EXPECT_GT(m.height, 0u);
    }
    // A display index out of range gives an empty list, not an error.
    EXPECT_TRUE(wnd_GetDisplayModes(99).empty());
}

// Reaches the hook through its untyped user pointer, so CountingHook must be installed with a
// HookLog and nothing else.
struct HookLog
{
    int events = 0;
};

void CountingHook(const WndEvent&, const void* systemEvent, void* user)
{
    EXPECT_NE(systemEvent, nullptr) << "the SDL back end shows its own event";
    ++static_cast<HookLog*>(user)->events;
}

TEST_F(WindowTest, PostedEventsComeBackThroughThePump)
{
    WndWindow* window = wnd_Create("events", 64, 64, WND_HIDDEN);
    ASSERT_NE(window, nullptr) << wnd_GetLastError();
    wnd_PumpEvents(); // whatever creating the window queued
    HookLog log;
    wnd_SetRawEventHook(&CountingHook, &log);

    WndEvent key;
    key.type = WndEventType::KeyDown;
    key.window = window;
    key.scancode = 41; // Escape in the system's numbering
    key.keycode = 27;
    key.modifiers = WND_MOD_SHIFT | WND_MOD_CTRL;
    key.repeat = true;
    // Copied from the key press, so window, scancode and keycode match and only the three fields
    // below differ.
    WndEvent up = key;
    up.type = WndEventType::KeyUp;
    up.repeat = false;
    up.modifiers = 0;
    WndEvent text;
    text.type = WndEventType::Text;
    text.window = window;
    // Two bytes for one accented letter and then a plain character, so cutting or converting the
    // text by single bytes would show.
    std::strcpy(text.text, "\xC3\xA9!"); // UTF-8 text survives whole
    WndEvent quit;
    quit.type = WndEventType::Quit;
    WndEvent resized;
    resized.type = WndEventType::Resized;

    ASSERT_TRUE(wnd_PostEvent(key));
    ASSERT_TRUE(wnd_PostEvent(up));
    ASSERT_TRUE(wnd_PostEvent(text));
    ASSERT_TRUE(wnd_PostEvent(quit));
    EXPECT_FALSE(wnd_PostEvent(resized)) << "only what a user or script does can be posted";

    std::vector<WndEvent> got;
    WndEvent e;
    while (wnd_PollEvent(e))
        got.push_back(e);
    // Exactly four: the refused resize leaves nothing in the queue, and the pump before the hook
    // was installed removed what creating the window had added.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].type, WndEventType::KeyDown);
    EXPECT_EQ(got[0].window, window);
    EXPECT_EQ(got[0].scancode, 41);
    EXPECT_EQ(got[0].keycode, 27);
    // No key is really held down, so the modifiers have to travel with the event and not be read
    // from the keyboard's state.
    EXPECT_EQ(got[0].modifiers, WND_MOD_SHIFT | WND_MOD_CTRL);
    EXPECT_TRUE(got[0].repeat);
    EXPECT_EQ(got[1].type, WndEventType::KeyUp);
    EXPECT_EQ(got[1].modifiers, 0);
    EXPECT_FALSE(got[1].repeat);
    EXPECT_EQ(got[2].type, WndEventType::Text);
    EXPECT_STREQ(got[2].text, "\xC3\xA9!");
    EXPECT_EQ(got[3].type, WndEventType::Quit);
    // A quit event does two things: it is handed to the poller and it raises a flag that stays up
    // until cleared.
    EXPECT_TRUE(wnd_QuitRequested());
    // At least four rather than exactly four, as the hook may also see system events that the
    // poller does not hand out.
    EXPECT_GE(log.events, 4) << "the raw hook sees every event";

    wnd_ClearQuitRequest();
    EXPECT_FALSE(wnd_QuitRequested());
    wnd_Destroy(window);
}

TEST_F(WindowTest, ClipboardTextRoundTrips)
{
    ASSERT_TRUE(wnd_SetClipboardText("Lap 3: 1'02\"45"));
    EXPECT_TRUE(wnd_HasClipboardText());
    EXPECT_EQ(wnd_GetClipboardText(), "Lap 3: 1'02\"45");
    // Empty text is a valid value and replaces the earlier text.
    ASSERT_TRUE(wnd_SetClipboardText(""));
    EXPECT_EQ(wnd_GetClipboardText(), "");
}

TEST(WindowMessageBox, ButtonsMatchTheSystemDefaultAnswer)
{
    struct Case
    {
        uint32_t type;
        std::vector<int> answers;
        // Sets without a cancel button have no escape answer, except the single OK button, which
        // serves as its own.
        int escape; // index, -1 none
    };
    const std::vector<Case> cases = {
        {SYS_MB_OK, {SYS_IDOK}, 0},
        {SYS_MB_OKCANCEL, {SYS_IDOK, SYS_IDCANCEL}, 1},
        {SYS_MB_ABORTRETRYIGNORE, {SYS_IDABORT, SYS_IDRETRY, SYS_IDIGNORE}, -1},
        {SYS_MB_YESNOCANCEL, {SYS_IDYES, SYS_IDNO, SYS_IDCANCEL}, 2},
        {SYS_MB_YESNO, {SYS_IDYES, SYS_IDNO}, -1},
        {SYS_MB_RETRYCANCEL, {SYS_IDRETRY, SYS_IDCANCEL}, 1},
        {0xA, {SYS_IDOK}, 0}, // unknown set
    };
    // Runs each button set with every default-button flag, with and without icon and topmost
    // flags. That includes a third default on boxes with fewer buttons, and the extra flags must
    // not change the buttons.
    for (const Case& c : cases)
        for (uint32_t def : {SYS_MB_DEFBUTTON1, SYS_MB_DEFBUTTON2, SYS_MB_DEFBUTTON3})
            for (uint32_t extra : {0u, SYS_MB_ICONERROR | SYS_MB_TOPMOST})
            {
                const uint32_t type = c.type | def | extra;
                WndMessageBoxButton buttons[3];
                const int count = wnd_MessageBoxButtons(type, buttons);
                // Has to stop the test on a mismatch, because the loop below indexes the expected
                // answers by this count.
                ASSERT_EQ(count, static_cast<int>(c.answers.size())) << std::hex << type;
                int defaults = 0;
                for (int i = 0; i < count; ++i)
                {
                    EXPECT_EQ(buttons[i].answer, c.answers[i]) << std::hex << type << " button " << i;
                    EXPECT_EQ(buttons[i].isEscape, i == c.escape) << std::hex << type << " button " << i;
                    EXPECT_STRNE(buttons[i].label, "");
                    if (buttons[i].isDefault)
                    {
                        ++defaults;
                        // The box a user sees and the headless answer agree on the default.
                        EXPECT_EQ(buttons[i].answer, sys_MessageBoxDefaultAnswer(type)) << std::hex << type;
                    }
                }
                // The comparison inside the loop runs only for a default button, so without this
                // count a box with no default would pass.
                EXPECT_EQ(defaults, 1) << std::hex << type;
            }
}

TEST(WindowMessageBox, HeadlessBoxAnswersAtOnceWithTheHandlerInstalled)
{
    // Headless (here forced, as under ctest) the installed box must never be shown: it would block.
    ScopedEnv headless("SDL_VIDEODRIVER", "offscreen");
    wnd_InstallMessageBoxHandler();
    // Stops here if the headless setting did not take, since the calls below would otherwise open
    // a box and wait for a click.
    ASSERT_TRUE(sys_IsHeadless());
    // The second button of a yes/no box is No, so the default flag decides the answer.
    EXPECT_EQ(sys_MessageBox("Overwrite?", "Save", SYS_MB_YESNO | SYS_MB_DEFBUTTON2), SYS_IDNO);
    EXPECT_EQ(sys_MessageBox("Failed", "Error", SYS_MB_OK | SYS_MB_ICONERROR), SYS_IDOK);
    // The handler is global, so it is removed to keep it from later tests in the same process.
    sys_SetMessageBoxHandler(nullptr);
}

} // namespace
