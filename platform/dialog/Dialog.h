#pragma once
// Dialogs built in code: a template lists the controls by id, a handler receives the dialog's
// messages (init, commands with the control id and a notification, track bar moves, close) and
// drives the controls through the calls below, keyed by control id.
//
// A Dialog holds every control's state itself; a back end only shows it and turns what the user does
// into the User* calls, which change the state as a click or a key would and then tell the handler.
// The calls that set a control from code never notify the handler (a handler that wants a selection
// change handled calls its own code for it). So a Dialog works without any back end: a test can build
// one, send Init, drive it with the User* calls and read every control.
//
// Modal dialogs, modeless dialogs and property sheets run on the installed back end
// (dlg_SetBackend): Dear ImGui in an SDL window of its own unless another was installed. The
// scripted back end (DialogFake.h) plays a test's presses, picks and moves instead.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class DlgControlKind : uint8_t
{
    Button,
    CheckBox,
    Radio,
    ListBox,
    ComboBox,
    Edit,
    Static,
    TrackBar,
    Picture,
};
const char* dlg_ControlKindName(DlgControlKind kind);

// Control style bits.
constexpr uint32_t DLG_DEFAULT_BUTTON = 0x1; // Return presses it
constexpr uint32_t DLG_GROUP_START = 0x2;    // a radio button that starts a new group
constexpr uint32_t DLG_READ_ONLY = 0x4;      // an edit field the user cannot type into
constexpr uint32_t DLG_HIDDEN = 0x8;         // starts hidden
constexpr uint32_t DLG_DISABLED = 0x10;      // starts disabled
constexpr uint32_t DLG_MULTI_SELECT = 0x20;  // a list box whose items are each selected or not

struct DlgControl
{
    DlgControlKind kind = DlgControlKind::Static;
    int32_t id = 0; // ids need not be unique for statics that are never addressed; others are
    std::string text;
    // Place and size in pixels inside the dialog's client area.
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t style = 0;
};

// A control's text as the player reads it. Texts keep the templates' shortcut markers: a single '&'
// marks the next character as the control's keyboard shortcut and is not shown, "&&" shows one '&'.
// The markers are taken out only where a back end draws the text (buttons, check boxes, radio
// buttons, static texts, a sheet's tabs), so that handlers read and compare texts as stored.
std::string dlg_ShownText(const std::string& text);

struct DlgTemplate
{
    int32_t id = 0; // the dialog's resource number, for logs and scripts
    std::string title;
    int32_t width = 0; // client size in pixels
    int32_t height = 0;
    std::vector<DlgControl> controls;

    // Appends a control and answers the template, so that templates read as one expression.
    DlgTemplate& Add(DlgControlKind kind, int32_t id, std::string text, int32_t x, int32_t y, int32_t width,
                     int32_t height, uint32_t style = 0);
};

enum class DlgEvent : uint8_t
{
    Init,     // param: the initialisation value given to the run or create call
    Command,  // id, notify: a button press, a check box or radio click, a selection change, an edit
    TrackBar, // id, param: the track bar's new position
    Close,    // the window's close box or Escape; unhandled, it ends the dialog with DLG_CANCEL
    Apply,    // a property sheet's OK: sent to every page before the sheet ends
    Destroy,  // the dialog is going away
    SetActive,  // a sheet's page becomes the one shown (also the first page when the sheet starts)
    KillActive, // a sheet's page stops being the one shown (another tab, or OK)
    Reset,      // a property sheet's Cancel: sent to every page before the sheet ends
    Timer,      // id: a timer of SetTimer came due
};
const char* dlg_EventName(DlgEvent event);

// Notifications carried by Command.
constexpr int32_t DLG_CLICKED = 0;      // buttons, check boxes, radio buttons
constexpr int32_t DLG_SELCHANGE = 1;    // list and combo boxes
constexpr int32_t DLG_EDITCHANGE = 0x300;
constexpr int32_t DLG_KILLFOCUS = 0x200; // an edit field lost the focus to another control

// End results of the layer's own making.
constexpr int32_t DLG_CANCEL = 2;   // an unhandled Close
constexpr int32_t DLG_FAILED = -1;  // the dialog could not be shown

struct DlgMessage
{
    DlgEvent event = DlgEvent::Init;
    int32_t id = 0;
    int32_t notify = 0;
    intptr_t param = 0;
};

