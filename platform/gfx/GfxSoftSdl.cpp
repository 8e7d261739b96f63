// The SDL backend of the software display layer: the video driver SDL runs on is the one display
// driver; finished pictures are written straight into the window's own surface, kept in memory by
// the video driver, or, where a window has no such surface, go in through a streaming texture of
// SDL's own software renderer. No OpenGL context is ever made for the software path.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include <SDL2/SDL.h>

#include "platform/gfx/GfxSoftInternal.h"
#include "platform/gfx/GfxSdlDisplay.h"
#include "platform/window/WindowSdl.h"

namespace
{
void SetSdlError(const char* what)
{
    gfx_SetLastErrorText(std::string(what) + ": " + SDL_GetError());
}

// What is kept to show pictures in one window.
struct Presenter
{
    SDL_Window* sdl = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool ownsRenderer = false; // false: the window's renderer was someone else's and stays
};

class SdlHost final : public GfxSoftHost
{
public:
    bool IsWindow(WndWindow* window) override { return wnd_IsWindow(window); }

    GfxResult GetIdentifier(GfxDriverIdentifier& identifier) override
    {
        identifier = GfxDriverIdentifier{};
        identifier.identifier = gfx_GuidFromId(gfx_FoldName(wnd_GetVideoDriverName().c_str()));
        return GfxResult::Ok;
    }

    GfxResult GetCaps(GfxSoftDriverCaps& hardware, GfxSoftDriverCaps& emulation) override
    {
        // Pictures are scaled into any window, so rendering into one is always possible.
        hardware = GfxSoftDriverCaps{};
        hardware.canRenderWindowed = true;
        emulation = hardware;
        return GfxResult::Ok;
    }

    GfxResult GetVideoMemory(uint32_t& total, uint32_t& free) override
    {
        total = free = 0;
        return GfxResult::Unsupported; // surfaces are ordinary memory
    }

    GfxResult EnumerateModes(std::vector<GfxSoftMode>& modes) override
    {
        std::vector<GfxDisplayMode> listed;
        for (const WndDisplayMode& m : wnd_GetDisplayModes())
            listed.push_back({m.width, m.height, m.bits, m.refresh});
        const GfxSoftMode desktop = Desktop();
        GfxDisplayMode desk{desktop.width, desktop.height, desktop.format.bitCount, desktop.refresh};
        // Every size is offered at every depth, since the picture is converted and scaled when shown.
        std::set<std::pair<uint32_t, uint32_t>> sizes{{320, 240}, {640, 480}};
        for (const GfxDisplayMode& m : gfx_OfferedDisplayModes(listed, desk))
            sizes.insert({m.width, m.height});
        modes.clear();
        for (uint32_t bits : {8u, 16u, 32u})
            for (const auto& size : sizes)
                modes.push_back(gfx_SoftMode(size.first, size.second, bits, desktop.refresh));
        return GfxResult::Ok;
    }

    GfxSoftMode Desktop() override
    {
        WndDisplayMode m;
        if (!wnd_GetDesktopMode(m))
            return gfx_SoftMode(640, 480, 32, 0);
        return gfx_SoftMode(m.width, m.height, 32, m.refresh);
    }

    GfxResult EnterFullScreen(WndWindow* window, const GfxSoftMode&) override
    {
        // The display keeps its own mode: the picture is scaled to it, and nothing is left to
        // restore after a crash.
        if (!wnd_SetFullScreen(window, WndFullScreen::Desktop, nullptr))
        {
            gfx_SetLastErrorText(wnd_GetLastError());
            return GfxResult::Failed;
        }
        return GfxResult::Ok;
    }

    GfxResult LeaveFullScreen(WndWindow* window) override
    {
        if (wnd_IsWindow(window) && !wnd_SetFullScreen(window, WndFullScreen::Off, nullptr))
        {
            gfx_SetLastErrorText(wnd_GetLastError());
            return GfxResult::Failed;
        }
        return GfxResult::Ok;
    }

    GfxResult TestCooperativeLevel() override { return GfxResult::Ok; }

    GfxResult ClientRect(WndWindow* window, GfxRect& rect, bool& minimised) override
    {
        int width = 0, height = 0;
        wnd_GetClientSize(window, width, height);
        rect = GfxRect{0, 0, std::max(width, 0), std::max(height, 0)};
        minimised = wnd_IsMinimised(window);
        return GfxResult::Ok;
    }

