#pragma once
// What the database reads of the game core: its settings and command-line values, and whether the
// software renderer is current. The storage is the database's own, so that it never includes the
// game core; the game core names these settings (kzGame binds its members here) and fills them, and
// installs the renderer query, at start-up.
#include <cstdint>

struct TGameDataSettings
{
    // 0 easy, 1 normal, 2 hard.
    int32_t iDifficulty = 1;
    bool bFreePlay = false;
    bool bNetworkGame = false;
    bool bConsoleMode = false;
    // The installation's country and text language, 0 to 7.
    int32_t iCountry = 0;
    // Cleared by every race record (the player-record code sets it while time awards are blocked).
    bool bBlockTimeAwards = false;
    // The human driver's start switch, also cleared by every race record.
    bool bDriverStartSwitch = false;
    // The player's car cannot be recovered, and upgrades and slots are bought without credits.
    bool bRecoveryDisabled = false;
    bool bFreePurchase = false;
    // The debug switch that opens every world when a new career starts.
    bool bOpenAllGroups = false;
    // The game state pair (current, requested) and the play mode. Loading a saved game sets both
    // states and the play mode to the stored values; the game core acts on the requested state.
    int32_t iGameState = 0;
    int32_t iRequestedGameState = 0;
    int32_t iPlayMode = 0;

    // The command line's network values; the "given" flags say whether it supplied them.
    bool bMaxDataRateGiven = false;
    float fMaxDataRate = -1.0f;
    bool bDataRateFalloffGiven = false;
    float fDataRateFalloff = 0.0f;
    // A network game started from the command line ("create"), and its client-server switch.
    bool bCommandLineNetStart = false;
    bool bClientServer = false;
};

extern TGameDataSettings g_GameDataSettings;

// The render API manager's current API: 0 hardware, 1 software, -1 when there is no manager.
using TCurrentRenderAPIQuery = int32_t (*)();
constexpr int32_t GAMEDATA_RENDER_API_NONE = -1;
constexpr int32_t GAMEDATA_RENDER_API_SOFTWARE = 1;

// Null removes the query; without one there is no manager.
void gamedata_SetRenderAPIQuery(TCurrentRenderAPIQuery query);
int32_t gamedata_CurrentRenderAPI();

// The country codes, 0 to 7; an index outside them gives "UK".
const char* gamedata_CountryCode(int32_t country);

// Prices are written in thousands and held in credits; a written value whose credits do not fit 32
// bits saturates rather than wrap.
constexpr int32_t gamedata_ThousandsToCredits(int32_t thousands)
{
    const int64_t credits = int64_t(thousands) * 1000;
    return credits > INT32_MAX ? INT32_MAX : credits < INT32_MIN ? INT32_MIN : int32_t(credits);
}
