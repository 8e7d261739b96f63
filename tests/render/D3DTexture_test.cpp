// The hardware renderer's textures on the recording graphics backend: what gets created, the formats
// and kinds chosen, size fitting and quality reduction, the mip chain and its texels, handles, the
// name registry with its reuse, and the release of bump and environment links with their texture.
// One test on a real headless OpenGL device reads a loaded texture's texels back from the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/GameSwitches.h"
#include "ImageTestUtil.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/AssetSource.h"
#include "library/foundation/dbg.h"
#include "library/render/StaticMeshMerge.h"
#include "library/render/d3d/TD3DTexture.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "platform/gfx/GfxFake.h"
#include "tests/common/FakeGfxDevice.h"
#include "platform/window/Window.h"

namespace
{
using imgtest::Filled;
using imgtest::Indexed;
using imgtest::RGBA;

// A renderer whose textures are the hardware renderer's, on whatever device the test gives them.
class TextureHost : public RecordingRender
{
public:
    // The base's slot table, record table and next-handle counter are passed on, so a handle that
    // textures gives out can be looked up through the host's own GetTextureRecord. As a member,
    // textures is built after the base that holds those tables and destroyed before it.
    TextureHost() : textures(*this, TD3DHandleTables{m_TextureSlots, m_TextureRecords, &m_NextTextureHandle}) {}
    TTextureRecord* LoadTexture(const char* name) override { return textures.LoadTexture(name); }
    TTextureRecord* CreateTexture(TMipLevelList& levels) override { return textures.CreateTexture(levels); }
    void ReleaseTexture(TTextureRecord* record) override { textures.ReleaseTexture(record); }

    TD3DTextures textures;
};

// Builds the renderer's description of a device format. The bit count goes into the top byte of
// kind, and TEXKIND_ALPHA is added when the format has alpha bits: a 16-bit format without alpha
// gives 16 << 24, or 0x10000000, and A4R4G4B4 gives the same with the alpha flag set.
TTextureFormat FormatOf(GfxFormat f)
{
    TTextureFormat t{};
    t.pixelFormat = D3D_PixelFormatOf(f);
    t.kind = t.pixelFormat.bitCount << 24 | ((t.pixelFormat.flags & PIXFMT_ALPHAPIXELS) ? TEXKIND_ALPHA : 0u);
    return t;
}

// An unchecked downcast, valid because the records passed here were made by a TD3DTextures. A null
// pointer stays null, but the callers read fields at once, so they assert that the record exists
// first.
TD3DTextureRecord* D3D(TTextureRecord* r)
{
    return static_cast<TD3DTextureRecord*>(r);
}

// What a descriptor holds besides its image.
struct TxOptions
{
    // Tests fill this with designated initialisers, which C++ requires in declaration order.
    // Moving a field can therefore stop the calls below from compiling.
    bool mipmaps = true;
    uint8_t sizeRule = 0;
    int32_t alphaMode = TEXALPHA_OPAQUE;
    bool bumpMap = false;
    bool environmentMap = false;
    const char* bumpName = nullptr;
    const char* environmentName = nullptr;
    // The two wrap defaults differ on purpose for checking: a test that sets U off and V on can
    // tell its values from the defaults and from a swap of the two axes.
    bool wrapU = true;
    bool wrapV = false;
    float lodBias = 0.0f;
};

// The full-textures switch as the test sets it, back to off afterwards.
struct FullTextures
{
    // The switch is global to the process, so the object has to stay alive across the LoadTexture
    // call it is meant for. The destructor sets off rather than the earlier value, so two of these
    // should not be nested.
    explicit FullTextures(bool on) { g_GameSwitches.bFullTextures = on; }
    ~FullTextures() { g_GameSwitches.bFullTextures = false; }
};

// Each test gets its own recording backend, device, renderer and temporary asset folder. The usual
// order is WriteTexture for the files, Mount to index them, then LoadTexture through host; tests
// that build a TMipLevelList with List go straight to CreateTexture and need no files. Results are
// read from the record, from the backend's recorded calls, or from the texels of the surface. A
// test that changes the view or a format calls Apply before it creates textures.
class D3DTextures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The last argument, 1, makes setenv replace the value an earlier test in the same process
        // left there.
        setenv("BKN_GAME_DIR", dir.Path().c_str(), 1);
        setenv("BKN_USER_DIR", dir.Path().c_str(), 1);
        // The helper's own fatal assertions would only return from the helper. This wrapper ends
        // SetUp as well, before device.get() is put into the view.
        ASSERT_NO_FATAL_FAILURE(OpenFakeDevice(backend, 640, 480, driver, device));

