// How the real message box on an X display answers keys, the mouse and being closed, and how it looks:
// the outer tests run the inner ones in a virtual X server of their own.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/SysMessageBox.h"
#include "platform/window/Window.h"
#include "tests/common/XvfbWindows.h"

#if defined(BKN_HAVE_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// Environment variable without which the inner tests skip themselves. The outer test at the end
// stands outside the X11 guard, so it spells this name and the screen size out again; both places
// must agree.
constexpr const char* kInsideMarker = "BKN_TEST_MESSAGE_BOX_INPUT_ON_X";
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;

// A box asked for in this thread while another acts on it once it is on the screen.
struct Asked
{
    int answer = 0;
    XWindowGeometry box;
};

// The box blocks the thread that asks for it, so the watcher starts first and finds the window by
// its caption while sys_MessageBox waits. act runs on the watcher's thread. The watcher alone
// writes asked.box, and it is read only after join, so no lock is needed.
Asked AskWhile(const char* text, const char* caption, uint32_t type,
               const std::function<void(const XWindowGeometry&)>& act)
{
    Asked asked;
    std::thread watcher([&] {
        asked.box = XWindowNamed(caption, 60.0);
        if (asked.box.found)
            act(asked.box); // else the run's time limit ends the box nobody can see
    });
    asked.answer = sys_MessageBox(text, caption, type);
    watcher.join();
    return asked;
}

void Xdotool(const XWindowGeometry& box, std::vector<std::string> args)
{
    // xdotool runs its arguments as one chain of commands. Focusing comes first, and --sync waits
    // for it, because keys sent without a window go to whichever window has the focus.
    args.insert(args.begin(), {"windowfocus", "--sync", std::to_string(box.id)});
    ChildOptions options;
    options.timeoutSeconds = 20.0;
    const ChildResult r = RunChild(FindOnPath("xdotool"), args, options);
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
}

std::function<void(const XWindowGeometry&)> Keys(std::vector<std::string> keys)
{
    return [keys](const XWindowGeometry& box) {
        std::vector<std::string> args{"key", "--delay", "150"};
        args.insert(args.end(), keys.begin(), keys.end());
        Xdotool(box, args);
    };
}

// A click at a part `across` of the box's width and `down` pixels from its top (from its bottom when
// negative), then the keys.
std::function<void(const XWindowGeometry&)> ClickThen(double across, int down, std::vector<std::string> keys)
{
    return [=](const XWindowGeometry& box) {
        // With --window the position counts from the box's own corner. For a box 400 wide and 150
        // high, across 0.5 and down -20 give x = 200 and y = 150 - 20 = 130; button 1 is the left
        // one.
        std::vector<std::string> args{"mousemove", "--window", std::to_string(box.id),
                                      std::to_string(int(box.width * across)),
                                      std::to_string(down >= 0 ? down : box.height + down), "click", "1"};
        if (!keys.empty())
        {
            args.insert(args.end(), {"sleep", "0.2", "key", "--delay", "150"});
            args.insert(args.end(), keys.begin(), keys.end());
        }
        Xdotool(box, args);
    };
}

// What a window manager sends when the box's close button is pressed.
void AskToClose(const XWindowGeometry& box)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(box.id);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server hands the event to the client that created the window,
    // whatever events it selected. Closing the display afterwards flushes it out.
    XSendEvent(display, Window(box.id), False, NoEventMask, &event);
    XCloseDisplay(display);
}

