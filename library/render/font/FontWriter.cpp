/*
 * Turns glyph cells into the files of a bitmap font. fnt_PackCells first assigns each cell a page
 * and position, then paints the pages and fills the glyph table from those same placements, so
 * images and table agree. fnt_BuildFontFiles takes that result and writes the descriptor, then one
 * texture per page. The page number travels inside the u coordinates of the descriptor, which
 * TFont::ParseDescriptor takes apart again.
 */
#include "library/render/font/FontWriter.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "library/render/image/Targa.h"
#include "library/render/TTexture.h"

namespace
{
// A row-by-row cursor over the pages being filled.
struct TPackCursor
{
    int32_t page = 0;
    int32_t x = 0;
    int32_t y = 0;
    // Tallest cell of the current row so far, without padding; it sets how far down the next row
    // starts.
    int32_t rowHeight = 0;
};

// Appends "%.10f": exact for every coordinate of a page up to 1024 texels wide, and always with the
// decimal point the tokenizer needs to read it as a real.
void AppendReal(std::string& text, double value)
{
    char number[64];
    std::snprintf(number, sizeof(number), "%.10f", value);
    text += number;
}
}  // namespace

bool fnt_PackCells(const std::vector<TFontCell>& cells, int32_t pageWidth, int32_t pageHeight, int32_t padding,
                   TFontPages& out)
{
    if (padding < 0 || !img_IsSizeAllowed(pageWidth, pageHeight))
        return false;

    TFontPages packed;
    struct TPlacement
    {
        const TFontCell* cell;
        int32_t page, x, y;
    };
    std::vector<TPlacement> placements;
    TPackCursor at;
    at.x = padding;
    at.y = padding;
    for (const TFontCell& cell : cells)
    {
        // The sign checks stand before the product, since a negative size cast to size_t would
        // become huge.
        if (cell.code < 0 || cell.code >= FONT_GLYPH_COUNT || cell.width < 0 || cell.height < 0 ||
            cell.coverage.size() != size_t(cell.width) * size_t(cell.height))
            return false;
        // A cell without area has still passed the checks above; it takes no space and its table
        // entry stays zeroed.
        if (cell.width == 0 || cell.height == 0)
            continue;
        // Whatever passes here fits on a fresh page, so the two wraps below need no loop and no
        // second test.
        if (cell.width + 2 * padding > pageWidth || cell.height + 2 * padding > pageHeight)
            return false;
        // With a page 64 wide and padding 1, cells 20 wide land at x 1, 22 and 43; the third ends
        // at 63 plus 1 padding, which just fits, and the fourth starts a new row.
        if (at.x + cell.width + padding > pageWidth)
        {
            at.x = padding;
            at.y += at.rowHeight + padding;
            at.rowHeight = 0;
        }
        // Tested after the row wrap, because moving down a row may be what runs off the page.
        if (at.y + cell.height + padding > pageHeight)
        {
            if (++at.page >= FONT_MAX_PAGES)
                return false;
            at.x = padding;
            at.y = padding;
            at.rowHeight = 0;
        }
        placements.push_back({&cell, at.page, at.x, at.y});
        at.x += cell.width + padding;
        if (cell.height > at.rowHeight)
            at.rowHeight = cell.height;
    }

    // Pages are filled in rising order, so the last placement has the highest page. Without
    // placements one blank page is still made.
    const int32_t pageCount = placements.empty() ? 1 : placements.back().page + 1;
    packed.pages.reserve(size_t(pageCount));
    for (int32_t i = 0; i < pageCount; ++i)
    {
        TImage image = img_NewImage(IMGFMT_RGBA32, pageWidth, pageHeight);
        uint8_t* p = image.m_Pixels.LockPtr();
        // White everywhere, so that filtering at a glyph's edge blends towards white, not black.
        for (int32_t k = 0; k < pageWidth * pageHeight; ++k)
            img_StoreWord(p + 4 * k, img_PackRGBA(255, 255, 255, 0));
        for (const TPlacement& place : placements)
        {
            if (place.page != i)
                continue;
            const TFontCell& cell = *place.cell;
            for (int32_t row = 0; row < cell.height; ++row)
                for (int32_t col = 0; col < cell.width; ++col)
                {
                    const uint32_t c = cell.coverage[size_t(row) * size_t(cell.width) + size_t(col)];
                    uint8_t* texel = p + 4 * (size_t(place.y + row) * size_t(pageWidth) + size_t(place.x + col));
                    // Only alpha is written, the colour stays white. Adding 127 rounds to nearest:
                    // coverage 0 gives 0 and 255 gives exactly IMG_ALPHA_OPAQUE.
                    texel[3] = uint8_t((c * IMG_ALPHA_OPAQUE + 127) / 255);
                }
        }
        image.m_Pixels.UnlockPtr(p);
        packed.pages.push_back(image);
    }

    for (const TPlacement& place : placements)
    {
        const TFontCell& cell = *place.cell;
        // If two cells share a code, both are painted but the table keeps the later one.
        TFontGlyph& g = packed.glyphs[cell.code];
        // A cell 20 wide at x 22 on a page 64 wide gets u0 = 22/64 = 0.34375 and u1 = 42/64 =
        // 0.65625.
        g.u0 = float(double(place.x) / pageWidth);
        g.v0 = float(double(place.y) / pageHeight);
        g.u1 = float(double(place.x + cell.width) / pageWidth);
        g.v1 = float(double(place.y + cell.height) / pageHeight);
        g.advance = cell.width;
        g.height = cell.height;
        g.page = place.page;
    }

    out = std::move(packed);
    return true;
}

