#pragma once
// Platform-only view of a window of the SDL back end, for the graphics and input layers (which
// include SDL themselves). No SDL header comes in through here.
#include <cstdint>

#include "platform/window/Window.h"

struct SDL_Window;

// The SDL window of a live handle of the SDL back end, or null (stale handles, other back ends).
SDL_Window* wnd_GetSdlWindow(const WndWindow* window);
// The handle of an SDL window id, or null when the window is not one of ours.
WndWindow* wnd_FromSdlWindowId(uint32_t id);

// Keeps every library loaded so far in memory until the process ends. Display and GL drivers are
// loaded when the video system starts and again when it restarts; unloading them drops what they
// allocated without freeing (leak checkers report it) and loading them again costs time.
void wnd_PinLoadedLibraries();
