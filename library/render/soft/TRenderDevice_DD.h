#pragma once
// The software renderer's render device: the primary display driver of the software display layer
// with a primary surface, a back buffer and, in a window, a clipper. It has no 3-D device, no depth
// buffer and no texture formats, and offers only three display modes: 8-bit palettised 640 x 480 and
// 320 x 240 and 16-bit 640 x 480.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "library/render/device/TRenderDevice.h"
#include "platform/gfx/GfxSoft.h"

struct WndWindow;

// Caption of the box a failing colour-buffer step shows.
constexpr const char* DDDEV_COLOUR_BUFFERS_CAPTION = "CreateColourBuffers Error";
// Display modes in a stored block are bounded: more is a damaged file.
constexpr uint32_t DDDEV_MAX_PROFILE_MODES = 4096;

class TRenderDevice_DD : public TRenderDevice
{
public:
    TRenderDevice_DD();
    ~TRenderDevice_DD() override;

    HRESULT LoadDescription(FILE* file) override;
    HRESULT SaveDescription(FILE* file) override;
    HRESULT Create(const TDeviceSettings& settings) override;
    // Back to the construction state, then ReleaseObjects.
    void Release() override;

    // The device has no identity of its own: the driver's stands for it.
    uint32_t GetDeviceId() override { return m_DriverId; }

    uint32_t GetDepthFormatCount() override { return 0; }
    TDepthFormat* GetDepthFormat(uint32_t) override { return nullptr; }
    HRESULT CreateDepthBuffer(uint32_t) override { return S_OK; }
    int32_t FindDepthBufferFormat(uint32_t, uint32_t) override { return -1; }

    uint32_t GetTextureFormatCount() override { return 0; }
    TTextureFormat* GetTextureFormat(uint32_t) override { return nullptr; }
    int32_t FindTextureFormat(uint32_t, uint32_t, uint32_t) override { return -1; }
    int32_t FindTextureFormatMasked(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return -1; }

    // Null for an index at or beyond the count.
    TDisplayMode* GetDisplayMode(uint32_t index) override;
    HRESULT SetDisplayMode(uint32_t modeIndex) override;
    HRESULT RestoreDisplayMode() override;

    WndWindow* GetWindow() const { return static_cast<WndWindow*>(m_Settings.hWnd); }
    // True while the device has its driver and both colour buffers.
    bool IsLive() const { return m_pDirectDraw7 && m_pFrontBuffer && m_pBackBuffer; }

    // Steps of creation, public so that each can be driven on its own. EnumCreateDriver answers
    // whether the enumeration goes on.
    bool EnumCreateDriver(const GfxDriverDesc& driver);
    HRESULT QueryDisplayModes();
    HRESULT CreateColourBuffers();
    HRESULT QueryCapabilities();
    // Drops the live objects (clipper, back buffer, front buffer, driver, in that order); names,
    // lists, capabilities and settings stay.
    void ReleaseObjects();

    // Whether the display layer's mode is one this device keeps.
    static bool KeepsMode(const GfxSoftMode& mode);
    // The capability summary of a device in its construction state.
    static TDeviceCaps DefaultCaps();

public:
    // Live objects.
    std::unique_ptr<GfxSoftClipper> m_pClipper;    // windowed only
    std::unique_ptr<GfxSoftSurface> m_pBackBuffer; // what the software renderer draws into
    std::unique_ptr<GfxSoftSurface> m_pFrontBuffer;
    GfxSoftDriverCaps m_HardwareCaps;
    GfxSoftDriverCaps m_EmulationCaps;
    std::unique_ptr<GfxSoftDriver> m_pDirectDraw7;

    // What the last Create met.
    bool m_bDriverFound;
    bool m_bCreateFailed;

private:
    void ReleaseColourBuffers();
};

// The device factory and object release for the software render API's hooks.
TRenderDevice* dd_MakeDevice();
void dd_ReleaseDeviceObjects(TRenderDevice* device);
