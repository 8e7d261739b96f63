// The software renderer's textures, loaded from ".tx" descriptors and Targa images in a temporary
// asset folder onto a small test palette: name substitution and sharing by name with a reference
// count, alpha modes and their texel encodings, the keyed list, size and mip rules, slots and their
// reuse, the dedicated server's single texture, and the failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "library/foundation/GameSwitches.h"
#include "ImageTestUtil.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/AssetSource.h"
#include "library/foundation/dbg.h"
#include "library/render/soft/SoftTexture.h"
#include "library/render/soft/SoftwareCore.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/device/TRenderDevice.h"
#include "library/render/soft/TRenderDevice_DD.h"
#include "library/render/soft/TSoftRender.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempDir.h"

namespace
{
using imgtest::Filled;

// Palette: 0 black, 1 white, 2 red, 3 green, 4 blue, then greys i = (i, i, i).
const TBuffer& TestPaletteBlock()
{
    // Built on the first call and then shared, so the nearest-colour and blend tables are computed
    // once for all tests that install this palette.
    static const TBuffer block = [] {
        uint8_t bytes[SWC_PALETTE_FILE_SIZE];
        // Stores a 0xRRGGBB value as a little-endian word, blue in the lowest byte and the fourth
        // byte 0. For example put(2, 0xFF0000) leaves the bytes 0, 0, 255, 0 at offset 8.
        auto put = [&](int i, uint32_t rgb) {
            bytes[4 * i + 0] = uint8_t(rgb);
            bytes[4 * i + 1] = uint8_t(rgb >> 8);
            bytes[4 * i + 2] = uint8_t(rgb >> 16);
            bytes[4 * i + 3] = 0;
        };
        put(0, 0x000000);
        put(1, 0xFFFFFF);
        put(2, 0xFF0000);
        put(3, 0x00FF00);
        put(4, 0x0000FF);
        // Multiplying by 0x010101 repeats i in the three channels. The darkest of these greys is
        // entry 5, (5, 5, 5), and it is the closest colour to black apart from black itself. The
        // keyed black case further down relies on that when it expects texel 5.
        for (int i = 5; i < 256; ++i)
            put(i, uint32_t(i) * 0x010101u);
        return swc_BuildPaletteBlock(bytes);
    }();
    return block;
}

// Alpha 128 counts as fully opaque here, not 255: in blend mode this red encodes to 0xF0, whose
// top two bits hold the highest alpha level, 3.
constexpr uint32_t RED = img_PackRGBA(255, 0, 0, 128);
constexpr uint32_t BLUE = img_PackRGBA(0, 0, 255, 128);

// The defaults describe an opaque 32-bit texture with mipmaps. Some tests fill this struct by
// position, as in {true, 0, TEXALPHA_BLEND, TEXIMG_RGBA32}, so reordering the fields would change
// what those tests write.
struct TxOptions
{
    bool mipmaps = true;
    uint8_t sizeRule = 0;
    int32_t alphaMode = TEXALPHA_OPAQUE;
    int32_t imageKey = TEXIMG_RGBA32;
};

// An unchecked downcast: it holds for records that swt_LoadTexture or the software renderer made,
// because those are TSoftTextureLevel objects underneath. A null record stays null, so callers can
// still test the result.
TSoftTextureLevel* Soft(TTextureRecord* r)
{
    return static_cast<TSoftTextureLevel*>(r);
}

// Holds the slot arrays, the name table and the handle counter itself and hands them to the swt_
// functions, so a test can inspect or prepare the tables directly without building a renderer.
class SoftTextures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("BKN_GAME_DIR", dir.Path().c_str(), 1);
        setenv("BKN_USER_DIR", dir.Path().c_str(), 1);
        // Loading turns colours into palette indices through the installed tables, so they have to
        // be in place before the first Load. The texel values expected in the tests are indices
        // into this palette.
        ASSERT_TRUE(swc_InstallPaletteTables(TestPaletteBlock()));
        // The dedicated flag and the remembered dedicated name are global and outlive a test. Both
        // are reset here and again in TearDown, otherwise one test's first name would be handed to
        // the next.
        g_GameSwitches.bDedicated = 0;
        swt_ForgetDedicatedName();
        for (int i = 0; i < RENDER_TEXTURE_SLOTS; ++i)
        {
            // A free slot is -1 in slots and null in records. The arrays have no initialisers, so
            // this loop has to run before any table function sees them.
            slots[i] = -1;
            records[i] = nullptr;
        }
        settings = TDeviceSettings{};
        caps = TDeviceCaps{};
        caps.maxTextureWidth = 1024;
        caps.maxTextureHeight = 1024;
    }

    void TearDown() override
    {
        swt_FreeAllTextures(Tables());
        AssetMgr_Destroy();
        g_GameSwitches.bDedicated = 0;
        swt_ForgetDedicatedName();
    }

    // Passes the addresses of the fixture's own members, so each call works on the same tables and
    // a test sees changes to nextHandle or records at once.
    TSoftTextureTables Tables() { return TSoftTextureTables{slots, records, &nextHandle, &names}; }
    TTextureRecord* Load(const char* name) { return swt_LoadTexture(Tables(), &settings, &caps, name); }
    void Release(TTextureRecord* r) { swt_ReleaseTexture(Tables(), r); }

    // "<name>.tx" naming one image "<name>_img.tga" of the image's size.
    void WriteTexture(const std::string& name, const TImage& image, const TxOptions& o = TxOptions(),
                      const TPalette* palette = nullptr)
    {
        TTexture t;
        t.m_bMipmaps = o.mipmaps;
        t.m_SizeRule = o.sizeRule;
        t.m_AlphaMode = o.alphaMode;
        // The descriptor names its image without folder or extension, while the file on disk is
        // "assets/<name>_img.tga". Loading therefore goes through two files, and a test can break
        // either one separately.
        const std::string imageName = name + "_img";
        // The size recorded in the descriptor is taken from the image, so the two agree. A palette
        // is needed just for indexed images, where it becomes the Targa file's colour map.
        t.AddLevelImage(o.imageKey, uint32_t(image.m_Width), uint32_t(image.m_Height), imageName.c_str());
        dir.Write("assets/" + name + ".tx", imgtest::BytesOf(t.Write()));
        dir.Write("assets/" + imageName + ".tga", imgtest::BytesOf(tga_construct(image, palette)));
    }

    void Mount()
    {
        // A failed ASSERT returns from this helper alone. The test is marked as failed, but its
        // body carries on with the next statement after Mount().
        ASSERT_TRUE(MountAssetFolder(dir.Path()));
    }

    // Looks a record up backwards by walking the name table until the value matches, and gives an
    // empty string when the record is not registered. The walk uses the table's own iteration
    // state, so it must not be started inside another walk over the same table.
    std::string KeyOf(const TTextureRecord* r)
    {
        TString key;
        TTextureRecord* value = nullptr;
        names.StartIteration();
        while (names.NextEntry(key, value))
            if (value == r)
                return key.c_str();
        return "";
    }

    TempDir dir{"bkn_softtex"};
    int32_t slots[RENDER_TEXTURE_SLOTS];
    TTextureRecord* records[RENDER_TEXTURE_SLOTS];
    // Handles start at 1, and a handle is also the index into slots and records: the first texture
    // loaded is found at records[1].
    int32_t nextHandle = 1;
    TSoftNameTable names{SOFTRENDER_NAME_BUCKETS};
    TDeviceSettings settings{};
    TDeviceCaps caps{};
};

