// The controls screen: its lines and switches, the wait for a new input spread over the game's
// frames, where the input goes when another action has it, the press that must not also reach the
// menu, and what Accept, Cancel and Defaults keep of it all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/MenuControls.h"
#include "frontend/menu/MenuList.h"
#include "frontend/menu/MenuScrollList.h"
#include "tests/frontend/MenuInputScreenTest.h"

namespace
{
// The keys are chosen by who holds them in the default bindings, since that decides what a
// rebinding does: take the key from a listed action, share it, refuse it or simply bind it. If the
// defaults change, check that each key still stands for its case.
constexpr uint8_t KEY_RETURN = 0x1C;  // Recover car's, and a shared replay key's
constexpr uint8_t KEY_P = 0x19;      // Pause: a game function, neither listed nor shared
constexpr uint8_t KEY_F = 0x21;      // Toggle Frame Rate: shared by the replay keys only
constexpr uint8_t KEY_G = 0x22;      // G, J and K: no control's default
constexpr uint8_t KEY_J = 0x24;
constexpr uint8_t KEY_K = 0x25;
constexpr uint8_t KEY_F12 = 0x58;    // the last control registered
constexpr uint8_t KEY_UP = 0xC8;     // Accelerate's default
constexpr uint8_t KEY_DOWN = 0xD0;   // Brake's default

// The fixture owns the screen itself instead of asking the manager for it, so a test can build,
// open, close and reopen it as it likes. Tests choose a line, let frames pass and press a key,
// then compare the text in the list with the bindings held by Input().
class MenuControlsTest : public MenuInputScreenTest
{
protected:
    void TearDown() override
    {
        // The screen was given a plain pointer to the manager, so it goes before the base takes
        // its own things down.
        m_pScreen.reset();
        MenuInputScreenTest::TearDown();
    }
    MenuControls& Build()
    {
        // A further call replaces the screen, and references from an earlier call are then
        // dangling. The new screen is constructed before the old one is destroyed, so the two
        // exist together for a moment.
        m_pScreen = std::make_unique<MenuControls>(m_pManager.get());
        return *m_pScreen;
    }
    // Built and open; the lines it listed as it logged them.
    std::string OpenScreen()
    {
        // A screen already built is opened again, not replaced, which the tests that close and
        // reopen rely on to see what survives a visit.
        if (!m_pScreen)
            Build();
        // Googletest allows one capture of stdout at a time, so a caller must not have one
        // running.
        testing::internal::CaptureStdout();
        m_pScreen->Open();
        return testing::internal::GetCapturedStdout();
    }
    // Looks the index up by name, so the tests do not depend on the order of registration. A wrong
    // name fails the test without stopping it and gives -1.
    int32_t Control(const char* name)
    {
        for (int32_t i = 0; i < Input().GetControlCount(); ++i)
            if (std::strcmp(Input().GetControlName(i), name) == 0)
                return i;
        ADD_FAILURE() << "no control " << name;
        return -1;
    }
    // The list holds just the rebindable actions, so a row number is not a control's index. The
    // match goes through the user data, where each line carries its control.
    MenuListItem* Line(const char* name)
    {
        const int32_t control = Control(name);
        MenuScrollList* list = m_pScreen->GetList();
        for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i)
            if (list->GetItem(i)->GetUserData() == control)
                return list->GetItem(i);
        ADD_FAILURE() << "no line for " << name;
        return nullptr;
    }
    // Reads what the list shows, while the static MenuControls::LineText makes the text from the
    // bindings. A line that was not refreshed after a change shows up as a difference between the
    // two.
    std::string LineText(const char* name)
    {
        MenuListItem* line = Line(name);
        return line != nullptr ? line->GetText() : "";
    }
    // Chooses the action's line and presses the key a few frames later; what was logged meanwhile.
    std::string Rebind(const char* name, uint8_t key)
    {
        // The click comes before the capture, so the returned text holds what the wait and the key
        // press logged and nothing from the choosing.
        Click(Line(name));
        testing::internal::CaptureStdout();
        Frames(3);
        PressKey(key);
        return testing::internal::GetCapturedStdout();
    }
    // Every line's text, in order.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < m_pScreen->GetList()->GetCount(); ++i)
            out.push_back(m_pScreen->GetList()->GetItem(i)->GetText());
        return out;
    }

    std::unique_ptr<MenuControls> m_pScreen;
};

