/*
 * Draws small pictures with the OpenGL backend and checks the pixels that come back, so states are
 * judged by what they do to the image. A drawing test sets states, clears, draws a quad and reads
 * the back buffer; others check creation order, refused arguments, locks and blits. Tests that
 * need another depth or window size release the device, the driver and the window, in that order,
 * before MakeDevice. The last two read the window's own surface after Present and run with the
 * offscreen video driver only.
 */
#include <cmath>

#include <epoxy/gl.h>

#include "platform/gfx/GfxGlInternal.h"
#include "tests/platform_gfx/GfxGlFixture.h"

namespace
{

// The words hold alpha, red, green and blue from the top byte down. Alpha is 255 in each, so these
// colours stay solid under source-alpha blending.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

using GlDriverTest = GlDeviceTest;

TEST_F(GlDriverTest, DescribesOneRasterisingDeviceNamedAfterTheRenderer)
{
    std::vector<GfxDriverDesc> drivers;
    ASSERT_EQ(gfx_OpenGLBackend().EnumerateDrivers(drivers), GfxResult::Ok);
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_TRUE(drivers[0].guid.IsZero()) << "the primary driver";
    EXPECT_EQ(drivers[0].name, wnd_GetVideoDriverName());

    GfxDriverIdentifier id;
    ASSERT_EQ(m_Driver->GetIdentifier(id), GfxResult::Ok);
    // Derived from the driver's name, so the same video driver gives the same identifier on each
    // run.
    EXPECT_EQ(id.identifier, gfx_GuidFromId(gfx_FoldName(wnd_GetVideoDriverName().c_str())));

    // The identity is the fold of the vendor and renderer names ("OpenGL <version> (<vendor>)").
    const std::string& d = m_Desc.description;
    // Searches from the end, so a parenthesis inside the version text is not mistaken for the one
    // that opens the vendor.
    const size_t open = d.rfind(" (");
    ASSERT_NE(open, std::string::npos) << d;
    // Skips the two characters of " (" and drops the closing one: for "OpenGL 4.5 (Mesa)" open is
    // 10 and the size 17, so 4 characters from position 12 are taken.
    const std::string vendor = d.substr(open + 2, d.size() - open - 3);
    EXPECT_EQ(m_Desc.guid, gfx_GuidFromId(gfx_FoldDeviceName(vendor.c_str(), m_Desc.name.c_str()))) << d;

    const GfxDeviceCaps& caps = m_Desc.caps;
    EXPECT_TRUE(caps.hardwareRasterisation && caps.drawsTransformedVertices);
    EXPECT_FALSE(caps.hardwareTransformAndLight) << "the renderer's default device kind";
    EXPECT_TRUE(caps.renders16 && caps.renders24 && caps.renders32);
    EXPECT_TRUE(caps.fogTable && caps.fogVertex && caps.fogW && caps.alphaCompareGreaterEqual);
    EXPECT_FALSE(caps.bumpEnvMap);
    EXPECT_GE(caps.maxTextureWidth, 2048u);
    EXPECT_EQ(caps.maxSimultaneousTextures, 2u);

    std::vector<GfxDepthFormat> depth;
    ASSERT_EQ(m_Driver->EnumerateDepthFormats(m_Desc.guid, depth), GfxResult::Ok);
    ASSERT_EQ(depth.size(), 3u);
    EXPECT_EQ(m_Driver->EnumerateDepthFormats(gfx_GuidFromId(1), depth), GfxResult::NotFound);

    std::vector<GfxDisplayMode> modes;
    ASSERT_EQ(m_Driver->EnumerateDisplayModes(modes), GfxResult::Ok);
    // 640 x 480 at 16 bits has to be offered whatever the display itself lists.
    bool has640x480x16 = false;
    for (const GfxDisplayMode& m : modes)
        has640x480x16 |= m.width == 640 && m.height == 480 && m.bits == 16;
    EXPECT_TRUE(has640x480x16);

    std::vector<GfxFormat> formats;
    ASSERT_EQ(m_Device->EnumerateTextureFormats(formats), GfxResult::Ok);
    EXPECT_EQ(formats, gfx_OpenGLTextureFormats());
    EXPECT_EQ(m_Device->GetBackBufferWidth(), kWidth);
    EXPECT_EQ(m_Device->GetBackBufferHeight(), kHeight);
}

TEST_F(GlDriverTest, CreationStepsOutOfOrderOrUnknownFail)
{
    GfxResult r;
    EXPECT_FALSE(gfx_OpenGLBackend().OpenDriver(gfx_GuidFromId(7), r));
    EXPECT_EQ(r, GfxResult::NotFound);
    // The fixture's driver has its colour buffers already, so this fails for the format alone and
    // answers NotFound, as the next call does for its guid.
    EXPECT_EQ(m_Driver->CreateDepthBuffer({32, 0}), GfxResult::NotFound);
    EXPECT_FALSE(m_Driver->CreateDevice(gfx_GuidFromId(1), r));
    EXPECT_EQ(r, GfxResult::NotFound);
    EXPECT_EQ(m_Driver->SetDisplayMode({640, 480, 16, 0}), GfxResult::InvalidCall) << "not exclusive";

    // A second driver without colour buffers. The device guid and depth format are good ones here,
    // so InvalidCall can only come from the missing step.
    std::unique_ptr<GfxDriver> fresh = gfx_OpenGLBackend().OpenDriver(GfxGuid{}, r);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->CreateDevice(m_Desc.guid, r));
    EXPECT_EQ(r, GfxResult::InvalidCall) << "no colour buffers yet";
    EXPECT_EQ(fresh->CreateDepthBuffer({16, 0}), GfxResult::InvalidCall);
    // Keeps the pointer of a window that no longer exists. The driver has to find that out before
    // it uses the window, and answers InvalidCall both times.
    WndWindow* gone = wnd_Create("gone", 8, 8, WND_HIDDEN);
    wnd_Destroy(gone);
    GfxColourBufferDesc desc;
    desc.window = gone;
    desc.width = 8;
    desc.height = 8;
    EXPECT_EQ(fresh->CreateColourBuffers(desc), GfxResult::InvalidCall);
    EXPECT_EQ(fresh->SetCooperativeLevel(gone, GfxCooperation::Exclusive), GfxResult::InvalidCall);
}

TEST_F(GlDeviceTest, ScenesAndDrawArgumentsAreChecked)
{
    std::vector<ScreenVertex> quad = Quad(0, 0, 8, 8, 0.5f, 1, kRed);
    EXPECT_EQ(m_Device->DrawPrimitive(GfxPrimitive::TriangleFan, kScreenFormat, quad.data(), 4), GfxResult::NotInScene);
    EXPECT_EQ(m_Device->EndScene(), GfxResult::NotInScene);
    ASSERT_EQ(m_Device->BeginScene(), GfxResult::Ok);
    EXPECT_EQ(m_Device->BeginScene(), GfxResult::InvalidCall);
    const uint16_t past[] = {0, 1, 4};
    EXPECT_EQ(m_Device->DrawIndexedPrimitive(GfxPrimitive::TriangleList, kScreenFormat, quad.data(), 4, past, 3),
              GfxResult::InvalidCall);
    EXPECT_EQ(m_Device->DrawPrimitive(GfxPrimitive::TriangleFan, GFX_VERTEX_SCREEN | GFX_VERTEX_WORLD, quad.data(), 4),
              GfxResult::InvalidCall);
    EXPECT_EQ(m_Device->EndScene(), GfxResult::Ok);
    EXPECT_EQ(m_Device->GetDrawCallCount(), 0u) << "refused draws are not counted";
    // DrawFan works here after EndScene, so it opens and closes a scene of its own. A test that
    // has called BeginScene itself must not use it before EndScene, since a second BeginScene is
    // refused.
    DrawFan(quad);
    EXPECT_EQ(m_Device->GetDrawCallCount(), 1u);
    EXPECT_EQ(m_Device->SetRenderState(GfxRenderState::SrcBlend, 99), GfxResult::InvalidCall);
    EXPECT_EQ(m_Device->SetViewport({0, 0, static_cast<int32_t>(kWidth) + 1, 10, 0, 1}), GfxResult::InvalidCall);
}

