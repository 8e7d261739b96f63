// The software renderer on the recording software display: its frame geometry and projection, the
// clear flags with the depth sign that stands in for clearing the Z-buffer, polygons through the
// pipeline (textured only, nearer kept, no depth ghosts from two frames back), screen rectangles, the
// frame reaching the display at 8 and 16 bits, the dedicated server's rules and the render API's
// wiring. Pixels are read from the renderer's frame and from what the fake display showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/GameSwitches.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TBuffer.h"
#include "library/render/soft/SoftRaster.h"
#include "library/render/soft/SoftTexture.h"
#include "library/render/soft/SoftwareCore.h"
#include "library/render/image/TImage.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/soft/TRenderDevice_DD.h"
#include "library/render/soft/TSoftRender.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "platform/gfx/GfxSoft.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempLog.h"

namespace
{
// --- the test palette: known colours at known indices ---------------------------------------------
constexpr uint8_t kBlack = 0;
constexpr uint8_t kWhite = 1;
constexpr uint8_t kRed = 2;
constexpr uint8_t kGreen = 3;
constexpr uint8_t kBlue = 4;
constexpr uint8_t kYellow = 5;
constexpr uint8_t kSky = 6;

uint32_t PaletteColour(int i)
{
    static const uint32_t named[7] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x80A8D8};
    if (i < 7)
        return named[i];
    if (i < 40)
    {
        const uint32_t g = uint32_t(i - 6) * 7;
        return g << 16 | g << 8 | g;
    }
    // A 6 x 6 x 6 colour cube fills the rest.
    const int c = i - 40;
    const uint32_t r = uint32_t(c / 36) * 51, g = uint32_t(c / 6 % 6) * 51, b = uint32_t(c % 6) * 51;
    return r << 16 | g << 8 | b;
}

std::vector<uint8_t> PaletteFile()
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 256; ++i)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(uint8_t(PaletteColour(i) >> (8 * b)));
    return bytes;
}

std::vector<uint8_t> Bytes(const TBuffer& buffer)
{
    const uint8_t* p = buffer.GetData();
    return p ? std::vector<uint8_t>(p, p + buffer.Size()) : std::vector<uint8_t>();
}

// --- textures: a ".tx" descriptor and its 32-bit Targa image ---------------------------------------
struct Rgba
{
    uint8_t r, g, b, a;  // alpha 0..128, 128 opaque
};
constexpr Rgba kOpaqueRed{255, 0, 0, 128};
constexpr Rgba kOpaqueGreen{0, 255, 0, 128};
constexpr Rgba kOpaqueBlue{0, 0, 255, 128};
constexpr Rgba kOpaqueWhite{255, 255, 255, 128};

void AddTexture(const TempDir& game, const char* name, int32_t alphaMode, const std::function<Rgba(int, int)>& pixel)
{
    constexpr int kSize = 8;
    TBuffer pixels(kSize * kSize * 4);
    uint8_t* p = pixels.Lock();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x, p += 4)
        {
            const Rgba c = pixel(x, y);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    pixels.Unlock();
    game.Write(std::string("assets/") + name + ".tga",
               Bytes(tga_construct(TImage(IMGFMT_RGBA32, pixels, kSize, kSize), nullptr)));
    TTexture descriptor;
    descriptor.SetName(name);
    descriptor.m_AlphaMode = alphaMode;
    descriptor.AddLevelImage(TEXIMG_RGBA32, kSize, kSize, name);
    game.Write(std::string("assets/") + name + ".tx", Bytes(descriptor.Write()));
}

// Quadrants: red top left, green top right, blue bottom left, white bottom right.
Rgba Quadrants(int x, int y)
{
    return y < 4 ? (x < 4 ? kOpaqueRed : kOpaqueGreen) : (x < 4 ? kOpaqueBlue : kOpaqueWhite);
}

// The game folder every test mounts, made once and removed at the end: the palette, its table cache
// (so that no test spends time building it) and the textures.
const TempDir& GameFolder()
{
    static const TempDir s_Game("bkn_softrender");
    static const bool s_Made = [] {
        const std::vector<uint8_t> palette = PaletteFile();
        s_Game.Write("assets/Bleak3.pal", palette);
        s_Game.Write("assets/Bleak3.palx", Bytes(swc_BuildPaletteBlock(palette.data())));
        AddTexture(s_Game, "quad8", TEXALPHA_OPAQUE, Quadrants);
        AddTexture(s_Game, "red8", TEXALPHA_OPAQUE, [](int, int) { return kOpaqueRed; });
        AddTexture(s_Game, "green8", TEXALPHA_OPAQUE, [](int, int) { return kOpaqueGreen; });
        // Keyed: the left half is a hole.
        AddTexture(s_Game, "keyed8", TEXALPHA_KEY, [](int x, int) { return x < 4 ? Rgba{255, 0, 0, 0} : kOpaqueGreen; });
        // Translucent red at half strength.
        AddTexture(s_Game, "halfred8", TEXALPHA_BLEND, [](int, int) { return Rgba{255, 0, 0, 64}; });
        return true;
    }();
    (void)s_Made;
    return s_Game;
}

