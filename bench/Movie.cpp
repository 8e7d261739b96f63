// Movie playback: a 640 x 480 movie decoded picture by picture through the movie layer (FFmpeg's
// decoder and its conversion to RGB) and copied by the movie player into a 640 x 480 16-bit 5-6-5
// surface, against the layer's decoding of the same file alone, timed on the thread's CPU clock in
// the same run: fps_decode (decoding alone), fps_decode_copy (decoding and the copy) and their ratio
// copy_over_decode, the cost of decode and copy over that of the decode (goal: at most 1.3).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "frontend/TMoviePlayer.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieEncode.h"

namespace
{
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr int32_t kFrames = 30;

// Pictures with something to decode in every part: a gradient that drifts, with a moving band.
std::vector<uint8_t> MakeMovie(std::string& error)
{
    MovieEncodeSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.framesPerSecond = 15;
    spec.frameCount = kFrames;
    spec.picture = [](int32_t index, std::vector<uint8_t>& rgb) {
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
                const bool band = (x + uint32_t(index) * 20) % 160 < 24;
                p[0] = band ? 250 : uint8_t(x / 3 + uint32_t(index) * 4);
                p[1] = uint8_t((y + x / 7) ^ uint32_t(index));
                p[2] = band ? 40 : uint8_t(255 - y / 2);
            }
    };
    return movie_Encode(spec, error);
}

void BM_MovieDecodeAndCopy640x480(benchmark::State& state)
{
    std::string error;
    const std::vector<uint8_t> bytes = MakeMovie(error);
    if (bytes.empty())
    {
        state.SkipWithError(("the movie could not be made: " + error).c_str());
        return;
    }
    std::vector<uint16_t> surface(size_t(kWidth) * kHeight);
    const TMovieSurfaceDesc desc = MoviePlayer_Desc565(kWidth, kHeight, int32_t(kWidth * 2), surface.data());
    const uint32_t type = MoviePlayer_SurfaceType(desc);

    double decoding = 0, copying = 0;
    int64_t pictures = 0;
    MovieFrame frame;
    for (auto _ : state)
    {
        // One pass over the whole movie: opening is part of playing it.
        const double t0 = bench_ThreadSeconds();
        std::unique_ptr<Movie> movie = movie_FfmpegBackend()->Open(bytes, error);
        decoding += bench_ThreadSeconds() - t0;
        if (!movie)
        {
            state.SkipWithError(("the movie does not open: " + error).c_str());
            return;
        }
        for (;;)
        {
            const double a = bench_ThreadSeconds();
            const MovieRead r = movie->ReadFrame(frame);
            const double b = bench_ThreadSeconds();
            decoding += b - a;
            if (r != MovieRead::Frame)
                break;
            MoviePlayer_CopyPicture(frame, desc, type | MOVIE_COPY_ALL);
            benchmark::DoNotOptimize(surface.data());
            copying += bench_ThreadSeconds() - b;
            ++pictures;
        }
    }
    const double n = double(pictures ? pictures : 1);
    state.counters["fps_decode"] = decoding > 0 ? n / decoding : 0.0;
    state.counters["fps_decode_copy"] = decoding + copying > 0 ? n / (decoding + copying) : 0.0;
    state.counters["copy_over_decode"] = decoding > 0 ? (decoding + copying) / decoding : 0.0;
}
BENCHMARK(BM_MovieDecodeAndCopy640x480)->Unit(benchmark::kMillisecond);
}  // namespace
