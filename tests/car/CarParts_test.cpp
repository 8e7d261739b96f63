#include <gtest/gtest.h>

#include "library/car/CarParts.h"

namespace
{
TEST(CarParts, AWheelBelongsToThePartOfItsMountCorner)
{
    struct Case
    {
        Vec3 mount;
        int32_t part;
    };
    const Case cases[] = {
        {{0.8f, 0.0f, 1.2f}, 3},  {{0.8f, 0.0f, -1.2f}, 5}, {{-0.8f, 0.0f, 1.2f}, 4}, {{-0.8f, 0.0f, -1.2f}, 6},
        // On the centre line or across the middle: right and rear.
        {{0.0f, 0.0f, 1.2f}, 4},  {{0.8f, 0.0f, 0.0f}, 5},  {{0.0f, 0.0f, 0.0f}, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(car_WheelPart(c.mount), c.part) << c.mount.x << " " << c.mount.z;
}
}  // namespace