        settings = TDeviceSettings{};
        settings.textureFlags = TEXCAP_COLOURKEY;
        settings.mipFilter = 2;
        // Quality 0 still halves a loaded texture once, so 256 x 256 becomes 128 x 128 unless the
        // full-textures switch is on. Lists given to CreateTexture are not reduced this way: an 8
        // x 4 list gives an 8 x 4 surface.
        settings.textureQuality = 0;
        caps = TDeviceCaps{};
        caps.maxTextureWidth = 2048;
        caps.maxTextureHeight = 2048;
        // Three different 16-bit layouts, one for each class of texture, so the format of a
        // created surface shows which class was chosen: no alpha, four bits of alpha, or one bit.
        opaque = FormatOf(GfxFormat::R5G6B5);
        translucent = FormatOf(GfxFormat::A4R4G4B4);
        transparent = FormatOf(GfxFormat::A1R5G5B5);
        // The view holds addresses of the fixture's members, not values. The members must outlive
        // the renderer's use of them, and a change to settings is seen through the pointer, which
        // TexelsFollowTheKind relies on.
        view.device = device.get();
        view.settings = &settings;
        view.caps = &caps;
        view.opaqueFormat = &opaque;
        view.translucentFormat = &translucent;
        view.transparentFormat = &transparent;
        view.displayWidth = 1024;
        view.wideSurfaces = true;
        Apply();
    }

    // The renderer goes first, while the device its surfaces came from is still alive. Then the
    // global asset manager is taken down so the next test can mount its own folder. The reset does
    // nothing if the test has already destroyed the host.
    void TearDown() override
    {
        host.reset();
        AssetMgr_Destroy();
    }

    // The device view and the conversion tables, after the test changed settings or formats.
    void Apply()
    {
        // The view comes before the tables, because the tables depend on the formats the view
        // points to. The tests that set up a renderer of their own keep the same order.
        host->textures.SetDevice(view);
        host->textures.SetUpTextures();
    }

    // A descriptor "<name>.tx" naming one 32-bit image "<name>_32.tga" (or an 8-bit one).
    void WriteTexture(const std::string& name, const TImage& image, const TxOptions& o = TxOptions(),
                      const TPalette* palette = nullptr)
    {
        // For a name such as "wall" this writes assets/wall.tx and assets/wall_32.tga, or
        // wall_8.tga for an indexed image. Call it before Mount.
        TTexture t;
        t.m_bMipmaps = o.mipmaps;
        t.m_SizeRule = o.sizeRule;
        t.m_AlphaMode = o.alphaMode;
        t.m_bBumpMap = o.bumpMap;
        t.m_bEnvironmentMap = o.environmentMap;
        t.m_bWrapU = o.wrapU;
        t.m_bWrapV = o.wrapV;
        t.m_LodBias = o.lodBias;
        if (o.bumpName)
            t.SetBumpName(o.bumpName);
        if (o.environmentName)
            t.SetEnvironmentName(o.environmentName);
        // The image's own format decides both the file suffix and the level type in the
        // descriptor, so the two cannot disagree. An indexed image needs a palette from the
        // caller; for a 32-bit one it stays null.
        const bool indexed = image.m_Format == IMGFMT_INDEX8;
        const std::string imageName = name + (indexed ? "_8" : "_32");
        t.AddLevelImage(indexed ? TEXIMG_INDEX8 : TEXIMG_RGBA32, uint32_t(image.m_Width), uint32_t(image.m_Height),
                        imageName.c_str());
        dir.Write("assets/" + name + ".tx", imgtest::BytesOf(t.Write()));
        dir.Write("assets/" + imageName + ".tga", imgtest::BytesOf(tga_construct(image, palette)));
    }

    // Indexes what was written (the sources read the folder once).
    void Mount()
    {
        ASSERT_TRUE(MountAssetFolder(dir.Path()));
    }

    // A list of one class whose levels are filled with one colour each.
    static std::unique_ptr<TMipLevelList> List(int32_t textureClass, const std::vector<TImage>& levels)
    {
        // The levels are taken as given, with no check that each is half the one before, so a test
        // can pass a chain that does not fit. For palette images the caller changes m_BitDepth and
        // sets m_Palette afterwards.
        auto list = std::make_unique<TMipLevelList>(int32_t(levels.size()));
        list->m_Class = textureClass;
        list->m_BitDepth = 32;
        for (size_t i = 0; i < levels.size(); ++i)
            list->m_pLevels[i] = levels[i];
        return list;
    }

    // Gives the latest texture creation, or a default record if there was none. In such a record
    // width and height are the size of the top level, count is the number of levels, value is the
    // format, and a state other than 0 means a colour key.
    GfxRecord LastCreated() const
    {
        const std::vector<GfxRecord> made = backend.Find(GfxCall::CreateTexture);
        return made.empty() ? GfxRecord() : made.back();
    }

    // The texels of one level of a texture as the fake keeps them, 16 bits each.
    static std::vector<uint16_t> Texels16(GfxTexture* texture, uint32_t level)
    {
        // An absent texture or a failed lock gives an empty vector, so callers check the size or
        // compare whole vectors before they index into it.
        std::vector<uint16_t> out;
        GfxLockedRect rect;
        if (!texture || texture->Lock(level, rect) != GfxResult::Ok)
            return out;
        // Rows are stepped by the pitch, which may be larger than width * 2, and the result is
        // packed without gaps: texel (x, y) is at y * width + x. The locked bits are plain bytes,
        // hence memcpy rather than a cast to uint16_t.
        for (uint32_t y = 0; y < rect.height; ++y)
            for (uint32_t x = 0; x < rect.width; ++x)
            {
                uint16_t v;
                std::memcpy(&v, static_cast<uint8_t*>(rect.bits) + y * uint32_t(rect.pitch) + x * 2, 2);
                out.push_back(v);
            }
        texture->Unlock(level);
        return out;
    }

    // Works from the recorded calls, so it is valid only while no ClearRecords has come between a
    // creation and its release. The result is unsigned: a release whose creation was cleared would
    // wrap it to a huge number.
    size_t LiveTextures() const
    {
        return backend.Count(GfxCall::CreateTexture) - backend.Count(GfxCall::ReleaseTexture);
    }

    // Members are destroyed in reverse order, so the host goes before the device, the device
    // before its driver, and the backend after both. Keep host last and backend ahead of driver
    // and device.
    rendertest::TempFolder dir;
    GfxFakeBackend backend;
    std::unique_ptr<GfxDriver> driver;
    std::unique_ptr<GfxDevice> device;
    TDeviceSettings settings{};
    TDeviceCaps caps{};
    TTextureFormat opaque{}, translucent{}, transparent{}, bump{};
    TD3DTextureDevice view;
    // The host exists before SetUp runs but has no device until Apply gives it the view.
    std::unique_ptr<TextureHost> host = std::make_unique<TextureHost>();
};
}  // namespace

// Names are matched without regard to case and stored in lower case, so "Wall" and "WALL" reach
// one record. Each load adds a reference, and only the release that brings the count to 0 frees
// the surface, the handle and the registry entry.
TEST_F(D3DTextures, LoadsByNameOnceAndSharesTheRecord)
{
    // All three values differ from the TxOptions defaults, so the checks below can only pass if
    // the descriptor's values reached the record.
    WriteTexture("wall", Filled(64, 64, img_PackRGBA(255, 0, 0, 128)), TxOptions{.wrapU = false, .wrapV = true, .lodBias = -0.5f});
    Mount();
    TTextureRecord* first = host->LoadTexture("Wall");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(D3D(first)->name, "wall");
    EXPECT_EQ(first->refCount, 1);
    EXPECT_FALSE(D3D(first)->wrapU);
    EXPECT_TRUE(D3D(first)->wrapV);
    EXPECT_FLOAT_EQ(D3D(first)->lodBias, -0.5f);
    EXPECT_EQ(D3D_FindTexture("wall"), first);

    // Gone from the disk: a second load must not read anything.
    std::filesystem::remove_all(dir.Path() + "/assets");
    TTextureRecord* second = host->LoadTexture("WALL");
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(backend.Count(GfxCall::CreateTexture), 1u);

    // The count goes from 2 to 1 here and the name must still be found. The second release brings
    // it to 0, after which the registry, handle 1, both counters and the device are checked for
    // leftovers.
    host->ReleaseTexture(first);
    EXPECT_EQ(D3D_FindTexture("wall"), first);
    host->ReleaseTexture(second);
    EXPECT_EQ(D3D_FindTexture("wall"), nullptr);
    EXPECT_EQ(host->textures.GetRegistryCount(), 0);
    EXPECT_EQ(host->GetTextureRecord(1), nullptr);
    EXPECT_EQ(host->textures.m_TexturesAlive, 0);
    EXPECT_EQ(host->textures.m_TextureBytes, 0);
    EXPECT_EQ(LiveTextures(), 0u);
}