TEST(InsideXvfbMessageBoxInput, AnswersKeysClicksAndClosing)
{
    if (!std::getenv(kInsideMarker))
        GTEST_SKIP() << "runs inside the virtual X server only (MessageBoxInputOnX.*)";
    ASSERT_TRUE(wnd_Init()) << wnd_GetLastError();
    wnd_InstallMessageBoxHandler();
    struct Case
    {
        const char* caption;
        uint32_t type;
        std::function<void(const XWindowGeometry&)> act;
        int expected;
    };
    // Without a DEFBUTTON flag the first button starts as the default, so Right, Down, Return goes
    // from Abort over Retry to Ignore. Where a key or click is to do nothing, Tab and Return
    // follow to end the box on its second button.
    const Case cases[] = {
        {"Return answers the default button", SYS_MB_OKCANCEL | SYS_MB_DEFBUTTON2, Keys({"Return"}), SYS_IDCANCEL},
        {"Space answers the default button", SYS_MB_YESNO, Keys({"space"}), SYS_IDYES},
        {"Escape answers its button", SYS_MB_YESNOCANCEL, Keys({"Escape"}), SYS_IDCANCEL},
        {"Escape does nothing without its button", SYS_MB_YESNO, Keys({"Escape", "Tab", "Return"}), SYS_IDNO},
        {"Tab moves to the next button", SYS_MB_YESNOCANCEL, Keys({"Tab", "Return"}), SYS_IDNO},
        {"Shift Tab moves back", SYS_MB_YESNOCANCEL | SYS_MB_DEFBUTTON3, Keys({"shift+Tab", "Return"}),
         SYS_IDNO},
        {"Left from the first button goes round", SYS_MB_ABORTRETRYIGNORE, Keys({"Left", "Return"}),
         SYS_IDIGNORE},
        {"Right and Down move on", SYS_MB_ABORTRETRYIGNORE, Keys({"Right", "Down", "Return"}), SYS_IDIGNORE},
        {"Up moves back", SYS_MB_ABORTRETRYIGNORE | SYS_MB_DEFBUTTON3, Keys({"Up", "Return"}), SYS_IDRETRY},
        // The buttons stand in a row in the middle of the bottom edge, the middle one of three under
        // the box's centre.
        {"A click answers the button under it", SYS_MB_ABORTRETRYIGNORE, ClickThen(0.5, -20, {}), SYS_IDRETRY},
        {"A click off the buttons answers nothing", SYS_MB_OKCANCEL, ClickThen(0.5, 4, {"Tab", "Return"}),
         SYS_IDCANCEL},
        {"Closed, it answers what Escape does", SYS_MB_OKCANCEL, AskToClose, SYS_IDCANCEL},
        {"Closed without an Escape button, the default", SYS_MB_YESNO | SYS_MB_DEFBUTTON2, AskToClose, SYS_IDNO},
        {"Destroyed by another program, the default", SYS_MB_ABORTRETRYIGNORE | SYS_MB_DEFBUTTON3,
         [](const XWindowGeometry& box) {
             // Run directly and not through Xdotool(), which would put a focus change in front.
             // windowclose destroys the window outright, unlike the polite request of AskToClose.
             ChildOptions options;
             options.timeoutSeconds = 20.0;
             const ChildResult r = RunChild(FindOnPath("xdotool"), {"windowclose", std::to_string(box.id)}, options);
             EXPECT_TRUE(r.Exited(0)) << r.Describe();
         },
         SYS_IDIGNORE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.caption);
        const Asked asked = AskWhile("Pick one.", c.caption, c.type, c.act);
        ASSERT_TRUE(asked.box.found) << asked.box.info;
        EXPECT_EQ(asked.answer, c.expected);
    }
    wnd_Shutdown();
}

// The colours of the kinds' icons.
enum Hue
{
    Red,
    Yellow,
    Blue,
    HueCount,
};

// Pixels of the box of each icon colour.
std::array<int, HueCount> CountHues(const XWindowGeometry& box)
{
    std::array<int, HueCount> counts{};
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return counts;
    XImage* image =
        XGetImage(display, Window(box.id), 0, 0, unsigned(box.width), unsigned(box.height), AllPlanes, ZPixmap);
    for (int y = 0; image && y < box.height; ++y)
        for (int x = 0; x < box.width; ++x)
        {
            // Takes the pixel as 0xRRGGBB: 0xC83228 gives r = 200, g = 50, b = 40, which counts as
            // red.
            const unsigned long p = XGetPixel(image, x, y);
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            // Each comparison adds 0 or 1. The ranges do not overlap, since red needs g below 90,
            // yellow g above 140 and blue r below 100, so a pixel counts for one hue at most;
            // white, black and greys count for none.
            counts[Red] += r > 150 && g < 90 && b < 90;
            counts[Yellow] += r > 180 && g > 140 && b < 80;
            counts[Blue] += b > 190 && r < 100 && g < 160;
        }
    if (image)
        XDestroyImage(image);
    XCloseDisplay(display);
    return counts;
}

