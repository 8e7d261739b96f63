/*
 * Turns processor faults into a written crash report and collects system details for the log. The
 * installed handler hands a fault to dbg_TranslateSE, which captures the stack, maps the signal to
 * a Windows exception code, formats the report, appends it to the crash log, shows it unless boxes
 * are suppressed, and ends the process. The report is built in fixed buffers, because the heap may
 * be unusable inside a signal handler. Log path, version and build are therefore stored
 * beforehand, and dbg_InstallExceptionHandlers settles the path before it hooks the faults.
 */
#include "library/foundation/CrashReport.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <string>

#include <unistd.h>

#include "library/foundation/dbg.h"
#include "platform/sys/SysClock.h"
#include "platform/sys/SysInfo.h"
#include "platform/sys/SysMessageBox.h"
#include "platform/sys/SysSystemInfo.h"

namespace
{
constexpr int MAX_FRAMES = 64;
constexpr size_t PATH_MAX_LEN = 1024;

char s_CrashLogPath[PATH_MAX_LEN] = "";
char s_Version[64] = "unknown";
// Until dbg_SetBuildIdentity is called, this is the moment this source was compiled.
char s_Build[64] = __DATE__ " " __TIME__;
int s_FaultExitCode = 3;
bool s_bStackTraceAvailable = true;
bool s_bExitHandlerRegistered = false;
// Filled on the fault, before the report is built, so the trace shows the faulting stack.
void* s_Frames[MAX_FRAMES];
// 0 means no capture yet; AppendStackTrace then takes one itself, so a report made outside a fault
// has a trace too.
int s_FrameCount = 0;
// Static rather than local: after a stack overflow there may be little stack left for a buffer of
// this size.
char s_ReportText[SE_REPORT_MAX];
SE_Exception s_LastException;

// Cuts src to size - 1 characters and always terminates; null counts as empty. size must be at
// least 1, or size - 1 would wrap, and src must not overlap dst.
void CopyText(char* dst, size_t size, const char* src)
{
    if (!src)
        src = "";
    size_t n = std::strlen(src);
    if (n >= size)
        n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Text building that stays inside a fixed buffer and calls nothing unsafe in a signal handler.
class FixedText
{
public:
    FixedText(char* buffer, size_t size) : m_pBuf(buffer), m_Size(size) { Terminate(); }
    size_t Length() const { return m_Len; }
    // One byte is kept for the terminator: size 8 with 5 used leaves 2. The comparison comes first
    // so that the unsigned subtraction cannot wrap when the buffer is full.
    size_t Room() const { return m_Size > m_Len + 1 ? m_Size - m_Len - 1 : 0; }
    // Text that does not fit is cut, not refused, and false is returned. A caller that wants whole
    // pieces notes Length beforehand and calls Truncate on failure.
    bool Add(const char* text)
    {
        if (!text)
            return true;
        const size_t n = std::strlen(text);
        const bool fits = n <= Room();
        const size_t take = fits ? n : Room();
        std::memcpy(m_pBuf + m_Len, text, take);
        m_Len += take;
        Terminate();
        return fits;
    }
    // "%08lx": at least eight hex digits.
    bool AddHex(uint64_t value)
    {
        // Digits come out lowest first and are reversed below: 0x1a2b gives "00001a2b". A 64-bit
        // value needs at most 16 digits, plus the terminator.
        char digits[17];
        int n = 0;
        do
        {
            digits[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value != 0);
        while (n < 8)
            digits[n++] = '0';
        char out[17];
        for (int i = 0; i < n; ++i)
            out[i] = digits[n - 1 - i];
        out[n] = '\0';
        return Add(out);
    }
    // Only shortens; a length at or beyond the current one changes nothing.
    void Truncate(size_t length)
    {
        if (length < m_Len)
        {
            m_Len = length;
            Terminate();
        }
    }

private:
    void Terminate()
    {
        if (m_Size > 0)
            m_pBuf[m_Len] = '\0';
    }
    char* m_pBuf;
    size_t m_Size;
    size_t m_Len = 0;
};

const char* BaseName(const char* path)
{
    // A null path comes back as null; otherwise the result points into path and lives as long as
    // it does.
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : path;
}

void AppendStackTrace(FixedText& out, uintptr_t eip)
{
    if (!s_bStackTraceAvailable)
    {
        out.Add("ERROR: stack trace support not available\n");
        return;
    }
    if (s_FrameCount <= 0)
        s_FrameCount = sys_CaptureStack(s_Frames, MAX_FRAMES);
    out.Add("Stack trace :\n");
    // Skip the handler's own frames: the walk starts at the faulting instruction when it is found.
    int first = 0;
    for (int i = 0; i < s_FrameCount; ++i)
    {
        const uintptr_t pc = reinterpret_cast<uintptr_t>(s_Frames[i]);
        // Accepts the faulting address itself or one byte past it: 0x1000 matches 0x1000 and
        // 0x1001. Testing pc >= eip first keeps the unsigned difference from wrapping. With no
        // match first stays 0 and the handler's own frames are printed as well.
        if (eip != 0 && pc >= eip && pc - eip <= 1)
        {
            first = i;
            break;
        }
    }
    for (int i = first; i < s_FrameCount; ++i)
    {
        const size_t before = out.Length();
        const uintptr_t pc = reinterpret_cast<uintptr_t>(s_Frames[i]);
        if (pc == 0)
        {
            if (!out.Add("ERROR: AddrFrame.Offset == 0\n"))
                out.Truncate(before);
            return;
        }
        const char* symbol = nullptr;
        const char* module = nullptr;
        sys_DescribeAddress(s_Frames[i], &symbol, &module);
        char name[256];
        // The best name known: the symbol, else the module's file name, else a placeholder.
        // CopyText cuts very long symbols to 255 characters.
        CopyText(name, sizeof(name), symbol ? symbol : (module ? BaseName(module) : "<unknown module>"));
        // The chain stops at the first piece that does not fit, and fits then tells the code below
        // to take the line back.
        bool fits = out.Add("PC = 0x") && out.AddHex(pc) && out.Add("    ") && out.Add(name) && out.Add(" - ");
        // The module is added only beside a symbol; without one it has already served as the name.
        if (fits && symbol && module)
            fits = out.Add(BaseName(module)) && out.Add("\n");
        else if (fits)
            fits = out.Add("<unknown source file>\n");
        if (!fits)
        {
            // A frame that no longer fits is left out whole.
            out.Truncate(before);
            return;
        }
    }
}

void WriteText(int fd, const char* text)
{
    sys_WriteAll(fd, text, std::strlen(text));
}

void OnFault(const SysFaultInfo& fault)
{
    dbg_TranslateSE(fault);
}

// Cuts a line at 511 characters. It grows a std::string, so it belongs to the system report and
// not to the fault path.
void AddLine(std::string& out, const char* fmt, ...) DBG_PRINTF_LIKE(2, 3);
void AddLine(std::string& out, const char* fmt, ...)
{
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    out += buf;
}

void RefreshLogPathFromLog()
{
    const std::string path = dbg_GetLogPath();
    // A log without a path leaves the crash path as it was, so one set by hand survives.
    if (!path.empty())
        dbg_SetCrashLogPath(path.c_str());
}
} // namespace

SE_Exception::SE_Exception(uint32_t code, const SysFaultInfo& fault)
    : translatorCode(code), exceptionCode(dbg_ExceptionCodeForFault(fault)), exceptionFlags(0),
      exceptionAddress(fault.ip), eip(fault.ip), esp(fault.sp), ebp(fault.bp)
{
    // The access is only known for a memory fault whose direction the processor told us.
    if (exceptionCode == SE_CODE_ACCESS_VIOLATION && fault.accessWrite >= 0)
    {
        // The Windows convention for access violations: 1 for a write, 0 for a read. A negative
        // accessWrite means the direction is unknown and never gets here.
        accessType = fault.accessWrite ? 1u : 0u;
        accessAddress = fault.faultAddress;
    }
}

void SE_Exception::Copy(const SE_Exception& other)
{
    translatorCode = other.translatorCode;
    exceptionCode = other.exceptionCode;
    exceptionFlags = other.exceptionFlags;
    exceptionAddress = other.exceptionAddress;
    accessType = other.accessType;
    accessAddress = other.accessAddress;
    eip = other.eip;
    esp = other.esp;
    ebp = other.ebp;
}

// Returns the length without the terminator, at most size - 1. The heading is simply cut when
// space runs out, while the stack trace drops a line that would be incomplete. The trace comes
// from the shared frame buffer, not from this object.
size_t SE_Exception::FormatReport(char* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return 0;
    FixedText out(buffer, size);
    out.Add("\nEXCEPTION at 0x");
    out.AddHex(exceptionAddress);
    out.Add("\n'");
    out.Add(dbg_GetExceptionName(exceptionCode));
    out.Add("'\n");
    if (exceptionCode == SE_CODE_ACCESS_VIOLATION)
    {
        out.Add("Tried to ");
        out.Add(accessType == 1 ? "write" : "read");
        out.Add(" memory at 0x");
        out.AddHex(accessAddress);
        out.Add("\n\n");
    }
    else
        out.Add("\n");
    AppendStackTrace(out, eip);
    return out.Length();
}

int SE_Exception::Report() const
{
    // Uses the same static buffer as the fault path, so the text lasts only until the next report
    // and two threads must not report at once.
    FormatReport(s_ReportText, sizeof(s_ReportText));
    return dbg_MessageBox(s_ReportText, "Exception Report", SE_REPORT_BOX_TYPE);
}

const char* dbg_GetExceptionName(uint32_t code)
{
    switch (code)
    {
    case 0x80000002u: return "Data type misalignment";
    case 0x80000003u: return "Breakpoint";
    case 0x80000004u: return "Single step";
    case 0xC0000005u: return "Access violation";
    case 0xC0000006u: return "In page error";
    case 0xC000001Du: return "Illegal instruction";
    case 0xC0000025u: return "Non-continuable exception";
    case 0xC0000026u: return "Invalid disposition";
    case 0xC000008Cu: return "Array bounds exceeded";
    case 0xC000008Du: return "Float denormal operand";
    case 0xC000008Eu: return "Float divide by zero";
    case 0xC000008Fu: return "Float inexact result";
    case 0xC0000090u: return "Float invalid operation";
    case 0xC0000091u: return "Float overflow";
    case 0xC0000092u: return "Float stack check";
    case 0xC0000093u: return "Float underflow";
    case 0xC0000094u: return "Int divide by zero";
    case 0xC0000095u: return "Int overflow";
    case 0xC0000096u: return "Privileged instruction";
    case 0xC00000FDu: return "Stack overflow";
    // Also reached by 0, which dbg_ExceptionCodeForFault returns for signals it does not map.
    default: return "Unknown exception!";
    }
}

// Translates signal and signal code into the codes dbg_GetExceptionName knows: SIGFPE with
// FPE_INTDIV becomes 0xC0000094, shown as "Int divide by zero".
uint32_t dbg_ExceptionCodeForFault(const SysFaultInfo& fault)
{
    switch (fault.signalNumber)
    {
    case SIGSEGV:
        // A stack overflow arrives as the same signal as a bad pointer; only the flag in fault
        // tells them apart.
        return fault.stackOverflow ? 0xC00000FDu : SE_CODE_ACCESS_VIOLATION;
    case SIGBUS:
        // Other bus errors mean that a page could not be supplied, for example when a mapped file
        // has been shortened.
        return fault.signalCode == BUS_ADRALN ? 0x80000002u : 0xC0000006u;
    case SIGFPE:
        switch (fault.signalCode)
        {
        case FPE_INTDIV: return 0xC0000094u;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTSUB: return 0xC000008Cu;
        default: return 0xC0000090u;
        }
    case SIGILL:
        return (fault.signalCode == ILL_PRVOPC || fault.signalCode == ILL_PRVREG) ? 0xC0000096u : 0xC000001Du;
    case SIGTRAP:
        return fault.signalCode == TRAP_TRACE ? 0x80000004u : 0x80000003u;
    default:
        return 0;
    }
}

void dbg_SetBuildIdentity(const char* version, const char* build)
{
    // Copied, so the caller's strings need not outlive the call. A null argument empties the field
    // instead of keeping its default.
    CopyText(s_Version, sizeof(s_Version), version);
    CopyText(s_Build, sizeof(s_Build), build);
}

void dbg_SetCrashLogPath(const char* path)
{
    // A path longer than 1023 characters is cut, and the report would then go to the shortened
    // name.
    CopyText(s_CrashLogPath, sizeof(s_CrashLogPath), path);
}

const char* dbg_GetCrashLogPath()
{
    return s_CrashLogPath;
}

void dbg_SetStackTraceAvailable(bool available)
{
    s_bStackTraceAvailable = available;
}

void dbg_InstallExceptionHandlers()
{
    RefreshLogPathFromLog();
    if (s_CrashLogPath[0] == '\0')
    {
        // The 16 bytes held back leave room for "/dbg.txt", so the joined path is never cut. A
        // longer working directory makes getcwd fail, and the relative name is used.
        char cwd[PATH_MAX_LEN - 16];
        if (getcwd(cwd, sizeof(cwd)))
        {
            std::string path = std::string(cwd) + "/dbg.txt";
            dbg_SetCrashLogPath(path.c_str());
        }
        else
            dbg_SetCrashLogPath("dbg.txt");
    }
    // Hooked only now, because a fault may come at any moment and needs the path already stored.
    sys_InstallFaultHandler(OnFault);
    // atexit runs a function once per registration, so without the flag repeated installs would
    // log the exit line several times.
    if (!s_bExitHandlerRegistered)
    {
        s_bExitHandlerRegistered = true;
        std::atexit(dbg_ExitHandler);
    }
}

void dbg_TranslateSE(const SysFaultInfo& fault)
{
    s_FrameCount = sys_CaptureStack(s_Frames, MAX_FRAMES);
    const SE_Exception e(dbg_ExceptionCodeForFault(fault), fault);
    s_LastException.Copy(e);
    const size_t length = e.FormatReport(s_ReportText, sizeof(s_ReportText));

    // Written straight to the file: the log's lock may be held by the code that faulted.
    const int fd = sys_OpenForAppend(s_CrashLogPath);
    WriteText(fd, "Crash handler activated.\nVersion: ");
    WriteText(fd, s_Version);
    WriteText(fd, "  Build: ");
    WriteText(fd, s_Build);
    WriteText(fd, "\nMessage Box Caption:\nException Report\nMessage Box Text:\n");
    sys_WriteAll(fd, s_ReportText, length);
    WriteText(fd, "\n");
    sys_CloseFd(fd);

    // Shown after the file is closed, so the report is on disk even if the box fails or is never
    // answered.
    if (!dbg_GetMessageBoxesSuppressed())
        sys_MessageBox(s_ReportText, "Exception Report", SE_REPORT_BOX_TYPE);
    // Must not return: going back from the handler would execute the faulting instruction again.
    sys_ExitImmediately(s_FaultExitCode);
}

void dbg_SetFaultExitCode(int code)
{
    s_FaultExitCode = code;
}

void dbg_ExitHandler()
{
    // Never raises: an exception out of an exit hook would end the process in terminate.
    std::string path = dbg_GetLogPath();
    // Without a log of its own the exit line goes to the crash log, next to any report there.
    if (path.empty())
        path = s_CrashLogPath;
    const int fd = sys_OpenForAppend(path.c_str());
    WriteText(fd, "Exit handler called.\n");
    sys_CloseFd(fd);
}

TString dbg_GetSystemInfo()
{
    std::string out(77, '=');
    out += "\nSystem Info:\n\n";

    out += "OS Version: ";
    SysVersionInfo version;
    if (sys_GetVersionInfo(version))
        AddLine(out, "%s %d.%d.%d %s  Build %d\n", version.name.c_str(), version.major, version.minor, version.build,
                version.release.c_str(), version.build);
    else
        out += "<unknown>\n";

    std::string name;
    out += "Computer name: ";
    out += sys_GetComputerName(name) ? name + "\n" : std::string("<unknown>\n");
    out += "User name: ";
    out += sys_GetUserName(name) ? name + "\n" : std::string("<unknown>\n");
    // The system keeps no such metrics here.
    out += "Network: Present\n";
    out += "Slow machine: No\n";

    SysMemoryInfo mem;
    sys_GetMemoryInfo(mem);
    AddLine(out, "Memory load: %" PRIu32 " percent\n", mem.loadPercent);
    AddLine(out, "Total physical memory: %" PRIu64 " KB\n", mem.totalPhysical / 1024);
    AddLine(out, "Avail physical memory: %" PRIu64 " KB\n", mem.availPhysical / 1024);
    AddLine(out, "Total page file: %" PRIu64 " KB\n", mem.totalPageFile / 1024);
    AddLine(out, "Avail page file: %" PRIu64 " KB\n", mem.availPageFile / 1024);
    AddLine(out, "Total virtual memory: %" PRIu64 " KB\n", mem.totalVirtual / 1024);
    AddLine(out, "Avail virtual memory: %" PRIu64 " KB\n", mem.availVirtual / 1024);

    std::string identifier, vendor;
    sys_GetProcessorIdentity(identifier, vendor);
    out += "Processor identifier: " + (identifier.empty() ? std::string("<unknown>") : identifier) + "\n";
    out += "Processor vendor identifier: " + (vendor.empty() ? std::string("<unknown>") : vendor) + "\n";
    // The slow part of this report: measuring takes milliseconds on Intel processors and about a
    // second on others.
    AddLine(out, "Processor speed: %" PRId32 " Mhz\n", dbg_GetCPUSpeed());
    out += "\n";
    return TString(out.c_str());
}

void dbg_LogSystemInfo()
{
    RefreshLogPathFromLog();
    const TString info = dbg_GetSystemInfo();
    // Line by line: one log entry holds at most 1023 characters and the report is longer.
    const char* text = info.c_str();
    while (*text)
    {
        const char* end = std::strchr(text, '\n');
        // The count includes the newline, so blank lines are logged as well. A last line without
        // one runs to the end of the text, which ends the loop.
        const size_t n = end ? static_cast<size_t>(end - text) + 1 : std::strlen(text);
        dbg_Printf("%.*s", static_cast<int>(n), text);
        text += n;
    }
}

// Cycles per microsecond are megahertz. A remainder above half rounds up, an exact half down:
// 2,600,600 cycles in 1000 microseconds give 2601, and 2,600,500 give 2600.
uint32_t dbg_CPUSpeedTrial(uint64_t cycles, uint64_t microseconds)
{
    if (microseconds == 0)
        return 0;
    uint64_t speed = cycles / microseconds;
    if (cycles % microseconds > microseconds / 2)
        ++speed;
    return static_cast<uint32_t>(speed);
}

// True when each speed lies within 1 MHz of the mean of the three. Multiplying by 3 avoids a
// fraction: 2400, 2401, 2402 sum to 7203 and give -3, 0, 3, which agrees; 2400, 2400, 2403 give 6
// for the last, which does not.
bool dbg_CPUSpeedTrialsAgree(uint32_t a, uint32_t b, uint32_t c)
{
    const int64_t sum = int64_t(a) + b + c;
    for (const uint32_t f : {a, b, c})
    {
        const int64_t d = 3 * int64_t(f) - sum;
        if (d > 3 || d < -3)
            return false;
    }
    return true;
}

// Rounds twice, first to tenths and then to whole megahertz, with an exact half going down each
// time. For 2,600,570 cycles in 1000 microseconds, t is 26005 and the hundredths 260057; the 7
// left over raises t to 26006, and its 6 raises 2600 to 2601.
int32_t dbg_CPUSpeedFromTotals(uint64_t totalCycles, uint64_t totalMicroseconds)
{
    if (totalMicroseconds == 0)
        return 0;
    uint64_t t = totalCycles * 10 / totalMicroseconds;
    const uint64_t hundredths = totalCycles * 100 / totalMicroseconds;
    if (hundredths - 10 * t > 5)
        ++t;
    uint64_t result = t / 10;
    if (t % 10 > 5)
        ++result;
    return static_cast<int32_t>(result);
}

int32_t dbg_GetCPUSpeed()
{
    char vendor[13];
    bool hasTimeStamp = false;
    if (!sys_GetProcessorVendor(vendor, hasTimeStamp) || !hasTimeStamp)
        return 0;
    const int64_t freq = sys_CounterFrequency();
    if (freq <= 0)
        return 0;
    if (std::strcmp(vendor, "GenuineIntel") != 0)
    {
        // Other vendors: cycles over one second of the millisecond timer.
        const uint32_t start = sys_MillisecondCount();
        uint32_t t0 = start;
        // Waits for the timer to move on, so the measured second starts close to a tick and not
        // somewhere inside one.
        while ((t0 = sys_MillisecondCount()) - start < 2)
        {
        }
        const uint64_t c0 = sys_ReadTimeStamp();
        // The time-stamp counter runs on while the thread sleeps, so most of the second is slept: a
        // busy second at every start held a processor that the tests' other programs were waiting
        // for. The last milliseconds are waited out on the timer as before.
        sys_Sleep(950);
        while (sys_MillisecondCount() - t0 < 1000)
        {
        }
        // Cycles of about one second divided by a million: 3,600,000,000 give 3600. The fraction
        // is dropped here, not rounded.
        return static_cast<int32_t>((sys_ReadTimeStamp() - c0) / 1000000);
    }
    // The waits are in microsecond steps of the monotonic counter, whatever its resolution.
    const int64_t ticksPerMicro = freq >= 1000000 ? freq / 1000000 : 1;
    uint64_t totalCycles = 0, totalMicros = 0;
    uint32_t speeds[20] = {};
    for (int trial = 0; trial < 20; ++trial)
    {
        const int64_t begin = sys_CounterNow();
        int64_t t0 = begin;
        while ((t0 = sys_CounterNow()) - begin < 50 * ticksPerMicro)
        {
        }
        const uint64_t c0 = sys_ReadTimeStamp();
        int64_t t1 = t0;
        while ((t1 = sys_CounterNow()) - t0 < 1000 * ticksPerMicro)
        {
        }
        const uint64_t c1 = sys_ReadTimeStamp();
        // Equals ticks * 1000000 / freq, with both factors divided by ten to keep the product
        // smaller: 10,000 ticks at 10 MHz are 1000 microseconds. The inner test avoids dividing by
        // zero for a frequency below 10.
        const uint64_t micros = static_cast<uint64_t>(t1 - t0) * 100000 / static_cast<uint64_t>(freq / 10 > 0 ? freq / 10 : 1);
        const uint64_t cycles = c1 - c0;
        speeds[trial] = dbg_CPUSpeedTrial(cycles, micros);
        totalCycles += cycles;
        totalMicros += micros;
        // Needs three trials before it can compare. Steady readings stop after about 3
        // milliseconds; otherwise all 20 trials run, and either way the totals of every trial
        // taken decide the result.
        if (trial >= 2 && dbg_CPUSpeedTrialsAgree(speeds[trial - 2], speeds[trial - 1], speeds[trial]))
            break;
    }
    return dbg_CPUSpeedFromTotals(totalCycles, totalMicros);
}

void dbg_TraceHResult(int32_t hr)
{
    // The cast matches the unsigned format, so a negative result prints in its usual form:
    // -2147467259 as 0x80004005.
    dbg_Trace("HRESULT 0x%08" PRIx32 "\n", static_cast<uint32_t>(hr));
}
