/*
 * Does whole-file reads and writes, folder operations and path splitting for callers who pass
 * paths in the program's own form. Routines that touch a named file or folder first turn the path
 * into the real one with sys_ResolvePath, while the splitting functions work on the text alone. A
 * fatal failure logs its message and then calls Abort with the constant for that check. The
 * directory stack is shared by all callers, so pushes and pops must be paired, last in, first out.
 */
#include "library/foundation/FileRoutines.h"

#include <cstring>
#include <string>

#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"

namespace
{
// The lines the file routines' aborts report, one for each check; a check of our own reports the
// line of the check it stands beside.
constexpr int ABORT_SIZE_MISSING = 103;
constexpr int ABORT_LOAD_MISSING = 73;
constexpr int ABORT_LOAD_OPEN = 80;
constexpr int ABORT_SAVE_OPEN = 125;
constexpr int ABORT_PUSH_CURRENT = 207;
constexpr int ABORT_POP_CHANGE = 233;

// Does not return, so code after a failed check may rely on the check having passed.
[[noreturn]] void Abort(int line)
{
    dbg_AbortAt(__FILE__, line);
}

TString s_DirStack[FILE_DIR_STACK_SIZE];
// Index of the next free slot, which is also the depth; slots below it hold saved directories.
int s_DirStackTop = 0;

struct SplitPath
{
    std::string drive, dir, name, ext;
};

// Cuts silently at FILE_PATH_PART_MAX. begin must not lie past end, as the difference is made
// unsigned.
std::string Capped(const char* begin, const char* end)
{
    size_t n = size_t(end - begin);
    if (n > size_t(FILE_PATH_PART_MAX))
        n = size_t(FILE_PATH_PART_MAX);
    return std::string(begin, n);
}

// Splits "C:\data\car.v2.txt" into "C:", "\data\", "car.v2" and ".txt". A null path gives four
// empty parts.
SplitPath Split(const char* path)
{
    SplitPath out;
    if (!path)
        return out;
    const char* p = path;
    // p[1] is read only after p[0] proved to be a letter, so an empty path is not read past its
    // terminator.
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':')
    {
        out.drive.assign(p, 2);
        p += 2;
    }
    const char* end = p + std::strlen(p);
    const char* nameStart = p;
    for (const char* c = p; c < end; ++c)
        if (*c == '\\' || *c == '/')
            nameStart = c + 1;
    const char* dot = nullptr;
    // Starts at the name, so a dot in a folder, as in "a.b\car", is not taken for an extension. A
    // name like ".cfg" is all extension.
    for (const char* c = nameStart; c < end; ++c)
        if (*c == '.')
            dot = c;
    const char* nameEnd = dot ? dot : end;
    out.dir = Capped(p, nameStart);
    out.name = Capped(nameStart, nameEnd);
    out.ext = Capped(nameEnd, end);
    return out;
}

// The buffer's bytes, or an empty span.
const void* BytesOf(const TBuffer& buffer)
{
    return buffer.GetData();
}
} // namespace

bool file_Exists(const char* path)
{
    if (!path || !*path)
        return false;
    return sys_PathExists(sys_ResolvePath(path).c_str());
}

int32_t file_GetSize(const char* path)
{
    std::string real = sys_ResolvePath(path);
    int64_t size = 0;
    if (!sys_GetFileSize(real.c_str(), size))
    {
        // The trace hook is silent, so the name is logged here for whoever reads the log.
        dbg_Printf("Cannot find file %s\n", path ? path : "(null)");
        Abort(ABORT_SIZE_MISSING);
    }
    // The result is 32-bit: 2147483647 bytes still fit, one more aborts.
    if (size > INT32_MAX)
    {
        dbg_Printf("File too large %s\n", path);
        Abort(ABORT_SIZE_MISSING);
    }
    return int32_t(size);
}

