#include "platform/window/Window.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <link.h>

#include "platform/window/WindowSdl.h"

struct WndWindow
{
    SDL_Window* sdl = nullptr;
    uint32_t id = 0;
    bool openGL = false;
    WndFullScreen fullScreen = WndFullScreen::Off;
    // Place and size before full screen, put back on leaving it.
    int windowedX = 0, windowedY = 0, windowedWidth = 0, windowedHeight = 0;
    bool coveredByHand = false; // moved over the display by this layer (no window manager)
};

namespace
{
int s_InitCount = 0;
bool s_GlLoaded = false;
std::string s_LastError;
// Live windows; few exist at once, so a list is the simplest registry.
std::vector<WndWindow*> s_Windows;

void SetError(const char* what)
{
    s_LastError = what;
    s_LastError += ": ";
    s_LastError += SDL_GetError();
}

int PinObject(struct dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name && info->dlpi_name[0])
    {
        // A second reference with "never unload", on an object that is already loaded.
        void* handle = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        if (handle)
            dlclose(handle);
    }
    return 0;
}

bool IsLive(const WndWindow* window)
{
    return window && std::find(s_Windows.begin(), s_Windows.end(), window) != s_Windows.end();
}
} // namespace

bool wnd_Init()
{
    if (s_InitCount > 0)
    {
        ++s_InitCount;
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        SetError("SDL_InitSubSystem(video)");
        return false;
    }
    // The GL library stays loaded while the video system runs. Left to itself, SDL unloads it with the
    // last GL window and loads it again with the next one (the probe window, then the game window),
    // and each reload of the driver costs time and leaks what the driver never frees.
    s_GlLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
    wnd_PinLoadedLibraries();
    // Text events only flow while text input is on; the console and name entry need them.
    SDL_StartTextInput();
    s_InitCount = 1;
    return true;
}

void wnd_Shutdown()
{
    if (s_InitCount == 0)
        return;
    // Every window holds a reference, so none is left when the count reaches 0.
    if (--s_InitCount > 0)
        return;
    if (s_GlLoaded)
        SDL_GL_UnloadLibrary();
    s_GlLoaded = false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool wnd_IsInitialised()
{
    return s_InitCount > 0;
}

std::string wnd_GetVideoDriverName()
{
    const char* name = s_InitCount > 0 ? SDL_GetCurrentVideoDriver() : nullptr;
    return name ? name : "";
}

std::string wnd_GetLastError()
{
    return s_LastError;
}

WndWindow* wnd_Create(const char* title, int width, int height, uint32_t flags)
{
    if (width <= 0 || height <= 0)
    {
        s_LastError = "wnd_Create: window size must be positive";
        return nullptr;
    }
    if (!wnd_Init())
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
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                       height, sdlFlags | (openGL ? SDL_WINDOW_OPENGL : 0));
    if (!sdl && openGL)
    {
        // A driver without OpenGL (dummy) still makes plain windows for the software renderer.
        openGL = false;
        sdl = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                               sdlFlags);
    }
    if (!sdl)
    {
        SetError("SDL_CreateWindow");
        wnd_Shutdown();
        return nullptr;
    }
    WndWindow* window = new WndWindow;
    window->sdl = sdl;
    window->id = SDL_GetWindowID(sdl);
    window->openGL = openGL;
    s_Windows.push_back(window);
    return window;
}

void wnd_Destroy(WndWindow* window)
{
    auto it = std::find(s_Windows.begin(), s_Windows.end(), window);
    if (it == s_Windows.end())
        return;
    s_Windows.erase(it);
    SDL_DestroyWindow(window->sdl);
    delete window;
    // Each window holds one reference on the video system.
    wnd_Shutdown();
}

bool wnd_IsWindow(const WndWindow* window)
{
    return IsLive(window);
}

bool wnd_HasOpenGL(const WndWindow* window)
{
    return IsLive(window) && window->openGL;
}

void wnd_PinLoadedLibraries()
{
    dl_iterate_phdr(&PinObject, nullptr);
}