// --- what the screen shows ------------------------------------------------------------------------

TEST_F(MenuControlsTest, OpenListsEveryRebindableActionInOrderAndLogsEachLine)
{
    // Unbound before Open, so that one line has to show the dashes of an action without a key.
    Input().UnbindControl(Control("Brake"));
    Car().m_bAutomatic = 0;
    Car().m_bAutoReverse = 1;
    Car().m_bDigitalSteering = 1;
    const std::string out = OpenScreen();

    std::vector<std::string> expected;
    std::string log;
    // The expected lines come from the same filter and formatter as the screen's, so they prove
    // order and completeness. The literal texts further down check the formatter itself.
    for (int32_t i = 0; i < Input().GetControlCount(); ++i)
        if (Input().IsControlUserBindable(i))
        {
            expected.push_back(MenuControls::LineText(Input(), i));
            log += "controls: " + expected.back() + "\n";
        }
    // A fixed count notices a control that becomes rebindable or stops being so, which the
    // comparison of the two lists would let through.
    EXPECT_EQ(expected.size(), size_t(CAR_CONTROL_ACTION_COUNT + 16));
    EXPECT_EQ(Lines(), expected);
    // Searched for as one block: the lines must follow each other in order with nothing between
    // them, while other output may stand before or after.
    EXPECT_NE(out.find(log), std::string::npos) << out;
    EXPECT_EQ(LineText("Accelerate"), "Accelerate : Up");
    EXPECT_EQ(LineText("Brake"), "Brake : ------");
    for (int32_t i = 0; i < m_pScreen->GetList()->GetCount(); ++i)
    {
        const MenuListItem* line = m_pScreen->GetList()->GetItem(i);
        EXPECT_EQ(line->GetCallback(), &MenuControls::OnBindingChosen);
        EXPECT_EQ(line->GetCallbackOwner(), m_pScreen.get());
    }

    EXPECT_FALSE(m_pScreen->GetAutomatic()->IsOn());
    EXPECT_TRUE(m_pScreen->GetAutoReverse()->IsOn());
    EXPECT_TRUE(m_pScreen->GetGamepad()->IsOn());
    EXPECT_EQ(m_pManager->GetScene()->GetFirstChild(), m_pScreen.get());
    EXPECT_STREQ(m_pScreen->GetTitle().GetText(), "Controls");
    const Vec3 list = At(m_pScreen->GetList());
    EXPECT_EQ(list.x, 112.0f);
    EXPECT_EQ(list.y, 168.0f);
    EXPECT_EQ(m_pScreen->GetList()->GetParent(), m_pScreen.get());

    // Close takes the list down; the next Open lists the bindings as they are then.
    m_pScreen->Close();
    EXPECT_EQ(m_pScreen->GetList(), nullptr);
    // Close also takes the screen out of the scene, though the fixture still owns it.
    EXPECT_EQ(m_pScreen->GetParent(), nullptr);
    OpenScreen();
    EXPECT_EQ(Lines(), expected);
}

