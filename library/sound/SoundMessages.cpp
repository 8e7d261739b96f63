// Without voices every message is refused, which is what callers get with sound switched off: they
// treat the negative answer as "no sound" and carry on.
#include "library/sound/SoundMessages.h"

int32_t SendSoundMsg2D(int32_t, float, uint32_t, float, int32_t)
{
    return -1;
}

int32_t SendSoundMsg3D(int32_t, float, uint32_t, const float*, const float*, float, int32_t)
{
    return -1;
}
