#pragma once
// Inside the window layer: the SDL back end.
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "platform/window/WindowBackend.h"
#include "platform/window/WindowBitmapInternal.h"
#include "platform/window/WindowSdl.h"

struct WndSdlWindow : WndWindow
{
    SDL_Window* sdl = nullptr;
    uint32_t id = 0;
    bool openGL = false;
    WndFullScreen fullScreen = WndFullScreen::Off;
    // Place and size before full screen, put back on leaving it.
    int windowedX = 0, windowedY = 0, windowedWidth = 0, windowedHeight = 0;
    bool coveredByHand = false; // moved over the display by this layer (no window manager)
};

class WndSdlBackend final : public WndBackend
{
public:
    const char* GetName() const override { return "SDL"; }
    bool Init() override;
    void Shutdown() override;
    bool IsInitialised() const override { return m_InitCount > 0; }
    std::string GetVideoDriverName() const override;
    std::string GetLastError() const override { return m_LastError; }

    WndWindow* Create(const char* title, int width, int height, uint32_t flags) override;
    void ShowCursor(bool shown) override;
    void SetTopmost(WndWindow* window, bool topmost) override;
    bool SetIcon(WndWindow* window, int width, int height, const uint8_t* rgba) override;
    void SetScreenSaverEnabled(bool enabled) override;
    void SetWindowClass(const char* name) override;
    void Destroy(WndWindow* window) override;
    bool IsWindow(const WndWindow* window) const override { return Live(window) != nullptr; }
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

    // On an X display its clipboard, else one held in the process.
    bool SetClipboardImage(WndWindow* owner, const std::vector<uint8_t>& dib) override;
    bool GetClipboardImage(WndWindow* owner, std::vector<uint8_t>& dib) override;
    bool HasClipboardImage() override;
    bool GetClipboardImageHeader(WndDibHeader& header) override;

    // The live window of a handle, or null.
    WndSdlWindow* Live(const WndWindow* window) const;
    WndSdlWindow* FromId(uint32_t id) const;

private:
    void SetError(const char* what);

    int m_InitCount = 0;
    // Kept while the video system is down and applied when it starts: SDL's cursor needs it running.
    bool m_bCursorShown = true;
    bool m_GlLoaded = false;
    std::string m_LastError;
    // Live windows; few exist at once, so a list is the simplest registry.
    std::vector<WndSdlWindow*> m_Windows;
    SDL_Event m_Event{}; // the event PollSystemEvent hands out last
    WndLocalImageClipboard m_LocalImages;
};

WndSdlBackend& wnd_SdlBackendImpl();

// Puts the window over the display's bounds when it is on an X display with no window manager, where
// a full-screen request changes nothing. True when it did; false on any other display or driver.
bool wnd_CoverDisplayUnmanaged(SDL_Window* sdl, const SDL_Rect& bounds);
// The X window of an SDL window on an X display; 0 for none or any other driver.
unsigned long wnd_X11WindowOf(SDL_Window* sdl);
// Shows a message box on the X display (WindowX11MessageBox.cpp), owned by the X window `owner` when
// it is not 0, and waits for its answer. False, with nothing shown, when no X display can be opened
// or the box cannot be drawn there.
bool wnd_ShowX11MessageBox(const char* text, const char* caption, uint32_t type, unsigned long owner, int& answer);
