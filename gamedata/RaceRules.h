#pragma once
// The race rules play the checkpoint, wrong-checkpoint and final-lap samples through the sound
// library (heard through its sound front in the tests).
#include <cstdint>

// The three sample indices are looked up on the first checkpoint test; this makes the next test look
// them up again (after the sample lists changed).
void RaceRules_ForgetSamples();

// The pedestrian quota: the fraction of the level's pedestrians to kill, easy, normal, hard.
constexpr float RACE_PED_QUOTA[3] = {0.5f, 0.7f, 0.9f};
// Seconds of race clock after a checkpoint passage before a wrong checkpoint is announced.
constexpr float RACE_WRONG_CHECKPOINT_QUIET = 8.0f;
