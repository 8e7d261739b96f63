// The viewer's movie: the demo's intro movie played through the movie player before the block, one
// picture at a time as its times come due on the fixed frame clock; a missing or damaged movie is
// passed over and the block still comes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"
#include "tools/demogen/DemoScreens.h"

namespace
{
// The viewer's fixed frame clock: 1/30 s a pass, so each picture of a 15-a-second movie waits for a
// second pass before the next one is due.
constexpr int32_t kPassesPerSecond = 30;

struct MovieLine
{
    bool found = false;
    bool played = false;
    int pictures = 0;
    long long passes = 0;
    int sound = -1;
};

MovieLine FindMovieLine(const std::string& out, const std::string& name)
{
    MovieLine line;
    const std::string head = "movie: " + name + " ";
    for (const std::string& text : OutputLines(out, head))
    {
        line.found = true;
        line.played = std::sscanf(text.c_str() + head.size(), "pictures=%d passes=%lld sound=%d", &line.pictures,
                                  &line.passes, &line.sound) == 3;
    }
    return line;
}

ChildResult PlayMovie(const std::string& userDir, const std::string& name)
{
    return e2e::RunHieview(userDir, {"--movie", name, "--frames", "2", "--size", "320x240", "--windowed", "--no-text"});
}

int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
}  // namespace

TEST(HieviewMovie, TheIntroMovieShowsEveryPictureWhenItIsDue)
{
    TempDir user("bkn_e2e_movie");
    const ChildResult run = PlayMovie(user.Path(), DEMO_INTRO_MOVIE);
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    const MovieLine line = FindMovieLine(run.out, DEMO_INTRO_MOVIE);
    ASSERT_TRUE(line.played) << run.out;
    EXPECT_EQ(line.pictures, DEMO_INTRO_FRAMES);
    // The first picture at once, each later one kPassesPerSecond / DEMO_MOVIE_RATE passes after the
    // one before: the passes in between answer "not due yet".
    const int between = kPassesPerSecond / DEMO_MOVIE_RATE;
    EXPECT_EQ(line.passes, 1 + (DEMO_INTRO_FRAMES - 1) * between);
    // Its tone goes to the sound system's output whenever there is one (on a machine without a sound
    // device the sound system stays off).
    const std::string log = e2e::ReadFile(user.Path() + "/hieview.txt");
    if (log.find("Using audio driver") != std::string::npos)
        EXPECT_EQ(line.sound, 1) << log;
    else
        EXPECT_EQ(line.sound, 0) << log;
    // The block follows.
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(HieviewMovie, TheLastPictureFillsTheWindowInItsOwnColours)
{
    TempDir user("bkn_e2e_movie_shot");
    const std::string path = user.Path() + "/movie.tga";
    // The window is the movie's size: its pictures land on it pixel for pixel.
    const ChildResult run =
        e2e::RunHieview(user.Path(), {"--movie", DEMO_INTRO_MOVIE, "--movie-screenshot", path, "--frames", "1",
                                      "--size", std::to_string(DEMO_MOVIE_WIDTH) + "x" + std::to_string(DEMO_MOVIE_HEIGHT),
                                      "--windowed", "--no-text"});
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    const TImage shot = e2e::ReadTarga(path);
    ASSERT_EQ(shot.m_Width, int32_t(DEMO_MOVIE_WIDTH));
    ASSERT_EQ(shot.m_Height, int32_t(DEMO_MOVIE_HEIGHT));

    std::vector<uint8_t> rgb(size_t(DEMO_MOVIE_WIDTH) * DEMO_MOVIE_HEIGHT * 3);
    demo_IntroPicture(DEMO_INTRO_FRAMES - 1, rgb);
    TImage expected = img_NewImage(IMGFMT_RGBA32, shot.m_Width, shot.m_Height);
    uint8_t* p = expected.m_Pixels.LockPtr();
    for (size_t i = 0; i < size_t(DEMO_MOVIE_WIDTH) * DEMO_MOVIE_HEIGHT; ++i)
    {
        p[4 * i] = rgb[3 * i];
        p[4 * i + 1] = rgb[3 * i + 1];
        p[4 * i + 2] = rgb[3 * i + 2];
        p[4 * i + 3] = 128;
    }
    expected.m_Pixels.UnlockPtr(p);
    // The 16-bit back buffer keeps 5 or 6 bits of each channel.
    const e2e::ImageDifference d = e2e::CompareImages(shot, expected, 8);
    ASSERT_TRUE(d.comparable);
    EXPECT_EQ(d.pixelsOff, 0) << d.Describe();
}

TEST(HieviewMovie, AMissingMovieIsSkippedWithOneLogLine)
{
    TempDir user("bkn_e2e_movie_missing");
    const ChildResult run = PlayMovie(user.Path(), "NoSuchMovie.bik");
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    EXPECT_NE(run.out.find("movie: NoSuchMovie.bik not played\n"), std::string::npos) << run.out;
    const std::string log = e2e::ReadFile(user.Path() + "/hieview.txt");
    EXPECT_EQ(CountOf(log, "NoSuchMovie.bik"), 1) << log;
    EXPECT_NE(log.find("skipped: not found"), std::string::npos) << log;
}

TEST(HieviewMovie, ADamagedMovieEndsEarlyOrIsSkippedAndTheBlockStillComes)
{
    TempDir user("bkn_e2e_movie_damaged");
    const std::string intro = e2e::ReadFile(e2e::GameDir() + "/" + DEMO_MOVIE_FOLDER + "/" + DEMO_INTRO_MOVIE);
    ASSERT_GT(intro.size(), 4096u);
    // In the user folder's assets, which the asset manager searches first.
    const std::string folder = user.Path() + "/" + DEMO_MOVIE_FOLDER;
    std::filesystem::create_directories(folder);
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::string scrambled = intro;
    for (size_t i = scrambled.size() / 3; i < scrambled.size(); i += 7)
        scrambled[i] = char(scrambled[i] ^ 0x5A);
    const Case cases[] = {
        {"Cut.bik", intro.substr(0, intro.size() / 2)},
        {"Scrambled.bik", scrambled},
        {"Header.bik", intro.substr(0, 64)},
        {"Empty.bik", std::string()},
    };
    for (const Case& c : cases)
    {
        std::ofstream(folder + "/" + c.name, std::ios::binary) << c.bytes;
        const ChildResult run = PlayMovie(user.Path(), c.name);
        ASSERT_TRUE(run.Exited(0)) << c.name << ": " << run.Describe();
        const MovieLine line = FindMovieLine(run.out, c.name);
        ASSERT_TRUE(line.found) << c.name << ": " << run.out;
        EXPECT_LT(line.pictures, DEMO_INTRO_FRAMES) << c.name;
    }
}
