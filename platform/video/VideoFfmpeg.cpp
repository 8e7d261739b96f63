/*
 * Writes AVI files through the FFmpeg libraries, either as plain bitmap frames or through an
 * encoder. The back end hands out a writer to be led through CreateStream, SetCompressor,
 * SetFormat, WriteFrame and Close; SetCompressor, SetFormat and WriteFrame each refuse to run
 * until the step ahead of them has succeeded. A null m_pEncoder selects the raw path in SetFormat,
 * a null m_pCodec does so in WriteFrame, and on both paths the packets reach the muxer through
 * Send. The data goes to a temporary path, which Close renames if a header was written and removes
 * otherwise.
 */
#include <cstdio>
#include <cstring>

#include "platform/video/Video.h"

#include "platform/ffmpeg/Ffmpeg.h"

namespace
{
// Quality 100..10000 onto the quantiser 31..1 of the encoders that take one.
int QuantiserOf(int32_t quality)
{
    if (quality > VIDEO_QUALITY_MAX)
        quality = VIDEO_QUALITY_MAX;
    if (quality < VIDEO_QUALITY_MIN)
        quality = VIDEO_QUALITY_MIN;
    // Integer division cuts the step down: 100 gives 31, 5050 gives 31 - 4950 * 30 / 9900 = 16,
    // and 9999 still gives 2, so 1 is reached from 10000 up.
    return 31 - (quality - VIDEO_QUALITY_MIN) * 30 / (VIDEO_QUALITY_MAX - VIDEO_QUALITY_MIN);
}

// Sixteen bits are read as 5-5-5, not 5-6-5; any other count is read as three bytes of blue, green
// and red.
AVPixelFormat SourceFormatOf(uint16_t bitCount)
{
    return bitCount == 16 ? AV_PIX_FMT_RGB555LE : AV_PIX_FMT_BGR24;
}

class FfmpegWriter final : public VideoWriter
{
public:
    FfmpegWriter(std::string path) : m_Path(std::move(path)), m_Temp(video_TemporaryPath(m_Path)) {}
    ~FfmpegWriter() override
    {
        if (!m_bClosed)
            Close();
    }

    bool Open()
    {
        if (Ff().avformat_alloc_output_context2(&m_Format, nullptr, "avi", m_Temp.c_str()) < 0 || !m_Format)
            return Fail("no avi muxer");
        m_Format->flags |= AVFMT_FLAG_BITEXACT;
        if (Ff().avio_open(&m_Format->pb, m_Temp.c_str(), AVIO_FLAG_WRITE) < 0)
            return Fail("\"" + m_Temp + "\" cannot be created");
        return true;
    }

    bool CreateStream(const VideoStreamInfo& info) override
    {
        const int32_t w = info.right - info.left, h = info.bottom - info.top;
        if (m_Stream)
            return Fail("the file has its stream");
        if (info.scale < 1 || info.rate < 1 || w < 1 || h < 1 || w > VIDEO_MAX_SIDE || h > VIDEO_MAX_SIDE)
            return Fail("bad stream header");
        m_Stream = Ff().avformat_new_stream(m_Format, nullptr);
        if (!m_Stream)
            return Fail("out of memory");
        m_Info = info;
        // One tick lasts one frame: scale 1 and rate 25 give ticks of 1/25 s, so frame 50 starts
        // at 2 s. WriteFrame can therefore use the frame index as time stamp.
        m_Stream->time_base = AVRational{info.scale, info.rate};
        m_Stream->avg_frame_rate = AVRational{info.rate, info.scale};
        m_Stream->r_frame_rate = m_Stream->avg_frame_rate;
        return true;
    }

    bool SetCompressor(const VideoCompressOptions& options) override
    {
        if (!m_Stream)
            return Fail("no stream");
        const VideoCompressor* c = video_FindCompressor(options.handler);
        if (!c)
            return Fail("compressor \"" + video_HandlerText(options.handler) + "\" unknown");
        // Raw has no encoder to look up; a null m_pEncoder is what sends SetFormat down its raw
        // branch.
        if (c->handler != VIDEO_HANDLER_RAW)
        {
            m_pEncoder = Ff().avcodec_find_encoder_by_name(c->encoder);
            if (!m_pEncoder)
                return Fail(std::string("no ") + c->encoder + " encoder");
        }
        m_Options = options;
        m_pCompressor = c;
        return true;
    }

