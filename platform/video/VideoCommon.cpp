/*
 * Holds the parts of the video layer that do not depend on a back end: the compressor list and its
 * lookups, the packing and checking of the bitmap header, and the choice of back end. Availability
 * questions and opens go through video_GetBackend at the time of the call, so installing another
 * back end changes the answers from then on.
 */
#include <cstring>

#include "platform/video/Video.h"

namespace
{
// Null stands for the FFmpeg back end. The pointer is not owned: nothing here deletes it, so an
// installed object must live until it is replaced.
VideoBackend* s_pBackend = nullptr;

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    // Put16 keeps only the low 16 bits, so v needs no mask; 40 is stored as the bytes 40, 0, 0, 0.
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
} // namespace

const std::vector<VideoCompressor>& video_AllCompressors()
{
    // Encoders that open at once at any of the recording sizes; others were seen to stall on open.
    static const std::vector<VideoCompressor> list = {
        {VIDEO_HANDLER_RAW, "rawvideo", "Full Frames (Uncompressed)", false},
        {VIDEO_HANDLER_FFV1, "ffv1", "FFV1 lossless", false},
        {VIDEO_HANDLER_HUFFYUV, "huffyuv", "HuffYUV lossless", false},
        {VIDEO_HANDLER_MJPEG, "mjpeg", "Motion JPEG", true},
        {VIDEO_HANDLER_MPEG4, "mpeg4", "MPEG-4 part 2", true},
    };
    return list;
}

// The result points into the static list, which does not change once built, so callers may keep
// it.
const VideoCompressor* video_FindCompressor(uint32_t handler)
{
    for (const VideoCompressor& c : video_AllCompressors())
        if (c.handler == handler)
            return &c;
    return nullptr;
}

std::vector<VideoCompressor> video_ListCompressors()
{
    std::vector<VideoCompressor> out;
    const VideoBackend* backend = video_GetBackend();
    for (const VideoCompressor& c : video_AllCompressors())
        if (c.handler == VIDEO_HANDLER_RAW || backend->HasEncoder(c.encoder))
            out.push_back(c);
    return out;
}

std::string video_HandlerText(uint32_t handler)
{
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i)
    {
        // Lowest byte first, the order in which video_FourCC packs them. A byte above 127 fails
        // one of the two bounds whether char is signed or not, and stays '?'.
        const auto c = char((handler >> (8 * i)) & 0xFFu);
        if (c >= 0x20 && c < 0x7F)
            text[size_t(i)] = c;
    }
    return text;
}

uint32_t video_ResolveCompressor(uint32_t handler, std::string& note)
{
    note.clear();
    const VideoCompressor* c = video_FindCompressor(handler);
    if (c == nullptr)
    {
        note = "compressor \"" + video_HandlerText(handler) + "\" is not one of ours: recording uncompressed";
        return VIDEO_HANDLER_RAW;
    }
    // Raw is let through without asking the back end, which makes it a fallback that holds
    // whatever encoders are offered.
    if (c->handler != VIDEO_HANDLER_RAW && !video_GetBackend()->HasEncoder(c->encoder))
    {
        note = std::string("compressor \"") + video_HandlerText(handler) + "\" (" + c->encoder +
               ") is not installed: recording uncompressed";
        return VIDEO_HANDLER_RAW;
    }
    return handler;
}

void video_PackBitmapHeader(const VideoBitmapHeader& h, uint8_t out[VIDEO_BITMAP_HEADER_BYTES])
{
    Put32(out + 0, h.size);
    Put32(out + 4, uint32_t(h.width));
    Put32(out + 8, uint32_t(h.height));
    Put16(out + 12, h.planes);
    Put16(out + 14, h.bitCount);
    Put32(out + 16, h.compression);
    Put32(out + 20, h.sizeImage);
    Put32(out + 24, uint32_t(h.xPelsPerMeter));
    Put32(out + 28, uint32_t(h.yPelsPerMeter));
    Put32(out + 32, h.clrUsed);
    Put32(out + 36, h.clrImportant);
}

uint32_t video_FrameBytes(const VideoBitmapHeader& h)
{
    // The side limits also keep the product within 32 bits: the largest frame is 4096 * 4096 * 3 =
    // 50331648 bytes.
    if (h.size != VIDEO_BITMAP_HEADER_BYTES || h.planes != 1 || h.compression != 0 ||
        (h.bitCount != 16 && h.bitCount != 24) || h.width < 1 || h.width > VIDEO_MAX_SIDE || h.height < 1 ||
        h.height > VIDEO_MAX_SIDE)
        return 0;
    return uint32_t(h.width) * uint32_t(h.height) * (h.bitCount / 8u);
}

void video_SetBackend(VideoBackend* backend) { s_pBackend = backend; }

VideoBackend* video_GetBackend() { return s_pBackend ? s_pBackend : video_FfmpegBackend(); }

std::unique_ptr<VideoWriter> video_Open(const std::string& path, std::string& error)
{
    // Cleared so that a message left from an earlier open is not taken for this one's.
    error.clear();
    return video_GetBackend()->Open(path, error);
}

std::string video_TemporaryPath(const std::string& path) { return path + ".part"; }
