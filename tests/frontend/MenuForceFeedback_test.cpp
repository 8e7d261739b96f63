// The force-feedback screen: its rows, the sliders' ranges and percentage captions, values the
// sliders cannot show, and what Accept and Cancel do with the options and the car controls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/MenuForceFeedback.h"
#include "frontend/MenuOptionRows.h"
#include "tests/frontend/MenuInputScreenTest.h"

namespace
{
// Checks the screen from three sides: what its widgets show, what the options hold, and what
// reaches the car and the options file. A test fills the options first, since the widgets take
// their values when the screen is built and again at each Open, then moves the widgets and calls
// the static click handlers directly. The fixture owns the screen, so a reference from Build lasts
// until the next Build or TearDown. Moved widgets change nothing in the options until Accept.
class MenuForceFeedbackTest : public MenuInputScreenTest
{
protected:
    void TearDown() override
    {
        // The screen was made with a pointer to the manager, so it goes before the base fixture
        // takes down what it set up.
        m_pScreen.reset();
        MenuInputScreenTest::TearDown();
    }
    MenuForceFeedback& Build()
    {
        // The new screen is constructed before the assignment destroys the previous one, so the
        // two overlap for a moment. Widget pointers taken from the previous screen are dead
        // afterwards.
        m_pScreen = std::make_unique<MenuForceFeedback>(m_pManager.get());
        return *m_pScreen;
    }
    MenuValueSlider* Slider(int32_t i) const { return m_pScreen->GetSlider(i); }
    // Changes the options in memory alone; a screen already built shows them after its next Open.
    // The values a to d belong to sliders 0 to 3: intensity, vibration, collision and steering.
    void SetOptions(bool on, float a, float b, float c, float d)
    {
        Options().m_bCtrlForceFeedbackOn = on;
        const float v[4] = {a, b, c, d};
        for (int i = 0; i < 4; ++i)
            Options().m_CtrlForceFeedback[i] = v[i];
    }
    // Formats the caption straight from the slider's value, without drawing, so a test can compare
    // it with the text the slider itself shows after Draw.
    static std::string Caption(MenuValueSlider* slider)
    {
        char buffer[MENUSLIDER_CAPTION_SIZE];
        PercentCaption(slider, buffer, sizeof buffer);
        return buffer;
    }

    std::unique_ptr<MenuForceFeedback> m_pScreen;
};

// A slider's value comes back from its knob's place, a pixel at a time.
constexpr float kKnobTolerance = 1e-5f;

TEST_F(MenuForceFeedbackTest, FiveRowsTwentyFiveApartWithTheirRangesAndSteps)
{
    // Of these three layouts, 5 alone moves a label: Steering starts at 60 instead of 100.
    const struct
    {
        int32_t country;
        float steeringLabelX;
    } layouts[] = {{0, 100.0f}, {2, 100.0f}, {5, 60.0f}};
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE(layout.country);
        Options().m_iCountry = layout.country;
        MenuForceFeedback& screen = Build();
        EXPECT_STREQ(screen.GetTitle().GetText(), "Force feedback");
        const std::vector<MenuText*> labels = Children<MenuText>(screen);
        const char* captions[] = {"Force feedback on", "Intensity", "Vibration", "Collision", "Steering"};
        ASSERT_EQ(labels.size(), 5u);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_STREQ(labels[i]->GetText(), captions[i]);
            // Rows go down from 328: 303, 278, 253 and 228.
            EXPECT_EQ(At(labels[i]).y, 328.0f - 25.0f * float(i));
            EXPECT_EQ(At(labels[i]).x, i == 4 ? layout.steeringLabelX : 100.0f);
        }
        EXPECT_EQ(At(screen.GetSwitch()).x, 350.0f);