    bool SetFormat(const VideoBitmapHeader& header) override
    {
        if (!m_pCompressor || m_bHeaderWritten)
            return Fail(m_bHeaderWritten ? "format already set" : "no compressor");
        m_uFrameBytes = video_FrameBytes(header);
        // The size must match the stream's exactly. As CreateStream takes only positive sides,
        // this also turns away negative heights, which the row arithmetic in WriteFrame relies on.
        if (m_uFrameBytes == 0 || header.width != m_Info.right - m_Info.left ||
            header.height != m_Info.bottom - m_Info.top)
            return Fail("bad bitmap header");
        m_Header = header;
        AVCodecParameters* par = m_Stream->codecpar;
        if (!m_pEncoder)
        {
            par->codec_type = AVMEDIA_TYPE_VIDEO;
            par->codec_id = AV_CODEC_ID_RAWVIDEO;
            par->codec_tag = 0;
            par->width = header.width;
            par->height = header.height;
            par->format = SourceFormatOf(header.bitCount);
            par->bits_per_coded_sample = header.bitCount;
        }
        else if (!OpenEncoder())
            return false;
        // The stream's parameters must be complete by now, for the header is made from them. The
        // muxer may replace the stream's time base here, which is why Send rescales.
        if (Ff().avformat_write_header(m_Format, nullptr) < 0)
            return Fail("avi header not written");
        m_bHeaderWritten = true;
        return true;
    }

    bool WriteFrame(int32_t index, const uint8_t* bytes, uint32_t size, uint32_t& written) override
    {
        // Send adds to this count, so it starts at zero. It stays zero when the encoder holds the
        // frame back.
        written = 0;
        if (!m_bHeaderWritten)
            return Fail("no format");
        if (!bytes || size != m_uFrameBytes || index < 0)
            return Fail("bad frame");
        if (!m_pCodec)
        {
            AVPacket* packet = Ff().av_packet_alloc();
            if (!packet || Ff().av_new_packet(packet, int(size)) < 0)
            {
                Ff().av_packet_free(&packet);
                return Fail("out of memory");
            }
            // The muxer marks plain frames as stored top row first; ours come bottom first.
            const size_t stride = size_t(m_Header.width) * (m_Header.bitCount / 8u);
            for (int32_t row = 0; row < m_Header.height; ++row)
                std::memcpy(packet->data + size_t(row) * stride, bytes + size_t(m_Header.height - 1 - row) * stride,
                            stride);
            packet->flags |= AV_PKT_FLAG_KEY;
            packet->pts = packet->dts = index;
            packet->duration = 1;
            const bool ok = Send(packet, AVRational{m_Info.scale, m_Info.rate}, written);
            Ff().av_packet_free(&packet);
            return ok || Fail("frame not written");
        }
        // The encoder may still hold a reference to the last picture's buffer. This call gives the
        // frame a buffer of its own then, so that picture is not overwritten.
        if (Ff().av_frame_make_writable(m_pFrame) < 0)
            return Fail("out of memory");
        // The frame's rows go bottom first; the encoder wants the top first.
        const int stride = m_Header.width * (m_Header.bitCount / 8);
        // Starts at the last stored row and steps backwards: the negative stride makes sws_scale
        // read the rows in reverse, without a flipped copy.
        const uint8_t* src[1] = {bytes + size_t(stride) * size_t(m_Header.height - 1)};
        const int srcStride[1] = {-stride};
        Ff().sws_scale(m_pSws, src, srcStride, 0, m_Header.height, m_pFrame->data, m_pFrame->linesize);
        m_pFrame->pts = index;
        m_pFrame->pict_type = AV_PICTURE_TYPE_I;
        if (Ff().avcodec_send_frame(m_pCodec, m_pFrame) < 0)
            return Fail("the encoder refused the frame");
        return Drain(written) || Fail("frame not written");
    }

