// The list of selectable lines and the drop-down selector: the list's geometry at the screen scale,
// where each line goes and how it is clipped, the selection's colours, clicks on enabled and disabled
// lines, the container following its target and the lines shown inside the frame; the selector's
// opening, closing and chosen text.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "Core/game/kzGame.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuList.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuTextBox.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
class MenuListTest : public ::testing::Test
{
protected:
    ScopedGlobal<float> keepScaleX{kzGame::s_fScreenScaleX, 1.0f};
    ScopedGlobal<float> keepScaleY{kzGame::s_fScreenScaleY, 1.0f};
    ScopedGlobal<TRender*> noRender{g_pRender, nullptr};
    ScopedGlobal<MenuControl*> noFocus{MenuControl::s_pFocused, nullptr};
};

struct Click
{
    void* owner;
    intptr_t user;
    MenuControl* sender;
    int32_t event;
    int32_t selectedThen;
};
std::vector<Click> g_Clicks;

void RecordClick(void* owner, intptr_t user, MenuControl* sender, int32_t event)
{
    g_Clicks.push_back(Click{owner, user, sender, event, static_cast<MenuList*>(owner)->GetSelected()});
}

bool Hidden(const MenuNode* n)
{
    return n->TestFlags(MENUNODE_HIDDEN) != 0;
}

// --- the list --------------------------------------------------------------------------------------

TEST_F(MenuListTest, GeometryFollowsTheScreenScale)
{
    struct Case
    {
        float scaleX, scaleY;
        float width, height;  // asked for, menu units
        float w, h, itemHeight, margin;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 100.0f, 100.0f, 96.0f, 96.0f, 20.0f, 10.0f},
        {1.6f, 1.25f, 228.0f, 128.0f, 224.0f * 1.6f, 160.0f, 25.0f, 16.0f},
        {1.0f, 1.7f, 64.0f, 96.0f, 64.0f, 96.0f * 1.7f, 34.0f, 10.0f},
        {1.0f, 1.33f, 64.0f, 96.0f, 64.0f, 96.0f * 1.33f, 26.0f, 10.0f},  // the item height is whole pixels
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.scaleX << " x " << c.scaleY);
        kzGame::s_fScreenScaleX = c.scaleX;
        kzGame::s_fScreenScaleY = c.scaleY;
        MenuList list(nullptr, c.width, c.height);
        EXPECT_EQ(list.GetControlType(), MENU_CONTROL_LIST);
        EXPECT_FLOAT_EQ(list.GetWidth(), c.w);
        EXPECT_FLOAT_EQ(list.GetHeight(), c.h);
        EXPECT_FLOAT_EQ(list.GetItemHeight(), c.itemHeight);
        EXPECT_FLOAT_EQ(list.GetLeftMargin(), c.margin);
        EXPECT_FLOAT_EQ(list.GetRightMargin(), c.margin);
        Vec3 p;
        list.GetContainer()->GetPosition(&p);
        EXPECT_FLOAT_EQ(p.x, c.margin);
        EXPECT_FLOAT_EQ(p.y, c.h - c.itemHeight);
        EXPECT_FLOAT_EQ(p.z, 1.0f);
        EXPECT_EQ(list.GetContainer()->GetParent(), &list);
        EXPECT_FLOAT_EQ(list.GetTargetY(), c.h - c.itemHeight);
        MenuBounds b;
        list.GetBounds(&b);
        EXPECT_EQ(b.w, int32_t(c.w));
        EXPECT_EQ(b.h, int32_t(c.h));
        EXPECT_EQ(list.GetFrame()->GetColumns(), int32_t(MenuRoundDown32(c.width)) / 32);
        EXPECT_EQ(list.GetSelected(), -1);
        EXPECT_EQ(list.GetCount(), 0);
    }
}

