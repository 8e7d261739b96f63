// Images to bitmap bits and back from packed DIBs, TImageDC over the window layer's bitmaps, and the
// clipboard's copy and paste through the window layer's recording back end.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "library/render/dib/ImageClipboard.h"
#include "library/render/dib/TImageDC.h"
#include "library/render/image/ImageDib.h"
#include "platform/window/WindowFake.h"
#include "tests/render/ImageTestUtil.h"

using namespace imgtest;

namespace
{
// A packed DIB put together byte by byte: the 40-byte header, masks when asked, then the rows as
// given (already padded, in stored order).
std::vector<uint8_t> Dib(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                         const std::vector<uint8_t>& rows)
{
    std::vector<uint8_t> d(40, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d[at + i] = uint8_t(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, uint32_t(width));
    // A negative height marks rows stored top first. The cast keeps its two's complement bits, so
    // -2 is written as FE FF FF FF.
    put32(8, uint32_t(height));
    d[12] = 1;
    d[14] = uint8_t(bits);
    d[15] = uint8_t(bits >> 8);
    put32(16, compression);
    // The masks take 12 bytes in the order red, green, blue, which moves the first pixel from
    // offset 40 to 52.
    if (compression == IMG_DIB_BITFIELDS)
        for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu})
            for (int i = 0; i < 4; ++i)
                d.push_back(uint8_t(mask >> (8 * i)));
    d.insert(d.end(), rows.begin(), rows.end());
    return d;
}

uint32_t Opaque(uint32_t r, uint32_t g, uint32_t b)
{
    return img_PackRGBA(r, g, b, IMG_ALPHA_OPAQUE);
}

// A 2 x 2 picture: top row red, green; bottom row blue, white.
const std::vector<uint32_t> kPicture = {Opaque(200, 0, 0), Opaque(0, 150, 0), Opaque(0, 0, 100), Opaque(255, 255, 255)};

// The picture as 32-bit rows (blue, green, red, spare), top row first.
std::vector<uint8_t> PictureRows32(bool bottomUp)
{
    // The spare byte is 9 and not 0, so that a reader taking it for alpha gives a word that
    // differs from Opaque. Two 4-byte pixels make 8 bytes, so these rows need no padding.
    const std::vector<uint8_t> top = {0, 0, 200, 9, 0, 150, 0, 9};
    const std::vector<uint8_t> bottom = {100, 0, 0, 9, 255, 255, 255, 9};
    std::vector<uint8_t> rows = bottomUp ? bottom : top;
    const std::vector<uint8_t>& second = bottomUp ? top : bottom;
    rows.insert(rows.end(), second.begin(), second.end());
    return rows;
}

// Installs the recording window back end for the test's life.
class FakeWindowLayer : public ::testing::Test
{
protected:
    // The back end is set by address, so it is taken out again in TearDown, while m_Fake still
    // exists.
    void SetUp() override { wnd_SetBackend(&m_Fake); }
    void TearDown() override { wnd_SetBackend(nullptr); }

    WndFakeBackend m_Fake;
    LogCapture m_Log;
};
} // namespace

// Below alpha 128 the expected channels are (colour * alpha + key * (128 - alpha)) / 128 with the
// fraction dropped, the key being red 255, green 0, blue 255. White at alpha 64 gives green 255 *
// 64 / 128 = 127.5, so 127; green 200 at alpha 1 gives 1.56, so 1. From 128 up the colour passes
// through.
TEST(ImgToBitmap, PixelsBlendTowardTheKeyColourByTheirAlpha)
{
    struct Case
    {
        uint32_t rgba;
        uint8_t blue, green, red;
    };
    const Case cases[] = {
        {img_PackRGBA(10, 20, 30, 0), 255, 0, 255},      // transparent: the key colour
        {img_PackRGBA(255, 255, 255, 64), 255, 127, 255}, // half way to magenta, rounded down
        {img_PackRGBA(0, 200, 0, 1), 253, 1, 253},        // almost all key colour
        {img_PackRGBA(0, 0, 0, 127), 1, 0, 1},
        {img_PackRGBA(10, 20, 30, 128), 30, 20, 10},      // opaque: unchanged
        {img_PackRGBA(10, 20, 30, 255), 30, 20, 10},      // above the scale: unchanged
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> bits = img_ToBitmap(RGBA(1, 1, {c.rgba}));
        ASSERT_EQ(bits.size(), 4u);
        EXPECT_EQ((std::vector<uint8_t>{bits[0], bits[1], bits[2], bits[3]}),
                  (std::vector<uint8_t>{c.blue, c.green, c.red, 0}))
            << std::hex << c.rgba;
    }
}

