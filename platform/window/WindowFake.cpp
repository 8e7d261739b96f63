/*
 * Simulates a window system in memory, so that code above the window layer can run without a
 * display. State-changing calls act on a shared WndFakeState and leave a WndRecord that a test can
 * read back as text. Where a call can be scripted to fail, it asks Fails before it changes
 * anything, then adds its record with the outcome. Events wait in one queue, and their effect on
 * focus, keys and windows is applied when PollSystemEvent takes them out, not when they are
 * queued. Each window holds one count of the video system, taken in Create and given back in
 * Destroy.
 */
#include "platform/window/WindowFake.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>

#include "platform/fake/FakeCalls.h"

namespace
{
// The size is kept twice: width and height are the windowed size and survive a spell in full
// screen, while fullWidth and fullHeight count only while fullScreen is not Off.
struct FakeWindow : WndWindow
{
    std::string title;
    uint32_t flags = 0;
    int width = 0;
    int height = 0;
    bool shown = false;
    bool minimised = false;
    WndFullScreen fullScreen = WndFullScreen::Off;
    int fullWidth = 0; // the drawable while full screen
    int fullHeight = 0;
};

const char* EventName(WndEventType type)
{
    // Indexed by the enum's value, so the order here must follow WndEventType; a value past the
    // end gives "?".
    static const char* const kNames[] = {"None",     "Quit",     "Close",   "FocusGained", "FocusLost", "Minimised",
                                         "Restored", "Resized",  "KeyDown", "KeyUp",       "Text"};
    const size_t i = static_cast<size_t>(type);
    return i < sizeof(kNames) / sizeof(kNames[0]) ? kNames[i] : "?";
}
} // namespace

struct WndFakeState
{
    WndFakeConfig config;
    FakeRecorder<WndRecord> recorder;
    FakeFailures<WndCall, std::string> failures;
    // Init calls not yet matched by Shutdown, those made by Create included. The video system
    // counts as running while this is above zero.
    int initCount = 0;
    std::string lastError;
    // Held by unique_ptr so that a window's address, which is its handle, stays the same while
    // others come and go.
    std::vector<std::unique_ptr<FakeWindow>> windows;
    std::deque<WndEvent> events;
    std::array<uint8_t, WND_KEY_COUNT> keys{};
    // Null or a live window: each place that sets it goes through Live first, and Destroy clears
    // it.
    WndWindow* focus = nullptr;
    std::string clipboard;
    bool hasClipboard = false;
    std::vector<uint8_t> imageClipboard;

    // Finds the window by address without reading through the handle, and gives back the
    // FakeWindow itself, so no cast is needed. Null and handles of destroyed windows give null.
    FakeWindow* Live(const WndWindow* window) const
    {
        if (!window)
            return nullptr;
        for (const auto& w : windows)
            if (w.get() == window)
                return w.get();
        return nullptr;
    }

    // The scripted failure of a call, kept as the last error; true when the call must fail.
    bool Fails(WndCall call, WndRecord& record)
    {
        // Asking may use up a scripted failure, so a call must ask once only. Without a failure,
        // lastError keeps its earlier text.
        std::optional<std::string> error = failures.Next(call);
        if (!error)
            return false;
        lastError = *error;
        record.ok = false;
        return true;
    }

