#pragma once
// What the environments and the music read of the rest of the sound system's state.
#include <cstdint>

// Either off switch (preferences or start mode) is set.
bool sndenv_SoundIsOff();
// The provider reports room types / lets the room preset be chosen.
bool sndenv_RoomsSupported();
bool sndenv_EaxSelection();
// The listener position of the last listener update.
const float* sndenv_Listener();
// Preference volumes, 0..1.
float sndenv_AmbientVolume();
float sndenv_MusicVolume();
// The open digital output (0 = none): the music stream plays on it.
int32_t sndenv_Driver();
// The environment-effects switch the voices read for their effects send.
bool sndenv_EffectsOn();
void sndenv_SetEffectsOn(bool on);
// Sets the open provider's room type.
void sndenv_SetRoomType(int32_t roomType);
