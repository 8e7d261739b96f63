// The difficulty dial: making one sets the easiest level with the green lamp lit; a lamp's click sets
// its level and leaves only that lamp lit, whatever the check boxes' own toggling did; the needle
// eases towards the lamp and comes to rest near it; the level names and where the pointer can go.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDifficultySelector.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/GameDataSettings.h"
#include "tests/frontend/MenuFrameTest.h"

namespace
{
constexpr float kPi = 3.14159265f;

class DifficultyTest : public MenuFrameTest
{
protected:
    void SetUp() override
    {
        MenuFrameTest::SetUp();
        unsetenv("BKN_UNLOCK");
    }
    // What the menu manager does with a press and a release over the same lamp.
    static void Click(MenuCheckbox* lamp)
    {
        lamp->SetFlags(MENUNODE_PRESSED);
        lamp->OnPointerDown(0.0f, 0.0f);
        lamp->ClearFlags(MENUNODE_PRESSED);
        lamp->OnPointerUp(0.0f, 0.0f);
    }
    static int LitLamps(const MenuDifficultySelector& s)
    {
        return int(s.GetRedLamp()->IsOn()) + int(s.GetYellowLamp()->IsOn()) + int(s.GetGreenLamp()->IsOn());
    }
    // The needle's turn from where it stood when the selector was made (2 pi).
    static float NeedleTurn(const MenuDifficultySelector& s)
    {
        Mat34 m;
        s.GetNeedle()->GetMatrix(&m);
        return std::atan2(m.rot.m[0][1], m.rot.m[0][0]);
    }