TEST_F(MenuListTest, LinesStackDownwardsClippedInsideTheMargins)
{
    kzGame::s_fScreenScaleX = 1.5f;
    kzGame::s_fScreenScaleY = 1.0f;
    MenuList list(nullptr, 160.0f, 96.0f);  // 240 x 96 pixels, margins 15
    const char* texts[] = {"zero", "one", "two", "three"};
    for (const char* t : texts)
        list.AddItem(t);
    ASSERT_EQ(list.GetCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        MenuListItem* item = list.GetItem(i);
        EXPECT_EQ(item->GetControlType(), MENU_CONTROL_LIST_ITEM);
        EXPECT_EQ(item->GetList(), &list);
        EXPECT_EQ(item->GetIndex(), i);
        EXPECT_STREQ(item->GetText(), texts[i]);
        EXPECT_EQ(item->GetParent(), list.GetContainer());
        EXPECT_FLOAT_EQ(item->GetX(), 0.0f);
        EXPECT_FLOAT_EQ(item->GetY(), -20.0f * float(i));
        EXPECT_NE(item->TestFlags(MENUNODE_TARGET), 0u);
        ASSERT_NE(item->GetClip(), nullptr);
        EXPECT_FLOAT_EQ(item->GetClip()->w, 240.0f - 2 * 15.0f);
        EXPECT_FLOAT_EQ(item->GetClip()->h, 96.0f);
    }
    EXPECT_EQ(list.GetItem(4), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
}

TEST_F(MenuListTest, AddingALineFirstSelectsLineZero)
{
    MenuList list(nullptr, 128.0f, 96.0f);
    list.AddItem("a");
    EXPECT_EQ(list.GetSelected(), -1);  // the list was empty when it selected
    list.AddItem("b");
    EXPECT_EQ(list.GetSelected(), 0);
    list.Select(1);
    list.AddItem("c");
    EXPECT_EQ(list.GetSelected(), 0);
    EXPECT_EQ(list.GetItem(1)->GetColour(), MENULIST_ENABLED_COLOUR);
}

TEST_F(MenuListTest, SelectionColours)
{
    struct Step
    {
        const char* action;
        int32_t index;
        int32_t selected;
        uint32_t colours[3];
    };
    const uint32_t W = MENULIST_ENABLED_COLOUR, Y = MENULIST_SELECTED_COLOUR, D = MENULIST_DISABLED_COLOUR;
    const Step steps[] = {
        {"select", 1, 1, {W, Y, W}},
        {"select", 2, 2, {W, W, Y}},
        {"disable", 2, 2, {W, W, D}},
        {"select", 0, 0, {Y, W, D}},  // a disabled line keeps its dim colour
        {"select", 2, 2, {W, W, Y}},  // it can still be chosen by the program
        {"select", 3, -1, {W, W, D}},  // past the end: no line
        {"enable", 2, -1, {W, W, W}},
        {"select", 1, 1, {W, Y, W}},
        {"select", -1, -1, {W, W, W}},
    };
    MenuList list(nullptr, 128.0f, 96.0f);
    for (const char* t : {"a", "b", "c"})
        list.AddItem(t);
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << s.action << " " << s.index);
        const std::string action = s.action;
        if (action == "select")
            list.Select(s.index);
        else if (action == "disable")
            list.GetItem(s.index)->Disable();
        else
            list.GetItem(s.index)->Enable();
        EXPECT_EQ(list.GetSelected(), s.selected);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(list.GetItem(i)->GetColour(), s.colours[i]) << "line " << i;
    }
}

