// The force-feedback effects over the scripted input back end: the filters decide what reaches the
// device, read from the fake's record of every send.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "InputTestFixture.h"
#include "library/input/TForceEffect.h"

namespace
{
class ForceEffect : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        pad = fake.AddJoystick("Wheel", true);
        plain = fake.AddJoystick("Pad", false);
        TInputManager& m = Make();
        wheelControl = Bind(m, "Right", pad, INP_JOY_OFFSET_X);
        padControl = Bind(m, "Left", plain, INP_JOY_OFFSET_X);
    }

    TInputControl* Bind(TInputManager& m, const char* name, const InpGuid& guid, size_t offset)
    {
        TInputControl* c = m.AddControl(0, name, true, false);
        int index = 0;
        while (m.GetControlName(index) && std::string(m.GetControlName(index)) != name)
            ++index;
        TInputDevice* device = m.FindDevice(guid);
        EXPECT_NE(device, nullptr);
        TInputBinding b;
        b.m_pDevice = device;
        b.m_Type = INPUT_ABSOLUTE_AXIS;
        b.m_Offset = int32_t(offset);
        b.m_pValue = device ? device->GetState() + offset : nullptr;
        m.SetControlBinding(index, b);
        EXPECT_EQ(c->GetDevice(), device);
        return c;
    }

    // The parameters of the last UpdateEffect since `from` records, or none when nothing was sent.
    std::optional<InpEffectParams> SentSince(size_t from) const
    {
        std::optional<InpEffectParams> last;
        const auto& r = fake.Records();
        for (size_t i = from; i < r.size(); ++i)
            if (r[i].call == InpCall::UpdateEffect)
                last = r[i].params;
        return last;
    }
    size_t Mark() const { return fake.Records().size(); }

    InpGuid pad, plain;
    TInputControl* wheelControl = nullptr;
    TInputControl* padControl = nullptr;
};

// One update of a table: the values given, whether it answers true, and the coefficient,
// magnitude or force sent (none: nothing reaches the device).
struct Step
{
    int32_t value;
    int32_t second; // the vibration's period
    bool force;
    bool answer;
    std::optional<int32_t> sent;
};

TEST_F(ForceEffect, CreationOnTheBoundDeviceAndAxis)
{
    TDamperEffect damper(wheelControl);
    ASSERT_TRUE(damper.IsValid());
    const auto made = fake.Records();
    ASSERT_GE(made.size(), 3u);
    const InpRecord& create = fake.Records()[fake.Records().size() - 3];
    EXPECT_EQ(create.call, InpCall::CreateEffect);
    EXPECT_EQ(create.params.kind, InpEffectKind::Damper);
    EXPECT_EQ(create.params.axis, INP_JOY_OFFSET_X);
    EXPECT_EQ(create.params.condition.positiveSaturation, 10000);
    EXPECT_TRUE(fake.EffectPlaying(create.effect)) << "started once when made";
    EXPECT_FALSE(damper.NeedsRestart()) << "the fake changes playing effects in place";

    TVibrationEffect vibration(wheelControl);
    EXPECT_EQ(vibration.GetParams().periodic.period, 1000000u);
    TSpringEffect spring(wheelControl);
    EXPECT_EQ(spring.GetParams().condition.positiveCoefficient, 10000);
    EXPECT_EQ(fake.LiveEffectCount(), 3);
}

TEST_F(ForceEffect, NoForceFeedbackOrRefusalLeavesAnEmptyEffect)
{
    fake.SetEffectUpdatesWhilePlaying(false);
    TSpringEffect noFeedback(padControl);
    EXPECT_FALSE(noFeedback.IsValid());
    TFrictionEffect unbound(nullptr);
    EXPECT_FALSE(unbound.IsValid());
    fake.FailNext(InpCall::CreateEffect, INP_ERR_FAILED);
    TConstantForceEffect refused(wheelControl);
    EXPECT_FALSE(refused.IsValid());
    const size_t from = Mark();
    EXPECT_TRUE(noFeedback.Update(9000));
    EXPECT_TRUE(unbound.Update(3000, true, false));
    EXPECT_TRUE(refused.Update(9000, true));
    EXPECT_FALSE(SentSince(from));
    EXPECT_EQ(fake.LiveEffectCount(), 0);

    // A device that cannot say whether it changes playing effects keeps the restart flag.
    fake.FailNext(InpCall::QueryEffectUpdates, INP_ERR_FAILED);
    TDamperEffect unknown(wheelControl);
    EXPECT_TRUE(unknown.IsValid());
    EXPECT_TRUE(unknown.NeedsRestart());
    TDamperEffect noInPlace(wheelControl);
    EXPECT_TRUE(noInPlace.NeedsRestart());
}

TEST_F(ForceEffect, SpringFilters)
{
    TSpringEffect spring(wheelControl);
    const Step steps[] = {
        {5000, 0, false, true, 5000},   // 10000 to 5000
        {6500, 0, false, false, {}},    // a change under 2000
        {7100, 0, false, true, 7100},   // 2100 from 5000
        {300, 0, false, true, 0},       // under 500 counts as 0
        {0, 0, false, false, {}},       // already 0
        {20000, 0, false, true, 10000}, // limited
        {0, 0, false, true, 0},         // 0 goes out at once
    };
    for (const Step& s : steps)
    {
        const size_t from = Mark();
        EXPECT_EQ(spring.Update(s.value), s.answer) << s.value;
        const auto sent = SentSince(from);
        ASSERT_EQ(sent.has_value(), s.sent.has_value()) << s.value;
        if (sent)
        {
            EXPECT_EQ(sent->condition.positiveCoefficient, *s.sent) << s.value;
            EXPECT_EQ(sent->condition.negativeCoefficient, *s.sent) << s.value;
            EXPECT_FALSE(fake.Records().back().restart) << "the spring changes in place";
        }
    }
}