    // What the system's own event would have done to the window and the keyboard.
    void Apply(WndEvent& e)
    {
        // The window may have been destroyed while the event was waiting. The event is still
        // delivered, but with a null window, so the receiver never gets a dead handle.
        FakeWindow* window = Live(e.window);
        if (!window)
            e.window = nullptr;
        switch (e.type)
        {
        case WndEventType::KeyDown:
        case WndEventType::KeyUp:
            // A scancode outside the table changes no key state, though the event itself still
            // reaches the caller.
            if (e.scancode >= 0 && e.scancode < WND_KEY_COUNT)
                keys[static_cast<size_t>(e.scancode)] = e.type == WndEventType::KeyDown ? 1 : 0;
            break;
        case WndEventType::FocusGained: focus = window; break;
        case WndEventType::FocusLost:
            // Losing focus on a window that does not hold it changes nothing: if A gained focus
            // before B's FocusLost arrives, A keeps it. An event without a live window clears the
            // focus whoever has it.
            if (focus == window || !window)
                focus = nullptr;
            break;
        case WndEventType::Minimised:
            if (window)
                window->minimised = true;
            break;
        case WndEventType::Restored:
            if (window)
                window->minimised = false;
            break;
        case WndEventType::Resized:
            // Sizes of zero or less are ignored, so the window keeps its last usable size.
            if (window && e.width > 0 && e.height > 0)
            {
                window->width = e.width;
                window->height = e.height;
            }
            break;
        default: break;
        }
    }
};

const char* wnd_CallName(WndCall call)
{
    static const char* const kNames[] = {"Init",          "Shutdown",       "Create",        "Destroy", "Show",
                                         "Hide",          "Raise",          "SetTitle",      "SetClientSize",
                                         "GetDesktopMode", "SetFullScreen", "PostEvent",     "SetClipboardText",
                                         "CreateBitmap",  "DeleteBitmap",   "CreateMemoryContext",
                                         "DeleteMemoryContext", "SelectBitmap", "SetClipboardImage",
                                         "GetClipboardImage", "ShowCursor", "SetTopmost", "SetIcon",
                                         "SetScreenSaver", "SetWindowClass"};
    // Stops the build when a call is added without a name. It checks the number of names only, so
    // their order must be kept in step with WndCall by hand.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(WndCall::Count));
    const size_t i = static_cast<size_t>(call);
    return i < static_cast<size_t>(WndCall::Count) ? kNames[i] : "Unknown";
}

// Gives one line for a record: the call's name, the details that matter for that call, and " ->
// failed" when it did not succeed. Tests may compare this text, so a change of format can break
// them.
std::string WndRecord::ToString() const
{
    std::string s = wnd_CallName(call);
    char buf[96];
    switch (call)
    {
    case WndCall::Create:
        // A window titled Main of 800x600 with flags 1 reads: Create 'Main' 800x600 flags=0x1.
        std::snprintf(buf, sizeof(buf), " '%s' %dx%d flags=0x%X", text.c_str(), width, height, flags);
        s += buf;
        break;
    case WndCall::SetTitle:
    case WndCall::SetWindowClass: s += " '" + text + "'"; break;
    case WndCall::ShowCursor:
    case WndCall::SetTopmost:
    case WndCall::SetScreenSaver: s += value ? " on" : " off"; break;
    case WndCall::SetIcon:
        std::snprintf(buf, sizeof(buf), " %dx%d", width, height);
        s += buf;
        break;
    case WndCall::SetClientSize:
        std::snprintf(buf, sizeof(buf), " %dx%d", width, height);
        s += buf;
        break;
    case WndCall::GetDesktopMode: s += " display " + std::to_string(value); break;
    case WndCall::SetFullScreen:
    {
        static const char* const kKinds[] = {"Off", "Desktop", "Exclusive"};
        s += ' ';
        // The remainder keeps the index inside the three names whatever value was passed in.
        s += kKinds[static_cast<size_t>(fullScreen) % 3];
        // The size is there only when the caller gave a mode, as in "SetFullScreen Exclusive
        // 1024x768"; without one the line ends after the kind.
        if (width || height)
        {
            std::snprintf(buf, sizeof(buf), " %dx%d", width, height);
            s += buf;
        }
        break;
    }
    case WndCall::PostEvent: s += ' '; s += EventName(event.type); break;
    case WndCall::SetClipboardText: s += " '" + text + "'"; break;
    case WndCall::CreateBitmap:
        std::snprintf(buf, sizeof(buf), " %dx%d", width, height);
        s += buf;
        break;
    case WndCall::SelectBitmap: s += value ? " bitmap" : " none"; break;
    case WndCall::SetClipboardImage:
    case WndCall::GetClipboardImage:
        // Width, height and bits per pixel, as in "SetClipboardImage 800x600x24". They are left
        // out for a failed call and for data too short for DescribeDib to read.
        if (ok && (width || height))
        {
            std::snprintf(buf, sizeof(buf), " %dx%dx%d", width, height, value);
            s += buf;
        }
        break;
    default: break;
    }
    if (!ok)
        s += " -> failed";
    return s;
}

