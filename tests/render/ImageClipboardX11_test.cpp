// The image clipboard of the real window back end: on an X display, against another program that
// copies and pastes images (xclip), and without any display, in the process. The outer tests run this
// same executable inside a virtual X server or without a display; the inner tests run only there.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "library/render/dib/ImageClipboard.h"
#include "library/render/dib/TImageDC.h"
#include "library/render/image/ImageDib.h"
#include "platform/window/Window.h"
#include "tests/common/ChildProcess.h"
#include "tests/render/ImageTestUtil.h"

using namespace imgtest;

namespace
{
// The outer test sets this in the child's environment. Only its presence is checked, so the value
// does not matter.
constexpr const char* kInsideMarker = "BKN_TEST_INSIDE_XVFB";
constexpr const char* kNoDisplayMarker = "BKN_TEST_WITHOUT_DISPLAY";

// readlink writes no terminating zero, so the string is built from the returned length. A failed
// call gives an empty string, which the outer tests reject before they start a child.
std::string SelfPath()
{
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    return n > 0 ? std::string(self, size_t(n)) : std::string();
}

// A file that cannot be opened reads as an empty vector, so the caller prints the byte count when
// decoding fails.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A 5 x 3 picture with every pixel different, opaque.
TImage Picture()
{
    // Red alone tells the pixels apart: it rises from 10 to 234 in steps of 16, while green falls
    // from 250 to 40. Blue wraps, so i = 7 gives 259 % 256 = 3, and the 0 at i = 0 is raised to 1.
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 15; ++i)
        words.push_back(img_PackRGBA(10 + i * 16, 250 - i * 15, (i * 37) % 256 == 0 ? 1 : (i * 37) % 256, IMG_ALPHA_OPAQUE));
    return RGBA(5, 3, words);
}

