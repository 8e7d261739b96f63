// The software core: the palette-table block and its cache, the texel encoders, the module's life
// cycle, presenting, surface recovery and the screenshot, over the recording software display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RenderApiTestUtil.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/foundation/fpu.h"
#include "library/render/soft/SoftwareCore.h"
#include "library/render/soft/TRenderDevice_DD.h"
#include "platform/gfx/GfxSoft.h"
#include "platform/window/Window.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempLog.h"

namespace
{
struct Rgb
{
    uint8_t r, g, b;
};

// Entries the tests lean on; the rest are mid grey.
//  0 black (the transparent index)   1 white   2 red   3 near black   4 dark red
//  5 and 6 the same blue (a tie)     7 mid grey
std::vector<Rgb> TestColours()
{
    // Entries 7 to 255 stay the same grey. A tie goes to the lower index, so a colour that lands
    // on this grey is always reported as 7, which the blend cases count on.
    std::vector<Rgb> c(256, Rgb{128, 128, 128});
    c[0] = {0, 0, 0};
    c[1] = {255, 255, 255};
    c[2] = {255, 0, 0};
    c[3] = {0, 0, 8};
    c[4] = {128, 0, 0};
    c[5] = {0, 0, 200};
    c[6] = {0, 0, 200};
    return c;
}

// The palette file: 256 little-endian words, blue in the low byte.
std::vector<uint8_t> PaletteFile(const std::vector<Rgb>& colours)
{
    std::vector<uint8_t> bytes;
    for (const Rgb& c : colours)
        bytes.insert(bytes.end(), {c.b, c.g, c.r, 0});
    return bytes;
}

const TBuffer& TestBlock()
{
    // Built once and used both as the installed palette and as the byte-for-byte reference that
    // the cache tests compare their results with.
    static const TBuffer block = swc_BuildPaletteBlock(PaletteFile(TestColours()).data());
    return block;
}

std::string Bytes(const TBuffer& b)
{
    // The length is passed explicitly because the block is full of zero bytes, which would
    // otherwise end the string early. As strings, two blocks can be compared, cut or altered with
    // ordinary operators.
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.Size()));
}

// The channels are not masked, so each argument has to stay within 0 to 255; a larger one would
// spill into the channel above it.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

TEST(SoftwarePaletteBlock, SectionsAndNearestColours)
{
    const TBuffer& block = TestBlock();
    ASSERT_EQ(block.Size(), SWC_TABLE_BLOCK_SIZE);
    const uint8_t* p = block.GetData();
    // The block stores the palette twice in different byte orders. Entry 3 is (0, 0, 8): its blue
    // is byte 2 in the entries section but byte 0 in the colours section, where a little-endian
    // word begins with blue.
    EXPECT_EQ(p[SWC_ENTRIES_OFFSET + 4 * 2 + 0], 255) << "entries are red, green, blue, 0";
    EXPECT_EQ(p[SWC_ENTRIES_OFFSET + 4 * 2 + 2], 0);
    EXPECT_EQ(p[SWC_ENTRIES_OFFSET + 4 * 3 + 2], 8);
    EXPECT_EQ(p[SWC_COLOURS_OFFSET + 4 * 3 + 0], 8) << "colours are 0x00RRGGBB words";
    EXPECT_EQ(p[SWC_COLOURS_OFFSET + 4 * 2 + 2], 255);

    const uint8_t* nearest = p + SWC_NEAREST_OFFSET;
    const uint8_t* opaque = p + SWC_NEAREST_OPAQUE_OFFSET;
    struct Case
    {
        uint32_t rgb;
        uint8_t nearest;
        uint8_t opaque;
    };
    // 0x101010 goes to entry 3, (0, 0, 8), and not to black: red and green are equally far from
    // both, but entry 3 is 8 closer in blue. Black itself has index 0 in the first table and must
    // move to entry 3 in the opaque one, where 0 would mean a hole.
    const Case cases[] = {
        {0x000000, 0, 3}, // black itself, and the nearest other entry for keyed texels
        {0xFFFFFF, 1, 1},
        {0xFF0000, 2, 2},
        {0x800000, 4, 4},
        {0x0000C8, 5, 5}, // a tie goes to the lower index
        {0x101010, 3, 3},
    };
    for (const Case& c : cases)
    {
        // Both tables are indexed by the colour reduced to 5, 6 and 5 bits, which gives the 65536
        // entries walked below. Colours that differ only in the dropped low bits share an entry.
        const uint32_t key = swc_Colour565(c.rgb);
        EXPECT_EQ(nearest[key], c.nearest) << std::hex << c.rgb;
        EXPECT_EQ(opaque[key], c.opaque) << std::hex << c.rgb;
    }
    for (uint32_t h = 0; h < 65536; ++h)
        ASSERT_NE(opaque[h], 0) << "the opaque table never yields the transparent index (" << h << ")";
}