// Offers six modes: 640x480, 800x600 and 1024x768 first at 16 bits, then the same three at 32. The
// other settings keep the defaults of WndFakeConfig.
WndFakeConfig wnd_FakeStandardConfig()
{
    WndFakeConfig c;
    for (uint32_t bits : {16u, 32u})
        for (auto [w, h] : {std::pair{640u, 480u}, std::pair{800u, 600u}, std::pair{1024u, 768u}})
            c.displayModes.push_back(WndDisplayMode{w, h, bits, 60});
    return c;
}

WndFakeBackend::WndFakeBackend(WndFakeConfig config) : m_State(std::make_unique<WndFakeState>())
{
    m_State->config = std::move(config);
}

// Defined here because unique_ptr needs the complete WndFakeState to delete it, and that type is
// known only in this source file.
WndFakeBackend::~WndFakeBackend() = default;

// Gives the live settings, not a copy. They are read at the time of each call, so a change takes
// effect on the next one, but a window already in full screen keeps the size it was given.
WndFakeConfig& WndFakeBackend::Config()
{
    return m_State->config;
}

const std::vector<WndRecord>& WndFakeBackend::Records() const
{
    return m_State->recorder.Records();
}

void WndFakeBackend::ClearRecords()
{
    m_State->recorder.Clear();
}

size_t WndFakeBackend::Count(WndCall call) const
{
    return m_State->recorder.Count(call);
}

std::vector<WndRecord> WndFakeBackend::Find(WndCall call) const
{
    return m_State->recorder.Find(call);
}

std::string WndFakeBackend::Log() const
{
    return m_State->recorder.Log();
}

// Only calls that ask Fails can be made to fail: Init, Create, GetDesktopMode, SetFullScreen,
// PostEvent, SetClipboardText, CreateBitmap, CreateMemoryContext, SelectBitmap, SetClipboardImage
// and GetClipboardImage. A script for another call, such as Show, has no effect.
void WndFakeBackend::FailNext(WndCall call, const std::string& error, int times)
{
    m_State->failures.FailNext(call, error, times);
}

void WndFakeBackend::ClearFailures()
{
    m_State->failures.Clear();
}

// Plays the system's part: the event joins the same queue as those of PostEvent, but leaves no
// record and cannot be made to fail.
void WndFakeBackend::QueueEvent(const WndEvent& event)
{
    m_State->events.push_back(event);
}

size_t WndFakeBackend::PendingEventCount() const
{
    return m_State->events.size();
}

// Changes the key state at once and queues no event, unlike a queued KeyDown, which changes it
// when polled.
void WndFakeBackend::SetKeyDown(int32_t scancode, bool down)
{
    if (scancode >= 0 && scancode < WND_KEY_COUNT)
        m_State->keys[static_cast<size_t>(scancode)] = down ? 1 : 0;
}

// A handle that is not live clears the focus. No focus event is queued.
void WndFakeBackend::SetFocus(WndWindow* window)
{
    m_State->focus = m_State->Live(window);
}

int WndFakeBackend::InitCount() const
{
    return m_State->initCount;
}

// Lists the windows in the order they were created. The vector is a copy, but its handles are good
// only until each window is destroyed.
std::vector<WndWindow*> WndFakeBackend::Windows() const
{
    std::vector<WndWindow*> live;
    for (const auto& w : m_State->windows)
        live.push_back(w.get());
    return live;
}

