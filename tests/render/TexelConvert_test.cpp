// Texel conversion: the tables of each format, every writer's exact texels, replication, bounds, the
// aborts of unsupported formats and the retried locks of device resources.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ImageTestUtil.h"
#include "library/foundation/dbg.h"
#include "library/render/d3d/TexelConvert.h"
#include "platform/gfx/GfxFake.h"
#include "tests/common/FakeGfxDevice.h"

namespace
{
using imgtest::Filled;
using imgtest::Indexed;
using imgtest::RGBA;

// Sets the alpha flag only with a non-zero alpha mask, so flag and mask agree. Tests that want
// them to disagree change the flags afterwards.
TPixelFormat Rgb(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0)
{
    TPixelFormat f{};
    f.flags = PIXFMT_RGB | (a ? PIXFMT_ALPHAPIXELS : 0u);
    f.bitCount = bits;
    f.redMask = r;
    f.greenMask = g;
    f.blueMask = b;
    f.alphaMask = a;
    return f;
}

// Bump formats reuse the colour fields: du sits in the red mask, dv in the green and luminance in
// the blue. A zero luminance mask leaves the luminance flag off.
TPixelFormat Bump(uint32_t bits, uint32_t du, uint32_t dv, uint32_t lum)
{
    TPixelFormat f{};
    f.flags = PIXFMT_BUMPDUDV | (lum ? PIXFMT_BUMPLUMINANCE : 0u);
    f.bitCount = bits;
    f.redMask = du;
    f.greenMask = dv;
    f.blueMask = lum;
    return f;
}

// The masks stay zero, because an index carries no colour channels.
TPixelFormat Palettized(uint32_t flags, uint32_t bits)
{
    TPixelFormat f{};
    f.flags = flags;
    f.bitCount = bits;
    return f;
}

const TPixelFormat k565 = Rgb(16, 0xF800, 0x07E0, 0x001F);
const TPixelFormat k4444 = Rgb(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
const TPixelFormat k1555 = Rgb(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
const TPixelFormat k8888 = Rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
const TPixelFormat k888 = Rgb(24, 0xFF0000, 0xFF00, 0xFF);

// A destination in memory with spare bytes after every row, which no writer may touch.
struct Surface
{
    static constexpr uint8_t kGuard = 0xCD;

    // Fills the whole block with the guard byte, so a texel that was never written differs from
    // one written as zero. The default padding of 3 makes the pitch differ from the row size,
    // which exposes a writer that steps by the wrong one.
    Surface(uint32_t w, uint32_t h, const TPixelFormat& format, uint32_t rowBytes, int32_t padding = 3)
        : pitch(int32_t(rowBytes) + padding), bytes(size_t(pitch) * h, kGuard), rowBytes(rowBytes)
    {
        target = TD3DTexelTarget{bytes.data(), pitch, w, h, format};
    }
    // Puts the texel together byte by byte, lowest first, which works for 3-byte texels and
    // unaligned rows: EF CD AB in memory gives 0xABCDEF.
    uint32_t Texel(uint32_t x, uint32_t y, uint32_t size) const
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < size; ++i)
            v |= uint32_t(bytes[size_t(y) * size_t(pitch) + x * size + i]) << (8 * i);
        return v;
    }
    // Looks at the bytes from rowBytes up to the pitch in each row. With 9-byte rows and the
    // default padding these are bytes 9, 10 and 11.
    bool PaddingIntact() const
    {
        for (uint32_t y = 0; y < target.height; ++y)
            for (int32_t i = int32_t(rowBytes); i < pitch; ++i)
                if (bytes[size_t(y) * size_t(pitch) + size_t(i)] != kGuard)
                    return false;
        return true;
    }

    // Must stay declared before bytes: members are initialised in order of declaration, and the
    // size of bytes is computed from the pitch.
    int32_t pitch;
    std::vector<uint8_t> bytes;
    uint32_t rowBytes;
    // Points into bytes, which therefore must not be resized once the constructor has run.
    TD3DTexelTarget target;
};

// Builds the tables for a format that must be accepted; a refusal is recorded as a test failure
// but does not stop the caller.
TD3DColourTables Tables(const TPixelFormat& f)
{
    TD3DColourTables t;
    EXPECT_TRUE(D3D_BuildColourTables(f, t));
    return t;
}

// Height maps as indexed images, row by row.
TImage Heights(int32_t w, int32_t h, const std::vector<uint8_t>& bytes)
{
    return Indexed(w, h, bytes);
}
}  // namespace

