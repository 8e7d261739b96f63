#pragma once
// Sound messages: every sound effect is played, moved, re-pitched or stopped by a message naming a
// sample (an index from Sound_FindSample), a volume, what to do (the low 4 bits of the message word;
// higher bits are play flags) and the handle of the instance it concerns (-1 asks for a new one).
//
// The answer is the instance's unique id (0 or more) or a negative code: -1 refused (sound off, no
// such sample, no free instance or voice, too far away), -3 a message that needs a handle or is
// not known, -4 a voice index out of range. Nothing here raises.
//
// Until the voices are built every message is refused, as with sound switched off.
#include <cstdint>

// A sound without a place. A pitch of 0 or less plays at the sample's default rate.
int32_t SendSoundMsg2D(int32_t sample, float volume, uint32_t message, float pitch, int32_t handle);
// A sound at a position (three floats; null: the listener's) moving with a velocity (three floats per
// second; null: at rest).
int32_t SendSoundMsg3D(int32_t sample, float volume, uint32_t message, const float* position, const float* velocity,
                       float pitch, int32_t handle);
