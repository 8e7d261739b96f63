// The image clipboard's header, read every frame by the paint shop: the header readers of the three
// forms an image crosses the clipboard in, the recording back end answering from what it holds, and,
// in a virtual X server of its own, the answer following what another program copies without the
// asking call ever waiting for that program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/SysFile.h"
#include "platform/window/Window.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowFake.h"
#include "tests/common/TempDir.h"
#include "tests/common/XvfbWindows.h"

namespace
{
constexpr const char* kInsideMarker = "BKN_TEST_CLIPBOARD_HEADER_ON_X";

std::vector<uint8_t> Dib(int32_t w, int32_t h, uint32_t compression)
{
    std::vector<uint8_t> dib(40, 0);
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dib[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, 40);
    put(4, uint32_t(w));
    put(8, uint32_t(h));
    dib[12] = 1;
    dib[14] = 24;
    put(16, compression);
    return dib;
}

std::vector<uint8_t> Bmp(int32_t w, int32_t h, uint32_t compression)
{
    std::vector<uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    const std::vector<uint8_t> dib = Dib(w, h, compression);
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

std::vector<uint8_t> PngHead(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h})
        for (int i = 3; i >= 0; --i)
            file.push_back(uint8_t(v >> (8 * i)));
    return file;
}

TEST(ClipboardHeader, ReadsTheHeaderOfEachForm)
{
    struct Case
    {
        const char* what;
        WndImageFormat format;
        bool dib;  // a packed DIB rather than a file
        std::vector<uint8_t> bytes;
        bool ok;
        WndDibHeader want;
    };
    std::vector<uint8_t> shortDib = Dib(8, 8, 0);
    shortDib.resize(39);
    std::vector<uint8_t> notPng = PngHead(8, 8);
    notPng[1] = 'X';
    std::vector<uint8_t> cutPng = PngHead(8, 8);
    cutPng.resize(23);
    const Case cases[] = {
        {"DIB", WndImageFormat::Bmp, true, Dib(200, 100, 0), true, {200, 100, 0}},
        {"top-down DIB", WndImageFormat::Bmp, true, Dib(64, -64, 3), true, {64, -64, 3}},
        {"DIB cut short", WndImageFormat::Bmp, true, shortDib, false, {}},
        {"BMP run-length", WndImageFormat::Bmp, false, Bmp(16, 16, 1), true, {16, 16, 1}},
        {"BMP without its signature", WndImageFormat::Bmp, false, std::vector<uint8_t>(Bmp(4, 4, 0).size(), 0), false, {}},
        {"PNG", WndImageFormat::Png, false, PngHead(300, 300), true, {300, -300, 0}},
        {"PNG without its signature", WndImageFormat::Png, false, notPng, false, {}},
        {"PNG cut short", WndImageFormat::Png, false, cutPng, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WndDibHeader header;
        const bool ok = c.dib ? wnd_ReadDibHeader(c.bytes.data(), c.bytes.size(), header)
                              : wnd_ReadImageHeader(c.format, c.bytes.data(), c.bytes.size(), header);
        ASSERT_EQ(ok, c.ok);
        if (!ok)
            continue;
        EXPECT_EQ(header.width, c.want.width);
        EXPECT_EQ(header.height, c.want.height);
        EXPECT_EQ(header.compression, c.want.compression);
    }
}

TEST(ClipboardHeader, TheRecordingBackEndAnswersFromWhatItHolds)
{
    WndFakeBackend fake;
    wnd_SetBackend(&fake);
    WndDibHeader header;
    EXPECT_FALSE(wnd_GetClipboardImageHeader(header));
    fake.SetClipboardContent(Dib(32, 16, 0));
    ASSERT_TRUE(wnd_GetClipboardImageHeader(header));
    EXPECT_EQ(header.width, 32);
    EXPECT_EQ(header.height, 16);
    // What the game copies itself is answered the same way.
    const std::vector<uint8_t> bits(size_t(8) * 8 * 4, 1);
    ASSERT_TRUE(wnd_SetClipboardDib(nullptr, wnd_DibFromBits(8, 8, bits.data())));
    ASSERT_TRUE(wnd_GetClipboardImageHeader(header));
    EXPECT_EQ(header.width, 8);
    EXPECT_EQ(std::abs(header.height), 8);
    wnd_SetBackend(nullptr);
}

#if defined(BKN_HAVE_X11)
// Puts a BMP file on the X clipboard as another program does.
bool CopyWithXclip(const TempDir& dir, const std::string& name, int32_t w, int32_t h)
{
    const std::vector<uint8_t> bits(size_t(w) * size_t(h) * 4, 90);
    std::vector<uint8_t> file;
    if (!wnd_ImageFileFromDib(WndImageFormat::Bmp, wnd_DibFromBits(w, h, bits.data()), file))
        return false;
    const std::string path = dir / name;
    if (!sys_WriteFileAtomic(path.c_str(), file.data(), file.size()))
        return false;
    ChildOptions options;
    options.timeoutSeconds = 20.0;
    const ChildResult r = RunChild("/bin/sh", {"-c", "xclip -selection clipboard -t image/bmp -i '" + path + "' >/dev/null 2>&1 </dev/null"}, options);
    return r.Exited(0);
}

// Asks every 20 ms, as frames would, until the answer is the size wanted or 20 s have passed.
bool Becomes(int32_t w, int32_t h)
{
    for (int i = 0; i < 1000; ++i)
    {
        WndDibHeader header;
        if (wnd_GetClipboardImageHeader(header) && header.width == w && std::abs(header.height) == h)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(InsideXvfbClipboardHeader, FollowsWhatOtherProgramsCopy)
{
    if (!std::getenv(kInsideMarker))
        GTEST_SKIP() << "runs inside the virtual X server only (ClipboardHeaderOnX.*)";
    TempDir dir("bkn_clip_header");
    ASSERT_TRUE(CopyWithXclip(dir, "a.bmp", 64, 64));
    // The first question starts the fetch and is answered before it, from nothing known yet.
    WndDibHeader header;
    EXPECT_FALSE(wnd_GetClipboardImageHeader(header));
    EXPECT_TRUE(Becomes(64, 64));
    ASSERT_TRUE(CopyWithXclip(dir, "b.bmp", 64, 32));
    EXPECT_TRUE(Becomes(64, 32));
    // The game's own copy.
    const std::vector<uint8_t> bits(size_t(16) * 16 * 4, 3);
    ASSERT_TRUE(wnd_SetClipboardDib(nullptr, wnd_DibFromBits(16, 16, bits.data())));
    EXPECT_TRUE(Becomes(16, 16));
}
#endif
} // namespace

TEST(ClipboardHeaderOnX, FollowsWhatOtherProgramsCopy)
{
    const std::string missing = MissingXvfbTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    if (FindOnPath("xclip").empty())
        GTEST_SKIP() << "xclip is not installed (scripts/install-deps.sh installs it)";
#if !defined(BKN_HAVE_X11)
    GTEST_SKIP() << "built without the X client library";
#endif
    const ChildResult run = RunTestsUnderX("InsideXvfbClipboardHeader.*", kInsideMarker, 320, 240);
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}