    bool Close() override
    {
        if (m_bClosed)
            return true;
        // Set before the work and kept even if a step fails, so a second call returns true and
        // does nothing.
        m_bClosed = true;
        bool ok = true;
        if (m_bHeaderWritten)
        {
            uint32_t flushed = 0;
            // A null frame tells the encoder that no more are coming; Drain then collects what it
            // held back. This must precede the trailer, which ends the file.
            if (m_pCodec && Ff().avcodec_send_frame(m_pCodec, nullptr) >= 0)
                ok = Drain(flushed);
            ok = Ff().av_write_trailer(m_Format) >= 0 && ok;
        }
        // The call stands left of the earlier result, so it runs even after a failure. It comes
        // before avformat_free_context because that does not close pb.
        if (m_Format && m_Format->pb)
            ok = Ff().avio_closep(&m_Format->pb) >= 0 && ok;
        Ff().avformat_free_context(m_Format);
        m_Format = nullptr;
        Ff().avcodec_free_context(&m_pCodec);
        Ff().av_frame_free(&m_pFrame);
        Ff().sws_freeContext(m_pSws);
        m_pSws = nullptr;
        if (!m_bHeaderWritten)
        {
            // Nothing a player could watch: no file.
            std::remove(m_Temp.c_str());
            return ok;
        }
        if (std::rename(m_Temp.c_str(), m_Path.c_str()) != 0)
            return Fail("\"" + m_Path + "\" cannot be written");
        return ok || Fail("the file was not finished");
    }

    const std::string& GetError() const override { return m_Error; }

private:
    bool Fail(std::string error)
    {
        m_Error = std::move(error);
        return false;
    }

    bool OpenEncoder()
    {
        m_pCodec = Ff().avcodec_alloc_context3(m_pEncoder);
        if (!m_pCodec)
            return Fail("out of memory");
        const AVPixelFormat want = m_pEncoder->pix_fmts ? m_pEncoder->pix_fmts[0] : AV_PIX_FMT_BGR0;
        m_pCodec->width = m_Header.width;
        m_pCodec->height = m_Header.height;
        m_pCodec->pix_fmt = want;
        m_pCodec->time_base = AVRational{m_Info.scale, m_Info.rate};
        m_pCodec->framerate = AVRational{m_Info.rate, m_Info.scale};
        // Each picture stands alone and none is reordered, so Drain can mark its packets as key
        // frames.
        m_pCodec->gop_size = 1;
        m_pCodec->max_b_frames = 0;
        m_pCodec->flags |= AV_CODEC_FLAG_BITEXACT;
        if (m_Format->oformat->flags & AVFMT_GLOBALHEADER)
            m_pCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (m_pCompressor->supportsQuality && m_Options.quality > 0)
        {
            // Fixed quantiser mode, in lambda units: quality 5050 becomes quantiser 16, and 16 *
            // 118 = 1888. A quality of 0 or less leaves the encoder's default.
            m_pCodec->flags |= AV_CODEC_FLAG_QSCALE;
            m_pCodec->global_quality = FF_QP2LAMBDA * QuantiserOf(m_Options.quality);
        }
        AVDictionary* options = nullptr;
        if (!m_Options.state.empty())
        {
            // Expected form is key=value pairs split by colons. A zero byte inside would cut
            // c_str() short, so it is looked for before parsing.
            const std::string text(m_Options.state.begin(), m_Options.state.end());
            // A state that is no option list is passed on as nothing.
            if (text.find('\0') != std::string::npos || Ff().av_dict_parse_string(&options, text.c_str(), "=", ":", 0) < 0)
                Ff().av_dict_free(&options);
        }
        const int opened = Ff().avcodec_open2(m_pCodec, m_pEncoder, &options);
        // avcodec_open2 leaves the options it did not use in the dictionary, so this is needed on
        // success too.
        Ff().av_dict_free(&options);
        if (opened < 0)
            return Fail(std::string(m_pEncoder->name) + " does not open");
        // Has to follow the opening, which is when the encoder fills in its extra data.
        if (Ff().avcodec_parameters_from_context(m_Stream->codecpar, m_pCodec) < 0)
            return Fail("out of memory");
        m_pFrame = Ff().av_frame_alloc();
        if (!m_pFrame)
            return Fail("out of memory");
        m_pFrame->format = want;
        m_pFrame->width = m_Header.width;
        m_pFrame->height = m_Header.height;
        if (Ff().av_frame_get_buffer(m_pFrame, 0) < 0)
            return Fail("out of memory");
        m_pSws = Ff().sws_getContext(m_Header.width, m_Header.height, SourceFormatOf(m_Header.bitCount), m_Header.width,
                                m_Header.height, want, SWS_POINT, nullptr, nullptr, nullptr);
        if (!m_pSws)
            return Fail("no conversion to the encoder's pixels");
        return true;
    }