TEST_F(GlDeviceTest, ClearStaysInsideTheViewport)
{
    ClearAll(kBlue);
    // Covers columns 8 to 23 and rows 6 to 17. The wide rectangle below, columns 20 to 59 and rows
    // 0 to 39, is left with columns 20 to 23 inside it, so (19, 17) stays red, (20, 6) turns green
    // and (24, 10) keeps the blue.
    ASSERT_EQ(m_Device->SetViewport({8, 6, 16, 12, 0, 1}), GfxResult::Ok);
    ASSERT_EQ(m_Device->Clear(GFX_CLEAR_TARGET, nullptr, kRed, 1, 0), GfxResult::Ok);
    // A rectangle reaching out of the viewport is cut to it.
    GfxRect wide{20, 0, 40, 40};
    ASSERT_EQ(m_Device->Clear(GFX_CLEAR_TARGET, &wide, kGreen, 1, 0), GfxResult::Ok);
    struct Case
    {
        int x, y;
        Rgb want;
    };
    const Case cases[] = {
        {8, 6, {255, 0, 0}}, {19, 17, {255, 0, 0}}, {20, 6, {0, 255, 0}},  {23, 17, {0, 255, 0}}, {7, 6, {0, 0, 255}},
        {8, 5, {0, 0, 255}}, {24, 10, {0, 0, 255}}, {20, 18, {0, 0, 255}}, {40, 30, {0, 0, 255}}, {0, 0, {0, 0, 255}},
    };
    std::vector<uint32_t> all = ReadAll();
    for (const Case& c : cases)
        EXPECT_TRUE(Near(RgbOf(all[c.y * kWidth + c.x]), c.want, 0)) << c.x << "," << c.y;

    // Depth is cleared only inside the viewport too: a far quad over everything shows only outside it.
    ClearAll(kBlue);
    // Relies on the small viewport from above still being set: depth becomes 0 there and stays at
    // 1 elsewhere.
    ASSERT_EQ(m_Device->Clear(GFX_CLEAR_DEPTH, nullptr, 0, 0.0f, 0), GfxResult::Ok);
    // The whole buffer again, otherwise the quad would be clipped to the small viewport and leave
    // the outside blue.
    ASSERT_EQ(m_Device->SetViewport({0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight), 0, 1}),
              GfxResult::Ok);
    Set(GfxRenderState::ZEnable, 1);
    // With the default LessEqual test a depth of 0.5 loses against 0 and wins against 1.
    DrawFan(Quad(0, 0, kWidth, kHeight, 0.5f, 1, kRed));
    all = ReadAll();
    EXPECT_TRUE(Near(RgbOf(all[10 * kWidth + 10]), {0, 0, 255}, 0)) << "depth 0 inside the old viewport";
    EXPECT_TRUE(Near(RgbOf(all[30 * kWidth + 40]), {255, 0, 0}, 0)) << "depth 1 outside it";
}

TEST_F(GlDeviceTest, RectanglesAtWholePixelsCoverExactlyTheirPixels)
{
    // Top and left edges are drawn, bottom and right ones are not, on both vertex paths.
    ClearAll(kBlue);
    // Quad takes left, top, right and bottom, unlike GfxRect with its width and height, so this is
    // columns 10 to 19 and rows 5 to 14.
    DrawFan(Quad(10, 5, 20, 15, 0.5f, 1, kRed));
    std::vector<uint32_t> all = ReadAll();
    int covered = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const bool inside = x >= 10 && x < 20 && y >= 5 && y < 15;
            covered += inside;
            EXPECT_TRUE(Near(RgbOf(all[y * kWidth + x]), inside ? Rgb{255, 0, 0} : Rgb{0, 0, 255}, 0)) << x << "," << y;
        }
    EXPECT_EQ(covered, 100);
}

TEST_F(GlDeviceTest, TexturedQuadShowsEachTexelWhereItBelongs)
{
    // 4 x 4 texels, each a different colour, stretched over the whole 64 x 48 back buffer.
    std::vector<uint32_t> texels(16);
    // Red climbs by 16 a texel, green falls by as much and blue follows the column: texel 5 is
    // (80, 175, 60). Swapped rows, columns or channels therefore show up as wrong colours.
    for (uint32_t i = 0; i < 16; ++i)
        texels[i] = 0xFF000000u | (i * 16) << 16 | (255 - i * 16) << 8 | (i % 4) * 60;
    std::unique_ptr<GfxTexture> texture = MakeTexture(4, 4, texels);
    ASSERT_TRUE(texture);
    ASSERT_EQ(m_Device->SetTexture(0, texture.get()), GfxResult::Ok);
    SetStage(0, GfxStageState::ColourOp, gfx_Value(GfxTexOp::Modulate));
    DrawFan(Quad(0, 0, kWidth, kHeight, 0.5f, 1, kWhite));
    std::vector<uint32_t> all = ReadAll();
    for (uint32_t ty = 0; ty < 4; ++ty)
        for (uint32_t tx = 0; tx < 4; ++tx)
        {
            // The centre pixel of each texel's 16 x 12 patch.
            const uint32_t x = tx * 16 + 8, y = ty * 12 + 6;
            EXPECT_TRUE(Near(RgbOf(all[y * kWidth + x]), RgbOf(texels[ty * 4 + tx]), 0)) << tx << "," << ty;
        }
}

TEST_F(GlDeviceTest, TexturesStayPerspectiveCorrect)
{
    // Eight columns of texels across a quad whose right edge is four times as far as its left.
    std::vector<uint32_t> texels(8);
    for (uint32_t i = 0; i < 8; ++i)
        texels[i] = 0xFF000000u | (i * 32) << 16;
    std::unique_ptr<GfxTexture> texture = MakeTexture(8, 1, texels);
    ASSERT_TRUE(texture);
    ASSERT_EQ(m_Device->SetTexture(0, texture.get()), GfxResult::Ok);
    SetStage(0, GfxStageState::ColourOp, gfx_Value(GfxTexOp::SelectArg1));
    std::vector<ScreenVertex> quad = Quad(0, 0, kWidth, kHeight, 0.5f, 1.0f, kWhite);
    // rhw is the reciprocal of w, so 0.25 on the two right-hand vertices puts them at w = 4
    // against 1 on the left.
    quad[1].rhw = quad[2].rhw = 0.25f;
    DrawFan(quad);
    // Screen-linear u at the middle column would be about 0.5 (texel 4); with the far edge's weight
    // it is about 0.19 (texel 1).
    const double t = 31.0 / 64.0; // pixel 31's centre, from the quad's left edge
    // u / w and 1 / w run linearly across the screen and their quotient is the true u. The left
    // edge gives u = 0 at weight 1 and the right edge u = 1 at weight 0.25, so t = 0.484 yields
    // 0.121 / 0.637 = 0.19.
    const double u = t * 0.25 / ((1 - t) * 1.0 + t * 0.25);
    const int texel = static_cast<int>(u * 8);
    // Makes sure the arithmetic lands on texel 1; at texel 4 the test could not tell perspective
    // from linear interpolation.
    ASSERT_EQ(texel, 1);
    EXPECT_TRUE(Near(Pixel(31, 24), RgbOf(texels[texel]), 0));
}

