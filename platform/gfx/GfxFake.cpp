/*
 * Implements a graphics backend in plain memory, so that code using the Gfx interfaces can run
 * without a GPU and be inspected afterwards. The backend opens a driver, the driver sets up colour
 * buffers and then creates a device, and the device makes textures, surfaces and vertex buffers.
 * They all hold the same GfxFakeState, which carries the config, the call log and the scripted
 * failures. A recorded call starts with Begin, which picks up any scripted failure, then checks
 * its arguments, changes its state only if the result is still a success, and finishes with End,
 * which logs it.
 */
#include "platform/gfx/GfxFake.h"

#include "platform/fake/FakeCalls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Packs an 8-bit-per-channel ARGB value into the layout of the given format, using the channel
// masks from gfx_DescribeFormat. Clear uses it to get the bytes it writes to the back buffer.
uint32_t EncodeColour(uint32_t argb, GfxFormat format)
{
    const GfxPixelFormat pf = gfx_DescribeFormat(format);
    auto channel = [](uint32_t value8, uint32_t mask) -> uint32_t {
        // A channel the format lacks has mask 0. Without this early return the loop below would
        // search for a set bit that isn't there.
        if (!mask)
            return 0;
        uint32_t shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        // Shifted down, the mask is also the channel's largest value, provided its bits are
        // contiguous: 0xF800 gives shift 11 and max 31.
        const uint32_t max = mask >> shift;
        // Scales 0..255 to 0..max, rounding to nearest because of the added 127. With max 31, an
        // input of 128 gives (3968 + 127) / 255 = 16, and 255 gives exactly 31.
        return ((value8 * max + 127) / 255) << shift;
    };
    uint32_t v = channel((argb >> 16) & 0xFF, pf.redMask) | channel((argb >> 8) & 0xFF, pf.greenMask) |
                 channel(argb & 0xFF, pf.blueMask);
    // Alpha is written only when the format is flagged as having it; otherwise those bits stay 0
    // whatever the mask says.
    if (pf.flags & GFX_PIXEL_ALPHA)
        v |= channel(argb >> 24, pf.alphaMask);
    return v;
}

// Takes the raw number that DoDraw stores in the record's state field. The table is indexed
// directly, so its order has to follow the GfxPrimitive values, and numbers from 6 up print as
// "?".
const char* PrimitiveName(uint32_t p)
{
    static const char* const k[] = {"PointList",    "LineList",      "LineStrip",
                                    "TriangleList", "TriangleStrip", "TriangleFan"};
    return p < 6 ? k[p] : "?";
}
} // namespace

// State shared through shared_ptr by the backend, the driver, the device and every resource.
// Because each holder keeps it alive, a texture or device destroyed after the backend can still
// log its release.
struct GfxFakeState
{
    GfxFakeConfig config;
    FakeRecorder<GfxRecord> recorder;
    FakeFailures<GfxCall, GfxResult> failures;
    // Not owned. Points to the device constructed last, and goes back to null when that device is
    // destroyed.
    GfxFakeDevice* device = nullptr;
    // Textures that currently exist, added by the FakeTexture constructor and removed by its
    // destructor. BoundTexture uses the list to tell whether a bound pointer still refers to a
    // living object.
    std::vector<GfxTexture*> liveTextures;

    // Starts a record whose result is the scripted failure for this call, or Ok if there is none.
    // Callers run their own checks only while the result is a success, so a scripted failure takes
    // precedence over InvalidCall and the like, and leaves the object's state as it was.
    GfxRecord Begin(GfxCall call)
    {
        GfxRecord r;
        r.call = call;
        r.result = failures.Next(call).value_or(GfxResult::Ok);
        return r;
    }

    // Moves the record into the log and returns the result stored there. The record's contents are
    // given away, so callers must fill in every field before this and not read it afterwards.
    GfxResult End(GfxRecord& r)
    {
        return recorder.Add(std::move(r)).result;
    }
};

// ---------------------------------------------------------------------------------------------------

const char* gfx_CallName(GfxCall call)
{
    // Indexed by the numeric value of GfxCall, so a new call must be inserted here at the same
    // position as in the enum.
    static const char* const kNames[] = {
        "EnumerateDrivers",
        "OpenDriver",
        "GetIdentifier",
        "GetDriverCaps",
        "EnumerateDevices",
        "EnumerateDepthFormats",
        "EnumerateDisplayModes",
        "GetDisplayMode",
        "SetCooperativeLevel",
        "SetDisplayMode",
        "RestoreDisplayMode",
        "TestCooperativeLevel",
        "RestoreAllSurfaces",
        "FlipToDesktop",
        "CreateColourBuffers",
        "ReleaseColourBuffers",
        "CreateDepthBuffer",
        "ReleaseDepthBuffer",
        "CreateDevice",
        "ReleaseDriver",
        "EnumerateTextureFormats",
        "SetRenderState",
        "GetRenderState",
        "SetStageState",
        "GetStageState",
        "SetTexture",
        "SetTransform",
        "SetViewport",
        "GetViewport",
        "Clear",
        "BeginScene",
        "EndScene",
        "DrawPrimitive",
        "DrawIndexedPrimitive",
        "DrawIndexedPrimitiveVB",
        "CreateTexture",
        "CreateImageSurface",
        "CreateVertexBuffer",
        "EvictManagedTextures",
        "LockBackBuffer",
        "UnlockBackBuffer",
        "ResizeBackBuffer",
        "BlitFast",
        "Blit",
        "GetBlitStatus",
        "Present",
        "ReleaseDevice",
        "LockTexture",
        "UnlockTexture",
        "ReleaseTexture",
        "LockSurface",
        "UnlockSurface",
        "SurfaceIsLost",
        "RestoreSurface",
        "ReleaseSurface",
        "LockVertexBuffer",
        "UnlockVertexBuffer",
        "ReleaseVertexBuffer",
    };
    // Catches a missing or extra name at compile time, but not two names in the wrong order.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(GfxCall::Count));
    size_t i = static_cast<size_t>(call);
    return i < static_cast<size_t>(GfxCall::Count) ? kNames[i] : "Unknown";
}