TEST(ImgToBitmap, KeepsTheImagesRowsTopFirstAndAbortsOnOtherFormats)
{
    const std::vector<uint8_t> bits = img_ToBitmap(RGBA(2, 2, kPicture));
    const std::vector<uint8_t> expected = {0, 0, 200, 0, 0, 150, 0, 0, 100, 0, 0, 0, 255, 255, 255, 0};
    EXPECT_EQ(bits, expected);
    LogCapture log;
    EXPECT_THROW(img_ToBitmap(Indexed(1, 1, {0})), ErrorException);
}

TEST(ImgFromDIB, TopDownAndBottomUpOfOnePictureGiveTheSameImageTopRowFirst)
{
    // With bit fields the reader has to step over the masks. If it did not, the first pixel would
    // be the red mask's bytes 00 00 FF 00 and come out as red 255 instead of 200.
    for (uint32_t compression : {IMG_DIB_RGB, IMG_DIB_BITFIELDS})
    {
        TImage down, up;
        const std::vector<uint8_t> topDown = Dib(2, -2, 32, compression, PictureRows32(false));
        const std::vector<uint8_t> bottomUp = Dib(2, 2, 32, compression, PictureRows32(true));
        ASSERT_TRUE(img_FromDIB(topDown.data(), topDown.size(), down));
        ASSERT_TRUE(img_FromDIB(bottomUp.data(), bottomUp.size(), up));
        EXPECT_EQ(down.m_Format, IMGFMT_RGBA32);
        EXPECT_EQ(Words(down), kPicture) << "compression " << compression;
        EXPECT_EQ(Words(up), kPicture) << "compression " << compression;
    }
}

TEST(ImgFromDIB, ThreePixelWide24BitRowsSkipTheirPadding)
{
    // Rows of 9 bytes padded to 12; the padding holds bytes that would show if a row were misread.
    std::vector<uint8_t> rows;
    const std::vector<std::vector<uint8_t>> pixels = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}};
    for (int row = 0; row < 2; ++row)
    {
        for (int x = 0; x < 3; ++x)
            rows.insert(rows.end(), pixels[size_t(row * 3 + x)].begin(), pixels[size_t(row * 3 + x)].end());
        // Without the skip the second row would start at byte 9, and its first pixel would read EE
        // EE EE instead of 10, 11, 12.
        rows.insert(rows.end(), {0xEE, 0xEE, 0xEE});
    }
    const std::vector<uint8_t> dib = Dib(3, -2, 24, IMG_DIB_RGB, rows);
    TImage image;
    ASSERT_TRUE(img_FromDIB(dib.data(), dib.size(), image));
    std::vector<uint32_t> expected;
    // Stored order is blue, green, red, so the bytes 1, 2, 3 become red 3, green 2, blue 1.
    for (const auto& p : pixels)
        expected.push_back(Opaque(p[2], p[1], p[0]));
    EXPECT_EQ(Words(image), expected);
}

TEST(ImgFromDIB, KeyColourComesInTransparent)
{
    // The first pixel is exactly red 255, green 0, blue 255 and becomes the word 0, colour and
    // alpha both cleared. The second differs by 1 in green and stays opaque, so a near match does
    // not count.
    const std::vector<uint8_t> dib = Dib(2, -1, 32, IMG_DIB_RGB, {255, 0, 255, 0, 255, 1, 255, 0});
    TImage image;
    ASSERT_TRUE(img_FromDIB(dib.data(), dib.size(), image));
    EXPECT_EQ(Words(image), (std::vector<uint32_t>{0, Opaque(255, 1, 255)}));
}