class Dialog;
class DlgSheet;

// Answers true when it handled the message (only Close looks at the answer).
using DlgHandler = std::function<bool(Dialog& dlg, const DlgMessage& msg)>;

class Dialog
{
public:
    Dialog(DlgTemplate tmpl, DlgHandler handler);
    ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    const DlgTemplate& Template() const { return m_Template; }
    // The sheet this dialog is a page of, or null.
    DlgSheet* Sheet() const { return m_Sheet; }

    // Child dialogs drawn inside this one with their top left at (x, y): a page placed in a page.
    // Not owned; each is drawn while it is visible. A child of a sheet's page is on that sheet too.
    struct Child
    {
        Dialog* dlg = nullptr;
        int32_t x = 0;
        int32_t y = 0;
    };
    void AddChild(Dialog* child, int32_t x, int32_t y);
    void RemoveChild(Dialog* child);
    const std::vector<Child>& Children() const { return m_Children; }
    void SetVisible(bool visible) { m_Visible = visible; }
    bool IsVisible() const { return m_Visible; }
    // This dialog when it has the control, else the first visible child (at any depth) that has it;
    // this dialog when none has.
    Dialog* RouteTo(int32_t id);

    // Messages to the handler. Init is sent once by whoever starts the dialog.
    bool Send(const DlgMessage& msg);
    void Init(intptr_t param) { Send(DlgMessage{DlgEvent::Init, 0, 0, param}); }

    // --- Calls for handlers; an unknown id does nothing and reads as empty, 0 or false. ---
    bool HasControl(int32_t id) const;
    void SetTitle(std::string title);
    const std::string& GetTitle() const { return m_Title; }
    void SetText(int32_t id, std::string text);
    std::string GetText(int32_t id) const; // a combo or list: the selected item's text
    void SetCheck(int32_t id, bool checked); // a radio button also clears the others of its group
    bool GetCheck(int32_t id) const;
    void Enable(int32_t id, bool enabled);
    bool IsEnabled(int32_t id) const;
    void Show(int32_t id, bool shown);
    bool IsShown(int32_t id) const;
    void SetFocus(int32_t id);
    int32_t GetFocus() const { return m_Focus; }

    // Timers: Timer messages every `periodMs` of the dialog's clock until killed; setting an id
    // again restarts it with the new period. The back end moves the clock (AdvanceTime).
    void SetTimer(int32_t id, int32_t periodMs);
    void KillTimer(int32_t id);
    bool HasTimer(int32_t id) const;
    // Moves the dialog's clock on by `ms`. Every timer that comes due on the way fires, in the order
    // they come due; with `catchUp` false each fires at most once (a back end whose frames are
    // slower than the period drops the missed ticks, as a window's timer does). Answers the fires.
    int32_t AdvanceTime(int64_t ms, bool catchUp = true);
    int64_t Clock() const { return m_Clock; }

    // List and combo boxes. Indices run from 0; -1 is "none".
    void ClearItems(int32_t id);
    int32_t AddItem(int32_t id, std::string text, intptr_t data = 0); // the new item's index, -1 on a wrong id
    bool DeleteItem(int32_t id, int32_t index);
    int32_t GetItemCount(int32_t id) const;
    std::string GetItemText(int32_t id, int32_t index) const;
    void SetItemData(int32_t id, int32_t index, intptr_t data);
    intptr_t GetItemData(int32_t id, int32_t index) const; // -1 for an index out of range
    void SetSelection(int32_t id, int32_t index); // out of range clears the selection
    int32_t GetSelection(int32_t id) const;
    // The first item after `after` (-1: from the start, wrapping round) whose text begins with `text`,
    // without regard to case; -1 when none.
    int32_t FindItemPrefix(int32_t id, const std::string& text, int32_t after = -1) const;
    int32_t FindItemExact(int32_t id, const std::string& text, int32_t after = -1) const;
    int32_t FindItemData(int32_t id, intptr_t data) const;
    // Lists of DLG_MULTI_SELECT: each item is selected or not; GetSelection is the item clicked last.
    void SetItemSelected(int32_t id, int32_t index, bool selected);
    bool IsItemSelected(int32_t id, int32_t index) const;
    std::vector<int32_t> GetSelectedItems(int32_t id) const; // in list order

