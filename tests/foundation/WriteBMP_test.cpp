/*
 * Writes small pictures through WriteBMP into a temporary folder and compares the resulting files
 * with bytes worked out beforehand. The first test looks at the raw bytes of one file. The
 * conversion test sends its files through ReadBmp, which checks the header, undoes the row order
 * and drops the padding, so rows can be compared top first. The last test passes unsupported
 * conversions and bad arguments, and checks that a file already in the folder keeps its content
 * and that no new one appears.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/WriteBMP.h"
#include "tests/common/TempDir.h"

namespace
{

// A reader written from the file format alone, independent of the writer: it finds the pixels
// through the header's offset and the standard row stride.
struct BmpImage
{
    // Set only once the rows have been copied. After a failed check it stays false, error names
    // the check, and the other fields may be filled only in part.
    bool ok = false;
    std::string error;
    int width = 0, height = 0, bits = 0;
    std::vector<std::vector<uint8_t>> rows; // top row first, bits/8 bytes per pixel
};

// Puts a little-endian value together byte by byte, so the host's byte order and alignment do not
// matter. The inner cast to uint8_t is needed because char may be signed: a byte 0x80 would widen
// to 0xFFFFFF80 and spoil the upper bits. The caller must see to it that at + 3 lies inside the
// string.
uint32_t U32(const std::string& f, size_t at)
{
    return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 | uint32_t(uint8_t(f[at + 2])) << 16 |
           uint32_t(uint8_t(f[at + 3])) << 24;
}
uint16_t U16(const std::string& f, size_t at)
{
    return uint16_t(uint8_t(f[at]) | uint8_t(f[at + 1]) << 8);
}

BmpImage ReadBmp(const std::string& f)
{
    BmpImage img;
    // The size test has to come first, as the header reads below reach up to byte 33. The comma
    // expression in each failing branch stores the message and then returns the image with ok
    // still false.
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M')
        return img.error = "no BMP header", img;
    if (U32(f, 2) != f.size())
        return img.error = "file size field " + std::to_string(U32(f, 2)) + " vs " + std::to_string(f.size()), img;
    const uint32_t offset = U32(f, 10);
    // Only a 40-byte info header with one plane and no compression passes, because the stride
    // arithmetic below holds only for uncompressed pixels.
    if (U32(f, 14) != 40 || U16(f, 26) != 1 || U32(f, 30) != 0)
        return img.error = "info header", img;
    img.width = int32_t(U32(f, 18));
    // The sign tells the row order and is kept in h for the loop below; img.height gets the
    // absolute value.
    const int32_t h = int32_t(U32(f, 22));
    img.height = h < 0 ? -h : h;
    img.bits = U16(f, 28);
    // Rounds a row up to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
    // = 3, so 12 bytes hold 9 bytes of pixels.
    const size_t stride = ((size_t(img.width) * size_t(img.bits) + 31) / 32) * 4;
    // Must pass before the copy loop, which works on raw pointers without a check of its own.
    if (offset + stride * size_t(img.height) > f.size())
        return img.error = "pixels beyond the file", img;
    const size_t pixelBytes = size_t(img.bits / 8);
    img.rows.resize(size_t(img.height));
    for (int y = 0; y < img.height; ++y)
    {
        // Positive height: the file holds the bottom row first.
        const size_t fileRow = h > 0 ? size_t(img.height - 1 - y) : size_t(y);
        const char* row = f.data() + offset + fileRow * stride;
        img.rows[size_t(y)].assign(row, row + size_t(img.width) * pixelBytes);
    }
    img.ok = true;
    return img;
}

class WriteBMPTest : public ::testing::Test
{
protected:
    TempDir dir;
};

TEST_F(WriteBMPTest, TwoByTwoHasPaddedRows)
{
    const uint8_t px[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(WriteBMP((dir / "a.bmp").c_str(), 2, 2, px, 24, 24));
    const std::string f = dir.Read("a.bmp");
    // 54 header bytes plus 2 * 8 make 70. The check is fatal because substr(54) below throws on a
    // shorter string.
    ASSERT_EQ(f.size(), 70u) << "two rows of 6 bytes, each padded to 8";
    EXPECT_EQ(U32(f, 10), 54u);
    // The explicit length 16 is needed: the literal holds zero bytes, and without it the string
    // would end at the first one.
    EXPECT_EQ(f.substr(54), std::string("\1\2\3\4\5\6\0\0\7\x08\x09\x0a\x0b\x0c\0\0", 16));
}

TEST_F(WriteBMPTest, ConversionsReadBackThroughAStandardReader)
{
    // 3 x 2 pictures: rows of 9 or 12 bytes, so the 24-bit ones need padding.
    struct Case
    {
        int src, dst;
        std::vector<uint8_t> source;
        std::vector<std::vector<uint8_t>> expectedTopFirst; // as stored: the source's first row is the file's bottom row
    };
    std::vector<uint8_t> rgb24(18), rgb32(24);
    for (int i = 0; i < 18; ++i)
        rgb24[size_t(i)] = uint8_t(10 + i);
    for (int i = 0; i < 24; ++i)
        rgb32[size_t(i)] = uint8_t(100 + i);
    // 5-5-5 pixels: white, pure blue, pure green, pure red, black, and a mixture.
    const uint16_t p16[6] = {0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x0000, 0x4210};
    std::vector<uint8_t> src16;
    for (uint16_t p : p16)
    {
        src16.push_back(uint8_t(p));
        src16.push_back(uint8_t(p >> 8));
    }
    // Cuts the bytes into rows and puts each in front of those before it, so source rows A, B come
    // back as B, A. The byte count must be a multiple of rowBytes, or the last slice would run
    // past the end.
    auto rowsOf = [](const std::vector<uint8_t>& bytes, size_t rowBytes) {
        std::vector<std::vector<uint8_t>> r;
        for (size_t at = 0; at < bytes.size(); at += rowBytes)
            r.insert(r.begin(), std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + rowBytes)));
        return r;
    };
    std::vector<uint8_t> rgb32as24;
    for (size_t i = 0; i < rgb32.size(); i += 4)
        rgb32as24.insert(rgb32as24.end(), rgb32.begin() + long(i), rgb32.begin() + long(i + 3));
    // Each channel's five bits end up as the top five bits of its byte.
    const std::vector<uint8_t> from16 = {0xF8, 0xFF, 0xFF, 0xF8, 0x07, 0x00, 0x00, 0xF8, 0x07,
                                         0x00, 0x00, 0xF8, 0x00, 0x00, 0x00, 0x80, 0x84, 0x84};
    // In the 16-bit case the low three bits of a byte are not cleared: green and red carry the top
    // bits of the channel below them. Pure blue 0x001F is therefore expected as F8 07 00, and
    // 0x4210 as 80 84 84.
    const Case cases[] = {
        {24, 24, rgb24, rowsOf(rgb24, 9)},
        {32, 24, rgb32, rowsOf(rgb32as24, 9)},
        {32, 32, rgb32, rowsOf(rgb32, 12)},
        {16, 24, src16, rowsOf(from16, 9)},
    };
    for (const Case& c : cases)
    {
        const std::string name = "c" + std::to_string(c.src) + "_" + std::to_string(c.dst) + ".bmp";
        ASSERT_TRUE(WriteBMP((dir / name).c_str(), 3, 2, c.source.data(), c.src, c.dst)) << name;
        const BmpImage img = ReadBmp(dir.Read(name));
        ASSERT_TRUE(img.ok) << name << ": " << img.error;
        EXPECT_EQ(img.width, 3);
        EXPECT_EQ(img.height, 2);
        EXPECT_EQ(img.bits, c.dst);
        EXPECT_EQ(img.rows, c.expectedTopFirst) << name;
    }
}

TEST_F(WriteBMPTest, UnsupportedConversionsAndBadInputFailWithoutWriting)
{
    const std::vector<uint8_t> px(64, 0x55);
    struct Case
    {
        int w, h, src, dst;
    };
    const Case cases[] = {
        {2, 2, 16, 16}, {2, 2, 16, 32}, {2, 2, 24, 32}, {2, 2, 24, 16}, {2, 2, 8, 24},
        {2, 2, 32, 16}, {0, 2, 24, 24}, {2, -1, 24, 24},
    };
    // A writer that opened its target before checking the arguments would truncate this file, and
    // the comparison after each call would show it.
    dir.Write("keep.bmp", "previous");
    for (const Case& c : cases)
    {
        EXPECT_FALSE(WriteBMP((dir / "keep.bmp").c_str(), c.w, c.h, px.data(), c.src, c.dst))
            << c.w << "x" << c.h << " " << c.src << "->" << c.dst;
        EXPECT_EQ(dir.Read("keep.bmp"), "previous");
    }
    EXPECT_FALSE(WriteBMP((dir / "none/x.bmp").c_str(), 2, 2, px.data(), 24, 24));
    EXPECT_FALSE(WriteBMP((dir / "null.bmp").c_str(), 2, 2, nullptr, 24, 24));
    // Only keep.bmp may be left, so the call with null pixels must not leave an empty null.bmp
    // behind.
    EXPECT_EQ(dir.CountEntries(), 1);
}

} // namespace
