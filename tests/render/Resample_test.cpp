/*
 * Checks picture resizing against results worked out by hand: which routine a change of size
 * selects, which source pixels and weights an axis gives each output, and which pixel values come
 * out. One table of sizes drives both the choice test and the flat-picture test, so a row added
 * there is tested twice. The other tests use tiny or regular pictures where alpha weighting,
 * rounding and edge clamping can be followed by arithmetic. Indexed and grey pictures, unchanged
 * sizes and refused sizes come last.
 */
#include <gtest/gtest.h>

#include <vector>

#include "library/foundation/dbg.h"
#include "library/render/image/ImageResample.h"
#include "tests/render/ImageTestUtil.h"

using namespace imgtest;

namespace
{
// Gives a routine a text that can be compared with the table and read in a failure message. The
// fallback "?" matches no row, so a routine not named here fails the test.
const char* RoutineName(TResampleRoutine r)
{
    if (r == img_ResampleAreaBoth)
        return "area both";
    if (r == img_ResampleLinearXAreaY)
        return "linear x, area y";
    if (r == img_ResampleAreaXLinearY)
        return "area x, linear y";
    if (r == img_ResampleBilinear)
        return "bilinear";
    if (r == img_ResampleBox)
        return "box";
    return "?";
}

struct SizeCase
{
    // Source width and height, then the new width and height. The routine text must match
    // RoutineName letter for letter.
    int32_t sw, sh, nw, nh;
    const char* routine;
};

// Box needs both axes halved: 128 x 128 to 64 x 100 halves only the width and so expects areas.
const SizeCase kSizes[] = {
    {256, 256, 128, 128, "box"},
    {100, 100, 40, 40, "area both"},
    {128, 128, 64, 100, "area both"},
    {64, 64, 256, 128, "bilinear"},
    {64, 64, 100, 100, "bilinear"},
    {64, 100, 128, 40, "area x, linear y"},   // wider, lower, not whole
    {64, 128, 128, 64, "linear x, area y"},   // wider, lower, whole
    {100, 64, 40, 128, "linear x, area y"},   // narrower, taller, not whole
    {128, 64, 64, 128, "area x, linear y"},   // narrower, taller, whole
    {256, 256, 256, 128, "linear x, area y"}, // an unchanged width counts as enlarging
};

// Taps of one output position of an axis.
std::vector<TResampleTap> TapsAt(const TResampleAxis& axis, int32_t j)
{
    // The taps of output j end where those of j + 1 start, so first needs one entry more than
    // there are outputs: with 40 outputs, j = 39 reads first[40].
    return std::vector<TResampleTap>(axis.taps.begin() + axis.first[size_t(j)], axis.taps.begin() + axis.first[size_t(j) + 1]);
}

void ExpectTaps(const std::vector<TResampleTap>& got, const std::vector<TResampleTap>& expected)
{
    // Stops before the loop could index past the end of expected. It leaves only this helper; the
    // calling test goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ(got[i].index, expected[i].index) << "tap " << i;
        EXPECT_FLOAT_EQ(got[i].weight, expected[i].weight) << "tap " << i;
    }
}
} // namespace

TEST(ResampleChoice, RoutineByDirectionAndRatio)
{
    for (const SizeCase& c : kSizes)
        EXPECT_STREQ(RoutineName(img_ChooseResampler(c.sw, c.sh, c.nw, c.nh)), c.routine)
            << c.sw << "x" << c.sh << " -> " << c.nw << "x" << c.nh;
}

// Every routine keeps a flat picture flat, opaque or fully transparent.
TEST(ResampleChoice, FlatPicturesStayFlat)
{
    for (const uint32_t colour : {Rgba(10, 20, 30, 128), Rgba(200, 100, 50, 0), Rgba(7, 8, 9, 77)})
    {
        for (const SizeCase& c : kSizes)
        {
            const TImage out = img_Resize(Filled(c.sw, c.sh, colour), c.nw, c.nh, nullptr);
            // The size must be right before the pixels are compared with a list of nw x nh words.
            ASSERT_EQ(out.m_Width, c.nw);
            ASSERT_EQ(out.m_Height, c.nh);
            EXPECT_EQ(Words(out), std::vector<uint32_t>(size_t(c.nw * c.nh), colour)) << c.routine << " " << std::hex << colour;
        }
    }
}

TEST(ResampleBox, TransparentPixelDoesNotBleed)
{
    std::vector<uint32_t> words(256 * 256, Rgba(255, 0, 0, 128));
    // This pixel falls in the first 2 x 2 block. Alpha becomes 3 x 128 / 4 = 96, while colour is
    // weighted by alpha and stays pure red; a plain mean would mix in about 64 of green.
    words[1] = Rgba(0, 255, 0, 0);
    const TImage out = img_Resize(RGBA(256, 256, words), 128, 128, nullptr);
    EXPECT_EQ(Words(out)[0], Rgba(255, 0, 0, 96));
    EXPECT_EQ(Words(out)[1], Rgba(255, 0, 0, 128));
}

