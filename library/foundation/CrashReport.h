#pragma once
// Processor faults turned into a report in the log, the exit mark, and the system-information text.
#include <cstddef>
#include <cstdint>

#include "library/foundation/TString.h"
#include "platform/sys/SysCrash.h"

constexpr uint32_t SE_CODE_ACCESS_VIOLATION = 0xC0000005u;
constexpr int SE_REPORT_MAX = 5 * 1024;
constexpr uint32_t SE_REPORT_BOX_TYPE = 0x40010u; // error icon, topmost

// A translated processor fault. Addresses are pointer-wide here, so a 64-bit fault is not cut.
class SE_Exception
{
public:
    SE_Exception() = default;
    SE_Exception(uint32_t code, const SysFaultInfo& fault);

    void Copy(const SE_Exception& other);
    // Builds the report text and shows it with dbg_MessageBox (which logs it); the box's answer.
    int Report() const;
    // The report text, cut to size - 1 characters (whole stack frames only); returns its length.
    size_t FormatReport(char* buffer, size_t size) const;

    uint32_t translatorCode = 0;
    uint32_t exceptionCode = 0;
    uint32_t exceptionFlags = 0;
    uintptr_t exceptionAddress = 0;
    uint32_t accessType = 0; // 0 read, 1 write
    uintptr_t accessAddress = 0;
    uintptr_t eip = 0;
    uintptr_t esp = 0;
    uintptr_t ebp = 0;
};

// The report's name of an exception code ("Unknown exception!" for codes it does not know).
const char* dbg_GetExceptionName(uint32_t code);
// The system exception code that stands for a signal.
uint32_t dbg_ExceptionCodeForFault(const SysFaultInfo& fault);

// Installs dbg_TranslateSE for processor faults and dbg_ExitHandler for process exit.
void dbg_InstallExceptionHandlers();
// Called on the fault: a signal cannot be unwound by a C++ throw in this build, so the translator
// itself writes "Crash handler activated.", the build identity and the report to the log, shows
// the box, and ends the process (exit code 3). Uses only fixed buffers and descriptor writes.
[[noreturn]] void dbg_TranslateSE(const SysFaultInfo& fault);
// Appends "Exit handler called.\n" to the log.
void dbg_ExitHandler();

// Version and build identity written by the crash handler.
void dbg_SetBuildIdentity(const char* version, const char* build);
// The file the crash handler appends to; taken from the log when it is open, else "dbg.txt" in
// the folder current at install time.
void dbg_SetCrashLogPath(const char* path);
const char* dbg_GetCrashLogPath();
// The process's exit code after a fault's report (3 unless set; the game exits 1, as for any fatal
// error).
void dbg_SetFaultExitCode(int code);
// Without stack support the report carries an error line in place of the trace.
void dbg_SetStackTraceAvailable(bool available);

TString dbg_GetSystemInfo();
void dbg_LogSystemInfo();
int32_t dbg_GetCPUSpeed();
// The measurement's parts: three trial speeds agree, and the rounded result of the totals.
bool dbg_CPUSpeedTrialsAgree(uint32_t a, uint32_t b, uint32_t c);
int32_t dbg_CPUSpeedFromTotals(uint64_t totalCycles, uint64_t totalMicroseconds);
// One trial's speed, cycles / microseconds rounded up when the remainder exceeds half.
uint32_t dbg_CPUSpeedTrial(uint64_t cycles, uint64_t microseconds);

// Gives nothing to see in this build: the breakdown would only go to dbg_Trace.
void dbg_TraceHResult(int32_t hr);
