// The clipboard's image formats: packed DIBs to and from BMP and PNG files.
#include <png.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>

#include "platform/window/Window.h"

namespace
{
constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
constexpr size_t kMasks = 12;
constexpr uint32_t kRgb = 0;
constexpr uint32_t kBitFields = 3;
// What the layer reads or writes at most on a side; the image library takes no more than this.
constexpr uint32_t kMaxSide = 4096;

uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// The information header of an uncompressed DIB; a negative height stores the top row first.
void PutInfoHeader(std::vector<uint8_t>& v, int width, int height, uint32_t bits, size_t imageSize)
{
    Put32(v, kInfoHeader);
    Put32(v, uint32_t(width));
    Put32(v, uint32_t(height));
    Put16(v, 1);
    Put16(v, bits);
    Put32(v, kRgb);
    Put32(v, uint32_t(imageSize));
    Put32(v, 2835); // 72 dots per inch
    Put32(v, 2835);
    Put32(v, 0);
    Put32(v, 0);
}

// A DIB whose header is at `header` with `size` bytes after it: repacked with the 40-byte header,
// its masks, its colour table (8 bits or fewer only) and its pixels from `pixels` on.
bool Repack(const uint8_t* header, size_t size, size_t pixels, bool pixelsGiven, std::vector<uint8_t>& dib)
{
    if (size < kInfoHeader)
        return false;
    const uint32_t headerSize = U32(header);
    if (headerSize < kInfoHeader || headerSize > size)
        return false;
    const uint32_t bits = U16(header + 14);
    const uint32_t compression = U32(header + 16);
    size_t after = headerSize; // first byte after header and masks
    const bool masksInHeader = headerSize >= kInfoHeader + kMasks;
    if (compression == kBitFields && !masksInHeader)
        after += kMasks;
    if (after > size)
        return false;
    size_t tableEnd = after;
    if (bits <= 8)
    {
        const uint32_t used = U32(header + 32);
        const size_t entries = used ? used : (size_t(1) << (bits ? bits : 1));
        if (entries > 256)
            return false;
        tableEnd = after + entries * 4;
        if (tableEnd > size)
            return false;
    }
    if (!pixelsGiven)
        pixels = tableEnd;
    if (pixels > size || pixels < after)
        return false;

    dib.assign(header, header + kInfoHeader);
    dib[0] = uint8_t(kInfoHeader);
    dib[1] = dib[2] = dib[3] = 0;
    if (compression == kBitFields)
    {
        const uint8_t* masks = masksInHeader ? header + kInfoHeader : header + headerSize;
        dib.insert(dib.end(), masks, masks + kMasks);
    }
    if (bits <= 8)
        dib.insert(dib.end(), header + after, header + std::min(tableEnd, pixels));
    dib.insert(dib.end(), header + pixels, header + size);
    return true;
}

bool DibFromBmp(const uint8_t* data, size_t size, std::vector<uint8_t>& dib)
{
    if (size >= kFileHeader && data[0] == 'B' && data[1] == 'M')
    {
        const size_t offset = U32(data + 10);
        if (offset < kFileHeader)
            return false;
        return Repack(data + kFileHeader, size - kFileHeader, offset - kFileHeader, true, dib);
    }
    // Some programs offer the DIB alone.
    return Repack(data, size, 0, false, dib);
}

struct PngReadSource
{
    const uint8_t* data;
    size_t size;
    size_t at;
};

void ReadPngBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* src = static_cast<PngReadSource*>(png_get_io_ptr(png));
    if (count > src->size - src->at)
        png_error(png, "truncated");
    std::memcpy(out, src->data + src->at, count);
    src->at += count;
}

void WritePngBytes(png_structp png, png_bytep data, png_size_t count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

void FlushPng(png_structp)
{
}

void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp)
{
}

