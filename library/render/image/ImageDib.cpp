/*
 * Carries pictures to and from Windows bitmap layout, swapping red and blue and turning
 * transparency into a key colour or back. Output mixes weak alpha into the key, since the bitmap
 * bits carry no alpha; input checks the header and the block length before the first pixel is
 * read.
 */
#include "library/render/image/ImageDib.h"

#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"

std::vector<uint8_t> img_ToBitmap(const TImage& image)
{
    if (image.m_Format != IMGFMT_RGBA32 || !image.HasAllPixels())
        DBG_ABORT();
    const size_t count = size_t(image.m_Width) * size_t(image.m_Height);
    std::vector<uint8_t> bits(count * 4);
    const uint8_t* src = image.m_Pixels.GetData();
    const uint32_t key[3] = {IMG_KEY_COLOUR & 0xFF, IMG_KEY_COLOUR >> 8 & 0xFF, IMG_KEY_COLOUR >> 16 & 0xFF};
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t* p = src + i * 4;
        uint32_t rgb[3] = {p[0], p[1], p[2]};
        const uint32_t alpha = p[3];
        if (alpha == 0)
        {
            for (int c = 0; c < 3; ++c)
                rgb[c] = key[c];
        }
        else if (alpha < uint32_t(IMG_ALPHA_OPAQUE))
        {
            // Linear mix that truncates: at alpha 64 a red of 100 becomes (100 * 64 + 255 * 64) /
            // 128 = 177, and a green of 200 becomes 100.
            for (int c = 0; c < 3; ++c)
                rgb[c] = (rgb[c] * alpha + key[c] * (uint32_t(IMG_ALPHA_OPAQUE) - alpha)) / uint32_t(IMG_ALPHA_OPAQUE);
        }
        uint8_t* q = bits.data() + i * 4;
        q[0] = uint8_t(rgb[2]);
        q[1] = uint8_t(rgb[1]);
        q[2] = uint8_t(rgb[0]);
        q[3] = 0;
    }
    return bits;
}

bool img_FromDIB(const uint8_t* dib, size_t size, TImage& image)
{
    if (!dib)
    {
        dbg_Trace("Couldn't lock global DIB handle\n");
        return false;
    }
    if (size < IMG_DIB_HEADER_SIZE)
        return false;
    // Held in 64 bits so that negating the most negative 32-bit height cannot overflow.
    const int64_t width = le_ReadI32(dib + 4);
    const int64_t signedHeight = le_ReadI32(dib + 8);
    const bool bottomUp = signedHeight > 0;
    const int64_t height = bottomUp ? signedHeight : -signedHeight;
    const uint32_t bits = le_ReadU16(dib + 14);
    const uint32_t compression = le_ReadU32(dib + 16);

    // Rows start at byte 40, or at byte 52 when the three masks follow the header.
    size_t offset = IMG_DIB_HEADER_SIZE;
    if (compression == IMG_DIB_BITFIELDS)
        offset += IMG_DIB_MASKS_SIZE;
    else if (compression != IMG_DIB_RGB)
        return false;
    if (bits != 24 && bits != 32)
        return false;
    // Beyond the library's largest image nothing is read; within it no size below can overflow.
    if (width > IMG_MAX_DIMENSION || height > IMG_MAX_DIMENSION || !img_IsSizeAllowed(int32_t(width), int32_t(height)))
        return false;
    const size_t pixelBytes = bits / 8;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes, stored as 16.
    const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
    // The last row may come without its padding.
    const size_t need = offset + stride * size_t(height - 1) + size_t(width) * pixelBytes;
    // For 5 x 2 pixels of 24 bits without masks, 40 + 16 + 15 = 71 bytes are enough.
    if (need > size)
        return false;

    TImage out = img_NewImage(IMGFMT_RGBA32, int32_t(width), int32_t(height));
    uint8_t* dst = out.m_Pixels.Lock();
    for (int64_t row = 0; row < height; ++row)
    {
        // A positive height means the bottom row is stored first, so of 3 rows the first read
        // lands in row 2.
        const int64_t target = bottomUp ? height - 1 - row : row;
        const uint8_t* src = dib + offset + stride * size_t(row);
        uint8_t* d = dst + size_t(target) * size_t(width) * 4;
        for (int64_t x = 0; x < width; ++x, src += pixelBytes, d += 4)
        {
            // The fourth byte of a 32-bit pixel is ignored. Setting opaque alpha first lets the
            // whole word be compared with the key.
            uint32_t word = img_PackRGBA(src[2], src[1], src[0], IMG_ALPHA_OPAQUE);
            if (word == IMG_KEY_COLOUR)
                word = IMG_KEY_REPLACEMENT;
            img_StoreWord(d, word);
        }
    }
    out.m_Pixels.Unlock();
    // Assigned last, so the early returns leave the caller's picture untouched.
    image = out;
    return true;
}