// Each row loads one descriptor under its own settings and compares the surface the device was
// asked for. The limits combine: 512 x 512 on a device that allows 256 is first cut to 256 x 256,
// and quality 0 then halves it to 128 x 128.
TEST_F(D3DTextures, SizeFollowsDeviceLimitsQualityAndSizeRule)
{
    struct Case
    {
        const char* name;
        int32_t w, h;
        bool mipmaps;
        // Rule 255 skips the quality reduction and asks for a single level: 256 x 256 keeps its
        // size even at quality 2. The device limit still applies, so 512 x 512 becomes 256 x 256
        // on a device whose limit is 256.
        uint8_t sizeRule;
        // Quality q halves both sides q + 1 times, but stops once the shorter side is 1. Quality 1
        // turns 256 x 128 into 64 x 32. Quality 40 takes 256 x 64 only down to 4 x 1, and 8 x 2 at
        // quality 2 ends at 4 x 1 instead of 1 x 0.
        uint32_t quality;
        bool full;
        uint32_t deviceMax;  // 0: the device reports none
        // With TEXCAP_POW2 each side is rounded down to a power of two; together with the one
        // halving of quality 0, 300 x 200 becomes 128 x 64.
        uint32_t textureCaps;
        // Counts only when wide is false. A 1024 x 256 texture on a display 320 wide then shrinks
        // by 4 on both sides to 256 x 64, which keeps its proportions.
        int32_t displayWidth;
        bool wide;
        uint32_t mipFilter;
        // Expected surface.
        uint32_t ew, eh, levels;
        // Not the same as levels > 1. With mipFilter 0 the surface gets one level, yet the record
        // still counts as mip-mapped.
        bool mipMapped;
    } cases[] = {
        {"quality 0 halves once", 256, 256, true, 0, 0, false, 2048, 0, 1024, true, 2, 128, 128, 7, true},
        {"full textures keep the size", 256, 256, true, 0, 0, true, 2048, 0, 1024, true, 2, 256, 256, 8, true},
        {"a side of 1 stays", 64, 1, true, 0, 0, false, 2048, 0, 1024, true, 2, 64, 1, 1, false},
        {"size rule 255: full size, one level", 256, 256, true, 255, 2, false, 2048, 0, 1024, true, 2, 256, 256, 1, false},
        {"size rule 255 still meets the device", 512, 512, true, 255, 0, false, 256, 0, 1024, true, 2, 256, 256, 1, false},
        {"device limit, then quality", 512, 512, true, 0, 0, false, 256, 0, 1024, true, 2, 128, 128, 7, true},
        {"no reported limit is 256", 512, 512, false, 0, 0, true, 0, 0, 1024, true, 2, 256, 256, 1, false},
        {"powers of two round down", 300, 200, true, 0, 0, false, 2048, TEXCAP_POW2, 1024, true, 2, 128, 64, 6, true},
        {"narrow driver meets the display", 1024, 256, false, 0, 0, true, 2048, 0, 320, false, 2, 256, 64, 1, false},
        {"wide driver ignores it", 1024, 256, false, 0, 0, true, 2048, 0, 320, true, 2, 1024, 256, 1, false},
        {"quality past the sizes", 256, 64, false, 0, 40, false, 2048, 0, 1024, true, 2, 4, 1, 1, false},
        {"quality making a side 0", 8, 2, true, 0, 2, false, 2048, 0, 1024, true, 2, 4, 1, 1, false},
        {"quality 1 quarters", 256, 128, true, 0, 1, false, 2048, 0, 1024, true, 2, 64, 32, 5, true},
        {"no mip filter: one level made", 256, 256, true, 0, 0, false, 2048, 0, 1024, true, 0, 128, 128, 1, true},
    };
    // The files are all written before the single Mount. Each row has its own name, so no load can
    // be answered by the record of another row.
    for (size_t i = 0; i < std::size(cases); ++i)
        WriteTexture("size" + std::to_string(i), Filled(cases[i].w, cases[i].h, img_PackRGBA(9, 9, 9, 128)),
                     TxOptions{.mipmaps = cases[i].mipmaps, .sizeRule = cases[i].sizeRule});
    Mount();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        // Lives to the end of the iteration, so the switch is still set while LoadTexture picks
        // the size.
        FullTextures full(c.full);
        settings.textureQuality = c.quality;
        settings.mipFilter = c.mipFilter;
        caps.maxTextureWidth = caps.maxTextureHeight = c.deviceMax;
        caps.textureFlags = c.textureCaps;
        view.displayWidth = c.displayWidth;
        view.wideSurfaces = c.wide;
        Apply();
        TTextureRecord* r = host->LoadTexture(("size" + std::to_string(i)).c_str());
        ASSERT_NE(r, nullptr) << c.name;
        const GfxRecord made = LastCreated();
        EXPECT_EQ(made.width, c.ew) << c.name;
        EXPECT_EQ(made.height, c.eh) << c.name;
        EXPECT_EQ(made.count, c.levels) << c.name;
        EXPECT_EQ(D3D(r)->mipMapped, c.mipMapped) << c.name;
        host->ReleaseTexture(r);
    }
    EXPECT_EQ(LiveTextures(), 0u);
}

// When only square surfaces are allowed, the shorter side is stretched to the longer one by
// repeating whole rows or columns, 8 / 2 = 4 times here, without blending.
TEST_F(D3DTextures, SquareOnlyDevicesReplicateTheShortSide)
{
    caps.textureFlags = TEXCAP_SQUAREONLY;
    Apply();
    // 8 x 2: rows red and blue, each repeated 4 times in an 8 x 8 surface.
    std::vector<uint32_t> wide(16, img_PackRGBA(255, 0, 0, 128));
    // Indices 8 to 15 are the second row of the 8-wide image. In R5G6B5 red is 0xF800 and blue
    // 0x001F, so surface rows 0 to 3 must be red and rows 4 to 7 blue.
    for (int x = 8; x < 16; ++x)
        wide[size_t(x)] = img_PackRGBA(0, 0, 255, 128);
    auto list = List(TMipLevelList::CLASS_OPAQUE, {RGBA(8, 2, wide)});
    TTextureRecord* r = host->CreateTexture(*list);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(LastCreated().width, 8u);
    EXPECT_EQ(LastCreated().height, 8u);
    const std::vector<uint16_t> texels = Texels16(D3D(r)->surface, 0);
    ASSERT_EQ(texels.size(), 64u);
    for (size_t y = 0; y < 8; ++y)
        for (size_t x = 0; x < 8; ++x)
            ASSERT_EQ(texels[y * 8 + x], y < 4 ? 0xF800 : 0x001F) << x << "," << y;
    host->ReleaseTexture(r);

    // 2 x 8: columns replicated 4 times.
    std::vector<uint32_t> tall(16);
    // The image is 2 wide, so an odd index is the right column: white on the left, green on the
    // right.
    for (int i = 0; i < 16; ++i)
        tall[size_t(i)] = (i % 2) ? img_PackRGBA(0, 255, 0, 128) : img_PackRGBA(255, 255, 255, 128);
    list = List(TMipLevelList::CLASS_OPAQUE, {RGBA(2, 8, tall)});
    r = host->CreateTexture(*list);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(LastCreated().width, 8u);
    const std::vector<uint16_t> columns = Texels16(D3D(r)->surface, 0);
    ASSERT_EQ(columns.size(), 64u);
    // Column 3 is the last copy of the source's column 0 (3 / 4 = 0) and column 4 the first copy
    // of column 1 (4 / 4 = 1). The last check is the bottom right texel.
    EXPECT_EQ(columns[3], 0xFFFF);
    EXPECT_EQ(columns[4], 0x07E0);
    EXPECT_EQ(columns[7 * 8 + 7], 0x07E0);
    host->ReleaseTexture(r);
}