// Any non-null pointer is a window to the fake display.
WndWindow* FakeWindow()
{
    static int s_Window;
    return reinterpret_cast<WndWindow*>(&s_Window);
}

struct DedicatedServer
{
    DedicatedServer()
    {
        g_GameSwitches.bDedicated = 1;
        swt_ForgetDedicatedName();
    }
    ~DedicatedServer()
    {
        g_GameSwitches.bDedicated = 0;
        swt_ForgetDedicatedName();
    }
};

class SoftRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_GameEnv = std::make_unique<ScopedEnv>("BKN_GAME_DIR", GameFolder().Path().c_str());
        m_UserEnv = std::make_unique<ScopedEnv>("BKN_USER_DIR", m_User.Path().c_str());
        ASSERT_TRUE(MountAssetFolder(GameFolder().Path()));
        gfx_SetSoftBackend(&m_Fake);
    }
    void TearDown() override
    {
        m_Render.reset();
        m_Device.reset();
        gfx_SetSoftBackend(nullptr);
        AssetMgr_Destroy();
    }

    // A live windowed device on the fake display, shown at its own size.
    TRenderDevice_DD& LiveDevice(uint32_t width, uint32_t height, uint32_t bits)
    {
        m_Render.reset();
        m_Fake.Config().clientRect = GfxRect{0, 0, int32_t(width), int32_t(height)};
        TDeviceSettings settings{};
        settings.hWnd = FakeWindow();
        settings.bFullScreen = 0;
        settings.nBuffers = 2;
        settings.mode = TDisplayMode{width, height, bits, 0};
        m_Device = std::make_unique<TRenderDevice_DD>();
        EXPECT_EQ(m_Device->Create(settings), S_OK);
        return *m_Device;
    }

    // A device that only describes a display: the renderer's geometry without any surface.
    TRenderDevice_DD& DescribedDevice(uint32_t width, uint32_t height)
    {
        m_Render.reset();
        m_Device = std::make_unique<TRenderDevice_DD>();
        m_Device->m_Settings.mode = TDisplayMode{width, height, 8, 0};
        return *m_Device;
    }

    TSoftRender& MakeRender(TRenderDevice_DD& device, int32_t bits = 8)
    {
        m_Render.reset();
        m_Render = std::make_unique<TSoftRender>(&device, RENDERAPI_WORK_BUFFER, RENDERAPI_WORK_BUFFER);
        m_Render->Initialize(int32_t(device.m_Settings.mode.width), int32_t(device.m_Settings.mode.height), bits);
        m_Render->BeginFrame();
        return *m_Render;
    }

    uint8_t Pixel(int32_t x, int32_t y) const { return m_Render->GetFrameBuffer()[y * m_Render->GetWidth() + x]; }

    int32_t CountPixels(uint8_t index) const
    {
        int32_t n = 0;
        const uint8_t* p = m_Render->GetFrameBuffer();
        for (int32_t i = 0; i < m_Render->GetWidth() * m_Render->GetHeight(); ++i)
            n += p[i] == index;
        return n;
    }

    TempDir m_User{"bkn_softrender_user"};
    std::unique_ptr<ScopedEnv> m_GameEnv;
    std::unique_ptr<ScopedEnv> m_UserEnv;
    GfxSoftFakeBackend m_Fake;
    std::unique_ptr<TRenderDevice_DD> m_Device;
    std::unique_ptr<TSoftRender> m_Render;
};

