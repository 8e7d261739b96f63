#pragma once
// The movie layer: a movie held in memory (the bytes the asset manager handed over) is demuxed and
// decoded into RGB pictures, each with its presentation time, and its sound track into 16-bit PCM.
//
// Every open goes to the back end installed with movie_SetBackend: FFmpeg unless another was
// installed. Tests of the player's logic install the fake (MovieFake.h), which plays scripted
// pictures. A movie whose data is damaged ends as if it had finished: ReadFrame answers Error once,
// and End from then on; it never reads outside the bytes it was given.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The sound track comes out as interleaved stereo at this rate, whatever the movie holds.
constexpr int32_t MOVIE_AUDIO_RATE = 44100;
constexpr int32_t MOVIE_AUDIO_CHANNELS = 2;
// Pictures larger than this on either side are refused (they cannot be a movie of this game).
constexpr uint32_t MOVIE_MAX_SIDE = 4096;
// A sound track decoded ahead is cut after this many seconds (a hostile file cannot make it grow
// without end).
constexpr int32_t MOVIE_MAX_SOUND_SECONDS = 600;

struct MovieInfo
{
    uint32_t width = 0;
    uint32_t height = 0;
    int64_t frameCount = 0; // what the container announces; 0 when it does not say
    double frameRate = 0;   // pictures per second; 0 when unknown
    bool hasAudio = false;
};

// One decoded picture: width * height pixels of 3 bytes (red, green, blue), top row first.
struct MovieFrame
{
    std::vector<uint8_t> rgb;
    uint32_t width = 0;
    uint32_t height = 0;
    double time = 0;    // presentation time in seconds from the start of the movie
    int64_t index = -1; // 0 for the first picture read
};

enum class MovieRead : uint8_t
{
    Frame, // `out` holds the next picture
    End,   // no more pictures
    Error, // the data is damaged: the movie is over
};

class Movie
{
public:
    virtual ~Movie() = default;
    virtual const MovieInfo& GetInfo() const = 0;
    // The next picture in presentation order.
    virtual MovieRead ReadFrame(MovieFrame& out) = 0;
    // Appends the sound decoded so far (interleaved stereo samples at MOVIE_AUDIO_RATE) and answers
    // the number of sample frames appended. Sound is decoded as the pictures are read.
    virtual size_t TakeAudio(std::vector<int16_t>& pcm) = 0;
};

class MovieBackend
{
public:
    virtual ~MovieBackend() = default;
    virtual const char* GetName() const = 0;
    // Null with `error` set when the bytes are no movie it can play.
    virtual std::unique_ptr<Movie> Open(std::vector<uint8_t> bytes, std::string& error) = 0;
    // The whole sound track of the movie in the bytes, decoded ahead without its pictures:
    // interleaved stereo at MOVIE_AUDIO_RATE, at most maxFrames sample frames, replacing `pcm`. False
    // (pcm empty) when the bytes are no movie it can play or the movie has no sound; a track damaged
    // part of the way keeps what was decoded before the damage.
    virtual bool DecodeSoundTrack(const std::vector<uint8_t>& bytes, size_t maxFrames, std::vector<int16_t>& pcm) = 0;
};

// The FFmpeg back end (one object for the program).
MovieBackend* movie_FfmpegBackend();
// Null restores the FFmpeg back end.
void movie_SetBackend(MovieBackend* backend);
MovieBackend* movie_GetBackend();
// Open on the installed back end.
std::unique_ptr<Movie> movie_Open(std::vector<uint8_t> bytes, std::string& error);
// DecodeSoundTrack on the installed back end.
bool movie_DecodeSoundTrack(const std::vector<uint8_t>& bytes, size_t maxFrames, std::vector<int16_t>& pcm);
