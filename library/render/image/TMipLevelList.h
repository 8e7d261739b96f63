#pragma once
// The images of one texture, largest first, with the palette of its 8-bit levels and its texture
// class: what a texture loader hands to the renderer that fills the surfaces of a mip chain.
#include <cstdint>

#include "library/render/image/TImage.h"

class TMipLevelList
{
public:
    // Texture classes.
    enum : int32_t
    {
        CLASS_OPAQUE = 0,
        CLASS_TRANSLUCENT = 1,
        CLASS_TRANSPARENT = 2,
        CLASS_BUMPMAP = 3,
    };

    // count empty levels (a negative count gives none); bit depth 0, empty palette. The caller sets
    // the class.
    explicit TMipLevelList(int32_t count);
    ~TMipLevelList();
    TMipLevelList(const TMipLevelList&) = delete;
    TMipLevelList& operator=(const TMipLevelList&) = delete;

    // The first level of exactly this size, shared into image; false (image untouched) when none.
    bool FindLevel(TImage& image, int32_t width, int32_t height) const;
    // Size of the level with the largest area, the first of equal areas winning; the outputs are
    // written only when some level has a non-zero area.
    void GetLargestSize(int32_t& width, int32_t& height) const;

    int32_t m_Count;
    int32_t m_BitDepth;  // 8 for palette indices, 32 for RGBA; 0 until the loader sets it
    TPalette m_Palette;
    int32_t m_Class;
    TImage* m_pLevels;  // m_Count images, level 0 the largest
};
