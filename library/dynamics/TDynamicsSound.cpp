/*
 * Forwards sound calls to the installed object; callers need no null check, and the negative
 * sample of a failed lookup can be passed on, answering -1 unsent.
 */
#include "library/dynamics/TDynamicsSound.h"

TDynamicsSound* g_pDynamicsSound = nullptr;

int32_t dyn_FindSample(const char* name)
{
    return g_pDynamicsSound ? g_pDynamicsSound->FindSample(name) : -1;
}

int32_t dyn_SendSoundMsg3D(int32_t sample, float volume, uint32_t message, const float* position,
                           const float* velocity, float pitch, int32_t handle)
{
    if (!g_pDynamicsSound || sample < 0)
        return -1;
    return g_pDynamicsSound->SendSoundMsg3D(sample, volume, message, position, velocity, pitch, handle);
}
