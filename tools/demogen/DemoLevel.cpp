#include "tools/demogen/DemoLevel.h"

#include <cmath>
#include <cstdio>

#include "library/foundation/TBuffer.h"
#include "library/math/SpecialVolume.h"
#include "library/render/TTexture.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/CollisionWriter.h"
#include "tools/demogen/DemoMarks.h"
#include "tools/demogen/DemoWeather.h"

namespace
{
constexpr const char* SKY_MESH = "DemoSky.mshs";
constexpr const char* SKY_TEXTURE = "DemoSky";
constexpr const char* POND_MESH = "DemoPond.mshs";
constexpr const char* POND_TEXTURE = "DemoWater";
constexpr const char* SHADOW_MESH = "DemoShadows.mshs";
constexpr const char* SHADOW_TEXTURE = "DemoShadow";
constexpr const char* ZUB_MESH = "zub.mshs";
constexpr const char* ZUB_TEXTURE = "DemoZub";
constexpr const char* MORTAR_SHAPE = "DemoMortar.shape";
constexpr const char* MORTAR_TEXTURE = "DemoMortarTail";
constexpr int32_t TEXTURE_SIZE = 32;
constexpr float PI = 3.14159265f;

Vec3 Unit(const Vec3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? Vec3{v.x / l, v.y / l, v.z / l} : v;
}

struct TRgba
{
    uint8_t r, g, b, a;
};

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> Bytes(const TBuffer& buffer)
{
    const uint8_t* data = buffer.GetData();
    return data ? std::vector<uint8_t>(data, data + buffer.Size()) : std::vector<uint8_t>();
}

std::string Real(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(v));
    return text;
}