TEST_F(MenuControlsTest, ButtonsAndSwitchesSitWhereEachLanguageWantsThem)
{
    const struct
    {
        int32_t country;
        // Only the Defaults button moves with the country: 2, 3 and 4 pull it left of the usual
        // 407. Accept and Cancel are checked against the same places each time.
        float defaultsX;
    } cases[] = {{0, 407.0f}, {1, 407.0f}, {2, 297.0f}, {3, 273.0f}, {4, 287.0f}, {5, 407.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.country);
        // Must be set before Build: the places are fixed when the screen is constructed, and this
        // test never opens it.
        Options().m_iCountry = c.country;
        MenuControls& screen = Build();
        const MenuButton* accept = FindButton(screen, "Accept");
        const MenuButton* cancel = FindButton(screen, "Cancel");
        const MenuButton* defaults = FindButton(screen, "Defaults");
        ASSERT_TRUE(accept != nullptr && cancel != nullptr && defaults != nullptr);
        EXPECT_EQ(At(accept).x, 178.0f);
        EXPECT_EQ(At(cancel).x, 350.0f);
        EXPECT_EQ(At(accept).y, 50.0f);
        EXPECT_EQ(At(cancel).y, 50.0f);
        EXPECT_EQ(At(defaults).x, c.defaultsX);
        EXPECT_EQ(At(defaults).y, 128.0f);
        EXPECT_EQ(accept->GetCallback(), &MenuControls::OnAccept);
        EXPECT_EQ(cancel->GetCallback(), &MenuControls::OnCancel);
        EXPECT_EQ(defaults->GetCallback(), &MenuControls::OnDefaults);
        EXPECT_EQ(defaults->GetCallbackOwner(), &screen);

        const MenuCheckbox* boxes[] = {screen.GetAutomatic(), screen.GetAutoReverse(), screen.GetGamepad()};
        const std::vector<MenuText*> labels = Children<MenuText>(screen);
        ASSERT_EQ(labels.size(), 3u);
        const char* captions[] = {"Automatic gearbox", "Automatic reverse", "Gamepad"};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(At(boxes[i]).x, 350.0f);
            // The rows are 25 apart, going down in y: 138, 113 and 88.
            EXPECT_EQ(At(boxes[i]).y, 138.0f - 25.0f * float(i));
            EXPECT_STREQ(labels[i]->GetText(), captions[i]);
            // Before its box and level with it.
            EXPECT_LT(At(labels[i]).x + labels[i]->GetWidth(), 350.0f);
            EXPECT_GE(At(labels[i]).y, At(boxes[i]).y);
            EXPECT_LE(At(labels[i]).y, At(boxes[i]).y + 32.0f);
        }
    }
}

// --- binding --------------------------------------------------------------------------------------

struct BindCase
{
    // Also becomes the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* chosen;
    uint8_t key;
    std::string chosenLine;      // the chosen action's line afterwards
    const char* other;           // another control to look at, or null
    bool otherBound;             // whether it is bound afterwards
    // In the order they are written, the chosen action before the one that lost its key, because
    // the test looks for them as one block. Empty when the key is refused.
    std::vector<std::string> logged;  // the "controls:" lines written
    std::string dialog;          // the refusal's text, empty for none
};

// Googletest finds this by its name and prints the case with it. Without it a failure would show
// the raw bytes of the struct.
void PrintTo(const BindCase& c, std::ostream* out)
{
    *out << c.name;
}

class MenuControlsBind : public MenuControlsTest, public ::testing::WithParamInterface<BindCase>
{
};

