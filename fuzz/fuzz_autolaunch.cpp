// The join address of the command line: any text either gives an address of 1 to 127 characters
// that starts with a digit and holds no blank or newline, found in the text, or is refused with the
// launch state left as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Network/NetManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    net_ClearAutolaunch();
    net_SetAutolaunchServer();
    const bool taken = net_SetAutolaunchAddr(text.c_str());
    const char* address = net_GetAutolaunchAddr();
    const size_t length = std::strlen(address);
    if (!taken)
    {
        if (!net_IsAutolaunchAsHost() || length != 0)
            std::abort();
        return 0;
    }
    if (net_IsAutolaunchAsHost() || !net_IsAutolaunch() || length == 0 || length > size_t(NET_AUTOLAUNCH_ADDR_MAX) ||
        address[0] < '0' || address[0] > '9' || std::strchr(address, ' ') != nullptr ||
        std::strchr(address, '\n') != nullptr || std::strstr(text.c_str(), address) == nullptr)
        std::abort();
    return 0;
}