TEST(ResampleBox, AllTransparentBlockAveragesPlainlyButAreaGivesBlack)
{
    // With no alpha to weight by, the box takes plain means: red 101 / 4 = 25.25 gives 25 and blue
    // 121 / 4 = 30.25 gives 30.
    const TImage block = RGBA(2, 2, {Rgba(10, 20, 30, 0), Rgba(20, 20, 30, 0), Rgba(30, 20, 30, 0), Rgba(41, 20, 31, 0)});
    EXPECT_EQ(Words(img_Resize(block, 1, 1, nullptr)), (std::vector<uint32_t>{Rgba(25, 20, 30, 0)}));
    EXPECT_EQ(Words(img_ResampleArea(block, 1, 1, nullptr)), (std::vector<uint32_t>{0}));
}

TEST(ResampleBox, HalvesRoundToEven)
{
    // The means are 10.5 and 11.5. Both are needed: 10 and 12 together rule out always rounding
    // halves up or always down.
    const TImage low = RGBA(2, 2, {Rgba(10, 0, 0, 128), Rgba(11, 0, 0, 128), Rgba(10, 0, 0, 128), Rgba(11, 0, 0, 128)});
    const TImage high = RGBA(2, 2, {Rgba(11, 0, 0, 128), Rgba(12, 0, 0, 128), Rgba(11, 0, 0, 128), Rgba(12, 0, 0, 128)});
    EXPECT_EQ(Words(img_Resize(low, 1, 1, nullptr))[0], Rgba(10, 0, 0, 128));
    EXPECT_EQ(Words(img_Resize(high, 1, 1, nullptr))[0], Rgba(12, 0, 0, 128));
    // Alpha 0 + 0 + 1 + 1 over four pixels is 0.5: rounds to 0.
    const TImage faint = RGBA(2, 2, {Rgba(0, 0, 0, 0), Rgba(0, 0, 0, 0), Rgba(8, 0, 0, 1), Rgba(8, 0, 0, 1)});
    // Red is still 8 because it is divided by the alpha sum before rounding: (8 + 8) / 2. Testing
    // the rounded alpha for zero instead would give the plain mean, 4.
    EXPECT_EQ(Words(img_Resize(faint, 1, 1, nullptr))[0], Rgba(8, 0, 0, 0));
}

TEST(ResampleAxes, AreaWeightsCoverTheRatio)
{
    TResampleAxis axis;
    // Each output covers 100 / 40 = 2.5 source pixels. Output 0 ends in the middle of pixel 2, so
    // outputs 0 and 1 take half of it each.
    img_BuildAreaAxis(axis, 100, 40);
    ExpectTaps(TapsAt(axis, 0), {{0, 1.0f}, {1, 1.0f}, {2, 0.5f}});
    ExpectTaps(TapsAt(axis, 1), {{2, 0.5f}, {3, 1.0f}, {4, 1.0f}});
    for (int32_t j = 0; j < 40; ++j)
    {
        float sum = 0.0f;
        for (const TResampleTap& t : TapsAt(axis, j))
        {
            // The last output covers 97.5 to 100 and must not gain a tap on pixel 100, even one of
            // weight zero.
            EXPECT_LT(t.index, 100);
            sum += t.weight;
        }
        // Both axes alike: every output pixel weighs 2.5 x 2.5 source pixels.
        EXPECT_EQ(sum * sum, 6.25f) << "output " << j;
    }
}

TEST(ResampleAxes, TwoTapsClampAtTheEdges)
{
    TResampleAxis axis;
    // Output j samples at (j + 0.5) x 64 / 256 - 0.5. Output 255 gives 63.375, so its second tap
    // would be pixel 64 and is clamped to 63. Clamped taps stay separate, and their weights still
    // add up to 1.
    img_BuildTwoTapAxis(axis, 64, 256);
    ExpectTaps(TapsAt(axis, 0), {{0, 0.375f}, {0, 0.625f}});  // samples -0.375
    ExpectTaps(TapsAt(axis, 2), {{0, 0.875f}, {1, 0.125f}});  // samples 0.125
    ExpectTaps(TapsAt(axis, 255), {{63, 0.625f}, {63, 0.375f}});
}

