/*
 * Forwards sample lookups and sound messages to the functions held in g_DynamicsHooks, answering
 * -1 for an unset hook.
 */
#include "library/dynamics/DynamicsHooks.h"

TDynamicsHooks g_DynamicsHooks;

int32_t dyn_FindSample(const char* name)
{
    return g_DynamicsHooks.pfnFindSample ? g_DynamicsHooks.pfnFindSample(name) : -1;
}

int32_t dyn_SendSoundMsg3D(int32_t sample, float volume, uint32_t message, const float* position,
                           const float* velocity, float pitch, int32_t handle)
{
    // The -1 of a failed lookup may be passed straight in: it stops here.
    if (!g_DynamicsHooks.pfnSendSoundMsg3D || sample < 0)
        return -1;
    return g_DynamicsHooks.pfnSendSoundMsg3D(sample, volume, message, position, velocity, pitch, handle);
}
