#include "library/render/image/ImageLoad.h"

#include <cstring>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/render/image/Targa.h"

namespace
{
bool IsSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int32_t DigitValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// A number in the manner of the standard string-to-long conversion with base 0 (white space, a
// sign, "0x" hexadecimal, a leading 0 octal), never reading at or past end. False when no digit
// follows; the value saturates instead of wrapping.
bool ReadNumber(const uint8_t* data, int32_t end, int32_t& pos, int64_t& value)
{
    int32_t p = pos;
    while (p < end && IsSpace(data[p]))
        ++p;
    bool negative = false;
    if (p < end && (data[p] == '+' || data[p] == '-'))
        negative = data[p++] == '-';
    int32_t base = 10;
    if (p < end && data[p] == '0')
    {
        if (p + 2 < end && (data[p + 1] == 'x' || data[p + 1] == 'X') && DigitValue(data[p + 2]) < 16)
        {
            base = 16;
            p += 2;
        }
        else
        {
            base = 8;
        }
    }
    const int32_t digitsStart = p;
    int64_t v = 0;
    while (p < end && DigitValue(data[p]) < base)
    {
        if (v < (int64_t(1) << 40))
            v = v * base + DigitValue(data[p]);
        ++p;
    }
    if (p == digitsStart)
        return false;
    value = negative ? -v : v;
    pos = p;
    return true;
}

[[noreturn]] void Unusable()
{
    dbg_Trace("Not a usable binary PPM format!\n");
    DBG_ABORT();
}
} // namespace

TImage ppm_Parse(const TBuffer& file)
{
    const uint8_t* data = file.GetData();
    const int32_t size = file.Size();
    if (!data || size < 2 || data[0] != 'P' || data[1] != '6')
        Unusable();

    int32_t pos = 2;
    // White space and comment lines before the width only.
    while (pos < size)
    {
        if (IsSpace(data[pos]))
            ++pos;
        else if (data[pos] == '#')
        {
            while (pos < size && data[pos] != '\n')
                ++pos;
            if (pos < size)
                ++pos;
        }
        else
            break;
    }

    int64_t width = 0, height = 0, maxValue = 0;
    if (!ReadNumber(data, size, pos, width) || !ReadNumber(data, size, pos, height) ||
        !ReadNumber(data, size, pos, maxValue) || maxValue != 255)
        Unusable();
    // Checked as read, before any narrowing: a negative side must not wrap to a small positive one.
    auto side = [](int64_t v) { return v < 1 || v > IMG_MAX_DIMENSION ? 0 : int32_t(v); };
    if (!img_IsSizeAllowed(side(width), side(height)))
    {
        dbg_Printf("ppm_Parse: size %lld x %lld refused (1 to %d a side)\n", (long long)width, (long long)height,
                   IMG_MAX_DIMENSION);
        DBG_ABORT();
    }

    // The pixels start after the single white-space byte behind the maximum value.
    const int64_t start = int64_t(pos) + 1;
    const int32_t n = int32_t(width) * int32_t(height);
    if (start + int64_t(n) * 3 > size)
    {
        dbg_Printf("ppm_Parse: file of %d bytes is shorter than its %d pixels\n", size, n);
        DBG_ABORT();
    }

    TImage image = img_NewImage(IMGFMT_RGBA32, int32_t(width), int32_t(height));
    const uint8_t* src = data + start;
    uint8_t* dst = image.m_Pixels.LockPtr();
    for (int32_t i = 0; i < n; ++i)
        img_StoreWord(dst + 4 * i, img_PackRGBA(src[3 * i], src[3 * i + 1], src[3 * i + 2], IMG_ALPHA_OPAQUE));
    image.m_Pixels.UnlockPtr(dst);
    return image;
}

TImage LoadImageAsset(const char* name)
{
    const TBuffer file = GetAsset(name);
    const size_t length = name ? std::strlen(name) : 0;
    if (length > 0 && name[length - 1] == 'm')
        return ppm_Parse(file);
    return tga_Parse(file);
}
