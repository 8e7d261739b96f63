// The real size of the surface the current context draws into.
//
// The window layer reports the size SDL believes the window has. After a full-screen request that
// nobody carried out (the offscreen driver's surface never changes size, an X display without a window
// manager keeps the window as it was) that belief is the display's size, not the surface's. Presenting
// at the believed size would show one corner of the frame enlarged; the GL binding knows better.
#include "platform/gfx/GfxGlInternal.h"
#include "platform/window/Window.h"

// After our own headers: the X headers these pull in define names such as None and Status.
#include <epoxy/egl.h>
#include <epoxy/glx.h>

bool gl_GetSurfaceSize(int& width, int& height)
{
    width = height = 0;
    // Offscreen and Wayland draw through EGL, X through GLX (or EGL when SDL is told to).
    if (epoxy_has_egl() && eglGetCurrentContext() != EGL_NO_CONTEXT)
    {
        EGLDisplay display = eglGetCurrentDisplay();
        EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
        EGLint w = 0, h = 0;
        if (surface == EGL_NO_SURFACE || !eglQuerySurface(display, surface, EGL_WIDTH, &w) ||
            !eglQuerySurface(display, surface, EGL_HEIGHT, &h) || w <= 0 || h <= 0)
            return false;
        width = w;
        height = h;
        return true;
    }
    // GLX is only asked on X, where SDL loaded the GL library it lives in.
    if (wnd_GetVideoDriverName() != "x11" || !glXGetCurrentContext())
        return false;
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable)
        return false;
    unsigned int w = 0, h = 0;
    glXQueryDrawable(display, drawable, GLX_WIDTH, &w);
    glXQueryDrawable(display, drawable, GLX_HEIGHT, &h);
    if (w == 0 || h == 0 || w > 65535 || h > 65535)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}