// A square texture: its Targa image and its ".tx" descriptor; colour (x, y) gives each texel.
template <typename F>
void AddTexture(std::vector<TDemoFile>& files, const std::string& folder, const char* name, F colour,
                int32_t alphaMode = TEXALPHA_OPAQUE)
{
    std::vector<uint8_t> rgba(size_t(TEXTURE_SIZE * TEXTURE_SIZE * 4));
    for (int32_t y = 0; y < TEXTURE_SIZE; ++y)
        for (int32_t x = 0; x < TEXTURE_SIZE; ++x)
        {
            const TRgba c = colour(x, y);
            uint8_t* p = &rgba[size_t((y * TEXTURE_SIZE + x) * 4)];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    const TBuffer pixels(rgba.data(), int32_t(rgba.size()));
    const TImage image(IMGFMT_RGBA32, pixels, TEXTURE_SIZE, TEXTURE_SIZE);
    files.push_back({folder + "/" + name + ".tga", Bytes(tga_construct(image, nullptr))});
    TTexture descriptor;
    descriptor.SetName(name);
    descriptor.m_AlphaMode = alphaMode;
    descriptor.AddLevelImage(TEXIMG_RGBA32, TEXTURE_SIZE, TEXTURE_SIZE, name);
    files.push_back({folder + "/" + name + ".tx", Bytes(descriptor.Write())});
}

// One mesh under one texture: group, transform, texture, mesh. Node 3 draws the mesh.
void AddModel(std::vector<TDemoFile>& files, const std::string& folder, const char* model, const char* mesh,
              const char* texture, const std::vector<std::vector<THieMeshVertex>>& polygons)
{
    std::vector<uint8_t> meshBytes;
    hie_AppendPolygonListMesh(meshBytes, polygons);
    files.push_back({folder + "/" + mesh, meshBytes});
    THieWriteDesc desc;
    desc.textures = {texture};
    Mat34 identity;
    identity.SetIdentity();
    desc.matrices.push_back({identity, ""});
    desc.meshCount = 1;
    desc.meshNames = {mesh};
    desc.nodes = {
        THieWriteDesc::Node{HNODE_GROUP, 0, 1, -1},
        THieWriteDesc::Node{HNODE_TRANSFORM, 0, 2, -1},
        THieWriteDesc::Node{HNODE_TEXTURE, 0, 3, -1},
        THieWriteDesc::Node{HNODE_MESH, 0, -1, -1},
    };
    files.push_back({folder + "/" + model, Bytes(hie_WriteDescriptor(desc))});
}

// A horizontal quad at height y, facing up (or down), its texture once across it.
std::vector<THieMeshVertex> FlatQuad(float x0, float z0, float x1, float z1, float y, uint32_t colour)
{
    const Vec3 n{0.0f, 1.0f, 0.0f};
    // Counter-clockwise seen from above.
    return {THieMeshVertex{Vec3{x0, y, z1}, n, colour, 0.0f, 1.0f}, THieMeshVertex{Vec3{x1, y, z1}, n, colour, 1.0f, 1.0f},
            THieMeshVertex{Vec3{x1, y, z0}, n, colour, 1.0f, 0.0f}, THieMeshVertex{Vec3{x0, y, z0}, n, colour, 0.0f, 0.0f}};
}

// The dome: rings of quads from the horizon to the top, seen from inside. The colour runs from a pale
// horizon to a deep blue zenith; v follows the height.
std::vector<std::vector<THieMeshVertex>> SkyDome()
{
    constexpr int32_t SEGMENTS = 16;
    constexpr int32_t RINGS = 4;
    auto point = [](int32_t s, int32_t r) {
        const float yaw = 2.0f * PI * float(s) / float(SEGMENTS);
        const float pitch = 0.5f * PI * float(r) / float(RINGS);
        return Vec3{DEMO_SKY_RADIUS * std::cos(pitch) * std::cos(yaw), DEMO_SKY_RADIUS * std::sin(pitch) - 20.0f,
                    DEMO_SKY_RADIUS * std::cos(pitch) * std::sin(yaw)};
    };
    auto colour = [](int32_t r) {
        const float f = float(r) / float(RINGS);
        const auto lerp = [f](float a, float b) { return uint32_t(a + (b - a) * f) & 0xFFu; };
        return 0xFF000000u | (lerp(190.0f, 60.0f) << 16) | (lerp(210.0f, 110.0f) << 8) | lerp(235.0f, 200.0f);
    };
    std::vector<std::vector<THieMeshVertex>> polygons;
    for (int32_t r = 0; r < RINGS; ++r)
        for (int32_t s = 0; s < SEGMENTS; ++s)
        {
            const Vec3 a = point(s, r), b = point(s + 1, r), c = point(s + 1, r + 1), d = point(s, r + 1);
            const float v0 = 1.0f - float(r) / float(RINGS), v1 = 1.0f - float(r + 1) / float(RINGS);
            // Facing the centre: the corners run the other way round seen from outside.
            std::vector<THieMeshVertex> quad = {
                THieMeshVertex{a, Unit(-a), colour(r), 0.0f, v0},
                THieMeshVertex{b, Unit(-b), colour(r), 1.0f, v0},
                THieMeshVertex{c, Unit(-c), colour(r + 1), 1.0f, v1},
                THieMeshVertex{d, Unit(-d), colour(r + 1), 0.0f, v1},
            };
            if (r == RINGS - 1)
                quad.erase(quad.begin() + 3);  // the top ring meets in one point
            polygons.push_back(quad);
        }
    return polygons;
}

// The buildings' hard shadows: a dark quad on the ground beside each, away from the low sun.
std::vector<std::vector<THieMeshVertex>> Shadows()
{
    std::vector<std::vector<THieMeshVertex>> polygons;
    for (const TDemoBuilding& b : g_DemoBuildings)
        polygons.push_back(FlatQuad(b.x - b.halfX, b.z - b.halfZ - 0.5f * b.height, b.x + b.halfX, b.z - b.halfZ, 0.02f,
                                    0x80000000u));
    return polygons;
}

// A box hull of the half extents, as the shape writer takes it.
TDemoHull BoxHull(const Vec3& half)
{
    TDemoHull hull;
    for (int32_t i = 0; i < 8; ++i)
        hull.vertices.push_back(Vec3{i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z});
    hull.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    return hull;
}

// A box of coloured quads; the crate-sized one is the model every level shares.
std::vector<std::vector<THieMeshVertex>> ColouredBox(const Vec3& h, uint32_t colour)
{
    const TDemoHull hull = BoxHull(h);
    std::vector<std::vector<THieMeshVertex>> polygons;
    for (const std::vector<int32_t>& face : hull.faces)
    {
        const Vec3 a = hull.vertices[size_t(face[0])], b = hull.vertices[size_t(face[1])], c = hull.vertices[size_t(face[2])];
        const Vec3 n = Unit(CrossProduct(b - a, c - a));
        std::vector<THieMeshVertex> quad;
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (size_t i = 0; i < face.size(); ++i)
            quad.push_back(THieMeshVertex{hull.vertices[size_t(face[i])], n, colour, uv[i][0], uv[i][1]});
        polygons.push_back(quad);
    }
    return polygons;
}

std::vector<std::vector<THieMeshVertex>> ZubBox() { return ColouredBox(Vec3{0.5f, 0.5f, 0.5f}, 0xFFC08040u); }

Mat34 Translation(float x, float y, float z)
{
    Mat34 m;
    m.SetIdentity();
    m.pos = Vec3{x, y, z};
    return m;
}
}  // namespace

