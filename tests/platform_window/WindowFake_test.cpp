/*
 * Checks the scriptable window back end that can stand in for the SDL one, and with it the wnd_
 * layer in front of both. The tests act through the free wnd_ functions, while m_Fake queues
 * events, scripts failures and records the calls that reach it. Queued events change keyboard,
 * focus and window state only as they are polled or pumped. The installed back end, the hook and
 * the quit request are global, so the fixture sets them back after each test. Several tests
 * compare the whole log text, so a recorded call added to them changes the expected string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/SysSignal.h"
#include "platform/window/WindowFake.h"
#include "platform/window/WindowSdl.h"

namespace
{

// The fake installed for the test, every window gone and the layer's own state back at rest after it.
class WindowFakeTest : public ::testing::Test
{
protected:
    void SetUp() override { wnd_SetBackend(&m_Fake); }
    void TearDown() override
    {
        // Goes first: the hook's user pointer may point at a local of the test body, which is gone
        // by now.
        wnd_SetRawEventHook(nullptr, nullptr);
        wnd_ClearQuitRequest();
        for (WndWindow* w : m_Fake.Windows())
            wnd_Destroy(w);
        // A window holds a reference to the video system, so destroying the windows gives those
        // back and this loop returns what the test took with wnd_Init itself.
        while (m_Fake.InitCount() > 0)
            wnd_Shutdown();
        wnd_SetBackend(nullptr);
    }

    static WndEvent Event(WndEventType type, WndWindow* window = nullptr, int32_t scancode = 0)
    {
        WndEvent e;
        e.type = type;
        e.window = window;
        e.scancode = scancode;
        return e;
    }

    WndFakeBackend m_Fake;
};

struct Seen
{
    std::vector<WndEventType> types;
    int withSystemRecord = 0;
};

void SeeingHook(const WndEvent& event, const void* system, void* user)
{
    Seen* seen = static_cast<Seen*>(user);
    seen->types.push_back(event.type);
    seen->withSystemRecord += system ? 1 : 0;
}

TEST_F(WindowFakeTest, TheBackendInUseIsTheOneInstalled)
{
    EXPECT_EQ(&wnd_Backend(), &m_Fake);
    WndWindow* window = wnd_Create("Game", 640, 480, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(wnd_GetVideoDriverName(), "fake");
    EXPECT_TRUE(wnd_IsWindow(window));
    EXPECT_EQ(wnd_GetSdlWindow(window), nullptr) << "a fake handle is no window of the SDL back end";
    // Swapped with the window still alive: it is not destroyed, only unknown until its own back
    // end returns.
    wnd_SetBackend(nullptr);
    EXPECT_EQ(&wnd_Backend(), &wnd_SdlBackend());
    EXPECT_FALSE(wnd_IsWindow(window)) << "handles belong to the back end that made them";
    wnd_SetBackend(&m_Fake);
    EXPECT_TRUE(wnd_IsWindow(window));
}

// Six scripted events and one posted make seven for the hook. The pump drops None, which leaves
// six for the caller, so index 1 is None in seen but Text in got. The posted KeyUp comes last
// because it joins the same queue behind the script.
TEST_F(WindowFakeTest, ScriptedEventsComeOutOfThePumpInOrderThroughTheRawHook)
{
    WndWindow* window = wnd_Create("Game", 640, 480, 0);
    ASSERT_NE(window, nullptr);
    Seen seen;
    wnd_SetRawEventHook(&SeeingHook, &seen);

    WndEvent text = Event(WndEventType::Text, window);
    std::strcpy(text.text, "\xC3\xA9");
    WndEvent resized = Event(WndEventType::Resized, window);
    resized.width = 800;
    resized.height = 600;
    // None stands for what the layer does not pass on (mouse, joysticks): the hook sees it all the same.
    const std::vector<WndEvent> script = {Event(WndEventType::KeyDown, window, 41), Event(WndEventType::None),
                                          text, resized, Event(WndEventType::Close, window),
                                          Event(WndEventType::Quit)};
    for (const WndEvent& e : script)
        m_Fake.QueueEvent(e);
    WndEvent posted = Event(WndEventType::KeyUp, window, 41);
    ASSERT_TRUE(wnd_PostEvent(posted));
    // Refused before the back end is reached, so the count below stays at 1.
    EXPECT_FALSE(wnd_PostEvent(Event(WndEventType::FocusLost, window))) << "only what a user does is posted";
    EXPECT_EQ(m_Fake.Count(WndCall::PostEvent), 1u);

    std::vector<WndEvent> got;
    WndEvent e;
    while (wnd_PollEvent(e))
        got.push_back(e);
    ASSERT_EQ(got.size(), 6u);
    const WndEventType expected[] = {WndEventType::KeyDown, WndEventType::Text, WndEventType::Resized,
                                     WndEventType::Close,   WndEventType::Quit, WndEventType::KeyUp};
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].type, expected[i]) << i;
    EXPECT_EQ(got[0].window, window);
    EXPECT_EQ(got[0].scancode, 41);
    EXPECT_STREQ(got[1].text, "\xC3\xA9");
    EXPECT_EQ(got[2].width, 800);
    EXPECT_EQ(seen.types.size(), 7u) << "the hook also sees the event the pump drops";
    EXPECT_EQ(seen.types[1], WndEventType::None);
    EXPECT_EQ(seen.withSystemRecord, 0);
    EXPECT_EQ(m_Fake.PendingEventCount(), 0u);

    EXPECT_TRUE(wnd_QuitRequested());
    wnd_ClearQuitRequest();
    EXPECT_FALSE(wnd_QuitRequested());
    int w = 0, h = 0;
    wnd_GetClientSize(window, w, h);
    EXPECT_EQ(w, 800) << "a resize event resizes the fake's window";
    EXPECT_EQ(h, 600);
}

// The window holds the only reference, so destroying it stops the video system with the Close
// event still queued. The queue survives that: after wnd_Init the event comes out, its window
// replaced by null so that no dead handle reaches the caller.
TEST_F(WindowFakeTest, NothingComesOutWhileTheVideoSystemIsStoppedAndDeadWindowsAreDropped)
{
    WndWindow* window = wnd_Create("Game", 64, 64, WND_HIDDEN);
    ASSERT_NE(window, nullptr);
    m_Fake.QueueEvent(Event(WndEventType::Close, window));
    wnd_Destroy(window);
    WndEvent e;
    EXPECT_FALSE(wnd_PollEvent(e)) << "stopped with its last window";
    EXPECT_FALSE(wnd_PostEvent(Event(WndEventType::Quit)));
    ASSERT_TRUE(wnd_Init());
    ASSERT_TRUE(wnd_PollEvent(e));
    EXPECT_EQ(e.type, WndEventType::Close);
    EXPECT_EQ(e.window, nullptr) << "a window that is gone is named as no window";
}

TEST_F(WindowFakeTest, KeyboardStateFollowsKeyEventsAndScript)
{
    ASSERT_TRUE(wnd_Init());
    EXPECT_FALSE(wnd_IsKeyDown(41));
    m_Fake.QueueEvent(Event(WndEventType::KeyDown, nullptr, 41));
    m_Fake.QueueEvent(Event(WndEventType::KeyDown, nullptr, 225));
    m_Fake.QueueEvent(Event(WndEventType::KeyUp, nullptr, 41));
    m_Fake.QueueEvent(Event(WndEventType::KeyDown, nullptr, 9999)); // out of range: passed on, no state
    WndEvent e;
    // One poll takes just the first event, so 225 is still up. The pump below works through the
    // other three without handing them out, which leaves 41 up and 225 down.
    ASSERT_TRUE(wnd_PollEvent(e));
    EXPECT_TRUE(wnd_IsKeyDown(41)) << "the state changes as the event comes out, not when queued";
    EXPECT_FALSE(wnd_IsKeyDown(225));
    wnd_PumpEvents();
    EXPECT_FALSE(wnd_IsKeyDown(41));
    EXPECT_TRUE(wnd_IsKeyDown(225));
    EXPECT_EQ(wnd_GetKeyboardState()[225], 1);

    m_Fake.SetKeyDown(4, true);
    m_Fake.SetKeyDown(WND_KEY_COUNT, true); // ignored
    EXPECT_TRUE(wnd_IsKeyDown(4));
    for (int32_t bad : {-1, WND_KEY_COUNT, 9999})
        EXPECT_FALSE(wnd_IsKeyDown(bad)) << bad;
    m_Fake.SetKeyDown(4, false);
    EXPECT_FALSE(wnd_IsKeyDown(4));

    wnd_Shutdown();
    EXPECT_FALSE(wnd_IsKeyDown(225)) << "nothing is held once the video system stops";
}

TEST_F(WindowFakeTest, FocusFollowsFocusEventsRaiseAndDestroy)
{
    WndWindow* a = wnd_Create("a", 64, 64, 0);
    WndWindow* b = wnd_Create("b", 64, 64, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(wnd_GetKeyboardFocus(), nullptr);

    m_Fake.QueueEvent(Event(WndEventType::FocusGained, a));
    wnd_PumpEvents();
    EXPECT_TRUE(wnd_HasFocus(a));
    EXPECT_FALSE(wnd_HasFocus(b));
    EXPECT_EQ(wnd_GetKeyboardFocus(), a);

    // A window losing a focus it does not have changes nothing.
    m_Fake.QueueEvent(Event(WndEventType::FocusLost, b));
    wnd_PumpEvents();
    EXPECT_TRUE(wnd_HasFocus(a));
    m_Fake.QueueEvent(Event(WndEventType::FocusLost, a));
    wnd_PumpEvents();
    EXPECT_FALSE(wnd_HasFocus(a));
    EXPECT_EQ(wnd_GetKeyboardFocus(), nullptr);

    // Raising and SetFocus act at once, with no pump, unlike the queued focus events above.
    wnd_Raise(b);
    EXPECT_TRUE(wnd_HasFocus(b));
    m_Fake.SetFocus(a);
    EXPECT_TRUE(wnd_HasFocus(a));
    wnd_Destroy(a);
    EXPECT_EQ(wnd_GetKeyboardFocus(), nullptr) << "a destroyed window takes the focus with it";
    m_Fake.SetFocus(a);
    EXPECT_EQ(wnd_GetKeyboardFocus(), nullptr) << "only live windows can be given the focus";
    EXPECT_FALSE(wnd_HasFocus(nullptr));

    m_Fake.QueueEvent(Event(WndEventType::Minimised, b));
    wnd_PumpEvents();
    EXPECT_TRUE(wnd_IsMinimised(b));
    m_Fake.QueueEvent(Event(WndEventType::Restored, b));
    wnd_PumpEvents();
    EXPECT_FALSE(wnd_IsMinimised(b));
}

TEST_F(WindowFakeTest, ScriptedFailuresLeaveTheirTextAsTheLastError)
{
    // The last argument is how many calls fail: 1 fails just the next one, -1 goes on until
    // ClearFailures.
    m_Fake.FailNext(WndCall::Create, "no more windows", 1);
    EXPECT_EQ(wnd_Create("Game", 640, 480, 0), nullptr);
    EXPECT_EQ(wnd_GetLastError(), "no more windows");
    EXPECT_EQ(m_Fake.InitCount(), 0) << "a failed create holds no reference";
    WndWindow* window = wnd_Create("Game", 640, 480, 0);
    ASSERT_NE(window, nullptr) << "the script ran out";

    m_Fake.FailNext(WndCall::SetFullScreen, "mode refused", -1);
    const WndDisplayMode mode{800, 600, 16, 60};
    EXPECT_FALSE(wnd_SetFullScreen(window, WndFullScreen::Exclusive, &mode));
    EXPECT_FALSE(wnd_SetFullScreen(window, WndFullScreen::Desktop, nullptr));
    EXPECT_EQ(wnd_GetFullScreen(window), WndFullScreen::Off);
    m_Fake.ClearFailures();

    // The window already holds one reference, so a failed wnd_Init must leave the count at 1.
    m_Fake.FailNext(WndCall::Init, "no video driver", 1);
    EXPECT_FALSE(wnd_Init());
    EXPECT_EQ(m_Fake.InitCount(), 1);
    m_Fake.FailNext(WndCall::PostEvent, "queue full", 1);
    EXPECT_FALSE(wnd_PostEvent(Event(WndEventType::Quit)));
    m_Fake.FailNext(WndCall::SetClipboardText, "busy", 1);
    EXPECT_FALSE(wnd_SetClipboardText("lost"));
    EXPECT_FALSE(wnd_HasClipboardText());
    m_Fake.FailNext(WndCall::GetDesktopMode, "no display", 1);
    // Starts non-zero so that the check shows the failed query clearing it.
    WndDisplayMode desktop{1, 1, 1, 1};
    EXPECT_FALSE(wnd_GetDesktopMode(desktop));
    EXPECT_EQ(desktop.width, 0u) << "a failed query leaves an empty mode";

    // Calls are logged in order, failed ones with their mark. The Init line belongs to the second
    // create, as the first one failed without leaving any; wnd_GetFullScreen and
    // wnd_HasClipboardText add no line.
    EXPECT_EQ(m_Fake.Log(), "Create 'Game' 640x480 flags=0x0 -> failed\n"
                            "Init\n"
                            "Create 'Game' 640x480 flags=0x0\n"
                            "SetFullScreen Exclusive 800x600 -> failed\n"
                            "SetFullScreen Desktop -> failed\n"
                            "Init -> failed\n"
                            "PostEvent Quit -> failed\n"
                            "SetClipboardText 'lost' -> failed\n"
                            "GetDesktopMode display 0 -> failed\n");
}

TEST_F(WindowFakeTest, FullScreenSetsTheDrawableTheDisplayGives)
{
    WndWindow* window = wnd_Create("Game", 640, 480, WND_RESIZABLE);
    ASSERT_NE(window, nullptr);
    const WndDisplayMode mode{800, 600, 16, 60};
    // A fixed size other than 0 wins over the mode asked for: the third case asks for 800x600 and
    // gets 1280x1024. The desktop case passes no mode and gets the fake's own 1024x768.
    struct Case
    {
        WndFullScreen kind;
        const WndDisplayMode* mode;
        int fixedWidth, fixedHeight; // the configured display that cannot change mode
        int width, height;
    } cases[] = {
        {WndFullScreen::Exclusive, &mode, 0, 0, 800, 600},
        {WndFullScreen::Desktop, nullptr, 0, 0, 1024, 768},
        {WndFullScreen::Exclusive, &mode, 1280, 1024, 1280, 1024},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.kind));
        m_Fake.Config().fullScreenWidth = c.fixedWidth;
        m_Fake.Config().fullScreenHeight = c.fixedHeight;
        ASSERT_TRUE(wnd_SetFullScreen(window, c.kind, c.mode));
        EXPECT_EQ(wnd_GetFullScreen(window), c.kind);
        int w = 0, h = 0;
        wnd_GetDrawableSize(window, w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        ASSERT_TRUE(wnd_SetFullScreen(window, WndFullScreen::Off, nullptr));
        wnd_GetDrawableSize(window, w, h);
        EXPECT_EQ(w, 640) << "the windowed size comes back";
        EXPECT_EQ(h, 480);
    }
    EXPECT_FALSE(wnd_HasOpenGL(window)) << "the standard fake plays a display without GL";
    // The setting is read when asked, so it also changes the answer for a window that exists
    // already.
    m_Fake.Config().openGL = true;
    EXPECT_TRUE(wnd_HasOpenGL(window));
    EXPECT_EQ(wnd_GetDisplayModes().size(), 6u);
    EXPECT_TRUE(wnd_GetDisplayModes(1).empty());
}

// Compares the whole log, so the calls that must leave no trace count too: the zero width and the
// second destroy are missing from it. Init and Shutdown are there without being called by the
// test, since the first window brings the video system up and the last takes it down. Hidden and
// borderless together make the 0x5.
TEST_F(WindowFakeTest, WindowCallsAreRecorded)
{
    WndWindow* window = wnd_Create("Profiling", 320, 240, WND_HIDDEN | WND_BORDERLESS);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(m_Fake.IsShown(window));
    wnd_Show(window);
    EXPECT_TRUE(m_Fake.IsShown(window));
    wnd_SetTitle(window, "Game");
    EXPECT_EQ(m_Fake.Title(window), "Game");
    wnd_SetClientSize(window, 0, 100); // refused by the layer before any back end
    wnd_SetClientSize(window, 400, 300);
    ASSERT_TRUE(wnd_SetClipboardText("Lap 3"));
    EXPECT_EQ(wnd_GetClipboardText(), "Lap 3");
    wnd_Destroy(window);
    wnd_Destroy(window); // a stale handle: nothing happens, nothing recorded
    EXPECT_EQ(m_Fake.Count(WndCall::Destroy), 1u);
    ASSERT_EQ(m_Fake.Find(WndCall::Create).size(), 1u);
    EXPECT_EQ(m_Fake.Find(WndCall::Create)[0].window, window);
    EXPECT_EQ(m_Fake.Log(), "Init\n"
                            "Create 'Profiling' 320x240 flags=0x5\n"
                            "Show\n"
                            "SetTitle 'Game'\n"
                            "SetClientSize 400x300\n"
                            "SetClipboardText 'Lap 3'\n"
                            "Destroy\n"
                            "Shutdown\n");
    EXPECT_FALSE(wnd_IsInitialised()) << "the last window gave its reference back";
    EXPECT_EQ(wnd_GetClipboardText(), "");
}

} // namespace

namespace
{
// A quit signal comes out of the pump as one quit message, with or without a video system.
TEST_F(WindowFakeTest, QuitSignalIsOneQuitMessage)
{
    // A signal left over from earlier would come out as an extra message.
    sys_ClearQuitSignal();
    // The fixture starts uninitialised, so the first round polls with no video system; the order
    // false, true matters because nothing in the loop shuts it down.
    for (bool init : {false, true})
    {
        SCOPED_TRACE(init);
        if (init)
        {
            ASSERT_TRUE(wnd_Init());
        }
        // Still set from the round before; without this the check after sys_RequestQuit would
        // prove nothing.
        wnd_ClearQuitRequest();
        sys_RequestQuit();
        EXPECT_TRUE(wnd_QuitRequested());
        WndEvent e;
        ASSERT_TRUE(wnd_PollEvent(e));
        EXPECT_EQ(e.type, WndEventType::Quit);
        EXPECT_FALSE(wnd_PollEvent(e));
        EXPECT_TRUE(wnd_QuitRequested());
    }
}

TEST_F(WindowFakeTest, CursorTopmostIconScreenSaverAndClassReachTheBackEnd)
{
    ASSERT_TRUE(wnd_Init());
    WndWindow* w = wnd_Create("Game", 64, 48, 0);
    ASSERT_NE(w, nullptr);
    // Drops the Init and Create lines, so the log compared below begins with the class.
    m_Fake.ClearRecords();
    wnd_SetWindowClass("BKN2000");
    wnd_ShowCursor(false);
    EXPECT_FALSE(wnd_IsCursorShown());
    wnd_SetTopmost(w, true);
    wnd_SetTopmost(w, false);
    // Four bytes a pixel: 2 x 3 x 4 = 24. The fake records the first byte as the call's value,
    // which is how the pixels are checked to have arrived.
    std::vector<uint8_t> icon(2 * 3 * 4, 0);
    icon[0] = 200;
    EXPECT_TRUE(wnd_SetIcon(w, 2, 3, icon.data(), icon.size()));
    wnd_SetScreenSaverEnabled(false);
    EXPECT_FALSE(wnd_IsScreenSaverEnabled());
    wnd_ShowCursor(true);
    wnd_SetScreenSaverEnabled(true);
    EXPECT_EQ(m_Fake.Log(), "SetWindowClass 'BKN2000'\nShowCursor off\nSetTopmost on\nSetTopmost off\n"
                            "SetIcon 2x3\nSetScreenSaver off\nShowCursor on\nSetScreenSaver on\n");
    EXPECT_EQ(wnd_GetWindowClass(), "BKN2000");
    EXPECT_EQ(m_Fake.Find(WndCall::SetIcon).at(0).value, 200);
    // TearDown leaves the class name alone, so the test clears it itself.
    wnd_SetWindowClass("");
}

// Icons of a wrong size or for a window gone are refused before the back end sees them.
TEST_F(WindowFakeTest, IconAndTopmostCheckTheirArguments)
{
    ASSERT_TRUE(wnd_Init());
    WndWindow* w = wnd_Create("Game", 64, 48, 0);
    // 16 bytes suit 2x2 at four bytes a pixel. So 2x3 fails for needing 24, 0x0 for being empty
    // although 0 bytes match, and the null pointer although its size is right. After the destroy
    // all is right but the handle.
    std::vector<uint8_t> icon(16, 1);
    EXPECT_FALSE(wnd_SetIcon(w, 2, 3, icon.data(), icon.size()));
    EXPECT_FALSE(wnd_SetIcon(w, 0, 0, icon.data(), 0));
    EXPECT_FALSE(wnd_SetIcon(w, 2, 2, nullptr, 16));
    wnd_Destroy(w);
    EXPECT_FALSE(wnd_SetIcon(w, 2, 2, icon.data(), icon.size()));
    wnd_SetTopmost(w, true);
    EXPECT_EQ(m_Fake.Count(WndCall::SetIcon), 0u);
    EXPECT_EQ(m_Fake.Count(WndCall::SetTopmost), 0u);
}
} // namespace