    // Track bars. The position is kept inside the range.
    void SetRange(int32_t id, int32_t minimum, int32_t maximum);
    int32_t GetRangeMin(int32_t id) const;
    int32_t GetRangeMax(int32_t id) const;
    void SetLineSize(int32_t id, int32_t size);
    void SetPageSize(int32_t id, int32_t size);
    void SetPos(int32_t id, int32_t pos);
    int32_t GetPos(int32_t id) const;

    // Picture controls: width * height pixels of 4 bytes (red, green, blue, alpha), top row first.
    void SetPicture(int32_t id, int32_t width, int32_t height, std::vector<uint8_t> rgba);
    const std::vector<uint8_t>* GetPicture(int32_t id, int32_t& width, int32_t& height) const;

    void End(int32_t result);
    bool IsEnded() const { return m_Ended; }
    int32_t Result() const { return m_Result; }

    // --- What the user does, from a back end or a test script. Each answers false and does nothing
    // when the control is missing, hidden, disabled or of another kind, or the index or text is not
    // there; otherwise it changes the control as the user would and sends the handler its message. ---
    bool UserClick(int32_t id);                    // a button; a check box toggles; a radio is checked
    bool UserCheck(int32_t id, bool checked);      // a check box set to a state (a click when it changes)
    bool UserSelect(int32_t id, int32_t index);    // a list or combo item
    bool UserSelectText(int32_t id, const std::string& text); // the first item of exactly that text
    bool UserType(int32_t id, std::string text);   // an edit field's whole text
    bool UserMoveTrack(int32_t id, int32_t pos);   // a track bar, kept in its range
    // The focus moves to a control; an edit field that had it is told (DLG_KILLFOCUS) first.
    bool UserFocus(int32_t id);
    // The focus leaves the dialog's controls (a sheet's OK or another tab takes it); an edit that
    // had it is told.
    void UserDropFocus();
    void UserClose();

    // Every control's state, for back ends and tests.
    struct Item
    {
        std::string text;
        intptr_t data = 0;
        bool selected = false; // lists of DLG_MULTI_SELECT
    };
    struct ControlState
    {
        DlgControl control; // the template's entry; its text is the current text
        bool checked = false;
        bool enabled = true;
        bool shown = true;
        std::vector<Item> items;
        int32_t selection = -1;
        int32_t rangeMin = 0;
        int32_t rangeMax = 100;
        int32_t pos = 0;
        int32_t lineSize = 1;
        int32_t pageSize = 1;
        int32_t pictureWidth = 0;
        int32_t pictureHeight = 0;
        std::vector<uint8_t> picture;
    };
    const std::vector<ControlState>& Controls() const { return m_Controls; }
    const ControlState* Find(int32_t id) const;
    // One line per control: kind, id, and its state; for logs and failed tests.
    std::string Describe() const;

private:
    friend class DlgSheet;
    ControlState* FindMut(int32_t id);
    ControlState* FindUsable(int32_t id, DlgControlKind kind);
    void MoveFocus(int32_t id);
    struct Timer
    {
        int32_t id = 0;
        int32_t period = 0;
        int64_t due = 0;
    };
    std::vector<Timer> m_Timers;
    int64_t m_Clock = 0;
    std::vector<Child> m_Children;
    bool m_Visible = true;

    DlgTemplate m_Template;
    DlgHandler m_Handler;
    std::string m_Title;
    std::vector<ControlState> m_Controls;
    DlgSheet* m_Sheet = nullptr;
    int32_t m_Focus = 0;
    int32_t m_Result = 0;
    bool m_Ended = false;
    bool m_Destroyed = false;
};

// A property sheet: a title, pages shown one at a time under tabs, and OK and Cancel. Pages hear
// SetActive when shown (the first when the sheet starts) and KillActive when left. OK sends
// KillActive to the page shown and Apply to every page and ends the sheet with 1; Cancel or closing
// sends Reset to every page and ends it with 0.
struct DlgPage
{
    DlgTemplate tmpl; // its title is the tab's text
    DlgHandler handler;
    intptr_t initParam = 0;
};

class DlgSheet
{
public:
    DlgSheet(std::string title, std::vector<DlgPage> pages);
    ~DlgSheet();
    DlgSheet(const DlgSheet&) = delete;
    DlgSheet& operator=(const DlgSheet&) = delete;

