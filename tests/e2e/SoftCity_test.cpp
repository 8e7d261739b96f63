// The demo city block drawn headless by the software renderer, set up as the game sets it up: the
// software render API with its device on the SDL software display, the renderer on it, the models
// from the built game folder through the asset manager and the hierarchy cache, the palette
// "Bleak3.pal" with its table cache made in the user folder. Each view is read back with the
// renderer's own screenshot of the presented back buffer and checked by what must lie where.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/math/TFrame.h"
#include "library/render/font/TFont.h"
#include "library/render/soft/SoftwareCore.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/soft/TSoftRender.h"
#include "library/scene/HierarchyCache.h"
#include "library/scene/THierarchy.h"
#include "platform/window/Window.h"
#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"
#include "tools/demogen/DemoCity.h"

namespace
{
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr uint32_t kSkyColour = 0xFF7FA7D9u;
constexpr float kTextX = 6.0f;
constexpr float kTextY = 4.0f;

// A screenshot as 0x00RRGGBB pixels, top row first.
struct Picture
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    TBuffer file;  // the screenshot as it came

    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The 24-bit Targa file the software core writes: an 18-byte header, rows bottom first, blue green
// red, then the trailer.
Picture Decode(const TBuffer& file)
{
    Picture p;
    const uint8_t* d = file.GetData();
    if (!d || file.Size() < 18 || d[2] != 2 || d[16] != 24)
        return p;
    const int32_t w = d[12] | d[13] << 8, h = d[14] | d[15] << 8;
    if (file.Size() < 18 + 3 * w * h)
        return p;
    p.width = w;
    p.height = h;
    p.file = file;
    p.pixels.resize(size_t(w) * size_t(h));
    for (int32_t row = 0; row < h; ++row)
        for (int32_t x = 0; x < w; ++x)
        {
            const uint8_t* s = d + 18 + 3 * (size_t(h - 1 - row) * size_t(w) + size_t(x));
            p.pixels[size_t(row) * size_t(w) + size_t(x)] = uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
        }
    return p;
}

int32_t Red(uint32_t c) { return int32_t((c >> 16) & 0xFF); }
int32_t Green(uint32_t c) { return int32_t((c >> 8) & 0xFF); }
int32_t Blue(uint32_t c) { return int32_t(c & 0xFF); }

// What the demo's textures look like after the palette: grass is green, the road, the pavement and
// the roofs are greys, the sky is the clear colour's palette entry.
enum class Look
{
    Sky,
    Grass,
    Grey,
};

bool Matches(uint32_t c, Look look, uint32_t sky)
{
    switch (look)
    {
    case Look::Sky:
        return c == sky;
    case Look::Grass:
        return Green(c) > Red(c) + 30 && Green(c) > Blue(c) + 30;
    case Look::Grey:
        return c != sky && std::abs(Red(c) - Green(c)) <= 40 && std::abs(Green(c) - Blue(c)) <= 40;
    }
    return false;
}

const char* Name(Look look)
{
    return look == Look::Sky ? "sky" : look == Look::Grass ? "grass" : "grey";
}

class SoftCity : public ::testing::Test
{
protected:
    // One display for the whole program, as the other end-to-end tests keep it.
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(e2e::StartSuite("bkn_e2e_softcity", s_pUser));

        rapi_InstallSoftwareRenderer();
        s_pAPI = new TRenderAPI_Software;
        s_pWindow = wnd_Create("soft city", kWidth, kHeight, WND_HIDDEN);
        ASSERT_NE(s_pWindow, nullptr) << wnd_GetLastError();
        TDeviceSettings settings{};
        settings.hWnd = s_pWindow;
        settings.bFullScreen = 0;
        settings.nBuffers = 2;
        settings.mode = TDisplayMode{uint32_t(kWidth), uint32_t(kHeight), 8, 0};
        settings.textureQuality = 0;
        s_pDevice = s_pAPI->CreateDevice(&settings);
        ASSERT_NE(s_pDevice, nullptr);
        s_pRender = s_pAPI->CreateRenderer(s_pDevice);
        ASSERT_NE(s_pRender, nullptr);
        s_pRender->Initialize(kWidth, kHeight, 8);
        hie_SetRender(s_pRender);
        s_pCity = hie_GetInstancedHierarchy(DEMO_CITY_MODEL);
        ASSERT_NE(s_pCity, nullptr);
    }