TEST(SoftwarePaletteBlock, BlendTable)
{
    const uint8_t* blend = TestBlock().GetData() + SWC_BLEND_OFFSET;
    // The table has a row of 256 texel values for each background index, addressed as background *
    // 256 + texel. Texel 0 is the first column, and it must return the background's own index even
    // where another entry has the same colour, as with 5 and 6.
    for (int g = 0; g < 256; ++g)
        ASSERT_EQ(blend[g * 256], g) << "texel 0 leaves the background";
    // A texel is four fields of two bits: alpha, red, green, blue from the top. Alpha level 3
    // covers fully, level 1 mixes half and half, and level 0 still adds a quarter of the colour as
    // long as the texel is not 0.
    const uint8_t opaqueRed = 3 << 6 | 3 << 4;
    const uint8_t opaqueWhite = 0xFF;
    const uint8_t halfRed = 1 << 6 | 3 << 4;
    const uint8_t quarterRed = 0 << 6 | 3 << 4;
    struct Case
    {
        int background;
        uint8_t texel;
        uint8_t expected;
    };
    // Over black a quarter of red is (63, 0, 0), which is 63 away from black and 65 from the dark
    // red (128, 0, 0), so black wins narrowly. Over red the same texel adds up to red again.
    const Case cases[] = {
        {0, opaqueRed, 2},   {1, opaqueRed, 2}, {7, opaqueRed, 2}, // level 3 ignores the background
        {5, opaqueWhite, 1},
        {0, halfRed, 4},     // (255 + 0) / 2 over black is the dark red
        {1, halfRed, 7},     // (255, 127, 127) over white is nearest the grey
        {0, quarterRed, 0},  // (63, 0, 0) over black stays nearest black
        {2, quarterRed, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blend[c.background * 256 + c.texel], c.expected)
            << "background " << c.background << " texel " << int(c.texel);
}

TEST(SoftwarePaletteBlock, EncodersAndInstalling)
{
    // The encoders take nothing but a colour and read the tables from g_SoftCore, so installing
    // comes before any of the calls below.
    ASSERT_TRUE(swc_InstallPaletteTables(TestBlock()));
    EXPECT_EQ(g_SoftCore.paletteColours[2], 0xFF0000u);
    EXPECT_EQ(g_SoftCore.paletteEntries[4 * 1], 255);
    struct Case
    {
        const char* what;
        uint8_t (*encode)(uint32_t);
        uint32_t argb;
        uint8_t expected;
    };
    // The alpha steps show in the translucent cases: 20 gives level 0, 64 level 1, 96 level 2 and
    // 128 level 3. Alpha 255 has to be held at 3, as a larger level would not fit in two bits. The
    // three quarters case packs 2, 2, 1, 0 into 0xA4.
    const Case cases[] = {
        {"nearest white", swc_NearestColour, Argb(128, 255, 255, 255), 1},
        {"nearest black", swc_NearestColour, Argb(0, 0, 0, 0), 0},
        {"keyed, alpha 64 is a hole", swc_NearestOpaqueColour, Argb(64, 255, 0, 0), 0},
        {"keyed, alpha 65 is drawn", swc_NearestOpaqueColour, Argb(65, 255, 0, 0), 2},
        {"keyed black is drawn", swc_NearestOpaqueColour, Argb(128, 0, 0, 0), 3},
        {"translucent, clear", swc_TranslucentTexel, Argb(15, 255, 255, 255), 0},
        {"translucent, opaque white", swc_TranslucentTexel, Argb(128, 255, 255, 255), 0xFF},
        {"translucent, half red", swc_TranslucentTexel, Argb(64, 255, 0, 0), 1 << 6 | 3 << 4},
        {"translucent, faint blue", swc_TranslucentTexel, Argb(20, 0, 0, 100), 0 << 6 | 1},
        {"translucent, three quarters", swc_TranslucentTexel, Argb(96, 170, 85, 0), 2 << 6 | 2 << 4 | 1 << 2},
        {"translucent, alpha beyond opaque", swc_TranslucentTexel, Argb(255, 0, 0, 0), 3 << 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.encode(c.argb), c.expected) << c.what;

    // The size is checked before anything is copied, so a short block is refused as a whole and
    // the red entry from the earlier install is still there.
    TBuffer shortBlock(1000);
    EXPECT_FALSE(swc_InstallPaletteTables(shortBlock));
    EXPECT_EQ(g_SoftCore.paletteColours[2], 0xFF0000u) << "a refused block leaves the tables";
}

// The game and user folders and the asset manager over them, as the game starts.
class PaletteCacheTest : public ::testing::Test
{
protected:
    PaletteCacheTest()
        : m_Game("bkn_swc_game"), m_User("bkn_swc_user"), m_GameEnv("BKN_GAME_DIR", m_Game.Path().c_str()),
          m_UserEnv("BKN_USER_DIR", m_User.Path().c_str())
    {
    }
    void SetUp() override
    {
        m_Game.Write("assets/Test.pal", PaletteFile(TestColours()));
        Mount();
    }
    void TearDown() override { AssetMgr_Destroy(); }

    void Mount()
    {
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }
    std::string Cache() const { return m_User.Read("assets/Test.palx"); }

    // The folders are declared before the environment guards because the guards take their paths
    // in the constructor. Members are destroyed in reverse, so the guards also go before the
    // folders they point to.
    TempDir m_Game;
    TempDir m_User;
    ScopedEnv m_GameEnv;
    ScopedEnv m_UserEnv;
};

TEST_F(PaletteCacheTest, TheFirstBuildWritesTheCacheAndLaterOnesReadIt)
{
    const TBuffer first = swc_BuildPaletteTables("Test.pal");
    ASSERT_EQ(Bytes(first), Bytes(TestBlock()));
    ASSERT_EQ(Cache(), Bytes(first)) << "the cache goes to the user folder's assets";

    // A cache that says something else is believed: it is what a second start reads.
    std::string tampered = Cache();
    // The changed byte lies in the blend section, outside the colours that are compared with the
    // palette file. The cache therefore still counts as made from this palette, and getting the
    // odd byte back proves that it was read and not rebuilt.
    tampered[SWC_BLEND_OFFSET + 5] = char(0x42);
    m_User.Write("assets/Test.palx", tampered);
    EXPECT_EQ(Bytes(swc_BuildPaletteTables("Test.pal")), tampered);

    // Deleted, it is built again and comes out the same.
    std::filesystem::remove(m_User / "assets/Test.palx");
    Mount();
    EXPECT_EQ(Bytes(swc_BuildPaletteTables("Test.pal")), Bytes(first));
    EXPECT_EQ(Cache(), Bytes(first));
}

TEST_F(PaletteCacheTest, UnusableCachesAreBuiltAgain)
{
    struct Case
    {
        const char* what;
        std::string cache;
        bool movedAside;
    };
    std::string otherPalette = Bytes(TestBlock());
    // Changes the blue byte of entry 9 from 128 to 0x11. The size stays right, but the stored
    // colours no longer agree with the palette file, which is what marks the cache as another
    // palette's.
    otherPalette[SWC_COLOURS_OFFSET + 4 * 9] = char(0x11);
    // A cache of the wrong length, by even one byte, is kept under the name with ".bad" added
    // before a new one is written. One of the right length but with other colours is simply
    // replaced.
    const Case cases[] = {
        {"truncated", Bytes(TestBlock()).substr(0, 1000), true},
        {"one byte too long", Bytes(TestBlock()) + "x", true},
        {"made from another palette", otherPalette, false},
    };
    for (const Case& c : cases)
    {
        TempLog log;
        // Removes what an earlier case set aside; otherwise the third case, which expects no such
        // file, would find the one left by the second.
        std::filesystem::remove(m_User / "assets/Test.palx.bad");
        m_User.Write("assets/Test.palx", c.cache);
        Mount();
        EXPECT_EQ(Bytes(swc_BuildPaletteTables("Test.pal")), Bytes(TestBlock())) << c.what;
        EXPECT_EQ(Cache(), Bytes(TestBlock())) << c.what;
        EXPECT_EQ(m_User.Exists("assets/Test.palx.bad"), c.movedAside) << c.what;
        EXPECT_NE(log.Text().find("Test.palx"), std::string::npos) << c.what << ": one line names the cache";
    }
}

TEST_F(PaletteCacheTest, AMissingOrShortPaletteIsFatal)
{
    EXPECT_THROW(swc_BuildPaletteTables("Missing.pal"), ErrorException);
    // A palette needs 256 words of 4 bytes, 1024 in all, so 500 bytes are refused. The message has
    // to name the file, and no cache may be written from the incomplete data.
    m_Game.Write("assets/Short.pal", std::vector<uint8_t>(500, 1));
    Mount();
    try
    {
        swc_BuildPaletteTables("Short.pal");
        FAIL() << "a short palette was taken";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.what()).find("Short.pal"), std::string::npos);
    }
    EXPECT_FALSE(m_User.Exists("assets/Short.palx"));
}

