#include "tools/demogen/DemoBlood.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/audio/AudioWav.h"
#include "tools/demogen/DemoCanvas.h"

const char* const DEMO_PED_KINDS[DEMO_PED_KIND_COUNT] = {"Human", "Zombie", "Alien"};

// On the four roads round the block, at the middle of each side; the fourth value is the way the road
// runs there, the heading in radians that the server turns a spawned car by.
const float DEMO_RESPAWN_POINT_VALUES[DEMO_RESPAWN_POINT_COUNT][4] = {
    // The first two on the east side facing each other across 24 units of road (0 faces +z).
    {36.0f, 0.8f, -12.0f, 0.0f},
    {36.0f, 0.8f, 12.0f, std::numbers::pi_v<float>},
    {-36.0f, 0.8f, 0.0f, std::numbers::pi_v<float>},
    {0.0f, 0.8f, 36.0f, std::numbers::pi_v<float> / 2.0f},
};

namespace
{
constexpr float PI = std::numbers::pi_v<float>;
constexpr int32_t CELLS_ACROSS = 4;
constexpr int32_t CELLS_DOWN = 2;

// A fixed lumpiness over the plane, 0 to 1, so that the same build writes the same bytes.
float Lumps(float x, float y, float seed)
{
    const float v = std::sin(x * 7.1f + seed) * std::cos(y * 6.3f - seed * 1.7f) +
                    0.5f * std::sin((x + y) * 13.7f + seed * 2.3f);
    return 0.5f + 0.33f * v;
}

struct TKindColour
{
    float r, g, b;
};

// The kinds' blood: red for the humans, green for the zombies and the aliens.
TKindColour BloodOf(int32_t kind)
{
    return kind == 0 ? TKindColour{0.55f, 0.03f, 0.02f} : TKindColour{0.05f, 0.36f, 0.03f};
}

// Frame f of the fireball in its cell: a white flash at first that swells into an orange ball with a
// hot core, darkening and thinning to grey smoke in the last frames.
void DrawExplosionFrame(DemoCanvas& canvas, int32_t frame)
{
    const int32_t x0 = (frame % CELLS_ACROSS) * DEMO_EXPLODE_CELL;
    const int32_t y0 = (frame / CELLS_ACROSS) * DEMO_EXPLODE_CELL;
    const float t = float(frame) / float(DEMO_EXPLODE_FRAMES - 1);
    const float radius = 0.35f + 0.6f * std::sqrt(t);
    const float heat = 1.0f - t;
    for (int32_t y = 0; y < DEMO_EXPLODE_CELL; ++y)
        for (int32_t x = 0; x < DEMO_EXPLODE_CELL; ++x)
        {
            const float u = (float(x) + 0.5f) / float(DEMO_EXPLODE_CELL) * 2.0f - 1.0f;
            const float v = (float(y) + 0.5f) / float(DEMO_EXPLODE_CELL) * 2.0f - 1.0f;
            const float d = std::sqrt(u * u + v * v);
            const float edge = radius * (0.85f + 0.2f * Lumps(u, v, float(frame)));
            if (d >= edge)
                continue;
            const float inner = 1.0f - d / edge;
            const float core = demo_Smooth(inner * 2.0f) * heat;
            const float smoke = t * t;
            const float r = (1.0f - smoke) * (0.95f + 0.05f * core) + smoke * 0.35f;
            const float g = (1.0f - smoke) * (0.35f + 0.6f * core) + smoke * 0.33f;
            const float b = (1.0f - smoke) * (0.05f + 0.7f * core * core) + smoke * 0.32f;
            const float alpha = demo_Smooth(inner * 3.0f) * (1.0f - 0.6f * t * t);
            canvas.Put(x0 + x, y0 + y, demo_Rgb(r, g, b), demo_Alpha(alpha));
        }
}

// Cell k of a 4 x 2 sheet of blood: a round drop with a highlight in the first cell, then splashes of
// a few drops each.
void DrawBloodCell(DemoCanvas& canvas, int32_t cell, const TKindColour& c)
{
    const int32_t x0 = (cell % CELLS_ACROSS) * DEMO_BLOOD_CELL;
    const int32_t y0 = (cell / CELLS_ACROSS) * DEMO_BLOOD_CELL;
    const int32_t blobs = cell == 0 ? 1 : 2 + cell % 3;
    for (int32_t y = 0; y < DEMO_BLOOD_CELL; ++y)
        for (int32_t x = 0; x < DEMO_BLOOD_CELL; ++x)
        {
            const float u = (float(x) + 0.5f) / float(DEMO_BLOOD_CELL) * 2.0f - 1.0f;
            const float v = (float(y) + 0.5f) / float(DEMO_BLOOD_CELL) * 2.0f - 1.0f;
            float level = 0.0f;
            for (int32_t i = 0; i < blobs; ++i)
            {
                const float a = float(cell * 3 + i) * 2.1f;
                const float off = i == 0 ? 0.0f : 0.45f;
                const float r = i == 0 ? 0.6f : 0.25f;
                const float du = u - off * std::cos(a), dv = v - off * std::sin(a);
                level = std::max(level, demo_Smooth((1.0f - std::sqrt(du * du + dv * dv) / r) * 4.0f));
            }
            if (level <= 0.0f)
                continue;
            const float shine = cell == 0 ? demo_Smooth(1.0f - std::hypot(u + 0.2f, v + 0.25f) / 0.18f) : 0.0f;
            const float k = 0.8f + 0.2f * Lumps(u, v, float(cell));
            canvas.Put(x0 + x, y0 + y, demo_Rgb(c.r * k + shine * 0.5f, c.g * k + shine * 0.5f, c.b * k + shine * 0.5f),
                       demo_Alpha(level));
        }
}

// Cell k of a sheet of flesh: a lumpy chunk, darker at its rim, with a paler streak.
void DrawChunkCell(DemoCanvas& canvas, int32_t cell, const TKindColour& c)
{
    const int32_t x0 = (cell % CELLS_ACROSS) * DEMO_BLOOD_CELL;
    const int32_t y0 = (cell / CELLS_ACROSS) * DEMO_BLOOD_CELL;
    const float stretch = 0.7f + 0.1f * float(cell % 4);
    for (int32_t y = 0; y < DEMO_BLOOD_CELL; ++y)
        for (int32_t x = 0; x < DEMO_BLOOD_CELL; ++x)
        {
            const float u = (float(x) + 0.5f) / float(DEMO_BLOOD_CELL) * 2.0f - 1.0f;
            const float v = (float(y) + 0.5f) / float(DEMO_BLOOD_CELL) * 2.0f - 1.0f;
            const float d = std::hypot(u / stretch, v);
            const float edge = 0.55f + 0.3f * Lumps(u, v, 3.0f + float(cell));
            if (d >= edge)
                continue;
            const float inner = 1.0f - d / edge;
            const float streak = demo_Smooth(1.0f - std::fabs(u - v * 0.5f) * 6.0f) * 0.35f;
            const float k = 0.45f + 0.55f * demo_Smooth(inner * 2.5f);
            const float pale = 1.0f + 1.5f * streak;
            canvas.Put(x0 + x, y0 + y,
                       demo_Rgb(c.r * k * pale + 0.08f * streak, c.g * k * pale + 0.08f * streak, c.b * k * pale + 0.08f * streak),
                       demo_Alpha(demo_Smooth(inner * 5.0f)));
        }
}

// A pool spreading from the middle, its edge ragged, a little darker towards the rim.
void DrawSpill(DemoCanvas& canvas, const TKindColour& c)
{
    const int32_t n = canvas.Width();
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            const float u = (float(x) + 0.5f) / float(n) * 2.0f - 1.0f;
            const float v = (float(y) + 0.5f) / float(n) * 2.0f - 1.0f;
            const float angle = std::atan2(v, u);
            const float edge = 0.78f + 0.08f * std::sin(angle * 5.0f) + 0.05f * std::sin(angle * 11.0f + 1.0f);
            const float d = std::sqrt(u * u + v * v) / edge;
            if (d >= 1.0f)
                continue;
            const float k = 1.0f - 0.3f * d * d;
            canvas.Put(x, y, demo_Rgb(c.r * k, c.g * k, c.b * k), demo_Alpha(demo_Smooth((1.0f - d) * 6.0f) * 0.95f));
        }
}

