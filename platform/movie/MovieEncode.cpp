/*
 * Builds a movie in memory: pictures from a callback go through FFV1, an optional sine tone
 * through 16-bit PCM, and both are muxed into a growing buffer that becomes the returned bytes.
 * Small owner structs free the FFmpeg objects on early returns. The order matters: streams are
 * added and encoders opened before the header, packets follow it, and the trailer is written
 * before the buffer is taken. The pictures are encoded to the last before the tone starts.
 */
#include "platform/movie/MovieEncode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/movie/Movie.h"

#include "platform/ffmpeg/Ffmpeg.h"

namespace
{
struct Encoder
{
    AVCodecContext* context = nullptr;
    AVStream* stream = nullptr;
    // Frees the codec context alone; the stream belongs to the format context.
    ~Encoder() { Ff().avcodec_free_context(&context); }
};

struct Output
{
    AVFormatContext* format = nullptr;
    // Closes the buffer only after an early return. The normal path takes the buffer itself and
    // nulls pb, so it is not closed twice.
    ~Output()
    {
        if (format && format->pb)
        {
            uint8_t* data = nullptr;
            Ff().avio_close_dyn_buf(format->pb, &data);
            Ff().av_free(data);
            format->pb = nullptr;
        }
        Ff().avformat_free_context(format);
    }
};

struct Frame
{
    AVFrame* frame = Ff().av_frame_alloc();
    ~Frame() { Ff().av_frame_free(&frame); }
};

// Sends one frame and writes each packet that comes back. A null frame starts draining, which
// brings out what the encoder held back. EAGAIN (wants more input) and EOF (drained) are the two
// good endings.
bool Flush(AVFormatContext* out, Encoder& enc, AVFrame* frame)
{
    if (Ff().avcodec_send_frame(enc.context, frame) < 0)
        return false;
    AVPacket* packet = Ff().av_packet_alloc();
    int r;
    while ((r = Ff().avcodec_receive_packet(enc.context, packet)) == 0)
    {
        if (packet->duration == 0 && enc.context->codec_type == AVMEDIA_TYPE_VIDEO)
            packet->duration = 1; // one picture lasts one tick of the picture rate
        // The muxer may have changed the stream's time base when writing the header. With a stream
        // base of 1/1000, picture 3 at 10 per second goes from stamp 3 to 300.
        Ff().av_packet_rescale_ts(packet, enc.context->time_base, enc.stream->time_base);
        packet->stream_index = enc.stream->index;
        // Takes over the packet's data and leaves the packet blank, so the loop can reuse it.
        if (Ff().av_interleaved_write_frame(out, packet) < 0)
        {
            Ff().av_packet_free(&packet);
            return false;
        }
    }
    Ff().av_packet_free(&packet);
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}

bool OpenStream(AVFormatContext* out, Encoder& enc, const AVCodec* codec)
{
    enc.stream->time_base = enc.context->time_base;
    enc.context->flags |= AV_CODEC_FLAG_BITEXACT;
    // Has to be set before the encoder opens: the codec's setup data then goes into the file
    // header, by way of the parameters copied below.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return Ff().avcodec_open2(enc.context, codec, nullptr) >= 0 &&
           Ff().avcodec_parameters_from_context(enc.stream->codecpar, enc.context) >= 0;
}
} // namespace