TEST_F(PaletteCacheTest, TheDemoPaletteBuildsAFullBlock)
{
    // The demo tree's palette, copied next to the tests' own.
    const std::string demo = std::string(BKN_DEMO_GAME_DIR) + "/assets/Bleak3.pal";
    std::ifstream in(demo, std::ios::binary);
    ASSERT_TRUE(in) << demo;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), size_t(SWC_PALETTE_FILE_SIZE));
    m_Game.Write("assets/Bleak3.pal", bytes);
    Mount();
    const TBuffer block = swc_BuildPaletteTables(SWC_PALETTE_NAME);
    // These tables stay in the global core after the test. SoftwareCoreTest installs the small
    // test palette again in its SetUp, so its expected indices do not depend on the order in which
    // tests run.
    ASSERT_TRUE(swc_InstallPaletteTables(block));
    EXPECT_EQ(g_SoftCore.paletteColours[0], 0u) << "index 0 is black";
    // Primary colours and greys find entries close to them.
    for (uint32_t rgb : {0xFFFFFFu, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0x808080u, 0x664433u})
    {
        // Alpha 128 goes into the top byte, as the encoders take 0xAARRGGBB. The colour found may
        // differ by 48 in total over the three channels, for instance by 16 in each.
        const uint32_t found = g_SoftCore.paletteColours[swc_NearestColour(0x80000000u | rgb)];
        const int dr = int(found >> 16) - int(rgb >> 16), dg = int((found >> 8) & 255) - int((rgb >> 8) & 255);
        const int db = int(found & 255) - int(rgb & 255);
        EXPECT_LE(std::abs(dr) + std::abs(dg) + std::abs(db), 48) << std::hex << rgb << " -> " << found;
    }
    EXPECT_TRUE(m_User.Exists("assets/Bleak3.palx"));
}