TEST(ImgFromDIB, RefusesWhatItCannotReadAndStaysInsideTheBlock)
{
    const std::vector<uint8_t> good = Dib(2, 2, 32, IMG_DIB_RGB, PictureRows32(true));
    struct Case
    {
        const char* what;
        std::vector<uint8_t> dib;
    };
    // Overwrites one little-endian 32-bit header field in a copy of the good block: offset 4 is
    // the width, 8 the height, 16 the compression.
    auto withField = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> d = good;
        for (int i = 0; i < 4; ++i)
            d[at + i] = uint8_t(v >> (8 * i));
        return d;
    };
    // The 16-bit block holds its full 8 bytes of rows, so its depth is what refuses it, not its
    // size. INT32_MIN has no positive counterpart in 32 bits. A width of 0x40000000 times 4 bytes
    // wraps to 0, and a height of 0x7FFFFFFF times 8 bytes wraps to -8, so a size check done in 32
    // bits would let both through.
    const Case cases[] = {
        {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 39)},
        {"pixels past the end", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"masks announced but missing", Dib(2, 2, 32, IMG_DIB_BITFIELDS, {})},
        {"16 bits", Dib(2, 2, 16, IMG_DIB_RGB, std::vector<uint8_t>(8, 0))},
        {"8 bits", Dib(4, 2, 8, IMG_DIB_RGB, std::vector<uint8_t>(8, 0))},
        {"run-length coded", withField(16, 1)},
        {"no width", withField(4, 0)},
        {"negative width", withField(4, uint32_t(-2))},
        {"no height", withField(8, 0)},
        {"most negative height", withField(8, uint32_t(INT32_MIN))},
        {"huge height", withField(8, 0x7FFFFFFF)},
        {"huge width", withField(4, 0x40000000)},
    };
    for (const Case& c : cases)
    {
        // A known pixel goes in, so that a refusal that had already cleared or resized the output
        // would show.
        TImage image = Filled(1, 1, Opaque(1, 2, 3));
        EXPECT_FALSE(img_FromDIB(c.dib.data(), c.dib.size(), image)) << c.what;
        EXPECT_EQ(Words(image), (std::vector<uint32_t>{Opaque(1, 2, 3)})) << c.what << ": image kept";
    }
    TImage image;
    EXPECT_FALSE(img_FromDIB(nullptr, 100, image));
    // The last row may come without its padding, and nothing beyond it is needed.
    const std::vector<uint8_t> unpadded = Dib(3, 1, 24, IMG_DIB_RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_TRUE(img_FromDIB(unpadded.data(), unpadded.size(), image));
}

// Runs the whole round trip: Create turns the image into bitmap bits, ImageToClipboard hands the
// bitmap to the fake back end, and ImageFromClipboard reads it back from there. The transparent
// pixel travels as the key colour, so its own 10, 20, 30 is lost and it returns as 0.
TEST_F(FakeWindowLayer, TransparentPixelCopiedAndPastedBackIsTransparent)
{
    const TImage original = RGBA(2, 1, {img_PackRGBA(10, 20, 30, 0), Opaque(1, 2, 3)});
    TImageDC dc;
    dc.Create(original, nullptr);
    ASSERT_TRUE(ImageToClipboard(nullptr, dc));
    ASSERT_EQ(m_Fake.Count(WndCall::SetClipboardImage), 1u);
    EXPECT_EQ(m_Fake.Find(WndCall::SetClipboardImage)[0].ToString(), "SetClipboardImage 2x1x32");

    TImage pasted;
    ASSERT_TRUE(ImageFromClipboard(nullptr, pasted));
    EXPECT_EQ(Words(pasted), (std::vector<uint32_t>{0, Opaque(1, 2, 3)}));
    EXPECT_EQ(m_Log.Count("DIB on Clipboard"), 0);
}

TEST_F(FakeWindowLayer, PasteWithoutAnUsableImageSaysWhyAndKeepsTheImage)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> content;
        const char* message;
    };
    const Case cases[] = {
        {"empty clipboard", {}, "Cannot find DIB on Clipboard!"},
        {"16-bit DIB", Dib(2, 2, 16, IMG_DIB_RGB, std::vector<uint8_t>(8, 0)), "Inappropriate DIB on Clipboard!"},
        {"8-bit DIB", Dib(4, 2, 8, IMG_DIB_RGB, std::vector<uint8_t>(8, 0)), "Inappropriate DIB on Clipboard!"},
        {"block shorter than a header", std::vector<uint8_t>(20, 0), "Inappropriate DIB on Clipboard!"},
    };
    for (const Case& c : cases)
    {
        m_Fake.SetClipboardContent(c.content);
        // Three cases expect the same message, so the count is compared with its value before the
        // paste.
        const int before = m_Log.Count(c.message);
        TImage image = Filled(1, 1, Opaque(4, 5, 6));
        EXPECT_FALSE(ImageFromClipboard(nullptr, image)) << c.what;
        EXPECT_EQ(m_Log.Count(c.message), before + 1) << c.what;
        EXPECT_EQ(Words(image), (std::vector<uint32_t>{Opaque(4, 5, 6)})) << c.what;
    }
    // A clipboard the layer cannot read counts as one without an image.
    m_Fake.SetClipboardContent(Dib(2, -2, 32, IMG_DIB_RGB, PictureRows32(false)));
    m_Fake.FailNext(WndCall::GetClipboardImage, "busy");
    TImage image;
    EXPECT_FALSE(ImageFromClipboard(nullptr, image));
    // One from the empty clipboard in the table and one from the failed read.
    EXPECT_EQ(m_Log.Count("Cannot find DIB on Clipboard!"), 2);
}