TEST(SoftTextureNames, SubstitutionReplacesWholeNamesOnly)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // The match ignores case and must cover the whole name. "tyres" has a letter too many and
    // "cars\tyre" has a folder in front, so both stay as they are, and "surround7" lies just
    // outside the replaced range of 1 to 6.
    const Case cases[] = {
        {"tyre", "tyre_soft"},         {"TYRE", "tyre_soft"},       {"FlaresFX", "flaresfx_soft"},
        {"spark", "spark_soft"},       {"surround1", "xurround1"},  {"Surround6", "xurround6"},
        {"surround7", "surround7"},    {"tyres", "tyres"},          {"cars\\tyre", "cars\\tyre"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        // The name is rewritten in place and can grow, from 4 characters for "tyre" to 9 for
        // "tyre_soft". The function is given no length, so the caller must supply a buffer of the
        // full name size.
        char buffer[SOFT_TEXTURE_NAME_SIZE] = {};
        std::snprintf(buffer, sizeof(buffer), "%s", c.in);
        swt_SubstituteName(buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
}

TEST(SoftTextureNames, ListedBlendedDescriptorsAreDrawnKeyed)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        int32_t expected;
    };
    // Three things must hold before the mode changes: the name is on the list, it carries its
    // ".tx" extension, and the mode is blended. Case does not matter, but a folder is part of the
    // listed name, and opaque or already keyed descriptors keep their mode.
    const Case cases[] = {
        {"321go.tx", TEXALPHA_BLEND, TEXALPHA_KEY},
        {"321GO.TX", TEXALPHA_BLEND, TEXALPHA_KEY},
        {"321go.tx", TEXALPHA_OPAQUE, TEXALPHA_OPAQUE},
        {"hud_soft.tx", TEXALPHA_BLEND, TEXALPHA_KEY},
        {"menus\\garage_slider2.tx", TEXALPHA_BLEND, TEXALPHA_KEY},
        {"tree1b.tx", TEXALPHA_KEY, TEXALPHA_KEY},
        {"tree3b.tx", TEXALPHA_BLEND, TEXALPHA_BLEND},
        {"321go", TEXALPHA_BLEND, TEXALPHA_BLEND},
    };
    for (const Case& c : cases)
    {
        TTexture t;
        t.m_AlphaMode = c.mode;
        swt_ForceKeyed(t, c.name);
        EXPECT_EQ(t.m_AlphaMode, c.expected) << c.name << " mode " << c.mode;
    }
}

