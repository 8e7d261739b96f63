/*
 * Keeps the state of dialogs apart from how they are drawn: controls, items, focus and timers live
 * in a Dialog, and a DialogBackend shows it. Calls such as SetText or SetSelection come from the
 * program and change state silently, while the calls that begin with User act for the person at
 * the dialog and tell the handler through Send. The handler answers by changing the dialog or
 * calling End, and the first End fixes the result. DlgSheet runs several dialogs as pages under
 * one result, and the folder browser at the end is built from the same calls.
 */
#include "platform/dialog/Dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

const char* dlg_ControlKindName(DlgControlKind kind)
{
    switch (kind)
    {
    case DlgControlKind::Button: return "button";
    case DlgControlKind::CheckBox: return "check";
    case DlgControlKind::Radio: return "radio";
    case DlgControlKind::ListBox: return "list";
    case DlgControlKind::ComboBox: return "combo";
    case DlgControlKind::Edit: return "edit";
    case DlgControlKind::Static: return "static";
    case DlgControlKind::TrackBar: return "track";
    case DlgControlKind::Picture: return "picture";
    }
    return "?";
}

const char* dlg_EventName(DlgEvent event)
{
    switch (event)
    {
    case DlgEvent::Init: return "Init";
    case DlgEvent::Command: return "Command";
    case DlgEvent::TrackBar: return "TrackBar";
    case DlgEvent::Close: return "Close";
    case DlgEvent::Apply: return "Apply";
    case DlgEvent::Destroy: return "Destroy";
    case DlgEvent::SetActive: return "SetActive";
    case DlgEvent::KillActive: return "KillActive";
    case DlgEvent::Reset: return "Reset";
    case DlgEvent::Timer: return "Timer";
    }
    return "?";
}

// Drops the '&' that marks a shortcut letter and turns a doubled one into a single character:
// "&File" gives "File", "A && B" gives "A & B". Pairs are taken from the left, so "&&&x" gives
// "&x".
std::string dlg_ShownText(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '&')
            shown += text[i];
        else if (i + 1 < text.size() && text[i + 1] == '&')
            shown += text[++i];
        // A lone marker, last of the text too, shows nothing.
    }
    return shown;
}

// Returns the template itself so that calls can be chained. Controls keep the order in which they
// are added, and SetCheck relies on that order to find radio groups.
DlgTemplate& DlgTemplate::Add(DlgControlKind kind, int32_t id, std::string text, int32_t x, int32_t y, int32_t width,
                              int32_t height, uint32_t style)
{
    controls.push_back(DlgControl{kind, id, std::move(text), x, y, width, height, style});
    return *this;
}

namespace
{
bool HasItems(DlgControlKind kind)
{
    return kind == DlgControlKind::ListBox || kind == DlgControlKind::ComboBox;
}

// Compares byte by byte. The casts matter because std::tower-style functions such as std::tolower
// are undefined for negative char values. An empty prefix matches any text.
bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The item search of list and combo boxes: from the item after `after` round to it.
template <typename Match>
int32_t SearchItems(const std::vector<Dialog::Item>& items, int32_t after, Match match)
{
    const int32_t n = static_cast<int32_t>(items.size());
    if (n == 0)
        return -1;
    // An `after` that is no valid index starts the search at item 0. With three items and after =
    // 0 the order is 1, 2, 0, so the item itself is tried last and is found again when nothing
    // else matches.
    const int32_t start = after < 0 || after >= n ? 0 : after + 1;
    for (int32_t k = 0; k < n; ++k)
    {
        const int32_t i = (start + k) % n;
        if (match(items[static_cast<size_t>(i)].text))
            return i;
    }
    return -1;
}
} // namespace

// The template is kept as the description, and each control is copied into a ControlState that
// holds what changes at run time. No other code here adds or removes controls, so pointers from
// Find and FindMut stay good while handlers run.
Dialog::Dialog(DlgTemplate tmpl, DlgHandler handler) : m_Template(std::move(tmpl)), m_Handler(std::move(handler))
{
    m_Title = m_Template.title;
    m_Controls.reserve(m_Template.controls.size());
    for (const DlgControl& c : m_Template.controls)
    {
        ControlState s;
        s.control = c;
        s.enabled = (c.style & DLG_DISABLED) == 0;
        s.shown = (c.style & DLG_HIDDEN) == 0;
        m_Controls.push_back(std::move(s));
    }
}

