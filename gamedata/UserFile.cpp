/*
 * Stores bodies behind a four-byte length, checks that layout in bytes already loaded, and renames
 * files found damaged. The check's phrase is worded to drop straight into the log line
 * gamedata_SetAside prints.
 */
#include "gamedata/UserFile.h"

#include <cstring>

#include "gamedata/Serializer.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"

bool gamedata_WriteLengthPrefixed(const std::string& path, const MemorySerializer& body)
{
    const uint32_t length = uint32_t(body.GetSize());
    std::vector<uint8_t> bytes(4 + size_t(length));
    // Low byte first on any machine: a length of 300 is written as 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = uint8_t(length >> (8 * i));
    if (length > 0)
        std::memcpy(bytes.data() + 4, body.GetData(), length);
    return sys_WriteFileAtomic(path.c_str(), bytes.data(), bytes.size());
}

const char* gamedata_CheckLengthPrefixed(const std::vector<uint8_t>& bytes, int32_t& bodyLength)
{
    if (bytes.size() < 4)
        return "is shorter than its length";
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= uint32_t(bytes[size_t(i)]) << (8 * i);
    if (length == 0)
        return "has an empty body";
    // The subtraction cannot wrap, as fewer than 4 bytes returned above; the second test keeps the
    // signed result positive.
    if (length > bytes.size() - 4 || length > uint32_t(INT32_MAX))
        return "is shorter than its body";
    bodyLength = int32_t(length);
    return nullptr;
}

void gamedata_SetAside(const char* kind, const std::string& path, const char* why, const char* after)
{
    if (sys_MoveAside(path.c_str()))
        dbg_Printf("%s \"%s\" %s: moved aside as \"%s.bad\"%s\n", kind, path.c_str(), why, path.c_str(), after);
    else
        dbg_Printf("%s \"%s\" %s and could not be moved aside%s\n", kind, path.c_str(), why, after);
}