// Renders one log line. The record's general fields change meaning with the call: state is a
// render state for SetRenderState, clear flags for Clear, a primitive type for draws and the
// colour-key flag for CreateTexture. Each case therefore has to agree with the method that filled
// the record.
std::string GfxRecord::ToString() const
{
    // snprintf cuts the text off at this size and still terminates it, so an overlong line is
    // shortened rather than written past the end.
    char text[256];
    switch (call)
    {
    case GfxCall::SetRenderState:
    case GfxCall::GetRenderState:
        std::snprintf(text, sizeof(text), "%s %s=%u", gfx_CallName(call),
                      gfx_RenderStateName(static_cast<GfxRenderState>(state)), value);
        break;
    case GfxCall::SetStageState:
    case GfxCall::GetStageState:
        std::snprintf(text, sizeof(text), "%s %u %s=%u", gfx_CallName(call), stage,
                      gfx_StageStateName(static_cast<GfxStageState>(state)), value);
        break;
    case GfxCall::SetTexture:
        // Only says whether something was bound. The object pointer is not followed, since the
        // texture may be gone by the time the log is printed.
        std::snprintf(text, sizeof(text), "%s %u %s", gfx_CallName(call), stage, object ? "texture" : "none");
        break;
    case GfxCall::Clear:
        std::snprintf(text, sizeof(text), "%s flags=%u colour=%08x z=%g", gfx_CallName(call), state, value,
                      static_cast<double>(z));
        break;
    case GfxCall::DrawPrimitive:
    case GfxCall::DrawIndexedPrimitive:
    case GfxCall::DrawIndexedPrimitiveVB:
        // For draws, value holds the vertex format, count the vertices and count2 the indices.
        // DrawPrimitive prints indices=0 because it passes no indices to DoDraw.
        std::snprintf(text, sizeof(text), "%s %s format=0x%x vertices=%u indices=%u", gfx_CallName(call),
                      PrimitiveName(state), value, count, count2);
        break;
    case GfxCall::SetViewport:
        std::snprintf(text, sizeof(text), "%s %d,%d %dx%d", gfx_CallName(call), viewport.x, viewport.y, viewport.width,
                      viewport.height);
        break;
    case GfxCall::SetDisplayMode:
        std::snprintf(text, sizeof(text), "%s %ux%ux%u@%u", gfx_CallName(call), mode.width, mode.height, mode.bits,
                      mode.refresh);
        break;
    case GfxCall::CreateTexture:
        std::snprintf(text, sizeof(text), "%s %ux%u levels=%u %s%s", gfx_CallName(call), width, height, count,
                      gfx_FormatName(static_cast<GfxFormat>(value)), state ? " keyed" : "");
        break;
    default: std::snprintf(text, sizeof(text), "%s", gfx_CallName(call)); break;
    }
    std::string s = text;
    // Successful calls stay short; any other result is appended after an arrow, so failures stand
    // out when logs are compared as text.
    if (result != GfxResult::Ok)
        s += std::string(" -> ") + gfx_ResultName(result);
    return s;
}

// Builds a config with one driver that offers one device, enough to go through the whole sequence
// from enumeration to drawing. Callers can take it as a starting point and change single fields.
GfxFakeConfig gfx_FakeStandardConfig()
{
    GfxFakeConfig config;
    GfxFakeDriverConfig driver;
    driver.desc.name = "fake";
    driver.desc.description = "Fake display";
    // Sets the GUID that GetIdentifier reports. It is separate from desc.guid, which is left at
    // its default here and is the one OpenDriver compares.
    driver.identifier.identifier = gfx_GuidFromId(gfx_FoldName("fake"));
    driver.caps.canRenderWindowed = true;
    driver.caps.wideSurfaces = true;
    driver.desktop = {1024, 768, 32, 60};
    // The desktop mode is passed both as the whole list of modes and as the desktop, so the
    // offered modes are derived from 1024x768 alone.
    driver.displayModes = gfx_OfferedDisplayModes({driver.desktop}, driver.desktop);
    GfxFakeDeviceConfig device;
    // This GUID is the key for EnumerateDepthFormats and CreateDevice. It is derived from the
    // names, so it comes out the same on each run.
    device.desc.guid = gfx_GuidFromId(gfx_FoldDeviceName("Fake", "Recording device"));
    device.desc.name = "Recording device";
    device.desc.description = "Fake recording device";
    device.desc.caps = gfx_OpenGLDeviceCaps(2048, 16);
    device.depthFormats = gfx_OpenGLDepthFormats();
    device.textureFormats = gfx_OpenGLTextureFormats();
    driver.devices.push_back(device);
    config.drivers.push_back(driver);
    return config;
}

// ---------------------------------------------------------------------------------------------------
// Resources.

namespace
{
// A texture whose mip levels are separate byte arrays. At most one level can be locked at a time.
// It does no checking of its description; CreateTexture does that before constructing one.
class FakeTexture final : public GfxTexture
{
public:
    FakeTexture(std::shared_ptr<GfxFakeState> state, const GfxTextureDesc& desc)
        : m_State(std::move(state)), m_Desc(desc), m_Levels(desc.levels)
    {
        // Each level gets pitch times height bytes, set to zero, so the padding after every row is
        // part of the allocation.
        for (uint32_t l = 0; l < desc.levels; ++l)
            m_Levels[l].assign(static_cast<size_t>(Pitch(l)) * GetHeight(l), 0);
        // Registers the address so that the device can recognise this texture as alive; the
        // destructor must undo it.
        m_State->liveTextures.push_back(this);
    }
    ~FakeTexture() override
    {
        // Leaves the live list before the release is logged. From here on BoundTexture reports
        // null for any stage that still holds this pointer.
        auto& live = m_State->liveTextures;
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
        GfxRecord r = m_State->Begin(GfxCall::ReleaseTexture);
        // Overrides whatever Begin picked up, so a failure scripted for this call never shows in
        // the log.
        r.result = GfxResult::Ok; // a release cannot fail
        r.object = this;
        m_State->End(r);
    }

    GfxFormat GetFormat() const override { return m_Desc.format; }
    uint32_t GetLevelCount() const override { return m_Desc.levels; }
    uint32_t GetWidth(uint32_t level) const override
    {
        // Halves the size per level but never goes below 1 for a valid level. A 64x16 texture has
        // level 5 at 2x1, since 16 >> 5 is 0 and is raised to 1. A level past the end gives 0.
        return level < m_Desc.levels ? std::max(1u, m_Desc.width >> level) : 0;
    }
    uint32_t GetHeight(uint32_t level) const override
    {
        return level < m_Desc.levels ? std::max(1u, m_Desc.height >> level) : 0;
    }
    bool IsColourKeyed() const override { return m_Desc.colourKey; }

    // Hands out a pointer straight into the level's storage, so writes through it change the
    // texture at once. On failure rect is left untouched, and the record's stage field holds the
    // level.
    GfxResult Lock(uint32_t level, GfxLockedRect& rect) override
    {
        GfxRecord r = m_State->Begin(GfxCall::LockTexture);
        r.object = this;
        r.stage = level;
        // The level is checked before it is used as an index. A second lock is refused even for a
        // different level, because m_Locked remembers just one.
        if (gfx_Succeeded(r.result) && (level >= m_Desc.levels || m_Locked >= 0))
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
        {
            rect.bits = m_Levels[level].data();
            rect.pitch = Pitch(level);
            rect.width = GetWidth(level);
            rect.height = GetHeight(level);
            rect.format = m_Desc.format;
            m_Locked = static_cast<int32_t>(level);
        }
        return m_State->End(r);
    }

    GfxResult Unlock(uint32_t level) override
    {
        GfxRecord r = m_State->Begin(GfxCall::UnlockTexture);
        r.object = this;
        r.stage = level;
        // The level must be the one that was locked. The test for a negative m_Locked comes first,
        // since casting -1 to unsigned would turn it into a very large level number.
        if (gfx_Succeeded(r.result) && (m_Locked < 0 || level != static_cast<uint32_t>(m_Locked)))
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
            m_Locked = -1;
        return m_State->End(r);
    }