// An axis-aligned square facing the camera at depth z (the camera looks down -z), texture corner
// (0, 0) at its top left.
void DrawSquare(TRender& render, float z, float half)
{
    struct Vertex
    {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    const Vertex tl{-half, half, z, 0xFFFFFFFFu, 0.0f, 0.0f}, tr{half, half, z, 0xFFFFFFFFu, 1.0f, 0.0f};
    const Vertex bl{-half, -half, z, 0xFFFFFFFFu, 0.0f, 1.0f}, br{half, -half, z, 0xFFFFFFFFu, 1.0f, 1.0f};
    const Vertex triangles[6] = {tl, bl, br, tl, br, tr};
    render.SetVertexFormat(VFMT_COLOUR | VFMT_UV);
    render.DrawPolygons(triangles, 2);
}

// --- geometry and state -----------------------------------------------------------------------------

TEST_F(SoftRenderTest, FrameGeometryAndProjectionFollowTheDisplayMode)
{
    struct Case
    {
        uint32_t width, height;
    };
    // The picture always has the proportions of a 4:3 screen: a shorter display cuts it.
    Mat44 reference{};
    for (const Case c : {Case{640, 480}, Case{640, 400}})
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        TSoftRender& r = MakeRender(DescribedDevice(c.width, c.height));
        EXPECT_TRUE(r.IsSoftware());
        EXPECT_EQ(r.GetWidth(), int32_t(c.width));
        EXPECT_EQ(r.GetHeight(), int32_t(c.height));
        EXPECT_GE(r.GetFrameBufferSize(), int32_t(c.width * c.height));
        TRenderRect viewport;
        r.GetViewport(&viewport);
        EXPECT_EQ(viewport.width, int32_t(c.width));
        EXPECT_EQ(viewport.height, int32_t(c.height));
        if (c.height == 480)
            reference = *r.GetProjectionMatrix();
        else
            EXPECT_EQ(std::memcmp(r.GetProjectionMatrix(), &reference, sizeof(Mat44)), 0)
                << "a 640 x 400 display projects as a 640 x 480 one";
        EXPECT_EQ(r.GetRenderFlags(), 0u);
        EXPECT_EQ(r.GetClipPlaneMask(), uint32_t(CLIP_ALL));
        EXPECT_EQ(r.GetAppliedPair().flags, uint32_t(RSTATE_VERTEXCOLOUR | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE));
        EXPECT_EQ(r.GetClearColour(), kBlack);
    }
}

TEST_F(SoftRenderTest, SortModeOneIsNeverTaken)
{
    TSoftRender& r = MakeRender(DescribedDevice(320, 240));
    const struct
    {
        int32_t mode;
        int32_t expected;
    } steps[] = {{1, 0}, {2, 2}, {1, 2}, {0, 0}, {7, 0}};
    for (const auto& s : steps)
    {
        r.SetSortMode(s.mode);
        EXPECT_EQ(r.GetSortMode(), s.expected) << "after SetSortMode(" << s.mode << ")";
    }
    // Deferring callers (sprites, fonts) draw at once, so nothing waits in the buckets.
    TTextureRecord* t = r.LoadTexture("red8");
    r.SetSortMode(1);
    r.SetTexture(t);
    DrawSquare(r, -10.0f, 5.0f);
    EXPECT_EQ(r.GetDeferredCount(), 0);
    EXPECT_EQ(Pixel(160, 120), kRed);
    r.SetTexture(nullptr);
    r.ReleaseTexture(t);
}

TEST_F(SoftRenderTest, ClearColourIsTheNearestPaletteIndex)
{
    TSoftRender& r = MakeRender(DescribedDevice(64, 48));
    const struct
    {
        uint32_t colour;
        uint8_t index;
    } cases[] = {{0xFF000000u, kBlack}, {0xFFFFFFFFu, kWhite}, {0xFFFF0000u, kRed},    {0x00FE0101u, kRed},
                 {0xFF00FF00u, kGreen}, {0xFF0000FFu, kBlue},  {0xFFFFFF00u, kYellow}, {0xFF7FA7D9u, kSky}};
    for (const auto& c : cases)
    {
        r.SetClearValues(c.colour, 1.0f, 0);
        EXPECT_EQ(r.GetClearColour(), c.index) << std::hex << c.colour;
        r.Clear(2);
        EXPECT_EQ(CountPixels(c.index), 64 * 48) << std::hex << c.colour;
    }
}

TEST_F(SoftRenderTest, ClearFlags)
{
    TSoftRender& r = MakeRender(DescribedDevice(64, 48));
    struct Case
    {
        uint32_t flags;
        float depthScale;  // before the clear
        bool fills;
        float depthScaleAfter;
        bool zeroesDepth;
    };
    // The sign turning positive again also zeroes the Z-buffer: no depth two frames old survives.
    const Case cases[] = {
        {2, 0.5f, true, 0.5f, false},   {1, 0.5f, false, -0.5f, false}, {3, 0.5f, true, -0.5f, false},
        {1, -0.5f, false, 0.5f, true},  {8, 0.5f, false, 0.5f, true},   {4, 0.5f, false, 0.5f, false},
        {0xA, 0.5f, true, 0.5f, true},
    };
    r.SetClearValues(0xFFFFFFFFu, 1.0f, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE("flags " + std::to_string(c.flags) + " from depth scale " + std::to_string(c.depthScale));
        std::memset(r.GetFrameBuffer(), kYellow, size_t(r.GetFrameBufferSize()));
        g_SoftCore.depthScale = c.depthScale;
        for (int32_t i = 0; i < g_SoftCore.zBufferSize; ++i)
            g_SoftCore.zBuffer[i] = 77;
        r.Clear(c.flags);
        EXPECT_EQ(CountPixels(c.fills ? kWhite : kYellow), 64 * 48);
        EXPECT_EQ(g_SoftCore.depthScale, c.depthScaleAfter);
        int32_t zeroes = 0;
        for (int32_t i = 0; i < g_SoftCore.zBufferSize; ++i)
            zeroes += g_SoftCore.zBuffer[i] == 0;
        EXPECT_EQ(zeroes, c.zeroesDepth ? 64 * 48 : 0);
    }
}