TEST(SoftTextureSizes, PowersOfTwoDeviceLimitsQualityAndLevels)
{
    struct Case
    {
        const char* name;
        uint32_t w, h;
        uint8_t sizeRule;
        bool mipmaps;
        uint32_t quality;
        uint32_t maxW, maxH;
        TSoftTextureSize expected;
    };
    // Sides are first rounded down to powers of two, 300 x 200 giving 256 x 128, and then halved
    // together. Levels continue until the smaller side is 16: for 128 that is 128, 64, 32 and 16,
    // so four. A smaller side of 16 or less gives one level, and an image without a size gives
    // none.
    const Case cases[] = {
        {"sides rounded down", 300, 200, 0, true, 0, 1024, 1024, {256, 128, 4}},
        {"quality 1 halves, four levels", 256, 256, 0, true, 1, 1024, 1024, {128, 128, 4}},
        {"256 on the smaller side gives five levels", 512, 256, 0, true, 0, 1024, 1024, {512, 256, 5}},
        {"full-size rule ignores quality and mips", 256, 256, TTexture::SIZE_RULE_FULL, true, 3, 1024, 1024,
         {256, 256, 1}},
        {"device limit halves both", 256, 128, 0, true, 0, 64, 64, {64, 32, 2}},
        {"quality beyond the size: smaller side ends at 1", 256, 64, 0, true, 7, 1024, 1024, {4, 1, 1}},
        {"negative quality: smaller side ends at 1", 64, 128, 0, true, 0xFFFFFFFFu, 1024, 1024, {1, 2, 1}},
        {"no mipmaps: one level", 256, 256, 0, false, 0, 1024, 1024, {256, 256, 1}},
        {"8 on the smaller side: one level", 64, 8, 0, true, 0, 1024, 1024, {64, 8, 1}},
        {"no device limit still stops at 1024", 4096, 2048, 0, true, 0, 0, 0, {1024, 512, 6}},
        {"a limit of 0 is no limit", 16, 16, 0, true, 0, 0, 0, {16, 16, 1}},
        {"one texel", 1, 1, 0, true, 0, 1024, 1024, {1, 1, 1}},
        {"no size", 0, 16, 0, true, 0, 1024, 1024, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TDeviceSettings s{};
        s.textureQuality = c.quality;
        TDeviceCaps k{};
        k.maxTextureWidth = c.maxW;
        k.maxTextureHeight = c.maxH;
        const TSoftTextureSize got = swt_ChooseSize(c.w, c.h, c.sizeRule, c.mipmaps, &s, &k);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
        EXPECT_EQ(got.levels, c.expected.levels);
    }
    // A device that reports a limit of one texel still ends, at 1 x 1.
    TDeviceCaps tiny{};
    tiny.maxTextureWidth = 1;
    tiny.maxTextureHeight = 1;
    // Settings may be null. The 512 side needs nine halvings to reach the limit of 1 while the 64
    // side is there after six, so the smaller side has to stay at 1 instead of dropping to 0.
    const TSoftTextureSize t = swt_ChooseSize(512, 64, 0, true, nullptr, &tiny);
    EXPECT_EQ(t.width, 1u);
    EXPECT_EQ(t.height, 1u);
}

TEST_F(SoftTextures, LoadedLevelsFollowTheSizeRulesAndDrawTheirTexels)
{
    // Left half red, right half blue.
    std::vector<uint32_t> words;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            words.push_back(x < 150 ? RED : BLUE);
    WriteTexture("wall", imgtest::RGBA(300, 200, words));
    Mount();
    TSoftTextureLevel* t = Soft(Load("wall"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, SOFTTEX_OPAQUE);
    // The record returned by Load is the first element of an array holding the mip levels, largest
    // first, so t[i] is level i. The 300 x 200 image becomes 256 x 128, which makes the logarithms
    // 8 and 7 and the number of levels 4.
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE("level " + std::to_string(i));
        const TSoftTextureLevel& l = t[i];
        EXPECT_EQ(l.log2Width, 8 - i);
        EXPECT_EQ(l.log2Height, 7 - i);
        EXPECT_EQ(l.levelsLeft, 4 - i);
        EXPECT_EQ(l.kind, SOFTTEX_OPAQUE);
        const int w = 1 << l.log2Width;
        // Rows are stored without padding, so a row is exactly w texels long. In level 3, which is
        // 32 x 16, the last check reads index 15 * 32 + 8 = 488, a quarter of the way into the
        // bottom row and still in the red half.
        EXPECT_EQ(l.texels[0], 2);          // red
        EXPECT_EQ(l.texels[w - 1], 4);      // blue
        EXPECT_EQ(l.texels[size_t(((1 << l.log2Height) - 1) * w + w / 4)], 2);
        EXPECT_EQ(l.span.texels, l.texels);
    }

    // Drawn by the rasteriser at one texel a pixel or less: the first level, its red half.
    std::vector<uint8_t> frame(64, 0xEE);
    std::vector<int32_t> z(64, 0);
    std::vector<uint8_t> blend(65536, 0);
    const TSoftRasterTarget target{frame.data(), z.data(), 8, 8, 0.5f, blend.data()};
    // The texture coordinates reach 0.0625, which is 16 of the 256 texels across, well inside the
    // red half that ends at 128. Pixel 63 is (7, 7), beyond the slanted edge from (8, 0) to (0,
    // 8), and so must keep the 0xEE fill.
    TSoftTriangle tri{0, 5, t, {{0, 0, 1, 0.0f, 0.0f}, {8, 0, 1, 0.0625f, 0.0f}, {0, 8, 1, 0.0f, 0.0625f}}};
    swr_SetupTriangle(tri, target);
    EXPECT_EQ(tri.level, t);
    EXPECT_EQ(frame[0], 2);
    EXPECT_EQ(frame[63], 0xEE);
}

TEST_F(SoftTextures, EncodersSplitAtTheirAlphaThresholds)
{
    struct Case
    {
        int32_t mode;
        uint8_t rgba[4];
        uint8_t texel;
    };
    // A keyed texel is a hole up to alpha 64 and drawn from 65; a blended one is clear below alpha
    // 16. Blended texels pack alpha, red, green and blue into two bits each from the top, so faint
    // red is 00 11 00 00 = 0x30 and opaque black is 11 00 00 00 = 0xC0.
    const Case cases[] = {
        {TEXALPHA_KEY, {255, 0, 0, 64}, 0},
        {TEXALPHA_KEY, {255, 0, 0, 65}, 2},
        {TEXALPHA_BLEND, {255, 0, 0, 15}, 0},
        {TEXALPHA_BLEND, {255, 0, 0, 16}, 0x30},
        {TEXALPHA_BLEND, {0, 0, 0, 128}, 0xC0},
        {TEXALPHA_OPAQUE, {0, 0, 255, 0}, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(swt_EncodeTexel(c.mode, c.rgba), c.texel) << "mode " << c.mode << " alpha " << int(c.rgba[3]);
}

TEST_F(SoftTextures, AlphaModesChooseEncodingAndKind)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        uint32_t pixel;
        int32_t kind;
        uint8_t texel;
    };
    // Blended channels step by 85, so (170, 85, 0) becomes levels 2, 1 and 0, and with alpha 64 as
    // level 1 the texel is 01 10 01 00 = 0x64. Keyed black must avoid index 0, which means a hole,
    // and takes the darkest grey at index 5.
    const Case cases[] = {
        {"opaque red", TEXALPHA_OPAQUE, RED, SOFTTEX_OPAQUE, 2},
        {"opaque ignores alpha", TEXALPHA_OPAQUE, img_PackRGBA(0, 255, 0, 0), SOFTTEX_OPAQUE, 3},
        {"opaque black is index 0", TEXALPHA_OPAQUE, img_PackRGBA(0, 0, 0, 128), SOFTTEX_OPAQUE, 0},
        {"blend: full red is levels 3, 3, 0, 0", TEXALPHA_BLEND, RED, SOFTTEX_TRANSLUCENT, 0xF0},
        {"blend: half alpha, 170/85/0", TEXALPHA_BLEND, img_PackRGBA(170, 85, 0, 64), SOFTTEX_TRANSLUCENT, 0x64},
        {"blend: clear is texel 0", TEXALPHA_BLEND, img_PackRGBA(255, 255, 255, 0), SOFTTEX_TRANSLUCENT, 0},
        {"key: low alpha is the hole", TEXALPHA_KEY, img_PackRGBA(255, 0, 0, 32), SOFTTEX_KEYED, 0},
        {"key: high alpha is solid", TEXALPHA_KEY, img_PackRGBA(255, 0, 0, 100), SOFTTEX_KEYED, 2},
        {"key: black never becomes the hole", TEXALPHA_KEY, img_PackRGBA(0, 0, 0, 128), SOFTTEX_KEYED, 5},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const std::string name = "t" + std::to_string(i);
        TxOptions o;
        o.alphaMode = cases[i].mode;
        WriteTexture(name, Filled(8, 8, cases[i].pixel), o);
    }
    // The name becomes "321go.tx" on disk, which is on the keyed list, while the plain names t0,
    // t1 and so on leave the other cases' modes alone.
    WriteTexture("321go", Filled(8, 8, RED), TxOptions{true, 0, TEXALPHA_BLEND, TEXIMG_RGBA32});
    Mount();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        TSoftTextureLevel* t = Soft(Load(("t" + std::to_string(i)).c_str()));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->kind, cases[i].kind);
        EXPECT_EQ(t->levelsLeft, 1);
        // The source image has one colour, so resampling cannot change a texel and all 64 must be
        // equal. ASSERT stops at the first wrong one instead of printing up to 64 failures.
        for (int p = 0; p < 64; ++p)
            ASSERT_EQ(t->texels[p], cases[i].texel) << "texel " << p;
    }
    // On the keyed list: blended alpha drawn keyed, encoded as such.
    TSoftTextureLevel* go = Soft(Load("321go"));
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->kind, SOFTTEX_KEYED);
    // Opaque red encoded as blended would be 0xF0. Palette index 2 shows that the mode was
    // switched before the texels were encoded, not just in the reported kind.
    EXPECT_EQ(go->texels[0], 2);
}

