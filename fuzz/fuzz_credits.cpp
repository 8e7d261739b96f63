// The credits text: any bytes split into words that are never empty, never longer than the cut,
// hold no blank and no carriage return, and stand in the text in order, each followed by exactly the
// blanks and line breaks counted for it; nothing of the text is left over or read past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/MenuCredits.h"
#include "fuzz/FuzzCommon.h"

namespace
{
bool Separator(uint8_t c)
{
    return c == ' ' || c == '\r';
}

// Steps over one blank or one line break (a carriage return and the line feed after it, if any).
bool SkipSeparator(const uint8_t* data, size_t size, size_t& at, int32_t& spaces, int32_t& breaks)
{
    if (at >= size)
        return false;
    if (data[at] == ' ')
    {
        ++at;
        ++spaces;
        return true;
    }
    if (data[at] == '\r')
    {
        ++at;
        if (at < size && data[at] == '\n')
            ++at;
        ++breaks;
        return true;
    }
    return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<CreditsToken> words = MenuCredits::ScanText(data, size);

    size_t at = 0;
    int32_t ignored = 0;
    while (SkipSeparator(data, size, at, ignored, ignored))
    {
    }
    for (const CreditsToken& word : words)
    {
        if (word.text.empty() || word.text.size() > CREDITS_WORD_MAX)
            fuzz::Broken("empty or over-long word");
        if (word.spaces < 0 || word.breaks < 0)
            fuzz::Broken("negative separator count");
        for (const char c : word.text)
            if (Separator(uint8_t(c)))
                fuzz::Broken("separator inside a word");
        if (size - at < word.text.size() || std::memcmp(data + at, word.text.data(), word.text.size()) != 0)
            fuzz::Broken("word not where the text has it");
        at += word.text.size();
        // A cut word's tail is dropped up to the next separator.
        while (at < size && !Separator(data[at]))
        {
            if (word.text.size() < CREDITS_WORD_MAX)
                fuzz::Broken("word ends before a separator");
            ++at;
        }
        int32_t spaces = 0, breaks = 0;
        while (SkipSeparator(data, size, at, spaces, breaks))
        {
        }
        if (spaces != word.spaces || breaks != word.breaks)
            fuzz::Broken("separators miscounted");
    }
    if (at != size)
        fuzz::Broken("text left over");
    return 0;
}
