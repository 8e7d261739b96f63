#pragma once
// The log file, fatal errors, aborts and message boxes.
#include <cstdint>
#include <exception>
#include <string>

#include "platform/sys/SysMessageBox.h"

#if defined(__GNUC__)
#define DBG_PRINTF_LIKE(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))
#else
#define DBG_PRINTF_LIKE(fmtIndex, argIndex)
#endif

// Raised by dbg_ThrowError. The text is the whole logged text:
// "Application Exception:\n" + message + "\n".
class ErrorException : public std::exception
{
public:
    explicit ErrorException(const char* text) : m_Text(text ? text : "") {}
    const char* what() const noexcept override { return m_Text.c_str(); }
    const char* GetText() const noexcept { return m_Text.c_str(); }

    std::string m_Text;
};

// Log file limits: one entry is at most 1023 characters, a fatal error message at most 899.
constexpr int DBG_LOG_ENTRY_MAX = 1023;
constexpr int DBG_ERROR_MESSAGE_MAX = 899;
constexpr int DBG_WORK_DIR_MAX = 1023;
constexpr int DBG_MEMORY_RESERVE_SIZE = 8192;

// The "called from" position printed by the abort form; callers set it just before a call that may abort.
extern const char* dbg_CallerFile;
extern int32_t dbg_CallerLine;

// Opens (creates or truncates) the log in the current directory and writes the session header.
void dbg_OpenLog(const char* fileName);
void dbg_CloseLog();
bool dbg_IsLogOpen();
// Full path of the log file ("" before the first dbg_OpenLog).
std::string dbg_GetLogPath();

// One log entry of at most 1023 characters; returns the formatted length, 0 while logging is off.
int dbg_Printf(const char* fmt, ...) DBG_PRINTF_LIKE(1, 2);

// Logs "Application Exception:\n<message>\n" and raises it as an ErrorException.
[[noreturn]] void dbg_ThrowError(const char* fmt, ...) DBG_PRINTF_LIKE(1, 2);
// dbg_ThrowError("Abort!\n").
[[noreturn]] void dbg_Abort();
// The abort form: logs "Abort at %s:%d, called from %s:%d\n" with the given position and the caller
// position, then dbg_Abort. Both files are shown by their name alone: the log goes to players, and
// the folder the program was built in is nobody's business.
[[noreturn]] void dbg_AbortAt(const char* file, int line);
// The name of a source path after its last folder separator ("/" or "\").
const char* dbg_SourceName(const char* path);
#define DBG_ABORT() dbg_AbortAt(__FILE__, __LINE__)
// The abort form preceded by a diagnostic trace (silent in this build).
#define DBG_ABORT_TRACE(...) (dbg_Trace(__VA_ARGS__), dbg_AbortAt(__FILE__, __LINE__))

// Logs the box, then answers: 6 (yes) at once when boxes are suppressed, else the system box's answer
// (the default answer when no box can be shown).
int dbg_MessageBox(const char* text, const char* caption, uint32_t type);
void dbg_SetMessageBoxesSuppressed(bool suppressed);
bool dbg_GetMessageBoxesSuppressed();

// Allocation-failure handler: frees the memory reserve, then raises
// "MEMORY ALLOCATION FAILED: %ld bytes\n".
[[noreturn]] void dbg_OutOfMemory(long size);

void dbg_MakeSessionID();
const char* dbg_GetSessionID();

// Play-time log, one entry each 30 seconds from dbg_LogTime (called once a frame).
void dbg_EnableTimeLog(bool enable);
void dbg_LogTime();

void dbg_DumpMemoryStats();
const char* dbg_GetMemoryStatsText();

// Debug hooks; the trace output is not part of this build.
int dbg_Trace(const char* fmt, ...) DBG_PRINTF_LIKE(1, 2);
void dbg_CheckPoint(const char* file, int line);