// A live software device on the recording display and the core initialised on it.
class SoftwareCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rapitest::KeepVideoRunning();
        m_Backend = std::make_unique<GfxSoftFakeBackend>();
        // The backend is set before the window and the device are made, so both the device's
        // surfaces and its calls end up in this recorder. It is passed as a raw pointer and the
        // fixture keeps ownership.
        gfx_SetSoftBackend(m_Backend.get());
        m_Window = wnd_Create("soft core test", 320, 240, WND_HIDDEN);
        ASSERT_NE(m_Window, nullptr) << wnd_GetLastError();
        // Remembers the depth before the core saves a control word, so that the tests can count
        // relative to it and TearDown can show that what was saved has been taken off again.
        m_FpuDepth = fpu_GetStackDepth();
        ASSERT_TRUE(swc_InstallPaletteTables(TestBlock()));
        // Without this the recovery tests would really sleep between their rounds. The setting is
        // global, so TearDown puts the normal wait back.
        g_SoftCore.restoreWaitMs = 0;
    }
    void TearDown() override
    {
        // The order runs from user to owner: the core lets go of the device, the device goes
        // before the window whose handle it was given, and the backend is detached before the
        // fixture deletes it. Some tests have already shut the core down, so a second call must do
        // no harm.
        swc_Shutdown();
        EXPECT_EQ(fpu_GetStackDepth(), m_FpuDepth);
        g_SoftCore.restoreWaitMs = SWC_RESTORE_WAIT_MS;
        m_Device.reset();
        wnd_Destroy(m_Window);
        gfx_SetSoftBackend(nullptr);
        wnd_ClearQuitRequest();
    }

    void Start(bool fullScreen, uint32_t width = 320, uint32_t height = 240, uint32_t bits = 8)
    {
        TDeviceSettings s{};
        s.hWnd = m_Window;
        s.bFullScreen = fullScreen ? 1 : 0;
        s.nBuffers = 2;
        s.mode = TDisplayMode{width, height, bits, 0};
        m_Device = std::make_unique<TRenderDevice_DD>();
        ASSERT_EQ(m_Device->Create(s), S_OK);
        swc_Init(m_Device.get());
        // Creating the device and the core makes calls of its own. Clearing the records here lets
        // the tests count just what happens after the start.
        m_Backend->ClearRecords();
    }

    // Fills the back buffer row by row with the given 8-bit indices (row y gets rows[y % size]).
    void Draw(const std::vector<uint8_t>& rows)
    {
        int32_t pitch = 0;
        uint8_t* bits = static_cast<uint8_t*>(swc_LockBackBuffer(pitch));
        ASSERT_NE(bits, nullptr);
        // Steps by the pitch, which may be wider than the picture, and fills only the visible
        // width. rows must not be empty, because its size is the divisor; {2, 1} gives even rows
        // index 2 and odd rows index 1.
        for (int32_t y = 0; y < g_SoftCore.height; ++y)
            std::memset(bits + int64_t(y) * pitch, rows[size_t(y) % rows.size()], size_t(g_SoftCore.width));
        swc_UnlockBackBuffer();
    }

    std::unique_ptr<GfxSoftFakeBackend> m_Backend;
    std::unique_ptr<TRenderDevice_DD> m_Device;
    WndWindow* m_Window = nullptr;
    int m_FpuDepth = 0;
};

