// Numbered screenshots: the first free number, a full folder, the renderer's copy read back upright
// from the BMP, and the copies that write nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Core/game/GameKeys.h"
#include "library/foundation/ByteOrder.h"
#include "library/render/d3d/TD3DScreenImage.h"
#include "library/render/image/ImageDib.h"
#include "library/render/image/Targa.h"
#include "platform/sys/SysFile.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"

namespace
{
// A width of 638 makes a 24-bit row 1914 bytes, which is not a multiple of four, so the BMP's row
// padding is really exercised. The even height leaves no middle row when rows are swapped in
// pairs.
constexpr int32_t kWidth = 638;
constexpr int32_t kHeight = 478;

// The frame's pixel at (x, y), y from the top: red, green, blue; never the clipboard's key colour.
void PatternAt(int32_t x, int32_t y, uint8_t* rgb)
{
    rgb[0] = uint8_t(x * 7 + y);
    rgb[1] = uint8_t(y * 3);
    // The mask holds blue at 127 or less, so no colour with full blue can appear in the frame.
    rgb[2] = uint8_t((x ^ y) & 0x7F);
}

// The frame as a locked 32-bit back buffer (top row first), copied the way the hardware renderer
// copies it.
TBuffer RendererCopy(uint32_t bits = 32)
{
    // Eight spare bytes follow each row's 2552 bytes of pixels, giving a pitch of 2560. A copy
    // that stepped by the width instead of the pitch would slide sideways from the second row on.
    const int32_t pitch = kWidth * 4 + 8;
    std::vector<uint8_t> rows(size_t(pitch) * kHeight, 0);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
        {
            uint8_t rgb[3];
            PatternAt(x, y, rgb);
            uint8_t* p = rows.data() + size_t(y) * pitch + size_t(x) * 4;
            // Blue goes first in memory, because the masks passed below put red at 0xFF0000 and
            // blue at 0xFF in a little-endian word.
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
            p[3] = 0xFF;
        }
    TBuffer out;
    // The rows above have four bytes a pixel whatever bits says; the argument changes only what is
    // asked of the copy.
    D3D_BuildTarga(rows.data(), pitch, kWidth, kHeight, bits, 0xFF0000, 0xFF00, 0xFF, out);
    return out;
}

// The same copy with its rows stored top first, as its header then says.
TBuffer TopDownCopy()
{
    TBuffer copy = RendererCopy();
    uint8_t* data = copy.Lock();
    // The copy's rows are packed with no pitch, so row y starts at TGA_HEADER_SIZE + y * 2552.
    const size_t row = size_t(kWidth) * 4;
    uint8_t* pixels = data + TGA_HEADER_SIZE;
    std::vector<uint8_t> spare(row);
    // Swaps row y with row 477 - y, 239 pairs in all: 0 with 477, and last 238 with 239. Running
    // the loop over the full height would swap each pair twice and restore the old order.
    for (int32_t y = 0; y < kHeight / 2; ++y)
    {
        uint8_t* a = pixels + size_t(y) * row;
        uint8_t* b = pixels + size_t(kHeight - 1 - y) * row;
        std::copy(a, a + row, spare.begin());
        std::copy(b, b + row, a);
        std::copy(spare.begin(), spare.end(), b);
    }
    // Byte 17 is the Targa image descriptor, which holds the row order. It must change together
    // with the rows, or a reader would turn the picture upside down.
    data[17] |= TGA_DESC_TOP_DOWN;
    copy.Unlock();
    return copy;
}

// Stands in for the renderer. The buffer and the returned size come separately from the function a
// test installs, so a test can make the two disagree; with no function installed it returns 0, the
// same as the failed copy below.
class ShotRender : public RecordingRender
{
public:
    std::function<int32_t(TBuffer&)> copy;
    int32_t SaveScreenshot(TBuffer& out) override { return copy ? copy(out) : 0; }
};

class ShotsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old renderer is kept and put back in TearDown, because m_Render dies with the
        // fixture and the global would otherwise point at a destroyed object.
        m_pSaved = g_pRender;
        g_pRender = &m_Render;
    }
    void TearDown() override { g_pRender = m_pSaved; }
    std::string Folder() const { return m_Folders.Root() + "/user/ScreenShots"; }
    std::string Shot(const std::string& name) const { return Folder() + "/" + name; }
    void Touch(const std::string& name) const
    {
        ASSERT_TRUE(sys_MakeDirs(Folder().c_str()));
        ASSERT_TRUE(sys_WriteFileAtomic(Shot(name).c_str(), "x", 1));
    }
    // Every shot the renderer gives is this copy.
    void Give(const TBuffer& copy)
    {
        // The buffer is captured by value because callers pass temporaries such as RendererCopy(),
        // which are gone by the time a shot is taken.
        m_Render.copy = [copy](TBuffer& out) {
            out = copy;
            return copy.Size();
        };
    }
    size_t ShotCount() const
    {
        std::vector<SysDirEntry> entries;
        sys_ListDir(Folder().c_str(), entries);
        return entries.size();
    }

    TestGameFolders m_Folders{"bkn_shots"};
    ShotRender m_Render;
    TRender* m_pSaved = nullptr;
};

