#include "library/foundation/GameSwitches.h"

TGameSwitches g_GameSwitches;

namespace
{
TPregameTextLookup s_pPregameText = nullptr;
}  // namespace

void game_SetPregameTextLookup(TPregameTextLookup lookup)
{
    s_pPregameText = lookup;
}

TPregameTextLookup game_GetPregameTextLookup()
{
    return s_pPregameText;
}

TString game_PregameText(const char* key)
{
    return s_pPregameText ? s_pPregameText(key) : TString("XXXX");
}
