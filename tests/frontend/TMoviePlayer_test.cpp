/*
 * Drives TMoviePlayer without a window, disk or real clock, checking pixels, timing, sound
 * streaming and behaviour on failing input. Tests put movie bytes in a table under a name, build a
 * player over an in-memory back buffer, then step a hand-moved clock between PlayFrame calls and
 * compare pixels and call counts. The file table, the clock, the player's hooks and the movie and
 * audio back ends are global, so the fixtures set them up before each test. Surfaces and fakes are
 * declared ahead of the player that uses them, so they outlive it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "frontend/TMoviePlayer.h"
#include "library/sound/SoundStartup.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioFake.h"
#include "platform/audio/AudioWav.h"
#include "platform/movie/MovieFake.h"
#include "tests/common/TempLog.h"
#include "tests/platform_movie/MovieMaker.h"

namespace
{
// A back buffer in memory with the format a test gives it, counting what the player did.
class MemorySurfaces : public TMovieSurfaces
{
public:
    MemorySurfaces(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t width = 80, uint32_t height = 60)
    {
        desc.bitCount = bits;
        desc.redMask = r;
        desc.greenMask = g;
        desc.blueMask = b;
        desc.width = width;
        desc.height = height;
        // At 16 bits and a width of 80 this gives 80 * 2 + 12 = 172 bytes a row, so a copy that
        // took the width for the pitch would land in the wrong place. The max keeps a depth below
        // 8 bits from yielding zero bytes per pixel.
        desc.pitch = int32_t(width * std::max(bits / 8, 1u) + 12); // rows padded past the picture
        // The filler shows which bytes were never written: an untouched 16-bit pixel reads back as
        // 0xEEEE.
        memory.assign(size_t(desc.pitch) * height, 0xEE);
    }
    bool LockBack(TMovieSurfaceDesc& out) override
    {
        // Failed attempts count too, so locks and unlocks can match only when no lock was refused.
        ++locks;
        if (failLock)
            return false;
        out = desc;
        out.bits = memory.data();
        return true;
    }
    void UnlockBack() override { ++unlocks; }
    bool DescribeBack(TMovieSurfaceDesc& out) override
    {
        // Hands out the stored format without setting the bits pointer to the memory, unlike
        // LockBack, so a caller learns the layout but gets nothing to draw on.
        out = desc;
        return describable;
    }
    bool Present() override
    {
        ++presents;
        return presentable;
    }
    uint32_t Pixel16(uint32_t x, uint32_t y) const
    {
        uint16_t p;
        // Rows are found by the pitch and not by the width. Copying the two bytes avoids reading
        // the byte buffer through a uint16_t pointer.
        std::memcpy(&p, memory.data() + size_t(y) * size_t(desc.pitch) + x * 2, 2);
        return p;
    }

    TMovieSurfaceDesc desc;
    std::vector<uint8_t> memory;
    bool failLock = false;
    bool describable = true;
    bool presentable = true;
    int locks = 0, unlocks = 0, presents = 0;
};

std::map<std::string, std::vector<uint8_t>> g_Files;
double g_Now = 0;

bool LoadFromTable(const char* name, std::vector<uint8_t>& bytes)
{
    auto it = g_Files.find(name);
    if (it == g_Files.end())
        return false;
    // The table keeps its own copy, so several players in one test can load the same name.
    bytes = it->second;
    return true;
}
double TestClock() { return g_Now; }

class MoviePlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Files.clear();
        // Starting away from zero matters: a player that compared picture times with the raw
        // clock, and not with the time since it began, would find the picture for 0.1 s already
        // due.
        g_Now = 100.0;
        TMoviePlayer::s_pfnLoad = LoadFromTable;
        TMoviePlayer::s_pfnClock = TestClock;
    }
    // Test locals are gone by the time this runs, so a fake back end that a test installed must
    // not stay registered.
    void TearDown() override { movie_SetBackend(nullptr); }

    static void AddMovie(const std::string& name, std::vector<MovieMakerColour> colours)
    {
        MovieMakerSpec spec;
        spec.pictures = std::move(colours);
        std::string error;
        g_Files[name] = MakeTestMovie(spec, error);
        // A failed assertion returns from this helper only; the calling test carries on with an
        // empty file under that name.
        ASSERT_FALSE(g_Files[name].empty()) << error;
    }
};

// Both the depth and the exact masks decide the type. A 16-bit surface with 4-4-4 masks, or with
// red and blue swapped in 5-6-5, counts as unsupported.
TEST(MoviePlayerSurfaceType, FromThePixelFormat)
{
    struct Case
    {
        uint32_t bits, r, g, b, type;
    };
    const Case cases[] = {
        {16, 0xF800, 0x07E0, 0x001F, MOVIE_SURFACE_565}, {16, 0x7C00, 0x03E0, 0x001F, MOVIE_SURFACE_555},
        {24, 0xFF0000, 0xFF00, 0xFF, MOVIE_SURFACE_24},  {32, 0xFF0000, 0xFF00, 0xFF, MOVIE_SURFACE_32},
        {8, 0, 0, 0, MOVIE_SURFACE_UNSUPPORTED},         {16, 0x0F00, 0x00F0, 0x000F, MOVIE_SURFACE_UNSUPPORTED},
        {16, 0x001F, 0x07E0, 0xF800, MOVIE_SURFACE_UNSUPPORTED},
    };
    for (const Case& c : cases)
    {
        TMovieSurfaceDesc d;
        d.bitCount = c.bits;
        d.redMask = c.r;
        d.greenMask = c.g;
        d.blueMask = c.b;
        EXPECT_EQ(MoviePlayer_SurfaceType(d), c.type) << c.bits << " " << std::hex << c.r;
    }
}

// A movie made by the encoders plays picture by picture onto 16-bit surfaces of both layouts with the
// right colours; the padding past each row stays untouched.
TEST_F(MoviePlayerTest, SixteenBitLayoutsGetTheRightColours)
{
    // The expected values drop the low bits without rounding. For {12, 200, 77} in 5-6-5: 12 >> 3
    // = 1, 200 >> 2 = 50 and 77 >> 3 = 9, so 0x0800 + 0x0640 + 0x0009 = 0x0E49. In 5-5-5 green
    // becomes 200 >> 3 = 25, giving 0x0400 + 0x0320 + 0x0009 = 0x0729.
    struct Colour
    {
        MovieMakerColour rgb;
        uint32_t p565, p555;
    };
    const Colour colours[] = {
        {{255, 0, 0}, 0xF800, 0x7C00},     {{0, 255, 0}, 0x07E0, 0x03E0},   {{0, 0, 255}, 0x001F, 0x001F},
        {{12, 200, 77}, 0x0E49, 0x0729},   {{255, 255, 255}, 0xFFFF, 0x7FFF}, {{0, 0, 0}, 0x0000, 0x0000},
    };
    std::vector<MovieMakerColour> pictures;
    for (const Colour& c : colours)
        pictures.push_back(c.rgb);
    AddMovie("intro.mkv", pictures);

    // The clock is not reset between the layouts, so the second player starts at a later time and
    // must count from its own start.
    for (bool is565 : {true, false})
    {
        SCOPED_TRACE(is565 ? "5-6-5" : "5-5-5");
        MemorySurfaces surfaces = is565 ? MemorySurfaces(16, 0xF800, 0x07E0, 0x001F)
                                        : MemorySurfaces(16, 0x7C00, 0x03E0, 0x001F);
        TMoviePlayer player("intro.mkv", false, &surfaces);
        ASSERT_TRUE(player.IsReady());
        EXPECT_EQ(player.GetSurfaceType(), is565 ? MOVIE_SURFACE_565 : MOVIE_SURFACE_555);
        for (size_t i = 0; i < std::size(colours); ++i)
        {
            SCOPED_TRACE(i);
            const bool last = i + 1 == std::size(colours);
            // False arrives together with the last picture, not on a call after it; the picture is
            // still presented, as the next check shows.
            EXPECT_EQ(player.PlayFrame(), !last);
            EXPECT_EQ(surfaces.presents, int(i + 1));
            const uint32_t want = is565 ? colours[i].p565 : colours[i].p555;
            EXPECT_EQ(surfaces.Pixel16(0, 0), want);
            // The picture covers 64 by 48 pixels at the top left of the 80 by 60 surface, so this
            // is its last pixel. Column 64 and row 48 are still inside the surface and catch a
            // copy that runs too far right or down.
            EXPECT_EQ(surfaces.Pixel16(63, 47), want);
            EXPECT_EQ(surfaces.Pixel16(64, 0), 0xEEEEu) << "beyond the picture";
            EXPECT_EQ(surfaces.Pixel16(0, 48), 0xEEEEu) << "below the picture";
            g_Now += 0.1;
        }
        EXPECT_EQ(surfaces.locks, surfaces.unlocks);
        EXPECT_EQ(player.Close(), 0);
    }
}

TEST_F(MoviePlayerTest, TwentyFourAndThirtyTwoBitByteOrder)
{
    AddMovie("m", {{10, 20, 30}});
    for (uint32_t bits : {24u, 32u})
    {
        MemorySurfaces surfaces(bits, 0xFF0000, 0xFF00, 0xFF);
        TMoviePlayer player("m", false, &surfaces);
        ASSERT_TRUE(player.IsReady());
        player.PlayFrame();
        // Looks at pixel (7, 5): byte 252 * 5 + 21 = 1281 at 24 bits and 332 * 5 + 28 = 1688 at 32
        // bits. With red in the highest mask, a little-endian pixel holds blue first, so {10, 20,
        // 30} is stored as 30, 20, 10.
        const uint8_t* p = surfaces.memory.data() + surfaces.desc.pitch * 5 + 7 * (bits / 8);
        EXPECT_EQ(p[0], 30) << bits;
        EXPECT_EQ(p[1], 20) << bits;
        EXPECT_EQ(p[2], 10) << bits;
        if (bits == 32)
        {
            // The spare byte has to be written as zero; left alone it would still hold the 0xEE
            // filler.
            EXPECT_EQ(p[3], 0);
        }
    }
}

// Pictures wait for their presentation time against the clock.
TEST_F(MoviePlayerTest, NextPictureOnlyWhenDue)
{
    AddMovie("m", {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
    MemorySurfaces surfaces(16, 0xF800, 0x07E0, 0x001F);
    TMoviePlayer player("m", false, &surfaces);
    ASSERT_TRUE(player.IsReady());
    EXPECT_TRUE(player.PlayFrame());
    EXPECT_EQ(surfaces.presents, 1);
    // Pictures are 0.1 s apart, so this is halfway to the second one. The call must answer true,
    // since the movie goes on, yet neither lock nor present.
    g_Now += 0.05;
    EXPECT_TRUE(player.PlayFrame()) << "not due yet";
    EXPECT_EQ(surfaces.presents, 1);
    EXPECT_EQ(surfaces.locks, 2) << "one at construction, one for the first picture";
    EXPECT_EQ(surfaces.Pixel16(3, 3), 0xF800u);
    g_Now += 0.05;
    EXPECT_TRUE(player.PlayFrame());
    EXPECT_EQ(surfaces.presents, 2);
    EXPECT_EQ(surfaces.Pixel16(3, 3), 0x07E0u);
    g_Now += 1.0; // late: the next picture shows at once
    EXPECT_FALSE(player.PlayFrame()) << "the last picture";
    EXPECT_EQ(surfaces.Pixel16(3, 3), 0x001Fu);
    // Calling again after the end is allowed: it answers false and shows nothing, so the count
    // stays at three.
    EXPECT_FALSE(player.PlayFrame());
    EXPECT_EQ(surfaces.presents, 3);
}

TEST_F(MoviePlayerTest, OnePictureMovieEndsWithItsFirstShownPicture)
{
    AddMovie("one", {{0, 255, 0}});
    MemorySurfaces surfaces(16, 0xF800, 0x07E0, 0x001F);
    TMoviePlayer player("one", false, &surfaces);
    ASSERT_TRUE(player.IsReady());
    // To answer false here the player must already know that no second picture follows, which
    // means looking past the one it shows.
    EXPECT_FALSE(player.PlayFrame());
    EXPECT_EQ(surfaces.presents, 1);
    EXPECT_EQ(surfaces.Pixel16(0, 0), 0x07E0u);
}

TEST_F(MoviePlayerTest, PalettisedSurfaceOpensButIsNotReady)
{
    AddMovie("m", {{255, 0, 0}});
    MemorySurfaces surfaces(8, 0, 0, 0);
    TMoviePlayer player("m", true, &surfaces);
    // Open and ready are separate states: the movie opens although its pictures cannot be drawn on
    // this surface.
    EXPECT_TRUE(player.IsOpen());
    EXPECT_FALSE(player.IsReady());
    EXPECT_EQ(player.GetSurfaceType(), MOVIE_SURFACE_UNSUPPORTED);
    EXPECT_FALSE(player.PlayFrame());
    EXPECT_EQ(surfaces.presents, 0);
}

// The movie itself is good in all three cases, so each refusal comes from the surface: none at
// all, one that neither locks nor describes itself, and one that describes itself but cannot be
// locked.
TEST_F(MoviePlayerTest, NoSurfaceOrUnreadableSurfaceIsNotReady)
{
    AddMovie("m", {{255, 0, 0}});
    TMoviePlayer none("m", false, nullptr);
    EXPECT_FALSE(none.IsReady());
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.Close(), 0);

    MemorySurfaces unreadable(16, 0xF800, 0x07E0, 0x001F);
    unreadable.failLock = true;
    unreadable.describable = false;
    TMoviePlayer a("m", false, &unreadable);
    EXPECT_FALSE(a.IsReady());
    EXPECT_FALSE(a.IsOpen());

    // A description without memory (the lock failed) is no surface to play on either.
    unreadable.describable = true;
    TMoviePlayer b("m", false, &unreadable);
    EXPECT_FALSE(b.IsReady());
}

TEST_F(MoviePlayerTest, CloseOfANeverOpenedPlayerAnswersZero)
{
    MemorySurfaces surfaces(16, 0xF800, 0x07E0, 0x001F);
    TMoviePlayer player("absent", false, &surfaces);
    EXPECT_FALSE(player.IsOpen());
    // Construction may already have locked the surface, so the count is taken here and compared
    // with later values instead of with zero.
    const int locks = surfaces.locks;
    EXPECT_EQ(player.Close(), 0);
    EXPECT_EQ(surfaces.locks, locks);
    EXPECT_EQ(surfaces.presents, 0);
    EXPECT_FALSE(player.PlayFrame()) << "the surfaces are forgotten";
    EXPECT_EQ(surfaces.locks, locks);
}

TEST_F(MoviePlayerTest, MissingOrUnplayableMovieIsSkippedWithOneLogLine)
{
    // The junk entry loads but is no movie, while the absent name fails at loading; both must end
    // in the same single log line.
    g_Files["junk.mkv"] = std::vector<uint8_t>(2000, 0x33);
    for (const char* name : {"absent.mkv", "junk.mkv"})
    {
        SCOPED_TRACE(name);
        // Created before the player so that messages from construction are caught. The counts are
        // read after PlayFrame, which therefore must not log the skip a second time.
        TempLog log;
        MemorySurfaces surfaces(16, 0xF800, 0x07E0, 0x001F);
        TMoviePlayer player(name, false, &surfaces);
        EXPECT_FALSE(player.IsReady());
        EXPECT_FALSE(player.PlayFrame());
        EXPECT_EQ(log.Count("skipped"), 1);
        EXPECT_EQ(log.Count(name), 1);
        EXPECT_EQ(surfaces.presents, 0);
    }
}

TEST_F(MoviePlayerTest, BackBufferThatCannotBeLockedOrShownEndsTheMovie)
{
    AddMovie("m", {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    for (bool lockFails : {true, false})
    {
        MemorySurfaces surfaces(16, 0xF800, 0x07E0, 0x001F);
        TMoviePlayer player("m", false, &surfaces);
        ASSERT_TRUE(player.IsReady());
        // The failures are switched on after construction, which itself needs a working lock. The
        // first pass refuses the lock, the second lets it through and refuses Present. With three
        // pictures in the movie, a false on the first call cannot mean that the last one was
        // reached.
        surfaces.failLock = lockFails;
        surfaces.presentable = lockFails;
        EXPECT_FALSE(player.PlayFrame()) << (lockFails ? "lock" : "present");
    }
}

// Damaged movies end as if they had finished: the player answers false within the pictures the file
// could hold and never crashes (the sanitizer build watches the copies).
TEST_F(MoviePlayerTest, DamagedMovieEndsAsIfFinished)
{
    AddMovie("good", std::vector<MovieMakerColour>(10, MovieMakerColour{50, 100, 150}));
    const std::vector<uint8_t> good = g_Files["good"];
    g_Files["cut"] = std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(good.size() * 2 / 3));
    std::vector<uint8_t> flipped = good;
    // The first third stays intact, then every 41st byte is inverted, so the damage starts well
    // into the file. A 3000-byte movie would be changed at 1000, 1041, 1082 and so on.
    for (size_t i = good.size() / 3; i < flipped.size(); i += 41)
        flipped[i] ^= 0xFF;
    g_Files["flipped"] = flipped;
    for (const char* name : {"cut", "flipped"})
    {
        SCOPED_TRACE(name);
        MemorySurfaces surfaces(16, 0xF800, 0x07E0, 0x001F);
        TMoviePlayer player(name, false, &surfaces);
        int calls = 0;
        // The limit of 100 keeps a player that never ends from hanging the test. Readiness is not
        // asserted, because a damaged file may also fail to open; PlayFrame then has to answer
        // false at once.
        while (calls < 100 && player.PlayFrame())
        {
            ++calls;
            g_Now += 0.1;
        }
        EXPECT_LT(calls, 12);
        EXPECT_LE(surfaces.presents, 10);
        EXPECT_EQ(surfaces.locks, surfaces.unlocks);
    }
}

// Decoding errors from the back end end the movie after the pictures already shown.
TEST_F(MoviePlayerTest, ReadErrorEndsTheMovie)
{
    MovieFakeBackend fake;
    movie_SetBackend(&fake);
    MovieScript script;
    script.frames = {MovieFakeBackend::SolidFrame(8, 8, 255, 0, 0, 0.0), MovieFakeBackend::SolidFrame(8, 8, 0, 0, 255, 0.1)};
    script.damagedAtEnd = true;
    fake.AddMovie(script);
    // One byte is enough for loading to succeed; the pictures come from the fake's script.
    g_Files["fake"] = {1};
    MemorySurfaces surfaces(16, 0xF800, 0x07E0, 0x001F);
    TMoviePlayer player("fake", false, &surfaces);
    ASSERT_TRUE(player.IsReady());
    EXPECT_TRUE(player.PlayFrame());
    g_Now += 0.1;
    EXPECT_FALSE(player.PlayFrame()) << "the damaged read after the second picture ends it";
    EXPECT_EQ(surfaces.presents, 2);
    EXPECT_EQ(surfaces.Pixel16(0, 0), 0x001Fu);
    // Two reads deliver pictures and the third fails. That third read happens within the second
    // PlayFrame, which is how the call can show its picture and still answer false.
    EXPECT_EQ(fake.Count(MovieCall::ReadFrame), 3u);
}
} // namespace

namespace
{
// The sound system's output on the recording back end, its switches on; everything put back after.
class MoviePlayerSoundTest : public MoviePlayerTest
{
protected:
    void SetUp() override
    {
        MoviePlayerTest::SetUp();
        // The recording back end has to be in place before startup and before the output is
        // opened, so that both go through it.
        audio_SetBackend(&audio);
        audio_Startup();
        Sound_hDigitalDriver = audio_OpenOutput(22050, 16, 2);
        ASSERT_NE(Sound_hDigitalDriver, 0);
        Sound_bDisabled = 0;
        Sound_bNoSound = 0;
    }
    void TearDown() override
    {
        // Undone in reverse order: the output is closed and the system shut down while the
        // recording back end is still installed. It is a member of the fixture, so it lives until
        // after this method.
        audio_CloseOutput(Sound_hDigitalDriver);
        Sound_hDigitalDriver = 0;
        Sound_bDisabled = 0;
        Sound_bNoSound = 0;
        audio_Shutdown();
        audio_SetBackend(nullptr);
        MoviePlayerTest::TearDown();
    }
    void AddToneMovie(const std::string& name, size_t pictures)
    {
        MovieMakerSpec spec;
        // All pictures share one colour, as the tests using this helper look at the sound; their
        // number sets the movie's length.
        spec.pictures.assign(pictures, MovieMakerColour{10, 20, 30});
        spec.tone = true;
        std::string error;
        g_Files[name] = MakeTestMovie(spec, error);
        ASSERT_FALSE(g_Files[name].empty()) << error;
    }

    AudioFakeBackend audio;
};
}  // namespace

TEST_F(MoviePlayerSoundTest, TheSoundTrackStreamsFromTheFirstShownPictureUntilClose)
{
    AddToneMovie("tone", 5);
    MemorySurfaces surfaces(16, 0xF800, 0x07E0, 0x001F);
    TMoviePlayer player("tone", false, &surfaces);
    ASSERT_TRUE(player.IsReady());
    // Kept in a local because the player answers 0 after Close, while the test still has to look
    // up the stream's record.
    const AudioStream stream = player.GetSoundStream();
    ASSERT_NE(stream, 0);
    // The whole track, as a WAV file of the layer's rate: half a second for five pictures at ten.
    AudioWavInfo info{};
    const std::vector<uint8_t>& wav = audio.Stream(stream).bytes;
    ASSERT_EQ(audio_ReadWavInfo(wav.data(), wav.size(), info), AUDIO_WAV_OK);
    EXPECT_EQ(info.channels, MOVIE_AUDIO_CHANNELS);
    EXPECT_EQ(info.sampleRate, MOVIE_AUDIO_RATE);
    // Dividing by two bytes per sample and by the channels turns the data size into sample frames,
    // which may differ from half a second's worth by up to 200.
    EXPECT_NEAR(double(info.dataSize) / (2.0 * MOVIE_AUDIO_CHANNELS), 0.5 * MOVIE_AUDIO_RATE, 200.0);
    EXPECT_EQ(audio.Stream(stream).starts, 0) << "silent until a picture shows";

    EXPECT_TRUE(player.PlayFrame());
    EXPECT_EQ(audio.Stream(stream).starts, 1);
    g_Now += 0.1;
    EXPECT_TRUE(player.PlayFrame());
    EXPECT_EQ(audio.Stream(stream).starts, 1) << "started once";
    // The count covers the two PlayFrame calls made so far.
    EXPECT_GE(audio.Count(AudioCall::Poll), 2u) << "the player keeps its stream fed";

    EXPECT_EQ(player.Close(), 0);
    EXPECT_EQ(player.GetSoundStream(), 0);
    EXPECT_FALSE(audio.Stream(stream).open);
}

TEST_F(MoviePlayerSoundTest, NoStreamWhenTheSoundIsOffOrThereIsNothingToPlay)
{
    AddToneMovie("tone", 3);
    AddMovie("silent", {{1, 2, 3}, {4, 5, 6}});
    struct Case
    {
        const char* what;
        const char* movie;
        uint8_t disabled, noSound;
        bool driver;
        uint32_t bits;
    };
    // Each row changes one condition from a setup that would play sound, so a stream that appears
    // points to the check that did not hold.
    const Case cases[] = {
        {"sound disabled", "tone", 1, 0, true, 16},
        {"no sound", "tone", 0, 1, true, 16},
        {"no output", "tone", 0, 0, false, 16},
        {"no sound track", "silent", 0, 0, true, 16},
        {"pictures that cannot be shown", "tone", 0, 0, true, 8},
        {"no such movie", "missing", 0, 0, true, 16},
    };
    // Saved because one case sets the global to 0; it is put back at the end so that TearDown
    // closes the real output.
    const AudioDriver driver = Sound_hDigitalDriver;
    for (const Case& c : cases)
    {
        Sound_bDisabled = c.disabled;
        Sound_bNoSound = c.noSound;
        Sound_hDigitalDriver = c.driver ? driver : 0;
        // Cleared on each turn, so the counts below belong to this case alone.
        audio.ClearRecords();
        MemorySurfaces surfaces(c.bits, c.bits == 16 ? 0xF800 : 0, c.bits == 16 ? 0x07E0 : 0,
                                c.bits == 16 ? 0x001F : 0);
        TMoviePlayer player(c.movie, false, &surfaces);
        EXPECT_EQ(player.GetSoundStream(), 0) << c.what;
        EXPECT_EQ(audio.Count(AudioCall::OpenStream), 0u) << c.what;
        // Sound would start with the first shown picture, so a call is needed before checking that
        // nothing started.
        player.PlayFrame();
        EXPECT_EQ(audio.Count(AudioCall::StartStream), 0u) << c.what;
    }
    Sound_hDigitalDriver = driver;
}

TEST_F(MoviePlayerSoundTest, AMovieThatDoesNotOpenLeavesNoStreamBehind)
{
    AddToneMovie("tone", 3);
    MovieFakeBackend fake;
    MovieScript script;
    // A track that is not empty makes the player open a stream, giving the failed open something
    // to clean up.
    script.audio.assign(4000, 100);
    fake.AddMovie(script);
    fake.FailNext(MovieCall::Open, "scripted");
    movie_SetBackend(&fake);
    MemorySurfaces surfaces(16, 0xF800, 0x07E0, 0x001F);
    TMoviePlayer player("tone", false, &surfaces);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(fake.Count(MovieCall::DecodeSoundTrack), 1u);
    EXPECT_EQ(audio.Count(AudioCall::OpenStream), 1u);
    // The sound track is decoded and its stream opened even though opening the movie fails, so the
    // player has to close that stream itself. One open matched by one close shows that it is
    // neither left behind nor closed twice.
    EXPECT_EQ(audio.Count(AudioCall::CloseStream), 1u);
    EXPECT_EQ(player.GetSoundStream(), 0);
}