TEST_F(SoftTextures, IndexedImagesAreExpandedThroughTheirOwnColourMap)
{
    // Index 2 means blue in the image's own map but red in the screen palette. Expecting texel 4,
    // the screen's blue, therefore fails if the raw indices were copied without going through the
    // image's map.
    const TPalette own = imgtest::Palette(IMGFMT_RGBA32, {0, RED, BLUE});
    WriteTexture("sign", imgtest::Indexed(8, 8, std::vector<uint8_t>(64, 2)), TxOptions(), &own);
    Mount();
    TSoftTextureLevel* t = Soft(Load("sign"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->texels[0], 4);
}

TEST_F(SoftTextures, NamesAreSharedLowerCaseAfterSubstitutionWithReferences)
{
    // Files exist only under the substituted names, so a load that skipped the substitution would
    // end in the missing asset error.
    WriteTexture("tyre_soft", Filled(8, 8, RED));
    WriteTexture("xurround2", Filled(8, 8, BLUE));
    Mount();
    TTextureRecord* a = Load("Tyre");
    TTextureRecord* b = Load("TYRE");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(KeyOf(a), "tyre_soft");
    EXPECT_EQ(a->handle, 1);
    EXPECT_EQ(records[1], a);
    EXPECT_EQ(slots[1], 1);

    TTextureRecord* s = Load("SURROUND2");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->handle, 2);
    EXPECT_EQ(KeyOf(s), "xurround2");
    EXPECT_EQ(names.Count(), 2);
}

