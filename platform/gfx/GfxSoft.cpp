// The software display layer's shared parts: pixel formats and conversion, the memory surfaces,
// palettes and clippers every backend uses, the backend choice, and the recording fake.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/fake/FakeCalls.h"
#include "platform/gfx/GfxSoftInternal.h"

namespace
{
// Not owned. Whoever sets a backend here has to set null again before that object goes away.
GfxSoftBackend* s_SoftBackend = nullptr;

// Surfaces larger than this are refused rather than allocated.
constexpr uint64_t kMaxSurfaceBytes = 256ull << 20;

// Counts the zero bits below the lowest set bit: 0x07E0 gives 5. The loop also tests the mask
// itself, so an empty mask gives 0 instead of looping for ever.
uint32_t LowestBit(uint32_t mask)
{
    uint32_t shift = 0;
    while (mask && !(mask & 1u))
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Counts the run of ones from the lowest set bit up: 0x07E0 becomes 0x3F and gives 6. An empty
// mask gives 0, which Expand and Pack take as a channel the format does not have. A mask with a
// gap counts up to the gap.
uint32_t MaskWidth(uint32_t mask)
{
    mask >>= LowestBit(mask);
    uint32_t bits = 0;
    while (mask & 1u)
    {
        mask >>= 1;
        ++bits;
    }
    return bits;
}

// Where a channel sits in a packed pixel, worked out once per format rather than per pixel.
struct Channel
{
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t width = 0;
};

Channel ChannelOf(uint32_t mask)
{
    Channel c;
    c.mask = mask;
    c.shift = LowestBit(mask);
    c.width = MaskWidth(mask);
    return c;
}

struct PixelMap
{
    Channel red, green, blue;
    // 8-8-8 with red in bits 16-23: pixels are already 0x00RRGGBB.
    bool plain = false;
};

PixelMap MapOf(const GfxSoftPixelFormat& f)
{
    PixelMap m;
    m.red = ChannelOf(f.redMask);
    m.green = ChannelOf(f.greenMask);
    m.blue = ChannelOf(f.blueMask);
    // Only the masks are compared, so 24-bit and 32-bit pixels can both be plain. Code that
    // depends on the pixel size has to test that separately, as Blit does.
    m.plain = f.redMask == 0x00FF0000 && f.greenMask == 0x0000FF00 && f.blueMask == 0x000000FF;
    return m;
}

// One channel widened to 8 bits, full intensity staying 255.
uint32_t Expand(uint32_t pixel, const Channel& c)
{
    if (!c.width)
        return 0;
    const uint32_t v = (pixel & c.mask) >> c.shift;
    if (c.width >= 8)
        return (v >> (c.width - 8)) & 0xFFu;
    const uint32_t top = (1u << c.width) - 1;
    // Adding half of `top` rounds to the nearest value: 16 in 5 bits gives (16 * 255 + 15) / 31 =
    // 132, and 31 gives 255. Pack turns 132 back into 132 >> 3 = 16, so 5-6-5 colours come through
    // both steps unchanged.
    return (v * 255 + top / 2) / top;
}

// Narrows an 8-bit channel by cutting off its low bits, without rounding: in 5 bits 255 becomes 31
// and 7 becomes 0. A channel wider than 8 bits gets zeros below.
uint32_t Pack(uint32_t channel, const Channel& c)
{
    if (!c.width)
        return 0;
    const uint32_t v = c.width >= 8 ? channel << (c.width - 8) : channel >> (8 - c.width);
    return (v << c.shift) & c.mask;
}

// Takes 0x00RRGGBB, the form gfx_SoftConvertRow writes. Bits outside the three colour masks, alpha
// among them, come out as 0.
uint32_t PackRgb(uint32_t rgb, const PixelMap& m)
{
    if (m.plain)
        return rgb & 0x00FFFFFFu;
    return Pack((rgb >> 16) & 0xFFu, m.red) | Pack((rgb >> 8) & 0xFFu, m.green) | Pack(rgb & 0xFFu, m.blue);
}

uint32_t BytesPerPixel(const GfxSoftPixelFormat& f)
{
    return (f.bitCount + 7) / 8;
}

// The palette flag is asked first because 8-bit formats carry the RGB flag too (see
// gfx_SoftFormatForBits). Surfaces are only created with formats that pass here, so the pixel
// loops can count on one to four whole bytes a pixel.
bool KnownFormat(const GfxSoftPixelFormat& f)
{
    if (f.flags & GFXSOFT_PIXEL_PALETTE8)
        return f.bitCount == 8;
    return (f.flags & GFXSOFT_PIXEL_RGB) && (f.bitCount == 16 || f.bitCount == 24 || f.bitCount == 32);
}

// Putting the bytes together lowest first gives the same value on any machine byte order, needs no
// alignment, and does not read past the third byte of a 24-bit pixel.
uint32_t ReadPixel(const uint8_t* p, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void WritePixel(uint8_t* p, uint32_t bytes, uint32_t v)
{
    for (uint32_t i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The sums are made in 64 bits, so an x near the int32_t limit is refused rather than wrapping
// round. Touching the edge is allowed: x 600 with width 40 fits a surface 640 wide.
bool ValidRect(const GfxRect& r, uint32_t width, uint32_t height)
{
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && int64_t(r.x) + r.width <= int64_t(width) &&
           int64_t(r.y) + r.height <= int64_t(height);
}
} // namespace

// Every field counts, the alpha mask included, because Blit copies raw pixels between surfaces
// whose formats compare equal.
bool GfxSoftPixelFormat::operator==(const GfxSoftPixelFormat& o) const
{
    return flags == o.flags && bitCount == o.bitCount && redMask == o.redMask && greenMask == o.greenMask &&
           blueMask == o.blueMask && alphaMask == o.alphaMask;
}

GfxSoftMode gfx_SoftMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh)
{
    GfxSoftMode m;
    m.width = width;
    m.height = height;
    m.refresh = refresh;
    m.format = gfx_SoftFormatForBits(bits);
    return m;
}

GfxSoftPixelFormat gfx_SoftFormatForBits(uint32_t bits)
{
    GfxSoftPixelFormat f;
    switch (bits)
    {
    case 8:
        // Both flags are set, and the masks are left alone because the colours come from a
        // palette.
        f.flags = GFXSOFT_PIXEL_RGB | GFXSOFT_PIXEL_PALETTE8;
        f.bitCount = 8;
        break;
    case 16:
        f.flags = GFXSOFT_PIXEL_RGB;
        f.bitCount = 16;
        f.redMask = 0xF800;
        f.greenMask = 0x07E0;
        f.blueMask = 0x001F;
        break;
    case 24:
    case 32:
        // The two depths share their masks and differ only in bytes per pixel, so they do not
        // compare equal.
        f.flags = GFXSOFT_PIXEL_RGB;
        f.bitCount = bits;
        f.redMask = 0x00FF0000;
        f.greenMask = 0x0000FF00;
        f.blueMask = 0x000000FF;
        break;
    // An unknown depth gives back the format as it was default-built. CreateSurface passes the
    // result through KnownFormat before it allocates anything.
    default:
        break;
    }
    return f;
}

// Writes one row as 0x00RRGGBB. Palette entries are four bytes each, in the order red, green, blue
// and one that is not read; 256 of them must be there. Without a palette an 8-bit row comes out
// black. On false the destination has not been written, and a width of 0 succeeds for a known
// format even with null pointers.
bool gfx_SoftConvertRow(const void* source, const GfxSoftPixelFormat& format, const uint8_t* paletteEntries,
                        uint32_t width, uint32_t* destination)
{
    if (!KnownFormat(format) || (width && (!source || !destination)))
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(source);
    if (format.flags & GFXSOFT_PIXEL_PALETTE8)
    {
        // The table costs 256 conversions, so it is built only for rows with at least that many
        // pixels. Shorter rows convert the entry of each pixel directly, with the same result.
        if (paletteEntries && width >= 256)
        {
            // A whole row: every entry once, then one look-up a pixel.
            uint32_t colours[256];
            for (int i = 0; i < 256; ++i)
            {
                const uint8_t* e = paletteEntries + 4 * i;
                colours[i] = uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
            }
            for (uint32_t x = 0; x < width; ++x)
                destination[x] = colours[p[x]];
            return true;
        }
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t* e = paletteEntries ? paletteEntries + 4 * p[x] : nullptr;
            destination[x] = e ? uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2] : 0;
        }
        return true;
    }
    const uint32_t bytes = BytesPerPixel(format);
    const PixelMap map = MapOf(format);
    if (map.plain)
    {
        // Red is the third byte in memory. The fourth byte of a 32-bit pixel is skipped, so the
        // top byte of the result is 0 whatever the surface holds there.
        for (uint32_t x = 0; x < width; ++x, p += bytes)
            destination[x] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        return true;
    }
    for (uint32_t x = 0; x < width; ++x, p += bytes)
    {
        const uint32_t v = ReadPixel(p, bytes);
        destination[x] = Expand(v, map.red) << 16 | Expand(v, map.green) << 8 | Expand(v, map.blue);
    }
    return true;
}

const char* gfx_SoftCallName(GfxSoftCall call)
{
    // Indexed by the value of the call, so the order has to follow the enum. The assertion below
    // compares only the number of names; a swapped pair would still build.
    static const char* const names[] = {
        "EnumerateDrivers", "OpenDriver",      "GetIdentifier",  "GetCaps",
        "GetAvailableVideoMemory", "EnumerateDisplayModes", "GetDisplayMode", "SetCooperativeLevel",
        "SetDisplayMode",   "RestoreDisplayMode", "TestCooperativeLevel", "FlipToGDISurface",
        "CreateSurface",    "CreateClipper",   "CreatePalette",  "GetClientRect",
        "GetAttachedBackBuffer", "Lock",       "Unlock",         "IsLost",
        "Restore",          "Flip",            "Blit",           "SetPalette",
        "SetClipper",       "ClipperSetWindow", "PaletteSetEntries"};
    static_assert(sizeof(names) / sizeof(names[0]) == size_t(GfxSoftCall::Count));
    const size_t i = size_t(call);
    return i < size_t(GfxSoftCall::Count) ? names[i] : "Unknown";
}

// The general fields mean something different for each call: SetDisplayMode keeps the depth in
// `value` and the refresh rate in `count`, CreateSurface the caps and the number of back buffers.
// A mode call reads "SetDisplayMode 640x480x16@60", and a result other than Ok is added after " ->
// ".
std::string GfxSoftRecord::ToString() const
{
    char text[256];
    switch (call)
    {
    case GfxSoftCall::SetDisplayMode:
        std::snprintf(text, sizeof(text), "SetDisplayMode %ux%ux%u@%u", width, height, value, count);
        break;
    case GfxSoftCall::SetCooperativeLevel:
        std::snprintf(text, sizeof(text), "SetCooperativeLevel %s", value ? "Exclusive" : "Normal");
        break;
    case GfxSoftCall::CreateSurface:
        std::snprintf(text, sizeof(text), "CreateSurface caps=%x back=%u %ux%u bits=%u", value, count, width, height,
                      bits);
        break;
    case GfxSoftCall::Blit:
        if (hasRect)
            std::snprintf(text, sizeof(text), "Blit to %d,%d %dx%d", rect.x, rect.y, rect.width, rect.height);
        else
            std::snprintf(text, sizeof(text), "Blit");
        break;
    default:
        std::snprintf(text, sizeof(text), "%s", gfx_SoftCallName(call));
        break;
    }
    std::string line = text;
    if (result != GfxResult::Ok)
        line += std::string(" -> ") + gfx_ResultName(result);
    return line;
}

GfxSoftBackend& gfx_SoftBackend()
{
    return s_SoftBackend ? *s_SoftBackend : gfx_SdlSoftBackend();
}

// Null brings the SDL backend back. Drivers that are already open stay with the host they were
// made on.
void gfx_SetSoftBackend(GfxSoftBackend* backend)
{
    s_SoftBackend = backend;
}

// ---------------------------------------------------------------------------------------------------
// Memory surfaces.

struct GfxSoftPaletteData
{
    // 256 entries of four bytes. The block is shared by the palette object and the surface it is
    // set on, so the surface keeps its colours when the palette object goes first.
    uint8_t entries[1024] = {};
    GfxSoftPalette* owner = nullptr; // the palette object while it lives
};

// Shared like the palette data: a window set on the clipper later is seen by the surface that
// already uses it.
struct GfxSoftClipperData
{
    WndWindow* window = nullptr;
};

// The pixels and state of one buffer, kept apart from the SurfaceImpl handles on it. Several
// handles may share one block, and a back buffer can exist here without any handle.
struct GfxSoftSurfaceData
{
    // The host's list holds plain pointers, so each block enters itself here and takes itself out
    // in the destructor. That is how gfx_LoseSoftSurfaces also reaches back buffers nobody has
    // asked for. The shared pointer keeps the host there until the block has left the list.
    explicit GfxSoftSurfaceData(std::shared_ptr<GfxSoftHost> h) : host(std::move(h)) { host->surfaceData.push_back(this); }
    ~GfxSoftSurfaceData()
    {
        auto& all = host->surfaceData;
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }

    // The memory is cleared in place and keeps its size, so a pointer handed out by Lock still
    // points into the buffer. The lock itself is not ended.
    void Lose()
    {
        lost = true;
        std::fill(memory.begin(), memory.end(), uint8_t(0));
    }

    std::shared_ptr<GfxSoftHost> host;
    uint32_t width = 0;
    uint32_t height = 0;
    GfxSoftPixelFormat format;
    int32_t pitch = 0;
    std::vector<uint8_t> memory;
    bool primary = false;
    bool lost = false;
    bool locked = false;
    std::vector<std::shared_ptr<GfxSoftSurfaceData>> chain; // back buffers of a flipping primary
    std::shared_ptr<GfxSoftPaletteData> palette;
    std::shared_ptr<GfxSoftClipperData> clipper;
};

// Works on all blocks of the host, whichever driver made them. The loop relies on Lose() neither
// adding to the list nor removing from it.
void gfx_LoseSoftSurfaces(GfxSoftHost* host)
{
    if (!host)
        return;
    for (GfxSoftSurfaceData* data : host->surfaceData)
        data->Lose();
}

namespace
{
// What a driver shares with its surfaces. They hold it as well, so it outlasts the driver; `alive`
// then tells them the driver is closed, and Lock, Restore, Flip and Blit refuse to work.
struct DriverState
{
    std::shared_ptr<GfxSoftHost> host;
    bool alive = true;
    WndWindow* window = nullptr;
    GfxCooperation level = GfxCooperation::Normal;
    bool modeSet = false;
    GfxSoftMode mode;
    // Weak, so that it does not keep the primary surface alive. Once the last handle on that
    // surface is gone it expires, and CreateSurface accepts a new primary.
    std::weak_ptr<GfxSoftSurfaceData> primary;

