// The clipboard's image formats: BMP and PNG files into packed DIBs with the 40-byte header, and back.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/window/Window.h"

namespace
{
// Builds 2 x 1 BMP files byte by byte, low byte first, and checks how wnd_DibFromImageFile reads
// them. Header and BmpFile stack the fields that Put writes, and the first test compares the
// result with a DIB assembled from the same pieces, so kMasks must agree with the masks inside
// Header. Altered or shortened copies have to be refused. A 3 x 2 image from wnd_DibFromBits then
// goes out through wnd_ImageFileFromDib and has to come back with the same colours.
void Put(std::vector<uint8_t>& v, uint32_t x, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// An information header of `size` bytes (40, 108 or 124) for a 2 x 1 image of 32 bits with bit
// fields; longer headers carry the masks themselves.
std::vector<uint8_t> Header(uint32_t size)
{
    std::vector<uint8_t> h;
    Put(h, size, 4);
    Put(h, 2, 4);
    // A positive height means rows stored bottom first; with a single row the order cannot show.
    Put(h, 1, 4);
    Put(h, 1, 2);
    Put(h, 32, 2);
    // Compression 3 is BI_BITFIELDS: colour masks say where each channel sits, so a 40-byte header
    // needs them right behind it.
    Put(h, 3, 4);
    Put(h, 8, 4);
    Put(h, 2835, 4);
    Put(h, 2835, 4);
    Put(h, 0, 4);
    Put(h, 0, 4);
    if (size > 40)
    {
        // Red, green, blue and alpha. The zero alpha mask says the fourth byte of a pixel carries
        // no alpha; the resize zeroes the rest of the header.
        for (uint32_t mask : {0xFF0000u, 0xFF00u, 0xFFu, 0u})
            Put(h, mask, 4);
        h.resize(size, 0);
    }
    return h;
}

const std::vector<uint8_t> kPixels = {10, 20, 30, 0, 40, 50, 60, 0};
const std::vector<uint8_t> kMasks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};

std::vector<uint8_t> BmpFile(uint32_t headerSize)
{
    std::vector<uint8_t> header = Header(headerSize);
    if (headerSize == 40)
        header.insert(header.end(), kMasks.begin(), kMasks.end());
    std::vector<uint8_t> f = {'B', 'M'};
    Put(f, uint32_t(14 + header.size() + kPixels.size()), 4);
    Put(f, 0, 4);
    // The pixel offset counts from the start of the file: 14 + 40 + 12 = 66 for the short header
    // with its masks, 14 + 124 = 138 for the longest.
    Put(f, uint32_t(14 + header.size()), 4);
    f.insert(f.end(), header.begin(), header.end());
    f.insert(f.end(), kPixels.begin(), kPixels.end());
    return f;
}
} // namespace

TEST(WndImageFormats, BmpFilesOfEveryHeaderKindBecomeTheSamePackedDib)
{
    std::vector<uint8_t> expected = Header(40);
    expected.insert(expected.end(), kMasks.begin(), kMasks.end());
    expected.insert(expected.end(), kPixels.begin(), kPixels.end());
    for (uint32_t headerSize : {40u, 108u, 124u})
    {
        const std::vector<uint8_t> file = BmpFile(headerSize);
        std::vector<uint8_t> dib;
        ASSERT_TRUE(wnd_DibFromImageFile(WndImageFormat::Bmp, file.data(), file.size(), dib)) << headerSize;
        EXPECT_EQ(dib, expected) << headerSize;
        // The DIB alone, as some programs offer it, reads the same.
        ASSERT_TRUE(wnd_DibFromImageFile(WndImageFormat::Bmp, file.data() + 14, file.size() - 14, dib)) << headerSize;
        // The vector still held the first result, so this also fails if the reader appends instead
        // of replacing.
        EXPECT_EQ(dib, expected) << headerSize;
    }
}