TEST_F(SoftTextures, LastReleaseFreesAndTheLowestFreeSlotIsReused)
{
    for (const char* n : {"a", "b", "c", "d"})
        WriteTexture(n, Filled(8, 8, RED));
    Mount();
    TTextureRecord* a = Load("a");
    TTextureRecord* b = Load("b");
    TTextureRecord* c = Load("c");
    // The handles are now 1, 2 and 3. Loading "b" again gives the same record and a second
    // reference, so the first Release(b) below must leave it in place.
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(c->handle, 3);
    ASSERT_EQ(Load("b"), b);

    Release(b);
    EXPECT_EQ(b->refCount, 1);
    EXPECT_EQ(records[2], b);
    Release(b);
    // The second release has freed the record, so from here on b may not be read; the checks go by
    // the tables alone.
    EXPECT_EQ(records[2], nullptr);
    EXPECT_EQ(slots[2], -1);
    EXPECT_EQ(names.Count(), 2);
    Release(a);
    EXPECT_EQ(records[1], nullptr);

    TTextureRecord* d = Load("d");
    ASSERT_NE(d, nullptr);
    // Freed slots are taken before the counter moves on: "d" gets slot 1, the reloaded "b" gets
    // slot 2, and nextHandle stays at 4, where the first three loads left it.
    EXPECT_EQ(d->handle, 1);
    TTextureRecord* again = Load("b");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->handle, 2);
    EXPECT_EQ(again->refCount, 1);
    EXPECT_EQ(nextHandle, 4);

    // A record the tables do not hold is refused, not freed.
    TSoftTextureLevel stranger{};
    stranger.handle = 7;
    stranger.refCount = 1;
    Release(&stranger);
    EXPECT_EQ(stranger.refCount, 1);
    EXPECT_EQ(names.Count(), 3);
}