// Each case gets its own user folder and expects the lowest number not in use: with 0 and 2
// present the shot takes 1. Names are compared without regard to case, so sh0000.bmp occupies
// number 0 even where the file system would tell the two apart.
TEST_F(ShotsTest, TheFirstFreeNumberIsTakenWhateverTheCase)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> present;
        const char* written;
    };
    const Case cases[] = {
        {"an empty folder", {}, "SH0000.BMP"},
        {"a gap after the first", {"SH0000.BMP", "SH0002.BMP"}, "SH0001.BMP"},
        {"names in another case", {"sh0000.bmp", "Sh0001.Bmp"}, "SH0002.BMP"},
        {"other names do not count", {"SH0000.TGA", "SH000.BMP", "XSH0000.BMP"}, "SH0000.BMP"},
    };
    Give(RendererCopy());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps the shots of earlier cases from taking numbers. It is
        // declared before the environment override, so it outlives it.
        TempDir fresh("bkn_shots_case");
        ScopedEnv user("BKN_USER_DIR", fresh.Path().c_str());
        const std::string folder = fresh.Path() + "/ScreenShots";
        // The folder is made only when there is a file to put in it, so the empty case starts
        // without one and TakeScreenshot has to create it.
        for (const std::string& name : c.present)
        {
            ASSERT_TRUE(sys_MakeDirs(folder.c_str()));
            ASSERT_TRUE(sys_WriteFileAtomic((folder + "/" + name).c_str(), "x", 1));
        }
        ASSERT_TRUE(kzGame::TakeScreenshot());
        EXPECT_TRUE(sys_IsRegularFile((folder + "/" + c.written).c_str()));
        std::vector<SysDirEntry> entries;
        ASSERT_TRUE(sys_ListDir(folder.c_str(), entries));
        // The count complements the name check: the gap case must end with three entries, which
        // shows that a new file was added and not an old one replaced.
        EXPECT_EQ(entries.size(), c.present.size() + 1) << "one file more, nothing overwritten";
    }
}

// Occupies each number with an empty file, then expects -1 from the search and a refused shot.
// Because the files are empty, a size still at 0 afterwards proves that nothing was written over
// the last one.
TEST_F(ShotsTest, AFullFolderWritesNothing)
{
    Give(RendererCopy());
    ASSERT_TRUE(sys_MakeDirs(Folder().c_str()));
    for (int32_t n = 0; n < kzGame::SCREENSHOT_COUNT; ++n)
        ASSERT_TRUE(sys_TruncateFile(Shot(kzGame::ScreenshotName(n)).c_str()));
    EXPECT_EQ(kzGame::FindFreeScreenshotNumber(Folder().c_str()), -1);
    EXPECT_FALSE(kzGame::TakeScreenshot());
    EXPECT_EQ(ShotCount(), size_t(kzGame::SCREENSHOT_COUNT));
    int64_t size = -1;
    ASSERT_TRUE(sys_GetFileSize(Shot("SH9999.BMP").c_str(), size));
    EXPECT_EQ(size, 0) << "the last one is not overwritten";
}