// --- polygons ----------------------------------------------------------------------------------------

TEST_F(SoftRenderTest, TexturedPolygonsAreDrawnUntexturedOnesAreNot)
{
    TSoftRender& r = MakeRender(DescribedDevice(320, 240));
    r.SetState(RSTATE_TWOSIDED | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE);
    r.SetClearValues(0xFF000000u, 1.0f, 0);
    r.Clear(3);

    r.SetTexture(nullptr);
    DrawSquare(r, -20.0f, 5.0f);
    EXPECT_EQ(CountPixels(kBlack), 320 * 240) << "untextured polygons leave the frame alone";

    // The focal length is the screen's width: a square of side 10 at depth 20 covers the middle half.
    TTextureRecord* quad = r.LoadTexture("quad8");
    ASSERT_NE(quad, nullptr);
    r.SetTexture(quad);
    DrawSquare(r, -20.0f, 5.0f);
    const struct
    {
        int32_t x, y;
        uint8_t index;
    } probes[] = {{120, 80, kRed}, {200, 80, kGreen}, {120, 160, kBlue}, {200, 160, kWhite},
                  {70, 120, kBlack}, {250, 120, kBlack}, {160, 30, kBlack}, {160, 210, kBlack}};
    for (const auto& p : probes)
        EXPECT_EQ(Pixel(p.x, p.y), p.index) << "at " << p.x << ", " << p.y;
    const int32_t covered = 320 * 240 - CountPixels(kBlack);
    // 160 x 160, give or take the edge columns and rows that the spans include.
    EXPECT_GE(covered, 159 * 159);
    EXPECT_LE(covered, 162 * 162);

    // The stage is of no account; the handle picks the texture.
    r.SetStageTexture(3, quad->handle);
    EXPECT_EQ(r.GetTexture(), quad);
    r.SetStageTexture(0, 0);
    EXPECT_EQ(r.GetTexture(), nullptr);
    r.ReleaseTexture(quad);
}

// Frames of quads; each frame starts with Clear(3). Red is near (depth 5), green far (depth 20).
TEST_F(SoftRenderTest, DepthWithoutClearingKeepsTheNearerAcrossFrames)
{
    struct Quad
    {
        const char* texture;
        float z;
    };
    struct Case
    {
        const char* name;
        std::vector<std::vector<Quad>> frames;
        uint8_t centre;  // the middle pixel after the last frame
    };
    const Quad nearRed{"red8", -5.0f}, farGreen{"green8", -20.0f};
    const std::vector<Case> cases = {
        {"near first", {{nearRed, farGreen}}, kRed},
        {"far first", {{farGreen, nearRed}}, kRed},
        {"the same scene a frame later", {{farGreen, nearRed}, {farGreen, nearRed}}, kRed},
        {"far alone after near", {{nearRed}, {farGreen}}, kGreen},
        // The depth sign comes back after two frames; the near square of the first frame must not
        // hide the far one drawn in the third.
        {"far alone two frames after near", {{nearRed}, {}, {farGreen}}, kGreen},
        {"far alone three frames after near", {{nearRed}, {}, {}, {farGreen}}, kGreen},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TSoftRender& r = MakeRender(DescribedDevice(320, 240));
        r.SetState(RSTATE_TWOSIDED | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE);
        TTextureRecord* red = r.LoadTexture("red8");
        TTextureRecord* green = r.LoadTexture("green8");
        for (const auto& frame : c.frames)
        {
            r.BeginFrame();
            r.Clear(3);
            for (const Quad& q : frame)
            {
                r.SetTexture(std::strcmp(q.texture, "red8") == 0 ? red : green);
                DrawSquare(r, q.z, 2.0f);
            }
        }
        EXPECT_EQ(Pixel(160, 120), c.centre);
        r.SetTexture(nullptr);
        r.ReleaseTexture(red);
        r.ReleaseTexture(green);
    }
}

// --- screen rectangles ----------------------------------------------------------------------------

TEST_F(SoftRenderTest, RectanglesMustLieInsideTheScreen)
{
    TSoftRender& r = MakeRender(DescribedDevice(64, 48));
    struct Case
    {
        float x, y, width, height;
        bool drawn;
    };
    const Case cases[] = {
        {54, 10, 10, 10, true},  {55, 10, 10, 10, false}, {0, 38, 10, 10, true},  {0, 39, 10, 10, false},
        {-1, 0, 10, 10, false},  {0, -0.5f, 10, 10, false}, {0, 0, 64, 48, true}, {10, 10, 1.5f, 10, false},
        {10, 10, 1.6f, 10, true}, {10, 10, 10, 1.0f, false}, {10, 10, -5, 10, false},
    };
    r.SetTexture(nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + " size " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        std::memset(r.GetFrameBuffer(), kWhite, size_t(r.GetFrameBufferSize()));
        r.DrawRect2D(c.x, c.y, c.width, c.height, nullptr);
        const int32_t filled = 64 * 48 - CountPixels(kWhite);
        if (c.drawn)
            EXPECT_EQ(filled, int32_t(c.width + 0.4f) * int32_t(c.height + 0.4f)) << "filled with index 0";
        else
            EXPECT_EQ(filled, 0);
    }
}