TEST_F(SoftTextures, FullTablesRaiseAndAFreedSlotIsFound)
{
    WriteTexture("late", Filled(8, 8, RED));
    Mount();
    TSoftTextureLevel dummy{};
    // One dummy stands in all usable slots and the counter is moved past the last handle, which
    // leaves the loader nothing but a search for a gap. The slots array still holds -1 everywhere,
    // so it is records that decides whether a slot is taken.
    for (int i = 1; i <= SOFT_MAX_TEXTURE_HANDLE; ++i)
        records[i] = &dummy;
    nextHandle = SOFT_MAX_TEXTURE_HANDLE + 1;
    try
    {
        Load("late");
        ADD_FAILURE() << "no error";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.what()).find("Maximum number of textures exceeded !!!"), std::string::npos);
    }
    EXPECT_EQ(names.Count(), 0);

    records[700] = nullptr;
    TTextureRecord* t = Load("late");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->handle, 700);
    EXPECT_EQ(nextHandle, SOFT_MAX_TEXTURE_HANDLE + 1);
    Release(t);
    // TearDown passes these arrays to swt_FreeAllTextures after this function has returned, when
    // dummy no longer exists. The pointers to it have to be removed here.
    for (int i = 1; i <= SOFT_MAX_TEXTURE_HANDLE; ++i)
        records[i] = nullptr;
}

TEST_F(SoftTextures, DedicatedServerLoadsEveryNameAsTheFirst)
{
    WriteTexture("first", Filled(8, 8, RED));
    Mount();
    g_GameSwitches.bDedicated = 1;
    TTextureRecord* a = Load("first");
    // This name has no file and would normally raise the missing asset error. It succeeds because
    // the first name is loaded in its place, and it still adds a reference, so each load needs its
    // own release.
    TTextureRecord* b = Load("second_that_does_not_exist");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_STREQ(swt_GetDedicatedName(), "first");
    EXPECT_EQ(names.Count(), 1);
}

