/*
 * Checks the dialog model first by itself and then as driven through a back end. The first tests
 * build a Dialog from a common template, set its controls from code or through the User... calls
 * that act as a person would, and compare the control state with the messages a journal collected.
 * The later ones install a fake back end, queue steps on it and call the dlg_ functions, which
 * play those steps. A journal has to outlive its dialog, because the dialog still sends Destroy
 * while it is being destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialog/Dialog.h"
#include "platform/dialog/DialogFake.h"

namespace
{
// Plain int32_t values, so the ids can be passed to the dialog calls as they are. They show up as
// numbers in the journal and the fake's log: "Command 31 1 0" is a command of kCombo.
enum : int32_t
{
    kOk = 1,
    kCheck = 10,
    kRadioA = 20,
    kRadioB = 21,
    kRadioC = 22,
    kRadioD = 23,
    kList = 30,
    kCombo = 31,
    kEdit = 40,
    kTrack = 50,
    kLabel = 60,
};

DlgTemplate Sample()
{
    DlgTemplate t;
    t.id = 500;
    t.title = "Sample";
    t.width = 300;
    t.height = 200;
    // A group of radios runs from one DLG_GROUP_START to the next, in the order the controls are
    // added: A and B form one group, C and D the other. Moving a radio in this chain changes its
    // group.
    t.Add(DlgControlKind::Button, kOk, "OK", 10, 170, 60, 20, DLG_DEFAULT_BUTTON)
        .Add(DlgControlKind::CheckBox, kCheck, "Check", 10, 10, 100, 20)
        .Add(DlgControlKind::Radio, kRadioA, "A", 10, 30, 40, 20, DLG_GROUP_START)
        .Add(DlgControlKind::Radio, kRadioB, "B", 50, 30, 40, 20)
        .Add(DlgControlKind::Radio, kRadioC, "C", 10, 50, 40, 20, DLG_GROUP_START)
        .Add(DlgControlKind::Radio, kRadioD, "D", 50, 50, 40, 20)
        .Add(DlgControlKind::ListBox, kList, "", 120, 10, 100, 60)
        .Add(DlgControlKind::ComboBox, kCombo, "", 120, 80, 100, 20)
        .Add(DlgControlKind::Edit, kEdit, "start", 10, 80, 100, 20)
        .Add(DlgControlKind::TrackBar, kTrack, "", 10, 110, 200, 20)
        .Add(DlgControlKind::Static, kLabel, "label", 10, 140, 200, 20);
    return t;
}

// Every message the handler received, as text.
struct Journal
{
    std::vector<std::string> lines;
    // The answer given to Close: true means that the handler dealt with it and the dialog stays
    // open. It is read when the message arrives, so a test may change it after the handler was
    // made.
    bool handleClose = false;
    DlgHandler Handler()
    {
        // The handler holds a pointer to this journal, so the journal must be declared before the
        // dialog and must not be moved or copied while the dialog lives.
        return [this](Dialog& dlg, const DlgMessage& m) {
            // Event, id, notification and parameter are all written, zeros included, so each line
            // has four fields: Init with the parameter 42 reads "Init 0 0 42".
            lines.push_back(std::string(dlg_EventName(m.event)) + " " + std::to_string(m.id) + " " +
                            std::to_string(m.notify) + " " + std::to_string(m.param));
            // 7 is the result that tells an end by the OK button from an end by closing.
            if (m.event == DlgEvent::Command && m.id == kOk)
                dlg.End(7);
            return m.event == DlgEvent::Close ? handleClose : true;
        };
    }
};

TEST(Dialog, RadioButtonsClearOnlyTheirOwnGroup)
{
    Dialog dlg(Sample(), nullptr);
    dlg.SetCheck(kRadioA, true);
    dlg.SetCheck(kRadioC, true);
    // B shares a group with A, so A goes off while C stays on. The click on D then does the same
    // in the second group, which shows that user input follows the rule that code does.
    dlg.SetCheck(kRadioB, true);
    EXPECT_FALSE(dlg.GetCheck(kRadioA));
    EXPECT_TRUE(dlg.GetCheck(kRadioB));
    EXPECT_TRUE(dlg.GetCheck(kRadioC)) << "a radio of the next group was cleared";
    ASSERT_TRUE(dlg.UserClick(kRadioD));
    EXPECT_FALSE(dlg.GetCheck(kRadioC));
    EXPECT_TRUE(dlg.GetCheck(kRadioB));
}

TEST(Dialog, ItemsKeepTheSelectionOnTheSameItemAcrossDeletes)
{
    Dialog dlg(Sample(), nullptr);
    // The count is taken before the item is added, so the items carry 100 to 103 in order, and the
    // data shows which item a later index means.
    for (const char* t : {"alpha", "Beta", "beta two", "gamma"})
        dlg.AddItem(kList, t, 100 + dlg.GetItemCount(kList));
    dlg.SetSelection(kList, 2);
    // "beta two" moves from index 2 to 1 and the selection moves with it, as does its data 102.
    // Deleting the selected item itself leaves nothing selected (-1) rather than picking a
    // neighbour.
    ASSERT_TRUE(dlg.DeleteItem(kList, 0));
    EXPECT_EQ(dlg.GetSelection(kList), 1);
    EXPECT_EQ(dlg.GetText(kList), "beta two");
    EXPECT_EQ(dlg.GetItemData(kList, 1), 102);
    ASSERT_TRUE(dlg.DeleteItem(kList, 1));
    EXPECT_EQ(dlg.GetSelection(kList), -1);
    EXPECT_EQ(dlg.GetItemData(kList, 5), -1);
    EXPECT_FALSE(dlg.DeleteItem(kList, 5));
    dlg.SetSelection(kList, 9);
    EXPECT_EQ(dlg.GetSelection(kList), -1) << "an index out of range clears the selection";
}

TEST(Dialog, ItemSearches)
{
    Dialog dlg(Sample(), nullptr);
    for (const char* t : {"640 x 480", "800 x 600", "640 x 4800", "1024 x 768"})
        dlg.AddItem(kCombo, t);
    // The search starts behind the item "after", and -1 starts it at the top. Starting behind item
    // 0, the prefix "640 x 480" meets "640 x 4800" at 2 first, while the exact search goes round
    // to 0. An empty text is a prefix of the first item but equals none.
    struct Case
    {
        const char* text;
        int32_t after;
        int32_t prefix;
        int32_t exact;
    } cases[] = {
        {"640 x 480", -1, 0, 0},
        {"640 x 480", 0, 2, 0},  // searching on wraps round to the start
        {"640 X 4800", -1, 2, 2}, // without regard to case
        {"1024", -1, 3, -1},
        {"", -1, 0, -1},
        {"320", -1, -1, -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(dlg.FindItemPrefix(kCombo, c.text, c.after), c.prefix) << c.text << " after " << c.after;
        EXPECT_EQ(dlg.FindItemExact(kCombo, c.text, c.after), c.exact) << c.text << " after " << c.after;
    }
    EXPECT_EQ(dlg.FindItemPrefix(kList, "6"), -1) << "an empty list";
}

TEST(Dialog, TrackBarKeepsItsPositionInsideTheRange)
{
    Dialog dlg(Sample(), nullptr);
    dlg.SetRange(kTrack, -32, 32);
    // 40 is pulled back to 32, the upper end, and the narrower range 0 to 2 then pulls it to 2. A
    // user's move to -5 is accepted, not refused, and lands on 0.
    dlg.SetPos(kTrack, 40);
    EXPECT_EQ(dlg.GetPos(kTrack), 32);
    dlg.SetRange(kTrack, 0, 2);
    EXPECT_EQ(dlg.GetPos(kTrack), 2) << "narrowing the range moves the position in";
    ASSERT_TRUE(dlg.UserMoveTrack(kTrack, -5));
    EXPECT_EQ(dlg.GetPos(kTrack), 0);
}

TEST(Dialog, SettingControlsFromCodeNeverNotifies)
{
    Journal j;
    Dialog dlg(Sample(), j.Handler());
    dlg.AddItem(kList, "x");
    dlg.SetSelection(kList, 0);
    dlg.SetCheck(kCheck, true);
    dlg.SetText(kEdit, "typed");
    dlg.SetPos(kTrack, 5);
    // Looked at while the dialog still lives, since its end would add a Destroy line.
    EXPECT_TRUE(j.lines.empty());
}

TEST(Dialog, UserInputReachesTheHandlerWithItsNotification)
{
    Journal j;
    Dialog dlg(Sample(), j.Handler());
    dlg.Init(42);
    dlg.AddItem(kCombo, "one");
    dlg.AddItem(kCombo, "two");
    dlg.SetRange(kTrack, 0, 10);
    // A click turns the box on and sends a command. The UserCheck that follows finds it on already
    // and answers true without sending one, so kCheck appears once in the expected lines.
    EXPECT_TRUE(dlg.UserClick(kCheck));
    EXPECT_TRUE(dlg.GetCheck(kCheck));
    EXPECT_TRUE(dlg.UserCheck(kCheck, true)) << "already in that state: nothing to do";
    EXPECT_TRUE(dlg.UserSelectText(kCombo, "two"));
    EXPECT_TRUE(dlg.UserType(kEdit, "new"));
    EXPECT_TRUE(dlg.UserMoveTrack(kTrack, 4));
    EXPECT_TRUE(dlg.UserClick(kOk));
    // The edit hears that it lost the focus to the track bar.
    const std::vector<std::string> expected = {
        "Init 0 0 42",      "Command 10 0 0",  "Command 31 1 0", "Command 40 768 0",
        "Command 40 512 0", "TrackBar 50 0 4", "Command 1 0 0",
    };
    EXPECT_EQ(j.lines, expected);
    EXPECT_EQ(dlg.GetText(kCombo), "two");
    EXPECT_EQ(dlg.GetText(kEdit), "new");
    EXPECT_TRUE(dlg.IsEnded());
    EXPECT_EQ(dlg.Result(), 7);
}

TEST(Dialog, RefusedInputChangesNothingAndIsNotReported)
{
    Journal j;
    Dialog dlg(Sample(), j.Handler());
    dlg.AddItem(kList, "only");
    // Disabling and hiding both block the user's input. Code can still change such controls, so
    // the tests look at the answer, the state and the journal together.
    dlg.Enable(kCheck, false);
    dlg.Show(kList, false);
    EXPECT_FALSE(dlg.UserClick(kCheck)) << "disabled";
    EXPECT_FALSE(dlg.GetCheck(kCheck));
    EXPECT_FALSE(dlg.UserSelect(kList, 0)) << "hidden";
    EXPECT_EQ(dlg.GetSelection(kList), -1);
    EXPECT_FALSE(dlg.UserClick(kLabel)) << "a static is no button";
    EXPECT_FALSE(dlg.UserSelect(kCombo, 0)) << "no such item";
    EXPECT_FALSE(dlg.UserMoveTrack(999, 1)) << "no such control";
    EXPECT_TRUE(j.lines.empty());
    dlg.End(3);
    EXPECT_FALSE(dlg.UserClick(kOk)) << "an ended dialog takes no input";
}

TEST(Dialog, CloseEndsWithCancelUnlessTheHandlerTakesIt)
{
    {
        Journal j;
        Dialog dlg(Sample(), j.Handler());
        // The journal answers false to Close by default, which lets the dialog end itself with
        // DLG_CANCEL. With handleClose set, the same call leaves it open.
        dlg.UserClose();
        EXPECT_TRUE(dlg.IsEnded());
        EXPECT_EQ(dlg.Result(), DLG_CANCEL);
    }
    {
        Journal j;
        j.handleClose = true;
        Dialog dlg(Sample(), j.Handler());
        dlg.UserClose();
        EXPECT_FALSE(dlg.IsEnded());
    }
}

TEST(Dialog, DestroyIsTheLastMessage)
{
    Journal j;
    {
        // The inner scope destroys the dialog while the journal is still there to be read.
        Dialog dlg(Sample(), j.Handler());
        dlg.Init(0);
    }
    ASSERT_EQ(j.lines.size(), 2u);
    EXPECT_EQ(j.lines.back(), "Destroy 0 0 0");
}

// A single '&' marks the shortcut and is not shown, "&&" shows one; a marker with nothing after it
// shows nothing either.
TEST(Dialog, ShownTextDropsTheShortcutMarkers)
{
    struct Case
    {
        // std::string rather than const char*, so that the case with a NUL inside keeps its full
        // length.
        std::string stored;
        std::string shown;
    };
    // Markers are read in pairs from the left: in "&&&Go" the first two give one '&' and the third
    // marks the G, so "&Go" is shown. In "a&&&" the third has nothing after it and vanishes.
    const Case cases[] = {
        {"&Play", "Play"},
        {"Save &As", "Save As"},
        {"A && B", "A & B"},
        {"&&&Go", "&Go"},
        {"&&&&", "&&"},
        {"Tail&", "Tail"},
        {"a&&&", "a&"},
        {"&", ""},
        {"&&", "&"},
        {"No marker", "No marker"},
        {"", ""},
        {std::string("&\0x", 3), std::string("\0x", 2)}, // a stored NUL is a character like another
    };
    for (const Case& c : cases)
        EXPECT_EQ(dlg_ShownText(c.stored), c.shown) << '"' << c.stored << '"';
}

// What a handler reads and what a script presses stay as stored: the markers go only where a text is
// drawn.
TEST(Dialog, TextsKeepTheirMarkersForHandlersAndScripts)
{
    DlgTemplate t;
    t.id = 501;
    t.Add(DlgControlKind::Button, kOk, "&Play", 10, 10, 60, 20, DLG_DEFAULT_BUTTON)
        .Add(DlgControlKind::Static, kLabel, "A && B", 10, 40, 100, 20);
    Journal journal;
    Dialog dlg(t, journal.Handler());
    dlg.Init(0);
    EXPECT_EQ(dlg.GetText(kOk), "&Play");
    EXPECT_EQ(dlg.GetText(kLabel), "A && B");
    EXPECT_TRUE(dlg.UserClick(kOk));
    EXPECT_EQ(dlg.Result(), 7);
}

TEST(Dialog, PicturesOfTheWrongSizeAreRefused)
{
    DlgTemplate t;
    t.Add(DlgControlKind::Picture, 5, "", 0, 0, 4, 4);
    Dialog dlg(t, nullptr);
    // A picture takes four bytes for each pixel, so 2 x 2 needs 16: 15 are refused and no picture
    // is stored. The size of the control, 4 x 4 here, plays no part in the check.
    dlg.SetPicture(5, 2, 2, std::vector<uint8_t>(15));
    int32_t w = -1, h = -1;
    EXPECT_EQ(dlg.GetPicture(5, w, h), nullptr);
    dlg.SetPicture(5, 2, 2, std::vector<uint8_t>(16, 9));
    ASSERT_NE(dlg.GetPicture(5, w, h), nullptr);
    EXPECT_EQ(w * h, 4);
}

// ---------------------------------------------------------------------------------------------------

class DialogFakeTest : public ::testing::Test
{
protected:
    // The dlg_ functions reach the fake only through this setting. It must be undone in TearDown,
    // because the fake is a member and goes away with the fixture.
    void SetUp() override { dlg_SetBackend(&fake); }
    void TearDown() override { dlg_SetBackend(nullptr); }
    DialogFakeBackend fake;
};

TEST_F(DialogFakeTest, ModalRunPlaysTheScriptAndKeepsTheControls)
{
    Journal j;
    // GetSelection answers -1 for no selection, so -2 would show that the Inspect step never ran.
    int32_t seenSelection = -2;
    fake.Check(kCheck, true)
        .Select(kList, 1)
        .Inspect([&](Dialog& d) { seenSelection = d.GetSelection(kList); })
        .Click(kLabel) // refused, and the script goes on
        .Click(kOk)
        .Click(kCheck); // after the end: left over
    auto handler = [&](Dialog& d, const DlgMessage& m) {
        // The items have to exist before the script's Select step, and Init comes before the first
        // step. The message is then passed on to the journal, whose handler ends the dialog on
        // kOk.
        if (m.event == DlgEvent::Init)
        {
            d.AddItem(kList, "first");
            d.AddItem(kList, "second");
        }
        return j.Handler()(d, m);
    };
    EXPECT_EQ(dlg_RunModal(Sample(), handler, 5), 7);
    EXPECT_EQ(seenSelection, 1);
    // Of the six steps five are played; the click on kCheck stays queued because the dialog has
    // ended. The refused click on the label counts as played.
    EXPECT_EQ(fake.PendingSteps(), 1u);
    EXPECT_EQ(fake.Refused(), 1u);
    EXPECT_EQ(fake.LastResult(), 7);
    // The dialog was made inside dlg_RunModal and is gone by now, so its controls are read from
    // what the fake kept of them.
    ASSERT_NE(fake.LastControl(kCheck), nullptr);
    EXPECT_TRUE(fake.LastControl(kCheck)->checked);
    EXPECT_EQ(fake.LastControl(kList)->selection, 1);
    EXPECT_EQ(fake.Log(), "RunModal dialog=500 value=0\n"
                          "Check dialog=500 id=10 value=1\n"
                          "Select dialog=500 id=30 value=1\n"
                          "Inspect dialog=500 value=0\n"
                          "Click dialog=500 id=60 value=0 refused\n"
                          "Click dialog=500 id=1 value=0\n");
}

TEST_F(DialogFakeTest, AScriptThatRunsOutClosesTheDialog)
{
    Journal j;
    EXPECT_EQ(dlg_RunModal(Sample(), j.Handler()), DLG_CANCEL);
    ASSERT_EQ(fake.Count(DlgCall::CloseBox), 1u);
    // A handler that refuses to close still cannot hang the test.
    j.handleClose = true;
    // The handler now turns the close box down, yet the run still comes back with DLG_CANCEL.
    EXPECT_EQ(dlg_RunModal(Sample(), j.Handler()), DLG_CANCEL);
}

TEST_F(DialogFakeTest, AFailedShowAnswersFailedAndPlaysNothing)
{
    Journal j;
    fake.Click(kOk);
    // The failure holds for one call. The queued click survives it, so the second run plays it and
    // ends with 7.
    fake.FailNext(DlgCall::RunModal, "no display");
    EXPECT_EQ(dlg_RunModal(Sample(), j.Handler()), DLG_FAILED);
    EXPECT_EQ(fake.PendingSteps(), 1u);
    EXPECT_EQ(dlg_RunModal(Sample(), j.Handler()), 7);
}

TEST_F(DialogFakeTest, SheetSendsApplyToEveryPageOnOk)
{
    std::vector<std::string> seen;
    auto page = [&](int32_t id, const char* title) {
        DlgTemplate t = Sample();
        t.id = id;
        t.title = title;
        return DlgPage{t,
                       [&seen, id](Dialog& d, const DlgMessage& m) {
                           // Other notices, such as SetActive, are left out, so the list shows
                           // only the order of Init and Apply over the pages.
                           if (m.event == DlgEvent::Apply || m.event == DlgEvent::Init)
                               seen.push_back(std::to_string(id) + " " + dlg_EventName(m.event) + " " +
                                              std::to_string(m.param) + (d.GetCheck(kCheck) ? " checked" : ""));
                           return true;
                       },
                       id * 10};
    };
    DlgSheet sheet("Options", {page(116, "Direct3D"), page(118, "Software")});
    // Index 1 is page 118, which therefore gets the check. Index 5 does not exist: that step is
    // refused, page 118 stays shown and OK still follows.
    fake.SelectPage(1).Check(kCheck, true).SelectPage(5).PressOk();
    EXPECT_EQ(dlg_RunSheet(sheet), 1);
    // Both pages hear Init with their own parameter (116 * 10 = 1160) and both hear Apply, even
    // 116, which is not shown. Each page has controls of its own, so only 118 is checked.
    const std::vector<std::string> expected = {"116 Init 1160", "118 Init 1180", "116 Apply 0", "118 Apply 0 checked"};
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(fake.LastPages().size(), 2u);
    EXPECT_EQ(fake.Find(DlgCall::Check).at(0).dialog, 118) << "the step went to the page shown";
    EXPECT_FALSE(fake.Find(DlgCall::SelectPage).at(1).accepted);
}

TEST_F(DialogFakeTest, SheetCancelledByTheCloseBox)
{
    DlgSheet sheet("Options", {DlgPage{Sample(), nullptr, 0}});
    fake.CloseBox();
    EXPECT_EQ(dlg_RunSheet(sheet), 0);
}

TEST_F(DialogFakeTest, ModelessStepsGoToTheDialogTheyName)
{
    // Declared before the two dialogs, so the journals are still there when the dialogs send
    // Destroy.
    Journal a, b;
    DlgTemplate ta = Sample(), tb = Sample();
    ta.id = 1;
    tb.id = 2;
    DlgModeless first = dlg_CreateModeless(ta, a.Handler(), 11);
    DlgModeless second = dlg_CreateModeless(tb, b.Handler(), 22);
    ASSERT_TRUE(first && second);
    // The second argument names the dialog by its template id. The Type step names none and goes
    // to the dialog opened last. Nothing is played until the pump is called.
    fake.Click(kCheck, 1).Type(kEdit, "to the last one opened");
    dlg_PumpModeless();
    EXPECT_TRUE(first->GetCheck(kCheck));
    EXPECT_FALSE(second->GetCheck(kCheck));
    EXPECT_EQ(second->GetText(kEdit), "to the last one opened");
    EXPECT_EQ(a.lines.front(), "Init 0 0 11");
    // Letting go of the pointer closes the dialog. The fake keeps its controls, so the typed text
    // can still be read.
    second.reset();
    EXPECT_EQ(fake.Count(DlgCall::Close), 1u);
    EXPECT_EQ(fake.LastControl(kEdit)->control.text, "to the last one opened");
    fake.FailNext(DlgCall::Open, "no display");
    // A dialog that fails to open gives a null pointer, so callers have to test for it.
    EXPECT_EQ(dlg_CreateModeless(tb, nullptr), nullptr);
}
} // namespace