TEST(TexelTables, MaskShiftGivesTrailingZerosAndTheMovedMask)
{
    struct Case
    {
        uint32_t mask, shift, max;
    } cases[] = {{0xF800, 11, 31}, {0x07E0, 5, 63}, {0x001F, 0, 31}, {0xF000, 12, 15}, {0xFF000000u, 24, 255}, {1, 0, 1}};
    for (const Case& c : cases)
    {
        // Starting from 99 shows that both outputs are really assigned.
        uint32_t shift = 99, max = 99;
        EXPECT_TRUE(D3D_MaskShift(c.mask, shift, max)) << std::hex << c.mask;
        EXPECT_EQ(shift, c.shift) << std::hex << c.mask;
        EXPECT_EQ(max, c.max) << std::hex << c.mask;
    }
    uint32_t shift = 99, max = 99;
    // A zero mask is refused, yet both outputs are still set to 0 and do not keep their old
    // values.
    EXPECT_FALSE(D3D_MaskShift(0, shift, max));
    EXPECT_EQ(shift, 0u);
    EXPECT_EQ(max, 0u);
}

// The tables are sections of one array: red from index 0, the others from their named offsets. An
// entry holds the channel value already rounded and shifted into its mask, so a texel can be made
// by combining one entry per channel. Colour is scaled from 0..255 and alpha from 0..128.
TEST(TexelTables, ColourTableEntriesRoundPerChannel)
{
    const TD3DColourTables t565 = Tables(k565);
    EXPECT_EQ(t565.entries[255], 0xF800u);
    EXPECT_EQ(t565.entries[D3D_COLOUR_TABLE_GREEN + 255], 0x07E0u);
    EXPECT_EQ(t565.entries[D3D_COLOUR_TABLE_BLUE + 255], 0x001Fu);
    EXPECT_EQ(t565.entries[D3D_COLOUR_TABLE_GREEN + 128], 0x0400u) << "round(128 x 63 / 255) = 32";
    // The lowest blue bit: the smallest texel that is not zero, used where an opaque pixel would
    // otherwise equal the colour key.
    EXPECT_EQ(t565.entries[D3D_COLOUR_TABLE_KEYBLUE], 1u);
    EXPECT_EQ(t565.entries[D3D_COLOUR_TABLE_ALPHA + 128], 0u) << "no alpha mask, no alpha";
    EXPECT_EQ(t565.entries[4], 0u) << "round(4 x 31 / 255) = 0";
    EXPECT_EQ(t565.entries[5], 1u << 11) << "round(5 x 31 / 255) = 1";

    const TD3DColourTables t4444 = Tables(k4444);
    EXPECT_EQ(t4444.entries[D3D_COLOUR_TABLE_ALPHA + 128], 0xF000u);
    EXPECT_EQ(t4444.entries[D3D_COLOUR_TABLE_ALPHA + 64], 0x8000u) << "round(7.5) = 8";
    EXPECT_EQ(t4444.entries[D3D_COLOUR_TABLE_ALPHA + 0], 0u);
    EXPECT_EQ(t4444.entries[D3D_COLOUR_TABLE_KEYBLUE], 1u);

    const TD3DColourTables t8888 = Tables(k8888);
    EXPECT_EQ(t8888.entries[D3D_COLOUR_TABLE_ALPHA + 128], 0xFF000000u);
    EXPECT_EQ(t8888.entries[D3D_COLOUR_TABLE_ALPHA + 1], 2u << 24) << "round(255 / 128) = 2";
    EXPECT_EQ(t8888.entries[200], 200u << 16);
    EXPECT_EQ(t8888.entries[D3D_COLOUR_TABLE_KEYBLUE], 1u);
    // Alpha indices above 128 stay zero, so a pixel with an alpha byte of 200 gets no alpha from
    // the tables instead of a stray value.
    for (int i = D3D_COLOUR_TABLE_ALPHA + 129; i < D3D_COLOUR_TABLE_KEYBLUE; ++i)
        ASSERT_EQ(t8888.entries[i], 0u) << i;
}