// The class of the list picks the format, and for transparent textures the device flags pick the
// method: alpha test wins when both flags are set, colour key is used when it is the only one, and
// with neither there is no texture. A refusal returns null and must leave no handle or count
// behind.
TEST_F(D3DTextures, ClassAndSettingsPickFormatKindAndColourKey)
{
    struct Case
    {
        const char* name;
        int32_t textureClass;
        uint32_t textureFlags;
        bool hasFormat;
        // Expected; kind 0: no texture.
        int32_t kind;
        GfxFormat format;
        bool colourKey;
    } cases[] = {
        {"opaque", TMipLevelList::CLASS_OPAQUE, TEXCAP_COLOURKEY, true, D3DTEX_OPAQUE, GfxFormat::R5G6B5, false},
        {"translucent", TMipLevelList::CLASS_TRANSLUCENT, 0, true, D3DTEX_TRANSLUCENT, GfxFormat::A4R4G4B4, false},
        {"transparent by alpha test", TMipLevelList::CLASS_TRANSPARENT, TEXCAP_ALPHATEST | TEXCAP_COLOURKEY, true,
         D3DTEX_ALPHATEST, GfxFormat::A1R5G5B5, false},
        {"transparent by colour key", TMipLevelList::CLASS_TRANSPARENT, TEXCAP_COLOURKEY, true, D3DTEX_COLOURKEY,
         GfxFormat::A1R5G5B5, true},
        {"transparent without either", TMipLevelList::CLASS_TRANSPARENT, 0, true, 0, GfxFormat::Unknown, false},
        {"bump map without a bump format", TMipLevelList::CLASS_BUMPMAP, 0, true, 0, GfxFormat::Unknown, false},
        {"no format chosen", TMipLevelList::CLASS_OPAQUE, 0, false, 0, GfxFormat::Unknown, false},
        {"class outside 0 to 3", 4, 0, true, 0, GfxFormat::Unknown, false},
    };
    for (const Case& c : cases)
    {
        settings.textureFlags = c.textureFlags;
        // A null format pointer stands for a class for which the renderer found no usable format.
        view.opaqueFormat = c.hasFormat ? &opaque : nullptr;
        Apply();
        // Clears the creations of earlier rows, so the count of 0 and LastCreated speak of this
        // row only.
        backend.ClearRecords();
        auto list = List(c.textureClass, {Filled(2, 2, img_PackRGBA(1, 2, 3, 128))});
        TTextureRecord* r = host->CreateTexture(*list);
        if (c.kind == 0)
        {
            EXPECT_EQ(r, nullptr) << c.name;
            EXPECT_EQ(backend.Count(GfxCall::CreateTexture), 0u) << c.name;
            EXPECT_EQ(host->GetTextureRecord(1), nullptr) << c.name << ": the handle was given back";
            EXPECT_EQ(host->textures.m_TexturesAlive, 0) << c.name;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.name;
        // The record of the row before was released, so handle 1 is free again each time. A handle
        // kept by a refused row would show up here as a higher number.
        EXPECT_EQ(r->handle, 1) << c.name;
        EXPECT_EQ(D3D(r)->kind, c.kind) << c.name;
        EXPECT_EQ(MergeTextureKind(r), c.kind) << c.name << ": the kind is where the merge reads it";
        EXPECT_EQ(LastCreated().value, uint32_t(c.format)) << c.name;
        EXPECT_EQ(LastCreated().state != 0, c.colourKey) << c.name;
        // A list carries no descriptor, so the record gets defaults: wrapping on both axes,
        // mip-mapped even with one level, and an empty name.
        EXPECT_TRUE(D3D(r)->wrapU && D3D(r)->wrapV && D3D(r)->mipMapped) << c.name;
        EXPECT_STREQ(D3D(r)->name, "") << c.name;
        host->ReleaseTexture(r);
    }
}

// Image alpha runs from 0 to 128, where 128 is opaque. The expected values are 16-bit texels of
// the format for the class: 0x8F00 in A4R4G4B4 is alpha 8 of 15 with full red, which is what alpha
// 64, half of 128, becomes.
TEST_F(D3DTextures, TexelsFollowTheKind)
{
    opaque = FormatOf(GfxFormat::A4R4G4B4);  // an alpha channel that opaque textures must fill
    settings.textureFlags = TEXCAP_COLOURKEY;
    Apply();
    struct Case
    {
        const char* name;
        int32_t textureClass;
        uint32_t textureFlags;
        // The colour key rows turn on one step of alpha: 64 gives the removed texel 0, while 65
        // gives 0xFC00, the alpha bit with full red. Opaque black becomes 0x8001, because without
        // the one step of blue its colour would equal that of a removed texel.
        uint32_t pixel;
        uint16_t texel;
    } cases[] = {
        {"opaque ignores alpha", TMipLevelList::CLASS_OPAQUE, 0, img_PackRGBA(255, 0, 0, 0), 0xFF00},
        {"translucent keeps alpha", TMipLevelList::CLASS_TRANSLUCENT, 0, img_PackRGBA(255, 0, 0, 64), 0x8F00},
        {"key: alpha 64 is removed", TMipLevelList::CLASS_TRANSPARENT, TEXCAP_COLOURKEY, img_PackRGBA(255, 255, 255, 64), 0},
        {"key: alpha 65 is opaque", TMipLevelList::CLASS_TRANSPARENT, TEXCAP_COLOURKEY, img_PackRGBA(255, 0, 0, 65), 0xFC00},
        {"key: opaque black keeps a blue", TMipLevelList::CLASS_TRANSPARENT, TEXCAP_COLOURKEY, img_PackRGBA(0, 0, 0, 128), 0x8001},
        {"alpha test keeps graded alpha", TMipLevelList::CLASS_TRANSPARENT, TEXCAP_ALPHATEST, img_PackRGBA(0, 0, 0, 63), 0},
        {"alpha test: half rounds up", TMipLevelList::CLASS_TRANSPARENT, TEXCAP_ALPHATEST, img_PackRGBA(0, 0, 0, 64), 0x8000},
    };
    for (const Case& c : cases)
    {
        // No Apply is needed here: the formats stay the same, and the flags are read through the
        // view's pointer when the texture is created.
        settings.textureFlags = c.textureFlags;
        auto list = List(c.textureClass, {Filled(2, 1, c.pixel)});
        TTextureRecord* r = host->CreateTexture(*list);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(Texels16(D3D(r)->surface, 0), (std::vector<uint16_t>{c.texel, c.texel})) << c.name;
        host->ReleaseTexture(r);
    }

    // An 8-bit list on an RGB format shows its palette's colours.
    auto list = List(TMipLevelList::CLASS_OPAQUE, {Indexed(2, 1, {1, 0})});
    // The depth of 8 makes the level's bytes palette indices. Indices 1 and 0 give green 0xF0F0
    // and black 0xF000; the alpha 0 of palette entry 0 is ignored because the class is opaque.
    list->m_BitDepth = 8;
    list->m_Palette = imgtest::Palette(IMGFMT_RGBA32, {img_PackRGBA(0, 0, 0, 0), img_PackRGBA(0, 255, 0, 128)});
    TTextureRecord* r = host->CreateTexture(*list);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Texels16(D3D(r)->surface, 0), (std::vector<uint16_t>{0xF0F0, 0xF000}));
    host->ReleaseTexture(r);
}

