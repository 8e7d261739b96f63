#include "platform/dialog/DialogFake.h"

#include <algorithm>

const char* dlg_CallName(DlgCall call)
{
    switch (call)
    {
    case DlgCall::RunModal: return "RunModal";
    case DlgCall::RunSheet: return "RunSheet";
    case DlgCall::Open: return "Open";
    case DlgCall::Close: return "Close";
    case DlgCall::Pump: return "Pump";
    case DlgCall::Click: return "Click";
    case DlgCall::Check: return "Check";
    case DlgCall::Select: return "Select";
    case DlgCall::SelectText: return "SelectText";
    case DlgCall::Type: return "Type";
    case DlgCall::Move: return "Move";
    case DlgCall::CloseBox: return "CloseBox";
    case DlgCall::SelectPage: return "SelectPage";
    case DlgCall::Ok: return "Ok";
    case DlgCall::Cancel: return "Cancel";
    case DlgCall::Inspect: return "Inspect";
    case DlgCall::Count: break;
    }
    return "?";
}

std::string DlgRecord::ToString() const
{
    std::string s = dlg_CallName(call);
    s += " dialog=" + std::to_string(dialog);
    if (control != 0)
        s += " id=" + std::to_string(control);
    s += " value=" + std::to_string(value);
    if (!text.empty())
        s += " \"" + text + "\"";
    if (!accepted)
        s += " refused";
    return s;
}

DialogFakeBackend& DialogFakeBackend::Queue(Step step)
{
    m_Steps.push_back(std::move(step));
    return *this;
}

DialogFakeBackend& DialogFakeBackend::Click(int32_t id, int32_t target)
{
    return Queue(Step{DlgCall::Click, id, 0, {}, target, {}});
}
DialogFakeBackend& DialogFakeBackend::Check(int32_t id, bool checked, int32_t target)
{
    return Queue(Step{DlgCall::Check, id, checked ? 1 : 0, {}, target, {}});
}
DialogFakeBackend& DialogFakeBackend::Select(int32_t id, int32_t index, int32_t target)
{
    return Queue(Step{DlgCall::Select, id, index, {}, target, {}});
}
DialogFakeBackend& DialogFakeBackend::SelectText(int32_t id, std::string text, int32_t target)
{
    return Queue(Step{DlgCall::SelectText, id, 0, std::move(text), target, {}});
}
DialogFakeBackend& DialogFakeBackend::Type(int32_t id, std::string text, int32_t target)
{
    return Queue(Step{DlgCall::Type, id, 0, std::move(text), target, {}});
}
DialogFakeBackend& DialogFakeBackend::Move(int32_t id, int32_t pos, int32_t target)
{
    return Queue(Step{DlgCall::Move, id, pos, {}, target, {}});
}
DialogFakeBackend& DialogFakeBackend::CloseBox(int32_t target)
{
    return Queue(Step{DlgCall::CloseBox, 0, 0, {}, target, {}});
}
DialogFakeBackend& DialogFakeBackend::SelectPage(size_t index)
{
    return Queue(Step{DlgCall::SelectPage, 0, static_cast<intptr_t>(index), {}, 0, {}});
}
DialogFakeBackend& DialogFakeBackend::PressOk() { return Queue(Step{DlgCall::Ok, 0, 0, {}, 0, {}}); }
DialogFakeBackend& DialogFakeBackend::PressCancel() { return Queue(Step{DlgCall::Cancel, 0, 0, {}, 0, {}}); }
DialogFakeBackend& DialogFakeBackend::Inspect(std::function<void(Dialog&)> look, int32_t target)
{
    return Queue(Step{DlgCall::Inspect, 0, 0, {}, target, std::move(look)});
}

size_t DialogFakeBackend::Refused() const
{
    size_t n = 0;
    for (const DlgRecord& r : m_Recorder.Records())
        n += r.accepted ? 0 : 1;
    return n;
}

const Dialog::ControlState* DialogFakeBackend::LastControl(int32_t id) const
{
    for (const Dialog::ControlState& s : m_LastControls)
        if (s.control.id == id)
            return &s;
    return nullptr;
}

void DialogFakeBackend::Keep(const Dialog& dlg)
{
    m_LastControls = dlg.Controls();
    m_LastTitle = dlg.GetTitle();
    m_LastResult = dlg.Result();
}