TEST_F(SoftRenderTest, TexturedRectanglesByKind)
{
    TSoftRender& r = MakeRender(DescribedDevice(64, 48));
    // Corners top left, bottom left, bottom right: u, v each.
    const float whole[6] = {0, 0, 0, 1, 1, 1};
    const float leftHalf[6] = {0, 0, 0, 1, 0.5f, 1};
    const float repeated[6] = {1, 2, 1, 3, 2, 3};
    struct Case
    {
        const char* texture;
        const float* corners;
        // Expected over the 16 x 16 rectangle at (8, 8), by quarter (top left, top right, bottom
        // left, bottom right); kSky stands for "left as it was".
        uint8_t quarters[4];
    };
    const Case cases[] = {
        {"quad8", whole, {kRed, kGreen, kBlue, kWhite}},
        {"quad8", repeated, {kRed, kGreen, kBlue, kWhite}},
        {"quad8", leftHalf, {kRed, kRed, kBlue, kBlue}},
        {"keyed8", whole, {kSky, kGreen, kSky, kGreen}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.texture);
        TTextureRecord* t = r.LoadTexture(c.texture);
        ASSERT_NE(t, nullptr);
        std::memset(r.GetFrameBuffer(), kSky, size_t(r.GetFrameBufferSize()));
        r.SetState(0);
        r.SetTexture(t);
        r.DrawRect2D(8, 8, 16, 16, c.corners);
        const int32_t centres[4][2] = {{12, 12}, {20, 12}, {12, 20}, {20, 20}};
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(Pixel(centres[q][0], centres[q][1]), c.quarters[q]) << "quarter " << q;
        // Each texel covers 2 x 2 pixels; nothing outside the rectangle changes.
        EXPECT_EQ(Pixel(8, 8), c.quarters[0]);
        EXPECT_EQ(Pixel(23, 23), c.quarters[3]);
        EXPECT_EQ(Pixel(7, 8), kSky);
        EXPECT_EQ(Pixel(24, 23), kSky);
        EXPECT_EQ(Pixel(23, 24), kSky);
        r.SetTexture(nullptr);
        r.ReleaseTexture(t);
    }

    // With vertex colour each corner starts with a colour word.
    TTextureRecord* quad = r.LoadTexture("quad8");
    const struct
    {
        uint32_t colour;
        float u, v;
    } coloured[3] = {{0xFFFFFFFFu, 0.5f, 0}, {0xFFFFFFFFu, 0.5f, 0.5f}, {0xFFFFFFFFu, 1, 0.5f}};
    r.SetState(RSTATE_VERTEXCOLOUR);
    r.SetTexture(quad);
    r.DrawRect2D(8, 8, 16, 16, coloured);
    EXPECT_EQ(Pixel(12, 12), kGreen) << "the top-right quadrant of the texture";
    EXPECT_EQ(Pixel(20, 20), kGreen);
    r.SetTexture(nullptr);
    r.ReleaseTexture(quad);

    // A translucent texture mixes into what is there: half red over white is pink.
    TTextureRecord* half = r.LoadTexture("halfred8");
    std::memset(r.GetFrameBuffer(), kWhite, size_t(r.GetFrameBufferSize()));
    r.SetState(0);
    r.SetTexture(half);
    r.DrawRect2D(8, 8, 16, 16, whole);
    const uint32_t pink = PaletteColour(Pixel(16, 16));
    EXPECT_GE(pink >> 16, 0xC0u) << std::hex << pink;
    EXPECT_GT((pink >> 8) & 0xFF, 0x40u) << std::hex << pink;
    EXPECT_LT((pink >> 8) & 0xFF, 0xC0u) << std::hex << pink;
    EXPECT_EQ(Pixel(4, 4), kWhite);
    r.SetTexture(nullptr);
    r.ReleaseTexture(half);
}

// --- presenting ---------------------------------------------------------------------------------

