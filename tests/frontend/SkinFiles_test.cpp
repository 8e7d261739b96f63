// The skin files: texture families built from pictures, BMP files decoded with their checks, rows
// flipped, textures copied under set names, sets exported to bitmaps and read back, files deleted,
// every write going to the user folder and into the asset index; and the clipboard's copy and paste.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "frontend/SkinClipboard.h"
#include "frontend/SkinFiles.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/render/TTexture.h"
#include "library/render/image/ImageConvert.h"
#include "library/render/image/Targa.h"
#include "platform/sys/SysFile.h"
#include "platform/window/Window.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/XvfbWindows.h"

namespace
{
// Builds an RGBA32 picture row by row with no padding, so pixel (x, y) is at (y * w + x) * 4; the
// tests below read pictures back with the same sum.
TImage MakeImage(int32_t w, int32_t h, uint32_t (*pixel)(int32_t x, int32_t y))
{
    TImage image = img_NewImage(IMGFMT_RGBA32, w, h);
    uint8_t* p = image.m_Pixels.Lock();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            img_StoreWord(p + (size_t(y) * size_t(w) + size_t(x)) * 4, pixel(x, y));
    image.m_Pixels.Unlock();
    return image;
}

// Four coloured quadrants, opaque.
uint32_t Quadrants(int32_t x, int32_t y)
{
    static const uint32_t colours[4] = {img_PackRGBA(255, 0, 0, 128), img_PackRGBA(0, 255, 0, 128),
                                        img_PackRGBA(0, 0, 255, 128), img_PackRGBA(255, 255, 0, 128)};
    // The borders are fixed at 2, so only a 4 x 4 picture gets four equal quarters; a 1 x 1
    // picture is all red, and in an 8 x 4 one the right-hand colours fill six columns.
    return colours[(y >= 2 ? 2 : 0) + (x >= 2 ? 1 : 0)];
}

std::vector<uint8_t> Bytes(const TBuffer& b)
{
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.Size());
}

// A BMP file: 14-byte file header, 40-byte info header, rows padded to 4 bytes.
std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0, size_t cut = 0)
{
    const size_t bpp = bits / 8;
    // Rounds a row up to a multiple of 4: 3 pixels of 24 bits are 9 bytes, and 9 + 3 with the low
    // two bits cleared is 12.
    const size_t stride = (size_t(w) * bpp + 3) & ~size_t(3);
    // A negative height marks a file stored top row first; the header keeps the sign, the row
    // count does not.
    const size_t rows = size_t(h < 0 ? -h : h);
    std::vector<uint8_t> f(54 + stride * rows, 0);
    f[0] = 'B';
    f[1] = 'M';
    le_WriteU32(&f[2], uint32_t(f.size()));
    le_WriteU32(&f[10], 54);
    le_WriteU32(&f[14], 40);
    le_WriteU32(&f[18], uint32_t(w));
    le_WriteU32(&f[22], uint32_t(h));
    f[26] = 1;
    f[28] = uint8_t(bits);
    f[29] = uint8_t(bits >> 8);
    le_WriteU32(&f[30], compression);
    // Pixel (x, row) = {x, row, 7, 9} as far as the depth holds.
    for (size_t r = 0; r < rows; ++r)
        for (size_t x = 0; x < size_t(w); ++x)
        {
            uint8_t* p = &f[54 + r * stride + x * bpp];
            const uint8_t v[4] = {uint8_t(x), uint8_t(r), 7, 9};
            std::memcpy(p, v, bpp < 4 ? bpp : 4);
        }
    // Cut last, after the headers were filled in, so a shortened file still announces its full
    // size and rows.
    f.resize(f.size() - cut);
    return f;
}

// Gives each test its own user and game folder and a fresh asset manager over them. The code under
// test writes to the user folder; a test that needs a texture to belong to the game goes through
// GameTexture, which moves the files across.
class SkinFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { Remount(); }

    // The standard sources over the two folders, the user folder searched first.
    void Remount()
    {
        // Starting from a new manager is what brings files that a test wrote or moved by hand into
        // the index; lookups made without this call show that the tested code indexed its own
        // files.
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }
    std::string User(const std::string& relative) const { return m_Folders.Root() + "/user/" + relative; }
    std::string Game(const std::string& relative) const { return m_Folders.Root() + "/game/" + relative; }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
    static std::vector<uint8_t> Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A texture family in the game folder, built the way the paint shop builds one.
    void GameTexture(const std::string& folder, const std::string& name, const TImage& image)
    {
        // BuildSkinTexture writes to the user folder, so the family is made there first.
        // ASSERT_TRUE leaves only this helper when it fails, not the test that called it.
        ASSERT_TRUE(BuildSkinTexture(folder.c_str(), name.c_str(), image));
        // Move what was written into the game folder, as if installed there.
        const std::string from = User(sys_ToSystemSeparators(folder.c_str()));
        const std::string to = Game(sys_ToSystemSeparators(folder.c_str()));
        std::filesystem::create_directories(to);
        for (const auto& entry : std::filesystem::directory_iterator(from))
        {
            const std::string file = entry.path().filename().string();
            // Searching with rfind from position 0 tests for a prefix. This takes the images, such
            // as DemoCarBody_8x4_32.tga, and the exact descriptor name; a texture whose name goes
            // on after an underscore would move too.
            if (entry.is_regular_file() && (file.rfind(name + "_", 0) == 0 || file == name + ".tx"))
                std::filesystem::rename(entry.path(), to + "/" + file);
        }
        Remount();
    }
    TTexture Descriptor(const std::string& name)
    {
        TBuffer record;
        EXPECT_TRUE(g_pAssetMgr->TryGet((name + ".tx").c_str(), record)) << name;
        return TTexture(record);
    }
    std::string LevelImage(const std::string& name, int32_t key)
    {
        TTexture t = Descriptor(name);
        // Asking at the texture's own width and height names the image for its full size. The
        // std::string is made before t goes away, so no pointer into it gets out.
        return t.GetLevelImage(key, t.GetWidth(), t.GetHeight()).c_str();
    }

    TestGameFolders m_Folders{"bkn_skins"};
};

