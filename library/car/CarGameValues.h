#pragma once
// What the car reads of the game core: its clock and two switches. The storage is the car's own, so
// that the engine never includes the game core; the game core fills it every frame.
#include <cstdint>

struct TCarGameValues
{
    // Seconds of game time.
    float fGameTime = 0.0f;
    // Draw collision shapes in place of bodies.
    bool bCollisionDebug = false;
    // The replay stream is playing back: flames neither burn down nor smoke.
    bool bReplayPlayback = false;
};

extern TCarGameValues g_CarGameValues;