    GfxSoftMode DisplayMode() const { return modeSet ? mode : host->Desktop(); }
};

// Runs the host's entry check and records the call however it ends.
class CallScope
{
public:
    // The host is asked once, before the method does anything. Methods look at `entry` first and
    // leave through Return(), which is what puts the result into the record.
    CallScope(GfxSoftHost& host, GfxSoftCall call) : m_Host(host)
    {
        record.call = call;
        entry = host.Enter(call);
    }
    // Recording in the destructor gives one record for each call, with the last result passed to
    // Return(). CreateSurface counts on this: it returns the entry result first and overwrites it
    // when a later step decides otherwise.
    ~CallScope() { m_Host.Record(record); }
    GfxResult Return(GfxResult r)
    {
        record.result = r;
        return r;
    }

    GfxSoftRecord record;
    GfxResult entry;

private:
    GfxSoftHost& m_Host;
};

class PaletteImpl final : public GfxSoftPalette
{
public:
    PaletteImpl(std::shared_ptr<GfxSoftHost> host, std::shared_ptr<GfxSoftPaletteData> data)
        : m_Host(std::move(host)), m_Data(std::move(data))
    {
        m_Data->owner = this;
        ++m_Host->livePalettes;
    }
    ~PaletteImpl() override
    {
        // A surface may still hold the data. Clearing the owner makes its GetPalette() answer null
        // instead of pointing at a destroyed object.
        m_Data->owner = nullptr;
        --m_Host->livePalettes;
    }

    GfxResult SetEntries(uint32_t first, uint32_t count, const uint8_t* entries) override
    {
        CallScope call(*m_Host, GfxSoftCall::PaletteSetEntries);
        call.record.object = this;
        call.record.value = first;
        call.record.count = count;
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        // Testing `first` before the subtraction keeps 256 - first from wrapping. With first 250 a
        // count of 10 is refused, since only 6 entries are left; first 256 with count 0 passes and
        // copies nothing.
        if (!entries || first > 256 || count > 256 - first)
            return call.Return(GfxResult::InvalidCall);
        // The surface shares these entries and reads them at its next blit or flip. Nothing is
        // redrawn here, so a new palette does not show by itself.
        std::memcpy(m_Data->entries + 4 * first, entries, 4 * size_t(count));
        return call.Return(GfxResult::Ok);
    }

    // Works without a CallScope, so reading entries leaves no record and does not ask the host's
    // entry check.
    GfxResult GetEntries(uint32_t first, uint32_t count, uint8_t* entries) override
    {
        if (!entries || first > 256 || count > 256 - first)
            return GfxResult::InvalidCall;
        std::memcpy(entries, m_Data->entries + 4 * first, 4 * size_t(count));
        return GfxResult::Ok;
    }

    const std::shared_ptr<GfxSoftPaletteData>& Data() const { return m_Data; }

private:
    std::shared_ptr<GfxSoftHost> m_Host;
    std::shared_ptr<GfxSoftPaletteData> m_Data;
};

class ClipperImpl final : public GfxSoftClipper
{
public:
    explicit ClipperImpl(std::shared_ptr<GfxSoftHost> host)
        : m_Host(std::move(host)), m_Data(std::make_shared<GfxSoftClipperData>())
    {
    }

    GfxResult SetWindow(WndWindow* window) override
    {
        CallScope call(*m_Host, GfxSoftCall::ClipperSetWindow);
        call.record.object = this;
        call.record.source = window;
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        // A refused window leaves the earlier one in place.
        if (!m_Host->IsWindow(window))
            return call.Return(GfxResult::InvalidCall);
        m_Data->window = window;
        return call.Return(GfxResult::Ok);
    }
    WndWindow* GetWindow() const override { return m_Data->window; }

    const std::shared_ptr<GfxSoftClipperData>& Data() const { return m_Data; }

private:
    std::shared_ptr<GfxSoftHost> m_Host;
    std::shared_ptr<GfxSoftClipperData> m_Data;
};

// A handle on one buffer. `locked` in the data says that some handle holds the lock, m_Locked that
// it is this one; the two are set and cleared together.
class SurfaceImpl final : public GfxSoftSurface
{
public:
    SurfaceImpl(std::shared_ptr<DriverState> driver, std::shared_ptr<GfxSoftSurfaceData> data)
        : m_Driver(std::move(driver)), m_Data(std::move(data))
    {
        ++m_Driver->host->liveSurfaces;
    }
    ~SurfaceImpl() override
    {
        // A lock is dropped with its surface.
        if (m_Locked)
            m_Data->locked = false;
        --m_Driver->host->liveSurfaces;
    }

    uint32_t GetWidth() const override { return m_Data->width; }
    uint32_t GetHeight() const override { return m_Data->height; }
    GfxSoftPixelFormat GetFormat() const override { return m_Data->format; }
    bool IsPrimary() const override { return m_Data->primary; }

    // Gives direct access to the buffer's memory. The flags are recorded and have no other effect,
    // and a busy host is reported as StillDrawing rather than waited for. Until Unlock the buffer
    // cannot be locked again, flipped or blitted.
    GfxResult Lock(uint32_t flags, GfxSoftLock& lock) override
    {
        CallScope call(Host(), GfxSoftCall::Lock);
        call.record.object = this;
        call.record.value = flags;
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        if (!m_Driver->alive || m_Data->locked)
            return call.Return(GfxResult::InvalidCall);
        if (m_Data->lost)
            return call.Return(GfxResult::SurfaceLost);
        // Asked after the other checks, because the fake's Busy() takes one off its count at each
        // question; a call refused for another reason must not use that up.
        if (Host().Busy())
            return call.Return(GfxResult::StillDrawing);
        m_Data->locked = true;
        m_Locked = true;
        lock.bits = m_Data->memory.data();
        // Rows are `pitch` bytes apart, which can be more than width times pixel size when the
        // host asks for padding.
        lock.pitch = m_Data->pitch;
        lock.width = m_Data->width;
        lock.height = m_Data->height;
        lock.format = m_Data->format;
        return call.Return(GfxResult::Ok);
    }