// A refused format returns false and leaves the tables marked as not valid. Refusal covers formats
// with no masks and those whose flags promise a channel that has no mask.
TEST(TexelTables, FormatsWithoutMasksAreRefused)
{
    TD3DColourTables colour;
    TPixelFormat compressed{};
    compressed.flags = PIXFMT_FOURCC;
    EXPECT_FALSE(D3D_BuildColourTables(compressed, colour));
    EXPECT_FALSE(colour.valid);
    TPixelFormat alphaWithoutMask = k565;
    alphaWithoutMask.flags |= PIXFMT_ALPHAPIXELS;
    EXPECT_FALSE(D3D_BuildColourTables(alphaWithoutMask, colour));

    TD3DBumpTables bump;
    // du alone is not enough: the dv mask is missing.
    EXPECT_FALSE(D3D_BuildBumpTables(Bump(16, 0xFF, 0, 0), bump));
    EXPECT_FALSE(bump.valid);
    TPixelFormat luminanceWithoutMask = Bump(16, 0xFF, 0xFF00, 0);
    luminanceWithoutMask.flags |= PIXFMT_BUMPLUMINANCE;
    EXPECT_FALSE(D3D_BuildBumpTables(luminanceWithoutMask, bump));
}

// Differences are looked up by their low byte, so -10 is entry 246. In a byte-wide field the value
// is kept whole and only shifted into place.
TEST(TexelTables, BumpTablesKeepTwosComplementInByteWideFields)
{
    TD3DBumpTables t;
    ASSERT_TRUE(D3D_BuildBumpTables(Bump(24, 0xFF, 0xFF00, 0xFF0000), t));
    EXPECT_TRUE(t.luminance);
    EXPECT_EQ(t.entries[246], 246u) << "-10 as a byte";
    EXPECT_EQ(t.entries[D3D_BUMP_TABLE_DV + 246], 246u << 8);
    EXPECT_EQ(t.entries[D3D_BUMP_TABLE_LUMINANCE + 10], 10u << 16);

    ASSERT_TRUE(D3D_BuildBumpTables(Bump(16, 0x1F, 0x3E0, 0xFC00), t));
    // In a five-bit field -1 (entry 255) is still all ones, 0x1F, so the sign survives the
    // narrowing.
    EXPECT_EQ(t.entries[255], 0x1Fu);
    EXPECT_EQ(t.entries[D3D_BUMP_TABLE_DV + 255], 0x3E0u);
    EXPECT_EQ(t.entries[D3D_BUMP_TABLE_LUMINANCE + 255], 0xFC00u);
}

// Each case writes its pixel and then a zero pixel, and expects the return value to count texel
// bytes without row padding. For 565 mid grey, red and blue round to 16 and green to 32: 0x8000 +
// 0x0400 + 0x0010 = 0x8410. For 1555, alpha 63 of 128 lies just under one half and rounds to 0.
TEST(TexelWrite, RGBAThroughTablesInEachFormat)
{
    struct Case
    {
        const char* name;
        TPixelFormat format;
        uint32_t pixel;  // RGBA word, alpha 0..128
        uint32_t texel;
    } cases[] = {
        {"565 white", k565, img_PackRGBA(255, 255, 255, 128), 0xFFFF},
        {"565 mid grey", k565, img_PackRGBA(128, 128, 128, 0), 0x8410},
        {"4444 half alpha red", k4444, img_PackRGBA(255, 0, 0, 64), 0x8F00},
        {"1555 opaque green", k1555, img_PackRGBA(0, 255, 0, 128), 0x83E0},
        {"1555 alpha below half", k1555, img_PackRGBA(0, 0, 255, 63), 0x001F},
        {"8888 mixed", k8888, img_PackRGBA(0x12, 0x34, 0x56, 128), 0xFF123456u},
        {"888 three bytes", k888, img_PackRGBA(0xAB, 0xCD, 0xEF, 128), 0xABCDEF},
        {"alpha byte past 128", k8888, img_PackRGBA(1, 2, 3, 200), 0x010203},
    };
    for (const Case& c : cases)
    {
        // Rounds bits up to whole bytes: 24 bits give 3.
        const uint32_t size = (c.format.bitCount + 7) / 8;
        Surface s(2, 1, c.format, 2 * size);
        const TD3DColourTables t = Tables(c.format);
        EXPECT_EQ(D3D_WriteRGBA(t, s.target, RGBA(2, 1, {c.pixel, 0}), false, 0, 0), 2 * size) << c.name;
        EXPECT_EQ(s.Texel(0, 0, size), c.texel) << c.name;
        EXPECT_EQ(s.Texel(1, 0, size), 0u) << c.name;
        EXPECT_TRUE(s.PaddingIntact()) << c.name;
    }
}

