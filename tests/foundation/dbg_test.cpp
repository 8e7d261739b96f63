/*
 * Tests the log by reading back the file it writes and by catching the ErrorException that the
 * error functions raise. The fixture resets the process-wide log state; a test then opens the log
 * itself, makes its calls and compares the exact text that Body() returns. Exception text and log
 * text are checked separately, because errors must be raised even with no log open. Console echo
 * is checked by capturing stdout, writing from several threads by matching line after line, and
 * the play time entries with a clock that the test sets.
 */
#include <gtest/gtest.h>

#include <new>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "platform/sys/SysConsole.h"
#include "tests/common/TempDir.h"

namespace
{

// Each test logs into its own folder, which is also the current directory at dbg_OpenLog.
class DbgLogTest : public ::testing::Test
{
protected:
    DbgLogTest() : cwd(dir.Path()), user("BKN_USER_DIR", dir.Path().c_str()), ci("CI", "1") {}
    void SetUp() override
    {
        // The log, the message box switch and the caller position belong to the whole process.
        // TearDown leaves the caller position alone, so it is cleared here for a test that follows
        // one which set it.
        dbg_CloseLog();
        dbg_SetMessageBoxesSuppressed(false);
        dbg_CallerFile = nullptr;
        dbg_CallerLine = 0;
    }
    void TearDown() override
    {
        dbg_CloseLog();
        dbg_SetMessageBoxesSuppressed(false);
    }
    // What the log holds after the session header.
    std::string Body(const std::string& name = "dbg.txt") const
    {
        // Without the build line there is no header to cut off, and the whole text is returned, so
        // that a failed comparison shows what the log really held.
        std::string all = dir.Read(name);
        size_t end = all.find("\nRelease Build\n");
        if (end == std::string::npos)
            return all;
        // The search for the blank line starts at the build line, because the header itself opens
        // with two newlines that would match too early. Adding 2 skips both newlines.
        end = all.find("\n\n", end + 1);
        return end == std::string::npos ? all : all.substr(end + 2);
    }

