// The display profile the program writes for the player: a damaged one is moved aside and the defaults
// taken, never fatal; one that loads holds an API the profile lists, saves to a file that loads to the
// same current API, and that saves the same text again.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "library/render/api/TRenderProfile.h"
#include "platform/gfx/GfxFake.h"
#include "platform/sys/SysFile.h"
#include "platform/window/Window.h"

namespace
{
std::vector<uint8_t> Saved(TRenderProfile& profile, const char* broken)
{
    std::vector<uint8_t> bytes;
    if (FAILED(profile.Save()) ||
        !sys_ReadWholeFile(TRenderProfile::ResolveFileName(profile.GetFileName()).c_str(), bytes))
        fuzz::Broken(broken);
    return bytes;
}

// Saves a loaded profile, loads that file into a fresh manager and saves it again.
void CheckSavesBack(TRenderProfile& profile)
{
    profile.SetFileName("again.gfx");
    const std::vector<uint8_t> first = Saved(profile, "a loaded profile could not be saved");
    TRenderProfile again;
    again.SetFileName("again.gfx");
    if (FAILED(again.Load()) || again.GetCurrentAPI() != profile.GetCurrentAPI())
        fuzz::Broken("a saved profile loads back to another current API");
    if (Saved(again, "a profile loaded back could not be saved") != first)
        fuzz::Broken("a saved profile saves again to other text");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_bReady = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        fuzz::Assets::Get();
        wnd_Init();
        gfx_SetBackend(new GfxFakeBackend());
        // A profile of this machine as the profiling step writes it, kept as "profiled.gfx" for the
        // run: the round trip holds for it before any input.
        TRenderProfile profiled;
        profiled.SetFileName("profiled.gfx");
        if (FAILED(profiled.SelectFirstUsable()))
            fuzz::Broken("the fake display cannot be profiled");
        Saved(profiled, "a profiled display could not be saved");
        TRenderProfile loaded;
        loaded.SetFileName("profiled.gfx");
        if (FAILED(loaded.Load()))
            fuzz::Broken("a profiled display does not load");
        CheckSavesBack(loaded);
        return true;
    }();
    (void)s_bReady;
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("BKN2000.gfx", data, size);
    std::remove((assets.Root() + "/BKN2000.gfx.bad").c_str());
    TRenderProfile profile;
    profile.SetFileName("BKN2000.gfx");
    if (SUCCEEDED(profile.Load()))
    {
        if (profile.GetCurrentAPI() < 0 || uint32_t(profile.GetCurrentAPI()) >= profile.GetAPICount())
            fuzz::Broken("a loaded profile's current API is not one of its APIs");
        CheckSavesBack(profile);
    }
    return 0;
}
