// Full screen on an X display that has no window manager (a bare virtual display, a kiosk session).
//
// SDL asks the window manager for full screen; with none running nobody acts on the request, yet SDL
// reports the window at the display's size from then on, while it really keeps its old size and place.
// There the window is moved over the display here, which is all a manager would have done.
#include "platform/window/WindowSdlInternal.h"

#if defined(BKN_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <SDL2/SDL_syswm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
// A manager that follows the desktop conventions announces itself on the root window.
bool HasWindowManager(Display* display, Window root)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                          &after, &data) == Success &&
                       type == XA_WINDOW && format == 32 && count == 1;
    if (data)
        XFree(data);
    return found;
}
} // namespace

unsigned long wnd_X11WindowOf(SDL_Window* sdl)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return info.info.x11.window;
}

bool wnd_CoverDisplayUnmanaged(SDL_Window* sdl, const SDL_Rect& bounds)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl || bounds.w <= 0 || bounds.h <= 0 || !SDL_GetWindowWMInfo(sdl, &info) ||
        info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    const Window window = info.info.x11.window;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || HasWindowManager(display, attributes.root))
        return false;
    XMoveResizeWindow(display, window, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                      static_cast<unsigned>(bounds.h));
    XRaiseWindow(display, window);
    // Done before the caller reads the drawable again.
    XSync(display, False);
    return true;
}

#else

unsigned long wnd_X11WindowOf(SDL_Window*)
{
    return 0;
}

bool wnd_CoverDisplayUnmanaged(SDL_Window*, const SDL_Rect&)
{
    return false;
}

#endif