TEST_P(MenuControlsBind, TheKeyGoesWhereNoOtherActionNeedsIt)
{
    const BindCase& c = GetParam();
    OpenScreen();
    // Taken before the rebinding, to show afterwards that no line changed beyond those the case
    // names.
    const std::vector<std::string> before = Lines();
    const std::string otherBefore = c.other != nullptr ? MenuControls::LineText(Input(), Control(c.other)) : "";
    // The refusal's dialog opens and closes inside Rebind, so its answer has to be ready
    // beforehand.
    if (!c.dialog.empty())
        AnswerDialogWith(0);

    const std::string out = Rebind(c.chosen, c.key);

    EXPECT_EQ(LineText(c.chosen), c.chosenLine);
    EXPECT_EQ(m_pScreen->GetWaitingControl(), -1);
    std::string log;
    for (const std::string& line : c.logged)
        log += "controls: " + line + "\n";
    EXPECT_NE(out.find(log), std::string::npos) << out;
    size_t lines = 0;
    // The search above would also pass with extra lines in the log, so every "controls: " is
    // counted as well.
    for (size_t at = out.find("controls: "); at != std::string::npos; at = out.find("controls: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, c.logged.size()) << out;
    if (c.dialog.empty())
        EXPECT_EQ(out.find("dialog:"), std::string::npos) << out;
    else
        EXPECT_NE(out.find("dialog: \"" + c.dialog + "\" -> 4"), std::string::npos) << out;

    if (c.other != nullptr)
    {
        const int32_t other = Control(c.other);
        EXPECT_EQ(Input().IsControlBound(other), c.otherBound);
        // Being bound is not enough: a control that keeps its key must show the same text as
        // before, not some other key.
        if (c.otherBound)
        {
            EXPECT_EQ(MenuControls::LineText(Input(), other), otherBefore);
        }
    }
    // Every line the case does not name is as it was.
    const std::vector<std::string> after = Lines();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
    {
        // A line counts as named when its new text is one of the logged ones. A refusal logs none,
        // so there every line has to match its old text.
        bool named = false;
        for (const std::string& line : c.logged)
            named = named || after[i] == line;
        if (!named)
        {
            EXPECT_EQ(after[i], before[i]) << i;
        }
    }
}

// Return shows the order of the checks: Recover car, a listed action, and a replay control both
// hold it. Accelerate takes it, Recover car drops to dashes, and the two lines are logged in that
// order. With P, held by Pause, nothing is logged, Accelerate stays on Up and the dialog names the
// key.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuControlsBind,
    ::testing::Values(
        BindCase{"AnotherListedActionsKeyLeavesItUnbound", "Accelerate", KEY_DOWN, "Accelerate : Down", "Brake", false,
                 {"Accelerate : Down", "Brake : ------"}, ""},
        BindCase{"AKeyOfSharedControlsOnlyBindsAndTheyKeepIt", "Accelerate", KEY_F, "Accelerate : F",
                 "Toggle Frame Rate", true, {"Accelerate : F"}, ""},
        BindCase{"TheActionsOwnKeyRewritesItsLineUnchanged", "Accelerate", KEY_UP, "Accelerate : Up", nullptr, false,
                 {"Accelerate : Up"}, ""},
        BindCase{"AListedActionBeforeASharedOneIsTheOneThatLosesIt", "Accelerate", KEY_RETURN, "Accelerate : Return",
                 "Recover car", false, {"Accelerate : Return", "Recover car : ------"}, ""},
        BindCase{"AGameFunctionsKeyIsRefused", "Accelerate", KEY_P, "Accelerate : Up", "Pause", true, {},
                 "P is not available"},
        BindCase{"TheLastRegisteredFunctionKeyIsRefusedToo", "Brake", KEY_F12, "Brake : Down", "F12", true, {},
                 "F12 is not available"},
        BindCase{"AFreeKeyTakesNothingFromAnyone", "Hand brake", KEY_G, "Hand brake : G", nullptr, false,
                 {"Hand brake : G"}, ""}),
    [](const ::testing::TestParamInfo<BindCase>& info) { return std::string(info.param.name); });

TEST_F(MenuControlsTest, DisplayTextsCompareExactlyWhateverTheKey)
{
    // Three keys named by the page's localised texts: two alike, one differing only in case.
    input_SetKeyName(KEY_G, "Fire");
    input_SetKeyName(KEY_J, "FIRE");
    input_SetKeyName(KEY_K, "Fire");
    OpenScreen();
    Rebind("Accelerate", KEY_G);
    Rebind("Brake", KEY_J);
    EXPECT_EQ(LineText("Accelerate"), "Accelerate : Fire");
    EXPECT_EQ(LineText("Brake"), "Brake : FIRE");
    // Brake has just taken "FIRE" while Accelerate holds "Fire". A comparison that ignored case
    // would have unbound Accelerate here.
    EXPECT_TRUE(Input().IsControlBound(Control("Accelerate")));
    // Another key, but the same text: the same key as far as the bindings go.
    Rebind("Brake", KEY_K);
    EXPECT_EQ(LineText("Brake"), "Brake : Fire");
    EXPECT_EQ(LineText("Accelerate"), "Accelerate : ------");
    EXPECT_FALSE(Input().IsControlBound(Control("Accelerate")));
}

// --- the wait across frames -----------------------------------------------------------------------

TEST_F(MenuControlsTest, TheWaitLetsTheGameRunUntilSomethingIsPressed)
{
    OpenScreen();
    const std::vector<std::string> before = Lines();
    Click(Line("Accelerate"));
    EXPECT_EQ(m_pScreen->GetWaitingControl(), Control("Accelerate"));
    EXPECT_TRUE(Input().IsWaitingForInput());
    const float counted = kzGame::s_fFrameCounter;
    Frames(50);
    // The counter moved on by all 50 frames, so the wait does not hold the game up inside the
    // click.
    EXPECT_EQ(kzGame::s_fFrameCounter, counted + 50.0f);
    EXPECT_EQ(m_pScreen->GetWaitingControl(), Control("Accelerate"));
    EXPECT_EQ(Lines(), before);
    // A second line chosen meanwhile does not take the wait over.
    Click(Line("Brake"));
    EXPECT_EQ(m_pScreen->GetWaitingControl(), Control("Accelerate"));

    PressKey(KEY_J);
    EXPECT_EQ(m_pScreen->GetWaitingControl(), -1);
    EXPECT_FALSE(Input().IsWaitingForInput());
    EXPECT_EQ(LineText("Accelerate"), "Accelerate : J");
    EXPECT_EQ(LineText("Brake"), "Brake : Down");
}

TEST_F(MenuControlsTest, AWaitThatGivesUpChangesNoBinding)
{
    OpenScreen();
    const std::vector<std::string> before = Lines();
    // Held and let go before the wait ends, so that the wait last saw Down, Brake's key.
    m_Input.SetKey(KEY_DOWN, true);
    Click(Line("Accelerate"));
    // Down was already held when the wait began, so it is no new press and must not be bound to
    // Accelerate.
    Frames(10);
    m_Input.SetKey(KEY_DOWN, false);
    testing::internal::CaptureStdout();
    // Turns the time limit into frames of 0.02 s, with ten more to be clearly past it.
    Frames(int(INPUT_WAIT_GIVE_UP / 0.02) + 10);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_pScreen->GetWaitingControl(), -1);
    EXPECT_EQ(Lines(), before);
    // The line is logged even though nothing changed, and it carries the old key, Up, not the Down
    // that was seen last.
    EXPECT_NE(out.find("controls: Accelerate : Up\n"), std::string::npos) << out;
    EXPECT_TRUE(Input().IsControlBound(Control("Brake")));
}

