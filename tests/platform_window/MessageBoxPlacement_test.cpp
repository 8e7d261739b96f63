// Where the real message box opens on an X display without a window manager, whatever window has the
// keyboard when it is asked: the outer test runs the inner one in a virtual X server of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/sys/SysMessageBox.h"
#include "platform/window/Window.h"
#include "tests/common/XvfbWindows.h"

#if defined(BKN_HAVE_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace
{
constexpr const char* kInsideMarker = "BKN_TEST_MESSAGE_BOX_ON_X";
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// The window a window manager would keep the box over: 0 for none.
long TransientFor(long box)
{
#if defined(BKN_HAVE_X11)
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    Window owner = None;
    if (!XGetTransientForHint(display, Window(box), &owner))
        owner = None;
    XCloseDisplay(display);
    return long(owner);
#else
    (void)box;
    return 0;
#endif
}

enum class Owner
{
    Nobody,
    Hidden, // the tiny hidden window the first start's question stands on
    Shown,  // a window of the program, windowed and raised
};

TEST(InsideXvfbMessageBox, OpensCentredWhateverWindowHasTheKeyboard)
{
    if (!std::getenv(kInsideMarker))
        GTEST_SKIP() << "runs inside the virtual X server only (MessageBoxOnX.*)";
    ASSERT_TRUE(wnd_Init()) << wnd_GetLastError();
    wnd_InstallMessageBoxHandler();
    const XWindowGeometry root = XRootGeometry();
    ASSERT_EQ(root.width, kScreenWidth) << root.info;
    ASSERT_EQ(root.height, kScreenHeight) << root.info;

    struct Case
    {
        Owner owner;
        const char* caption;
    };
    const Case cases[] = {{Owner::Nobody, "Question with no window"},
                          {Owner::Hidden, "Question over a hidden window"},
                          {Owner::Shown, "Question over a window"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.caption);
        WndWindow* owner = nullptr;
        long ownerId = 0;
        if (c.owner == Owner::Hidden)
            owner = wnd_Create("", 1, 1, WND_BORDERLESS | WND_NO_OPENGL | WND_HIDDEN);
        if (c.owner == Owner::Shown)
        {
            owner = wnd_Create("Owner", 300, 200, WND_NO_OPENGL);
            wnd_Raise(owner);
            const XWindowGeometry shown = XWindowNamed("Owner");
            ASSERT_TRUE(shown.found);
            ownerId = shown.id;
        }
        if (c.owner != Owner::Nobody)
        {
            ASSERT_NE(owner, nullptr) << wnd_GetLastError();
        }
        wnd_PumpEvents();

        // The box blocks this thread until it is answered: another looks at it and presses Return.
        XWindowGeometry box;
        long transientFor = -1;
        std::atomic<bool> answered{false};
        std::thread watcher([&] {
            box = XWindowNamed(c.caption, 60.0);
            if (!box.found)
                return; // the run's time limit ends the box nobody can see
            transientFor = TransientFor(box.id);
            ChildOptions options;
            options.timeoutSeconds = 10.0;
            // A key that reaches the box before it takes input is lost (more likely on a busy
            // machine): press again until the box has answered.
            for (int press = 0; press < 20 && !answered; ++press)
            {
                RunChild(FindOnPath("xdotool"),
                         {"windowfocus", "--sync", std::to_string(box.id), "key", "--delay", "100", "Return"},
                         options);
                for (int wait = 0; wait < 40 && !answered; ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const int answer = sys_MessageBox("Shall the program look at this computer's display first?", c.caption,
                                          SYS_MB_OKCANCEL | SYS_MB_ICONQUESTION | SYS_MB_TOPMOST);
        answered = true;
        watcher.join();
        ASSERT_TRUE(box.found) << box.info;
        EXPECT_EQ(answer, SYS_IDOK);
        EXPECT_TRUE(box.OnScreen(kScreenWidth, kScreenHeight)) << box.info;
        EXPECT_LE(box.OffCentreX(kScreenWidth), 1) << box.info;
        EXPECT_LE(box.OffCentreY(kScreenHeight), 1) << box.info;
        // Owned by the window that has the keyboard, for a window manager to keep it over that one.
        if (c.owner != Owner::Hidden)
        {
            EXPECT_EQ(transientFor, ownerId);
        }
        if (owner)
            wnd_Destroy(owner);
    }
    wnd_Shutdown();
}

TEST(MessageBoxOnX, OpensCentredOnTheScreen)
{
    const std::string missing = MissingXvfbTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    const ChildResult run = RunTestsUnderX("InsideXvfbMessageBox.*", kInsideMarker, kScreenWidth, kScreenHeight);
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}
} // namespace
