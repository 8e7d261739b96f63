/*
 * Turns the car options and the input bindings into file bytes and back. Both loaders end in
 * input_ApplyBindingsFile, which checks the whole content before it touches the manager or the
 * options; they differ in how they fail, the user's file answering false and the defaults raising
 * an error. Saving builds all the bytes in memory first and only then writes to disk.
 */
#include "library/input/InputBindingsFile.h"

#include <string>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/FileRoutines.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputManager.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

namespace
{
// Two flags, a four-byte gear and a third flag: offsets 0, 1, 2 to 5 and 6, with the bindings
// block from offset 7.
constexpr size_t kOptionsSize = 1 + 1 + 4 + 1;

std::string UserPath(const char* name)
{
    if (name && name[0] == '/')
        return name;
    return sys_GetUserDir() + "/" + (name ? name : "");
}

// Cuts at both separators: "assets\DEFAULTS.inp" gives "DEFAULTS.inp". The name must not be null,
// and the result points into it.
const char* ShortName(const char* name)
{
    const char* cut = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/')
            cut = p + 1;
    return cut;
}
} // namespace

bool input_ApplyBindingsFile(TInputManager& manager, TInputCarOptions& options, const uint8_t* data, size_t size)
{
    // The size test stands before the byte tests so that data[6] is known to lie inside the
    // buffer.
    if (!data || size < kOptionsSize + 4 || data[0] > 1 || data[1] > 1 || data[6] > 1)
        return false;
    // A dry run on a copy is not possible (the records bind to this manager's devices), so the block
    // checks itself whole before it applies anything; trailing bytes mean a file not of this layout.
    size_t used = 0;
    TInputCarOptions read;
    read.m_bAutomatic = data[0];
    read.m_bAutoReverse = data[1];
    // Lowest byte first on any host: 07 00 00 00 reads as gear 7. The unsigned casts keep the
    // shift by 24 out of a sign bit.
    read.m_HighestGear = int32_t(uint32_t(data[2]) | uint32_t(data[3]) << 8 | uint32_t(data[4]) << 16 |
                                 uint32_t(data[5]) << 24);
    read.m_bGamepad = data[6];
    if (!manager.CheckBindings(data + kOptionsSize, size - kOptionsSize, &used) || used != size - kOptionsSize)
        return false;
    manager.LoadBindings(data + kOptionsSize, size - kOptionsSize);
    options = read;
    return true;
}

bool input_WriteBindingsFile(TInputManager& manager, const TInputCarOptions& options, std::vector<uint8_t>& out)
{
    out.clear();
    out.push_back(options.m_bAutomatic ? 1 : 0);
    out.push_back(options.m_bAutoReverse ? 1 : 0);
    // Unsigned, so that a negative gear also splits into bytes that read back to the same value.
    const uint32_t gear = uint32_t(options.m_HighestGear);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(gear >> (8 * i)));
    out.push_back(options.m_bGamepad ? 1 : 0);
    return manager.SaveBindings(out);
}

bool input_LoadUserBindings(TInputManager& manager, TInputCarOptions& options, const char* name)
{
    const std::string path = UserPath(name);
    if (!sys_PathExists(path.c_str()))
        return false;
    std::vector<uint8_t> data;
    // A file that exists but cannot be read takes the same path as a damaged one.
    if (sys_ReadWholeFile(path.c_str(), data) && input_ApplyBindingsFile(manager, options, data.data(), data.size()))
        return true;
    const std::string bad = path + ".bad";
    // Once renamed, the file is missing at the next load, which then answers false without logging
    // again.
    if (sys_RenameFile(path.c_str(), bad.c_str()))
        dbg_Printf("Bindings \"%s\" are damaged: moved aside as \"%s\", default keys kept\n", path.c_str(),
                   bad.c_str());
    else
        dbg_Printf("Bindings \"%s\" are damaged and could not be moved aside, default keys kept\n", path.c_str());
    return false;
}

void input_SaveUserBindings(TInputManager& manager, const TInputCarOptions& options, const char* name)
{
    std::vector<uint8_t> data;
    const std::string path = UserPath(name);
    // The write is reached only when the bytes are complete, so a failed conversion leaves the old
    // file alone.
    if (!input_WriteBindingsFile(manager, options, data) || !sys_WriteFileAtomic(path.c_str(), data.data(), data.size()))
        dbg_ThrowError("Could not save input prefs to %s", ShortName(name));
}

void input_LoadDefaultBindings(TInputManager& manager, TInputCarOptions& options, const char* name)
{
    // The asset manager knows its files by name alone; the folder is where the tree keeps it.
    TBuffer data;
    // The negative test must come before the cast, which would turn -1 into a huge length.
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(ShortName(name), data) || data.Size() < 0 ||
        !input_ApplyBindingsFile(manager, options, data.GetData(), size_t(data.Size())))
        dbg_ThrowError("Could not load file %s", ShortName(name));
}
