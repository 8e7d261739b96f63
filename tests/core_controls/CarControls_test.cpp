// The car controls on their own: the actions they register, their names and keys, the options the
// bindings files keep, the steering curve and the force-feedback settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/foundation/TLinearTable.h"
#include "library/input/TInputManager.h"
#include "tests/core_controls/ControlsFixture.h"
#include "vehicles/CarControls.h"

namespace
{
// Holds the input manager and the car controls built on it. A test sets up texts and the fake
// keyboard first and calls Make afterwards, because the controls register their actions and take
// their names while they are constructed.
class CarControlsTest : public ControlsFixture
{
protected:
    // The controls go first, since they were built with a pointer to the manager.
    void Release() override
    {
        controls.reset();
        manager.reset();
    }
    CarControls& Make()
    {
        manager = std::make_unique<TInputManager>(nullptr, true);
        controls = std::make_unique<CarControls>(manager.get());
        return *controls;
    }

    // Declared before the controls, so that plain destruction, which runs in reverse order, also
    // ends the controls before the manager.
    std::unique_ptr<TInputManager> manager;
    std::unique_ptr<CarControls> controls;
};

TEST_F(CarControlsTest, RegistersTheActionsInOrderWithTheirDefaultKeysAndLocalisedNames)
{
    // Only two of the actions get a text, which shows both outcomes in one table. This has to be
    // in place before Make.
    Mount("CONTROLS_ACCELERATE \"Go faster\"\nCONTROLS_SIXTH_GEAR \"Top gear\"\n");
    TStringsDatabase::GetPage("Misc_Strings");
    CarControls& c = Make();
    struct Row
    {
        // A pointer to member, so that each row can name the field that should hold its action.
        TInputControl* CarControls::*field;
        const char* name;
        const char* keyText;
    };
    // The registration order; the names without a text go by their keys.
    const Row rows[] = {
        {&CarControls::m_pAccelerate, "Go faster", "Up"},
        {&CarControls::m_pBrake, "CONTROLS_BRAKE", "Down"},
        {&CarControls::m_pLeft, "CONTROLS_LEFT", "Left"},
        {&CarControls::m_pRight, "CONTROLS_RIGHT", "Right"},
        {&CarControls::m_pHandBrake, "CONTROLS_HAND_BRAKE", "Space"},
        {&CarControls::m_pWheelSpin, "CONTROLS_WHEEL_SPIN", "Z"},
        {&CarControls::m_pGearUp, "CONTROLS_GEAR_UP", "Q"},
        {&CarControls::m_pGearDown, "CONTROLS_GEAR_DOWN", "W"},
        {&CarControls::m_pRepair, "CONTROLS_REPAIR", "Back"},
        {&CarControls::m_pDoors, "CONTROLS_DOORS", "D"},
        {&CarControls::m_pReverseGear, "CONTROLS_REVERSE_GEAR", "0"},
        {&CarControls::m_pFirstGear, "CONTROLS_FIRST_GEAR", "1"},
        {&CarControls::m_pSecondGear, "CONTROLS_SECOND_GEAR", "2"},
        {&CarControls::m_pThirdGear, "CONTROLS_THIRD_GEAR", "3"},
        {&CarControls::m_pFourthGear, "CONTROLS_FOURTH_GEAR", "4"},
        {&CarControls::m_pFifthGear, "CONTROLS_FIFTH_GEAR", "5"},
        {&CarControls::m_pSixthGear, "Top gear", "6"},
    };
    // ASSERT, because the loop uses the row number as an index into the manager's controls.
    ASSERT_EQ(manager->GetControlCount(), int(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i)
    {
        SCOPED_TRACE(rows[i].name);
        // Comparing the pointers ties the field to its place in the registration order. Matching
        // names alone would not notice two fields that were swapped.
        EXPECT_EQ(c.*rows[i].field, manager->GetControl(i));
        EXPECT_STREQ(manager->GetControlName(i), rows[i].name);
        EXPECT_STREQ(manager->GetControlKeyText(i), rows[i].keyText);
        EXPECT_TRUE(manager->IsControlUserBindable(i));
        EXPECT_FALSE(manager->IsControlKeyShareable(i));
    }
}

TEST_F(CarControlsTest, ReadsTheDefaultKeys)
{
    CarControls& c = Make();
    // 200 and 57 are the codes that the accelerate and hand brake actions answer to, shown as "Up"
    // and "Space" in the table above.
    fake.SetKey(200, true);
    fake.SetKey(57, true);
    manager->Poll(0.02f);
    EXPECT_TRUE(c.m_pAccelerate->IsDown());
    EXPECT_TRUE(c.m_pHandBrake->IsDown());
    EXPECT_FALSE(c.m_pBrake->IsDown());
    EXPECT_FLOAT_EQ(c.m_pAccelerate->GetValue(), 1.0f);
}

TEST_F(CarControlsTest, WithoutAKeyboardThereAreNoControls)
{
    // Has to come before Make, because the actions are registered in the constructor. Without a
    // keyboard the action pointers stay null, so code that uses them has to check first, while the
    // steering curve is built all the same.
    fake.RemoveKeyboard();
    CarControls& c = Make();
    EXPECT_EQ(manager->GetControlCount(), 0);
    EXPECT_EQ(c.m_pAccelerate, nullptr);
    EXPECT_EQ(c.m_pSixthGear, nullptr);
    EXPECT_EQ(c.m_pSteeringCurve->GetCount(), CAR_STEERING_CURVE_POINTS);
}

TEST_F(CarControlsTest, OptionsDefaultAndMapOntoTheFileFields)
{
    CarControls& c = Make();
    EXPECT_EQ(c.m_bAutoReverse, 1);
    EXPECT_EQ(c.m_bAutomatic, 1);
    EXPECT_EQ(c.m_GearLimit, 7);
    EXPECT_EQ(c.m_GearCount2, 7);
    EXPECT_EQ(c.m_bDigitalSteering, 0);

    // Every field different, so that a swap shows.
    c.m_bAutomatic = 0;
    c.m_bAutoReverse = 1;
    c.m_GearLimit = 5;
    c.m_bDigitalSteering = 1;
    // Two fields have another name in the file: m_GearLimit is saved as m_HighestGear and
    // m_bDigitalSteering as m_bGamepad.
    const TInputCarOptions o = c.GetFileOptions();
    EXPECT_EQ(o.m_bAutomatic, 0);
    EXPECT_EQ(o.m_bAutoReverse, 1);
    EXPECT_EQ(o.m_HighestGear, 5);
    EXPECT_EQ(o.m_bGamepad, 1);

    // Every value differs from what the controls hold now, so a field that SetFileOptions left out
    // would keep its old value and fail.
    TInputCarOptions back;
    back.m_bAutomatic = 1;
    back.m_bAutoReverse = 0;
    back.m_HighestGear = 3;
    back.m_bGamepad = 0;
    c.SetFileOptions(back);
    EXPECT_EQ(c.m_bAutomatic, 1);
    EXPECT_EQ(c.m_bAutoReverse, 0);
    EXPECT_EQ(c.m_GearLimit, 3);
    EXPECT_EQ(c.m_bDigitalSteering, 0);
    // The limit went down to 3 while this count stayed at 7, so loading options does not keep the
    // two in step.
    EXPECT_EQ(c.m_GearCount2, 7) << "not a file field";
}

// The inner points step by 0.1 in single precision, so the later ones sit a little above the tenths.
TEST_F(CarControlsTest, SteeringCurveHasElevenPointsSteppedInSinglePrecision)
{
    CarControls& c = Make();
    const TLinearTable& t = *c.m_pSteeringCurve;
    ASSERT_EQ(t.GetCount(), 11);
    // Adding 0.1f again and again collects rounding: the eighth point is 0.70000005 and not 0.7f.
    // The comparison below is exact, so computing the points in double precision would fail.
    const float xs[11] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.70000005f, 0.80000007f, 0.9000001f, 1.0f};
    for (int i = 0; i < 11; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.GetPoint(i).x, xs[i]);
        const double x = xs[i];
        // The curve is x * (1 - (1 - x) * 0.9). For x = 0.5 that is 0.5 * (1 - 0.45) = 0.275. The
        // last point is exactly 1.
        const double y = i == 10 ? 1.0 : x * (1.0 - (1.0 - x) * 0.9);
        EXPECT_NEAR(t.GetPoint(i).y, y, 1e-6);
    }
    EXPECT_GT(t.GetPoint(7).x, 0.7f);
    EXPECT_EQ(t.GetPoint(0).y, 0.0f);
    EXPECT_EQ(t.GetPoint(10).y, 1.0f);
}