// A white glint: four thin rays and a soft halo.
void DrawGlint(DemoCanvas& canvas)
{
    const int32_t n = canvas.Width();
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            const float u = (float(x) + 0.5f) / float(n) * 2.0f - 1.0f;
            const float v = (float(y) + 0.5f) / float(n) * 2.0f - 1.0f;
            const float d = std::sqrt(u * u + v * v);
            const float halo = demo_Smooth(1.0f - d) * 0.6f;
            const float rays = demo_Smooth(1.0f - std::fabs(u) * 12.0f) * demo_Smooth(1.0f - std::fabs(v)) +
                               demo_Smooth(1.0f - std::fabs(v) * 12.0f) * demo_Smooth(1.0f - std::fabs(u));
            canvas.Put(x, y, 0xFFFFFF, demo_Alpha(std::max(halo * halo, rays) + demo_Smooth(1.0f - d * 4.0f)));
        }
}

std::string Real(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(v));
    return text;
}

// One image per cell of a 4 x 2 sheet, each held a little inside its cell so that no neighbour bleeds in.
std::string SheetDescription(const std::string& texture)
{
    std::string out = "\"" + texture + "\" " + std::to_string(CELLS_ACROSS * CELLS_DOWN) + "\n";
    const float inset = 0.01f;
    for (int32_t cell = 0; cell < CELLS_ACROSS * CELLS_DOWN; ++cell)
    {
        const float u = float(cell % CELLS_ACROSS) / float(CELLS_ACROSS);
        const float v = float(cell / CELLS_ACROSS) / float(CELLS_DOWN);
        out += Real(u + inset) + " " + Real(v + inset) + " " + Real(u + 1.0f / CELLS_ACROSS - inset) + " " +
               Real(v + 1.0f / CELLS_DOWN - inset) + "\n";
    }
    return out;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A low boom: noise through two one-pole low-passes under a sharp attack and a long decay, with a
// falling thump beneath; mono 8-bit at 11025 Hz, from a fixed generator.
std::vector<uint8_t> Boom()
{
    const int32_t rate = 11025;
    const int32_t frames = rate * 9 / 10;
    std::vector<uint8_t> pcm;
    pcm.reserve(size_t(frames));
    uint32_t seed = 0x1B873593u;
    float a = 0.0f, b = 0.0f;
    for (int32_t i = 0; i < frames; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f;
        a += 0.12f * (noise - a);
        b += 0.12f * (a - b);
        const float t = float(i) / float(rate);
        const float envelope = std::min(1.0f, t * 400.0f) * std::exp(-4.5f * t);
        const float thump = 0.5f * std::exp(-9.0f * t) * std::sin(2.0f * PI * 55.0f * t * (1.0f - 0.6f * t));
        const float value = std::clamp(3.5f * b * envelope + thump, -1.0f, 1.0f);
        pcm.push_back(uint8_t(std::clamp(int(std::lround(128.0f + 127.0f * value)), 0, 255)));
    }
    return audio_BuildWav(1, 8, rate, pcm);
}

void Append(std::vector<TDemoFile>& files, const std::vector<TDemoFile>& more)
{
    files.insert(files.end(), more.begin(), more.end());
}
}  // namespace

