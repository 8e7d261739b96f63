// Page notices, timers, the edit's lost focus, lists of several selections, child pages, the sheet's
// place and width, the folder browser and the script file of the scripted back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dialog/Dialog.h"
#include "platform/dialog/DialogFake.h"

#include <unistd.h>

namespace
{
// One log is shared by the dialogs of a test, so its order shows how notices to different pages
// interleave, not just what one page heard.
struct Heard
{
    std::vector<std::string> lines;
    void Add(const Dialog& dlg, const DlgMessage& msg)
    {
        // An id or notification of zero is left out: a command of edit 10 on page 1 with
        // notification 768 reads "1 Command 10 n768", a plain button click "1 Command 11", and a
        // page notice just "1 SetActive".
        lines.push_back(std::to_string(dlg.Template().id) + " " + dlg_EventName(msg.event) +
                        (msg.id ? " " + std::to_string(msg.id) : std::string()) +
                        (msg.notify ? " n" + std::to_string(msg.notify) : std::string()));
    }
};

DlgTemplate Page(int32_t id)
{
    DlgTemplate t;
    t.id = id;
    t.title = "P" + std::to_string(id);
    // The id goes into the width so that pages differ: Page(1) is 201 wide and Page(7) is 207,
    // which the sheet width test relies on.
    t.width = 200 + id;
    t.height = 100;
    t.Add(DlgControlKind::Edit, 10, "", 0, 0, 100, 20)
        .Add(DlgControlKind::Button, 11, "Go", 0, 30, 60, 20)
        .Add(DlgControlKind::ListBox, 12, "", 0, 60, 100, 40, DLG_MULTI_SELECT)
        .Add(DlgControlKind::Button, 1, "OK", 110, 0, 60, 20)
        .Add(DlgControlKind::Button, 2, "Cancel", 110, 30, 60, 20);
    return t;
}

// The handler keeps a reference to the log, so the log must outlive the dialog. Destroy is
// filtered out, and Init too unless asked for, which keeps the expected lists down to what the
// test itself sets off.
DlgHandler Recorder(Heard& heard, bool initEvents = false)
{
    return [&heard, initEvents](Dialog& dlg, const DlgMessage& msg) {
        if (msg.event != DlgEvent::Init || initEvents)
            if (msg.event != DlgEvent::Destroy)
                heard.Add(dlg, msg);
        // Only button 1 ends the dialog. A press of button 2 would be recorded and leave it
        // running.
        if (msg.event == DlgEvent::Command && msg.id == 1)
            dlg.End(1);
        return true;
    };
}
} // namespace

TEST(DialogSheetNotices, PagesHearActivationApplyAndReset)
{
    struct Case
    {
        const char* name;
        bool ok;
        std::vector<std::string> expected;
    };
    // Only the page being left hears KillActive, while Apply and Reset go to both pages in page
    // order. On OK the edit's lost focus (512) comes before KillActive, so a page can still take
    // in the typed text before it has to apply. Cancel sends neither of the two, only Reset.
    const Case cases[] = {
        // The edit of page 2 had the focus: OK takes it first.
        {"ok", true,
         {"1 SetActive", "1 KillActive", "2 SetActive", "2 Command 10 n768", "2 Command 10 n512", "2 KillActive",
          "1 Apply", "2 Apply"}},
        {"cancel", false,
         {"1 SetActive", "1 KillActive", "2 SetActive", "2 Command 10 n768", "1 Reset", "2 Reset"}},
    };
    for (const Case& c : cases)
    {
        Heard heard;
        DlgSheet sheet("S", {DlgPage{Page(1), Recorder(heard), 0}, DlgPage{Page(2), Recorder(heard), 0}});
        sheet.Start();
        EXPECT_TRUE(sheet.UserSelectPage(1));
        EXPECT_TRUE(sheet.UserSelectPage(1)); // the page shown already: no notices
        // Page() takes an index, not a template id: index 1 is the page whose lines start with
        // "2".
        EXPECT_TRUE(sheet.Page(1).UserType(10, "typed"));
        if (c.ok)
            sheet.UserOk();
        else
            sheet.UserCancel();
        EXPECT_EQ(heard.lines, c.expected) << c.name;
        EXPECT_EQ(sheet.Result(), c.ok ? 1 : 0) << c.name;
    }
}