std::string WndFakeBackend::Title(const WndWindow* window) const
{
    const FakeWindow* w = m_State->Live(window);
    return w ? w->title : std::string();
}

bool WndFakeBackend::IsShown(const WndWindow* window) const
{
    const FakeWindow* w = m_State->Live(window);
    return w && w->shown;
}

const char* WndFakeBackend::GetName() const
{
    return "fake";
}

// Each success adds one to the count, so it must be paired with a Shutdown. A scripted failure
// leaves the count alone.
bool WndFakeBackend::Init()
{
    WndRecord r;
    r.call = WndCall::Init;
    const bool failed = m_State->Fails(WndCall::Init, r);
    if (!failed)
        ++m_State->initCount;
    m_State->recorder.Add(std::move(r));
    return !failed;
}

void WndFakeBackend::Shutdown()
{
    WndRecord r;
    r.call = WndCall::Shutdown;
    // A Shutdown without a matching Init is recorded as failed and never takes the count below
    // zero.
    r.ok = m_State->initCount > 0;
    // Only the last Shutdown stops the system: after one Init and two windows the count is 3, and
    // the clipboard text and keys survive until it reaches 0. Windows, queued events and the image
    // clipboard are not touched here.
    if (m_State->initCount > 0 && --m_State->initCount == 0)
    {
        // The system's clipboard of a headless driver and its keyboard go with the video system.
        m_State->clipboard.clear();
        m_State->hasClipboard = false;
        m_State->keys.fill(0);
    }
    m_State->recorder.Add(std::move(r));
}

bool WndFakeBackend::IsInitialised() const
{
    return m_State->initCount > 0;
}

std::string WndFakeBackend::GetVideoDriverName() const
{
    return m_State->initCount > 0 ? m_State->config.videoDriver : std::string();
}

std::string WndFakeBackend::GetLastError() const
{
    return m_State->lastError;
}

WndWindow* WndFakeBackend::Create(const char* title, int width, int height, uint32_t flags)
{
    WndRecord r;
    r.call = WndCall::Create;
    r.text = title ? title : "";
    r.width = width;
    r.height = height;
    r.flags = flags;
    FakeWindow* made = nullptr;
    // A scripted failure comes before the size check, so it is used up even when the size is bad
    // too.
    if (m_State->Fails(WndCall::Create, r))
        r.ok = false;
    else if (width <= 0 || height <= 0)
    {
        // Refused before Init, so a bad size leaves the count of the video system as it was.
        m_State->lastError = "wnd_Create: window size must be positive";
        r.ok = false;
    }
    else if (!Init())
        r.ok = false;
    else
    {
        auto window = std::make_unique<FakeWindow>();
        window->title = r.text;
        window->flags = flags;
        window->width = width;
        window->height = height;
        // A window starts shown unless it was made with WND_HIDDEN. Creating it does not give it
        // the focus.
        window->shown = !(flags & WND_HIDDEN);
        made = window.get();
        m_State->windows.push_back(std::move(window));
        r.window = made;
    }
    // Added after the nested Init, so the log reads Init, then Create. If that Init was scripted
    // to fail, both lines end in " -> failed".
    m_State->recorder.Add(std::move(r));
    return made;
}

void WndFakeBackend::Destroy(WndWindow* window)
{
    FakeWindow* w = m_State->Live(window);
    // A handle that is not live leaves no record and, above all, does not reach Shutdown, which
    // would give back a count held by someone else.
    if (!w)
        return;
    WndRecord r;
    r.call = WndCall::Destroy;
    r.window = w;
    m_State->recorder.Add(std::move(r));
    // Must come before the window is freed, or GetKeyboardFocus would hand out a dead pointer.
    if (m_State->focus == w)
        m_State->focus = nullptr;
    auto& list = m_State->windows;
    // The search cannot miss, as Live has just found the window in this list.
    list.erase(std::find_if(list.begin(), list.end(), [w](const auto& p) { return p.get() == w; }));
    // Gives back the count taken in Create, so the log shows Destroy, then Shutdown. With no other
    // count held, this also clears the clipboard text and the keys.
    Shutdown();
}