TEST_F(MenuControlsTest, TheCapturedClickDoesNotAlsoPressWhatIsUnderThePointer)
{
    OpenScreen();
    // One of the frame's switches, which a press toggles.
    MenuCheckbox* toggle = m_pManager->GetTallSwitch(0);
    ASSERT_NE(toggle, nullptr);
    // The pointer rests on the switch for the whole test, so the press that gets bound is also one
    // the switch could take.
    PointAt(At(toggle).x + 16.0f, At(toggle).y + 32.0f);
    Click(Line("Accelerate"));
    Frames(3);
    m_Input.SetMouseButton(0, true);
    Frames(3);
    m_Input.SetMouseButton(0, false);
    Frames(3);
    EXPECT_EQ(LineText("Accelerate"), "Accelerate : Mouse Button 0");
    EXPECT_FALSE(toggle->IsOn());
    // The switch must not be left half pressed either, or a later release could still toggle it.
    EXPECT_FALSE(toggle->TestFlags(MENUNODE_PRESSED));
    EXPECT_EQ(m_pScreen->GetWaitingControl(), -1);

    // The same click with no wait under way is the switch's.
    m_Input.SetMouseButton(0, true);
    Frames(2);
    m_Input.SetMouseButton(0, false);
    Frames(2);
    // This also proves that the pointer really was on the switch, so the unchanged state above
    // came from the wait and not from a miss.
    EXPECT_TRUE(toggle->IsOn());
}