TEST(DialogSheetNotices, WidthIsTheWidestPageUntilSet)
{
    Heard heard;
    DlgSheet sheet("S", {DlgPage{Page(1), Recorder(heard), 0}, DlgPage{Page(7), Recorder(heard), 0}});
    // Pages of 201 and 207 give 207. A width set from code then replaces the computed one.
    EXPECT_EQ(sheet.GetWidth(), 207);
    sheet.SetWidth(640);
    EXPECT_EQ(sheet.GetWidth(), 640);
    EXPECT_FALSE(sheet.HasPosition());
    sheet.SetPosition(12, 34);
    EXPECT_TRUE(sheet.HasPosition());
    EXPECT_EQ(sheet.GetX(), 12);
    EXPECT_EQ(sheet.GetY(), 34);
}

// AdvanceTime moves the dialog's own clock and answers how many ticks it fired, so no real time
// passes. Ticks of different timers come in order of their due time, not timer by timer.
TEST(DialogTimers, FireByPeriodInOrderAndStopWhenKilled)
{
    std::vector<int32_t> fired;
    Dialog dlg(Page(1), [&](Dialog& d, const DlgMessage& msg) {
        if (msg.event == DlgEvent::Timer)
        {
            fired.push_back(msg.id);
            // The fast timer stops itself after its third tick.
            if (msg.id == 5 && std::count(fired.begin(), fired.end(), 5) == 3)
                d.KillTimer(5);
        }
        return true;
    });
    dlg.SetTimer(5, 5);
    dlg.SetTimer(12, 12);
    EXPECT_EQ(dlg.AdvanceTime(4), 0);
    // The 4 ms already passed count: 4 + 26 brings the clock to 30, and the next tick of timer 12
    // would be due at 36.
    EXPECT_EQ(dlg.AdvanceTime(26), 5); // 5, 10, 12, 15 (killed), then 24
    EXPECT_EQ(fired, (std::vector<int32_t>{5, 5, 12, 5, 12}));
    EXPECT_FALSE(dlg.HasTimer(5));
    EXPECT_TRUE(dlg.HasTimer(12));
    EXPECT_EQ(dlg.Clock(), 30);

    // A back end whose frames are slow drops the ticks it missed.
    fired.clear();
    // From 30 to 130 timer 12 falls due eight times (36, 48, up to 120), yet with false as second
    // argument it fires once.
    EXPECT_EQ(dlg.AdvanceTime(100, false), 1);
    EXPECT_EQ(fired, (std::vector<int32_t>{12}));
    // Setting a timer again restarts its period.
    dlg.SetTimer(12, 50);
    EXPECT_EQ(dlg.AdvanceTime(49), 0);
    EXPECT_EQ(dlg.AdvanceTime(1), 1);
}

TEST(DialogFocus, AnEditHearsItLostTheFocus)
{
    Heard heard;
    Dialog dlg(Page(1), Recorder(heard));
    // Typing gives the edit the focus and reports 768. The click on button 11 then takes the focus
    // away, so 512 is heard before the button's own command. Focusing the edit again is silent,
    // and moving on to the list gives the second 512.
    EXPECT_TRUE(dlg.UserType(10, "abc"));
    EXPECT_TRUE(dlg.UserClick(11));
    EXPECT_TRUE(dlg.UserFocus(10));
    EXPECT_TRUE(dlg.UserFocus(12));
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"1 Command 10 n768", "1 Command 10 n512", "1 Command 11",
                                                     "1 Command 10 n512"}));
    // Setting the focus from code tells nobody.
    heard.lines.clear();
    dlg.SetFocus(10);
    dlg.SetFocus(11);
    EXPECT_TRUE(heard.lines.empty());
    dlg.Enable(12, false);
    EXPECT_FALSE(dlg.UserFocus(12));
}

