/*
 * Converts pictures and palettes between pixel formats and maps colours onto palette indices. The
 * RGBA conversions switch on the stored format, while an RGBA picture bound for indices ends up in
 * img_MapToPalette, which searches the target palette pixel by pixel through TNearestMapper.
 * Indexed input is searched once per palette entry instead, through the table of
 * img_BuildRemapTable. New pixels and entries are written between LockPtr and UnlockPtr of a new
 * block, and block lengths are checked before raw pointers are read.
 */
#include "library/render/image/ImageConvert.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "library/foundation/dbg.h"
#include "library/render/image/Quantise.h"

namespace
{
// Largest palette img_QuantisePalette builds; a larger request is a caller's fault.
constexpr int32_t MAX_QUANTISED_COLOURS = 65536;

// The library relies on every block holding its announced pixels; a value that breaks it comes from
// a caller that filled an image by hand, and reading on would run past the block.
void RequirePixels(const TImage& image)
{
    if (!image.HasAllPixels())
    {
        dbg_Trace("image block shorter than its size\n");
        DBG_ABORT();
    }
}

void RequireEntries(const TPalette& palette)
{
    if (!palette.HasAllEntries())
    {
        dbg_Trace("palette block shorter than its count\n");
        DBG_ABORT();
    }
}

// Same sides, other format: pixel i of the source and pixel i of the result are the same position,
// which the conversion loops rely on.
TImage MakeLike(const TImage& image, int32_t format)
{
    return img_NewImage(format, image.m_Width, image.m_Height);
}

// The product is formed in 32 bits, and the loops go on to form 4 * i in 32 bits as well, so four
// times the pixel count has to fit.
int32_t PixelCount(const TImage& image)
{
    return image.m_Width * image.m_Height;
}

// Entries start as zero bytes. Callers pass a count of at least 1; they return an empty palette
// themselves before getting here.
TPalette NewPalette(int32_t format, int32_t count)
{
    const int32_t bytes = img_BytesPerPixel(format) * count;
    TBuffer entries(bytes);
    uint8_t* p = entries.LockPtr();
    std::memset(p, 0, size_t(bytes));
    entries.UnlockPtr(p);
    return TPalette(format, entries, count);
}

// Nearest-colour search with a small direct-mapped memo: pictures repeat their colours a lot, and
// the memo gives the same answers as the plain scan.
class TNearestMapper
{
public:
    // Holds the palette by reference, so the palette must outlive the mapper. Clearing m_Valid is
    // enough to empty the memo, since the other two arrays are read only behind a set flag.
    explicit TNearestMapper(const TPalette& rgbaPalette) : m_Palette(rgbaPalette)
    {
        for (uint32_t i = 0; i < MEMO_SIZE; ++i)
            m_Valid[i] = false;
    }

    uint8_t Map(uint32_t colour)
    {
        // The top 12 bits of the wrapped 32-bit product choose one of 4096 slots: colour 1 gives
        // 2654435761 >> 20 = 2531.
        const uint32_t slot = (colour * 2654435761u) >> (32 - MEMO_BITS);
        // Different colours can share a slot, so the whole colour is compared. On a mismatch the
        // newcomer simply overwrites the slot, which costs a new scan later but cannot change an
        // answer.
        if (m_Valid[slot] && m_Key[slot] == colour)
            return m_Index[slot];
        const uint8_t index = uint8_t(img_FindNearestColour(colour, m_Palette));
        m_Valid[slot] = true;
        m_Key[slot] = colour;
        m_Index[slot] = index;
        return index;
    }

private:
    static constexpr uint32_t MEMO_BITS = 12;
    static constexpr uint32_t MEMO_SIZE = 1u << MEMO_BITS;
    const TPalette& m_Palette;
    uint32_t m_Key[MEMO_SIZE];
    uint8_t m_Index[MEMO_SIZE];
    // Needed because 0 is a legal colour, so no key value could mark a slot as unused.
    bool m_Valid[MEMO_SIZE];
};

// Takes the grey from bits 8 to 15 and multiplies it into the three low bytes, leaving the alpha
// byte alone: 0x80FF4000 becomes 0x80404040.
uint32_t GreyToRGBA(uint32_t c)
{
    return (c & 0xFF000000u) | (((c >> 8) & 0xFF) * 0x010101u);
}
} // namespace

