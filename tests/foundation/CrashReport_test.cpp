/*
 * Checks that faults end up as readable reports in the log and that the system details beside them
 * are parsed and rounded correctly. Tests that crash or exit do so in a forked child, which opens
 * the log and installs the handlers; the parent then checks the exit code and reads the log from
 * the folder both share. The dbg settings are process-wide, so those made in a child vanish with
 * it. The other tests avoid real faults by feeding made-up fault records, memory texts and cycle
 * counts to the functions that translate them.
 */
#include "library/foundation/CrashReport.h"

#include <csignal>
#include <cstring>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "library/foundation/dbg.h"
#include "platform/sys/SysSystemInfo.h"
#include "tests/common/TempDir.h"

namespace
{
// The faults are made where no sanitizer check runs first, so the processor raises them. Their
// operands are volatile, read at run time, and their results are stored into volatile objects, so
// that an optimiser can neither see the fault coming nor drop an unused result.
volatile int s_Zero = 0;
// The second volatile applies to the pointer itself, so its value is loaded at run time and the
// compiler cannot assume it is null.
volatile int* volatile s_pNull = nullptr;
// A small non-null address in the unmapped first page: it still faults, and the report must print
// this address instead of zero.
volatile int* volatile s_pSixteen = reinterpret_cast<volatile int*>(16);
volatile int s_Sink = 0;

// Depends on a processor that traps integer division by zero, as x86 does; elsewhere the division
// may just produce a value and no fault arises.
__attribute__((noinline, no_sanitize("address", "undefined"))) int DivideBy(int divisor)
{
    volatile int n = 7;
    volatile int d = divisor;
    s_Sink = n / d;
    return s_Sink;
}
__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteTo(volatile int* p)
{
    *p = 1;
}
__attribute__((noinline, no_sanitize("address", "undefined"))) int ReadFrom(volatile int* p)
{
    return *p;
}

class CrashReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fork only: the child must see the same temporary folder as the test that checks it.
        GTEST_FLAG_SET(death_test_style, "fast");
        m_LogPath = m_Dir / "dbg.txt";
    }
    // In the child: opens the log, installs the handlers and runs the fault.
    template <class Fault>
    void CrashWith(Fault fault, bool stackTrace = true)
    {
        // The log is opened before the handlers are installed, so a report has somewhere to go.
        // Boxes are suppressed because nobody is there to answer them.
        dbg_OpenLog(m_LogPath.c_str());
        dbg_SetMessageBoxesSuppressed(true);
        dbg_SetStackTraceAvailable(stackTrace);
        dbg_SetBuildIdentity("1.2.3", "test-build");
        dbg_InstallExceptionHandlers();
        // Not expected to return. If it does, the child's statement ends without exiting and
        // EXPECT_EXIT fails.
        fault();
    }
    std::string Log() const { return m_Dir.Read("dbg.txt"); }

    // Must stay above the two environment members: members are built in declaration order, and
    // both take their value from this folder's path. They are also destroyed before it.
    TempDir m_Dir{"bkn_crash"};
    ScopedEnv m_User{"BKN_USER_DIR", m_Dir.Path().c_str()};
    ScopedEnv m_Game{"BKN_GAME_DIR", m_Dir.Path().c_str()};
    std::string m_LogPath;
};
} // namespace

