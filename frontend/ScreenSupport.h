#pragma once
// What every screen of the game reads: its captions from the menu's text page, the game options and
// the country they name; and what many of them do: a red message, a control enabled or not.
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
// The key's text on the message bar in red; nothing without a manager.
inline void RedMessage(MenuManager* manager, const char* key)
{
    if (manager != nullptr)
        manager->ShowMessage(MiscText(key).GetText(), true);
}
// The control enabled or disabled as on says; nothing without one.
inline void SetEnabled(MenuControl* control, bool on)
{
    if (control == nullptr)
        return;
    if (on)
        control->Enable();
    else
        control->Disable();
}
}  // namespace screens
