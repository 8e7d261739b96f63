#pragma once
// The display layer of the software renderer: display modes, memory surfaces of 8, 16 or 32 bits
// with lock and pitch, a flipping chain, a 256-entry palette, a clipper, and showing the picture.
//
// The software renderer was written for a display driver that hands out a primary surface (with a
// chain of back buffers in exclusive mode, or with an off-screen back buffer blitted onto the
// window otherwise). Here every surface is memory; the primary surface is what the window shows:
// a flip or a blit onto the primary converts it (8-bit surfaces through the palette attached to the
// primary) and puts it on screen through an SDL texture, scaled to the window's drawable keeping
// its proportions. No OpenGL is involved; headless (SDL_VIDEODRIVER=offscreen) it runs all the same.
//
// Two backends: the SDL one (gfx_SdlSoftBackend) and a recording fake (GfxSoftFakeBackend) that
// plays a configured display, records calls and fails, loses surfaces or stays busy on script.
//
// Conventions as in Gfx.h: results are GfxResult, failures leave state as it was, surfaces are
// locked top row first with rows `pitch` bytes apart.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Gfx.h"

struct WndWindow;

// Pixel formats of the software path.
constexpr uint32_t GFXSOFT_PIXEL_RGB = 0x1;
constexpr uint32_t GFXSOFT_PIXEL_PALETTE8 = 0x2; // 8-bit indices into the primary's palette

struct GfxSoftPixelFormat
{
    uint32_t flags = 0;
    uint32_t bitCount = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;

    bool operator==(const GfxSoftPixelFormat& o) const;
};
// 8: palettised; 16: 5-6-5; 24: 8-8-8; 32: X8-8-8-8 (red in bits 16-23). Other depths: all zero.
GfxSoftPixelFormat gfx_SoftFormatForBits(uint32_t bits);

struct GfxSoftMode
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refresh = 0; // Hz, 0 = the display's default
    GfxSoftPixelFormat format;
};
// A mode of that size and refresh in gfx_SoftFormatForBits(bits).
GfxSoftMode gfx_SoftMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh);

struct GfxSoftLock
{
    void* bits = nullptr;
    int32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    GfxSoftPixelFormat format;
};

// Surface kinds (GfxSoftSurfaceDesc::caps).
constexpr uint32_t GFXSOFT_SURFACE_PRIMARY = 0x1;     // what the window shows
constexpr uint32_t GFXSOFT_SURFACE_FLIP = 0x2;        // primary with a chain of back buffers (exclusive mode)
constexpr uint32_t GFXSOFT_SURFACE_OFFSCREEN = 0x4;   // plain surface of the given size
constexpr uint32_t GFXSOFT_SURFACE_VIDEOMEMORY = 0x8; // placement wish; memory surfaces ignore it

struct GfxSoftSurfaceDesc
{
    uint32_t caps = 0;
    uint32_t backBufferCount = 0; // FLIP: back buffers in the chain (at least 1)
    uint32_t width = 0;           // OFFSCREEN only: the primary takes the display's size
    uint32_t height = 0;
    // OFFSCREEN only: bits per pixel, 0 for the primary's format. The program draws its own pixels
    // at the depth it chose, and the layer converts when the picture is shown, so an off-screen back
    // buffer may differ from the window's format.
    uint32_t bits = 0;
};

// Lock flags: GFX_LOCK_READONLY / GFX_LOCK_WRITEONLY of Gfx.h, and:
constexpr uint32_t GFXSOFT_LOCK_WAIT = 0x100; // wait while the surface is busy instead of StillDrawing

class GfxSoftPalette
{
public:
    virtual ~GfxSoftPalette() = default;
    // Entries are 4 bytes each: red, green, blue, flags (ignored).
    virtual GfxResult SetEntries(uint32_t first, uint32_t count, const uint8_t* entries) = 0;
    virtual GfxResult GetEntries(uint32_t first, uint32_t count, uint8_t* entries) = 0;
};

// Keeps blits onto a windowed primary inside one window.
class GfxSoftClipper
{
public:
    virtual ~GfxSoftClipper() = default;
    virtual GfxResult SetWindow(WndWindow* window) = 0;
    virtual WndWindow* GetWindow() const = 0;
};

class GfxSoftSurface
{
public:
    virtual ~GfxSoftSurface() = default;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual GfxSoftPixelFormat GetFormat() const = 0;
    virtual bool IsPrimary() const = 0;

    virtual GfxResult Lock(uint32_t flags, GfxSoftLock& lock) = 0;
    virtual GfxResult Unlock() = 0;
    // Ok, or SurfaceLost after the display was taken away; the contents are gone then.
    virtual GfxResult IsLost() = 0;
    virtual GfxResult Restore() = 0;