// Each level has a colour of its own, so a level filled from the wrong image would show. The
// surface takes as many levels as the list has.
TEST_F(D3DTextures, MipChainFillsEveryLevelFromItsOwnImage)
{
    auto list = List(TMipLevelList::CLASS_OPAQUE,
                     {Filled(8, 4, img_PackRGBA(255, 0, 0, 128)), Filled(4, 2, img_PackRGBA(0, 255, 0, 128)),
                      Filled(2, 1, img_PackRGBA(0, 0, 255, 128))});
    TTextureRecord* r = host->CreateTexture(*list);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(LastCreated().count, 3u);
    EXPECT_EQ(Texels16(D3D(r)->surface, 0), std::vector<uint16_t>(32, 0xF800));
    EXPECT_EQ(Texels16(D3D(r)->surface, 1), std::vector<uint16_t>(8, 0x07E0));
    EXPECT_EQ(Texels16(D3D(r)->surface, 2), std::vector<uint16_t>(2, 0x001F));
    // 8 x 4, 4 x 2 and 2 x 1 are 32, 8 and 2 texels of two bytes each, 84 bytes in all. The
    // renderer's running total must agree and return to 0 after the release.
    EXPECT_EQ(D3D(r)->bytes, (32u + 8u + 2u) * 2u);
    EXPECT_EQ(host->textures.m_TextureBytes, int64_t(D3D(r)->bytes));
    EXPECT_EQ(host->textures.m_SurfacesFilled, 3);
    EXPECT_EQ(host->textures.m_TexturesAlive, 1);
    host->ReleaseTexture(r);
    EXPECT_EQ(host->textures.m_TextureBytes, 0);

    // A level of a size the chain does not have leaves that level of the surface empty.
    list = List(TMipLevelList::CLASS_OPAQUE, {Filled(8, 8, img_PackRGBA(255, 255, 255, 128)), Filled(3, 3, 0xFFFFFFFFu)});
    // Below 8 x 8 the chain expects 4 x 4, so the 3 x 3 image matches no level. Its texels would
    // not be 0, so sixteen zeros show that nothing was written.
    r = host->CreateTexture(*list);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Texels16(D3D(r)->surface, 1), std::vector<uint16_t>(16, 0));
    host->ReleaseTexture(r);
}

// The descriptor names one 16 x 16 image, so the smaller levels have to be computed from it. Only
// the two ends of the first row are compared, away from the middle where red and blue meet.
TEST_F(D3DTextures, LoadedMipLevelsAreResampledFromTheTopImage)
{
    // Left half red, right half blue: every level keeps the halves.
    std::vector<uint32_t> pixels(16 * 16);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i % 16) < 8 ? img_PackRGBA(255, 0, 0, 128) : img_PackRGBA(0, 0, 255, 128);
    WriteTexture("halves", RGBA(16, 16, pixels));
    Mount();
    TTextureRecord* r = host->LoadTexture("halves");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(LastCreated().count, 3u) << "8 x 8 after quality 0: levels 8, 4 and 2";
    const std::vector<uint16_t> top = Texels16(D3D(r)->surface, 0);
    ASSERT_EQ(top.size(), 64u);
    EXPECT_EQ(top[0], 0xF800);
    EXPECT_EQ(top[7], 0x001F);
    const std::vector<uint16_t> next = Texels16(D3D(r)->surface, 1);
    ASSERT_EQ(next.size(), 16u);
    EXPECT_EQ(next[0], 0xF800);
    EXPECT_EQ(next[3], 0x001F);
    host->ReleaseTexture(r);
}

// Handles start at 1, which is why the loop makes one texture fewer than there are slots. The next
// creation must raise an error rather than return null or reuse a handle in use.
TEST_F(D3DTextures, HandlesRunOutAfter2052AndFreedSlotsComeBack)
{
    std::vector<TTextureRecord*> live;
    for (int i = 0; i < RENDER_TEXTURE_SLOTS - 1; ++i)
    {
        auto list = List(TMipLevelList::CLASS_OPAQUE, {Filled(1, 1, 0)});
        live.push_back(host->CreateTexture(*list));
        ASSERT_NE(live.back(), nullptr);
        ASSERT_EQ(live.back()->handle, i + 1);
    }
    auto list = List(TMipLevelList::CLASS_OPAQUE, {Filled(1, 1, 0)});
    try
    {
        host->CreateTexture(*list);
        // FAIL returns from the test instead of throwing, so the handler below does not catch it.
        FAIL() << "no error";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.what()).find("Maximum number of textures exceeded !!!"), std::string::npos);
    }

    // Handle 7 is freed before handle 3, yet 7 must come back first. This tells "highest free
    // slot" apart from "last one freed", which would give 3.
    host->ReleaseTexture(live[6]);
    host->ReleaseTexture(live[2]);
    TTextureRecord* again = host->CreateTexture(*list);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->handle, 7) << "the highest free slot first";
    // The new record takes the old one's place in the list, so the loop at the end releases each
    // live texture once.
    live[6] = again;
    again = host->CreateTexture(*list);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->handle, 3);
    live[2] = again;
    for (TTextureRecord* r : live)
        host->ReleaseTexture(r);
    EXPECT_EQ(host->textures.m_TexturesAlive, 0);
    EXPECT_EQ(LiveTextures(), 0u);
}

