// Text drawn in the game's fonts through the hardware renderer on the headless GL context, set up
// the way the game sets up its display (render API manager, profiled device, renderer), and read
// back with the renderer's own capture. Each glyph must land in its cell with its page's picture,
// in the colours asked, and nothing may be drawn outside the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "library/foundation/AssetMgr.h"
#include "library/render/TRender.h"
#include "library/render/font/TFont.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/api/TRenderProfile.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "platform/window/Window.h"
#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
constexpr int32_t kWidth = 512;
constexpr int32_t kHeight = 96;
constexpr float kTextX = 7.0f;
constexpr float kTextY = 11.0f;

// One display for the whole program: starting and stopping the video system again and again loses
// a little memory inside the EGL driver, which the leak checker would pin on the tests.
class FontPixels : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(e2e::StartSuite("bkn_e2e_fonts", s_pUser));

        s_pProfile = new TRenderProfile;
        ASSERT_EQ(s_pProfile->SelectFirstUsable(), S_OK);
        s_pAPI = s_pProfile->GetAPI(uint32_t(s_pProfile->GetCurrentAPI()));
        ASSERT_NE(s_pAPI, nullptr);
        const TDeviceSettings* chosen = s_pAPI->GetDeviceSettings(uint32_t(s_pAPI->GetSelectedDevice()));
        ASSERT_NE(chosen, nullptr);
        TDeviceSettings settings = *chosen;
        s_pWindow = wnd_Create("font pixels", kWidth, kHeight, WND_HIDDEN);
        ASSERT_NE(s_pWindow, nullptr) << wnd_GetLastError();
        settings.hWnd = s_pWindow;
        settings.bFullScreen = 0;
        settings.mode.width = kWidth;
        settings.mode.height = kHeight;
        s_pDevice = s_pAPI->CreateDevice(&settings);
        ASSERT_NE(s_pDevice, nullptr);
        s_pRender = s_pAPI->CreateRenderer(s_pDevice);
        ASSERT_NE(s_pRender, nullptr);
        s_pRender->Initialize(kWidth, kHeight, 32);
    }

    static void TearDownTestSuite()
    {
        e2e::DestroyDisplay(s_pAPI, s_pRender, s_pDevice, s_pWindow);
        delete s_pProfile;
        AssetMgr_Destroy();
        delete s_pUser;
        s_pProfile = nullptr;
        s_pUser = nullptr;
        unsetenv("BKN_GAME_DIR");
        unsetenv("BKN_USER_DIR");
    }

    void SetUp() override
    {
        if (!s_pRender)
            GTEST_SKIP() << "no display could be made (the suite's set-up failed)";
    }

    // One frame holding the text alone, captured before it is shown.
    static TImage DrawAndCapture(TFont& font, const char* text, uint32_t top, uint32_t bottom)
    {
        TRender& r = *s_pRender;
        r.BeginFrame();
        r.SetClearValues(0xFF000000u, 1.0f, 0);
        r.Clear(0x3);
        font.DrawString(kTextX, kTextY, 0.0f, top, bottom, text, false);
        r.Flush();
        r.FlushSortedPolygons();
        r.EndFrame();
        TBuffer shot;
        const int32_t size = r.SaveScreenshot(shot);
        r.Present();
        if (size <= 0)
            return TImage();
        return tga_Parse(shot);
    }

    static inline TempDir* s_pUser = nullptr;
    static inline TRenderProfile* s_pProfile = nullptr;
    static inline TRenderAPI* s_pAPI = nullptr;
    static inline WndWindow* s_pWindow = nullptr;
    static inline TRenderDevice* s_pDevice = nullptr;
    static inline TRender* s_pRender = nullptr;
};

const uint8_t* PixelAt(const TImage& image, int32_t x, int32_t y)
{
    return image.m_Pixels.GetData() + 4 * (size_t(y) * size_t(image.m_Width) + size_t(x));
}

// A page picture as the font's texture was made from it.
TImage PageImage(const char* fontName, int32_t page, int32_t pageCount)
{
    const std::string name = fnt_PageTextureName(fontName, page, pageCount);
    const TTexture descriptor(GetAsset((name + ".tx").c_str()));
    const TString image = descriptor.GetLevelImage(TEXIMG_RGBA32, descriptor.GetWidth(), descriptor.GetHeight());
    return tga_Parse(GetAsset((std::string(image.c_str()) + ".tga").c_str()));
}

// Premultiplied brightness (0..255) of the page at a texture position, bilinear between texels as
// the device filters it.
double PageInk(const TImage& page, float u, float v)
{
    const float fx = std::clamp(u * float(page.m_Width) - 0.5f, 0.0f, float(page.m_Width - 1));
    const float fy = std::clamp(v * float(page.m_Height) - 0.5f, 0.0f, float(page.m_Height - 1));
    const int32_t x0 = int32_t(fx), y0 = int32_t(fy);
    const int32_t x1 = std::min(x0 + 1, page.m_Width - 1), y1 = std::min(y0 + 1, page.m_Height - 1);
    const float ax = fx - float(x0), ay = fy - float(y0);
    auto ink = [&](int32_t x, int32_t y) {
        const uint8_t* p = PixelAt(page, x, y);
        const double alpha = std::min(1.0, double(p[3]) / double(IMG_ALPHA_OPAQUE));
        return (double(p[0]) + p[1] + p[2]) / 3.0 * alpha;
    };
    return (ink(x0, y0) * (1 - ax) + ink(x1, y0) * ax) * (1 - ay) + (ink(x0, y1) * (1 - ax) + ink(x1, y1) * ax) * ay;
}

