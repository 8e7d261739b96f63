/*
 * Turns an in-memory Targa block into an image or a palette, and an image back into a block. The
 * two parsers first read the header and classify it, since the palette and pixel offsets follow
 * from its fields; tga_Parse then has tga_DecodePixels produce top-down raw pixels and expands the
 * 16-bit and 32-bit ones to RGBA words. tga_construct goes the other way and fills in exactly the
 * header values that the classification accepts. Nothing is kept between calls, and an indexed
 * image and its palette come from two separate calls on the same file.
 */
#include "library/render/image/Targa.h"

#include <cstring>
#include <memory>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"
#include "library/render/image/ImageConvert.h"

namespace
{
// Descriptor bits 6 and 7 (interleaving): every such file is refused.
constexpr uint8_t TGA_DESC_INTERLEAVE_MASK = 0xC0;

int32_t BytesPerPixelOfKind(int32_t kind)
{
    switch (kind)
    {
    case TGA_KIND_INDEX8:
        return 1;
    case TGA_KIND_RGB16:
        return 2;
    case TGA_KIND_RGBA32:
        return 4;
    default:
        return 0;
    }
}

// The size test comes before the casts: a negative width turned into size_t would ask memcpy for
// an enormous block. Source and destination must not overlap.
void CopyRows(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t bpp)
{
    if (width > 0 && height > 0)
        std::memcpy(dst, src, size_t(width) * size_t(height) * size_t(bpp));
}

// Mirrors the rows in place through one temporary row, swapping the outermost pair first and
// moving inwards. With height 5, rows 0 and 4, then 1 and 3, change places, and row 2 stays where
// it is, as height / 2 is 2.
void FlipRows(uint8_t* pixels, int32_t width, int32_t height, int32_t bpp)
{
    if (width <= 0 || height <= 1)
        return;
    const size_t rowBytes = size_t(width) * size_t(bpp);
    std::unique_ptr<uint8_t[]> temp(new uint8_t[rowBytes]);
    uint8_t* row = temp.get();
    for (int32_t r = 0; r < height / 2; ++r)
    {
        uint8_t* a = pixels + size_t(r) * rowBytes;
        uint8_t* b = pixels + size_t(height - 1 - r) * rowBytes;
        std::memcpy(row, a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row, rowBytes);
    }
}

// Offset of the first byte after the header and the image ID.
int32_t DataStart(const TTargaHeader& header)
{
    return TGA_HEADER_SIZE + header.idLength;
}
} // namespace

bool tga_ReadHeader(const uint8_t* data, int32_t size, TTargaHeader& header)
{
    if (!data || size < TGA_HEADER_SIZE)
        return false;
    header.idLength = data[0];
    header.colourMapType = data[1];
    header.imageType = data[2];
    // The 16-bit fields are little-endian and some sit at odd offsets, so they are read from bytes
    // instead of overlaying the struct, whose padding would not match the 18-byte layout.
    header.colourMapFirst = le_ReadU16(data + 3);
    header.colourMapLength = le_ReadU16(data + 5);
    header.colourMapEntryBits = data[7];
    header.xOrigin = le_ReadU16(data + 8);
    header.yOrigin = le_ReadU16(data + 10);
    header.width = le_ReadU16(data + 12);
    header.height = le_ReadU16(data + 14);
    header.bitsPerPixel = data[16];
    header.descriptor = data[17];
    return true;
}

void tga_WriteHeader(uint8_t* out, const TTargaHeader& header)
{
    out[0] = header.idLength;
    out[1] = header.colourMapType;
    out[2] = header.imageType;
    le_WriteU16(out + 3, header.colourMapFirst);
    le_WriteU16(out + 5, header.colourMapLength);
    out[7] = header.colourMapEntryBits;
    le_WriteU16(out + 8, header.xOrigin);
    le_WriteU16(out + 10, header.yOrigin);
    le_WriteU16(out + 12, header.width);
    le_WriteU16(out + 14, header.height);
    out[16] = header.bitsPerPixel;
    out[17] = header.descriptor;
}