TEST_F(GlDeviceTest, MipLevelsAreUploadedAndChosen)
{
    GfxTextureDesc desc;
    desc.width = 16;
    desc.height = 16;
    desc.levels = 3;
    desc.format = GfxFormat::R5G6B5;
    GfxResult r;
    std::unique_ptr<GfxTexture> texture = m_Device->CreateTexture(desc, r);
    ASSERT_TRUE(texture) << gfx_ResultName(r);
    // Red, green and blue for levels 0, 1 and 2, so the colour on the screen tells which level was
    // sampled.
    const uint16_t colours[3] = {0xF800, 0x07E0, 0x001F};
    for (uint32_t level = 0; level < 3; ++level)
    {
        GfxLockedRect rect;
        ASSERT_EQ(texture->Lock(level, rect), GfxResult::Ok);
        EXPECT_EQ(rect.width, 16u >> level);
        // The refused second lock must leave rect as it was, because the loops below write through
        // it.
        EXPECT_EQ(texture->Lock(level, rect), GfxResult::InvalidCall) << "one lock at a time";
        for (uint32_t y = 0; y < rect.height; ++y)
            for (uint32_t x = 0; x < rect.width; ++x)
                std::memcpy(static_cast<uint8_t*>(rect.bits) + y * rect.pitch + x * 2, &colours[level], 2);
        ASSERT_EQ(texture->Unlock(level), GfxResult::Ok);
    }
    EXPECT_EQ(texture->Unlock(0), GfxResult::InvalidCall);
    desc.levels = 6;
    EXPECT_FALSE(m_Device->CreateTexture(desc, r)) << "16 x 16 has 5 levels";
    EXPECT_EQ(r, GfxResult::InvalidCall);

    ASSERT_EQ(m_Device->SetTexture(0, texture.get()), GfxResult::Ok);
    SetStage(0, GfxStageState::ColourOp, gfx_Value(GfxTexOp::SelectArg1));
    struct Case
    {
        GfxFilter mip;
        Rgb want;
    };
    // 16 texels over 4 pixels: level 2 (4 x 4) fits, unless mip-mapping is off.
    const Case cases[] = {{GfxFilter::None, {255, 0, 0}}, {GfxFilter::Point, {0, 0, 255}}};
    for (const Case& c : cases)
    {
        ClearAll(0);
        SetStage(0, GfxStageState::MipFilter, gfx_Value(c.mip));
        DrawFan(Quad(0, 0, 4, 4, 0.5f, 1, kWhite));
        EXPECT_TRUE(Near(Pixel(1, 1), c.want, 0)) << gfx_Value(c.mip);
    }
}

TEST_F(GlDeviceTest, BlendingModes)
{
    // The result is the source colour times src plus the background times dest. In the first row
    // alpha 0x80 is 128 / 255 = 0.502, which gives red 255 * 0.502 = 128 and blue 255 * 0.498 =
    // 127; the additive row keeps its blue of 0xC8 = 200 in full.
    struct Case
    {
        const char* name;
        GfxBlend src, dest;
        uint32_t background, diffuse;
        Rgb want;
    };
    const Case cases[] = {
        {"alpha", GfxBlend::SrcAlpha, GfxBlend::InvSrcAlpha, kBlue, 0x80FF0000u, {128, 0, 127}},
        {"additive", GfxBlend::SrcAlpha, GfxBlend::One, 0xFF0000C8u, 0x80FF0000u, {128, 0, 200}},
        {"keep the target", GfxBlend::Zero, GfxBlend::One, kBlue, kRed, {0, 0, 255}},
        {"replace", GfxBlend::One, GfxBlend::Zero, kBlue, 0x10FF0000u, {255, 0, 0}},
    };
    for (const Case& c : cases)
    {
        ClearAll(c.background);
        Set(GfxRenderState::AlphaBlendEnable, 1);
        Set(GfxRenderState::SrcBlend, gfx_Value(c.src));
        Set(GfxRenderState::DestBlend, gfx_Value(c.dest));
        DrawFan(Quad(0, 0, kWidth, kHeight, 0.5f, 1, c.diffuse));
        // A difference of 2 is allowed for rounding in the blend.
        EXPECT_TRUE(Near(Pixel(32, 24), c.want, 2)) << c.name;
    }
    ClearAll(kBlue);
    Set(GfxRenderState::AlphaBlendEnable, 0);
    DrawFan(Quad(0, 0, kWidth, kHeight, 0.5f, 1, 0x10FF0000u));
    EXPECT_TRUE(Near(Pixel(32, 24), {255, 0, 0}, 0)) << "blending off";
}

TEST_F(GlDeviceTest, AlphaTestKeepsAlphaAtOrAboveTheReference)
{
    // ref and alpha are bytes from 0 to 255, and the rows sit on both sides of the boundary: 127
    // against 128 is dropped and 128 against 128 drawn.
    struct Case
    {
        uint32_t ref;
        uint32_t alpha;
        bool drawn;
    };
    const Case cases[] = {{128, 127, false}, {128, 128, true}, {128, 255, true}, {1, 0, false}, {1, 1, true}};
    Set(GfxRenderState::AlphaTestEnable, 1);
    Set(GfxRenderState::AlphaFunc, gfx_Value(GfxCompare::GreaterEqual));
    for (const Case& c : cases)
    {
        // Starts each row from blue, so that a rejected quad shows as blue.
        ClearAll(kBlue);
        Set(GfxRenderState::AlphaRef, c.ref);
        DrawFan(Quad(0, 0, kWidth, kHeight, 0.5f, 1, c.alpha << 24 | 0xFF0000));
        EXPECT_TRUE(Near(Pixel(32, 24), c.drawn ? Rgb{255, 0, 0} : Rgb{0, 0, 255}, 0))
            << "ref " << c.ref << " alpha " << c.alpha;
    }
    // A texture format without alpha reads as opaque, whatever its spare bit holds.
    const uint16_t texel = 0x7C00; // red, spare bit clear
    GfxTextureDesc desc{1, 1, 1, GfxFormat::X1R5G5B5, false};
    GfxResult r;
    std::unique_ptr<GfxTexture> texture = m_Device->CreateTexture(desc, r);
    ASSERT_TRUE(texture);
    GfxLockedRect rect;
    ASSERT_EQ(texture->Lock(0, rect), GfxResult::Ok);
    std::memcpy(rect.bits, &texel, 2);
    ASSERT_EQ(texture->Unlock(0), GfxResult::Ok);
    ASSERT_EQ(m_Device->SetTexture(0, texture.get()), GfxResult::Ok);
    SetStage(0, GfxStageState::ColourOp, gfx_Value(GfxTexOp::SelectArg1));
    // Takes alpha from the texture. If the clear spare bit counted as alpha 0, the texel would
    // fail against the reference of 128 and the blue background would show.
    SetStage(0, GfxStageState::AlphaOp, gfx_Value(GfxTexOp::SelectArg1));
    Set(GfxRenderState::AlphaRef, 128);
    ClearAll(kBlue);
    DrawFan(Quad(0, 0, kWidth, kHeight, 0.5f, 1, kWhite));
    EXPECT_TRUE(Near(Pixel(32, 24), {255, 0, 0}, 0));
}