TEST_F(MenuControlsTest, ClosingTheScreenEndsTheWait)
{
    OpenScreen();
    Click(Line("Accelerate"));
    m_pScreen->Close();
    // Pressed while the screen is closed. If the wait had outlived Close, J would turn up as
    // Accelerate's key after the reopening.
    PressKey(KEY_J);
    OpenScreen();
    EXPECT_EQ(m_pScreen->GetWaitingControl(), -1);
    EXPECT_EQ(LineText("Accelerate"), "Accelerate : Up");
}

// --- Accept, Cancel, Defaults ---------------------------------------------------------------------

TEST_F(MenuControlsTest, AcceptSavesTheBindingsAndTheSwitches)
{
    OpenScreen();
    Rebind("Accelerate", KEY_J);
    Click(m_pScreen->GetAutomatic());
    Click(m_pScreen->GetGamepad());
    // Read back after the clicks, so the test holds whatever state the switches started in.
    const uint8_t automatic = m_pScreen->GetAutomatic()->IsOn(), gamepad = m_pScreen->GetGamepad()->IsOn();
    MenuControls::OnAccept(m_pScreen.get(), 0, nullptr, MENU_EVENT_CLICK);
    EXPECT_TRUE(m_pManager->IsBackRequested());
    EXPECT_EQ(Car().m_bAutomatic, automatic);
    EXPECT_EQ(Car().m_bDigitalSteering, gamepad);
    std::vector<uint8_t> bindings;
    // The expected contents are built from the bindings now in force and compared with the saved
    // file byte for byte.
    ASSERT_TRUE(g_pGameControls->BuildBindingsFile(bindings));
    EXPECT_EQ(ReadFile(UserFile(INPUT_USER_BINDINGS)), std::string(bindings.begin(), bindings.end()));

    // What was saved is what the next run reads.
    Input().UnbindControl(Control("Accelerate"));
    ASSERT_TRUE(g_pGameControls->LoadBindings());
    EXPECT_EQ(MenuControls::LineText(Input(), Control("Accelerate")), "Accelerate : J");
}

TEST_F(MenuControlsTest, CancelGoesBackToTheFileDroppingEarlierVisitsRebindingsToo)
{
    Car().m_bAutomatic = 1;
    // Gives Cancel a player's file to return to, with Up and Down still in place and the automatic
    // gearbox on.
    g_pGameControls->SaveBindings();
    // The first visit rebinds and leaves by back, without Accept: the rebinding stays in force.
    OpenScreen();
    Rebind("Accelerate", KEY_J);
    m_pScreen->Close();
    OpenScreen();
    EXPECT_EQ(LineText("Accelerate"), "Accelerate : J");
    // The second rebinds again, checks a box, and cancels.
    Rebind("Brake", KEY_K);
    Click(m_pScreen->GetAutomatic());
    // The box started on, from the option set at the top, so one click turns it off.
    EXPECT_FALSE(m_pScreen->GetAutomatic()->IsOn());
    MenuControls::OnCancel(m_pScreen.get(), 0, nullptr, MENU_EVENT_CLICK);
    EXPECT_TRUE(m_pManager->IsBackRequested());
    EXPECT_EQ(MenuControls::LineText(Input(), Control("Accelerate")), "Accelerate : Up");
    EXPECT_EQ(MenuControls::LineText(Input(), Control("Brake")), "Brake : Down");
    EXPECT_EQ(Car().m_bAutomatic, 1);
    // Cancel also has to set the boxes again from the options it read, or the screen would show a
    // choice that is no longer in force.
    EXPECT_TRUE(m_pScreen->GetAutomatic()->IsOn());
}