bool WndFakeBackend::IsWindow(const WndWindow* window) const
{
    return m_State->Live(window) != nullptr;
}

bool WndFakeBackend::HasOpenGL(const WndWindow* window) const
{
    const FakeWindow* w = m_State->Live(window);
    // Both must agree: the configuration offers OpenGL and the window was not made with
    // WND_NO_OPENGL.
    return w && m_State->config.openGL && !(w->flags & WND_NO_OPENGL);
}

void WndFakeBackend::Show(WndWindow* window)
{
    if (FakeWindow* w = m_State->Live(window))
    {
        // Takes effect at once, with no event queued. As with the other window calls built this
        // way, a handle that is not live changes nothing and is not recorded.
        w->shown = true;
        WndRecord r;
        r.call = WndCall::Show;
        r.window = w;
        m_State->recorder.Add(std::move(r));
    }
}

void WndFakeBackend::Hide(WndWindow* window)
{
    if (FakeWindow* w = m_State->Live(window))
    {
        w->shown = false;
        WndRecord r;
        r.call = WndCall::Hide;
        r.window = w;
        m_State->recorder.Add(std::move(r));
    }
}

void WndFakeBackend::Raise(WndWindow* window)
{
    if (FakeWindow* w = m_State->Live(window))
    {
        // Moves the focus directly. No FocusGained or FocusLost is queued, so a test that needs
        // those events has to queue them.
        m_State->focus = w;
        WndRecord r;
        r.call = WndCall::Raise;
        r.window = w;
        m_State->recorder.Add(std::move(r));
    }
}

void WndFakeBackend::SetTitle(WndWindow* window, const char* title)
{
    if (FakeWindow* w = m_State->Live(window))
    {
        w->title = title ? title : "";
        WndRecord r;
        r.call = WndCall::SetTitle;
        r.window = w;
        r.text = w->title;
        m_State->recorder.Add(std::move(r));
    }
}

bool WndFakeBackend::IsMinimised(const WndWindow* window) const
{
    const FakeWindow* w = m_State->Live(window);
    return w && w->minimised;
}

bool WndFakeBackend::HasFocus(const WndWindow* window) const
{
    return window && m_State->focus == window && m_State->Live(window);
}

WndWindow* WndFakeBackend::GetKeyboardFocus() const
{
    return m_State->focus;
}

void WndFakeBackend::GetClientSize(const WndWindow* window, int& width, int& height) const
{
    // Zeroed first, so a handle that is not live gives 0x0 rather than the caller's old values.
    width = height = 0;
    if (const FakeWindow* w = m_State->Live(window))
    {
        // An 800x600 window in exclusive 1024x768 reports 1024x768, and 800x600 again once it is
        // Off.
        const bool full = w->fullScreen != WndFullScreen::Off;
        width = full ? w->fullWidth : w->width;
        height = full ? w->fullHeight : w->height;
    }
}

void WndFakeBackend::GetDrawableSize(const WndWindow* window, int& width, int& height) const
{
    // Drawable and client size are the same here, so no display scaling is simulated.
    GetClientSize(window, width, height);
}

void WndFakeBackend::SetClientSize(WndWindow* window, int width, int height)
{
    if (FakeWindow* w = m_State->Live(window))
    {
        // Sets the windowed size only; in full screen the change shows once the window leaves it.
        // No Resized event is queued.
        w->width = width;
        w->height = height;
        WndRecord r;
        r.call = WndCall::SetClientSize;
        r.window = w;
        r.width = width;
        r.height = height;
        m_State->recorder.Add(std::move(r));
    }
}

int WndFakeBackend::GetDisplayCount() const
{
    return m_State->initCount > 0 ? m_State->config.displayCount : 0;
}

std::vector<WndDisplayMode> WndFakeBackend::GetDisplayModes(int display) const
{
    // Only display 0 has modes, whatever displayCount says, and only while the system is running.
    if (m_State->initCount == 0 || display != 0)
        return {};
    return m_State->config.displayModes;
}

