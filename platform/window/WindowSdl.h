#pragma once
// Platform-only view of a window: the SDL window behind a handle, for the graphics and input layers.
#include <SDL2/SDL.h>

#include "platform/window/Window.h"

// The SDL window of a live handle, or null.
SDL_Window* wnd_GetSdlWindow(const WndWindow* window);
// The handle of an SDL window id, or null when the window is not one of ours.
WndWindow* wnd_FromSdlWindowId(uint32_t id);

// Keeps every library loaded so far in memory until the process ends. Display and GL drivers are
// loaded when the video system starts and again when it restarts; unloading them drops what they
// allocated without freeing (leak checkers report it) and loading them again costs time.
void wnd_PinLoadedLibraries();

// Puts the window over the display's bounds when it is on an X display with no window manager, where
// a full-screen request changes nothing. True when it did; false on any other display or driver.
bool wnd_CoverDisplayUnmanaged(SDL_Window* sdl, const SDL_Rect& bounds);