TImage img_ToRGBA(const TImage& image, const TPalette* palette)
{
    switch (image.m_Format)
    {
    case IMGFMT_RGBA32:
        return image;
    case IMGFMT_INDEX8:
        // Reached for an empty indexed picture too, so even that needs a palette.
        if (!palette)
        {
            dbg_Trace("img_ToRGBA: indexed image without a palette\n");
            DBG_ABORT();
        }
        return img_ExpandIndexed(image, *palette);
    case IMGFMT_GREYALPHA32:
        return img_GreyAlphaToRGBA(image);
    case IMGFMT_NONE:
        return TImage();
    default:
        dbg_Trace("img_ToRGBA: unknown format %d\n", image.m_Format);
        DBG_ABORT();
    }
}

TImage img_GreyAlphaToRGBA(const TImage& image)
{
    // Tested before the format check below, which would otherwise abort on an empty picture.
    if (image.m_Format == IMGFMT_NONE)
        return TImage();
    if (image.m_Format != IMGFMT_GREYALPHA32)
        DBG_ABORT();
    if (image.IsEmpty())
        return TImage();
    RequirePixels(image);
    TImage out = MakeLike(image, IMGFMT_RGBA32);
    const uint8_t* src = image.m_Pixels.GetData();
    uint8_t* dst = out.m_Pixels.LockPtr();
    const int32_t n = PixelCount(image);
    for (int32_t i = 0; i < n; ++i)
        img_StoreWord(dst + 4 * i, GreyToRGBA(img_LoadWord(src + 4 * i)));
    out.m_Pixels.UnlockPtr(dst);
    return out;
}

TImage img_ExpandIndexed(const TImage& image, const TPalette& palette)
{
    if (image.m_Format == IMGFMT_NONE)
        return TImage();
    if (image.m_Format != IMGFMT_INDEX8)
        DBG_ABORT();
    if (image.IsEmpty() || palette.m_Format == IMGFMT_NONE || img_BytesPerPixel(palette.m_Format) == 0)
        return TImage();
    RequirePixels(image);
    RequireEntries(palette);

    const int32_t count = palette.m_Count > 0 ? palette.m_Count : 0;
    const uint8_t* src = image.m_Pixels.GetData();
    // Null only when count is 0; the index test in the loops then fails for each pixel, so the
    // pointer is not read.
    const uint8_t* entries = count > 0 ? palette.m_Entries.GetData() : nullptr;
    TImage out = MakeLike(image, palette.m_Format);
    uint8_t* dst = out.m_Pixels.LockPtr();
    const int32_t n = PixelCount(image);
    // Entries of an index palette are one byte wide, so this translates index to index, the way a
    // table from img_BuildRemapTable is meant to be applied.
    if (palette.m_Format == IMGFMT_INDEX8)
    {
        for (int32_t i = 0; i < n; ++i)
            dst[i] = src[i] < count ? entries[src[i]] : 0;
    }
    else
    {
        for (int32_t i = 0; i < n; ++i)
        {
            // With 16 entries, index 20 would read from byte 80 of a 64-byte block; the test sends
            // it to the zero word instead.
            if (src[i] < count)
                std::memcpy(dst + 4 * i, entries + 4 * src[i], 4);
            else
                img_StoreWord(dst + 4 * i, 0);
        }
    }
    out.m_Pixels.UnlockPtr(dst);
    return out;
}

TPalette img_PaletteToRGBA(const TPalette& palette)
{
    switch (palette.m_Format)
    {
    case IMGFMT_RGBA32:
        return palette;
    case IMGFMT_GREYALPHA32:
        return img_PaletteGreyAlphaToRGBA(palette);
    case IMGFMT_INDEX8:
        dbg_Trace("img_PaletteToRGBA: an index palette has no colours\n");
        DBG_ABORT();
    case IMGFMT_NONE:
        return TPalette();
    default:
        DBG_ABORT();
    }
}

