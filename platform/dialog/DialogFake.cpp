/*
 * Plays a queue of scripted user steps against dialogs and sheets in place of a real window
 * system, and records the outcome. The builder methods append steps; RunModal, RunSheet and Pump
 * take them off the front and hand each to Play, which finds the dialog concerned, carries the
 * step out and adds a record. These three share one queue, so a dialog opened by a handler in the
 * middle of a step uses up the steps that follow. State is copied out when a dialog or sheet ends,
 * to be read later. dlg_ParseScript fills the same queue from text.
 */
#include "platform/dialog/DialogFake.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a DlgCall is added. Count and values outside the enum end up as "?".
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
    case DlgCall::Wait: return "Wait";
    case DlgCall::Focus: return "Focus";
    case DlgCall::Count: break;
    }
    return "?";
}

// Control and text are left out when zero or empty, while dialog and value appear even when zero.
// A refused click on control 5 of dialog 100 reads "Click dialog=100 id=5 value=0 refused".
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

// The builders below all end here and return the same object, so steps chain as in
// fake.Click(5).PressOk() and play in that order.
DialogFakeBackend& DialogFakeBackend::Queue(Step step)
{
    m_Steps.push_back(std::move(step));
    return *this;
}

DialogFakeBackend& DialogFakeBackend::Click(int32_t id, int32_t target)
{
    // The braces fill Step in its declared order: call, id, value, text, target, look. A field
    // inserted in Step shifts the meaning of this list and of those in the other builders.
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
// Id 0 names no control, so Play skips the routing to a child page and acts on the dialog itself.
DialogFakeBackend& DialogFakeBackend::CloseBox(int32_t target)
{
    return Queue(Step{DlgCall::CloseBox, 0, 0, {}, target, {}});
}
// Play refuses this step unless a sheet is running.
DialogFakeBackend& DialogFakeBackend::SelectPage(size_t index)
{
    return Queue(Step{DlgCall::SelectPage, 0, static_cast<intptr_t>(index), {}, 0, {}});
}
// With target 0, a press played from Pump goes to the modeless dialog opened last; the same holds
// for PressCancel.
DialogFakeBackend& DialogFakeBackend::PressOk() { return Queue(Step{DlgCall::Ok, 0, 0, {}, 0, {}}); }
DialogFakeBackend& DialogFakeBackend::PressCancel() { return Queue(Step{DlgCall::Cancel, 0, 0, {}, 0, {}}); }
DialogFakeBackend& DialogFakeBackend::Wait(int32_t ms, int32_t target)
{
    return Queue(Step{DlgCall::Wait, 0, ms, {}, target, {}});
}
DialogFakeBackend& DialogFakeBackend::Focus(int32_t id, int32_t target)
{
    return Queue(Step{DlgCall::Focus, id, 0, {}, target, {}});
}
DialogFakeBackend& DialogFakeBackend::Inspect(std::function<void(Dialog&)> look, int32_t target)
{
    return Queue(Step{DlgCall::Inspect, 0, 0, {}, target, std::move(look)});
}

// Counts each record not accepted, which takes in a RunModal, RunSheet or Open that failed as
// scripted.
size_t DialogFakeBackend::Refused() const
{
    size_t n = 0;
    for (const DlgRecord& r : m_Recorder.Records())
        n += r.accepted ? 0 : 1;
    return n;
}

// The pointer leads into m_LastControls and holds until the next dialog or sheet ends and replaces
// that list. Null for an unknown id, and after a sheet, whose controls are in m_LastPages instead.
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

// The caller passes either dlg or sheet and null for the other. The record is added after the step
// has run, so the records of a dialog opened by its handler come before the step's own.
void DialogFakeBackend::Play(const Step& step, Dialog* dlg, DlgSheet* sheet)
{
    DlgRecord r;
    r.call = step.call;
    r.control = step.id;
    r.value = step.value;
    r.text = step.text;
    // The current page is looked up anew for each step, since an earlier step may have changed it.
    if (sheet)
        dlg = sheet->GetPageCount() ? &sheet->Page(sheet->GetCurrent()) : nullptr;
    // A control of a child page is reached through its page.
    if (dlg && step.id != 0)
        dlg = dlg->RouteTo(step.id);
    // Read after the routing, so it names the dialog that holds the control, and before the step
    // runs, so a page change is logged under the page it left.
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
        // ok stays true here, as for a sheet's OK and Cancel: the step counts as accepted even if
        // the dialog stays open.
        case DlgCall::CloseBox:
            if (sheet)
                sheet->UserCancel();
            else
                dlg->UserClose();
            break;
        case DlgCall::SelectPage: ok = sheet && sheet->UserSelectPage(static_cast<size_t>(step.value)); break;
        case DlgCall::Ok:
            if (sheet)
                sheet->UserOk();
            else
                ok = dlg->UserClick(1);
            break;
        case DlgCall::Cancel:
            if (sheet)
                sheet->UserCancel();
            else
                ok = dlg->UserClick(2);
            break;
        // The value becomes what AdvanceTime returned, and the time asked for moves to the text:
        // Wait(500) is logged with "500 ms".
        case DlgCall::Wait:
            r.value = sheet ? sheet->AdvanceTime(step.value) : dlg->AdvanceTime(step.value);
            r.text = std::to_string(step.value) + " ms";
            break;
        case DlgCall::Focus: ok = dlg->UserFocus(step.id); break;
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

// Plays steps until the dialog ends or the queue is empty. Steps left over stay queued for the
// next dialog, and a scripted failure returns before any step is taken.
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
        // The step is moved out and popped before it plays, because its handler may run a nested
        // dialog that pops the same queue; a reference to the front would then dangle.
        Step step = std::move(m_Steps.front());
        m_Steps.pop_front();
        Play(step, &dlg, nullptr);
    }
    if (!dlg.IsEnded())
    {
        // The script ran out: the user closes the window.
        m_Recorder.Add(DlgRecord{DlgCall::CloseBox, dlg.Template().id, 0, 0, "script ran out", true});
        // UserClose may leave the dialog running; End then finishes it with DLG_CANCEL.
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
    // A sheet has no template id here, so dialog is 0, value holds the page count and text the
    // title, which gives way to the error on a scripted failure.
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
    // Page i is kept at index i. The single list is cleared below, so LastControl does not answer
    // from an older dialog.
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
    // The pointer is not owned, so the dialog must go through Close before it is destroyed. The
    // order matters too: Pump searches from the back.
    m_Open.push_back(&dlg);
    return true;
}

void DialogFakeBackend::Close(Dialog& dlg)
{
    // A dialog that was never opened, or is closed already, leaves no record and does not replace
    // the kept state.
    auto it = std::find(m_Open.begin(), m_Open.end(), &dlg);
    if (it == m_Open.end())
        return;
    m_Open.erase(it);
    m_Recorder.Add(DlgRecord{DlgCall::Close, dlg.Template().id, 0, dlg.Result(), {}, true});
    Keep(dlg);
}

void DialogFakeBackend::Pump()
{
    // The value is the queue's length before any step plays; the record is made even when modeless
    // steps are off.
    m_Recorder.Add(DlgRecord{DlgCall::Pump, 0, 0, static_cast<intptr_t>(m_Steps.size()), {}, true});
    // One Pump plays the whole queue. The flag is tested before each step, so an Inspect step can
    // switch it off midway.
    while (m_ModelessSteps && !m_Steps.empty())
    {
        Step step = std::move(m_Steps.front());
        m_Steps.pop_front();
        Dialog* target = nullptr;
        // With dialogs 100 and then 200 open, target 0 picks 200 and target 100 picks the first.
        // Without a match the target stays null, and Play uses the step up and records it as
        // refused.
        for (auto it = m_Open.rbegin(); it != m_Open.rend() && !target; ++it)
            if (step.target == 0 || (*it)->Template().id == step.target)
                target = *it;
        Play(step, target, nullptr);
    }
}

namespace
{
// Accepts a whole decimal word within lo to hi and leaves value alone otherwise. "12x" fails
// because end stops at the x, and a number too large for long long fails through errno.
bool ParseInt(const std::string& word, long long lo, long long hi, long long& value)
{
    // strtoll would read an empty word as 0 with end at the terminator, which would pass the test
    // below.
    if (word.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

std::string Lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The next blank-separated word of `line` from `at`, which moves past it.
std::string Word(const std::string& line, size_t& at)
{
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    // At the end of the line start equals at and the word is empty, which the parser reads as
    // "nothing more".
    const size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t')
        ++at;
    return line.substr(start, at - start);
}

// Skips just the one blank that ends the id, so further blanks belong to the text: "type 5  hi"
// with two blanks types " hi".
std::string Rest(const std::string& line, size_t at)
{
    if (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    return line.substr(std::min(at, line.size()));
}
} // namespace

bool dlg_ParseScript(const char* text, size_t size, DialogFakeBackend& fake, std::string& error)
{
    // Steps gather here first and move to fake only when the whole text has parsed, behind
    // whatever fake has queued already.
    DialogFakeBackend parsed;
    size_t pos = 0;
    int32_t lineNo = 0;
    size_t steps = 0;
    const auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    while (text && pos < size)
    {
        size_t end = pos;
        while (end < size && text[end] != '\n')
            ++end;
        std::string line(text + pos, end - pos);
        // Steps over the newline; on a last line without one, pos goes past size and the loop
        // ends.
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // ParseInt reads C strings and would stop at a zero byte, taking a 5 followed by a zero
        // and junk for a plain 5.
        if (line.find('\0') != std::string::npos)
            return fail("a zero byte");
        size_t at = 0;
        const std::string keyword = Lower(Word(line, at));
        if (keyword.empty() || keyword[0] == '#')
            continue;
        // Blank and comment lines count toward the line number but not here. Step 100000 still
        // passes and the next one fails.
        if (++steps > DLG_SCRIPT_MAX_STEPS)
            return fail("too many steps");
        long long a = 0, b = 0;
        // The limits make the int32_t casts below lossless. Each call of id or noMore also moves
        // at on by a word, so the order within the conditions is the order on the line.
        const auto id = [&](long long& v) { return ParseInt(Word(line, at), INT32_MIN, INT32_MAX, v); };
        const auto noMore = [&] { return Word(line, at).empty(); };
        if (keyword == "click" || keyword == "focus")
        {
            if (!id(a) || !noMore())
                return fail(keyword + " needs one control id");
            if (keyword == "click")
                parsed.Click(int32_t(a));
            else
                parsed.Focus(int32_t(a));
        }
        else if (keyword == "check")
        {
            if (!id(a) || !ParseInt(Word(line, at), 0, 1, b) || !noMore())
                return fail("check needs a control id and 0 or 1");
            parsed.Check(int32_t(a), b != 0);
        }
        else if (keyword == "select" || keyword == "move")
        {
            if (!id(a) || !id(b) || !noMore())
                return fail(keyword + " needs a control id and a number");
            if (keyword == "select")
                parsed.Select(int32_t(a), int32_t(b));
            else
                parsed.Move(int32_t(a), int32_t(b));
        }
        else if (keyword == "selecttext" || keyword == "type")
        {
            if (!id(a))
                return fail(keyword + " needs a control id and a text");
            const std::string rest = Rest(line, at);
            if (keyword == "selecttext")
                parsed.SelectText(int32_t(a), rest);
            else
                parsed.Type(int32_t(a), rest);
        }
        else if (keyword == "page")
        {
            if (!ParseInt(Word(line, at), 0, 1000, a) || !noMore())
                return fail("page needs a page index");
            parsed.SelectPage(size_t(a));
        }
        else if (keyword == "wait")
        {
            if (!ParseInt(Word(line, at), 0, DLG_SCRIPT_MAX_WAIT, a) || !noMore())
                return fail("wait needs milliseconds from 0 to " + std::to_string(DLG_SCRIPT_MAX_WAIT));
            parsed.Wait(int32_t(a));
        }
        else if (keyword == "ok" || keyword == "cancel" || keyword == "close")
        {
            if (!noMore())
                return fail(keyword + " takes nothing");
            if (keyword == "ok")
                parsed.PressOk();
            else if (keyword == "cancel")
                parsed.PressCancel();
            else
                parsed.CloseBox();
        }
        else
            return fail("unknown step \"" + keyword + "\"");
    }
    for (auto& s : parsed.m_Steps)
        fake.Queue(std::move(s));
    return true;
}
