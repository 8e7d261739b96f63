#pragma once
// The video layer: AVI files of one video stream, written frame by frame, every frame a key frame,
// through the compressors this machine's FFmpeg offers out of a fixed list that opens quickly.
//
// The calls follow the order a recording makes them: open the file, create the stream (rate and
// frame rectangle), name its compressor (code, quality, saved state), set its format (the 40-byte
// bitmap header) and write the frames. The file is written under a temporary name beside the
// target and renamed to it by Close, so that a recording cut short by a crash never leaves a
// half-written file under a recording's name; Close of a file whose format was never set leaves no
// file at all.
//
// Every open goes to the back end installed with video_SetBackend: FFmpeg unless another was
// installed. Tests install the fake (VideoFake.h), which records the calls.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t video_FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Plain frames, no compression.
constexpr uint32_t VIDEO_HANDLER_RAW = video_FourCC('D', 'I', 'B', ' ');
constexpr uint32_t VIDEO_HANDLER_FFV1 = video_FourCC('F', 'F', 'V', '1');
constexpr uint32_t VIDEO_HANDLER_HUFFYUV = video_FourCC('H', 'F', 'Y', 'U');
constexpr uint32_t VIDEO_HANDLER_MJPEG = video_FourCC('M', 'J', 'P', 'G');
constexpr uint32_t VIDEO_HANDLER_MPEG4 = video_FourCC('F', 'M', 'P', '4');

// Frames larger than this on either side are refused.
constexpr int32_t VIDEO_MAX_SIDE = 4096;
// Quality runs from 100 (smallest file) to 10000 (best picture); 0 or less leaves the encoder's own.
constexpr int32_t VIDEO_QUALITY_MAX = 10000;
constexpr int32_t VIDEO_QUALITY_MIN = 100;

struct VideoCompressor
{
    uint32_t handler;
    const char* encoder;     // the FFmpeg encoder's name
    const char* description; // what the options sheet lists
    bool supportsQuality;
};

// The fixed list, raw first.
const std::vector<VideoCompressor>& video_AllCompressors();
// The entry of a handler code in the fixed list; null for any other code.
const VideoCompressor* video_FindCompressor(uint32_t handler);
// The entries of the fixed list the installed back end can encode (raw always).
std::vector<VideoCompressor> video_ListCompressors();
// The code a recording uses for a wanted one: itself when it is listed and available, else raw, with
// `note` saying why (empty when the code stands).
uint32_t video_ResolveCompressor(uint32_t handler, std::string& note);
// The four characters of a code, non-printing ones as '?'.
std::string video_HandlerText(uint32_t handler);

// The stream header: frames per second = rate / scale, frame rectangle in pixels.
struct VideoStreamInfo
{
    int32_t scale = 1;
    int32_t rate = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct VideoCompressOptions
{
    uint32_t handler = VIDEO_HANDLER_RAW;
    int32_t quality = 0;
    // The compressor's saved state: FFmpeg options "key=value:key=value" for the encoder. Unknown
    // keys are ignored.
    std::vector<uint8_t> state;
};

// The 40-byte bitmap information header of the stream format.
struct VideoBitmapHeader
{
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0; // above 0: the frames' rows go bottom first
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
constexpr size_t VIDEO_BITMAP_HEADER_BYTES = 40;
// The header's 40 bytes, little-endian.
void video_PackBitmapHeader(const VideoBitmapHeader& header, uint8_t out[VIDEO_BITMAP_HEADER_BYTES]);
// Bytes of one frame: width x height x bit count / 8 (0 when the header describes no frame this layer
// writes: 16 or 24 bits, plain pixels, 1..VIDEO_MAX_SIDE on each side).
uint32_t video_FrameBytes(const VideoBitmapHeader& header);

// One open file. Every call answers false on failure and leaves the reason in GetError; the file
// stays open (Close still renames what was written).
struct VideoWriter
{
    virtual ~VideoWriter() = default;
    virtual bool CreateStream(const VideoStreamInfo& info) = 0;
    virtual bool SetCompressor(const VideoCompressOptions& options) = 0;
    virtual bool SetFormat(const VideoBitmapHeader& header) = 0;
    // One key frame at `index` (0 for the first): video_FrameBytes bytes of 16-bit 5-5-5 words or of
    // blue, green, red bytes, rows bottom first. `written` gets the bytes the file grew by.
    virtual bool WriteFrame(int32_t index, const uint8_t* bytes, uint32_t size, uint32_t& written) = 0;
    // Finishes the file and renames it to its name; false when the file could not be finished.
    virtual bool Close() = 0;
    virtual const std::string& GetError() const = 0;
};

class VideoBackend
{
public:
    virtual ~VideoBackend() = default;
    virtual const char* GetName() const = 0;
    // Whether the encoder of that name can be used here.
    virtual bool HasEncoder(const char* encoder) const = 0;
    // Null with `error` set when the file cannot be made.
    virtual std::unique_ptr<VideoWriter> Open(const std::string& path, std::string& error) = 0;
};

// The FFmpeg back end (one object for the program).
VideoBackend* video_FfmpegBackend();
// Null restores the FFmpeg back end.
void video_SetBackend(VideoBackend* backend);
VideoBackend* video_GetBackend();
// Open on the installed back end.
std::unique_ptr<VideoWriter> video_Open(const std::string& path, std::string& error);
// The name the file is written under until Close.
std::string video_TemporaryPath(const std::string& path);