    // The packet stays with the caller, since av_write_frame does not take it over. Its times are
    // converted in place to the stream's ticks.
    bool Send(AVPacket* packet, AVRational from, uint32_t& written)
    {
        const int bytes = packet->size;
        Ff().av_packet_rescale_ts(packet, from, m_Stream->time_base);
        packet->stream_index = m_Stream->index;
        if (Ff().av_write_frame(m_Format, packet) < 0)
            return false;
        written += uint32_t(bytes);
        return true;
    }

    bool Drain(uint32_t& written)
    {
        AVPacket* packet = Ff().av_packet_alloc();
        if (!packet)
            return false;
        int r;
        bool ok = true;
        while (ok && (r = Ff().avcodec_receive_packet(m_pCodec, packet)) == 0)
        {
            packet->flags |= AV_PKT_FLAG_KEY;
            if (packet->duration == 0)
                packet->duration = 1;
            ok = Send(packet, m_pCodec->time_base, written);
            Ff().av_packet_unref(packet);
        }
        Ff().av_packet_free(&packet);
        // EAGAIN (the encoder wants another frame) and EOF (it is flushed) are the normal ends;
        // another code or a failed Send counts as failure.
        return ok && (r == AVERROR(EAGAIN) || r == AVERROR_EOF);
    }

    // Declared before m_Temp, which is derived from it: members are initialised in the order of
    // declaration.
    std::string m_Path;
    std::string m_Temp;
    std::string m_Error;
    AVFormatContext* m_Format = nullptr;
    AVStream* m_Stream = nullptr;
    const VideoCompressor* m_pCompressor = nullptr;
    const AVCodec* m_pEncoder = nullptr;
    AVCodecContext* m_pCodec = nullptr;
    AVFrame* m_pFrame = nullptr;
    SwsContext* m_pSws = nullptr;
    VideoStreamInfo m_Info;
    VideoCompressOptions m_Options;
    VideoBitmapHeader m_Header;
    uint32_t m_uFrameBytes = 0;
    bool m_bHeaderWritten = false;
    bool m_bClosed = false;
};

class FfmpegBackend final : public VideoBackend
{
public:
    const char* GetName() const override { return "ffmpeg"; }
    bool HasEncoder(const char* encoder) const override
    {
        return encoder && ffmpeg_Api() && Ff().avcodec_find_encoder_by_name(encoder) != nullptr;
    }
    std::unique_ptr<VideoWriter> Open(const std::string& path, std::string& error) override
    {
        if (!ffmpeg_Api(&error))
            return nullptr;
        auto writer = std::make_unique<FfmpegWriter>(path);
        if (!writer->Open())
        {
            // Copied out before the return destroys the writer, whose Close then removes the
            // temporary file.
            error = writer->GetError();
            return nullptr;
        }
        return writer;
    }
};
} // namespace

// Built on the first call and kept until the program ends; callers must not delete it.
VideoBackend* video_FfmpegBackend()
{
    static FfmpegBackend backend;
    return &backend;
}