std::vector<uint8_t> movie_Encode(const MovieEncodeSpec& spec, std::string& error)
{
    std::vector<uint8_t> bytes;
    // Checked up front because the sides are cast to int and the frame rate becomes a divisor.
    if (spec.width == 0 || spec.height == 0 || spec.width > MOVIE_MAX_SIDE || spec.height > MOVIE_MAX_SIDE ||
        spec.framesPerSecond <= 0 || spec.frameCount <= 0 || !spec.picture)
    {
        error = "no pictures to encode";
        return bytes;
    }
    if (!ffmpeg_Api(&error))
        return bytes;
    Output out;
    if (Ff().avformat_alloc_output_context2(&out.format, nullptr, "matroska", nullptr) < 0 || !out.format)
    {
        error = "no matroska muxer";
        return bytes;
    }
    // No random identifiers or time of writing in the file.
    out.format->flags |= AVFMT_FLAG_BITEXACT;
    Encoder video, audio;
    const AVCodec* vcodec = Ff().avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (!vcodec)
    {
        error = "no ffv1 encoder";
        return bytes;
    }
    video.stream = Ff().avformat_new_stream(out.format, nullptr);
    video.context = Ff().avcodec_alloc_context3(vcodec);
    if (!video.stream || !video.context)
    {
        error = "out of memory";
        return bytes;
    }
    video.context->width = int(spec.width);
    video.context->height = int(spec.height);
    // Staying in RGB avoids the rounding of a conversion to YUV.
    video.context->pix_fmt = AV_PIX_FMT_BGR0;
    // One tick per picture, so a picture's stamp is simply its index.
    video.context->time_base = AVRational{1, spec.framesPerSecond};
    if (!OpenStream(out.format, video, vcodec))
    {
        error = "ffv1 does not open";
        return bytes;
    }
    if (spec.toneHz > 0)
    {
        const AVCodec* acodec = Ff().avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        audio.stream = acodec ? Ff().avformat_new_stream(out.format, nullptr) : nullptr;
        audio.context = audio.stream ? Ff().avcodec_alloc_context3(acodec) : nullptr;
        if (!audio.context)
        {
            error = "no pcm encoder";
            return bytes;
        }
        audio.context->sample_fmt = AV_SAMPLE_FMT_S16;
        audio.context->sample_rate = MOVIE_ENCODE_TONE_RATE;
        Ff().av_channel_layout_default(&audio.context->ch_layout, 1);
        audio.context->time_base = AVRational{1, MOVIE_ENCODE_TONE_RATE};
        if (!OpenStream(out.format, audio, acodec))
        {
            error = "pcm encoder does not open";
            return bytes;
        }
    }
    // Both streams must exist by now, and Flush needs the stream time bases the header settles.
    if (Ff().avio_open_dyn_buf(&out.format->pb) < 0 || Ff().avformat_write_header(out.format, nullptr) < 0)
    {
        error = "header not written";
        return bytes;
    }

    bool ok = true;
    {
        Frame f;
        AVFrame* frame = f.frame;
        ok = frame != nullptr;
        if (ok)
        {
            frame->format = AV_PIX_FMT_BGR0;
            frame->width = int(spec.width);
            frame->height = int(spec.height);
            ok = Ff().av_frame_get_buffer(frame, 0) >= 0;
        }
        std::vector<uint8_t> rgb;
        for (int32_t i = 0; ok && i < spec.frameCount; ++i)
        {
            // Each picture starts black, so whatever the callback leaves alone stays black. The
            // resize after the callback restores the size if it was changed, keeping the reads
            // below in bounds.
            rgb.assign(size_t(spec.width) * spec.height * 3, 0);
            spec.picture(i, rgb);
            rgb.resize(size_t(spec.width) * spec.height * 3);
            // The encoder may still hold the last picture's buffer; this gives the frame its own
            // copy if so.
            ok = Ff().av_frame_make_writable(frame) >= 0;
            for (uint32_t y = 0; ok && y < spec.height; ++y)
            {
                // Rows are linesize bytes apart, which can be more than width * 4 because of
                // alignment.
                uint8_t* row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
                const uint8_t* src = rgb.data() + size_t(y) * spec.width * 3;
                for (uint32_t x = 0; x < spec.width; ++x, src += 3)
                {
                    // Red, green, blue become blue, green, red, unused: 255, 0, 0 is stored as 0,
                    // 0, 255, 0.
                    row[x * 4 + 0] = src[2];
                    row[x * 4 + 1] = src[1];
                    row[x * 4 + 2] = src[0];
                    row[x * 4 + 3] = 0;
                }
            }
            frame->pts = int64_t(i);
            ok = ok && Flush(out.format, video, frame);
        }
    }
    ok = ok && Flush(out.format, video, nullptr);

    if (ok && spec.toneHz > 0)
    {
        // 25 pictures at 10 per second need 22050 * 25 / 10 = 55125 samples: 53 chunks of 1024 and
        // a last one of 853.
        const int64_t total = int64_t(MOVIE_ENCODE_TONE_RATE) * spec.frameCount / spec.framesPerSecond;
        const int chunk = 1024;
        Frame f;
        AVFrame* af = f.frame;
        ok = af != nullptr;
        for (int64_t start = 0; ok && start < total; start += chunk)
        {
            af->format = AV_SAMPLE_FMT_S16;
            af->sample_rate = MOVIE_ENCODE_TONE_RATE;
            Ff().av_channel_layout_default(&af->ch_layout, 1);
            af->nb_samples = int(std::min<int64_t>(chunk, total - start));
            ok = Ff().av_frame_get_buffer(af, 0) >= 0;
            if (!ok)
                break;
            auto* s = reinterpret_cast<int16_t*>(af->data[0]);
            // The phase comes from the sample's place in the whole track, so the wave runs on
            // unbroken across chunks.
            for (int n = 0; n < af->nb_samples; ++n)
                s[n] = int16_t(8000.0 * std::sin(2.0 * std::numbers::pi * spec.toneHz * double(start + n) /
                                                 double(MOVIE_ENCODE_TONE_RATE)));
            af->pts = start;
            ok = Flush(out.format, audio, af);
            // Also resets the frame's fields, which is why each round sets them again before
            // asking for a buffer.
            Ff().av_frame_unref(af);
        }
        ok = ok && Flush(out.format, audio, nullptr);
    }
    if (ok && Ff().av_write_trailer(out.format) < 0)
        ok = false;

    // Done after a failure too, since the buffer has to be freed either way.
    uint8_t* data = nullptr;
    const int size = Ff().avio_close_dyn_buf(out.format->pb, &data);
    out.format->pb = nullptr;
    if (ok && size > 0)
        bytes.assign(data, data + size);
    else
        error = "encoding failed";
    Ff().av_free(data);
    return bytes;
}