    // Bytes from one row to the next, including the configured padding. At width 10, 2 bytes per
    // pixel and padding 4 it is 24 rather than 20, which exposes callers that assume tightly
    // packed rows.
    int32_t Pitch(uint32_t level) const
    {
        return static_cast<int32_t>(GetWidth(level) * gfx_BytesPerPixel(m_Desc.format) + m_State->config.pitchPadding);
    }

private:
    std::shared_ptr<GfxFakeState> m_State;
    GfxTextureDesc m_Desc;
    std::vector<std::vector<uint8_t>> m_Levels;
    // The locked level, or -1 when no level is locked. Level 0 is valid, so 0 could not stand for
    // unlocked.
    int32_t m_Locked = -1;
};

// An off-screen image that can be locked for writing and used as the source of a blit. Its pixel
// memory is allocated once and keeps its size for the life of the object.
class FakeSurface final : public GfxSurface
{
public:
    FakeSurface(std::shared_ptr<GfxFakeState> state, uint32_t width, uint32_t height, GfxFormat format)
        : m_State(std::move(state)), m_Width(width), m_Height(height), m_Format(format),
          m_Pitch(static_cast<int32_t>(width * gfx_BytesPerPixel(format) + m_State->config.pitchPadding)),
          m_Pixels(static_cast<size_t>(m_Pitch) * height, 0)
    {
    }
    ~FakeSurface() override
    {
        GfxRecord r = m_State->Begin(GfxCall::ReleaseSurface);
        r.result = GfxResult::Ok;
        r.object = this;
        m_State->End(r);
    }

    GfxFormat GetFormat() const override { return m_Format; }
    uint32_t GetWidth() const override { return m_Width; }
    uint32_t GetHeight() const override { return m_Height; }

    // The flags are logged but have no effect on the lock. A surface that is already locked is
    // refused, and rect is then left as it was.
    GfxResult Lock(uint32_t flags, GfxLockedRect& rect) override
    {
        GfxRecord r = m_State->Begin(GfxCall::LockSurface);
        r.object = this;
        r.state = flags;
        if (gfx_Succeeded(r.result) && m_Locked)
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
        {
            rect = {m_Pixels.data(), m_Pitch, m_Width, m_Height, m_Format};
            m_Locked = true;
        }
        return m_State->End(r);
    }

    GfxResult Unlock() override
    {
        GfxRecord r = m_State->Begin(GfxCall::UnlockSurface);
        r.object = this;
        if (gfx_Succeeded(r.result) && !m_Locked)
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
            m_Locked = false;
        return m_State->End(r);
    }

    // Reports whatever failure has been scripted, otherwise Ok. The surface keeps no lost state of
    // its own, so a test simulates loss by scripting SurfaceIsLost.
    GfxResult IsLost() override
    {
        GfxRecord r = m_State->Begin(GfxCall::SurfaceIsLost);
        r.object = this;
        return m_State->End(r);
    }

    // Logs the call and leaves the pixels alone, so the contents survive a restore.
    GfxResult Restore() override
    {
        GfxRecord r = m_State->Begin(GfxCall::RestoreSurface);
        r.object = this;
        return m_State->End(r);
    }

    // Lets DoBlit refuse a surface that the caller still has locked, without adding a record to
    // the log.
    bool IsLocked() const { return m_Locked; }
    const std::vector<uint8_t>& Pixels() const { return m_Pixels; }
    int32_t Pitch() const { return m_Pitch; }

private:
    std::shared_ptr<GfxFakeState> m_State;
    uint32_t m_Width;
    uint32_t m_Height;
    GfxFormat m_Format;
    int32_t m_Pitch;
    std::vector<uint8_t> m_Pixels;
    bool m_Locked = false;
};

// Vertex storage in ordinary memory. DoDraw reads it directly through Data and copies the range
// used into the draw's record, so later writes do not alter draws already logged.
class FakeVertexBuffer final : public GfxVertexBuffer
{
public:
    FakeVertexBuffer(std::shared_ptr<GfxFakeState> state, uint32_t format, uint32_t count)
        : m_State(std::move(state)), m_Format(format), m_Count(count),
          m_Data(static_cast<size_t>(count) * gfx_VertexStride(format), 0)
    {
    }
    ~FakeVertexBuffer() override
    {
        GfxRecord r = m_State->Begin(GfxCall::ReleaseVertexBuffer);
        r.result = GfxResult::Ok;
        r.object = this;
        m_State->End(r);
    }

    uint32_t GetFormat() const override { return m_Format; }
    uint32_t GetVertexCount() const override { return m_Count; }

    GfxResult Lock(uint32_t flags, void*& data, uint32_t& size) override
    {
        // Both outputs are cleared before anything can fail, so a caller that ignores the result
        // gets null and 0 rather than stale values. The texture and surface locks leave their
        // output alone instead.
        data = nullptr;
        size = 0;
        GfxRecord r = m_State->Begin(GfxCall::LockVertexBuffer);
        r.object = this;
        r.state = flags;
        if (gfx_Succeeded(r.result) && m_Locked)
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
        {
            data = m_Data.data();
            // Size is in bytes for the whole buffer, that is vertex count times stride, and not a
            // number of vertices.
            size = static_cast<uint32_t>(m_Data.size());
            m_Locked = true;
        }
        return m_State->End(r);
    }

    GfxResult Unlock() override
    {
        GfxRecord r = m_State->Begin(GfxCall::UnlockVertexBuffer);
        r.object = this;
        if (gfx_Succeeded(r.result) && !m_Locked)
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
            m_Locked = false;
        return m_State->End(r);
    }

