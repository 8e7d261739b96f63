#include "tests/platform_movie/MovieMaker.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

namespace
{
struct Encoder
{
    AVCodecContext* context = nullptr;
    AVStream* stream = nullptr;
    ~Encoder() { avcodec_free_context(&context); }
};

bool Flush(AVFormatContext* out, Encoder& enc, AVFrame* frame)
{
    if (avcodec_send_frame(enc.context, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    int r;
    while ((r = avcodec_receive_packet(enc.context, packet)) == 0)
    {
        if (packet->duration == 0 && enc.context->codec_type == AVMEDIA_TYPE_VIDEO)
            packet->duration = 1; // one picture lasts one tick of the picture rate
        av_packet_rescale_ts(packet, enc.context->time_base, enc.stream->time_base);
        packet->stream_index = enc.stream->index;
        if (av_interleaved_write_frame(out, packet) < 0)
        {
            av_packet_free(&packet);
            return false;
        }
    }
    av_packet_free(&packet);
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}
} // namespace

std::vector<uint8_t> MakeTestMovie(const MovieMakerSpec& spec, std::string& error)
{
    std::vector<uint8_t> bytes;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", nullptr) < 0 || !out)
    {
        error = "no matroska muxer";
        return bytes;
    }
    Encoder video, audio;
    const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (!vcodec)
    {
        error = "no ffv1 encoder";
        avformat_free_context(out);
        return bytes;
    }
    video.stream = avformat_new_stream(out, nullptr);
    video.context = avcodec_alloc_context3(vcodec);
    video.context->width = int(spec.width);
    video.context->height = int(spec.height);
    video.context->pix_fmt = AV_PIX_FMT_BGR0;
    video.context->time_base = AVRational{1, spec.framesPerSecond};
    video.stream->time_base = video.context->time_base;
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        video.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(video.context, vcodec, nullptr) < 0 ||
        avcodec_parameters_from_context(video.stream->codecpar, video.context) < 0)
    {
        error = "ffv1 does not open";
        avformat_free_context(out);
        return bytes;
    }
    if (spec.tone)
    {
        const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        audio.stream = avformat_new_stream(out, nullptr);
        audio.context = avcodec_alloc_context3(acodec);
        audio.context->sample_fmt = AV_SAMPLE_FMT_S16;
        audio.context->sample_rate = 22050;
        av_channel_layout_default(&audio.context->ch_layout, 1);
        audio.context->time_base = AVRational{1, 22050};
        audio.stream->time_base = audio.context->time_base;
        if (avcodec_open2(audio.context, acodec, nullptr) < 0 ||
            avcodec_parameters_from_context(audio.stream->codecpar, audio.context) < 0)
        {
            error = "pcm encoder does not open";
            avformat_free_context(out);
            return bytes;
        }
    }
    if (avio_open_dyn_buf(&out->pb) < 0 || avformat_write_header(out, nullptr) < 0)
    {
        error = "header not written";
        avformat_free_context(out);
        return bytes;
    }

    bool ok = true;
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_BGR0;
    frame->width = int(spec.width);
    frame->height = int(spec.height);
    av_frame_get_buffer(frame, 0);
    for (size_t i = 0; ok && i < spec.pictures.size(); ++i)
    {
        av_frame_make_writable(frame);
        const MovieMakerColour c = spec.pictures[i];
        for (uint32_t y = 0; y < spec.height; ++y)
        {
            uint8_t* row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
            for (uint32_t x = 0; x < spec.width; ++x)
            {
                row[x * 4 + 0] = c.b;
                row[x * 4 + 1] = c.g;
                row[x * 4 + 2] = c.r;
                row[x * 4 + 3] = 0;
            }
        }
        frame->pts = int64_t(i);
        ok = Flush(out, video, frame);
    }
    av_frame_free(&frame);
    ok = ok && Flush(out, video, nullptr);

    if (ok && spec.tone)
    {
        const int total = int(22050 * spec.pictures.size() / size_t(spec.framesPerSecond));
        const int chunk = 1024;
        AVFrame* af = av_frame_alloc();
        for (int start = 0; ok && start < total; start += chunk)
        {
            af->format = AV_SAMPLE_FMT_S16;
            af->sample_rate = 22050;
            av_channel_layout_default(&af->ch_layout, 1);
            af->nb_samples = std::min(chunk, total - start);
            av_frame_get_buffer(af, 0);
            auto* s = reinterpret_cast<int16_t*>(af->data[0]);
            for (int n = 0; n < af->nb_samples; ++n)
                s[n] = int16_t(8000.0 * std::sin(2.0 * M_PI * 440.0 * double(start + n) / 22050.0));
            af->pts = start;
            ok = Flush(out, audio, af);
            av_frame_unref(af);
        }
        av_frame_free(&af);
        ok = ok && Flush(out, audio, nullptr);
    }
    if (ok && av_write_trailer(out) < 0)
        ok = false;

    uint8_t* data = nullptr;
    int size = avio_close_dyn_buf(out->pb, &data);
    out->pb = nullptr;
    if (ok && size > 0)
        bytes.assign(data, data + size);
    else
        error = "encoding failed";
    av_free(data);
    avformat_free_context(out);
    return bytes;
}