TEST_F(SoftwareCoreTest, InitialisingTakesTheDeviceAndKeepsOneControlWord)
{
    Start(true);
    EXPECT_EQ(g_SoftCore.device, m_Device.get());
    EXPECT_EQ(g_SoftCore.settings, m_Device->GetSettings());
    EXPECT_EQ(g_SoftCore.caps->maxTextureWidth, 1024u);
    EXPECT_EQ(g_SoftCore.fullscreen, 1);
    EXPECT_EQ(g_SoftCore.width, 320);
    // The fixed-point height keeps 16 fraction bits, so 240 is stored as 240 * 65536.
    EXPECT_EQ(g_SoftCore.heightFixed, 240 << 16);
    ASSERT_NE(g_SoftCore.zBuffer, nullptr);
    ASSERT_EQ(g_SoftCore.zBufferSize, 320 * 240);
    EXPECT_EQ(g_SoftCore.zBuffer[320 * 240 - 1], 0);
    EXPECT_EQ(fpu_GetStackDepth(), m_FpuDepth + 1);

    // Again on a mode change: a new Z-buffer, still one saved control word.
    m_Device->GetSettings()->mode = TDisplayMode{640, 480, 8, 0};
    // A marker in the old buffer. After the second swc_Init the same position must read 0, which
    // shows that the depth values were cleared and not carried over to the new mode.
    g_SoftCore.zBuffer[5] = 77;
    swc_Init(m_Device.get());
    EXPECT_EQ(g_SoftCore.zBufferSize, 640 * 480);
    EXPECT_EQ(g_SoftCore.zBuffer[5], 0);
    // A second swc_Init without a shutdown must not save another control word, or the single
    // swc_Shutdown below would leave one on the stack.
    EXPECT_EQ(fpu_GetStackDepth(), m_FpuDepth + 1);
    swc_Shutdown();
    EXPECT_EQ(g_SoftCore.zBuffer, nullptr);
    EXPECT_EQ(fpu_GetStackDepth(), m_FpuDepth);
}

TEST_F(SoftwareCoreTest, OversizedScreensAbort)
{
    Start(true);
    m_Device->GetSettings()->mode = TDisplayMode{100000, 480, 8, 0};
    EXPECT_THROW(swc_Init(m_Device.get()), ErrorException);
    // The buffer from the working 320 x 240 start is gone as well: after the abort the core holds
    // no depth buffer that would not fit the new mode.
    EXPECT_EQ(g_SoftCore.zBuffer, nullptr);
}

TEST_F(SoftwareCoreTest, ThePaletteIsMadeOnceAndAttachedToThePrimary)
{
    Start(true);
    swc_ApplyPalette();
    ASSERT_NE(g_SoftCore.palette, nullptr);
    EXPECT_EQ(m_Device->m_pFrontBuffer->GetPalette(), g_SoftCore.palette);
    swc_ApplyPalette();
    // The second call reuses the palette object and its entries, hence one creation and one
    // upload, but attaches it to the primary again, hence two SetPalette calls.
    EXPECT_EQ(m_Backend->Count(GfxSoftCall::CreatePalette), 1u);
    EXPECT_EQ(m_Backend->Count(GfxSoftCall::PaletteSetEntries), 1u);
    EXPECT_EQ(m_Backend->Count(GfxSoftCall::SetPalette), 2u);

    // Failures only go to the trace; drawing goes on with what there was.
    swc_Shutdown();
    swc_Init(m_Device.get());
    m_Backend->FailNext(GfxSoftCall::CreatePalette, GfxResult::Failed);
    swc_ApplyPalette();
    EXPECT_EQ(g_SoftCore.palette, nullptr);
    EXPECT_EQ(m_Device->m_pFrontBuffer->GetPalette(), nullptr);
}