std::string demo_LevelTrackKeys()
{
    std::string out;
    // Low in the north-east sky, ahead of a car leaving the start.
    out += "SUN_VECTOR 0.20 -0.25 -0.95\n";
    out += std::string("SKY_SPHERE \"") + DEMO_SKY_MODEL + "\"\nSKY_SPHERE_RENDER_NODE 0\n";
    out += "FOG_TRACK 1\nFOG_TRACK_COLOUR 0.70 0.76 0.84\nFOG_TRACK_DIST 0.24\nFOG_TRACK_OFFSET 0.00\n";
    out += "FOG_SKY 1\nFOG_SKY_COLOUR 0.62 0.72 0.86\nFOG_SKY_NEAR 150.00\nFOG_SKY_FAR 260.00\n";
    out += std::string("WATER_MESH \"") + DEMO_POND_MODEL + "\"\nWATER_RENDER_NODE 0\nWATER_LEVEL " +
           Real(DEMO_POND_CENTRE[1]) + "\n";
    out += std::string("HARDSHADOW_HIE \"") + DEMO_HARD_SHADOW_MODEL + "\"\n";
    out += std::string("SPECIALV_ENVIRONMENTS \"") + DEMO_ENVIRONMENT_MESH + "\"\n";
    out += std::string("SPECIALV_H_ENVIRONMENTS \"") + DEMO_ENVIRONMENT_HEADER + "\"\n";
    out += std::string("LIGHTS_DESCRIPTOR \"") + DEMO_LIGHTS + "\"\n";
    out += std::string("WEATHER_DESCRIPTOR \"") + DEMO_WEATHER_RAIN + "\"\n";
    out += demo_SteamTrackKeys();
    return out;
}

std::string demo_LevelRaceKeys() { return std::string("  WEATHER_DESC \"") + DEMO_WEATHER_RAIN + "\"\n"; }

std::vector<TDemoFile> demo_BuildLevelFiles()
{
    std::vector<TDemoFile> files;
    const std::string track = DEMO_CITY_FOLDER;
    const std::string stuff = DEMO_STUFF_FOLDER;

    AddTexture(files, track, SKY_TEXTURE, [](int32_t, int32_t y) {
        const uint8_t v = uint8_t(150 + 3 * y);
        return TRgba{uint8_t(v / 2), uint8_t(v * 3 / 4), v, 128};
    });
    AddModel(files, track, DEMO_SKY_MODEL, SKY_MESH, SKY_TEXTURE, SkyDome());

    AddTexture(files, track, POND_TEXTURE, [](int32_t x, int32_t y) {
        const uint8_t ripple = uint8_t(((x + y) / 4) % 2 ? 20 : 0);
        return TRgba{uint8_t(30 + ripple), uint8_t(80 + ripple), uint8_t(140 + ripple), 96};
    });
    const float px = DEMO_POND_CENTRE[0], py = DEMO_POND_CENTRE[1], pz = DEMO_POND_CENTRE[2];
    AddModel(files, track, DEMO_POND_MODEL, POND_MESH, POND_TEXTURE,
             {FlatQuad(px - DEMO_POND_HALF[0], pz - DEMO_POND_HALF[1], px + DEMO_POND_HALF[0], pz + DEMO_POND_HALF[1], py,
                       0xFFFFFFFFu)});

    AddTexture(files, track, SHADOW_TEXTURE, [](int32_t, int32_t) { return TRgba{0, 0, 0, 64}; });
    AddModel(files, track, DEMO_HARD_SHADOW_MODEL, SHADOW_MESH, SHADOW_TEXTURE, Shadows());

    // The water under the pond (WATER1, type 3) with a dry pocket in it (DRYPIPE1, type 6).
    std::vector<Vec3> vertices;
    std::vector<SpecialVolumeMeshQuad> quads;
    SpecialVolume_AddBox(vertices, quads, Translation(px, py - 0.5f * DEMO_POND_DEPTH, pz),
                         Vec3{DEMO_POND_HALF[0], 0.5f * DEMO_POND_DEPTH, DEMO_POND_HALF[1]}, 1);
    SpecialVolume_AddBox(vertices, quads, Translation(DEMO_POCKET_CENTRE[0], DEMO_POCKET_CENTRE[1], DEMO_POCKET_CENTRE[2]),
                         Vec3{DEMO_POCKET_HALF[0], DEMO_POCKET_HALF[1], DEMO_POCKET_HALF[2]}, 2);
    const SpecialVolumeDefine defines[] = {{"WATER1A", 1}, {"DRYPIPE1A", 2}};
    files.push_back({track + "/" + DEMO_ENVIRONMENT_MESH,
                     SpecialVolume_WriteMesh(vertices.data(), int32_t(vertices.size()), quads.data(), int32_t(quads.size()))});
    files.push_back({track + "/" + DEMO_ENVIRONMENT_HEADER, Bytes(SpecialVolume_WriteHeader(defines, 2))});

    // Street lights at the four corners of the ring road: position, inner and outer radius, colour.
    std::string lights = "// count, then x y z inner outer colour\n" + std::to_string(DEMO_LIGHT_COUNT) + "\n";
    for (int32_t i = 0; i < DEMO_LIGHT_COUNT; ++i)
    {
        const float x = i & 1 ? DEMO_ROAD_HALF - 4.0f : 4.0f - DEMO_ROAD_HALF;
        const float z = i & 2 ? DEMO_ROAD_HALF - 4.0f : 4.0f - DEMO_ROAD_HALF;
        lights += Real(x) + " 6.00 " + Real(z) + " 4.00 16.00 0xFFFFD080\n";
    }
    files.push_back({track + "/" + DEMO_LIGHTS, Bytes(lights)});

    // The rain the track names, its texture and the car shadows' come with the effects' demo files.

    // The software renderer's flare sheet (it takes this in place of "FlaresFX"): one soft glow, and in
    // the top-left corner cell the round puff the smoke and the steam draw, as the full sheet has it.
    // Its alpha is graded: declared opaque, it would draw each puff and glow as a solid square.
    const auto flares = [](int32_t x, int32_t y) {
        constexpr int32_t PUFF_CELL = TEXTURE_SIZE / 4;
        if (x < PUFF_CELL && y < PUFF_CELL)
        {
            const float px = (float(x) + 0.5f) / float(PUFF_CELL) * 2.0f - 1.0f;
            const float py = (float(y) + 0.5f) / float(PUFF_CELL) * 2.0f - 1.0f;
            const float r = std::sqrt(px * px + py * py);
            return TRgba{224, 224, 224, uint8_t(r < 1.0f ? 128.0f * (1.0f - r) : 0.0f)};
        }
        const float dx = (float(x) + 0.5f) / float(TEXTURE_SIZE) - 0.5f;
        const float dy = (float(y) + 0.5f) / float(TEXTURE_SIZE) - 0.5f;
        const float d = std::sqrt(dx * dx + dy * dy) * 2.0f;
        const uint8_t a = uint8_t(d < 1.0f ? 128.0f * (1.0f - d) : 0.0f);
        return TRgba{255, 240, 200, a};
    };
    AddTexture(files, stuff, "flaresfx_soft", flares, TEXALPHA_BLEND);

    // The shared level model: a box.
    AddTexture(files, stuff, ZUB_TEXTURE, [](int32_t x, int32_t y) {
        return TRgba{uint8_t((x ^ y) & 8 ? 200 : 150), 120, 60, 128};
    });
    AddModel(files, stuff, "zub.hie", ZUB_MESH, ZUB_TEXTURE, ZubBox());
    return files;
}

