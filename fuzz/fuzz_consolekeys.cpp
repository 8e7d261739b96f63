// The dedicated server's console over hostile terminal bytes: the terminal's escape sequences are
// decoded, the keys mapped and queued, and the line editor runs them against a registered variable
// of each kind and the unknown-command path. Whatever arrives, the cursor stays in the text buffer,
// and every row and history entry stays within its bounds.
#include <cstring>

#include "fuzz/FuzzCommon.h"
#include "library/console/TConsole.h"
#include "platform/sys/SysTerminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static float s_Float = 0.0f;
    static int32_t s_Int = 0;
    static uint8_t s_Bool = 0;
    TConsole console{nullptr, nullptr, nullptr};
    console.Toggle();
    console.AddFloatVar("f", &s_Float, false);
    console.AddIntVar("i", &s_Int, false);
    console.AddBoolVar("b", &s_Bool, false);
    SysTermDecoder decoder;
    for (size_t i = 0; i < size; ++i)
    {
        uint8_t keys[3];
        const int32_t n = decoder.Feed(data[i], keys);
        if (n < 0 || n > 2)
            fuzz::Broken("the decoder gave more than one byte can");
        for (int32_t k = 0; k < n; ++k)
            console.QueueTextKey(keys[k]);
        if (i % 16 == 15)
            console.Update();
    }
    console.Update();
    if (console.GetCursor() < 0 || console.GetCursor() >= CONSOLE_BUFFER_SIZE)
        fuzz::Broken("the cursor left the text buffer");
    for (int32_t r = 0; r < CONSOLE_ROWS; ++r)
        if (console.GetRow(r).Length() > CONSOLE_COLUMNS)
            fuzz::Broken("a row grew past its columns");
    for (int32_t h = 0; h < CONSOLE_HISTORY_SIZE; ++h)
        if (std::strlen(console.GetHistoryEntry(h)) >= size_t(CONSOLE_HISTORY_ENTRY))
            fuzz::Broken("a history entry grew past its size");
    return 0;
}
