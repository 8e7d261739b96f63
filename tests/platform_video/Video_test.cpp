/*
 * Checks video file writing at three depths: the plain header functions, the compressor choice and
 * call recording over a fake back end, and the FFmpeg back end writing real AVI files. The helpers
 * build the headers, stream descriptions and byte patterns that go in, and a small chunk reader
 * takes the finished files apart so that the tests can compare what came out. The FFmpeg tests
 * follow the order a writer needs: Open, CreateStream, SetCompressor, SetFormat, WriteFrame per
 * picture, then Close. Tests that go through the video_ functions share one installed back end,
 * which the fixture sets and clears around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/video/Video.h"
#include "platform/video/VideoFake.h"
#include "tests/common/TempDir.h"

namespace
{
// A file that cannot be opened gives an empty string rather than an error; ReadAvi then reports it
// as riff == false.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters:
// 40, 0, 0, 0 reads as 40. The caller guarantees four readable bytes. Each byte is widened to
// uint32_t before its shift, because a plain int shifted by 24 could run into the sign bit.
uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What a reader of the file finds: the stream header's rate, the format chunk and the frames' chunks.
struct AviContents
{
    bool riff = false;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t handlerType = 0;
    std::vector<uint8_t> format;
    std::vector<std::string> chunkIds;
    std::vector<std::vector<uint8_t>> frames;
};

// Goes through the chunks of one level and calls itself for each LIST, adding everything it meets
// to the same out. A damaged or cut chunk ends its level quietly and what was gathered before it
// stays, so the tests notice damage by missing frames or fields.
void WalkChunks(const uint8_t* p, size_t size, AviContents& out)
{
    size_t at = 0;
    // A chunk starts with a four-byte id and a four-byte length; fewer than 8 bytes left cannot
    // hold another one.
    while (at + 8 <= size)
    {
        const std::string id(reinterpret_cast<const char*>(p + at), 4);
        const uint32_t length = Get32(p + at + 4);
        // The length comes from the file, so it is checked against the bytes left before the body
        // is touched.
        if (at + 8 + length > size)
            return;
        const uint8_t* body = p + at + 8;
        // A LIST body opens with a four-byte list type and its chunks follow, hence the skip of 4.
        // Requiring length >= 4 keeps length - 4 from wrapping round to a huge size.
        if (id == "LIST" && length >= 4)
            WalkChunks(body + 4, length - 4, out);
        else if (id == "strh" && length >= 32)
        {
            // Within the stream header the type is at offset 0, the scale at 20 and the rate at
            // 24. The last read ends at byte 28, inside the 32 demanded above.
            out.handlerType = Get32(body);
            out.scale = Get32(body + 20);
            out.rate = Get32(body + 24);
        }
        else if (id == "strf")
            out.format.assign(body, body + length);
        else if (id.size() == 4 && id[0] == '0' && id[1] == '0' && (id.substr(2) == "db" || id.substr(2) == "dc"))
        {
            // Only chunks of stream 00 get here: "db" marks an uncompressed picture and "dc" a
            // compressed one.
            out.chunkIds.push_back(id);
            out.frames.emplace_back(body, body + length);
        }
        // RIFF pads an odd-sized body to an even length without counting the pad byte: a length of
        // 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1u);
    }
}

AviContents ReadAvi(const std::string& path)
{
    AviContents out;
    const std::string bytes = ReadFileBytes(path);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // The opening 12 bytes are "RIFF", a size and the form type "AVI ". The length test has to
    // come first, since compare throws when its start position lies past the end of the string.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "AVI ") != 0)
        return out;
    out.riff = true;
    WalkChunks(p + 12, bytes.size() - 12, out);
    return out;
}

// Fields not set here keep the defaults of the struct, which the packing test below pins as size
// 40, one plane and compression 0.
VideoBitmapHeader Header(int32_t w, int32_t h, uint16_t bits)
{
    VideoBitmapHeader header;
    header.width = w;
    header.height = h;
    header.bitCount = bits;
    return header;
}

// The scale and the upper left corner keep their defaults, 1 and 0,0 as the recorded log below
// shows, so the rate alone is the frames per second.
VideoStreamInfo Stream(int32_t w, int32_t h, int32_t fps)
{
    VideoStreamInfo info;
    info.rate = fps;
    info.right = w;
    info.bottom = h;
    return info;
}

// A picture of distinct bytes, so that a frame written out of place or cut short shows.
std::vector<uint8_t> Frame(uint32_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    // 7 shares no factor with 256, so values repeat only after 256 bytes: seed 1 gives 1, 8, 15
    // and so on. The raw pictures below have at most 96 bytes, so no two of their rows look alike.
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7u + seed);
    return bytes;
}

// Installs a fresh fake for each test. TearDown clears the installed pointer before m_Fake is
// destroyed, so that the next test does not meet a pointer to a dead object.
class FakeInstalled : public ::testing::Test
{
protected:
    void SetUp() override { video_SetBackend(&m_Fake); }
    void TearDown() override { video_SetBackend(nullptr); }
    VideoFakeBackend m_Fake;
};
} // namespace

TEST(VideoHeader, PacksFortyLittleEndianBytes)
{
    VideoBitmapHeader h = Header(320, 240, 24);
    // Four different bytes, so a field packed in the wrong byte order cannot pass.
    h.sizeImage = 0x01020304u;
    uint8_t out[VIDEO_BITMAP_HEADER_BYTES];
    // Filled with a nonzero pattern first, so a byte the packer leaves untouched shows up in the
    // zero check over bytes 24 to 39.
    std::memset(out, 0xEE, sizeof out);
    video_PackBitmapHeader(h, out);
    EXPECT_EQ(Get32(out), 40u);
    EXPECT_EQ(Get32(out + 4), 320u);
    EXPECT_EQ(Get32(out + 8), 240u);
    EXPECT_EQ(out[12] | out[13] << 8, 1);
    EXPECT_EQ(out[14] | out[15] << 8, 24);
    EXPECT_EQ(Get32(out + 16), 0u);
    EXPECT_EQ(Get32(out + 20), 0x01020304u);
    for (size_t i = 24; i < 40; ++i)
        EXPECT_EQ(out[i], 0) << i;
}

TEST(VideoHeader, FrameBytesOnlyForTheFramesWritten)
{
    struct Case
    {
        VideoBitmapHeader header;
        uint32_t bytes;
    };
    // An 8 by 8 picture at 24 bits would take 192 bytes. Each refused case departs from the
    // accepted form in one field, so a 0 can be traced to that field.
    VideoBitmapHeader compressed = Header(8, 8, 24);
    compressed.compression = 1;
    VideoBitmapHeader twoPlanes = Header(8, 8, 24);
    twoPlanes.planes = 2;
    VideoBitmapHeader longer = Header(8, 8, 24);
    longer.size = 44;
    const Case cases[] = {
        {Header(320, 240, 24), 320u * 240u * 3u}, {Header(720, 576, 16), 720u * 576u * 2u},
        {Header(8, 8, 32), 0},                    {Header(8, 8, 8), 0},
        {Header(0, 8, 24), 0},                    {Header(8, -8, 24), 0},
        {Header(VIDEO_MAX_SIDE + 1, 8, 24), 0},   {compressed, 0},
        {twoPlanes, 0},                           {longer, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(video_FrameBytes(c.header), c.bytes) << c.header.width << "x" << c.header.height << " bits "
                                                       << c.header.bitCount;
}

TEST_F(FakeInstalled, TheListIsTheFixedListFilteredByWhatIsInstalled)
{
    // "h264" is installed but not on the fixed list, so it must not appear. Raw needs no encoder
    // and comes first, even when nothing is installed.
    m_Fake.SetEncoders({"mjpeg", "h264"});
    const std::vector<VideoCompressor> list = video_ListCompressors();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].handler, VIDEO_HANDLER_RAW);
    EXPECT_EQ(list[1].handler, VIDEO_HANDLER_MJPEG);

    m_Fake.SetEncoders({});
    ASSERT_EQ(video_ListCompressors().size(), 1u);
    EXPECT_EQ(video_ListCompressors()[0].handler, VIDEO_HANDLER_RAW);
}

TEST_F(FakeInstalled, ACodeOutsideTheListOrNotInstalledFallsBackToRaw)
{
    m_Fake.SetEncoders({"ffv1", "mpeg4"});
    struct Case
    {
        uint32_t wanted;
        uint32_t used;
        bool noted;
    };
    // MJPEG is on the list but not installed here, 'cvid' is not on the list, and 0 is no code at
    // all; all three end as raw with a note.
    const Case cases[] = {
        {VIDEO_HANDLER_RAW, VIDEO_HANDLER_RAW, false},       {VIDEO_HANDLER_FFV1, VIDEO_HANDLER_FFV1, false},
        {VIDEO_HANDLER_MPEG4, VIDEO_HANDLER_MPEG4, false},   {VIDEO_HANDLER_MJPEG, VIDEO_HANDLER_RAW, true},
        {video_FourCC('c', 'v', 'i', 'd'), VIDEO_HANDLER_RAW, true}, {0, VIDEO_HANDLER_RAW, true},
    };
    for (const Case& c : cases)
    {
        // Starts non-empty, so a choice that is honoured must clear the note and not merely leave
        // it alone.
        std::string note = "stale";
        EXPECT_EQ(video_ResolveCompressor(c.wanted, note), c.used) << video_HandlerText(c.wanted);
        EXPECT_EQ(!note.empty(), c.noted) << note;
        if (c.noted)
            EXPECT_NE(note.find(video_HandlerText(c.wanted)), std::string::npos) << note;
    }
}

TEST_F(FakeInstalled, RecordsEveryCallAndFailsAsScripted)
{
    std::string error;
    // The directory need not exist: the fake only records the path.
    auto writer = video_Open("/nowhere/BKN0000.AVI", error);
    ASSERT_TRUE(writer);
    EXPECT_EQ(m_Fake.OpenWriters(), 1);
    EXPECT_TRUE(writer->CreateStream(Stream(4, 2, 25)));
    // Scripts a single failure, so frame 0 fails and frame 1 goes through.
    m_Fake.FailNext(VideoCall::WriteFrame, "disk full");
    const std::vector<uint8_t> bytes = Frame(24, 1);
    // Starts at a value no call would report, so the 0 after the failure proves the writer set it.
    uint32_t written = 99;
    EXPECT_FALSE(writer->WriteFrame(0, bytes.data(), 24, written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(writer->GetError(), "disk full");
    EXPECT_TRUE(writer->WriteFrame(1, bytes.data(), 24, written));
    EXPECT_EQ(written, 24u);
    // Destroying the writer counts as closing it: the log ends with "Close" though Close was not
    // called.
    writer.reset();
    EXPECT_EQ(m_Fake.OpenWriters(), 0);
    EXPECT_EQ(m_Fake.Log(), "Open \"/nowhere/BKN0000.AVI\"\nCreateStream scale=1 rate=25 rect=0,0,4,2\n"
                            "WriteFrame 0 bytes=24 failed\nWriteFrame 1 bytes=24\nClose\n");
    // Failed calls are recorded too, so the frame that succeeded is at index 1.
    ASSERT_EQ(m_Fake.Find(VideoCall::WriteFrame).size(), 2u);
    EXPECT_EQ(m_Fake.Find(VideoCall::WriteFrame)[1].bytes, bytes);

    // With no writer to ask for GetError, a failed Open hands its reason back through the error
    // argument.
    m_Fake.FailNext(VideoCall::Open, "read-only");
    EXPECT_FALSE(video_Open("x.avi", error));
    EXPECT_EQ(error, "read-only");
}

TEST(VideoFfmpeg, RawFramesGoIntoTheFileAsTheyAreUnderATemporaryNameUntilClose)
{
    TempDir dir("bkn_video_raw");
    struct Case
    {
        uint16_t bits;
        int32_t fps;
    };
    for (const Case c : {Case{24, 25}, Case{16, 5}})
    {
        const std::string path = dir.Path() + "/raw" + std::to_string(c.bits) + ".avi";
        std::string error;
        auto writer = video_FfmpegBackend()->Open(path, error);
        ASSERT_TRUE(writer) << error;
        ASSERT_TRUE(writer->CreateStream(Stream(8, 4, c.fps))) << writer->GetError();
        VideoCompressOptions options;
        ASSERT_TRUE(writer->SetCompressor(options)) << writer->GetError();
        ASSERT_TRUE(writer->SetFormat(Header(8, 4, c.bits))) << writer->GetError();
        // 8 by 4 pixels: 96 bytes at 24 bits and 64 at 16 bits.
        const uint32_t size = 8u * 4u * c.bits / 8u;
        std::vector<std::vector<uint8_t>> frames;
        for (uint8_t i = 0; i < 3; ++i)
        {
            frames.push_back(Frame(size, i));
            uint32_t written = 0;
            ASSERT_TRUE(writer->WriteFrame(i, frames.back().data(), size, written)) << writer->GetError();
            EXPECT_EQ(written, size);
        }
        // Until Close the data exists only under the temporary name, so a reader does not find a
        // half-written file at the final path.
        EXPECT_TRUE(std::filesystem::exists(video_TemporaryPath(path)));
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_TRUE(writer->Close()) << writer->GetError();
        EXPECT_FALSE(std::filesystem::exists(video_TemporaryPath(path)));

        const AviContents avi = ReadAvi(path);
        ASSERT_TRUE(avi.riff);
        EXPECT_EQ(Get32(reinterpret_cast<const uint8_t*>("vids")), avi.handlerType);
        // Must stop the test at 0, because the next checks divide by the scale.
        ASSERT_GT(avi.scale, 0u);
        // Compares the quotient, not the two fields, since 25/1 and 50/2 mean the same speed.
        EXPECT_EQ(avi.rate / avi.scale, uint32_t(c.fps));
        EXPECT_EQ(avi.rate % avi.scale, 0u);
        ASSERT_GE(avi.format.size(), 40u);
        EXPECT_EQ(Get32(avi.format.data()), 40u);
        EXPECT_EQ(Get32(avi.format.data() + 4), 8u);
        EXPECT_EQ(std::abs(int32_t(Get32(avi.format.data() + 8))), 4);
        EXPECT_EQ(avi.format[14], c.bits);
        EXPECT_EQ(Get32(avi.format.data() + 16), 0u);
        // A stored height below 0 says the rows go top first: the last of our bottom-first rows.
        const auto storedHeight = int32_t(Get32(avi.format.data() + 8));
        // Both strides, 24 and 16 bytes, are multiples of 4, so the rows need no padding and the
        // frame sizes can be compared directly.
        const size_t stride = 8u * c.bits / 8u;
        ASSERT_EQ(avi.frames.size(), frames.size());
        for (size_t f = 0; f < frames.size(); ++f)
        {
            // Equal sizes are required before the rows are compared, or std::equal could read past
            // the end of a short frame.
            ASSERT_EQ(avi.frames[f].size(), frames[f].size());
            for (size_t row = 0; row < 4; ++row)
            {
                // With a negative stored height, row 0 in the file is our row 3, row 1 our row 2,
                // and so on.
                const size_t from = storedHeight < 0 ? 3 - row : row;
                EXPECT_TRUE(std::equal(avi.frames[f].begin() + ptrdiff_t(row * stride),
                                       avi.frames[f].begin() + ptrdiff_t((row + 1) * stride),
                                       frames[f].begin() + ptrdiff_t(from * stride)))
                    << "frame " << f << " row " << row;
            }
        }
    }
}

TEST(VideoFfmpeg, EveryInstalledCompressorWritesAKeyFramePerCall)
{
    TempDir dir("bkn_video_codecs");
    for (const VideoCompressor& c : video_AllCompressors())
    {
        // Which encoders exist depends on the FFmpeg build, so missing ones are passed over; raw
        // is tried regardless.
        if (c.handler != VIDEO_HANDLER_RAW && !video_FfmpegBackend()->HasEncoder(c.encoder))
            continue;
        const std::string path = dir.Path() + "/" + c.encoder + ".avi";
        std::string error;
        auto writer = video_FfmpegBackend()->Open(path, error);
        ASSERT_TRUE(writer) << error;
        VideoCompressOptions options;
        options.handler = c.handler;
        options.quality = 7500;
        ASSERT_TRUE(writer->CreateStream(Stream(32, 16, 10)));
        ASSERT_TRUE(writer->SetCompressor(options)) << c.encoder << ": " << writer->GetError();
        ASSERT_TRUE(writer->SetFormat(Header(32, 16, 24))) << c.encoder << ": " << writer->GetError();
        for (int32_t i = 0; i < 4; ++i)
        {
            const std::vector<uint8_t> bytes = Frame(32u * 16u * 3u, uint8_t(i * 40));
            uint32_t written = 0;
            ASSERT_TRUE(writer->WriteFrame(i, bytes.data(), uint32_t(bytes.size()), written))
                << c.encoder << ": " << writer->GetError();
            // Checked after every call, so an encoder that holds pictures back for later fails
            // here.
            EXPECT_GT(written, 0u) << c.encoder;
        }
        ASSERT_TRUE(writer->Close()) << c.encoder << ": " << writer->GetError();
        const AviContents avi = ReadAvi(path);
        ASSERT_TRUE(avi.riff) << c.encoder;
        EXPECT_EQ(avi.frames.size(), 4u) << c.encoder;
    }
}

TEST(VideoFfmpeg, RefusesCallsOutOfOrderAndFramesOfTheWrongSize)
{
    TempDir dir("bkn_video_order");
    const std::string path = dir.Path() + "/order.avi";
    std::string error;
    auto writer = video_FfmpegBackend()->Open(path, error);
    ASSERT_TRUE(writer) << error;
    const std::vector<uint8_t> bytes = Frame(8u * 8u * 3u, 0);
    uint32_t written = 7;
    // Nothing can be chosen or written before a stream exists, and a refused write still sets
    // written to 0.
    EXPECT_FALSE(writer->SetCompressor(VideoCompressOptions{}));
    EXPECT_FALSE(writer->WriteFrame(0, bytes.data(), uint32_t(bytes.size()), written));
    EXPECT_EQ(written, 0u);
    // An empty rectangle and a zero rate are refused, yet the writer stays usable: the valid call
    // after them succeeds.
    EXPECT_FALSE(writer->CreateStream(Stream(0, 8, 10)));
    EXPECT_FALSE(writer->CreateStream(Stream(8, 8, 0)));
    ASSERT_TRUE(writer->CreateStream(Stream(8, 8, 10)));
    VideoCompressOptions unknown;
    // The writer refuses a code it does not know, whereas video_ResolveCompressor falls back to
    // raw; callers resolve first if they want the fallback.
    unknown.handler = video_FourCC('c', 'v', 'i', 'd');
    EXPECT_FALSE(writer->SetCompressor(unknown));
    ASSERT_TRUE(writer->SetCompressor(VideoCompressOptions{}));
    // The format must match the stream's rectangle.
    EXPECT_FALSE(writer->SetFormat(Header(8, 4, 24)));
    EXPECT_FALSE(writer->SetFormat(Header(8, 8, 8)));
    ASSERT_TRUE(writer->SetFormat(Header(8, 8, 24)));
    // One byte short of the 192 expected. The refusal does not use up frame 0, which is written
    // next, and the file ends with exactly one frame.
    EXPECT_FALSE(writer->WriteFrame(0, bytes.data(), uint32_t(bytes.size() - 1), written));
    EXPECT_TRUE(writer->WriteFrame(0, bytes.data(), uint32_t(bytes.size()), written));
    EXPECT_TRUE(writer->Close());
    EXPECT_EQ(ReadAvi(path).frames.size(), 1u);
}

TEST(VideoFfmpeg, AFileWhoseFormatWasNeverSetLeavesNothing)
{
    TempDir dir("bkn_video_empty");
    const std::string path = dir.Path() + "/empty.avi";
    std::string error;
    {
        // The inner scope destroys the writer without Close or SetFormat; that alone must remove
        // the temporary file and leave nothing at the final path.
        auto writer = video_FfmpegBackend()->Open(path, error);
        ASSERT_TRUE(writer) << error;
        ASSERT_TRUE(writer->CreateStream(Stream(8, 8, 10)));
        EXPECT_TRUE(std::filesystem::exists(video_TemporaryPath(path)));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(video_TemporaryPath(path)));
    // The parent directory does not exist, so Open itself has to fail and give a reason.
    EXPECT_FALSE(video_FfmpegBackend()->Open(dir.Path() + "/missing/x.avi", error));
    EXPECT_FALSE(error.empty());
}
