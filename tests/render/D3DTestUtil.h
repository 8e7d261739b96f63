/*
 * Sets up and tears down a complete render stack for one test, with helpers that feed it input and
 * read the result back. The rig's constructor installs a backend, makes a window, picks the first
 * driver and device and creates the render device; the renderer follows on first request. Setup
 * failures don't throw, so a test checks IsLive() before using the device. The backend is set
 * globally, so rigs should not overlap in lifetime. Textures and vertices go in through the small
 * builders, and PixelAt reads back the colour drawn.
 */
#pragma once
// A live hardware render device and renderer for tests: on the recording backend (state mapping,
// batching, failure handling) or on the real OpenGL backend in a hidden window (pixel tests; tests
// run with SDL_VIDEODRIVER=offscreen).
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/foundation/fpu.h"
#include "library/render/d3d/TD3DRender.h"
#include "library/render/image/TMipLevelList.h"
#include "library/render/d3d/TRenderDevice_D3D.h"
#include "platform/gfx/GfxFake.h"
#include "platform/window/Window.h"

namespace d3dtest
{
class D3DRig
{
public:
    // fake: the recording backend (config may change its device first); otherwise OpenGL.
    explicit D3DRig(bool fake, uint32_t width = 64, uint32_t height = 48,
                    const std::function<void(GfxFakeConfig&)>& config = nullptr)
    {
        m_bVideo = wnd_Init();
        if (fake)
        {
            // The config callback edits a copy of the standard description before the backend is
            // built from it, so a test can change what enumeration and creation will see.
            GfxFakeConfig c = gfx_FakeStandardConfig();
            if (config)
                config(c);
            m_pFake = std::make_unique<GfxFakeBackend>(c);
            // The global setting holds a raw pointer while the rig keeps ownership, so the
            // destructor must clear it before freeing the fake.
            gfx_SetBackend(m_pFake.get());
        }
        else
            gfx_SetBackend(nullptr);
        m_pWindow = wnd_Create("d3d test", int(width), int(height), WND_HIDDEN);
        // An early return leaves m_bDeviceLive false and the members partly filled; the destructor
        // copes because it tests each one.
        if (!m_pWindow)
            return;

        std::vector<GfxDriverDesc> drivers;
        if (!gfx_Succeeded(gfx_Backend().EnumerateDrivers(drivers)) || drivers.empty())
            return;
        GfxResult result = GfxResult::Failed;
        std::unique_ptr<GfxDriver> driver = gfx_Backend().OpenDriver(drivers[0].guid, result);
        std::vector<GfxDeviceDesc> devices;
        if (!driver || !gfx_Succeeded(driver->EnumerateDevices(devices)) || devices.empty())
            return;
        // The driver was opened only to list its devices. It is closed before Create, which gets
        // the choice as a pair of GUIDs in the settings.
        driver.reset();

        TDeviceSettings s{};
        s.hWnd = m_pWindow;
        s.bFullScreen = 0;
        s.nBuffers = 2;
        s.mode = TDisplayMode{width, height, 32, 0};
        s.depthBits = 24;
        s.stencilBits = 8;
        s.opaqueFormat = -1;
        s.translucentFormat = -1;
        s.transparentFormat = -1;
        s.bumpFormat = -1;
        s.driverGuid = GuidFromGfx(drivers[0].guid);
        s.deviceGuid = GuidFromGfx(devices[0].guid);
        m_pDevice = std::make_unique<TRenderDevice_D3D>();
        if (m_pDevice->Create(s) != S_OK)
        {
            // A device whose Create failed is dropped here, so the destructor calls Release() only
            // on one that was created.
            m_pDevice.reset();
            return;
        }
        m_bDeviceLive = true;
    }

    ~D3DRig()
    {
        // Teardown runs in reverse order of setup: the renderer holds a pointer to the device, the
        // device was given the window, and both work through the backend.
        m_pRender.reset();
        if (m_pDevice)
        {
            m_pDevice->Release();
            m_pDevice.reset();
        }
        // Pops the FPU control word only after a successful Create, so a failed setup leaves the
        // stack untouched.
        if (m_bDeviceLive)
            fpu_PopControlWord();
        if (m_pWindow)
            wnd_Destroy(m_pWindow);
        gfx_SetBackend(nullptr);
        m_pFake.reset();
        if (m_bVideo)
            wnd_Shutdown();
    }

    D3DRig(const D3DRig&) = delete;
    D3DRig& operator=(const D3DRig&) = delete;