TEST_F(CrashReportTest, FaultsAreReportedInTheLogWithTheirNameAccessAndStack)
{
    // The faults are lambdas without captures, so they convert to plain function pointers and fit
    // in a table.
    struct Case
    {
        const char* name;
        void (*fault)();
        const char* expected;
    };
    // Memory faults must report direction and address, while the others end with the quoted name.
    // SIGILL is sent with raise, so it covers a signal with no faulting instruction behind it.
    const Case cases[] = {
        {"write to null", [] { WriteTo(s_pNull); }, "Tried to write memory at 0x00000000\n\n"},
        {"read from 16", [] { s_Sink = ReadFrom(s_pSixteen); }, "Tried to read memory at 0x00000010\n\n"},
        {"int divide by zero", [] { s_Sink = DivideBy(s_Zero); }, "'Int divide by zero'\n\n"},
        {"raised SIGILL", [] { raise(SIGILL); }, "'Illegal instruction'\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 3 is the exit code when dbg_SetFaultExitCode has not been called. The empty pattern
        // accepts whatever the child prints to stderr.
        EXPECT_EXIT(CrashWith(c.fault), ::testing::ExitedWithCode(3), "");
        // Read only after EXPECT_EXIT has waited for the child, so the report is complete.
        const std::string log = Log();
        EXPECT_NE(log.find("Crash handler activated.\nVersion: 1.2.3  Build: test-build\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Message Box Caption:\nException Report\n"), std::string::npos);
        EXPECT_NE(log.find("\nEXCEPTION at 0x"), std::string::npos);
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
        EXPECT_NE(log.find("Stack trace :\nPC = 0x"), std::string::npos) << log;
        // The normal exit mark must not follow a crash.
        EXPECT_EQ(log.find("Exit handler called."), std::string::npos);
    }
}

TEST_F(CrashReportTest, FaultExitCodeIsTheOneSet)
{
    // The exit code is set inside the child's statement, so the parent and later tests keep the
    // default of 3.
    EXPECT_EXIT(
        {
            dbg_SetFaultExitCode(1);
            CrashWith([] { WriteTo(s_pNull); });
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(Log().find("'Access violation'"), std::string::npos);
}

TEST_F(CrashReportTest, ReportStillLoggedWithoutStackSupport)
{
    EXPECT_EXIT(CrashWith([] { WriteTo(s_pNull); }, false), ::testing::ExitedWithCode(3), "");
    const std::string log = Log();
    // The error line must directly follow the access line, which shows that only the trace is
    // replaced and the rest of the report stays. The exit code is unchanged as well.
    EXPECT_NE(log.find("'Access violation'\nTried to write memory at 0x00000000\n\n"
                       "ERROR: stack trace support not available\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Stack trace :"), std::string::npos);
}

TEST_F(CrashReportTest, NormalExitMarksTheLog)
{
    // std::exit runs the registered exit handlers, which is where the mark comes from; leaving
    // through _exit would skip them.
    EXPECT_EXIT(
        {
            dbg_OpenLog(m_LogPath.c_str());
            dbg_InstallExceptionHandlers();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string log = Log();
    // Guards the subtraction below: with a shorter log the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GE(log.size(), std::strlen("Exit handler called.\n"));
    EXPECT_EQ(log.substr(log.size() - std::strlen("Exit handler called.\n")), "Exit handler called.\n");
}

TEST(SE_ExceptionTest, TranslationFillsCodesAndAccessOnlyForAccessViolations)
{
    struct Case
    {
        SysFaultInfo fault;
        uint32_t code;
        uint32_t accessType;
        uintptr_t accessAddress;
    };
    // The instruction, stack and frame values are fixed and all different, so a mix-up between
    // them shows. For write, 1 means a write, 0 a read and -1 an unknown direction.
    auto make = [](int sig, int code, uintptr_t addr, int write, bool overflow = false) {
        SysFaultInfo f;
        f.signalNumber = sig;
        f.signalCode = code;
        f.faultAddress = addr;
        f.ip = 0x401000;
        f.sp = 0x7ff000;
        f.bp = 0x7ff100;
        f.accessWrite = write;
        f.stackOverflow = overflow;
        return f;
    };
    // One signal can give several codes, chosen by its signal code: SIGFPE alone yields three
    // here. The overflow flag outranks the access details, so that row has no access fields
    // although address and direction are known. The same holds for the SIGBUS rows, since only
    // access violations carry them.
    const Case cases[] = {
        {make(SIGSEGV, SEGV_MAPERR, 0, 1), 0xC0000005u, 1, 0},
        {make(SIGSEGV, SEGV_ACCERR, 0x1234, 0), 0xC0000005u, 0, 0x1234},
        {make(SIGSEGV, SEGV_MAPERR, 0x1234, -1), 0xC0000005u, 0, 0}, // direction unknown: no access fields
        {make(SIGSEGV, SEGV_MAPERR, 0x7fe000, 1, true), 0xC00000FDu, 0, 0},
        {make(SIGFPE, FPE_INTDIV, 0x401000, -1), 0xC0000094u, 0, 0},
        {make(SIGFPE, FPE_FLTDIV, 0x401000, -1), 0xC000008Eu, 0, 0},
        {make(SIGFPE, FPE_INTOVF, 0x401000, -1), 0xC0000095u, 0, 0},
        {make(SIGBUS, BUS_ADRALN, 0x1001, 0), 0x80000002u, 0, 0},
        {make(SIGBUS, BUS_ADRERR, 0x1000, 0), 0xC0000006u, 0, 0},
        {make(SIGILL, ILL_ILLOPN, 0x401000, -1), 0xC000001Du, 0, 0},
        {make(SIGILL, ILL_PRVOPC, 0x401000, -1), 0xC0000096u, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        const SE_Exception e(dbg_ExceptionCodeForFault(c.fault), c.fault);
        EXPECT_EQ(e.exceptionCode, c.code);
        EXPECT_EQ(e.translatorCode, c.code);
        // This is the instruction pointer, not the memory address touched: the second row faults
        // on 0x1234 and still reports 0x401000 here.
        EXPECT_EQ(e.exceptionAddress, uintptr_t(0x401000));
        EXPECT_EQ(e.accessType, c.accessType);
        EXPECT_EQ(e.accessAddress, c.accessAddress);
        EXPECT_EQ(e.esp, uintptr_t(0x7ff000));
        EXPECT_EQ(e.ebp, uintptr_t(0x7ff100));
        // Starts from a default object, so a field that Copy left out would show as a difference
        // in the comparison of all nine.
        SE_Exception copy;
        copy.Copy(e);
        EXPECT_EQ(std::tie(copy.translatorCode, copy.exceptionCode, copy.exceptionFlags, copy.exceptionAddress,
                           copy.accessType, copy.accessAddress, copy.eip, copy.esp, copy.ebp),
                  std::tie(e.translatorCode, e.exceptionCode, e.exceptionFlags, e.exceptionAddress, e.accessType,
                           e.accessAddress, e.eip, e.esp, e.ebp));
    }
    EXPECT_STREQ(dbg_GetExceptionName(0xC00000FDu), "Stack overflow");
    // An unlisted code gives a fixed text, not a null pointer, so the result can be printed
    // directly.
    EXPECT_STREQ(dbg_GetExceptionName(0x12345678u), "Unknown exception!");
}

TEST(SE_ExceptionTest, ReportShownThroughTheLoggedBoxAndKeptWithinItsBuffer)
{
    TempDir dir("bkn_crash");
    // This test runs in the test process itself, so the settings below stay in force after it and
    // the log has to be closed at the end.
    dbg_OpenLog((dir / "dbg.txt").c_str());
    dbg_SetMessageBoxesSuppressed(true);
    dbg_SetStackTraceAvailable(true);
    SysFaultInfo f;
    f.signalNumber = SIGFPE;
    f.signalCode = FPE_INTDIV;
    // An easily recognised address, expected in lower-case hex in the report.
    f.ip = 0xdeadbeef;
    const SE_Exception e(dbg_ExceptionCodeForFault(f), f);
    // A suppressed box is still written to the log and answers yes, so the call returns without
    // waiting.
    EXPECT_EQ(e.Report(), SYS_IDYES);
    const std::string log = dir.Read("dbg.txt");
    EXPECT_NE(log.find("Exception Report"), std::string::npos);
    EXPECT_NE(log.find("\nEXCEPTION at 0xdeadbeef\n'Int divide by zero'\n\nStack trace :\n"), std::string::npos) << log;

    // A small buffer holds the head and only whole frames.
    char small[120];
    // The return value is the length without the terminator, so it must be below the buffer size
    // and equal strlen.
    const size_t n = e.FormatReport(small, sizeof(small));
    EXPECT_LT(n, sizeof(small));
    EXPECT_EQ(std::strlen(small), n);
    // Needed before the next check, which would index before the start of the buffer if nothing
    // had been written.
    ASSERT_GT(n, 0u);
    EXPECT_EQ(small[n - 1], '\n');
    // Closed before dir goes out of scope, while the folder holding the log still exists.
    dbg_CloseLog();
}

TEST(SystemInfoTest, ReportIsFilledFromTheSystem)
{
    const std::string info = dbg_GetSystemInfo().c_str();
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the opening text.
    EXPECT_EQ(info.rfind(std::string(77, '=') + "\nSystem Info:\n\n", 0), 0u);
    for (const char* line : {"OS Version: ", "Computer name: ", "User name: ", "Memory load: ", "Total physical memory: ",
                             "Processor identifier: ", "Processor vendor identifier: ", "Processor speed: "})
        EXPECT_NE(info.find(std::string("\n") + line), std::string::npos) << line;
    // A label can be present with a fallback behind it, so these lines check that real values were
    // found.
    EXPECT_EQ(info.find("OS Version: <unknown>"), std::string::npos);
    EXPECT_EQ(info.find("Total physical memory: 0 KB"), std::string::npos) << info;
    EXPECT_EQ(info.find("Processor identifier: <unknown>"), std::string::npos) << info;
    EXPECT_EQ(info.substr(info.size() - 5), "Mhz\n\n");

    SysMemoryInfo mem;
    // Values depend on the machine, so only relations that must hold everywhere are tested.
    ASSERT_TRUE(sys_GetMemoryInfo(mem));
    EXPECT_GT(mem.totalPhysical, 0u);
    EXPECT_LE(mem.availPhysical, mem.totalPhysical);
    EXPECT_LE(mem.loadPercent, 100u);
}

TEST(SystemInfoTest, ParsesMemoryAndProcessorTexts)
{
    // Load is derived from MemAvailable, not MemFree: (1000 - 250) / 1000 gives 75, where MemFree
    // would give 90. Amounts in kB are scaled by 1024. Free commit space would be 2000 - 2500,
    // which must stop at 0.
    SysMemoryInfo mem;
    ASSERT_TRUE(sys_ParseMemInfo("MemTotal:       1000 kB\nMemFree:  100 kB\nMemAvailable:   250 kB\n"
                                 "SwapTotal: 50 kB\nSwapFree: 20 kB\nCommitLimit: 2000 kB\nCommitted_AS: 2500 kB\n",
                                 mem));
    EXPECT_EQ(mem.totalPhysical, 1000u * 1024);
    EXPECT_EQ(mem.availPhysical, 250u * 1024);
    EXPECT_EQ(mem.loadPercent, 75u);
    EXPECT_EQ(mem.availPageFile, 20u * 1024);
    EXPECT_EQ(mem.availVirtual, 0u); // over-committed: nothing left, not a wrapped number
    // Without a total, or with a total of zero, there is nothing to take a percentage of, so
    // parsing fails.
    EXPECT_FALSE(sys_ParseMemInfo("MemFree: 5 kB\n", mem));
    EXPECT_FALSE(sys_ParseMemInfo("MemTotal: 0 kB\n", mem));

    // Only the first processor's value counts, and blanks at the end are trimmed. Keys must match
    // whole, so "model" is not satisfied by "model name" and gives an empty string, as an absent
    // key does.
    const char* cpu = "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Some CPU @ 3.00GHz  \n\n"
                      "processor\t: 1\nvendor_id\t: Other\n";
    EXPECT_EQ(sys_CpuInfoValue(cpu, "vendor_id"), "GenuineIntel");
    EXPECT_EQ(sys_CpuInfoValue(cpu, "model name"), "Some CPU @ 3.00GHz");
    EXPECT_EQ(sys_CpuInfoValue(cpu, "model"), "");
    EXPECT_EQ(sys_CpuInfoValue(cpu, "flags"), "");
}

TEST(SystemInfoTest, CPUSpeedRoundingAndAgreement)
{
    struct Trial
    {
        uint64_t cycles, micros;
        uint32_t speed;
    };
    // Cycles per microsecond round up only when the remainder is over half: 3500/1000 stays 3,
    // 3501/1000 becomes 4. Zero microseconds gives 0 instead of a division by zero.
    for (const Trial& t : {Trial{3000, 1000, 3}, Trial{3500, 1000, 3}, Trial{3501, 1000, 4}, Trial{5, 0, 0}})
        EXPECT_EQ(dbg_CPUSpeedTrial(t.cycles, t.micros), t.speed) << t.cycles << "/" << t.micros;

    // The result is rounded twice, first to tenths and then to whole MHz, and an exact half goes
    // down both times. For 123455/100 the tenths are 12345.5, which stays 12345, and its last
    // digit 5 is not above 5, so the result is 1234.
    struct Total
    {
        uint64_t cycles, micros;
        int32_t mhz;
    };
    // 2999.56 -> t 29996 (next digit 6 > 5) -> 3000; 2999.45 -> t 29994 -> 2999; 1234.56 -> 12346 -> 1235.
    for (const Total& t : {Total{299956, 100, 3000}, Total{299945, 100, 2999}, Total{123456, 100, 1235},
                           Total{123455, 100, 1234}, Total{1, 0, 0}})
        EXPECT_EQ(dbg_CPUSpeedFromTotals(t.cycles, t.micros), t.mhz) << t.cycles;

    // A spread of 2 counts as agreement, a spread of 5 does not, even when two of the three trials
    // are equal.
    EXPECT_TRUE(dbg_CPUSpeedTrialsAgree(3000, 3001, 3002));
    EXPECT_FALSE(dbg_CPUSpeedTrialsAgree(3000, 3000, 3005));

    // Twelve vendor characters plus the terminator.
    char vendor[13];
    bool tsc = false;
    // The speed is measured only where a time stamp counter is reported; on other machines this
    // part is skipped. The limits are wide because the true speed is unknown here.
    if (sys_GetProcessorVendor(vendor, tsc) && tsc)
    {
        const int32_t mhz = dbg_GetCPUSpeed();
        EXPECT_GT(mhz, 100);
        EXPECT_LT(mhz, 20000);
    }
}
