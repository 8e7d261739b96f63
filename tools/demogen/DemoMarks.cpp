#include "tools/demogen/DemoMarks.h"

#include <algorithm>
#include <cmath>

#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/DemoCanvas.h"

namespace
{
// The texel's centre, -1..1 across a square of n.
float Centred(int32_t i, int32_t n)
{
    return (float(i) + 0.5f) / (0.5f * float(n)) - 1.0f;
}

// Tread blocks across the mark (u) in rows along it (v), darker grooves between, the edges softer.
void DrawTyre(DemoCanvas& canvas)
{
    const int32_t n = DEMO_TYRE_SIZE;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            const float across = std::fabs(Centred(x, n));
            const bool groove = (x % 8) < 2 || ((y + (x / 8) * 3) % 6) < 1;
            const float edge = demo_Clamp01((1.0f - across) * 4.0f);
            canvas.Put(x, y, groove ? 0x606060 : 0xD8D8D8, demo_Alpha((groove ? 0.45f : 0.9f) * edge));
        }
}

// A pool of the colour whose rim wanders in and out round its middle, a faint sheen towards the top
// left.
void DrawPool(DemoCanvas& canvas, uint32_t colour)
{
    const int32_t n = DEMO_OIL_SPILL_SIZE;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            const float dx = Centred(x, n), dy = Centred(y, n);
            const float a = std::atan2(dy, dx);
            const float rim = 0.78f + 0.1f * std::sin(3.0f * a) + 0.06f * std::sin(7.0f * a + 1.0f);
            const float r = std::hypot(dx, dy) / rim;
            const float sheen = 0.15f * std::exp(-((dx + 0.25f) * (dx + 0.25f) + (dy + 0.3f) * (dy + 0.3f)) * 12.0f);
            uint32_t rgb = 0;
            for (int shift = 0; shift < 24; shift += 8)
            {
                const float c = float((colour >> shift) & 0xFF);
                rgb |= uint32_t(std::lround(c + (255.0f - c) * sheen)) << shift;
            }
            canvas.Put(x, y, rgb, demo_Alpha(demo_Clamp01((1.0f - r) * 6.0f)));
        }
}

// A star of four rays about a core at the cell's middle: its brightness and reach at t in 0..1.
float Star(float dx, float dy, float size, float rays)
{
    const float d = std::hypot(dx, dy) / size;
    const float core = std::exp(-d * d * 6.0f);
    const float ray = demo_Clamp01(1.0f - d) * (std::exp(-std::fabs(dx) / size * 18.0f) + std::exp(-std::fabs(dy) / size * 18.0f));
    return demo_Clamp01(core + rays * ray);
}

void DrawSparkie(DemoCanvas& canvas)
{
    const int32_t n = DEMO_SPARKIE_CELL;
    for (int32_t frame = 0; frame < 8; ++frame)
    {
        // Flaring up over the first three frames and dying away over the rest.
        const float t = float(frame) / 7.0f;
        const float strength = frame < 3 ? 0.5f + 0.25f * float(frame) : 1.0f - 0.8f * (t - 2.0f / 7.0f) / (5.0f / 7.0f);
        const float size = 0.35f + 0.6f * strength;
        const int32_t x0 = (frame % 4) * n, y0 = (frame / 4) * n;
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
                canvas.Put(x0 + x, y0 + y, 0xFFFFFF,
                           demo_Alpha(strength * Star(Centred(x, n), Centred(y, n), size, 0.8f)));
    }
}

void DrawTobrinSparkie(DemoCanvas& canvas)
{
    const int32_t n = DEMO_TOBRIN_SPARKIE_SIZE;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            canvas.Put(x, y, 0xFFFFFF, demo_Alpha(Star(Centred(x, n), Centred(y, n), 0.9f, 1.0f)));
}

// A bright ring at the disc's edge over a faint fill, clear outside.
void DrawPickupSphere(DemoCanvas& canvas)
{
    const int32_t n = DEMO_PICKUP_SPHERE_SIZE;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            const float r = std::hypot(Centred(x, n), Centred(y, n));
            const float ring = std::exp(-std::pow((r - 0.85f) / 0.08f, 2.0f));
            const float fill = 0.3f * demo_Clamp01(1.0f - r);
            canvas.Put(x, y, 0xFFFFFF, demo_Alpha(r < 1.0f ? ring + fill : 0.0f));
        }
}

Mat34 At(const float (&p)[3])
{
    Mat34 m;
    m.SetIdentity();
    m.pos = Vec3{p[0], p[1], p[2]};
    return m;
}
}  // namespace

std::string demo_SteamTrackKeys()
{
    return std::string("STEAM_NODES \"") + DEMO_STEAM_MODEL + "\"\n";
}

std::vector<TDemoFile> demo_BuildMarkFiles()
{
    std::vector<TDemoFile> files;
    const auto add = [&](const std::vector<TDemoFile>& more) { files.insert(files.end(), more.begin(), more.end()); };

    DemoCanvas tyre(DEMO_TYRE_SIZE, DEMO_TYRE_SIZE);
    DrawTyre(tyre);
    add(tyre.Texture(DEMO_TYRE_TEXTURE, DEMO_STUFF_FOLDER));
    // The software renderer asks for its own tread under another name.
    add(tyre.Texture(DEMO_TYRE_SOFT_TEXTURE, DEMO_STUFF_FOLDER));
    DemoCanvas oil(DEMO_OIL_SPILL_SIZE, DEMO_OIL_SPILL_SIZE);
    DrawPool(oil, 0x000000);
    add(oil.Texture(DEMO_OIL_SPILL_TEXTURE, DEMO_STUFF_FOLDER));
    DemoCanvas sparkie(DEMO_SPARKIE_CELL * 4, DEMO_SPARKIE_CELL * 2);
    DrawSparkie(sparkie);
    add(sparkie.Texture(DEMO_SPARKIE_TEXTURE, DEMO_STUFF_FOLDER));
    DemoCanvas tobrin(DEMO_TOBRIN_SPARKIE_SIZE, DEMO_TOBRIN_SPARKIE_SIZE);
    DrawTobrinSparkie(tobrin);
    add(tobrin.Texture(DEMO_TOBRIN_SPARKIE_TEXTURE, DEMO_STUFF_FOLDER));
    DemoCanvas sphere(DEMO_PICKUP_SPHERE_SIZE, DEMO_PICKUP_SPHERE_SIZE);
    DrawPickupSphere(sphere);
    add(sphere.Texture(DEMO_PICKUP_SPHERE_TEXTURE, DEMO_STUFF_FOLDER));

    // The vents' model: a group root over three transforms and a group.
    THieWriteDesc d;
    d.nodes.push_back(THieWriteDesc::Node{HNODE_GROUP, 0, 1, -1});
    for (int32_t i = 0; i < DEMO_STEAM_VENTS; ++i)
    {
        d.nodes.push_back(THieWriteDesc::Node{HNODE_TRANSFORM, i, -1, i + 2});
        d.matrices.push_back(THieWriteDesc::Matrix{At(DEMO_STEAM_VENT_POSITIONS[i]), ""});
    }
    d.nodes.push_back(THieWriteDesc::Node{HNODE_GROUP, 0, -1, -1});
    const std::string model = hie_WriteDescriptor(d);
    files.push_back({std::string(DEMO_CITY_FOLDER) + "/" + DEMO_STEAM_MODEL, std::vector<uint8_t>(model.begin(), model.end())});
    return files;
}