TEST_F(SkinFilesTest, BuildSkinTextureNamesTheFamilyByItsPowerOfTwoSize)
{
    struct Case
    {
        int32_t w, h;
        const char* image32;
        const char* image8;
    };
    // Each side goes up to a power of two on its own: 200 x 100 becomes 256 x 128 and 3 x 5
    // becomes 4 x 8, while 64 and 1 already are powers and stay.
    const Case cases[] = {
        {200, 100, "Skin_256x128_32", "Skin_256x128_8"},
        {64, 64, "Skin_64x64_32", "Skin_64x64_8"},
        {1, 1, "Skin_1x1_32", "Skin_1x1_8"},
        {3, 5, "Skin_4x8_32", "Skin_4x8_8"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.image32);
        ASSERT_TRUE(BuildSkinTexture("assets", "Skin", MakeImage(c.w, c.h, Quadrants)));
        EXPECT_EQ(LevelImage("Skin", TEXIMG_RGBA32), c.image32);
        EXPECT_EQ(LevelImage("Skin", TEXIMG_INDEX8), c.image8);
        EXPECT_EQ(std::string(Descriptor("Skin").GetName().c_str()), "Skin");
        const TImage image32 = tga_Parse(g_pAssetMgr->Get((std::string(c.image32) + ".tga").c_str()));
        const TImage image8 = tga_Parse(g_pAssetMgr->Get((std::string(c.image8) + ".tga").c_str()));
        EXPECT_EQ(image32.m_Format, IMGFMT_RGBA32);
        EXPECT_EQ(image8.m_Format, IMGFMT_INDEX8);
        EXPECT_EQ(image8.m_Width, int32_t(Descriptor("Skin").GetWidth()));
        EXPECT_EQ(image8.m_Height, int32_t(Descriptor("Skin").GetHeight()));
        EXPECT_TRUE(Exists(User("assets/" + std::string(c.image32) + ".tga")));
        EXPECT_FALSE(Exists(Game("assets/Skin.tx")));
    }
}

TEST_F(SkinFilesTest, BuildSkinTextureKeepsTheColoursOfASmallPictureInItsEightBitImage)
{
    // Four colours fit a palette without loss and 4 x 4 needs no resizing, so both images can be
    // compared exactly.
    ASSERT_TRUE(BuildSkinTexture("assets", "Quad", MakeImage(4, 4, Quadrants)));
    const TBuffer file8 = g_pAssetMgr->Get("Quad_4x4_8.tga");
    const TImage indexed = tga_Parse(file8);
    const TPalette palette = tga_ParsePalette(file8);
    const TImage expanded = img_ExpandIndexed(indexed, palette);
    const TImage image32 = tga_Parse(g_pAssetMgr->Get("Quad_4x4_32.tga"));
    ASSERT_EQ(expanded.m_Format, IMGFMT_RGBA32);
    for (int32_t i = 0; i < 16; ++i)
    {
        const uint32_t want = Quadrants(i % 4, i / 4);
        EXPECT_EQ(img_LoadWord(image32.m_Pixels.GetData() + i * 4), want) << i;
        // The 8-bit form keeps the colour; its palette's alpha is the reader's own.
        EXPECT_EQ(img_LoadWord(expanded.m_Pixels.GetData() + i * 4) & 0xFFFFFF, want & 0xFFFFFF) << i;
    }
}