    GfxResult Unlock() override
    {
        CallScope call(Host(), GfxSoftCall::Unlock);
        call.record.object = this;
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        // Only the handle that took the lock can end it; a second handle on the same buffer gets
        // InvalidCall. Neither a closed driver nor lost contents stand in the way, so a lock can
        // still be given back then.
        if (!m_Locked)
            return call.Return(GfxResult::InvalidCall);
        m_Locked = false;
        m_Data->locked = false;
        return call.Return(GfxResult::Ok);
    }

    GfxResult IsLost() override
    {
        CallScope call(Host(), GfxSoftCall::IsLost);
        call.record.object = this;
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        return call.Return(m_Data->lost ? GfxResult::SurfaceLost : GfxResult::Ok);
    }

    GfxResult Restore() override
    {
        CallScope call(Host(), GfxSoftCall::Restore);
        call.record.object = this;
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        if (!m_Driver->alive)
            return call.Return(GfxResult::InvalidCall);
        // Only the flags change. The memory stays as Lose() left it, all zero, so the picture has
        // to be drawn again. Back buffers come back together with their primary.
        m_Data->lost = false;
        for (auto& back : m_Data->chain)
            back->lost = false;
        return call.Return(GfxResult::Ok);
    }

    std::unique_ptr<GfxSoftSurface> GetAttachedBackBuffer(GfxResult& result) override
    {
        CallScope call(Host(), GfxSoftCall::GetAttachedBackBuffer);
        call.record.object = this;
        if (call.entry != GfxResult::Ok)
        {
            result = call.Return(call.entry);
            return nullptr;
        }
        // Only a flipping primary has a chain, so a plain primary, an offscreen surface and a back
        // buffer itself all answer NotFound.
        if (m_Data->chain.empty())
        {
            result = call.Return(GfxResult::NotFound);
            return nullptr;
        }
        result = call.Return(GfxResult::Ok);
        // Each call makes a new handle on the same block. Flip swaps the memory between blocks and
        // leaves the blocks in place, so the handle keeps meaning the buffer that is shown next.
        return std::make_unique<SurfaceImpl>(m_Driver, m_Data->chain.front());
    }

    // `wait` is only recorded; a busy host gives StillDrawing either way. The checks cover the
    // whole chain, since every buffer in it takes part in the swap.
    GfxResult Flip(bool wait) override
    {
        CallScope call(Host(), GfxSoftCall::Flip);
        call.record.object = this;
        call.record.value = wait ? 1 : 0;
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        if (!m_Driver->alive || m_Data->chain.empty())
            return call.Return(GfxResult::InvalidCall);
        if (m_Data->lost)
            return call.Return(GfxResult::SurfaceLost);
        for (auto& back : m_Data->chain)
            if (back->lost)
                return call.Return(GfxResult::SurfaceLost);
        // Swapping under a lock would leave the caller writing through its pointer into what has
        // become another buffer.
        if (m_Data->locked || std::any_of(m_Data->chain.begin(), m_Data->chain.end(),
                                          [](const auto& b) { return b->locked; }))
            return call.Return(GfxResult::InvalidCall);
        if (Host().Busy())
            return call.Return(GfxResult::StillDrawing);
        // The drawn buffer is shown; the one shown so far goes to the end of the chain.
        std::swap(m_Data->memory, m_Data->chain.front()->memory);
        // With picture a on screen and b, c in the chain, the swap above gives b on screen and a,
        // c behind it; this loop makes that c, a. The buffers can trade memory because
        // CreateSurface makes them all with one size, pitch and format.
        for (size_t i = 1; i < m_Data->chain.size(); ++i)
            std::swap(m_Data->chain[i - 1]->memory, m_Data->chain[i]->memory);
        // The whole picture goes to the window of SetCooperativeLevel; a clipper set on the
        // surface plays no part in a flip.
        ShowArea(GfxRect{0, 0, int32_t(m_Data->width), int32_t(m_Data->height)}, m_Driver->window, false);
        return call.Return(GfxResult::Ok);
    }