TBuffer file_Load(const char* path)
{
    std::string real = sys_ResolvePath(path);
    // Checked apart from opening so that a missing file and an unopenable one abort with different
    // lines.
    if (!sys_PathExists(real.c_str()))
    {
        dbg_Printf("Cannot find file %s\n", path ? path : "(null)");
        Abort(ABORT_LOAD_MISSING);
    }
    SysFile file;
    if (!file.OpenRead(real.c_str()))
    {
        dbg_Printf("Cannot open file %s\n", path);
        Abort(ABORT_LOAD_OPEN);
    }
    int64_t size = file.Size();
    if (size < 0 || size > INT32_MAX)
    {
        dbg_Printf("Cannot open file %s\n", path);
        Abort(ABORT_LOAD_OPEN);
    }
    TBuffer buffer{int32_t(size)};
    // An empty file skips the lock and the read and returns a buffer of size 0.
    if (size > 0)
    {
        uint8_t* bytes = buffer.Lock();
        int64_t got = file.Read(bytes, size_t(size));
        buffer.Unlock();
        // A short read is fatal, so a partly filled buffer is never returned.
        if (got != size)
        {
            dbg_Printf("Cannot read file %s\n", path);
            Abort(ABORT_LOAD_OPEN);
        }
    }
    return buffer;
}

void file_Save(const char* path, TBuffer buffer)
{
    std::string real = sys_ResolvePath(path);
    const void* bytes = BytesOf(buffer);
    // A buffer without data is saved with length 0, keeping pointer and length in agreement.
    const size_t size = bytes ? size_t(buffer.Size()) : 0;

    // A read-only file is the one failure the routine repairs; anything else aborts on the retry.
    bool written = !sys_IsReadOnly(real.c_str()) && sys_WriteFileAtomic(real.c_str(), bytes, size);
    if (!written)
    {
        dbg_Printf("Changing File attributes %s\n", path);
        sys_MakeWritable(real.c_str());
        // Runs after any first failure, not just for a read-only file; the second result decides.
        written = sys_WriteFileAtomic(real.c_str(), bytes, size);
    }
    if (!written)
    {
        dbg_Printf("Cannot open file for writing %s\n", path);
        Abort(ABORT_SAVE_OPEN);
    }
}

TString file_GetExtension(const char* path)
{
    return TString(Split(path).ext.c_str());
}

TString file_GetName(const char* path)
{
    SplitPath s = Split(path);
    // The parts are capped separately, so the joined name can reach 510 characters.
    return TString((s.name + s.ext).c_str());
}

TString file_GetBaseName(const char* path)
{
    return TString(Split(path).name.c_str());
}

TString file_GetPath(const char* path)
{
    SplitPath s = Split(path);
    return TString((s.drive + s.dir).c_str());
}

bool file_MakeDir(const char* path)
{
    if (!path || !*path)
        return false;
    return sys_MakeDir(sys_ResolvePath(path).c_str());
}

bool file_DirExists(const char* path)
{
    if (!path || !*path)
        return false;
    return sys_CanEnterDir(sys_ResolvePath(path).c_str());
}

void file_PushDir()
{
    std::string cwd;
    if (!sys_GetCurrentDir(cwd))
    {
        dbg_Printf("Couldn't get current directory!\n");
        Abort(ABORT_PUSH_CURRENT);
    }
    // Checked before the store: the last usable slot is FILE_DIR_STACK_SIZE - 1.
    if (s_DirStackTop >= FILE_DIR_STACK_SIZE)
    {
        dbg_Printf("Directory stack full (%d entries)\n", FILE_DIR_STACK_SIZE);
        Abort(ABORT_PUSH_CURRENT);
    }
    s_DirStack[s_DirStackTop] = cwd.c_str();
    ++s_DirStackTop;
}

void file_PopDir()
{
    if (s_DirStackTop <= 0)
    {
        dbg_Printf("Directory stack empty\n");
        Abort(ABORT_POP_CHANGE);
    }
    // Lowered first because the top index is one past the last entry: at depth 3 the directory is
    // in slot 2.
    --s_DirStackTop;
    // Copied out before the slot is cleared, as the name is still needed for the change and its
    // message.
    TString dir = s_DirStack[s_DirStackTop];
    s_DirStack[s_DirStackTop].Clear();
    if (!sys_SetCurrentDir(dir.c_str()))
    {
        dbg_Printf("Couldn't change to directory %s\n", dir.c_str());
        Abort(ABORT_POP_CHANGE);
    }
}

int file_GetDirStackDepth()
{
    return s_DirStackTop;
}
