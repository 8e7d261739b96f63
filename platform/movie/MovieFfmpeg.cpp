// The FFmpeg back end: a custom reader over the movie's bytes, the first video stream decoded and
// scaled to RGB, the first audio stream decoded and resampled to 16-bit stereo.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/movie/Movie.h"

#include "platform/ffmpeg/Ffmpeg.h"

namespace
{
constexpr int READ_BUFFER_SIZE = 32768;
// Packets read without a picture coming out before the movie counts as damaged: a stream of
// packets that never decodes must not keep the player busy for ever.
constexpr int MAX_PACKETS_WITHOUT_PICTURE = 4096;
// The longest a picture's stamp may put it after the one before. A damaged stamp can put a picture
// days later, and the player would hold the picture before it all that time: past this the movie's
// clock is moved up so that the picture follows one frame after, and the pictures after it with it.
constexpr double MAX_PICTURE_GAP = 10.0;

// The bytes the reader walks through.
struct MemoryInput
{
    std::vector<uint8_t> bytes;
    // Stays within 0 to bytes.size(): ReadPacket clamps its step and Seek refuses targets outside.
    size_t position = 0;
};

// FFmpeg's read callback. The end is reported as EOF, not as 0 bytes. With 100000 bytes and
// position 98304, a request for 32768 copies the last 1696.
int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* in = static_cast<MemoryInput*>(opaque);
    if (size <= 0 || in->position >= in->bytes.size())
        return AVERROR_EOF;
    size_t n = std::min(size_t(size), in->bytes.size() - in->position);
    std::memcpy(buffer, in->bytes.data() + in->position, n);
    in->position += n;
    return int(n);
}

// FFmpeg's seek callback. AVSEEK_SIZE asks for the length and moves nothing. A target equal to the
// size is allowed, and the next read then gives EOF; a refused target leaves the position as it
// was.
int64_t Seek(void* opaque, int64_t offset, int whence)
{
    auto* in = static_cast<MemoryInput*>(opaque);
    const int64_t size = int64_t(in->bytes.size());
    int64_t target;
    switch (whence & ~AVSEEK_FORCE)
    {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = int64_t(in->position) + offset;
        break;
    case SEEK_END:
        target = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0 || target > size)
        return AVERROR(EINVAL);
    in->position = size_t(target);
    return target;
}

// One open movie. Open comes first and once; after it the caller either alternates ReadFrame and
// TakeAudio or calls ReadSoundTrack. Pictures and sound share m_pFrame and m_pPacket, so each user
// unreferences them when done. A failed Open leaves a half-built object for the destructor to
// free.
class FfmpegMovie : public Movie
{
public:
    ~FfmpegMovie() override
    {
        Ff().sws_freeContext(m_pScale);
        Ff().swr_free(&m_pResample);
        Ff().av_frame_free(&m_pFrame);
        Ff().av_packet_free(&m_pPacket);
        Ff().avcodec_free_context(&m_pVideo);
        Ff().avcodec_free_context(&m_pAudio);
        // With custom I/O this leaves the reader alone, so the reader is freed after it. The
        // buffer is freed through the context because FFmpeg may have replaced the one allocated
        // in Open.
        Ff().avformat_close_input(&m_pFormat);
        if (m_pIo)
        {
            Ff().av_freep(&m_pIo->buffer);
            Ff().avio_context_free(&m_pIo);
        }
    }