    const std::string& GetTitle() const { return m_Title; }
    size_t GetPageCount() const { return m_Pages.size(); }
    Dialog& Page(size_t index) { return *m_Pages[index]; }
    // The page shown; pages are all created and sent Init when the sheet starts.
    size_t GetCurrent() const { return m_Current; }
    bool UserSelectPage(size_t index);
    void Start();
    void UserOk();
    void UserCancel();
    // A page (or the game around it) may end the sheet itself.
    void End(int32_t result);
    bool IsEnded() const { return m_Ended; }
    int32_t Result() const { return m_Result; }

    // The sheet's place and width on the screen, in pixels; a width of 0 (the start) is the widest
    // page's. Back ends follow them while the sheet runs.
    int32_t GetWidth() const;
    void SetWidth(int32_t width) { m_Width = width; }
    int32_t GetX() const { return m_X; }
    int32_t GetY() const { return m_Y; }
    void SetPosition(int32_t x, int32_t y);
    bool HasPosition() const { return m_Placed; }
    // Moves the clock of every page (their timers), as Dialog::AdvanceTime.
    int32_t AdvanceTime(int64_t ms, bool catchUp = true);

private:
    std::string m_Title;
    std::vector<DlgPage> m_Defs;
    std::vector<std::unique_ptr<Dialog>> m_Pages;
    size_t m_Current = 0;
    int32_t m_Result = 0;
    int32_t m_Width = 0;
    int32_t m_X = 0;
    int32_t m_Y = 0;
    bool m_Placed = false;
    bool m_Started = false;
    bool m_Ended = false;
};

class DialogBackend
{
public:
    virtual ~DialogBackend() = default;
    virtual const char* GetName() const = 0;
    // Shows the dialog (Init already sent) until it ends; false when it cannot be shown at all.
    virtual bool RunModal(Dialog& dlg) = 0;
    virtual bool RunSheet(DlgSheet& sheet) = 0;
    // Modeless dialogs: shown from Open until Close; Pump handles what is waiting and draws once.
    virtual bool Open(Dialog& dlg) = 0;
    virtual void Close(Dialog& dlg) = 0;
    virtual void Pump() = 0;
    // The screen's work area (the screen less task bars), for placing sheets.
    virtual void GetWorkArea(int32_t& x, int32_t& y, int32_t& width, int32_t& height)
    {
        x = y = 0;
        width = 1024;
        height = 768;
    }
};

// The Dear ImGui back end (one object for the program).
DialogBackend* dlg_ImGuiBackend();
// Null restores the Dear ImGui back end.
void dlg_SetBackend(DialogBackend* backend);
DialogBackend* dlg_GetBackend();

// Runs a modal dialog: Init with `initParam`, then the back end until it ends. The end result, or
// DLG_FAILED when it could not be shown.
int32_t dlg_RunModal(const DlgTemplate& tmpl, DlgHandler handler, intptr_t initParam = 0);
// Runs a property sheet modally: 1 after OK, 0 after Cancel, DLG_FAILED when it could not be shown.
int32_t dlg_RunSheet(DlgSheet& sheet);

// A modeless dialog, shown until it is destroyed; Init is sent before it is shown. Null when the
// back end cannot show it. dlg_PumpModeless handles input and draws every open modeless dialog once.
struct DlgModelessDeleter
{
    DialogBackend* backend = nullptr; // the back end that showed it
    void operator()(Dialog* dlg) const;
};
using DlgModeless = std::unique_ptr<Dialog, DlgModelessDeleter>;
DlgModeless dlg_CreateModeless(const DlgTemplate& tmpl, DlgHandler handler, intptr_t initParam = 0);
void dlg_PumpModeless();

// The folder browser: a modal dialog on the installed back end that walks the file system's
// folders from `folder` (the working folder when empty or missing). True with the chosen folder;
// false, `folder` untouched, when the user cancelled.
constexpr int32_t DLG_BROWSER_DIALOG = 9000;
constexpr int32_t DLG_BROWSER_PATH = 9001; // an edit field: the folder shown; typing a folder goes there
constexpr int32_t DLG_BROWSER_LIST = 9002; // its sub-folders, ".." first; picking one goes into it
constexpr int32_t DLG_BROWSER_OK = 1;
constexpr int32_t DLG_BROWSER_CANCEL = 2;
bool dlg_BrowseFolder(const std::string& title, std::string& folder);
void dlg_GetWorkArea(int32_t& x, int32_t& y, int32_t& width, int32_t& height);
