#pragma once
// The back end below the window layer. Every call of Window.h goes to the back end installed with
// wnd_SetBackend: the SDL one unless another was installed (tests install WndFakeBackend). What is the
// same for every back end stays in the layer: the quit request and the raw hook, both fed from
// PollSystemEvent, and the message-box button sets.
//
// Change back ends only while no window is alive and the video system is stopped: a handle belongs
// to the back end that made it, and the others answer "not a window" for it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/Window.h"

// Every back end's windows derive from this. A back end checks a handle against its own live windows
// before it reads one, so stand-in handles and handles of other back ends are never followed.
struct WndWindow
{
};

class WndBackend
{
public:
    virtual ~WndBackend() = default;
    virtual const char* GetName() const = 0;

    // As wnd_Init, wnd_Shutdown... of Window.h.
    virtual bool Init() = 0;
    virtual void Shutdown() = 0;
    virtual bool IsInitialised() const = 0;
    virtual std::string GetVideoDriverName() const = 0;
    virtual std::string GetLastError() const = 0;

    virtual WndWindow* Create(const char* title, int width, int height, uint32_t flags) = 0;
    virtual void Destroy(WndWindow* window) = 0;
    virtual bool IsWindow(const WndWindow* window) const = 0;
    virtual bool HasOpenGL(const WndWindow* window) const = 0;
    virtual void Show(WndWindow* window) = 0;
    virtual void Hide(WndWindow* window) = 0;
    virtual void Raise(WndWindow* window) = 0;
    virtual void SetTitle(WndWindow* window, const char* title) = 0;
    virtual bool IsMinimised(const WndWindow* window) const = 0;
    virtual bool HasFocus(const WndWindow* window) const = 0;
    virtual WndWindow* GetKeyboardFocus() const = 0;
    virtual void GetClientSize(const WndWindow* window, int& width, int& height) const = 0;
    virtual void GetDrawableSize(const WndWindow* window, int& width, int& height) const = 0;
    virtual void SetClientSize(WndWindow* window, int width, int height) = 0;

    virtual int GetDisplayCount() const = 0;
    virtual std::vector<WndDisplayMode> GetDisplayModes(int display) const = 0;
    virtual bool GetDesktopMode(WndDisplayMode& mode, int display) = 0;
    virtual bool SetFullScreen(WndWindow* window, WndFullScreen kind, const WndDisplayMode* mode) = 0;
    virtual WndFullScreen GetFullScreen(const WndWindow* window) const = 0;

    // Takes the next event from the system queue (only called while initialised); false when it is
    // empty. `event` is its translation, type None when it is of no interest to the layer; `system` is
    // the back end's own record of it, valid until the next call, or null.
    virtual bool PollSystemEvent(WndEvent& event, const void*& system) = 0;
    virtual bool PostEvent(const WndEvent& event) = 0;
    // WND_KEY_COUNT states; never null.
    virtual const uint8_t* GetKeyboardState() const = 0;

    virtual bool SetClipboardText(const char* text) = 0;
    virtual std::string GetClipboardText() const = 0;
    virtual bool HasClipboardText() const = 0;

    // Memory bitmaps and contexts live in memory on every back end (WindowBitmapInternal.h); the fake
    // records these calls and fails them on script before it hands them on here. Sizes are checked
    // by the layer before a back end sees them.
    virtual WndBitmap* CreateBitmap(const WndWindow* compatibleWith, int width, int height);
    virtual void DeleteBitmap(WndBitmap* bitmap);
    virtual WndMemoryContext* CreateMemoryContext(const WndWindow* compatibleWith);
    virtual void DeleteMemoryContext(WndMemoryContext* context);
    virtual bool SelectBitmap(WndMemoryContext* context, WndBitmap* bitmap);

    // Cursor, stacking, icon, screen saver and window class (see Window.h); a back end without them
    // does nothing.
    virtual void ShowCursor(bool shown);
    virtual void SetTopmost(WndWindow* window, bool topmost);
    virtual bool SetIcon(WndWindow* window, int width, int height, const uint8_t* rgba);
    virtual void SetScreenSaverEnabled(bool enabled);
    virtual void SetWindowClass(const char* name);

    // The image clipboard, in packed DIBs (see Window.h).
    virtual bool SetClipboardImage(WndWindow* owner, const std::vector<uint8_t>& dib) = 0;
    virtual bool GetClipboardImage(WndWindow* owner, std::vector<uint8_t>& dib) = 0;
    virtual bool HasClipboardImage() = 0;
    // At once, from the last image fetched (see wnd_GetClipboardImageHeader).
    virtual bool GetClipboardImageHeader(WndDibHeader& header) = 0;
};

WndBackend& wnd_SdlBackend();
// The back end in use.
WndBackend& wnd_Backend();
void wnd_SetBackend(WndBackend* backend); // null: back to SDL