int32_t tga_GetKind(const TTargaHeader& header)
{
    if (header.descriptor & TGA_DESC_INTERLEAVE_MASK)
        return TGA_KIND_NONE;
    // The map has to match exactly because the rest of the code uses the fixed TGA_PALETTE_SIZE
    // rather than the header's length: 256 entries x 24 bits = 768 bytes.
    if (header.imageType == 1 && header.colourMapType == 1 && header.colourMapFirst == 0 &&
        header.colourMapLength == TGA_PALETTE_ENTRIES && header.colourMapEntryBits == 24 && header.bitsPerPixel == 8)
        return TGA_KIND_INDEX8;
    if (header.imageType == 2 && header.colourMapType == 0)
    {
        if (header.bitsPerPixel == 16)
            return TGA_KIND_RGB16;
        if (header.bitsPerPixel == 32)
            return TGA_KIND_RGBA32;
    }
    return TGA_KIND_NONE;
}

int32_t tga_GetPaletteSize(const TTargaHeader& header)
{
    // Looks at the image type alone, so a type 1 file that tga_GetKind refuses still gives 768;
    // check the kind first.
    return header.imageType == 1 ? TGA_PALETTE_SIZE : 0;
}

int32_t tga_GetPixelDataSize(const TTargaHeader& header)
{
    // At most 65535 x 65535 x 4 for a raw header: counted in 64 bits, saturated for the caller.
    const int64_t bytes = int64_t(header.width) * header.height * BytesPerPixelOfKind(tga_GetKind(header));
    return bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
}

bool tga_CopyPalette(const uint8_t* data, int32_t size, uint8_t* out)
{
    TTargaHeader header;
    if (!tga_ReadHeader(data, size, header))
        return false;
    const int32_t start = DataStart(header);
    // The difference may be negative but cannot overflow: an 18-byte block with idLength 255 gives
    // 18 - 273 = -255, which fails the test.
    if (size - start < TGA_PALETTE_SIZE)
        return false;
    std::memcpy(out, data + start, TGA_PALETTE_SIZE);
    return true;
}

// header is filled as soon as 18 bytes are there, even when the call then returns false; pixels is
// written only after every check has passed.
bool tga_DecodePixels(const uint8_t* data, int32_t size, TTargaHeader& header, uint8_t* pixels)
{
    if (!tga_ReadHeader(data, size, header))
        return false;
    const int32_t kind = tga_GetKind(header);
    if (kind == TGA_KIND_NONE)
        return false;
    // Both sums are 64-bit, so dimensions of 65535 cannot wrap past the length test. A 4 x 4
    // 32-bit file without an ID needs 18 + 0 + 64 = 82 bytes; bytes after that are ignored.
    const int64_t start = int64_t(DataStart(header)) + tga_GetPaletteSize(header);
    const int64_t bytes = int64_t(header.width) * header.height * BytesPerPixelOfKind(kind);
    if (start + bytes > size)
        return false;
    const uint8_t* src = data + start;
    switch (kind)
    {
    case TGA_KIND_INDEX8:
        tga_Copy8(pixels, src, header.width, header.height);
        // With the bit clear the bottom row is stored first, so the copy is turned over to keep
        // the top row first in pixels.
        if (!(header.descriptor & TGA_DESC_TOP_DOWN))
            tga_FlipRows8(pixels, header.width, header.height);
        break;
    case TGA_KIND_RGB16:
        tga_Copy16(pixels, src, header.width, header.height);
        if (!(header.descriptor & TGA_DESC_TOP_DOWN))
            tga_FlipRows16(pixels, header.width, header.height);
        break;
    default:
        tga_Copy32(pixels, src, header.width, header.height);
        if (!(header.descriptor & TGA_DESC_TOP_DOWN))
            tga_FlipRows32(pixels, header.width, header.height);
        break;
    }
    return true;
}

void tga_Copy8(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height)
{
    CopyRows(dst, src, width, height, 1);
}

void tga_Copy16(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height)
{
    CopyRows(dst, src, width, height, 2);
}

void tga_Copy32(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height)
{
    CopyRows(dst, src, width, height, 4);
}

void tga_FlipRows8(uint8_t* pixels, int32_t width, int32_t height)
{
    FlipRows(pixels, width, height, 1);
}

void tga_FlipRows16(uint8_t* pixels, int32_t width, int32_t height)
{
    FlipRows(pixels, width, height, 2);
}

void tga_FlipRows32(uint8_t* pixels, int32_t width, int32_t height)
{
    FlipRows(pixels, width, height, 4);
}

