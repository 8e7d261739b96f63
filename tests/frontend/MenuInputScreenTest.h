#pragma once
// What the tests of the controls and force-feedback screens share: the screen test's folders and
// database with the game's controls over the scripted input (the player's bindings file in the user
// folder, the shipped defaults in the game folder), the captions those screens read, and a menu
// manager reading that input, run a frame at a time by the game tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuText.h"
#include "library/input/InputBindingsFile.h"
#include "tests/frontend/MenuScreenTest.h"
#include "tests/frontend/MenuTestSupport.h"

inline const char kInputScreenStrings[] = "STR_Yes \"Yes\"\n"
                                          "STR_No \"No\"\n"
                                          "STR_Ok \"OK\"\n"
                                          "STR_AreYouSure \"Are you sure?\"\n"
                                          "STR_KeyNotAvailable \"%s is not available\"\n"
                                          "MENU_OPTIONS_ACCEPT \"Accept\"\n"
                                          "MENU_OPTIONS_CANCEL \"Cancel\"\n"
                                          "MENU_OPTIONS_DEFAULTS \"Defaults\"\n"
                                          "MENU_OPTIONS_CONTROLS_TITLE \"Controls\"\n"
                                          "MENU_OPTIONS_CONTROL_AUTOMATIC \"Automatic gearbox\"\n"
                                          "MENU_OPTIONS_CONTROL_AUTO_REVERSE \"Automatic reverse\"\n"
                                          "MENU_OPTIONS_CONTROL_GAMEPAD \"Gamepad\"\n"
                                          "MENU_OPTIONS_FORCE_FEED_BACK_TITLE \"Force feedback\"\n"
                                          "MENU_OPTIONS_FORCE_FEED_BACK_ON \"Force feedback on\"\n"
                                          "MENU_OPTIONS_FORCE_FEED_BACK_INTENSITY \"Intensity\"\n"
                                          "MENU_OPTIONS_FORCE_FEED_BACK_VIBRATION \"Vibration\"\n"
                                          "MENU_OPTIONS_FORCE_FEED_BACK_COLLISION \"Collision\"\n"
                                          "MENU_OPTIONS_FORCE_FEED_BACK_STEERING \"Steering\"\n"
                                          "CONTROLS_ACCELERATE \"Accelerate\"\n"
                                          "CONTROLS_BRAKE \"Brake\"\n"
                                          "CONTROLS_HAND_BRAKE \"Hand brake\"\n"
                                          "CONTROLS_RECOVER \"Recover car\"\n"
                                          "s_tRecoverCost \"Recovery\"\n";

class MenuInputScreenTest : public MenuScreenTest
{
protected:
    MenuInputScreenTest()
        : MenuScreenTest({.tag = "bkn_menu_input_screen", .strings = kInputScreenStrings, .gameControls = true})
    {
    }
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        MakeManager(&Input());
        m_Tasks.Add(
            900,
            [](Task*, void*, int32_t) {
                if (MenuDialogBox* dialog = pMenuSystem != nullptr ? pMenuSystem->GetModalDialog() : nullptr)
                    if (MenuButton* button = dialog->GetButton(s_iButton))
                        button->OnPointerUp(0.0f, 0.0f);
            },
            0.0f, nullptr, 0);
    }

    bool PlayerBindingsWritten() const { return std::ifstream(UserFile(INPUT_USER_BINDINGS)).good(); }

    // Frames of the game's tick, each a fiftieth of a second on the input's clock.
    void Frames(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            m_Input.AdvanceTime(0.02);
            kzGame::Tick();
        }
    }
    void PressKey(uint8_t key)
    {
        m_Input.SetKey(key, true);
        Frames();
        m_Input.SetKey(key, false);
        Frames();
    }
    // The cursor to (x, y) in menu units through the mouse (0.64 units a count): home to the top
    // left, then on.
    void PointAt(float x, float y)
    {
        m_Input.MoveMouse(-10000, -10000);
        Frames();
        m_Input.MoveMouse(int32_t(x / 0.64f + 0.5f), int32_t((480.0f - y) / 0.64f + 0.5f));
        Frames();
    }
    // Modal dialogs are answered with this button (in the order shown) on their first frame; a
    // dialog no test expected is answered too, so it shows in the log rather than hanging the test.
    void AnswerDialogWith(int button) { s_iButton = button; }
};