TEST(InsideXvfbMessageBoxInput, ShowsTheKindCaptionAndText)
{
    if (!std::getenv(kInsideMarker))
        GTEST_SKIP() << "runs inside the virtual X server only (MessageBoxInputOnX.*)";
    ASSERT_TRUE(wnd_Init()) << wnd_GetLastError();
    wnd_InstallMessageBoxHandler();
    // On a screen 600 pixels high, 120 lines would have five pixels each, so this text cannot be
    // shown whole at a readable size; the box must still stay on the screen.
    std::string longText;
    for (int line = 0; line < 120; ++line)
        longText += "A line of a report far too long for any screen, with words enough to be wrapped more "
                    "than once in the box.\n";
    struct Case
    {
        const char* caption; // as given
        const char* title;   // as the display has it, UTF-8
        uint32_t type;
        const char* text;
        Hue icon;
    };
    // The Latin-1 caption is not valid UTF-8 yet must reach the display as UTF-8: bytes F6 DF
    // become C3 B6 C3 9F. The literals are split before the e because a hex escape would otherwise
    // swallow it as another digit. A box with no icon flag is expected to show blue.
    const Case cases[] = {
        {"Error box", "Error box", SYS_MB_OK | SYS_MB_ICONERROR, "The file is damaged.", Red},
        {"Warning box", "Warning box", SYS_MB_OKCANCEL | SYS_MB_ICONWARNING, "Low on disk space.", Yellow},
        {"Information box", "Information box", SYS_MB_OK | SYS_MB_ICONINFORMATION, "Saved.", Blue},
        {"Question box", "Question box", SYS_MB_YESNO | SYS_MB_ICONQUESTION, "Quit?", Blue},
        {"Gr\xC3\xB6\xC3\x9F" "e in UTF-8", "Gr\xC3\xB6\xC3\x9F" "e in UTF-8", SYS_MB_OK, "\xE2\x82\xAC 5", Blue},
        {"Gr\xF6\xDF" "e in Latin-1", "Gr\xC3\xB6\xC3\x9F" "e in Latin-1", SYS_MB_OK, "5 \xA3", Blue},
        {"Long report", "Long report", SYS_MB_OK | SYS_MB_ICONERROR, longText.c_str(), Red},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        std::array<int, HueCount> seen{};
        XWindowGeometry box;
        std::thread watcher([&] {
            box = XWindowNamed(c.title, 60.0);
            if (!box.found)
                return;
            // Looked at once it has been drawn: the window is on the screen before its first picture.
            for (int look = 0; look < 50 && seen[c.icon] < 200; ++look)
            {
                // Up to 50 looks with 100 ms between them, ending early at 200 pixels of the
                // expected hue. If that never comes, Return is still pressed below, so the test
                // fails on its counts instead of hanging.
                seen = CountHues(box);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            Keys({"Return"})(box);
        });
        const int answer = sys_MessageBox(c.text, c.caption, c.type);
        watcher.join();
        ASSERT_TRUE(box.found) << box.info;
        EXPECT_EQ(answer, sys_MessageBoxDefaultAnswer(c.type));
        EXPECT_TRUE(box.OnScreen(kScreenWidth, kScreenHeight)) << box.info;
        // The expected hue needs the same 200 pixels that end the looking; the others must be
        // absent altogether, so one stray pixel of a wrong hue fails the case.
        for (int hue = 0; hue < HueCount; ++hue)
        {
            if (hue == c.icon)
                EXPECT_GE(seen[hue], 200) << "hue " << hue;
            else
                EXPECT_EQ(seen[hue], 0) << "hue " << hue;
        }
    }
    wnd_Shutdown();
}
} // namespace
#endif

TEST(MessageBoxInputOnX, AnswersAndLooksAsAsked)
{
    const std::string missing = MissingXvfbTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
#if !defined(BKN_HAVE_X11)
    GTEST_SKIP() << "built without the X client library";
#endif
    const ChildResult run =
        RunTestsUnderX("InsideXvfbMessageBoxInput.*", "BKN_TEST_MESSAGE_BOX_INPUT_ON_X", 800, 600);
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    // An exit code of 0 is not enough: a filter that matches nothing and tests that skip also give
    // it. The count is the number of inner tests under this filter and changes with them.
    EXPECT_NE(run.out.find("[  PASSED  ] 2 tests."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}