TEST_F(SkinFilesTest, BuildSkinTextureStoresTheAlphaType)
{
    struct Case
    {
        const char* what;
        uint32_t (*pixel)(int32_t, int32_t);
        int32_t type;
    };
    // Type 0 needs 128 everywhere, type 2 allows 0 beside it, and another value makes it 1, 200 as
    // well as 64. The last case has transparent pixels in row 0 before the first 200 in column 3,
    // so the search cannot settle on 2 at the first zero.
    const Case cases[] = {
        {"all opaque", [](int32_t, int32_t) { return img_PackRGBA(1, 2, 3, 128); }, 0},
        {"some transparent", [](int32_t x, int32_t) { return img_PackRGBA(1, 2, 3, x == 1 ? 0 : 128); }, 2},
        {"one partial", [](int32_t x, int32_t y) { return img_PackRGBA(1, 2, 3, x == 1 && y == 1 ? 64 : 128); }, 1},
        {"transparent, then partial", [](int32_t x, int32_t y) { return img_PackRGBA(1, 2, 3, y == 0 ? 0 : x == 3 ? 200 : 128); }, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(BuildSkinTexture("assets", "Alpha", MakeImage(4, 4, c.pixel)));
        EXPECT_EQ(Descriptor("Alpha").m_AlphaMode, c.type);
    }
}

TEST_F(SkinFilesTest, BuildSkinTextureWritesNothingForPicturesItCannotTake)
{
    TImage indexed = img_NewImage(IMGFMT_INDEX8, 4, 4);
    EXPECT_FALSE(BuildSkinTexture("assets", "Bad", indexed));
    EXPECT_FALSE(BuildSkinTexture("assets", "Bad", TImage()));
    // More than the image files hold once made a power of two.
    TImage wide = img_NewImage(IMGFMT_RGBA32, IMG_MAX_DIMENSION, 1);
    // A valid image is widened by hand to one pixel over the limit, and the buffer grows with it,
    // so the refusal comes from the size and not from missing pixels.
    wide.m_Width = IMG_MAX_DIMENSION + 1;
    wide.m_Pixels = TBuffer((IMG_MAX_DIMENSION + 1) * 4);
    EXPECT_FALSE(BuildSkinTexture("assets", "Bad", wide));
    // A side of 0 gives 1. IMG_MAX_DIMENSION is itself a power of two, so it stays, while one more
    // doubles it; that is why the picture above cannot be taken.
    for (const auto& [size, side] : {std::pair{0, 1}, {1, 1}, {3, 4}, {200, 256}, {IMG_MAX_DIMENSION, IMG_MAX_DIMENSION},
                                     {IMG_MAX_DIMENSION + 1, 2 * IMG_MAX_DIMENSION}})
        EXPECT_EQ(SkinTextureSide(size), side) << size;
    EXPECT_FALSE(g_pAssetMgr->Exists("Bad.tx"));
    EXPECT_FALSE(Exists(User("assets/Bad.tx")));
}

// Checks SkinMapToPalette against img_MapToPalette index by index, not by colour, so of two equal
// entries it must pick the same one as the library.
TEST(SkinMapToPalette, GivesTheLibrarysNearestEntries)
{
    // Pseudo-random colours, alphas mostly opaque, palettes with repeated entries for the ties.
    uint32_t seed = 12345;
    // A fixed seed and 32-bit wrapping give the same colours at every run; the low 8 bits, which
    // repeat soonest in such a generator, are shifted out.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    struct Case
    {
        const char* what;
        int32_t entries;
        int32_t distinct;  // the palette repeats its first `distinct` entries
        bool paletteAlphas;  // else every entry opaque
        bool pixelAlphas;
    };
    const Case cases[] = {
        {"full palette", 256, 256, false, false},
        {"repeated entries", 256, 16, false, false},
        {"entries of mixed alphas", 64, 64, true, true},
        {"pixels of mixed alphas", 200, 200, false, true},
        {"one entry", 1, 1, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TBuffer entries(c.entries * 4);
        uint8_t* e = entries.Lock();
        for (int32_t i = 0; i < c.entries; ++i)
        {
            const uint32_t a = c.paletteAlphas ? next() % 129 : 128;
            // Past the distinct entries a word is read back from the same buffer; i % distinct is
            // below i there, so it has been written already. With 16 distinct entries, entry 17
            // copies entry 1.
            const uint32_t word = i < c.distinct ? img_PackRGBA(next(), next(), next(), a) : img_LoadWord(e + (i % c.distinct) * 4);
            img_StoreWord(e + i * 4, word);
        }
        entries.Unlock();
        const TPalette palette(IMGFMT_RGBA32, entries, c.entries);
        TImage picture = img_NewImage(IMGFMT_RGBA32, 64, 32);
        uint8_t* p = picture.m_Pixels.Lock();
        for (int32_t i = 0; i < 64 * 32; ++i)
            img_StoreWord(p + i * 4, img_PackRGBA(next(), next(), next(), c.pixelAlphas ? next() % 129 : 128));
        picture.m_Pixels.Unlock();
        const TImage mine = SkinMapToPalette(picture, palette);
        const TImage library = img_MapToPalette(picture, palette, nullptr);
        ASSERT_EQ(mine.m_Format, IMGFMT_INDEX8);
        ASSERT_EQ(mine.GetByteSize(), library.GetByteSize());
        for (int32_t i = 0; i < 64 * 32; ++i)
            ASSERT_EQ(mine.m_Pixels.GetData()[i], library.m_Pixels.GetData()[i]) << "pixel " << i;
    }
    EXPECT_TRUE(SkinMapToPalette(img_NewImage(IMGFMT_INDEX8, 2, 2), TPalette()).IsEmpty());
}

TEST(SkinDecodeBmp, ReadsPaddedRowsBothWaysUpAndRefusesTheRest)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
        int32_t w, h;  // 0 x 0: refused
        bool topDown;
        bool alpha32;
    };
    std::vector<uint8_t> badOffset = MakeBmp(4, 4, 24);
    le_WriteU32(&badOffset[10], uint32_t(badOffset.size()));
    // Bit fields: the masks after the 40-byte header, the pixel data 12 bytes later.
    const auto fields = [](uint32_t red) {
        std::vector<uint8_t> f = MakeBmp(2, 2, 32, 3);
        // The first four bytes are left for the red mask, written below; green is 0x0000FF00 and
        // blue 0x000000FF. The 12 bytes go in at 54, which pushes the pixel data to 66.
        const uint8_t masks[12] = {0, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
        f.insert(f.begin() + 54, masks, masks + 12);
        le_WriteU32(&f[54], red);
        le_WriteU32(&f[10], 66);
        return f;
    };
    std::vector<uint8_t> notBmp = MakeBmp(4, 4, 24);
    notBmp[0] = 'X';
    // The cut row loses one byte, which is only padding (9 bytes of pixels in a 12-byte row), and
    // is refused all the same. "header only" keeps 58 - 30 = 28 bytes, less than the two headers.
    // Without their masks, bit-field files have pixels straight after the header.
    const Case cases[] = {
        {"24-bit, odd width", MakeBmp(3, 2, 24), 3, 2, false, false},
        {"32-bit", MakeBmp(2, 2, 32), 2, 2, false, true},
        {"24-bit top-down", MakeBmp(3, -2, 24), 3, 2, true, false},
        {"8-bit", MakeBmp(4, 4, 8), 0, 0, false, false},
        {"16-bit", MakeBmp(4, 4, 16), 0, 0, false, false},
        {"run-length", MakeBmp(4, 4, 24, 1), 0, 0, false, false},
        {"bit fields in the plain order", fields(0x00FF0000u), 2, 2, false, true},
        {"bit fields in another order", fields(0x000000FFu), 0, 0, false, false},
        {"bit fields without their masks", MakeBmp(4, 4, 32, 3), 0, 0, false, false},
        {"last row cut", MakeBmp(3, 2, 24, 0, 1), 0, 0, false, false},
        {"offset past the rows", badOffset, 0, 0, false, false},
        {"no signature", notBmp, 0, 0, false, false},
        {"header only", MakeBmp(1, 1, 24, 0, 30), 0, 0, false, false},
        {"too wide", MakeBmp(IMG_MAX_DIMENSION + 1, 1, 24), 0, 0, false, false},
        {"no rows", MakeBmp(4, 0, 24), 0, 0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TImage image = DecodeBmp(c.file.data(), c.file.size());
        if (c.w == 0)
        {
            EXPECT_TRUE(image.IsEmpty());
            continue;
        }
        ASSERT_EQ(image.m_Format, IMGFMT_RGBA32);
        ASSERT_EQ(image.m_Width, c.w);
        ASSERT_EQ(image.m_Height, c.h);
        for (int32_t r = 0; r < c.h; ++r)
            for (int32_t x = 0; x < c.w; ++x)
            {
                const uint8_t* p = image.m_Pixels.GetData() + (size_t(r) * size_t(c.w) + size_t(x)) * 4;
                // Bottom-up order: a top-down file's last row comes first.
                const int32_t fileRow = c.topDown ? c.h - 1 - r : r;
                // The bytes keep the order of the file, so {x, row, 7} comes out unswapped and
                // FlipAndSwap is left to do the turning. A 24-bit file has no alpha and gets 128,
                // a 32-bit one keeps its 9.
                EXPECT_EQ(p[0], x);
                EXPECT_EQ(p[1], fileRow);
                EXPECT_EQ(p[2], 7);
                EXPECT_EQ(p[3], c.alpha32 ? 9 : 128);
            }
    }
}

// Output row r is input row 2 - r, and bytes 0 and 2 change places: {x, y, 50, 60} becomes {50, y,
// x, 60}. This is the step that turns DecodeBmp's bottom-up, blue-first pixels into a picture. An
// indexed picture gives an empty buffer.
TEST(SkinFlipAndSwap, ReversesTheRowsAndSwapsBytesZeroAndTwo)
{
    const TImage image = MakeImage(2, 3, [](int32_t x, int32_t y) { return img_PackRGBA(uint32_t(x), uint32_t(y), 50, 60); });
    const TBuffer flipped = FlipAndSwap(image);
    ASSERT_EQ(flipped.Size(), 2 * 3 * 4);
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t x = 0; x < 2; ++x)
        {
            const uint8_t* p = flipped.GetData() + (r * 2 + x) * 4;
            EXPECT_EQ(p[0], 50);
            EXPECT_EQ(p[1], 2 - r);
            EXPECT_EQ(p[2], x);
            EXPECT_EQ(p[3], 60);
        }
    EXPECT_EQ(FlipAndSwap(img_NewImage(IMGFMT_INDEX8, 2, 2)).Size(), 0);
}

TEST_F(SkinFilesTest, CopyTextureMakesTheSetsFamilyAndReplacesAnOldOne)
{
    GameTexture("assets\\cars\\DemoCar", "DemoCarBody", MakeImage(8, 4, Quadrants));
    std::string folder;
    ASSERT_TRUE(EnterCarTextureFolder("DemoCar_texturedescriptor.txt", folder));
    EXPECT_EQ(folder, "assets\\cars\\DemoCar");
    // An old copy whose descriptor is to be replaced.
    m_Folders.WriteUser("assets/cars/DemoCar/DemoCar_Mine_N.tx", std::vector<uint8_t>{1, 2, 3});
    Remount();
    // Car, set and letter are joined to DemoCar_Mine_N, and the source's size and depth endings
    // are kept: DemoCarBody_8x4_32 becomes DemoCar_Mine_N_8x4_32.
    ASSERT_TRUE(CopyTexture(folder.c_str(), "DemoCarBody.tx", "Mine", "DemoCar", 'N'));
    EXPECT_EQ(LevelImage("DemoCar_Mine_N", TEXIMG_RGBA32), "DemoCar_Mine_N_8x4_32");
    EXPECT_EQ(LevelImage("DemoCar_Mine_N", TEXIMG_INDEX8), "DemoCar_Mine_N_8x4_8");
    EXPECT_EQ(Read(User("assets/cars/DemoCar/DemoCar_Mine_N_8x4_32.tga")), Read(Game("assets/cars/DemoCar/DemoCarBody_8x4_32.tga")));
    EXPECT_EQ(Read(User("assets/cars/DemoCar/DemoCar_Mine_N_8x4_8.tga")), Read(Game("assets/cars/DemoCar/DemoCarBody_8x4_8.tga")));
    // The copy's descriptor has the defaults, not the source's name.
    EXPECT_EQ(Descriptor("DemoCar_Mine_N").GetName().Length(), 0);
    EXPECT_FALSE(CopyTexture(folder.c_str(), "Missing.tx", "Mine", "DemoCar", 'D'));
    EXPECT_FALSE(Exists(User("assets/cars/DemoCar/DemoCar_Mine_D.tx")));
}

TEST_F(SkinFilesTest, ExportWritesTheSetsBitmapsAndReimportRebuildsFromThem)
{
    GameTexture("assets\\cars\\DemoCar", "DemoCar_Mine_N", MakeImage(4, 4, Quadrants));
    GameTexture("assets\\cars\\DemoCar", "DemoCar_Mine_D", MakeImage(4, 4, [](int32_t, int32_t) { return img_PackRGBA(9, 9, 9, 128); }));
    struct Case
    {
        bool hasDamaged;
        bool damagedBitmap;
    };
    // The order matters: the round with a damaged texture comes last and leaves both bitmaps
    // behind, and the reimport below needs both. The folder is emptied first so that a bitmap of
    // the round before cannot pass for a new one.
    for (const Case c : {Case{false, false}, Case{true, true}})
    {
        SCOPED_TRACE(c.hasDamaged);
        std::filesystem::remove_all(User("assets/cars/DemoCar/Skins"));
        const SkinCarTextures car{"DemoCar", "DemoCar_Mine_N", "DemoCar_Mine_D", c.hasDamaged};
        ASSERT_TRUE(ExportSetToSkins(&car, "DemoCar_Mine"));
        EXPECT_TRUE(Exists(User("assets/cars/DemoCar/Skins/DemoCar_Mine_N.bmp")));
        EXPECT_EQ(Exists(User("assets/cars/DemoCar/Skins/DemoCar_Mine_D.bmp")), c.damagedBitmap);
    }
    // The bitmap reads back as the picture it was made from.
    const TBuffer bmp = g_pAssetMgr->Get("DemoCar_Mine_N.bmp");
    // The bitmap was looked up without a Remount, so the export itself must have indexed it.
    // FlipAndSwap undoes the file's bottom-up rows and byte order, after which even the alpha has
    // to match.
    const TImage decoded = DecodeBmp(bmp);
    const TImage back(IMGFMT_RGBA32, FlipAndSwap(decoded), decoded.m_Width, decoded.m_Height);
    const TImage original = tga_Parse(g_pAssetMgr->Get("DemoCar_Mine_N_4x4_32.tga"));
    ASSERT_EQ(back.GetByteSize(), original.GetByteSize());
    EXPECT_EQ(0, std::memcmp(back.m_Pixels.GetData(), original.m_Pixels.GetData(), size_t(back.GetByteSize())));
    EXPECT_EQ(ExportSetToSkins(nullptr, "DemoCar_Mine"), false);

    // Edited outside: an 8 x 8 picture in place of the normal bitmap.
    const std::vector<uint8_t> edited = MakeBmp(8, 8, 24);
    m_Folders.WriteUser("assets/cars/DemoCar/Skins/DemoCar_Mine_N.bmp", edited);
    Remount();
    const SkinCarTextures car{"DemoCar", "DemoCar_Mine_N", "DemoCar_Mine_D", true};
    ASSERT_TRUE(ReimportSetFromSkins(&car, nullptr));
    EXPECT_EQ(LevelImage("DemoCar_Mine_N", TEXIMG_RGBA32), "DemoCar_Mine_N_8x8_32");
    // The rebuilt family goes to the user folder and the game folder gets nothing; the user copy
    // is the one found because that folder is searched first.
    EXPECT_TRUE(Exists(User("assets/cars/DemoCar/DemoCar_Mine_N.tx")));
    EXPECT_FALSE(Exists(Game("assets/cars/DemoCar/DemoCar_Mine_N_8x8_32.tga")));
}

TEST_F(SkinFilesTest, ReimportWithABitmapMissingChangesNothing)
{
    GameTexture("assets\\cars\\DemoCar", "DemoCar_Mine_N", MakeImage(4, 4, Quadrants));
    GameTexture("assets\\cars\\DemoCar", "DemoCar_Mine_D", MakeImage(4, 4, Quadrants));
    // Only the normal bitmap is there although the set has a damaged texture, so the reimport must
    // refuse before it rebuilds anything. Its 8 x 8 size would show in the image name if it had
    // been used.
    m_Folders.WriteUser("assets/cars/DemoCar/Skins/DemoCar_Mine_N.bmp", MakeBmp(8, 8, 24));
    Remount();
    const SkinCarTextures car{"DemoCar", "DemoCar_Mine_N", "DemoCar_Mine_D", true};
    EXPECT_FALSE(ReimportSetFromSkins(&car, nullptr));
    EXPECT_EQ(LevelImage("DemoCar_Mine_N", TEXIMG_RGBA32), "DemoCar_Mine_N_4x4_32");
    EXPECT_FALSE(Exists(User("assets/cars/DemoCar/DemoCar_Mine_N.tx")));
}

TEST_F(SkinFilesTest, DeleteTextureFilesRemovesTheFamilyAndItsBitmaps)
{
    std::string folder;
    ASSERT_TRUE(EnterCarTextureFolder("DemoCar_texturedescriptor.txt", folder));
    ASSERT_TRUE(BuildSkinTexture(folder.c_str(), "DemoCar_Mine_N", MakeImage(4, 4, Quadrants)));
    // A copied texture's images carry the set base before the letter.
    GameTexture("assets\\cars\\DemoCar", "DemoCarBody", MakeImage(4, 4, Quadrants));
    ASSERT_TRUE(CopyTexture(folder.c_str(), "DemoCarBody.tx", "Mine", "DemoCar", 'D'));
    const SkinCarTextures car{"DemoCar", "DemoCar_Mine_D", "DemoCar_Mine_D", false};
    ASSERT_TRUE(ExportSetToSkins(&car, "DemoCar_Mine"));
    m_Folders.WriteUser("assets/cars/DemoCar/Skins/DemoCar_Mine_D.bmp", MakeBmp(2, 2, 24));
    m_Folders.WriteUser("assets/cars/DemoCar/Skins/DemoCar_Other_N.bmp", MakeBmp(2, 2, 24));

    DeleteTextureFiles("DemoCar", "DemoCar_Mine_D");
    const std::string car0 = User("assets/cars/DemoCar/");
    // Deleting the D texture also takes both bitmaps of its set, N as well as D, but leaves the
    // set's N texture. The bitmaps go by the set base, DemoCar_Mine, without the letter;
    // DemoCar_Other shares only the car and stays.
    for (const char* gone : {"DemoCar_Mine_D.tx", "DemoCar_Mine_D_4x4_32.tga", "DemoCar_Mine_D_4x4_8.tga",
                             "Skins/DemoCar_Mine_N.bmp", "Skins/DemoCar_Mine_D.bmp"})
        EXPECT_FALSE(Exists(car0 + gone)) << gone;
    for (const char* kept : {"DemoCar_Mine_N.tx", "DemoCar_Mine_N_4x4_32.tga", "Skins/DemoCar_Other_N.bmp"})
        EXPECT_TRUE(Exists(car0 + kept)) << kept;
    EXPECT_TRUE(Exists(Game("assets/cars/DemoCar/DemoCarBody.tx")));
    // A texture without a descriptor removes nothing.
    DeleteTextureFiles("DemoCar", "Nothing");
    EXPECT_TRUE(Exists(car0 + "DemoCar_Mine_N.tx"));
}

TEST_F(SkinFilesTest, NamesAndWholeFileCopies)
{
    struct Case
    {
        const char* file;
        const char* car;
    };
    // The name is cut where _texturedescriptor begins, with or without .txt behind it; a name
    // without that part comes back whole.
    for (const Case c : {Case{"DemoCar_texturedescriptor.txt", "DemoCar"}, Case{"kestrel_texturedescriptor", "kestrel"},
                         Case{"plain.txt", "plain.txt"}})
        EXPECT_EQ(SkinCarPrefix(c.file), c.car) << c.file;
    std::string folder = "unchanged";
    // Nothing stands in front of the suffix, so there is no car, and the output string must keep
    // what it held.
    EXPECT_FALSE(EnterCarTextureFolder("_texturedescriptor.txt", folder));
    EXPECT_EQ(folder, "unchanged");

    m_Folders.WriteGame("assets/Source.bin", std::vector<uint8_t>{5, 6, 7});
    Remount();
    ASSERT_TRUE(CopyWholeFile("Source.bin", "assets\\cars\\DemoCar\\Copy.bin"));
    EXPECT_EQ(Read(User("assets/cars/DemoCar/Copy.bin")), (std::vector<uint8_t>{5, 6, 7}));
    // Read back by its bare name with no Remount between, so CopyWholeFile has to index what it
    // wrote.
    EXPECT_EQ(Bytes(g_pAssetMgr->Get("Copy.bin")), (std::vector<uint8_t>{5, 6, 7}));
    EXPECT_FALSE(CopyWholeFile("Absent.bin", "assets\\Absent.bin"));
    // With another tree searched before the user folder, the written file is still found.
    TempDir other("bkn_skins_other");
    other.MakeDir("assets");
    ASSERT_TRUE(AddAssetFolder(other.Path()));
    ASSERT_TRUE(CopyWholeFile("Source.bin", "assets\\Second.bin"));
    EXPECT_EQ(Bytes(g_pAssetMgr->Get("Second.bin")), (std::vector<uint8_t>{5, 6, 7}));
    EXPECT_FALSE(Exists(User("assets/Absent.bin")));

    // SaveTga replaces an old file with the new bytes.
    TBuffer first(2);
    first.Lock()[0] = 1;
    first.Unlock();
    ASSERT_TRUE(SaveTga("assets", "Saved", first));
    TBuffer second(3);
    std::memset(second.Lock(), 4, 3);
    second.Unlock();
    ASSERT_TRUE(SaveTga("assets", "Saved", second));
    EXPECT_EQ(Read(User("assets/Saved.tga")), (std::vector<uint8_t>{4, 4, 4}));
    // A write that fails on its way keeps the old file whole.
    sys_SetAtomicWriteHook([](const char* tempPath, const char*) { std::filesystem::remove(tempPath); });
    // The hook removes the temporary file before it can take the final name, so the save cannot
    // finish, and the three fours must survive.
    EXPECT_FALSE(SaveTga("assets", "Saved", first));
    // The hook is shared by the whole process; left in place it would break the writes of later
    // tests.
    sys_SetAtomicWriteHook(nullptr);
    EXPECT_EQ(Read(User("assets/Saved.tga")), (std::vector<uint8_t>{4, 4, 4}));
}

// --- The clipboard ------------------------------------------------------------------------------

std::vector<uint8_t> Dib(int32_t w, int32_t h, uint16_t bits, uint32_t compression)
{
    // A clipboard picture is a BMP without its 14-byte file header, so it begins with the info
    // header.
    const std::vector<uint8_t> file = MakeBmp(w, h, bits, compression);
    return std::vector<uint8_t>(file.begin() + 14, file.end());
}

// Adds a fake window layer with a clipboard the tests can fill, read and make fail. TearDown takes
// it out while m_Wnd still exists, so the window layer is not left with a pointer to a destroyed
// backend.
class SkinClipboardTest : public SkinFilesTest
{
protected:
    void SetUp() override
    {
        SkinFilesTest::SetUp();
        wnd_SetBackend(&m_Wnd);
    }
    void TearDown() override { wnd_SetBackend(nullptr); }
    WndFakeBackend m_Wnd;
};

TEST_F(SkinClipboardTest, ClipboardHasSquareBitmapTakesSquarePlainOrBitFieldPictures)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> dib;
        bool square;
    };
    // A negative height is compared by its size, so 64 x -64 is square. The bit-field picture has
    // no masks behind its header, which DecodeBmp refuses, yet it counts here: the check does not
    // promise that the picture decodes.
    const Case cases[] = {
        {"200 x 200", Dib(200, 200, 24, 0), true},
        {"200 x 100", Dib(200, 100, 24, 0), false},
        {"top-down square", Dib(64, -64, 32, 0), true},
        {"bit fields", Dib(16, 16, 32, 3), true},
        {"run-length", Dib(16, 16, 24, 1), false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Wnd.SetClipboardContent(c.dib);
        EXPECT_EQ(ClipboardHasSquareBitmap(), c.square);
    }
}