// Texel 0 is the colour key, so an opaque pixel that converts to 0 is written as 1 while a
// transparent one stays 0. The test is made on the converted texel: 3 x 31 / 255 and 2 x 63 / 255
// both round to 0, so the dark pixel (3, 2, 3) counts as black too.
TEST(TexelWrite, ColourKeyKeepsOpaqueBlackVisible)
{
    struct Case
    {
        uint32_t pixel;
        bool key;
        uint32_t texel;
    } cases[] = {
        {img_PackRGBA(0, 0, 0, 128), true, 0x0001},
        {img_PackRGBA(0, 0, 0, 0), true, 0x0000},
        {img_PackRGBA(0, 0, 0, 128), false, 0x0000},
        {img_PackRGBA(3, 2, 3, 128), true, 0x0001},  // rounds to black: still not the key
        {img_PackRGBA(255, 0, 0, 128), true, 0xF800},
    };
    const TD3DColourTables t = Tables(k565);
    for (const Case& c : cases)
    {
        Surface s(1, 1, k565, 2);
        D3D_WriteRGBA(t, s.target, RGBA(1, 1, {c.pixel}), c.key, 0, 0);
        EXPECT_EQ(s.Texel(0, 0, 2), c.texel) << std::hex << c.pixel << " key " << c.key;
    }
}

TEST(TexelWrite, ReplicationRepeatsTexelsAndRowsWithinTheTarget)
{
    // 2 x 2 source, each texel 4 times along the row and each row twice: an 8 x 4 target.
    const TImage image = RGBA(2, 2,
                              {img_PackRGBA(255, 0, 0, 128), img_PackRGBA(0, 255, 0, 128), img_PackRGBA(0, 0, 255, 128),
                               img_PackRGBA(255, 255, 255, 128)});
    const TD3DColourTables t = Tables(k565);
    Surface s(8, 4, k565, 16);
    // The two last arguments are shifts, not counts: 2 gives four copies along the row and 1 gives
    // two rows. The result is 64 bytes, the size of the target's texels.
    EXPECT_EQ(D3D_WriteRGBA(t, s.target, image, false, 2, 1), 8u * 4u * 2u);
    const uint32_t want[2][2] = {{0xF800, 0x07E0}, {0x001F, 0xFFFF}};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            ASSERT_EQ(s.Texel(x, y, 2), want[y / 2][x / 4]) << x << "," << y;
    EXPECT_TRUE(s.PaddingIntact());

    // A source larger than the target is cut; a smaller one leaves zero texels.
    Surface small(1, 1, k565, 2);
    D3D_WriteRGBA(t, small.target, image, false, 0, 0);
    EXPECT_EQ(small.Texel(0, 0, 2), 0xF800u);
    EXPECT_TRUE(small.PaddingIntact());
    Surface large(4, 3, k565, 8);
    D3D_WriteRGBA(t, large.target, image, false, 0, 0);
    EXPECT_EQ(large.Texel(1, 1, 2), 0xFFFFu);
    // The target began as guard bytes, so zero here means that the uncovered texels were written,
    // not skipped.
    EXPECT_EQ(large.Texel(2, 0, 2), 0u);
    EXPECT_EQ(large.Texel(0, 2, 2), 0u);
    EXPECT_TRUE(large.PaddingIntact());
}

// Unusable source images do not abort: the target is filled with zero texels and stays within its
// rows.
TEST(TexelWrite, ImagesThatAreNotRGBAWriteZeros)
{
    const TD3DColourTables t = Tables(k565);
    Surface s(2, 1, k565, 4);
    D3D_WriteRGBA(t, s.target, Indexed(2, 1, {7, 9}), false, 0, 0);
    EXPECT_EQ(s.Texel(0, 0, 2), 0u);
    EXPECT_EQ(s.Texel(1, 0, 2), 0u);
    // An image whose block is shorter than its size.
    TImage cut(IMGFMT_RGBA32, TBuffer(4), 2, 1);
    D3D_WriteRGBA(t, s.target, cut, false, 0, 0);
    EXPECT_EQ(s.Texel(1, 0, 2), 0u);
    EXPECT_TRUE(s.PaddingIntact());
}