TEST_F(MenuListTest, AClickFiresTheLinesCallbackThenHighlightsIt)
{
    g_Clicks.clear();
    MenuList list(nullptr, 128.0f, 96.0f);
    list.AddItem("a", RecordClick, &list, 40);
    list.AddItem("b", RecordClick, &list, 41);
    MenuListItem* b = list.AddItem("c", RecordClick, &list, 42);
    b->OnPointerDown(0.0f, 0.0f);
    b->OnPointerUp(0.0f, 0.0f);
    ASSERT_EQ(g_Clicks.size(), 2u);
    EXPECT_EQ(g_Clicks[0].event, MENU_EVENT_PRESSED);
    EXPECT_EQ(g_Clicks[1].event, MENU_EVENT_CLICK);
    EXPECT_EQ(g_Clicks[1].user, 42);
    EXPECT_EQ(g_Clicks[1].sender, b);
    EXPECT_EQ(g_Clicks[1].selectedThen, 0);  // not yet highlighted while its callback runs
    EXPECT_EQ(list.GetSelected(), 2);
    EXPECT_EQ(b->GetColour(), MENULIST_SELECTED_COLOUR);

    // A disabled line ignores the pointer altogether.
    g_Clicks.clear();
    list.GetItem(1)->Disable();
    list.GetItem(1)->OnPointerDown(0.0f, 0.0f);
    list.GetItem(1)->OnPointerUp(0.0f, 0.0f);
    EXPECT_TRUE(g_Clicks.empty());
    EXPECT_EQ(list.GetSelected(), 2);

    // A line added without a callback selects itself when clicked; screens may give it their own.
    MenuListItem* own = list.AddItem("d");
    EXPECT_EQ(own->GetCallback(), &MenuList::SelectCallback);
    EXPECT_EQ(own->GetUserData(), 3);
    own->OnPointerUp(0.0f, 0.0f);
    EXPECT_EQ(list.GetSelected(), 3);
    own->SetCallback(RecordClick, &list, 7);
    list.Select(0);
    own->OnPointerUp(0.0f, 0.0f);
    ASSERT_EQ(g_Clicks.size(), 1u);
    EXPECT_EQ(g_Clicks[0].user, 7);
    EXPECT_EQ(list.GetSelected(), 3);
}

TEST_F(MenuListTest, TheContainerFollowsItsTargetAndShowsOnlyTheLinesInTheFrame)
{
    // 96 high at scale 1: line height 20, start y B = 76; lines sit at T - 20 x index.
    struct Case
    {
        float target;
        bool shown[6];
    };
    const Case cases[] = {
        {76.0f, {true, true, true, true, false, false}},
        {76.5f, {true, true, true, true, false, false}},  // B + 0.5 still shows
        {96.0f, {false, true, true, true, true, false}},
        {100.0f, {false, false, true, true, true, true}},  // y 0 still shows
        {56.0f, {true, true, true, false, false, false}},
    };
    MenuScene scene;
    MenuList list(nullptr, 128.0f, 96.0f);
    scene.AddChild(&list);
    for (int i = 0; i < 6; ++i)
        list.AddItem("line");
    // Added lines below the frame are hidden at once.
    EXPECT_FALSE(Hidden(list.GetItem(3)));
    EXPECT_TRUE(Hidden(list.GetItem(4)));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        list.SetTargetY(c.target);
        scene.UpdateTree(scene.GetFirstChildLink(), 0.02f);
        EXPECT_FLOAT_EQ(list.GetContainer()->GetY(), c.target);
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(!Hidden(list.GetItem(i)), c.shown[i]) << "line " << i;
    }

    // Within 0.01 of its target the container stays where it is.
    list.SetTargetY(56.005f);
    scene.UpdateTree(scene.GetFirstChildLink(), 0.02f);
    EXPECT_FLOAT_EQ(list.GetContainer()->GetY(), 56.0f);

    // Clearing puts it back at its start with nothing selected.
    list.Select(2);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetSelected(), -1);
    EXPECT_FLOAT_EQ(list.GetContainer()->GetY(), 76.0f);
    EXPECT_FLOAT_EQ(list.GetTargetY(), 76.0f);
    EXPECT_EQ(list.GetContainer()->GetFirstChild(), nullptr);
}

// --- the drop-down selector ------------------------------------------------------------------------

class MenuArrowSelectorTest : public MenuListTest
{
protected:
    MenuArrowSelector selector{"Caption", nullptr, 160.0f, 96.0f};

    void Frame()
    {
        // The manager's pointer handling set flag 256 during the tick; the draw comes next.
        selector.Draw();
        for (int32_t i = 0; i < selector.GetList()->GetCount(); ++i)
            selector.GetList()->GetItem(i)->Draw();
        selector.GetArrow()->Draw();
        selector.Update(0.02f);
    }
};

