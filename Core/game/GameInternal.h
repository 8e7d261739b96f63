#pragma once
// Between the game core's own files.
#include <cstdint>

struct Pose;

namespace kzGame
{
// The headless clock's step, before the frame time is read.
void AdvanceFixedClock();
// Before a frame of the main loop without a fixed step: waits out the rest of a sixtieth of a second
// since the last one began.
void PaceFreeFrame();
// After a drawn frame: the time to the first one.
void NoteFrameDrawn();
// After the frame count: the exit request of a run of a given number of frames.
void CountHeadlessFrame();
// The state's per-frame work (tick step 13) and the in-game work from the given step.
void DoStateWork(float dt, float frameTime);
void DoInGameWork(float dt, bool fromLevelTime);
bool IsBonusScreenState(int32_t state);
bool IsMissionRace();
void CloseFade();
// The local car's pose; at the origin facing +z without one.
Pose LocalCarPose();
}  // namespace kzGame