    bool Open(std::vector<uint8_t> bytes, std::string& error)
    {
        // The I/O context keeps the address of m_Input, so the object must not be copied or moved
        // from here on.
        m_Input.bytes = std::move(bytes);
        auto* buffer = static_cast<uint8_t*>(Ff().av_malloc(READ_BUFFER_SIZE));
        if (!buffer)
            return Fail(error, "out of memory");
        m_pIo = Ff().avio_alloc_context(buffer, READ_BUFFER_SIZE, 0, &m_Input, ReadPacket, nullptr, Seek);
        if (!m_pIo)
        {
            // The buffer passes to the context only when the context was made.
            Ff().av_free(buffer);
            return Fail(error, "out of memory");
        }
        m_pFormat = Ff().avformat_alloc_context();
        if (!m_pFormat)
            return Fail(error, "out of memory");
        m_pFormat->pb = m_pIo;
        m_pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
        // On failure this frees the format context and nulls m_pFormat, so the destructor finds
        // nothing to close twice.
        if (Ff().avformat_open_input(&m_pFormat, nullptr, nullptr, nullptr) < 0)
            return Fail(error, "not a movie");
        if (Ff().avformat_find_stream_info(m_pFormat, nullptr) < 0)
            return Fail(error, "no stream information");

        m_VideoIndex = Ff().av_find_best_stream(m_pFormat, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_VideoIndex < 0)
            return Fail(error, "no picture stream");
        if (!OpenDecoder(m_VideoIndex, m_pVideo))
            return Fail(error, "no decoder for the pictures");
        // The signs are tested first, so the casts to unsigned cannot turn a negative side into a
        // large one.
        if (m_pVideo->width <= 0 || m_pVideo->height <= 0 || uint32_t(m_pVideo->width) > MOVIE_MAX_SIDE ||
            uint32_t(m_pVideo->height) > MOVIE_MAX_SIDE)
            return Fail(error, "picture size out of range");

        AVStream* video = m_pFormat->streams[m_VideoIndex];
        m_TimeBase = video->time_base;
        m_Info.width = uint32_t(m_pVideo->width);
        m_Info.height = uint32_t(m_pVideo->height);
        m_Info.frameCount = std::max<int64_t>(video->nb_frames, 0);
        // The average rate is preferred; a frame rate of 0 in the info means that neither is
        // known.
        AVRational rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
        m_Info.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
        if (m_Info.frameCount == 0 && m_Info.frameRate > 0)
        {
            // Containers that do not count pictures still know how long the stream runs.
            double seconds = video->duration != AV_NOPTS_VALUE ? double(video->duration) * av_q2d(m_TimeBase)
                             : m_pFormat->duration != AV_NOPTS_VALUE ? double(m_pFormat->duration) / AV_TIME_BASE
                                                                      : 0.0;
            // A length of 2.5 seconds at 10 pictures per second gives 25. Lengths of a day or more
            // are not believed, and the count stays 0.
            if (seconds > 0 && seconds < 86400.0)
                m_Info.frameCount = int64_t(std::llround(seconds * m_Info.frameRate));
        }

        // Naming the picture stream makes FFmpeg prefer sound that belongs to the same programme.
        m_AudioIndex = Ff().av_find_best_stream(m_pFormat, AVMEDIA_TYPE_AUDIO, -1, m_VideoIndex, nullptr, 0);
        // The resampler is set up from the opened decoder's format, so the order of the two calls
        // matters.
        if (m_AudioIndex >= 0 && !(OpenDecoder(m_AudioIndex, m_pAudio) && OpenResampler()))
        {
            // A sound track it cannot play leaves the pictures playable.
            Ff().avcodec_free_context(&m_pAudio);
            Ff().swr_free(&m_pResample);
            m_AudioIndex = -1;
        }
        m_Info.hasAudio = m_AudioIndex >= 0;

        m_pFrame = Ff().av_frame_alloc();
        m_pPacket = Ff().av_packet_alloc();
        if (!m_pFrame || !m_pPacket)
            return Fail(error, "out of memory");
        return true;
    }

    const MovieInfo& GetInfo() const override { return m_Info; }