// The mortar (its body descriptor, also the spike of the towed tail), the tail's two segments and
// spike, and the solid-granite stone: what any car may need, so they come with the car's files.
void demo_AddMortarTailFiles(std::vector<TDemoFile>& files)
{
    const std::string stuff = DEMO_STUFF_FOLDER;
    AddTexture(files, stuff, MORTAR_TEXTURE, [](int32_t x, int32_t y) {
        return TRgba{uint8_t(90 + ((x + y) & 4) * 5), 90, 96, 128};
    });
    const Vec3 shell{0.15f, 0.15f, 0.3f};
    files.push_back({stuff + "/" + MORTAR_SHAPE, demo_WriteShapeBlock(BoxHull(shell))});
    // The mortar's body: shape, mass, half extents, a reserved value and the centre of mass.
    files.push_back({stuff + "/MotarDesc.txt", Bytes(std::string("\"") + MORTAR_SHAPE + "\"\n8.0\n" + Real(shell.x) + " " +
                                                     Real(shell.y) + " " + Real(shell.z) + "\n0.0\n0.0 0.0 0.0\n")});

    // The towed mortar tail: two segments lying along their x axis, a joint at each end, and the spike
    // (drawn over the mortar's body above).
    const Vec3 segment{0.9f, 0.08f, 0.08f};
    files.push_back({stuff + "/Mortar_Tail_Render.dcol",
                     demo_WriteBodyBlock(5.0f, segment * 2.0f, Vec3{0.0f, 0.0f, 0.0f},
                                         demo_WriteShapeBlock(BoxHull(segment)))});
    AddModel(files, stuff, "MortarTail_Render.hie", "MortarTail_Render.mshs", MORTAR_TEXTURE,
             ColouredBox(segment, 0xFF606060u));
    AddModel(files, stuff, "MortarTailSpike.hie", "MortarTailSpike.mshs", MORTAR_TEXTURE,
             ColouredBox(shell, 0xFF303030u));
    // What a car of solid granite is drawn with: speckled grey stone.
    AddTexture(files, stuff, "solidgranite", [](int32_t x, int32_t y) {
        const uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
        const uint8_t v = uint8_t(110 + (h >> 7) % 60);
        return TRgba{v, v, uint8_t(v + 6), 128};
    });
}
