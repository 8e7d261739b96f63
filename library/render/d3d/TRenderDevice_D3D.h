#pragma once
// The hardware render device: one 3-D device of one display driver of the graphics layer. As a
// description it holds the names, capability summary, lists and settings the display profile keeps;
// live it also holds the opened driver, its colour and depth buffers and the 3-D device that the
// hardware renderer draws through.
//
// The graphics layer makes a driver's front and back buffers together and binds them to the window
// itself, so the surfaces are flags here and the clipper is the window the buffers were made for;
// the driver's 3-D side is the driver object itself.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "library/render/device/TRenderDevice.h"
#include "platform/gfx/Gfx.h"

struct WndWindow;

// Records in a device's lists are bounded when a profile is read: more is a damaged file.
constexpr uint32_t D3DDEV_MAX_LIST_RECORDS = 4096;

class TRenderDevice_D3D : public TRenderDevice
{
public:
    TRenderDevice_D3D();
    ~TRenderDevice_D3D() override;

    HRESULT LoadDescription(FILE* file) override;
    HRESULT SaveDescription(FILE* file) override;
    HRESULT Create(const TDeviceSettings& settings) override;
    void Release() override;

    HRESULT CreateDepthBuffer(uint32_t depthFormatIndex) override;
    HRESULT SetDisplayMode(uint32_t modeIndex) override;
    HRESULT RestoreDisplayMode() override;

    // What the hardware renderer draws through; null while the device is not live.
    GfxDevice* GetD3DDevice() const { return m_pD3DDevice.get(); }
    GfxDriver* GetDirectDraw() const { return m_pDirectDraw7.get(); }
    WndWindow* GetWindow() const { return static_cast<WndWindow*>(m_Settings.hWnd); }
    bool IsLive() const { return m_pD3DDevice != nullptr; }

    uint32_t GetPciVendorId() const { return m_PciVendorId; }
    uint32_t GetPciDeviceId() const { return m_PciDeviceId; }
    // The chipset id the display presets are keyed by.
    uint32_t GetChipsetId() const { return m_PciVendorId << 16 | (m_PciDeviceId & 0xFFFFu); }

    // Steps of creation, public so that each can be driven on its own.
    bool EnumCreateDriver(const GfxDriverDesc& driver);
    bool EnumCreateDevice(const GfxDeviceDesc& device);
    HRESULT QueryDepthBufferFormats();
    HRESULT QueryDisplayModes();
    HRESULT CreateColourBuffers();
    HRESULT Create3DDevice();
    HRESULT QueryTextureFormats();
    HRESULT QueryCapabilities();
    HRESULT IntegrityCheck();
    HRESULT SetDefaultOptions();
    // Format indices the live lists do not hold (a profile from other hardware, a preset that
    // found no format) are replaced by the device's defaults; the other choices stay. Fails when
    // one is missing and the device has no defaults to offer.
    HRESULT RepairFormatChoices();
    // The default options of SetDefaultOptions, chosen into any settings record.
    HRESULT ChooseDefaultOptions(TDeviceSettings& settings);
    // Drops the live objects; names, lists, capabilities and settings stay.
    void ReleaseObjects();

    // The texture-format record for an enumerated pixel format; false when the format is not kept.
    // alphaPalette: the device and driver give palettes alpha; bumpOps: the device can bump-map.
    static bool MakeTextureFormat(const TPixelFormat& pixelFormat, bool alphaPalette, bool bumpOps,
                                  TTextureFormat& format);
    // The layer's description of a texture format as an enumerated pixel format.
    static TPixelFormat PixelFormatFromGfx(GfxFormat format);

public:
    // Live objects.
    WndWindow* m_pClipper;      // window the windowed buffers are clipped to
    bool m_bBackBuffer;         // colour buffers made (front and back together)
    bool m_bFrontBuffer;
    bool m_bZBuffer;            // depth buffer attached to the back buffer
    std::unique_ptr<GfxDevice> m_pD3DDevice;
    GfxDeviceDesc m_DeviceRecord; // the enumerated description of the chosen device
    GfxDriverCaps m_HardwareCaps;
    std::unique_ptr<GfxDriver> m_pDirectDraw7;
    GfxDriver* m_pDirect3D7;    // the driver's 3-D side: the same object as m_pDirectDraw7
    uint32_t m_PciVendorId;
    uint32_t m_PciDeviceId;

    // What the last Create met.
    bool m_bDriverFound;
    bool m_bDeviceFound;
    bool m_bCreateFailed;

private:
    void ReleaseDepthBuffer();
    void ReleaseColourBuffers();
};