    // Hands out a picture the decoder has ready, or feeds it packets until one comes out. Sound
    // packets met on the way are decoded into m_Audio for TakeAudio. Once End or Error has been
    // returned, further calls return End.
    MovieRead ReadFrame(MovieFrame& out) override
    {
        if (m_bOver)
            return MovieRead::End;
        int packets = 0;
        for (;;)
        {
            // Asked before reading on, because one packet can yield several pictures.
            int r = Ff().avcodec_receive_frame(m_pVideo, m_pFrame);
            if (r == 0)
            {
                bool ok = Convert(out);
                Ff().av_frame_unref(m_pFrame);
                return ok ? MovieRead::Frame : Damaged();
            }
            if (r == AVERROR_EOF)
            {
                m_bOver = true;
                return MovieRead::End;
            }
            if (r != AVERROR(EAGAIN))
                return Damaged();
            if (m_bDraining)
                return Damaged(); // a drained decoder must end with EOF
            // Sound packets count too, and the count starts afresh with each call: 4096 reads are
            // allowed, the next one gives Error.
            if (++packets > MAX_PACKETS_WITHOUT_PICTURE)
                return Damaged();

            r = Ff().av_read_frame(m_pFormat, m_pPacket);
            if (r == AVERROR_EOF)
            {
                // A null packet makes the decoder give up the pictures it still holds, which the
                // next rounds collect. The sound decoder is drained here as well, so the tail of
                // the track is ready for TakeAudio.
                m_bDraining = true;
                Ff().avcodec_send_packet(m_pVideo, nullptr);
                DrainAudio();
                continue;
            }
            if (r < 0)
                return Damaged();
            // Stays 0 for sound: a sound packet that does not decode is dropped without ending the
            // movie.
            int sent = 0;
            if (m_pPacket->stream_index == m_VideoIndex)
                sent = Ff().avcodec_send_packet(m_pVideo, m_pPacket);
            else if (m_pPacket->stream_index == m_AudioIndex)
                DecodeAudio(m_pPacket);
            Ff().av_packet_unref(m_pPacket);
            if (sent < 0 && sent != AVERROR(EAGAIN))
                return Damaged();
        }
    }

    // Reads every packet to the end, decoding the sound alone; the pictures are not read after this.
    bool ReadSoundTrack(size_t maxFrames, std::vector<int16_t>& pcm)
    {
        if (m_AudioIndex < 0)
            return false;
        // Lets the demuxer skip the picture packets, which would be read for nothing.
        m_pFormat->streams[m_VideoIndex]->discard = AVDISCARD_ALL;
        int r;
        while (m_Audio.size() / MOVIE_AUDIO_CHANNELS < maxFrames && (r = Ff().av_read_frame(m_pFormat, m_pPacket)) >= 0)
        {
            if (m_pPacket->stream_index == m_AudioIndex)
                DecodeAudio(m_pPacket);
            Ff().av_packet_unref(m_pPacket);
        }
        // Still short means that reading stopped before the limit, so what the decoder holds back
        // is wanted too.
        if (m_Audio.size() / MOVIE_AUDIO_CHANNELS < maxFrames)
            DrainAudio();
        m_bOver = true;
        // The last packet can overshoot: with a limit of 1000 and 1024 frames decoded, 2048 values
        // are cut to 2000.
        m_Audio.resize(std::min(m_Audio.size(), maxFrames * MOVIE_AUDIO_CHANNELS));
        pcm.swap(m_Audio);
        m_Audio.clear();
        return !pcm.empty();
    }

    // Appends to pcm and leaves its old content in place. The result counts sample frames: 2048
    // stereo values give 1024.
    size_t TakeAudio(std::vector<int16_t>& pcm) override
    {
        size_t frames = m_Audio.size() / MOVIE_AUDIO_CHANNELS;
        pcm.insert(pcm.end(), m_Audio.begin(), m_Audio.end());
        m_Audio.clear();
        return frames;
    }

private:
    static bool Fail(std::string& error, const char* why)
    {
        error = why;
        return false;
    }

    // Ends the movie for good: this read gives Error, those after it End.
    MovieRead Damaged()
    {
        m_bOver = true;
        return MovieRead::Error;
    }

    // Sets the caller's member through the reference even when a later step fails, so the
    // destructor or Open's sound fallback can free it.
    bool OpenDecoder(int index, AVCodecContext*& context)
    {
        const AVCodecParameters* par = m_pFormat->streams[index]->codecpar;
        const AVCodec* codec = Ff().avcodec_find_decoder(par->codec_id);
        if (!codec)
            return false;
        context = Ff().avcodec_alloc_context3(codec);
        if (!context || Ff().avcodec_parameters_to_context(context, par) < 0)
            return false;
        context->thread_count = 1; // the player decodes on the main thread, one picture at a time
        return Ff().avcodec_open2(context, codec, nullptr) == 0;
    }