Dialog::~Dialog()
{
    if (!m_Destroyed)
    {
        // Set before sending, so the handler already sees the dialog marked. The members are still
        // alive here, which lets the handler read controls one last time.
        m_Destroyed = true;
        Send(DlgMessage{DlgEvent::Destroy, 0, 0, 0});
    }
}

void Dialog::AddChild(Dialog* child, int32_t x, int32_t y)
{
    if (!child || child == this)
        return;
    // Adding a child again moves it to the new place instead of listing it twice. It also goes to
    // the end of the list, which RouteTo searches in order.
    RemoveChild(child);
    child->m_Sheet = m_Sheet;
    m_Children.push_back(Child{child, x, y});
}

void Dialog::RemoveChild(Dialog* child)
{
    m_Children.erase(std::remove_if(m_Children.begin(), m_Children.end(),
                                    [child](const Child& c) { return c.dlg == child; }),
                     m_Children.end());
}

// Finds the dialog that holds a control id: this one first, then visible children, depth first. It
// falls back to this dialog and never answers null.
Dialog* Dialog::RouteTo(int32_t id)
{
    if (HasControl(id))
        return this;
    for (const Child& c : m_Children)
        if (c.dlg->IsVisible())
            if (Dialog* d = c.dlg->RouteTo(id); d->HasControl(id))
                return d;
    return this;
}

bool Dialog::Send(const DlgMessage& msg)
{
    // The handler runs first. A Close it does not handle ends the dialog as cancelled, unless the
    // handler has already ended it with a result of its own.
    const bool handled = m_Handler ? m_Handler(*this, msg) : false;
    if (msg.event == DlgEvent::Close && !handled && !m_Ended)
        End(DLG_CANCEL);
    return handled;
}

// When two controls share an id, the first one in template order is found and the other cannot be
// reached by id.
Dialog::ControlState* Dialog::FindMut(int32_t id)
{
    for (ControlState& s : m_Controls)
        if (s.control.id == id)
            return &s;
    return nullptr;
}

const Dialog::ControlState* Dialog::Find(int32_t id) const
{
    for (const ControlState& s : m_Controls)
        if (s.control.id == id)
            return &s;
    return nullptr;
}

bool Dialog::HasControl(int32_t id) const { return Find(id) != nullptr; }

void Dialog::SetTitle(std::string title) { m_Title = std::move(title); }

void Dialog::SetText(int32_t id, std::string text)
{
    if (ControlState* s = FindMut(id))
        s->control.text = std::move(text);
}

// For list and combo boxes this is the text of the selected item, or empty without a selection;
// text given to SetText is not read for them. The index needs no check because selection is kept
// at -1 or a valid item.
std::string Dialog::GetText(int32_t id) const
{
    const ControlState* s = Find(id);
    if (!s)
        return {};
    if (HasItems(s->control.kind))
        return s->selection >= 0 ? s->items[static_cast<size_t>(s->selection)].text : std::string();
    return s->control.text;
}

void Dialog::SetCheck(int32_t id, bool checked)
{
    ControlState* s = FindMut(id);
    if (!s)
        return;
    if (s->control.kind == DlgControlKind::Radio && checked)
    {
        // The group runs from the nearest DLG_GROUP_START radio at or before this one to the next.
        const size_t me = static_cast<size_t>(s - m_Controls.data());
        // Take radios A (group start), B, C (group start), D. Checking B walks back from index 1
        // to 0 and stops at A's flag; the loop below then clears A and B and breaks at C, so D
        // keeps its state. A control of another kind also bounds the group.
        size_t first = me;
        while (first > 0 && !(m_Controls[first].control.style & DLG_GROUP_START) &&
               m_Controls[first - 1].control.kind == DlgControlKind::Radio)
            --first;
        for (size_t i = first; i < m_Controls.size() && m_Controls[i].control.kind == DlgControlKind::Radio; ++i)
        {
            // The test i > first keeps the group's own start flag from ending the loop at once.
            if (i > first && (m_Controls[i].control.style & DLG_GROUP_START))
                break;
            m_Controls[i].checked = false;
        }
    }
    s->checked = checked;
}

bool Dialog::GetCheck(int32_t id) const
{
    const ControlState* s = Find(id);
    return s && s->checked;
}

void Dialog::Enable(int32_t id, bool enabled)
{
    if (ControlState* s = FindMut(id))
        s->enabled = enabled;
}

bool Dialog::IsEnabled(int32_t id) const
{
    const ControlState* s = Find(id);
    return s && s->enabled;
}

void Dialog::Show(int32_t id, bool shown)
{
    if (ControlState* s = FindMut(id))
        s->shown = shown;
}