TEST_F(SoftwareCoreTest, FullScreenPresentFlipsThePictureThroughThePalette)
{
    Start(true);
    swc_ApplyPalette();
    // The even rows are red and the odd ones white. Index 320 of the shown picture is the first
    // pixel of the second row, so the two checks cover both the palette and the row step.
    Draw({2, 1});
    ASSERT_EQ(swc_Present(), S_OK);
    ASSERT_EQ(m_Backend->ShowCount(), 1u);
    ASSERT_EQ(m_Backend->ShownWidth(), 320u);
    EXPECT_EQ(m_Backend->Shown()[0], 0xFF0000u);
    EXPECT_EQ(m_Backend->Shown()[320], 0xFFFFFFu);
    EXPECT_EQ(m_Backend->Count(GfxSoftCall::Flip), 1u);
    EXPECT_EQ(m_Backend->Find(GfxSoftCall::Flip)[0].value, 1u) << "flips wait";
}

TEST_F(SoftwareCoreTest, WindowedPresentBlitsIntoTheClientRectangle)
{
    Start(false);
    swc_ApplyPalette();
    Draw({4});
    struct Case
    {
        const char* what;
        GfxRect client;
        bool minimised;
        bool shown;
    };
    // The first rectangle is twice the size of the 320 x 240 back buffer, so the blit has to
    // stretch. The other two leave nothing to draw on; they must skip the blit and still return
    // success.
    const Case cases[] = {
        {"client rectangle", {0, 0, 640, 480}, false, true},
        {"minimised", {0, 0, 640, 480}, true, false},
        {"empty client rectangle", {0, 0, 0, 0}, false, false},
    };
    for (const Case& c : cases)
    {
        m_Backend->Config().clientRect = c.client;
        m_Backend->Config().minimised = c.minimised;
        m_Backend->ClearRecords();
        // The number of shown pictures is compared with its value before the call, while the blit
        // count starts from zero because the records were cleared for this case.
        const uint32_t before = m_Backend->ShowCount();
        EXPECT_EQ(swc_Present(), S_OK) << c.what;
        EXPECT_EQ(m_Backend->ShowCount() - before, c.shown ? 1u : 0u) << c.what;
        EXPECT_EQ(m_Backend->Count(GfxSoftCall::Blit), c.shown ? 1u : 0u) << c.what;
        if (c.shown)
        {
            const GfxSoftRecord blit = m_Backend->Find(GfxSoftCall::Blit)[0];
            EXPECT_TRUE(blit.hasRect);
            EXPECT_EQ(blit.rect.width, 640);
            EXPECT_EQ(m_Backend->ShownWidth(), 640u) << "stretched over the window";
            EXPECT_EQ(m_Backend->Shown()[0], 0x800000u);
        }
    }
}

TEST_F(SoftwareCoreTest, ABlitThatStaysBusyGivesUpAfterItsAttempts)
{
    Start(false);
    // Far more busy answers than the core makes attempts, so the loop ends by its own limit and
    // hands the busy result back to the caller.
    m_Backend->StayBusy(100000);
    EXPECT_EQ(swc_Present(), SWC_STILLDRAWING);
    EXPECT_EQ(m_Backend->Count(GfxSoftCall::Blit), size_t(SWC_BLIT_ATTEMPTS));
    m_Backend->StayBusy(0);
    EXPECT_TRUE(swc_CheckResult(SWC_STILLDRAWING)) << "still drawing is tried again";
}

TEST_F(SoftwareCoreTest, LostSurfacesAreRestored)
{
    struct Case
    {
        const char* what;
        bool fullScreen;
        int displayAway;
        size_t tests; // cooperative-level tests made
    };
    // In a window the display is asked before restoring. If it is away for two rounds there are
    // two refusals and one success, so three tests; full screen restores without asking.
    const Case cases[] = {
        {"full screen restores at once", true, 0, 0},
        {"windowed, the display is ours", false, 0, 1},
        {"windowed, waiting two rounds for the display", false, 2, 3},
    };
    for (const Case& c : cases)
    {
        Start(c.fullScreen);
        m_Backend->LoseSurfaces();
        m_Backend->LoseDisplay(c.displayAway);
        EXPECT_TRUE(swc_CheckResult(SWC_SURFACELOST)) << c.what;
        EXPECT_EQ(m_Device->m_pFrontBuffer->IsLost(), GfxResult::Ok) << c.what;
        EXPECT_EQ(m_Device->m_pBackBuffer->IsLost(), GfxResult::Ok) << c.what;
        EXPECT_EQ(m_Backend->Count(GfxSoftCall::TestCooperativeLevel), c.tests) << c.what;
        // The core keeps a pointer to the device, so it is shut down before the device is deleted
        // and the next case starts a new one.
        swc_Shutdown();
        m_Device.reset();
    }
}

