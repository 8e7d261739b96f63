#include "tools/demogen/DemoWeather.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "library/foundation/TBuffer.h"
#include "library/render/TTexture.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"

namespace
{
constexpr int32_t SIZE = DEMO_WEATHER_TEXTURE_SIZE;

// Fast rain in streaks that face along their axis; a slow grey fall-out of flakes that wobble round
// once a second.
constexpr const char* RAIN_TEXT = "// Demo rain: kind count fall amplitude divisor half-edge size\n"
                                  "0 2000 30.0 0.02 2.0 12.0 0.6\n";
constexpr const char* FALLOUT_TEXT = "// Fall-out after a big blast: kind count fall amplitude divisor half-edge size\n"
                                     "2 1500 4.0 0.05 1.0 15.0 0.3\n";

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Bytes(const TBuffer& buffer)
{
    const uint8_t* data = buffer.GetData();
    return data ? std::vector<uint8_t>(data, data + buffer.Size()) : std::vector<uint8_t>();
}

// Rain (top half): the streak triangle's upright edge lies on the right-hand column, so the texel
// brightens towards it, in thin streaks; every other column stays dark.
float RainLevel(int32_t x, int32_t y)
{
    const float u = (float(x) + 0.5f) / float(SIZE);
    const bool streak = x % 4 == 3 || x == SIZE - 1;
    const float along = 0.6f + 0.4f * float((y * 5 + x) % 7) / 6.0f;
    return streak ? u * along : 0.0f;
}

// Flake (bottom half): a soft disc inside the flake triangle's corner.
float FlakeLevel(int32_t x, int32_t y)
{
    const float cx = 0.3f * float(SIZE), cy = 0.7f * float(SIZE), radius = 0.18f * float(SIZE);
    const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) / radius;
    return std::clamp(1.0f - d * d, 0.0f, 1.0f);
}
}  // namespace

std::vector<uint8_t> demo_WeatherPixels()
{
    std::vector<uint8_t> rgba(size_t(SIZE * SIZE * 4));
    for (int32_t y = 0; y < SIZE; ++y)
        for (int32_t x = 0; x < SIZE; ++x)
        {
            const bool rain = y < SIZE / 2;
            const float level = rain ? RainLevel(x, y) : FlakeLevel(x, y);
            // Drawn additively: the colour is what is added, the alpha grades it.
            const float tint[3] = {rain ? 0.70f : 0.92f, rain ? 0.78f : 0.92f, rain ? 0.95f : 0.90f};
            uint8_t* p = &rgba[size_t((y * SIZE + x) * 4)];
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::lround(255.0f * tint[c] * level));
            p[3] = uint8_t(std::lround(float(IMG_ALPHA_OPAQUE) * level));
        }
    return rgba;
}

std::vector<TDemoFile> demo_BuildWeatherFiles()
{
    const std::string folder = std::string(DEMO_STUFF_FOLDER) + "/";
    std::vector<TDemoFile> files;
    const std::vector<uint8_t> rgba = demo_WeatherPixels();
    const TBuffer pixels(rgba.data(), int32_t(rgba.size()));
    const TImage image(IMGFMT_RGBA32, pixels, SIZE, SIZE);
    files.push_back({folder + DEMO_WEATHER_TEXTURE + ".tga", Bytes(tga_construct(image, nullptr))});
    TTexture descriptor;
    descriptor.SetName(DEMO_WEATHER_TEXTURE);
    descriptor.m_AlphaMode = TEXALPHA_BLEND;
    descriptor.AddLevelImage(TEXIMG_RGBA32, SIZE, SIZE, DEMO_WEATHER_TEXTURE);
    files.push_back({folder + DEMO_WEATHER_TEXTURE + ".tx", Bytes(descriptor.Write())});
    files.push_back({folder + DEMO_WEATHER_RAIN, Bytes(RAIN_TEXT)});
    files.push_back({folder + DEMO_WEATHER_FALLOUT, Bytes(FALLOUT_TEXT)});
    return files;
}