bool Dialog::IsShown(int32_t id) const
{
    const ControlState* s = Find(id);
    return s && s->shown;
}

// The program's way to set the focus: unlike MoveFocus it sends no DLG_KILLFOCUS to the control
// that loses it.
void Dialog::SetFocus(int32_t id)
{
    if (HasControl(id))
        m_Focus = id;
}

// Moves the focus for the user's actions; id 0 means no control has it. Only an edit box that
// loses the focus is reported.
void Dialog::MoveFocus(int32_t id)
{
    const int32_t old = m_Focus;
    // Changed before the message goes out, so the handler sees the new focus and may set another
    // one without it being overwritten here.
    m_Focus = id;
    if (old == id || old == 0)
        return;
    const ControlState* s = Find(old);
    if (s && s->control.kind == DlgControlKind::Edit)
        Send(DlgMessage{DlgEvent::Command, old, DLG_KILLFOCUS, 0});
}

bool Dialog::UserFocus(int32_t id)
{
    const ControlState* s = Find(id);
    if (m_Ended || !s || !s->enabled || !s->shown)
        return false;
    MoveFocus(id);
    return true;
}

void Dialog::UserDropFocus()
{
    if (!m_Ended)
        MoveFocus(0);
}

void Dialog::SetTimer(int32_t id, int32_t periodMs)
{
    // At least 1 ms: with a period of 0, AdvanceTime in catch-up mode would find the same timer
    // due again without end.
    const int32_t period = std::max(periodMs, 1);
    for (Timer& t : m_Timers)
        if (t.id == id)
        {
            t.period = period;
            t.due = m_Clock + period;
            return;
        }
    m_Timers.push_back(Timer{id, period, m_Clock + period});
}

void Dialog::KillTimer(int32_t id)
{
    m_Timers.erase(std::remove_if(m_Timers.begin(), m_Timers.end(), [id](const Timer& t) { return t.id == id; }),
                   m_Timers.end());
}

bool Dialog::HasTimer(int32_t id) const
{
    return std::any_of(m_Timers.begin(), m_Timers.end(), [id](const Timer& t) { return t.id == id; });
}

// Moves the dialog's clock on and sends a Timer message for what falls due. Take a 100 ms timer
// set at 0 and a step of 350. With catchUp it fires at 100, 200 and 300 and is next due at 400;
// without, it fires once and is next due at 350 + 100 = 450. Returns the number of messages sent.
int32_t Dialog::AdvanceTime(int64_t ms, bool catchUp)
{
    const int64_t until = m_Clock + std::max<int64_t>(ms, 0);
    int32_t fired = 0;
    std::vector<int32_t> firedOnce;
    for (;;)
    {
        // The timer due first; a handler may set or kill timers on the way, so look again each time.
        const Timer* next = nullptr;
        for (const Timer& t : m_Timers)
            if (t.due <= until && (!next || t.due < next->due) &&
                (catchUp || std::find(firedOnce.begin(), firedOnce.end(), t.id) == firedOnce.end()))
                next = &t;
        if (!next || m_Ended)
            break;
        // The id is copied and the next due time is set before Send, because the handler may
        // change m_Timers and leave `next` pointing at nothing valid.
        const int32_t id = next->id;
        // During the message the clock stands at the timer's due time, so a timer the handler sets
        // counts from there. It never runs backwards when a timer was already late.
        m_Clock = std::max(m_Clock, next->due);
        for (Timer& t : m_Timers)
            if (t.id == id)
                t.due = catchUp ? t.due + t.period : until + t.period;
        firedOnce.push_back(id);
        ++fired;
        Send(DlgMessage{DlgEvent::Timer, id, 0, 0});
    }
    // The clock reaches the full step even when the loop stopped early because the dialog ended.
    m_Clock = until;
    return fired;
}

void Dialog::ClearItems(int32_t id)
{
    ControlState* s = FindMut(id);
    if (s && HasItems(s->control.kind))
    {
        s->items.clear();
        // The old index would point past the emptied list, and GetText uses it without a check.
        s->selection = -1;
    }
}

// Sets the mark used by lists with several selections. It is separate from the single selection
// index, which stays as it is.
void Dialog::SetItemSelected(int32_t id, int32_t index, bool selected)
{
    ControlState* s = FindMut(id);
    if (s && index >= 0 && index < static_cast<int32_t>(s->items.size()))
        s->items[static_cast<size_t>(index)].selected = selected;
}

bool Dialog::IsItemSelected(int32_t id, int32_t index) const
{
    const ControlState* s = Find(id);
    return s && index >= 0 && index < static_cast<int32_t>(s->items.size()) &&
           s->items[static_cast<size_t>(index)].selected;
}

