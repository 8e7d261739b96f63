#pragma once
// The sound the dynamics makes, as the dynamics sees it. The sound library sits beside the dynamics,
// not below it, so the start-up installs an object that forwards to it; while g_pDynamicsSound is null
// the world is silent.
#include <cstdint>

class TDynamicsSound
{
public:
    virtual ~TDynamicsSound() = default;

    // The sample of the name; negative when there is none.
    virtual int32_t FindSample(const char* name) = 0;
    // sample, volume, message word, position (three floats or null), velocity (or null), pitch,
    // handle; answers the voice's handle, negative when nothing plays.
    virtual int32_t SendSoundMsg3D(int32_t sample, float volume, uint32_t message, const float* position,
                                   const float* velocity, float pitch, int32_t handle) = 0;
};

// The dynamics' sound; null while none is installed.
extern TDynamicsSound* g_pDynamicsSound;

// Through g_pDynamicsSound: -1 when it is null (and, for a message, when the sample is negative).
int32_t dyn_FindSample(const char* name);
int32_t dyn_SendSoundMsg3D(int32_t sample, float volume, uint32_t message, const float* position,
                           const float* velocity, float pitch, int32_t handle);
