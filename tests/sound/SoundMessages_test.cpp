// Until the voices exist the message functions answer as with sound switched off: every message,
// whatever it asks, is refused with -1, and none of them reads an absent position or velocity.
#include <gtest/gtest.h>

#include "library/sound/SoundMessages.h"

TEST(SoundMessages, EveryMessageIsRefusedAsWithSoundOff)
{
    const float position[3] = {1, 2, 3};
    const float velocity[3] = {0, 0, -4};
    const struct
    {
        int32_t sample;
        uint32_t message;
        float pitch;
        int32_t handle;
    } cases[] = {
        {0, 1, 0.0f, -1},       // play a new instance
        {12, 1 | 0x10, 0.5f, 3}, // fade in, on a handle
        {12, 3, 0.7f, 3},       // pitch
        {12, 6 | 0x20, 0.0f, 3}, // stop with fade-out
        {12, 6, 0.0f, -1},      // stop without a handle
        {12, 11, 250.0f, -1},   // retrigger interval
        {12, 13, 0.0f, 3},      // move
        {12, 14, 0.0f, 3},      // stop group
        {-1, 1, 0.0f, -1},      // no sample
        {300, 1, 0.0f, -1},     // beyond the table
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(SendSoundMsg2D(c.sample, 1.0f, c.message, c.pitch, c.handle), -1);
        EXPECT_EQ(SendSoundMsg3D(c.sample, 1.0f, c.message, position, velocity, c.pitch, c.handle), -1);
        EXPECT_EQ(SendSoundMsg3D(c.sample, 1.0f, c.message, nullptr, nullptr, c.pitch, c.handle), -1);
    }
}