    bool IsLocked() const { return m_Locked; }
    const std::vector<uint8_t>& Data() const { return m_Data; }

private:
    std::shared_ptr<GfxFakeState> m_State;
    uint32_t m_Format;
    uint32_t m_Count;
    std::vector<uint8_t> m_Data;
    bool m_Locked = false;
};

// ---------------------------------------------------------------------------------------------------
// The device.

class FakeDeviceImpl final : public GfxFakeDevice
{
public:
    FakeDeviceImpl(std::shared_ptr<GfxFakeState> state, const GfxFakeDeviceConfig& config, GfxFormat format,
                   uint32_t width, uint32_t height)
        : m_State(std::move(state)), m_Config(config), m_Format(format), m_Width(width), m_Height(height),
          m_Pitch(static_cast<int32_t>(width * gfx_BytesPerPixel(format) + m_State->config.pitchPadding)),
          m_BackBuffer(static_cast<size_t>(m_Pitch) * height, 0)
    {
        // Starts from the library's default for each state, so reading a state before setting it
        // gives a defined value.
        for (uint32_t s = 0; s < static_cast<uint32_t>(GfxRenderState::Count); ++s)
            m_RenderStates[s] = gfx_DefaultRenderState(static_cast<GfxRenderState>(s));
        for (uint32_t stage = 0; stage < GFX_MAX_STAGES; ++stage)
            for (uint32_t s = 0; s < static_cast<uint32_t>(GfxStageState::Count); ++s)
                m_StageStates[stage][s] = gfx_DefaultStageState(stage, static_cast<GfxStageState>(s));
        // The viewport covers the whole back buffer at first, with a depth range of 0 to 1.
        m_Viewport = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), 0, 1};
        // Replaces any device registered before, so the backend's Device returns the newest one.
        m_State->device = this;
    }
    ~FakeDeviceImpl() override
    {
        // If a newer device has registered itself meanwhile, destroying this older one must not
        // clear the newer pointer.
        if (m_State->device == this)
            m_State->device = nullptr;
        GfxRecord r = m_State->Begin(GfxCall::ReleaseDevice);
        r.result = GfxResult::Ok;
        m_State->End(r);
    }

    // Test-side reader that adds nothing to the log, unlike GetRenderState. An out-of-range state
    // reads as 0 instead of indexing past the array.
    uint32_t RenderState(GfxRenderState state) const override
    {
        return static_cast<uint32_t>(state) < static_cast<uint32_t>(GfxRenderState::Count)
                   ? m_RenderStates[static_cast<uint32_t>(state)]
                   : 0;
    }
    uint32_t StageState(uint32_t stage, GfxStageState state) const override
    {
        return stage < GFX_MAX_STAGES && static_cast<uint32_t>(state) < static_cast<uint32_t>(GfxStageState::Count)
                   ? m_StageStates[stage][static_cast<uint32_t>(state)]
                   : 0;
    }
    GfxTexture* BoundTexture(uint32_t stage) const override
    {
        if (stage >= GFX_MAX_STAGES)
            return nullptr;
        // A texture deleted while bound reads as unbound.
        const auto& live = m_State->liveTextures;
        // Compares addresses only and never follows m_Bound, which may point to a destroyed
        // texture. The binding itself is not cleared.
        return std::find(live.begin(), live.end(), m_Bound[stage]) != live.end() ? m_Bound[stage] : nullptr;
    }
    const GfxMatrix& Transform(GfxTransform which) const override
    {
        // Values past the last slot are clamped to 2, so a bad argument returns the third matrix,
        // whereas SetTransform rejects it.
        return m_Transforms[std::min<uint32_t>(static_cast<uint32_t>(which), 2)];
    }
    const GfxViewport& Viewport() const override { return m_Viewport; }
    bool InScene() const override { return m_InScene; }
    uint32_t PresentCount() const override { return m_Presents; }
    std::vector<uint8_t>& BackBuffer() override { return m_BackBuffer; }
    int32_t BackBufferPitch() const override { return m_Pitch; }

    const GfxDeviceDesc& GetDesc() const override { return m_Config.desc; }

    GfxResult EnumerateTextureFormats(std::vector<GfxFormat>& formats) override
    {
        GfxRecord r = m_State->Begin(GfxCall::EnumerateTextureFormats);
        // Emptied before the result is looked at, so a failed call leaves an empty list and not
        // the caller's old entries.
        formats.clear();
        if (gfx_Succeeded(r.result))
            formats = m_Config.textureFormats;
        return m_State->End(r);
    }

    GfxResult SetRenderState(GfxRenderState state, uint32_t value) override
    {
        GfxRecord r = m_State->Begin(GfxCall::SetRenderState);
        r.state = static_cast<uint32_t>(state);
        r.value = value;
        // This check guards the array write below as well as the value, so it has to turn down any
        // state at or above GfxRenderState::Count.
        if (gfx_Succeeded(r.result) && !gfx_IsValidRenderState(state, value))
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
            m_RenderStates[r.state] = value;
        return m_State->End(r);
    }

    GfxResult GetRenderState(GfxRenderState state, uint32_t& value) override
    {
        GfxRecord r = m_State->Begin(GfxCall::GetRenderState);
        r.state = static_cast<uint32_t>(state);
        if (gfx_Succeeded(r.result) && r.state >= static_cast<uint32_t>(GfxRenderState::Count))
            r.result = GfxResult::InvalidCall;
        // Writes the value to the caller and to the record together. On failure the caller's
        // variable keeps what it had.
        if (gfx_Succeeded(r.result))
            value = r.value = m_RenderStates[r.state];
        return m_State->End(r);
    }

    GfxResult SetStageState(uint32_t stage, GfxStageState state, uint32_t value) override
    {
        GfxRecord r = m_State->Begin(GfxCall::SetStageState);
        r.stage = stage;
        r.state = static_cast<uint32_t>(state);
        r.value = value;
        if (gfx_Succeeded(r.result) && !gfx_IsValidStageState(stage, state, value))
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
            m_StageStates[stage][r.state] = value;
        return m_State->End(r);
    }

    GfxResult GetStageState(uint32_t stage, GfxStageState state, uint32_t& value) override
    {
        GfxRecord r = m_State->Begin(GfxCall::GetStageState);
        r.stage = stage;
        r.state = static_cast<uint32_t>(state);
        if (gfx_Succeeded(r.result) &&
            (stage >= GFX_MAX_STAGES || r.state >= static_cast<uint32_t>(GfxStageState::Count)))
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
            value = r.value = m_StageStates[stage][r.state];
        return m_State->End(r);
    }

    GfxResult SetTexture(uint32_t stage, GfxTexture* texture) override
    {
        GfxRecord r = m_State->Begin(GfxCall::SetTexture);
        r.stage = stage;
        r.object = texture;
        // Null is accepted and unbinds the stage. A texture of another class is refused, which
        // catches mixing objects from different backends.
        if (gfx_Succeeded(r.result) && (stage >= GFX_MAX_STAGES || (texture && !dynamic_cast<FakeTexture*>(texture))))
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
            m_Bound[stage] = texture;
        return m_State->End(r);
    }

    GfxResult SetTransform(GfxTransform which, const GfxMatrix& matrix) override
    {
        GfxRecord r = m_State->Begin(GfxCall::SetTransform);
        r.state = static_cast<uint32_t>(which);
        r.matrix = matrix;
        // The bound matches the three entries of m_Transforms. The matrix was recorded already, so
        // a rejected call still shows what was passed.
        if (gfx_Succeeded(r.result) && r.state > 2)
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
            m_Transforms[r.state] = matrix;
        return m_State->End(r);
    }

    GfxResult SetViewport(const GfxViewport& viewport) override
    {
        GfxRecord r = m_State->Begin(GfxCall::SetViewport);
        r.viewport = viewport;
        // Checked against the present back buffer size. Clear does no clipping against the buffer
        // itself, so its writes stay in bounds only because an ill-fitting viewport is refused
        // here.
        if (gfx_Succeeded(r.result) && !gfx_IsValidViewport(viewport, m_Width, m_Height))
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
            m_Viewport = viewport;
        return m_State->End(r);
    }

    GfxResult GetViewport(GfxViewport& viewport) override
    {
        GfxRecord r = m_State->Begin(GfxCall::GetViewport);
        if (gfx_Succeeded(r.result))
            viewport = r.viewport = m_Viewport;
        return m_State->End(r);
    }

    // Fills pixels for the colour part only. Depth and stencil values are logged, with stencil in
    // the count field, but there is no depth or stencil memory to fill. No open scene is needed.
    GfxResult Clear(uint32_t flags, const GfxRect* rect, uint32_t colour, float z, uint32_t stencil) override
    {
        GfxRecord r = m_State->Begin(GfxCall::Clear);
        r.state = flags;
        r.value = colour;
        r.z = z;
        r.count = stencil;
        r.hasRect = rect != nullptr;
        if (rect)
            r.rect = *rect;
        // Any flag bit outside the three known ones fails the call before a pixel is touched.
        if (gfx_Succeeded(r.result) && (flags & ~(GFX_CLEAR_TARGET | GFX_CLEAR_DEPTH | GFX_CLEAR_STENCIL)))
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result) && (flags & GFX_CLEAR_TARGET))
        {
            // The area cleared is the viewport, cut down further by rect if given. With a 640-wide
            // viewport at 0 and a rect at x 600 of width 100, columns 600 to 639 are filled. If
            // the two don't overlap, the end lies at or before the start and the loops do nothing.
            int32_t x0 = m_Viewport.x, y0 = m_Viewport.y;
            int32_t x1 = x0 + m_Viewport.width, y1 = y0 + m_Viewport.height;
            if (rect)
            {
                x0 = std::max(x0, rect->x);
                y0 = std::max(y0, rect->y);
                x1 = std::min(x1, rect->x + rect->width);
                y1 = std::min(y1, rect->y + rect->height);
            }
            // The colour is converted once, then its first bytes are copied into each pixel, 2 for
            // a 16-bit format and 4 for a 32-bit one.
            const uint32_t v = EncodeColour(colour, m_Format);
            const uint32_t bytes = gfx_BytesPerPixel(m_Format);
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x)
                    std::memcpy(&m_BackBuffer[static_cast<size_t>(y) * m_Pitch + static_cast<size_t>(x) * bytes], &v,
                                bytes);
        }
        return m_State->End(r);
    }

    GfxResult BeginScene() override
    {
        GfxRecord r = m_State->Begin(GfxCall::BeginScene);
        // Scenes don't nest: a second begin without an end fails and leaves the first scene open.
        if (gfx_Succeeded(r.result) && m_InScene)
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
            m_InScene = true;
        return m_State->End(r);
    }

    GfxResult EndScene() override
    {
        GfxRecord r = m_State->Begin(GfxCall::EndScene);
        // Gives NotInScene rather than InvalidCall, the same code DoDraw uses for a draw outside a
        // scene.
        if (gfx_Succeeded(r.result) && !m_InScene)
            r.result = GfxResult::NotInScene;
        if (gfx_Succeeded(r.result))
            m_InScene = false;
        return m_State->End(r);
    }

    GfxResult DrawPrimitive(GfxPrimitive primitive, uint32_t vertexFormat, const void* vertices,
                            uint32_t vertexCount) override
    {
        return DoDraw(GfxCall::DrawPrimitive, primitive, vertexFormat, vertices, nullptr, 0, vertexCount, nullptr, 0);
    }

    GfxResult DrawIndexedPrimitive(GfxPrimitive primitive, uint32_t vertexFormat, const void* vertices,
                                   uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) override
    {
        return DoDraw(GfxCall::DrawIndexedPrimitive, primitive, vertexFormat, vertices, nullptr, 0, vertexCount,
                      indices, indexCount);
    }

    GfxResult DrawIndexedPrimitiveVB(GfxPrimitive primitive, GfxVertexBuffer* buffer, uint32_t firstVertex,
                                     uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) override
    {
        // A null buffer or one of another class becomes null here, and DoDraw then rejects the
        // draw. The format comes from the buffer, so the caller cannot pass a conflicting one.
        FakeVertexBuffer* vb = dynamic_cast<FakeVertexBuffer*>(buffer);
        return DoDraw(GfxCall::DrawIndexedPrimitiveVB, primitive, vb ? vb->GetFormat() : 0, nullptr, vb, firstVertex,
                      vertexCount, indices, indexCount);
    }

    // Returns null on failure and gives the reason in result. The request is recorded before any
    // check, so a refused texture still appears in the log with its size, format and level count.
    std::unique_ptr<GfxTexture> CreateTexture(const GfxTextureDesc& desc, GfxResult& result) override
    {
        GfxRecord r = m_State->Begin(GfxCall::CreateTexture);
        r.width = desc.width;
        r.height = desc.height;
        r.count = desc.levels;
        r.value = static_cast<uint32_t>(desc.format);
        r.state = desc.colourKey ? 1 : 0;
        // The format must be one the device's config lists, the same list that
        // EnumerateTextureFormats hands out.
        const bool known = std::find(m_Config.textureFormats.begin(), m_Config.textureFormats.end(), desc.format) !=
                           m_Config.textureFormats.end();
        const uint32_t maxW = m_Config.desc.caps.maxTextureWidth, maxH = m_Config.desc.caps.maxTextureHeight;
        if (gfx_Succeeded(r.result) &&
            (!known || desc.width == 0 || desc.height == 0 || desc.width > maxW || desc.height > maxH ||
             desc.levels == 0 || desc.levels > gfx_MaxMipLevels(desc.width, desc.height)))
            r.result = GfxResult::InvalidCall;
        std::unique_ptr<GfxTexture> texture;
        if (gfx_Succeeded(r.result))
        {
            texture = std::make_unique<FakeTexture>(m_State, desc);
            // Logged as an identity to match against later calls. The log does not own the
            // texture, so the pointer may outlive it.
            r.object = texture.get();
        }
        result = m_State->End(r);
        return texture;
    }

    std::unique_ptr<GfxSurface> CreateImageSurface(uint32_t width, uint32_t height, GfxResult& result) override
    {
        GfxRecord r = m_State->Begin(GfxCall::CreateImageSurface);
        r.width = width;
        r.height = height;
        if (gfx_Succeeded(r.result) && (width == 0 || height == 0))
            r.result = GfxResult::InvalidCall;
        std::unique_ptr<GfxSurface> surface;
        if (gfx_Succeeded(r.result))
        {
            // The surface takes the back buffer's current format, because DoBlit copies raw pixel
            // bytes and converts nothing.
            surface = std::make_unique<FakeSurface>(m_State, width, height, m_Format);
            r.object = surface.get();
        }
        result = m_State->End(r);
        return surface;
    }

    std::unique_ptr<GfxVertexBuffer> CreateVertexBuffer(uint32_t vertexFormat, uint32_t vertexCount,
                                                        GfxResult& result) override
    {
        GfxRecord r = m_State->Begin(GfxCall::CreateVertexBuffer);
        r.value = vertexFormat;
        r.count = vertexCount;
        // A stride of 0 means the vertex format is not usable. 65536 vertices is the most that a
        // 16-bit index can reach, with indices 0 to 65535.
        if (gfx_Succeeded(r.result) && (gfx_VertexStride(vertexFormat) == 0 || vertexCount == 0 || vertexCount > 65536))
            r.result = GfxResult::InvalidCall;
        std::unique_ptr<GfxVertexBuffer> buffer;
        if (gfx_Succeeded(r.result))
        {
            buffer = std::make_unique<FakeVertexBuffer>(m_State, vertexFormat, vertexCount);
            r.object = buffer.get();
        }
        result = m_State->End(r);
        return buffer;
    }

    GfxResult EvictManagedTextures() override
    {
        GfxRecord r = m_State->Begin(GfxCall::EvictManagedTextures);
        return m_State->End(r);
    }

    GfxFormat GetBackBufferFormat() const override { return m_Format; }
    uint32_t GetBackBufferWidth() const override { return m_Width; }
    uint32_t GetBackBufferHeight() const override { return m_Height; }

    // Switches size and format in place, clears the pixels to zero and resets the viewport. Render
    // states, stage states, bound textures and the scene flag carry over.
    GfxResult ResizeBackBuffer(uint32_t width, uint32_t height, uint32_t bits) override
    {
        GfxRecord r = m_State->Begin(GfxCall::ResizeBackBuffer);
        r.width = width;
        r.height = height;
        r.value = bits;
        // A lock hands out a pointer into m_BackBuffer, and the assign below may move that memory,
        // so resizing waits until it is unlocked.
        if (gfx_Succeeded(r.result) && (m_BackBufferLocked || width == 0 || height == 0))
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
        {
            // Any depth above 16 picks the 32-bit choice, so 24 does too. The formats come from
            // the shared config at the time of the call.
            m_Format = bits <= 16 ? m_State->config.backBuffer16 : m_State->config.backBuffer32;
            m_Width = width;
            m_Height = height;
            m_Pitch = static_cast<int32_t>(width * gfx_BytesPerPixel(m_Format) + m_State->config.pitchPadding);
            m_BackBuffer.assign(static_cast<size_t>(m_Pitch) * height, 0);
            // The old viewport could reach outside a smaller buffer, and Clear would then write
            // past its end.
            m_Viewport = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), 0, 1};
        }
        return m_State->End(r);
    }

    GfxResult LockBackBuffer(GfxLockedRect& rect) override
    {
        GfxRecord r = m_State->Begin(GfxCall::LockBackBuffer);
        if (gfx_Succeeded(r.result) && m_BackBufferLocked)
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
        {
            rect = {m_BackBuffer.data(), m_Pitch, m_Width, m_Height, m_Format};
            m_BackBufferLocked = true;
        }
        return m_State->End(r);
    }

    GfxResult UnlockBackBuffer() override
    {
        GfxRecord r = m_State->Begin(GfxCall::UnlockBackBuffer);
        if (gfx_Succeeded(r.result) && !m_BackBufferLocked)
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
            m_BackBufferLocked = false;
        return m_State->End(r);
    }

    GfxResult BlitFast(GfxSurface* surface, const GfxRect* source, int32_t x, int32_t y) override
    {
        // Works out the size only, so that the destination equals the source and no scaling takes
        // place. With no surface the size is 0; DoBlit gets the same null surface and refuses the
        // call.
        GfxRect src = source ? *source
                             : GfxRect{0, 0, surface ? static_cast<int32_t>(surface->GetWidth()) : 0,
                                       surface ? static_cast<int32_t>(surface->GetHeight()) : 0};
        return DoBlit(GfxCall::BlitFast, surface, source, {x, y, src.width, src.height});
    }

    GfxResult Blit(GfxSurface* surface, const GfxRect* source, const GfxRect& destination) override
    {
        return DoBlit(GfxCall::Blit, surface, source, destination);
    }

    // Nothing runs asynchronously here, so the blit counts as finished unless a failure is
    // scripted for this call.
    GfxResult GetBlitStatus() override
    {
        GfxRecord r = m_State->Begin(GfxCall::GetBlitStatus);
        return m_State->End(r);
    }

    uint64_t GetDrawCallCount() const override { return m_DrawCalls; }

    GfxResult Present() override
    {
        GfxRecord r = m_State->Begin(GfxCall::Present);
        // Presenting is refused while the back buffer is locked. An open scene does not prevent
        // it.
        if (gfx_Succeeded(r.result) && m_BackBufferLocked)
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
            ++m_Presents;
        return m_State->End(r);
    }

