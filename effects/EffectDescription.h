#pragma once
// Reading the effects' description texts, which are game data: a value that is missing, of the wrong
// kind or out of range stops the program with the fatal error, and every such error names the file.
#include <cstdint>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"

// The asset's text; the asset manager's fatal error when no source holds it.
TBuffer fx_GetDescription(const char* file);
// The same through TryGet: "Unable to retrieve asset: %s" when no source holds it.
TBuffer fx_TryGetDescription(const char* file);

// Runs the reader over the text; a fatal error it raises that does not name the file already (the
// tokenizer's, which knows only the line) is raised again as "<kind> '<file>': <its text>".
template <class F>
void fx_ReadDescription(const char* kind, const char* file, F&& read);

// A real of the description (an integer is taken as a real too), which must be a finite number.
float fx_ReadReal(TLex& lex, const char* kind, const char* file, const char* what);
// An integer of the description in [least, most].
int32_t fx_ReadInt(TLex& lex, const char* kind, const char* file, const char* what, int32_t least, int32_t most);

// The description's fatal error: "<kind> '<file>': <what>".
[[noreturn]] void fx_DescriptionError(const char* kind, const char* file, const char* what);

namespace fx_detail
{
[[noreturn]] void RaiseNamed(const char* kind, const char* file, const char* text);
bool NamesFile(const char* text, const char* file);
}  // namespace fx_detail

#include "library/foundation/dbg.h"

template <class F>
void fx_ReadDescription(const char* kind, const char* file, F&& read)
{
    try
    {
        read();
    }
    catch (const ErrorException& e)
    {
        if (fx_detail::NamesFile(e.GetText(), file))
            throw;
        fx_detail::RaiseNamed(kind, file, e.GetText());
    }
}