TEST_F(FakeWindowLayer, ImageDCHoldsTheConvertedImageSelectedIntoItsContext)
{
    TImageDC dc;
    EXPECT_EQ(dc.Destroy(), 0) << "nothing to destroy";
    // An indexed image goes through its palette first.
    const TPalette palette = Palette(IMGFMT_RGBA32, {Opaque(200, 0, 0), img_PackRGBA(0, 0, 0, 0)});
    dc.Create(Indexed(2, 1, {0, 1}), &palette);
    ASSERT_NE(dc.m_hDC, nullptr);
    ASSERT_TRUE(wnd_IsBitmap(dc.m_hBitmap));
    EXPECT_EQ(wnd_GetSelectedBitmap(dc.m_hDC), dc.m_hBitmap);
    const std::vector<uint8_t> expected = {0, 0, 200, 0, 255, 0, 255, 0};
    EXPECT_EQ(dc.m_pBits, expected);
    EXPECT_EQ(wnd_GetBitmapBits(dc.m_hBitmap), expected);

    // A second image replaces the first, whose bitmap is deleted (counted: the new bitmap may take
    // the freed one's address).
    const size_t deleted = m_Fake.Count(WndCall::DeleteBitmap);
    dc.Create(Filled(3, 2, Opaque(1, 1, 1)), nullptr);
    EXPECT_EQ(m_Fake.Count(WndCall::DeleteBitmap), deleted + 1);
    int w = 0, h = 0;
    EXPECT_TRUE(wnd_GetBitmapSize(dc.m_hBitmap, w, h));
    // Checks both sides in one number: 3 * 10 + 2.
    EXPECT_EQ(w * 10 + h, 32);

    // Destroy clears the member, so the handle is kept for the check that the bitmap itself is
    // gone.
    WndBitmap* second = dc.m_hBitmap;
    EXPECT_NE(dc.Destroy(), 0);
    EXPECT_FALSE(wnd_IsBitmap(second));
    EXPECT_EQ(dc.m_hDC, nullptr);
    EXPECT_EQ(dc.m_hBitmap, nullptr);
    EXPECT_TRUE(dc.m_pBits.empty());
    // One context went when the second image replaced the first and one with Destroy; the Destroy
    // on the empty holder added none.
    EXPECT_EQ(m_Fake.Count(WndCall::DeleteMemoryContext), 2u);
}

TEST_F(FakeWindowLayer, ImageDCReportsWhatTheWindowLayerRefusedAndAborts)
{
    struct Case
    {
        WndCall call;
        const char* message;
        bool keepsBitmap;
    };
    // The cases follow the order in which Create works: context, bitmap, selection. A refused
    // selection comes after the bitmap was made, so it alone leaves one in m_hBitmap.
    const Case cases[] = {
        {WndCall::CreateMemoryContext, "Cannot create memory DC!", false},
        {WndCall::CreateBitmap, "Cannot create bitmap!", false},
        {WndCall::SelectBitmap, "Cannot select bitmap into memory DC", true},
    };
    for (const Case& c : cases)
    {
        TImageDC dc;
        m_Fake.FailNext(c.call, "refused");
        EXPECT_THROW(dc.Create(Filled(2, 2, Opaque(1, 2, 3)), nullptr), ErrorException) << c.message;
        EXPECT_EQ(m_Log.Count(c.message), 1) << c.message;
        EXPECT_EQ(dc.m_hBitmap != nullptr, c.keepsBitmap) << c.message;
        if (c.call == WndCall::CreateBitmap)
        {
            EXPECT_TRUE(dc.m_pBits.empty()) << "the pixel copy is freed";
        }
        WndBitmap* bitmap = dc.m_hBitmap;
        // What was made before the failure is the holder's, and goes with it.
        dc.Destroy();
        EXPECT_FALSE(wnd_IsBitmap(bitmap));
    }
}
