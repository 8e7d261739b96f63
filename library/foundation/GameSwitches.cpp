/*
 * Holds the shared switches and looks up pregame texts, answering "XXXX" without a table.
 */
#include "library/foundation/GameSwitches.h"

TGameSwitches g_GameSwitches;
TPregameTexts* g_pPregameTexts = nullptr;

TString game_PregameText(const char* key)
{
    return g_pPregameTexts ? g_pPregameTexts->GetString(key) : TString("XXXX");
}
