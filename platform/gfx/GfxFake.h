#pragma once
// The recording backend: drivers, devices and resources that keep every call in a list, play the
// drivers and devices of a configuration, and fail on script. It draws nothing, but it keeps a back
// buffer in memory that clears and blits write into, so that screenshots can be checked.
//
// It refuses what the OpenGL backend refuses (states out of range, draws outside a scene, viewports
// outside the back buffer, indices past the vertices, locks out of order), so logic tested on it
// meets the same answers on the real device.
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Gfx.h"

enum class GfxCall : uint8_t
{
    // Backend.
    EnumerateDrivers,
    OpenDriver,
    // Driver.
    GetIdentifier,
    GetDriverCaps,
    EnumerateDevices,
    EnumerateDepthFormats,
    EnumerateDisplayModes,
    GetDisplayMode,
    SetCooperativeLevel,
    SetDisplayMode,
    RestoreDisplayMode,
    TestCooperativeLevel,
    RestoreAllSurfaces,
    FlipToDesktop,
    CreateColourBuffers,
    ReleaseColourBuffers,
    CreateDepthBuffer,
    ReleaseDepthBuffer,
    CreateDevice,
    ReleaseDriver,
    // Device.
    EnumerateTextureFormats,
    SetRenderState,
    GetRenderState,
    SetStageState,
    GetStageState,
    SetTexture,
    SetTransform,
    SetViewport,
    GetViewport,
    Clear,
    BeginScene,
    EndScene,
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawIndexedPrimitiveVB,
    CreateTexture,
    CreateImageSurface,
    CreateVertexBuffer,
    EvictManagedTextures,
    LockBackBuffer,
    UnlockBackBuffer,
    ResizeBackBuffer,
    BlitFast,
    Blit,
    GetBlitStatus,
    Present,
    ReleaseDevice,
    // Resources.
    LockTexture,
    UnlockTexture,
    ReleaseTexture,
    LockSurface,
    UnlockSurface,
    SurfaceIsLost,
    RestoreSurface,
    ReleaseSurface,
    LockVertexBuffer,
    UnlockVertexBuffer,
    ReleaseVertexBuffer,
    Count
};
const char* gfx_CallName(GfxCall call);

// One call. Which fields a call fills:
// - SetRenderState/GetRenderState: state, value. SetStageState/GetStageState: stage, state, value.
// - SetTexture: stage, object (the texture or null). SetTransform: state (the GfxTransform), matrix.
// - SetViewport: viewport. Clear: state (flags), rect/hasRect, value (colour), z, count (stencil).
// - Draws: state (GfxPrimitive), value (vertex format), stage (first vertex), count (vertices),
//   count2 (indices), object (the vertex buffer), vertices (the bytes of the vertices drawn) and indices.
// - CreateTexture: width, height, count (levels), value (GfxFormat), state (colour key), object.
// - CreateImageSurface: width, height, object. CreateVertexBuffer: value (format), count, object.
// - Texture locks: object, stage (level). Surface and vertex-buffer locks: object, state (flags).
// - BlitFast/Blit: object, rect (destination), source/hasSource.
// - SetCooperativeLevel: object (window), state (GfxCooperation). SetDisplayMode: mode.
// - CreateColourBuffers: object (window), width, height, value (bits), state (full screen), count
//   (buffers). CreateDepthBuffer: width (depth bits), height (stencil bits). Open/CreateDevice: guid.
struct GfxRecord
{
    GfxCall call = GfxCall::Count;
    GfxResult result = GfxResult::Ok;
    uint32_t stage = 0;
    uint32_t state = 0;
    uint32_t value = 0;
    uint32_t count = 0;
    uint32_t count2 = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float z = 0.0f;
    const void* object = nullptr;
    bool hasRect = false;
    GfxRect rect;
    bool hasSource = false;
    GfxRect source;
    GfxMatrix matrix;
    GfxViewport viewport;
    GfxDisplayMode mode;
    GfxGuid guid;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;

    // One line naming the call and its main arguments, e.g. "SetRenderState SrcBlend=4".
    std::string ToString() const;
};

struct GfxFakeDeviceConfig
{
    GfxDeviceDesc desc;
    std::vector<GfxDepthFormat> depthFormats;
    std::vector<GfxFormat> textureFormats;
};

struct GfxFakeDriverConfig
{
    GfxDriverDesc desc;
    GfxDriverIdentifier identifier;
    GfxDriverCaps caps;
    std::vector<GfxFakeDeviceConfig> devices;
    std::vector<GfxDisplayMode> displayModes;
    GfxDisplayMode desktop;
};

struct GfxFakeConfig
{
    std::vector<GfxFakeDriverConfig> drivers;
    // Back-buffer formats for 16-bit and deeper colour buffers.
    GfxFormat backBuffer16 = GfxFormat::R5G6B5;
    GfxFormat backBuffer32 = GfxFormat::X8R8G8B8;
    // Extra bytes at the end of every locked row, so that code that ignores the pitch shows up.
    uint32_t pitchPadding = 0;
};

// One primary driver ("fake", desktop 1024 x 768 x 32) with one device that describes itself like the
// OpenGL device: its capabilities (textures up to 2048, anisotropy 16), depth and texture formats.
GfxFakeConfig gfx_FakeStandardConfig();

struct GfxFakeState;

// The live fake device; tests read its state through GfxFakeBackend::Device().
class GfxFakeDevice : public GfxDevice
{
public:
    // State as the device holds it.
    virtual uint32_t RenderState(GfxRenderState state) const = 0;
    virtual uint32_t StageState(uint32_t stage, GfxStageState state) const = 0;
    virtual GfxTexture* BoundTexture(uint32_t stage) const = 0;
    virtual const GfxMatrix& Transform(GfxTransform which) const = 0;
    virtual const GfxViewport& Viewport() const = 0;
    virtual bool InScene() const = 0;
    virtual uint32_t PresentCount() const = 0;
    // The back buffer in memory: top row first, rows BackBufferPitch() bytes apart.
    virtual std::vector<uint8_t>& BackBuffer() = 0;
    virtual int32_t BackBufferPitch() const = 0;
};

class GfxFakeBackend : public GfxBackend
{
public:
    explicit GfxFakeBackend(GfxFakeConfig config = gfx_FakeStandardConfig());
    ~GfxFakeBackend() override;

    // The configuration that drivers opened from now on play.
    GfxFakeConfig& Config();

    const std::vector<GfxRecord>& Records() const;
    void ClearRecords();
    size_t Count(GfxCall call) const;
    // The records of one kind of call, in order.
    std::vector<GfxRecord> Find(GfxCall call) const;
    // Every record's ToString, one a line.
    std::string Log() const;

    // The next `times` calls of that kind fail with the result and do nothing else (times < 0: every
    // call from now on). Scripts of different calls run side by side.
    void FailNext(GfxCall call, GfxResult result, int times = 1);
    void ClearFailures();

    // The live device made last, or null.
    GfxFakeDevice* Device() const;

    const char* GetName() const override;
    GfxResult EnumerateDrivers(std::vector<GfxDriverDesc>& drivers) override;
    std::unique_ptr<GfxDriver> OpenDriver(const GfxGuid& driver, GfxResult& result) override;

private:
    std::shared_ptr<GfxFakeState> m_State;
};