// du is the height of a pixel minus that of its right neighbour, dv the height minus that of the
// pixel below, and luminance is the height itself. A flat map therefore gives no slope anywhere,
// the wrapped edges included.
TEST(TexelWrite, BumpMapDifferencesFromHeights)
{
    TD3DBumpTables t;
    ASSERT_TRUE(D3D_BuildBumpTables(Bump(24, 0xFF, 0xFF00, 0xFF0000), t));
    auto du = [](uint32_t texel) { return texel & 0xFF; };
    auto dv = [](uint32_t texel) { return (texel >> 8) & 0xFF; };
    auto lum = [](uint32_t texel) { return texel >> 16; };

    Surface flat(3, 3, Bump(24, 0xFF, 0xFF00, 0xFF0000), 9);
    D3D_WriteBumpMap(t, flat.target, Heights(3, 3, std::vector<uint8_t>(9, 77)), 0, 0);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 3; ++x)
        {
            EXPECT_EQ(du(flat.Texel(x, y, 3)), 0u);
            EXPECT_EQ(dv(flat.Texel(x, y, 3)), 0u);
            EXPECT_EQ(lum(flat.Texel(x, y, 3)), 77u);
        }

    // A raised pixel of height 10 in the middle of a zero field.
    std::vector<uint8_t> heights(25, 0);
    heights[2 * 5 + 2] = 10;
    Surface s(5, 5, Bump(24, 0xFF, 0xFF00, 0xFF0000), 15);
    EXPECT_EQ(D3D_WriteBumpMap(t, s.target, Heights(5, 5, heights), 0, 0), 5u * 5u * 3u);
    // The raised pixel sees 10 - 0 in both directions. Its left neighbour sees 0 - 10 in du and
    // the pixel above it sees the same in dv, each stored as byte 246.
    EXPECT_EQ(du(s.Texel(2, 2, 3)), 10u);
    EXPECT_EQ(dv(s.Texel(2, 2, 3)), 10u);
    EXPECT_EQ(du(s.Texel(1, 2, 3)), 246u);
    EXPECT_EQ(dv(s.Texel(1, 2, 3)), 0u);
    EXPECT_EQ(dv(s.Texel(2, 1, 3)), 246u);
    EXPECT_EQ(du(s.Texel(2, 1, 3)), 0u);
    EXPECT_TRUE(s.PaddingIntact());
}

