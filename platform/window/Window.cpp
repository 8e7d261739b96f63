/*
 * Gives the program one set of free functions for windows, events, keyboard and clipboard, and
 * passes most of the work to the back end that wnd_Backend picks at each call. What stays here is
 * a little shared state: the quit request, the raw event hook, and the last cursor, screen saver
 * and window class settings. Events travel from the back end through the hook and then the filter
 * to the caller of wnd_PollEvent. Some guards kept here turn away bad sizes and scan codes before
 * a back end sees them.
 */
#include "platform/window/Window.h"

#include "platform/window/WindowBackend.h"

#include "platform/sys/SysSignal.h"

namespace
{
// Null stands for the SDL back end. The pointer is borrowed: whoever installs a back end must keep
// it alive while it is in use.
WndBackend* s_Backend = nullptr;
bool s_QuitRequested = false;
bool s_CursorShown = true;
bool s_ScreenSaverEnabled = true;
std::string s_WindowClass;
WndRawEventHook s_RawHook = nullptr;
void* s_RawHookUser = nullptr;
} // namespace

WndBackend& wnd_Backend()
{
    return s_Backend ? *s_Backend : wnd_SdlBackend();
}

// Swaps the pointer and nothing else: neither back end is started or shut down, and remembered
// settings such as a hidden cursor are not passed on to the new one.
void wnd_SetBackend(WndBackend* backend)
{
    s_Backend = backend;
}

bool wnd_Init()
{
    return wnd_Backend().Init();
}

void wnd_Shutdown()
{
    wnd_Backend().Shutdown();
}

bool wnd_IsInitialised()
{
    return wnd_Backend().IsInitialised();
}

std::string wnd_GetVideoDriverName()
{
    return wnd_Backend().GetVideoDriverName();
}

std::string wnd_GetLastError()
{
    return wnd_Backend().GetLastError();
}

WndWindow* wnd_Create(const char* title, int width, int height, uint32_t flags)
{
    return wnd_Backend().Create(title, width, height, flags);
}

void wnd_Destroy(WndWindow* window)
{
    wnd_Backend().Destroy(window);
}

bool wnd_IsWindow(const WndWindow* window)
{
    return wnd_Backend().IsWindow(window);
}

bool wnd_HasOpenGL(const WndWindow* window)
{
    return wnd_Backend().HasOpenGL(window);
}

void wnd_Show(WndWindow* window)
{
    wnd_Backend().Show(window);
}

void wnd_Hide(WndWindow* window)
{
    wnd_Backend().Hide(window);
}

void wnd_Raise(WndWindow* window)
{
    wnd_Backend().Raise(window);
}

void wnd_SetTitle(WndWindow* window, const char* title)
{
    wnd_Backend().SetTitle(window, title ? title : "");
}

bool wnd_IsMinimised(const WndWindow* window)
{
    return wnd_Backend().IsMinimised(window);
}

bool wnd_HasFocus(const WndWindow* window)
{
    return wnd_Backend().HasFocus(window);
}

WndWindow* wnd_GetKeyboardFocus()
{
    return wnd_Backend().GetKeyboardFocus();
}

void wnd_GetClientSize(const WndWindow* window, int& width, int& height)
{
    wnd_Backend().GetClientSize(window, width, height);
}

void wnd_GetDrawableSize(const WndWindow* window, int& width, int& height)
{
    wnd_Backend().GetDrawableSize(window, width, height);
}

void wnd_SetClientSize(WndWindow* window, int width, int height)
{
    if (width > 0 && height > 0)
        wnd_Backend().SetClientSize(window, width, height);
}

int wnd_GetDisplayCount()
{
    return wnd_Backend().GetDisplayCount();
}

std::vector<WndDisplayMode> wnd_GetDisplayModes(int display)
{
    return wnd_Backend().GetDisplayModes(display);
}

bool wnd_GetDesktopMode(WndDisplayMode& mode, int display)
{
    // Cleared first, so none of the caller's old values remain if the back end fills in nothing.
    mode = WndDisplayMode{};
    return wnd_Backend().GetDesktopMode(mode, display);
}

bool wnd_SetFullScreen(WndWindow* window, WndFullScreen kind, const WndDisplayMode* mode)
{
    return wnd_Backend().SetFullScreen(window, kind, mode);
}

WndFullScreen wnd_GetFullScreen(const WndWindow* window)
{
    return wnd_Backend().GetFullScreen(window);
}

