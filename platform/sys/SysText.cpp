/*
 * Compares text by folding both sides byte by byte, and tests an ending by running that comparison
 * on the last bytes.
 */
#include "platform/sys/SysText.h"

#include <cstring>

int sys_CompareNoCase(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++x, ++y)
    {
        // Unsigned, so that bytes above 127 order after ASCII even where char is signed.
        const unsigned char cx = static_cast<unsigned char>(sys_FoldCase(char(*x)));
        const unsigned char cy = static_cast<unsigned char>(sys_FoldCase(char(*y)));
        if (cx != cy)
            return cx < cy ? -1 : 1;
        if (cx == 0)
            return 0;
    }
}

bool sys_EndsWithNoCase(const char* text, const char* tail)
{
    const char* t = text ? text : "";
    const char* e = tail ? tail : "";
    const size_t n = std::strlen(t);
    const size_t m = std::strlen(e);
    // The length test comes first: without it the pointer could start before the text.
    return n >= m && sys_CompareNoCase(t + n - m, e) == 0;
}
