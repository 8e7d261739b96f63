#pragma once
// How the world step and the frame render drive a car's owner: the logic step, the frame's visual
// update, the draw and a placement. Every driver is one; the game core keeps them through this.
#include "library/math/MathTypes.h"

class TCarInterface
{
public:
    virtual ~TCarInterface() = default;

    // Once a frame after the logic steps: dt the frame time, f the fraction of a step left over (the
    // blend between the last two physics poses), c passed through to the car's visual update.
    virtual void Simulate(float dt, float f, float c) = 0;
    // One logic step of game time dt.
    virtual void Update(float dt) = 0;
    virtual void Draw() = 0;
    // Kept empty: an owner with nothing to do between a step and a draw.
    virtual void Idle() {}
    virtual void SetPose(Pose /*pose*/) {}
};