// A 24-bit bottom-up BMP file of the picture, put together byte by byte.
std::vector<uint8_t> PictureBmp(const TImage& image)
{
    const std::vector<uint32_t> words = Words(image);
    // BMP rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes of pixels and a stride
    // of 16, width 2 gives 6 and 8.
    const size_t stride = (size_t(image.m_Width) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> rows;
    for (int y = image.m_Height - 1; y >= 0; --y)
    {
        for (int x = 0; x < image.m_Width; ++x)
        {
            const uint32_t w = words[size_t(y * image.m_Width + x)];
            // BMP stores blue first, while the word holds red in its lowest byte. Alpha is
            // dropped, so only an opaque picture can come back equal.
            rows.insert(rows.end(), {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
        }
        rows.resize(rows.size() + stride - size_t(image.m_Width) * 3, 0);
    }
    std::vector<uint8_t> f;
    // Appends the lowest byte first, as BMP requires: put(54, 4) adds 54, 0, 0, 0.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            f.push_back(uint8_t(v >> (8 * i)));
    };
    f.push_back('B');
    f.push_back('M');
    // The file header takes 14 bytes and the info header 40, so 54 is both the fixed part of the
    // file size and the offset of the rows. The 5 x 3 picture gives 54 + 48 = 102 bytes.
    put(uint32_t(54 + rows.size()), 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(uint32_t(image.m_Width), 4);
    // A positive height marks the rows as bottom-up, which matches the loop above.
    put(uint32_t(image.m_Height), 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(uint32_t(rows.size()), 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    f.insert(f.end(), rows.begin(), rows.end());
    return f;
}

class InsideXvfb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skipped test still lets the child exit with 0, so the outer test also searches the
        // output for SKIPPED.
        if (!std::getenv(kInsideMarker))
            GTEST_SKIP() << "runs inside the virtual X server only (ImageClipboardOnX.*)";
        ASSERT_FALSE(FindOnPath("xclip").empty());
    }

    // Runs xclip on the clipboard; `redirect` is the shell's redirection of its data.
    ChildResult Xclip(const std::string& arguments)
    {
        // The arguments become shell text: redirections in them work, but a path in them must hold
        // no spaces or shell characters.
        ChildOptions options;
        options.timeoutSeconds = 20.0;
        // Copying leaves xclip behind as the owner; its output goes nowhere so that the wait ends.
        return RunChild("/bin/sh", {"-c", "xclip -selection clipboard " + arguments}, options);
    }

    // xclip exits before its background copy has taken the selection: paste until the expected
    // picture shows, for a while, and answer what was pasted last.
    TImage PasteOnceItLands(const TImage& expected)
    {
        // The loop sleeps for about 2 seconds at most, 100 times 20 ms. Running out of tries is
        // not reported here, so the caller has to compare the result itself.
        TImage pasted;
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            if (ImageFromClipboard(nullptr, pasted) && Words(pasted) == Words(expected))
                break;
            usleep(20 * 1000);
        }
        return pasted;
    }

    TempDir m_Dir{"bkn_xclip"};
    LogCapture m_Log;
};
} // namespace

TEST_F(InsideXvfb, AnImageCopiedByAnotherProgramPastesWithItsPixels)
{
    const TImage picture = Picture();
    struct Case
    {
        const char* type;
        std::vector<uint8_t> file;
        TImage expected;
    };
    // The PNG copy is the picture mirrored, so that it cannot pass for the BMP copy before it.
    std::vector<uint32_t> mirroredWords = Words(picture);
    // Reversing all 15 words turns the picture by 180 degrees; only the middle pixel, word 7,
    // keeps its value.
    std::reverse(mirroredWords.begin(), mirroredWords.end());
    const TImage mirrored = RGBA(5, 3, mirroredWords);
    std::vector<uint8_t> png;
    // This file comes from the program's own encoder, unlike the BMP, which is built by hand.
    ASSERT_TRUE(wnd_ImageFileFromDib(WndImageFormat::Png, wnd_DibFromBits(5, 3, img_ToBitmap(mirrored).data()), png));
    const Case cases[] = {{"image/bmp", PictureBmp(picture), picture}, {"image/png", png, mirrored}};
    for (const Case& c : cases)
    {
        const std::string path = m_Dir.Path() + "/copied";
        WriteFile(path, c.file);
        const ChildResult copy = Xclip(std::string("-t ") + c.type + " -i " + path + " >/dev/null 2>&1");
        ASSERT_TRUE(copy.Exited(0)) << copy.Describe();
        const TImage pasted = PasteOnceItLands(c.expected);
        EXPECT_TRUE(wnd_HasClipboardImage()) << c.type;
        EXPECT_EQ(pasted.m_Width, 5);
        EXPECT_EQ(pasted.m_Height, 3);
        EXPECT_EQ(Words(pasted), Words(c.expected)) << c.type << "\n" << m_Log.Text();
    }
}

TEST_F(InsideXvfb, AnImageTheGameCopiesIsReadByAnotherProgram)
{
    const TImage picture = Picture();
    TImageDC dc;
    dc.Create(picture, nullptr);
    ASSERT_TRUE(ImageToClipboard(nullptr, dc));

    // In X the data of a selection stays with its owner and is handed over on request, so these
    // requests must be answered while the test waits for xclip to end. TARGETS asks for the list
    // of formats on offer.
    const ChildResult targets = Xclip("-t TARGETS -o");
    ASSERT_TRUE(targets.Exited(0)) << targets.Describe();
    EXPECT_NE(targets.out.find("image/bmp"), std::string::npos) << targets.out;
    EXPECT_NE(targets.out.find("image/png"), std::string::npos) << targets.out;

    for (WndImageFormat format : {WndImageFormat::Bmp, WndImageFormat::Png})
    {
        const char* type = format == WndImageFormat::Bmp ? "image/bmp" : "image/png";
        const std::string path = m_Dir.Path() + "/pasted";
        // The shell writes the image straight to a file, so its binary data does not pass through
        // the captured output.
        const ChildResult paste = Xclip(std::string("-t ") + type + " -o > " + path);
        ASSERT_TRUE(paste.Exited(0)) << paste.Describe();
        const std::vector<uint8_t> file = ReadFile(path);
        std::vector<uint8_t> dib;
        ASSERT_TRUE(wnd_DibFromImageFile(format, file.data(), file.size(), dib)) << type << ", " << file.size() << " bytes";
        TImage read;
        ASSERT_TRUE(img_FromDIB(dib.data(), dib.size(), read)) << type;
        EXPECT_EQ(Words(read), Words(picture)) << type;
    }
    // Another program's copy takes the clipboard over.
    const std::string path = m_Dir.Path() + "/other.bmp";
    // Four equal pixels cannot match the 15 of the earlier picture, so a paste of the old contents
    // is never taken for the new copy.
    const TImage other = Filled(2, 2, img_PackRGBA(7, 8, 9, IMG_ALPHA_OPAQUE));
    WriteFile(path, PictureBmp(other));
    ASSERT_TRUE(Xclip("-t image/bmp -i " + path + " >/dev/null 2>&1").Exited(0));
    EXPECT_EQ(Words(PasteOnceItLands(other)), Words(other));
}

TEST(ImageClipboardOnX, CopyAndPasteWithAnotherProgramInAVirtualXServer)
{
    const std::string xvfbRun = FindOnPath("xvfb-run");
    if (xvfbRun.empty())
        GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps.sh installs it)";
    if (FindOnPath("xclip").empty())
        GTEST_SKIP() << "xclip is not installed (scripts/install-deps.sh installs it)";
    const std::string self = SelfPath();
    ASSERT_FALSE(self.empty());
    ChildOptions options;
    options.environment = {{kInsideMarker, "1"}};
    options.timeoutSeconds = 120.0;
    // The filter keeps the child to the inner tests; without it the child would run this test
    // again and start further children.
    const ChildResult run = RunChild(xvfbRun, XvfbRunArguments({self, "--gtest_filter=InsideXvfb.*"}), options);
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    // Exit code 0 is not enough, because a filter that matches nothing also succeeds. The count
    // must follow the number of InsideXvfb tests.
    EXPECT_NE(run.out.find("[  PASSED  ] 2 tests."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}

TEST(WithoutADisplay, TheGamesCopyPastesBackFromTheProcess)
{
    if (!std::getenv(kNoDisplayMarker))
        GTEST_SKIP() << "runs without a display only (ImageClipboardWithoutDisplay.*)";
    LogCapture log;
    const TImage picture = Picture();
    // These checks need a clipboard nothing has been copied to, so they come before the copy
    // below, and the test relies on a fresh process.
    EXPECT_FALSE(wnd_HasClipboardImage());
    TImage pasted;
    EXPECT_FALSE(ImageFromClipboard(nullptr, pasted));
    // One message from the two calls above together: the query and the failed paste must not both
    // log it.
    EXPECT_EQ(log.Count("Cannot find DIB on Clipboard!"), 1);
    TImageDC dc;
    dc.Create(picture, nullptr);
    ASSERT_TRUE(ImageToClipboard(nullptr, dc));
    EXPECT_TRUE(wnd_HasClipboardImage());
    ASSERT_TRUE(ImageFromClipboard(nullptr, pasted));
    EXPECT_EQ(Words(pasted), Words(picture));
}

TEST(ImageClipboardWithoutDisplay, IsHeldInTheProcess)
{
    const std::string self = SelfPath();
    ASSERT_FALSE(self.empty());
    ChildOptions options;
    // Neither display variable gets a value, so a desktop session around the outer run does not
    // reach the child.
    options.environment = {{kNoDisplayMarker, "1"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    options.timeoutSeconds = 60.0;
    const ChildResult run = RunChild(self, {"--gtest_filter=WithoutADisplay.*"}, options);
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}