TEST_F(SoftTextures, FailuresLeaveNothingRegistered)
{
    WriteTexture("noimage", Filled(8, 8, RED));
    dir.Write("assets/broken.tx", std::string("TTEX garbage"));
    WriteTexture("eightbit", Filled(8, 8, RED), TxOptions{true, 0, TEXALPHA_OPAQUE, TEXIMG_INDEX8});
    WriteTexture("oddmode", Filled(8, 8, RED), TxOptions{true, 0, 7, TEXIMG_RGBA32});
    Mount();
    // The image goes while its descriptor stays, so this load gets as far as the second file
    // before it fails.
    std::remove((dir / "assets/noimage_img.tga").c_str());

    // Missing assets are the asset manager's fatal error.
    EXPECT_THROW(Load("missing"), ErrorException);
    EXPECT_THROW(Load("noimage"), ErrorException);
    EXPECT_THROW(Load("eightbit"), ErrorException);  // no 32-bit image named: an empty image name
    // Unreadable descriptors and names beyond the buffer give no texture.
    EXPECT_EQ(Load("broken"), nullptr);
    EXPECT_EQ(Load("oddmode"), nullptr);
    // A name of exactly the buffer size is already too long, since the terminating zero needs a
    // place as well.
    EXPECT_EQ(Load(std::string(SOFT_TEXTURE_NAME_SIZE, 'n').c_str()), nullptr);
    EXPECT_EQ(Load(nullptr), nullptr);
    // The failures above stop at different stages, yet none may leave a name, a record or a used
    // handle behind. A half-registered name would otherwise be found by the next load of it.
    EXPECT_EQ(names.Count(), 0);
    EXPECT_EQ(nextHandle, 1);
    for (int i = 0; i < RENDER_TEXTURE_SLOTS; ++i)
        ASSERT_EQ(records[i], nullptr);

    // A dedicated server refuses an over-long first name instead of remembering a cut one.
    g_GameSwitches.bDedicated = 1;
    EXPECT_EQ(Load(std::string(300, 'n').c_str()), nullptr);
    EXPECT_STREQ(swt_GetDedicatedName(), "");
}

// Through the renderer: the device's quality setting applies, and the last release takes the record
// out of every place the renderer keeps a texture, so nothing draws with freed texels.
TEST(SoftTextureRenderer, LastReleaseForgetsTheTextureEverywhereTheRendererHoldsIt)
{
    TempDir game("bkn_softtex_game"), user("bkn_softtex_user");
    setenv("BKN_GAME_DIR", game.Path().c_str(), 1);
    setenv("BKN_USER_DIR", user.Path().c_str(), 1);
    std::vector<uint8_t> palette(SWC_PALETTE_FILE_SIZE, 0);
    for (int i = 0; i < 256; ++i)
        palette[size_t(4 * i + 2)] = uint8_t(i);  // reds
    game.Write("assets/" + std::string(SWC_PALETTE_NAME), palette);
    TTexture t;
    t.AddLevelImage(TEXIMG_RGBA32, 16, 16, "pane_img");
    game.Write("assets/pane.tx", imgtest::BytesOf(t.Write()));
    game.Write("assets/pane_img.tga", imgtest::BytesOf(tga_construct(Filled(16, 16, RED), nullptr)));
    ASSERT_TRUE(MountAssetFolder(game.Path()));
    g_GameSwitches.bDedicated = 0;
    {
        // The inner block ends the renderer first, as it was declared last and was given a pointer
        // to the device, then the device, and both before the asset manager is destroyed.
        TRenderDevice_DD device;
        device.m_Settings.mode = TDisplayMode{64, 48, 8, 0};
        device.m_Settings.textureQuality = 1;
        TSoftRender render(&device, RENDERAPI_WORK_BUFFER, RENDERAPI_WORK_BUFFER);
        render.Initialize(64, 48, 8);

        TTextureRecord* pane = render.LoadTexture("pane");
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(Soft(pane)->log2Width, 3) << "quality 1 halves the 16 x 16 texture";
        EXPECT_EQ(render.GetTextureRecord(pane->handle), pane);
        ASSERT_EQ(render.LoadTexture("PANE"), pane);

        render.SetTexture(pane);
        // Flushing makes the requested texture the applied one, and PushState then saves the
        // state. The record is now held in three places, requested, applied and saved, and the
        // last release has to clear each.
        render.FlushState();
        ASSERT_EQ(render.GetAppliedPair().texture, pane);
        ASSERT_TRUE(render.PushState());

        render.ReleaseTexture(pane);
        EXPECT_EQ(render.GetAppliedPair().texture, pane) << "one reference is left";
        render.ReleaseTexture(pane);
        EXPECT_EQ(render.GetRequestedPair().texture, nullptr);
        EXPECT_EQ(render.GetAppliedPair().texture, nullptr);
        // The handle is written out as 1 because pane has been freed and its handle field may no
        // longer be read.
        EXPECT_EQ(render.GetTextureRecord(1), nullptr);
        EXPECT_EQ(render.GetNameTable().Count(), 0);
        ASSERT_TRUE(render.PopState());
        EXPECT_EQ(render.GetTexture(), nullptr) << "the saved state lost the texture too";
    }
    AssetMgr_Destroy();
}
}  // namespace
