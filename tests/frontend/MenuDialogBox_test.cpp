// The modal dialog box: which buttons a mask makes and what each answers, the box's width from its
// buttons and its message, the layout, the captions of the "Misc_Strings" page, and the bounds that
// take every press while it shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuText.h"
#include "tests/frontend/MenuFrameTest.h"

namespace
{
// An answer is the value of the button's own mask bit, so the list holds 1, 2, 4 or 8; its length
// also gives the expected number of buttons, from which the test works out where the first one
// starts.
struct MaskCase
{
    const char* what;
    int32_t mask;
    std::vector<int32_t> buttons;  // their answers, left to right
    float width;
};

// Reads the buttons by index, so comparing the result with a list checks count, order and values
// at once.
std::vector<int32_t> Answers(MenuDialogBox& box)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < box.GetButtonCount(); ++i)
        out.push_back(int32_t(box.GetButton(i)->GetUserData()));
    return out;
}

using MenuDialogBoxTest = MenuFrameTest;

TEST_F(MenuDialogBoxTest, TheMaskMakesTheButtonsAndTheirCountTheWidth)
{
    // The width is 96 for each button plus 64, and at least 256: one button needs 160 and gets
    // 256, two need exactly 256, three need 288 + 64 = 352.
    const MaskCase cases[] = {
        {"yes", MENUDIALOG_YES, {1}, 256.0f},
        {"no", MENUDIALOG_NO, {2}, 256.0f},
        {"yes and no", MENUDIALOG_YES | MENUDIALOG_NO, {1, 2}, 256.0f},
        {"ok", MENUDIALOG_OK, {4}, 256.0f},
        {"ok and no: only ok", MENUDIALOG_OK | MENUDIALOG_NO, {4}, 256.0f},
        {"ok and cancel", MENUDIALOG_OK | MENUDIALOG_CANCEL, {4, 8}, 256.0f},
        {"all four: ok and cancel", 15, {4, 8}, 256.0f},
        {"yes, no and cancel", MENUDIALOG_YES | MENUDIALOG_NO | MENUDIALOG_CANCEL, {1, 2, 8}, 352.0f},
        // A box nobody could answer would keep the modal loop running for ever.
        {"none: ok", 0, {4}, 256.0f},
        {"unknown bits only: ok", 16 | 64, {4}, 256.0f},
        {"unknown bits are dropped", MENUDIALOG_YES | 32, {1}, 256.0f},
    };
    for (const MaskCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        MenuDialogBox box("", c.mask);
        EXPECT_EQ(Answers(box), c.buttons);
        EXPECT_FLOAT_EQ(box.GetWidth(), c.width);
        // No button answers 0, so 0 can stand for "not answered yet".
        EXPECT_EQ(box.GetResult(), 0);
        // Centred, 96 apart, at y 20.
        const float first = (c.width - 96.0f * float(c.buttons.size())) * 0.5f;
        // Three buttons in 352 leave 64 over, so they start at 32, 128 and 224; a single one in
        // 256 starts at 80.
        for (int32_t i = 0; i < box.GetButtonCount(); ++i)
        {
            EXPECT_FLOAT_EQ(box.GetButton(i)->GetX(), first + 96.0f * float(i));
            EXPECT_FLOAT_EQ(box.GetButton(i)->GetY(), 20.0f);
            EXPECT_FLOAT_EQ(box.GetButton(i)->GetWidth(), 96.0f);
            EXPECT_EQ(box.GetButton(i)->GetParent(), &box);
        }
    }
}

TEST_F(MenuDialogBoxTest, TheCaptionsComeFromTheMiscStringsPage)
{
    // OK displaces yes and no, so no single mask shows all four captions and two boxes are needed.
    MenuDialogBox yesNo("", MENUDIALOG_YES | MENUDIALOG_NO | MENUDIALOG_CANCEL);
    MenuDialogBox ok("", MENUDIALOG_OK | MENUDIALOG_CANCEL);
    std::vector<std::string> captions;
    for (MenuDialogBox* box : {&yesNo, &ok})
        for (int32_t i = 0; i < box->GetButtonCount(); ++i)
            captions.push_back(box->GetButton(i)->GetCaption()->GetText());
    EXPECT_EQ(captions, (std::vector<std::string>{"Yes", "No", "Cancel", "OK", "Cancel"}));
}

TEST_F(MenuDialogBoxTest, AClickAnswersWithTheButtonsOwnValue)
{
    // This counts positions, not answers: position 2 is cancel, which answers 8. Each pass makes a
    // new box, so its result starts at 0 again.
    for (int32_t pressed = 0; pressed < 3; ++pressed)
    {
        SCOPED_TRACE(pressed);
        MenuDialogBox box("Quit?", MENUDIALOG_YES | MENUDIALOG_NO | MENUDIALOG_CANCEL);
        MenuButton* button = box.GetButton(pressed);
        button->OnPointerDown(0.0f, 0.0f);
        EXPECT_EQ(box.GetResult(), 0) << "a press alone answers nothing";
        button->OnPointerUp(0.0f, 0.0f);
        EXPECT_EQ(box.GetResult(), (std::vector<int32_t>{1, 2, 8})[size_t(pressed)]);
    }
}

