// The display profile the program writes for the player: a damaged one is moved aside and the defaults
// taken, never fatal; one that loads holds an API the profile lists.
#include <cstdlib>
#include <memory>

#include "fuzz/FuzzCommon.h"
#include "library/render/api/TRenderProfile.h"
#include "platform/gfx/GfxFake.h"
#include "platform/window/Window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_bReady = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        fuzz::Assets::Get();
        wnd_Init();
        gfx_SetBackend(new GfxFakeBackend());
        return true;
    }();
    (void)s_bReady;
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("BKN2000.gfx", data, size);
    std::remove((assets.Root() + "/BKN2000.gfx.bad").c_str());
    TRenderProfile profile;
    profile.SetFileName("BKN2000.gfx");
    if (SUCCEEDED(profile.Load()) && profile.GetAPICount() > 0 &&
        (profile.GetCurrentAPI() < 0 || uint32_t(profile.GetCurrentAPI()) >= profile.GetAPICount()))
        fuzz::Broken("a loaded profile's current API is not one of its APIs");
    return 0;
}