private:
    // Common path of the three draw calls. Checks the arguments, then the scene, then every index,
    // and on success copies the vertices and indices into the record, because the caller's memory
    // may be reused after the call returns.
    GfxResult DoDraw(GfxCall call, GfxPrimitive primitive, uint32_t format, const void* vertices,
                     FakeVertexBuffer* buffer, uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                     uint32_t indexCount)
    {
        GfxRecord r = m_State->Begin(call);
        r.state = static_cast<uint32_t>(primitive);
        r.value = format;
        r.stage = firstVertex;
        r.count = vertexCount;
        r.count2 = indexCount;
        r.object = buffer;
        const uint32_t stride = gfx_VertexStride(format);
        if (gfx_Succeeded(r.result))
        {
            const bool badBuffer = call == GfxCall::DrawIndexedPrimitiveVB &&
                                   (!buffer || buffer->IsLocked() ||
                                    static_cast<uint64_t>(firstVertex) + vertexCount > buffer->GetVertexCount());
            // Null pointers are accepted if their count is 0. Bad arguments are reported ahead of
            // a missing scene, so a call with both problems gives InvalidCall.
            if (stride == 0 || badBuffer || (!buffer && !vertices && vertexCount) || (!indices && indexCount))
                r.result = GfxResult::InvalidCall;
            else if (!m_InScene)
                r.result = GfxResult::NotInScene;
            else
                for (uint32_t i = 0; i < indexCount; ++i)
                    if (indices[i] >= vertexCount)
                    {
                        r.result = GfxResult::InvalidCall;
                        break;
                    }
        }
        if (gfx_Succeeded(r.result) && vertexCount)
        {
            // Only the range drawn is copied, so the record's vertices begin at firstVertex and
            // its indices fit them unchanged.
            const uint8_t* from = buffer ? buffer->Data().data() + static_cast<size_t>(firstVertex) * stride
                                         : static_cast<const uint8_t*>(vertices);
            r.vertices.assign(from, from + static_cast<size_t>(vertexCount) * stride);
            if (indices)
                r.indices.assign(indices, indices + indexCount);
        }
        if (gfx_Succeeded(r.result))
            ++m_DrawCalls;
        return m_State->End(r);
    }

    // Common path of both blits. The source rectangle must lie fully inside the surface, while the
    // destination may hang over the edges of the back buffer and is clipped. Pixels are copied as
    // they are, with no colour key, blending or format conversion.
    GfxResult DoBlit(GfxCall call, GfxSurface* surface, const GfxRect* source, const GfxRect& dst)
    {
        GfxRecord r = m_State->Begin(call);
        r.object = surface;
        r.hasRect = true;
        r.rect = dst;
        // Tells whether the caller gave a source rectangle, since r.source is filled with the full
        // surface size when it did not.
        r.hasSource = source != nullptr;
        FakeSurface* fake = dynamic_cast<FakeSurface*>(surface);
        GfxRect src;
        if (fake)
            src = source
                      ? *source
                      : GfxRect{0, 0, static_cast<int32_t>(fake->GetWidth()), static_cast<int32_t>(fake->GetHeight())};
        r.source = src;
        if (gfx_Succeeded(r.result) &&
            (!fake || fake->IsLocked() || src.x < 0 || src.y < 0 || src.width <= 0 || src.height <= 0 ||
             static_cast<int64_t>(src.x) + src.width > fake->GetWidth() ||
             static_cast<int64_t>(src.y) + src.height > fake->GetHeight() || dst.width <= 0 || dst.height <= 0))
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
        {
            // Nearest-texel copy, clipped to the back buffer.
            const uint32_t bytes = gfx_BytesPerPixel(m_Format);
            for (int32_t y = 0; y < dst.height; ++y)
            {
                const int32_t ty = dst.y + y;
                if (ty < 0 || ty >= static_cast<int32_t>(m_Height))
                    continue;
                // Maps the destination row to a source row, rounding down. Two source rows
                // stretched over four give 0, 0, 1, 1. As y stays below dst.height, the result
                // stays below src.height. The 64-bit product avoids overflow, and y counts from
                // the unclipped edge, so clipping doesn't shift the image.
                const int32_t sy = src.y + static_cast<int32_t>(static_cast<int64_t>(y) * src.height / dst.height);
                for (int32_t x = 0; x < dst.width; ++x)
                {
                    const int32_t tx = dst.x + x;
                    if (tx < 0 || tx >= static_cast<int32_t>(m_Width))
                        continue;
                    const int32_t sx = src.x + static_cast<int32_t>(static_cast<int64_t>(x) * src.width / dst.width);
                    std::memcpy(
                        &m_BackBuffer[static_cast<size_t>(ty) * m_Pitch + static_cast<size_t>(tx) * bytes],
                        &fake->Pixels()[static_cast<size_t>(sy) * fake->Pitch() + static_cast<size_t>(sx) * bytes],
                        bytes);
                }
            }
        }
        return m_State->End(r);
    }

    std::shared_ptr<GfxFakeState> m_State;
    // The device's own copy of its description, so GetDesc and the texture format checks do not
    // depend on the driver staying alive.
    GfxFakeDeviceConfig m_Config;
    GfxFormat m_Format;
    uint32_t m_Width;
    uint32_t m_Height;
    // Fixed when the buffer is allocated, so it always matches m_BackBuffer. It must stay declared
    // before that member, whose size is computed from it.
    int32_t m_Pitch;
    std::vector<uint8_t> m_BackBuffer;
    uint32_t m_RenderStates[static_cast<uint32_t>(GfxRenderState::Count)];
    uint32_t m_StageStates[GFX_MAX_STAGES][static_cast<uint32_t>(GfxStageState::Count)];
    // Raw pointers that can be stale. Read them through BoundTexture, which checks the live list
    // first.
    GfxTexture* m_Bound[GFX_MAX_STAGES] = {};
    GfxMatrix m_Transforms[3];
    GfxViewport m_Viewport;
    bool m_InScene = false;
    bool m_BackBufferLocked = false;
    uint32_t m_Presents = 0;
    uint64_t m_DrawCalls = 0;
};