bool DibFromPng(const uint8_t* data, size_t size, std::vector<uint8_t>& dib)
{
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngReadSource source{data, size, 0};
    // Rows are read into this buffer; it lives outside the jump so that it is freed on every path.
    std::vector<uint8_t> rows;
    std::vector<png_bytep> rowPointers;
    // Set between the jump and a possible return through it: kept in memory, not in a register.
    volatile bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0)
    {
        png_set_read_fn(png, &source, ReadPngBytes);
        png_set_user_limits(png, kMaxSide, kMaxSide);
        png_set_chunk_malloc_max(png, 8 * 1024 * 1024);
        png_read_info(png, info);
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const uint32_t width = png_get_image_width(png, info);
        const uint32_t height = png_get_image_height(png, info);
        if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || png_get_rowbytes(png, info) != width * 4)
            png_error(png, "unexpected layout");
        const size_t stride = size_t(width) * 4;
        rows.resize(stride * height);
        rowPointers.resize(height);
        for (uint32_t y = 0; y < height; ++y)
            rowPointers[y] = rows.data() + stride * y;
        png_read_image(png, rowPointers.data());
        dib.clear();
        PutInfoHeader(dib, int(width), -int(height), 32, rows.size());
        dib.insert(dib.end(), rows.begin(), rows.end());
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// Reads any 24- or 32-bit uncompressed DIB into top-down RGB rows.
bool RgbRowsFromDib(const std::vector<uint8_t>& dib, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb)
{
    if (dib.size() < kInfoHeader)
        return false;
    const int32_t w = int32_t(U32(dib.data() + 4));
    const int32_t h = int32_t(U32(dib.data() + 8));
    const uint32_t bits = U16(dib.data() + 14);
    const uint32_t compression = U32(dib.data() + 16);
    if (w <= 0 || h == 0 || h == INT32_MIN || (bits != 24 && bits != 32) ||
        (compression != kRgb && compression != kBitFields))
        return false;
    width = uint32_t(w);
    height = uint32_t(h < 0 ? -h : h);
    if (width > kMaxSide || height > kMaxSide)
        return false;
    const size_t offset = kInfoHeader + (compression == kBitFields ? kMasks : 0);
    const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
    if (offset + stride * (height - 1) + size_t(width) * (bits / 8) > dib.size())
        return false;
    rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* src = dib.data() + offset + stride * (h > 0 ? height - 1 - y : y);
        uint8_t* dst = rgb.data() + size_t(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x, src += bits / 8, dst += 3)
        {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return true;
}

bool PngFromDib(const std::vector<uint8_t>& dib, std::vector<uint8_t>& file)
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!RgbRowsFromDib(dib, width, height, rgb))
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep> rowPointers(height);
    for (uint32_t y = 0; y < height; ++y)
        rowPointers[y] = rgb.data() + size_t(y) * width * 3;
    file.clear();
    // Set between the jump and a possible return through it: kept in memory, not in a register.
    volatile bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0)
    {
        png_set_write_fn(png, &file, WritePngBytes, FlushPng);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rowPointers.data());
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return ok;
}

bool BmpFromDib(const std::vector<uint8_t>& dib, std::vector<uint8_t>& file)
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!RgbRowsFromDib(dib, width, height, rgb))
        return false;
    // Offered as 24 bits: readers differ on what the spare byte of a 32-bit file means, and some
    // take it for a transparency that would hide the whole picture.
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    const size_t pixels = stride * height;
    file.clear();
    file.push_back('B');
    file.push_back('M');
    Put32(file, uint32_t(kFileHeader + kInfoHeader + pixels));
    Put32(file, 0);
    Put32(file, uint32_t(kFileHeader + kInfoHeader));
    PutInfoHeader(file, int(width), int(height), 24, pixels);
    for (uint32_t y = height; y-- > 0;)
    {
        const uint8_t* src = rgb.data() + size_t(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x, src += 3)
        {
            file.push_back(src[2]);
            file.push_back(src[1]);
            file.push_back(src[0]);
        }
        file.resize(file.size() + stride - size_t(width) * 3, 0);
    }
    return true;
}
} // namespace

bool wnd_DibFromImageFile(WndImageFormat format, const uint8_t* data, size_t size, std::vector<uint8_t>& dib)
{
    if (!data)
        return false;
    return format == WndImageFormat::Png ? DibFromPng(data, size, dib) : DibFromBmp(data, size, dib);
}

bool wnd_ImageFileFromDib(WndImageFormat format, const std::vector<uint8_t>& dib, std::vector<uint8_t>& file)
{
    return format == WndImageFormat::Png ? PngFromDib(dib, file) : BmpFromDib(dib, file);
}

std::vector<uint8_t> wnd_DibFromBits(int width, int height, const uint8_t* bits)
{
    std::vector<uint8_t> dib;
    if (width <= 0 || height <= 0 || !bits)
        return dib;
    const size_t stride = size_t(width) * 4;
    // Bottom-up, the form every reader of BMP files knows.
    PutInfoHeader(dib, width, height, 32, stride * size_t(height));
    for (int y = height - 1; y >= 0; --y)
        dib.insert(dib.end(), bits + stride * size_t(y), bits + stride * size_t(y + 1));
    return dib;
}

bool wnd_ReadDibHeader(const uint8_t* dib, size_t size, WndDibHeader& header)
{
    // The width, height and compression fields lie at the same places in every header kind.
    if (!dib || size < kInfoHeader || U32(dib) < kInfoHeader)
        return false;
    header.width = int32_t(U32(dib + 4));
    header.height = int32_t(U32(dib + 8));
    header.compression = U32(dib + 16);
    return true;
}

bool wnd_ReadImageHeader(WndImageFormat format, const uint8_t* data, size_t size, WndDibHeader& header)
{
    if (!data)
        return false;
    if (format == WndImageFormat::Bmp)
        return size >= kFileHeader && data[0] == 'B' && data[1] == 'M' &&
               wnd_ReadDibHeader(data + kFileHeader, size - kFileHeader, header);
    // The signature, then the IHDR chunk: its length and type, then width and height big-endian.
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 24 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    const auto big = [](const uint8_t* p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    };
    const uint32_t w = big(data + 16);
    const uint32_t h = big(data + 20);
    if (w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX))
        return false;
    header.width = int32_t(w);
    // A PNG's rows are stored top row first.
    header.height = -int32_t(h);
    header.compression = kRgb;
    return true;
}
