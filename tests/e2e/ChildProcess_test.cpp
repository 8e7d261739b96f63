// The helper that runs the project's programs for the end-to-end tests, tried on the shell.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/common/ChildProcess.h"
#include "tests/common/TempDir.h"

namespace
{
ChildResult Shell(const std::string& script, const ChildOptions& options = {})
{
    return RunChild("/bin/sh", {"-c", script}, options);
}

double Seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
}  // namespace

TEST(ChildProcess, KeepsBothOutputsApartWithTheExitStatus)
{
    const ChildResult r = Shell("echo out; echo err >&2; echo more; exit 3");
    EXPECT_TRUE(r.Exited(3)) << r.Describe();
    EXPECT_EQ(r.out, "out\nmore\n");
    EXPECT_EQ(r.err, "err\n");

    // More than a pipe holds on both outputs at once: neither may stall the other.
    const ChildResult big = Shell("head -c 300000 /dev/zero | tr '\\000' a; head -c 300000 /dev/zero | tr '\\000' b >&2");
    EXPECT_TRUE(big.Exited(0)) << big.error;
    EXPECT_EQ(big.out, std::string(300000, 'a'));
    EXPECT_EQ(big.err, std::string(300000, 'b'));

    // Standard input is empty rather than the test's own.
    EXPECT_EQ(Shell("cat; echo end").out, "end\n");
}

TEST(ChildProcess, ARunPastItsLimitIsKilledWithWhatItStarted)
{
    ChildOptions options;
    options.timeoutSeconds = 0.5;
    struct Case
    {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"a child that never ends", "echo started; exec sleep 30"},
        // The grandchild keeps the outputs open after the child itself is gone.
        {"a grandchild that keeps the outputs", "sleep 30 & echo started"},
        {"a child that closes its outputs and waits", "echo started; exec sleep 30 >/dev/null 2>&1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const double start = Seconds();
        const ChildResult r = Shell(c.script, options);
        const double took = Seconds() - start;
        EXPECT_LT(took, 10.0);
        EXPECT_EQ(r.out, "started\n") << "what it wrote before the limit is kept";
        if (std::string(c.name) == "a grandchild that keeps the outputs")
        {
            // The child itself ended in time; its grandchild was killed with the group.
            EXPECT_TRUE(r.timedOut) << r.Describe();
        }
        else
        {
            EXPECT_TRUE(r.timedOut) << r.Describe();
            EXPECT_EQ(r.signal, SIGKILL) << r.Describe();
            EXPECT_FALSE(r.Exited(0));
        }
    }
}

TEST(ChildProcess, ReportsSignalsMissingProgramsEnvironmentAndFolder)
{
    const ChildResult killed = Shell("kill -SEGV $$");
    EXPECT_TRUE(killed.started);
    EXPECT_FALSE(killed.timedOut);
    EXPECT_EQ(killed.signal, SIGSEGV) << killed.Describe();
    EXPECT_EQ(killed.exitCode, -1);

    const ChildResult missing = RunChild("/nonexistent/program", {});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.Exited(0));
    EXPECT_NE(missing.error.find("/nonexistent/program"), std::string::npos) << missing.error;

    setenv("BKN_CHILD_TEST_KEPT", "inherited", 1);
    setenv("BKN_CHILD_TEST_GONE", "inherited", 1);
    TempDir dir("bkn_child");
    ChildOptions options;
    options.environment = {{"BKN_CHILD_TEST_SET", "given"}, {"BKN_CHILD_TEST_GONE", std::nullopt}};
    options.workingDir = dir.Path();
    const ChildResult env =
        Shell("echo \"$BKN_CHILD_TEST_KEPT/$BKN_CHILD_TEST_SET/${BKN_CHILD_TEST_GONE-unset}\"; pwd -P", options);
    EXPECT_TRUE(env.Exited(0)) << env.Describe();
    const std::string real = std::filesystem::canonical(dir.Path()).string();
    EXPECT_EQ(env.out, "inherited/given/unset\n" + real + "\n");
    unsetenv("BKN_CHILD_TEST_KEPT");
    unsetenv("BKN_CHILD_TEST_GONE");
}

// A test can act on the child while it runs: here it ends a child that would wait past the limit
// once the child is up, and a variable the test was started with is replaced by the one given, not
// added after it.
TEST(ChildProcess, WhileRunningActsOnTheRunningChildAndGivenVariablesWin)
{
    setenv("BKN_CHILD_TEST_DIR", "/inherited", 1);
    TempDir dir("bkn_child_running");
    const std::string up = dir.Path() + "/up";
    ChildOptions options;
    options.environment = {{"BKN_CHILD_TEST_DIR", "/given"}};
    options.timeoutSeconds = 60.0;
    bool signalled = false;
    options.whileRunning = [&](pid_t pid) {
        if (!signalled && std::filesystem::exists(up))
            signalled = kill(pid, SIGTERM) == 0;
    };
    const ChildResult r = Shell("echo \"$BKN_CHILD_TEST_DIR\"; touch '" + up + "'; exec sleep 50", options);
    unsetenv("BKN_CHILD_TEST_DIR");
    EXPECT_TRUE(signalled);
    EXPECT_FALSE(r.timedOut) << r.Describe();
    EXPECT_EQ(r.signal, SIGTERM) << r.Describe();
    EXPECT_EQ(r.out, "/given\n");
}