// ---------------------------------------------------------------------------------------------------
// The driver.

class FakeDriver final : public GfxDriver
{
public:
    FakeDriver(std::shared_ptr<GfxFakeState> state, const GfxFakeDriverConfig& config)
        : m_State(std::move(state)), m_Config(config)
    {
    }
    ~FakeDriver() override
    {
        GfxRecord r = m_State->Begin(GfxCall::ReleaseDriver);
        r.result = GfxResult::Ok;
        m_State->End(r);
    }

    GfxResult GetIdentifier(GfxDriverIdentifier& identifier) override
    {
        GfxRecord r = m_State->Begin(GfxCall::GetIdentifier);
        if (gfx_Succeeded(r.result))
            identifier = m_Config.identifier;
        return m_State->End(r);
    }

    GfxResult GetCaps(GfxDriverCaps& caps) override
    {
        GfxRecord r = m_State->Begin(GfxCall::GetDriverCaps);
        if (gfx_Succeeded(r.result))
            caps = m_Config.caps;
        return m_State->End(r);
    }

    GfxResult EnumerateDevices(std::vector<GfxDeviceDesc>& devices) override
    {
        GfxRecord r = m_State->Begin(GfxCall::EnumerateDevices);
        devices.clear();
        if (gfx_Succeeded(r.result))
            for (const GfxFakeDeviceConfig& d : m_Config.devices)
                devices.push_back(d.desc);
        return m_State->End(r);
    }

