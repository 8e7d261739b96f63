// The scripted input of unattended runs: any bytes either parse into events in time order (keys with
// scan codes 1 to 255, mouse buttons 0 to 7, moves within 10,000 counts each way, releases carrying
// only their time), or are refused with a line number and nothing kept.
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
    {
        const InpScriptEvent& e = events[i];
        if (!std::isfinite(e.seconds) || e.seconds < 0.0 || (i > 0 && e.seconds < events[i - 1].seconds))
            std::abort();
        switch (e.action)
        {
        case InpScriptAction::Key:
            if (e.scancode == 0)
                std::abort();
            break;
        case InpScriptAction::MouseButton:
            if (e.button > INP_SCRIPT_MAX_BUTTON)
                std::abort();
            break;
        case InpScriptAction::MouseMove:
            if (std::abs(e.dx) > INP_SCRIPT_MAX_COUNT || std::abs(e.dy) > INP_SCRIPT_MAX_COUNT)
                std::abort();
            break;
        case InpScriptAction::Release:
            // A hand-over carries nothing but its time.
            if (e.down || e.scancode != 0 || e.button != 0 || e.dx != 0 || e.dy != 0)
                std::abort();
            break;
        default: std::abort();
        }
    }
    return 0;
}