TEST(WndImageFormats, DamagedFilesAreRefused)
{
    const std::vector<uint8_t> good = BmpFile(124);
    std::vector<uint8_t> pastEnd = good;
    // The low byte of the offset goes from 138 to 240, while the file has only 146 bytes.
    pastEnd[10] = 0xF0; // pixel offset beyond the file
    std::vector<uint8_t> hugeHeader = good;
    // The second byte of the header size turns 124 (0x7C) into 0x107C, which is 4220.
    hugeHeader[14 + 1] = 0x10; // a header longer than the file
    const std::vector<uint8_t> shortFile(good.begin(), good.begin() + 30);

    std::vector<uint8_t> png;
    ASSERT_TRUE(wnd_ImageFileFromDib(WndImageFormat::Png, wnd_DibFromBits(2, 1, kPixels.data()), png));
    const std::vector<uint8_t> cutPng(png.begin(), png.begin() + long(png.size() / 2));
    std::vector<uint8_t> badCrc = png;
    // The PNG signature takes 8 bytes and IHDR's length, type and data 21 more, so bytes 29 to 32
    // are its checksum.
    badCrc[30] ^= 0xFF;

    struct Case
    {
        const char* what;
        WndImageFormat format;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"pixels past the end", WndImageFormat::Bmp, pastEnd},
        {"header past the end", WndImageFormat::Bmp, hugeHeader},
        {"cut in its header", WndImageFormat::Bmp, shortFile},
        {"cut PNG", WndImageFormat::Png, cutPng},
        {"PNG with a damaged header", WndImageFormat::Png, badCrc},
        {"BMP read as PNG", WndImageFormat::Png, good},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> dib;
        EXPECT_FALSE(wnd_DibFromImageFile(c.format, c.bytes.data(), c.bytes.size(), dib)) << c.what;
    }
}

TEST(WndImageFormats, BitmapsGoOutAsPngAndBmpAndComeBackWithTheirPixels)
{
    // 3 x 2, rows top first.
    const std::vector<uint8_t> bits = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 11, 12, 13, 0, 14, 15, 16, 0, 17, 18, 19, 0};
    const std::vector<uint8_t> dib = wnd_DibFromBits(3, 2, bits.data());
    ASSERT_EQ(dib.size(), 40u + bits.size());
    for (WndImageFormat format : {WndImageFormat::Png, WndImageFormat::Bmp})
    {
        std::vector<uint8_t> file, back;
        ASSERT_TRUE(wnd_ImageFileFromDib(format, dib, file));
        ASSERT_TRUE(wnd_DibFromImageFile(format, file.data(), file.size(), back));
        if (format == WndImageFormat::Bmp)
        {
            // Byte 28 is the low byte of the bit count: 14 bytes of file header plus 14 into the
            // information header.
            EXPECT_EQ(file[28], 24) << "BMP files go out without the spare byte some readers take for alpha";
        }
        // Compare the pixels top row first, whichever way and in whichever depth the DIB stores them.
        auto u32 = [&](size_t at) {
            return uint32_t(back[at]) | uint32_t(back[at + 1]) << 8 | uint32_t(back[at + 2]) << 16 | uint32_t(back[at + 3]) << 24;
        };
        const int32_t height = int32_t(u32(8));
        const size_t bytes = size_t(back[14]) / 8;
        ASSERT_TRUE(bytes == 3 || bytes == 4);
        // Rows are padded to 4 bytes: 3 pixels take 9 bytes at 24 bits, padded to 12, and exactly
        // 12 at 32 bits.
        const size_t stride = (3 * bytes + 3) / 4 * 4;
        ASSERT_EQ(back.size(), 40u + 2 * stride);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    // With a positive height the top row is stored last, so y = 0 is read from
                    // stored row 1. The spare fourth byte is left out of the comparison.
                    const int stored = height > 0 ? 1 - y : y;
                    EXPECT_EQ(back[40 + size_t(stored) * stride + size_t(x) * bytes + size_t(c)], bits[size_t(y * 12 + x * 4 + c)])
                        << (format == WndImageFormat::Png ? "png" : "bmp") << " " << x << "," << y;
                }
    }
}
