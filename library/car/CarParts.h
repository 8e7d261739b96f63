#pragma once
// The parts of a car that take damage, in the order the damage description names them.
#include <cstdint>

#include "library/math/MathTypes.h"

enum : int32_t
{
    CARPART_ENGINE = 0,
    CARPART_TRANSMISSION = 1,
    CARPART_STEERING = 2,
    CARPART_LF_WHEEL = 3,
    CARPART_RF_WHEEL = 4,
    CARPART_LR_WHEEL = 5,
    CARPART_RR_WHEEL = 6,
    CARPART_LF_BRAKE = 7,
    CARPART_RF_BRAKE = 8,
    CARPART_LR_BRAKE = 9,
    CARPART_RR_BRAKE = 10,
    CARPART_DRIVER = 11,
    CAR_PART_COUNT = 12,
};

// The wheel part of a wheel mounted at this position of the car frame (x to the left, z forward);
// a wheel on the centre line or the middle counts as right and rear.
inline int32_t car_WheelPart(const Vec3& mount)
{
    if (mount.x > 0.0f)
        return mount.z > 0.0f ? CARPART_LF_WHEEL : CARPART_LR_WHEEL;
    return mount.z > 0.0f ? CARPART_RF_WHEEL : CARPART_RR_WHEEL;
}
