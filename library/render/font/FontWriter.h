#pragma once
// Writers for the files a bitmap font is made of: the ".ftc" glyph descriptor, the page textures
// (".tx" descriptor and 32-bit Targa image) and the packing of glyph cells onto pages. The demo-asset
// builder rasterises its glyphs and hands the cells here; TFont reads what these write.
#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/render/font/TFont.h"
#include "library/render/image/TImage.h"

// One glyph cell to place: the character code, the cell's size (its advance width and height, which
// are the size the glyph is drawn at) and its coverage, width x height bytes (0 clear .. 255 ink),
// top row first.
struct TFontCell
{
    int32_t code;
    int32_t width;
    int32_t height;
    std::vector<uint8_t> coverage;
};

// A packed font: the glyph table (rectangles within their page, 0..1) and the page images.
struct TFontPages
{
    TFontGlyph glyphs[FONT_GLYPH_COUNT] = {};
    std::vector<TImage> pages;  // IMGFMT_RGBA32: white, alpha from the coverage
};

// A file to write: its asset name (with extension) and its bytes.
struct TFontFile
{
    std::string name;
    TBuffer data;
};

// Places the cells row by row on pages of pageWidth x pageHeight, padding clear pixels around and
// between cells. Cells of zero width or height get no glyph. False (out untouched) for a code outside
// 0..255, a coverage of the wrong size, a cell larger than a page, a page size the images refuse, or
// more than FONT_MAX_PAGES pages.
bool fnt_PackCells(const std::vector<TFontCell>& cells, int32_t pageWidth, int32_t pageHeight, int32_t padding,
                   TFontPages& out);

// The ".ftc" text of the glyphs that exist, in code order, with the page number in u0 and u1's integer
// part, ended by -1.
TBuffer fnt_WriteDescriptor(const TFontGlyph (&glyphs)[FONT_GLYPH_COUNT]);

// Texture options of fnt_WriteTexture.
struct TFontTextureOptions
{
    int32_t alphaMode;       // TEXALPHA_*
    bool wrap;               // wrap (else clamp) in both directions
    bool mipmaps;            // a mip chain, with the renderer's quality reduction
    bool environmentMap;     // may be linked as another texture's environment map
};

// name + ".tx" (one level of the image's size, its image named name) and name + ".tga" (32-bit) for an
// IMGFMT_RGBA32 image, appended to out.
void fnt_WriteTexture(const char* name, const TImage& image, const TFontTextureOptions& options,
                      std::vector<TFontFile>& out);

// Every file of a font: fontName + ".ftc", then each page's texture under fnt_PageTextureName. Pages
// are blended, clamped, full size and without a mip chain, so glyph edges stay where the descriptor
// puts them.
std::vector<TFontFile> fnt_BuildFontFiles(const char* fontName, const TFontPages& font);
