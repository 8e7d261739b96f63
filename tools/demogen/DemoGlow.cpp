#include "tools/demogen/DemoGlow.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "library/foundation/TBuffer.h"
#include "library/render/TTexture.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"

namespace
{
std::vector<uint8_t> Bytes(const TBuffer& buffer)
{
    const uint8_t* data = buffer.GetData();
    return data ? std::vector<uint8_t>(data, data + buffer.Size()) : std::vector<uint8_t>();
}

// Coverage 0..1 at texture coordinates (u, v): a rounded rectangle over the car's box, darkest in
// its middle and fading out over a small margin, so that the shadow has no hard edge.
float Footprint(float u, float v)
{
    constexpr float HALF_U = 0.19f, HALF_V = 0.32f, CORNER = 0.08f, FEATHER = 0.07f;
    const float qx = std::fabs(u - 0.5f) - (HALF_U - CORNER);
    const float qy = std::fabs(v - 0.5f) - (HALF_V - CORNER);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - CORNER;
    const float edge = std::clamp(1.0f - (outside + FEATHER) / (2.0f * FEATHER), 0.0f, 1.0f);
    const float smooth = edge * edge * (3.0f - 2.0f * edge);
    // A little lighter in the middle than at the rim, as a real shadow under a car reads.
    const float middle = 1.0f - 0.15f * std::exp(-((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 30.0f);
    return smooth * middle;
}
}  // namespace

std::vector<TDemoFile> demo_BuildGlowFiles()
{
    constexpr int n = DEMO_CAR_SHADOW_SIZE;
    TBuffer pixels(n * n * 4);
    uint8_t* p = pixels.Lock();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x, p += 4)
        {
            const float f = Footprint((float(x) + 0.5f) / float(n), (float(y) + 0.5f) / float(n));
            p[0] = p[1] = p[2] = 0;
            p[3] = uint8_t(std::lround(f * float(IMG_ALPHA_OPAQUE)));
        }
    pixels.Unlock();
    const TImage image(IMGFMT_RGBA32, pixels, n, n);

    TTexture descriptor;
    descriptor.SetName(DEMO_CAR_SHADOW_TEXTURE);
    descriptor.AddLevelImage(TEXIMG_RGBA32, n, n, DEMO_CAR_SHADOW_TEXTURE);
    descriptor.m_AlphaMode = TEXALPHA_BLEND;
    // Ground beyond the square must stay clear: no wrapping.
    descriptor.m_bWrapU = false;
    descriptor.m_bWrapV = false;

    const std::string base = std::string(DEMO_STUFF_FOLDER) + "/" + DEMO_CAR_SHADOW_TEXTURE;
    return {{base + ".tga", Bytes(tga_construct(image, nullptr))}, {base + ".tx", Bytes(descriptor.Write())}};
}
