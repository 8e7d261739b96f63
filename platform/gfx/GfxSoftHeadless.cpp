// The display-less backend of the software display layer: the memory surfaces alone, with no video
// system under them. A program with nothing to show (a dedicated server) still draws into them and
// loads its textures through them; every finished picture is dropped.
#include <memory>
#include <utility>
#include <vector>

#include "platform/gfx/GfxSoftInternal.h"

namespace
{
class HeadlessHost final : public GfxSoftHost
{
public:
    // No window exists or is needed: the primary surface is memory like the others.
    bool IsWindow(WndWindow*) override { return true; }

    GfxResult GetIdentifier(GfxDriverIdentifier& identifier) override
    {
        identifier = GfxDriverIdentifier{};
        identifier.identifier = gfx_GuidFromId(gfx_FoldName(GFX_HEADLESS_DRIVER_NAME));
        return GfxResult::Ok;
    }

    GfxResult GetCaps(GfxSoftDriverCaps& hardware, GfxSoftDriverCaps& emulation) override
    {
        hardware = GfxSoftDriverCaps{};
        hardware.canRenderWindowed = true;
        emulation = hardware;
        return GfxResult::Ok;
    }

    GfxResult GetVideoMemory(uint32_t& total, uint32_t& free) override
    {
        total = free = 0;
        return GfxResult::Unsupported;
    }

    GfxResult EnumerateModes(std::vector<GfxSoftMode>& modes) override
    {
        modes.clear();
        for (uint32_t bits : {8u, 16u, 32u})
            for (const auto& [w, h] : {std::pair{320u, 200u}, std::pair{320u, 240u}, std::pair{640u, 480u}})
                modes.push_back(gfx_SoftMode(w, h, bits, 60));
        return GfxResult::Ok;
    }

    GfxSoftMode Desktop() override { return gfx_SoftMode(640, 480, 32, 60); }
    GfxResult EnterFullScreen(WndWindow*, const GfxSoftMode&) override { return GfxResult::Unsupported; }
    GfxResult LeaveFullScreen(WndWindow*) override { return GfxResult::Ok; }
    GfxResult TestCooperativeLevel() override { return GfxResult::Ok; }

    // Nothing to present to: an empty client area, so that a finished picture goes nowhere.
    GfxResult ClientRect(WndWindow*, GfxRect& rect, bool& minimised) override
    {
        rect = GfxRect{0, 0, 0, 0};
        minimised = true;
        return GfxResult::Ok;
    }

    void Show(WndWindow*, const uint32_t*, uint32_t, uint32_t, bool) override {}
};

class HeadlessSoftBackend final : public GfxSoftBackend
{
public:
    HeadlessSoftBackend() : m_Host(std::make_shared<HeadlessHost>()) {}

    const char* GetName() const override { return "headless soft"; }

    GfxResult EnumerateDrivers(std::vector<GfxDriverDesc>& drivers) override
    {
        drivers.clear();
        GfxDriverDesc desc;
        desc.name = GFX_HEADLESS_DRIVER_NAME;
        desc.description = "memory display";
        drivers.push_back(desc);
        return GfxResult::Ok;
    }

    std::unique_ptr<GfxSoftDriver> OpenDriver(const GfxGuid& driver, GfxResult& result) override
    {
        if (!driver.IsZero())
        {
            result = GfxResult::NotFound;
            return nullptr;
        }
        result = GfxResult::Ok;
        return gfx_MakeSoftDriver(m_Host);
    }

private:
    std::shared_ptr<HeadlessHost> m_Host;
};
}  // namespace

GfxSoftBackend& gfx_HeadlessSoftBackend()
{
    static HeadlessSoftBackend backend;
    return backend;
}
