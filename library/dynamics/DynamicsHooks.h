#pragma once
// The sound the dynamics makes, reached through hooks that start-up fills from the sound library
// (which sits beside the dynamics, not below it). With a hook unset there is no sound.
#include <cstdint>

struct TDynamicsHooks
{
    int32_t (*pfnFindSample)(const char* name) = nullptr;
    // sample, volume, message word, position (three floats or null), velocity (or null), pitch, handle
    int32_t (*pfnSendSoundMsg3D)(int32_t sample, float volume, uint32_t message, const float* position,
                                 const float* velocity, float pitch, int32_t handle) = nullptr;
};
extern TDynamicsHooks g_DynamicsHooks;

// Through the hooks: -1 when unset.
int32_t dyn_FindSample(const char* name);
int32_t dyn_SendSoundMsg3D(int32_t sample, float volume, uint32_t message, const float* position,
                           const float* velocity, float pitch, int32_t handle);
