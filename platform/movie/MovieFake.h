#pragma once
// The scripted movie back end: Open hands out the next scripted movie (or fails as scripted), whose
// pictures and sound are given by the test, and whose ReadFrame can end in a damaged read. Every
// call is recorded. Install it with movie_SetBackend.
#include <deque>
#include <string>
#include <vector>

#include "platform/fake/FakeCalls.h"
#include "platform/movie/Movie.h"

enum class MovieCall : uint8_t
{
    Open,
    ReadFrame,
    Close,
    DecodeSoundTrack,
    Count
};
const char* movie_CallName(MovieCall call);

struct MovieRecord
{
    MovieCall call = MovieCall::Open;
    size_t bytes = 0;   // Open: the size handed over
    int64_t index = -1; // ReadFrame: the picture handed out, -1 for none
    std::string ToString() const;
};

struct MovieScript
{
    MovieInfo info;
    std::vector<MovieFrame> frames; // handed out in order; index is filled in
    std::vector<int16_t> audio;     // handed out with the first picture, and by DecodeSoundTrack
    bool damagedAtEnd = false;      // after the last picture: Error instead of End
};

class MovieFakeBackend : public MovieBackend
{
public:
    const char* GetName() const override { return "fake"; }
    std::unique_ptr<Movie> Open(std::vector<uint8_t> bytes, std::string& error) override;
    // The sound of the movie the next Open hands out (a failure scripted for this call, or no movie
    // scripted: false).
    bool DecodeSoundTrack(const std::vector<uint8_t>& bytes, size_t maxFrames, std::vector<int16_t>& pcm) override;

    // The movie the next Open hands out; without one, Open fails with "no movie scripted".
    void AddMovie(MovieScript script) { m_Scripts.push_back(std::move(script)); }
    void FailNext(MovieCall call, std::string error, int times = 1) { m_Failures.FailNext(call, std::move(error), times); }

    const std::vector<MovieRecord>& Records() const { return m_Recorder.Records(); }
    size_t Count(MovieCall call) const { return m_Recorder.Count(call); }
    std::string Log() const { return m_Recorder.Log(); }

    // A solid picture of one colour.
    static MovieFrame SolidFrame(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, double time);

private:
    friend class MovieFakeMovie;
    std::deque<MovieScript> m_Scripts;
    FakeRecorder<MovieRecord> m_Recorder;
    FakeFailures<MovieCall, std::string> m_Failures;
};