TEST_F(GlDeviceTest, FogReachesItsColourAtTheFogEnd)
{
    Set(GfxRenderState::FogEnable, 1);
    Set(GfxRenderState::FogColour, 0x00FF00);
    // Fog distances are floats handed over as their bit patterns, as the states hold 32-bit words.
    Set(GfxRenderState::FogStart, gfx_FloatBits(10.0f));
    Set(GfxRenderState::FogEnd, gfx_FloatBits(20.0f));
    // With a table the factor is (end - distance) / (end - start), held between 0 and 1, and is
    // the share of the drawn colour; the fog colour makes up the rest. For w = 15 it is (20 - 15)
    // / (20 - 10) = 0.5, hence (128, 128, 0); w = 40 would give -2 and counts as 0, all fog. With
    // the table off the specular alpha is the factor, 128 / 255 being about half.
    struct Case
    {
        const char* name;
        GfxFogMode table;
        bool fromW;
        float z, w;
        uint32_t specular; // its alpha is the vertex fog factor
        Rgb want;
    };
    const Case cases[] = {
        {"table at the end", GfxFogMode::Linear, true, 0.5f, 20.0f, 0xFF000000u, {0, 255, 0}},
        {"table past the end", GfxFogMode::Linear, true, 0.5f, 40.0f, 0xFF000000u, {0, 255, 0}},
        {"table at the start", GfxFogMode::Linear, true, 0.5f, 10.0f, 0xFF000000u, {255, 0, 0}},
        {"table half way", GfxFogMode::Linear, true, 0.5f, 15.0f, 0xFF000000u, {128, 128, 0}},
        {"vertex factor 0", GfxFogMode::None, true, 0.5f, 1.0f, 0x00000000u, {0, 255, 0}},
        {"vertex factor 255", GfxFogMode::None, true, 0.5f, 1.0f, 0xFF000000u, {255, 0, 0}},
        {"vertex factor 128", GfxFogMode::None, true, 0.5f, 1.0f, 0x80000000u, {128, 128, 0}},
    };
    for (const Case& c : cases)
    {
        ClearAll(kBlue);
        Set(GfxRenderState::FogTableMode, gfx_Value(c.table));
        Set(GfxRenderState::FogTableFromW, c.fromW ? 1 : 0);
        // FogTableFromW takes the distance from w, which reaches the device as its reciprocal.
        DrawFan(Quad(0, 0, kWidth, kHeight, c.z, 1.0f / c.w, kRed, c.specular));
        EXPECT_TRUE(Near(Pixel(32, 24), c.want, 2)) << c.name;
    }
    // Fog from depth: start 0.2, end 0.6 in depth units.
    Set(GfxRenderState::FogTableMode, gfx_Value(GfxFogMode::Linear));
    // The distance now comes from z: (0.6 - 0.6) / (0.6 - 0.2) = 0, so only the fog colour is
    // left.
    Set(GfxRenderState::FogTableFromW, 0);
    Set(GfxRenderState::FogStart, gfx_FloatBits(0.2f));
    Set(GfxRenderState::FogEnd, gfx_FloatBits(0.6f));
    ClearAll(kBlue);
    DrawFan(Quad(0, 0, kWidth, kHeight, 0.6f, 1, kRed));
    EXPECT_TRUE(Near(Pixel(32, 24), {0, 255, 0}, 2)) << "depth at the end";
    Set(GfxRenderState::FogEnable, 0);
    ClearAll(kBlue);
    DrawFan(Quad(0, 0, kWidth, kHeight, 0.6f, 1, kRed));
    EXPECT_TRUE(Near(Pixel(32, 24), {255, 0, 0}, 0)) << "fog off";
}

TEST_F(GlDeviceTest, DepthTestKeepsTheNearerSurface)
{
    Set(GfxRenderState::ZEnable, 1);
    ClearAll(0);
    // The steps build on each other's depth buffer, so their order matters and nothing is cleared
    // between them.
    struct Step
    {
        GfxCompare func;
        bool write;
        float z;
        uint32_t colour;
        Rgb after;
    };
    // The depth left behind is 0.3 after the first three steps. White at 0.1 passes without
    // writing, so blue at 0.2 still meets 0.3 and is drawn; had 0.1 been stored, it would fail.
    // Always then lets red through at 0.9 from behind.
    const Step steps[] = {
        {GfxCompare::LessEqual, true, 0.3f, kRed, {255, 0, 0}},
        {GfxCompare::LessEqual, true, 0.6f, kBlue, {255, 0, 0}},  // farther: hidden
        {GfxCompare::LessEqual, true, 0.3f, kGreen, {0, 255, 0}}, // equal depth passes
        {GfxCompare::LessEqual, false, 0.1f, kWhite, {255, 255, 255}},
        {GfxCompare::LessEqual, true, 0.2f, kBlue, {0, 0, 255}}, // the white quad wrote no depth
        {GfxCompare::Always, true, 0.9f, kRed, {255, 0, 0}},
    };
    for (const Step& s : steps)
    {
        Set(GfxRenderState::ZFunc, gfx_Value(s.func));
        Set(GfxRenderState::ZWriteEnable, s.write ? 1 : 0);
        DrawFan(Quad(0, 0, kWidth, kHeight, s.z, 1, s.colour));
        EXPECT_TRUE(Near(Pixel(20, 20), s.after, 0)) << "z " << s.z;
    }
    // With the depth test off, the last quad drawn wins whatever its depth.
    Set(GfxRenderState::ZEnable, 0);
    DrawFan(Quad(0, 0, kWidth, kHeight, 1.0f, 1, kGreen));
    EXPECT_TRUE(Near(Pixel(20, 20), {0, 255, 0}, 0));
}

TEST_F(GlDeviceTest, CullingByWindingOnScreen)
{
    // Top-left, top-right, bottom-left: clockwise as seen on the screen.
    const std::vector<ScreenVertex> clockwise = {{0, 0, 0.5f, 1, kRed, 0xFF000000u, 0, 0},
                                                 {kWidth, 0, 0.5f, 1, kRed, 0xFF000000u, 0, 0},
                                                 {0, kHeight, 0.5f, 1, kRed, 0xFF000000u, 0, 0}};
    // Swapping the last two vertices turns the winding round while the triangle covers the same
    // pixels.
    const std::vector<ScreenVertex> counter = {clockwise[0], clockwise[2], clockwise[1]};
    struct Case
    {
        // The cull value names the winding that is dropped: Clockwise hides the clockwise triangle
        // and draws the other.
        GfxCull cull;
        bool clockwiseDrawn, counterDrawn;
    };
    const Case cases[] = {
        {GfxCull::None, true, true}, {GfxCull::Clockwise, false, true}, {GfxCull::CounterClockwise, true, false}};
    for (const Case& c : cases)
    {
        Set(GfxRenderState::CullMode, gfx_Value(c.cull));
        ClearAll(kBlue);
        DrawFan(clockwise);
        // (5, 5) lies well inside the triangle that fills the top-left half of the buffer.
        EXPECT_TRUE(Near(Pixel(5, 5), c.clockwiseDrawn ? Rgb{255, 0, 0} : Rgb{0, 0, 255}, 0)) << gfx_Value(c.cull);
        ClearAll(kBlue);
        DrawFan(counter);
        EXPECT_TRUE(Near(Pixel(5, 5), c.counterDrawn ? Rgb{255, 0, 0} : Rgb{0, 0, 255}, 0)) << gfx_Value(c.cull);
    }
}