TEST(TexelWrite, BumpMapWrapsAtTheLastColumnAndRow)
{
    TD3DBumpTables t;
    ASSERT_TRUE(D3D_BuildBumpTables(Bump(16, 0xFF, 0xFF00, 0), t));
    EXPECT_FALSE(t.luminance);
    // Rows: 1 2 3 / 4 5 6 / 7 8 9.
    Surface s(3, 3, Bump(16, 0xFF, 0xFF00, 0), 6);
    D3D_WriteBumpMap(t, s.target, Heights(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 0, 0);
    // Last column: du against the first pixel of the same row.
    EXPECT_EQ(s.Texel(2, 1, 2) & 0xFF, uint32_t(uint8_t(6 - 4)));
    // Last row: dv against row 0 at column W - 1 - x.
    EXPECT_EQ(s.Texel(0, 2, 2) >> 8, uint32_t(uint8_t(7 - 3)));
    EXPECT_EQ(s.Texel(2, 2, 2) >> 8, uint32_t(uint8_t(9 - 1)));
    // Inside: plain differences, negative ones as bytes.
    EXPECT_EQ(s.Texel(0, 0, 2), uint32_t(uint8_t(1 - 2)) | uint32_t(uint8_t(1 - 4)) << 8);
}

TEST(TexelWrite, IndexedCopiesIntoNibblesAndBytes)
{
    Surface four(4, 1, Palettized(PIXFMT_PALETTEINDEXED4, 4), 2);
    EXPECT_EQ(D3D_WriteIndexed(four.target, Indexed(4, 1, {1, 2, 3, 4}), 0, 0), 2u);
    // The first index of a pair goes into the low nibble, so 1, 2 is stored as 0x21.
    EXPECT_EQ(four.bytes[0], 0x21);
    EXPECT_EQ(four.bytes[1], 0x43);
    EXPECT_TRUE(four.PaddingIntact());

    // Replicated: each index fills two nibbles, each row twice.
    Surface fourRep(4, 2, Palettized(PIXFMT_PALETTEINDEXED4, 4), 2);
    // 0x1A does not fit a nibble. It is cut to 0xA so that its high bits cannot spill into the
    // neighbouring texel.
    D3D_WriteIndexed(fourRep.target, Indexed(2, 1, {5, 0x1A}), 1, 1);
    for (int row = 0; row < 2; ++row)
    {
        EXPECT_EQ(fourRep.bytes[size_t(row * fourRep.pitch)], 0x55) << row;
        EXPECT_EQ(fourRep.bytes[size_t(row * fourRep.pitch) + 1], 0xAA) << row << ": only the low nibble counts";
    }

    Surface eight(4, 2, Palettized(PIXFMT_PALETTEINDEXED8, 8), 4);
    // Here just the columns are doubled. With one byte per index the result is 4 x 2 = 8 bytes.
    EXPECT_EQ(D3D_WriteIndexed(eight.target, Indexed(2, 2, {9, 200, 7, 1}), 1, 0), 8u);
    const uint8_t want[2][4] = {{9, 9, 200, 200}, {7, 7, 1, 1}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(eight.bytes[size_t(y * eight.pitch + x)], want[y][x]);
    EXPECT_TRUE(eight.PaddingIntact());
}

// An indexed copy needs a target with a single 4-bit or 8-bit palette flag, and a screen image
// needs colour masks. Other targets abort through ErrorException, unlike unusable source images,
// which give zeros.
TEST(TexelWrite, UnsupportedFormatsAbort)
{
    struct Case
    {
        const char* name;
        TPixelFormat format;
        bool screen;  // D3D_WriteFromImage, else D3D_WriteIndexed
    } cases[] = {
        {"2-bit indices", Palettized(PIXFMT_PALETTEINDEXED2, 2), false},
        {"two palette flags", Palettized(PIXFMT_PALETTEINDEXED4 | PIXFMT_PALETTEINDEXED8, 8), false},
        {"RGB into an indexed copy", k565, false},
        {"palettized screen image", Palettized(PIXFMT_PALETTEINDEXED8, 8), true},
        {"bump screen image", Bump(16, 0xFF, 0xFF00, 0), true},
    };
    for (const Case& c : cases)
    {
        Surface s(2, 2, c.format, 4);
        if (c.screen)
            EXPECT_THROW(D3D_WriteFromImage(s.target, Filled(2, 2, 0), false, 0, 0), ErrorException) << c.name;
        else
            EXPECT_THROW(D3D_WriteIndexed(s.target, Indexed(2, 2, {1, 2, 3, 4}), 0, 0), ErrorException) << c.name;
    }
}

// This path takes no tables and works from the masks of the target itself. It also treats alpha
// differently: 255 is taken as opaque and gives 0xFF in 8888, whereas the table path gives 0 for
// alpha bytes past 128.
TEST(TexelWrite, ScreenImagesConvertThroughTheSurfaceMasks)
{
    struct Case
    {
        TPixelFormat format;
        uint32_t pixel;
        bool key;
        uint32_t texel;
    } cases[] = {
        {k565, img_PackRGBA(255, 128, 0, 128), false, 0xFC00},
        {k565, img_PackRGBA(0, 0, 0, 128), true, 0x0001},
        {k565, img_PackRGBA(0, 0, 0, 0), true, 0x0000},
        {k4444, img_PackRGBA(0, 0, 255, 64), false, 0x800F},
        {k8888, img_PackRGBA(0x10, 0x20, 0x30, 128), false, 0xFF102030u},
        {k8888, img_PackRGBA(0x10, 0x20, 0x30, 255), false, 0xFF102030u},  // alpha past 128 is opaque
    };
    for (const Case& c : cases)
    {
        const uint32_t size = (c.format.bitCount + 7) / 8;
        Surface s(2, 2, c.format, 2 * size);
        // A single source pixel with both shifts at 1 has to fill the whole 2 x 2 target.
        D3D_WriteFromImage(s.target, RGBA(1, 1, {c.pixel}), c.key, 1, 1);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x)
                EXPECT_EQ(s.Texel(x, y, size), c.texel) << std::hex << c.pixel;
        EXPECT_TRUE(s.PaddingIntact());
    }
}

// The six formats must come back unchanged from a trip through their masks. Formats without a
// matching GfxFormat give Unknown, and the match needs the exact masks: equal channel widths in
// swapped places are not enough.
TEST(TexelFormats, LayerFormatsMapBothWays)
{
    for (GfxFormat f : {GfxFormat::R5G6B5, GfxFormat::X1R5G5B5, GfxFormat::A1R5G5B5, GfxFormat::A4R4G4B4,
                        GfxFormat::X8R8G8B8, GfxFormat::A8R8G8B8})
    {
        const TPixelFormat p = D3D_PixelFormatOf(f);
        EXPECT_EQ(D3D_GfxFormatOf(p), f) << gfx_FormatName(f);
    }
    EXPECT_EQ(D3D_PixelFormatOf(GfxFormat::A4R4G4B4).flags, uint32_t(PIXFMT_RGB | PIXFMT_ALPHAPIXELS));
    EXPECT_EQ(D3D_GfxFormatOf(Palettized(PIXFMT_PALETTEINDEXED8, 8)), GfxFormat::Unknown);
    EXPECT_EQ(D3D_GfxFormatOf(Bump(16, 0xFF, 0xFF00, 0)), GfxFormat::Unknown);
    EXPECT_EQ(D3D_GfxFormatOf(k888), GfxFormat::Unknown);
    EXPECT_EQ(D3D_GfxFormatOf(Rgb(16, 0x001F, 0x07E0, 0xF800)), GfxFormat::Unknown) << "blue and red swapped";
}

// --- device resources ---------------------------------------------------------------------------------

class TexelDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Makes the pitch wider than the 8 bytes of a row, so that a conversion which ignores the
        // pitch puts the second row in the wrong place.
        backend.Config().pitchPadding = 4;
        // The fatal checks end SetUp early, so the calls below never run on a missing device.
        ASSERT_NO_FATAL_FAILURE(OpenFakeDevice(backend, 64, 32, driver, device));
        GfxTextureDesc desc;
        desc.width = 4;
        desc.height = 2;
        desc.format = GfxFormat::R5G6B5;
        GfxResult r;
        texture = device->CreateTexture(desc, r);
        ASSERT_TRUE(texture);
        tables = Tables(k565);
        // Only records the result and repairs nothing, so a call can succeed later just because
        // the fake stops failing.
        handler = [this](GfxResult hr) { handled.push_back(hr); };
    }

    // What the level holds now (the fake keeps the bytes written).
    std::vector<uint16_t> Level0()
    {
        // Goes through a real lock and unlock, which the backend counts along with those of the
        // conversion. Rows are found by the pitch, and memcpy reads the texels out of untyped
        // memory.
        GfxLockedRect rect;
        std::vector<uint16_t> out;
        EXPECT_EQ(texture->Lock(0, rect), GfxResult::Ok);
        for (uint32_t y = 0; y < rect.height; ++y)
            for (uint32_t x = 0; x < rect.width; ++x)
            {
                uint16_t v;
                std::memcpy(&v, static_cast<uint8_t*>(rect.bits) + y * uint32_t(rect.pitch) + x * 2, 2);
                out.push_back(v);
            }
        EXPECT_EQ(texture->Unlock(0), GfxResult::Ok);
        return out;
    }

    // The order of these members matters: they are destroyed last to first, so the texture goes
    // before its device, the device before the driver, and the backend last.
    GfxFakeBackend backend;
    std::unique_ptr<GfxDriver> driver;
    std::unique_ptr<GfxDevice> device;
    std::unique_ptr<GfxTexture> texture;
    TD3DColourTables tables;
    std::vector<GfxResult> handled;
    TD3DResultHandler handler;
};

