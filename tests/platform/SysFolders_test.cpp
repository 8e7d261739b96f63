/*
 * Checks how the user and game folders are chosen from environment variables, using scoped
 * overrides that are undone after each case. The user folder is taken from the first usable
 * variable in a fixed order and is created on request; the game folder falls back to the
 * executable's own.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "tests/common/TempDir.h"

namespace
{

TEST(SysFolders, UserFolderFollowsTheEnvironmentAndIsCreated)
{
    TempDir dir;
    struct Case
    {
        const char* userDir; // relative to the test folder, or null
        const char* xdg;     // as given: relative entries are ignored
        const char* home;
        std::string expected;
    };
    const std::string base = dir.Path();
    const Case cases[] = {
        {"user/", nullptr, nullptr, base + "/user"},
        {nullptr, "xdg", nullptr, base + "/xdg/bkn2000"},
        {nullptr, nullptr, "home", base + "/home/.local/share/bkn2000"},
        {nullptr, "relative/xdg", "home2", base + "/home2/.local/share/bkn2000"},
    };
    // BKN_USER_DIR is used as it is, less its closing slash, while the other two get a bkn2000
    // folder below them. A relative XDG_DATA_HOME is passed over and HOME decides.
    for (const Case& c : cases)
    {
        const std::string user = c.userDir ? base + "/" + c.userDir : "";
        const std::string xdg = c.xdg ? (std::string(c.xdg).rfind("relative", 0) == 0 ? c.xdg : base + "/" + c.xdg) : "";
        const std::string home = c.home ? base + "/" + c.home : "";
        ScopedEnv e1("BKN_USER_DIR", c.userDir ? user.c_str() : nullptr);
        ScopedEnv e2("XDG_DATA_HOME", c.xdg ? xdg.c_str() : nullptr);
        // HOME points into the test folder even when a row leaves it out, so no case can create
        // folders in the real home.
        ScopedEnv e3("HOME", c.home ? home.c_str() : base.c_str());
        EXPECT_EQ(sys_GetUserDir(), c.expected);
        // Each row expects a different folder, so its existence comes from this row's call and not
        // from an earlier one.
        EXPECT_TRUE(sys_IsDirectory(c.expected.c_str())) << c.expected;
    }
}

TEST(SysFolders, GameFolderIsTheVariableOrTheExecutablesFolder)
{
    TempDir dir;
    {
        ScopedEnv game("BKN_GAME_DIR", (dir.Path() + "/").c_str());
        EXPECT_EQ(sys_GetGameDir(), dir.Path());
    }
    ScopedEnv game("BKN_GAME_DIR", nullptr);
    const std::string exeDir = sys_GetExecutableDir();
    EXPECT_EQ(sys_GetGameDir(), exeDir);
    // Compares with the file name of this test program, so renaming the program means changing it
    // here.
    EXPECT_TRUE(sys_IsRegularFile((exeDir + "/test_platform").c_str())) << exeDir;
}

} // namespace