    static void TearDownTestSuite()
    {
        if (s_pCity)
            hie_ReleasInstancedHierarchy(DEMO_CITY_MODEL);
        hie_SetRender(nullptr);
        e2e::DestroyDisplay(s_pAPI, s_pRender, s_pDevice, s_pWindow);
        delete s_pAPI;
        rapi_RemoveSoftwareRenderer();
        AssetMgr_Destroy();
        delete s_pUser;
        s_pCity = nullptr;
        s_pAPI = nullptr;
    }

    // One frame of the block seen from eye towards target, presented and read back.
    static Picture Draw(const Vec3& eye, const Vec3& target, const Vec3& up, TFont* font = nullptr,
                        const char* text = nullptr, uint32_t topColour = 0xFFFFFFFFu,
                        uint32_t bottomColour = 0xFFFFC040u)
    {
        TRender& r = *s_pRender;
        r.BeginFrame();
        r.SetClearValues(kSkyColour, 1.0f, 0);
        r.Clear(0x3);
        const Mat34 view = TFrame::LookingView(eye, target, up);
        r.SetViewMatrix(view);
        r.SetWorldIdentity();
        s_pCity->Draw(0, VIS_PARTIAL | CLIP_ALL);
        if (font && text)
            font->DrawString(kTextX, kTextY, 0.0f, topColour, bottomColour, text, false);
        r.Flush();
        r.FlushSortedPolygons();
        r.EndFrame();
        s_LastTriangles = r.GetStats().trianglesEmitted;
        r.Present();
        TBuffer shot;
        if (r.SaveScreenshot(shot) <= 0)
            return Picture();
        // What reached the display is the frame, index by index through the palette.
        const auto* soft = static_cast<TSoftRender*>(s_pRender);
        const uint8_t* frame = soft->GetFrameBuffer();
        s_LastFrameMismatches = 0;
        const Picture picture = Decode(shot);
        for (size_t i = 0; i < picture.pixels.size(); ++i)
            s_LastFrameMismatches += picture.pixels[i] != g_SoftCore.paletteColours[frame[i]];
        return picture;
    }

    // A picture that failed its checks is kept in the build folder to be looked at.
    void KeepIfFailed(const Picture& picture, const std::string& name)
    {
        if (HasFailure() && picture.file.GetData())
            std::ofstream(std::string(BKN_E2E_OUTPUT_DIR) + "/" + name + ".actual.tga", std::ios::binary)
                .write(reinterpret_cast<const char*>(picture.file.GetData()), picture.file.Size());
    }

    // The palette entry the clear colour became.
    static uint32_t SkyEntry() { return g_SoftCore.paletteColours[static_cast<TSoftRender*>(s_pRender)->GetClearColour()]; }

    static inline int32_t s_LastTriangles = 0;
    static inline int32_t s_LastFrameMismatches = 0;
    static TempDir* s_pUser;
    static TRenderAPI_Software* s_pAPI;
    static WndWindow* s_pWindow;
    static TRenderDevice* s_pDevice;
    static TRender* s_pRender;
    static THierarchy* s_pCity;
};
TempDir* SoftCity::s_pUser = nullptr;
TRenderAPI_Software* SoftCity::s_pAPI = nullptr;
WndWindow* SoftCity::s_pWindow = nullptr;
TRenderDevice* SoftCity::s_pDevice = nullptr;
TRender* SoftCity::s_pRender = nullptr;
THierarchy* SoftCity::s_pCity = nullptr;