    // Copies between two surfaces, scaling and converting where needed. After the checks the
    // destination is clipped, and each row then takes one of four ways: copied whole, converted
    // whole, copied pixel by pixel when only the size differs, or converted once and picked from
    // pixel by pixel. Scaling repeats or skips source pixels and does not blend them.
    GfxResult Blit(const GfxRect* destination, GfxSoftSurface* source, const GfxRect* sourceRect, bool wait) override
    {
        (void)wait;
        CallScope call(Host(), GfxSoftCall::Blit);
        call.record.object = this;
        call.record.source = source;
        if (destination)
        {
            // The rectangles go into the record before any check, so refused calls show them too.
            call.record.hasRect = true;
            call.record.rect = *destination;
        }
        if (sourceRect)
        {
            call.record.hasSourceRect = true;
            call.record.sourceRect = *sourceRect;
        }
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        // The cast gives null for a null source as well as for a surface of another
        // implementation, and both are refused. The blocks are compared rather than the handles,
        // so a buffer cannot be blitted onto itself through a second handle.
        auto* src = dynamic_cast<SurfaceImpl*>(source);
        if (!m_Driver->alive || !src || src->m_Data == m_Data)
            return call.Return(GfxResult::InvalidCall);
        const GfxSoftSurfaceData& s = *src->m_Data;
        GfxSoftSurfaceData& d = *m_Data;
        if (d.lost || s.lost)
            return call.Return(GfxResult::SurfaceLost);
        if (d.locked || s.locked)
            return call.Return(GfxResult::InvalidCall);
        const GfxRect sr = sourceRect ? *sourceRect : GfxRect{0, 0, int32_t(s.width), int32_t(s.height)};
        const GfxRect dr = destination ? *destination : GfxRect{0, 0, int32_t(d.width), int32_t(d.height)};
        // The source rectangle has to lie wholly inside its surface, because the loops below read
        // from it unclipped. The destination only has to have a size; it is clipped next.
        if (!ValidRect(sr, s.width, s.height) || dr.width <= 0 || dr.height <= 0)
            return call.Return(GfxResult::InvalidCall);
        const bool srcPalette = (s.format.flags & GFXSOFT_PIXEL_PALETTE8) != 0;
        const bool dstPalette = (d.format.flags & GFXSOFT_PIXEL_PALETTE8) != 0;
        // Colours are not matched to a palette. Between two 8-bit surfaces the indices are copied
        // as they are.
        if (dstPalette && !srcPalette)
            return call.Return(GfxResult::Unsupported);
        if (Host().Busy())
            return call.Return(GfxResult::StillDrawing);

        // Whatever falls outside the destination is cut away, the rest keeps its scale.
        const int64_t x0 = std::max<int64_t>(dr.x, 0), y0 = std::max<int64_t>(dr.y, 0);
        // Clipping moves only the limits; source positions are still worked out from dr. A
        // destination at x -10, 100 wide, starts at x0 = 0, and from a source 50 wide that column
        // reads (0 + 10) * 50 / 100 = 5.
        const int64_t x1 = std::min<int64_t>(int64_t(dr.x) + dr.width, d.width);
        const int64_t y1 = std::min<int64_t>(int64_t(dr.y) + dr.height, d.height);
        // A destination wholly outside the surface draws nothing, and the call still succeeds.
        if (x0 < x1 && y0 < y1)
        {
            // SetPalette accepts only a primary surface, so an 8-bit offscreen picture has no
            // palette of its own and takes its colours from the destination's.
            const uint8_t* entries = s.palette ? s.palette->entries : d.palette ? d.palette->entries : nullptr;
            const uint32_t sb = BytesPerPixel(s.format), db = BytesPerPixel(d.format);
            const bool same = s.format == d.format;
            const PixelMap map = MapOf(d.format);
            // One to one (every windowed present into a window of the picture's size): whole rows,
            // copied, or converted straight into a true-colour destination.
            const bool sameSize = sr.width == dr.width && sr.height == dr.height;
            const bool oneToOne = same && sameSize;
            // The rows are written as 32-bit 0x00RRGGBB, so plain masks are not enough: a 24-bit
            // destination has them too but needs three-byte pixels and goes the slower way.
            const bool convertRows = !same && sameSize && map.plain && db == 4;
            // Source column of every destination column, and each source row converted once.
            std::vector<int32_t> columns(size_t(x1 - x0));
            // Columns count from sr.x. Stretching 2 source columns over 4 gives 0, 0, 1, 1. As x
            // stays below dr.x + dr.width, the quotient stays below sr.width.
            for (int64_t x = x0; x < x1; ++x)
                columns[size_t(x - x0)] = int32_t((x - dr.x) * sr.width / dr.width);
            std::vector<uint32_t> row(size_t(sr.width));
            // Starts at -1, which is no source row, so the first row is converted. Stretched to
            // twice the height, each source row is converted once and used for two lines.
            int64_t converted = -1;
            for (int64_t y = y0; y < y1; ++y)
            {
                const int64_t sy = sr.y + (y - dr.y) * sr.height / dr.height;
                // Points at column sr.x of the source row, which is why the offsets added further
                // down are relative to the rectangle.
                const uint8_t* srow = s.memory.data() + sy * s.pitch + int64_t(sr.x) * sb;
                uint8_t* out = d.memory.data() + y * d.pitch + x0 * db;
                if (oneToOne)
                {
                    // Sizes are equal here, so the clipped-off columns are skipped by a plain
                    // offset.
                    std::memcpy(out, srow + (x0 - dr.x) * int64_t(sb), size_t(x1 - x0) * db);
                    continue;
                }
                if (convertRows)
                {
                    // `row` has sr.width elements; with equal sizes the clipped part is no wider
                    // than that.
                    gfx_SoftConvertRow(srow + (x0 - dr.x) * int64_t(sb), s.format, entries, uint32_t(x1 - x0), row.data());
                    std::memcpy(out, row.data(), size_t(x1 - x0) * 4);
                    continue;
                }
                if (same)
                {
                    for (int32_t sx : columns)
                    {
                        // Equal formats move the raw pixel, so palette indices and unused bits
                        // arrive unchanged.
                        std::memcpy(out, srow + int64_t(sx) * sb, sb);
                        out += db;
                    }
                    continue;
                }
                if (sy != converted)
                {
                    gfx_SoftConvertRow(srow, s.format, entries, uint32_t(sr.width), row.data());
                    converted = sy;
                }
                for (int32_t sx : columns)
                {
                    WritePixel(out, db, PackRgb(row[size_t(sx)], map));
                    out += db;
                }
            }
            // A primary without back buffers is what the window shows, so drawing on it is shown
            // at once; one with a chain waits for Flip. Only the clipped rectangle is sent, and
            // the clipper's window goes before the driver's.
            if (d.primary && d.chain.empty())
            {
                WndWindow* window = d.clipper && d.clipper->window ? d.clipper->window : m_Driver->window;
                ShowArea(GfxRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)}, window, true);
            }
        }
        return call.Return(GfxResult::Ok);
    }

    GfxResult SetPalette(GfxSoftPalette* palette) override
    {
        CallScope call(Host(), GfxSoftCall::SetPalette);
        call.record.object = this;
        call.record.source = palette;
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        auto* impl = dynamic_cast<PaletteImpl*>(palette);
        // `impl` is null for a null argument, which takes the palette off, and for an object of
        // another implementation, which is refused. The second test tells the two apart.
        if (!m_Data->primary || (palette && !impl))
            return call.Return(GfxResult::InvalidCall);
        // The surface keeps the data block and not the palette object, so the caller may destroy
        // that object while the colours are still in use.
        m_Data->palette = impl ? impl->Data() : nullptr;
        return call.Return(GfxResult::Ok);
    }

    GfxSoftPalette* GetPalette() const override { return m_Data->palette ? m_Data->palette->owner : nullptr; }

    GfxResult SetClipper(GfxSoftClipper* clipper) override
    {
        CallScope call(Host(), GfxSoftCall::SetClipper);
        call.record.object = this;
        call.record.source = clipper;
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        auto* impl = dynamic_cast<ClipperImpl*>(clipper);
        // The same rules as for palettes: primary surfaces only, null takes the clipper off, a
        // foreign object is refused.
        if (!m_Data->primary || (clipper && !impl))
            return call.Return(GfxResult::InvalidCall);
        m_Data->clipper = impl ? impl->Data() : nullptr;
        return call.Return(GfxResult::Ok);
    }

private:
    GfxSoftHost& Host() { return *m_Driver->host; }

    // Converts one rectangle of the surface to 0x00RRGGBB and hands it to the host. The area is
    // not checked here; Flip passes the full surface and Blit a rectangle it has already clipped.
    // An 8-bit surface without a palette is shown black.
    void ShowArea(const GfxRect& area, WndWindow* window, bool fill)
    {
        const GfxSoftSurfaceData& d = *m_Data;
        // One buffer for every picture shown: a new one each frame costs more than filling it.
        std::vector<uint32_t>& pixels = m_ShowPixels;
        // Shrinking a vector keeps its memory, so after the largest picture no further allocation
        // is needed.
        pixels.resize(size_t(area.width) * size_t(area.height));
        const uint8_t* entries = d.palette ? d.palette->entries : nullptr;
        const uint32_t bytes = BytesPerPixel(d.format);
        for (int32_t y = 0; y < area.height; ++y)
        {
            const uint8_t* src = d.memory.data() + int64_t(area.y + y) * d.pitch + int64_t(area.x) * bytes;
            gfx_SoftConvertRow(src, d.format, entries, uint32_t(area.width), pixels.data() + size_t(y) * area.width);
        }
        Host().Show(window, pixels.data(), uint32_t(area.width), uint32_t(area.height), fill);
    }

