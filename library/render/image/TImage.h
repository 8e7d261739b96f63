#pragma once
// Image and palette values of the image library. Both keep their bytes in a TBuffer, so passing them
// by value shares the block; whoever changes pixels locks the block and gets a private copy first.
#include <cstdint>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/TBuffer.h"

// Pixel formats. The numbers are stored in files and passed between modules.
enum : int32_t
{
    IMGFMT_NONE = 0,         // no pixels
    IMGFMT_RGBA32 = 1,       // bytes red, green, blue, alpha; alpha 0..128, 128 opaque
    IMGFMT_INDEX8 = 2,       // one palette index per pixel
    IMGFMT_GREYALPHA32 = 3,  // byte 1 grey, byte 3 alpha (0..128); bytes 0 and 2 unused
};

// Alpha of a fully opaque pixel on the library's 0..128 scale.
constexpr int32_t IMG_ALPHA_OPAQUE = 128;

// Largest width or height accepted from a file or asked of a converter. 4096 x 4096 x 4 bytes still
// fits a signed 32-bit size, so no pixel-count product can overflow once both sides pass this bound.
constexpr int32_t IMG_MAX_DIMENSION = 4096;

// Bytes per pixel of a format: {0, 4, 1, 4}; 0 for a number outside the table.
int32_t img_BytesPerPixel(int32_t format);

// True when width and height are both in 1..IMG_MAX_DIMENSION.
bool img_IsSizeAllowed(int32_t width, int32_t height);

class TImage
{
public:
    TImage() noexcept : m_Format(IMGFMT_NONE), m_Width(0), m_Height(0) {}
    // Shares the caller's pixel block.
    TImage(int32_t format, const TBuffer& pixels, int32_t width, int32_t height)
        : m_Format(format), m_Width(width), m_Height(height), m_Pixels(pixels)
    {
    }
    TImage(const TImage&) = default;
    TImage& operator=(const TImage&) = default;

    // Releases the block; format and size become 0.
    void Clear();
    // Zeroes format and size without releasing anything; only for images that hold no block.
    void Reset();

    bool IsEmpty() const noexcept { return m_Format == IMGFMT_NONE || m_Width <= 0 || m_Height <= 0; }
    // width x height x bytes per pixel: the least the block must hold.
    int32_t GetByteSize() const;
    // True when the block holds at least GetByteSize() bytes (always so for images the library makes).
    bool HasAllPixels() const;

    int32_t m_Format;
    int32_t m_Width;
    int32_t m_Height;
    TBuffer m_Pixels;
};

class TPalette
{
public:
    TPalette() noexcept : m_Format(IMGFMT_NONE), m_Count(0) {}
    // Shares the caller's entry block.
    TPalette(int32_t format, const TBuffer& entries, int32_t count) : m_Format(format), m_Count(count), m_Entries(entries) {}
    TPalette(const TPalette&) = default;
    TPalette& operator=(const TPalette&) = default;

    void Clear();
    // Bytes per entry of the palette's format x count.
    int32_t GetByteSize() const;
    // True when the block holds at least GetByteSize() bytes.
    bool HasAllEntries() const;

    int32_t m_Format;
    int32_t m_Count;
    TBuffer m_Entries;
};

// A new image of the given format and size with every byte zero. The size must pass
// img_IsSizeAllowed; anything else is a caller's fault and raises.
TImage img_NewImage(int32_t format, int32_t width, int32_t height);

// Packs and unpacks the little-endian word of an IMGFMT_RGBA32 pixel (alpha in the top byte).
constexpr uint32_t img_PackRGBA(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    return (alpha & 0xFF) << 24 | (blue & 0xFF) << 16 | (green & 0xFF) << 8 | (red & 0xFF);
}
inline uint32_t img_LoadWord(const uint8_t* p)
{
    return le_ReadU32(p);
}
inline void img_StoreWord(uint8_t* p, uint32_t v)
{
    le_WriteU32(p, v);
}