TEST_F(SoftwareCoreTest, LockingRestoresALostBackBufferFirst)
{
    Start(true);
    m_Backend->LoseSurfaces();
    // The caller does nothing about the loss itself: locking notices it, restores the surface and
    // then returns usable memory with its pitch.
    int32_t pitch = 0;
    EXPECT_NE(swc_LockBackBuffer(pitch), nullptr);
    EXPECT_EQ(pitch, 320);
    swc_UnlockBackBuffer();
    EXPECT_GE(m_Backend->Count(GfxSoftCall::Restore), 1u);
}

TEST_F(SoftwareCoreTest, UnrecoverableFailuresAreFatal)
{
    Start(true);
    struct Case
    {
        const char* what;
        HRESULT result;
    };
    const Case cases[] = {
        {"out of memory", HResultFromGfx(GfxResult::OutOfMemory)},
        {"wrong mode", SWC_WRONGMODE},
        {"any failure", E_FAIL},
    };
    for (const Case& c : cases)
    {
        try
        {
            // Reaching the next line means that no exception came, so the failure is recorded
            // there. Catching by hand instead of using EXPECT_THROW gives access to the message
            // text.
            swc_CheckResult(c.result);
            ADD_FAILURE() << c.what << " was not fatal";
        }
        catch (const ErrorException& e)
        {
            EXPECT_NE(std::string(e.what()).find("DirectX error"), std::string::npos) << c.what;
        }
    }
    // Surfaces that never come back while the display is ours: given up after a bounded wait.
    m_Backend->LoseSurfaces();
    // The restore keeps failing while the display itself was never taken away. That case has a
    // limit on its rounds, with one Restore call in each, as the count shows.
    m_Backend->FailNext(GfxSoftCall::Restore, GfxResult::Failed, -1);
    EXPECT_THROW(swc_CheckResult(SWC_SURFACELOST), ErrorException);
    EXPECT_EQ(m_Backend->Count(GfxSoftCall::Restore), size_t(SWC_RESTORE_MAX_OWNED_ROUNDS));
}

TEST_F(SoftwareCoreTest, AQuitWhileWaitingForTheDisplayStopsTheRecovery)
{
    Start(false);
    m_Backend->LoseSurfaces();
    m_Backend->LoseDisplay(1000000);
    // The quit is posted before the wait begins, so the recovery loop finds it while the display
    // is still away and returns false instead of raising an error. TearDown clears the request so
    // that it does not reach the next test.
    WndEvent quit;
    quit.type = WndEventType::Quit;
    ASSERT_TRUE(wnd_PostEvent(quit));
    EXPECT_FALSE(swc_CheckResult(SWC_SURFACELOST));
    int32_t pitch = 0;
    // Locking gives null here without throwing, so code that draws has to check the pointer before
    // it writes.
    EXPECT_EQ(swc_LockBackBuffer(pitch), nullptr) << "nothing is drawn after the quit";
}