    GfxResult EnumerateDepthFormats(const GfxGuid& device, std::vector<GfxDepthFormat>& formats) override
    {
        GfxRecord r = m_State->Begin(GfxCall::EnumerateDepthFormats);
        r.guid = device;
        formats.clear();
        const GfxFakeDeviceConfig* d = FindDevice(device);
        // The lookup result is used only after this check, so a null d never reaches the
        // assignment below.
        if (gfx_Succeeded(r.result) && !d)
            r.result = GfxResult::NotFound;
        if (gfx_Succeeded(r.result))
            formats = d->depthFormats;
        return m_State->End(r);
    }

    GfxResult EnumerateDisplayModes(std::vector<GfxDisplayMode>& modes) override
    {
        GfxRecord r = m_State->Begin(GfxCall::EnumerateDisplayModes);
        modes.clear();
        if (gfx_Succeeded(r.result))
            modes = m_Config.displayModes;
        return m_State->End(r);
    }

    GfxResult GetDisplayMode(GfxDisplayMode& mode) override
    {
        GfxRecord r = m_State->Begin(GfxCall::GetDisplayMode);
        if (gfx_Succeeded(r.result))
            mode = r.mode = m_ModeSet ? m_Mode : m_Config.desktop;
        return m_State->End(r);
    }

    uint32_t GetDesktopBits() override { return m_Config.desktop.bits; }

    GfxResult SetCooperativeLevel(WndWindow* window, GfxCooperation level) override
    {
        GfxRecord r = m_State->Begin(GfxCall::SetCooperativeLevel);
        r.object = window;
        r.state = static_cast<uint32_t>(level);
        if (gfx_Succeeded(r.result) && !window)
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
        {
            // The window is remembered because SetDisplayMode needs one. Changing the level does
            // not undo a display mode set earlier.
            m_Window = window;
            m_Level = level;
        }
        return m_State->End(r);
    }

    GfxResult SetDisplayMode(const GfxDisplayMode& mode) override
    {
        GfxRecord r = m_State->Begin(GfxCall::SetDisplayMode);
        r.mode = mode;
        if (gfx_Succeeded(r.result) &&
            (m_Level != GfxCooperation::Exclusive || !m_Window || mode.width == 0 || mode.height == 0))
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
        {
            m_Mode = mode;
            m_ModeSet = true;
        }
        return m_State->End(r);
    }

    GfxResult RestoreDisplayMode() override
    {
        GfxRecord r = m_State->Begin(GfxCall::RestoreDisplayMode);
        if (gfx_Succeeded(r.result))
            m_ModeSet = false;
        return m_State->End(r);
    }

    // Gives Ok unless a failure is scripted, which is how a test plays out a lost display.
    GfxResult TestCooperativeLevel() override
    {
        GfxRecord r = m_State->Begin(GfxCall::TestCooperativeLevel);
        return m_State->End(r);
    }

    GfxResult RestoreAllSurfaces() override
    {
        GfxRecord r = m_State->Begin(GfxCall::RestoreAllSurfaces);
        return m_State->End(r);
    }

    GfxResult FlipToDesktop() override
    {
        GfxRecord r = m_State->Begin(GfxCall::FlipToDesktop);
        return m_State->End(r);
    }

    GfxResult CreateColourBuffers(const GfxColourBufferDesc& desc) override
    {
        GfxRecord r = m_State->Begin(GfxCall::CreateColourBuffers);
        r.object = desc.window;
        r.width = desc.width;
        r.height = desc.height;
        r.value = desc.bits;
        // For this call state means full screen, value holds the requested bits and count the
        // number of buffers.
        r.state = desc.fullScreen ? 1 : 0;
        r.count = desc.bufferCount;
        if (gfx_Succeeded(r.result) && (!desc.window || desc.width == 0 || desc.height == 0))
            r.result = GfxResult::InvalidCall;
        if (gfx_Succeeded(r.result))
        {
            // A window has to use the desktop's depth, so desc.bits counts only in full screen.
            // Asking for 16 bits in a window on a 32-bit desktop selects backBuffer32, while the
            // record still shows 16.
            const uint32_t bits = desc.fullScreen ? desc.bits : m_Config.desktop.bits;
            m_HasColour = true;
            // New colour buffers start without a depth buffer, so CreateDepthBuffer has to be
            // called again after this.
            m_HasDepth = false;
            m_Width = desc.width;
            m_Height = desc.height;
            m_Format = bits <= 16 ? m_State->config.backBuffer16 : m_State->config.backBuffer32;
        }
        return m_State->End(r);
    }

