#include "tools/demogen/DemoDebris.h"

#include <cmath>
#include <cstdio>

#include "tools/demogen/DemoCanvas.h"

namespace
{
constexpr const char* PED_TYPES[] = {"Human", "Zombie", "Alien"};

// A chip of stone filling most of its cell: an irregular polygon by its radius round the centre,
// shaded by the cell's own tint, with the cell's number over it.
void DrawChip(DemoCanvas& canvas, int cell)
{
    const int n = DEMO_DEBRIS_CELL;
    const int x0 = (cell & 3) * n, y0 = (cell >> 2) * n;
    const uint32_t tints[4] = {0x8A7F70, 0x6E6A64, 0x9A8A6A, 0x7A6050};
    const uint32_t tint = tints[(cell * 3 + (cell >> 2)) & 3];
    const float c = float(n) * 0.5f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const float dx = float(x) + 0.5f - c, dy = float(y) + 0.5f - c;
            const float a = std::atan2(dy, dx);
            // Five to seven lobes of a jagged edge, a different set each cell.
            const float lobes = float(5 + cell % 3);
            const float edge = c * (0.78f + 0.12f * std::sin(a * lobes + float(cell)));
            const float r = std::hypot(dx, dy);
            if (r > edge)
                continue;
            // Lit from the top left.
            const float light = 0.75f + 0.25f * (-dx - dy) / (2.0f * c);
            const uint32_t rr = uint32_t(std::fmin(255.0f, float((tint >> 16) & 255u) * light));
            const uint32_t gg = uint32_t(std::fmin(255.0f, float((tint >> 8) & 255u) * light));
            const uint32_t bb = uint32_t(std::fmin(255.0f, float(tint & 255u) * light));
            canvas.Put(x0 + x, y0 + y, rr << 16 | gg << 8 | bb, IMG_ALPHA_OPAQUE);
        }
    // The number: one or two digits of 3 x 5 blocks of 3 texels, centred.
    const int s = 3, w = cell >= 10 ? 7 * s : 3 * s;
    const int dx = x0 + (n - w) / 2, dy = y0 + (n - 5 * s) / 2;
    if (cell >= 10)
    {
        canvas.Digit(dx, dy, 1, s, 0x101010);
        canvas.Digit(dx + 4 * s, dy, cell - 10, s, 0x101010);
    }
    else
        canvas.Digit(dx, dy, cell, s, 0x101010);
}

// The weapons' sheet: a green bottle standing in the left half, a black round bomb with a lit fuse in
// the top-right quarter.
DemoCanvas WeaponSheet()
{
    constexpr int n = 64;
    DemoCanvas canvas(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n / 2; ++x)
        {
            const float u = (float(x) + 0.5f) / float(n / 2), v = (float(y) + 0.5f) / float(n);
            // Neck in the top third, then shoulders and the body.
            const float half = v < 0.3f ? 0.12f : v < 0.4f ? 0.12f + (v - 0.3f) * 2.3f : 0.35f;
            if (std::fabs(u - 0.5f) > half || v < 0.05f || v > 0.97f)
                continue;
            const float shine = std::fabs(u - 0.4f) < 0.05f ? 1.6f : 1.0f;
            canvas.Put(x, y, uint32_t(std::fmin(255.0f, 40.0f * shine)) << 16 |
                                 uint32_t(std::fmin(255.0f, 120.0f * shine)) << 8 | uint32_t(50.0f * shine),
                       IMG_ALPHA_OPAQUE * 3 / 4);
        }
    for (int y = 0; y < n / 2; ++y)
        for (int x = n / 2; x < n; ++x)
        {
            const float dx = float(x - n / 2) + 0.5f - 16.0f, dy = float(y) + 0.5f - 18.0f;
            if (std::hypot(dx, dy) <= 12.0f)
                canvas.Put(x, y, std::hypot(dx + 4.0f, dy + 4.0f) < 3.0f ? 0x808080 : 0x202020, IMG_ALPHA_OPAQUE);
        }
    canvas.Fill(n / 2 + 15, 2, n / 2 + 18, 7, 0xFFB020, IMG_ALPHA_OPAQUE);
    return canvas;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string Description(const char* comment, float ua, float va, float ub, float vb, float size, float push,
                        float blast)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "// %s: texture, uStart vStart uEnd vEnd, size, push, blast\n\"%s\"\n%.2f %.2f %.2f %.2f\n%.2f\n"
                  "%.2f %.2f\n",
                  comment, DEMO_WEAPON_TEXTURE, double(ua), double(va), double(ub), double(vb), double(size),
                  double(push), double(blast));
    return text;
}
}  // namespace

std::string demo_BottleDescription()
{
    return Description("A thrown bottle", 0.0f, 0.0f, 0.5f, 1.0f, DEMO_BOTTLE_SIZE, DEMO_BOTTLE_PUSH, 0.0f);
}

std::string demo_BombDescription()
{
    return Description("A thrown bomb", 0.5f, 0.0f, 1.0f, 0.5f, DEMO_BOMB_SIZE, 0.0f, DEMO_BOMB_BLAST);
}

std::vector<TDemoFile> demo_BuildDebrisFiles()
{
    DemoCanvas atlas(4 * DEMO_DEBRIS_CELL, 4 * DEMO_DEBRIS_CELL);
    for (int cell = 0; cell < 16; ++cell)
        DrawChip(atlas, cell);
    std::vector<TDemoFile> files = atlas.Texture(DEMO_DEBRIS_TEXTURE, DEMO_STUFF_FOLDER);
    for (TDemoFile& f : WeaponSheet().Texture(DEMO_WEAPON_TEXTURE, DEMO_ANIMATION_FOLDER))
        files.push_back(std::move(f));
    const std::string folder = std::string(DEMO_ANIMATION_FOLDER) + "/";
    for (const char* type : PED_TYPES)
    {
        files.push_back({folder + type + "_WeaponsDesc.txt", Bytes(demo_BottleDescription())});
        files.push_back({folder + type + "_ExplosiveWeaponsDesc.txt", Bytes(demo_BombDescription())});
    }
    return files;
}
