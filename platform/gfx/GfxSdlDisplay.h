#pragma once
// What the SDL backends of both display layers share: the one driver they offer is the primary
// display of the video system.
#include <vector>

#include "platform/gfx/Gfx.h"

// The primary display as the only driver: named after the video driver, with a zero identity.
GfxResult gfx_EnumerateSdlDisplay(std::vector<GfxDriverDesc>& drivers);

// Takes a reference to the video system for a driver about to be opened (the caller hands it to the
// driver or gives it back with wnd_Shutdown). False, with `result` set, for a driver other than the
// primary one (NotFound) or a video system that does not start (Failed).
bool gfx_StartSdlDisplay(const GfxGuid& driver, GfxResult& result);
