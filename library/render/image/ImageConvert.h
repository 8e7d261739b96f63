#pragma once
// Conversions between the pixel formats of TImage and TPalette, and mapping of pictures onto
// palettes. Every routine takes its inputs by value and returns a new value; nothing is changed in
// place. An empty image (format IMGFMT_NONE or no pixels) converts to an empty image.
#include <cstdint>

#include "library/render/image/TImage.h"

// IMGFMT_RGBA32 view of any image; an indexed image needs its palette (null aborts).
TImage img_ToRGBA(const TImage& image, const TPalette* palette);
// Grey copied into red, green and blue, alpha kept. Any other format aborts.
TImage img_GreyAlphaToRGBA(const TImage& image);
// Each index replaced by its palette entry; the result has the palette's format. An index at or
// past the palette's count, which no palette of a loaded file can give, becomes the word 0.
TImage img_ExpandIndexed(const TImage& image, const TPalette& palette);

TPalette img_PaletteToRGBA(const TPalette& palette);
TPalette img_PaletteGreyAlphaToRGBA(const TPalette& palette);

// (|dr| + |dg| + |db| + 1) x (|da| + 1) over two IMGFMT_RGBA32 words: 1 for identical colours.
uint32_t img_ColourDistance(uint32_t a, uint32_t b);
// The index of the nearest entry of an IMGFMT_RGBA32 palette; the lowest index wins ties. 0 for an
// empty palette.
int32_t img_FindNearestColour(uint32_t colour, const TPalette& rgbaPalette);

// IMGFMT_INDEX8 palette of the source's count: entry i = nearest target index of source entry i.
TPalette img_BuildRemapTable(const TPalette& source, const TPalette& target);
// IMGFMT_INDEX8 image against the target palette. RGBA input is mapped pixel by pixel; indexed
// input goes through a remap table from its own palette (needed, null aborts). Other formats are not
// mapped: the result holds index 0 everywhere.
TImage img_MapToPalette(const TImage& image, const TPalette& target, const TPalette* ownPalette);
// img_MapToPalette for IMGFMT_RGBA32 input; other formats and a null target abort.
TImage img_RGBAToIndexed(const TImage& image, const TPalette* target);
// Indexed input comes back unchanged; grey-alpha is made RGBA first; then img_RGBAToIndexed.
TImage img_ToIndexed(const TImage& image, const TPalette* target);

// Median-cut palette of at most n colours for an indexed picture and its palette. The palette
// always holds n entries: when the picture has fewer distinct colours the last colour produced
// fills the rest.
TPalette img_QuantisePalette(const TImage& image, const TPalette& palette, int32_t n);
