#include "tools/demogen/DemoBlast.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "platform/audio/AudioWav.h"
#include "tools/demogen/DemoCanvas.h"

namespace
{
constexpr float PI = 3.14159265f;
constexpr const char* ARROW_MESHES = "ArrowArrow.mshs";
constexpr const char* SPHERE_MESHES = "Ballsphere.mshs";
constexpr const char* SPHERE2_MESHES = "Ballsphere2.mshs";
// Material flag bits of the descriptor: both sides, added to what is behind.
constexpr int32_t MATERIAL_TWO_SIDED = 1;
constexpr int32_t MATERIAL_ADDITIVE = 8;

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Frame k of the crackle, in rows 16k to 16k + 15: a line wandering about the band's middle by sines
// of whole periods across the width, so that the band joins up with itself left and right; a white
// core in a blue glow.
void DrawStripFrame(DemoCanvas& canvas, int32_t frame)
{
    const int32_t w = canvas.Width();
    const int32_t band = canvas.Height() / 4;
    const float phase = 1.7f * float(frame);
    for (int32_t x = 0; x < w; ++x)
    {
        const float u = (float(x) + 0.5f) / float(w);
        const float wander = 0.15f * std::sin(2.0f * PI * (2.0f * u) + phase) +
                             0.08f * std::sin(2.0f * PI * (5.0f * u) + 2.3f * phase) +
                             0.04f * std::sin(2.0f * PI * (11.0f * u) + 0.7f * phase);
        for (int32_t y = 0; y < band; ++y)
        {
            const float v = (float(y) + 0.5f) / float(band);
            const float d = (v - 0.5f - wander) * float(band);
            const float core = std::exp(-d * d / 1.5f);
            const float glow = std::exp(-d * d / 12.0f);
            canvas.Put(x, frame * band + y, demo_Rgb(0.55f + 0.45f * core, 0.7f + 0.3f * core, 1.0f),
                       demo_Alpha(std::max(core, 0.6f * glow)));
        }
    }
}

// A band lit like a round wire across its width, with a faint line at each of the coil's five turns.
void DrawSpring(DemoCanvas& canvas)
{
    for (int32_t y = 0; y < canvas.Height(); ++y)
    {
        const float v = (float(y) + 0.5f) / float(canvas.Height());
        const float lit = std::sin(PI * v);
        for (int32_t x = 0; x < canvas.Width(); ++x)
        {
            const float u = (float(x) + 0.5f) / float(canvas.Width());
            const float groove = 1.0f - 0.25f * std::exp(-std::pow(std::fmod(u * 5.0f, 1.0f) - 0.5f, 2.0f) * 60.0f);
            const float shade = (0.35f + 0.65f * lit * lit) * groove;
            canvas.Put(x, y, demo_Rgb(shade, shade, shade * 1.05f), demo_Alpha(0.3f + 0.7f * lit));
        }
    }
}

// Frame k of the spark: a hot core with four rays turned by an eighth of a turn a frame.
void DrawSparkFrame(DemoCanvas& canvas, int32_t frame)
{
    const int32_t n = DEMO_SPARK_STAR_CELL;
    const float turn = PI / 4.0f * float(frame) / 2.0f;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            const float dx = (float(x) + 0.5f) / float(n) * 2.0f - 1.0f;
            const float dy = (float(y) + 0.5f) / float(n) * 2.0f - 1.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float angle = std::atan2(dy, dx) - turn;
            const float rays = std::pow(std::fabs(std::cos(2.0f * angle)), 12.0f) * demo_Clamp01(1.0f - r);
            const float core = std::exp(-r * r * 18.0f);
            const float level = std::max(core, rays);
            canvas.Put(frame * n + x, y, demo_Rgb(1.0f, 0.75f + 0.25f * core, 0.3f + 0.7f * core), demo_Alpha(level));
        }
}

THieMeshCorner Corner(int32_t index, const Vec3& normal, float u, float v, uint32_t colour)
{
    return THieMeshCorner{index, colour, u, v, normal};
}

// The arrow in its xz plane, facing +y: a shaft from +z to the head's base, the head to the tip at -z.
std::vector<uint8_t> ArrowMesh()
{
    const float l = DEMO_ARROW_HALF_LENGTH, hw = DEMO_ARROW_HEAD_HALF_WIDTH, sw = 0.15f, base = -0.3f;
    const std::vector<Vec3> p = {{-sw, 0, l}, {sw, 0, l}, {sw, 0, base}, {-sw, 0, base},
                                 {-hw, 0, base}, {hw, 0, base}, {0, 0, -l}};
    const Vec3 up{0, 1, 0};
    const uint32_t white = 0xFFFFFFu;
    const auto tri = [&](int32_t a, int32_t b, int32_t c) {
        return THieMeshTriangle{{Corner(a, up, 0.5f, 0.5f, white), Corner(b, up, 0.5f, 0.5f, white),
                                 Corner(c, up, 0.5f, 0.5f, white)}};
    };
    std::vector<uint8_t> out;
    hie_AppendIndexedCornerMesh(out, p, {tri(0, 1, 2), tri(0, 2, 3), tri(4, 5, 6)});
    return out;
}

