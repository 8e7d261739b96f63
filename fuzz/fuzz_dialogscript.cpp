// The dialog script file (-dialogScript) over hostile bytes: the reader either refuses the file,
// queueing nothing, or queues at most its step limit; what it queued plays against a dialog and a
// property sheet without harm, every step either taken or refused, and the fake closes what the
// script leaves open.
#include <string>

#include "fuzz/FuzzCommon.h"
#include "platform/dialog/Dialog.h"
#include "platform/dialog/DialogFake.h"

namespace
{
DlgTemplate Page(int32_t id)
{
    DlgTemplate t;
    t.id = id;
    t.title = "P";
    t.width = 200;
    t.height = 100;
    t.Add(DlgControlKind::Button, 1, "OK", 0, 0, 10, 10)
        .Add(DlgControlKind::Button, 2, "Cancel", 0, 0, 10, 10)
        .Add(DlgControlKind::CheckBox, 3, "c", 0, 0, 10, 10)
        .Add(DlgControlKind::Radio, 4, "r", 0, 0, 10, 10, DLG_GROUP_START)
        .Add(DlgControlKind::Radio, 5, "s", 0, 0, 10, 10)
        .Add(DlgControlKind::ListBox, 6, "", 0, 0, 10, 10, DLG_MULTI_SELECT)
        .Add(DlgControlKind::ComboBox, 7, "", 0, 0, 10, 10)
        .Add(DlgControlKind::Edit, 8, "", 0, 0, 10, 10)
        .Add(DlgControlKind::TrackBar, 9, "", 0, 0, 10, 10);
    return t;
}

bool Handler(Dialog& dlg, const DlgMessage& msg)
{
    if (msg.event == DlgEvent::Init)
    {
        for (const char* item : {"a", "b", "c"})
        {
            dlg.AddItem(6, item);
            dlg.AddItem(7, item);
        }
        dlg.SetRange(9, 0, 10);
        dlg.SetTimer(1, 50);
    }
    else if (msg.event == DlgEvent::Command && (msg.id == 1 || msg.id == 2))
        dlg.End(msg.id);
    else if (msg.event == DlgEvent::Command && msg.id == 3)
        dlg.Enable(8, !dlg.GetCheck(3)); // a handler that changes what the next steps find
    return true;
}

// Enough steps to reach every kind of step, few enough that the timers' waits stay quick.
constexpr size_t PLAYED_STEPS = 64;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DialogFakeBackend fake;
    fake.Click(1);
    std::string error;
    const bool ok = dlg_ParseScript(reinterpret_cast<const char*>(data), size, fake, error);
    if (!ok)
    {
        if (fake.PendingSteps() != 1)
            fuzz::Broken("a refused script queued steps");
        if (error.rfind("line ", 0) != 0)
            fuzz::Broken("a refusal names no line");
        return 0;
    }
    const size_t queued = fake.PendingSteps() - 1;
    if (queued > DLG_SCRIPT_MAX_STEPS)
        fuzz::Broken("more steps than the limit");
    fake.ClearSteps();
    if (queued > PLAYED_STEPS)
        return 0;
    // Played twice: on a modal dialog, then on a sheet of two pages.
    for (int round = 0; round < 2; ++round)
    {
        std::string again;
        dlg_ParseScript(reinterpret_cast<const char*>(data), size, fake, again);
        const size_t before = fake.Records().size();
        if (round == 0)
        {
            Dialog dlg(Page(100), Handler);
            dlg.Init(0);
            fake.RunModal(dlg);
            if (!dlg.IsEnded())
                fuzz::Broken("the modal dialog was left running");
        }
        else
        {
            DlgSheet sheet("S", {DlgPage{Page(100), Handler, 0}, DlgPage{Page(101), Handler, 0}});
            sheet.Start();
            fake.RunSheet(sheet);
            if (!sheet.IsEnded())
                fuzz::Broken("the sheet was left running");
        }
        if (fake.Records().size() - before > queued + 2)
            fuzz::Broken("more records than steps");
        fake.ClearSteps();
    }
    return 0;
}
