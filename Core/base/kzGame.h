#pragma once
// The game core's switches that the engine reads: set while the game starts (the command line, the
// debug switch file, the console) and only read below the game core.
#include <cstdint>

class kzGame
{
public:
    static constexpr int DEBUG_SWITCH_COUNT = 8;
    // Switch 1 turns the spline editor on.
    static constexpr int DEBUG_SWITCH_SPLINE_EDITOR = 1;

    // Dedicated server: set from the command line before any renderer exists, never changed later.
    static uint8_t s_bDedicated;
    // "fulltextures" on the command line: the hardware texture loader keeps every texture at full size.
    static bool s_bFullTextures;
    // One byte a switch, from the debug switch file or the console.
    static uint8_t s_DebugSwitches[DEBUG_SWITCH_COUNT];

    // The switch's byte; 0 for a number outside the eight.
    static uint8_t GetDebugSwitch(int index);
    // False (nothing changes) for a number outside the eight.
    static bool SetDebugSwitch(int index, uint8_t value);
};
