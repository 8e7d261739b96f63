// The replay's video capture: its preferences file, the frame conversion and the recording's calls
// of the video layer, on the layer's recording back end and a renderer whose screen copy the test gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Core/game/ReplayCapture.h"
#include "Core/game/ReplayViewer.h"
#include "library/foundation/TBuffer.h"
#include "library/render/image/ImageResample.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "platform/video/VideoFake.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempLog.h"

namespace
{
// A Targa copy of the screen as the renderers make it: pixel (x, y) counted from the bottom row.
std::vector<uint8_t> Targa(int32_t w, int32_t h, int32_t bits, uint8_t descriptor,
                           const std::function<uint32_t(int32_t x, int32_t y)>& pixel, uint8_t type = 2)
{
    // Builds an uncompressed true-colour Targa by default: an 18-byte header, then the rows. The
    // pixel function counts y upwards from the bottom, whichever order the rows are stored in, so
    // one picture can be written both ways and compared.
    const size_t bpp = size_t(bits / 8);
    // The zero fill leaves the id length (byte 0) and the colour map type (byte 1) at none, so the
    // pixels start right behind the header.
    std::vector<uint8_t> tga(TGA_HEADER_SIZE + size_t(w) * size_t(h) * bpp, 0);
    tga[2] = type;
    tga[12] = uint8_t(w);
    tga[13] = uint8_t(w >> 8);
    tga[14] = uint8_t(h);
    tga[15] = uint8_t(h >> 8);
    tga[16] = uint8_t(bits);
    tga[17] = descriptor;
    // With the top-down bit set, the first stored row is the top of the picture: for h = 2, row 0
    // asks for y = 1 and row 1 for y = 0.
    const bool topFirst = (descriptor & TGA_DESC_TOP_DOWN) != 0;
    for (int32_t row = 0; row < h; ++row)
        for (int32_t x = 0; x < w; ++x)
        {
            const uint32_t v = pixel(x, topFirst ? h - 1 - row : row);
            uint8_t* p = tga.data() + TGA_HEADER_SIZE + (size_t(row) * size_t(w) + size_t(x)) * bpp;
            // Low byte first, so a 24-bit 0x102030 is stored as 30 20 10, which is Targa's blue,
            // green, red order.
            for (size_t b = 0; b < bpp; ++b)
                p[b] = uint8_t(v >> (8 * b));
        }
    return tga;
}

std::vector<uint8_t> Solid(int32_t w, int32_t h, int32_t bits, uint32_t v)
{
    // Descriptor 0 stores the bottom row first, though with one colour the order does not show.
    return Targa(w, h, bits, 0, [v](int32_t, int32_t) { return v; });
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A renderer whose screen copy is whatever bytes the test puts in `copy`, so a frame of any size
// or depth, or none, can be handed to the viewer.
class CaptureRender : public RecordingRender
{
public:
    std::vector<uint8_t> copy;
    int32_t SaveScreenshot(TBuffer& out) override
    {
        // An empty copy stands for a renderer that has no picture to give: the result is 0 and
        // `out` is left as it was.
        if (copy.empty())
            return 0;
        out = TBuffer(copy.data(), int32_t(copy.size()));
        return int32_t(copy.size());
    }
};

// Points the user folder at a temporary directory and the video layer at a recording back end. The
// member order matters: m_User must exist before m_UserEnv takes its path, and m_Render before
// m_RenderGlobal puts its address in g_pRender.
class ReplayCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override { video_SetBackend(&m_Video); }
    void TearDown() override { video_SetBackend(nullptr); }

    std::string Videos() const { return m_User / REPLAY_VIDEO_FOLDER; }
    void WritePrefs(const std::string& text) const { m_User.Write(REPLAY_PREFS_FILE, text); }
    // Toggles and captures `frames` copies of the screen, then toggles again; the stop line.
    std::string Record(ReplayViewer& viewer, int32_t frames)
    {
        viewer.ToggleRecording();
        for (int32_t i = 0; i < frames; ++i)
            viewer.CaptureFrame();
        // Output is captured from here on, so the start line printed by the first toggle is not
        // part of the result.
        testing::internal::CaptureStdout();
        viewer.ToggleRecording();
        return testing::internal::GetCapturedStdout();
    }

    TempDir m_User{"bkn_capture_user"};
    ScopedEnv m_UserEnv{"BKN_USER_DIR", m_User.Path().c_str()};
    VideoFakeBackend m_Video;
    CaptureRender m_Render;
    // The viewer is made without a renderer (no remote texture to load), and captures through this one.
    ReplayViewer m_Viewer;
    ScopedGlobal<TRender*> m_RenderGlobal{g_pRender, &m_Render};
};
} // namespace