TEST_F(MenuControlsTest, WithoutAPlayersFileCancelGoesBackToTheShippedKeys)
{
    TInputCarOptions shipped;
    // Makes the shipped options recognisable, so the checks below cover a switch as well as the
    // keys.
    shipped.m_bAutoReverse = 0;
    WriteDefaultBindings(shipped);
    // With a player's file present, Cancel would read that one and the test would prove nothing
    // about the shipped keys.
    ASSERT_FALSE(PlayerBindingsWritten());
    OpenScreen();
    Rebind("Accelerate", KEY_J);
    MenuControls::OnCancel(m_pScreen.get(), 0, nullptr, MENU_EVENT_CLICK);
    EXPECT_EQ(MenuControls::LineText(Input(), Control("Accelerate")), "Accelerate : Up");
    EXPECT_EQ(Car().m_bAutoReverse, 0);
    EXPECT_FALSE(m_pScreen->GetAutoReverse()->IsOn());
    EXPECT_FALSE(PlayerBindingsWritten());
}

TEST_F(MenuControlsTest, DefaultsLoadTheShippedKeysOnlyOnYesAndWriteNothing)
{
    TInputCarOptions shipped;
    shipped.m_bAutomatic = 0;
    shipped.m_bGamepad = 1;
    WriteDefaultBindings(shipped);
    OpenScreen();
    Rebind("Accelerate", KEY_J);

    // The answer is the button's position, counted from 0, while the log shows the dialog's own
    // result: button 1 gives 2 here and button 0 gives 1 below.
    AnswerDialogWith(1);  // No
    testing::internal::CaptureStdout();
    MenuControls::OnDefaults(m_pScreen.get(), 0, nullptr, MENU_EVENT_CLICK);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("dialog: \"Are you sure?\" -> 2"), std::string::npos) << out;
    // After No the rebinding is still in force and the screen stays up.
    EXPECT_EQ(MenuControls::LineText(Input(), Control("Accelerate")), "Accelerate : J");
    EXPECT_FALSE(m_pManager->IsBackRequested());

    AnswerDialogWith(0);  // Yes
    testing::internal::CaptureStdout();
    MenuControls::OnDefaults(m_pScreen.get(), 0, nullptr, MENU_EVENT_CLICK);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("dialog: \"Are you sure?\" -> 1"), std::string::npos) << out;
    EXPECT_EQ(MenuControls::LineText(Input(), Control("Accelerate")), "Accelerate : Up");
    EXPECT_EQ(Car().m_bAutomatic, 0);
    // The file's m_bGamepad arrives in the car's options as m_bDigitalSteering, the field the
    // Gamepad box shows.
    EXPECT_EQ(Car().m_bDigitalSteering, 1);
    EXPECT_FALSE(m_pScreen->GetAutomatic()->IsOn());
    EXPECT_TRUE(m_pScreen->GetGamepad()->IsOn());
    EXPECT_TRUE(m_pManager->IsBackRequested());
    // Yes changes the bindings in memory and goes back, but no player's file is written: in these
    // tests that is left to Accept.
    EXPECT_FALSE(PlayerBindingsWritten());
}

TEST_F(MenuControlsTest, OnlyAClickActs)
{
    OpenScreen();
    for (int32_t event : {MENU_EVENT_PRESSED, MENU_EVENT_VALUE_CHANGED, MENU_EVENT_ACTION})
    {
        MenuControls::OnAccept(m_pScreen.get(), 0, nullptr, event);
        MenuControls::OnCancel(m_pScreen.get(), 0, nullptr, event);
        MenuControls::OnDefaults(m_pScreen.get(), 0, nullptr, event);
        // The control is a valid one, so nothing but the kind of event can keep the wait from
        // starting.
        MenuControls::OnBindingChosen(m_pScreen.get(), Control("Accelerate"), nullptr, event);
    }
    EXPECT_FALSE(m_pManager->IsBackRequested());
    EXPECT_FALSE(PlayerBindingsWritten());
    EXPECT_EQ(m_pScreen->GetWaitingControl(), -1);
    // Nor does a line's user value that is no rebindable control.
    for (intptr_t user : {intptr_t(-1), intptr_t(Control("Pause")), intptr_t(Input().GetControlCount())})
        MenuControls::OnBindingChosen(m_pScreen.get(), user, nullptr, MENU_EVENT_CLICK);
    EXPECT_EQ(m_pScreen->GetWaitingControl(), -1);
}
}  // namespace