std::vector<int32_t> Dialog::GetSelectedItems(int32_t id) const
{
    std::vector<int32_t> out;
    if (const ControlState* s = Find(id))
        for (size_t i = 0; i < s->items.size(); ++i)
            if (s->items[i].selected)
                out.push_back(static_cast<int32_t>(i));
    return out;
}

// Returns the index of the new item, or -1 when the control is missing or holds no items. New
// items go to the end, so existing indices and the selection stay correct.
int32_t Dialog::AddItem(int32_t id, std::string text, intptr_t data)
{
    ControlState* s = FindMut(id);
    if (!s || !HasItems(s->control.kind))
        return -1;
    s->items.push_back(Item{std::move(text), data});
    return static_cast<int32_t>(s->items.size()) - 1;
}

// Needs no check of the control's kind: AddItem fills only list and combo boxes, so for others
// every index is out of range.
bool Dialog::DeleteItem(int32_t id, int32_t index)
{
    ControlState* s = FindMut(id);
    if (!s || index < 0 || index >= static_cast<int32_t>(s->items.size()))
        return false;
    s->items.erase(s->items.begin() + index);
    // The selection follows its item. With item 3 selected, deleting 1 moves the selection to 2,
    // and deleting 3 itself leaves none.
    if (s->selection == index)
        s->selection = -1;
    else if (s->selection > index)
        --s->selection;
    return true;
}

int32_t Dialog::GetItemCount(int32_t id) const
{
    const ControlState* s = Find(id);
    return s ? static_cast<int32_t>(s->items.size()) : 0;
}

std::string Dialog::GetItemText(int32_t id, int32_t index) const
{
    const ControlState* s = Find(id);
    if (!s || index < 0 || index >= static_cast<int32_t>(s->items.size()))
        return {};
    return s->items[static_cast<size_t>(index)].text;
}

void Dialog::SetItemData(int32_t id, int32_t index, intptr_t data)
{
    ControlState* s = FindMut(id);
    if (s && index >= 0 && index < static_cast<int32_t>(s->items.size()))
        s->items[static_cast<size_t>(index)].data = data;
}

// Answers -1 for a missing item, which looks the same as a stored -1; GetItemCount tells whether
// the index exists.
intptr_t Dialog::GetItemData(int32_t id, int32_t index) const
{
    const ControlState* s = Find(id);
    if (!s || index < 0 || index >= static_cast<int32_t>(s->items.size()))
        return -1;
    return s->items[static_cast<size_t>(index)].data;
}

// An index outside the list clears the selection. No DLG_SELCHANGE is sent, so a handler can call
// this without being called again.
void Dialog::SetSelection(int32_t id, int32_t index)
{
    ControlState* s = FindMut(id);
    if (!s || !HasItems(s->control.kind))
        return;
    s->selection = index >= 0 && index < static_cast<int32_t>(s->items.size()) ? index : -1;
}

int32_t Dialog::GetSelection(int32_t id) const
{
    const ControlState* s = Find(id);
    return s ? s->selection : -1;
}

int32_t Dialog::FindItemPrefix(int32_t id, const std::string& text, int32_t after) const
{
    const ControlState* s = Find(id);
    if (!s)
        return -1;
    return SearchItems(s->items, after, [&](const std::string& t) { return StartsWithNoCase(t, text); });
}

int32_t Dialog::FindItemExact(int32_t id, const std::string& text, int32_t after) const
{
    const ControlState* s = Find(id);
    if (!s)
        return -1;
    // Equal length plus a matching prefix means the whole text is equal, ignoring case.
    return SearchItems(s->items, after,
                       [&](const std::string& t) { return t.size() == text.size() && StartsWithNoCase(t, text); });
}

int32_t Dialog::FindItemData(int32_t id, intptr_t data) const
{
    const ControlState* s = Find(id);
    if (!s)
        return -1;
    for (size_t i = 0; i < s->items.size(); ++i)
        if (s->items[i].data == data)
            return static_cast<int32_t>(i);
    return -1;
}

void Dialog::SetRange(int32_t id, int32_t minimum, int32_t maximum)
{
    ControlState* s = FindMut(id);
    if (!s)
        return;
    // The bounds may come in either order, and std::clamp needs the lower one first. SetRange(id,
    // 10, 0) gives 0 to 10 and pulls a position of 15 back to 10. Set the range before the
    // position, as SetPos clamps to the range in force.
    s->rangeMin = std::min(minimum, maximum);
    s->rangeMax = std::max(minimum, maximum);
    s->pos = std::clamp(s->pos, s->rangeMin, s->rangeMax);
}

