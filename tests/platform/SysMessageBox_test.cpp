/*
 * Checks which button a message box answers with when nobody can press one, how a run without a
 * screen is recognised, and when an installed handler is called. sys_MessageBox asks the handler
 * only if one is set and the environment allows a window; otherwise it gives the default answer
 * for the button set.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/SysMessageBox.h"
#include "tests/common/TempDir.h"

namespace
{

TEST(SysMessageBox, DefaultAnswerIsTheDefaultButtonOfTheSet)
{
    struct Case
    {
        uint32_t type;
        int answer;
    };
    // The button set and the default-button flag decide the answer together; icon and topmost
    // flags do not change it. With YESNO, button 2 is No, but button 3 does not exist and falls
    // back to Yes.
    const Case cases[] = {
        {SYS_MB_OK, SYS_IDOK},
        {SYS_MB_OK | SYS_MB_ICONERROR | SYS_MB_TOPMOST, SYS_IDOK},
        {SYS_MB_OKCANCEL, SYS_IDOK},
        {SYS_MB_OKCANCEL | SYS_MB_DEFBUTTON2, SYS_IDCANCEL},
        {SYS_MB_ABORTRETRYIGNORE | SYS_MB_DEFBUTTON3, SYS_IDIGNORE},
        {SYS_MB_YESNOCANCEL | SYS_MB_DEFBUTTON3, SYS_IDCANCEL},
        {SYS_MB_YESNO | SYS_MB_ICONQUESTION, SYS_IDYES},
        {SYS_MB_YESNO | SYS_MB_DEFBUTTON2, SYS_IDNO},
        {SYS_MB_RETRYCANCEL, SYS_IDRETRY},
        {SYS_MB_YESNO | SYS_MB_DEFBUTTON3, SYS_IDYES}, // no third button: the first is taken
        {0x9, SYS_IDOK},                               // unknown set: treated as OK only
    };
    for (const Case& c : cases)
        EXPECT_EQ(sys_MessageBoxDefaultAnswer(c.type), c.answer) << std::hex << c.type;
}

TEST(SysMessageBox, HeadlessDetection)
{
    struct Case
    {
        const char* display;
        const char* wayland;
        const char* ci;
        const char* driver;
        bool headless;
    };
    // A display of either kind is needed, and a non-empty CI or an offscreen or dummy driver
    // overrules it.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, true},
        {":0", nullptr, nullptr, nullptr, false},
        {nullptr, "wayland-0", nullptr, nullptr, false},
        {":0", nullptr, "true", nullptr, true},
        {":0", nullptr, "", nullptr, false}, // an empty CI is not set
        {":0", nullptr, nullptr, "offscreen", true},
        {":0", nullptr, nullptr, "dummy", true},
        {":0", nullptr, nullptr, "x11", false},
    };
    // All four variables are set or removed in each row, so the settings of the machine running
    // the test, such as CI on a build server, cannot decide the result.
    for (const Case& c : cases)
    {
        ScopedEnv d("DISPLAY", c.display);
        ScopedEnv w("WAYLAND_DISPLAY", c.wayland);
        ScopedEnv ci("CI", c.ci);
        ScopedEnv v("SDL_VIDEODRIVER", c.driver);
        EXPECT_EQ(sys_IsHeadless(), c.headless)
            << (c.display ? c.display : "-") << " " << (c.ci ? c.ci : "-") << " " << (c.driver ? c.driver : "-");
    }
}

int s_Calls = 0;
std::string s_Seen;
int RecordingBox(const char* text, const char* caption, uint32_t)
{
    ++s_Calls;
    s_Seen = std::string(caption) + "|" + text;
    // No is not the default of the YESNO box used below, so the answer itself tells whether the
    // handler or the default gave it.
    return SYS_IDNO;
}

TEST(SysMessageBox, HandlerIsUsedOnlyWhenABoxCanBeShown)
{
    s_Calls = 0;
    sys_SetMessageBoxHandler(RecordingBox);
    {
        ScopedEnv d("DISPLAY", ":0");
        ScopedEnv ci("CI", nullptr);
        ScopedEnv v("SDL_VIDEODRIVER", nullptr);
        EXPECT_EQ(sys_MessageBox("Quit?", "Question", SYS_MB_YESNO), SYS_IDNO);
        EXPECT_EQ(s_Calls, 1);
        EXPECT_EQ(s_Seen, "Question|Quit?");
    }
    {
        // The handler is still installed here, but CI alone makes the run headless, so the box
        // answers its default, Yes, and the call count stays at 1.
        ScopedEnv ci("CI", "1");
        EXPECT_EQ(sys_MessageBox("Quit?", "Question", SYS_MB_YESNO), SYS_IDYES);
        EXPECT_EQ(s_Calls, 1) << "headless runs never reach a real box";
    }
    // Null removes the handler, which also keeps it from staying in place for later tests.
    sys_SetMessageBoxHandler(nullptr);
    {
        ScopedEnv d("DISPLAY", ":0");
        ScopedEnv ci("CI", nullptr);
        ScopedEnv v("SDL_VIDEODRIVER", nullptr);
        EXPECT_EQ(sys_MessageBox("Go on?", "Q", SYS_MB_OKCANCEL | SYS_MB_DEFBUTTON2), SYS_IDCANCEL)
            << "without a window layer every box answers its default";
        EXPECT_EQ(s_Calls, 1);
    }
}

} // namespace