    // Must stay ahead of the members below: they are built in this order and take its path, and
    // they are destroyed in reverse, so the folder outlives the current directory setting that
    // points to it.
    TempDir dir;
    ScopedCwd cwd;
    ScopedEnv user;
    ScopedEnv ci;
};

TEST_F(DbgLogTest, LoggingOffWritesNothingButErrorsStillRaise)
{
    EXPECT_EQ(dbg_Printf("hello %d\n", 1), 0);
    EXPECT_EQ(dir.CountEntries(), 0);

    dbg_OpenLog("dbg.txt");
    dbg_CloseLog();
    // A snapshot taken after closing, so the later comparisons catch anything that a call adds
    // while no log is open.
    const std::string closed = dir.Read("dbg.txt");
    EXPECT_EQ(dbg_Printf("after close\n"), 0);
    EXPECT_EQ(dir.Read("dbg.txt"), closed);

    try
    {
        dbg_ThrowError("boom %d", 7);
        FAIL() << "no exception";
    }
    catch (const ErrorException& e)
    {
        EXPECT_STREQ(e.GetText(), "Application Exception:\nboom 7\n");
        EXPECT_STREQ(e.what(), e.GetText());
    }
    EXPECT_EQ(dir.Read("dbg.txt"), closed);
}

TEST_F(DbgLogTest, SessionHeaderAndTruncationOnOpen)
{
    dir.Write("dbg.txt", "left over from last time\n");
    dbg_OpenLog("dbg.txt");
    const std::string log = dir.Read("dbg.txt");
    // regex_match needs the whole text to fit, so a remnant of the old content before or after the
    // header would fail the test.
    const std::regex header("\n\n={77}\nSessionID: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d\nRelease Build\n"
                            "Built under Linux \\d+\\.\\d+\\.\\d+\n\n");
    EXPECT_TRUE(std::regex_match(log, header)) << log;
    EXPECT_TRUE(std::regex_match(std::string(dbg_GetSessionID()), std::regex("SessionID: .*")));
    EXPECT_EQ(dbg_GetLogPath(), dir / "dbg.txt");
    EXPECT_NE(std::get_new_handler(), nullptr) << "allocation failures are reported through the log";
}

TEST_F(DbgLogTest, LongTextsAreCut)
{
    dbg_OpenLog("dbg.txt");
    const std::string longText(2000, 'x');
    // The result counts what was written after the cut, not the 2000 characters asked for.
    EXPECT_EQ(dbg_Printf("%s", longText.c_str()), 1023);
    EXPECT_EQ(Body(), std::string(1023, 'x'));

    // Opening again truncates the file, so Body() below holds the error entry alone.
    dbg_OpenLog("dbg.txt");
    // Only the message is cut; the heading stands before it and the newline still follows: 23 +
    // 899 + 1 = 923 characters.
    const std::string expected = "Application Exception:\n" + std::string(899, 'y') + "\n";
    try
    {
        dbg_ThrowError("%s", std::string(2000, 'y').c_str());
        FAIL() << "no exception";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ(std::string(e.GetText()), expected);
    }
    EXPECT_EQ(Body(), expected);
}

TEST_F(DbgLogTest, LogStaysInTheWorkDirectory)
{
    dbg_OpenLog("dbg.txt");
    dir.MakeDir("elsewhere");
    // The current directory moves away after the log was opened. The entry must still reach the
    // first folder, and dbg_Printf must leave the current directory as it found it.
    ScopedCwd moved(dir / "elsewhere");
    const std::string before = std::filesystem::current_path().string();
    EXPECT_EQ(dbg_Printf("line %s\n", "two"), 9);
    EXPECT_EQ(std::filesystem::current_path().string(), before);
    EXPECT_EQ(Body(), "line two\n");
    EXPECT_FALSE(dir.Exists("elsewhere/dbg.txt"));
}

TEST_F(DbgLogTest, MessageBoxLogsTextsVerbatimAndAnswers)
{
    dbg_OpenLog("dbg.txt");
    // The percent signs matter here: caption and text must reach the log as data. Used as a
    // format, %s and %n would access arguments that nobody passed.
    EXPECT_EQ(dbg_MessageBox("100% done %s %d %n", "Cap %x", SYS_MB_OK), SYS_IDOK);
    EXPECT_EQ(Body(), "Message Box Caption:\nCap %x\nMessage Box Text:\n100% done %s %d %n\n");

    struct Case
    {
        bool suppressed;
        uint32_t type;
        int answer;
    };
    // The same YESNO type with the second button as default stands in both halves: yes when
    // suppressed, no when not. That tells the switch apart from the default button.
    const Case cases[] = {
        {true, SYS_MB_OK, SYS_IDYES}, // suppressed boxes always say yes
        {true, SYS_MB_YESNO | SYS_MB_DEFBUTTON2, SYS_IDYES},
        {false, SYS_MB_YESNO | SYS_MB_DEFBUTTON2, SYS_IDNO}, // headless: the default button
        {false, SYS_MB_OKCANCEL, SYS_IDOK},
    };
    for (const Case& c : cases)
    {
        dbg_SetMessageBoxesSuppressed(c.suppressed);
        EXPECT_EQ(dbg_MessageBox("t", "c", c.type), c.answer) << c.suppressed << " " << c.type;
    }
}

TEST_F(DbgLogTest, AbortFormNamesPositionAndCaller)
{
    struct Case
    {
        const char* callerFile;
        int32_t callerLine;
        const char* expectedLine;
    };
    // Files are named without their folders: the log goes to players.
    const Case cases[] = {
        {nullptr, 0, "Abort at Thing.cpp:42, called from (null):0\n"},
        {"Caller.cpp", 9, "Abort at Thing.cpp:42, called from Caller.cpp:9\n"},
        {"/home/build/bkn/Core/Caller.cpp", 9, "Abort at Thing.cpp:42, called from Caller.cpp:9\n"},
        {"C:\\src\\game\\Caller.cpp", 10, "Abort at Thing.cpp:42, called from Caller.cpp:10\n"},
    };
    for (const Case& c : cases)
    {
        // Truncates the log for each case, so Body() holds the entries of this case only.
        dbg_OpenLog("dbg.txt");
        dbg_CallerFile = c.callerFile;
        dbg_CallerLine = c.callerLine;
        try
        {
            dbg_AbortAt("/work/build/library/src/Thing.cpp", 42);
            FAIL() << "no exception";
        }
        catch (const ErrorException& e)
        {
            EXPECT_STREQ(e.GetText(), "Application Exception:\nAbort!\n\n");
        }
        // The position goes to the log alone, ahead of the exception entry; the exception text
        // checked above does not name it.
        EXPECT_EQ(Body(), std::string(c.expectedLine) + "Application Exception:\nAbort!\n\n");
    }
    // Without this the DBG_ABORT() check below would find the last case's Caller.cpp:10 in place
    // of (null):0.
    dbg_CallerFile = nullptr;
    dbg_CallerLine = 0;

    dbg_OpenLog("dbg.txt");
    // The 3 counts the lines from here down to DBG_ABORT(). A line added or removed between the
    // two must change the number.
    const int line = __LINE__ + 3;
    try
    {
        DBG_ABORT();
    }
    catch (const ErrorException&)
    {
    }
    EXPECT_EQ(Body(), "Abort at dbg_test.cpp:" + std::to_string(line) +
                          ", called from (null):0\nApplication Exception:\nAbort!\n\n");

    // A name without folders, and none at all.
    EXPECT_STREQ(dbg_SourceName("hierarchy"), "hierarchy");
    // Both kinds of slash separate folders and the last one counts, so a name that ends in a slash
    // leaves an empty text.
    EXPECT_STREQ(dbg_SourceName("a/b\\c.cpp"), "c.cpp");
    EXPECT_STREQ(dbg_SourceName("dir/"), "");
    EXPECT_STREQ(dbg_SourceName(nullptr), "(null)");
}

TEST_F(DbgLogTest, OutOfMemoryReportsTheSize)
{
    dbg_OpenLog("dbg.txt");
    EXPECT_THROW(dbg_OutOfMemory(12345), ErrorException);
    EXPECT_EQ(Body(), "Application Exception:\nMEMORY ALLOCATION FAILED: 12345 bytes\n\n");

    // The installed new handler takes the same road.
    std::new_handler handler = std::get_new_handler();
    // Fatal, because calling a null handler would crash the test program instead of failing the
    // test.
    ASSERT_NE(handler, nullptr);
    EXPECT_THROW(handler(), ErrorException);
}

TEST_F(DbgLogTest, EntriesEchoToAnOpenConsoleOnly)
{
    dbg_OpenLog("dbg.txt");
    // The capture starts after dbg_OpenLog, so only the entry itself can turn up in it.
    testing::internal::CaptureStdout();
    dbg_Printf("quiet\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    sys_ConsoleOpen();
    testing::internal::CaptureStdout();
    dbg_Printf("echo %d\n", 5);
    std::string echoed = testing::internal::GetCapturedStdout();
    sys_ConsoleClose();
    EXPECT_EQ(echoed, "echo 5\n");
    EXPECT_EQ(Body(), "quiet\necho 5\n");
}

TEST_F(DbgLogTest, EntriesFromSeveralThreadsStayWhole)
{
    dbg_OpenLog("dbg.txt");
    // The pattern below allows one digit for the thread and three for the line, so at most 10
    // threads and 1000 lines fit it.
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                dbg_Printf("thread %d line %03d %s\n", t, i, "..........................................");
        });
    // The log may be read only when every writer has finished.
    for (std::thread& th : threads)
        th.join();