TEST_F(SoftRenderTest, PresentShowsTheFrameAtTheBackBuffersDepth)
{
    struct Case
    {
        uint32_t bits;
        int32_t tolerance;  // 5-6-5 keeps only the top bits of each channel
    };
    for (const Case c : {Case{8, 0}, Case{16, 8}})
    {
        SCOPED_TRACE(std::to_string(c.bits) + " bits");
        TSoftRender& r = MakeRender(LiveDevice(64, 48, c.bits), int32_t(c.bits));
        ASSERT_NE(m_Device->m_pBackBuffer, nullptr);
        ASSERT_EQ(m_Device->m_pBackBuffer->GetFormat().bitCount, c.bits);
        r.SetClearValues(0xFF80A8D8u, 1.0f, 0);
        r.Clear(3);
        r.SetTexture(nullptr);
        r.DrawRect2D(60, 40, 4, 8, nullptr);  // black up to the last column and row
        const uint32_t shownBefore = m_Fake.ShowCount();
        r.Present();
        ASSERT_EQ(m_Fake.ShowCount(), shownBefore + 1);
        ASSERT_EQ(m_Fake.ShownWidth(), 64u);
        ASSERT_EQ(m_Fake.ShownHeight(), 48u);
        const std::vector<uint32_t>& shown = m_Fake.Shown();
        auto near = [&](uint32_t a, uint32_t b) {
            for (int s = 0; s < 24; s += 8)
                if (std::abs(int32_t((a >> s) & 0xFF) - int32_t((b >> s) & 0xFF)) > c.tolerance)
                    return false;
            return true;
        };
        EXPECT_TRUE(near(shown[0], PaletteColour(kSky))) << std::hex << shown[0];
        EXPECT_TRUE(near(shown[59 + 47 * 64], PaletteColour(kSky))) << std::hex << shown[59 + 47 * 64];
        EXPECT_TRUE(near(shown[63 + 47 * 64], 0)) << std::hex << shown[63 + 47 * 64];
        EXPECT_TRUE(near(shown[60 + 40 * 64], 0)) << std::hex << shown[60 + 40 * 64];
        EXPECT_EQ(r.GetStats().trianglesEmitted, 0) << "the counters start again with the next frame";
        m_Render.reset();
    }
}

TEST_F(SoftRenderTest, PresentTriesAgainAfterTheSurfacesWereLost)
{
    TSoftRender& r = MakeRender(LiveDevice(64, 48, 8));
    r.SetClearValues(0xFFFF0000u, 1.0f, 0);
    r.Clear(2);
    m_Fake.FailNext(GfxSoftCall::Blit, GfxResult::SurfaceLost);
    const uint32_t shownBefore = m_Fake.ShowCount();
    r.Present();
    EXPECT_EQ(m_Fake.ShowCount(), shownBefore + 1) << m_Fake.Log();
    ASSERT_FALSE(m_Fake.Shown().empty());
    EXPECT_EQ(m_Fake.Shown()[0], PaletteColour(kRed));
}

// A movie's 5-6-5 picture reaches the 8-bit display as the nearest palette colours, scaled from its
// source rectangle onto the destination and clipped on both sides.
TEST_F(SoftRenderTest, TrueColourPicturesReachTheDisplayAsPaletteColours)
{
    // Quadrants in 5-6-5: red top left, green top right, blue bottom left, white bottom right; rows of
    // `pitch` pixels, black past the picture's width.
    auto picture = [](int32_t width, int32_t height, int32_t pitch) {
        std::vector<uint16_t> pixels(size_t(pitch) * size_t(height), 0);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < std::min(width, pitch); ++x)
                pixels[size_t(y * pitch + x)] = y < height / 2 ? (x < width / 2 ? 0xF800 : 0x07E0)
                                                               : (x < width / 2 ? 0x001F : 0xFFFF);
        return pixels;
    };
    struct Sample
    {
        int32_t x, y;
        uint8_t index;
    };
    struct Case
    {
        const char* name;
        int32_t width, height, pitch;
        TRenderRect source, dest;
        std::vector<Sample> samples;
    };
    const std::vector<Sample> quadrants = {{0, 0, kRed},    {31, 23, kRed},   {32, 0, kGreen}, {63, 23, kGreen},
                                           {0, 24, kBlue},  {31, 47, kBlue},  {32, 24, kWhite}, {63, 47, kWhite}};
    const Case cases[] = {
        {"the frame's own size", 64, 48, 64, {0, 0, 64, 48}, {0, 0, 64, 48}, quadrants},
        {"twice the frame, scaled down", 128, 96, 128, {0, 0, 128, 96}, {0, 0, 64, 48}, quadrants},
        {"rows longer than the picture", 64, 48, 80, {0, 0, 64, 48}, {0, 0, 64, 48}, quadrants},
        {"one quadrant stretched", 64, 48, 64, {0, 0, 32, 24}, {0, 0, 64, 48}, {{0, 0, kRed}, {63, 47, kRed}}},
        {"a source past the picture is clipped to it", 64, 48, 64, {32, 24, 1000, 1000}, {0, 0, 64, 48},
         {{0, 0, kWhite}, {63, 47, kWhite}}},
        {"a destination past the frame is clipped to it", 64, 48, 64, {0, 0, 64, 48}, {32, 24, 64, 48},
         {{0, 0, kSky}, {31, 47, kSky}, {32, 24, kRed}, {63, 47, kRed}}},
        {"a destination before the frame", 64, 48, 64, {0, 0, 64, 48}, {-32, -24, 64, 48},
         {{0, 0, kWhite}, {31, 23, kWhite}, {32, 24, kSky}}},
        {"rows shorter than the picture are refused", 64, 48, 10, {0, 0, 64, 48}, {0, 0, 64, 48},
         {{0, 0, kSky}, {63, 47, kSky}}},
        {"an empty destination draws nothing", 64, 48, 64, {0, 0, 64, 48}, {0, 0, 0, 48}, {{0, 0, kSky}}},
        {"a source outside the picture draws nothing", 64, 48, 64, {64, 0, 10, 10}, {0, 0, 64, 48},
         {{0, 0, kSky}, {63, 47, kSky}}},
    };
    TSoftRender& r = MakeRender(LiveDevice(64, 48, 8));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint16_t> pixels = picture(c.width, c.height, c.pitch);
        r.BeginFrame();
        r.SetClearValues(0xFF80A8D8u, 1.0f, 0);
        r.Clear(2);
        r.DrawPicture565(pixels.data(), c.width, c.height, c.pitch, c.source, c.dest);
        const uint32_t shownBefore = m_Fake.ShowCount();
        r.Present();
        ASSERT_EQ(m_Fake.ShowCount(), shownBefore + 1);
        const std::vector<uint32_t>& shown = m_Fake.Shown();
        ASSERT_EQ(shown.size(), size_t(64 * 48));
        for (const Sample& s : c.samples)
        {
            EXPECT_EQ(Pixel(s.x, s.y), s.index) << s.x << ", " << s.y;
            EXPECT_EQ(shown[size_t(s.y * 64 + s.x)], PaletteColour(s.index)) << std::hex << s.x << ", " << s.y;
        }
    }
}

