// The scripted keys of unattended runs: any bytes either parse into events in time order with scan
// codes 1 to 255, or are refused with a line number and nothing kept.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/input/InputScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<InpScriptEvent> events;
    std::string error;
    const bool ok = inp_ParseScript(reinterpret_cast<const char*>(data), size, events, error);
    if (!ok)
    {
        if (!events.empty() || error.rfind("line ", 0) != 0)
            std::abort();
        return 0;
    }
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].scancode == 0 || !std::isfinite(events[i].seconds) || events[i].seconds < 0.0 ||
            (i > 0 && events[i].seconds < events[i - 1].seconds))
            std::abort();
    return 0;
}