// A link name is reduced to a registry name: the folder and extension go and the case is folded,
// so "maps\\Chrome.tga" finds "chrome". The linking texture owns one reference to the map and
// gives it back when it is released itself.
TEST_F(D3DTextures, EnvironmentLinksAreReleasedWithTheirTexture)
{
    WriteTexture("car", Filled(16, 16, img_PackRGBA(200, 0, 0, 128)), TxOptions{.environmentName = "maps\\Chrome.tga"});
    WriteTexture("chrome", Filled(16, 16, img_PackRGBA(200, 200, 200, 128)), TxOptions{.environmentMap = true});
    WriteTexture("plain", Filled(16, 16, 0), TxOptions{.environmentName = "matte"});
    WriteTexture("matte", Filled(16, 16, 0));  // not an environment map
    Mount();

    TTextureRecord* car = host->LoadTexture("car");
    ASSERT_NE(car, nullptr);
    TD3DTextureExtension* e = D3D(car)->extension;
    ASSERT_NE(e, nullptr);
    TD3DTextureRecord* chrome = D3D_FindTexture("chrome");
    ASSERT_NE(chrome, nullptr);
    EXPECT_EQ(e->environment, chrome);
    EXPECT_EQ(e->bump, nullptr);
    EXPECT_EQ(chrome->refCount, 1);
    // The descriptor gives no bump settings, so the extension must hold neutral ones: an identity
    // matrix, a luminance scale of 1 and an offset of 0.
    EXPECT_FLOAT_EQ(e->bumpMatrix00, 1.0f);
    EXPECT_FLOAT_EQ(e->bumpMatrix01, 0.0f);
    EXPECT_FLOAT_EQ(e->bumpMatrix10, 0.0f);
    EXPECT_FLOAT_EQ(e->bumpMatrix11, 1.0f);
    EXPECT_FLOAT_EQ(e->luminanceScale, 1.0f);
    EXPECT_FLOAT_EQ(e->luminanceOffset, 0.0f);

    // A load by name adds a second holder next to the car, so releasing the car must leave the map
    // alive with one reference.
    EXPECT_EQ(host->LoadTexture("CHROME"), chrome);
    EXPECT_EQ(chrome->refCount, 2);
    host->ReleaseTexture(car);
    EXPECT_EQ(D3D_FindTexture("car"), nullptr);
    EXPECT_EQ(chrome->refCount, 1) << "the car gave its reference back";
    host->ReleaseTexture(chrome);
    EXPECT_EQ(host->textures.GetRegistryCount(), 0);
    EXPECT_EQ(LiveTextures(), 0u);

    // A named map that is not an environment map is no link.
    TTextureRecord* plain = host->LoadTexture("plain");
    ASSERT_NE(plain, nullptr);
    // With no link to hold there is no extension at all. The map that was looked at and turned
    // down must not stay registered either.
    EXPECT_EQ(D3D(plain)->extension, nullptr);
    EXPECT_EQ(D3D_FindTexture("matte"), nullptr);
    host->ReleaseTexture(plain);
    EXPECT_EQ(LiveTextures(), 0u);
}

// Two textures holding references to each other would never reach a count of 0. So a link to a
// texture whose own load is still running is dropped: ping links pong, but pong, loaded in the
// middle of ping, gets no link back.
TEST_F(D3DTextures, LinksBackToATextureBeingLoadedAreLeftOut)
{
    WriteTexture("self", Filled(4, 4, 0), TxOptions{.environmentMap = true, .environmentName = "self"});
    WriteTexture("ping", Filled(4, 4, 0), TxOptions{.environmentMap = true, .environmentName = "pong"});
    WriteTexture("pong", Filled(4, 4, 0), TxOptions{.environmentMap = true, .environmentName = "ping"});
    Mount();
    TTextureRecord* self = host->LoadTexture("self");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(D3D(self)->extension, nullptr);

    TTextureRecord* ping = host->LoadTexture("ping");
    ASSERT_NE(ping, nullptr);
    ASSERT_NE(D3D(ping)->extension, nullptr);
    TD3DTextureRecord* pong = D3D(ping)->extension->environment;
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(pong->extension, nullptr);
    host->ReleaseTexture(self);
    // Pong has no outside holder. Releasing ping must take it along, which the empty registry
    // confirms.
    host->ReleaseTexture(ping);
    EXPECT_EQ(host->textures.GetRegistryCount(), 0);
    EXPECT_EQ(LiveTextures(), 0u);
}

// A bump link needs both bump mapping switched on and a device format for it. The fixture gives
// the view no bump format, so the two halves of this test each lack one condition or more, and the
// textures still load without a link.
TEST_F(D3DTextures, BumpMapsNeedBumpMappingAndTheirDescriptor)
{
    const TPalette grey = imgtest::Palette(IMGFMT_RGBA32, std::vector<uint32_t>(256, img_PackRGBA(7, 7, 7, 128)));
    WriteTexture("ripple", Indexed(8, 8, std::vector<uint8_t>(64, 3)), TxOptions{.bumpMap = true}, &grey);
    WriteTexture("road", Filled(8, 8, 0), TxOptions{.bumpName = "textures\\ripple.tga"});
    WriteTexture("kerb", Filled(8, 8, 0), TxOptions{.bumpName = "missing"});
    Mount();
    // Bump mapping off: a bump map loads nothing, and no texture links one.
    EXPECT_EQ(host->LoadTexture("ripple"), nullptr);
    TTextureRecord* road = host->LoadTexture("road");
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(D3D(road)->extension, nullptr);
    EXPECT_EQ(D3D_FindTexture("spotlight"), nullptr);
    host->ReleaseTexture(road);

    // Bump mapping on, but the device has no bump format: still no bump link, and a missing bump
    // descriptor is only skipped.
    view.bumpMapping = true;
    // bumpMapping is a value in the view itself, not behind one of its pointers, so the changed
    // view is handed to the renderer again.
    Apply();
    road = host->LoadTexture("road");
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(D3D(road)->extension, nullptr);
    // A missing bump descriptor does not stop the load, unlike a missing environment map, which
    // raises an error in MissingAssetsRaiseAndLeaveNothingBehind.
    TTextureRecord* kerb = host->LoadTexture("kerb");
    ASSERT_NE(kerb, nullptr);
    EXPECT_EQ(D3D(kerb)->extension, nullptr);
    host->ReleaseTexture(road);
    host->ReleaseTexture(kerb);
    EXPECT_EQ(LiveTextures(), 0u);
}

// Something that cannot be found raises an error at three different depths: the descriptor itself,
// the image it names, and the environment map of a texture whose own image is fine. In each case
// whatever was made before the error has to be undone.
TEST_F(D3DTextures, MissingAssetsRaiseAndLeaveNothingBehind)
{
    WriteTexture("lonely", Filled(8, 8, 0), TxOptions{.environmentName = "nowhere"});
    TTexture noImage;
    noImage.AddLevelImage(TEXIMG_RGBA32, 8, 8, "ghost");
    dir.Write("assets/noimage.tx", imgtest::BytesOf(noImage.Write()));
    Mount();
    EXPECT_THROW(host->LoadTexture("absent"), ErrorException);
    EXPECT_THROW(host->LoadTexture("noimage"), ErrorException);
    EXPECT_THROW(host->LoadTexture("lonely"), ErrorException);
    EXPECT_EQ(host->textures.m_TexturesAlive, 0);
    EXPECT_EQ(host->GetTextureRecord(1), nullptr);
    EXPECT_EQ(host->textures.GetRegistryCount(), 0);
    EXPECT_EQ(LiveTextures(), 0u);
}

