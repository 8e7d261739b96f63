/*
 * Turns a TrueType file into a list of equally high coverage cells, one for each wanted character
 * that the font has. The face is opened and sized first, its metrics then fix one cell height and
 * baseline for the whole font, and each glyph is rendered and copied into its own zeroed cell
 * relative to that baseline. FreeType reuses the face's single glyph slot, so a glyph has to be
 * copied out before the next one is loaded.
 */
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "tools/fontgen/Fontgen.h"

namespace
{
// Releases the library and the face however rasterising ends.
struct TFreeType
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The face goes first because FT_Done_FreeType also destroys the faces of its library; the
    // other order would release the face twice. The null checks cover a return before either was
    // made.
    ~TFreeType()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

// Rounds a 26.6 fixed-point value, 64 units to the pixel, up to whole pixels: 64 gives 1 and 65
// gives 2.
int32_t Ceil26_6(FT_Pos v)
{
    return int32_t((v + 63) >> 6);
}

// The codes a font gets: printable ASCII and the Latin-1 upper half.
std::vector<int32_t> FontCodes()
{
    std::vector<int32_t> codes;
    for (int32_t c = 32; c <= 126; ++c)
        codes.push_back(c);
    for (int32_t c = 160; c <= 255; ++c)
        codes.push_back(c);
    return codes;
}

// Puts the rendered bitmap into the cell at its bearing, moved sideways to stay inside the cell when
// it is narrow enough to fit, clipped otherwise.
void BlitIntoCell(const FT_Bitmap& bitmap, int32_t left, int32_t top, int32_t baseline, TFontCell& cell)
{
    const int32_t w = int32_t(bitmap.width);
    const int32_t h = int32_t(bitmap.rows);
    if (w <= 0 || h <= 0 || !bitmap.buffer)
        return;
    int32_t x0 = left;
    if (x0 + w > cell.width)
        x0 = cell.width - w;
    // Has to come after the right-hand shift: a bitmap 8 wide in a cell 6 wide gets x0 = -2, is
    // put back to 0 and loses its last two columns.
    if (x0 < 0)
        x0 = 0;
    // top counts upwards from the baseline while rows count downwards: baseline 12 and top 9 start
    // the bitmap at row 3.
    const int32_t y0 = baseline - top;
    for (int32_t row = 0; row < h; ++row)
    {
        const int32_t y = y0 + row;
        if (y < 0 || y >= cell.height)
            continue;
        const unsigned char* src = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
        for (int32_t col = 0; col < w; ++col)
        {
            const int32_t x = x0 + col;
            if (x < 0 || x >= cell.width)
                continue;
            uint8_t& dst = cell.coverage[size_t(y) * size_t(cell.width) + size_t(x)];
            dst = std::max(dst, uint8_t(src[col]));
        }
    }
}
}  // namespace

bool fg_RasteriseFont(const std::string& ttfPath, const TFontRecipe& recipe, std::vector<TFontCell>& cells,
                      std::string& error)
{
    TFreeType ft;
    if (FT_Init_FreeType(&ft.library))
    {
        error = "FreeType does not start";
        return false;
    }
    if (FT_New_Face(ft.library, ttfPath.c_str(), 0, &ft.face))
    {
        error = "cannot read " + ttfPath + " as a font";
        return false;
    }
    if (FT_Set_Pixel_Sizes(ft.face, 0, FT_UInt(recipe.pixelSize)))
    {
        error = "cannot size " + ttfPath;
        return false;
    }

    const int32_t ascender = Ceil26_6(ft.face->size->metrics.ascender);
    // FreeType gives the descender as a negative number below the baseline, so it is negated into
    // a depth.
    const int32_t descender = Ceil26_6(-ft.face->size->metrics.descender);
    int32_t cellHeight = ascender + descender;
    int32_t baseline = ascender;
    if (recipe.cellHeight > 0)
    {
        // A fixed cell keeps the font's proportion of ascent to descent.
        cellHeight = recipe.cellHeight;
        // With ascender 10 and descender 3, a cell 10 high gets its baseline at 100 / 13 = 7.69,
        // rounded to 8.
        baseline = int32_t(std::lround(double(cellHeight) * ascender / double(ascender + descender)));
    }

    cells.clear();
    for (int32_t code : FontCodes())
    {
        const FT_UInt index = FT_Get_Char_Index(ft.face, FT_ULong(code));
        // Index 0 is the font's missing-glyph box; skipping it leaves the code out of the font.
        if (index == 0)
            continue;
        if (FT_Load_Glyph(ft.face, index, FT_LOAD_RENDER))
            continue;
        const FT_GlyphSlot slot = ft.face->glyph;
        // Adding 32, half a pixel, rounds to the nearest: an advance of 480 (7.5 pixels) becomes
        // 8.
        const int32_t advance = recipe.fixedAdvance > 0 ? recipe.fixedAdvance : int32_t((slot->advance.x + 32) >> 6);
        if (advance <= 0)
            continue;
        TFontCell cell;
        cell.code = code;
        cell.width = advance;
        cell.height = cellHeight;
        cell.coverage.assign(size_t(advance) * size_t(cellHeight), 0);
        // A glyph without ink, such as the space, keeps a blank cell because its width still moves
        // the text on.
        if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
            BlitIntoCell(slot->bitmap, slot->bitmap_left, slot->bitmap_top, baseline, cell);
        cells.push_back(std::move(cell));
    }
    if (cells.empty())
    {
        error = ttfPath + " has none of the characters a font needs";
        return false;
    }
    return true;
}