TEST_F(MenuArrowSelectorTest, IsBuiltClosedWithItsParts)
{
    EXPECT_EQ(selector.GetControlType(), MENU_CONTROL_ARROW_SELECTOR);
    EXPECT_FALSE(selector.IsOpen());
    EXPECT_TRUE(Hidden(selector.GetList()));
    EXPECT_FLOAT_EQ(selector.GetList()->GetZ(), 2.0f);
    EXPECT_STREQ(selector.GetCaption()->GetText(), "Caption");
    EXPECT_EQ(selector.GetField()->GetParent(), &selector);
    EXPECT_EQ(selector.GetArrow()->GetParent(), &selector);
    EXPECT_EQ(selector.GetList()->GetParent(), &selector);
    // The list hangs under the field, as wide as the field and the arrow.
    EXPECT_FLOAT_EQ(selector.GetList()->GetY(), -96.0f);
    EXPECT_FLOAT_EQ(selector.GetList()->GetWidth(), 160.0f);
    EXPECT_FLOAT_EQ(selector.GetArrow()->GetX(), 128.0f);
}

TEST_F(MenuArrowSelectorTest, TheArrowsClickOpensTheListAndLeavingClosesIt)
{
    selector.AddItem("one", nullptr, nullptr, 0);
    selector.AddItem("two", nullptr, nullptr, 1);
    selector.GetArrow()->OnPointerDown(0.0f, 0.0f);
    EXPECT_FALSE(selector.IsOpen());
    selector.GetArrow()->OnPointerUp(0.0f, 0.0f);
    EXPECT_TRUE(selector.IsOpen());
    EXPECT_FALSE(Hidden(selector.GetList()));

    // The pointer over any part keeps it open, even the parts that clear their flag as they draw.
    MenuNode* parts[] = {selector.GetArrow(), selector.GetList()->GetItem(1), selector.GetList(),
                         selector.GetField(), &selector};
    for (size_t i = 0; i < std::size(parts); ++i)
    {
        SCOPED_TRACE(testing::Message() << "part " << i);
        MenuNode* part = parts[i];
        part->SetFlags(MENUNODE_HOVER);
        Frame();
        EXPECT_TRUE(selector.IsOpen());
        part->ClearFlags(MENUNODE_HOVER);
    }
    // Without a draw in between, the flags as they stand count.
    selector.GetList()->GetItem(0)->SetFlags(MENUNODE_HOVER);
    selector.Update(0.02f);
    EXPECT_TRUE(selector.IsOpen());
    selector.GetList()->GetItem(0)->ClearFlags(MENUNODE_HOVER);

    // Over none of them: closed at the next update.
    Frame();
    EXPECT_FALSE(selector.IsOpen());
    EXPECT_TRUE(Hidden(selector.GetList()));
    // A closed selector stays closed whatever the pointer does.
    selector.SetFlags(MENUNODE_HOVER);
    Frame();
    EXPECT_FALSE(selector.IsOpen());
}

TEST_F(MenuArrowSelectorTest, TheFieldShowsTheChosenText)
{
    g_Clicks.clear();
    MenuList* list = selector.GetList();
    selector.AddItem("one", RecordClick, list, 10);
    EXPECT_STREQ(selector.GetField()->GetText(), "one");
    selector.AddItem("two", RecordClick, list, 11);
    selector.AddItem("three", RecordClick, list, 12);
    EXPECT_STREQ(selector.GetField()->GetText(), "three");  // the last one added

    selector.Select(1);
    EXPECT_EQ(selector.GetSelected(), 1);
    EXPECT_STREQ(selector.GetField()->GetText(), "two");
    EXPECT_EQ(list->GetItem(1)->GetColour(), MENULIST_SELECTED_COLOUR);
    selector.Select(5);  // no such line: nothing changes
    EXPECT_EQ(selector.GetSelected(), 1);
    EXPECT_STREQ(selector.GetField()->GetText(), "two");

    // Clicking a line of the open list tells the screen, shows the line and closes the list.
    selector.OpenList();
    list->GetItem(2)->OnPointerUp(0.0f, 0.0f);
    ASSERT_EQ(g_Clicks.size(), 1u);
    EXPECT_EQ(g_Clicks[0].user, 12);
    EXPECT_EQ(selector.GetSelected(), 2);
    EXPECT_STREQ(selector.GetField()->GetText(), "three");
    EXPECT_FALSE(selector.IsOpen());

    selector.SetText("free text");
    EXPECT_STREQ(selector.GetField()->GetText(), "free text");
    selector.Clear();
    EXPECT_STREQ(selector.GetField()->GetText(), "");
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(selector.GetSelected(), -1);
}
}  // namespace
