#pragma once
// The recording window back end: windows that exist only as records, a display configured by the
// test, events played from a script, a keyboard and a focus set by hand or by the events played, and
// calls that fail on script. Install it with wnd_SetBackend while no window is alive.
//
// Scripted events come out of wnd_PollEvent in the order they were queued, each shown to the raw hook
// first (with no system record). As each comes out it does to the fake what the system's own event
// would have done: key downs and ups change the keyboard state, focus events move the focus,
// minimise and restore events the minimised state, resize events the client size. Events naming a
// window that is not alive come out with no window, as the system's do.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/WindowBackend.h"

enum class WndCall : uint8_t
{
    Init,
    Shutdown,
    Create,
    Destroy,
    Show,
    Hide,
    Raise,
    SetTitle,
    SetClientSize,
    GetDesktopMode,
    SetFullScreen,
    PostEvent,
    SetClipboardText,
    CreateBitmap,
    DeleteBitmap,
    CreateMemoryContext,
    DeleteMemoryContext,
    SelectBitmap,
    SetClipboardImage,
    GetClipboardImage,
    ShowCursor,
    SetTopmost,
    SetIcon,
    SetScreenSaver,
    SetWindowClass,
    Count
};
const char* wnd_CallName(WndCall call);

// One call. Fields by call: Create: text (title), width, height, flags, window (the new one, null when
// it failed). Destroy, Show, Hide, Raise: window. SetTitle: window, text. SetClientSize: window, width,
// height. GetDesktopMode: value (display). SetFullScreen: window, fullScreen, width and height (the
// mode asked for, 0 without one). PostEvent: event. SetClipboardText: text. CreateBitmap: width,
// height, window (the window it is made compatible with). SelectBitmap: value (1 when a bitmap was
// given, 0 to deselect). SetClipboardImage, GetClipboardImage: width and height from the DIB's header
// (the height signed as stored), value its bits per pixel, window the owner. ShowCursor, SetScreenSaver:
// value 1 shown or enabled, 0 not. SetTopmost: window, value 1 on, 0 off. SetIcon: window, width,
// height, value the first pixel's red. SetWindowClass: text.
struct WndRecord
{
    WndCall call = WndCall::Count;
    bool ok = true;
    const WndWindow* window = nullptr;
    std::string text;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t flags = 0;
    int32_t value = 0;
    WndFullScreen fullScreen = WndFullScreen::Off;
    WndEvent event;

    // One line, e.g. "Create 'Game' 640x480 flags=0x1".
    std::string ToString() const;
};

struct WndFakeConfig
{
    std::string videoDriver = "fake";
    // Windows can carry an OpenGL context (the fake makes none; false plays a driver without GL).
    bool openGL = false;
    int displayCount = 1;
    WndDisplayMode desktop{1024, 768, 32, 60};
    std::vector<WndDisplayMode> displayModes;
    // Full screen leaves the drawable at this size when not 0 x 0 (a display that cannot change its
    // mode); otherwise it takes the mode's size, or the desktop's for Desktop.
    int fullScreenWidth = 0;
    int fullScreenHeight = 0;
};

// Desktop 1024 x 768 x 32 at 60 Hz; modes 640 x 480, 800 x 600 and 1024 x 768 at 16 and 32 bits.
WndFakeConfig wnd_FakeStandardConfig();

struct WndFakeState;

class WndFakeBackend : public WndBackend
{
public:
    explicit WndFakeBackend(WndFakeConfig config = wnd_FakeStandardConfig());
    ~WndFakeBackend() override;

    WndFakeConfig& Config();

    const std::vector<WndRecord>& Records() const;
    void ClearRecords();
    size_t Count(WndCall call) const;
    std::vector<WndRecord> Find(WndCall call) const;
    std::string Log() const;