        // A step is a tenth of the range, so ten steps cross it; intensity, with twice the range,
        // has twice the step.
        const float max[] = {2.0f, 1.0f, 1.0f, 1.0f};
        const float step[] = {0.2f, 0.1f, 0.1f, 0.1f};
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(i);
            MenuValueSlider* s = Slider(i);
            ASSERT_NE(s, nullptr);
            EXPECT_TRUE(s->IsFloatMode());
            EXPECT_EQ(s->GetMin(), 0.0f);
            EXPECT_EQ(s->GetMax(), max[i]);
            EXPECT_EQ(s->GetStepSize(), step[i]);
            // The track runs from x 370 to 570, 16 above its row, at z 3; the value sits 80 to its left.
            const Vec3 at = At(s);
            // Start and end are relative to the slider's own position, so that is added to get the
            // place on the menu. Row 0 is the switch, hence i + 1: slider 0 has its track at 328 -
            // 25 + 16 = 319.
            EXPECT_EQ(at.x + s->GetStart().x, 370.0f);
            EXPECT_EQ(s->GetEnd().x - s->GetStart().x, 200.0f);
            EXPECT_EQ(at.y + s->GetStart().y, 328.0f - 25.0f * float(i + 1) + 16.0f);
            EXPECT_EQ(s->GetStart().z, 3.0f);
            EXPECT_EQ(at.x + At(s->GetCaption()).x, 290.0f);
        }
        // An index outside 0 to 3 must give null, on both sides of the range.
        EXPECT_EQ(Slider(4), nullptr);
        EXPECT_EQ(Slider(-1), nullptr);

        const MenuButton* accept = FindButton(screen, "Accept");
        const MenuButton* cancel = FindButton(screen, "Cancel");
        ASSERT_TRUE(accept != nullptr && cancel != nullptr);
        EXPECT_EQ(At(accept).x, 178.0f);
        EXPECT_EQ(At(cancel).x, 350.0f);
        EXPECT_EQ(accept->GetCallback(), &MenuForceFeedback::OnAccept);
        EXPECT_EQ(cancel->GetCallback(), &MenuForceFeedback::OnCancel);
        EXPECT_EQ(accept->GetCallbackOwner(), &screen);
    }
}

TEST_F(MenuForceFeedbackTest, CaptionsShowTheShareOfTheRange)
{
    MenuForceFeedback& screen = Build();
    // The number is padded on the right to three characters, which keeps the percent sign in one
    // column: "0  %", "50 %", "100%".
    const struct
    {
        int32_t slider;
        float value;
        const char* caption;
    } cases[] = {
        {0, 1.0f, "50 %"},  // half of the intensity's 2.0
        {0, 2.0f, "100%"},
        {0, 0.0f, "0  %"},
        {1, 1.0f, "100%"},
        {1, 0.5f, "50 %"},
        {3, 0.3f, "30 %"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.slider) + " at " + std::to_string(c.value));
        MenuValueSlider* s = Slider(c.slider);
        s->SetValue(c.value);
        EXPECT_EQ(Caption(s), c.caption);
        // The slider shows it once its knob has moved.
        s->Draw();
        EXPECT_STREQ(s->GetCaption()->GetText(), c.caption);
    }
    (void)screen;

    // In integer mode the share is cut to its whole percent; a slider without a range reads 0.
    MenuValueSlider whole(false);
    // Range and track come before the value: a value beyond the range would leave the knob where
    // it is, and the value is read back from the knob's place. Here 2 of 3 is 66.67 percent, and
    // must not round up to 67.
    whole.SetMax(3.0f);
    whole.SetStart(Vec3{0.0f, 0.0f, 0.0f});
    whole.SetEnd(Vec3{316.0f, 0.0f, 0.0f});
    whole.SetValue(2.0f);
    EXPECT_EQ(Caption(&whole), "66 %");
    MenuValueSlider empty(true);
    EXPECT_EQ(Caption(&empty), "0  %");
    MenuValueSlider emptyWhole(false);
    EXPECT_EQ(Caption(&emptyWhole), "0  %");
}