TEST(DialogLists, SeveralSelectionsTurnOverOnEachClick)
{
    Heard heard;
    Dialog dlg(Page(1), Recorder(heard));
    for (const char* name : {"a", "b", "c", "d"})
        dlg.AddItem(12, name);
    // Clicks on 1, 3, 0 and 3 leave {1}, {1, 3}, {0, 1, 3} and {0, 1}. GetSelection still answers
    // 3, the item clicked last, although that click switched it off; the selected set has to be
    // read with GetSelectedItems.
    EXPECT_TRUE(dlg.UserSelect(12, 1));
    EXPECT_TRUE(dlg.UserSelect(12, 3));
    EXPECT_TRUE(dlg.UserSelect(12, 0));
    EXPECT_TRUE(dlg.UserSelect(12, 3));
    EXPECT_EQ(dlg.GetSelectedItems(12), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(dlg.GetSelection(12), 3);
    dlg.SetItemSelected(12, 2, true);
    EXPECT_TRUE(dlg.IsItemSelected(12, 2));
    EXPECT_FALSE(dlg.IsItemSelected(12, 9));
    // Before the delete 0, 1 and 2 are selected. Removing item 0 moves the other two down, so {0,
    // 1} now means "b" and "c".
    EXPECT_TRUE(dlg.DeleteItem(12, 0));
    EXPECT_EQ(dlg.GetSelectedItems(12), (std::vector<int32_t>{0, 1}));
}

TEST(DialogChildren, StepsReachAVisibleChildsControls)
{
    Heard heard;
    Dialog page(Page(1), Recorder(heard));
    DlgTemplate inner;
    inner.id = 50;
    inner.Add(DlgControlKind::Button, 77, "Inner", 0, 0, 40, 20);
    Dialog child(inner, Recorder(heard));
    // The page is given a pointer to a dialog that the test owns. The child is declared later and
    // so destroyed first, which is why it is taken off the page at the end.
    page.AddChild(&child, 10, 40);
    EXPECT_EQ(page.RouteTo(77), &child);
    EXPECT_EQ(page.RouteTo(11), &page);
    child.SetVisible(false);
    // With the child hidden the route falls back to the page itself, although the page has no
    // control 77. The child must be visible again before the script runs, or the click on 77 would
    // not reach it.
    EXPECT_EQ(page.RouteTo(77), &page);
    child.SetVisible(true);

    DialogFakeBackend fake;
    fake.Click(77).Click(1);
    ASSERT_TRUE(fake.RunModal(page));
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"50 Command 77", "1 Command 1"}));
    page.RemoveChild(&child);
    EXPECT_TRUE(page.Children().empty());
}

TEST(DialogScript, ParsesEveryStepAndWaitFiresTimers)
{
    // Comments and empty lines make no step, which leaves six. Step words may be in capitals and
    // lines may be indented. The text of a type step runs to the line's end: the "\r" is dropped
    // but the blank before it stays, hence "two words " below.
    const std::string script = "# a comment\n"
                               "\n"
                               "type 10 two words \r\n"
                               "CLICK 11\n"
                               "select 12 1\n"
                               "  wait 20\n"
                               "focus 11\n"
                               "ok\n";
    DialogFakeBackend fake;
    std::string error;
    ASSERT_TRUE(dlg_ParseScript(script.data(), script.size(), fake, error)) << error;
    EXPECT_EQ(fake.PendingSteps(), 6u);

    std::string typed;
    int32_t ticks = 0;
    Heard heard;
    Dialog dlg(Page(1), [&](Dialog& d, const DlgMessage& msg) {
        // Timer 3 has a period of 5, so the script's "wait 20" yields four ticks.
        if (msg.event == DlgEvent::Init)
            d.SetTimer(3, 5);
        if (msg.event == DlgEvent::Timer)
            ++ticks;
        if (msg.event == DlgEvent::Command && msg.id == 10 && msg.notify == DLG_EDITCHANGE)
            typed = d.GetText(10);
        if (msg.event == DlgEvent::Command && msg.id == 1)
            d.End(7);
        return true;
    });
    // Init is sent by hand before the run, so the timer is set and the list has its two items by
    // the time the script selects item 1.
    dlg.Init(0);
    dlg.AddItem(12, "x");
    dlg.AddItem(12, "y");
    ASSERT_TRUE(fake.RunModal(dlg));
    EXPECT_EQ(typed, "two words ");
    EXPECT_EQ(ticks, 4);
    EXPECT_TRUE(dlg.IsItemSelected(12, 1));
    EXPECT_EQ(dlg.Result(), 7);
    EXPECT_EQ(fake.Refused(), 0u) << fake.Log();
}