TEST(ResampleAlpha, TransparentColourDoesNotBleed)
{
    const uint32_t red = Rgba(255, 0, 0, 128), clear = Rgba(0, 255, 0, 0), blue = Rgba(0, 0, 255, 128);
    // 3 x 1 -> 2 x 1: two taps along x, 0.75 and 0.25.
    EXPECT_EQ(Words(img_Resize(RGBA(3, 1, {red, clear, blue}), 2, 1, nullptr)),
              (std::vector<uint32_t>{Rgba(255, 0, 0, 96), Rgba(0, 0, 255, 96)}));
    // 3 x 3 -> 2 x 2 by areas: the first output covers 1.5 x 1.5 pixels, 1 x 1.5 of them red.
    const TImage rows = RGBA(3, 3, {red, clear, blue, red, clear, blue, red, clear, blue});
    // Alpha is 128 x 1.5 / 2.25 = 85.33, rounded to 85.
    EXPECT_EQ(Words(img_Resize(rows, 2, 2, nullptr))[0], Rgba(255, 0, 0, 85));
    EXPECT_EQ(Words(img_ResampleArea(rows, 2, 2, nullptr))[0], Rgba(255, 0, 0, 85));
    EXPECT_EQ(Words(img_ResampleArea(rows, 2, 2, nullptr))[3], Rgba(0, 0, 255, 85));
}

TEST(ResampleIndexed, SameSizeReturnsTheInputUnconverted)
{
    const TImage rgba = Filled(8, 4, Rgba(1, 2, 3, 4));
    // Equal data pointers show that the pixels are shared, not copied.
    EXPECT_EQ(img_Resize(rgba, 8, 4, nullptr).m_Pixels.GetData(), rgba.m_Pixels.GetData());
    // No palette: a conversion through it would abort.
    const TImage indexed = Indexed(4, 4, std::vector<uint8_t>(16, 3));
    const TImage same = img_Resize(indexed, 4, 4, nullptr);
    EXPECT_EQ(same.m_Format, IMGFMT_INDEX8);
    EXPECT_EQ(same.m_Pixels.GetData(), indexed.m_Pixels.GetData());
    EXPECT_EQ(img_ResampleArea(indexed, 4, 4, nullptr).m_Pixels.GetData(), indexed.m_Pixels.GetData());
}

TEST(ResampleIndexed, ComesBackIndexedAgainstItsPalette)
{
    const TPalette palette = Palette(IMGFMT_RGBA32, {Rgba(0, 0, 0, 0), Rgba(255, 0, 0, 128), Rgba(0, 0, 255, 128)});
    // Tiles of 2 x 2 equal indices line up with the output pixels, so each average is exactly a
    // palette colour and has one clear index to return to. Source pixel (2, 0) holds 2, and so
    // does output (1, 0).
    std::vector<uint8_t> indices(128 * 128);
    for (int32_t y = 0; y < 128; ++y)
        for (int32_t x = 0; x < 128; ++x)
            indices[size_t(y * 128 + x)] = uint8_t((x / 2 + y / 2) % 2 + 1);
    const TImage image = Indexed(128, 128, indices);
    std::vector<uint8_t> expected(64 * 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            expected[size_t(y * 64 + x)] = uint8_t((x + y) % 2 + 1);
    for (const TImage& out : {img_Resize(image, 64, 64, &palette), img_ResampleArea(image, 64, 64, &palette)})
    {
        ASSERT_EQ(out.m_Format, IMGFMT_INDEX8);
        EXPECT_EQ(Indices(out), expected);
    }
    // Once the size changes, an indexed picture cannot be resampled without its palette.
    EXPECT_THROW(img_Resize(image, 64, 64, nullptr), ErrorException);
    EXPECT_THROW(img_ResampleArea(image, 64, 64, nullptr), ErrorException);
}

TEST(ResampleFormats, GreyAlphaAndRefusedSizes)
{
    TImage grey = img_NewImage(IMGFMT_GREYALPHA32, 2, 2);
    uint8_t* p = grey.m_Pixels.LockPtr();
    for (int i = 0; i < 4; ++i)
        img_StoreWord(p + 4 * i, 0x80004400u);
    grey.m_Pixels.UnlockPtr(p);
    EXPECT_EQ(Words(img_Resize(grey, 1, 1, nullptr)), (std::vector<uint32_t>{Rgba(0x44, 0x44, 0x44, 128)}));
    // Only img_Resize accepts this format, returning RGBA words; the area routine throws.
    EXPECT_THROW(img_ResampleArea(grey, 1, 1, nullptr), ErrorException);

    const TImage image = Filled(4, 4, Rgba(1, 1, 1, 128));
    // Zero, negative and one past the limit are reported by an empty format, not by an exception.
    for (const auto& size : {std::pair{0, 4}, std::pair{4, -1}, std::pair{IMG_MAX_DIMENSION + 1, 4}})
    {
        EXPECT_EQ(img_Resize(image, size.first, size.second, nullptr).m_Format, IMGFMT_NONE);
        EXPECT_EQ(img_ResampleArea(image, size.first, size.second, nullptr).m_Format, IMGFMT_NONE);
    }
}