    // When this is false m_pDevice is null, so Device(), Settings() and Render() must not be used.
    bool IsLive() const { return m_bDeviceLive; }
    TRenderDevice_D3D& Device() { return *m_pDevice; }
    TDeviceSettings& Settings() { return *m_pDevice->GetSettings(); }
    // Valid only for a rig built with fake set to true; otherwise m_pFake is null.
    GfxFakeBackend& Fake() const { return *m_pFake; }
    GfxFakeDevice& FakeDevice() const { return *m_pFake->Device(); }

    // The renderer, made on first use with the settings as they are then.
    TD3DRender& Render()
    {
        if (!m_pRender)
            m_pRender = std::make_unique<TD3DRender>(m_pDevice.get(), 1 << 20, 1 << 20);
        return *m_pRender;
    }
    // The next Render() call builds a new renderer, which is how a test applies settings changed
    // after the first one was made. References from earlier calls dangle.
    void DropRender() { m_pRender.reset(); }

private:
    bool m_bVideo = false;
    bool m_bDeviceLive = false;
    std::unique_ptr<GfxFakeBackend> m_pFake;
    WndWindow* m_pWindow = nullptr;
    std::unique_ptr<TRenderDevice_D3D> m_pDevice;
    std::unique_ptr<TD3DRender> m_pRender;
};

// An RGBA image of one colour (alpha on the 0..128 scale).
inline TImage SolidImage(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    TImage image = img_NewImage(IMGFMT_RGBA32, width, height);
    uint8_t* p = image.m_Pixels.Lock();
    // Pixels are written as one tightly packed run of four bytes each, in R, G, B, A order.
    for (int32_t i = 0; i < width * height; ++i)
    {
        p[4 * i + 0] = r;
        p[4 * i + 1] = g;
        p[4 * i + 2] = b;
        p[4 * i + 3] = a;
    }
    image.m_Pixels.Unlock();
    return image;
}

// A one-level texture of the class from an image.
inline TTextureRecord* MakeTexture(TD3DRender& render, const TImage& image,
                                   int32_t textureClass = TMipLevelList::CLASS_OPAQUE)
{
    TMipLevelList list(1);
    list.m_BitDepth = 32;
    list.m_Class = textureClass;
    list.m_pLevels[0] = image;
    return render.CreateTexture(list);
}

// Reinterprets the bits without converting the value: 0x3F800000 gives 1.0f. memcpy avoids the
// aliasing trouble of a pointer cast.
inline float FloatOf(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A clip vertex with a position, colour and coordinates.
inline TClipVertex ClipVertex(float x, float y, float z, float w, uint32_t colour = 0xFFFFFFFFu, float u = 0.0f,
                              float v = 0.0f)
{
    // Value initialisation zeroes any member not set below.
    TClipVertex c{};
    c.x = x;
    c.y = y;
    c.z = z;
    c.w = w;
    c.colour = colour;
    c.u = u;
    c.v = v;
    return c;
}

// The back buffer's pixel at (x, y) as 0xRRGGBB (0xDEADBEEF when it cannot be read).
inline uint32_t PixelAt(TD3DRender& render, int x, int y)
{
    GfxDevice* device = render.GetGfxDevice();
    GfxLockedRect rect;
    if (!gfx_Succeeded(device->LockBackBuffer(rect)))
        return 0xDEADBEEF;
    const GfxPixelFormat pf = gfx_DescribeFormat(rect.format);
    // Rows are stepped by pitch, which may exceed width times pixel size.
    const uint8_t* p = static_cast<const uint8_t*>(rect.bits) + y * rect.pitch + x * int(pf.bitsPerPixel / 8);
    uint32_t v = 0;
    // Copies just the pixel's own bytes, so the upper bytes of v stay zero for 16-bit formats. The
    // copy is taken before unlocking, after which the pointer must not be used.
    std::memcpy(&v, p, pf.bitsPerPixel / 8);
    device->UnlockBackBuffer();
    auto channel = [&](uint32_t mask) {
        uint32_t shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const uint32_t max = mask >> shift;
        // Scales the channel to 0..255, with max / 2 added to round to nearest. For a 5-bit red
        // mask 0xF800, shift is 11 and max is 31, so a stored 16 gives (16 * 255 + 15) / 31 = 132.
        // An 8-bit channel comes back unchanged.
        return (((v & mask) >> shift) * 255 + max / 2) / max;
    };
    return channel(pf.redMask) << 16 | channel(pf.greenMask) << 8 | channel(pf.blueMask);
}
}  // namespace d3dtest