TEST_F(SkinClipboardTest, PasteWritesTheTemporaryTextureOnlyFromAPicture)
{
    int32_t w = 0, h = 0;
    m_Wnd.SetClipboardContent(Dib(64, 64, 24, 0));
    // With true as the second argument the paste is refused though the picture is good, and no
    // descriptor is written.
    EXPECT_FALSE(PasteFromClipboard(nullptr, true, nullptr, w, h));
    EXPECT_FALSE(Exists(User("assets/TempTX.tx")));

    for (const std::vector<uint8_t>& refused : {std::vector<uint8_t>{}, Dib(IMG_MAX_DIMENSION + 1, 1, 24, 0)})
    {
        m_Wnd.SetClipboardContent(refused);
        EXPECT_FALSE(PasteFromClipboard(nullptr, false, nullptr, w, h));
        EXPECT_FALSE(Exists(User("assets/TempTX.tx")));
    }

    m_Wnd.SetClipboardContent(Dib(48, 48, 24, 0));
    // w and h report the picture's own 48 x 48, while the texture made from it is 64 x 64, the
    // next power of two.
    ASSERT_TRUE(PasteFromClipboard(nullptr, false, nullptr, w, h));
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(LevelImage("TempTX", TEXIMG_RGBA32), "TempTX_64x64_32");
    EXPECT_TRUE(Exists(User("assets/TempTX_64x64_8.tga")));
    // A second paste rewrites the files.
    m_Wnd.SetClipboardContent(Dib(16, 16, 24, 0));
    ASSERT_TRUE(PasteFromClipboard(nullptr, false, nullptr, w, h));
    EXPECT_EQ(LevelImage("TempTX", TEXIMG_RGBA32), "TempTX_16x16_32");
}

