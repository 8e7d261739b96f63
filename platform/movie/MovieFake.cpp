/*
 * Plays scripted movies in place of a decoder and records opens, reads, closes and sound track
 * decodes. Open moves the front script out of the queue into a movie of its own, while
 * DecodeSoundTrack only looks at the front one, so the same movie can be opened afterwards. Movies
 * keep a reference to the back end for its recorder and failures, so it must outlive them.
 */
#include "platform/movie/MovieFake.h"

#include <algorithm>
#include <cstdio>

const char* movie_CallName(MovieCall call)
{
    switch (call)
    {
    case MovieCall::Open: return "Open";
    case MovieCall::ReadFrame: return "ReadFrame";
    case MovieCall::Close: return "Close";
    case MovieCall::DecodeSoundTrack: return "DecodeSoundTrack";
    case MovieCall::Count: break;
    }
    return "?";
}

std::string MovieRecord::ToString() const
{
    char text[96];
    std::snprintf(text, sizeof text, "%s bytes=%zu index=%lld", movie_CallName(call), bytes, (long long)index);
    return text;
}

class MovieFakeMovie : public Movie
{
public:
    MovieFakeMovie(MovieFakeBackend& owner, MovieScript script) : m_Owner(owner), m_Script(std::move(script)) {}
    ~MovieFakeMovie() override { m_Owner.m_Recorder.Add(MovieRecord{MovieCall::Close, 0, -1}); }

    const MovieInfo& GetInfo() const override { return m_Script.info; }

    MovieRead ReadFrame(MovieFrame& out) override
    {
        MovieRecord record{MovieCall::ReadFrame, 0, -1};
        MovieRead result;
        // The first Error sets m_bOver, and later reads give End, as with the FFmpeg movie.
        if (m_Owner.m_Failures.Next(MovieCall::ReadFrame) || m_bOver)
            result = m_bOver ? MovieRead::End : MovieRead::Error;
        else if (m_Next < m_Script.frames.size())
        {
            out = m_Script.frames[m_Next];
            // Overwrites whatever index the script gave with the picture's position.
            out.index = int64_t(m_Next++);
            record.index = out.index;
            result = MovieRead::Frame;
        }
        else
            result = m_Script.damagedAtEnd ? MovieRead::Error : MovieRead::End;
        if (result == MovieRead::Error)
            m_bOver = true;
        m_Owner.m_Recorder.Add(record);
        return result;
    }

    size_t TakeAudio(std::vector<int16_t>& pcm) override
    {
        // No sound before the first picture; after it the whole track is appended at once, and
        // later calls return 0. The count is per channel pair: 8 stereo values are 4 frames.
        if (m_Next == 0)
            return 0;
        size_t frames = m_Script.audio.size() / MOVIE_AUDIO_CHANNELS;
        pcm.insert(pcm.end(), m_Script.audio.begin(), m_Script.audio.end());
        m_Script.audio.clear();
        return frames;
    }

private:
    MovieFakeBackend& m_Owner;
    MovieScript m_Script;
    size_t m_Next = 0;
    bool m_bOver = false;
};

std::unique_ptr<Movie> MovieFakeBackend::Open(std::vector<uint8_t> bytes, std::string& error)
{
    m_Recorder.Add(MovieRecord{MovieCall::Open, bytes.size(), -1});
    // Comes before the queue is touched, so a scripted failure leaves the next movie in place.
    if (auto failure = m_Failures.Next(MovieCall::Open))
    {
        error = *failure;
        return nullptr;
    }
    if (m_Scripts.empty())
    {
        error = "no movie scripted";
        return nullptr;
    }
    MovieScript script = std::move(m_Scripts.front());
    m_Scripts.pop_front();
    return std::make_unique<MovieFakeMovie>(*this, std::move(script));
}

bool MovieFakeBackend::DecodeSoundTrack(const std::vector<uint8_t>& bytes, size_t maxFrames, std::vector<int16_t>& pcm)
{
    m_Recorder.Add(MovieRecord{MovieCall::DecodeSoundTrack, bytes.size(), -1});
    pcm.clear();
    if (m_Failures.Next(MovieCall::DecodeSoundTrack) || m_Scripts.empty())
        return false;
    const std::vector<int16_t>& audio = m_Scripts.front().audio;
    // The limit is in sample frames: 3 frames of stereo keep at most 6 values.
    pcm.assign(audio.begin(), audio.begin() + ptrdiff_t(std::min(audio.size(), maxFrames * MOVIE_AUDIO_CHANNELS)));
    return !pcm.empty();
}

MovieFrame MovieFakeBackend::SolidFrame(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, double time)
{
    MovieFrame frame;
    frame.width = width;
    frame.height = height;
    frame.time = time;
    frame.rgb.resize(size_t(width) * height * 3);
    // The size is a multiple of 3, so i + 2 stays inside.
    for (size_t i = 0; i < frame.rgb.size(); i += 3)
    {
        frame.rgb[i] = r;
        frame.rgb[i + 1] = g;
        frame.rgb[i + 2] = b;
    }
    return frame;
}