    const std::string body = Body();
    const std::regex lineForm("thread \\d line \\d{3} \\.{42}");
    int count = 0;
    size_t start = 0;
    while (start < body.size())
    {
        size_t end = body.find('\n', start);
        // Must be fatal: with end at npos, start = end + 1 would wrap to 0 and the loop would
        // never finish.
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(body.substr(start, end - start), lineForm)) << body.substr(start, end - start);
        ++count;
        start = end + 1;
    }
    // Catches lost entries, 4 * 200 = 800 being due. The order between threads is left open.
    EXPECT_EQ(count, kThreads * kLines);
}

// A clock the test moves by hand, in milliseconds.
int64_t s_FakeMs = 0;
bool FakeFrequency(int64_t* f)
{
    *f = 1000;
    return true;
}
int64_t FakeCounter()
{
    return s_FakeMs;
}

TEST_F(DbgLogTest, PlayTimeLogShowsTheTimeOfTheEntryBefore)
{
    const tmr_ClockSource fake = {FakeFrequency, FakeCounter, nullptr};
    tmr_SetClockSource(&fake);
    s_FakeMs = 0;
    tmr_Init();
    dbg_OpenLog("dbg.txt");
    dbg_EnableTimeLog(true);

    struct Step
    {
        int64_t ms;
        const char* logged; // what the entry adds, "" for nothing
    };
    // An entry appears once more than 30 seconds have passed since the last one, and shows the
    // time of that last one. At 30000 ms nothing is due yet; 30500 logs 0:00; 60000 is only 29.5
    // seconds later; 61000 logs 0:30, the time of the entry at 30500; and 95000 logs 1:01 for the
    // one at 61000.
    const Step steps[] = {
        {10000, ""}, {30000, ""}, {30500, "Time: 0:00\n"}, {60000, ""},
        {61000, "Time: 0:30\n"}, {95000, "Time: 1:01\n"},
    };
    std::string expected;
    for (const Step& s : steps)
    {
        s_FakeMs = s.ms;
        dbg_LogTime();
        expected += s.logged;
        EXPECT_EQ(Body(), expected) << s.ms;
    }
    dbg_EnableTimeLog(false);
    // Far beyond the interval, so only the switch turned off above can keep the entry out.
    s_FakeMs = 500000;
    dbg_LogTime();
    EXPECT_EQ(Body(), expected);
    // Puts the system clock back for the tests that follow; fake is a local variable and ends with
    // this function.
    tmr_SetClockSource(nullptr);
    tmr_Init();
}

TEST_F(DbgLogTest, FixedTexts)
{
    dbg_OpenLog("dbg.txt");
    dbg_DumpMemoryStats();
    EXPECT_EQ(Body(), "dbg_DumpMemoryStats(): MEMORY_DEBUG not enabled/defined.\n");
    EXPECT_STREQ(dbg_GetMemoryStatsText(), "no memory stats in release build");
    EXPECT_EQ(dbg_Trace("never %s\n", "shown"), 0);
    // Neither the trace above nor the check point may add to the log, so the body must still be
    // the single line from dbg_DumpMemoryStats.
    dbg_CheckPoint(__FILE__, __LINE__);
    EXPECT_EQ(Body(), "dbg_DumpMemoryStats(): MEMORY_DEBUG not enabled/defined.\n");
}

} // namespace
