#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "platform/sys/SysSignal.h"

namespace
{
class SysSignalTest : public ::testing::Test
{
protected:
    void SetUp() override { sys_ClearQuitSignal(); }
    void TearDown() override
    {
        sys_RemoveQuitSignals();
        sys_ClearQuitSignal();
    }
};

// Each quit signal sets the request, which is taken once; the process goes on running.
TEST_F(SysSignalTest, TermAndIntSetOneRequestTakenOnce)
{
    sys_InstallQuitSignals();
    for (int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        EXPECT_FALSE(sys_QuitSignalled());
        ASSERT_EQ(raise(signal), 0);
        EXPECT_TRUE(sys_QuitSignalled());
        EXPECT_EQ(sys_LastQuitSignal(), signal);
        EXPECT_TRUE(sys_TakeQuitSignal());
        EXPECT_FALSE(sys_TakeQuitSignal());
        EXPECT_FALSE(sys_QuitSignalled());
    }
}

// Installing twice keeps the first handlers to put back, so that removal does not leave ours behind.
TEST_F(SysSignalTest, RemovalPutsBackThePreviousHandler)
{
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    sys_InstallQuitSignals();
    sys_InstallQuitSignals();
    EXPECT_TRUE(sys_QuitSignalsInstalled());
    sys_RemoveQuitSignals();
    EXPECT_FALSE(sys_QuitSignalsInstalled());
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(SysSignalTest, RequestInCodeHasNoSignalNumber)
{
    sys_RequestQuit();
    EXPECT_TRUE(sys_QuitSignalled());
    EXPECT_EQ(sys_LastQuitSignal(), 0);
    sys_ClearQuitSignal();
    EXPECT_FALSE(sys_QuitSignalled());
}

// A key wait on a pipe returns at once: an unattended run never hangs on it.
TEST_F(SysSignalTest, KeyWaitOnlyOnATerminal)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(dup2(fds[0], STDIN_FILENO), 0);
    EXPECT_FALSE(sys_IsTerminal(STDIN_FILENO));
    EXPECT_FALSE(sys_WaitForKeyOnTerminal());
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(fds[0]);
    close(fds[1]);
}
} // namespace