TBuffer fnt_WriteDescriptor(const TFontGlyph (&glyphs)[FONT_GLYPH_COUNT])
{
    std::string text;
    for (int32_t code = 0; code < FONT_GLYPH_COUNT; ++code)
    {
        const TFontGlyph& g = glyphs[code];
        if (!g.Exists())
            continue;
        text += std::to_string(code);
        text += ' ';
        // The page is added to both u values: u0 0.25 on page 2 is written as 2.25. v stays plain.
        AppendReal(text, double(g.page) + double(g.u0));
        text += ' ';
        AppendReal(text, double(g.v0));
        text += ' ';
        AppendReal(text, double(g.page) + double(g.u1));
        text += ' ';
        AppendReal(text, double(g.v1));
        text += ' ';
        text += std::to_string(g.advance);
        text += ' ';
        text += std::to_string(g.height);
        text += '\n';
    }
    text += "-1\n";
    return TBuffer(text.data(), int32_t(text.size()));
}

void fnt_WriteTexture(const char* name, const TImage& image, const TFontTextureOptions& options,
                      std::vector<TFontFile>& out)
{
    TTexture texture;
    texture.SetName(name);
    texture.AddLevelImage(TEXIMG_RGBA32, uint32_t(image.m_Width), uint32_t(image.m_Height), name);
    texture.m_AlphaMode = options.alphaMode;
    texture.m_bWrapU = options.wrap;
    texture.m_bWrapV = options.wrap;
    texture.m_bMipmaps = options.mipmaps;
    texture.m_SizeRule = options.mipmaps ? 0 : TTexture::SIZE_RULE_FULL;
    texture.m_bEnvironmentMap = options.environmentMap;
    const std::string base = name ? name : "";
    out.push_back({base + ".tx", texture.Write()});
    out.push_back({base + ".tga", tga_construct(image, nullptr)});
}

std::vector<TFontFile> fnt_BuildFontFiles(const char* fontName, const TFontPages& font)
{
    std::vector<TFontFile> files;
    const std::string base = fontName ? fontName : "";
    files.push_back({base + ".ftc", fnt_WriteDescriptor(font.glyphs)});
    const TFontTextureOptions pageOptions{TEXALPHA_BLEND, false, false, false};
    const int32_t pageCount = int32_t(font.pages.size());
    // The page count goes into the name as well, so the names match those TFont::Load asks for.
    for (int32_t i = 0; i < pageCount; ++i)
        fnt_WriteTexture(fnt_PageTextureName(base.c_str(), i, pageCount).c_str(), font.pages[size_t(i)], pageOptions,
                         files);
    return files;
}
