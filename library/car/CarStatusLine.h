#pragma once
// One line of a car's state, the same wherever a car is driven headless: the car tool, the viewer's
// drive and the game print it.
#include <cstdio>
#include <string>

#include "library/car/TCar.h"
#include "library/dynamics/TRigidBody.h"

// "t=<s> speed=<km/h> gear=<gear> rpm=<revs> x=<x> y=<y> z=<z>" for a car at t seconds.
inline std::string car_StatusLine(TCar& car, float t)
{
    const TRigidBody& body = *car.m_pBody;
    char text[256];
    std::snprintf(text, sizeof(text), "t=%.2f speed=%.3f gear=%d rpm=%.2f x=%.4f y=%.4f z=%.4f", double(t),
                  double(body.m_velocity.Length() * 3.6f), int(car.m_Gear), double(car.GetEngineRpm()),
                  double(body.m_pose.pos.x), double(body.m_pose.pos.y), double(body.m_pose.pos.z));
    return text;
}
