#pragma once
// The game core's switches that the engine reads: set while the game starts (the command line, the
// debug switch file, the console) and only read below the game core. The storage is the engine's
// (library/foundation/GameSwitches.h); these names are bound to it.
#include <cstdint>

#include "library/foundation/GameSwitches.h"

class kzGame
{
public:
    static constexpr int DEBUG_SWITCH_COUNT = GAME_DEBUG_SWITCH_COUNT;
    // Switch 1 turns the spline editor on.
    static constexpr int DEBUG_SWITCH_SPLINE_EDITOR = 1;

    // Dedicated server: set from the command line before any renderer exists, never changed later.
    static inline uint8_t& s_bDedicated = g_GameSwitches.bDedicated;
    // "fulltextures" on the command line: the hardware texture loader keeps every texture at full size.
    static inline bool& s_bFullTextures = g_GameSwitches.bFullTextures;
    // One byte a switch, from the debug switch file or the console.
    static inline uint8_t (&s_DebugSwitches)[DEBUG_SWITCH_COUNT] = g_GameSwitches.DebugSwitches;

    // The switch's byte; 0 for a number outside the eight.
    static uint8_t GetDebugSwitch(int index);
    // False (nothing changes) for a number outside the eight.
    static bool SetDebugSwitch(int index, uint8_t value);
};
