/*
 * Turns a list of colours into an encoded movie by filling each picture with its one colour.
 */
#include "tests/platform_movie/MovieMaker.h"

#include "platform/movie/MovieEncode.h"

std::vector<uint8_t> MakeTestMovie(const MovieMakerSpec& spec, std::string& error)
{
    MovieEncodeSpec encode;
    encode.width = spec.width;
    encode.height = spec.height;
    encode.framesPerSecond = spec.framesPerSecond;
    encode.frameCount = int32_t(spec.pictures.size());
    encode.toneHz = spec.tone ? 440.0 : 0.0;
    // Holding spec by reference is enough, because the encoder runs before this function returns.
    encode.picture = [&spec](int32_t index, std::vector<uint8_t>& rgb) {
        const MovieMakerColour c = spec.pictures[size_t(index)];
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        {
            rgb[i] = c.r;
            rgb[i + 1] = c.g;
            rgb[i + 2] = c.b;
        }
    };
    return movie_Encode(encode, error);
}
