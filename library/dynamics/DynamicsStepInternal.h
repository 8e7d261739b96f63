#pragma once
// What the parts of TDynamics::Step call of each other: the step's order lives in TDynamics.cpp,
// contacts and islands in the contact code, joints, explosions, projectiles and water in their own
// files. Only library/dynamics and its tests include this.
#include <cstdint>

class TRigidBody;
struct TBodyIsland;

// The pass a step is in (0 or 1) and its time step; valid inside TDynamics::Step.
int32_t dyn_CurrentPass();
float dyn_CurrentStepTime();
// The "BOTTLE" sample, looked up on the first step; negative when none.
int32_t dyn_BottleSample();
// Forgets the looked-up sample, so that the next use looks again (tests installing their own hooks).
void dyn_ForgetBottleSample();

// Joint rows of every joint list into the pass's islands; the angle-break test at the end of a step.
void dyn_BuildJointRows(TBodyIsland** islands);
void dyn_ApplyJointBreaks();

// Queued explosions applied and the queue emptied; then the live projectiles tested.
void dyn_ApplyExplosions(float dt);
void dyn_TestProjectiles(float dt);
// Drag, keel, buoyancy, splashes and bubbles of one simulated body after it advanced.
void dyn_StepWater(TRigidBody* body, float dt);
