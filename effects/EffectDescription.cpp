/*
 * Fetches effect description texts and reads range-checked numbers from them, turning a bad value
 * into an error that carries the description's kind and file. The error paths end in
 * dbg_ThrowError, and a null file name counts as an empty one.
 */
#include "effects/EffectDescription.h"

#include <cmath>
#include <cstring>
#include <string>

#include "library/foundation/AssetMgr.h"

TBuffer fx_GetDescription(const char* file)
{
    return GetAsset(file ? file : "");
}

TBuffer fx_TryGetDescription(const char* file)
{
    const char* name = file ? file : "";
    TBuffer text;
    // A missing asset manager is reported in the same way as a missing asset.
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(name, text))
        dbg_ThrowError("Unable to retrieve asset: %s", name);
    return text;
}

float fx_ReadReal(TLex& lex, const char* kind, const char* file, const char* what)
{
    // A whole number such as 2 is accepted where a real is wanted.
    const double value = lex.TokenType() == TLEX_INTEGER ? double(lex.GetInt()) : lex.GetFloat();
    const float f = float(value);
    // Tested after narrowing, so that 1e39, finite as a double but infinite as a float, is caught
    // too.
    if (!std::isfinite(f))
    {
        const std::string text = std::string(what) + " is not a finite number";
        fx_DescriptionError(kind, file, text.c_str());
    }
    return f;
}

int32_t fx_ReadInt(TLex& lex, const char* kind, const char* file, const char* what, int32_t least, int32_t most)
{
    const int32_t value = lex.GetInt();
    // Both bounds are themselves allowed.
    if (value < least || value > most)
    {
        const std::string text = std::string(what) + " " + std::to_string(value) + " is outside " +
                                 std::to_string(least) + " to " + std::to_string(most);
        fx_DescriptionError(kind, file, text.c_str());
    }
    return value;
}

void fx_DescriptionError(const char* kind, const char* file, const char* what)
{
    dbg_ThrowError("%s '%s': %s\n", kind, file ? file : "", what);
}

namespace fx_detail
{
bool NamesFile(const char* text, const char* file)
{
    // strstr finds an empty name in any text, so an empty one is ruled out first.
    return file && *file && std::strstr(text, file) != nullptr;
}

void RaiseNamed(const char* kind, const char* file, const char* text)
{
    // The error path's own heading is put back by dbg_ThrowError.
    std::string what = text;
    // Stripped only at the very start, along with one final newline; otherwise the heading would
    // appear twice in the new message.
    const std::string heading = "Application Exception:\n";
    if (what.rfind(heading, 0) == 0)
        what.erase(0, heading.size());
    if (!what.empty() && what.back() == '\n')
        what.pop_back();
    dbg_ThrowError("%s '%s': %s", kind, file ? file : "", what.c_str());
}
}  // namespace fx_detail
