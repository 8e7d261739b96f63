/*
 * Sends formatted entries to the console and a log file, and turns fatal errors, aborts and failed
 * allocations into an ErrorException. dbg_OpenLog has to come first: it fixes the path, empties
 * the file, installs the new handler and sets the flag without which dbg_Printf does nothing.
 * Aborts and allocation failures end in dbg_ThrowError, which throws even while logging is off.
 * s_LogLock guards the path, the memory reserve and the writing of entries.
 */
#include "library/foundation/dbg.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "library/foundation/tmr.h"
#include "platform/sys/SysClock.h"
#include "platform/sys/SysConsole.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysInfo.h"

const char* dbg_CallerFile = nullptr;
int32_t dbg_CallerLine = 0;

namespace
{
std::atomic<bool> s_bLoggingEnabled{false};
bool s_bMessageBoxesSuppressed = false;
// Recursive: an allocation failure while the lock is held reports through the log again.
std::recursive_mutex s_LogLock;
std::string s_WorkDir;
std::string s_LogFileName;
std::string s_LogPath;
// Held only to be given back when memory runs out, so that the error report has something to
// allocate from.
void* s_pMemoryReserve = nullptr;
char s_SessionID[64] = "";

bool s_bTimeLogEnabled = false;
float s_TimeLogStart = 0.0f;
float s_TimeLogLast = 0.0f;

void FreeMemoryReserve()
{
    std::free(s_pMemoryReserve);
    s_pMemoryReserve = nullptr;
}

// The new handler cannot learn the size that was asked for.
void NewHandler()
{
    dbg_OutOfMemory(0);
}

// An absolute name is kept as it is; otherwise "/home/u" and "a.log" give "/home/u/a.log", with no
// second slash if the folder already ends in one.
std::string MakeLogPath(const std::string& workDir, const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    if (workDir.empty() || workDir.back() == '/')
        return workDir + name;
    return workDir + "/" + name;
}

} // namespace

void dbg_OpenLog(const char* fileName)
{
    s_bLoggingEnabled = true;
    if (!s_pMemoryReserve)
        s_pMemoryReserve = std::malloc(DBG_MEMORY_RESERVE_SIZE);
    {
        std::unique_lock<std::recursive_mutex> lock(s_LogLock);
        std::string cwd;
        if (!sys_GetCurrentDir(cwd))
        {
            lock.unlock();
            dbg_ThrowError("Cannot get work directory");
        }
        s_WorkDir = cwd;
        s_LogFileName = fileName ? fileName : "";
        // The log is always written by its full path, so that later changes of the current
        // directory neither move it nor have to be undone around each entry.
        s_LogPath = MakeLogPath(s_WorkDir, s_LogFileName);
        // Entries are appended, so the file has to be emptied once here to drop the previous
        // session's text.
        sys_TruncateFile(s_LogPath.c_str());
    }
    // From here on a failing plain new raises ErrorException, which a catch of std::bad_alloc does
    // not see.
    std::set_new_handler(NewHandler);

    // Must precede the header below, which prints s_SessionID.
    dbg_MakeSessionID();
    SysVersionInfo version;
    sys_GetVersionInfo(version);
    dbg_Printf("\n");
    dbg_Printf("\n");
    dbg_Printf("%s\n", std::string(77, '=').c_str());
    dbg_Printf("%s\n", s_SessionID);
    dbg_Printf("Release Build\n");
    dbg_Printf("Built under %s %d.%d.%d\n", version.name.empty() ? "Linux" : version.name.c_str(), version.major,
               version.minor, version.build);
    dbg_Printf("\n");
}

void dbg_CloseLog()
{
    std::lock_guard<std::recursive_mutex> lock(s_LogLock);
    s_bLoggingEnabled = false;
    // The path and the new handler stay in place; only a later dbg_OpenLog allocates the reserve
    // again.
    FreeMemoryReserve();
}

bool dbg_IsLogOpen()
{
    return s_bLoggingEnabled;
}

std::string dbg_GetLogPath()
{
    std::lock_guard<std::recursive_mutex> lock(s_LogLock);
    return s_LogPath;
}

int dbg_Printf(const char* fmt, ...)
{
    if (!s_bLoggingEnabled || !fmt)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(s_LogLock);
    // Checked again under the lock, as dbg_CloseLog may have run since the first test.
    if (!s_bLoggingEnabled)
        return 0;
    char text[DBG_LOG_ENTRY_MAX + 1];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n < 0)
        text[0] = 0;
    // vsnprintf returns the length the full text would have had: for 2000 characters it gives 2000
    // while 1023 are stored. Measuring the buffer gives what is really written.
    size_t length = std::strlen(text);
    sys_ConsoleWrite(text);
    // A log that cannot be opened is skipped: the entry is still echoed and counted.
    sys_AppendToFile(s_LogPath.c_str(), text, length);
    return int(length);
}