TEST_F(ForceEffect, VibrationFilters)
{
    TVibrationEffect vibration(wheelControl);
    const Step steps[] = {
        {5000, 15000, false, true, 5000},  // the current period is still long: kept
        {5000, 15000, false, true, 0},     // both short now: 0
        {0, 15000, true, true, {}},        // nothing to change, not sent even forced
        {400, 500000, false, true, {}},    // a quiet magnitude is 0: nothing to send
        {4000, 30000, false, true, 4000},  // magnitude moved by 3000 or more
        {5000, 40000, false, false, {}},   // small changes held back
        {5000, 40000, true, true, 5000},   // unless forced
    };
    for (const Step& s : steps)
    {
        const size_t from = Mark();
        EXPECT_EQ(vibration.Update(s.value, s.second, s.force), s.answer) << s.value << " " << s.second;
        const auto sent = SentSince(from);
        ASSERT_EQ(sent.has_value(), s.sent.has_value()) << s.value << " " << s.second;
        if (sent)
        {
            EXPECT_EQ(sent->periodic.magnitude, *s.sent);
            EXPECT_EQ(sent->periodic.period, uint32_t(s.second));
            EXPECT_TRUE(fake.Records().back().restart);
        }
    }
}

TEST_F(ForceEffect, ConstantForceFilters)
{
    TConstantForceEffect constant(wheelControl);
    const Step steps[] = {
        {5000, 0, false, true, 5000},     // 5000 from 0
        {150, 0, false, true, 0},         // under the minimum magnitude: 0, a change of 5000
        {3000, 0, false, false, {}},      // under the minimum change
        {3000, 0, true, true, 3000},      // forced
        {0, 0, false, true, 0},           // 0 goes out at once
        {-20000, 0, false, true, -10000}, // limited
    };
    for (const Step& s : steps)
    {
        const size_t from = Mark();
        EXPECT_EQ(constant.Update(s.value, s.force), s.answer) << s.value;
        const auto sent = SentSince(from);
        ASSERT_EQ(sent.has_value(), s.sent.has_value()) << s.value;
        if (sent)
        {
            EXPECT_EQ(sent->constant, *s.sent) << s.value;
        }
    }
    // The tunables move the thresholds.
    constant.m_MinChange = 100;
    constant.m_MinMagnitude = 50;
    const size_t from = Mark();
    EXPECT_TRUE(constant.Update(-9800, false));
    ASSERT_TRUE(SentSince(from));
    EXPECT_EQ(SentSince(from)->constant, -9800);
}

TEST_F(ForceEffect, FrictionFilters)
{
    TFrictionEffect friction(wheelControl);
    struct FrictionStep
    {
        int32_t value;
        bool force, reset, answer;
        std::optional<int32_t> sent;
    } steps[] = {
        {100, false, false, true, 400},    // raised to the minimum friction
        {100, false, false, false, {}},    // the minimum again
        {1500, false, false, false, {}},   // a change under 2000
        {6000, false, false, true, 6000},
        {6000, false, true, true, 0},      // reset
        {-3000, false, false, true, 400},  // from 0 to the floor always goes out
        {900, true, false, true, 900},     // forced
        {99999, false, false, true, 10000} // limited
    };
    for (const FrictionStep& s : steps)
    {
        const size_t from = Mark();
        EXPECT_EQ(friction.Update(s.value, s.force, s.reset), s.answer) << s.value;
        const auto sent = SentSince(from);
        ASSERT_EQ(sent.has_value(), s.sent.has_value()) << s.value;
        if (sent)
        {
            EXPECT_EQ(sent->condition.positiveCoefficient, *s.sent) << s.value;
        }
    }
}

TEST_F(ForceEffect, DamperFilters)
{
    TDamperEffect damper(wheelControl);
    const Step steps[] = {
        {-500, 0, false, false, {}},     // 0 and already 0
        {4000, 0, false, true, 4000},
        {-500, 0, false, true, 0},       // negative is 0, sent at once
        {1000, 0, false, false, {}},     // a change under 2000
        {1000, 0, true, true, 1000},     // forced
        {50000, 0, false, true, 10000},  // limited
    };
    for (const Step& s : steps)
    {
        const size_t from = Mark();
        EXPECT_EQ(damper.Update(s.value, s.force), s.answer) << s.value;
        const auto sent = SentSince(from);
        ASSERT_EQ(sent.has_value(), s.sent.has_value()) << s.value;
        if (sent)
        {
            EXPECT_EQ(sent->condition.positiveCoefficient, *s.sent) << s.value;
        }
    }
}

TEST_F(ForceEffect, FailedSendIsTriedAgainAndReleaseFreesTheEffect)
{
    int number = 0;
    {
        TSpringEffect spring(wheelControl);
        number = fake.Records()[fake.Records().size() - 3].effect;
        fake.FailNext(InpCall::UpdateEffect, INP_ERR_FAILED);
        EXPECT_TRUE(spring.Update(5000));
        EXPECT_EQ(fake.EffectParams(number)->condition.positiveCoefficient, 10000) << "the device kept its value";
        // The effect took the value as sent; a later change past the filter reaches the device.
        EXPECT_TRUE(spring.Update(2000));
        EXPECT_EQ(fake.EffectParams(number)->condition.positiveCoefficient, 2000);
        spring.Stop();
        EXPECT_FALSE(fake.EffectPlaying(number));
        spring.Start();
        EXPECT_TRUE(fake.EffectPlaying(number));
    }
    EXPECT_EQ(fake.EffectParams(number), nullptr);
    EXPECT_EQ(fake.Count(InpCall::ReleaseEffect), 1u);
}
} // namespace
