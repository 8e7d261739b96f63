// Force-feedback effects of the input layer: the scaling to the haptic ranges, the fake device's
// record of every send, and the SDL back end without a haptic device.
#include <gtest/gtest.h>

#include "platform/input/InputBackend.h"
#include "platform/input/InputFake.h"
#include "platform/input/InputHaptic.h"
#include "platform/window/WindowFake.h"

namespace
{
// The inputs run to 10000 at full strength and are clamped there before scaling. Halves round away
// from zero, so 5000 gives 16383.5 and then 16384, and -5000 gives -16384.
TEST(InputHaptic, ScalingCases)
{
    // Signed levels. The low end is -32767, not -32768, so both directions are equally strong.
    // INT32_MIN is in the table because it must be clamped before any multiplication could
    // overflow.
    struct Level
    {
        int32_t value;
        int16_t level;
    } levels[] = {{0, 0}, {10000, 32767}, {-10000, -32767}, {5000, 16384}, {-5000, -16384},
                  {1, 3}, {-1, -3}, {20000, 32767}, {INT32_MIN, -32767}};
    for (const Level& c : levels)
    {
        EXPECT_EQ(inp_HapticLevel(c.value), c.level) << c.value;
    }
    // Unsigned spans use the same 10000 scale, but a negative input becomes 0 instead of wrapping:
    // 5000 gives 32767.5, rounded to 32768.
    struct Span
    {
        int32_t value;
        uint16_t span;
    } spans[] = {{0, 0}, {10000, 65535}, {5000, 32768}, {-3, 0}, {12000, 65535}};
    for (const Span& c : spans)
    {
        EXPECT_EQ(inp_HapticSpan(c.value), c.span) << c.value;
    }
    // Microseconds to the nearest millisecond: 1499 gives 1, 1500 gives 2 and 400 gives 0.
    // 100000000 us would be 100000 ms, more than 16 bits hold, so it stops at 65535.
    struct Period
    {
        uint32_t us;
        uint16_t ms;
    } periods[] = {{0, 0}, {1000000, 1000}, {15000, 15}, {1499, 1}, {1500, 2}, {400, 0}, {100000000, 65535},
                   {UINT32_MAX, 65535}};
    for (const Period& c : periods)
    {
        EXPECT_EQ(inp_HapticPeriodMs(c.us), c.ms) << c.us;
    }
}

// Runs a test against the recording back end. The fake has to be installed before inp_Init, and
// shutdown has to run while it is still installed, so the pointer is cleared last.
class HapticFake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        inp_SetBackend(&fake);
        ASSERT_TRUE(inp_Init(nullptr));
    }
    void TearDown() override
    {
        inp_Shutdown();
        inp_SetBackend(nullptr);
    }
    InpFakeBackend fake;
};

TEST_F(HapticFake, EverySendIsRecordedAndTheKindStays)
{
    const InpGuid wheel = fake.AddJoystick("Wheel", true);
    InpDevice* device = inp_Open(wheel);
    ASSERT_NE(device, nullptr);
    InpEffectParams p;
    p.kind = InpEffectKind::Spring;
    p.axis = INP_JOY_OFFSET_X;
    p.condition.positiveCoefficient = p.condition.negativeCoefficient = 10000;
    InpEffect* e = inp_CreateEffect(device, p);
    ASSERT_NE(e, nullptr);
    // The newest record is the creation just made, so the number must be read before another call
    // is recorded.
    const int number = fake.Records().back().effect;
    EXPECT_EQ(inp_StartEffect(e, 1), INP_OK);
    EXPECT_TRUE(fake.EffectPlaying(number));

    InpEffectParams change = p;
    change.kind = InpEffectKind::Damper; // not the effect's: ignored
    change.axis = INP_JOY_OFFSET_Y;
    change.condition.positiveCoefficient = 2500;
    EXPECT_EQ(inp_UpdateEffect(e, change, false), INP_OK);
    const InpRecord& r = fake.Records().back();
    EXPECT_EQ(r.call, InpCall::UpdateEffect);
    EXPECT_EQ(r.effect, number);
    EXPECT_FALSE(r.restart);
    EXPECT_EQ(r.params.kind, InpEffectKind::Spring);
    EXPECT_EQ(r.params.axis, INP_JOY_OFFSET_X);
    // The coefficient did change, so the update was applied and not dropped along with the foreign
    // kind and axis.
    EXPECT_EQ(fake.EffectParams(number)->condition.positiveCoefficient, 2500);
    EXPECT_NE(r.ToString().find("UpdateEffect effect=1"), std::string::npos) << r.ToString();

    EXPECT_EQ(inp_StopEffect(e), INP_OK);
    EXPECT_FALSE(fake.EffectPlaying(number));
    // The effect was stopped just above, so a failed start must leave it stopped and not mark it
    // as playing.
    fake.FailNext(InpCall::StartEffect, INP_ERR_FAILED);
    EXPECT_EQ(inp_StartEffect(e, 1), INP_ERR_FAILED);
    EXPECT_FALSE(fake.EffectPlaying(number));
    inp_ReleaseEffect(e);
    EXPECT_EQ(fake.LiveEffectCount(), 0);
    // A released effect is no longer the back end's.
    EXPECT_EQ(inp_StartEffect(e, 1), INP_ERR_NO_DEVICE);
    inp_Close(device);
}

TEST_F(HapticFake, DevicesWithoutForceFeedbackGiveNoEffect)
{
    const InpGuid pad = fake.AddJoystick("Pad", false);
    InpDevice* devices[] = {inp_Open(pad), inp_Open(INP_GUID_SYS_KEYBOARD), nullptr};
    for (InpDevice* d : devices)
    {
        EXPECT_EQ(inp_CreateEffect(d, InpEffectParams{}), nullptr);
        inp_Close(d);
    }
    InpEffect* none = nullptr;
    // Starts as true so that the false expected below proves the failing query wrote to it.
    bool inPlace = true;
    EXPECT_EQ(inp_StartEffect(none, 1), INP_ERR_NO_DEVICE);
    EXPECT_EQ(inp_UpdateEffect(none, InpEffectParams{}, true), INP_ERR_NO_DEVICE);
    EXPECT_EQ(inp_QueryEffectUpdates(none, inPlace), INP_ERR_NO_DEVICE);
    EXPECT_FALSE(inPlace);
    inp_ReleaseEffect(none);
    EXPECT_EQ(fake.LiveEffectCount(), 0);
}

// SDL has no haptic device to offer without hardware: its back end must answer no effect, not fail.
TEST(HapticSdl, NoHapticDeviceGivesNoEffect)
{
    // The window layer comes up before the input layer and goes down after it. The fake is a
    // local, so it is deregistered before the test returns.
    WndFakeBackend windows;
    wnd_SetBackend(&windows);
    ASSERT_TRUE(wnd_Init());
    inp_SetBackend(nullptr);
    ASSERT_TRUE(inp_Init(nullptr));
    InpDeviceInfo info[8];
    const int n = inp_EnumDevices(info, 8);
    for (int i = 0; i < n; ++i)
    {
        if (info[i].forceFeedback)
            continue; // a real wheel on the test machine: not ours to push
        InpDevice* d = inp_Open(info[i].guid);
        InpEffectParams p;
        p.kind = InpEffectKind::Constant;
        EXPECT_EQ(inp_CreateEffect(d, p), nullptr) << info[i].name;
        inp_Close(d);
    }
    inp_Shutdown();
    wnd_Shutdown();
    wnd_SetBackend(nullptr);
}
} // namespace
