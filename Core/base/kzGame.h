#pragma once
// The game core's globals that the layers below the game core read or set: the start-up switches
// (their storage is the engine's, library/foundation/GameSwitches.h; these names are bound to it),
// the game states and their request, and the few race globals the front end sets. The game core is a
// family of free functions over module globals; Core/game/kzGame.h continues this namespace with the
// rest of it.
#include <cstdint>

#include "gamedata/GameDataSettings.h"
#include "library/foundation/GameSwitches.h"
#include "library/foundation/tmr.h"

class CarDriver;

// The game states. 18 has no name and no action; numbers above 21 are stored like any other.
enum GameState : int32_t
{
    GAMESTATE_NONE = 0,
    GAMESTATE_STARTUP = 1,
    GAMESTATE_TESTING = 2,
    GAMESTATE_UI_START = 3,
    GAMESTATE_UI = 4,
    GAMESTATE_WAITING_FOR_PLAYERS = 5,
    GAMESTATE_START_LEVEL = 6,
    GAMESTATE_INGAME = 7,
    GAMESTATE_INGAME_UI = 8,
    GAMESTATE_INGAME_CUTSCENE = 9,
    GAMESTATE_INGAME_CUTSCENE_CLOSE = 10,
    GAMESTATE_INGAME_SCORESHEET = 11,
    GAMESTATE_INGAME_HOLD = 12,
    GAMESTATE_INGAME_PAUSED = 13,
    GAMESTATE_END_LEVEL = 14,
    GAMESTATE_FMV = 15,
    GAMESTATE_REPLAY = 16,
    GAMESTATE_EXIT = 17,
    GAMESTATE_MISSION_BONUS_SCREEN = 19,
    GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT = 20,
    GAMESTATE_AUTOLAUNCH = 21,
};

namespace kzGame
{
constexpr int DEBUG_SWITCH_COUNT = GAME_DEBUG_SWITCH_COUNT;
// Switch 1 turns the spline editor on.
constexpr int DEBUG_SWITCH_SPLINE_EDITOR = 1;

// Dedicated server: set from the command line before any renderer exists, never changed later.
inline uint8_t& s_bDedicated = g_GameSwitches.bDedicated;
// "fulltextures" on the command line: the hardware texture loader keeps every texture at full size.
inline bool& s_bFullTextures = g_GameSwitches.bFullTextures;
// One byte a switch, from the debug switch file or the console.
inline uint8_t (&s_DebugSwitches)[DEBUG_SWITCH_COUNT] = g_GameSwitches.DebugSwitches;

// The switch's byte; 0 for a number outside the eight.
uint8_t GetDebugSwitch(int index);
// False (nothing changes) for a number outside the eight.
bool SetDebugSwitch(int index, uint8_t value);

// The state whose per-frame work runs, the one to switch to (equal when nothing is pending) and the
// one before the last switch. The main loop switches at the top of its next pass.
inline int32_t s_iGameState = GAMESTATE_NONE;
inline int32_t s_iRequestedState = GAMESTATE_STARTUP;
inline int32_t s_iPreviousState = GAMESTATE_STARTUP;

// Any number is stored; a second request in the same frame replaces the first.
inline void RequestGameState(int32_t state) { s_iRequestedState = state; }
inline bool IsStateChangePending() { return s_iRequestedState != s_iGameState; }
inline int32_t GetGameState() { return s_iGameState; }

// The free-play flag: the current level is free driving, not a race, and books no credits or
// progress. The database reads the same flag.
inline bool& s_bFreeDriving = g_GameDataSettings.bFreePlay;
// The head-up display is shown (its mode is not 0); the frame render draws no per-state overlay
// but the cut-scene text while it is clear.
inline uint8_t s_bHudVisible = 1;
// The game clock: the program-wide seconds that the timer module advances every frame.
inline float& s_fGameClock = g_fFrameTime;
// The race of the database's race list that the next level load plays.
inline int32_t s_iRaceIndex = 0;
// The positions, in the database's track and car lists, of the track and car the front end chose
// for that race (the list's length when the name matched none).
inline int32_t s_iTrackIndex = 0;
inline int32_t s_iCarIndex = 0;
// The race -raceIndex starts once the front end is up, and the first of the level cycle.
inline int32_t s_iStartRaceIndex = 0;

// --- what the drivers read of the game core ---
// A wasted car may still be driven (with the game option WASTED_ON as well); on by default.
inline uint8_t s_bWastedDriving = 1;
// The repair control does nothing but say so on the ticker.
inline uint8_t s_bRepairsDisabled = 0;
// Head of the computer opponents' chain (linked through CarDriver::m_pNextOpponent); each opponent
// links itself in when made and out when it goes.
inline CarDriver* s_pFirstOpponent = nullptr;
}  // namespace kzGame