TEST_F(GlDeviceTest, TextureStagesAndSpecular)
{
    std::unique_ptr<GfxTexture> base = MakeTexture(1, 1, {0xFFC86432u});        // (200, 100, 50)
    std::unique_ptr<GfxTexture> environment = MakeTexture(1, 1, {0xFF141414u}); // (20, 20, 20)
    ASSERT_TRUE(base && environment);
    ASSERT_EQ(m_Device->SetTexture(0, base.get()), GfxResult::Ok);
    struct Case
    {
        const char* name;
        GfxTexOp op0, op1;
        bool specular;
        Rgb want;
    };
    const uint32_t diffuse = 0xFF80FFFFu; // (128, 255, 255)
    // Modulate multiplies and divides by 255: red is 200 * 128 / 255 = 100, while the 255s leave
    // green and blue at 100 and 50. Adding the environment gives (120, 120, 70), and adding the
    // specular colour raises blue to 150. A disabled stage 0 ends the chain, so the Add in stage 1
    // is not run and the vertex colour comes out.
    const Case cases[] = {
        {"modulate", GfxTexOp::Modulate, GfxTexOp::Disable, false, {100, 100, 50}},
        {"texture", GfxTexOp::SelectArg1, GfxTexOp::Disable, false, {200, 100, 50}},
        {"vertex colour", GfxTexOp::SelectArg2, GfxTexOp::Disable, false, {128, 255, 255}},
        {"stage 0 off", GfxTexOp::Disable, GfxTexOp::Add, false, {128, 255, 255}},
        {"environment added", GfxTexOp::Modulate, GfxTexOp::Add, false, {120, 120, 70}},
        {"specular added", GfxTexOp::Modulate, GfxTexOp::Disable, true, {100, 100, 150}},
    };
    // The second stage reads its texture through the second coordinate pair.
    ASSERT_EQ(m_Device->SetTexture(1, environment.get()), GfxResult::Ok);
    SetStage(1, GfxStageState::TexCoordIndex, 1);
    SetStage(1, GfxStageState::ColourArg1, gfx_Value(GfxTexArg::Texture));
    // Current is the result of stage 0, so Add in this stage puts the environment on top of the
    // base.
    SetStage(1, GfxStageState::ColourArg2, gfx_Value(GfxTexArg::Current));
    SetStage(1, GfxStageState::AlphaOp, gfx_Value(GfxTexOp::SelectArg2));
    // The 40-byte layout of a screen position, both colours and two coordinate pairs. DrawFan
    // takes another vertex type, so this test runs its own scene.
    struct TwoSetVertex
    {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float u0, v0, u1, v1;
    };
    for (const Case& c : cases)
    {
        SetStage(0, GfxStageState::ColourOp, gfx_Value(c.op0));
        SetStage(1, GfxStageState::ColourOp, gfx_Value(c.op1));
        Set(GfxRenderState::SpecularEnable, c.specular ? 1 : 0);
        const uint32_t specular = 0xFF000064u; // (0, 0, 100)
        const std::vector<TwoSetVertex> quad = {{0, 0, 0.5f, 1, diffuse, specular, 0, 0, 0.5f, 0.5f},
                                                {kWidth, 0, 0.5f, 1, diffuse, specular, 1, 0, 0.5f, 0.5f},
                                                {kWidth, kHeight, 0.5f, 1, diffuse, specular, 1, 1, 0.5f, 0.5f},
                                                {0, kHeight, 0.5f, 1, diffuse, specular, 0, 1, 0.5f, 0.5f}};
        ClearAll(0);
        ASSERT_EQ(m_Device->BeginScene(), GfxResult::Ok);
        ASSERT_EQ(m_Device->DrawPrimitive(
                      GfxPrimitive::TriangleFan,
                      GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE | GFX_VERTEX_SPECULAR | GFX_VERTEX_TEX2, quad.data(), 4),
                  GfxResult::Ok);
        ASSERT_EQ(m_Device->EndScene(), GfxResult::Ok);
        EXPECT_TRUE(Near(Pixel(32, 24), c.want, 1)) << c.name;
    }
}