SDL_Window* wnd_GetSdlWindow(const WndWindow* window)
{
    return IsLive(window) ? window->sdl : nullptr;
}

WndWindow* wnd_FromSdlWindowId(uint32_t id)
{
    for (WndWindow* window : s_Windows)
        if (window->id == id)
            return window;
    return nullptr;
}

void wnd_Show(WndWindow* window)
{
    if (IsLive(window))
        SDL_ShowWindow(window->sdl);
}

void wnd_Hide(WndWindow* window)
{
    if (IsLive(window))
        SDL_HideWindow(window->sdl);
}

void wnd_Raise(WndWindow* window)
{
    if (IsLive(window))
        SDL_RaiseWindow(window->sdl);
}

void wnd_SetTitle(WndWindow* window, const char* title)
{
    if (IsLive(window))
        SDL_SetWindowTitle(window->sdl, title ? title : "");
}

bool wnd_IsMinimised(const WndWindow* window)
{
    return IsLive(window) && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) != 0;
}

bool wnd_HasFocus(const WndWindow* window)
{
    return IsLive(window) && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void wnd_GetClientSize(const WndWindow* window, int& width, int& height)
{
    width = height = 0;
    if (IsLive(window))
        SDL_GetWindowSize(window->sdl, &width, &height);
}

void wnd_GetDrawableSize(const WndWindow* window, int& width, int& height)
{
    width = height = 0;
    if (!IsLive(window))
        return;
    if (window->openGL)
        SDL_GL_GetDrawableSize(window->sdl, &width, &height);
    else
        SDL_GetWindowSizeInPixels(window->sdl, &width, &height);
}

void wnd_SetClientSize(WndWindow* window, int width, int height)
{
    if (IsLive(window) && width > 0 && height > 0)
        SDL_SetWindowSize(window->sdl, width, height);
}

int wnd_GetDisplayCount()
{
    if (s_InitCount == 0)
        return 0;
    int count = SDL_GetNumVideoDisplays();
    return count > 0 ? count : 0;
}

std::vector<WndDisplayMode> wnd_GetDisplayModes(int display)
{
    std::vector<WndDisplayMode> modes;
    if (s_InitCount == 0)
        return modes;
    int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i)
    {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(display, i, &m) != 0 || m.w <= 0 || m.h <= 0)
            continue;
        WndDisplayMode mode;
        mode.width = static_cast<uint32_t>(m.w);
        mode.height = static_cast<uint32_t>(m.h);
        mode.bits = SDL_BITSPERPIXEL(m.format);
        mode.refresh = m.refresh_rate > 0 ? static_cast<uint32_t>(m.refresh_rate) : 0;
        modes.push_back(mode);
    }
    return modes;
}

bool wnd_GetDesktopMode(WndDisplayMode& mode, int display)
{
    mode = WndDisplayMode{};
    if (s_InitCount == 0)
        return false;
    SDL_DisplayMode m;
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

bool wnd_SetFullScreen(WndWindow* window, WndFullScreen kind, const WndDisplayMode* mode)
{
    if (!IsLive(window))
    {
        s_LastError = "wnd_SetFullScreen: not a window";
        return false;
    }
    const WndFullScreen previous = window->fullScreen;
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
    window->fullScreen = kind;
    if (kind != WndFullScreen::Off)
    {
        SDL_Rect bounds;
        const int display = SDL_GetWindowDisplayIndex(window->sdl);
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
        if (window->windowedWidth > 0 && window->windowedHeight > 0 &&
            (width != window->windowedWidth || height != window->windowedHeight))
            SDL_SetWindowSize(window->sdl, window->windowedWidth, window->windowedHeight);
        if (window->coveredByHand)
            SDL_SetWindowPosition(window->sdl, window->windowedX, window->windowedY);
        window->coveredByHand = false;
    }
    return true;
}

WndFullScreen wnd_GetFullScreen(const WndWindow* window)
{
    return IsLive(window) ? window->fullScreen : WndFullScreen::Off;
}