TEST_F(TexelDevice, ConvertLocksFillsAtThePitchAndUnlocks)
{
    const TImage image = RGBA(2, 1, {img_PackRGBA(255, 0, 0, 128), img_PackRGBA(0, 0, 255, 128)});
    // The 2 x 1 image doubled both ways covers the 4 x 2 level: 8 texels of 2 bytes.
    EXPECT_EQ(D3D_ConvertRGBA(tables, *texture, 0, image, false, 1, 1, handler), 4u * 2u * 2u);
    EXPECT_EQ(Level0(), (std::vector<uint16_t>{0xF800, 0xF800, 0x001F, 0x001F, 0xF800, 0xF800, 0x001F, 0x001F}));
    EXPECT_TRUE(handled.empty());
    // One unlock belongs to the conversion and one to Level0.
    EXPECT_EQ(backend.Count(GfxCall::UnlockTexture), 2u);
}

TEST_F(TexelDevice, FailedLocksGoThroughTheHandlerAndAreRetried)
{
    // Two failed locks and one failed unlock must reach the handler in that order, and the
    // conversion must still finish. Unlocking is retried just as locking is.
    backend.FailNext(GfxCall::LockTexture, GfxResult::StillDrawing, 2);
    backend.FailNext(GfxCall::UnlockTexture, GfxResult::SurfaceLost, 1);
    D3D_ConvertRGBA(tables, *texture, 0, Filled(4, 2, img_PackRGBA(0, 255, 0, 128)), false, 0, 0, handler);
    EXPECT_EQ(handled, (std::vector<GfxResult>{GfxResult::StillDrawing, GfxResult::StillDrawing, GfxResult::SurfaceLost}));
    // Index 7 is the last texel of the second row, so the fill reached the end of the level.
    EXPECT_EQ(Level0()[7], 0x07E0);
}