TImage tga_Parse(const TBuffer& file)
{
    const uint8_t* data = file.GetData();
    const int32_t size = file.Size();
    TTargaHeader header;
    if (!tga_ReadHeader(data, size, header))
    {
        dbg_Printf("tga_Parse: file of %d bytes is too short for a targa header\n", size);
        return TImage();
    }
    const int32_t kind = tga_GetKind(header);
    if (kind == TGA_KIND_NONE)
    {
        dbg_MessageBox("tga_Parse: Unsupported targa format!\nRLE formats not supported.", "Error", SYS_MB_OK);
        return TImage();
    }
    // Checked before anything is allocated, because a tiny file can announce 65535 x 65535 pixels.
    // The int products below also rely on these bounds.
    if (!img_IsSizeAllowed(header.width, header.height))
    {
        dbg_Printf("tga_Parse: targa size %d x %d refused (1 to %d a side)\n", header.width, header.height,
                   IMG_MAX_DIMENSION);
        return TImage();
    }
    const int64_t need = int64_t(DataStart(header)) + tga_GetPaletteSize(header) + tga_GetPixelDataSize(header);
    if (need > size)
    {
        dbg_Printf("tga_Parse: targa file of %d bytes is cut short (%lld announced)\n", size, (long long)need);
        return TImage();
    }

    const int32_t width = header.width;
    const int32_t height = header.height;
    TBuffer raw(tga_GetPixelDataSize(header));
    uint8_t* rawBytes = raw.LockPtr();
    std::memset(rawBytes, 0, size_t(raw.Size()));
    // The kind and length tests above are the same ones the decoder makes, so a false here points
    // to an inconsistency in the code, not a bad file, hence the abort rather than an empty image.
    if (!tga_DecodePixels(data, size, header, rawBytes))
    {
        raw.UnlockPtr(rawBytes);
        dbg_Trace("tga_Parse: Can't decode targa!");
        DBG_ABORT();
    }
    raw.UnlockPtr(rawBytes);

    if (kind == TGA_KIND_INDEX8)
        return TImage(IMGFMT_INDEX8, raw, width, height);

    TImage image = img_NewImage(IMGFMT_RGBA32, width, height);
    const uint8_t* src = raw.GetData();
    uint8_t* dst = image.m_Pixels.LockPtr();
    const int32_t n = width * height;
    if (kind == TGA_KIND_RGB16)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            // A pixel holds 5 bits each of red, green and blue from bit 14 down; bit 15 is
            // ignored. The shift by 3 widens them to 8 bits with zero low bits, so 0x7FFF becomes
            // 248, 248, 248.
            const uint32_t v = le_ReadU16(src + 2 * i);
            img_StoreWord(dst + 4 * i,
                          img_PackRGBA(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3, IMG_ALPHA_OPAQUE));
        }
    }
    else
    {
        for (int32_t i = 0; i < n; ++i)
        {
            const uint8_t* s = src + 4 * i;
            // The file stores blue, green, red, alpha, so bytes 2 and 0 trade places. Alpha is
            // scaled from 0-255 to 0-128, rounding down: 255 gives 128 and 128 gives 64.
            img_StoreWord(dst + 4 * i, img_PackRGBA(s[2], s[1], s[0], uint32_t(s[3]) * 128 / 255));
        }
    }
    image.m_Pixels.UnlockPtr(dst);
    return image;
}

TPalette tga_ParsePalette(const TBuffer& file)
{
    const uint8_t* data = file.GetData();
    const int32_t size = file.Size();
    TTargaHeader header;
    if (!tga_ReadHeader(data, size, header) || tga_GetKind(header) != TGA_KIND_INDEX8)
    {
        dbg_Trace("tga_ParsePalette: Cannot get palette from raw targas!\n");
        DBG_ABORT();
    }
    uint8_t map[TGA_PALETTE_SIZE];
    // Only the map has to be complete: a file cut short later, in its pixels, still gives its
    // palette here while tga_Parse returns the empty image.
    if (!tga_CopyPalette(data, size, map))
    {
        dbg_Printf("tga_ParsePalette: targa file of %d bytes is cut short in its colour map\n", size);
        return TPalette();
    }
    TBuffer entries(TGA_PALETTE_ENTRIES * 4);
    uint8_t* dst = entries.LockPtr();
    for (int32_t i = 0; i < TGA_PALETTE_ENTRIES; ++i)
    {
        const uint8_t* m = map + 3 * i;
        img_StoreWord(dst + 4 * i, img_PackRGBA(m[2], m[1], m[0], i == 0 ? 0 : IMG_ALPHA_OPAQUE));
    }
    entries.UnlockPtr(dst);
    return TPalette(IMGFMT_RGBA32, entries, TGA_PALETTE_ENTRIES);
}

