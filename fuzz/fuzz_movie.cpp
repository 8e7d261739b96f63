// The movie layer over hostile bytes, through the player onto a 16-bit back buffer in memory: every
// movie ends (as finished, damaged or refused) within a bounded number of passes, and every copy stays
// inside the buffer (the sanitizers watch that). The sound track decoded ahead stays within its bound.
#include <cstdint>
#include <cstring>
#include <vector>

#include "frontend/TMoviePlayer.h"
#include "fuzz/FuzzCommon.h"

namespace
{
std::vector<uint8_t> s_Input;
double s_Now = 0;

bool LoadInput(const char*, std::vector<uint8_t>& bytes)
{
    bytes = s_Input;
    return true;
}
double Clock() { return s_Now; }

class BackBuffer : public TMovieSurfaces
{
public:
    BackBuffer() : memory(size_t(kPitch) * kHeight) {}
    bool LockBack(TMovieSurfaceDesc& d) override
    {
        d = MoviePlayer_Desc565(kWidth, kHeight, kPitch, memory.data());
        return true;
    }
    void UnlockBack() override {}
    bool DescribeBack(TMovieSurfaceDesc& d) override { return LockBack(d); }
    bool Present() override { return true; }

    static constexpr uint32_t kWidth = 96, kHeight = 72;
    static constexpr int32_t kPitch = 96 * 2;
    std::vector<uint8_t> memory;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    s_Input.assign(data, data + size);
    TMoviePlayer::s_pfnLoad = LoadInput;
    TMoviePlayer::s_pfnClock = Clock;
    BackBuffer buffer;
    TMoviePlayer player("fuzz", false, &buffer);
    int passes = 0;
    while (player.PlayFrame())
    {
        s_Now += 1.0; // every pass a picture is due
        if (++passes > 100000)
            fuzz::Broken("the movie never ended");
    }
    player.Close();

    std::vector<int16_t> pcm;
    constexpr size_t kMaxFrames = 5 * MOVIE_AUDIO_RATE;
    if (movie_DecodeSoundTrack(s_Input, kMaxFrames, pcm) == pcm.empty() || pcm.size() > kMaxFrames * MOVIE_AUDIO_CHANNELS ||
        pcm.size() % MOVIE_AUDIO_CHANNELS != 0)
        fuzz::Broken("the sound track broke its bound");
    return 0;
}