// Each state key's own program draws exactly what the general program draws: texture stages, alpha
// test, colour key, specular and fog, in the combinations the renderer sets.
TEST_F(GlDeviceTest, ShaderVariantsDrawWhatTheGeneralProgramDraws)
{
    // Alpha rises by 17 a texel from 0 to 255. Where it comes from the texture, the reference of
    // 100 falls between texel 5 (85) and texel 6 (102), so the alpha test has both outcomes to
    // compare.
    std::vector<uint32_t> texels;
    for (uint32_t i = 0; i < 16; ++i)
        texels.push_back((i * 17u) << 24 | (255 - i * 16) << 16 | (i * 16) << 8 | (i * 7 + 30));
    std::unique_ptr<GfxTexture> texture = MakeTexture(4, 4, texels);
    ASSERT_TRUE(texture);
    struct Case
    {
        const char* name;
        GfxTexOp colourOp, alphaOp;
        uint32_t alphaFunc;  // 0: no alpha test
        bool specular;
        GfxFogMode fog;      // Exp: vertex fog from the specular alpha
        bool textured;
    };
    const Case cases[] = {
        {"modulate", GfxTexOp::Modulate, GfxTexOp::SelectArg1, 0, false, GfxFogMode::None, true},
        {"texture, alpha test", GfxTexOp::SelectArg1, GfxTexOp::SelectArg1, gfx_Value(GfxCompare::GreaterEqual), false, GfxFogMode::None, true},
        {"add, specular", GfxTexOp::Add, GfxTexOp::Modulate, 0, true, GfxFogMode::None, true},
        {"modulate 2x, linear fog", GfxTexOp::Modulate2x, GfxTexOp::SelectArg2, 0, false, GfxFogMode::Linear, true},
        {"untextured, vertex fog", GfxTexOp::Modulate, GfxTexOp::Disable, gfx_Value(GfxCompare::Greater), true, GfxFogMode::Exp, false},
        {"stage off", GfxTexOp::Disable, GfxTexOp::Disable, 0, false, GfxFogMode::None, true},
    };
    Set(GfxRenderState::FogColour, 0x2040C0);
    Set(GfxRenderState::FogStart, gfx_FloatBits(1.0f));
    // The quad's w is 10 at three corners and 20 at the fourth, so linear fog from 1 to 30 is
    // partial everywhere, with factors from (30 - 10) / 29 = 0.69 down to 0.34.
    Set(GfxRenderState::FogEnd, gfx_FloatBits(30.0f));
    Set(GfxRenderState::AlphaRef, 100);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m_Device->SetTexture(0, c.textured ? texture.get() : nullptr), GfxResult::Ok);
        SetStage(0, GfxStageState::ColourOp, gfx_Value(c.colourOp));
        SetStage(0, GfxStageState::AlphaOp, gfx_Value(c.alphaOp));
        Set(GfxRenderState::AlphaTestEnable, c.alphaFunc ? 1 : 0);
        Set(GfxRenderState::AlphaFunc, c.alphaFunc ? c.alphaFunc : gfx_Value(GfxCompare::Always));
        Set(GfxRenderState::SpecularEnable, c.specular ? 1 : 0);
        Set(GfxRenderState::FogEnable, c.fog != GfxFogMode::None ? 1 : 0);
        // Exp is only a marker in the table above and is not sent: fog stays enabled with table
        // mode None, and the factor then comes from the specular alpha.
        Set(GfxRenderState::FogTableMode, gfx_Value(c.fog == GfxFogMode::Linear ? GfxFogMode::Linear : GfxFogMode::None));
        Set(GfxRenderState::FogTableFromW, 1);
        std::vector<uint32_t> pictures[2];
        for (const GlShaderChoice choice : {GlShaderChoice::General, GlShaderChoice::Variants})
        {
            // The choice is made through a free function and not the device, so it stays until
            // changed; the call after the loop puts the variants back for later tests.
            gl_SetShaderChoice(choice);
            ClearAll(kBlue);
            std::vector<ScreenVertex> quad = Quad(4, 2, kWidth - 4, kHeight - 2, 0.5f, 0.1f, 0xC080FF40u, 0x60302010u);
            // Corners that differ in colour, specular and rhw make the interpolated inputs vary
            // over the picture, which a flat quad would not exercise.
            quad[1].diffuse = 0x40FF2080u;
            quad[2].specular = 0xF0103050u;
            quad[3].rhw = 0.05f;
            DrawFan(quad);
            // The comparison is false for General and true for Variants, so they fill entries 0
            // and 1.
            pictures[choice == GlShaderChoice::Variants] = ReadAll();
        }
        gl_SetShaderChoice(GlShaderChoice::Variants);
        // Two empty reads would compare equal and prove nothing.
        ASSERT_FALSE(pictures[0].empty());
        EXPECT_EQ(pictures[0], pictures[1]);
    }
    ASSERT_EQ(m_Device->SetTexture(0, nullptr), GfxResult::Ok);
}

TEST_F(GlDeviceTest, ColourKeyRemovesKeyTexels)
{
    // Left texel is the key (0), right texel red, in 5-6-5.
    GfxTextureDesc desc{2, 1, 1, GfxFormat::R5G6B5, true};
    GfxResult r;
    std::unique_ptr<GfxTexture> texture = m_Device->CreateTexture(desc, r);
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->IsColourKeyed());
    GfxLockedRect rect;
    ASSERT_EQ(texture->Lock(0, rect), GfxResult::Ok);
    const uint16_t texels[2] = {0x0000, 0xF800};
    std::memcpy(rect.bits, texels, 4);
    ASSERT_EQ(texture->Unlock(0), GfxResult::Ok);
    ASSERT_EQ(m_Device->SetTexture(0, texture.get()), GfxResult::Ok);
    SetStage(0, GfxStageState::ColourOp, gfx_Value(GfxTexOp::SelectArg1));
    for (bool keyOn : {true, false})
    {
        Set(GfxRenderState::ColourKeyEnable, keyOn ? 1 : 0);
        ClearAll(kBlue);
        DrawFan(Quad(0, 0, kWidth, kHeight, 0.5f, 1, kWhite));
        // The left texel covers columns 0 to 31 and the right one 32 to 63. With the key on, the
        // blue background shows through the left half; with it off, the key texel is drawn as the
        // black it holds.
        EXPECT_TRUE(Near(Pixel(16, 24), keyOn ? Rgb{0, 0, 255} : Rgb{0, 0, 0}, 0)) << keyOn;
        EXPECT_TRUE(Near(Pixel(48, 24), {255, 0, 0}, 0)) << keyOn;
    }
}

TEST_F(GlDeviceTest, BoundTextureOutlivesItsHandle)
{
    std::unique_ptr<GfxTexture> texture = MakeTexture(1, 1, {kGreen});
    ASSERT_EQ(m_Device->SetTexture(0, texture.get()), GfxResult::Ok);
    SetStage(0, GfxStageState::ColourOp, gfx_Value(GfxTexOp::SelectArg1));
    // The bound texture has to stay usable without its handle, as the draw below still samples it.
    // The fake differs: it reports null after the same steps.
    texture.reset();
    DrawFan(Quad(0, 0, kWidth, kHeight, 0.5f, 1, kWhite));
    EXPECT_TRUE(Near(Pixel(32, 24), {0, 255, 0}, 0));
    ASSERT_EQ(m_Device->SetTexture(0, nullptr), GfxResult::Ok);
}

TEST_F(GlDeviceTest, SixteenBitBackBufferReadsBackAsFiveSixFive)
{
    // Released from the device down to the window; MakeDevice then fills the members again, this
    // time with 16-bit colour and depth.
    m_Device.reset();
    m_Driver.reset();
    wnd_Destroy(m_Window);
    MakeDevice(16, {16, 0});
    ASSERT_EQ(m_Device->GetBackBufferFormat(), GfxFormat::R5G6B5);
    ClearAll(kGreen);
    // Ten columns wide, so column 0 of row 5 is red and column 20 still green.
    GfxRect left{0, 0, 10, static_cast<int32_t>(kHeight)};
    ASSERT_EQ(m_Device->Clear(GFX_CLEAR_TARGET, &left, kRed, 1, 0), GfxResult::Ok);
    GfxLockedRect rect;
    ASSERT_EQ(m_Device->LockBackBuffer(rect), GfxResult::Ok);
    EXPECT_EQ(rect.format, GfxFormat::R5G6B5);
    // As with textures, the refused lock must not disturb rect, which is read right after.
    EXPECT_EQ(m_Device->LockBackBuffer(rect), GfxResult::InvalidCall);
    const uint8_t* row = static_cast<const uint8_t*>(rect.bits) + 5 * rect.pitch;
    uint16_t red, green;
    std::memcpy(&red, row, 2);
    std::memcpy(&green, row + 20 * 2, 2);
    EXPECT_EQ(red, 0xF800);
    EXPECT_EQ(green, 0x07E0);
    EXPECT_EQ(m_Device->Present(), GfxResult::InvalidCall) << "not while locked";
    ASSERT_EQ(m_Device->UnlockBackBuffer(), GfxResult::Ok);
    EXPECT_EQ(m_Device->Present(), GfxResult::Ok);
}

