/*
 * Makes the start-up, card and closing movies and the console's background texture as in-memory
 * files, appended to one list. Each movie begins as a spec whose callback paints a picture; Encode
 * turns the spec into the file's bytes and raises an error when none come back. The background is
 * painted straight into a pixel buffer and leaves as a Targa image plus a texture descriptor of
 * the same name.
 */
#include "tools/demogen/DemoScreens.h"

#include <string>

#include "library/foundation/TBuffer.h"
#include "library/foundation/dbg.h"
#include "library/render/TTexture.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "platform/movie/MovieEncode.h"

namespace
{
constexpr int32_t BACKGROUND_SIZE = 64;
// The bar's width in columns; it crosses the whole picture in the movie's length.
constexpr uint32_t BAR_WIDTH = 40;

std::vector<uint8_t> Bytes(const TBuffer& buffer)
{
    const uint8_t* p = buffer.GetData();
    return p ? std::vector<uint8_t>(p, p + buffer.Size()) : std::vector<uint8_t>();
}

std::vector<uint8_t> Encode(const MovieEncodeSpec& spec, const char* name)
{
    std::string error;
    std::vector<uint8_t> bytes = movie_Encode(spec, error);
    // Empty output is what counts as failure here; the error text only fills in the message.
    if (bytes.empty())
        dbg_ThrowError("The movie \"%s\" could not be made: %s.", name, error.c_str());
    return bytes;
}

// Small pictures: a card is one colour, and the player scales nothing.
MovieEncodeSpec CardSpec(uint8_t level, int32_t frames)
{
    MovieEncodeSpec spec;
    spec.width = DEMO_MOVIE_WIDTH;
    spec.height = DEMO_MOVIE_HEIGHT;
    spec.framesPerSecond = DEMO_MOVIE_RATE;
    spec.frameCount = frames;
    // The level is captured by value because the callback is run after this function has returned.
    // The index is ignored, so every picture of a card is the same: level 60 gives (60, 30, 195).
    spec.picture = [level](int32_t, std::vector<uint8_t>& rgb) {
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        {
            rgb[i] = level;
            rgb[i + 1] = uint8_t(level / 2);
            rgb[i + 2] = uint8_t(255 - level);
        }
    };
    return spec;
}

void AddMovies(std::vector<TDemoFile>& files)
{
    const std::string folder = DEMO_MOVIE_FOLDER;
    MovieEncodeSpec intro;
    intro.width = DEMO_MOVIE_WIDTH;
    intro.height = DEMO_MOVIE_HEIGHT;
    intro.framesPerSecond = DEMO_MOVIE_RATE;
    intro.frameCount = DEMO_INTRO_FRAMES;
    intro.toneHz = DEMO_MOVIE_TONE_HZ;
    intro.picture = demo_IntroPicture;
    files.push_back({folder + "/" + DEMO_INTRO_MOVIE, Encode(intro, DEMO_INTRO_MOVIE)});

    // The five names get levels 60, 100, 140, 180 and 220. A sixth would reach 260, which wraps to
    // 4 in eight bits.
    int32_t card = 0;
    for (const char* name : DEMO_CARD_MOVIES)
        files.push_back({folder + "/" + name, Encode(CardSpec(uint8_t(60 + 40 * card++), DEMO_CARD_FRAMES), name)});
    files.push_back(
        {folder + "/" + DEMO_CLOSING_MOVIE, Encode(CardSpec(uint8_t(250), DEMO_CLOSING_FRAMES), DEMO_CLOSING_MOVIE)});
}

void AddConsoleBackground(std::vector<TDemoFile>& files)
{
    TBuffer pixels(BACKGROUND_SIZE * BACKGROUND_SIZE * 4);
    uint8_t* p = pixels.Lock();
    // The pointer steps along with x and is not reset between rows, so the rows lie packed without
    // gaps.
    for (int32_t y = 0; y < BACKGROUND_SIZE; ++y)
        for (int32_t x = 0; x < BACKGROUND_SIZE; ++x, p += 4)
        {
            // Faint lines every other row, the look of a text screen.
            const uint8_t v = (y & 1) ? 200 : 232;
            p[0] = v;
            p[1] = v;
            // Blue becomes 248 or 216; a base above 239 would wrap round to almost none.
            p[2] = uint8_t(v + 16);
            p[3] = IMG_ALPHA_OPAQUE;
        }
    pixels.Unlock();
    const TImage image(IMGFMT_RGBA32, pixels, BACKGROUND_SIZE, BACKGROUND_SIZE);
    const std::string folder = DEMO_CONSOLE_FOLDER;
    files.push_back({folder + "/" + DEMO_CONSOLE_BACKGROUND + ".tga", Bytes(tga_construct(image, nullptr))});
    TTexture descriptor;
    descriptor.SetName(DEMO_CONSOLE_BACKGROUND);
    // Graded alpha: the console's quad blends it with the fade of its corner colours.
    descriptor.m_AlphaMode = TEXALPHA_BLEND;
    descriptor.AddLevelImage(TEXIMG_RGBA32, BACKGROUND_SIZE, BACKGROUND_SIZE, DEMO_CONSOLE_BACKGROUND);
    files.push_back({folder + "/" + DEMO_CONSOLE_BACKGROUND + ".tx", Bytes(descriptor.Write())});
}
}  // namespace

// Writes by index and never resizes, so rgb must already hold 320 x 240 x 3 = 230400 bytes.
void demo_IntroPicture(int32_t index, std::vector<uint8_t>& rgb)
{
    const uint32_t travel = DEMO_MOVIE_WIDTH + BAR_WIDTH;
    // Signed arithmetic lets the bar start left of the picture. It travels 360 columns in 45
    // pictures, 8 each: picture 0 has left at -40, just out of sight, picture 5 at 0, and the
    // last, 44, at 312 with 8 columns still showing.
    const int64_t left = int64_t(travel) * index / DEMO_INTRO_FRAMES - int64_t(BAR_WIDTH);
    for (uint32_t y = 0; y < DEMO_MOVIE_HEIGHT; ++y)
        for (uint32_t x = 0; x < DEMO_MOVIE_WIDTH; ++x)
        {
            const bool bar = int64_t(x) >= left && int64_t(x) < left + int64_t(BAR_WIDTH);
            const uint8_t* c = bar ? DEMO_MOVIE_BAR : DEMO_MOVIE_FIELD;
            uint8_t* p = &rgb[(size_t(y) * DEMO_MOVIE_WIDTH + x) * 3];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
        }
}

std::vector<TDemoFile> demo_BuildScreenFiles()
{
    std::vector<TDemoFile> files;
    AddMovies(files);
    AddConsoleBackground(files);
    return files;
}