    // Primary surfaces with a chain: the first back buffer (the surface the program draws into).
    virtual std::unique_ptr<GfxSoftSurface> GetAttachedBackBuffer(GfxResult& result) = 0;
    // Primary surfaces with a chain: the back buffer becomes the shown surface and is put on screen.
    virtual GfxResult Flip(bool wait) = 0;
    // Copies a rectangle of the source (whole when null) onto the destination rectangle of this
    // surface (whole when null), stretching as needed, converting 8-bit sources through this
    // surface's palette. On a windowed primary the destination is in the clipper window's client
    // coordinates and the result is put on screen.
    virtual GfxResult Blit(const GfxRect* destination, GfxSoftSurface* source, const GfxRect* sourceRect,
                           bool wait) = 0;
    virtual GfxResult SetPalette(GfxSoftPalette* palette) = 0; // primary only; null detaches
    virtual GfxSoftPalette* GetPalette() const = 0;
    virtual GfxResult SetClipper(GfxSoftClipper* clipper) = 0; // primary only; null detaches
};

struct GfxSoftDriverCaps
{
    bool canRenderWindowed = false;
    uint32_t videoMemory = 0; // bytes, 0 when unknown
};

class GfxSoftDriver
{
public:
    virtual ~GfxSoftDriver() = default;

    virtual GfxResult GetIdentifier(GfxDriverIdentifier& identifier) = 0;
    // The driver's own capabilities and those it emulates.
    virtual GfxResult GetCaps(GfxSoftDriverCaps& hardware, GfxSoftDriverCaps& emulation) = 0;
    // Total and free memory for surfaces; Unsupported when the driver cannot tell.
    virtual GfxResult GetAvailableVideoMemory(uint32_t& total, uint32_t& free) = 0;
    // Every mode at every refresh rate, as the display lists them.
    virtual GfxResult EnumerateDisplayModes(std::vector<GfxSoftMode>& modes) = 0;
    // The mode set while exclusive, else the desktop's.
    virtual GfxResult GetDisplayMode(GfxSoftMode& mode) = 0;

    virtual GfxResult SetCooperativeLevel(WndWindow* window, GfxCooperation level) = 0;
    // Exclusive only; bits 8 gives a palettised display.
    virtual GfxResult SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh) = 0;
    virtual GfxResult RestoreDisplayMode() = 0;
    // Ok while the program owns the display; SurfaceLost / WrongMode while it does not.
    virtual GfxResult TestCooperativeLevel() = 0;
    // Shows the desktop's own surface again (message boxes over a full-screen picture).
    virtual GfxResult FlipToGDISurface() = 0;

    virtual std::unique_ptr<GfxSoftSurface> CreateSurface(const GfxSoftSurfaceDesc& desc, GfxResult& result) = 0;
    virtual std::unique_ptr<GfxSoftClipper> CreateClipper(GfxResult& result) = 0;
    // A palette of 256 entries (4 bytes each, as GfxSoftPalette::SetEntries).
    virtual std::unique_ptr<GfxSoftPalette> CreatePalette(const uint8_t* entries, GfxResult& result) = 0;

    // The window's client rectangle (origin 0, 0) and whether it is minimised.
    virtual GfxResult GetClientRect(WndWindow* window, GfxRect& rect, bool& minimised) = 0;
};

class GfxSoftBackend
{
public:
    virtual ~GfxSoftBackend() = default;
    virtual const char* GetName() const = 0;
    // The display drivers; the primary one has the all-zero identity.
    virtual GfxResult EnumerateDrivers(std::vector<GfxDriverDesc>& drivers) = 0;
    virtual std::unique_ptr<GfxSoftDriver> OpenDriver(const GfxGuid& driver, GfxResult& result) = 0;
};

// The SDL backend (one per process): one primary driver, named and identified like the OpenGL
// backend's so that profiles agree. Modes: 320 x 240, 640 x 480 and the display's sizes that fit the
// desktop, each at 8 (palettised), 16 and 32 bits.
GfxSoftBackend& gfx_SdlSoftBackend();
// The display-less backend (one per process): one primary driver over memory surfaces and no video
// system, for a program that shows nothing (a dedicated server); its pictures are dropped.
constexpr const char* GFX_HEADLESS_DRIVER_NAME = "headless";
GfxSoftBackend& gfx_HeadlessSoftBackend();
// The backend in use: the SDL one unless another was installed (tests install the fake).
GfxSoftBackend& gfx_SoftBackend();
void gfx_SetSoftBackend(GfxSoftBackend* backend); // null: back to SDL

// Converts rows of a surface into 0x00RRGGBB pixels: 8-bit through the 4-byte palette entries
// (black without a palette), 16-bit 5-6-5 or 5-5-5 by their masks, 24/32-bit by their masks.
// False for formats it does not know.
bool gfx_SoftConvertRow(const void* source, const GfxSoftPixelFormat& format, const uint8_t* paletteEntries,
                        uint32_t width, uint32_t* destination);

// ---------------------------------------------------------------------------------------------------
// The fake.

