// Wasted messages: any bytes as the template file are read into the three groups (or refused by the
// tokenizer's fatal error), and every group's message is then made with and without a culprit; the
// same bytes are also expanded directly as one template. The result always ends within its 1024-byte
// buffer, a template without % comes out as it stands (cut at 1023), and %1 never makes a shorter
// text than the template without it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Network/WastedMessages.h"
#include "fuzz/FuzzCommon.h"
#include "library/foundation/TBuffer.h"

namespace
{
void CheckResult(const char* text)
{
    if (!text || std::strlen(text) > size_t(WASTED_MESSAGE_SIZE - 1))
        fuzz::Broken("wasted message past its buffer");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dbg_SetMessageBoxesSuppressed(true);
    if (size > 1 << 16)
        return 0;
    WastedMessages messages;
    fuzz::Refusable([&] { messages.Load(TBuffer(data, int32_t(size))); });
    const std::string longName(600, 'n');
    for (const uint32_t cause : {0u, WASTED_CAUSE_BY_CAR, WASTED_CAUSE_SELF})
    {
        CheckResult(messages.Make("Ann", cause, "Bob"));
        CheckResult(messages.Make(longName.c_str(), cause, nullptr));
    }
    messages.Free();
    if (messages.m_Self.Count() || messages.m_ByCar.Count() || messages.m_Nonspecific.Count())
        fuzz::Broken("templates left after Free");

    // The bytes up to their first zero as one template.
    const std::string format =
        size ? std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size))
             : std::string();
    char out[WASTED_MESSAGE_SIZE];
    net_ExpandWastedTemplate(format.c_str(), "", "", out, sizeof out);
    CheckResult(out);
    if (format.find('%') == std::string::npos && format.compare(0, WASTED_MESSAGE_SIZE - 1, out) != 0)
        fuzz::Broken("a template without % changed");
    char withNames[WASTED_MESSAGE_SIZE];
    net_ExpandWastedTemplate(format.c_str(), "Victim", "Culprit", withNames, sizeof withNames);
    CheckResult(withNames);
    if (std::strlen(withNames) < std::strlen(out))
        fuzz::Broken("names shortened the text");
    return 0;
}