    std::shared_ptr<DriverState> m_Driver;
    std::shared_ptr<GfxSoftSurfaceData> m_Data;
    bool m_Locked = false;
    std::vector<uint32_t> m_ShowPixels;
};

class DriverImpl final : public GfxSoftDriver
{
public:
    explicit DriverImpl(const std::shared_ptr<GfxSoftHost>& host) : m_State(std::make_shared<DriverState>())
    {
        m_State->host = host;
        ++host->liveDrivers;
    }
    // Full screen is left first, while the window is still known. `alive` goes off for the
    // surfaces that outlast the driver, and the host hears of the closing only after the count has
    // gone down. m_State holds the host until this body has ended.
    ~DriverImpl() override
    {
        GfxSoftHost& host = Host();
        if (m_State->modeSet)
            host.LeaveFullScreen(m_State->window);
        m_State->modeSet = false;
        m_State->alive = false;
        host.ForgetWindow(m_State->window);
        --host.liveDrivers;
        host.DriverClosed();
    }

    GfxResult GetIdentifier(GfxDriverIdentifier& identifier) override
    {
        CallScope call(Host(), GfxSoftCall::GetIdentifier);
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        return call.Return(Host().GetIdentifier(identifier));
    }

    GfxResult GetCaps(GfxSoftDriverCaps& hardware, GfxSoftDriverCaps& emulation) override
    {
        CallScope call(Host(), GfxSoftCall::GetCaps);
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        return call.Return(Host().GetCaps(hardware, emulation));
    }

    GfxResult GetAvailableVideoMemory(uint32_t& total, uint32_t& free) override
    {
        CallScope call(Host(), GfxSoftCall::GetAvailableVideoMemory);
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        return call.Return(Host().GetVideoMemory(total, free));
    }

    GfxResult EnumerateDisplayModes(std::vector<GfxSoftMode>& modes) override
    {
        CallScope call(Host(), GfxSoftCall::EnumerateDisplayModes);
        // Cleared before the entry check, so a failed call does not leave an old list with the
        // caller.
        modes.clear();
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        return call.Return(Host().EnumerateModes(modes));
    }

    GfxResult GetDisplayMode(GfxSoftMode& mode) override
    {
        CallScope call(Host(), GfxSoftCall::GetDisplayMode);
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        mode = m_State->DisplayMode();
        // A width of 0 means there is no mode to report: none has been set and the host gives no
        // desktop size.
        return call.Return(mode.width ? GfxResult::Ok : GfxResult::Failed);
    }

    // Only notes the window and the level for later calls. SetDisplayMode and the creation of
    // flipping surfaces look at the level, and the pictures shown go to this window.
    GfxResult SetCooperativeLevel(WndWindow* window, GfxCooperation level) override
    {
        CallScope call(Host(), GfxSoftCall::SetCooperativeLevel);
        call.record.object = window;
        call.record.value = uint32_t(level);
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        if (!Host().IsWindow(window))
            return call.Return(GfxResult::InvalidCall);
        m_State->window = window;
        m_State->level = level;
        return call.Return(GfxResult::Ok);
    }

