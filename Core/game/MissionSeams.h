#pragma once
// What the missions set of the game core beside its own switches: the swap of the local player's
// car in the middle of a level, and the switch that keeps the cut-scenes off the handbrake.
#include <cstdint>

namespace kzGame
{
// The swap of the player's car for another of the car folder (the mission's SET_CAR and the console's
// car command); name is the car's descriptor name and the asset search already starts in its folder.
// The swap comes with the console: until then the hook is null and its callers say so in the log.
inline void (*ChangePlayerCar)(const char* name) = nullptr;
// While clear, opening the cut-scene state pulls the player car's handbrake.
inline uint8_t s_bHandbrakeOff = 0;
}  // namespace kzGame