// Sends the same picture through both row orders and expects identical results, so the row order
// stated in the copy's header has to be honoured and not assumed.
TEST_F(ShotsTest, TheShotReadsBackUprightWithTheFramesPixels)
{
    struct Case
    {
        const char* what;
        TBuffer copy;
    };
    const Case cases[] = {{"rows bottom first", RendererCopy()}, {"rows top first", TopDownCopy()}};
    // Both cases write into the fixture's one folder, so the first shot is number 0 and the second
    // is number 1.
    int32_t number = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Give(c.copy);
        ASSERT_TRUE(kzGame::TakeScreenshot()) << "the folder is made under the user folder";
        std::vector<uint8_t> bmp;
        ASSERT_TRUE(sys_ReadWholeFile(Shot(kzGame::ScreenshotName(number++)).c_str(), bmp));
        // Rounds 1914 up to 1916, two padding bytes a row. The file is then 54 + 1916 * 478 =
        // 915902 bytes, the 54 being the 14-byte file header and the 40-byte info header.
        const uint32_t stride = (kWidth * 3 + 3) & ~3u;
        ASSERT_EQ(bmp.size(), 54u + size_t(stride) * kHeight) << "24 bits, rows padded to four bytes";
        EXPECT_EQ(bmp[0], 'B');
        // In a BMP the bit count lies at offset 28, the width at 18 and the height at 22, all
        // little-endian.
        EXPECT_EQ(le_ReadU16(bmp.data() + 28), 24);
        EXPECT_EQ(int32_t(le_ReadU32(bmp.data() + 18)), kWidth);
        EXPECT_EQ(int32_t(le_ReadU32(bmp.data() + 22)), kHeight) << "a positive height: bottom row first";
        TImage image;
        // A DIB begins at the info header, so the 14-byte file header is skipped in both the
        // pointer and the size.
        ASSERT_TRUE(img_FromDIB(bmp.data() + 14, bmp.size() - 14, image));
        ASSERT_EQ(image.m_Width, kWidth);
        ASSERT_EQ(image.m_Height, kHeight);
        const uint8_t* pixels = image.m_Pixels.GetData();
        // Mismatches are counted and checked once, since an expectation per pixel could print
        // 304964 failures.
        int wrong = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
            {
                uint8_t rgb[3];
                PatternAt(x, y, rgb);
                // The decoded image is indexed from the top row with four bytes a pixel, the same
                // way up as PatternAt, so a flipped shot would fail here.
                const uint32_t word = img_LoadWord(pixels + (size_t(y) * kWidth + size_t(x)) * 4);
                if (word != img_PackRGBA(rgb[0], rgb[1], rgb[2], IMG_ALPHA_OPAQUE))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Each case spoils one thing about a good copy, in its header, its depth or its reported size, and
// expects TakeScreenshot to return false and leave no file. The cases share a folder, and number 0
// stays free only as long as all of them are refused.
TEST_F(ShotsTest, ACopyTheHeaderDoesNotDescribeWritesNothing)
{
    struct Case
    {
        const char* what;
        std::function<int32_t(TBuffer&)> copy;
    };
    const Case cases[] = {
        {"the copy failed", [](TBuffer&) { return 0; }},
        {"8 bits per pixel",
         [](TBuffer& out) {
             out = RendererCopy(8);
             return out.Size();
         }},
        {"one byte short",
         [](TBuffer& out) {
             out = RendererCopy();
             // The buffer itself stays whole and only the returned size shrinks, so the refusal
             // has to come from the size the renderer reports.
             return out.Size() - 27;
         }},
        {"a header wider than its pixels",
         [](TBuffer& out) {
             out = RendererCopy();
             // Bytes 12 and 13 of a Targa header hold the width. Claiming 639 asks for 478 * 4 =
             // 1912 more bytes of pixels than the rows contain.
             le_WriteU16(out.Lock() + 12, kWidth + 1);
             out.Unlock();
             return out.Size() - 26;
         }},
        {"run-length coded",
         [](TBuffer& out) {
             out = RendererCopy();
             // Byte 2 is the Targa image type, and 10 means run-length coded true colour. The
             // pixels are left uncoded, so the type alone must cause the refusal.
             out.Lock()[2] = 10;
             out.Unlock();
             return out.Size();
         }},
        {"a size past the buffer",
         [](TBuffer& out) {
             out = RendererCopy();
             // Here the reported size is too large, and believing it would mean reading 100 bytes
             // beyond the buffer's end.
             return out.Size() + 100;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Render.copy = c.copy;
        EXPECT_FALSE(kzGame::TakeScreenshot());
        EXPECT_FALSE(sys_PathExists(Shot("SH0000.BMP").c_str()));
    }
}
}  // namespace
