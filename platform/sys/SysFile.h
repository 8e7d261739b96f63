#pragma once
// Files and folders of the system layer. Paths given to these calls are system paths ("/"
// separators, exact case); sys_ResolvePath turns the program's asset-style paths into those.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/SysText.h"

// --- Path forms -----------------------------------------------------------------------------

// Turns "\" into "/" and drops a leading drive ("C:"); nothing else changes.
std::string sys_ToSystemSeparators(const char* path);

// Finds the real file a path means on a case-sensitive disk: converts separators as above, then
// matches each component without regard to case against the directory it lies in. Components
// that do not exist (a file about to be written) are kept as given after the last one found.
// Resolved paths are cached and checked again before a cached answer is used.
std::string sys_ResolvePath(const char* path);
// Drops every cached resolution (after files were renamed or deleted behind the resolver's back).
void sys_ClearPathCache();

// Absolute form of a path, made from the current directory without requiring that it exists;
// "." and ".." components are folded.
std::string sys_AbsolutePath(const char* path);

// --- Status ---------------------------------------------------------------------------------

bool sys_PathExists(const char* path);
bool sys_IsDirectory(const char* path);
bool sys_IsRegularFile(const char* path);
// True when the folder exists and may be entered (made the current directory).
bool sys_CanEnterDir(const char* path);
// Size of a file in bytes; false when it cannot be read.
bool sys_GetFileSize(const char* path, int64_t& size);
// True when the owner may not write the file (the counterpart of a read-only attribute).
bool sys_IsReadOnly(const char* path);
// Gives the owner write permission; false on failure.
bool sys_MakeWritable(const char* path);
bool sys_SetReadOnly(const char* path);

// --- Whole files ----------------------------------------------------------------------------

// Reads the whole file; false when it cannot be opened or read completely.
bool sys_ReadWholeFile(const char* path, std::vector<uint8_t>& data);
// Writes the file through a temporary file in the same folder renamed over the target, so that a
// failure at any point leaves any old file whole. The new file gets the old one's permissions.
bool sys_WriteFileAtomic(const char* path, const void* data, size_t size);
// Tests only: called with the temporary file and the target after the temporary file is closed and
// before it is renamed, so that a test can stop a writer mid-save. Null removes it.
using SysAtomicWriteHook = void (*)(const char* tempPath, const char* path);
void sys_SetAtomicWriteHook(SysAtomicWriteHook hook);
// Moves a refused file the program wrote aside as "<path>.bad" (replacing an older one), so that the
// player loses nothing. Only a file under the user folder is ever moved: anything else (the game
// folder is read-only) answers false and stays.
bool sys_MoveAside(const char* path);
// Appends the text to the file (created when missing); false when it cannot be opened.
bool sys_AppendToFile(const char* path, const char* text, size_t length);
// Creates the file empty, or truncates it.
bool sys_TruncateFile(const char* path);
bool sys_DeleteFile(const char* path);
bool sys_RenameFile(const char* from, const char* to);

// An open file for sequential and positional reads.
class SysFile
{
public:
    SysFile() = default;
    ~SysFile();
    SysFile(const SysFile&) = delete;
    SysFile& operator=(const SysFile&) = delete;
    SysFile(SysFile&& other) noexcept;
    SysFile& operator=(SysFile&& other) noexcept;

    bool OpenRead(const char* path);
    void Close();
    bool IsOpen() const { return m_Fd >= 0; }
    int64_t Size() const;
    // Reads up to size bytes at the current position; returns the count read, -1 on error.
    int64_t Read(void* dst, size_t size);
    // Reads up to size bytes at the offset without moving the position; the count, -1 on error.
    int64_t ReadAt(int64_t offset, void* dst, size_t size) const;

private:
    int m_Fd = -1;
};

// --- Folders --------------------------------------------------------------------------------

bool sys_MakeDir(const char* path);
// Creates the folder and any missing parents; true when the folder exists afterwards.
bool sys_MakeDirs(const char* path);
bool sys_RemoveDir(const char* path);

bool sys_GetCurrentDir(std::string& path);
bool sys_SetCurrentDir(const char* path);

struct SysDirEntry
{
    std::string name;
    bool isDirectory = false;
};

// The folder's entries without "." and "..", sorted by sys_CompareNoCase (then by exact bytes), so
// that every scan sees the same order; false when the folder cannot be read.
bool sys_ListDir(const char* path, std::vector<SysDirEntry>& entries);