void dbg_ThrowError(const char* fmt, ...)
{
    char message[DBG_ERROR_MESSAGE_MAX + 1];
    message[0] = 0;
    if (fmt)
    {
        va_list args;
        va_start(args, fmt);
        int n = std::vsnprintf(message, sizeof message, fmt, args);
        va_end(args);
        if (n < 0)
            message[0] = 0;
    }
    std::string text = std::string("Application Exception:\n") + message + "\n";
    // With at most 899 characters of message the text has at most 923, so the log entry limit
    // never cuts it.
    dbg_Printf("%s", text.c_str());
    throw ErrorException(text.c_str());
}

void dbg_Abort()
{
    dbg_ThrowError("Abort!\n");
}

const char* dbg_SourceName(const char* path)
{
    if (!path)
        return "(null)";
    const char* name = path;
    // Both separators count, whatever the platform: "src\lib/a.cpp" gives "a.cpp". A path that
    // ends in a separator gives an empty name.
    for (const char* p = path; *p; ++p)
    {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

void dbg_AbortAt(const char* file, int line)
{
    // The positions appear only in this log entry; the exception raised next carries just
    // "Abort!".
    dbg_Printf("Abort at %s:%d, called from %s:%d\n", dbg_SourceName(file), line, dbg_SourceName(dbg_CallerFile),
               int(dbg_CallerLine));
    dbg_Abort();
}

int dbg_MessageBox(const char* text, const char* caption, uint32_t type)
{
    const char* t = text ? text : "";
    const char* c = caption ? caption : "";
    // Passed as arguments, never as the format, so "%" in a text reaches the log as it is.
    dbg_Printf("Message Box Caption:\n");
    dbg_Printf("%s", c);
    dbg_Printf("\nMessage Box Text:\n");
    dbg_Printf("%s", t);
    dbg_Printf("\n");
    // Tested after the logging, so a suppressed box still leaves its text in the log.
    if (s_bMessageBoxesSuppressed)
        return SYS_IDYES;
    return sys_MessageBox(t, c, type);
}

void dbg_SetMessageBoxesSuppressed(bool suppressed)
{
    s_bMessageBoxesSuppressed = suppressed;
}

bool dbg_GetMessageBoxesSuppressed()
{
    return s_bMessageBoxesSuppressed;
}

void dbg_OutOfMemory(long size)
{
    {
        std::lock_guard<std::recursive_mutex> lock(s_LogLock);
        // Freed before dbg_ThrowError, which builds strings and so needs memory itself. The inner
        // scope releases the lock before the throw.
        FreeMemoryReserve();
    }
    dbg_ThrowError("MEMORY ALLOCATION FAILED: %ld bytes\n", size);
}

void dbg_MakeSessionID()
{
    SysLocalTime t = sys_GetLocalTime();
    std::snprintf(s_SessionID, sizeof s_SessionID, "SessionID: %02d/%02d/%d %02d:%02d", t.day, t.month, t.year,
                  t.hour, t.minute);
}

const char* dbg_GetSessionID()
{
    return s_SessionID;
}

void dbg_EnableTimeLog(bool enable)
{
    s_bTimeLogEnabled = enable;
    if (enable)
    {
        s_TimeLogStart = float(tmr_GetTime());
        s_TimeLogLast = s_TimeLogStart;
    }
}

void dbg_LogTime()
{
    if (!s_bTimeLogEnabled)
        return;
    float now = float(tmr_GetTime());
    // The next interval counts from the entry's own time, so a late call shifts the later entries
    // too.
    if (now - s_TimeLogLast > 30.0f)
    {
        float elapsed = s_TimeLogLast - s_TimeLogStart;
        // Whole minutes, then the seconds left over: 95 seconds print as 1:35.
        int minutes = int(elapsed / 60.0f);
        int seconds = int(elapsed) % 60;
        dbg_Printf("Time: %d:%02d\n", minutes, seconds);
        s_TimeLogLast = now;
    }
}

void dbg_DumpMemoryStats()
{
    dbg_Printf("dbg_DumpMemoryStats(): MEMORY_DEBUG not enabled/defined.\n");
}

const char* dbg_GetMemoryStatsText()
{
    return "no memory stats in release build";
}

// Nothing is formatted, yet the arguments passed by DBG_ABORT_TRACE are still evaluated.
int dbg_Trace(const char*, ...)
{
    return 0;
}

void dbg_CheckPoint(const char*, int)
{
}