    // The next `times` calls of that kind fail (times < 0: every call from now on), leaving `error` as
    // the layer's last error. Only calls that can fail take a script: Init, Create, GetDesktopMode,
    // SetFullScreen, PostEvent, SetClipboardText, CreateBitmap, CreateMemoryContext, SelectBitmap,
    // SetClipboardImage, GetClipboardImage. Scripts of one call run one after the other.
    void FailNext(WndCall call, const std::string& error, int times = 1);
    void ClearFailures();

    // Scripted input.
    void QueueEvent(const WndEvent& event);
    size_t PendingEventCount() const;
    void SetKeyDown(int32_t scancode, bool down);
    void SetFocus(WndWindow* window); // null: no window of ours has the keyboard
    // What another program put on the image clipboard (a packed DIB; empty: nothing).
    void SetClipboardContent(const std::vector<uint8_t>& dib);
    // What the image clipboard holds now (empty: nothing).
    std::vector<uint8_t> ClipboardContent() const;

    // What the fake holds.
    int InitCount() const;
    std::vector<WndWindow*> Windows() const; // live windows, oldest first
    std::string Title(const WndWindow* window) const;
    bool IsShown(const WndWindow* window) const;

    const char* GetName() const override;
    bool Init() override;
    void Shutdown() override;
    bool IsInitialised() const override;
    std::string GetVideoDriverName() const override;
    std::string GetLastError() const override;

    WndWindow* Create(const char* title, int width, int height, uint32_t flags) override;
    void Destroy(WndWindow* window) override;
    bool IsWindow(const WndWindow* window) const override;
    bool HasOpenGL(const WndWindow* window) const override;
    void Show(WndWindow* window) override;
    void Hide(WndWindow* window) override;
    void Raise(WndWindow* window) override;
    void SetTitle(WndWindow* window, const char* title) override;
    bool IsMinimised(const WndWindow* window) const override;
    bool HasFocus(const WndWindow* window) const override;
    WndWindow* GetKeyboardFocus() const override;
    void GetClientSize(const WndWindow* window, int& width, int& height) const override;
    void GetDrawableSize(const WndWindow* window, int& width, int& height) const override;
    void SetClientSize(WndWindow* window, int width, int height) override;

    int GetDisplayCount() const override;
    std::vector<WndDisplayMode> GetDisplayModes(int display) const override;
    bool GetDesktopMode(WndDisplayMode& mode, int display) override;
    bool SetFullScreen(WndWindow* window, WndFullScreen kind, const WndDisplayMode* mode) override;
    WndFullScreen GetFullScreen(const WndWindow* window) const override;

    bool PollSystemEvent(WndEvent& event, const void*& system) override;
    bool PostEvent(const WndEvent& event) override;
    const uint8_t* GetKeyboardState() const override;

    bool SetClipboardText(const char* text) override;
    std::string GetClipboardText() const override;
    bool HasClipboardText() const override;

    WndBitmap* CreateBitmap(const WndWindow* compatibleWith, int width, int height) override;
    void DeleteBitmap(WndBitmap* bitmap) override;
    WndMemoryContext* CreateMemoryContext(const WndWindow* compatibleWith) override;
    void DeleteMemoryContext(WndMemoryContext* context) override;
    bool SelectBitmap(WndMemoryContext* context, WndBitmap* bitmap) override;
    bool SetClipboardImage(WndWindow* owner, const std::vector<uint8_t>& dib) override;
    bool GetClipboardImage(WndWindow* owner, std::vector<uint8_t>& dib) override;
    bool HasClipboardImage() override;
    bool GetClipboardImageHeader(WndDibHeader& header) override;
    void ShowCursor(bool shown) override;
    void SetTopmost(WndWindow* window, bool topmost) override;
    bool SetIcon(WndWindow* window, int width, int height, const uint8_t* rgba) override;
    void SetScreenSaverEnabled(bool enabled) override;
    void SetWindowClass(const char* name) override;

private:
    std::unique_ptr<WndFakeState> m_State;
};
