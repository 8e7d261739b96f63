// The text box: its size and parts from the options, setting text against the capacity, the editing
// keys on a two-line text, typed characters up to the capacity, Enter with and without the
// title-strip option, the enter callback when the box loses the focus, wrapping and the lines in view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/game/kzGame.h"
#include "frontend/menu/MenuTextBox.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuTestSupport.h"

namespace
{
// The user value of each enter callback, in the order of the calls. An empty list proves that no
// callback ran.
std::vector<intptr_t> g_Entered;

void RecordEnter(intptr_t user)
{
    g_Entered.push_back(user);
}

// At scale 1 the sizes given to a box are also its pixels. Without a renderer or a focused control
// a test starts from a known state, and whatever it changes in these globals is put back when the
// fixture goes.
class MenuTextBoxTest : public ::testing::Test
{
protected:
    ScopedGlobal<float> keepScaleX{kzGame::s_fScreenScaleX, 1.0f};
    ScopedGlobal<float> keepScaleY{kzGame::s_fScreenScaleY, 1.0f};
    ScopedGlobal<TRender*> noRender{g_pRender, nullptr};
    // A test may focus a box that lives on its own stack. Restoring the old value afterwards keeps
    // the global from pointing to a destroyed box.
    ScopedGlobal<MenuControl*> noFocus{MenuControl::s_pFocused, nullptr};

