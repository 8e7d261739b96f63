/*
 * Pins down how image and palette values behave when copied, cleared, empty or built with bad
 * sizes. Copies share one pixel block until one of them is locked for writing, which then gets its
 * own. Bad sizes are refused by img_NewImage, while an image put together by hand is caught later
 * by the conversions, which throw if its block is too small. An empty image passes through the
 * conversions as an empty image.
 */
#include <gtest/gtest.h>

#include "library/foundation/dbg.h"
#include "library/render/image/ImageConvert.h"
#include "library/render/image/ImageResample.h"
#include "library/render/image/TImage.h"
#include "tests/render/ImageTestUtil.h"

using namespace imgtest;

TEST(ImageValue, BytesPerPixelTable)
{
    const struct
    {
        // 4 and -1 lie outside the known formats and give 0 instead of failing.
        int32_t format;
        int32_t bytes;
    } cases[] = {{IMGFMT_NONE, 0}, {IMGFMT_RGBA32, 4}, {IMGFMT_INDEX8, 1}, {IMGFMT_GREYALPHA32, 4}, {4, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(img_BytesPerPixel(c.format), c.bytes) << "format " << c.format;
}

TEST(ImageValue, CopySharesUntilWritten)
{
    const TImage first = Filled(4, 2, Rgba(1, 2, 3, 128));
    TImage second = first;
    EXPECT_EQ(first.m_Pixels.GetData(), second.m_Pixels.GetData());

    // The block is still held by first, so the lock must move second to a copy before the write.
    uint8_t* p = second.m_Pixels.LockPtr();
    img_StoreWord(p, Rgba(9, 9, 9, 0));
    second.m_Pixels.UnlockPtr(p);

    EXPECT_NE(first.m_Pixels.GetData(), second.m_Pixels.GetData());
    EXPECT_EQ(Words(first)[0], Rgba(1, 2, 3, 128));
    EXPECT_EQ(Words(second)[0], Rgba(9, 9, 9, 0));
}

TEST(ImageValue, ClearReleasesOnlyItsShare)
{
    const TImage kept = Filled(2, 2, Rgba(5, 6, 7, 128));
    TImage dropped = kept;
    dropped.Clear();
    EXPECT_EQ(dropped.m_Format, IMGFMT_NONE);
    EXPECT_EQ(dropped.m_Width, 0);
    EXPECT_FALSE(dropped.m_Pixels.HasBlock());
    // The count is back to 1, so Clear gave up its reference and left the block to kept.
    EXPECT_EQ(kept.m_Pixels.RefCount(), 1);
    EXPECT_EQ(Words(kept)[3], Rgba(5, 6, 7, 128));
}

TEST(ImageValue, PaletteByteSize)
{
    // Entry count times bytes per entry: 256 * 1 here and 256 * 4 below.
    EXPECT_EQ(TPalette(IMGFMT_INDEX8, TBuffer(256), 256).GetByteSize(), 256);
    EXPECT_EQ(TPalette(IMGFMT_RGBA32, TBuffer(1024), 256).GetByteSize(), 1024);
    EXPECT_EQ(TPalette().GetByteSize(), 0);
}

TEST(ImageValue, NewImageBoundsItsSize)
{
    const TImage widest = img_NewImage(IMGFMT_RGBA32, IMG_MAX_DIMENSION, 1);
    EXPECT_EQ(widest.m_Pixels.Size(), IMG_MAX_DIMENSION * 4);
    // 65535 * 65535 wraps to -131071 in 32 bits, so the sides have to be bounded before they are
    // multiplied.
    const struct
    {
        int32_t width;
        int32_t height;
    } refused[] = {{0, 1}, {1, 0}, {-4, 4}, {IMG_MAX_DIMENSION + 1, 1}, {1, IMG_MAX_DIMENSION + 1}, {65535, 65535}};
    for (const auto& r : refused)
        EXPECT_THROW(img_NewImage(IMGFMT_RGBA32, r.width, r.height), ErrorException) << r.width << " x " << r.height;
    EXPECT_THROW(img_NewImage(IMGFMT_NONE, 4, 4), ErrorException);
}

TEST(ImageValue, EmptyImageConvertsToEmptyImage)
{
    const TImage empty;
    const TPalette palette = Palette(IMGFMT_RGBA32, {Rgba(1, 2, 3, 128)});
    EXPECT_EQ(empty.GetByteSize(), 0);
    const TImage results[] = {
        img_ToRGBA(empty, nullptr),          img_GreyAlphaToRGBA(empty),
        img_ExpandIndexed(empty, palette),   img_ToIndexed(empty, &palette),
        img_RGBAToIndexed(empty, &palette),  img_MapToPalette(empty, palette, nullptr),
        img_Resize(empty, 8, 8, nullptr),    img_ResampleArea(empty, 8, 8, nullptr),
    };
    for (const TImage& r : results)
    {
        EXPECT_EQ(r.m_Format, IMGFMT_NONE);
        EXPECT_EQ(r.m_Width, 0);
        EXPECT_EQ(r.m_Height, 0);
        EXPECT_EQ(r.m_Pixels.Size(), 0);
    }
}

TEST(ImageValue, ShortBlockIsRefusedNotRead)
{
    // A hand-made image whose block is smaller than its size claims.
    const TImage broken(IMGFMT_RGBA32, TBuffer(4), 4, 4);
    EXPECT_FALSE(broken.HasAllPixels());
    EXPECT_THROW(img_GreyAlphaToRGBA(TImage(IMGFMT_GREYALPHA32, TBuffer(4), 4, 4)), ErrorException);
    EXPECT_THROW(img_Resize(broken, 2, 2, nullptr), ErrorException);
}