TEST_F(SoftRenderTest, ScreenshotOfThePresentedFrame)
{
    TSoftRender& r = MakeRender(LiveDevice(64, 48, 8));
    r.SetClearValues(0xFF0000FFu, 1.0f, 0);
    r.Clear(2);
    r.SetTexture(nullptr);
    r.DrawRect2D(0, 46, 2, 2, nullptr);  // black in the bottom-left corner
    r.Present();
    TBuffer shot;
    // An 8-bit screen is kept as 24-bit colour, bottom row first, blue green red.
    ASSERT_EQ(r.SaveScreenshot(shot), 64 * 48 * 3 + 44);
    const uint8_t* p = shot.GetData();
    EXPECT_EQ(p[16], 24);
    const uint8_t* firstRow = p + 18;
    EXPECT_EQ(firstRow[0] | firstRow[1] | firstRow[2], 0) << "the bottom-left pixel comes first";
    const uint8_t* blue = firstRow + 3 * 2;
    EXPECT_EQ(blue[0], 255);
    EXPECT_EQ(blue[1] | blue[2], 0);
}

// The viewer takes its shot after the last frame is drawn and before it is presented; whether the
// screen blits or flips, the shot shows that last frame, and so does one taken after presenting.
TEST_F(SoftRenderTest, ScreenshotShowsTheFrameJustDrawn)
{
    const uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    for (const bool fullscreen : {false})
    {
        SCOPED_TRACE(fullscreen ? "flipping" : "blitting");
        m_Render.reset();
        m_Fake.Config().clientRect = GfxRect{0, 0, 320, 240};
        TDeviceSettings settings{};
        settings.hWnd = FakeWindow();
        settings.bFullScreen = fullscreen ? 1 : 0;
        settings.nBuffers = 2;
        settings.mode = TDisplayMode{320, 240, 8, 0};  // a mode the display offers
        m_Device = std::make_unique<TRenderDevice_DD>();
        ASSERT_EQ(m_Device->Create(settings), S_OK);
        TSoftRender& r = MakeRender(*m_Device);
        for (int frames = 1; frames <= 4; ++frames)
        {
            SCOPED_TRACE(frames);
            r.BeginFrame();
            r.SetClearValues(colours[frames - 1], 1.0f, 0);
            r.Clear(2);
            r.EndFrame();
            const uint32_t expected = PaletteColour(r.GetFrameBuffer()[0]);
            TBuffer before, after;
            ASSERT_EQ(r.SaveScreenshot(before), 320 * 240 * 3 + 44);
            r.Present();
            ASSERT_EQ(r.SaveScreenshot(after), 320 * 240 * 3 + 44);
            for (const TBuffer* shot : {&before, &after})
            {
                const uint8_t* bgr = shot->GetData() + 18 + 3 * (320 * 240 - 1);  // the top-right pixel
                EXPECT_EQ(uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0], expected & 0xFFFFFFu)
                    << (shot == &before ? "before presenting" : "after presenting");
            }
        }
    }
}

