/*
 * Drives SDL's video system for windows, full screen, cursor, icons and the clipboard. The video
 * system is counted: Init and each live window hold one reference, and the Shutdown that drops the
 * last one stops SDL. Window calls look the handle up in m_Windows first, so a null or destroyed
 * window leads to an empty answer or to nothing being done. Cursor and screen saver choices may be
 * made before the video system runs; they are kept and take effect when it starts. Images go to
 * the X11 clipboard when there is one, otherwise to a store inside the process.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <link.h>

#include "platform/window/WindowSdlInternal.h"

namespace
{
// Called by dl_iterate_phdr for each object loaded in the process; marks it so that it is never
// unmapped.
int PinObject(struct dl_phdr_info* info, size_t, void*)
{
    // The main program is listed with an empty name and needs no pinning.
    if (info->dlpi_name && info->dlpi_name[0])
    {
        // A second reference with "never unload", on an object that is already loaded.
        void* handle = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        // Closing drops only the count just taken; the "never unload" mark stays on the object. An
        // object that dlopen does not find under this name gives null and is passed over.
        if (handle)
            dlclose(handle);
    }
    // Any other value would end the walk before the remaining objects are seen.
    return 0;
}
} // namespace

WndSdlBackend& wnd_SdlBackendImpl()
{
    // Never destroyed: windows may still be asked about while the program exits.
    static WndSdlBackend* const s_Backend = new WndSdlBackend;
    return *s_Backend;
}

WndBackend& wnd_SdlBackend()
{
    return wnd_SdlBackendImpl();
}

// Call this straight after the SDL call that failed: SDL keeps one message per thread, and a later
// call may replace it.
void WndSdlBackend::SetError(const char* what)
{
    m_LastError = what;
    m_LastError += ": ";
    m_LastError += SDL_GetError();
}

// Compares addresses and never reads through the handle, so a window already deleted can be asked
// about. The search is linear over the live windows.
WndSdlWindow* WndSdlBackend::Live(const WndWindow* window) const
{
    if (!window)
        return nullptr;
    for (WndSdlWindow* w : m_Windows)
        if (w == window)
            return w;
    return nullptr;
}

WndSdlWindow* WndSdlBackend::FromId(uint32_t id) const
{
    for (WndSdlWindow* window : m_Windows)
        if (window->id == id)
            return window;
    return nullptr;
}

bool WndSdlBackend::Init()
{
    // Later calls only count. Init followed by two Create calls gives 3; two Destroy calls and one
    // Shutdown bring it back to 0.
    if (m_InitCount > 0)
    {
        ++m_InitCount;
        return true;
    }
    // On failure the count is still 0, so the next Init tries again from the start.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        SetError("SDL_InitSubSystem(video)");
        return false;
    }
    // The GL library stays loaded while the video system runs. Left to itself, SDL unloads it with the
    // last GL window and loads it again with the next one (the probe window, then the game window),
    // and each reload of the driver costs time and leaks what the driver never frees.
    m_GlLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
    // Applies what ShowCursor remembered while the video system was not running.
    SDL_ShowCursor(m_bCursorShown ? SDL_ENABLE : SDL_DISABLE);
    // Comes after the video driver and the GL library are loaded, because the walk sees only what
    // is in the process at that moment.
    wnd_PinLoadedLibraries();
    // Text events only flow while text input is on; the console and name entry need them.
    SDL_StartTextInput();
    m_InitCount = 1;
    return true;
}

void WndSdlBackend::Shutdown()
{
    if (m_InitCount == 0)
        return;
    // Every window holds a reference, so none is left when the count reaches 0.
    if (--m_InitCount > 0)
        return;
    // Paired with the load in Init, and skipped when that load failed. It has to come before the
    // video system that owns the library is stopped.
    if (m_GlLoaded)
        SDL_GL_UnloadLibrary();
    m_GlLoaded = false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::string WndSdlBackend::GetVideoDriverName() const
{
    const char* name = m_InitCount > 0 ? SDL_GetCurrentVideoDriver() : nullptr;
    return name ? name : "";
}

WndWindow* WndSdlBackend::Create(const char* title, int width, int height, uint32_t flags)
{
    // Checked before Init, so this early return has no reference to give back.
    if (width <= 0 || height <= 0)
    {
        m_LastError = "wnd_Create: window size must be positive";
        return nullptr;
    }
    // Takes the reference the new window will hold until Destroy. It also starts the video system
    // when the caller has not done so.
    if (!Init())
        return nullptr;
    uint32_t sdlFlags = SDL_WINDOW_ALLOW_HIGHDPI;
    sdlFlags |= (flags & WND_HIDDEN) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (flags & WND_RESIZABLE)
        sdlFlags |= SDL_WINDOW_RESIZABLE;
    if (flags & WND_BORDERLESS)
        sdlFlags |= SDL_WINDOW_BORDERLESS;
    if (flags & WND_TOPMOST)
        sdlFlags |= SDL_WINDOW_ALWAYS_ON_TOP;
    bool openGL = !(flags & WND_NO_OPENGL);
    const int place = (flags & WND_CENTERED) ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", place, place, width, height,
                                       sdlFlags | (openGL ? SDL_WINDOW_OPENGL : 0));
    if (!sdl && openGL)
    {
        // A driver without OpenGL (dummy) still makes plain windows for the software renderer.
        openGL = false;
        sdl = SDL_CreateWindow(title ? title : "", place, place, width, height, sdlFlags);
    }
    if (!sdl)
    {
        // The message is taken before Shutdown, which may stop SDL and disturb its error text.
        // Shutdown then returns the reference taken above.
        SetError("SDL_CreateWindow");
        Shutdown();
        return nullptr;
    }
    WndSdlWindow* window = new WndSdlWindow;
    window->sdl = sdl;
    window->id = SDL_GetWindowID(sdl);
    // False after the fallback too, whatever the flags asked for; HasOpenGL and GetDrawableSize go
    // by this value.
    window->openGL = openGL;
    m_Windows.push_back(window);
    return window;
}

void WndSdlBackend::Destroy(WndWindow* handle)
{
    WndSdlWindow* window = Live(handle);
    if (!window)
        return;
    // Live found the window in this list, so find cannot return the end. Taken out first, the
    // window no longer answers to Live while it is being destroyed.
    m_Windows.erase(std::find(m_Windows.begin(), m_Windows.end(), window));
    SDL_DestroyWindow(window->sdl);
    delete window;
    // Each window holds one reference on the video system.
    Shutdown();
}

bool WndSdlBackend::HasOpenGL(const WndWindow* handle) const
{
    const WndSdlWindow* window = Live(handle);
    return window && window->openGL;
}

void wnd_PinLoadedLibraries()
{
    dl_iterate_phdr(&PinObject, nullptr);
}

SDL_Window* wnd_GetSdlWindow(const WndWindow* handle)
{
    const WndSdlWindow* window = wnd_SdlBackendImpl().Live(handle);
    return window ? window->sdl : nullptr;
}

WndWindow* wnd_FromSdlWindowId(uint32_t id)
{
    return wnd_SdlBackendImpl().FromId(id);
}

void WndSdlBackend::Show(WndWindow* handle)
{
    if (WndSdlWindow* window = Live(handle))
        SDL_ShowWindow(window->sdl);
}

void WndSdlBackend::Hide(WndWindow* handle)
{
    if (WndSdlWindow* window = Live(handle))
        SDL_HideWindow(window->sdl);
}

void WndSdlBackend::Raise(WndWindow* handle)
{
    if (WndSdlWindow* window = Live(handle))
        SDL_RaiseWindow(window->sdl);
}

void WndSdlBackend::SetTitle(WndWindow* handle, const char* title)
{
    if (WndSdlWindow* window = Live(handle))
        SDL_SetWindowTitle(window->sdl, title);
}

bool WndSdlBackend::IsMinimised(const WndWindow* handle) const
{
    const WndSdlWindow* window = Live(handle);
    return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) != 0;
}

bool WndSdlBackend::HasFocus(const WndWindow* handle) const
{
    const WndSdlWindow* window = Live(handle);
    return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

WndWindow* WndSdlBackend::GetKeyboardFocus() const
{
    // A focused SDL window that was not made by Create has no entry in m_Windows, so FromId gives
    // null for it.
    SDL_Window* focus = m_InitCount > 0 ? SDL_GetKeyboardFocus() : nullptr;
    return focus ? FromId(SDL_GetWindowID(focus)) : nullptr;
}

void WndSdlBackend::GetClientSize(const WndWindow* handle, int& width, int& height) const
{
    width = height = 0;
    if (const WndSdlWindow* window = Live(handle))
        SDL_GetWindowSize(window->sdl, &width, &height);
}

void WndSdlBackend::GetDrawableSize(const WndWindow* handle, int& width, int& height) const
{
    width = height = 0;
    const WndSdlWindow* window = Live(handle);
    if (!window)
        return;
    // Pixels, not window units: with high DPI at a scale of 2, a 640 x 480 client area has a 1280
    // x 960 drawable.
    if (window->openGL)
        SDL_GL_GetDrawableSize(window->sdl, &width, &height);
    else
        SDL_GetWindowSizeInPixels(window->sdl, &width, &height);
}

void WndSdlBackend::SetClientSize(WndWindow* handle, int width, int height)
{
    if (WndSdlWindow* window = Live(handle))
        SDL_SetWindowSize(window->sdl, width, height);
}

int WndSdlBackend::GetDisplayCount() const
{
    if (m_InitCount == 0)
        return 0;
    int count = SDL_GetNumVideoDisplays();
    return count > 0 ? count : 0;
}

std::vector<WndDisplayMode> WndSdlBackend::GetDisplayModes(int display) const
{
    std::vector<WndDisplayMode> modes;
    if (m_InitCount == 0)
        return modes;
    // A negative count, SDL's sign of failure, skips the loop and leaves the list empty.
    int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i)
    {
        SDL_DisplayMode m;
        // Unusable modes are left out, so an index into the result need not be SDL's mode index.
        if (SDL_GetDisplayMode(display, i, &m) != 0 || m.w <= 0 || m.h <= 0)
            continue;
        WndDisplayMode mode;
        mode.width = static_cast<uint32_t>(m.w);
        mode.height = static_cast<uint32_t>(m.h);
        // Counts colour and alpha bits without padding: SDL_PIXELFORMAT_RGB888 gives 24 although a
        // pixel takes 4 bytes.
        mode.bits = SDL_BITSPERPIXEL(m.format);
        mode.refresh = m.refresh_rate > 0 ? static_cast<uint32_t>(m.refresh_rate) : 0;
        modes.push_back(mode);
    }
    return modes;
}

bool WndSdlBackend::GetDesktopMode(WndDisplayMode& mode, int display)
{
    if (m_InitCount == 0)
        return false;
    SDL_DisplayMode m;
    // The caller's mode is written only on success.
    if (SDL_GetDesktopDisplayMode(display, &m) != 0 || m.w <= 0 || m.h <= 0)
    {
        SetError("SDL_GetDesktopDisplayMode");
        return false;
    }
    mode.width = static_cast<uint32_t>(m.w);
    mode.height = static_cast<uint32_t>(m.h);
    mode.bits = SDL_BITSPERPIXEL(m.format);
    mode.refresh = m.refresh_rate > 0 ? static_cast<uint32_t>(m.refresh_rate) : 0;
    return true;
}

bool WndSdlBackend::SetFullScreen(WndWindow* handle, WndFullScreen kind, const WndDisplayMode* mode)
{
    WndSdlWindow* window = Live(handle);
    if (!window)
    {
        m_LastError = "wnd_SetFullScreen: not a window";
        return false;
    }
    const WndFullScreen previous = window->fullScreen;
    // Saved only on the way out of windowed mode. Going from Desktop to Exclusive keeps the
    // earlier values; saving again there would record the full screen size as the windowed one.
    if (previous == WndFullScreen::Off && kind != WndFullScreen::Off)
    {
        SDL_GetWindowPosition(window->sdl, &window->windowedX, &window->windowedY);
        SDL_GetWindowSize(window->sdl, &window->windowedWidth, &window->windowedHeight);
    }
    uint32_t flags = 0;
    if (kind == WndFullScreen::Desktop)
        flags = SDL_WINDOW_FULLSCREEN_DESKTOP;
    else if (kind == WndFullScreen::Exclusive)
    {
        flags = SDL_WINDOW_FULLSCREEN;
        if (mode)
        {
            SDL_DisplayMode want{};
            want.w = static_cast<int>(mode->width);
            want.h = static_cast<int>(mode->height);
            want.refresh_rate = static_cast<int>(mode->refresh);
            SDL_DisplayMode closest;
            int display = SDL_GetWindowDisplayIndex(window->sdl);
            // SDL picks a mode at least as large as the one wanted: with 800 x 600 and 1024 x 768
            // available, 1000 x 700 gets 1024 x 768. When none is large enough it returns null,
            // and the window's display mode stays as it was.
            if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &want, &closest) &&
                SDL_SetWindowDisplayMode(window->sdl, &closest) != 0)
            {
                SetError("SDL_SetWindowDisplayMode");
                return false;
            }
        }
    }
    if (SDL_SetWindowFullscreen(window->sdl, flags) != 0)
    {
        SetError("SDL_SetWindowFullscreen");
        return false;
    }
    // Recorded only once SDL has switched; the failure returns above leave the old state for
    // GetFullScreen.
    window->fullScreen = kind;
    if (kind != WndFullScreen::Off)
    {
        SDL_Rect bounds;
        const int display = SDL_GetWindowDisplayIndex(window->sdl);
        // Remembers that the window was placed over the display here, so that leaving full screen
        // also puts its position back.
        if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) == 0 &&
            wnd_CoverDisplayUnmanaged(window->sdl, bounds))
            window->coveredByHand = true;
    }
    else if (previous != WndFullScreen::Off)
    {
        // Where no window manager restores the window (offscreen, a bare X display), SDL goes on
        // reporting the display's size after leaving full screen: the windowed size is set again.
        int width = 0, height = 0;
        SDL_GetWindowSize(window->sdl, &width, &height);
        // Resizes only when SDL reports something other than the saved size, so a window already
        // restored is left alone.
        if (window->windowedWidth > 0 && window->windowedHeight > 0 &&
            (width != window->windowedWidth || height != window->windowedHeight))
            SDL_SetWindowSize(window->sdl, window->windowedWidth, window->windowedHeight);
        if (window->coveredByHand)
            SDL_SetWindowPosition(window->sdl, window->windowedX, window->windowedY);
        window->coveredByHand = false;
    }
    return true;
}

WndFullScreen WndSdlBackend::GetFullScreen(const WndWindow* handle) const
{
    const WndSdlWindow* window = Live(handle);
    return window ? window->fullScreen : WndFullScreen::Off;
}

// The clipboard lives in the video system: with a driver that has no clipboard of its own (headless),
// SDL keeps the text in the process until the video system stops.
bool WndSdlBackend::SetClipboardText(const char* text)
{
    return SDL_SetClipboardText(text) == 0;
}

std::string WndSdlBackend::GetClipboardText() const
{
    std::string result;
    char* text = SDL_GetClipboardText();
    if (text)
    {
        // Copied before the free: SDL hands over a buffer that the caller must release with
        // SDL_free.
        result = text;
        SDL_free(text);
    }
    return result;
}

bool WndSdlBackend::HasClipboardText() const
{
    return SDL_HasClipboardText() == SDL_TRUE;
}

bool WndSdlBackend::SetClipboardImage(WndWindow*, const std::vector<uint8_t>& dib)
{
    // Asked anew on each image call. When X refuses, the call fails and does not fall back to the
    // local store, which the other image calls would not read while X is available.
    if (wnd_X11ClipboardAvailable())
    {
        if (wnd_X11SetClipboardImage(dib))
            return true;
        m_LastError = "the X display did not make us the clipboard's owner";
        return false;
    }
    m_LocalImages.Set(dib);
    return true;
}

bool WndSdlBackend::GetClipboardImage(WndWindow*, std::vector<uint8_t>& dib)
{
    return wnd_X11ClipboardAvailable() ? wnd_X11GetClipboardImage(dib) : m_LocalImages.Get(dib);
}

bool WndSdlBackend::HasClipboardImage()
{
    return wnd_X11ClipboardAvailable() ? wnd_X11HasClipboardImage() : m_LocalImages.Has();
}

bool WndSdlBackend::GetClipboardImageHeader(WndDibHeader& header)
{
    return wnd_X11ClipboardAvailable() ? wnd_X11GetClipboardImageHeader(header) : m_LocalImages.Header(header);
}

void WndSdlBackend::ShowCursor(bool shown)
{
    // Kept even when the video system is stopped; Init applies it.
    m_bCursorShown = shown;
    if (m_InitCount > 0)
        SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void WndSdlBackend::SetTopmost(WndWindow* handle, bool topmost)
{
    if (WndSdlWindow* window = Live(handle))
        SDL_SetWindowAlwaysOnTop(window->sdl, topmost ? SDL_TRUE : SDL_FALSE);
}

bool WndSdlBackend::SetIcon(WndWindow* handle, int width, int height, const uint8_t* rgba)
{
    WndSdlWindow* window = Live(handle);
    if (!window)
        return false;
    // The surface uses the caller's pixels in place, hence the cast and the need for rgba to stay
    // valid until it is freed. Rows are tightly packed, so a 32-pixel-wide icon has a pitch of 128
    // bytes, in R, G, B, A byte order on any machine.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
    {
        SetError("SDL_CreateRGBSurfaceWithFormatFrom");
        return false;
    }
    // SDL makes its own copy of the icon, so the surface can go at once.
    SDL_SetWindowIcon(window->sdl, surface);
    SDL_FreeSurface(surface);
    return true;
}

void WndSdlBackend::SetScreenSaverEnabled(bool enabled)
{
    // Also read when the video system starts, which enables the screen saver by default otherwise.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, enabled ? "1" : "0");
    if (m_InitCount > 0)
    {
        if (enabled)
            SDL_EnableScreenSaver();
        else
            SDL_DisableScreenSaver();
    }
}

// Affects windows created after the call, so set it before Create. Null and an empty name both
// remove the variable.
void WndSdlBackend::SetWindowClass(const char* name)
{
    // Read by the X11 driver as it makes each window: from the environment by older SDL releases, as a
    // hint of the same name by newer ones.
    if (name && *name)
        setenv("SDL_VIDEO_X11_WMCLASS", name, 1);
    else
        unsetenv("SDL_VIDEO_X11_WMCLASS");
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", name);
}
