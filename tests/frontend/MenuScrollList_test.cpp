// The scroll list: when its bar exists, how the marker's place along its track scrolls the lines,
// the arrows' and the marker's one-line steps and where they are refused, drags past either end,
// Clear and refills, the lines' clip clear of the bar, clicks on lines, and lists too short for a
// track.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuScrollList.h"
#include "tests/frontend/MenuFrameTest.h"

namespace
{
class ScrollListTest : public MenuFrameTest
{
protected:
    MenuScrollList& Make(float width, float height, int32_t lines)
    {
        list = std::make_unique<MenuScrollList>(nullptr, width, height);
        scene.AddChild(list.get());
        for (int32_t i = 0; i < lines; ++i)
            list->AddItem(("line " + std::to_string(i)).c_str());
        return *list;
    }
    void TearDown() override
    {
        list.reset();
        MenuFrameTest::TearDown();
    }
    // One frame as the menu runs it: the tree update, then the draw (where the marker is followed).
    void Frame()
    {
        Step();
        list->Draw();
    }
    std::vector<bool> Shown() const
    {
        std::vector<bool> out;
        for (int32_t i = 0; i < list->GetCount(); ++i)
            out.push_back(list->GetItem(i)->TestFlags(MENUNODE_HIDDEN) == 0);
        return out;
    }

    std::unique_ptr<MenuScrollList> list;
};

TEST_F(ScrollListTest, AFourthLineInANinetySixUnitListMakesABarThatCannotScroll)
{
    MenuScrollList& l = Make(200.0f, 96.0f, 3);
    EXPECT_FLOAT_EQ(l.GetLineHeight(), 20.0f);
    EXPECT_FLOAT_EQ(l.GetStartY(), 76.0f);
    EXPECT_EQ(l.GetMarker(), nullptr);
    EXPECT_EQ(l.GetUpArrow(), nullptr);
    EXPECT_EQ(l.GetFrame()->GetStyle(), 0);

    l.AddItem("line 3");
    ASSERT_NE(l.GetMarker(), nullptr);
    EXPECT_FLOAT_EQ(l.GetScrollRange(), 4.0f);
    EXPECT_EQ(l.GetFrame()->GetStyle(), 1);
    // Up arrow, down arrow and marker, in that order, after the line container.
    std::vector<MenuNode*> bar;
    for (MenuNode* n = l.GetContainer()->GetNextSibling(); n; n = n->GetNextSibling())
        bar.push_back(n);
    EXPECT_EQ(bar, (std::vector<MenuNode*>{l.GetUpArrow(), l.GetDownArrow(), l.GetMarker()}));
    EXPECT_FALSE(l.GetUpArrow()->IsMirrored());
    EXPECT_TRUE(l.GetDownArrow()->IsMirrored());
    // The width is rounded down to 192.
    EXPECT_FLOAT_EQ(l.GetUpArrow()->GetX(), 179.0f);
    EXPECT_FLOAT_EQ(l.GetUpArrow()->GetY(), 80.0f);
    EXPECT_FLOAT_EQ(l.GetDownArrow()->GetY(), 10.0f);
    EXPECT_FLOAT_EQ(l.GetMarker()->GetX(), 177.0f);
    EXPECT_FLOAT_EQ(l.GetMarker()->GetY(), l.GetTrackHigh());
    EXPECT_NE(l.GetMarker()->TestFlags(MENUNODE_DRAG_Y), 0u);

    Frame();
    EXPECT_EQ(Shown(), (std::vector<bool>{true, true, true, true}));
    // The last line's place is y 16, above the frame's bottom: the down arrow has nothing to do.
    Click(l.GetDownArrow());
    EXPECT_FLOAT_EQ(l.GetTargetY(), 76.0f);
    Frame();
    EXPECT_FLOAT_EQ(l.GetContainer()->GetY(), 76.0f);
    EXPECT_FLOAT_EQ(l.GetMarker()->GetY(), l.GetTrackHigh());
}

// A 160-unit list of ten lines: B = 140, the track from 24 to 120 (A = 96), D = 60; one line step
// moves the marker 20 x 96 / 60 = 32.
TEST_F(ScrollListTest, TheArrowsStepOneLineAndStopAtEitherEnd)
{
    MenuScrollList& l = Make(200.0f, 160.0f, 10);
    ASSERT_NE(l.GetMarker(), nullptr);
    ASSERT_FLOAT_EQ(l.GetScrollRange(), 60.0f);
    Frame();

    struct StepCase
    {
        const char* what;
        MenuControl* (*arrow)(MenuScrollList&);
        float target;
        float marker;
    };
    auto up = [](MenuScrollList& s) -> MenuControl* { return s.GetUpArrow(); };
    auto down = [](MenuScrollList& s) -> MenuControl* { return s.GetDownArrow(); };
    const StepCase steps[] = {
        {"up at the top: refused", up, 140.0f, 120.0f},
        {"down", down, 160.0f, 88.0f},
        {"down", down, 180.0f, 56.0f},
        {"down with the last line in the frame: refused", down, 180.0f, 56.0f},
        {"up", up, 160.0f, 88.0f},
        {"up", up, 140.0f, 120.0f},
        {"up at the top again: refused", up, 140.0f, 120.0f},
    };
    for (const StepCase& s : steps)
    {
        SCOPED_TRACE(s.what);
        Click(s.arrow(l));
        EXPECT_FLOAT_EQ(l.GetTargetY(), s.target);
        EXPECT_FLOAT_EQ(l.GetMarker()->GetY(), s.marker);
        // The marker's next say agrees, and the lines follow.
        Frame();
        EXPECT_NEAR(l.GetTargetY(), s.target, 1e-3f);
        EXPECT_NEAR(l.GetContainer()->GetY(), s.target, 1e-3f);
    }
    // Scrolled two lines: lines 0 and 1 are above the frame; the last one sits on its bottom edge.
    Click(l.GetDownArrow());
    Click(l.GetDownArrow());
    Frame();
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true, true, true, true, true, true, true, true}));
}

