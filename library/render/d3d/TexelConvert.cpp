/*
 * Turns decoded images into the texels of device textures and surfaces. A caller first builds
 * lookup tables for one pixel format, then a convert function locks the resource, describes the
 * locked memory as a plain target and hands it to a writer, which can also run on any such target
 * without a device. The writers zero the visible rows first, so an image without usable pixels
 * leaves a cleared target. Source pixels are repeated by powers of two in each direction and cut
 * at the target's edges. Lock calls, and unlocks after a finished write, are retried through the
 * caller's failure handler.
 */
#include "library/render/d3d/TexelConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/foundation/dbg.h"

namespace
{
constexpr uint32_t PALETTE_FLAGS =
    PIXFMT_PALETTEINDEXED1 | PIXFMT_PALETTEINDEXED2 | PIXFMT_PALETTEINDEXED4 | PIXFMT_PALETTEINDEXED8;

// Where the aborts of the conversions report from.
constexpr const char* ABORT_SOURCE = "D3dtex";
// These numbers are fixed labels handed to the abort report; they do not follow the lines of this
// file, so moving code must not change them.
constexpr int ABORT_LINE_INDEXED = 1933;
constexpr int ABORT_LINE_NOT_RAW = 1970;
constexpr int ABORT_LINE_UNSUPPORTED = 1976;

// round(value x max / range) for value in 0..range, in integers (halves round up).
uint32_t Scale(uint32_t value, uint32_t max, uint32_t range)
{
    // Adding half the divisor before dividing does the rounding: 128 of 255 into a 5-bit field is
    // (2 x 128 x 31 + 255) / 510 = 16. The 64-bit product keeps wide masks from overflowing.
    return uint32_t((2ull * value * max + range) / (2ull * range));
}

// Stores the low byte first, one byte at a time, so 3-byte texels work and the address needs no
// alignment.
void StoreTexel(uint8_t* p, uint32_t value, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// Replication limits: a shift beyond the sizes only ever cuts.
uint32_t ClampShift(uint32_t shift)
{
    // The cap also keeps 1u << shift defined for any argument; a shift of 32 or more on a 32-bit
    // value would not be.
    return std::min(shift, 16u);
}

// Gate in front of every read of source pixels: the writers index the pixel data without further
// bounds checks, so format, size and completeness must all hold first.
bool HasPixels(const TImage& image, int32_t format)
{
    return image.m_Format == format && !image.IsEmpty() && image.HasAllPixels();
}

// Clears only rowBytes of each row and leaves the padding up to the pitch untouched. Null bits are
// accepted and do nothing.
void ZeroTarget(const TD3DTexelTarget& target, uint32_t rowBytes)
{
    if (!target.bits)
        return;
    for (uint32_t y = 0; y < target.height; ++y)
        std::memset(target.bits + int64_t(y) * target.pitch, 0, rowBytes);
}

// Writes one texel value per source pixel through the replication: texel(x, y) gives the value of
// source pixel (x, y).
template <typename Texel>
void WriteReplicated(const TD3DTexelTarget& target, uint32_t bytes, int32_t srcWidth, int32_t srcHeight, uint32_t ws,
                     uint32_t hs, Texel texel)
{
    // Both shifts must be clamped before the repeat counts are formed. With ws = 1, source column
    // 3 fills texels 6 and 7; in a target 7 wide only texel 6 is written.
    ws = ClampShift(ws);
    hs = ClampShift(hs);
    const uint32_t repeatX = 1u << ws;
    const uint32_t repeatY = 1u << hs;
    for (int32_t y = 0; y < srcHeight; ++y)
    {
        // Widened to 64 bits before shifting, so a large source coordinate cannot wrap round and
        // pass the edge test.
        const uint64_t firstRow = uint64_t(y) << hs;
        if (firstRow >= target.height)
            break;
        uint8_t* row = target.bits + int64_t(firstRow) * target.pitch;
        for (int32_t x = 0; x < srcWidth; ++x)
        {
            const uint64_t first = uint64_t(x) << ws;
            if (first >= target.width)
                break;
            // Evaluated once per source pixel, outside the repeat loop, so a costly texel function
            // is not run again for each copy.
            const uint32_t value = texel(x, y);
            const uint64_t end = std::min<uint64_t>(first + repeatX, target.width);
            for (uint64_t t = first; t < end; ++t)
                StoreTexel(row + t * bytes, value, bytes);
        }
        // The repeated rows are copies of the finished first row, so this must follow the column
        // loop. The whole target width is copied, including the part right of the image, which
        // holds zeros only because the writers clear the target beforehand.
        const uint64_t lastRow = std::min<uint64_t>(firstRow + repeatY, target.height);
        const size_t rowBytes = size_t(target.width) * bytes;
        for (uint64_t r = firstRow + 1; r < lastRow; ++r)
            std::memcpy(target.bits + int64_t(r) * target.pitch, row, rowBytes);
    }
}

// Callers have no return after this call and rely on it not coming back; otherwise they would
// carry on with a format they cannot write.
[[noreturn]] void AbortConversion(const char* reason, int line)
{
    dbg_Trace("%s", reason);
    dbg_AbortAt(ABORT_SOURCE, line);
}

// The pixel format comes from the locked rectangle itself, so a writer sees the layout of the
// memory it was given and not one the caller assumed.
TD3DTexelTarget TargetOf(const GfxLockedRect& rect)
{
    return TD3DTexelTarget{static_cast<uint8_t*>(rect.bits), rect.pitch, rect.width, rect.height,
                           D3D_PixelFormatOf(rect.format)};
}

// Locks a texture level through the handler, runs the writer, unlocks.
template <typename Writer>
uint32_t WithLockedLevel(GfxTexture& texture, uint32_t level, const TD3DResultHandler& handler, Writer writer)
{
    // The lock stands outside the try block: when it fails for good there is nothing to unlock.
    // The writer receives a target that is valid only until the unlock.
    GfxLockedRect rect;
    D3D_CallChecked(handler, [&] { return texture.Lock(level, rect); });
    uint32_t bytes = 0;
    try
    {
        bytes = writer(TargetOf(rect));
    }
    catch (...)
    {
        // Unlocked directly and not through D3D_CallChecked, whose retries could throw a new error
        // and hide the one being passed on.
        texture.Unlock(level);
        throw;
    }
    D3D_CallChecked(handler, [&] { return texture.Unlock(level); });
    return bytes;
}
}  // namespace

// --- failure handling -------------------------------------------------------------------------------

uint32_t D3D_ResultWord(GfxResult result)
{
    // Goes through the signed 32-bit value so that negative results keep their bit pattern: -1
    // becomes 0xFFFFFFFF.
    return uint32_t(int32_t(result));
}

// Repeats a call until it succeeds, letting the handler act on the failure between tries. The
// limit counts calls, not repeats: with a limit of 3 there are three calls and two handler runs,
// and the third failure throws. Without a handler the call is simply repeated at once. The call
// must therefore be harmless to run again after failing.
GfxResult D3D_CallChecked(const TD3DResultHandler& handler, const std::function<GfxResult()>& call)
{
    GfxResult result = call();
    for (int tries = 1; !gfx_Succeeded(result); ++tries)
    {
        if (tries >= D3D_MAX_CALL_RETRIES)
            dbg_ThrowError("DirectX Error : 0x%08X", D3D_ResultWord(result));
        if (handler)
            handler(result);
        result = call();
    }
    return result;
}

// --- pixel formats ----------------------------------------------------------------------------------

TPixelFormat D3D_PixelFormatOf(GfxFormat format)
{
    TPixelFormat out{};
    // An unknown format yields a record without PIXFMT_RGB and with no bits, which the writers
    // turn away.
    if (format == GfxFormat::Unknown)
        return out;
    const GfxPixelFormat f = gfx_DescribeFormat(format);
    out.flags = PIXFMT_RGB | ((f.flags & GFX_PIXEL_ALPHA) ? PIXFMT_ALPHAPIXELS : 0u);
    out.bitCount = f.bitsPerPixel;
    out.redMask = f.redMask;
    out.greenMask = f.greenMask;
    out.blueMask = f.blueMask;
    out.alphaMask = f.alphaMask;
    return out;
}

GfxFormat D3D_GfxFormatOf(const TPixelFormat& format)
{
    // Palette, bump and four-character-code formats are refused before the masks are compared,
    // because their mask fields need not mean colours.
    if ((format.flags & (PALETTE_FLAGS | PIXFMT_BUMPDUDV | PIXFMT_FOURCC)) || !(format.flags & PIXFMT_RGB))
        return GfxFormat::Unknown;
    const bool alpha = (format.flags & PIXFMT_ALPHAPIXELS) != 0;
    for (GfxFormat f : {GfxFormat::R5G6B5, GfxFormat::X1R5G5B5, GfxFormat::A1R5G5B5, GfxFormat::A4R4G4B4,
                        GfxFormat::X8R8G8B8, GfxFormat::A8R8G8B8})
    {
        const GfxPixelFormat d = gfx_DescribeFormat(f);
        // The alpha flag has to agree in both directions, since X1R5G5B5 and A1R5G5B5 share size
        // and colour masks and differ only there. The alpha mask is compared only when alpha is in
        // use, so a leftover mask in an opaque format does not prevent a match.
        if (d.bitsPerPixel == format.bitCount && d.redMask == format.redMask && d.greenMask == format.greenMask &&
            d.blueMask == format.blueMask && ((d.flags & GFX_PIXEL_ALPHA) != 0) == alpha &&
            (!alpha || d.alphaMask == format.alphaMask))
            return f;
    }
    return GfxFormat::Unknown;
}

uint32_t D3D_BytesPerTexel(const TPixelFormat& format)
{
    // Rounds up to whole bytes: 15 bits take 2. A bit count of 0 gives 0, which the direct-colour
    // and bump writers treat as nothing to write.
    return (format.bitCount + 7) / 8;
}

// --- tables -----------------------------------------------------------------------------------------

bool D3D_MaskShift(uint32_t mask, uint32_t& shift, uint32_t& max)
{
    // A zero mask has to leave early, as the search below would never find a set bit. Zeroing both
    // outputs lets a caller ignore the result: a channel with max 0 contributes no bits.
    if (mask == 0)
    {
        shift = 0;
        max = 0;
        return false;
    }
    shift = 0;
    while (!(mask & (1u << shift)))
        ++shift;
    // This is the largest value of the field provided its bits are contiguous: 0x07E0 gives shift
    // 5 and max 63.
    max = mask >> shift;
    return true;
}

// Each entry is already scaled and shifted into place, so a writer only has to OR one entry per
// channel. For red mask 0xF800, red 255 is stored as 31 << 11. The tables stay marked invalid
// unless every needed mask is present.
bool D3D_BuildColourTables(const TPixelFormat& format, TD3DColourTables& tables)
{
    std::memset(tables.entries, 0, sizeof(tables.entries));
    tables.valid = false;
    uint32_t rs, rm, gs, gm, bs, bm, as = 0, am = 0;
    if (!D3D_MaskShift(format.redMask, rs, rm) || !D3D_MaskShift(format.greenMask, gs, gm) ||
        !D3D_MaskShift(format.blueMask, bs, bm))
        return false;
    const bool alpha = (format.flags & PIXFMT_ALPHAPIXELS) != 0;
    if (alpha && !D3D_MaskShift(format.alphaMask, as, am))
        return false;
    for (uint32_t i = 0; i < 256; ++i)
    {
        tables.entries[i] = Scale(i, rm, 255) << rs;
        tables.entries[D3D_COLOUR_TABLE_GREEN + i] = Scale(i, gm, 255) << gs;
        tables.entries[D3D_COLOUR_TABLE_BLUE + i] = Scale(i, bm, 255) << bs;
    }
    // Source alpha runs from 0 to IMG_ALPHA_OPAQUE, not to 255, so it has its own range: with 128
    // as opaque, 64 becomes 8 in a 4-bit field. Formats without alpha keep zeros here, and the OR
    // in the writer changes nothing.
    if (alpha)
    {
        for (uint32_t i = 0; i <= uint32_t(IMG_ALPHA_OPAQUE); ++i)
            tables.entries[D3D_COLOUR_TABLE_ALPHA + i] = Scale(i, am, uint32_t(IMG_ALPHA_OPAQUE)) << as;
    }
    // The smallest non-zero blue, used by the colour-key path in place of black.
    tables.entries[D3D_COLOUR_TABLE_KEYBLUE] = 1u << bs;
    tables.valid = true;
    return true;
}

// In a bump format the red mask holds du, the green mask dv and the blue mask luminance.
// Differences arrive as wrapped bytes, and scaling keeps their sign: -1 is 255, which fills a
// 5-bit field with 31, again -1.
bool D3D_BuildBumpTables(const TPixelFormat& format, TD3DBumpTables& tables)
{
    std::memset(tables.entries, 0, sizeof(tables.entries));
    tables.valid = false;
    tables.luminance = (format.flags & PIXFMT_BUMPLUMINANCE) != 0;
    uint32_t us, um, vs, vm, ls = 0, lm = 0;
    if (!D3D_MaskShift(format.redMask, us, um) || !D3D_MaskShift(format.greenMask, vs, vm))
        return false;
    if (tables.luminance && !D3D_MaskShift(format.blueMask, ls, lm))
        return false;
    for (uint32_t i = 0; i < 256; ++i)
    {
        tables.entries[i] = Scale(i, um, 255) << us;
        tables.entries[D3D_BUMP_TABLE_DV + i] = Scale(i, vm, 255) << vs;
        if (tables.luminance)
            tables.entries[D3D_BUMP_TABLE_LUMINANCE + i] = Scale(i, lm, 255) << ls;
    }
    tables.valid = true;
    return true;
}

void D3D_PixelFormatDump(const char* label, const TPixelFormat& format)
{
    dbg_Trace("%s: flags 0x%X, %u bits, masks 0x%08X 0x%08X 0x%08X 0x%08X\n", label ? label : "", format.flags,
              format.bitCount, format.redMask, format.greenMask, format.blueMask, format.alphaMask);
}

// --- writers ----------------------------------------------------------------------------------------

uint32_t D3D_WriteRGBA(const TD3DColourTables& tables, const TD3DTexelTarget& target, const TImage& image,
                       bool colourKey, uint32_t ws, uint32_t hs)
{
    // The tables must have been built for this target's format; neither that nor their valid flag
    // is checked here.
    const uint32_t bytes = D3D_BytesPerTexel(target.format);
    if (!target.bits || bytes == 0 || bytes > 4)
        return 0;
    ZeroTarget(target, target.width * bytes);
    if (HasPixels(image, IMGFMT_RGBA32))
    {
        const uint8_t* src = image.m_Pixels.GetData();
        const uint32_t* t = tables.entries;
        const int32_t w = image.m_Width;
        WriteReplicated(target, bytes, w, image.m_Height, ws, hs, [&](int32_t x, int32_t y) {
            const uint8_t* p = src + (size_t(y) * size_t(w) + size_t(x)) * 4;
            uint32_t v = t[p[0]] | t[D3D_COLOUR_TABLE_GREEN + p[1]] | t[D3D_COLOUR_TABLE_BLUE + p[2]];
            // Under colour keying a zero colour is left to pixels with zero alpha, so visible
            // black moves up one blue step. The test looks at the converted value, before alpha is
            // added: (2, 2, 2) also rounds to zero in R5G6B5 and is moved too.
            if (colourKey && v == 0 && p[3] != 0)
                v = t[D3D_COLOUR_TABLE_KEYBLUE];
            // Bytes above 128 index the zero entries past the alpha range.
            return v | t[D3D_COLOUR_TABLE_ALPHA + p[3]];
        });
    }
    // Counts the target's texels without pitch padding, whether or not the image had pixels to
    // write.
    return target.width * target.height * bytes;
}

uint32_t D3D_WriteBumpMap(const TD3DBumpTables& tables, const TD3DTexelTarget& target, const TImage& image,
                          uint32_t ws, uint32_t hs)
{
    const uint32_t bytes = D3D_BytesPerTexel(target.format);
    if (!target.bits || bytes == 0 || bytes > 4)
        return 0;
    ZeroTarget(target, target.width * bytes);
    const bool indexed = HasPixels(image, IMGFMT_INDEX8);
    if (indexed || HasPixels(image, IMGFMT_RGBA32))
    {
        const uint8_t* src = image.m_Pixels.GetData();
        // In an RGBA image the first byte of each pixel serves as the height; the other three are
        // ignored.
        const size_t step = indexed ? 1 : 4;
        const int32_t w = image.m_Width;
        const int32_t h = image.m_Height;
        auto height = [&](int32_t x, int32_t y) { return src[(size_t(y) * size_t(w) + size_t(x)) * step]; };
        const uint32_t* t = tables.entries;
        WriteReplicated(target, bytes, w, h, ws, hs, [&](int32_t x, int32_t y) {
            const uint8_t here = height(x, y);
            // The last column takes column 0 of its own row as its right neighbour, so the slope
            // carries on across a horizontally repeated texture.
            const uint8_t right = x + 1 < w ? height(x + 1, y) : height(0, y);
            const uint8_t below = y + 1 < h ? height(x, y + 1) : height(w - 1 - x, 0);
            // The difference is meant to wrap into a byte: a height of 10 beside 12 gives 254, the
            // table index for -2.
            const uint8_t du = uint8_t(here - right);
            const uint8_t dv = uint8_t(here - below);
            uint32_t v = t[du] | t[D3D_BUMP_TABLE_DV + dv];
            if (tables.luminance)
                v |= t[D3D_BUMP_TABLE_LUMINANCE + here];
            return v;
        });
    }
    return target.width * target.height * bytes;
}

uint32_t D3D_WriteIndexed(const TD3DTexelTarget& target, const TImage& image, uint32_t ws, uint32_t hs)
{
    // Exactly one of the two supported palette flags may be set. This is tested before the null
    // check, so a wrong format aborts even without memory to write to.
    const uint32_t flags = target.format.flags & PALETTE_FLAGS;
    if (flags != PIXFMT_PALETTEINDEXED4 && flags != PIXFMT_PALETTEINDEXED8)
        AbortConversion("Unsupported Pixel format\n", ABORT_LINE_INDEXED);
    if (!target.bits)
        return 0;
    const bool nibbles = flags == PIXFMT_PALETTEINDEXED4;
    // Two texels share a byte, and an odd width needs one more half-used byte: 5 texels take 3
    // bytes.
    const uint32_t rowBytes = nibbles ? (target.width + 1) / 2 : target.width;
    ZeroTarget(target, rowBytes);
    if (HasPixels(image, IMGFMT_INDEX8))
    {
        ws = ClampShift(ws);
        hs = ClampShift(hs);
        const uint8_t* src = image.m_Pixels.GetData();
        const int32_t w = image.m_Width;
        for (int32_t y = 0; y < image.m_Height; ++y)
        {
            const uint64_t firstRow = uint64_t(y) << hs;
            if (firstRow >= target.height)
                break;
            uint8_t* row = target.bits + int64_t(firstRow) * target.pitch;
            for (int32_t x = 0; x < w; ++x)
            {
                const uint64_t first = uint64_t(x) << ws;
                if (first >= target.width)
                    break;
                const uint8_t index = src[size_t(y) * size_t(w) + size_t(x)];
                const uint64_t end = std::min<uint64_t>(first + (1u << ws), target.width);
                // Indices are stored unchanged, without consulting a palette. In 4-bit rows the
                // even texel takes the low half and the odd one the high half, each keeping its
                // neighbour's bits: index 3 followed by 10 gives the byte 0xA3. Indices above 15
                // lose their upper bits.
                for (uint64_t t = first; t < end; ++t)
                {
                    if (!nibbles)
                        row[t] = index;
                    else if (t & 1)
                        row[t / 2] = uint8_t((row[t / 2] & 0x0F) | (index & 0x0F) << 4);
                    else
                        row[t / 2] = uint8_t((row[t / 2] & 0xF0) | (index & 0x0F));
                }
            }
            const uint64_t lastRow = std::min<uint64_t>(firstRow + (1u << hs), target.height);
            for (uint64_t r = firstRow + 1; r < lastRow; ++r)
                std::memcpy(target.bits + int64_t(r) * target.pitch, row, rowBytes);
        }
    }
    const uint64_t texels = uint64_t(target.width) * target.height;
    return uint32_t(nibbles ? texels / 2 : texels);
}

// Writes without prepared tables by working out every channel per pixel, which suits single fills.
// Palette and non-RGB targets abort before anything is written.
void D3D_WriteFromImage(const TD3DTexelTarget& target, const TImage& image, bool colourKey, uint32_t ws, uint32_t hs)
{
    if (target.format.flags & PALETTE_FLAGS)
        AbortConversion("Not a Raw image!", ABORT_LINE_NOT_RAW);
    if (!(target.format.flags & PIXFMT_RGB))
        AbortConversion("Unsupported pixel format!", ABORT_LINE_UNSUPPORTED);
    const uint32_t bytes = D3D_BytesPerTexel(target.format);
    if (!target.bits || bytes == 0 || bytes > 4)
        return;
    uint32_t rs, rm, gs, gm, bs, bm, as = 0, am = 0;
    D3D_MaskShift(target.format.redMask, rs, rm);
    D3D_MaskShift(target.format.greenMask, gs, gm);
    D3D_MaskShift(target.format.blueMask, bs, bm);
    // Alpha is written only when the flag is set and the mask is non-empty; a flag with a zero
    // mask is handled as opaque here, whereas D3D_BuildColourTables fails on it.
    const bool alpha = (target.format.flags & PIXFMT_ALPHAPIXELS) && D3D_MaskShift(target.format.alphaMask, as, am);
    ZeroTarget(target, target.width * bytes);
    if (!HasPixels(image, IMGFMT_RGBA32))
        return;
    const uint8_t* src = image.m_Pixels.GetData();
    const int32_t w = image.m_Width;
    // Rounds halves up for these non-negative values, matching the integer Scale behind the
    // tables.
    auto channel = [](uint32_t value, uint32_t max, double range) {
        return uint32_t(std::lround(double(value) * double(max) / range));
    };
    WriteReplicated(target, bytes, w, image.m_Height, ws, hs, [&](int32_t x, int32_t y) {
        const uint8_t* p = src + (size_t(y) * size_t(w) + size_t(x)) * 4;
        uint32_t v = channel(p[0], rm, 255.0) << rs | channel(p[1], gm, 255.0) << gs | channel(p[2], bm, 255.0) << bs;
        if (colourKey && v == 0 && p[3] != 0)
            v = 1u << bs;
        // Alpha bytes above IMG_ALPHA_OPAQUE are clamped and count as opaque, unlike in
        // D3D_WriteRGBA, where they look up zero entries.
        if (alpha)
            v |= channel(std::min<uint32_t>(p[3], uint32_t(IMG_ALPHA_OPAQUE)), am, double(IMG_ALPHA_OPAQUE)) << as;
        return v;
    });
}

// --- on device resources ----------------------------------------------------------------------------

uint32_t D3D_ConvertRGBA(const TD3DColourTables& tables, GfxTexture& texture, uint32_t level, const TImage& image,
                         bool colourKey, uint32_t ws, uint32_t hs, const TD3DResultHandler& handler)
{
    return WithLockedLevel(texture, level, handler, [&](const TD3DTexelTarget& target) {
        return D3D_WriteRGBA(tables, target, image, colourKey, ws, hs);
    });
}

uint32_t D3D_ConvertBumpMap(const TD3DBumpTables& tables, GfxTexture& texture, uint32_t level, const TImage& image,
                            uint32_t ws, uint32_t hs, const TD3DResultHandler& handler)
{
    return WithLockedLevel(texture, level, handler, [&](const TD3DTexelTarget& target) {
        return D3D_WriteBumpMap(tables, target, image, ws, hs);
    });
}

uint32_t D3D_CopyIndexed(GfxTexture& texture, uint32_t level, const TImage& image, uint32_t ws, uint32_t hs,
                         const TD3DResultHandler& handler)
{
    return WithLockedLevel(texture, level, handler, [&](const TD3DTexelTarget& target) {
        return D3D_WriteIndexed(target, image, ws, hs);
    });
}

// Follows the same order as WithLockedLevel, but for a surface, which has no levels, and reports
// no byte count.
void D3D_FillSurfaceFromImage(GfxSurface& surface, const TImage& image, bool colourKey, uint32_t ws, uint32_t hs,
                              const TD3DResultHandler& handler)
{
    GfxLockedRect rect;
    D3D_CallChecked(handler, [&] { return surface.Lock(GFX_LOCK_WRITEONLY, rect); });
    try
    {
        D3D_WriteFromImage(TargetOf(rect), image, colourKey, ws, hs);
    }
    catch (...)
    {
        // An unchecked unlock, so that the writer's own exception is the one that reaches the
        // caller.
        surface.Unlock();
        throw;
    }
    D3D_CallChecked(handler, [&] { return surface.Unlock(); });
}
