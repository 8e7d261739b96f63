/*
 * Tests the movie layer by encoding small movies in memory and reading them back. Known colours
 * and a known tone go in, so pictures, times and sound can be checked against computed values.
 * Other tests feed the decoder cut, altered or foreign bytes and require a clean refusal or a
 * definite end. The last two replace the decoder with a scripted fake and check its order of
 * pictures, sound, failures and log entries. A movie is read picture by picture until it reports
 * something other than a frame, and its sound is collected separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/movie/Movie.h"
#include "platform/movie/MovieEncode.h"
#include "platform/movie/MovieFake.h"
#include "tests/platform_movie/MovieMaker.h"

namespace
{
// Fails the test with the encoder's own message when no movie could be made, but still returns the
// empty bytes.
std::vector<uint8_t> Make(const MovieMakerSpec& spec)
{
    std::string error;
    std::vector<uint8_t> bytes = MakeTestMovie(spec, error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

MovieMakerSpec Colours(std::vector<MovieMakerColour> colours, bool tone = false)
{
    MovieMakerSpec spec;
    spec.pictures = std::move(colours);
    spec.tone = tone;
    return spec;
}

// Reads every picture; stops at a bound so that a decoder that never ends fails the test instead of
// hanging it.
std::vector<MovieFrame> ReadAll(Movie& movie, MovieRead& last, size_t bound = 1000)
{
    std::vector<MovieFrame> frames;
    MovieFrame frame;
    // The bound is tested before the read, so a movie cut off here leaves last at Frame. Callers
    // can therefore tell a runaway decoder from a real End or Error.
    while (frames.size() < bound && (last = movie.ReadFrame(frame)) == MovieRead::Frame)
        frames.push_back(frame);
    return frames;
}

bool Solid(const MovieFrame& f, MovieMakerColour c)
{
    for (size_t i = 0; i + 2 < f.rgb.size(); i += 3)
        if (f.rgb[i] != c.r || f.rgb[i + 1] != c.g || f.rgb[i + 2] != c.b)
            return false;
    // A frame without pixels passes the loop untouched, so it is ruled out here.
    return !f.rgb.empty();
}

TEST(MovieFfmpeg, DecodesPicturesWithTheirColoursAndTimes)
{
    // Colours are compared exactly, so the encoder and the conversion back to RGB must both be
    // lossless. The uneven 12, 200, 77 would show a swapped channel.
    const std::vector<MovieMakerColour> colours = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {12, 200, 77}, {255, 255, 255}, {0, 0, 0}};
    std::string error;
    auto movie = movie_Open(Make(Colours(colours)), error);
    ASSERT_TRUE(movie) << error;
    EXPECT_EQ(movie->GetInfo().width, 64u);
    EXPECT_EQ(movie->GetInfo().height, 48u);
    EXPECT_NEAR(movie->GetInfo().frameRate, 10.0, 1e-6);
    EXPECT_EQ(movie->GetInfo().frameCount, int64_t(colours.size()));
    EXPECT_FALSE(movie->GetInfo().hasAudio);

    MovieRead last;
    auto frames = ReadAll(*movie, last);
    EXPECT_EQ(last, MovieRead::End);
    ASSERT_EQ(frames.size(), colours.size());
    for (size_t i = 0; i < frames.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].width, 64u);
        EXPECT_EQ(frames[i].height, 48u);
        EXPECT_EQ(frames[i].rgb.size(), 64u * 48u * 3u);
        EXPECT_TRUE(Solid(frames[i], colours[i]));
        EXPECT_EQ(frames[i].index, int64_t(i));
        // At 10 pictures a second, picture 3 is due at 0.3 s.
        EXPECT_NEAR(frames[i].time, 0.1 * double(i), 1e-6);
    }
    MovieFrame after;
    // Reading past the end must go on answering End.
    EXPECT_EQ(movie->ReadFrame(after), MovieRead::End);
}

TEST(MovieFfmpeg, SoundTrackComesOutAsStereoAtTheLayerRate)
{
    std::string error;
    // Five pictures at 10 a second last 0.5 s, and the tone runs as long, which makes about 22050
    // sample frames at the layer's rate.
    auto movie = movie_Open(Make(Colours({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}}, true)), error);
    ASSERT_TRUE(movie) << error;
    EXPECT_TRUE(movie->GetInfo().hasAudio);
    MovieRead last;
    auto frames = ReadAll(*movie, last);
    EXPECT_EQ(frames.size(), 5u);
    std::vector<int16_t> pcm;
    size_t sampleFrames = movie->TakeAudio(pcm);
    // The return value counts sample frames, while the vector holds one value for each channel.
    EXPECT_EQ(pcm.size(), sampleFrames * MOVIE_AUDIO_CHANNELS);
    // 0.5 s of sound at 44100 Hz, give or take the resampler's delay.
    EXPECT_NEAR(double(sampleFrames), 0.5 * MOVIE_AUDIO_RATE, 200.0);
    // The loudest left sample. 8000 divided by the square root of 2 is about 5657, and the
    // tolerance of 60 leaves room for resampling.
    int peak = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
    {
        peak = std::max(peak, std::abs(int(pcm[i])));
        ASSERT_EQ(pcm[i], pcm[i + 1]) << "a mono track goes to both sides alike";
    }
    // The tone's amplitude of 8000, spread over two sides at -3 dB each.
    EXPECT_NEAR(double(peak), 8000.0 / std::sqrt(2.0), 60.0);
    std::vector<int16_t> again;
    EXPECT_EQ(movie->TakeAudio(again), 0u) << "sound is handed over once";
}

TEST(MovieFfmpeg, SoundTrackDecodedAheadMatchesTheOnePlayedAlongAndIsCut)
{
    // Five alike pictures, since this test is about the tone alone.
    const std::vector<uint8_t> bytes = Make(Colours(std::vector<MovieMakerColour>(5, {9, 9, 9}), true));
    std::string error;
    auto movie = movie_Open(bytes, error);
    ASSERT_TRUE(movie) << error;
    MovieRead last;
    ReadAll(*movie, last);
    std::vector<int16_t> alongside;
    movie->TakeAudio(alongside);

    std::vector<int16_t> ahead = {1, 2, 3}; // replaced, not appended to
    // The bound is in sample frames, so the longest allowed seconds are multiplied by the rate. It
    // lies far above this half second and cuts nothing.
    ASSERT_TRUE(movie_DecodeSoundTrack(bytes, size_t(MOVIE_MAX_SOUND_SECONDS) * MOVIE_AUDIO_RATE, ahead));
    EXPECT_EQ(ahead, alongside);

    // Cut at the bound, whole sample frames.
    ASSERT_TRUE(movie_DecodeSoundTrack(bytes, 1000, ahead));
    // 1000 sample frames in stereo are 2000 values.
    ASSERT_EQ(ahead.size(), 1000u * MOVIE_AUDIO_CHANNELS);
    EXPECT_TRUE(std::equal(ahead.begin(), ahead.end(), alongside.begin()));

    // No sound track, no movie, nothing at all.
    const std::vector<uint8_t> silent = Make(Colours({{1, 1, 1}, {2, 2, 2}}));
    EXPECT_FALSE(movie_DecodeSoundTrack(silent, 1000, ahead));
    // The vector still held those 2000 values, so a failing call must clear it.
    EXPECT_TRUE(ahead.empty());
    EXPECT_FALSE(movie_DecodeSoundTrack(std::vector<uint8_t>(500, 0x41), 1000, ahead));
    EXPECT_FALSE(movie_DecodeSoundTrack({}, 1000, ahead));
    // A track cut short keeps what came before the cut, and never more.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(bytes.size() * 2 / 3));
    // The result is not checked, because a shortened file may or may not still yield sound. What
    // it does yield has to be the beginning of the full track.
    movie_DecodeSoundTrack(cut, size_t(MOVIE_MAX_SOUND_SECONDS) * MOVIE_AUDIO_RATE, ahead);
    EXPECT_LE(ahead.size(), alongside.size());
    EXPECT_TRUE(std::equal(ahead.begin(), ahead.end(), alongside.begin()));
}

// Every pixel its own colour from its column, row and picture, so that a swapped channel, a flipped
// row order or a shifted row shows.
MovieEncodeSpec Pattern(int32_t frames)
{
    // 40 by 30 keeps the products within a byte: 39 * 6 = 234 and 29 * 8 = 232. The picture number
    // times 50 fits up to index 5, so asking for more than six pictures would wrap.
    MovieEncodeSpec spec;
    spec.width = 40;
    spec.height = 30;
    spec.frameCount = frames;
    spec.picture = [](int32_t index, std::vector<uint8_t>& rgb) {
        for (uint32_t y = 0; y < 30; ++y)
            for (uint32_t x = 0; x < 40; ++x)
            {
                // Rows run from the top without padding: column 1 of row 2 starts at byte (2 * 40
                // + 1) * 3 = 243.
                uint8_t* p = &rgb[(size_t(y) * 40 + x) * 3];
                p[0] = uint8_t(x * 6);
                p[1] = uint8_t(y * 8);
                p[2] = uint8_t(index * 50);
            }
    };
    return spec;
}

TEST(MovieEncode, PicturesComeBackPixelForPixelAndTheBytesRepeat)
{
    std::string error;
    MovieEncodeSpec spec = Pattern(3);
    // The tone brings the sound track into the comparison of bytes as well.
    spec.toneHz = 440.0;
    const std::vector<uint8_t> bytes = movie_Encode(spec, error);
    ASSERT_FALSE(bytes.empty()) << error;
    // The same movie made again is the same file: a build that remakes it changes nothing.
    EXPECT_EQ(movie_Encode(spec, error), bytes);

    // Opens through the FFmpeg back end directly, whichever one is currently set.
    std::unique_ptr<Movie> movie = movie_FfmpegBackend()->Open(bytes, error);
    ASSERT_TRUE(movie) << error;
    EXPECT_TRUE(movie->GetInfo().hasAudio);
    MovieRead last = MovieRead::Frame;
    const std::vector<MovieFrame> frames = ReadAll(*movie, last);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(last, MovieRead::End);
    for (int32_t i = 0; i < 3; ++i)
    {
        // Sized beforehand because the callback writes into the buffer and does not grow it. The
        // expected picture comes from the same callback the encoder used.
        std::vector<uint8_t> expected(40 * 30 * 3);
        spec.picture(i, expected);
        EXPECT_EQ(frames[size_t(i)].rgb, expected) << "picture " << i;
    }
}

TEST(MovieEncode, RefusesWhatCannotBeAMovie)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*spoil)(MovieEncodeSpec&);
    };
    const Case cases[] = {
        {"no pictures", [](MovieEncodeSpec& s) { s.frameCount = 0; }},
        {"no width", [](MovieEncodeSpec& s) { s.width = 0; }},
        {"too tall", [](MovieEncodeSpec& s) { s.height = MOVIE_MAX_SIDE + 1; }},
        {"no picture rate", [](MovieEncodeSpec& s) { s.framesPerSecond = 0; }},
        {"nothing to draw with", [](MovieEncodeSpec& s) { s.picture = nullptr; }},
    };
    for (const Case& c : cases)
    {
        // Each case starts from a fresh, valid spec and spoils one field, so a refusal can be put
        // down to that field.
        MovieEncodeSpec spec = Pattern(2);
        c.spoil(spec);
        std::string error;
        EXPECT_TRUE(movie_Encode(spec, error).empty()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(MovieFfmpeg, RefusesWhatIsNoMovie)
{
    // Nothing at all, a single byte, a block of one repeated value, and the opening of an AVI file
    // that claims a huge size with nothing behind it.
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {0x00},
        std::vector<uint8_t>(4096, 0xAB),
        {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'A', 'V', 'I', ' '},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        std::string error;
        auto movie = movie_Open(cases[i], error);
        EXPECT_FALSE(movie);
        EXPECT_FALSE(error.empty());
    }
}

// Damaged movies: whatever survives of the file, the reader ends (End or Error) within the pictures
// the file could hold, and never reads beyond it (the sanitizer build watches that).
TEST(MovieFfmpeg, DamagedMoviesEndWithoutCrashingOrHanging)
{
    std::vector<MovieMakerColour> colours(8, MovieMakerColour{90, 60, 30});
    const std::vector<uint8_t> good = Make(Colours(colours, true));
    // The damage below begins at byte 200 or later, so the file must be long enough to be hit.
    ASSERT_GT(good.size(), 1000u);
    std::vector<std::vector<uint8_t>> cases;
    // Files cut short at an eighth, a third, a half, and just 7 bytes before the end.
    for (size_t keep : {good.size() / 8, good.size() / 3, good.size() / 2, good.size() - 7})
        cases.emplace_back(good.begin(), good.begin() + ptrdiff_t(keep));
    for (size_t stride : {97u, 389u, 1201u})
    {
        std::vector<uint8_t> bad = good;
        // The first 300 bytes stay whole so that the opening has a chance to succeed and the
        // damage reaches the decoder. XOR with a nonzero value changes each byte it touches.
        for (size_t i = 300; i < bad.size(); i += stride)
            bad[i] ^= 0x5A;
        cases.push_back(bad);
    }
    // A fixed seed repeats the same damage on each run with the same C library.
    srand(7);
    for (int round = 0; round < 4; ++round)
    {
        std::vector<uint8_t> bad = good;
        // The four rounds start at bytes 200, 250, 300 and 350 and move on by 1 to 64 bytes at a
        // time.
        for (size_t i = 200 + size_t(round) * 50; i < bad.size(); i += 1 + size_t(rand() % 64))
            bad[i] = uint8_t(rand());
        cases.push_back(bad);
    }
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        std::string error;
        auto movie = movie_Open(cases[i], error);
        // Refusing a damaged file is a valid outcome, provided a reason is given.
        if (!movie)
        {
            EXPECT_FALSE(error.empty());
            continue;
        }
        MovieRead last = MovieRead::Frame;
        // A bound of 64 is well above the 10 pictures accepted below, so a reader that does not
        // stop is told apart from one with a few too many.
        auto frames = ReadAll(*movie, last, 64);
        EXPECT_NE(last, MovieRead::Frame) << "the reader must come to an end";
        EXPECT_LE(frames.size(), colours.size() + 2);
        // Checked against the frame's own size, since damage may alter the dimensions.
        for (const MovieFrame& f : frames)
            EXPECT_EQ(f.rgb.size(), size_t(f.width) * f.height * 3);
        MovieFrame after;
        EXPECT_EQ(movie->ReadFrame(after), MovieRead::End) << "a movie that ended stays ended";
        std::vector<int16_t> pcm;
        // The amount of sound is left open; handing over what a damaged track gave must simply
        // work.
        movie->TakeAudio(pcm);
    }
}

// Routes movie_Open to the scripted fake for one test and restores the default back end
// afterwards.
class MovieFakeTest : public ::testing::Test
{
protected:
    void SetUp() override { movie_SetBackend(&fake); }
    void TearDown() override { movie_SetBackend(nullptr); }
    MovieFakeBackend fake;
};

TEST_F(MovieFakeTest, HandsOutScriptedPicturesThenEnds)
{
    MovieScript script;
    script.info.width = 4;
    script.info.height = 2;
    script.frames = {MovieFakeBackend::SolidFrame(4, 2, 1, 2, 3, 0.0), MovieFakeBackend::SolidFrame(4, 2, 9, 8, 7, 0.5)};
    // Interleaved stereo: four values are two sample frames.
    script.audio = {5, 5, 6, 6};
    fake.AddMovie(script);
    std::string error;
    auto movie = movie_Open({1, 2, 3}, error);
    ASSERT_TRUE(movie) << error;
    std::vector<int16_t> pcm;
    // The scripted sound becomes available with the first picture, so before it there is none.
    EXPECT_EQ(movie->TakeAudio(pcm), 0u);
    MovieFrame f;
    ASSERT_EQ(movie->ReadFrame(f), MovieRead::Frame);
    EXPECT_EQ(f.index, 0);
    EXPECT_EQ(f.rgb[0], 1);
    EXPECT_EQ(movie->TakeAudio(pcm), 2u);
    ASSERT_EQ(movie->ReadFrame(f), MovieRead::Frame);
    EXPECT_EQ(f.time, 0.5);
    EXPECT_EQ(f.rgb[2], 7);
    EXPECT_EQ(movie->ReadFrame(f), MovieRead::End);
    // The movie is destroyed before the log is compared, so that its Close is the last entry.
    movie.reset();
    // An index of -1 marks calls that gave no picture, including the read that met the end.
    // TakeAudio leaves no entry.
    EXPECT_EQ(fake.Log(), "Open bytes=3 index=-1\nReadFrame bytes=0 index=0\nReadFrame bytes=0 index=1\n"
                          "ReadFrame bytes=0 index=-1\nClose bytes=0 index=-1\n");
}

TEST_F(MovieFakeTest, ScriptedFailures)
{
    std::string error;
    EXPECT_FALSE(movie_Open({}, error));
    EXPECT_EQ(error, "no movie scripted");

    fake.AddMovie(MovieScript{});
    // The scripted failure uses up the open but not the queued script, which is why the empty one
    // is still there for the next open.
    fake.FailNext(MovieCall::Open, "unplayable");
    EXPECT_FALSE(movie_Open({}, error));
    EXPECT_EQ(error, "unplayable");

    MovieScript damaged;
    damaged.frames = {MovieFakeBackend::SolidFrame(1, 1, 0, 0, 0, 0.0)};
    damaged.damagedAtEnd = true;
    fake.AddMovie(damaged); // the first script is still queued: it opens next
    auto first = movie_Open({}, error);
    ASSERT_TRUE(first);
    MovieFrame f;
    // A script without pictures ends at the first read.
    EXPECT_EQ(first->ReadFrame(f), MovieRead::End);
    auto second = movie_Open({}, error);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->ReadFrame(f), MovieRead::Frame);
    // The damage shows once, after the good picture; from then on the movie reads as ended.
    EXPECT_EQ(second->ReadFrame(f), MovieRead::Error);
    EXPECT_EQ(second->ReadFrame(f), MovieRead::End);
}
} // namespace
