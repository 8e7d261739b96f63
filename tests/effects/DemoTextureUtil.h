#pragma once
// The demo builder's effect textures read back: its files by path, a texture's descriptor and image
// parsed as the renderer would load them, and the texels the checks look at.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/render/TTexture.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "tools/demogen/DemoCity.h"

namespace fxtest
{
inline std::map<std::string, TDemoFile> ByPath(const std::vector<TDemoFile>& files)
{
    std::map<std::string, TDemoFile> out;
    for (const TDemoFile& f : files)
        out[f.path] = f;
    return out;
}

// A texture of the demo: a blended descriptor naming its one image, of the size. A missing one fails
// the test and gives an empty image.
inline TImage LoadTexture(const std::map<std::string, TDemoFile>& files, const std::string& name, int32_t w,
                          int32_t h)
{
    const std::string base = std::string(DEMO_STUFF_FOLDER) + "/" + name;
    if (files.count(base + ".tx") == 0 || files.count(base + ".tga") == 0)
    {
        ADD_FAILURE() << name << " is not written";
        return TImage();
    }
    const auto& tx = files.at(base + ".tx").bytes;
    TTexture descriptor;
    EXPECT_TRUE(descriptor.Parse(TBuffer(tx.data(), int32_t(tx.size())))) << name;
    EXPECT_EQ(descriptor.m_AlphaMode, TEXALPHA_BLEND) << name;
    EXPECT_STREQ(descriptor.GetLevelImage(TEXIMG_RGBA32, w, h).c_str(), name.c_str());
    const auto& tga = files.at(base + ".tga").bytes;
    TImage image = tga_Parse(TBuffer(tga.data(), int32_t(tga.size())));
    EXPECT_EQ(image.m_Width, w) << name;
    EXPECT_EQ(image.m_Height, h) << name;
    EXPECT_TRUE(image.HasAllPixels()) << name;
    return image;
}

// The RGBA of the texel at (x, y).
inline const uint8_t* Texel(const TImage& image, int32_t x, int32_t y)
{
    return image.m_Pixels.GetData() + size_t((y * image.m_Width + x) * 4);
}

// Summed alpha of the texels in [x0, x1) x [y0, y1).
inline int64_t AlphaIn(const TImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int64_t sum = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            sum += Texel(image, x, y)[3];
    return sum;
}
}  // namespace fxtest
