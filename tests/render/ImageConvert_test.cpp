/*
 * Checks colour matching and the conversions between indexed, grey-alpha and RGBA pictures on
 * inputs small enough to work out by hand. Pictures and palettes are built in memory, converted,
 * and compared as pixel words or index bytes. Later cases chain the steps: an index is looked up
 * in the picture's own palette, and the colour found is then matched to the nearest entry of a
 * target palette. Wrong formats and absent palettes are expected to throw, while indices beyond a
 * short palette are tolerated. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "library/foundation/dbg.h"
#include "library/render/image/ImageConvert.h"
#include "library/render/image/Targa.h"
#include "tests/render/ImageTestUtil.h"

using namespace imgtest;

// The expected value is (sum of the colour differences + 1) * (alpha difference + 1). Equal
// colours therefore give 1, not 0, and a difference in alpha alone still counts: 0 against 128
// gives 1 * 129.
TEST(ColourDistance, Table)
{
    const struct
    {
        uint32_t a;
        uint32_t b;
        uint32_t distance;
    } cases[] = {
        {Rgba(255, 0, 0, 128), Rgba(0, 0, 0, 128), 256},
        {Rgba(0, 0, 0, 0), Rgba(0, 0, 0, 128), 129},
        {Rgba(9, 8, 7, 6), Rgba(9, 8, 7, 6), 1},
        {Rgba(10, 20, 30, 100), Rgba(13, 16, 30, 98), (3 + 4 + 0 + 1) * (2 + 1)},
        {Rgba(255, 255, 255, 255), Rgba(0, 0, 0, 0), (765 + 1) * 256},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(img_ColourDistance(c.a, c.b), c.distance) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(img_ColourDistance(c.b, c.a), c.distance) << "symmetric";
    }
}

TEST(NearestColour, LowestIndexWinsTies)
{
    // The filler entries are far from each colour looked up, so only 3 and 7 compete. For (5, 5,
    // 0) both lie at 5 + 5 + 1 = 11 and the lower index wins; for (0, 9, 0) entry 7 gives 2 and
    // entry 3 gives 20.
    std::vector<uint32_t> entries(8, Rgba(200, 200, 200, 128));
    entries[3] = Rgba(10, 0, 0, 128);
    entries[7] = Rgba(0, 10, 0, 128);
    const TPalette palette = Palette(IMGFMT_RGBA32, entries);
    EXPECT_EQ(img_FindNearestColour(Rgba(5, 5, 0, 128), palette), 3);
    EXPECT_EQ(img_FindNearestColour(Rgba(0, 9, 0, 128), palette), 7);
    EXPECT_EQ(Indices(img_RGBAToIndexed(RGBA(2, 1, {Rgba(5, 5, 0, 128), Rgba(1, 9, 0, 128)}), &palette)),
              (std::vector<uint8_t>{3, 7}));
    // An empty palette also answers 0, so the result 0 does not prove that an entry exists.
    EXPECT_EQ(img_FindNearestColour(Rgba(1, 2, 3, 4), TPalette(IMGFMT_RGBA32, TBuffer(), 0)), 0);
}

TEST(Conversion, TargaPaletteMakesIndexZeroTransparent)
{
    std::vector<uint8_t> file = ColourMapped(3, 1).Bytes();
    // The palette comes before the pixel indices in the file. Entry i is the grey (i, i, i), so
    // each expanded pixel shows which index it came from, whatever the byte order of the colours.
    for (int i = 0; i < 256; ++i)
        Append(file, {uint8_t(i), uint8_t(i), uint8_t(i)});
    Append(file, {0, 1, 255});
    const TBuffer block = Block(file);
    const TPalette palette = tga_ParsePalette(block);
    const TImage rgba = img_ToRGBA(tga_Parse(block), &palette);
    ASSERT_EQ(rgba.m_Format, IMGFMT_RGBA32);
    EXPECT_EQ(Words(rgba), (std::vector<uint32_t>{Rgba(0, 0, 0, 0), Rgba(1, 1, 1, 128), Rgba(255, 255, 255, 128)}));
}

TEST(Conversion, GreyAlphaCopiesGreyIntoEveryColourByte)
{
    TImage grey = img_NewImage(IMGFMT_GREYALPHA32, 2, 1);
    uint8_t* p = grey.m_Pixels.LockPtr();
    // Byte 1 holds the grey, 0x33, and byte 3 the alpha, 0x40. The unused bytes are filled with
    // other values so that reading the wrong one shows.
    img_StoreWord(p, 0x40AA3311u);      // bytes 0 and 2 carry nothing
    img_StoreWord(p + 4, 0x80000000u);  // black, opaque
    grey.m_Pixels.UnlockPtr(p);
    const std::vector<uint32_t> expected = {Rgba(0x33, 0x33, 0x33, 0x40), Rgba(0, 0, 0, 0x80)};
    EXPECT_EQ(Words(img_GreyAlphaToRGBA(grey)), expected);
    EXPECT_EQ(Words(img_ToRGBA(grey, nullptr)), expected);

    // Palette entries follow the same layout: 0x1000FF00 has grey 0xFF and alpha 0x10.
    const TPalette greyPalette = Palette(IMGFMT_GREYALPHA32, {0x1000FF00u});
    EXPECT_EQ(PaletteWords(img_PaletteToRGBA(greyPalette)), (std::vector<uint32_t>{Rgba(0xFF, 0xFF, 0xFF, 0x10)}));
}

TEST(Conversion, RGBAInputIsReturnedShared)
{
    const TImage image = Filled(3, 3, Rgba(1, 2, 3, 4));
    // Compares the addresses of the pixel blocks, since a copy would have equal pixels too. No
    // palette is needed when the format is already right.
    EXPECT_EQ(img_ToRGBA(image, nullptr).m_Pixels.GetData(), image.m_Pixels.GetData());
    const TImage indexed = Indexed(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(img_ToIndexed(indexed, nullptr).m_Pixels.GetData(), indexed.m_Pixels.GetData());
}

TEST(Conversion, ExpandThroughAnIndexPaletteRemaps)
{
    // The table maps index i to 3 - i. The result takes the format of the palette entries, so it
    // stays indexed.
    TBuffer table(4);
    uint8_t* p = table.LockPtr();
    p[0] = 3;
    p[1] = 2;
    p[2] = 1;
    p[3] = 0;
    table.UnlockPtr(p);
    const TImage out = img_ExpandIndexed(Indexed(4, 1, {0, 1, 2, 3}), TPalette(IMGFMT_INDEX8, table, 4));
    EXPECT_EQ(out.m_Format, IMGFMT_INDEX8);
    EXPECT_EQ(Indices(out), (std::vector<uint8_t>{3, 2, 1, 0}));
    EXPECT_EQ(img_ExpandIndexed(Indexed(1, 1, {0}), TPalette()).m_Format, IMGFMT_NONE) << "format-0 palette";
}

// Indices past a short palette would read past its block; they expand to the word 0.
TEST(Conversion, IndexPastThePaletteExpandsToZero)
{
    // Index 1 is the last valid one, 2 the first past the end and 255 the largest possible.
    const TPalette small = Palette(IMGFMT_RGBA32, {Rgba(1, 1, 1, 128), Rgba(2, 2, 2, 128)});
    EXPECT_EQ(Words(img_ToRGBA(Indexed(3, 1, {1, 2, 255}), &small)), (std::vector<uint32_t>{Rgba(2, 2, 2, 128), 0, 0}));
    const TPalette target = Palette(IMGFMT_RGBA32, {Rgba(9, 9, 9, 9), Rgba(2, 2, 2, 128)});
    // Index 200 becomes the word 0, which is then matched like any colour: (27 + 1) * (9 + 1) =
    // 280 to entry 0 against (6 + 1) * (128 + 1) = 903 to entry 1, so it maps to 0.
    EXPECT_EQ(Indices(img_MapToPalette(Indexed(2, 1, {1, 200}), target, &small)), (std::vector<uint8_t>{1, 0}));
}

TEST(Conversion, IndexedImageIsRemappedThroughItsOwnPalette)
{
    const TPalette own = Palette(IMGFMT_RGBA32, {Rgba(0, 0, 0, 0), Rgba(250, 0, 0, 128), Rgba(0, 0, 250, 128)});
    const TPalette target =
        Palette(IMGFMT_RGBA32, {Rgba(0, 0, 255, 128), Rgba(0, 0, 0, 0), Rgba(255, 0, 0, 128), Rgba(0, 255, 0, 128)});
    // The table has one entry for each colour of the picture's own palette, 3 here, and holds
    // indices into the target. Own colour 1, red 250, goes to target 2, red 255, at distance 6;
    // pixels 2, 1, 0 thus become 0, 2, 1.
    const TPalette table = img_BuildRemapTable(own, target);
    EXPECT_EQ(table.m_Format, IMGFMT_INDEX8);
    EXPECT_EQ(table.m_Count, 3);
    EXPECT_EQ(BytesOf(table.m_Entries), (std::vector<uint8_t>{1, 2, 0}));
    EXPECT_EQ(Indices(img_MapToPalette(Indexed(3, 1, {2, 1, 0}), target, &own)), (std::vector<uint8_t>{0, 2, 1}));
}

TEST(Conversion, CallerFaultsAbort)
{
    const TPalette indexPalette(IMGFMT_INDEX8, TBuffer(4), 4);
    const TPalette rgbaPalette = Palette(IMGFMT_RGBA32, {0});
    // A null palette is a fault only where a lookup needs it; an RGBA picture passes through the
    // same call without one.
    EXPECT_THROW(img_ToRGBA(Indexed(1, 1, {0}), nullptr), ErrorException);
    EXPECT_THROW(img_GreyAlphaToRGBA(Filled(1, 1, 0)), ErrorException);
    EXPECT_THROW(img_ExpandIndexed(Filled(1, 1, 0), rgbaPalette), ErrorException);
    EXPECT_THROW(img_PaletteToRGBA(indexPalette), ErrorException);
    EXPECT_THROW(img_RGBAToIndexed(Indexed(1, 1, {0}), &rgbaPalette), ErrorException);
    EXPECT_THROW(img_RGBAToIndexed(Filled(1, 1, 0), nullptr), ErrorException);
    EXPECT_THROW(img_MapToPalette(Indexed(1, 1, {0}), rgbaPalette, nullptr), ErrorException);
}

TEST(Conversion, QuantisedPaletteHoldsNEntries)
{
    const TPalette palette =
        Palette(IMGFMT_RGBA32, {Rgba(0, 0, 0, 0), Rgba(255, 0, 0, 128), Rgba(0, 255, 0, 128), Rgba(0, 0, 255, 128)});
    // Index 0 is not used by any pixel, so its transparent colour must not turn up in the
    // quantised palette.
    const TImage image = Indexed(4, 2, {1, 1, 2, 2, 3, 3, 1, 2});

    const TPalette four = img_QuantisePalette(image, palette, 4);
    ASSERT_EQ(four.m_Count, 4);
    std::vector<uint32_t> got = PaletteWords(four);
    // Three colours in the picture: the fourth entry repeats the last one produced.
    EXPECT_EQ(got[3], got[2]);
    // The order of the produced entries is left open, so both sides are sorted before they are
    // compared.
    std::vector<uint32_t> produced(got.begin(), got.begin() + 3);
    std::sort(produced.begin(), produced.end());
    std::vector<uint32_t> expected = {Rgba(255, 0, 0, 128), Rgba(0, 255, 0, 128), Rgba(0, 0, 255, 128)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(produced, expected);

    EXPECT_EQ(img_QuantisePalette(image, palette, 1).m_Count, 1);
    // Asking for no entries is valid and gives an empty palette, while a picture that is not
    // indexed throws.
    EXPECT_EQ(img_QuantisePalette(image, palette, 0).m_Count, 0);
    EXPECT_THROW(img_QuantisePalette(Filled(1, 1, 0), palette, 4), ErrorException);
}