// Files that are found but unusable give null instead of an error, and no surface is created for
// them.
TEST_F(D3DTextures, DamagedDescriptorsAndImagesGiveNoTexture)
{
    dir.Write("assets/garbage.tx", {'n', 'o', 't', ' ', 'a', ' ', 't', 'x'});
    TTexture huge;
    // The image huge_32 is never written, and a missing image would raise an error. A null result
    // therefore means the width of 5000 was refused before the image was looked for.
    huge.AddLevelImage(TEXIMG_RGBA32, 5000, 4, "huge_32");
    dir.Write("assets/huge.tx", imgtest::BytesOf(huge.Write()));
    TTexture odd;
    odd.m_AlphaMode = 7;
    odd.AddLevelImage(TEXIMG_RGBA32, 4, 4, "odd_32");
    dir.Write("assets/odd.tx", imgtest::BytesOf(odd.Write()));
    // The image is valid, which leaves the alpha mode of 7 as the only reason to refuse "odd".
    dir.Write("assets/odd_32.tga", imgtest::BytesOf(tga_construct(Filled(4, 4, 0), nullptr)));
    TTexture notTga;
    notTga.AddLevelImage(TEXIMG_RGBA32, 4, 4, "text");
    dir.Write("assets/nottga.tx", imgtest::BytesOf(notTga.Write()));
    dir.Write("assets/text.tga", {'h', 'e', 'l', 'l', 'o'});
    TTexture only8;  // names no 32-bit image
    // odd_32 exists, so "only8" is refused for lacking a 32-bit level, not for a missing file.
    only8.AddLevelImage(TEXIMG_INDEX8, 4, 4, "odd_32");
    dir.Write("assets/only8.tx", imgtest::BytesOf(only8.Write()));
    Mount();
    for (const char* name : {"garbage", "huge", "odd", "nottga", "only8"})
    {
        EXPECT_EQ(host->LoadTexture(name), nullptr) << name;
        EXPECT_EQ(D3D_FindTexture(name), nullptr) << name;
    }
    EXPECT_EQ(backend.Count(GfxCall::CreateTexture), 0u);
    EXPECT_EQ(host->GetTextureRecord(1), nullptr);
}

// A release of null, or of a record whose count is already 0, must change nothing.
TEST_F(D3DTextures, DoubleReleaseIsRefused)
{
    auto list = List(TMipLevelList::CLASS_OPAQUE, {Filled(2, 2, 0)});
    TTextureRecord* a = host->CreateTexture(*list);
    ASSERT_NE(a, nullptr);
    host->ReleaseTexture(a);
    TTextureRecord* b = host->CreateTexture(*list);
    ASSERT_NE(b, nullptr);
    // The freed record was taken again for b; a release through the old handle's record is b's own.
    host->ReleaseTexture(nullptr);
    EXPECT_EQ(b->refCount, 1);
    host->ReleaseTexture(b);
    // The count of living textures must stay at 0 here and not drop to -1.
    host->ReleaseTexture(b);
    EXPECT_EQ(host->textures.m_TexturesAlive, 0);
    EXPECT_EQ(LiveTextures(), 0u);
}

// ReleaseRegistered takes one reference from each texture that is still registered when its turn
// comes. Chrome is held only by the car and goes with it, so a walk over a list made beforehand
// would release it twice.
TEST_F(D3DTextures, DestructionReleasesRegisteredTexturesOnceAndFreesTheRest)
{
    WriteTexture("car", Filled(8, 8, 0), TxOptions{.environmentName = "chrome"});
    WriteTexture("chrome", Filled(8, 8, 0), TxOptions{.environmentMap = true});
    WriteTexture("wall", Filled(8, 8, 0));
    Mount();
    ASSERT_NE(host->LoadTexture("car"), nullptr);
    TTextureRecord* wall = host->LoadTexture("wall");
    // The second load makes two references to wall, so it survives ReleaseRegistered with one
    // left.
    ASSERT_NE(host->LoadTexture("wall"), nullptr);
    host->textures.ReleaseRegistered();
    EXPECT_EQ(D3D_FindTexture("car"), nullptr);
    EXPECT_EQ(D3D_FindTexture("chrome"), nullptr) << "released with the car, not twice";
    EXPECT_EQ(D3D_FindTexture("wall"), wall);
    EXPECT_EQ(wall->refCount, 1);
    EXPECT_EQ(LiveTextures(), 1u);
    // The device is still alive at this point, so the renderer's destructor can release the
    // remaining surface and the backend records it.
    host.reset();
    EXPECT_EQ(LiveTextures(), 0u) << "what was still referenced dies with the renderer";
    EXPECT_EQ(D3D_FindTexture("wall"), nullptr) << "and its name leaves the registry";
}

// The registry of names is shared by the whole process, while a record belongs to the renderer
// that made it. A name held by another renderer is therefore no match: the second one makes a
// texture of its own and leaves the entry alone.
TEST_F(D3DTextures, ASecondRendererNeverSharesTheFirstOnesTextures)
{
    WriteTexture("wall", Filled(8, 8, 0));
    Mount();
    TTextureRecord* mine = host->LoadTexture("wall");
    ASSERT_NE(mine, nullptr);
    auto other = std::make_unique<TextureHost>();
    // Both renderers get the same view, hence the same device here, and must still keep their
    // records apart.
    other->textures.SetDevice(view);
    other->textures.SetUpTextures();
    TTextureRecord* theirs = other->LoadTexture("WALL");
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine) << "a record of another device is no texture of this one";
    EXPECT_EQ(mine->refCount, 1);
    EXPECT_EQ(D3D_FindTexture("wall"), mine) << "the name keeps its first entry";
    // Destroying the second renderer frees its own texture, which was never released by hand, and
    // must not remove the name that belongs to the first.
    other.reset();
    EXPECT_EQ(D3D_FindTexture("wall"), mine);
    host->ReleaseTexture(mine);
    EXPECT_EQ(D3D_FindTexture("wall"), nullptr);
    EXPECT_EQ(LiveTextures(), 0u);
}

// --- a real device ------------------------------------------------------------------------------------