    void Show(WndWindow* window, const uint32_t* pixels, uint32_t width, uint32_t height, bool fill) override
    {
        if (!wnd_IsWindow(window) || !pixels || width == 0 || height == 0)
            return;
        if (ShowOnSurface(window, pixels, width, height, fill))
            return;
        Presenter* p = Prepare(window, width, height);
        if (!p)
            return;
        if (SDL_UpdateTexture(p->texture, nullptr, pixels, int(width * 4)) != 0)
        {
            SetSdlError("SDL_UpdateTexture");
            return;
        }
        int ow = 0, oh = 0;
        if (SDL_GetRendererOutputSize(p->renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0)
            return;
        SDL_Rect dst{0, 0, ow, oh};
        if (!fill)
        {
            // Largest picture of the same proportions, centred.
            if (int64_t(ow) * height > int64_t(oh) * width)
                dst.w = int(int64_t(oh) * width / height);
            else
                dst.h = int(int64_t(ow) * height / width);
            dst.x = (ow - dst.w) / 2;
            dst.y = (oh - dst.h) / 2;
        }
        SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
        SDL_RenderClear(p->renderer);
        SDL_RenderCopy(p->renderer, p->texture, nullptr, &dst);
        SDL_RenderPresent(p->renderer);
    }

    void ForgetWindow(WndWindow* window) override
    {
        auto it = m_Presenters.find(window);
        if (it == m_Presenters.end())
            return;
        Destroy(window, it->second);
        m_Presenters.erase(it);
    }

    void DriverClosed() override { wnd_Shutdown(); }

private:
    // The picture into the window's surface: one copy a row when it is shown at its own size. False
    // when the window has no surface to give, or presents through a renderer already (the two cannot
    // share a window).
    bool ShowOnSurface(WndWindow* window, const uint32_t* pixels, uint32_t width, uint32_t height, bool fill)
    {
        SDL_Window* sdl = wnd_GetSdlWindow(window);
        if (!sdl || SDL_GetRenderer(sdl) || m_Presenters.count(window))
            return false;
        // Without this, a headless display builds the window's surface from a texture of an
        // accelerated renderer, and every picture would go through OpenGL after all. An environment
        // setting still wins.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        SDL_Surface* surface = SDL_GetWindowSurface(sdl);
        if (!surface || surface->w <= 0 || surface->h <= 0)
            return false;
        const int ow = surface->w, oh = surface->h;
        SDL_Rect dst{0, 0, ow, oh};
        if (!fill)
        {
            if (int64_t(ow) * height > int64_t(oh) * width)
                dst.w = int(int64_t(oh) * width / height);
            else
                dst.h = int(int64_t(ow) * height / width);
            dst.x = (ow - dst.w) / 2;
            dst.y = (oh - dst.h) / 2;
        }
        if (dst.w != ow || dst.h != oh)
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        const uint32_t format = surface->format->format;
        const bool plain = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
        if (plain && dst.w == int(width) && dst.h == int(height))
        {
            if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
                return false;
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(static_cast<uint8_t*>(surface->pixels) + size_t(dst.y + int(y)) * size_t(surface->pitch) +
                                size_t(dst.x) * 4,
                            pixels + size_t(y) * width, size_t(width) * 4);
            if (SDL_MUSTLOCK(surface))
                SDL_UnlockSurface(surface);
        }
        else
        {
            SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), int(width),
                                                                      int(height), 32, int(width * 4),
                                                                      SDL_PIXELFORMAT_RGB888);
            if (!picture)
                return false;
            SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
            const int blitted = SDL_BlitScaled(picture, nullptr, surface, &dst);
            SDL_FreeSurface(picture);
            if (blitted != 0)
            {
                SetSdlError("SDL_BlitScaled");
                return true;
            }
        }
        if (SDL_UpdateWindowSurface(sdl) != 0)
            SetSdlError("SDL_UpdateWindowSurface");
        return true;
    }

    // A renderer is only destroyed while its window still holds it; one whose window went away was
    // taken down with the window.
    static void Destroy(WndWindow* window, Presenter& p)
    {
        const bool held = wnd_IsWindow(window) && wnd_GetSdlWindow(window) == p.sdl && p.renderer &&
                          SDL_GetRenderer(p.sdl) == p.renderer;
        if (held)
        {
            if (p.texture)
                SDL_DestroyTexture(p.texture);
            if (p.ownsRenderer)
                SDL_DestroyRenderer(p.renderer);
        }
        p = Presenter{};
    }

    Presenter* Prepare(WndWindow* window, uint32_t width, uint32_t height)
    {
        SDL_Window* sdl = wnd_GetSdlWindow(window);
        if (!sdl)
            return nullptr;
        Presenter& p = m_Presenters[window];
        if (p.sdl != sdl || !p.renderer || SDL_GetRenderer(sdl) != p.renderer)
        {
            Destroy(window, p);
            p.sdl = sdl;
            p.renderer = SDL_GetRenderer(sdl);
            p.ownsRenderer = p.renderer == nullptr;
            if (!p.renderer)
                p.renderer = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_SOFTWARE);
            if (!p.renderer)
            {
                SetSdlError("SDL_CreateRenderer (software)");
                p = Presenter{};
                return nullptr;
            }
        }
        if (!p.texture || p.width != width || p.height != height)
        {
            if (p.texture)
                SDL_DestroyTexture(p.texture);
            p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          int(width), int(height));
            if (!p.texture)
            {
                SetSdlError("SDL_CreateTexture");
                p.width = p.height = 0;
                return nullptr;
            }
            SDL_SetTextureBlendMode(p.texture, SDL_BLENDMODE_NONE);
            p.width = width;
            p.height = height;
        }
        return &p;
    }

    std::map<WndWindow*, Presenter> m_Presenters;
};

class SdlSoftBackend final : public GfxSoftBackend
{
public:
    SdlSoftBackend() : m_Host(std::make_shared<SdlHost>()) {}

    const char* GetName() const override { return "sdl soft"; }

    GfxResult EnumerateDrivers(std::vector<GfxDriverDesc>& drivers) override { return gfx_EnumerateSdlDisplay(drivers); }

    std::unique_ptr<GfxSoftDriver> OpenDriver(const GfxGuid& driver, GfxResult& result) override
    {
        // The driver keeps this reference to the video system until it is destroyed.
        if (!gfx_StartSdlDisplay(driver, result))
            return nullptr;
        return gfx_MakeSoftDriver(m_Host);
    }

private:
    std::shared_ptr<SdlHost> m_Host;
};
} // namespace

GfxSoftBackend& gfx_SdlSoftBackend()
{
    static SdlSoftBackend backend;
    return backend;
}