TEST_F(ScrollListTest, ClickingTheMarkerStepsDownOnce)
{
    MenuScrollList& l = Make(200.0f, 160.0f, 10);
    Frame();
    Click(l.GetMarker());
    EXPECT_FLOAT_EQ(l.GetTargetY(), 160.0f);
    EXPECT_FLOAT_EQ(l.GetMarker()->GetY(), 88.0f);
    // A press alone does nothing.
    l.GetMarker()->OnPointerDown(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(l.GetTargetY(), 160.0f);
}

TEST_F(ScrollListTest, ADragPastEitherEndStopsAtThatEnd)
{
    MenuScrollList& l = Make(200.0f, 160.0f, 10);
    struct DragCase
    {
        const char* what;
        float markerY;
        float restsAt;
        float target;
        std::vector<bool> shown;
    };
    const DragCase cases[] = {
        // The last line one line height above the frame's bottom.
        {"past the bottom", -500.0f, 24.0f, 200.0f, {false, false, false, true, true, true, true, true, true, true}},
        {"past the top", 900.0f, 120.0f, 140.0f, {true, true, true, true, true, true, true, true, false, false}},
        {"half way", 72.0f, 72.0f, 170.0f, {false, false, true, true, true, true, true, true, true, false}},
    };
    for (const DragCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        l.GetMarker()->SetY(c.markerY);
        Frame();
        EXPECT_FLOAT_EQ(l.GetMarker()->GetY(), c.restsAt);
        EXPECT_FLOAT_EQ(l.GetTargetY(), c.target);
        // The lines follow one frame later.
        Frame();
        EXPECT_FLOAT_EQ(l.GetContainer()->GetY(), c.target);
        EXPECT_EQ(Shown(), c.shown);
    }
}

TEST_F(ScrollListTest, AddingLinesUnderABarLeavesTheMarkerWhereItIs)
{
    MenuScrollList& l = Make(200.0f, 160.0f, 10);
    MenuImageButton* marker = l.GetMarker();
    Click(l.GetDownArrow());
    Frame();
    const float y = marker->GetY();
    l.AddItem("line 10");
    l.AddItem("line 11");
    EXPECT_EQ(l.GetMarker(), marker) << "a bar is never rebuilt";
    Frame();
    EXPECT_FLOAT_EQ(marker->GetY(), y);
    // The same fraction of the longer range: 100 x (120 - 88) / 96.
    EXPECT_NEAR(l.GetTargetY(), 140.0f + 100.0f / 3.0f, 1e-3f);
}

TEST_F(ScrollListTest, AfterClearTheBarStaysUntilTheNextLine)
{
    MenuScrollList& l = Make(200.0f, 160.0f, 10);
    Click(l.GetDownArrow());
    Frame();
    l.Clear();
    ASSERT_NE(l.GetMarker(), nullptr);
    EXPECT_EQ(l.GetFrame()->GetStyle(), 1);
    // Nothing to scroll: the steps do nothing and the lines' place stays at the start.
    const float marker = l.GetMarker()->GetY();
    Click(l.GetDownArrow());
    Click(l.GetUpArrow());
    Click(l.GetMarker());
    Frame();
    EXPECT_FLOAT_EQ(l.GetMarker()->GetY(), marker);
    EXPECT_FLOAT_EQ(l.GetTargetY(), l.GetStartY());

    l.AddItem("first again");
    EXPECT_EQ(l.GetMarker(), nullptr);
    EXPECT_EQ(l.GetUpArrow(), nullptr);
    EXPECT_EQ(l.GetDownArrow(), nullptr);
    EXPECT_EQ(l.GetFrame()->GetStyle(), 0);
    // Refilled past the frame: the bar comes back at the top.
    for (int i = 0; i < 9; ++i)
        l.AddItem("more");
    ASSERT_NE(l.GetMarker(), nullptr);
    EXPECT_FLOAT_EQ(l.GetMarker()->GetY(), l.GetTrackHigh());
    Frame();
    EXPECT_FLOAT_EQ(l.GetTargetY(), l.GetStartY());
}

TEST_F(ScrollListTest, LinesAreClippedClearOfTheBar)
{
    ScopedGlobal<float> wide(kzGame::s_fScreenScaleX, 2.0f);
    MenuScrollList& l = Make(200.0f, 160.0f, 1);
    ASSERT_NE(l.GetItem(0)->GetClip(), nullptr);
    // 192 x 2 pixels, less the left margin of 10 x 2 and 25 unscaled pixels on the right.
    EXPECT_FLOAT_EQ(l.GetItem(0)->GetClip()->w, 384.0f - 20.0f - 25.0f);
    EXPECT_FLOAT_EQ(l.GetRightMargin(), 25.0f);
}

struct ClickNote
{
    std::vector<std::string> log;
    MenuScrollList* list = nullptr;
};

void NoteLine(void* owner, intptr_t user, MenuControl*, int32_t event)
{
    auto* note = static_cast<ClickNote*>(owner);
    note->log.push_back("click " + std::to_string(user) + " event " + std::to_string(event) + " selected " +
                        std::to_string(note->list->GetSelected()));
}

TEST_F(ScrollListTest, AClickOnAnEnabledLineFiresItsCallbackThenSelectsIt)
{
    list = std::make_unique<MenuScrollList>(nullptr, 200.0f, 96.0f);
    ClickNote note{{}, list.get()};
    for (intptr_t i = 0; i < 6; ++i)
        list->AddItem("line", NoteLine, &note, 100 + i);
    list->GetItem(3)->Disable();

    Click(list->GetItem(2));
    Click(list->GetItem(3));
    EXPECT_EQ(note.log, (std::vector<std::string>{"click 102 event 8 selected 0", "click 102 event 4 selected 0"}));
    EXPECT_EQ(list->GetSelected(), 2);
    EXPECT_EQ(list->GetItem(2)->GetColour(), MENULIST_SELECTED_COLOUR);
    EXPECT_EQ(list->GetItem(3)->GetColour(), MENULIST_DISABLED_COLOUR);

    // The lines added without a callback select themselves.
    MenuListItem* plain = list->AddItem("plain");
    Click(plain);
    EXPECT_EQ(list->GetSelected(), 6);
}

TEST_F(ScrollListTest, SelectingOnlyHighlightsTheLine)
{
    MenuScrollList& l = Make(200.0f, 160.0f, 10);
    Frame();
    l.Select(7);
    EXPECT_EQ(l.GetSelected(), 7);
    Frame();
    // The marker decides where the lines stand.
    EXPECT_FLOAT_EQ(l.GetTargetY(), l.GetStartY());
    EXPECT_FLOAT_EQ(l.GetMarker()->GetY(), l.GetTrackHigh());
    l.Select(10);
    EXPECT_EQ(l.GetSelected(), -1);
}

TEST_F(ScrollListTest, AListTooShortForATrackNeverGetsABar)
{
    for (float height : {64.0f, 32.0f})
    {
        SCOPED_TRACE(height);
        MenuScrollList& l = Make(200.0f, height, 12);
        EXPECT_EQ(l.GetMarker(), nullptr);
        l.SetKeepBar(true);
        l.AddItem("kept?");
        EXPECT_EQ(l.GetMarker(), nullptr);
        Frame();
        EXPECT_FLOAT_EQ(l.GetTargetY(), l.GetStartY());
    }
}

TEST_F(ScrollListTest, AKeptBarOverLinesThatFitScrollsNothing)
{
    list = std::make_unique<MenuScrollList>(nullptr, 200.0f, 160.0f);
    scene.AddChild(list.get());
    list->SetKeepBar(true);
    list->AddItem("one");
    list->AddItem("two");
    ASSERT_NE(list->GetMarker(), nullptr);
    ASSERT_LT(list->GetScrollRange(), 0.0f);
    list->GetMarker()->SetY(50.0f);
    Frame();
    EXPECT_FLOAT_EQ(list->GetTargetY(), list->GetStartY());
    Click(list->GetDownArrow());
    Click(list->GetUpArrow());
    EXPECT_FLOAT_EQ(list->GetTargetY(), list->GetStartY());
    EXPECT_FLOAT_EQ(list->GetMarker()->GetY(), 50.0f);
}
}  // namespace
