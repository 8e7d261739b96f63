/*
 * Checks reading PPM and Targa pictures, first PPM from blocks in memory and then both by asset
 * name. The parse tests build a file as header text plus raw pixel bytes and hand it to ppm_Parse,
 * which gives an RGBA image or throws. The name tests write files to a temporary folder, mount it
 * as the asset source and go through LoadImageAsset, where the name's last letter decides between
 * the two readers. The folder is filled before it is mounted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/render/image/ImageLoad.h"
#include "tests/common/AssetFolder.h"
#include "tests/render/ImageTestUtil.h"

using namespace imgtest;

namespace
{
std::vector<uint8_t> Text(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Nothing is put between the two parts, so the header must bring the single whitespace byte that
// separates it from the pixels.
std::vector<uint8_t> Ppm(const std::string& header, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> file = Text(header);
    Append(file, pixels);
    return file;
}
} // namespace

TEST(PpmRead, CommentLineBeforeTheWidth)
{
    const TImage image = ppm_Parse(Block(Ppm("P6\n# made by hand\n2 1\n255\n", {1, 2, 3, 250, 251, 252})));
    ASSERT_EQ(image.m_Format, IMGFMT_RGBA32);
    EXPECT_EQ(image.m_Width, 2);
    EXPECT_EQ(image.m_Height, 1);
    EXPECT_EQ(Words(image), (std::vector<uint32_t>{Rgba(1, 2, 3, 128), Rgba(250, 251, 252, 128)}));
}

TEST(PpmRead, NumbersInTheStandardBases)
{
    // Hexadecimal width, octal height; pixels start one byte after the maximum value.
    const TImage image = ppm_Parse(Block(Ppm("P6 0x2 02 255 ", {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4})));
    EXPECT_EQ(image.m_Width, 2);
    EXPECT_EQ(image.m_Height, 2);
    // Starting one byte too early would make the last pixel 3, 4, 4, so this one shows where the
    // pixels begin.
    EXPECT_EQ(Words(image)[3], Rgba(4, 4, 4, 128));
}

TEST(PpmRead, UnusableFilesAbort)
{
    // The 4097-wide row brings all its pixels, so its width is what refuses it. The file cut short
    // has 11 of the 12 bytes it needs. -4294967295 becomes 1 when narrowed to 32 bits, so its sign
    // has to be checked before that.
    const struct
    {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"text form", Ppm("P3\n1 1\n255\n", Text("1 2 3"))},
        {"16-bit samples", Ppm("P6\n1 1\n65535\n", {0, 1, 0, 2, 0, 3})},
        {"room", Text("not a picture")},
        {"empty", {}},
        {"magic only", Text("P6")},
        {"comment between numbers", Ppm("P6\n1 # one\n1\n255\n", {1, 2, 3})},
        {"pixels cut short", Ppm("P6\n2 2\n255\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {"zero width", Ppm("P6\n0 2\n255\n", {})},
        {"negative height", Ppm("P6\n2 -2\n255\n", {})},
        {"too wide", Ppm("P6\n4097 1\n255\n", std::vector<uint8_t>(4097 * 3, 0))},
        {"negative width that wraps to one", Ppm("P6\n-4294967295 1\n255\n", {1, 2, 3})},
        {"negative height that wraps to one", Ppm("P6\n1 -0x100000001\n255\n", {1, 2, 3})},
        {"huge sides", Ppm("P6\n99999999999 99999999999\n255\n", {})},
        {"no digits after the height", Ppm("P6\n2 2", {})},
    };
    for (const auto& c : cases)
        EXPECT_THROW(ppm_Parse(Block(c.file)), ErrorException) << c.what;
}

class ImageByName : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("BKN_GAME_DIR", m_Dir.Path().c_str(), 1);
        setenv("BKN_USER_DIR", m_Dir.Path().c_str(), 1);
        std::vector<uint8_t> tga = TrueColour32(1, 1, 0x20).Bytes();
        // The Targa pixel is stored blue, green, red, alpha, and the alpha 255 in the file comes
        // in as 128.
        Append(tga, {30, 20, 10, 255});
        m_Dir.Write("assets/pic.tga", tga);
        m_Dir.Write("assets/pic.ppm", Ppm("P6 1 1 255\n", {7, 8, 9}));
        m_Dir.Write("assets/room", Text("a room, not a picture"));
        m_Dir.Write("assets/upper.PPM", Ppm("P6\n# long enough for a header\n1 1 255\n", {7, 8, 9}));

        ASSERT_TRUE(MountAssetFolder(m_Dir.Path()));
    }
    void TearDown() override { AssetMgr_Destroy(); }

    TempDir m_Dir;
};

TEST_F(ImageByName, LastLetterPicksTheReader)
{
    EXPECT_EQ(Words(LoadImageAsset("pic.tga")), (std::vector<uint32_t>{Rgba(10, 20, 30, 128)}));
    EXPECT_EQ(Words(LoadImageAsset("PIC.TGA")), (std::vector<uint32_t>{Rgba(10, 20, 30, 128)}));
    EXPECT_EQ(Words(LoadImageAsset("pic.ppm")), (std::vector<uint32_t>{Rgba(7, 8, 9, 128)}));
    // A name ending in "m" is read as PPM whatever it holds.
    EXPECT_THROW(LoadImageAsset("room"), ErrorException);
    // An upper-case M goes to the Targa reader, which refuses the PPM bytes.
    LogCapture log;
    // The Targa reader answers unsupported bytes with an empty image and a logged message, where
    // the PPM reader throws.
    EXPECT_EQ(LoadImageAsset("upper.PPM").m_Format, IMGFMT_NONE);
    EXPECT_EQ(log.Count("tga_Parse: Unsupported targa format!"), 1);
}

TEST_F(ImageByName, MissingAssetIsTheManagersError)
{
    try
    {
        LoadImageAsset("nothere.tga");
        // Reached if the load returns, so a missing exception fails the test.
        FAIL() << "no error";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.what()).find("Asset not found 'nothere.tga'"), std::string::npos) << e.what();
    }
}
