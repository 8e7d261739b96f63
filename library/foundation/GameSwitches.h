#pragma once
// What the engine reads of the game core: its start-up switches and its pregame texts. The engine owns
// the storage and the lookup slot so that it never includes the game core; the game core names the
// switches (kzGame binds its members to this storage) and installs its text lookup at start-up.
#include <cstdint>

#include "library/foundation/TString.h"

constexpr int GAME_DEBUG_SWITCH_COUNT = 8;

struct TGameSwitches
{
    // Dedicated server: set from the command line before any renderer exists, never changed later.
    uint8_t bDedicated = 0;
    // "fulltextures" on the command line: the hardware texture loader keeps every texture at full size.
    bool bFullTextures = false;
    // One byte a switch, from the debug switch file or the console.
    uint8_t DebugSwitches[GAME_DEBUG_SWITCH_COUNT] = {};
};

extern TGameSwitches g_GameSwitches;

// The game core's pregame text table, as the display set-up and the settings pages read it.
using TPregameTextLookup = TString (*)(const char* key);

// Null removes the lookup.
void game_SetPregameTextLookup(TPregameTextLookup lookup);
TPregameTextLookup game_GetPregameTextLookup();
// The key's pregame text; "XXXX", as for an unknown key, while no lookup is installed.
TString game_PregameText(const char* key);
