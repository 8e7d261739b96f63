#pragma once
// fontgen's pieces: glyph rasterising through FreeType and the renderer's own procedural textures.
#include <cstdint>
#include <string>
#include <vector>

#include "library/render/font/FontWriter.h"
#include "library/render/image/TImage.h"

// How one demo font is made from a TrueType file.
struct TFontRecipe
{
    const char* name;        // the game's font name
    const char* ttf;         // file name in the font folder
    int32_t pixelSize;       // em size in pixels
    int32_t fixedAdvance;    // every cell this wide (0: the font's own advances)
    int32_t cellHeight;      // every cell this high (0: ascender + descender)
};

// Cells of codes 32..126 and 160..255 (Latin-1, which is also their Unicode code point). False, with
// the reason in error, when the file cannot be read as a font.
bool fg_RasteriseFont(const std::string& ttfPath, const TFontRecipe& recipe, std::vector<TFontCell>& cells,
                      std::string& error);

// A 2 x 2 sheet of soft radial flares: small glows, a star, a large glow and a halo ring.
TImage fg_MakeFlareSheet(int32_t size);
// A smooth sky-to-ground gradient for sphere-mapped reflections.
TImage fg_MakeEnvironment(int32_t size);