TEST(D3DTextureOnGL, LoadedTexelsReachTheScreen)
{
    // This test does not use the fixture, so it sets up the folder, the assets, the window and the
    // device itself, and takes them down by hand at the end.
    rendertest::TempFolder dir;
    setenv("BKN_GAME_DIR", dir.Path().c_str(), 1);
    setenv("BKN_USER_DIR", dir.Path().c_str(), 1);
    // Four quadrants of 8 x 8: red, green / blue, white.
    std::vector<uint32_t> pixels(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pixels[size_t(y * 16 + x)] = y < 8 ? (x < 8 ? img_PackRGBA(255, 0, 0, 128) : img_PackRGBA(0, 255, 0, 128))
                                               : (x < 8 ? img_PackRGBA(0, 0, 255, 128) : img_PackRGBA(255, 255, 255, 128));
    TTexture t;
    // One level is enough, since the quad below is drawn larger than the texture and mip filtering
    // is off.
    t.m_bMipmaps = false;
    t.AddLevelImage(TEXIMG_RGBA32, 16, 16, "quads_32");
    dir.Write("assets/quads.tx", imgtest::BytesOf(t.Write()));
    dir.Write("assets/quads_32.tga", imgtest::BytesOf(tga_construct(RGBA(16, 16, pixels), nullptr)));
    ASSERT_TRUE(MountAssetFolder(dir.Path()));

    ASSERT_TRUE(wnd_Init()) << wnd_GetLastError();
    constexpr int kSize = 32;
    WndWindow* window = wnd_Create("texture test", kSize, kSize, WND_HIDDEN);
    ASSERT_NE(window, nullptr) << wnd_GetLastError();
    GfxResult r;
    std::unique_ptr<GfxDriver> driver = gfx_OpenGLBackend().OpenDriver(GfxGuid{}, r);
    ASSERT_TRUE(driver);
    std::vector<GfxDeviceDesc> devices;
    ASSERT_EQ(driver->EnumerateDevices(devices), GfxResult::Ok);
    if (devices.empty())
    {
        // GTEST_SKIP returns from the test, so the cleanup has to come before it.
        wnd_Destroy(window);
        wnd_Shutdown();
        AssetMgr_Destroy();
        GTEST_SKIP() << "no OpenGL 3.3 context: " << gfx_GetLastErrorText();
    }
    GfxColourBufferDesc colour;
    colour.window = window;
    colour.width = kSize;
    colour.height = kSize;
    ASSERT_EQ(driver->CreateColourBuffers(colour), GfxResult::Ok) << gfx_GetLastErrorText();
    std::unique_ptr<GfxDevice> device = driver->CreateDevice(devices[0].guid, r);
    ASSERT_TRUE(device) << gfx_GetLastErrorText();

    // Declared outside the block so the pixels outlive the renderer and device and can be checked
    // after everything is shut down.
    std::vector<uint32_t> screen;
    {
        // The block ends the renderer's life before device.reset() below, so its textures are
        // never released on a device that is gone.
        TextureHost host;
        TDeviceSettings settings{};
        settings.mipFilter = 2;
        TDeviceCaps caps{};
        caps.maxTextureWidth = caps.maxTextureHeight = 2048;
        TTextureFormat opaque = FormatOf(GfxFormat::X8R8G8B8);
        TD3DTextureDevice view;
        view.device = device.get();
        view.settings = &settings;
        view.caps = &caps;
        // One 32-bit format serves all three classes, and it matches the back buffer, so colours
        // come through without loss of bits.
        view.opaqueFormat = &opaque;
        view.translucentFormat = &opaque;
        view.transparentFormat = &opaque;
        view.displayWidth = kSize;
        host.textures.SetDevice(view);
        host.textures.SetUpTextures();
        // Without the switch, quality 0 would halve the 16 x 16 image to 8 x 8 before it is drawn.
        FullTextures full(true);
        TTextureRecord* quads = host.LoadTexture("quads");
        ASSERT_NE(quads, nullptr);

        // One screen quad over the whole target, the texture alone on stage 0, point sampling.
        device->SetRenderState(GfxRenderState::CullMode, gfx_Value(GfxCull::None));
        device->SetRenderState(GfxRenderState::ZEnable, 0);
        device->SetStageState(0, GfxStageState::ColourOp, gfx_Value(GfxTexOp::SelectArg1));
        device->SetStageState(0, GfxStageState::ColourArg1, gfx_Value(GfxTexArg::Texture));
        device->SetStageState(0, GfxStageState::AlphaOp, gfx_Value(GfxTexOp::SelectArg1));
        device->SetStageState(0, GfxStageState::MinFilter, gfx_Value(GfxFilter::Point));
        device->SetStageState(0, GfxStageState::MagFilter, gfx_Value(GfxFilter::Point));
        device->SetStageState(0, GfxStageState::MipFilter, gfx_Value(GfxFilter::None));
        ASSERT_EQ(device->SetTexture(0, D3D(quads)->surface), GfxResult::Ok);
        // The field order is the memory layout that the vertex flags in DrawPrimitive describe:
        // screen position with rhw, then the diffuse colour, then one pair of texture coordinates.
        struct Vertex
        {
            float x, y, z, rhw;
            uint32_t diffuse;
            float u, v;
        };
        const float s = float(kSize);
        // The quad runs from -0.5 to 31.5, so whole coordinate x has u = (x + 0.5) / 32.
        // Coordinate 4 reads texel 4.5 / 2 = 2.25 and coordinate 27 reads 13.75, both well away
        // from the edge at 8.
        const Vertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                                {s - 0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                                {s - 0.5f, s - 0.5f, 0.5f, 1, 0xFFFFFFFFu, 1, 1},
                                {-0.5f, s - 0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 1}};
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        ASSERT_EQ(device->DrawPrimitive(GfxPrimitive::TriangleFan, GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE | GFX_VERTEX_TEX1,
                                        quad, 4),
                  GfxResult::Ok);
        ASSERT_EQ(device->EndScene(), GfxResult::Ok);
        GfxLockedRect rect;
        ASSERT_EQ(device->LockBackBuffer(rect), GfxResult::Ok);
        // The loop below relies on this format: four bytes a pixel, with the top byte unused and
        // therefore masked off.
        ASSERT_EQ(rect.format, GfxFormat::X8R8G8B8);
        for (uint32_t y = 0; y < rect.height; ++y)
            for (uint32_t x = 0; x < rect.width; ++x)
            {
                uint32_t p;
                std::memcpy(&p, static_cast<const uint8_t*>(rect.bits) + y * uint32_t(rect.pitch) + x * 4, 4);
                screen.push_back(p & 0xFFFFFF);
            }
        device->UnlockBackBuffer();
        // Unbinds the surface before the release, so the device does not keep a texture that is
        // gone.
        device->SetTexture(0, nullptr);
        host.ReleaseTexture(quads);
    }
    // The reverse of the order of creation: device, driver, window, then the window system.
    device.reset();
    driver.reset();
    wnd_Destroy(window);
    wnd_Shutdown();
    AssetMgr_Destroy();

    // The lookups below index as far as row 27, so the size has to be right before they run.
    ASSERT_EQ(screen.size(), size_t(kSize * kSize));
    auto at = [&](int x, int y) { return screen[size_t(y * kSize + x)]; };
    // Away from the quadrant edges, where sampling is unambiguous.
    EXPECT_EQ(at(4, 4), 0xFF0000u);
    // The first argument is the column: (27, 4) is top right, and (4, 27) is bottom left. Mixing
    // up the axes would swap green and blue.
    EXPECT_EQ(at(27, 4), 0x00FF00u);
    EXPECT_EQ(at(4, 27), 0x0000FFu);
    EXPECT_EQ(at(27, 27), 0xFFFFFFu);
}
