/*
 * Keeps two maps of texts by key and answers a lookup from the first one that has the key. Strings
 * are added to either map but cleared from both together. The engine reaches the lookup through a
 * function pointer that is set and taken back here.
 */
#include "Core/base/Pregame.h"

#include "library/foundation/GameSwitches.h"

#include <string>
#include <unordered_map>

namespace
{
using TTextTable = std::unordered_map<std::string, std::string>;

TTextTable& PregameTable()
{
    static TTextTable table;
    return table;
}

TTextTable& FallbackTable()
{
    static TTextTable table;
    return table;
}

void Add(TTextTable& table, const char* key, const char* text)
{
    if (!key)
        return;
    // A null text is stored as an empty string, which counts as found; in the pregame table it
    // therefore hides any fall-back text for that key.
    table[key] = text ? text : "";
}

const std::string* Find(const TTextTable& table, const char* key)
{
    // The key must not be null, since a std::string is made from it; Pregame_GetString checks that
    // first.
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}
}  // namespace

void Pregame_AddString(const char* key, const char* text)
{
    Add(PregameTable(), key, text);
}

void Pregame_AddFallbackString(const char* key, const char* text)
{
    Add(FallbackTable(), key, text);
}

void Pregame_ClearStrings()
{
    PregameTable().clear();
    FallbackTable().clear();
}

int Pregame_GetStringCount()
{
    return int(PregameTable().size());
}

TString Pregame_GetString(const char* key)
{
    if (!key)
        return TString("XXXX");
    if (const std::string* text = Find(PregameTable(), key))
        return TString(text->c_str());
    if (const std::string* text = Find(FallbackTable(), key))
        return TString(text->c_str());
    return TString("XXXX");
}

void Pregame_InstallEngineTexts()
{
    game_SetPregameTextLookup(&Pregame_GetString);
}

void Pregame_RemoveEngineTexts()
{
    game_SetPregameTextLookup(nullptr);
}