// A sphere of radius 1 of rings x segments, the normals outwards.
std::vector<uint8_t> SphereMesh(int32_t rings, int32_t segments)
{
    std::vector<Vec3> p;
    for (int32_t r = 0; r <= rings; ++r)
    {
        const float theta = PI * float(r) / float(rings);
        for (int32_t s = 0; s < segments; ++s)
        {
            const float phi = 2.0f * PI * float(s) / float(segments);
            p.push_back(Vec3{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)});
        }
    }
    const auto at = [&](int32_t r, int32_t s) { return r * segments + (s % segments); };
    const auto corner = [&](int32_t i) {
        return Corner(i, p[size_t(i)], 0.5f, 0.5f, DEMO_BLAST_COLOUR);
    };
    std::vector<THieMeshTriangle> triangles;
    for (int32_t r = 0; r < rings; ++r)
        for (int32_t s = 0; s < segments; ++s)
        {
            const int32_t a = at(r, s), b = at(r, s + 1), c = at(r + 1, s + 1), d = at(r + 1, s);
            if (r > 0)
                triangles.push_back(THieMeshTriangle{{corner(a), corner(b), corner(c)}});
            if (r < rings - 1)
                triangles.push_back(THieMeshTriangle{{corner(a), corner(c), corner(d)}});
        }
    std::vector<uint8_t> out;
    hie_AppendIndexedCornerMesh(out, p, triangles);
    return out;
}

// One mesh under one material.
std::string ModelDescriptor(const char* meshes, int32_t materialFlags)
{
    THieWriteDesc d;
    THieWriteDesc::Material material;
    material.flags = materialFlags;
    d.materials = {material};
    d.meshCount = 1;
    d.meshNames = {meshes};
    d.nodes = {THieWriteDesc::Node{HNODE_GROUP, 0, 1, -1}, THieWriteDesc::Node{HNODE_MATERIAL, 0, 2, -1},
               THieWriteDesc::Node{HNODE_MESH, 0, -1, -1}};
    return hie_WriteDescriptor(d);
}

// Low-passed noise under a quick attack and a long decay, over a falling thump; mono 8-bit at
// 11025 Hz from a fixed generator, so that the same build writes the same bytes.
std::vector<uint8_t> Boom()
{
    const int32_t rate = 11025;
    const int32_t frames = int32_t(float(rate) * 1.4f);
    std::vector<uint8_t> pcm;
    pcm.reserve(size_t(frames));
    uint32_t seed = 0x9E3779B9u;
    float filtered = 0.0f, duller = 0.0f;
    for (int32_t i = 0; i < frames; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f;
        filtered += 0.12f * (noise - filtered);
        duller += 0.3f * (filtered - duller);
        const float t = float(i) / float(rate);
        const float envelope = std::min(1.0f, t * 120.0f) * std::exp(-3.0f * t);
        const float thump = std::exp(-6.0f * t) * std::sin(2.0f * PI * 55.0f * t * (1.0f - 0.3f * t));
        const float v = 2.2f * duller * envelope + 0.5f * thump;
        pcm.push_back(uint8_t(std::clamp(int(std::lround(128.0f + 127.0f * v)), 0, 255)));
    }
    return audio_BuildWav(1, 8, rate, pcm);
}

void Append(std::vector<TDemoFile>& files, const std::vector<TDemoFile>& more)
{
    files.insert(files.end(), more.begin(), more.end());
}
}  // namespace

std::vector<TDemoFile> demo_BuildBlastFiles()
{
    std::vector<TDemoFile> files;
    const std::string folder = DEMO_STUFF_FOLDER;

    DemoCanvas strip(DEMO_STRIP_SIZE, DEMO_STRIP_SIZE);
    for (int32_t k = 0; k < 4; ++k)
        DrawStripFrame(strip, k);
    Append(files, strip.Texture(DEMO_STRIP_TEXTURE, DEMO_STUFF_FOLDER));
    DemoCanvas spring(DEMO_STRIP_SIZE, DEMO_STRIP_SIZE / 4);
    DrawSpring(spring);
    Append(files, spring.Texture(DEMO_SPRING_TEXTURE, DEMO_STUFF_FOLDER));
    DemoCanvas spark(4 * DEMO_SPARK_STAR_CELL, DEMO_SPARK_STAR_CELL);
    for (int32_t k = 0; k < 4; ++k)
        DrawSparkFrame(spark, k);
    Append(files, spark.Texture(DEMO_SPARK_STAR_TEXTURE, DEMO_STUFF_FOLDER));

    files.push_back({folder + "/" + ARROW_MESHES, ArrowMesh()});
    files.push_back({folder + "/" + DEMO_ARROW_MODEL, Bytes(ModelDescriptor(ARROW_MESHES, MATERIAL_TWO_SIDED))});
    files.push_back({folder + "/" + SPHERE_MESHES, SphereMesh(DEMO_SPHERE_RINGS, DEMO_SPHERE_SEGMENTS)});
    files.push_back({folder + "/" + DEMO_BLAST_SPHERE,
                     Bytes(ModelDescriptor(SPHERE_MESHES, MATERIAL_TWO_SIDED | MATERIAL_ADDITIVE))});
    files.push_back({folder + "/" + SPHERE2_MESHES, SphereMesh(DEMO_SPHERE2_RINGS, DEMO_SPHERE2_SEGMENTS)});
    files.push_back({folder + "/" + DEMO_BLAST_SPHERE2,
                     Bytes(ModelDescriptor(SPHERE2_MESHES, MATERIAL_TWO_SIDED | MATERIAL_ADDITIVE))});

    // Fields as in "samplelist.txt": a one-shot played in 2D at its full volume range, two at once.
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/explosion.wav", Boom()});
    char line[160];
    std::snprintf(line, sizeof line, "explosion.wav %s 0 0 1 0 11025 11025 11025 127 127 1.0 1.0 0 2 1\n",
                  DEMO_EXPLOSION_SAMPLE);
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + DEMO_BLAST_PATCH_LIST,
                     Bytes(std::string("// the blasts' samples\n") + line)});
    return files;
}