TPalette img_PaletteGreyAlphaToRGBA(const TPalette& palette)
{
    if (palette.m_Format == IMGFMT_NONE)
        return TPalette();
    if (palette.m_Format != IMGFMT_GREYALPHA32)
        DBG_ABORT();
    // An empty palette keeps the RGBA format, so the result still states what its entries would
    // be.
    if (palette.m_Count <= 0)
        return TPalette(IMGFMT_RGBA32, TBuffer(), 0);
    RequireEntries(palette);
    TPalette out = NewPalette(IMGFMT_RGBA32, palette.m_Count);
    const uint8_t* src = palette.m_Entries.GetData();
    uint8_t* dst = out.m_Entries.LockPtr();
    for (int32_t i = 0; i < palette.m_Count; ++i)
        img_StoreWord(dst + 4 * i, GreyToRGBA(img_LoadWord(src + 4 * i)));
    out.m_Entries.UnlockPtr(dst);
    return out;
}

// Both factors start at 1, so a difference in alpha counts even between equal colours and the
// other way round. For 0x80102030 and 0x7E102233 the colour part is 1 + 3 + 2 + 0 = 6 and the
// alpha part 2 + 1 = 3, giving 18. The largest result, 766 x 256, is far inside 32 bits.
uint32_t img_ColourDistance(uint32_t a, uint32_t b)
{
    uint32_t colour = 1;
    for (int32_t k = 0; k < 3; ++k)
        colour += uint32_t(std::abs(int32_t((a >> (8 * k)) & 0xFF) - int32_t((b >> (8 * k)) & 0xFF)));
    const uint32_t alpha = uint32_t(std::abs(int32_t(a >> 24) - int32_t(b >> 24))) + 1;
    return colour * alpha;
}

