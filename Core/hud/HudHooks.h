#pragma once
// What the head-up display reads of the modules that are not part of the game yet: the opponents'
// targets with their objectives. Each entry waits for its module and goes when the module comes; a
// null entry is the module absent, and the display leaves out what it would show.
#include <cstdint>


// What the display reads of a car: the player's for the dial and the bars, the followed one's for
// the damage diagram. Filled from the car at the start of a draw.
struct THudCarState
{
    float revs = 0.0f;
    float speed = 0.0f;  // length of the velocity, m/s
    int32_t gear = 1;
    int32_t partDamage[11] = {};
    // Per category (armour, power, offensive): the first and the second upgrade integer.
    int32_t upgrades[3][2] = {};
};

// The player's target opponent as the target line shows it.
struct THudTarget
{
    const char* driverName = "";
    const char* objective = "";
    int32_t healthPercent = 0;
    float distance = 0.0f;
    float position[3] = {};
};

struct THudHooks
{
    // Wait for the opponents' driving (their objective and their distance to the player): the
    // player's target, false when the player has none, and asking the player record for a new one.
    bool (*getPlayerTarget)(THudTarget* out) = nullptr;
    void (*chooseTarget)() = nullptr;
};

// One set for the whole program; all null until their modules fill them.
extern THudHooks g_HudHooks;
