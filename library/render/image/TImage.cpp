/*
 * Implements the size bookkeeping of images and palettes and creates zeroed images. Format and
 * dimensions give the bytes a block must hold, and the completeness checks compare that need with
 * the block's real size.
 */
#include "library/render/image/TImage.h"

#include <cstring>

#include "library/foundation/dbg.h"

int32_t img_BytesPerPixel(int32_t format)
{
    static const int32_t kBytes[4] = {0, 4, 1, 4};
    if (format < 0 || format > 3)
        return 0;
    return kBytes[format];
}

bool img_IsSizeAllowed(int32_t width, int32_t height)
{
    return width >= 1 && height >= 1 && width <= IMG_MAX_DIMENSION && height <= IMG_MAX_DIMENSION;
}

void TImage::Clear()
{
    m_Pixels.Release();
    m_Format = IMGFMT_NONE;
    m_Width = 0;
    m_Height = 0;
}

// The block stays attached, so only the description of the image is wiped.
void TImage::Reset()
{
    m_Format = IMGFMT_NONE;
    m_Width = 0;
    m_Height = 0;
}

int32_t TImage::GetByteSize() const
{
    if (m_Width <= 0 || m_Height <= 0)
        return 0;
    // 64-bit so that a damaged size cannot wrap; sizes the library makes always fit.
    const int64_t bytes = int64_t(m_Width) * m_Height * img_BytesPerPixel(m_Format);
    return bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
}

// An image that needs no bytes passes even without a block. A 64 x 64 IMGFMT_RGBA32 image needs
// 16384 bytes, and a larger block passes too.
bool TImage::HasAllPixels() const
{
    const int32_t need = GetByteSize();
    return need == 0 || (m_Pixels.HasBlock() && m_Pixels.Size() >= need);
}

void TPalette::Clear()
{
    m_Entries.Release();
    m_Format = IMGFMT_NONE;
    m_Count = 0;
}

int32_t TPalette::GetByteSize() const
{
    if (m_Count <= 0)
        return 0;
    return img_BytesPerPixel(m_Format) * m_Count;
}

bool TPalette::HasAllEntries() const
{
    const int32_t need = GetByteSize();
    return need == 0 || (m_Entries.HasBlock() && m_Entries.Size() >= need);
}

TImage img_NewImage(int32_t format, int32_t width, int32_t height)
{
    if (!img_IsSizeAllowed(width, height) || img_BytesPerPixel(format) == 0)
        dbg_ThrowError("img_NewImage: no image of format %d and size %d x %d\n", format, width, height);
    // The check above must come first: it limits this product to 67108864.
    const int32_t bytes = width * height * img_BytesPerPixel(format);
    TBuffer pixels(bytes);
    uint8_t* p = pixels.LockPtr();
    // Zero bytes mean transparent black in IMGFMT_RGBA32 and palette index 0 in IMGFMT_INDEX8.
    std::memset(p, 0, size_t(bytes));
    pixels.UnlockPtr(p);
    return TImage(format, pixels, width, height);
}
