#include "tools/demogen/DemoGlow.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/demogen/DemoCanvas.h"

namespace
{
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
    DemoCanvas canvas(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            canvas.Put(x, y, 0x000000, demo_Alpha(Footprint((float(x) + 0.5f) / float(n), (float(y) + 0.5f) / float(n))));
    // Ground beyond the square must stay clear: no wrapping.
    return canvas.Texture(DEMO_CAR_SHADOW_TEXTURE, DEMO_STUFF_FOLDER);
}