bool wnd_PollEvent(WndEvent& event)
{
    // A quit signal is one quit message, with or without a video system.
    if (sys_TakeQuitSignal())
    {
        // Answered ahead of the back end's queue and without a call to the raw hook.
        s_QuitRequested = true;
        event = WndEvent{};
        event.type = WndEventType::Quit;
        return true;
    }
    WndBackend& backend = wnd_Backend();
    if (!backend.IsInitialised())
        return false;
    WndEvent e;
    const void* system = nullptr;
    // One call may take several system events: those of type None reach the hook and are then
    // skipped. On a false return the caller's event is left as it was.
    while (backend.PollSystemEvent(e, system))
    {
        if (s_RawHook)
            s_RawHook(e, system, s_RawHookUser);
        if (e.type == WndEventType::None)
            continue;
        // Remembered here, so the request outlives wnd_PumpEvents, which throws the event itself
        // away.
        if (e.type == WndEventType::Quit)
            s_QuitRequested = true;
        event = e;
        return true;
    }
    return false;
}

void wnd_PumpEvents()
{
    WndEvent event;
    while (wnd_PollEvent(event))
    {
    }
}

bool wnd_QuitRequested()
{
    return s_QuitRequested || sys_QuitSignalled();
}

void wnd_ClearQuitRequest()
{
    // Drops the flag alone; wnd_QuitRequested can still answer true through sys_QuitSignalled().
    s_QuitRequested = false;
}

void wnd_SetRawEventHook(WndRawEventHook hook, void* user)
{
    s_RawHook = hook;
    s_RawHookUser = user;
}

bool wnd_PostEvent(const WndEvent& event)
{
    switch (event.type)
    {
    case WndEventType::Quit:
    case WndEventType::Close:
    case WndEventType::KeyDown:
    case WndEventType::KeyUp:
    case WndEventType::Text: break;
    default: return false; // only what a user or a script does can be posted
    }
    return wnd_Backend().IsInitialised() && wnd_Backend().PostEvent(event);
}

const uint8_t* wnd_GetKeyboardState()
{
    return wnd_Backend().GetKeyboardState();
}

bool wnd_IsKeyDown(int32_t scancode)
{
    // The range is tested before the array is read; 512 is already outside.
    return scancode >= 0 && scancode < WND_KEY_COUNT && wnd_GetKeyboardState()[scancode] != 0;
}

bool wnd_SetClipboardText(const char* text)
{
    return wnd_Backend().IsInitialised() && wnd_Backend().SetClipboardText(text ? text : "");
}

std::string wnd_GetClipboardText()
{
    return wnd_Backend().IsInitialised() ? wnd_Backend().GetClipboardText() : std::string();
}

bool wnd_HasClipboardText()
{
    return wnd_Backend().IsInitialised() && wnd_Backend().HasClipboardText();
}

// Defaults for back ends that leave these out: the requests are ignored, and SetIcon answers only
// whether the handle is a window.
void WndBackend::ShowCursor(bool) {}
void WndBackend::SetTopmost(WndWindow*, bool) {}
bool WndBackend::SetIcon(WndWindow* window, int, int, const uint8_t*)
{
    return IsWindow(window);
}
void WndBackend::SetScreenSaverEnabled(bool) {}
void WndBackend::SetWindowClass(const char*) {}

void wnd_ShowCursor(bool shown)
{
    s_CursorShown = shown;
    wnd_Backend().ShowCursor(shown);
}

bool wnd_IsCursorShown()
{
    return s_CursorShown;
}

void wnd_SetTopmost(WndWindow* window, bool topmost)
{
    if (wnd_Backend().IsWindow(window))
        wnd_Backend().SetTopmost(window, topmost);
}

bool wnd_SetIcon(WndWindow* window, int width, int height, const uint8_t* rgba, size_t size)
{
    // The sides are bounded before the product is formed. A 32 x 32 icon must bring exactly 32 *
    // 32 * 4 = 4096 bytes.
    if (!rgba || width <= 0 || height <= 0 || width > 1024 || height > 1024 ||
        size != size_t(width) * size_t(height) * 4 || !wnd_Backend().IsWindow(window))
        return false;
    return wnd_Backend().SetIcon(window, width, height, rgba);
}

void wnd_SetScreenSaverEnabled(bool enabled)
{
    s_ScreenSaverEnabled = enabled;
    wnd_Backend().SetScreenSaverEnabled(enabled);
}

bool wnd_IsScreenSaverEnabled()
{
    return s_ScreenSaverEnabled;
}

void wnd_SetWindowClass(const char* name)
{
    s_WindowClass = name ? name : "";
    // Passes the stored copy, so the pointer stays valid after the caller's own string is gone,
    // until the next call here.
    wnd_Backend().SetWindowClass(s_WindowClass.c_str());
}

std::string wnd_GetWindowClass()
{
    return s_WindowClass;
}