double Brightness(const uint8_t* p)
{
    return (double(p[0]) + p[1] + p[2]) / 3.0;
}

// Checks a captured line of white text against the font: nothing outside the text's box, each
// glyph's cell showing its page's picture of the glyph, spaces dark.
void ExpectTextPicture(const TImage& shot, const TFont& font, const char* name, const char* text)
{
    ASSERT_EQ(shot.m_Width, kWidth);
    ASSERT_EQ(shot.m_Height, kHeight);
    const int32_t x0 = int32_t(kTextX), y0 = int32_t(kTextY);
    const int32_t x1 = x0 + font.GetTextWidth(text), y1 = y0 + font.GetLineHeight();
    ASSERT_LE(x1, kWidth);
    ASSERT_LE(y1, kHeight);

    double outside = 0.0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            if (x < x0 || x >= x1 || y < y0 || y >= y1)
                outside = std::max(outside, Brightness(PixelAt(shot, x, y)));
    EXPECT_LE(outside, 1.0) << "the clear colour stays outside the text";

    double error = 0.0;
    double ink = 0.0;
    int32_t pixels = 0;
    int32_t penX = x0;
    for (const char* p = text; *p; ++p)
    {
        const TFontGlyph& g = font.Glyph(*p);
        const TImage page = PageImage(name, g.page, font.GetPageCount());
        ASSERT_FALSE(page.IsEmpty());
        double cellInk = 0.0;
        for (int32_t y = y0; y < y0 + g.height; ++y)
            for (int32_t x = penX; x < penX + g.advance; ++x)
            {
                // Pixel centres lie on whole screen coordinates: the cell's first pixel samples the
                // glyph's left edge.
                const float u = g.u0 + float(x - penX) / float(g.advance) * (g.u1 - g.u0);
                const float v = g.v0 + float(y - y0) / float(g.height) * (g.v1 - g.v0);
                const double seen = Brightness(PixelAt(shot, x, y));
                error += std::fabs(seen - PageInk(page, u, v));
                cellInk = std::max(cellInk, seen);
                ink += seen;
                ++pixels;
            }
        if (*p == ' ')
            EXPECT_LE(cellInk, 1.0) << "a space draws nothing";
        else
            EXPECT_GT(cellInk, 100.0) << "glyph '" << *p << "' has ink";
        penX += g.advance;
    }
    ASSERT_GT(pixels, 0);
    // Texture formats of fewer bits and the filter's rounding stay well below the ink itself.
    EXPECT_LT(error / pixels, 4.0) << "mean brightness " << ink / pixels;
    EXPECT_GT(ink / pixels, 20.0);
}
}  // namespace

TEST_F(FontPixels, EachGlyphLandsInItsCellWithItsPagesPicture)
{
    const char* const names[] = {"HandelSMALL_Hud", "handelLarge", "Trebuchet", "LucidaConsole6x10"};
    // All four at once, as the game keeps them.
    std::unique_ptr<TFont> fonts[4];
    for (int i = 0; i < 4; ++i)
        fonts[i] = std::make_unique<TFont>(s_pRender, names[i]);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(names[i]);
        const char* const text = "Hi, World 42";
        ExpectTextPicture(DrawAndCapture(*fonts[i], text, 0xFFFFFFFFu, 0xFFFFFFFFu), *fonts[i], names[i], text);
    }
}

// A font's pages are released with it; the next font's textures may take the very records they
// had, and must still be the ones drawn.
TEST_F(FontPixels, AFontLoadedAfterAnotherWentDrawsFromItsOwnPages)
{
    const char* const text = "Hi, World 42";
    {
        SCOPED_TRACE("the first font");
        TFont first(s_pRender, "HandelSMALL_Hud");
        ExpectTextPicture(DrawAndCapture(first, text, 0xFFFFFFFFu, 0xFFFFFFFFu), first, "HandelSMALL_Hud", text);
    }
    SCOPED_TRACE("the font after it");
    TFont next(s_pRender, "Trebuchet");
    ExpectTextPicture(DrawAndCapture(next, text, 0xFFFFFFFFu, 0xFFFFFFFFu), next, "Trebuchet", text);
}


TEST_F(FontPixels, TopAndBottomColoursShadeEachGlyphFromItsTopToItsBottom)
{
    TFont font(s_pRender, "handelLarge");
    const char* const text = "HIM";
    const TImage shot = DrawAndCapture(font, text, 0xFFFF0000u, 0xFF0000FFu);
    ASSERT_FALSE(shot.IsEmpty());

    const int32_t x0 = int32_t(kTextX), y0 = int32_t(kTextY);
    const int32_t width = font.GetTextWidth(text), height = font.GetLineHeight();
    // Sums of red, green and blue over the top and the bottom third of the line.
    double top[3] = {}, bottom[3] = {};
    for (int32_t y = y0; y < y0 + height; ++y)
        for (int32_t x = x0; x < x0 + width; ++x)
        {
            const uint8_t* p = PixelAt(shot, x, y);
            double* sum = y < y0 + height / 3 ? top : y >= y0 + 2 * height / 3 ? bottom : nullptr;
            if (sum)
                for (int c = 0; c < 3; ++c)
                    sum[c] += p[c];
        }
    ASSERT_GT(top[0] + top[2], 0.0);
    ASSERT_GT(bottom[0] + bottom[2], 0.0);
    EXPECT_GT(top[0], 2.0 * top[2]) << "red above";
    EXPECT_GT(bottom[2], 2.0 * bottom[0]) << "blue below";
    EXPECT_LT(top[1] + bottom[1], 0.01 * (top[0] + bottom[2])) << "no green was asked for";
}