bool WndFakeBackend::GetDesktopMode(WndDisplayMode& mode, int display)
{
    WndRecord r;
    r.call = WndCall::GetDesktopMode;
    r.value = display;
    if (!m_State->Fails(WndCall::GetDesktopMode, r))
    {
        // Before Init the call fails without touching lastError; an unknown display sets a
        // message. In either case mode is left as it was.
        if (m_State->initCount == 0)
            r.ok = false;
        else if (display < 0 || display >= m_State->config.displayCount)
        {
            m_State->lastError = "wnd_GetDesktopMode: no such display";
            r.ok = false;
        }
        else
            mode = m_State->config.desktop;
    }
    // Read before the record is moved into the recorder, since a moved-from record should not be
    // relied on. The other calls that return r.ok do the same.
    const bool ok = r.ok;
    m_State->recorder.Add(std::move(r));
    return ok;
}

bool WndFakeBackend::SetFullScreen(WndWindow* window, WndFullScreen kind, const WndDisplayMode* mode)
{
    FakeWindow* w = m_State->Live(window);
    WndRecord r;
    r.call = WndCall::SetFullScreen;
    // Null when the handle is not live; the call is still recorded, as failed.
    r.window = w;
    r.fullScreen = kind;
    if (mode)
    {
        r.width = static_cast<int32_t>(mode->width);
        r.height = static_cast<int32_t>(mode->height);
    }
    if (m_State->Fails(WndCall::SetFullScreen, r))
        r.ok = false;
    else if (!w)
    {
        m_State->lastError = "wnd_SetFullScreen: not a window";
        r.ok = false;
    }
    else
    {
        w->fullScreen = kind;
        const WndFakeConfig& c = m_State->config;
        // The size is chosen in this order: the configured full-screen size if both sides are
        // positive, then the given mode if the kind is Exclusive and the mode has a size, then the
        // desktop. With no configured size, Desktop with a 640x480 mode still takes the desktop's
        // size.
        if (c.fullScreenWidth > 0 && c.fullScreenHeight > 0)
        {
            w->fullWidth = c.fullScreenWidth;
            w->fullHeight = c.fullScreenHeight;
        }
        else if (kind == WndFullScreen::Exclusive && mode && mode->width && mode->height)
        {
            w->fullWidth = static_cast<int>(mode->width);
            w->fullHeight = static_cast<int>(mode->height);
        }
        else
        {
            w->fullWidth = static_cast<int>(c.desktop.width);
            w->fullHeight = static_cast<int>(c.desktop.height);
        }
    }
    const bool ok = r.ok;
    m_State->recorder.Add(std::move(r));
    return ok;
}

WndFullScreen WndFakeBackend::GetFullScreen(const WndWindow* window) const
{
    const FakeWindow* w = m_State->Live(window);
    return w ? w->fullScreen : WndFullScreen::Off;
}

bool WndFakeBackend::PollSystemEvent(WndEvent& event, const void*& system)
{
    if (m_State->events.empty())
        return false;
    // Copied out before the pop, then applied to the copy, so the caller sees the window as Apply
    // left it. Events come out in the order they went in.
    event = m_State->events.front();
    m_State->events.pop_front();
    m_State->Apply(event);
    // The fake has no system record of its own, so the caller gets null and has nothing to pass to
    // a raw hook.
    system = nullptr;
    return true;
}

bool WndFakeBackend::PostEvent(const WndEvent& event)
{
    WndRecord r;
    r.call = WndCall::PostEvent;
    r.window = event.window;
    r.event = event;
    // A scripted failure drops the event: it is recorded but never queued.
    if (!m_State->Fails(WndCall::PostEvent, r))
        m_State->events.push_back(event);
    const bool ok = r.ok;
    m_State->recorder.Add(std::move(r));
    return ok;
}