TBuffer tga_construct(const TImage& image, const TPalette* palette)
{
    const TImage source = image.m_Format == IMGFMT_GREYALPHA32 ? img_ToRGBA(image, nullptr) : image;
    if (source.m_Format != IMGFMT_RGBA32 && source.m_Format != IMGFMT_INDEX8)
    {
        dbg_Trace("tga_construct failed\n");
        DBG_ABORT();
    }
    // A file the reader would refuse is never written.
    if (!img_IsSizeAllowed(source.m_Width, source.m_Height) || !source.HasAllPixels())
    {
        dbg_Trace("tga_construct failed\n");
        DBG_ABORT();
    }

    const int32_t width = source.m_Width;
    const int32_t height = source.m_Height;
    const int32_t n = width * height;
    TTargaHeader header = {};
    header.width = uint16_t(width);
    header.height = uint16_t(height);

    if (source.m_Format == IMGFMT_RGBA32)
    {
        header.imageType = 2;
        header.bitsPerPixel = 32;
        header.descriptor = TGA_DESC_TOP_DOWN;
        TBuffer file(TGA_HEADER_SIZE + 4 * n);
        uint8_t* out = file.LockPtr();
        tga_WriteHeader(out, header);
        const uint8_t* src = source.m_Pixels.GetData();
        uint8_t* dst = out + TGA_HEADER_SIZE;
        for (int32_t i = 0; i < n; ++i)
        {
            const uint8_t* s = src + 4 * i;
            // Alpha beyond opaque, which no loaded image holds, stays opaque rather than wrapping.
            const uint32_t alpha = s[3] > IMG_ALPHA_OPAQUE ? IMG_ALPHA_OPAQUE : s[3];
            dst[4 * i + 0] = s[2];
            dst[4 * i + 1] = s[1];
            dst[4 * i + 2] = s[0];
            // Scales back from 0-128 to 0-255, rounding down: 128 * 255 >> 7 is 255, and 64 gives
            // 127.
            dst[4 * i + 3] = uint8_t((alpha * 255) >> 7);
        }
        file.UnlockPtr(out);
        return file;
    }

    // Checked only after the RGBA branch has returned, so RGBA and grey-alpha images may come with
    // a null palette.
    if (!palette)
    {
        dbg_Trace("tga_construct failed\n");
        DBG_ABORT();
    }
    const TPalette rgba = img_PaletteToRGBA(*palette);
    if (!rgba.HasAllEntries())
        DBG_ABORT();
    // The reader takes 256-entry maps only: a shorter palette is padded with black, a longer one
    // cut (an index byte cannot reach past 255).
    const int32_t used = rgba.m_Count < TGA_PALETTE_ENTRIES ? (rgba.m_Count > 0 ? rgba.m_Count : 0) : TGA_PALETTE_ENTRIES;
    // These values have to satisfy every condition tga_GetKind puts on TGA_KIND_INDEX8, or
    // tga_Parse would refuse the file.
    header.colourMapType = 1;
    header.imageType = 1;
    header.colourMapFirst = 0;
    header.colourMapLength = TGA_PALETTE_ENTRIES;
    header.colourMapEntryBits = 24;
    header.bitsPerPixel = 8;
    header.descriptor = TGA_DESC_TOP_DOWN;
    TBuffer file(TGA_HEADER_SIZE + TGA_PALETTE_SIZE + n);
    uint8_t* out = file.LockPtr();
    // Clearing the block supplies the black padding: with a 16-colour palette the loop writes 48
    // map bytes and the other 720 stay 0.
    std::memset(out, 0, size_t(file.Size()));
    tga_WriteHeader(out, header);
    uint8_t* map = out + TGA_HEADER_SIZE;
    const uint8_t* entries = used > 0 ? rgba.m_Entries.GetData() : nullptr;
    for (int32_t i = 0; i < used; ++i)
    {
        map[3 * i + 0] = entries[4 * i + 2];
        map[3 * i + 1] = entries[4 * i + 1];
        map[3 * i + 2] = entries[4 * i + 0];
    }
    std::memcpy(out + TGA_HEADER_SIZE + TGA_PALETTE_SIZE, source.m_Pixels.GetData(), size_t(n));
    file.UnlockPtr(out);
    return file;
}