    ScopedGlobal<int32_t> difficulty{g_GameDataSettings.iDifficulty, 2};
};

TEST_F(DifficultyTest, MakingASelectorSetsTheEasiestLevelWithTheGreenLampLit)
{
    MenuDifficultySelector selector;
    EXPECT_EQ(g_GameDataSettings.iDifficulty, 0);
    EXPECT_TRUE(selector.GetGreenLamp()->IsOn());
    EXPECT_EQ(LitLamps(selector), 1);
    EXPECT_FLOAT_EQ(selector.GetAngle(), 2.0f * kPi);
    EXPECT_FLOAT_EQ(selector.GetTargetAngle(), 2.0f * kPi);
    // At rest: updates do not turn it.
    scene.AddChild(&selector);
    Step();
    EXPECT_FLOAT_EQ(selector.GetAngle(), 2.0f * kPi);
    EXPECT_NEAR(NeedleTurn(selector), 0.0f, 1e-6f);
    // A level set elsewhere afterwards is not read back.
    g_GameDataSettings.iDifficulty = 2;
    Step();
    EXPECT_TRUE(selector.GetGreenLamp()->IsOn());
    selector.Detach();
}

TEST_F(DifficultyTest, TheYellowLampGivesTheMiddleLevelAndTheNeedleEasesToIt)
{
    MenuDifficultySelector selector;
    scene.AddChild(&selector);
    Click(selector.GetYellowLamp());
    EXPECT_EQ(g_GameDataSettings.iDifficulty, 1);
    EXPECT_TRUE(selector.GetYellowLamp()->IsOn());
    EXPECT_FALSE(selector.GetGreenLamp()->IsOn());
    EXPECT_EQ(LitLamps(selector), 1);
    const float target = 1.5f * kPi;
    EXPECT_NEAR(selector.GetTargetAngle(), target, 1e-5f);

    // Each update covers 0.8 x dt of the remaining angle.
    const float dt = 0.02f;
    const float before = selector.GetAngle();
    Step(dt);
    EXPECT_NEAR(selector.GetAngle() - before, (target - before) * 0.8f * dt, 1e-5f);

    ASSERT_TRUE(StepUntil([&] { return std::fabs(selector.GetTargetAngle() - selector.GetAngle()) <= 0.1f; },
                          2000, dt));
    const float rest = selector.GetAngle();
    EXPECT_GT(rest - target, 0.09f) << "it stops as soon as it is within 0.1";
    for (int i = 0; i < 50; ++i)
        Step(dt);
    EXPECT_FLOAT_EQ(selector.GetAngle(), rest);
    // The needle has turned as far as the angle went.
    EXPECT_NEAR(NeedleTurn(selector), rest - 2.0f * kPi, 1e-3f);
    selector.Detach();
}

struct LampCase
{
    const char* what;
    MenuCheckbox* (MenuDifficultySelector::*lamp)() const;
    int32_t level;
    float target;
};

TEST_F(DifficultyTest, EachLampSetsItsLevelAndLeavesOnlyItselfLit)
{
    const LampCase cases[] = {
        {"red", &MenuDifficultySelector::GetRedLamp, 2, kPi},
        {"yellow", &MenuDifficultySelector::GetYellowLamp, 1, 1.5f * kPi},
        {"green", &MenuDifficultySelector::GetGreenLamp, 0, 2.0f * kPi},
        // Pressing the lamp that is already lit keeps it lit.
        {"green again", &MenuDifficultySelector::GetGreenLamp, 0, 2.0f * kPi},
        {"red", &MenuDifficultySelector::GetRedLamp, 2, kPi},
        {"red again", &MenuDifficultySelector::GetRedLamp, 2, kPi},
    };
    MenuDifficultySelector selector;
    for (const LampCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        MenuCheckbox* lamp = (selector.*c.lamp)();
        Click(lamp);
        EXPECT_EQ(g_GameDataSettings.iDifficulty, c.level);
        EXPECT_NEAR(selector.GetTargetAngle(), c.target, 1e-5f);
        EXPECT_TRUE(lamp->IsOn());
        EXPECT_EQ(LitLamps(selector), 1);
    }
}

TEST_F(DifficultyTest, APressReleasedAwayFromALampLightsNothingNew)
{
    MenuDifficultySelector selector;
    scene.AddChild(&selector);
    MenuCheckbox* red = selector.GetRedLamp();
    red->SetFlags(MENUNODE_PRESSED);
    red->OnPointerDown(0.0f, 0.0f);
    EXPECT_TRUE(red->IsOn()) << "the check box lights while it is held";
    Step();
    EXPECT_TRUE(red->IsOn());
    // Released elsewhere: no click, and the next update gives the lamps back the level's look.
    red->ClearFlags(MENUNODE_PRESSED);
    Step();
    EXPECT_FALSE(red->IsOn());
    EXPECT_TRUE(selector.GetGreenLamp()->IsOn());
    EXPECT_EQ(LitLamps(selector), 1);
    EXPECT_EQ(g_GameDataSettings.iDifficulty, 0);
    selector.Detach();
}

TEST_F(DifficultyTest, OtherValuesTurnTheNeedleAloneAndOtherEventsNothing)
{
    MenuDifficultySelector selector;
    DifficultyLampCallback(&selector, 90, nullptr, MENU_EVENT_CLICK);
    EXPECT_NEAR(selector.GetTargetAngle(), 0.5f * kPi, 1e-5f);
    EXPECT_EQ(g_GameDataSettings.iDifficulty, 0);
    EXPECT_TRUE(selector.GetGreenLamp()->IsOn());

    for (int32_t event : {MENU_EVENT_PRESSED, MENU_EVENT_VALUE_CHANGED, MENU_EVENT_ACTION})
    {
        DifficultyLampCallback(&selector, DIFFICULTY_LAMP_RED, selector.GetRedLamp(), event);
        EXPECT_EQ(g_GameDataSettings.iDifficulty, 0);
        EXPECT_NEAR(selector.GetTargetAngle(), 0.5f * kPi, 1e-5f);
    }
}

TEST_F(DifficultyTest, OnlyTheLampsTakeThePointer)
{
    MenuDifficultySelector selector;
    for (MenuNode* n = selector.GetFirstChild(); n; n = n->GetNextSibling())
    {
        const bool lamp =
            n == selector.GetRedLamp() || n == selector.GetYellowLamp() || n == selector.GetGreenLamp();
        EXPECT_EQ(n->TestFlags(MENUNODE_TARGET) != 0, lamp);
    }
    EXPECT_FLOAT_EQ(selector.GetNeedle()->GetZ(), 2.0f);
}

TEST_F(DifficultyTest, TheLevelNamesComeFromThePageUnlessTheGameIsUnlocked)
{
    struct Case
    {
        bool unlocked;
        const char* names[3];
    };
    const Case cases[] = {
        {false, {"Speed demon", "Boy racer", "Sunday driver"}},
        {true, {"Bad Bleak", "Wally woofta", "Nancy boy"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.unlocked);
        if (c.unlocked)
            setenv("BKN_UNLOCK", "1", 1);
        MenuDifficultySelector selector;
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_STREQ(selector.GetName(i)->GetText(), c.names[i]);
        unsetenv("BKN_UNLOCK");
    }
}
}  // namespace
