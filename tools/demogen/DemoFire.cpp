#include "tools/demogen/DemoFire.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/demogen/DemoCanvas.h"

namespace
{
constexpr float PI = 3.14159265f;

// A clump of grit, light grey so that the car's colour shows through the vertex tint: a few
// overlapping specks inside the cell the particles cut out (u 0.76-0.99, v 0.01-0.49).
void DrawGrit(DemoCanvas& canvas)
{
    const int w = canvas.Width(), h = canvas.Height();
    const struct
    {
        float u, v, r;
    } specks[] = {{0.86f, 0.20f, 0.07f}, {0.91f, 0.30f, 0.06f}, {0.84f, 0.34f, 0.05f}, {0.92f, 0.14f, 0.04f}};
    for (int y = 0; y < h / 2; ++y)
        for (int x = 3 * w / 4; x < w; ++x)
        {
            const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
            float level = 0.0f;
            for (const auto& s : specks)
                level = std::max(level, demo_Smooth((1.0f - std::hypot(u - s.u, (v - s.v) * 0.5f) / s.r) * 3.0f));
            const float shade = 0.75f + 0.25f * float((x * 7 + y * 13) % 5) / 4.0f;
            canvas.Put(x, y, demo_Rgb(shade, shade, shade * 0.95f), demo_Alpha(level));
        }
}

// Frame f of the flame, drawn into the cell's texels: white-yellow inside, orange, then red at the
// rim, swaying and changing height from frame to frame so that the eight frames flicker.
void DrawFlameFrame(DemoCanvas& canvas, int frame)
{
    const int x0 = (frame % DEMO_FLAME_COLUMNS) * DEMO_FIRE_CELL;
    const int y0 = (frame / DEMO_FLAME_COLUMNS) * DEMO_FIRE_CELL;
    const float phase = 2.0f * PI * float(frame) / 8.0f;
    const float top = 0.82f + 0.12f * std::sin(2.0f * phase);
    for (int y = 0; y < DEMO_FIRE_CELL; ++y)
        for (int x = 0; x < DEMO_FIRE_CELL; ++x)
        {
            // Height above the cell's bottom edge, 0..1, and the distance from the swaying axis.
            const float up = 1.0f - (float(y) + 0.5f) / float(DEMO_FIRE_CELL);
            const float across = (float(x) + 0.5f) / float(DEMO_FIRE_CELL) * 2.0f - 1.0f;
            const float t = up / top;
            if (t >= 1.0f)
                continue;
            const float sway = 0.18f * t * std::sin(phase + 5.0f * t);
            const float halfWidth = 0.85f * std::sqrt(std::max(0.0f, t)) * (1.0f - t) * 1.6f + 0.02f;
            const float r = std::fabs(across - sway) / halfWidth;
            if (r >= 1.0f)
                continue;
            const float core = demo_Smooth((1.0f - r) * 1.6f) * demo_Smooth((1.0f - t) * 2.0f);
            const uint32_t rgb = demo_Rgb(1.0f, 0.35f + 0.6f * core, 0.08f + 0.55f * core * core);
            canvas.Put(x0 + x, y0 + y, rgb, demo_Alpha(demo_Smooth((1.0f - r) * 2.5f) * demo_Smooth(t * 8.0f + 0.3f)));
        }
}

// A soft white blob filling the square, brightest in the middle.
void DrawFireBlob(DemoCanvas& canvas)
{
    const int n = canvas.Width();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const float dx = (float(x) + 0.5f) / float(n) * 2.0f - 1.0f;
            const float dy = (float(y) + 0.5f) / float(n) * 2.0f - 1.0f;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float level = demo_Smooth(1.0f - d) * (0.7f + 0.3f * std::exp(-d * d * 6.0f));
            canvas.Put(x, y, 0xFFFFFF, demo_Alpha(level));
        }
}

void Append(std::vector<TDemoFile>& files, const std::vector<TDemoFile>& more)
{
    files.insert(files.end(), more.begin(), more.end());
}
}  // namespace

std::vector<TDemoFile> demo_BuildFireFiles()
{
    std::vector<TDemoFile> files;
    DemoCanvas grit(DEMO_FIRE_CELL, DEMO_FIRE_CELL);
    DrawGrit(grit);
    Append(files, grit.Texture(DEMO_MISC_PARTICLES_TEXTURE, DEMO_STUFF_FOLDER));

    DemoCanvas flames(DEMO_FLAME_COLUMNS * DEMO_FIRE_CELL, DEMO_FLAME_ROWS * DEMO_FIRE_CELL);
    for (int frame = 0; frame < DEMO_FLAME_COLUMNS * DEMO_FLAME_ROWS; ++frame)
        DrawFlameFrame(flames, frame);
    Append(files, flames.Texture(DEMO_FLAMES_TEXTURE, DEMO_STUFF_FOLDER));

    DemoCanvas blob(DEMO_FIRE_CELL, DEMO_FIRE_CELL);
    DrawFireBlob(blob);
    Append(files, blob.Texture(DEMO_FIRE_PARTICLE_TEXTURE, DEMO_STUFF_FOLDER));
    return files;
}
