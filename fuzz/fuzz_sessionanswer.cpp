// Enumeration answers: any bytes are either refused or read into a session record whose name fits
// its limit, and such a record written again reads back as the same record.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzCommon.h"
#include "platform/net/Net.h"

namespace
{
bool Same(const NetSessionDesc& a, const NetSessionDesc& b)
{
    for (int i = 0; i < 4; ++i)
        if (a.user[i] != b.user[i])
            return false;
    return a.instance == b.instance && a.application == b.application && a.flags == b.flags &&
           a.maxPlayers == b.maxPlayers && a.currentPlayers == b.currentPlayers && a.name == b.name;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NetSessionDesc record;
    if (!net_ReadSessionAnswer(data, size, record))
        return 0;
    if (record.name.size() > NET_MAX_SESSION_NAME)
        fuzz::Broken("session name past its limit");
    std::vector<uint8_t> again = net_WriteSessionAnswer(record);
    NetSessionDesc back;
    if (!net_ReadSessionAnswer(again.data(), again.size(), back) || !Same(record, back))
        fuzz::Broken("a written answer does not read back");
    return 0;
}