TEST_F(GlDeviceTest, WorldVerticesGoThroughTheMatricesAndTheViewport)
{
    // 24 bytes: three floats of position, the colour and one coordinate pair, the stride of WORLD,
    // DIFFUSE and TEX1. There is no rhw, since the matrices produce w.
    struct WorldVertex
    {
        float x, y, z;
        uint32_t diffuse;
        float u, v;
    };
    const uint32_t format = GFX_VERTEX_WORLD | GFX_VERTEX_DIFFUSE | GFX_VERTEX_TEX1;
    GfxResult r;
    std::unique_ptr<GfxVertexBuffer> buffer = m_Device->CreateVertexBuffer(format, 3000, r);
    ASSERT_TRUE(buffer) << gfx_ResultName(r);
    void* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(buffer->Lock(GFX_LOCK_DISCARD | GFX_LOCK_WRITEONLY, data, size), GfxResult::Ok);
    EXPECT_EQ(size, 3000u * sizeof(WorldVertex));
    // The upper half of clip space in red: x -1..1, y 0..1.
    const WorldVertex upper[4] = {
        {-1, 1, 0.5f, kRed, 0, 0}, {1, 1, 0.5f, kRed, 0, 0}, {1, 0, 0.5f, kRed, 0, 0}, {-1, 0, 0.5f, kRed, 0, 0}};
    std::memcpy(data, upper, sizeof(upper));
    void* again = nullptr;
    EXPECT_EQ(buffer->Lock(0, again, size), GfxResult::InvalidCall);
    ASSERT_EQ(buffer->Unlock(), GfxResult::Ok);
    // Appended after the vertices in use: the lower half in green.
    ASSERT_EQ(buffer->Lock(GFX_LOCK_NOOVERWRITE | GFX_LOCK_WRITEONLY, data, size), GfxResult::Ok);
    const WorldVertex lower[4] = {{-1, 0, 0.5f, kGreen, 0, 0},
                                  {1, 0, 0.5f, kGreen, 0, 0},
                                  {1, -1, 0.5f, kGreen, 0, 0},
                                  {-1, -1, 0.5f, kGreen, 0, 0}};
    // data points to the start of the buffer under this lock too, so the new vertices go 4 * 24 =
    // 96 bytes in, to vertices 4 to 7. NOOVERWRITE requires that the first four stay untouched.
    std::memcpy(static_cast<uint8_t*>(data) + sizeof(upper), lower, sizeof(lower));
    ASSERT_EQ(buffer->Unlock(), GfxResult::Ok);

    ClearAll(kBlue);
    // Clip space maps to columns 16 to 47 and rows 8 to 31, so clip y = 0 falls on row 20: row 19
    // is the last red one and row 20 the first green.
    ASSERT_EQ(m_Device->SetViewport({16, 8, 32, 24, 0, 1}), GfxResult::Ok);
    GfxMatrix identity;
    ASSERT_EQ(m_Device->SetTransform(GfxTransform::World, identity), GfxResult::Ok);
    ASSERT_EQ(m_Device->SetTransform(GfxTransform::View, identity), GfxResult::Ok);
    ASSERT_EQ(m_Device->SetTransform(GfxTransform::Projection, identity), GfxResult::Ok);
    // Indices count from the draw's first vertex, so one array serves both quads, at 0 and at 4.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(m_Device->BeginScene(), GfxResult::Ok);
    ASSERT_EQ(m_Device->DrawIndexedPrimitiveVB(GfxPrimitive::TriangleList, buffer.get(), 0, 4, indices, 6),
              GfxResult::Ok);
    ASSERT_EQ(m_Device->DrawIndexedPrimitiveVB(GfxPrimitive::TriangleList, buffer.get(), 4, 4, indices, 6),
              GfxResult::Ok);
    EXPECT_EQ(m_Device->DrawIndexedPrimitiveVB(GfxPrimitive::TriangleList, buffer.get(), 2999, 4, indices, 6),
              GfxResult::InvalidCall);
    ASSERT_EQ(m_Device->EndScene(), GfxResult::Ok);
    std::vector<uint32_t> all = ReadAll();
    struct Case
    {
        int x, y;
        Rgb want;
    };
    const Case cases[] = {
        {16, 8, {255, 0, 0}},  {47, 19, {255, 0, 0}}, // top half of the viewport: clip y > 0
        {16, 20, {0, 255, 0}}, {47, 31, {0, 255, 0}}, // bottom half
        {15, 8, {0, 0, 255}},  {48, 20, {0, 0, 255}}, {30, 7, {0, 0, 255}}, {30, 32, {0, 0, 255}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Near(RgbOf(all[c.y * kWidth + c.x]), c.want, 0)) << c.x << "," << c.y;

    // A translation in the world matrix (row-vector convention: the bottom row) moves the picture.
    GfxMatrix shift;
    shift.m[3][0] = 2.0f; // a whole viewport to the right: out of sight
    ASSERT_EQ(m_Device->SetTransform(GfxTransform::World, shift), GfxResult::Ok);
    ClearAll(kBlue);
    ASSERT_EQ(m_Device->BeginScene(), GfxResult::Ok);
    ASSERT_EQ(m_Device->DrawIndexedPrimitiveVB(GfxPrimitive::TriangleList, buffer.get(), 0, 4, indices, 6),
              GfxResult::Ok);
    ASSERT_EQ(m_Device->EndScene(), GfxResult::Ok);
    // This pixel was red before the shift. Clip x now runs from 1 to 3, so the blue background
    // shows here.
    EXPECT_TRUE(Near(Pixel(30, 12), {0, 0, 255}, 0));
}

TEST_F(GlDeviceTest, ImageSurfacesBlitUpright)
{
    GfxResult r;
    std::unique_ptr<GfxSurface> surface = m_Device->CreateImageSurface(8, 4, r);
    ASSERT_TRUE(surface) << gfx_ResultName(r);
    EXPECT_EQ(surface->GetFormat(), m_Device->GetBackBufferFormat());
    GfxLockedRect rect;
    ASSERT_EQ(surface->Lock(GFX_LOCK_WRITEONLY, rect), GfxResult::Ok);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            // A red top row and a green right-hand column below it leave no symmetry, so a picture
            // that arrives upside down or mirrored fails.
            const uint32_t c = y == 0 ? kRed : (x == 7 ? kGreen : kBlue);
            std::memcpy(static_cast<uint8_t*>(rect.bits) + y * rect.pitch + x * 4, &c, 4);
        }
    EXPECT_EQ(m_Device->BlitFast(surface.get(), nullptr, 0, 0), GfxResult::InvalidCall) << "locked";
    ASSERT_EQ(surface->Unlock(), GfxResult::Ok);
    EXPECT_EQ(surface->IsLost(), GfxResult::Ok);

    ClearAll(0);
    ASSERT_EQ(m_Device->BlitFast(surface.get(), nullptr, 10, 5), GfxResult::Ok);
    // Twice the 8 x 4 picture in both directions, so each texel covers 2 x 2 pixels and the red
    // row fills rows 20 and 21.
    GfxRect stretched{0, 20, 16, 8};
    ASSERT_EQ(m_Device->Blit(surface.get(), nullptr, stretched), GfxResult::Ok);
    // The four bottom right texels: column 6 is blue and column 7 green.
    GfxRect corner{6, 2, 2, 2};
    ASSERT_EQ(m_Device->BlitFast(surface.get(), &corner, 40, 40), GfxResult::Ok);
    // 6 + 4 = 10 goes past the width of 8; a source rectangle is refused, not cut.
    GfxRect outside{6, 2, 4, 2};
    EXPECT_EQ(m_Device->BlitFast(surface.get(), &outside, 40, 40), GfxResult::InvalidCall);
    EXPECT_EQ(m_Device->GetBlitStatus(), GfxResult::Ok);
    std::vector<uint32_t> all = ReadAll();
    struct Case
    {
        int x, y;
        Rgb want;
    };
    const Case cases[] = {
        {10, 5, {255, 0, 0}},  {17, 5, {255, 0, 0}},  {10, 6, {0, 0, 255}}, {17, 8, {0, 255, 0}},
        {9, 5, {0, 0, 0}},     {10, 4, {0, 0, 0}},    {10, 9, {0, 0, 0}}, // fast blit: one texel a pixel
        {0, 20, {255, 0, 0}},  {15, 21, {255, 0, 0}}, {0, 22, {0, 0, 255}}, {0, 27, {0, 0, 255}},
        {0, 28, {0, 0, 0}},                                                // stretched to twice the size
        {40, 40, {0, 0, 255}}, {41, 41, {0, 255, 0}}, {42, 40, {0, 0, 0}}, // a source rectangle
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Near(RgbOf(all[c.y * kWidth + c.x]), c.want, 0)) << c.x << "," << c.y;
}