const uint8_t* WndFakeBackend::GetKeyboardState() const
{
    // The table has a fixed place in the state, so the pointer stays good for the back end's
    // lifetime and shows later key changes.
    return m_State->keys.data();
}

bool WndFakeBackend::SetClipboardText(const char* text)
{
    WndRecord r;
    r.call = WndCall::SetClipboardText;
    r.text = text ? text : "";
    if (!m_State->Fails(WndCall::SetClipboardText, r))
    {
        m_State->clipboard = r.text;
        // Null and empty text both empty the clipboard, so HasClipboardText then answers false.
        m_State->hasClipboard = !r.text.empty();
    }
    const bool ok = r.ok;
    m_State->recorder.Add(std::move(r));
    return ok;
}

std::string WndFakeBackend::GetClipboardText() const
{
    return m_State->clipboard;
}

bool WndFakeBackend::HasClipboardText() const
{
    return m_State->hasClipboard;
}

namespace
{
// The size fields of a packed DIB, for the records.
void DescribeDib(const std::vector<uint8_t>& dib, WndRecord& r)
{
    // The last byte read below is at offset 15. Shorter data leaves the record's fields at their
    // earlier values.
    if (dib.size() < 16)
        return;
    // Puts a little-endian number together byte by byte, whatever the machine's own order: 20 03
    // 00 00 (hex) gives 0x320, which is 800.
    auto u32 = [&](size_t at) {
        return uint32_t(dib[at]) | uint32_t(dib[at + 1]) << 8 | uint32_t(dib[at + 2]) << 16 | uint32_t(dib[at + 3]) << 24;
    };
    r.width = int32_t(u32(4));
    // Read as signed, because a DIB stored top row first has a negative height: A8 FD FF FF (hex)
    // gives -600.
    r.height = int32_t(u32(8));
    // The bit count is a 16-bit field: 18 00 (hex) gives 24.
    r.value = int32_t(dib[14] | dib[15] << 8);
}
} // namespace

// Stands for another program filling the clipboard: no record is left and no scripted failure is
// used up.
void WndFakeBackend::SetClipboardContent(const std::vector<uint8_t>& dib)
{
    m_State->imageClipboard = dib;
}

std::vector<uint8_t> WndFakeBackend::ClipboardContent() const
{
    return m_State->imageClipboard;
}

WndBitmap* WndFakeBackend::CreateBitmap(const WndWindow* compatibleWith, int width, int height)
{
    WndRecord r;
    r.call = WndCall::CreateBitmap;
    r.window = compatibleWith;
    r.width = width;
    r.height = height;
    // A scripted failure returns null before any bitmap is made. Otherwise the base class makes
    // it, so it is listed with the layer's live bitmaps like one of any other back end.
    WndBitmap* bitmap = m_State->Fails(WndCall::CreateBitmap, r) ? nullptr
                                                                  : WndBackend::CreateBitmap(compatibleWith, width, height);
    m_State->recorder.Add(std::move(r));
    return bitmap;
}

void WndFakeBackend::DeleteBitmap(WndBitmap* bitmap)
{
    WndRecord r;
    r.call = WndCall::DeleteBitmap;
    // Holds the call alone, with nothing to tell which bitmap it was.
    m_State->recorder.Add(std::move(r));
    WndBackend::DeleteBitmap(bitmap);
}

WndMemoryContext* WndFakeBackend::CreateMemoryContext(const WndWindow* compatibleWith)
{
    WndRecord r;
    r.call = WndCall::CreateMemoryContext;
    r.window = compatibleWith;
    WndMemoryContext* context =
        m_State->Fails(WndCall::CreateMemoryContext, r) ? nullptr : WndBackend::CreateMemoryContext(compatibleWith);
    m_State->recorder.Add(std::move(r));
    return context;
}

void WndFakeBackend::DeleteMemoryContext(WndMemoryContext* context)
{
    WndRecord r;
    r.call = WndCall::DeleteMemoryContext;
    m_State->recorder.Add(std::move(r));
    WndBackend::DeleteMemoryContext(context);
}