TEST(DialogScript, RefusesBadLinesWithTheirNumber)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // The error names the first bad line, counted from 1. The wait limits are tested just outside,
    // at -1 and 600001, and the last click id does not fit in 32 bits.
    const Case cases[] = {
        {"click\n", "line 1: click needs one control id"},
        {"click 1 2\n", "line 1: click needs one control id"},
        {"ok\nselect 5\n", "line 2: select needs a control id and a number"},
        {"check 4 2\n", "line 1: check needs a control id and 0 or 1"},
        {"wait -1\n", "line 1: wait needs milliseconds from 0 to 600000"},
        {"wait 600001\n", "line 1: wait needs milliseconds from 0 to 600000"},
        {"page x\n", "line 1: page needs a page index"},
        {"ok now\n", "line 1: ok takes nothing"},
        {"jump 3\n", "line 1: unknown step \"jump\""},
        {"type x\n", "line 1: type needs a control id and a text"},
        {"click 99999999999\n", "line 1: click needs one control id"},
    };
    for (const Case& c : cases)
    {
        DialogFakeBackend fake;
        // A step queued beforehand tells the two apart: the count stays 1 even where a good "ok"
        // line precedes the bad one, so a script is taken whole or not at all.
        fake.Click(1);
        std::string error;
        EXPECT_FALSE(dlg_ParseScript(c.text, std::strlen(c.text), fake, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(fake.PendingSteps(), 1u) << "a refused script queues nothing: " << c.text;
    }
    // The length of 9 takes in the NUL after the eight characters of "click 1\n"; strlen would
    // have stopped short of it.
    const std::string zero("click 1\n\0", 9);
    DialogFakeBackend fake;
    std::string error;
    EXPECT_FALSE(dlg_ParseScript(zero.data(), zero.size(), fake, error));
}

TEST(DialogFakeBackend, OkAndCancelPressAModalDialogsButtons)
{
    for (const bool ok : {true, false})
    {
        // 11 and 22 come only from this handler, so the results prove that the steps pressed
        // buttons 1 and 2.
        Dialog dlg(Page(1), [](Dialog& d, const DlgMessage& msg) {
            if (msg.event == DlgEvent::Command && (msg.id == 1 || msg.id == 2))
                d.End(msg.id == 1 ? 11 : 22);
            return true;
        });
        DialogFakeBackend fake;
        if (ok)
            fake.PressOk();
        else
            fake.PressCancel();
        ASSERT_TRUE(fake.RunModal(dlg));
        EXPECT_EQ(dlg.Result(), ok ? 11 : 22);
    }
}

TEST(DialogFolderBrowser, WalksIntoAFolderAndAnswersIt)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("dlgbrowse" + std::to_string(::getpid()));
    fs::create_directories(root / "alpha" / "inner");
    fs::create_directories(root / "beta");
    DialogFakeBackend fake;
    dlg_SetBackend(&fake);
    std::vector<std::string> listed;
    // The list is "..", "alpha", "beta": into alpha, then OK.
    fake.Inspect([&](Dialog& d) {
            for (int32_t i = 0; i < d.GetItemCount(DLG_BROWSER_LIST); ++i)
                listed.push_back(d.GetItemText(DLG_BROWSER_LIST, i));
        })
        .Select(DLG_BROWSER_LIST, 1)
        .PressOk();
    std::string folder = root.string();
    EXPECT_TRUE(dlg_BrowseFolder("Pick", folder));
    EXPECT_EQ(listed, (std::vector<std::string>{"..", "alpha", "beta"}));
    // The temporary folder may be reached through a symbolic link, so the expected path is
    // resolved before comparing.
    EXPECT_EQ(fs::path(folder), fs::weakly_canonical(root / "alpha"));

    fake.PressCancel();
    std::string kept = "unchanged";
    EXPECT_FALSE(dlg_BrowseFolder("Pick", kept));
    EXPECT_EQ(kept, "unchanged");
    // The fake is a local variable, so it must be unset as back end before the test returns.
    dlg_SetBackend(nullptr);
    fs::remove_all(root);
}