TEST_F(SoftRenderTest, InitializeAgainMovesTheDrawingTarget)
{
    TSoftRender& r = MakeRender(LiveDevice(64, 48, 8));
    const uint8_t* before = r.GetFrameBuffer();
    // Another size than the device's: the frame follows the display, never the other way round.
    TempLog log;
    r.Initialize(128, 96, 8);
    EXPECT_EQ(log.Count("128 x 96 asked"), 1);
    EXPECT_EQ(r.GetWidth(), 64);
    EXPECT_EQ(r.GetHeight(), 48);
    EXPECT_EQ(g_SoftCore.frameBuffer, r.GetFrameBuffer()) << "the core draws into the new frame, not " << before;
    TTextureRecord* t = r.LoadTexture("red8");
    r.SetTexture(t);
    r.Clear(3);
    DrawSquare(r, -10.0f, 20.0f);
    EXPECT_EQ(CountPixels(kRed), 64 * 48);
    r.SetTexture(nullptr);
    r.ReleaseTexture(t);
}

// --- the dedicated server -----------------------------------------------------------------------

TEST_F(SoftRenderTest, DedicatedServerDrawsAndShowsNothing)
{
    DedicatedServer dedicated;
    TSoftRender& r = MakeRender(LiveDevice(64, 48, 8));
    EXPECT_EQ(m_Fake.Count(GfxSoftCall::CreatePalette) + m_Fake.Count(GfxSoftCall::PaletteSetEntries), 0u)
        << "no palette for a display nobody looks at";
    std::memset(r.GetFrameBuffer(), kYellow, size_t(r.GetFrameBufferSize()));
    const float depthScale = g_SoftCore.depthScale;
    r.SetClearValues(0xFFFFFFFFu, 1.0f, 0);
    r.Clear(0xB);
    EXPECT_EQ(CountPixels(kYellow), 64 * 48);
    EXPECT_EQ(g_SoftCore.depthScale, depthScale);
    r.ApplyPalette();
    m_Fake.ClearRecords();
    r.Present();
    EXPECT_EQ(m_Fake.Records().size(), 0u) << m_Fake.Log();

    // Every texture is the first one loaded.
    TTextureRecord* first = r.LoadTexture("quad8");
    TTextureRecord* second = r.LoadTexture("keyed8");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(first->kind, SOFTTEX_OPAQUE);
    r.ReleaseTexture(second);
    r.ReleaseTexture(first);
}

// --- the render API --------------------------------------------------------------------------------

// The renderer plugged into the software API for one scope, player or server mode reset afterwards.
struct InstalledRenderer
{
    InstalledRenderer() { rapi_InstallSoftwareRenderer(); }
    ~InstalledRenderer()
    {
        rapi_RemoveSoftwareRenderer();
        g_GameSwitches.bDedicated = 0;
        swt_ForgetDedicatedName();
    }
};

TEST_F(SoftRenderTest, TheSoftwareAPIMakesThisRenderer)
{
    InstalledRenderer installed;
    struct Case
    {
        uint8_t dedicated;
        int32_t workBuffer;
    };
    for (const Case c : {Case{0, RENDERAPI_WORK_BUFFER}, Case{1, RENDERAPI_DEDICATED_WORK_BUFFER}})
    {
        SCOPED_TRACE(c.dedicated ? "dedicated server" : "player");
        g_GameSwitches.bDedicated = c.dedicated;
        swt_ForgetDedicatedName();
        TRenderAPI_Software api;
        m_Fake.Config().clientRect = GfxRect{0, 0, 320, 240};
        TDeviceSettings settings{};
        settings.hWnd = FakeWindow();
        settings.nBuffers = 2;
        settings.mode = TDisplayMode{320, 240, 8, 0};
        TRenderDevice* device = api.CreateDevice(&settings);
        ASSERT_NE(device, nullptr);
        EXPECT_NE(dynamic_cast<TRenderDevice_DD*>(device), nullptr);
        TRender* render = api.CreateRenderer(device);
        ASSERT_NE(render, nullptr);
        auto* soft = dynamic_cast<TSoftRender*>(render);
        ASSERT_NE(soft, nullptr);
        EXPECT_TRUE(render->IsSoftware());
        EXPECT_EQ(soft->GetWorkBufferSize(), c.workBuffer);
        EXPECT_EQ(soft->GetWidth(), 320);

        if (!c.dedicated)
        {
            TTextureRecord* t = render->LoadTexture("red8");
            render->Initialize(320, 240, 8);
            render->BeginFrame();
            render->SetTexture(t);
            DrawSquare(*render, -10.0f, 5.0f);
            EXPECT_EQ(soft->GetFrameBuffer()[120 * 320 + 160], kRed);
            render->SetTexture(nullptr);
            render->ReleaseTexture(t);
        }
        api.DestroyRenderer(render);
        api.DestroyDevice(device);
    }
}
}  // namespace