int32_t Dialog::GetRangeMin(int32_t id) const
{
    const ControlState* s = Find(id);
    return s ? s->rangeMin : 0;
}

int32_t Dialog::GetRangeMax(int32_t id) const
{
    const ControlState* s = Find(id);
    return s ? s->rangeMax : 0;
}

void Dialog::SetLineSize(int32_t id, int32_t size)
{
    if (ControlState* s = FindMut(id))
        s->lineSize = size;
}

void Dialog::SetPageSize(int32_t id, int32_t size)
{
    if (ControlState* s = FindMut(id))
        s->pageSize = size;
}

void Dialog::SetPos(int32_t id, int32_t pos)
{
    if (ControlState* s = FindMut(id))
        s->pos = std::clamp(pos, s->rangeMin, s->rangeMax);
}

int32_t Dialog::GetPos(int32_t id) const
{
    const ControlState* s = Find(id);
    return s ? s->pos : 0;
}

void Dialog::SetPicture(int32_t id, int32_t width, int32_t height, std::vector<uint8_t> rgba)
{
    ControlState* s = FindMut(id);
    // Four bytes for each pixel: a 2 by 3 picture needs exactly 24. The signs are checked before
    // the casts, since a negative size would become a huge one. A mismatch keeps the previous
    // picture, and an empty 0 by 0 one removes it.
    if (!s || width < 0 || height < 0 ||
        rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return;
    s->pictureWidth = width;
    s->pictureHeight = height;
    s->picture = std::move(rgba);
}

// The pointer leads into the control's own storage, so it must not be kept past the next
// SetPicture or the dialog's life. Both sizes are set to 0 when there is no picture.
const std::vector<uint8_t>* Dialog::GetPicture(int32_t id, int32_t& width, int32_t& height) const
{
    const ControlState* s = Find(id);
    if (!s || s->picture.empty())
    {
        width = height = 0;
        return nullptr;
    }
    width = s->pictureWidth;
    height = s->pictureHeight;
    return &s->picture;
}

// Only records the result; the dialog object stays alive. Later calls are ignored, so the first
// result stands.
void Dialog::End(int32_t result)
{
    if (m_Ended)
        return;
    m_Ended = true;
    m_Result = result;
}

// The common gate for user actions: the dialog is still running and the control is of the expected
// kind, enabled and shown.
Dialog::ControlState* Dialog::FindUsable(int32_t id, DlgControlKind kind)
{
    if (m_Ended)
        return nullptr;
    ControlState* s = FindMut(id);
    if (!s || s->control.kind != kind || !s->enabled || !s->shown)
        return nullptr;
    return s;
}

bool Dialog::UserClick(int32_t id)
{
    ControlState* s = FindMut(id);
    if (!s)
        return false;
    const DlgControlKind kind = s->control.kind;
    if (kind != DlgControlKind::Button && kind != DlgControlKind::CheckBox && kind != DlgControlKind::Radio)
        return false;
    if (!FindUsable(id, kind))
        return false;
    // The check state changes before any message is sent, so the handler reads the new state when
    // DLG_CLICKED arrives.
    if (kind == DlgControlKind::CheckBox)
        s->checked = !s->checked;
    else if (kind == DlgControlKind::Radio)
        SetCheck(id, true);
    MoveFocus(id);
    Send(DlgMessage{DlgEvent::Command, id, DLG_CLICKED, 0});
    return true;
}

bool Dialog::UserCheck(int32_t id, bool checked)
{
    ControlState* s = FindUsable(id, DlgControlKind::CheckBox);
    if (!s)
        return false;
    // A box already in the wanted state counts as success and sends nothing; otherwise one click
    // turns it over.
    return s->checked == checked || UserClick(id);
}

bool Dialog::UserSelect(int32_t id, int32_t index)
{
    ControlState* s = FindMut(id);
    // The control's own kind is passed on purpose: HasItems has already judged it, and FindUsable
    // adds the tests for ended, disabled and hidden.
    if (!s || !HasItems(s->control.kind) || !FindUsable(id, s->control.kind))
        return false;
    if (index < 0 || index >= static_cast<int32_t>(s->items.size()))
        return false;
    // Choosing the item that is already selected goes through as well and sends DLG_SELCHANGE
    // again.
    s->selection = index;
    // A click in a list of several selections turns that item over.
    if (s->control.style & DLG_MULTI_SELECT)
        s->items[static_cast<size_t>(index)].selected = !s->items[static_cast<size_t>(index)].selected;
    MoveFocus(id);
    Send(DlgMessage{DlgEvent::Command, id, DLG_SELCHANGE, 0});
    return true;
}

// Takes the first item whose text is equal, case included, unlike FindItemExact.
bool Dialog::UserSelectText(int32_t id, const std::string& text)
{
    const ControlState* s = Find(id);
    if (!s)
        return false;
    for (size_t i = 0; i < s->items.size(); ++i)
        if (s->items[i].text == text)
            return UserSelect(id, static_cast<int32_t>(i));
    return false;
}

bool Dialog::UserType(int32_t id, std::string text)
{
    ControlState* s = FindUsable(id, DlgControlKind::Edit);
    if (!s || (s->control.style & DLG_READ_ONLY))
        return false;
    MoveFocus(id);
    // Moving the focus may have run the handler for another edit box, which can end the dialog or
    // disable this one, so the control is tested again before its text is replaced.
    if (!FindUsable(id, DlgControlKind::Edit))
        return false;
    s->control.text = std::move(text);
    Send(DlgMessage{DlgEvent::Command, id, DLG_EDITCHANGE, 0});
    return true;
}

bool Dialog::UserMoveTrack(int32_t id, int32_t pos)
{
    ControlState* s = FindUsable(id, DlgControlKind::TrackBar);
    if (!s)
        return false;
    MoveFocus(id);
    s->pos = std::clamp(pos, s->rangeMin, s->rangeMax);
    // The message carries the clamped position, not the one asked for.
    Send(DlgMessage{DlgEvent::TrackBar, id, 0, s->pos});
    return true;
}

void Dialog::UserClose()
{
    // Goes through Send, so a handler that handles Close can keep the dialog open.
    if (!m_Ended)
        Send(DlgMessage{DlgEvent::Close, 0, 0, 0});
}

// Writes the dialog as text, one line for each control in template order, such as: check 7 "Sound"
// checked. Lists show the selection index and their items, as in sel=1 [a|*b], where the star
// marks an item chosen in a multiple selection.
std::string Dialog::Describe() const
{
    std::string out = "dialog " + std::to_string(m_Template.id) + " \"" + m_Title + "\"\n";
    for (const ControlState& s : m_Controls)
    {
        char head[64];
        std::snprintf(head, sizeof(head), "%s %d", dlg_ControlKindName(s.control.kind), s.control.id);
        out += head;
        out += " \"" + s.control.text + "\"";
        if (!s.enabled)
            out += " disabled";
        if (!s.shown)
            out += " hidden";
        switch (s.control.kind)
        {
        case DlgControlKind::CheckBox:
        case DlgControlKind::Radio: out += s.checked ? " checked" : " clear"; break;
        case DlgControlKind::ListBox:
        case DlgControlKind::ComboBox:
            out += " sel=" + std::to_string(s.selection) + " [";
            for (size_t i = 0; i < s.items.size(); ++i)
                out += (i ? "|" : "") + std::string(s.items[i].selected ? "*" : "") + s.items[i].text;
            out += "]";
            break;
        case DlgControlKind::TrackBar:
            out += " pos=" + std::to_string(s.pos) + " range=" + std::to_string(s.rangeMin) + ".." +
                   std::to_string(s.rangeMax);
            break;
        default: break;
        }
        out += '\n';
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------

DlgSheet::DlgSheet(std::string title, std::vector<DlgPage> pages) : m_Title(std::move(title)), m_Defs(std::move(pages))
{
    for (DlgPage& p : m_Defs)
    {
        // Each page is allocated on its own, so its address stays the same while the vector grows.
        m_Pages.push_back(std::make_unique<Dialog>(p.tmpl, p.handler));
        m_Pages.back()->m_Sheet = this;
    }
}

DlgSheet::~DlgSheet() = default;

void DlgSheet::Start()
{
    if (m_Started)
        return;
    m_Started = true;
    // Every page is initialised up front, not when first shown, because UserOk sends Apply to all
    // of them. An Init handler may end the sheet, and then no page is made active.
    for (size_t i = 0; i < m_Pages.size(); ++i)
        m_Pages[i]->Init(m_Defs[i].initParam);
    if (!m_Pages.empty() && !m_Ended)
        m_Pages[m_Current]->Send(DlgMessage{DlgEvent::SetActive, 0, 0, 0});
}

bool DlgSheet::UserSelectPage(size_t index)
{
    if (m_Ended || index >= m_Pages.size())
        return false;
    if (index == m_Current)
        return true;
    // The old page hears of the lost focus and then KillActive while it is still current; only
    // then does the index change and the new page get SetActive.
    m_Pages[m_Current]->UserDropFocus();
    m_Pages[m_Current]->Send(DlgMessage{DlgEvent::KillActive, 0, 0, 0});
    m_Current = index;
    m_Pages[m_Current]->Send(DlgMessage{DlgEvent::SetActive, 0, 0, 0});
    return true;
}

void DlgSheet::UserOk()
{
    if (m_Ended)
        return;
    if (!m_Pages.empty())
    {
        m_Pages[m_Current]->UserDropFocus();
        // What the lost focus did may have ended the sheet (or opened a dialog that did).
        if (m_Ended)
            return;
        m_Pages[m_Current]->Send(DlgMessage{DlgEvent::KillActive, 0, 0, 0});
    }
    // Pages the user never opened get Apply as well. End comes last, so a result set by a handler
    // on the way is kept.
    for (auto& page : m_Pages)
        page->Send(DlgMessage{DlgEvent::Apply, 0, 0, 0});
    End(1);
}

void DlgSheet::UserCancel()
{
    if (m_Ended)
        return;
    for (auto& page : m_Pages)
        page->Send(DlgMessage{DlgEvent::Reset, 0, 0, 0});
    End(0);
}

// A width set on the sheet wins; without one the widest page template decides, and a sheet without
// pages gives 0.
int32_t DlgSheet::GetWidth() const
{
    if (m_Width > 0)
        return m_Width;
    int32_t width = 0;
    for (const DlgPage& p : m_Defs)
        width = std::max(width, p.tmpl.width);
    return width;
}

void DlgSheet::SetPosition(int32_t x, int32_t y)
{
    m_X = x;
    m_Y = y;
    m_Placed = true;
}

int32_t DlgSheet::AdvanceTime(int64_t ms, bool catchUp)
{
    int32_t fired = 0;
    // Timers run on all pages, not just the current one, until a handler ends the sheet.
    for (auto& page : m_Pages)
        if (!m_Ended)
            fired += page->AdvanceTime(ms, catchUp);
    return fired;
}

void DlgSheet::End(int32_t result)
{
    if (m_Ended)
        return;
    m_Ended = true;
    m_Result = result;
}

// ---------------------------------------------------------------------------------------------------

namespace
{
DialogBackend* g_Backend = nullptr;
}

void dlg_SetBackend(DialogBackend* backend) { g_Backend = backend; }

// Falls back to the ImGui backend when none is set, so passing null to dlg_SetBackend restores the
// default.
DialogBackend* dlg_GetBackend() { return g_Backend ? g_Backend : dlg_ImGuiBackend(); }

int32_t dlg_RunModal(const DlgTemplate& tmpl, DlgHandler handler, intptr_t initParam)
{
    Dialog dlg(tmpl, std::move(handler));
    dlg.Init(initParam);
    // A handler may end the dialog during Init, and then the backend is never asked to show it.
    if (dlg.IsEnded())
        return dlg.Result();
    if (!dlg_GetBackend()->RunModal(dlg))
        return DLG_FAILED;
    // A backend that returns without the dialog having ended counts as a cancel. DLG_FAILED above
    // is kept for a backend that could not run it.
    return dlg.IsEnded() ? dlg.Result() : DLG_CANCEL;
}

int32_t dlg_RunSheet(DlgSheet& sheet)
{
    sheet.Start();
    if (sheet.IsEnded())
        return sheet.Result();
    if (!dlg_GetBackend()->RunSheet(sheet))
        return DLG_FAILED;
    return sheet.IsEnded() ? sheet.Result() : 0;
}

void DlgModelessDeleter::operator()(Dialog* dlg) const
{
    // The backend has to let go of the dialog before it is deleted. It is the one that opened it,
    // even if dlg_SetBackend has been called since.
    if (backend)
        backend->Close(*dlg);
    delete dlg;
}

DlgModeless dlg_CreateModeless(const DlgTemplate& tmpl, DlgHandler handler, intptr_t initParam)
{
    DialogBackend* backend = dlg_GetBackend();
    auto* dlg = new Dialog(tmpl, std::move(handler));
    dlg->Init(initParam);
    // On failure the dialog is deleted directly, without the backend's Close, as it was never
    // opened there. Its handler still gets Destroy.
    if (!backend->Open(*dlg))
    {
        delete dlg;
        return nullptr;
    }
    return DlgModeless(dlg, DlgModelessDeleter{backend});
}

void dlg_PumpModeless() { dlg_GetBackend()->Pump(); }

void dlg_GetWorkArea(int32_t& x, int32_t& y, int32_t& width, int32_t& height)
{
    dlg_GetBackend()->GetWorkArea(x, y, width, height);
}

// --- the folder browser ------------------------------------------------------------------------

namespace
{
struct Browser
{
    std::filesystem::path folder;

    // Rebuilds the path text and the list from `folder`. SetText, ClearItems and AddItem send no
    // messages, so this can run inside the dialog's own handler.
    void Fill(Dialog& dlg)
    {
        dlg.SetText(DLG_BROWSER_PATH, folder.string());
        dlg.ClearItems(DLG_BROWSER_LIST);
        // Must stay the first item: the handler treats index 0 as the way up.
        dlg.AddItem(DLG_BROWSER_LIST, "..");
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code forms keep an unreadable folder from throwing; the list then holds just
        // what was read before the error.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        {
            std::error_code kind;
            if (it->is_directory(kind))
                names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names)
            dlg.AddItem(DLG_BROWSER_LIST, n);
    }

    void Go(Dialog& dlg, const std::filesystem::path& to)
    {
        std::error_code ec;
        if (!std::filesystem::is_directory(to, ec))
            return;
        // An absolute path without dots is needed for the way up: a relative "music" has an empty
        // parent path, which is no directory, so the browser would stay where it is.
        std::filesystem::path canonical = std::filesystem::weakly_canonical(to, ec);
        folder = ec ? to : canonical;
        Fill(dlg);
    }
};
} // namespace

bool dlg_BrowseFolder(const std::string& title, std::string& folder)
{
    DlgTemplate t;
    t.id = DLG_BROWSER_DIALOG;
    t.title = title;
    t.width = 360;
    t.height = 300;
    t.Add(DlgControlKind::Edit, DLG_BROWSER_PATH, "", 10, 10, 340, 22)
        .Add(DlgControlKind::ListBox, DLG_BROWSER_LIST, "", 10, 40, 340, 210)
        .Add(DlgControlKind::Button, DLG_BROWSER_OK, "OK", 180, 262, 80, 26, DLG_DEFAULT_BUTTON)
        .Add(DlgControlKind::Button, DLG_BROWSER_CANCEL, "Cancel", 270, 262, 80, 26);
    auto browser = std::make_shared<Browser>();
    std::error_code ec;
    // An empty or unusable start folder is replaced by the current directory.
    browser->folder = folder.empty() || !std::filesystem::is_directory(folder, ec)
                          ? std::filesystem::current_path(ec)
                          : std::filesystem::path(folder);
    std::string chosen;
    // Capturing `chosen` by reference works because dlg_RunModal owns the dialog and destroys it
    // before returning.
    const int32_t result = dlg_RunModal(t, [browser, &chosen](Dialog& dlg, const DlgMessage& msg) {
        switch (msg.event)
        {
        case DlgEvent::Init: browser->Go(dlg, browser->folder); return true;
        case DlgEvent::Command:
            if (msg.id == DLG_BROWSER_LIST && msg.notify == DLG_SELCHANGE)
            {
                // Read before Go, which refills the list and resets the selection to -1.
                const int32_t k = dlg.GetSelection(DLG_BROWSER_LIST);
                if (k == 0)
                    browser->Go(dlg, browser->folder.parent_path());
                else if (k > 0)
                    browser->Go(dlg, browser->folder / dlg.GetItemText(DLG_BROWSER_LIST, k));
            }
            else if (msg.id == DLG_BROWSER_PATH && msg.notify == DLG_EDITCHANGE)
            {
                // A typed folder is gone to once it names one; the text stays as typed meanwhile.
                const std::string typed = dlg.GetText(DLG_BROWSER_PATH);
                std::error_code e;
                if (std::filesystem::is_directory(typed, e))
                {
                    // Does not use Go, which would put the resolved path in place of what is being
                    // typed: "/home/.." would turn into "/" under the user's hands.
                    browser->folder = typed;
                    const std::string keep = typed;
                    browser->Fill(dlg);
                    dlg.SetText(DLG_BROWSER_PATH, keep);
                }
            }
            else if (msg.id == DLG_BROWSER_OK)
            {
                chosen = browser->folder.string();
                dlg.End(1);
            }
            else if (msg.id == DLG_BROWSER_CANCEL)
                dlg.End(0);
            return true;
        default: return false;
        }
    });
    // Cancel, closing and a failed backend all end here and leave the caller's folder as it was.
    if (result != 1)
        return false;
    folder = chosen;
    return true;
}
