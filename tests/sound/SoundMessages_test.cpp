// With either off switch set every message is refused, whatever it asks, none of them reads an
// absent position or velocity, and nothing reaches the sound layer.
#include <gtest/gtest.h>

#include "library/sound/SoundMessages.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/sound/SoundSystemTestUtil.h"

namespace
{
class SoundOffTest : public SoundSystemTest
{
};

TEST_F(SoundOffTest, EveryMessageIsRefusedWhileSoundIsOff)
{
    Start(Entry("a.wav", "A", 0, 9, 1), {"a.wav"});
    const float position[3] = {1, 2, 3};
    const float velocity[3] = {0, 0, -4};
    const struct
    {
        int32_t sample;
        uint32_t message;
        float pitch;
        int32_t handle;
    } cases[] = {
        {0, 1, 0.0f, -1},        // play a new instance
        {0, 1 | 0x10, 0.5f, 3},  // fade in, on a handle
        {0, 3, 0.7f, 3},         // pitch
        {0, 6 | 0x20, 0.0f, 3},  // stop with fade-out
        {0, 11, 250.0f, -1},     // retrigger interval
        {0, 13, 0.0f, 3},        // move
        {0, 14, 0.0f, 3},        // stop group
        {-1, 1, 0.0f, -1},       // no sample
        {300, 1, 0.0f, -1},      // beyond the table
    };
    for (uint8_t* off : {&Sound_bDisabled, &Sound_bNoSound})
    {
        *off = 1;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.message);
            EXPECT_EQ(SendSoundMsg2D(c.sample, 1.0f, c.message, c.pitch, c.handle), -1);
            EXPECT_EQ(SendSoundMsg3D(c.sample, 1.0f, c.message, position, velocity, c.pitch, c.handle), -1);
            EXPECT_EQ(SendSoundMsg3D(c.sample, 1.0f, c.message, nullptr, nullptr, c.pitch, c.handle), -1);
        }
        Sound_Process2D(0.1f);
        Sound_Process3D(0.1f);
        *off = 0;
    }
    EXPECT_EQ(g_SoundSamples[0].m_iRetriggerMs, 100);
    EXPECT_EQ(m_Fake.Count(AudioCall::AllocateSample) + m_Fake.Count(AudioCall::Allocate3DSample), 0u);
    // Switched on again, the same play goes through.
    EXPECT_GE(SendSoundMsg2D(0, 1.0f, 1, 0.0f, -1), 0);
}

TEST_F(SoundOffTest, ZeroVolumePreferencesDropMessagesButAnswerTheHandle)
{
    Start(Entry("a.wav", "A", 0, 9, 1), {"a.wav"}, "Version: 1.06\n1 0 0 1 1 1 0 1");
    EXPECT_EQ(SendSoundMsg2D(0, 1.0f, 1, 0.0f, 7), 7);
    EXPECT_EQ(SendSoundMsg2D(0, 1.0f, 1, 0.0f, -1), -1);
    const float at[3] = {0, 0, 1};
    EXPECT_GE(SendSoundMsg3D(0, 1.0f, 1, at, nullptr, 0.0f, -1), 0);
    EXPECT_EQ(SlotsInUse2D(), 0);
    EXPECT_EQ(SlotsInUse3D(), 1);
}

TEST_F(SoundOffTest, EachPassRunsItsOwnTimerDownAndStartsItAgainWhenItTicks)
{
    ScopedGlobal timers(Sound_TickTimers(), TSoundTickTimers{0.05f, 0.03f});
    const struct
    {
        bool pass2D;
        float dt;
        float left2D;
        float left3D;
    } steps[] = {
        {true, 0.02f, 0.03f, 0.03f},
        {false, 0.02f, 0.03f, 0.01f},
        {false, 0.02f, 0.03f, 0.02f},  // ran out: ticked
        {true, 0.04f, 0.02f, 0.02f},
        {true, 0.005f, 0.015f, 0.02f},
    };
    for (const auto& s : steps)
    {
        if (s.pass2D)
            Sound_Process2D(s.dt);
        else
            Sound_Process3D(s.dt);
        EXPECT_NEAR(Sound_TickTimers().timer2D, s.left2D, 1e-6f);
        EXPECT_NEAR(Sound_TickTimers().timer3D, s.left3D, 1e-6f);
    }
}
}  // namespace