// A control that would take the pointer, lying behind the box.
class Behind : public MenuControl
{
public:
    int32_t GetControlType() const override { return MENU_CONTROL_BUTTON; }
    // Covers the whole 640 by 480 view, so every point tried in the test lies over this control as
    // well as over the box.
    void GetBounds(MenuBounds* out) override { *out = MenuBounds{0, 0, 640, 480}; }
};

TEST_F(MenuDialogBoxTest, TheBoxTakesEveryPressWhileItShows)
{
    Behind behind;
    behind.SetFlags(MENUNODE_TARGET);
    behind.SetZ(1.0f);
    MenuDialogBox box("Sure?", MENUDIALOG_OK);
    // The box is 256 wide and spans x 192 to 448. Two of the points below lie outside that span,
    // and the third has a y of 100, short of the box's 176, so bounds no larger than the visible
    // box would miss them all.
    box.SetPosition(192.0f, 176.0f, 15.0f);
    scene.AddChild(&behind);
    scene.AddChild(&box);
    EXPECT_NE(box.TestFlags(MENUNODE_TARGET), 0u);
    for (const auto& at : {std::pair{5.0f, 5.0f}, std::pair{630.0f, 470.0f}, std::pair{320.0f, 100.0f}})
    {
        // The hit node is static; clearing it keeps the hit of an earlier point from passing for
        // this one's.
        MenuScene::ResetHit();
        scene.SetPointer(at.first, at.second);
        Step();
        EXPECT_EQ(MenuScene::s_pHitNode, &box) << at.first << ", " << at.second;
    }
    // Over its button, the button.
    MenuScene::ResetHit();
    // The only button starts at 80 within the box, so this x of 282 is 10 inside its left edge at
    // 272.
    scene.SetPointer(192.0f + 80.0f + 10.0f, 176.0f + 20.0f + 15.0f);
    Step();
    EXPECT_EQ(MenuScene::s_pHitNode, box.GetButton(0));
    // Both nodes are locals and the scene belongs to the fixture, so they leave the tree before
    // they are destroyed.
    box.Detach();
    behind.Detach();
}

// With the menu's fonts, the message's width counts.
class DialogWithFontsTest : public MenuFrameTest
{
protected:
    void SetUp() override
    {
        MenuFrameTest::SetUp();
        manager = std::make_unique<MenuFrameManager>();
        // A fixed advance makes a message's width its length times 10, whatever its letters.
        GiveAdvances(GetMenuFont(0), 10);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, so the manager goes while the base fixture's
        // state still stands.
        manager.reset();
        MenuFrameTest::TearDown();
    }
    std::unique_ptr<MenuFrameManager> manager;
};

TEST_F(DialogWithFontsTest, AWideMessageWidensTheBoxAndIsCentredAboveTheButtons)
{
    struct Case
    {
        int32_t characters;  // 10 pixels each
        int32_t mask;
        float width;
    };
    // The wider of message and button row counts, plus 64: 12 characters take 120, less than the
    // buttons' 192, so the buttons decide.
    const Case cases[] = {
        {30, MENUDIALOG_YES | MENUDIALOG_NO, 384.0f},  // 300 + 64, rounded up to 32
        {12, MENUDIALOG_YES | MENUDIALOG_NO, 256.0f},  // the buttons' 192 + 64
        {19, MENUDIALOG_OK, 256.0f},                   // at least 256
        {20, MENUDIALOG_OK, 288.0f},                   // 200 + 64 = 264
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.characters);
        const std::string text(size_t(c.characters), 'x');
        MenuDialogBox box(text.c_str(), c.mask);
        // The expected widths and positions below rest on this measure, so a mismatch ends the
        // test here.
        ASSERT_FLOAT_EQ(box.GetMessage()->GetWidth(), 10.0f * float(c.characters));
        EXPECT_FLOAT_EQ(box.GetWidth(), c.width);
        // A message of 300 in a box of 384 starts at 42.
        EXPECT_FLOAT_EQ(box.GetMessage()->GetX(), (c.width - 10.0f * float(c.characters)) * 0.5f);
        EXPECT_FLOAT_EQ(box.GetMessage()->GetY(), 80.0f);
        // The buttons are centred in the widened box too: two in 384 start at 96 instead of 32.
        const float first = (c.width - 96.0f * float(box.GetButtonCount())) * 0.5f;
        EXPECT_FLOAT_EQ(box.GetButton(0)->GetX(), first);
    }
}
}  // namespace