    bool OpenResampler()
    {
        // Zeroed: av_channel_layout_copy frees what its destination held first.
        AVChannelLayout outLayout{};
        Ff().av_channel_layout_default(&outLayout, MOVIE_AUDIO_CHANNELS);
        AVChannelLayout inLayout{};
        // A sound track that names no channels is taken as mono.
        if (m_pAudio->ch_layout.nb_channels > 0)
            Ff().av_channel_layout_copy(&inLayout, &m_pAudio->ch_layout);
        else
            Ff().av_channel_layout_default(&inLayout, 1);
        int r = Ff().swr_alloc_set_opts2(&m_pResample, &outLayout, AV_SAMPLE_FMT_S16, MOVIE_AUDIO_RATE, &inLayout,
                                    m_pAudio->sample_fmt, m_pAudio->sample_rate, 0, nullptr);
        // A copied layout may own memory, and the resampler has its own copies by now.
        Ff().av_channel_layout_uninit(&inLayout);
        Ff().av_channel_layout_uninit(&outLayout);
        return r >= 0 && m_pAudio->sample_rate > 0 && Ff().swr_init(m_pResample) >= 0;
    }

    void DecodeAudio(const AVPacket* packet)
    {
        if (!m_pAudio || Ff().avcodec_send_packet(m_pAudio, packet) < 0)
            return;
        ReceiveAudio();
    }

    void DrainAudio()
    {
        if (!m_pAudio)
            return;
        Ff().avcodec_send_packet(m_pAudio, nullptr);
        ReceiveAudio();
    }

    // Borrows the pictures' frame. ReadFrame gets here only when the decoder had no picture to
    // give, so nothing is overwritten.
    void ReceiveAudio()
    {
        while (Ff().avcodec_receive_frame(m_pAudio, m_pFrame) == 0)
        {
            // An upper bound that includes samples waiting in the resampler. The buffer grows to
            // it and is then cut to what arrived: bound 1100 and 1088 received leave 2176 stereo
            // values. An error counts as 0, which undoes the growth.
            int outMax = Ff().swr_get_out_samples(m_pResample, m_pFrame->nb_samples);
            if (outMax > 0)
            {
                size_t start = m_Audio.size();
                m_Audio.resize(start + size_t(outMax) * MOVIE_AUDIO_CHANNELS);
                auto* dst = reinterpret_cast<uint8_t*>(m_Audio.data() + start);
                int got = Ff().swr_convert(m_pResample, &dst, outMax, const_cast<const uint8_t**>(m_pFrame->extended_data),
                                      m_pFrame->nb_samples);
                m_Audio.resize(start + size_t(std::max(got, 0)) * MOVIE_AUDIO_CHANNELS);
            }
            Ff().av_frame_unref(m_pFrame);
        }
    }