// Straight down over the east side, north up: the road from x = 30 to 42 fills the left 96 columns,
// the grass out to the ground's edge at x = 60 the next 144, and the sky shows beyond. From the
// south-east the buildings stand on the block under the sky, with grass in the near corner.
TEST_F(SoftCity, ViewsOfTheBlock)
{
    const Vec3 north{0.0f, 0.0f, -1.0f};
    const Vec3 up{0.0f, 1.0f, 0.0f};
    struct Probe
    {
        int32_t x, y;
        Look look;
    };
    struct Case
    {
        const char* name;
        Vec3 eye, target, up;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"softcity_topdown",
         Vec3{50, 40, 0},
         Vec3{50, 0, 0},
         north,
         {{30, 60, Look::Grey},
          {80, 200, Look::Grey},
          {100, 120, Look::Grass},
          {160, 120, Look::Grass},
          {237, 20, Look::Grass},
          {243, 20, Look::Sky},
          {300, 230, Look::Sky}}},
        {"softcity_overview",
         Vec3{74, 30, 40},
         Vec3{0, 4, 0},
         up,
         {{160, 2, Look::Sky}, {5, 5, Look::Sky}, {300, 230, Look::Grass}, {10, 150, Look::Grey}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Picture p = Draw(c.eye, c.target, c.up);
        ASSERT_EQ(p.width, kWidth);
        ASSERT_EQ(p.height, kHeight);
        EXPECT_GT(s_LastTriangles, 0);
        EXPECT_EQ(s_LastFrameMismatches, 0) << "pixels of the back buffer that are not the frame's";
        const uint32_t sky = SkyEntry();
        for (const Probe& probe : c.probes)
            EXPECT_TRUE(Matches(p.At(probe.x, probe.y), probe.look, sky))
                << Name(probe.look) << " expected at " << probe.x << ", " << probe.y << ": " << std::hex
                << p.At(probe.x, probe.y);
        KeepIfFailed(p, c.name);
    }
}

// A line of text drawn over the sky changes the picture inside its box and nowhere else.
TEST_F(SoftCity, TextChangesOnlyItsBox)
{
    const Vec3 eye{74, 30, 40}, target{0, 4, 0}, up{0, 1, 0};
    TFont font(s_pRender, "handelLarge");
    ASSERT_GT(font.GetLineHeight(), 0);
    const char* text = "DemoCity";
    const int32_t width = font.GetTextWidth(text);
    ASSERT_GT(width, 0);
    const Picture plain = Draw(eye, target, up);
    const Picture lettered = Draw(eye, target, up, &font, text);
    ASSERT_EQ(plain.pixels.size(), lettered.pixels.size());
    ASSERT_FALSE(plain.pixels.empty());

    int32_t inside = 0, outside = 0;
    const int32_t x0 = int32_t(kTextX), y0 = int32_t(kTextY);
    const int32_t x1 = x0 + width + 1, y1 = y0 + font.GetLineHeight() + 1;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            if (plain.At(x, y) != lettered.At(x, y))
                ++(x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, width * font.GetLineHeight() / 10) << "the glyphs cover part of their box";
    KeepIfFailed(lettered, "softcity_text");
}
// Software text is the glyph texture's own texels: the top and bottom colours that shade it on the
// hardware renderer leave these pixels as they are.
TEST_F(SoftCity, TextIsDrawnFromTheGlyphTextureAlone)
{
    const Vec3 eye{74, 30, 40}, target{0, 4, 0}, up{0, 1, 0};
    TFont font(s_pRender, "handelLarge");
    const Picture warm = Draw(eye, target, up, &font, "DemoCity", 0xFFFFFFFFu, 0xFFFFC040u);
    const Picture cold = Draw(eye, target, up, &font, "DemoCity", 0xFF0000FFu, 0xFF00FF00u);
    const Picture plain = Draw(eye, target, up);
    ASSERT_FALSE(warm.pixels.empty());
    EXPECT_NE(warm.pixels, plain.pixels) << "the text is drawn";
    EXPECT_EQ(warm.pixels, cold.pixels);
    KeepIfFailed(cold, "softcity_text_colours");
}
}  // namespace
