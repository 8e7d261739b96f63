#pragma once
// What the engine reads of the game core: its start-up switches and its pregame texts. The engine owns
// the storage and the texts' interface so that it never includes the game core; the game core names the
// switches (kzGame binds its members to this storage) and installs its texts at start-up.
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
class TPregameTexts
{
public:
    virtual ~TPregameTexts() = default;

    // The key's text; "XXXX" for an unknown or null key.
    virtual TString GetString(const char* key) = 0;
};

// The game core's pregame texts; null while none are installed.
extern TPregameTexts* g_pPregameTexts;

// The key's pregame text; "XXXX", as for an unknown key, while g_pPregameTexts is null.
TString game_PregameText(const char* key);
