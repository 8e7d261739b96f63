/*
 * Routes opening a movie and decoding its sound track to one process-wide back end, FFmpeg's until
 * another is set; the pointer is not owned and carries no lock.
 */
#include "platform/movie/Movie.h"

namespace
{
MovieBackend* s_pBackend = nullptr;
}

void movie_SetBackend(MovieBackend* backend) { s_pBackend = backend; }

MovieBackend* movie_GetBackend() { return s_pBackend ? s_pBackend : movie_FfmpegBackend(); }

std::unique_ptr<Movie> movie_Open(std::vector<uint8_t> bytes, std::string& error)
{
    error.clear();
    return movie_GetBackend()->Open(std::move(bytes), error);
}

bool movie_DecodeSoundTrack(const std::vector<uint8_t>& bytes, size_t maxFrames, std::vector<int16_t>& pcm)
{
    pcm.clear();
    return movie_GetBackend()->DecodeSoundTrack(bytes, maxFrames, pcm);
}