    GfxResult SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh) override
    {
        CallScope call(Host(), GfxSoftCall::SetDisplayMode);
        call.record.width = width;
        call.record.height = height;
        call.record.value = bits;
        call.record.count = refresh;
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        // The level has to be Exclusive, so SetCooperativeLevel comes first. The window is asked
        // about again because it may have gone since then.
        if (m_State->level != GfxCooperation::Exclusive || !Host().IsWindow(m_State->window))
            return call.Return(GfxResult::InvalidCall);
        std::vector<GfxSoftMode> modes;
        Host().EnumerateModes(modes);
        // A refresh of 0 accepts any rate and takes the first match in the host's order. A failed
        // enumeration leaves the list empty and ends as NotFound.
        const auto found = std::find_if(modes.begin(), modes.end(), [&](const GfxSoftMode& m) {
            return m.width == width && m.height == height && m.format.bitCount == bits &&
                   (refresh == 0 || m.refresh == refresh);
        });
        if (found == modes.end())
            return call.Return(GfxResult::NotFound);
        const GfxResult r = Host().EnterFullScreen(m_State->window, *found);
        if (r != GfxResult::Ok)
            return call.Return(r);
        // The state changes only once the host has switched, so after a failure DisplayMode()
        // still tells the earlier mode.
        m_State->modeSet = true;
        m_State->mode = *found;
        // A mode change takes every surface's contents with it.
        gfx_LoseSoftSurfaces(&Host());
        return call.Return(GfxResult::Ok);
    }

    GfxResult RestoreDisplayMode() override
    {
        CallScope call(Host(), GfxSoftCall::RestoreDisplayMode);
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        if (!m_State->modeSet)
            return call.Return(GfxResult::Ok);
        const GfxResult r = Host().LeaveFullScreen(m_State->window);
        // Cleared even when the host reports a failure, so the destructor does not try to leave
        // full screen a second time.
        m_State->modeSet = false;
        return call.Return(r);
    }

    GfxResult TestCooperativeLevel() override
    {
        CallScope call(Host(), GfxSoftCall::TestCooperativeLevel);
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        return call.Return(Host().TestCooperativeLevel());
    }

    // There is no separate surface to flip to, so the call is only recorded.
    GfxResult FlipToGDISurface() override
    {
        CallScope call(Host(), GfxSoftCall::FlipToGDISurface);
        return call.Return(call.entry);
    }

    // Makes one buffer, or a primary with its chain. The first problem found is kept in `r`, and
    // nothing is allocated before all checks have passed. A primary takes size and format from the
    // display mode in force and ignores those in the description; an offscreen surface uses its
    // own.
    std::unique_ptr<GfxSoftSurface> CreateSurface(const GfxSoftSurfaceDesc& desc, GfxResult& result) override
    {
        CallScope call(Host(), GfxSoftCall::CreateSurface);
        call.record.value = desc.caps;
        call.record.count = desc.backBufferCount;
        call.record.width = desc.width;
        call.record.height = desc.height;
        call.record.bits = desc.bits;
        result = call.Return(call.entry);
        if (call.entry != GfxResult::Ok)
            return nullptr;

        const bool primary = (desc.caps & GFXSOFT_SURFACE_PRIMARY) != 0;
        const bool flip = (desc.caps & GFXSOFT_SURFACE_FLIP) != 0;
        const bool offscreen = (desc.caps & GFXSOFT_SURFACE_OFFSCREEN) != 0;
        const GfxSoftMode display = m_State->DisplayMode();
        uint32_t width = 0, height = 0;
        GfxSoftPixelFormat format;
        GfxResult r = GfxResult::Ok;
        // Exactly one of primary and offscreen has to be asked for: both or neither makes the two
        // flags equal. Flipping goes with a primary only.
        if (primary == offscreen || (flip && !primary))
            r = GfxResult::InvalidCall;
        else if (primary)
        {
            if (!m_State->primary.expired())
                r = GfxResult::InvalidCall; // one primary surface per driver
            else if (flip && (m_State->level != GfxCooperation::Exclusive || desc.backBufferCount < 1 ||
                              desc.backBufferCount > 3))
                r = GfxResult::InvalidCall;
            width = display.width;
            height = display.height;
            format = display.format;
        }
        else
        {
            width = desc.width;
            height = desc.height;
            // A depth of 0 means the display's own format, which lets later blits to the primary
            // copy without conversion.
            format = desc.bits ? gfx_SoftFormatForBits(desc.bits) : display.format;
        }
        if (r == GfxResult::Ok && (width == 0 || height == 0 || !KnownFormat(format)))
            r = width == 0 || height == 0 ? GfxResult::InvalidCall : GfxResult::Unsupported;
        // Worked out in 64 bits, since a width from the caller times four bytes can pass 32. The
        // padding makes the pitch larger than the pixels need.
        const uint64_t rowBytes = uint64_t(width) * BytesPerPixel(format) + Host().PitchPadding();
        const uint64_t buffers = primary && flip ? 1 + desc.backBufferCount : 1;
        // The row test keeps the pitch within int32_t. The size test counts the whole chain:
        // 1024x768 at 32 bits with two back buffers and no padding is 4096 * 768 * 3 = 9437184
        // bytes, well under the limit.
        if (r == GfxResult::Ok && (rowBytes > 0x7FFFFFFFull || rowBytes * height * buffers > kMaxSurfaceBytes))
            r = GfxResult::OutOfMemory;
        if (r != GfxResult::Ok)
        {
            result = call.Return(r);
            return nullptr;
        }

        // One recipe for the primary and its back buffers, so that Flip can swap their memory.
        // Buffers start out zeroed.
        auto make = [&]() {
            auto data = std::make_shared<GfxSoftSurfaceData>(m_State->host);
            data->width = width;
            data->height = height;
            data->format = format;
            data->pitch = int32_t(rowBytes);
            data->memory.assign(size_t(rowBytes * height), 0);
            return data;
        };
        auto data = make();
        data->primary = primary;
        if (primary && flip)
            for (uint32_t i = 0; i < desc.backBufferCount; ++i)
                data->chain.push_back(make());
        // Noted only after everything has been allocated, and weakly, so the handle returned below
        // decides how long the primary lives.
        if (primary)
            m_State->primary = data;
        result = call.Return(GfxResult::Ok);
        return std::make_unique<SurfaceImpl>(m_State, data);
    }

    std::unique_ptr<GfxSoftClipper> CreateClipper(GfxResult& result) override
    {
        CallScope call(Host(), GfxSoftCall::CreateClipper);
        result = call.Return(call.entry);
        if (call.entry != GfxResult::Ok)
            return nullptr;
        return std::make_unique<ClipperImpl>(m_State->host);
    }

    std::unique_ptr<GfxSoftPalette> CreatePalette(const uint8_t* entries, GfxResult& result) override
    {
        CallScope call(Host(), GfxSoftCall::CreatePalette);
        result = call.Return(call.entry);
        if (call.entry != GfxResult::Ok)
            return nullptr;
        // A null pointer is refused with a second Return(), which replaces the Ok already noted in
        // the record.
        if (!entries)
        {
            result = call.Return(GfxResult::InvalidCall);
            return nullptr;
        }
        auto data = std::make_shared<GfxSoftPaletteData>();
        // Reads all 1024 bytes, so the caller has to pass 256 full entries.
        std::memcpy(data->entries, entries, sizeof(data->entries));
        return std::make_unique<PaletteImpl>(m_State->host, data);
    }

    GfxResult GetClientRect(WndWindow* window, GfxRect& rect, bool& minimised) override
    {
        CallScope call(Host(), GfxSoftCall::GetClientRect);
        call.record.object = window;
        // The results are reset first, so a refused call gives an empty rectangle and not what the
        // caller had there before.
        rect = GfxRect{};
        minimised = false;
        if (call.entry != GfxResult::Ok)
            return call.Return(call.entry);
        if (!Host().IsWindow(window))
            return call.Return(GfxResult::InvalidCall);
        return call.Return(Host().ClientRect(window, rect, minimised));
    }

private:
    GfxSoftHost& Host() { return *m_State->host; }

    std::shared_ptr<DriverState> m_State;
};
} // namespace

std::unique_ptr<GfxSoftDriver> gfx_MakeSoftDriver(const std::shared_ptr<GfxSoftHost>& host)
{
    return std::make_unique<DriverImpl>(host);
}

// ---------------------------------------------------------------------------------------------------
// The fake.

struct GfxSoftFakeState final : GfxSoftHost
{
    // Read afresh by each call, so a change to it shows at the next one.
    GfxSoftFakeConfig config;
    FakeRecorder<GfxSoftRecord> recorder;
    FakeFailures<GfxSoftCall, GfxResult> failures;
    int displayLost = 0;
    int busy = 0;
    std::vector<uint32_t> shown;
    uint32_t shownWidth = 0;
    uint32_t shownHeight = 0;
    uint32_t showCount = 0;
    GfxCooperation level = GfxCooperation::Normal;
    GfxSoftMode mode;

    // A failure queued for this call comes out here and stops the method before it does any work;
    // otherwise the call goes on.
    GfxResult Enter(GfxSoftCall call) override { return failures.Next(call).value_or(GfxResult::Ok); }

    void Record(const GfxSoftRecord& record) override
    {
        recorder.Add(record);
        // The level is taken back out of the record, where SetCooperativeLevel put it in `value`.
        // Refused calls leave the old level standing.
        if (record.call == GfxSoftCall::SetCooperativeLevel && record.result == GfxResult::Ok)
            level = GfxCooperation(record.value);
    }

    // Counts down at each question: after StayBusy(2) two calls get StillDrawing and the third
    // goes through. Lock, Flip and Blit are the ones that ask.
    bool Busy() override
    {
        if (busy <= 0)
            return false;
        --busy;
        return true;
    }

    uint32_t PitchPadding() override { return config.pitchPadding; }
    // Any pointer but null passes, so a test needs no real window.
    bool IsWindow(WndWindow* window) override { return window != nullptr; }

    GfxResult GetIdentifier(GfxDriverIdentifier& identifier) override
    {
        identifier = config.identifier;
        return GfxResult::Ok;
    }

    GfxResult GetCaps(GfxSoftDriverCaps& hardware, GfxSoftDriverCaps& emulation) override
    {
        hardware = config.hardwareCaps;
        emulation = config.emulationCaps;
        return GfxResult::Ok;
    }

    GfxResult GetVideoMemory(uint32_t& total, uint32_t& free) override
    {
        // The two results are left as they were when the memory is set as unknown.
        if (!config.videoMemoryKnown)
            return GfxResult::Unsupported;
        total = config.hardwareCaps.videoMemory;
        free = config.freeVideoMemory;
        return GfxResult::Ok;
    }

    GfxResult EnumerateModes(std::vector<GfxSoftMode>& modes) override
    {
        modes = config.displayModes;
        return GfxResult::Ok;
    }

    GfxSoftMode Desktop() override { return config.desktop; }

