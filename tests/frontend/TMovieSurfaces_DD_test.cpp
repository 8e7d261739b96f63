/*
 * Plays a small generated movie into surfaces held in memory and checks which pixels arrive and
 * how they are put on show. SetUp encodes a red and a blue picture into g_Bytes and points the
 * player's load and clock hooks at Load and Clock, so the movie comes from memory and time moves
 * when a test changes g_Now. The tests wire back and front surfaces into a TMovieSurfaces_DD, hand
 * that to a TMoviePlayer, and then read the player's state, the counters and the pixels.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/TMovieSurfaces_DD.h"
#include "tests/platform_movie/MovieMaker.h"

namespace
{
// A memory surface of the software display layer, counting flips and blits.
class MemorySoftSurface : public GfxSoftSurface
{
public:
    MemorySoftSurface(uint32_t bits, uint32_t w, uint32_t h) : m_Format(gfx_SoftFormatForBits(bits)), m_W(w), m_H(h)
    {
        // Rows are packed without padding: 64 pixels take 128 bytes at 16 bits and 64 bytes at 8
        // bits.
        m_Pitch = int32_t(w * bits / 8);
        m_Memory.assign(size_t(m_Pitch) * h, 0);
    }
    uint32_t GetWidth() const override { return m_W; }
    uint32_t GetHeight() const override { return m_H; }
    GfxSoftPixelFormat GetFormat() const override { return m_Format; }
    bool IsPrimary() const override { return false; }
    GfxResult Lock(uint32_t, GfxSoftLock& lock) override
    {
        if (failLock)
            return GfxResult::Failed;
        lock.bits = m_Memory.data();
        lock.pitch = m_Pitch;
        lock.width = m_W;
        lock.height = m_H;
        lock.format = m_Format;
        ++locks;
        return GfxResult::Ok;
    }
    GfxResult Unlock() override
    {
        ++unlocks;
        return GfxResult::Ok;
    }
    GfxResult IsLost() override { return GfxResult::Ok; }
    GfxResult Restore() override { return GfxResult::Ok; }
    std::unique_ptr<GfxSoftSurface> GetAttachedBackBuffer(GfxResult& result) override
    {
        result = GfxResult::Failed;
        return nullptr;
    }
    GfxResult Flip(bool wait) override
    {
        // The step differs by the wait flag, so one number checks both the count and the flag: a
        // single flip that does not wait would give 100, not 1.
        flips += wait ? 1 : 100;
        return GfxResult::Ok;
    }
    GfxResult Blit(const GfxRect*, GfxSoftSurface*, const GfxRect*, bool) override
    {
        ++blits;
        return GfxResult::Ok;
    }
    GfxResult SetPalette(GfxSoftPalette*) override { return GfxResult::Ok; }
    GfxSoftPalette* GetPalette() const override { return nullptr; }
    GfxResult SetClipper(GfxSoftClipper*) override { return GfxResult::Ok; }

    uint16_t Pixel16(uint32_t x, uint32_t y) const
    {
        uint16_t p;
        // Valid for 16-bit surfaces, as x is scaled by two bytes. Pixel (10, 10) at a pitch of 128
        // lies at byte 1300. Copying avoids reading a byte buffer through a uint16_t pointer.
        std::memcpy(&p, m_Memory.data() + size_t(y) * size_t(m_Pitch) + x * 2, 2);
        return p;
    }

    bool failLock = false;
    int locks = 0, unlocks = 0, flips = 0, blits = 0;

private:
    GfxSoftPixelFormat m_Format;
    uint32_t m_W, m_H;
    int32_t m_Pitch;
    std::vector<uint8_t> m_Memory;
};

std::vector<uint8_t> g_Bytes;
bool Load(const char*, std::vector<uint8_t>& bytes)
{
    bytes = g_Bytes;
    return !bytes.empty();
}
// SetUp does not reset this, so tests step it forward from its current value and do not set an
// absolute time.
double g_Now = 0;
double Clock() { return g_Now; }

class MovieSurfacesDDTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MovieMakerSpec spec;
        spec.pictures = {{255, 0, 0}, {0, 0, 255}};
        std::string error;
        g_Bytes = MakeTestMovie(spec, error);
        // A fatal failure here also keeps the test body from running, so no test plays an empty
        // movie.
        ASSERT_FALSE(g_Bytes.empty()) << error;
        TMoviePlayer::s_pfnLoad = Load;
        TMoviePlayer::s_pfnClock = Clock;
    }
};

TEST_F(MovieSurfacesDDTest, FullScreenFlipsTheSixteenBitBackBuffer)
{
    MemorySoftSurface back(16, 64, 48), front(16, 64, 48);
    TMovieSurfaces_DD surfaces(&back, &front, nullptr, true);
    TMoviePlayer player("intro", true, &surfaces);
    ASSERT_TRUE(player.IsReady());
    EXPECT_EQ(player.GetSurfaceType(), MOVIE_SURFACE_565);
    EXPECT_TRUE(player.PlayFrame());
    EXPECT_EQ(front.flips, 1) << "one waiting flip";
    // Full red in 5-6-5 is 31 in the top five bits, 31 << 11 = 0xF800; full blue is 31 in the
    // lowest five, 0x001F.
    EXPECT_EQ(back.Pixel16(10, 10), 0xF800);
    g_Now += 0.1;
    // False marks the last picture, not a failure: blue is still drawn and flipped, which brings
    // the count to two.
    EXPECT_FALSE(player.PlayFrame());
    EXPECT_EQ(back.Pixel16(10, 10), 0x001F);
    EXPECT_EQ(front.flips, 2);
    EXPECT_EQ(back.locks, back.unlocks);
}

TEST_F(MovieSurfacesDDTest, PalettisedBackBufferIsNotReady)
{
    MemorySoftSurface back(8, 64, 48), front(8, 64, 48);
    TMovieSurfaces_DD surfaces(&back, &front, nullptr, true);
    TMoviePlayer player("intro", true, &surfaces);
    // The movie data opens whatever the surface is; it is the 8-bit format that keeps the player
    // from being ready.
    EXPECT_TRUE(player.IsOpen());
    EXPECT_FALSE(player.IsReady());
}

TEST_F(MovieSurfacesDDTest, NoBackBufferOrNoWindowToShowIn)
{
    MemorySoftSurface front(16, 64, 48);
    TMovieSurfaces_DD none(nullptr, &front, nullptr, true);
    TMoviePlayer a("intro", true, &none);
    EXPECT_FALSE(a.IsReady());

    // Windowed without a window: nowhere to show the picture, so the movie ends.
    MemorySoftSurface back(16, 64, 48);
    TMovieSurfaces_DD windowless(&back, &front, nullptr, false);
    TMoviePlayer b("intro", true, &windowless);
    ASSERT_TRUE(b.IsReady());
    EXPECT_FALSE(b.PlayFrame());
    // The player was ready, so the refusal comes at show time, and nothing may have been blitted
    // to the front surface.
    EXPECT_EQ(front.blits, 0);
}
} // namespace