TEST_F(TexelDevice, ALockThatKeepsFailingIsFatal)
{
    backend.FailNext(GfxCall::LockTexture, GfxResult::Failed, -1);
    // A plain try block is used because the message text is checked as well as the type. FAIL ends
    // the test if nothing was thrown.
    try
    {
        D3D_ConvertRGBA(tables, *texture, 0, Filled(4, 2, 0), false, 0, 0, handler);
        FAIL() << "no error";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.what()).find("DirectX Error : 0x"), std::string::npos) << e.what();
    }
    // The handler is called one time fewer than the retry limit: the last failure raises the error
    // instead of being handed on.
    EXPECT_EQ(int(handled.size()), D3D_MAX_CALL_RETRIES - 1);
}

// The format is found to be unusable while the level is locked, so the lock has to be released
// before the exception leaves D3D_CopyIndexed.
TEST_F(TexelDevice, AnIndexedCopyIntoAnRGBTextureUnlocksBeforeItAborts)
{
    EXPECT_THROW(D3D_CopyIndexed(*texture, 0, Indexed(4, 2, std::vector<uint8_t>(8, 1)), 0, 0, handler),
                 ErrorException);
    // Unlocked: the level can be locked again.
    GfxLockedRect rect;
    EXPECT_EQ(texture->Lock(0, rect), GfxResult::Ok);
    texture->Unlock(0);
}

TEST_F(TexelDevice, ScreenImageSurfacesFillFromTheirOwnFormat)
{
    GfxResult r;
    std::unique_ptr<GfxSurface> surface = device->CreateImageSurface(2, 1, r);
    ASSERT_TRUE(surface);
    // The surface's own format decides the conversion, and the colour key is on, so opaque black
    // must become 1.
    D3D_FillSurfaceFromImage(*surface, RGBA(2, 1, {img_PackRGBA(0, 0, 0, 128), img_PackRGBA(255, 255, 255, 128)}),
                             true, 0, 0, handler);
    GfxLockedRect rect;
    ASSERT_EQ(surface->Lock(GFX_LOCK_READONLY, rect), GfxResult::Ok);
    ASSERT_EQ(rect.format, GfxFormat::X8R8G8B8);
    uint32_t texels[2];
    // Both texels lie in one row, so 8 bytes can be copied without regard to the pitch.
    std::memcpy(texels, rect.bits, 8);
    surface->Unlock();
    EXPECT_EQ(texels[0], 1u) << "opaque black is not the key";
    // X8R8G8B8 has no alpha mask, so the top byte of white stays 0.
    EXPECT_EQ(texels[1], 0xFFFFFFu);
}