// The window's own pixels as presented, top row first, as 0x00RRGGBB words. Offscreen surfaces keep
// what was presented (a swap leaves them as they are).
std::vector<uint32_t> ReadWindow(int width, int height)
{
    std::vector<uint32_t> rows(static_cast<size_t>(width) * height);
    // Framebuffer 0 is the window's own. This needs the device's context current on the calling
    // thread, and leaves the read binding at 0.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // BGRA bytes read as little-endian words put red above green above blue, which matches the
    // colour constants.
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    std::vector<uint32_t> pixels(rows.size());
    // GL delivers the bottom row first, so row y is taken from height - 1 - y: of 48 rows, row 0
    // comes from row 47. The mask drops alpha.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] =
                rows[static_cast<size_t>(height - 1 - y) * width + x] & 0xFFFFFF;
    return pixels;
}

TEST_F(GlDeviceTest, PresentShowsTheWholeFrameInTheSurfaceTheWindowReallyHas)
{
    if (wnd_GetVideoDriverName() != "offscreen")
        GTEST_SKIP() << "reads back a surface that only the offscreen driver keeps after a swap";
    // A window wider than the back buffer: the frame is shown at its own size between two black bars.
    // The offscreen surface keeps the window's first size whatever the window reports later, as a
    // window does when full screen is asked for and never carried out.
    constexpr int kSurfaceWidth = 96, kSurfaceHeight = 48;
    m_Device.reset();
    m_Driver.reset();
    wnd_Destroy(m_Window);
    // The surface is as high as the back buffer and 32 pixels wider, so bars appear at the sides
    // only.
    MakeDevice(32, {24, 8}, kSurfaceWidth, kSurfaceHeight);
    wnd_Show(m_Window); // full screen applies to shown windows only
    // One colour a quarter, so that a corner shown enlarged cannot pass for the whole frame.
    const int32_t hw = kWidth / 2, hh = kHeight / 2;
    const struct
    {
        GfxRect rect;
        uint32_t colour;
    } quarters[] = {
        {{0, 0, hw, hh}, kRed}, {{hw, 0, hw, hh}, kGreen}, {{0, hh, hw, hh}, kBlue}, {{hw, hh, hw, hh}, kWhite}};
    for (const auto& q : quarters)
        ASSERT_EQ(m_Device->Clear(GFX_CLEAR_TARGET, &q.rect, q.colour, 1, 0), GfxResult::Ok);

    // Each step changes the same window further and is followed by a Present, without drawing
    // again. The lambdas capture nothing, so they convert to plain function pointers.
    const struct
    {
        const char* what;
        void (*change)(WndWindow*);
    } steps[] = {
        {"windowed", [](WndWindow*) {}},
        {"full screen at the desktop's size",
         [](WndWindow* w) {
             EXPECT_TRUE(wnd_SetFullScreen(w, WndFullScreen::Desktop, nullptr)) << wnd_GetLastError();
         }},
        {"back from full screen",
         [](WndWindow* w) { EXPECT_TRUE(wnd_SetFullScreen(w, WndFullScreen::Off, nullptr)) << wnd_GetLastError(); }},
        {"resized to a size the surface never takes", [](WndWindow* w) { wnd_SetClientSize(w, 200, 100); }},
    };
    // (96 - 64) / 2 = 16, so the frame fills columns 16 to 79; 15 and 80 are the nearest bar
    // columns.
    const int x0 = (kSurfaceWidth - static_cast<int>(kWidth)) / 2;
    const struct
    {
        int x, y;
        Rgb want;
    } points[] = {
        {x0 + 2, 2, {255, 0, 0}},
        {x0 + hw + 2, 2, {0, 255, 0}},
        {x0 + 2, hh + 2, {0, 0, 255}},
        {x0 + hw + 2, hh + 2, {255, 255, 255}},
        {x0 + static_cast<int>(kWidth) - 1, static_cast<int>(kHeight) - 1, {255, 255, 255}},
        {x0 - 1, hh, {0, 0, 0}},
        {x0 + static_cast<int>(kWidth), hh, {0, 0, 0}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change(m_Window);
        ASSERT_EQ(m_Device->Present(), GfxResult::Ok);
        // Read at the surface's first size in each step, whatever size the window reports by then.
        const std::vector<uint32_t> shown = ReadWindow(kSurfaceWidth, kSurfaceHeight);
        for (const auto& p : points)
            EXPECT_TRUE(Near(RgbOf(shown[static_cast<size_t>(p.y) * kSurfaceWidth + p.x]), p.want, 0))
                << p.x << "," << p.y;
    }
    // The back buffer keeps its contents after a present (screenshots read it after drawing).
    EXPECT_TRUE(Near(Pixel(0, 0), {255, 0, 0}, 0));
}

TEST_F(GlDeviceTest, PresentOfAFrameThatFillsTheSurfaceLeavesNothingOfTheFrameBefore)
{
    if (wnd_GetVideoDriverName() != "offscreen")
        GTEST_SKIP() << "reads back a surface that only the offscreen driver keeps after a swap";
    // No bars to clear: the frame alone must cover every pixel, at its own size and stretched.
    const struct
    {
        int width, height;
    } surfaces[] = {{static_cast<int>(kWidth), static_cast<int>(kHeight)},
                    {2 * static_cast<int>(kWidth), 2 * static_cast<int>(kHeight)}};
    for (const auto& s : surfaces)
    {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        m_Device.reset();
        m_Driver.reset();
        wnd_Destroy(m_Window);
        MakeDevice(32, {24, 8}, s.width, s.height);
        // Red first, blue last: a pixel that the second Present misses would still be red.
        for (const uint32_t colour : {kRed, kBlue})
        {
            ASSERT_EQ(m_Device->Clear(GFX_CLEAR_TARGET, nullptr, colour, 1, 0), GfxResult::Ok);
            ASSERT_EQ(m_Device->Present(), GfxResult::Ok);
        }
        const std::vector<uint32_t> shown = ReadWindow(s.width, s.height);
        // Counted, and checked once, so that a failure gives one message and not up to 128 x 96 =
        // 12288.
        size_t wrong = 0;
        for (const uint32_t pixel : shown)
            wrong += Near(RgbOf(pixel), {0, 0, 255}, 0) ? 0 : 1;
        EXPECT_EQ(wrong, 0u) << "pixels not of the last frame";
    }
}

} // namespace