TEST_F(SkinClipboardTest, CopyPutsTheTexturesPictureOnTheClipboard)
{
    ASSERT_TRUE(BuildSkinTexture("assets", "Shown", MakeImage(4, 4, Quadrants)));
    ASSERT_TRUE(CopyToClipboard(nullptr, "Shown", nullptr));
    const std::vector<uint8_t> dib = m_Wnd.ClipboardContent();
    WndDibHeader header;
    ASSERT_TRUE(wnd_ReadDibHeader(dib.data(), dib.size(), header));
    EXPECT_EQ(header.width, 4);
    EXPECT_EQ(header.height < 0 ? -header.height : header.height, 4);

    // Makes the next SetClipboardImage call fail; CopyToClipboard must pass this on as false,
    // although the same texture was copied a moment before.
    m_Wnd.FailNext(WndCall::SetClipboardImage, "refused");
    EXPECT_FALSE(CopyToClipboard(nullptr, "Shown", nullptr));
}
// A picture another program copies on a real X clipboard: four quadrants, top row first, red, green
// above blue, yellow.
constexpr const char* kInsideMarker = "BKN_TEST_SKIN_PASTE_ON_X";

// Uses SkinFilesTest, not the clipboard fixture, so no fake backend is installed and the picture
// comes from the real X clipboard. It is meant for the child process that
// TakesAnotherProgramsPicture starts with the marker; a run without the marker skips it.
TEST_F(SkinFilesTest, InsideXvfbPasteTakesAnotherProgramsPicture)
{
    if (!std::getenv(kInsideMarker))
        GTEST_SKIP() << "runs inside the virtual X server only (SkinPasteOnX.*)";
    const uint8_t quadrant[4][4] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {0, 255, 255, 0}};  // BGRA
    std::vector<uint8_t> bits(size_t(64) * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            std::memcpy(&bits[(size_t(y) * 64 + size_t(x)) * 4], quadrant[(y >= 32 ? 2 : 0) + (x >= 32 ? 1 : 0)], 4);
    std::vector<uint8_t> file;
    ASSERT_TRUE(wnd_ImageFileFromDib(WndImageFormat::Bmp, wnd_DibFromBits(64, 64, bits.data()), file));
    const std::string path = m_Folders.Root() + "/quadrants.bmp";
    ASSERT_TRUE(sys_WriteFileAtomic(path.c_str(), file.data(), file.size()));
    ChildOptions options;
    options.timeoutSeconds = 20.0;
    // xclip stays in the background to serve the selection after the shell exits. With its streams
    // on /dev/null it does not keep the child's pipes open, so RunChild need not wait for it.
    const ChildResult copied = RunChild("/bin/sh", {"-c", "xclip -selection clipboard -t image/bmp -i '" + path + "' >/dev/null 2>&1 </dev/null"}, options);
    ASSERT_TRUE(copied.Exited(0)) << copied.Describe();
    // The frame's check sees it within the layer's refresh.
    bool square = false;
    // Another process answers, so the check is repeated: 500 tries 20 ms apart, about 10 s of
    // waiting, ending at the first success.
    for (int i = 0; i < 500 && !square; ++i)
    {
        square = ClipboardHasSquareBitmap();
        if (!square)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(square);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(PasteFromClipboard(nullptr, false, nullptr, w, h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    const TImage image = tga_Parse(g_pAssetMgr->Get("TempTX_64x64_32.tga"));
    ASSERT_EQ(image.m_Format, IMGFMT_RGBA32);
    ASSERT_EQ(image.m_Width, 64);
    const uint32_t want[4] = {img_PackRGBA(255, 0, 0, 128), img_PackRGBA(0, 255, 0, 128), img_PackRGBA(0, 0, 255, 128),
                              img_PackRGBA(255, 255, 0, 128)};
    // Each point lies well inside its quarter, whose border is at 32. Rows are counted from the
    // top, so (60, 5) is green; a picture left upside down would give yellow there.
    for (const auto& [x, y, q] : {std::tuple{5, 5, 0}, {60, 5, 1}, {5, 60, 2}, {60, 60, 3}})
        EXPECT_EQ(img_LoadWord(image.m_Pixels.GetData() + (size_t(y) * 64 + size_t(x)) * 4), want[q]) << x << "," << y;
    EXPECT_TRUE(Exists(User("assets/TempTX_64x64_8.tga")));
    EXPECT_FALSE(Exists(Game("assets/TempTX.tx")));
}
} // namespace

// Missing tools skip the test instead of failing it. The picture has to come from another program,
// so the real test runs in a child under a virtual X server of 320 x 240.
TEST(SkinPasteOnX, TakesAnotherProgramsPicture)
{
    const std::string missing = MissingXvfbTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    if (FindOnPath("xclip").empty())
        GTEST_SKIP() << "xclip is not installed (scripts/install-deps.sh installs it)";
    const ChildResult run = RunTestsUnderX("SkinFilesTest.InsideXvfbPasteTakesAnotherProgramsPicture", kInsideMarker, 320, 240);
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    // The exit code is not enough: googletest also returns 0 when the filter matches no test or
    // when the test skips itself. The output must therefore report one passed test and no skipped
    // one.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}
