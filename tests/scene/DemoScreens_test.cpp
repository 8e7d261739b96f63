// The demo's intro movies and console background, as demogen makes them: every movie the game core's
// intro lists name, playable through the movie layer, the same bytes each build.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "platform/movie/Movie.h"
#include "tools/demogen/DemoScreens.h"

namespace
{
std::map<std::string, std::vector<uint8_t>> ByPath(const std::vector<TDemoFile>& files)
{
    std::map<std::string, std::vector<uint8_t>> out;
    for (const TDemoFile& f : files)
        out[f.path] = f.bytes;
    return out;
}

std::string MoviePath(const char* name)
{
    return std::string(DEMO_MOVIE_FOLDER) + "/" + name;
}
}  // namespace

TEST(DemoScreens, EveryIntroMovieTheGameAsksForIsThereAndTheBuildRepeats)
{
    const std::vector<TDemoFile> files = demo_BuildScreenFiles();
    const auto paths = ByPath(files);
    EXPECT_EQ(paths.size(), files.size()) << "a file is made twice";
    // The intro lists of every language and the closing movie: the id followed by ".bik".
    for (const char* id :
         {"OndrelName", "VelName", "PellamName", "Bkn2000Title", "Bkn2000Narrative", "Bkn2000Intro", "WinFmv"})
        EXPECT_EQ(paths.count(MoviePath((std::string(id) + ".bik").c_str())), 1u) << id;
    EXPECT_EQ(ByPath(demo_BuildScreenFiles()), paths) << "a second build makes other bytes";
}

TEST(DemoScreens, TheIntroMovieHasItsPicturesAndItsTone)
{
    const auto paths = ByPath(demo_BuildScreenFiles());
    const auto it = paths.find(MoviePath(DEMO_INTRO_MOVIE));
    ASSERT_NE(it, paths.end());
    // Small enough to sit in the tree's build without weight.
    EXPECT_LT(it->second.size(), 512u * 1024u);

    std::string error;
    std::unique_ptr<Movie> movie = movie_FfmpegBackend()->Open(it->second, error);
    ASSERT_TRUE(movie) << error;
    EXPECT_EQ(movie->GetInfo().width, DEMO_MOVIE_WIDTH);
    EXPECT_EQ(movie->GetInfo().height, DEMO_MOVIE_HEIGHT);
    EXPECT_TRUE(movie->GetInfo().hasAudio);
    MovieFrame frame;
    int32_t pictures = 0;
    std::vector<uint8_t> expected(size_t(DEMO_MOVIE_WIDTH) * DEMO_MOVIE_HEIGHT * 3);
    while (movie->ReadFrame(frame) == MovieRead::Frame && pictures < 1000)
    {
        demo_IntroPicture(pictures, expected);
        EXPECT_EQ(frame.rgb, expected) << "picture " << pictures;
        // The container keeps times in whole milliseconds.
        EXPECT_NEAR(frame.time, double(pictures) / DEMO_MOVIE_RATE, 0.0006);
        ++pictures;
    }
    EXPECT_EQ(pictures, DEMO_INTRO_FRAMES);

    // The tone: as long as the pictures, its pitch read from the rising zero crossings of one side.
    std::vector<int16_t> pcm;
    ASSERT_TRUE(movie_DecodeSoundTrack(it->second, size_t(MOVIE_MAX_SOUND_SECONDS) * MOVIE_AUDIO_RATE, pcm));
    const double seconds = double(pcm.size() / MOVIE_AUDIO_CHANNELS) / MOVIE_AUDIO_RATE;
    EXPECT_NEAR(seconds, double(DEMO_INTRO_FRAMES) / DEMO_MOVIE_RATE, 0.02);
    int crossings = 0;
    for (size_t i = MOVIE_AUDIO_CHANNELS; i < pcm.size(); i += MOVIE_AUDIO_CHANNELS)
        crossings += pcm[i - MOVIE_AUDIO_CHANNELS] < 0 && pcm[i] >= 0;
    EXPECT_NEAR(crossings / seconds, DEMO_MOVIE_TONE_HZ, 2.0);
}

TEST(DemoScreens, TheConsoleBackgroundIsATextureWithItsImage)
{
    const auto paths = ByPath(demo_BuildScreenFiles());
    const std::string stem = std::string(DEMO_CONSOLE_FOLDER) + "/" + DEMO_CONSOLE_BACKGROUND;
    ASSERT_EQ(paths.count(stem + ".tx"), 1u);
    ASSERT_EQ(paths.count(stem + ".tga"), 1u);
    const std::vector<uint8_t>& tx = paths.at(stem + ".tx");
    TTexture descriptor;
    ASSERT_TRUE(descriptor.Parse(TBuffer(tx.data(), int32_t(tx.size()))));
    EXPECT_EQ(std::string(descriptor.GetName().c_str()), DEMO_CONSOLE_BACKGROUND);
    // Drawn translucent by the console: an alpha-graded texture, which every renderer blends.
    EXPECT_EQ(descriptor.m_AlphaMode, TEXALPHA_BLEND);
    const std::string image(descriptor.GetLevelImage(TEXIMG_RGBA32, descriptor.GetWidth(), descriptor.GetHeight()).c_str());
    EXPECT_EQ(image, DEMO_CONSOLE_BACKGROUND);
    const std::vector<uint8_t>& tga = paths.at(stem + ".tga");
    const TImage picture = tga_Parse(TBuffer(tga.data(), int32_t(tga.size())));
    EXPECT_EQ(uint32_t(picture.m_Width), descriptor.GetWidth());
    EXPECT_EQ(uint32_t(picture.m_Height), descriptor.GetHeight());
}