TEST_F(SoftwareCoreTest, ScreenshotOfAnEightBitScreen)
{
    Start(true, 640, 480, 8);
    int32_t pitch = 0;
    uint8_t* bits = static_cast<uint8_t*>(swc_LockBackBuffer(pitch));
    ASSERT_NE(bits, nullptr);
    std::memset(bits, 2, 640);                         // top row red
    std::memset(bits + 479 * pitch, 5, 640);           // bottom row blue
    bits[479 * pitch + 1] = 1;                         // one white pixel
    swc_UnlockBackBuffer();
    TBuffer shot;
    // The size is 640 * 480 * 3 = 921600 bytes of pixels, an 18-byte header and a 26-byte trailer,
    // 921644 together.
    ASSERT_EQ(swc_Screenshot(shot), 921644);
    ASSERT_EQ(shot.Size(), 921644);
    const uint8_t* p = shot.GetData();
    // The Targa header stores its numbers low byte first: 0x80, 0x02 is 640 and 0xE0, 0x01 is 480.
    // Type 2 means uncompressed true colour, followed at the end by 24 bits a pixel and a
    // descriptor of 0, which puts the first row at the bottom.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x02, 0xE0, 0x01, 24, 0};
    EXPECT_EQ(std::memcmp(p, header, 18), 0);
    // Bottom row first, blue, green, red.
    EXPECT_EQ(p[18], 200);
    EXPECT_EQ(p[19], 0);
    EXPECT_EQ(p[20], 0);
    EXPECT_EQ(p[21], 255);
    EXPECT_EQ(p[23], 255);
    const uint8_t* lastRow = p + 18 + 479 * 640 * 3;
    EXPECT_EQ(lastRow[0], 0);
    EXPECT_EQ(lastRow[2], 255);
    // The trailer consists of eight zero bytes, the 16-character signature, a full stop and a
    // closing zero, 26 bytes in all. memcmp is needed because a string comparison would stop at
    // the first zero.
    const uint8_t* trailer = p + 921644 - 26;
    EXPECT_EQ(std::memcmp(trailer, "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0", 26), 0);
}

TEST_F(SoftwareCoreTest, ScreenshotOfASixteenBitScreenAndRefusals)
{
    Start(true, 640, 480, 16);
    int32_t pitch = 0;
    uint8_t* bits = static_cast<uint8_t*>(swc_LockBackBuffer(pitch));
    ASSERT_NE(bits, nullptr);
    uint8_t* bottom = bits + 479 * pitch;
    // The screen has 5, 6 and 5 bits, the file 5, 5 and 5. Red moves down by one bit, 0xF800 to
    // 0x7C00, and green loses its lowest bit, so 0x07E0 becomes 0x03E0 and 0x0020 disappears.
    const uint16_t pixels[] = {0xFFFF, 0xF800, 0x07E0, 0x0020};
    std::memcpy(bottom, pixels, sizeof(pixels));
    swc_UnlockBackBuffer();
    TBuffer shot;
    ASSERT_EQ(swc_Screenshot(shot), 2 * 640 * 480 + 44);
    const uint8_t* p = shot.GetData() + 18;
    const uint16_t expected[] = {0x7FFF, 0x7C00, 0x03E0, 0x0000}; // green's lowest bit is dropped
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(uint16_t(p[2 * i] | p[2 * i + 1] << 8), expected[i]) << i;
    EXPECT_EQ(shot.GetData()[16], 16);

    // The pixels are read through a lock, so failing the next lock makes the screenshot return 0
    // before anything is put into the buffer.
    m_Backend->FailNext(GfxSoftCall::Lock, GfxResult::Failed);
    TBuffer none;
    EXPECT_EQ(swc_Screenshot(none), 0);
    EXPECT_EQ(none.Size(), 0) << "a failed screenshot leaves the buffer";
}

TEST(SoftwareCoreDiagnostics, PixelFormatText)
{
    TPixelFormat f{};
    f.flags = PIXFMT_RGB | PIXFMT_ALPHAPIXELS;
    f.bitCount = 16;
    f.redMask = 0x7C00;
    f.greenMask = 0x03E0;
    f.blueMask = 0x001F;
    f.alphaMask = 0x8000;
    const std::string text = swc_PixelFormatText(f).c_str();
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // that the text starts with the title, the rule of 80 dashes and the first two flags in this
    // order.
    EXPECT_EQ(text.rfind("           PIXEL FORMAT FLAGS\n" + std::string(80, '-') + "\n    [.]    DDPF_ALPHA\n"
                         "    [X]    DDPF_ALPHAPIXELS\n", 0),
              0u);
    EXPECT_NE(text.find("    [X]    DDPF_RGB\n"), std::string::npos);
    EXPECT_NE(text.find("    [.]    DDPF_ZPIXELS\nRGB Bit count = 16\nRed Mask   = 0x00007c00\n"), std::string::npos);
    EXPECT_NE(text.find("Alpha Mask = 0x00008000\n"), std::string::npos);
    // Only the flags change; the bit count and the masks keep their values. Their absence from the
    // second text is therefore decided by the missing RGB flag and not by empty fields.
    f.flags = PIXFMT_ZBUFFER;
    const std::string depth = swc_PixelFormatText(f).c_str();
    EXPECT_EQ(depth.find("RGB Bit count"), std::string::npos) << "masks only for RGB formats";
    EXPECT_NE(depth.find("    [X]    DDPF_ZBUFFER\n"), std::string::npos);
}
} // namespace
