#pragma once
// What every screen of the game reads: its captions from the menu's text page, the game options and
// the country they name.
#include <cstdint>

#include "frontend/menu/MenuManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TStringsDatabase.h"

namespace screens
{
// The key's text on the "Misc_Strings" page (the page's error text for a key it lacks).
inline TString MiscText(const char* key)
{
    return TStringsDatabase::SetSection(MenuManager::GetMiscStrings(), key);
}
// The game options; null without a database.
inline GameOptions* Options()
{
    return g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
}
// COUNTRY; 0 without options.
inline int32_t Country()
{
    const GameOptions* options = Options();
    return options != nullptr ? options->m_iCountry : 0;
}
}  // namespace screens