    // Turns the decoded picture into packed RGB and works out its time. Another size than the
    // movie opened with is refused, so the pictures handed out match GetInfo.
    bool Convert(MovieFrame& out)
    {
        // A stream may change size midway only within the bounds the movie opened with.
        if (m_pFrame->width != int(m_Info.width) || m_pFrame->height != int(m_Info.height))
            return false;
        // Reuses the context until the pixel format changes. Both sizes are equal, so nothing is
        // scaled and point sampling will do.
        m_pScale = Ff().sws_getCachedContext(m_pScale, m_pFrame->width, m_pFrame->height, AVPixelFormat(m_pFrame->format),
                                        m_pFrame->width, m_pFrame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr,
                                        nullptr, nullptr);
        if (!m_pScale)
            return false;
        out.width = m_Info.width;
        out.height = m_Info.height;
        out.rgb.resize(size_t(out.width) * out.height * 3);
        // RGB24 has a single plane, and its rows are packed without padding, as out.rgb expects.
        uint8_t* planes[4] = {out.rgb.data(), nullptr, nullptr, nullptr};
        int strides[4] = {int(out.width) * 3, 0, 0, 0};
        if (Ff().sws_scale(m_pScale, m_pFrame->data, m_pFrame->linesize, 0, m_pFrame->height, planes, strides) !=
            m_pFrame->height)
            return false;
        const double step = m_Info.frameRate > 0 ? 1.0 / m_Info.frameRate : 0.0;
        int64_t pts = m_pFrame->best_effort_timestamp;
        // Used for pictures without a stamp: picture 5 at 10 per second falls at 0.5.
        double time = double(m_Read) * step;
        if (pts != AV_NOPTS_VALUE)
        {
            // Stamps count from the first one seen. In a base of 1/1000, a first stamp of 80 makes
            // stamp 280 come out at 0.2 seconds.
            if (m_FirstPts == AV_NOPTS_VALUE)
                m_FirstPts = pts;
            // In doubles: the stamps of a damaged file can be far enough apart to overflow.
            time = (double(pts) - double(m_FirstPts)) * av_q2d(m_TimeBase) - m_TimeShift;
        }
        if (!std::isfinite(time))
            time = m_LastTime;
        // At 10 pictures per second, a jump from 2.0 to 50002.0 adds 49999.9 to the shift and
        // gives 2.1; a next stamp of 50002.1 then gives 2.2. Without a known rate the step is 0
        // and the picture shares the time before it. Steps backwards are left as they are.
        if (m_Read > 0 && time > m_LastTime + MAX_PICTURE_GAP)
        {
            m_TimeShift += time - (m_LastTime + step);
            time = m_LastTime + step;
        }
        out.time = time;
        m_LastTime = time;
        out.index = m_Read++;
        return true;
    }

    MemoryInput m_Input;
    AVIOContext* m_pIo = nullptr;
    AVFormatContext* m_pFormat = nullptr;
    AVCodecContext* m_pVideo = nullptr;
    AVCodecContext* m_pAudio = nullptr;
    SwsContext* m_pScale = nullptr;
    SwrContext* m_pResample = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    int m_VideoIndex = -1;
    int m_AudioIndex = -1;
    AVRational m_TimeBase{1, 1};
    int64_t m_FirstPts = AV_NOPTS_VALUE;
    double m_LastTime = 0;  // the time of the picture read last
    double m_TimeShift = 0; // taken off every stamp since a damaged stamp jumped ahead
    // Pictures converted so far, which is also the next index; a failed conversion does not count.
    int64_t m_Read = 0;
    bool m_bDraining = false;
    bool m_bOver = false;
    MovieInfo m_Info;
    // Interleaved sound decoded but not yet taken; it grows until TakeAudio empties it.
    std::vector<int16_t> m_Audio;
};

class FfmpegBackend : public MovieBackend
{
public:
    const char* GetName() const override { return "FFmpeg"; }
    std::unique_ptr<Movie> Open(std::vector<uint8_t> bytes, std::string& error) override
    {
        if (bytes.empty())
        {
            error = "empty file";
            return nullptr;
        }
        // Has to succeed before a movie is made, since even the movie's destructor calls through
        // Ff().
        if (!ffmpeg_Api(&error))
            return nullptr;
        auto movie = std::make_unique<FfmpegMovie>();
        if (!movie->Open(std::move(bytes), error))
            return nullptr;
        return movie;
    }
    bool DecodeSoundTrack(const std::vector<uint8_t>& bytes, size_t maxFrames, std::vector<int16_t>& pcm) override
    {
        pcm.clear();
        if (bytes.empty() || maxFrames == 0 || !ffmpeg_Api())
            return false;
        std::string error;
        FfmpegMovie movie;
        // Open takes its bytes by value, so the caller's are copied here. The reason for a failure
        // is dropped, and pcm stays empty.
        return movie.Open(bytes, error) && movie.ReadSoundTrack(maxFrames, pcm);
    }
};
} // namespace

MovieBackend* movie_FfmpegBackend()
{
    // Made on the first call and kept until the program ends; callers must not delete it.
    static FfmpegBackend backend;
    return &backend;
}
