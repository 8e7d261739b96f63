/*
 * Checks the free helper functions of the gfx layer against tables of known values: format
 * descriptions, vertex strides, name folds and guids, offered display modes, and the range checks
 * and defaults of states and viewports. No driver, device or window is opened, so each test stands
 * by itself. The table tests loop over local Case rows and attach the input to the failure
 * message, which tells the failing row from the rest.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gfx/Gfx.h"

namespace
{

TEST(GfxFormats, MasksAndDepthsOfEveryFormat)
{
    // A mask marks the bits of its channel inside one texel value: in R5G6B5 red fills bits 11 to
    // 15 (0xF800), green bits 5 to 10 and blue bits 0 to 4. Formats with spare X bits expect alpha
    // mask 0 and no alpha flag.
    struct Case
    {
        GfxFormat format;
        uint32_t bits, red, green, blue, alpha;
        bool hasAlpha;
    };
    const Case cases[] = {
        {GfxFormat::R5G6B5, 16, 0xF800, 0x07E0, 0x001F, 0, false},
        {GfxFormat::X1R5G5B5, 16, 0x7C00, 0x03E0, 0x001F, 0, false},
        {GfxFormat::A1R5G5B5, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, true},
        {GfxFormat::A4R4G4B4, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, true},
        {GfxFormat::X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, false},
        {GfxFormat::A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, true},
    };
    for (const Case& c : cases)
    {
        const GfxPixelFormat f = gfx_DescribeFormat(c.format);
        SCOPED_TRACE(gfx_FormatName(c.format));
        EXPECT_EQ(f.bitsPerPixel, c.bits);
        EXPECT_EQ(gfx_BytesPerPixel(c.format), c.bits / 8);
        EXPECT_EQ(f.redMask, c.red);
        EXPECT_EQ(f.greenMask, c.green);
        EXPECT_EQ(f.blueMask, c.blue);
        EXPECT_EQ(f.alphaMask, c.alpha);
        EXPECT_EQ((f.flags & GFX_PIXEL_ALPHA) != 0, c.hasAlpha);
        EXPECT_TRUE(f.flags & GFX_PIXEL_RGB);
        // The masks of one texel never overlap and fill no more than its bits.
        EXPECT_EQ(f.redMask & f.greenMask, 0u);
        EXPECT_EQ((f.redMask | f.greenMask) & (f.blueMask | f.alphaMask), 0u);
        // Shifting a 32-bit value by 32 is undefined in C++, so only the 16-bit formats are tested
        // this way: a union of at most 0xFFFF shifted by 16 leaves 0.
        if (c.bits < 32)
        {
            EXPECT_EQ((f.redMask | f.greenMask | f.blueMask | f.alphaMask) >> c.bits, 0u);
        }
    }
    EXPECT_EQ(gfx_BytesPerPixel(GfxFormat::Unknown), 0u);
}

TEST(GfxFormats, VertexStrideOfValidAndInvalidFormats)
{
    // A stride of 0 means the format is refused. The others are sums of their parts: 16 bytes for
    // a screen position, 12 for a world position, 4 for each colour and 8 for each texture
    // coordinate pair, so screen, both colours and TEX2 give 16 + 4 + 4 + 16 = 40.
    struct Case
    {
        uint32_t format;
        uint32_t stride;
    };
    const Case cases[] = {
        {GFX_VERTEX_SCREEN, 16},
        {GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE, 20},
        {GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE | GFX_VERTEX_SPECULAR | GFX_VERTEX_TEX1, 32},
        {GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE | GFX_VERTEX_SPECULAR | GFX_VERTEX_TEX2, 40},
        {GFX_VERTEX_WORLD | GFX_VERTEX_DIFFUSE | GFX_VERTEX_TEX1, 24},
        {GFX_VERTEX_WORLD, 12},
        {0, 0},                                                     // no position
        {GFX_VERTEX_SCREEN | GFX_VERTEX_WORLD, 0},                  // two positions
        {GFX_VERTEX_SCREEN | GFX_VERTEX_TEX1 | GFX_VERTEX_TEX2, 0}, // two texture counts
        {GFX_VERTEX_SCREEN | 0x100, 0},                             // unknown bit
    };
    for (const Case& c : cases)
        EXPECT_EQ(gfx_VertexStride(c.format), c.stride) << std::hex << c.format;
}

TEST(GfxIdentity, FoldsAreFnv1aAndKeepNamesApart)
{
    // Published FNV-1a test vectors.
    EXPECT_EQ(gfx_FoldName(""), 0x811C9DC5u);
    // FNV-1a xors each byte in before it multiplies; with the two steps swapped both of these
    // values would differ.
    EXPECT_EQ(gfx_FoldName("a"), 0xE40C292Cu);
    EXPECT_EQ(gfx_FoldName("foobar"), 0xBF9CF968u);
    // The separator keeps text moved from one name to the other from folding alike.
    EXPECT_NE(gfx_FoldDeviceName("Mesa", "llvmpipe"), gfx_FoldDeviceName("Mesal", "lvmpipe"));
    EXPECT_NE(gfx_FoldDeviceName("Mesa", "llvmpipe"), gfx_FoldDeviceName("llvmpipe", "Mesa"));
    EXPECT_EQ(gfx_FoldDeviceName("Mesa", "llvmpipe"), gfx_FoldDeviceName("Mesa", "llvmpipe"));

    GfxGuid guid = gfx_GuidFromId(0x12345678);
    EXPECT_EQ(guid.a, 0x12345678u);
    EXPECT_FALSE(guid.IsZero());
    EXPECT_TRUE(GfxGuid{}.IsZero());
    GfxGuid other = guid;
    other.d[7] = 1;
    EXPECT_NE(guid, other);
}

TEST(GfxDisplayModes, OfferedModesCoverTheDisplayAndTheCommonSizes)
{
    // The display lists 24-bit modes while only 16 and 32 bits are offered, so a listed size has
    // to come back at both depths with its refresh rate kept. The all-zero entry has to be
    // dropped.
    const GfxDisplayMode desktop{1280, 1024, 24, 60};
    const std::vector<GfxDisplayMode> listed = {{1280, 1024, 24, 75}, {1280, 1024, 24, 60}, {0, 0, 0, 0}};
    const std::vector<GfxDisplayMode> modes = gfx_OfferedDisplayModes(listed, desktop);
    auto has = [&](uint32_t w, uint32_t h, uint32_t bits, uint32_t refresh) {
        return std::any_of(modes.begin(), modes.end(), [&](const GfxDisplayMode& m) {
            return m.width == w && m.height == h && m.bits == bits && m.refresh == refresh;
        });
    };
    for (uint32_t bits : {16u, 32u})
    {
        EXPECT_TRUE(has(640, 480, bits, 0));
        EXPECT_TRUE(has(1024, 768, bits, 0));
        EXPECT_TRUE(has(1280, 1024, bits, 75));
        EXPECT_TRUE(has(1280, 1024, bits, 60));
        EXPECT_FALSE(has(1280, 1024, bits, 0)) << "a listed size is not offered again";
        EXPECT_FALSE(has(1600, 1200, bits, 0)) << "larger than the desktop";
    }
    for (const GfxDisplayMode& m : modes)
    {
        EXPECT_TRUE(m.bits == 16 || m.bits == 32);
        EXPECT_GT(m.width, 0u);
    }
    // Sorted by bits, width, height, then the highest refresh first.
    for (size_t i = 1; i < modes.size(); ++i)
    {
        const GfxDisplayMode& a = modes[i - 1];
        const GfxDisplayMode& b = modes[i];
        // The comparison is strict, so equal neighbours fail too and the loop also rules out
        // duplicates.
        bool ordered =
            a.bits < b.bits ||
            (a.bits == b.bits &&
             (a.width < b.width ||
              (a.width == b.width && (a.height < b.height || (a.height == b.height && a.refresh > b.refresh)))));
        EXPECT_TRUE(ordered) << i;
    }
    // A display that lists nothing (virtual displays) and a tiny desktop still offer 640 x 480.
    const std::vector<GfxDisplayMode> bare = gfx_OfferedDisplayModes({}, GfxDisplayMode{320, 240, 32, 0});
    // Just 640 x 480 at the two depths: the 320 x 240 desktop does not add its own size.
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(bare[0].width, 640u);
    EXPECT_EQ(bare[0].bits, 16u);
    EXPECT_EQ(bare[1].bits, 32u);
}

TEST(GfxStates, ValuesOutOfRangeAreRefused)
{
    struct Case
    {
        GfxRenderState state;
        uint32_t value;
        bool valid;
    };
    // Adding 1 to the highest enumerator gives the first refused value, so a bound that moves by
    // one breaks a row.
    const Case cases[] = {
        {GfxRenderState::ZFunc, gfx_Value(GfxCompare::Always), true},
        {GfxRenderState::ZFunc, gfx_Value(GfxCompare::Always) + 1, false},
        {GfxRenderState::SrcBlend, gfx_Value(GfxBlend::SrcAlphaSat), true},
        {GfxRenderState::DestBlend, gfx_Value(GfxBlend::SrcAlphaSat) + 1, false},
        {GfxRenderState::CullMode, gfx_Value(GfxCull::CounterClockwise) + 1, false},
        {GfxRenderState::FogTableMode, gfx_Value(GfxFogMode::Linear) + 1, false},
        {GfxRenderState::FogColour, 0xFFFFFFFFu, true},
        {GfxRenderState::Count, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gfx_IsValidRenderState(c.state, c.value), c.valid) << gfx_RenderStateName(c.state) << " " << c.value;

    EXPECT_TRUE(gfx_IsValidStageState(7, GfxStageState::ColourOp, gfx_Value(GfxTexOp::Modulate)));
    EXPECT_FALSE(gfx_IsValidStageState(8, GfxStageState::ColourOp, gfx_Value(GfxTexOp::Modulate)));
    EXPECT_FALSE(gfx_IsValidStageState(0, GfxStageState::ColourArg1, gfx_Value(GfxTexArg::Texture) + 1));
    EXPECT_FALSE(gfx_IsValidStageState(0, GfxStageState::AddressU, gfx_Value(GfxAddress::Clamp) + 1));
    // The state holds a float's bit pattern, so a range check on the integer would wrongly refuse
    // a negative bias.
    EXPECT_TRUE(gfx_IsValidStageState(0, GfxStageState::MipLodBias, gfx_FloatBits(-1.5f)));

    // Defaults the renderer relies on.
    EXPECT_EQ(gfx_DefaultRenderState(GfxRenderState::ZFunc), gfx_Value(GfxCompare::LessEqual));
    EXPECT_EQ(gfx_DefaultRenderState(GfxRenderState::CullMode), gfx_Value(GfxCull::CounterClockwise));
    EXPECT_EQ(gfx_DefaultStageState(0, GfxStageState::ColourOp), gfx_Value(GfxTexOp::Modulate));
    EXPECT_EQ(gfx_DefaultStageState(1, GfxStageState::ColourOp), gfx_Value(GfxTexOp::Disable));
    EXPECT_EQ(gfx_DefaultStageState(1, GfxStageState::TexCoordIndex), 1u);
}

TEST(GfxStates, ViewportsAndMipLevels)
{
    struct Case
    {
        // Members run x, y, width, height, then the two ends of the depth range, which must lie in
        // 0 to 1 and not be reversed. In the last row the 32-bit edge sum 0xFFFFFFE0 would read as
        // -32 if it were signed, and so look as if it fitted in 640.
        GfxViewport v;
        bool valid;
    };
    const Case cases[] = {
        {{0, 0, 640, 480, 0, 1}, true},
        {{10, 20, 630, 460, 0, 1}, true},
        {{10, 20, 631, 460, 0, 1}, false}, // one pixel past the right edge
        {{0, 0, 0, 480, 0, 1}, false},
        {{-1, 0, 10, 10, 0, 1}, false},
        {{0, 0, 10, 10, 0.5f, 0.25f}, false},
        {{0, 0, 10, 10, 0, 1.5f}, false},
        {{0x7FFFFFF0, 0, 0x7FFFFFF0, 10, 0, 1}, false}, // no overflow in the edge sum
    };
    for (const Case& c : cases)
        EXPECT_EQ(gfx_IsValidViewport(c.v, 640, 480), c.valid) << c.v.x << "," << c.v.y << " " << c.v.width;

    EXPECT_EQ(gfx_MaxMipLevels(1, 1), 1u);
    EXPECT_EQ(gfx_MaxMipLevels(256, 256), 9u);
    // The longer side decides: 256 halves eight times down to 1, which with the full size makes
    // nine levels.
    EXPECT_EQ(gfx_MaxMipLevels(256, 64), 9u);
    EXPECT_EQ(gfx_MaxMipLevels(3, 1), 2u);
}

} // namespace