enum class GfxSoftCall : uint8_t
{
    EnumerateDrivers,
    OpenDriver,
    GetIdentifier,
    GetCaps,
    GetAvailableVideoMemory,
    EnumerateDisplayModes,
    GetDisplayMode,
    SetCooperativeLevel,
    SetDisplayMode,
    RestoreDisplayMode,
    TestCooperativeLevel,
    FlipToGDISurface,
    CreateSurface,
    CreateClipper,
    CreatePalette,
    GetClientRect,
    GetAttachedBackBuffer,
    Lock,
    Unlock,
    IsLost,
    Restore,
    Flip,
    Blit,
    SetPalette,
    SetClipper,
    ClipperSetWindow,
    PaletteSetEntries,
    Count
};
const char* gfx_SoftCallName(GfxSoftCall call);

// One call. Fields by call:
// - SetCooperativeLevel: object (window), value (GfxCooperation). SetDisplayMode: width, height, value
//   (bits), count (refresh). CreateSurface: value (caps), count (back buffers), width, height, bits.
// - Lock: object (surface), value (flags). Unlock, IsLost, Restore, Flip: object (surface); Flip value 1
//   when waiting. Blit: object (destination), source, rect/hasRect, sourceRect/hasSourceRect.
// - SetPalette / SetClipper: object (surface), source (palette or clipper).
// - ClipperSetWindow: object (clipper), source (window). PaletteSetEntries: value (first), count.
struct GfxSoftRecord
{
    GfxSoftCall call = GfxSoftCall::Count;
    GfxResult result = GfxResult::Ok;
    uint32_t value = 0;
    uint32_t count = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;
    const void* object = nullptr;
    const void* source = nullptr;
    bool hasRect = false;
    GfxRect rect;
    bool hasSourceRect = false;
    GfxRect sourceRect;

    std::string ToString() const;
};

struct GfxSoftFakeConfig
{
    GfxDriverDesc driver;          // the one (primary) driver
    GfxDriverIdentifier identifier;
    GfxSoftDriverCaps hardwareCaps;
    GfxSoftDriverCaps emulationCaps;
    bool videoMemoryKnown = true;  // GetAvailableVideoMemory answers (else Unsupported)
    uint32_t freeVideoMemory = 0;
    std::vector<GfxSoftMode> displayModes;
    GfxSoftMode desktop;           // windowed primaries take its size and format
    GfxRect clientRect;            // what GetClientRect answers (origin 0, 0)
    bool minimised = false;
    uint32_t pitchPadding = 0;     // extra bytes at the end of every locked row
};

// A primary driver ("Fake Soft Display", identity 0x50F7D15B) that can render windowed, with 8 MB
// of video memory (6 MB free), desktop 1024 x 768 x 32, client rectangle 640 x 480, and the modes
// 320 x 240 x 8, 640 x 480 x 8, 640 x 480 x 16 at 60 Hz, 640 x 480 x 32 at 0 Hz, 800 x 600 x 16 at 60 Hz.
GfxSoftFakeConfig gfx_SoftFakeStandardConfig();

struct GfxSoftFakeState;

class GfxSoftFakeBackend : public GfxSoftBackend
{
public:
    explicit GfxSoftFakeBackend(GfxSoftFakeConfig config = gfx_SoftFakeStandardConfig());
    ~GfxSoftFakeBackend() override;

    // The configuration the fake plays; changes apply at once (to open drivers too).
    GfxSoftFakeConfig& Config();

    const std::vector<GfxSoftRecord>& Records() const;
    void ClearRecords();
    size_t Count(GfxSoftCall call) const;
    std::vector<GfxSoftRecord> Find(GfxSoftCall call) const;
    std::string Log() const;

    // The next `times` calls of that kind fail with the result and do nothing else (times < 0: every
    // call from now on). Scripts of one call run one after the other, of different calls side by side.
    void FailNext(GfxSoftCall call, GfxResult result, int times = 1);
    void ClearFailures();

    // Every live surface becomes lost (contents cleared) until it is restored.
    void LoseSurfaces();
    // TestCooperativeLevel answers SurfaceLost for the next `times` calls (the display is elsewhere).
    void LoseDisplay(int times);
    // The next `times` locks, flips and blits answer StillDrawing, whether they wait or not.
    void StayBusy(int times);

    // What the fake put on screen last (0x00RRGGBB, width x height, top row first) and how often.
    const std::vector<uint32_t>& Shown() const;
    uint32_t ShownWidth() const;
    uint32_t ShownHeight() const;
    uint32_t ShowCount() const;
    // Live objects, for leak checks.
    uint32_t LiveSurfaceCount() const;
    uint32_t LivePaletteCount() const;
    uint32_t LiveDriverCount() const;
    // The cooperative level and the display mode set last (mode width 0 when none is set).
    GfxCooperation CooperativeLevel() const;
    GfxSoftMode CurrentMode() const;

    const char* GetName() const override;
    GfxResult EnumerateDrivers(std::vector<GfxDriverDesc>& drivers) override;
    std::unique_ptr<GfxSoftDriver> OpenDriver(const GfxGuid& driver, GfxResult& result) override;

private:
    std::shared_ptr<GfxSoftFakeState> m_State;
};
