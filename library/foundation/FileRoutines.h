#pragma once
// Whole-file reads and writes, path splitting, folder tests and the directory stack. Paths may be
// written the program's way ("assets\Fonts.PAK"): they are matched on disk without regard to case.
// The failures treated as fatal end in the abort form.
#include <cstdint>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TString.h"

// Most parts of a split path hold at most this many characters.
constexpr int FILE_PATH_PART_MAX = 255;
// Capacity of the directory stack.
constexpr int FILE_DIR_STACK_SIZE = 1024;

// True when the path is a file or a folder.
bool file_Exists(const char* path);
// Size in bytes; a missing file aborts.
int32_t file_GetSize(const char* path);
// The whole file; a missing or unreadable file aborts.
TBuffer file_Load(const char* path);
// Writes the buffer as the whole file (through a temporary file, so a failure leaves the old file
// whole). A read-only file is made writable first; a file that still cannot be written aborts.
void file_Save(const char* path, TBuffer buffer);

// Path splitting: drive ("C:"), folder (up to and including the last "\" or "/"), name, extension
// (from the last ".", with the dot).
TString file_GetExtension(const char* path);
TString file_GetName(const char* path);
TString file_GetBaseName(const char* path);
TString file_GetPath(const char* path);

bool file_MakeDir(const char* path);
// True when the path is a folder that can be entered; the current directory is unchanged.
bool file_DirExists(const char* path);

// Saves the current directory on the stack; a full stack or an unreadable current directory aborts.
void file_PushDir();
// Returns to the directory on top of the stack; an empty stack or a failed change aborts.
void file_PopDir();
// Number of directories on the stack.
int file_GetDirStackDepth();