bool WndFakeBackend::SelectBitmap(WndMemoryContext* context, WndBitmap* bitmap)
{
    WndRecord r;
    r.call = WndCall::SelectBitmap;
    r.value = bitmap ? 1 : 0;
    // On a scripted failure the base class is not called, so the context keeps its earlier
    // selection.
    const bool ok = !m_State->Fails(WndCall::SelectBitmap, r) && WndBackend::SelectBitmap(context, bitmap);
    m_State->recorder.Add(std::move(r));
    return ok;
}

bool WndFakeBackend::SetClipboardImage(WndWindow* owner, const std::vector<uint8_t>& dib)
{
    WndRecord r;
    r.call = WndCall::SetClipboardImage;
    r.window = owner;
    // Described before the outcome is known, so a failed record still carries the size in its
    // fields, although ToString leaves it out.
    DescribeDib(dib, r);
    if (!m_State->Fails(WndCall::SetClipboardImage, r))
        m_State->imageClipboard = dib;
    const bool ok = r.ok;
    m_State->recorder.Add(std::move(r));
    return ok;
}

bool WndFakeBackend::GetClipboardImage(WndWindow* owner, std::vector<uint8_t>& dib)
{
    WndRecord r;
    r.call = WndCall::GetClipboardImage;
    r.window = owner;
    bool ok = false;
    // The script is asked first, so a scripted failure is used up even when the clipboard is
    // empty. An empty clipboard also fails, but sets no lastError. On failure dib is left as it
    // was.
    if (!m_State->Fails(WndCall::GetClipboardImage, r) && !m_State->imageClipboard.empty())
    {
        dib = m_State->imageClipboard;
        DescribeDib(dib, r);
        ok = true;
    }
    r.ok = ok;
    m_State->recorder.Add(std::move(r));
    return ok;
}

bool WndFakeBackend::HasClipboardImage()
{
    return !m_State->imageClipboard.empty();
}

bool WndFakeBackend::GetClipboardImageHeader(WndDibHeader& header)
{
    // Reads the present image directly, without a record, so a test can call it without changing
    // the log.
    const std::vector<uint8_t>& dib = m_State->imageClipboard;
    return wnd_ReadDibHeader(dib.data(), dib.size(), header);
}

void WndFakeBackend::ShowCursor(bool shown)
{
    WndRecord r;
    r.call = WndCall::ShowCursor;
    r.value = shown ? 1 : 0;
    m_State->recorder.Add(std::move(r));
}

void WndFakeBackend::SetTopmost(WndWindow* window, bool topmost)
{
    if (FakeWindow* w = m_State->Live(window))
    {
        // Only the record shows the change; the window keeps no topmost state to ask for later.
        WndRecord r;
        r.call = WndCall::SetTopmost;
        r.window = w;
        r.value = topmost ? 1 : 0;
        m_State->recorder.Add(std::move(r));
    }
}

bool WndFakeBackend::SetIcon(WndWindow* window, int width, int height, const uint8_t* rgba)
{
    FakeWindow* w = m_State->Live(window);
    if (!w)
        return false;
    WndRecord r;
    r.call = WndCall::SetIcon;
    r.window = w;
    r.width = width;
    r.height = height;
    // Of the pixels only the first byte is kept, so rgba must hold at least one byte when the
    // window is live.
    r.value = rgba[0];
    m_State->recorder.Add(std::move(r));
    return true;
}

void WndFakeBackend::SetScreenSaverEnabled(bool enabled)
{
    WndRecord r;
    r.call = WndCall::SetScreenSaver;
    r.value = enabled ? 1 : 0;
    m_State->recorder.Add(std::move(r));
}

void WndFakeBackend::SetWindowClass(const char* name)
{
    WndRecord r;
    r.call = WndCall::SetWindowClass;
    r.text = name ? name : "";
    m_State->recorder.Add(std::move(r));
}