TEST_F(CarControlsTest, SteeringCurveSoftensSmallInputsAndClampsAtFullLock)
{
    CarControls& c = Make();
    struct Case
    {
        float in;
        float out;
    };
    // 0.25 lies halfway between two points, so it gets the mean of 0.056 and 0.111, which is
    // 0.0835. The formula itself would give 0.08125, so this row shows that the table is
    // interpolated in straight lines. Input outside 0 to 1 takes the value of the nearer end: -0.5
    // gives 0, so the curve does not handle a steering direction by sign.
    const Case cases[] = {
        {0.0f, 0.0f}, {0.5f, 0.275f}, {0.25f, (0.056f + 0.111f) / 2.0f}, {1.0f, 1.0f}, {1.5f, 1.0f}, {-0.5f, 0.0f},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(c.SteeringCurve(k.in), k.out, 1e-5) << k.in;
    // At 0.1 the curve gives 0.1 * (1 - 0.81) = 0.019, about a fifth of the input.
    EXPECT_LT(c.SteeringCurve(0.1f), 0.1f);
}

TEST_F(CarControlsTest, ForceFeedbackStrengthsGoToTheNamedGainsOnly)
{
    CarControls& c = Make();
    EXPECT_EQ(c.m_bForceFeedback, 1) << "on without game options, as the option's default";
    // The order is master, vibration, impact, road. Four different values show a swap, and 2.0 and
    // 3.0 show that strengths above 1 are stored without a limit.
    const float strengths[4] = {0.5f, 0.25f, 2.0f, 3.0f};
    c.SetForceFeedbackStrengths(strengths);
    EXPECT_EQ(c.m_FFMasterGain, 0.5f);
    EXPECT_EQ(c.m_FFVibrationGain, 0.25f);
    EXPECT_EQ(c.m_FFImpactGain, 2.0f);
    EXPECT_EQ(c.m_FFRoadGain, 3.0f);
    EXPECT_EQ(c.m_FFGainsA[0], 2.0f);
    EXPECT_EQ(c.m_FFGainsA[1], 0.0f);
    EXPECT_EQ(c.m_FFGainsD[2], 1.0f);
}
} // namespace