int32_t img_FindNearestColour(uint32_t colour, const TPalette& rgbaPalette)
{
    if (rgbaPalette.m_Count <= 0 || !rgbaPalette.m_Entries.HasBlock())
        return 0;
    RequireEntries(rgbaPalette);
    const uint8_t* entries = rgbaPalette.m_Entries.GetData();
    int32_t best = 0;
    uint32_t bestDistance = img_ColourDistance(colour, img_LoadWord(entries));
    // No distance is below 1, so the scan can stop at an exact match. The strict comparison inside
    // keeps the earlier entry on a tie.
    for (int32_t i = 1; i < rgbaPalette.m_Count && bestDistance > 1; ++i)
    {
        const uint32_t d = img_ColourDistance(colour, img_LoadWord(entries + 4 * i));
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

TPalette img_BuildRemapTable(const TPalette& source, const TPalette& target)
{
    // The target is converted even when the source turns out empty, so an index palette as target
    // aborts in either case.
    const TPalette rgbaTarget = img_PaletteToRGBA(target);
    const TPalette rgbaSource = img_PaletteToRGBA(source);
    const int32_t count = rgbaSource.m_Count > 0 ? rgbaSource.m_Count : 0;
    if (count == 0)
        return TPalette(IMGFMT_INDEX8, TBuffer(), 0);
    RequireEntries(rgbaSource);
    TPalette table = NewPalette(IMGFMT_INDEX8, count);
    const uint8_t* src = rgbaSource.m_Entries.GetData();
    uint8_t* dst = table.m_Entries.LockPtr();
    // One search per source entry, whatever the size of the picture that later uses the table. An
    // empty target gives index 0 throughout.
    for (int32_t i = 0; i < count; ++i)
        dst[i] = uint8_t(img_FindNearestColour(img_LoadWord(src + 4 * i), rgbaTarget));
    table.m_Entries.UnlockPtr(dst);
    return table;
}

TImage img_MapToPalette(const TImage& image, const TPalette& target, const TPalette* ownPalette)
{
    if (image.IsEmpty())
        return TImage();
    RequirePixels(image);
    TImage out = MakeLike(image, IMGFMT_INDEX8);
    const uint8_t* src = image.m_Pixels.GetData();
    uint8_t* dst = out.m_Pixels.LockPtr();
    const int32_t n = PixelCount(image);
    if (image.m_Format == IMGFMT_RGBA32)
    {
        const TPalette rgbaTarget = img_PaletteToRGBA(target);
        // The memo arrays take about 24 KB, held here on the heap and not the stack. rgbaTarget is
        // declared first and so outlives the mapper that refers to it.
        auto mapper = std::make_unique<TNearestMapper>(rgbaTarget);
        for (int32_t i = 0; i < n; ++i)
            dst[i] = mapper->Map(img_LoadWord(src + 4 * i));
    }
    else if (image.m_Format == IMGFMT_INDEX8)
    {
        if (!ownPalette)
        {
            out.m_Pixels.UnlockPtr(dst);
            dbg_Trace("img_MapToPalette: indexed image without its palette\n");
            DBG_ABORT();
        }
        const TPalette table = img_BuildRemapTable(*ownPalette, target);
        const uint8_t* remap = table.m_Count > 0 ? table.m_Entries.GetData() : nullptr;
        // A pixel index beyond the table becomes 0. With an empty table the test fails for each
        // pixel and the null remap is not read.
        for (int32_t i = 0; i < n; ++i)
            dst[i] = src[i] < table.m_Count ? remap[src[i]] : 0;
    }
    out.m_Pixels.UnlockPtr(dst);
    return out;
}

TImage img_RGBAToIndexed(const TImage& image, const TPalette* target)
{
    if (image.m_Format == IMGFMT_NONE)
        return TImage();
    // The target is needed only past this point; an empty picture has already returned without
    // one.
    if (image.m_Format != IMGFMT_RGBA32 || !target)
        DBG_ABORT();
    return img_MapToPalette(image, *target, nullptr);
}

// Indexed input returns before the target is looked at, so a null target is accepted for it. Its
// indices still refer to its own palette, not to the target.
TImage img_ToIndexed(const TImage& image, const TPalette* target)
{
    if (image.m_Format == IMGFMT_INDEX8)
        return image;
    if (image.m_Format == IMGFMT_GREYALPHA32)
        return img_RGBAToIndexed(img_GreyAlphaToRGBA(image), target);
    return img_RGBAToIndexed(image, target);
}

TPalette img_QuantisePalette(const TImage& image, const TPalette& palette, int32_t n)
{
    if (image.m_Format != IMGFMT_INDEX8 && image.m_Format != IMGFMT_NONE)
        DBG_ABORT();
    // Bounds the palette block as well: 65536 entries of 4 bytes are 262144 bytes.
    if (n > MAX_QUANTISED_COLOURS)
        DBG_ABORT();
    if (n < 1 || image.IsEmpty())
        return TPalette();
    RequirePixels(image);
    const TPalette rgba = img_PaletteToRGBA(palette);
    RequireEntries(rgba);
    const int32_t count = rgba.m_Count > 0 ? rgba.m_Count : 0;
    const uint8_t* entries = count > 0 ? rgba.m_Entries.GetData() : nullptr;

    TColourQuantiser quantiser;
    const uint8_t* src = image.m_Pixels.GetData();
    const int32_t pixels = PixelCount(image);
    // Colours are added per pixel, not per palette entry, so entries the picture does not use stay
    // out and a repeated index is added repeatedly. An index past the palette adds the zero word.
    for (int32_t i = 0; i < pixels; ++i)
        quantiser.AddColour(src[i] < count ? img_LoadWord(entries + 4 * src[i]) : 0);
    const int32_t produced = quantiser.Quantise(n);

    TPalette out = NewPalette(IMGFMT_RGBA32, n);
    uint8_t* dst = out.m_Entries.LockPtr();
    for (int32_t i = 0; i < n; ++i)
    {
        // With n = 4 and two colours produced, the entries are colours 0, 1, 1, 1. If nothing was
        // produced the palette holds zero words.
        const uint32_t c = produced > 0 ? quantiser.m_pColours[i < produced ? i : produced - 1] : 0;
        img_StoreWord(dst + 4 * i, c);
    }
    out.m_Entries.UnlockPtr(dst);
    return out;
}
