// Scaffolding while explosions, projectiles and water are written: none of them act.
#include "library/dynamics/DynamicsStepInternal.h"
#include "library/dynamics/TDynamics.h"

void dyn_ApplyExplosions(float) {}
void dyn_TestProjectiles(float) {}
void dyn_StepWater(TRigidBody*, float) {}
void TDynamics::AddExplosion(const Vec3&, float, float, TRigidBody*) {}