    MenuTextBoxTest() { g_Entered.clear(); }
};

// The keys an enabled, editable box acts on, used to show that a box that is not takes none of
// them.
const int32_t kAllKeys[] = {MENUKEY_BACKSPACE, MENUKEY_ENTER, MENUKEY_HOME, MENUKEY_UP,   MENUKEY_LEFT,
                            MENUKEY_RIGHT,     MENUKEY_END,   MENUKEY_DOWN, MENUKEY_INSERT, MENUKEY_DELETE};

TEST_F(MenuTextBoxTest, SizeAndPartsFollowTheOptions)
{
    struct Case
    {
        uint32_t options;
        float scaleX, scaleY;
        uint32_t kept;
        bool marker;
    };
    // Bit 2 is added to whatever options are given: 12 is kept as 14 and 48 as 50. The scroll
    // marker needs bit 16, which 48 has and 32 alone lacks.
    const Case cases[] = {
        {0, 1.0f, 1.0f, 2, false},
        {12, 1.0f, 1.0f, 14, false},
        {48, 2.0f, 1.5f, 50, true},
        {32, 1.0f, 1.0f, 34, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        // Set before the box is made, because its position and size are scaled at construction.
        // The fixture restores both scales.
        kzGame::s_fScreenScaleX = c.scaleX;
        kzGame::s_fScreenScaleY = c.scaleY;
        MenuTextBox box(100.0f, 340.0f, 200.0f, 70.0f, 15, 0, c.options);
        EXPECT_EQ(box.GetControlType(), MENU_CONTROL_TEXT_BOX);
        EXPECT_EQ(box.GetOptions(), c.kept);
        EXPECT_FLOAT_EQ(box.GetX(), 100.0f * c.scaleX);
        EXPECT_FLOAT_EQ(box.GetY(), 340.0f * c.scaleY);
        EXPECT_FLOAT_EQ(box.GetZ(), 1.0f);
        MenuBounds b;
        box.GetBounds(&b);
        EXPECT_EQ(b.x, 0);
        EXPECT_EQ(b.y, 0);
        // The size is cut down to whole frame cells of 32 before it is scaled: 200 x 70 gives 6 x
        // 2 cells, so 192 x 64. At scales 2 and 1.5 that becomes 384 x 96.
        EXPECT_EQ(b.w, int32_t(192.0f * c.scaleX));
        EXPECT_EQ(b.h, int32_t(64.0f * c.scaleY));
        EXPECT_EQ(box.GetFrame()->GetColumns(), 6);
        EXPECT_EQ(box.GetFrame()->GetRows(), 2);
        EXPECT_EQ(box.GetScrollMarker() != nullptr, c.marker);
        EXPECT_NE(box.GetOverlay()->TestFlags(MENUNODE_HIDDEN), 0u);
        EXPECT_EQ(box.GetCapacity(), 15);
        EXPECT_EQ(box.GetLength(), 0);
        EXPECT_STREQ(box.GetText(), "");
        EXPECT_EQ(box.GetFont(), nullptr);  // no menu system in tests
    }
}

TEST_F(MenuTextBoxTest, SetTextAgainstTheCapacity)
{
    struct Case
    {
        const char* name;
        int32_t capacity;
        const char* text;
        bool truncate;
        const char* kept;
        int32_t capacityAfter;
    };
    // A text as long as the capacity is kept whole, but a longer one that is cut ends one short of
    // it: "abcdefgh" in 5 becomes "abcd". Without truncation the capacity grows to the text's
    // length, 8.
    const Case cases[] = {
        {"shorter", 5, "abc", true, "abc", 5},
        {"exactly the capacity", 5, "abcde", true, "abcde", 5},
        {"longer, cut", 5, "abcdefgh", true, "abcd", 5},
        {"longer, grown", 5, "abcdefgh", false, "abcdefgh", 8},
        {"null", 5, nullptr, true, "", 5},
        {"no room at all", 0, "abc", true, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MenuTextBox box(0.0f, 0.0f, 128.0f, 32.0f, c.capacity, 0, MENUTEXTBOX_EDITABLE);
        // A first text with a caret and a selection, so that the resets checked below have
        // something to clear.
        box.SetText("zz", true);
        box.SetCaret(2);
        box.SetSelection(0, 1);
        box.SetText(c.text, c.truncate);
        EXPECT_STREQ(box.GetText(), c.kept);
        EXPECT_EQ(box.GetLength(), int32_t(std::string(c.kept).size()));
        EXPECT_EQ(box.GetCapacity(), c.capacityAfter);
        EXPECT_EQ(box.GetCaret(), 0);
        EXPECT_EQ(box.GetSelectionStart(), 0);
        EXPECT_EQ(box.GetSelectionEnd(), 0);
        // Setting the text counts as loading it and not as an edit.
        EXPECT_FALSE(box.IsChanged());
    }

    // A grown buffer holds the text whole, and typing finds no more room.
    MenuTextBox box(0.0f, 0.0f, 128.0f, 32.0f, 2, 0, MENUTEXTBOX_EDITABLE);
    // The capacity grows from 2 to 4, exactly the text's length. The character typed at the end is
    // therefore reported as taken but not stored.
    box.SetText("abcd", false);
    box.SetCaret(4);
    EXPECT_TRUE(box.HandleChar('e'));
    EXPECT_STREQ(box.GetText(), "abcd");
}

TEST_F(MenuTextBoxTest, OnlyAnEnabledEditableBoxTakesTheKeyboard)
{
    struct Case
    {
        const char* name;
        uint32_t options;
        bool disable;
    };
    // Each case lacks one of the two conditions: the first two boxes are not editable, the third
    // is but has been disabled.
    const Case cases[] = {
        {"not editable", 0, false},
        {"title strip only", MENUTEXTBOX_TITLE_STRIP, false},
        {"editable but disabled", MENUTEXTBOX_EDITABLE, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MenuTextBox box(0.0f, 0.0f, 128.0f, 64.0f, 20, 0, c.options);
        box.SetEnterCallback(RecordEnter, 5);
        // Two lines with the caret at the end of the first, where a deletion, a move or a typed
        // character would show. The enter callback is set as well, so a press of Enter that got
        // through would be recorded.
        box.SetText("ab\ncd", true);
        box.SetCaret(2);
        if (c.disable)
            box.Disable();
        // False tells the caller that the key was not used, so it stays free for others.
        for (int32_t key : kAllKeys)
            EXPECT_FALSE(box.HandleKey(key)) << key;
        for (int32_t ch : {int32_t('x'), int32_t('1'), int32_t(' '), 8, 13})
            EXPECT_FALSE(box.HandleChar(ch)) << ch;
        EXPECT_STREQ(box.GetText(), "ab\ncd");
        EXPECT_EQ(box.GetCaret(), 2);
        EXPECT_TRUE(g_Entered.empty());
    }
}

TEST_F(MenuTextBoxTest, DisablingShowsTheDimmingOverlay)
{
    MenuTextBox box(0.0f, 0.0f, 128.0f, 32.0f, 20, 0, MENUTEXTBOX_EDITABLE);
    box.Disable();
    EXPECT_FALSE(box.IsEnabled());
    EXPECT_EQ(box.GetOverlay()->TestFlags(MENUNODE_HIDDEN), 0u);
    // The overlay has its own depth, 2, while a box itself is made at 1.
    EXPECT_FLOAT_EQ(box.GetOverlay()->GetZ(), 2.0f);
    box.Enable();
    EXPECT_NE(box.GetOverlay()->TestFlags(MENUNODE_HIDDEN), 0u);
    EXPECT_TRUE(box.HandleChar('a'));
    EXPECT_STREQ(box.GetText(), "a");
}

TEST_F(MenuTextBoxTest, EnterStartsALineOrCallsTheEnterCallback)
{
    MenuTextBox lines(0.0f, 0.0f, 128.0f, 64.0f, 20, 0, MENUTEXTBOX_EDITABLE);
    lines.SetEnterCallback(RecordEnter, 1);
    lines.SetText("abcd", true);
    lines.SetCaret(2);
    // Without the title strip Enter is an edit: it puts a line break at the caret and moves past
    // it, from 2 to 3. The callback stays silent although one is set.
    EXPECT_TRUE(lines.HandleKey(MENUKEY_ENTER));
    EXPECT_STREQ(lines.GetText(), "ab\ncd");
    EXPECT_EQ(lines.GetCaret(), 3);
    EXPECT_TRUE(lines.IsChanged());
    EXPECT_TRUE(g_Entered.empty());

    MenuTextBox strip(0.0f, 0.0f, 128.0f, 32.0f, 20, 0, MENUTEXTBOX_EDITABLE | MENUTEXTBOX_TITLE_STRIP);
    strip.SetText("name", true);
    strip.SetCaret(4);
    // Nothing is recorded by this press, which is why the list holds a single entry after the next
    // one.
    EXPECT_FALSE(strip.HandleKey(MENUKEY_ENTER));  // without a callback
    strip.SetEnterCallback(RecordEnter, 77);
    EXPECT_FALSE(strip.HandleKey(MENUKEY_ENTER));  // the key goes on to the screen
    EXPECT_STREQ(strip.GetText(), "name");
    ASSERT_EQ(g_Entered.size(), 1u);
    EXPECT_EQ(g_Entered[0], 77);
}

TEST_F(MenuTextBoxTest, LeavingTheBoxCallsTheEnterCallback)
{
    // Every box that has a callback, editable or not, with the title strip or not.
    const uint32_t editable = MENUTEXTBOX_EDITABLE, strip = MENUTEXTBOX_TITLE_STRIP;
    // The callback on losing the focus does not depend on the options, unlike the one on Enter,
    // which needs the title strip.
    for (uint32_t options : {0u, editable, editable | strip})
    {
        SCOPED_TRACE(options);
        g_Entered.clear();
        MenuTextBox box(0.0f, 0.0f, 128.0f, 32.0f, 20, 0, options);
        // Without a callback, losing the focus has to pass without effect.
        box.LoseFocus();
        EXPECT_TRUE(g_Entered.empty());
        box.SetEnterCallback(RecordEnter, 9);
        box.GainFocus();
        box.LoseFocus();
        // Exactly one call, so gaining the focus did not make one of its own.
        ASSERT_EQ(g_Entered.size(), 1u);
        EXPECT_EQ(g_Entered[0], 9);
    }
}

TEST_F(MenuTextBoxTest, EditingKeysOnATwoLineText)
{
    // The taken flag says that the key belongs to the box, not that it changed anything: Left at
    // the start returns true and moves nothing. Up and Down keep the column as far as the line
    // allows. From 5, column 1 of the second line, Up goes to 1; from 3, Down finds a line of two
    // characters and stops at its end, 6.
    struct Case
    {
        const char* name;
        int32_t caret;
        int32_t key;
        bool taken;
        const char* text;
        int32_t caretAfter;
    };
    // "abc\nde": line 0 holds 0-3, line 1 holds 4-6.
    const Case cases[] = {
        {"backspace joins the lines", 4, MENUKEY_BACKSPACE, true, "abcde", 3},
        {"backspace in a line", 2, MENUKEY_BACKSPACE, true, "ac\nde", 1},
        {"backspace at the start", 0, MENUKEY_BACKSPACE, true, "abc\nde", 0},
        {"delete joins the lines", 3, MENUKEY_DELETE, true, "abcde", 3},
        {"delete at the end", 6, MENUKEY_DELETE, true, "abc\nde", 6},
        {"home", 5, MENUKEY_HOME, true, "abc\nde", 4},
        {"home of the first line", 2, MENUKEY_HOME, true, "abc\nde", 0},
        {"end of the first line", 1, MENUKEY_END, true, "abc\nde", 3},
        {"end of the last line", 4, MENUKEY_END, true, "abc\nde", 6},
        {"left", 4, MENUKEY_LEFT, true, "abc\nde", 3},
        {"left at the start", 0, MENUKEY_LEFT, true, "abc\nde", 0},
        {"right", 3, MENUKEY_RIGHT, true, "abc\nde", 4},
        {"right at the end", 6, MENUKEY_RIGHT, true, "abc\nde", 6},
        {"up keeps the column", 5, MENUKEY_UP, true, "abc\nde", 1},
        {"up on the first line", 1, MENUKEY_UP, true, "abc\nde", 1},
        {"down keeps the column", 1, MENUKEY_DOWN, true, "abc\nde", 5},
        {"down to a shorter line", 3, MENUKEY_DOWN, true, "abc\nde", 6},
        {"down on the last line", 5, MENUKEY_DOWN, true, "abc\nde", 5},
        {"insert", 2, MENUKEY_INSERT, true, "abc\nde", 2},
        {"escape is not the box's", 2, 1, false, "abc\nde", 2},
        {"page down is not the box's", 2, 209, false, "abc\nde", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MenuTextBox box(0.0f, 0.0f, 128.0f, 64.0f, 20, 0, MENUTEXTBOX_EDITABLE);
        box.SetText("abc\nde", true);
        box.SetCaret(c.caret);
        EXPECT_EQ(box.HandleKey(c.key), c.taken);
        EXPECT_STREQ(box.GetText(), c.text);
        EXPECT_EQ(box.GetCaret(), c.caretAfter);
        // A key that leaves the text as it was, such as Backspace at the start, must not mark the
        // box as changed.
        EXPECT_EQ(box.IsChanged(), std::string(c.text) != "abc\nde");
    }
}

TEST_F(MenuTextBoxTest, TypedCharactersStopAtTheCapacity)
{
    MenuTextBox box(0.0f, 0.0f, 128.0f, 32.0f, 4, 0, MENUTEXTBOX_EDITABLE);
    // The codes 7 and 200 are dropped without using up room, so "ab1c" fills the capacity of 4 and
    // the last two letters find none. All of them return true, stored or not.
    for (int32_t ch : {int32_t('a'), int32_t('b'), 7, int32_t('1'), 200, int32_t('c'), int32_t('d'), int32_t('e')})
        EXPECT_TRUE(box.HandleChar(ch)) << ch;  // every character is swallowed
    EXPECT_STREQ(box.GetText(), "ab1c");
    EXPECT_EQ(box.GetCaret(), 4);

    // In the middle, at the caret; a selection is replaced.
    box.SetText("ac", true);
    box.SetCaret(1);
    box.HandleChar('b');
    EXPECT_STREQ(box.GetText(), "abc");
    EXPECT_EQ(box.GetCaret(), 2);
    // The ends are given in reverse and still mean characters 1 and 2, the "bc" of "abc". Typing
    // replaces them, puts the caret after the new letter and clears the selection.
    box.SetSelection(3, 1);
    box.HandleChar('X');
    EXPECT_STREQ(box.GetText(), "aX");
    EXPECT_EQ(box.GetCaret(), 2);
    EXPECT_EQ(box.GetSelectionEnd(), 0);

    // A full box still takes a character in place of a selection.
    box.SetText("wxyz", true);
    // The selected "x" makes room for the new letter, so the full capacity does not stop it.
    box.SetSelection(1, 2);
    box.HandleChar('Q');
    EXPECT_STREQ(box.GetText(), "wQyz");

    // Backspace and Delete take a selection away whole.
    box.SetSelection(0, 3);
    EXPECT_TRUE(box.HandleKey(MENUKEY_DELETE));
    EXPECT_STREQ(box.GetText(), "z");
    EXPECT_EQ(box.GetCaret(), 0);
}

TEST_F(MenuTextBoxTest, LinesWrapAtSpacesAndTheViewFollowsTheCaret)
{
    auto font = MakeMenuTestFont();
    // 128 wide with margins of 10: 108 pixels, ten characters; 64 high with margins of 4: three lines.
    MenuTextBox box(0.0f, 0.0f, 128.0f, 64.0f, 100, 0, MENUTEXTBOX_EDITABLE);
    // Wrapping goes by the font's widths. Each letter and space here is 10 wide, so 108 pixels
    // hold ten characters, and 56 pixels of height hold three lines of 16.
    box.SetFont(font.get());
    EXPECT_EQ(box.GetVisibleLineCount(), 3);
    box.SetText("abcd efgh ijkl\nmnopqrstuvwxyz q", true);
    const std::vector<MenuTextBox::Line>& lines = box.GetLines();
    struct Expected
    {
        int32_t start, length;
        bool wrapped;
    };
    const Expected expected[] = {{0, 10, true}, {10, 4, false}, {15, 15, true}, {30, 1, false}};
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].start, expected[i].start);
        EXPECT_EQ(lines[i].length, expected[i].length);
        EXPECT_EQ(lines[i].wrapped, expected[i].wrapped);
    }

    // End on a wrapped line stops before the space it broke at; Down goes on from the next line.
    box.SetCaret(2);
    box.HandleKey(MENUKEY_END);
    EXPECT_EQ(box.GetCaret(), 9);
    box.HandleKey(MENUKEY_DOWN);
    // Column 9 does not exist on "ijkl", so the caret stops at that line's end, 10 + 4.
    EXPECT_EQ(box.GetCaret(), 14);
    EXPECT_EQ(box.GetCaretLine(), 1);

    // The lines in view follow the caret; the marker turns while lines lie out of view.
    box.Update(0.02f);
    EXPECT_EQ(box.GetFirstVisibleLine(), 0);
    EXPECT_EQ(box.GetScrollMarker()->TestFlags(MENUNODE_HIDDEN), 0u);
    box.SetCaret(box.GetLength());
    box.Update(0.02f);
    EXPECT_EQ(box.GetFirstVisibleLine(), 1);
    box.SetCaret(0);
    box.Update(0.02f);
    EXPECT_EQ(box.GetFirstVisibleLine(), 0);

    // One line fits the view, so the marker has nothing to point to and hides.
    box.SetText("short", true);
    box.Update(0.02f);
    EXPECT_NE(box.GetScrollMarker()->TestFlags(MENUNODE_HIDDEN), 0u);
}
TEST_F(MenuTextBoxTest, DrawsTheFrameTheLinesInViewAndTheCaretOnlyWhileFocusedAndEditable)
{
    MenuTextRender render;
    // Replaces the fixture's null renderer for this test. The renderer is declared first, so the
    // font and the boxes made below are gone before it is.
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    auto font = MakeMenuTestFont();
    // 4 x 2 frame cells; three lines of 16 in view, from 4 below the top.
    MenuTextBox box(0.0f, 0.0f, 128.0f, 64.0f, 100, 0, MENUTEXTBOX_EDITABLE);
    box.SetFont(font.get());
    box.SetText("ab\ncd\nef\ngh", true);
    box.SetCaret(box.GetLength());
    box.Update(0.02f);
    ASSERT_EQ(box.GetFirstVisibleLine(), 1);
    Mat34 world;
    world.SetIdentity();
    // Stands in for the box's place in the scene. Text positions are recorded in world space and
    // include this offset.
    world.pos = Vec3{100.0f, 200.0f, 1.0f};
    render.SetWorldMatrix(world);

    box.Draw();
    // The frame draws one quad for each of its 4 x 2 cells. The caret uses the same state, so it
    // would show as a ninth.
    EXPECT_EQ(render.CountState(MENUQUAD_STATE_COLOURED), 8);  // the frame, no caret
    ASSERT_EQ(render.CountState(MENUFONT_STATE), 6);
    struct Glyph
    {
        float x, y;
    };
    // The lines in view are "cd", "ef" and "gh". Their x starts at 100 plus the margin of 10 and
    // goes on by the letter width. The top line's y is 200 + 64 - 4 - 16 = 244, and each following
    // line lies 16 lower.
    const Glyph glyphs[6] = {{110, 244}, {120, 244}, {110, 228}, {120, 228}, {110, 212}, {120, 212}};
    for (size_t i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        // The frame takes the first eight draws, so the letters start at index 8.
        EXPECT_FLOAT_EQ(render.draws[8 + i].at.x, glyphs[i].x);
        EXPECT_FLOAT_EQ(render.draws[8 + i].at.y, glyphs[i].y);
        EXPECT_EQ(render.draws[8 + i].colour, 0xFFFFFFFFu);
    }

    // Focused: the caret stands after "gh", on its line.
    MenuControl::s_pFocused = &box;
    render.draws.clear();
    box.Draw();
    ASSERT_EQ(render.CountState(MENUQUAD_STATE_COLOURED), 9);
    // The caret is drawn last, over the frame and the text.
    const MenuTextRender::Draw& caret = render.draws.back();
    EXPECT_FLOAT_EQ(caret.at.x, 100.0f);
    // Measured from the box and not in world space: the margin of 10 plus two letters of 10. The
    // height below is the last line's own 12, from 212 - 200, plus one line height.
    EXPECT_FLOAT_EQ(caret.x0, 30.0f);
    EXPECT_FLOAT_EQ(caret.y0, 12.0f + 16.0f);

    // A box that is not editable shows no caret, focused or not.
    MenuTextBox shown(0.0f, 0.0f, 128.0f, 64.0f, 100, 0, 0);
    shown.SetFont(font.get());
    shown.SetText("ab", true);
    // Focused on purpose, so that the missing option alone accounts for the missing caret. The
    // frame and the two letters are still drawn.
    MenuControl::s_pFocused = &shown;
    render.draws.clear();
    shown.Draw();
    EXPECT_EQ(render.CountState(MENUQUAD_STATE_COLOURED), 8);
    EXPECT_EQ(render.CountState(MENUFONT_STATE), 2);
}
}  // namespace