TEST_F(MenuForceFeedbackTest, OpenShowsTheOptionsAndValuesBeyondASliderLeaveItsKnob)
{
    SetOptions(false, 1.0f, 0.5f, 0.2f, 0.9f);
    MenuForceFeedback& screen = Build();
    EXPECT_FALSE(screen.GetSwitch()->IsOn());
    const float shown[] = {1.0f, 0.5f, 0.2f, 0.9f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(Slider(i)->GetValue(), shown[i], kKnobTolerance) << i;

    // The cases run in order on one screen and build on each other. The first puts the knobs at
    // 2.0, 0.0, 1.0 and 0.4; the second has no value a slider can take, so those stay; in the
    // third 0.3 alone fits, so just the collision knob moves.
    const struct
    {
        const char* name;
        float values[4];
        float expected[4];
    } cases[] = {
        {"every value inside its range", {2.0f, 0.0f, 1.0f, 0.4f}, {2.0f, 0.0f, 1.0f, 0.4f}},
        {"above each maximum", {2.5f, 1.2f, 1.01f, 3.0f}, {2.0f, 0.0f, 1.0f, 0.4f}},
        {"below the minimum", {-0.5f, -1.0f, 0.3f, -0.01f}, {2.0f, 0.0f, 0.3f, 0.4f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetOptions(true, c.values[0], c.values[1], c.values[2], c.values[3]);
        // Opened again without a Close between, so Open must also refresh a screen that is already
        // in the scene.
        screen.Open();
        EXPECT_TRUE(screen.GetSwitch()->IsOn());
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(Slider(i)->GetValue(), c.expected[i], kKnobTolerance) << i;
    }
    EXPECT_EQ(m_pManager->GetScene()->GetFirstChild(), &screen);
    EXPECT_FALSE(m_pManager->GetPointer()->TestFlags(MENUNODE_HIDDEN));
    screen.Close();
    EXPECT_EQ(screen.GetParent(), nullptr);
}

TEST_F(MenuForceFeedbackTest, AcceptWritesTheOptionsAndHandsThemToTheCar)
{
    // Everything starts on and at 1.0, so that each change below shows up in the options.
    SetOptions(true, 1.0f, 1.0f, 1.0f, 1.0f);
    MenuForceFeedback& screen = Build();
    screen.Open();
    const uint8_t created = Car().m_bEffectsCreated;
    Click(screen.GetSwitch());
    Slider(0)->SetValue(1.6f);
    // One step down from 1.0 is 1.0 - 0.1 = 0.9.
    Slider(1)->Step(-1);
    Slider(2)->SetValue(0.0f);
    Slider(3)->SetValue(0.7f);
    MenuForceFeedback::OnAccept(&screen, 0, nullptr, MENU_EVENT_CLICK);

    EXPECT_FALSE(Options().m_bCtrlForceFeedbackOn);
    const float expected[] = {1.6f, 0.9f, 0.0f, 0.7f};
    for (int i = 0; i < 4; ++i)
    {
        // The option must equal the slider's value exactly, as it is copied from there; the
        // decimal it was set to is met only within the knob's tolerance.
        EXPECT_EQ(Options().m_CtrlForceFeedback[i], Slider(i)->GetValue()) << i;
        EXPECT_NEAR(Options().m_CtrlForceFeedback[i], expected[i], kKnobTolerance) << i;
    }
    // Comparing the file with the options formatted now shows that it was saved after the new
    // values went in.
    EXPECT_EQ(ReadFile(Options().UserFilePath()), Options().Format());
    EXPECT_EQ(Car().m_bForceFeedback, 0);
    // Intensity becomes the master gain, collision the impact gain and steering the road gain.
    EXPECT_EQ(Car().m_FFMasterGain, Options().m_CtrlForceFeedback[0]);
    EXPECT_EQ(Car().m_FFVibrationGain, Options().m_CtrlForceFeedback[1]);
    EXPECT_EQ(Car().m_FFImpactGain, Options().m_CtrlForceFeedback[2]);
    EXPECT_EQ(Car().m_FFRoadGain, Options().m_CtrlForceFeedback[3]);
    // The effects are not remade here.
    EXPECT_EQ(Car().m_bEffectsCreated, created);
    EXPECT_TRUE(m_pManager->IsBackRequested());
}

TEST_F(MenuForceFeedbackTest, CancelAndTheNextOpenPutTheStoredValuesBack)
{
    SetOptions(true, 0.4f, 0.3f, 0.2f, 0.1f);
    MenuForceFeedback& screen = Build();
    screen.Open();
    // A click flips the switch, so this turns it off only when it was on, as it is before each
    // call here. None of the stored values is 1.0, so the four knobs all really move.
    const auto moveEverything = [&] {
        Click(screen.GetSwitch());
        for (int i = 0; i < 4; ++i)
            Slider(i)->SetValue(1.0f);
    };
    const auto expectStored = [&] {
        EXPECT_TRUE(screen.GetSwitch()->IsOn());
        const float stored[] = {0.4f, 0.3f, 0.2f, 0.1f};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(Slider(i)->GetValue(), stored[i], kKnobTolerance) << i;
    };

    moveEverything();
    MenuForceFeedback::OnCancel(&screen, 0, nullptr, MENU_EVENT_CLICK);
    EXPECT_TRUE(m_pManager->IsBackRequested());
    expectStored();
    // Cancel restores the widgets without saving: no options file exists yet.
    EXPECT_FALSE(std::ifstream(Options().UserFilePath()).good());

    // Leaving by back keeps the moved widgets until the screen opens again.
    moveEverything();
    screen.Close();
    EXPECT_FALSE(screen.GetSwitch()->IsOn());
    EXPECT_NEAR(Slider(0)->GetValue(), 1.0f, kKnobTolerance);
    EXPECT_EQ(Options().m_CtrlForceFeedback[0], 0.4f);
    screen.Open();
    expectStored();

    // Only a click acts.
    moveEverything();
    // The switch still being off shows that Cancel restored nothing, and the 0.4 that Accept
    // stored nothing.
    MenuForceFeedback::OnCancel(&screen, 0, nullptr, MENU_EVENT_PRESSED);
    MenuForceFeedback::OnAccept(&screen, 0, nullptr, MENU_EVENT_PRESSED);
    EXPECT_FALSE(screen.GetSwitch()->IsOn());
    EXPECT_EQ(Options().m_CtrlForceFeedback[0], 0.4f);
}
}  // namespace