void DialogFakeBackend::Play(const Step& step, Dialog* dlg, DlgSheet* sheet)
{
    DlgRecord r;
    r.call = step.call;
    r.control = step.id;
    r.value = step.value;
    r.text = step.text;
    if (sheet)
        dlg = sheet->GetPageCount() ? &sheet->Page(sheet->GetCurrent()) : nullptr;
    r.dialog = dlg ? dlg->Template().id : 0;
    bool ok = dlg != nullptr;
    if (ok)
    {
        switch (step.call)
        {
        case DlgCall::Click: ok = dlg->UserClick(step.id); break;
        case DlgCall::Check: ok = dlg->UserCheck(step.id, step.value != 0); break;
        case DlgCall::Select: ok = dlg->UserSelect(step.id, static_cast<int32_t>(step.value)); break;
        case DlgCall::SelectText: ok = dlg->UserSelectText(step.id, step.text); break;
        case DlgCall::Type: ok = dlg->UserType(step.id, step.text); break;
        case DlgCall::Move: ok = dlg->UserMoveTrack(step.id, static_cast<int32_t>(step.value)); break;
        case DlgCall::CloseBox:
            if (sheet)
                sheet->UserCancel();
            else
                dlg->UserClose();
            break;
        case DlgCall::SelectPage: ok = sheet && sheet->UserSelectPage(static_cast<size_t>(step.value)); break;
        case DlgCall::Ok:
            ok = sheet != nullptr;
            if (ok)
                sheet->UserOk();
            break;
        case DlgCall::Cancel:
            ok = sheet != nullptr;
            if (ok)
                sheet->UserCancel();
            break;
        case DlgCall::Inspect:
            if (step.look)
                step.look(*dlg);
            break;
        default: ok = false; break;
        }
    }
    r.accepted = ok;
    m_Recorder.Add(std::move(r));
}

bool DialogFakeBackend::RunModal(Dialog& dlg)
{
    DlgRecord r{DlgCall::RunModal, dlg.Template().id, 0, 0, {}, true};
    if (auto failure = m_Failures.Next(DlgCall::RunModal))
    {
        r.text = *failure;
        r.accepted = false;
        m_Recorder.Add(std::move(r));
        return false;
    }
    m_Recorder.Add(r);
    while (!dlg.IsEnded() && !m_Steps.empty())
    {
        Step step = std::move(m_Steps.front());
        m_Steps.pop_front();
        Play(step, &dlg, nullptr);
    }
    if (!dlg.IsEnded())
    {
        // The script ran out: the user closes the window.
        m_Recorder.Add(DlgRecord{DlgCall::CloseBox, dlg.Template().id, 0, 0, "script ran out", true});
        dlg.UserClose();
        if (!dlg.IsEnded())
            dlg.End(DLG_CANCEL);
    }
    Keep(dlg);
    m_LastPages.clear();
    return true;
}

bool DialogFakeBackend::RunSheet(DlgSheet& sheet)
{
    DlgRecord r{DlgCall::RunSheet, 0, 0, static_cast<intptr_t>(sheet.GetPageCount()), sheet.GetTitle(), true};
    if (auto failure = m_Failures.Next(DlgCall::RunSheet))
    {
        r.text = *failure;
        r.accepted = false;
        m_Recorder.Add(std::move(r));
        return false;
    }
    m_Recorder.Add(r);
    while (!sheet.IsEnded() && !m_Steps.empty())
    {
        Step step = std::move(m_Steps.front());
        m_Steps.pop_front();
        Play(step, nullptr, &sheet);
    }
    if (!sheet.IsEnded())
    {
        m_Recorder.Add(DlgRecord{DlgCall::CloseBox, 0, 0, 0, "script ran out", true});
        sheet.UserCancel();
    }
    m_LastPages.clear();
    for (size_t i = 0; i < sheet.GetPageCount(); ++i)
        m_LastPages.push_back(sheet.Page(i).Controls());
    m_LastControls.clear();
    m_LastTitle = sheet.GetTitle();
    m_LastResult = sheet.Result();
    return true;
}

bool DialogFakeBackend::Open(Dialog& dlg)
{
    DlgRecord r{DlgCall::Open, dlg.Template().id, 0, 0, {}, true};
    if (auto failure = m_Failures.Next(DlgCall::Open))
    {
        r.text = *failure;
        r.accepted = false;
        m_Recorder.Add(std::move(r));
        return false;
    }
    m_Recorder.Add(r);
    m_Open.push_back(&dlg);
    return true;
}

void DialogFakeBackend::Close(Dialog& dlg)
{
    auto it = std::find(m_Open.begin(), m_Open.end(), &dlg);
    if (it == m_Open.end())
        return;
    m_Open.erase(it);
    m_Recorder.Add(DlgRecord{DlgCall::Close, dlg.Template().id, 0, dlg.Result(), {}, true});
    Keep(dlg);
}

void DialogFakeBackend::Pump()
{
    m_Recorder.Add(DlgRecord{DlgCall::Pump, 0, 0, static_cast<intptr_t>(m_Steps.size()), {}, true});
    while (!m_Steps.empty())
    {
        Step step = std::move(m_Steps.front());
        m_Steps.pop_front();
        Dialog* target = nullptr;
        for (auto it = m_Open.rbegin(); it != m_Open.rend() && !target; ++it)
            if (step.target == 0 || (*it)->Template().id == step.target)
                target = *it;
        Play(step, target, nullptr);
    }
}