    void ReleaseColourBuffers() override
    {
        GfxRecord r = m_State->Begin(GfxCall::ReleaseColourBuffers);
        r.result = GfxResult::Ok;
        // The depth buffer goes along with the colour buffers. After this CreateDepthBuffer and
        // CreateDevice fail until colour buffers are created again; a device that already exists
        // is unaffected.
        m_HasColour = m_HasDepth = false;
        m_State->End(r);
    }

    GfxResult CreateDepthBuffer(const GfxDepthFormat& format) override
    {
        GfxRecord r = m_State->Begin(GfxCall::CreateDepthBuffer);
        // The record has no fields for depth formats, so width carries the depth bits and height
        // the stencil bits.
        r.width = format.depthBits;
        r.height = format.stencilBits;
        if (gfx_Succeeded(r.result) && !m_HasColour)
            r.result = GfxResult::InvalidCall;
        // At this stage no device has been named, so a format supported by any of the driver's
        // devices is accepted.
        if (gfx_Succeeded(r.result) && !AnyDeviceHas(format))
            r.result = GfxResult::NotFound;
        if (gfx_Succeeded(r.result))
            m_HasDepth = true;
        return m_State->End(r);
    }

    void ReleaseDepthBuffer() override
    {
        GfxRecord r = m_State->Begin(GfxCall::ReleaseDepthBuffer);
        r.result = GfxResult::Ok;
        m_HasDepth = false;
        m_State->End(r);
    }

    // Creates a device with its own back buffer, sized from the last CreateColourBuffers. Returns
    // null on failure, with the reason in result.
    std::unique_ptr<GfxDevice> CreateDevice(const GfxGuid& device, GfxResult& result) override
    {
        GfxRecord r = m_State->Begin(GfxCall::CreateDevice);
        r.guid = device;
        const GfxFakeDeviceConfig* d = FindDevice(device);
        if (gfx_Succeeded(r.result) && !d)
            r.result = GfxResult::NotFound;
        // Tested after the lookup, so an unknown GUID gives NotFound even when there are no colour
        // buffers either.
        if (gfx_Succeeded(r.result) && !m_HasColour)
            r.result = GfxResult::InvalidCall;
        std::unique_ptr<GfxDevice> made;
        if (gfx_Succeeded(r.result))
            made.reset(new FakeDeviceImpl(m_State, *d, m_Format, m_Width, m_Height));
        result = m_State->End(r);
        return made;
    }

private:
    // Returns the first match, or null. The pointer refers into m_Config, so it is good only while
    // the driver exists.
    const GfxFakeDeviceConfig* FindDevice(const GfxGuid& guid) const
    {
        for (const GfxFakeDeviceConfig& d : m_Config.devices)
            if (d.desc.guid == guid)
                return &d;
        return nullptr;
    }

    bool AnyDeviceHas(const GfxDepthFormat& format) const
    {
        for (const GfxFakeDeviceConfig& d : m_Config.devices)
            for (const GfxDepthFormat& f : d.depthFormats)
                if (f.depthBits == format.depthBits && f.stencilBits == format.stencilBits)
                    return true;
        return false;
    }

    std::shared_ptr<GfxFakeState> m_State;
    GfxFakeDriverConfig m_Config;
    WndWindow* m_Window = nullptr;
    GfxCooperation m_Level = GfxCooperation::Normal;
    bool m_ModeSet = false;
    GfxDisplayMode m_Mode;
    bool m_HasColour = false;
    bool m_HasDepth = false;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    GfxFormat m_Format = GfxFormat::Unknown;
};
} // namespace

// ---------------------------------------------------------------------------------------------------

GfxFakeBackend::GfxFakeBackend(GfxFakeConfig config) : m_State(std::make_shared<GfxFakeState>())
{
    m_State->config = std::move(config);
}

GfxFakeBackend::~GfxFakeBackend() = default;

// Gives write access to the live config. Changes to the back buffer formats and the pitch padding
// reach objects already open, while drivers and devices work from copies of their own entries.
GfxFakeConfig& GfxFakeBackend::Config()
{
    return m_State->config;
}

// A reference to the growing log, not a snapshot: further calls add to it. Copy it if it must stay
// fixed.
const std::vector<GfxRecord>& GfxFakeBackend::Records() const
{
    return m_State->recorder.Records();
}

void GfxFakeBackend::ClearRecords()
{
    m_State->recorder.Clear();
}

size_t GfxFakeBackend::Count(GfxCall call) const
{
    return m_State->recorder.Count(call);
}

std::vector<GfxRecord> GfxFakeBackend::Find(GfxCall call) const
{
    return m_State->recorder.Find(call);
}

std::string GfxFakeBackend::Log() const
{
    return m_State->recorder.Log();
}

// Makes upcoming calls of this kind come back with the given result, through Begin. Releases
// ignore it, as they set their result to Ok. A call number outside the enum is dropped silently.
void GfxFakeBackend::FailNext(GfxCall call, GfxResult result, int times)
{
    if (static_cast<size_t>(call) < static_cast<size_t>(GfxCall::Count))
        m_State->failures.FailNext(call, result, times);
}

void GfxFakeBackend::ClearFailures()
{
    m_State->failures.Clear();
}

// Null until a device has been created, and again once the registered one is destroyed. The
// backend does not own it, so don't keep the pointer beyond the device's life.
GfxFakeDevice* GfxFakeBackend::Device() const
{
    return m_State->device;
}

const char* GfxFakeBackend::GetName() const
{
    return "Fake";
}

GfxResult GfxFakeBackend::EnumerateDrivers(std::vector<GfxDriverDesc>& drivers)
{
    GfxRecord r = m_State->Begin(GfxCall::EnumerateDrivers);
    // Cleared even if the call then fails, so the caller never sees drivers left from an earlier
    // enumeration.
    drivers.clear();
    if (gfx_Succeeded(r.result))
        for (const GfxFakeDriverConfig& d : m_State->config.drivers)
            drivers.push_back(d.desc);
    return m_State->End(r);
}

// Finds the driver by desc.guid, the first match winning if two share one. Returns null on failure
// and sets result in either case.
std::unique_ptr<GfxDriver> GfxFakeBackend::OpenDriver(const GfxGuid& driver, GfxResult& result)
{
    GfxRecord r = m_State->Begin(GfxCall::OpenDriver);
    r.guid = driver;
    const GfxFakeDriverConfig* found = nullptr;
    for (const GfxFakeDriverConfig& d : m_State->config.drivers)
        if (d.desc.guid == driver)
        {
            found = &d;
            break;
        }
    if (gfx_Succeeded(r.result) && !found)
        r.result = GfxResult::NotFound;
    std::unique_ptr<GfxDriver> opened;
    if (gfx_Succeeded(r.result))
        opened = std::make_unique<FakeDriver>(m_State, *found);
    result = m_State->End(r);
    return opened;
}
