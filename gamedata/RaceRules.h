#pragma once
// The sound front of the race rules (checkpoint, wrong-checkpoint and final-lap samples). Null
// entries use the sound library; tests put recorders here to hear what a race plays.
#include <cstdint>

struct TRaceRulesSound
{
    int32_t (*pfnFindSample)(const char* name) = nullptr;
    int32_t (*pfnSendSoundMsg2D)(int32_t sample, float volume, uint32_t message, float pitch, int32_t handle) = nullptr;
};

extern TRaceRulesSound g_RaceRulesSound;

// The three sample indices are looked up on the first checkpoint test; this makes the next test look
// them up again (after the sample lists changed).
void RaceRules_ForgetSamples();

// The pedestrian quota: the fraction of the level's pedestrians to kill, easy, normal, hard.
constexpr float RACE_PED_QUOTA[3] = {0.5f, 0.7f, 0.9f};
// Seconds of race clock after a checkpoint passage before a wrong checkpoint is announced.
constexpr float RACE_WRONG_CHECKPOINT_QUIET = 8.0f;