    GfxResult EnterFullScreen(WndWindow*, const GfxSoftMode& m) override
    {
        mode = m;
        return GfxResult::Ok;
    }

    GfxResult LeaveFullScreen(WndWindow*) override
    {
        // Back to the default-built mode, so CurrentMode() shows that full screen has been left.
        mode = GfxSoftMode{};
        return GfxResult::Ok;
    }

    // Reports a loss as often as LoseDisplay() asked for, then Ok again. Surfaces are not touched
    // by this; LoseSurfaces() does that.
    GfxResult TestCooperativeLevel() override
    {
        if (displayLost <= 0)
            return GfxResult::Ok;
        --displayLost;
        return GfxResult::SurfaceLost;
    }

    GfxResult ClientRect(WndWindow*, GfxRect& rect, bool& minimised) override
    {
        rect = config.clientRect;
        // The origin is forced to 0, as a client area starts at its own corner; only the size
        // comes from the config.
        rect.x = rect.y = 0;
        minimised = config.minimised;
        return GfxResult::Ok;
    }

    void Show(WndWindow*, const uint32_t* pixels, uint32_t width, uint32_t height, bool) override
    {
        // The pixels are copied, because the surface fills the same buffer again for its next
        // picture.
        shown.assign(pixels, pixels + size_t(width) * height);
        shownWidth = width;
        shownHeight = height;
        ++showCount;
    }
};

// A small machine with 8 MiB of video memory, 6 of them free, and a desktop size that is not among
// the modes. The 32-bit mode has refresh 0, so SetDisplayMode finds it when asked for refresh 0
// and answers NotFound for 60.
GfxSoftFakeConfig gfx_SoftFakeStandardConfig()
{
    GfxSoftFakeConfig c;
    c.driver.name = "display";
    c.driver.description = "Fake Soft Display";
    c.identifier.identifier = gfx_GuidFromId(0x50F7D15Bu);
    c.hardwareCaps.canRenderWindowed = true;
    c.hardwareCaps.videoMemory = 8u << 20;
    c.freeVideoMemory = 6u << 20;
    const auto mode = gfx_SoftMode;
    c.displayModes = {mode(320, 240, 8, 60), mode(640, 480, 8, 60), mode(640, 480, 16, 60), mode(640, 480, 32, 0),
                      mode(800, 600, 16, 60)};
    c.desktop = mode(1024, 768, 32, 60);
    c.clientRect = GfxRect{0, 0, 640, 480};
    return c;
}

// Opened drivers, palettes and surfaces share this state, so they go on working when the backend
// object is destroyed before them.
GfxSoftFakeBackend::GfxSoftFakeBackend(GfxSoftFakeConfig config) : m_State(std::make_shared<GfxSoftFakeState>())
{
    m_State->config = std::move(config);
}

GfxSoftFakeBackend::~GfxSoftFakeBackend() = default;

// Gives the live settings. New modes or a new desktop hold from the next call, while surfaces that
// exist keep the size they were made with.
GfxSoftFakeConfig& GfxSoftFakeBackend::Config()
{
    return m_State->config;
}

const std::vector<GfxSoftRecord>& GfxSoftFakeBackend::Records() const
{
    return m_State->recorder.Records();
}

void GfxSoftFakeBackend::ClearRecords()
{
    m_State->recorder.Clear();
}

size_t GfxSoftFakeBackend::Count(GfxSoftCall call) const
{
    return m_State->recorder.Count(call);
}

std::vector<GfxSoftRecord> GfxSoftFakeBackend::Find(GfxSoftCall call) const
{
    return m_State->recorder.Find(call);
}

std::string GfxSoftFakeBackend::Log() const
{
    return m_State->recorder.Log();
}

void GfxSoftFakeBackend::FailNext(GfxSoftCall call, GfxResult result, int times)
{
    m_State->failures.FailNext(call, result, times);
}

void GfxSoftFakeBackend::ClearFailures()
{
    m_State->failures.Clear();
}

// Clears and marks every surface of this backend at once, back buffers included. Each has to be
// restored or made anew.
void GfxSoftFakeBackend::LoseSurfaces()
{
    gfx_LoseSoftSurfaces(m_State.get());
}

// Replaces the count and does not add to it, so 0 ends a loss early. StayBusy() works the same
// way.
void GfxSoftFakeBackend::LoseDisplay(int times)
{
    m_State->displayLost = times;
}

void GfxSoftFakeBackend::StayBusy(int times)
{
    m_State->busy = times;
}

const std::vector<uint32_t>& GfxSoftFakeBackend::Shown() const
{
    return m_State->shown;
}

uint32_t GfxSoftFakeBackend::ShownWidth() const
{
    return m_State->shownWidth;
}

uint32_t GfxSoftFakeBackend::ShownHeight() const
{
    return m_State->shownHeight;
}

uint32_t GfxSoftFakeBackend::ShowCount() const
{
    return m_State->showCount;
}

// Counts handles, not buffers: a primary with two back buffers is 1 until GetAttachedBackBuffer
// adds a handle.
uint32_t GfxSoftFakeBackend::LiveSurfaceCount() const
{
    return uint32_t(m_State->liveSurfaces);
}

uint32_t GfxSoftFakeBackend::LivePaletteCount() const
{
    return uint32_t(m_State->livePalettes);
}

uint32_t GfxSoftFakeBackend::LiveDriverCount() const
{
    return uint32_t(m_State->liveDrivers);
}

GfxCooperation GfxSoftFakeBackend::CooperativeLevel() const
{
    return m_State->level;
}

// Holds a mode only while full screen is on; the desktop mode is what the driver's GetDisplayMode
// reports the rest of the time.
GfxSoftMode GfxSoftFakeBackend::CurrentMode() const
{
    return m_State->mode;
}

const char* GfxSoftFakeBackend::GetName() const
{
    return "fake soft";
}

GfxResult GfxSoftFakeBackend::EnumerateDrivers(std::vector<GfxDriverDesc>& drivers)
{
    CallScope call(*m_State, GfxSoftCall::EnumerateDrivers);
    // Emptied before the failure check, so an injected failure gives an empty list.
    drivers.clear();
    if (call.entry != GfxResult::Ok)
        return call.Return(call.entry);
    drivers.push_back(m_State->config.driver);
    return call.Return(GfxResult::Ok);
}

std::unique_ptr<GfxSoftDriver> GfxSoftFakeBackend::OpenDriver(const GfxGuid& driver, GfxResult& result)
{
    CallScope call(*m_State, GfxSoftCall::OpenDriver);
    if (call.entry != GfxResult::Ok)
    {
        result = call.Return(call.entry);
        return nullptr;
    }
    // Only the configured driver can be opened. A refused call makes no driver, so
    // LiveDriverCount() stays as it was.
    if (driver != m_State->config.driver.guid)
    {
        result = call.Return(GfxResult::NotFound);
        return nullptr;
    }
    result = call.Return(GfxResult::Ok);
    return gfx_MakeSoftDriver(m_State);
}