std::vector<TDemoFile> demo_BuildBloodFiles()
{
    std::vector<TDemoFile> files;
    const std::string stuff = DEMO_STUFF_FOLDER;

    DemoCanvas atlas(CELLS_ACROSS * DEMO_EXPLODE_CELL, CELLS_ACROSS * DEMO_EXPLODE_CELL);
    for (int32_t frame = 0; frame < DEMO_EXPLODE_FRAMES; ++frame)
        DrawExplosionFrame(atlas, frame);
    Append(files, atlas.Texture(DEMO_EXPLODE_TEXTURE, stuff));
    files.push_back({stuff + "/" + DEMO_EXPLODE_DESCRIPTION,
                     Bytes("// frames, base duration, frame width and height, atlas, sample\n" +
                           std::to_string(DEMO_EXPLODE_FRAMES) + " 1.0 0.25 0.25 \"" + DEMO_EXPLODE_TEXTURE +
                           "\" \"" + DEMO_EXPLODE_SAMPLE + "\"\n")});

    for (int32_t kind = 0; kind < DEMO_PED_KIND_COUNT; ++kind)
    {
        const std::string name = DEMO_PED_KINDS[kind];
        const TKindColour colour = BloodOf(kind);
        DemoCanvas blood(CELLS_ACROSS * DEMO_BLOOD_CELL, CELLS_DOWN * DEMO_BLOOD_CELL);
        DemoCanvas chunks(CELLS_ACROSS * DEMO_BLOOD_CELL, CELLS_DOWN * DEMO_BLOOD_CELL);
        for (int32_t cell = 0; cell < CELLS_ACROSS * CELLS_DOWN; ++cell)
        {
            DrawBloodCell(blood, cell, colour);
            DrawChunkCell(chunks, cell, colour);
        }
        Append(files, blood.Texture((name + "_Blood").c_str(), stuff));
        Append(files, chunks.Texture((name + "_Chunks").c_str(), stuff));
        DemoCanvas spill(64, 64);
        DrawSpill(spill, colour);
        Append(files, spill.Texture((name + "_Blood_Spill").c_str(), stuff));
        files.push_back({stuff + "/" + name + "_BloodSplatter.txt", Bytes(SheetDescription(name + "_Blood"))});
        files.push_back({stuff + "/" + name + "_BloodyChunks.txt", Bytes(SheetDescription(name + "_Chunks"))});
    }

    DemoCanvas glint(32, 32);
    DrawGlint(glint);
    Append(files, glint.Texture(DEMO_RESPAWN_SPARKLE_TEXTURE, stuff));

    std::string points = "// x y z, and the way the road runs there (radians)\n";
    for (const auto& p : DEMO_RESPAWN_POINT_VALUES)
        points += Real(p[0]) + " " + Real(p[1]) + " " + Real(p[2]) + " " + demo_RealText(p[3]) + "\n";
    files.push_back({std::string(DEMO_CITY_FOLDER) + "/" + DEMO_RESPAWN_POINTS, Bytes(points)});

    // Fields as in "samplelist.txt": a 3D one-shot heard from 5 to 150 units, four at once at most.
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/explode.wav", Boom()});
    const std::string list = std::string("// the explosions' sample\nexplode.wav ") + DEMO_EXPLODE_SAMPLE +
                             " 0 0 1 100 11025 11025 11025 127 127 5.0 150.0 0 4 1\n";
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + DEMO_BLOOD_PATCH_LIST, Bytes(list)});
    return files;
}

std::string demo_RespawnTrackKeys()
{
    return std::string("RESPAWN_POINTS \"") + DEMO_RESPAWN_POINTS + "\"\n";
}