TEST(ReplayCaptureIndices, FrameRatesAndSizesByIndex)
{
    // Rate and size are separate lookups tested with the same index. Index 0 and the indices
    // outside the list, such as -1 and 7, give 15 frames per second and 400 x 300. Index 6 names a
    // size of its own, 720 x 576, while its rate is again 15.
    struct Case
    {
        int32_t index;
        float fps;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {
        {-1, 15.0f, 400, 300}, {0, 15.0f, 400, 300}, {1, 5.0f, 320, 240},  {2, 10.0f, 400, 300},
        {3, 15.0f, 512, 384},  {4, 25.0f, 640, 480}, {5, 30.0f, 800, 600}, {6, 15.0f, 720, 576},
        {7, 15.0f, 400, 300},
    };
    for (const Case& c : cases)
    {
        int32_t w = 0, h = 0;
        ReplayCapture_FrameSize(c.index, w, h);
        EXPECT_EQ(ReplayCapture_FramesPerSecond(c.index), c.fps) << c.index;
        EXPECT_EQ(w, c.width) << c.index;
        EXPECT_EQ(h, c.height) << c.index;
    }
}

TEST(ReplayCapturePrefs, ReadsTheSheetsLinesAndKeepsDefaultsForLinesNotThere)
{
    ReplayVideoPrefs prefs;
    // The lines are, in order: the folder closed by '*', the compressor code in hexadecimal,
    // depth, quality, rate index, size index, the state's length and then one decimal number per
    // state byte. The folder line ends in "\r\n" here to show that the carriage return is not
    // kept. The state value -1 is stored as the byte 255.
    const std::vector<uint8_t> full = Bytes("/videos/mine*\r\n47504a4d\n16\n7500\n4\n6\n3\n65\n-1\n200\n");
    ASSERT_TRUE(ReplayCapture_ParsePrefs(full.data(), full.size(), prefs));
    EXPECT_EQ(prefs.folder, "/videos/mine");
    EXPECT_EQ(prefs.handler, 0x47504a4du);
    EXPECT_EQ(prefs.depth, 16);
    EXPECT_EQ(prefs.quality, 7500);
    EXPECT_EQ(prefs.frameRateIndex, 4);
    EXPECT_EQ(prefs.sizeIndex, 6);
    EXPECT_EQ(prefs.state, (std::vector<uint8_t>{65, 255, 200}));

    // The file stops after the depth, so quality, rate and size take 0, 3 and 2. The same prefs
    // object still holds the first file's values, so these checks also show that a parse does not
    // let old values through.
    const std::vector<uint8_t> shortFile = Bytes("*\n20424944\n32\n");
    ASSERT_TRUE(ReplayCapture_ParsePrefs(shortFile.data(), shortFile.size(), prefs));
    EXPECT_EQ(prefs.folder, "");
    EXPECT_EQ(prefs.depth, 32);
    EXPECT_EQ(prefs.quality, 0);
    EXPECT_EQ(prefs.frameRateIndex, 3);
    EXPECT_EQ(prefs.sizeIndex, 2);
    EXPECT_TRUE(prefs.state.empty());

    // The longest state and the longest folder still read.
    std::string big = std::string(REPLAY_PREFS_MAX_FOLDER, 'f') + "*\n20424944\n24\n0\n3\n2\n" +
                      std::to_string(REPLAY_PREFS_MAX_STATE) + "\n";
    // The length line promises exactly this many values; one fewer would make the parse refuse the
    // file.
    for (int32_t i = 0; i < REPLAY_PREFS_MAX_STATE; ++i)
        big += "7\n";
    const std::vector<uint8_t> bigBytes = Bytes(big);
    ASSERT_TRUE(ReplayCapture_ParsePrefs(bigBytes.data(), bigBytes.size(), prefs));
    EXPECT_EQ(prefs.folder.size(), REPLAY_PREFS_MAX_FOLDER);
    EXPECT_EQ(prefs.state.size(), size_t(REPLAY_PREFS_MAX_STATE));
}

TEST(ReplayCapturePrefs, RefusesTheBadFormsAndGivesTheDefaults)
{
    // A file may end early among the fixed lines, but a line that is there must be a whole number
    // in range, and a stated state length must be met in full. Each text breaks one such rule.
    struct Case
    {
        const char* what;
        std::string text;
    };
    // Valid lines for everything after the folder, so the overlong folder is the one reason for
    // that refusal.
    const std::string tail = "\n20424944\n24\n0\n3\n2\n0\n";
    const Case cases[] = {
        {"a state past the cap", "*\n20424944\n16\n100\n1\n1\n" + std::to_string(REPLAY_PREFS_MAX_STATE + 1) + "\n"},
        {"a state length below 0", "*\n20424944\n16\n100\n1\n1\n-1\n"},
        {"fewer state lines than the length", "*\n20424944\n16\n100\n1\n1\n3\n1\n2\n"},
        {"a state line that is no number", "*\n20424944\n16\n100\n1\n1\n1\nx\n"},
        {"a folder past the path limit", std::string(REPLAY_PREFS_MAX_FOLDER + 1, 'f') + "*" + tail},
        {"a code that is no number", "*\nDIB \n16\n100\n1\n1\n0\n"},
        {"a code past 32 bits", "*\n120424944\n16\n100\n1\n1\n0\n"},
        {"a depth that is no number", "*\n20424944\nsixteen\n100\n1\n1\n0\n"},
        {"an empty line for a number", "*\n20424944\n16\n\n1\n1\n0\n"},
        {"a number with more after it", "*\n20424944\n16\n100\n4x\n1\n0\n"},
        {"a number past 32 bits", "*\n20424944\n16\n100\n1\n99999999999\n0\n"},
    };
    for (const Case& c : cases)
    {
        ReplayVideoPrefs prefs;
        // A value that no default has: finding 24 afterwards proves that a refused parse writes
        // the defaults instead of leaving the caller's values alone.
        prefs.depth = 99;
        const std::vector<uint8_t> bytes = Bytes(c.text);
        EXPECT_FALSE(ReplayCapture_ParsePrefs(bytes.data(), bytes.size(), prefs)) << c.what;
        EXPECT_EQ(prefs.depth, 24) << c.what;
        EXPECT_EQ(prefs.sizeIndex, 2) << c.what;
        EXPECT_TRUE(prefs.folder.empty()) << c.what;
        EXPECT_TRUE(prefs.state.empty()) << c.what;
    }
}

TEST(ReplayCapturePrefs, AMissingFileGivesQualityZeroAndABadOneIsMovedAside)
{
    TempDir user("bkn_capture_prefs");
    ScopedEnv env("BKN_USER_DIR", user.Path().c_str());
    // Nothing has been written to the new user folder yet, so this load finds no file and must
    // give the defaults.
    ReplayVideoPrefs prefs = ReplayCapture_LoadPrefs();
    EXPECT_EQ(prefs.quality, 0);
    EXPECT_EQ(prefs.handler, VIDEO_HANDLER_RAW);
    EXPECT_EQ(prefs.depth, 24);
    EXPECT_EQ(prefs.frameRateIndex, 3);
    EXPECT_EQ(prefs.sizeIndex, 2);

    TempLog log;
    // The last line promises 70000 state values and none follow, so the parse refuses the file
    // although the lines before it are well formed.
    user.Write(REPLAY_PREFS_FILE, std::string("*\n20424944\n16\n100\n5\n1\n70000\n"));
    prefs = ReplayCapture_LoadPrefs();
    EXPECT_EQ(prefs.depth, 24);
    EXPECT_EQ(prefs.sizeIndex, 2);
    EXPECT_FALSE(user.Exists(REPLAY_PREFS_FILE));
    // The damaged file keeps its bytes under the new name, so the user's settings are not lost
    // when the defaults take over.
    EXPECT_EQ(user.Read(std::string(REPLAY_PREFS_FILE) + ".bad"), "*\n20424944\n16\n100\n5\n1\n70000\n");
    EXPECT_EQ(log.Count("BKN2000.rpl\" are damaged: moved aside"), 1) << log.Text();
}

TEST(ReplayCaptureConvert, FiveBitChannelsWidenToFullEightBitOnes)
{
    struct Case
    {
        uint16_t pixel;
        uint8_t blue, green, red;
    };
    // Red sits in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; bit 15 is ignored, so 0xFFFF
    // gives the same white as 0x7FFF. A channel widens as (v << 3) | (v >> 2): in 0x4210 each is
    // 16, giving 128 + 4 = 132, and 31 gives the full 255 where a plain shift would stop at 248.
    const Case cases[] = {
        {0x7FFF, 255, 255, 255}, {0xFFFF, 255, 255, 255}, {0x0000, 0, 0, 0},
        {0x7C00, 0, 0, 255},     {0x03E0, 0, 255, 0},     {0x001F, 255, 0, 0},
        {0x4210, 132, 132, 132},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> tga = Solid(2, 2, 16, c.pixel);
        std::vector<uint8_t> out;
        ASSERT_TRUE(ReplayCapture_ConvertTarga(tga.data(), int32_t(tga.size()), 2, 2, 24, out)) << c.pixel;
        // Four pixels of three bytes. A row is 6 bytes and is not padded to a multiple of four, or
        // the size would be 16.
        ASSERT_EQ(out.size(), 12u);
        for (size_t p = 0; p < 4; ++p)
        {
            EXPECT_EQ(out[p * 3 + 0], c.blue) << std::hex << c.pixel;
            EXPECT_EQ(out[p * 3 + 1], c.green) << std::hex << c.pixel;
            EXPECT_EQ(out[p * 3 + 2], c.red) << std::hex << c.pixel;
        }
    }
}

TEST(ReplayCaptureConvert, RowsKeepTheImagesOrderWhicheverWayTheCopyIsStored)
{
    // Bottom row red, top row blue, as the screen shows it.
    const auto picture = [](int32_t, int32_t y) { return y == 0 ? 0xFF0000u : 0x0000FFu; };
    // Both row orders and both depths with 8-bit channels must give the same output, so a
    // conversion that ignored the descriptor would fail in one of them.
    for (uint8_t descriptor : {uint8_t(0), uint8_t(TGA_DESC_TOP_DOWN)})
        for (int32_t bits : {24, 32})
        {
            const std::vector<uint8_t> tga = Targa(3, 2, bits, descriptor, picture);
            std::vector<uint8_t> out;
            ASSERT_TRUE(ReplayCapture_ConvertTarga(tga.data(), int32_t(tga.size()), 3, 2, 24, out));
            ASSERT_EQ(out.size(), 18u);
            // Bitmap rows go bottom first: red (blue, green, red bytes 0, 0, 255) first.
            for (size_t x = 0; x < 3; ++x)
            {
                EXPECT_EQ(out[x * 3 + 2], 255) << int(descriptor) << " " << bits;
                EXPECT_EQ(out[x * 3 + 0], 0) << int(descriptor) << " " << bits;
                // The second output row starts at byte 9, three pixels of three bytes in, and
                // holds the blue top row.
                EXPECT_EQ(out[9 + x * 3 + 0], 255) << int(descriptor) << " " << bits;
                EXPECT_EQ(out[9 + x * 3 + 2], 0) << int(descriptor) << " " << bits;
            }
        }
}

TEST(ReplayCaptureConvert, SixteenBitsOfTheOutputSizeGoUnchangedAndOtherSizesAreAveraged)
{
    // Bit 15 is set in these pixels to show that a copy of matching size and depth is passed on
    // byte for byte; unpacking and repacking the channels would clear it.
    const auto picture = [](int32_t x, int32_t y) { return uint32_t(0x8000 | (x * 3 + y * 1000)); };
    const std::vector<uint8_t> tga = Targa(4, 3, 16, 0, picture);
    std::vector<uint8_t> out;
    ASSERT_TRUE(ReplayCapture_ConvertTarga(tga.data(), int32_t(tga.size()), 4, 3, 16, out));
    EXPECT_EQ(out, std::vector<uint8_t>(tga.begin() + TGA_HEADER_SIZE, tga.end()));

    // Left half black, right half white: halved, each output pixel is one of them; a quarter of the
    // size averages the two to grey.
    const std::vector<uint8_t> halves =
        Targa(8, 4, 24, 0, [](int32_t x, int32_t) { return x < 4 ? 0x000000u : 0xFFFFFFu; });
    // 8 x 4 into 4 x 2 averages blocks of 2 x 2. Columns 0 to 3 are black, so output columns 0 and
    // 1 are black and 2 and 3 white, with no block crossing the edge.
    ASSERT_TRUE(ReplayCapture_ConvertTarga(halves.data(), int32_t(halves.size()), 4, 2, 16, out));
    ASSERT_EQ(out.size(), 16u);
    for (size_t row = 0; row < 2; ++row)
        for (size_t x = 0; x < 4; ++x)
        {
            // The 16-bit output is low byte first. White comes out as 0x7FFF, with bit 15 clear,
            // because these pixels were packed anew from 24 bits.
            const uint32_t v = uint32_t(out[(row * 4 + x) * 2]) | uint32_t(out[(row * 4 + x) * 2 + 1]) << 8;
            EXPECT_EQ(v, x < 2 ? 0x0000u : 0x7FFFu) << row << " " << x;
        }
    ASSERT_TRUE(ReplayCapture_ConvertTarga(halves.data(), int32_t(halves.size()), 1, 1, 24, out));
    ASSERT_EQ(out.size(), 3u);
    // Half the 32 pixels are 255 and half 0, an average of 127.5; the tolerance leaves the
    // rounding open.
    for (uint8_t channel : out)
        EXPECT_NEAR(channel, 128, 2);
}

// The frame the library's resampler makes of the same picture: every size and depth converts to these
// bytes, whichever way the conversion takes.
std::vector<uint8_t> ResampledFrame(int32_t w, int32_t h, int32_t bits,
                                    const std::function<uint32_t(int32_t x, int32_t y)>& pixel, int32_t width,
                                    int32_t height, int32_t depth)
{
    // Repeats the top bits of a 5-bit channel in the low ones, so that 0 stays 0 and 31 becomes
    // 255.
    const auto widen = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
    TImage image(IMGFMT_RGBA32, TBuffer(w * h * 4), w, h);
    uint8_t* rgba = image.m_Pixels.Lock();
    // Row 0 of the image holds the picture's bottom row, so the resized rows are already in the
    // bottom-first order of the frame and need no turning.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            const uint32_t v = pixel(x, y);
            uint8_t* d = rgba + (size_t(y) * size_t(w) + size_t(x)) * 4;
            if (bits == 16)
            {
                d[0] = widen((v >> 10) & 31u);
                d[1] = widen((v >> 5) & 31u);
                d[2] = widen(v & 31u);
            }
            else
            {
                d[0] = uint8_t(v >> 16);
                d[1] = uint8_t(v >> 8);
                d[2] = uint8_t(v);
            }
            // The picture function's top byte is not used for alpha, so a 32-bit copy must convert
            // to the same colours whatever its fourth byte holds.
            d[3] = uint8_t(IMG_ALPHA_OPAQUE);
        }
    image.m_Pixels.Unlock();
    image = img_Resize(image, width, height, nullptr);
    std::vector<uint8_t> out;
    // Taken after the resize, since the image now holds other pixels than the ones filled in
    // above.
    const uint8_t* p = image.m_Pixels.GetData();
    for (int32_t i = 0; i < width * height; ++i, p += 4)
    {
        if (depth == 16)
        {
            // Packing keeps the upper five bits of each averaged channel and drops the rest
            // without rounding: 135 >> 3 is 16, the same as 128 >> 3.
            const uint32_t v = uint32_t(p[0] >> 3) << 10 | uint32_t(p[1] >> 3) << 5 | uint32_t(p[2] >> 3);
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
        else
        {
            // The image is in red, green, blue order and the frame in blue, green, red, so the
            // bytes are turned round and the alpha is left out.
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
    }
    return out;
}

TEST(ReplayCaptureConvert, EverySizeAndDepthGivesTheResamplersBytes)
{
    struct Case
    {
        int32_t w, h, bits;
        uint8_t descriptor;
        int32_t width, height, depth;
    };
    // The cases cover whole-number shrinking, where an output pixel averages a box of source
    // pixels, and the sizes where no such box fits. In the 1 x 1 case one channel sums 32 x 20 =
    // 640 values, up to 163200, which a 16-bit total could not hold.
    const Case cases[] = {
        // Halved, as a 640 x 480 screen into 320 x 240, from every depth and either row order.
        {16, 12, 24, 0, 8, 6, 24},
        {16, 12, 24, TGA_DESC_TOP_DOWN, 8, 6, 24},
        {16, 12, 32, 0, 8, 6, 24},
        {16, 12, 16, 0, 8, 6, 24},
        {16, 12, 24, 0, 8, 6, 16},
        // Other whole numbers, the same on both axes or not.
        {18, 12, 24, 0, 6, 4, 24},
        {20, 15, 24, TGA_DESC_TOP_DOWN, 5, 5, 16},
        {12, 12, 16, 0, 3, 2, 24},
        // Sums past 16 bits: a 1 x 1 frame of a 32 x 20 screen.
        {32, 20, 24, 0, 1, 1, 24},
        // The same size, and sizes the box does not fit: shrunk by a fraction, on one axis, enlarged.
        {10, 6, 24, 0, 10, 6, 24},
        {10, 6, 32, TGA_DESC_TOP_DOWN, 10, 6, 16},
        {16, 12, 24, 0, 10, 6, 24},
        {16, 12, 24, 0, 8, 12, 24},
        {8, 6, 16, 0, 12, 9, 24},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bits << " (" << int(c.descriptor) << ") to "
                                        << c.width << "x" << c.height << "x" << c.depth);
        // Every channel differs from its neighbours, so that the averages meet every rounding.
        const auto pixel = [&c](int32_t x, int32_t y) {
            // The cast makes the multiplication wrap modulo 2^32, which is defined for unsigned
            // numbers. The pixel is then taken from the upper bits: 24 of them, or 15 for a 16-bit
            // copy, whose bit 15 stays clear.
            const uint32_t v = uint32_t(x * 7919 + y * 104729) * 2654435761u;
            return c.bits == 16 ? (v >> 9) & 0x7FFFu : v >> 8;
        };
        const std::vector<uint8_t> tga = Targa(c.w, c.h, c.bits, c.descriptor, pixel);
        std::vector<uint8_t> out;
        ASSERT_TRUE(ReplayCapture_ConvertTarga(tga.data(), int32_t(tga.size()), c.width, c.height, c.depth, out));
        // Compared byte for byte with no tolerance, so any change in how the conversion rounds
        // must match img_Resize exactly.
        EXPECT_EQ(out, ResampledFrame(c.w, c.h, c.bits, pixel, c.width, c.height, c.depth));
    }
}

TEST(ReplayCaptureConvert, RefusesCopiesItCannotRead)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> tga;
        int32_t depth;
    };
    // Each copy starts out as a valid picture and has one thing changed, so that the refusal can
    // be put down to that change.
    std::vector<uint8_t> shortByOne = Solid(4, 4, 24, 0);
    shortByOne.pop_back();
    std::vector<uint8_t> mapped = Solid(4, 4, 24, 0);
    // Byte 1 is the colour map type; the image type still says true colour.
    mapped[1] = 1;
    std::vector<uint8_t> fifteen = Solid(4, 4, 16, 0);
    // The header says 15 bits while the pixels still take two bytes each, so the stated depth is
    // what is refused, not the length.
    fifteen[16] = 15;
    std::vector<uint8_t> idTooLong = Solid(4, 4, 24, 0);
    // Byte 0 is the length of an id field between header and pixels. One id byte moves the pixels
    // on by one, and the last of them then ends past the buffer.
    idTooLong[0] = 1;
    const Case cases[] = {
        {"8 bits", Solid(4, 4, 8, 0), 24},
        {"15 bits", fifteen, 24},
        {"run-length", Targa(4, 4, 24, 0, [](int32_t, int32_t) { return 0u; }, 10), 24},
        {"a colour map", mapped, 24},
        {"a byte short", shortByOne, 24},
        {"an id past the bytes", idTooLong, 24},
        {"right to left", Targa(4, 4, 24, 0x10, [](int32_t, int32_t) { return 0u; }), 24},
        {"no width", Solid(0, 4, 24, 0), 24},
        {"a header alone", std::vector<uint8_t>(mapped.begin(), mapped.begin() + 17), 24},
        {"output depth 32", Solid(4, 4, 24, 0), 32},
        {"output depth 8", Solid(4, 4, 24, 0), 8},
    };
    for (const Case& c : cases)
    {
        // Starts with five bytes in it, so an empty result shows that a refusal clears the output
        // and leaves no earlier frame behind.
        std::vector<uint8_t> out(5, 1);
        EXPECT_FALSE(ReplayCapture_ConvertTarga(c.tga.data(), int32_t(c.tga.size()), 4, 4, c.depth, out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
}

TEST_F(ReplayCaptureTest, WithoutPreferencesTheFirstRecordingIsNumberNoughtAt15FpsAnd400By300)
{
    m_Render.copy = Solid(640, 480, 24, 0x102030);
    testing::internal::CaptureStdout();
    m_Viewer.ToggleRecording();
    const std::string start = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(m_Viewer.IsRecording());
    // The number in the name has four digits and counts from 0 in a folder without recordings.
    const std::string path = Videos() + "/BKN0000.AVI";
    EXPECT_EQ(start, "replay-capture: start \"" + path + "\"\n");
    EXPECT_EQ(std::string(m_Viewer.m_RecordingPath.c_str()), path);
    m_Viewer.CaptureFrame();
    m_Viewer.CaptureFrame();
    // The time between frames follows the recording's rate, here one fifteenth of a second, and is
    // looked at before the recording stops.
    EXPECT_FLOAT_EQ(m_Viewer.m_fFrameStep, 1.0f / 15.0f);
    testing::internal::CaptureStdout();
    m_Viewer.ToggleRecording();
    const std::string stop = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(m_Viewer.IsRecording());
    EXPECT_TRUE(m_Viewer.IsPointerShown());
    // The byte count is that of the uncompressed frames: 400 x 300 x 3 = 360000 for one and 720000
    // for two.
    EXPECT_EQ(stop, "replay-capture: stop \"" + path + "\" frames=2 bytes=720000 size=400x300 fps=15 depth=24\n");
    // The order of the calls is part of what is checked: stream, compressor and format come once,
    // after the open and before the first frame, and the close comes last.
    EXPECT_EQ(m_Video.Log(), "Open \"" + path +
                                 "\"\nCreateStream scale=1 rate=15 rect=0,0,400,300\n"
                                 "SetCompressor \"DIB \" quality=0 state=0\n"
                                 "SetFormat size=40 400x300 planes=1 bits=24 compression=0\n"
                                 "WriteFrame 0 bytes=360000\nWriteFrame 1 bytes=360000\nClose\n");
    // A uniform screen stays its colour at any size.
    const std::vector<VideoRecord> frames = m_Video.Find(VideoCall::WriteFrame);
    const std::vector<uint8_t>& frame = frames[1].bytes;
    // The screen colour 0x102030 is written blue first, so the frame begins 30 20 10 and its very
    // last byte is a red one.
    EXPECT_EQ(frame[0], 0x30);
    EXPECT_EQ(frame[1], 0x20);
    EXPECT_EQ(frame[2], 0x10);
    EXPECT_EQ(frame[frame.size() - 1], 0x10);
    EXPECT_EQ(m_Video.OpenWriters(), 0);
    // Stopping sets the counter back, so the next recording numbers its frames from 0 again.
    EXPECT_EQ(m_Viewer.m_iFrameCounter, 0);
}

TEST_F(ReplayCaptureTest, TheNextNumberIsTheFirstFreeAndWithAllTakenNothingStarts)
{
    // Takes numbers 0 and 1; what the files contain does not matter, as one byte is enough to make
    // a name count as used.
    m_User.Write(std::string(REPLAY_VIDEO_FOLDER) + "/BKN0000.AVI", std::string("x"));
    m_User.Write(std::string(REPLAY_VIDEO_FOLDER) + "/BKN0001.AVI", std::string("x"));
    m_Viewer.ToggleRecording();
    ASSERT_TRUE(m_Viewer.IsRecording());
    EXPECT_EQ(std::string(m_Viewer.m_RecordingPath.c_str()), Videos() + "/BKN0002.AVI");
    m_Viewer.ToggleRecording();

    // Fills the names from 2 upwards, so that together with the two above none below
    // REPLAY_VIDEO_NAME_COUNT is left.
    for (int32_t n = 2; n < REPLAY_VIDEO_NAME_COUNT; ++n)
    {
        // A name such as "/BKN0002.AVI" takes 12 characters and the closing zero, which fits in
        // 16.
        char name[16];
        std::snprintf(name, sizeof name, "/BKN%04d.AVI", int(n));
        std::ofstream(Videos() + name).put('x');
    }
    // Forgets the calls of the first recording, so that the count of opens below belongs to the
    // last toggle alone.
    m_Video.Clear();
    m_Viewer.ToggleRecording();
    EXPECT_FALSE(m_Viewer.IsRecording());
    EXPECT_EQ(m_Video.Count(VideoCall::Open), 0u);
}

TEST_F(ReplayCaptureTest, ThePreferencesSetDepthSizeRateAndCompressor)
{
    struct Case
    {
        std::string prefs;
        const char* stream;
        const char* compressor;
        const char* format;
        uint32_t frameBytes;
    };
    // A depth of 32 is recorded as 24 bits, and 16 stays 16. The code is a number whose low byte
    // is the first letter: 47504a4d holds 4d 4a 50 47, "MJPG". When a code is replaced by plain
    // frames, the quality, rate and size from the file still apply, as the last case shows with
    // quality 100.
    const Case cases[] = {
        {"*\n20424944\n32\n5000\n4\n6\n0\n", "CreateStream scale=1 rate=25 rect=0,0,720,576",
         "SetCompressor \"DIB \" quality=5000 state=0", "SetFormat size=40 720x576 planes=1 bits=24 compression=0",
         720u * 576u * 3u},
        {"*\n47504a4d\n16\n9000\n1\n1\n2\n113\n61\n", "CreateStream scale=1 rate=5 rect=0,0,320,240",
         "SetCompressor \"MJPG\" quality=9000 state=2", "SetFormat size=40 320x240 planes=1 bits=16 compression=0",
         320u * 240u * 2u},
        // A code outside the list records plain frames.
        {"*\n64697663\n24\n100\n5\n3\n0\n", "CreateStream scale=1 rate=30 rect=0,0,512,384",
         "SetCompressor \"DIB \" quality=100 state=0", "SetFormat size=40 512x384 planes=1 bits=24 compression=0",
         512u * 384u * 3u},
    };
    // Smaller than any of the sizes asked for, so the frames are enlarged and their byte counts
    // come from the preferences, not from the screen.
    m_Render.copy = Solid(64, 48, 32, 0xFFFFFFFF);
    for (const Case& c : cases)
    {
        // One viewer serves all the cases, so they pass only if the file is read again at the
        // start of each recording.
        WritePrefs(c.prefs);
        m_Video.Clear();
        Record(m_Viewer, 1);
        const std::vector<VideoRecord>& r = m_Video.Records();
        // Open, stream, compressor, format, one frame and close. The indices below rely on this
        // order, so the count is asserted first.
        ASSERT_EQ(r.size(), 6u) << m_Video.Log();
        EXPECT_EQ(r[1].ToString(), c.stream);
        EXPECT_EQ(r[2].ToString(), c.compressor);
        EXPECT_EQ(r[3].ToString(), c.format);
        EXPECT_EQ(r[4].bytes.size(), c.frameBytes);
        // The two bytes belong to the MJPG case, whose file gives a state length of 2; the other
        // files give 0 and so an empty state.
        EXPECT_TRUE(r[2].options.state.empty() || r[2].options.state == (std::vector<uint8_t>{113, 61}));
    }
}

TEST_F(ReplayCaptureTest, AnEightBitFrameIsSkippedAndTheStreamsAreMadeOnce)
{
    m_Viewer.ToggleRecording();
    m_Render.copy = Solid(16, 16, 8, 0);
    m_Viewer.CaptureFrame();
    // A copy that cannot be converted costs that one frame: the counter stays and the recording
    // goes on.
    EXPECT_EQ(m_Viewer.m_iFrameCounter, 0);
    EXPECT_TRUE(m_Viewer.IsRecording());
    m_Render.copy = Solid(16, 16, 24, 0);
    m_Viewer.CaptureFrame();
    m_Viewer.CaptureFrame();
    EXPECT_EQ(m_Viewer.m_iFrameCounter, 2);
    EXPECT_EQ(m_Video.Count(VideoCall::CreateStream), 1u);
    EXPECT_EQ(m_Video.Count(VideoCall::SetFormat), 1u);
    const std::vector<VideoRecord> frames = m_Video.Find(VideoCall::WriteFrame);
    ASSERT_EQ(frames.size(), 2u);
    // The skipped frame leaves no gap in the stream, as numbers are given to written frames and
    // not to attempts.
    EXPECT_EQ(frames[0].index, 0);
    EXPECT_EQ(frames[1].index, 1);

    // No copy from the renderer: nothing.
    m_Render.copy.clear();
    m_Viewer.CaptureFrame();
    EXPECT_EQ(m_Viewer.m_iFrameCounter, 2);
    m_Viewer.StopRecording();
}

TEST_F(ReplayCaptureTest, AnyFailureOfTheVideoLayerEndsTheRecording)
{
    struct Case
    {
        VideoCall call;
        int32_t framesBefore;
    };
    // The calls in the order a recording makes them, so the failure comes one step later each
    // time.
    const Case cases[] = {
        {VideoCall::Open, 0},
        {VideoCall::CreateStream, 0},
        {VideoCall::SetCompressor, 0},
        {VideoCall::SetFormat, 0},
        {VideoCall::WriteFrame, 0},
    };
    m_Render.copy = Solid(32, 24, 24, 0);
    for (const Case& c : cases)
    {
        m_Video.Clear();
        m_Video.FailNext(c.call, "refused");
        // Covers the toggle and the frame together, because the failure may come in either and the
        // stop line has to be seen in both cases.
        testing::internal::CaptureStdout();
        m_Viewer.ToggleRecording();
        // Called even after a refused open, when there is no recording and the frame must do
        // nothing.
        m_Viewer.CaptureFrame();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(m_Viewer.IsRecording()) << video_CallName(c.call);
        EXPECT_EQ(m_Viewer.m_iFrameCounter, 0) << video_CallName(c.call);
        EXPECT_EQ(m_Video.OpenWriters(), 0) << video_CallName(c.call);
        // The back end records a call that it refuses, so the failed write counts as 1; after an
        // earlier failure no write is tried.
        EXPECT_EQ(m_Video.Count(VideoCall::WriteFrame), c.call == VideoCall::WriteFrame ? 1u : 0u);
        // The stop line with its frame count is printed for a recording that had begun. After a
        // refused open there was none, so there is no such line.
        EXPECT_EQ(out.find("frames=") != std::string::npos, c.call != VideoCall::Open) << out;
    }
    // And the next recording starts afresh.
    m_Video.Clear();
    // The same viewer records again after five failures, and its frame is number 0, so no counter
    // or writer was carried over.
    Record(m_Viewer, 1);
    EXPECT_EQ(m_Video.Count(VideoCall::WriteFrame), 1u);
    EXPECT_EQ(m_Video.Find(VideoCall::WriteFrame)[0].index, 0);
}
