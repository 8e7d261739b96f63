/*
 * Offers the primary SDL display as the only driver and starts the video system for it; listing
 * returns the reference it takes, while a successful start leaves one with the caller.
 */
#include "platform/gfx/GfxSdlDisplay.h"

#include "platform/window/Window.h"

GfxResult gfx_EnumerateSdlDisplay(std::vector<GfxDriverDesc>& drivers)
{
    drivers.clear();
    if (!wnd_Init())
    {
        gfx_SetLastErrorText(wnd_GetLastError());
        return GfxResult::Failed;
    }
    GfxDriverDesc desc;
    desc.name = wnd_GetVideoDriverName();
    desc.description = "SDL " + desc.name + " display";
    wnd_Shutdown();
    drivers.push_back(desc);
    return GfxResult::Ok;
}

bool gfx_StartSdlDisplay(const GfxGuid& driver, GfxResult& result)
{
    // The only driver is the primary one.
    if (!driver.IsZero())
    {
        // Refused before wnd_Init, so there is no reference to give back.
        result = GfxResult::NotFound;
        return false;
    }
    if (!wnd_Init())
    {
        gfx_SetLastErrorText(wnd_GetLastError());
        result = GfxResult::Failed;
        return false;
    }
    result = GfxResult::Ok;
    return true;
}
