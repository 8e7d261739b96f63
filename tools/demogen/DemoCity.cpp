#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoRacePaths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>

#include <unistd.h>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/Random.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/dbg.h"
#include "library/math/MathTypes.h"
#include "library/math/SpecialVolume.h"
#include "library/math/SplineLinear.h"
#include "library/render/image/TImage.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "platform/sys/SysFile.h"
#include "tools/demogen/CollisionWriter.h"
#include "tools/demogen/DemoCarBody.h"
#include "tools/demogen/DemoLevel.h"
#include "tools/demogen/DemoSounds.h"

const Vec3 g_DemoCameraPoints[DEMO_CAMERA_POINT_COUNT] = {
    {DEMO_BLOCK_HALF, 0.0f, DEMO_BLOCK_HALF},
    {-DEMO_BLOCK_HALF, 0.0f, DEMO_BLOCK_HALF},
    {-DEMO_BLOCK_HALF, 0.0f, -DEMO_BLOCK_HALF},
    {DEMO_BLOCK_HALF, 0.0f, -DEMO_BLOCK_HALF},
};

const TDemoBuilding g_DemoBuildings[DEMO_BUILDING_COUNT] = {
    {15.0f, 15.0f, 8.0f, 8.0f, 12.0f},
    {-14.0f, 15.0f, 6.0f, 10.0f, 24.0f},
    {-15.0f, -14.0f, 10.0f, 6.0f, 16.0f},
    {14.0f, -15.0f, 8.0f, 8.0f, 32.0f},
};

// Across the east and west sides of the road, where the path crosses z = 0, and across the south
// side, where it crosses x = 0: the order in which the path meets them.
const TDemoCheckpoint g_DemoCheckpoints[DEMO_CHECKPOINT_COUNT] = {
    {"CHECKPOINTA", 1, Vec3{36.0f, 3.0f, 0.0f}, Vec3{6.0f, 3.0f, 1.0f}},
    {"CHECKPOINTB", 2, Vec3{-36.0f, 3.0f, 0.0f}, Vec3{6.0f, 3.0f, 1.0f}},
    {"CHECKPOINTC", 3, Vec3{0.0f, 3.0f, -36.0f}, Vec3{1.0f, 3.0f, 6.0f}},
};

namespace
{
constexpr int32_t TEXTURE_SIZE = 64;
constexpr float PI = std::numbers::pi_v<float>;

// Texture names; the descriptors and images carry the same names.
constexpr const char* TEX_ROAD = "DemoRoad";
constexpr const char* TEX_PAVEMENT = "DemoPavement";
constexpr const char* TEX_GRASS = "DemoGrass";
constexpr const char* TEX_WALL = "DemoWall";
constexpr const char* TEX_ROOF = "DemoRoof";
constexpr const char* TEX_CAR_BODY = "DemoCarBody";
constexpr const char* TEX_CAR_WHEEL = "DemoCarWheel";

constexpr const char* CITY_MESHES = "DemoCity.mshs";
constexpr const char* CITY_STATIC_MESHES = "DemoCityStatic.mshs";
constexpr const char* CAR_MESHES = "DemoCar.mshs";
constexpr const char* COCKPIT_MESHES = "DemoCockpit.mshs";
constexpr const char* PATH_LINES = "DemoCityPath.lins";
constexpr const char* PATH_LINE_NAME = "DemoCityPath";

const Vec3 UP{0.0f, 1.0f, 0.0f};

Vec3 Unit(const Vec3& v)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : v;
}

Mat34 Identity()
{
    Mat34 m;
    m.SetIdentity();
    return m;
}

Mat34 Translation(float x, float y, float z)
{
    Mat34 m = Identity();
    m.pos = Vec3{x, y, z};
    return m;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Bytes(const TBuffer& buffer)
{
    const uint8_t* data = buffer.GetData();
    return data ? std::vector<uint8_t>(data, data + buffer.Size()) : std::vector<uint8_t>();
}

// --- textures ----------------------------------------------------------------------------------

struct TRgb
{
    int r, g, b;
};

int Clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// A value in -amount..amount from the shared generator.
int Noise(int amount)
{
    return amount > 0 ? rnd_Rand() % (2 * amount + 1) - amount : 0;
}

// An opaque 64 x 64 texture: its ".tx" descriptor and its 32-bit Targa image, both under name. The
// pixel function gets the column and row (row 0 at the top) and is called in row order after the
// generator was seeded with seed, so that every build makes the same bytes.
void AddTexture(std::vector<TDemoFile>& files, const std::string& folder, const char* name, uint32_t seed,
                const std::function<TRgb(int x, int y)>& pixel)
{
    TBuffer pixels(TEXTURE_SIZE * TEXTURE_SIZE * 4);
    uint8_t* p = pixels.Lock();
    rnd_Seed(seed);
    for (int y = 0; y < TEXTURE_SIZE; ++y)
    {
        for (int x = 0; x < TEXTURE_SIZE; ++x, p += 4)
        {
            const TRgb c = pixel(x, y);
            p[0] = uint8_t(Clamp255(c.r));
            p[1] = uint8_t(Clamp255(c.g));
            p[2] = uint8_t(Clamp255(c.b));
            p[3] = 128;  // opaque
        }
    }
    pixels.Unlock();
    const TImage image(IMGFMT_RGBA32, pixels, TEXTURE_SIZE, TEXTURE_SIZE);
    files.push_back({folder + "/" + name + ".tga", Bytes(tga_construct(image, nullptr))});

    TTexture descriptor;
    descriptor.SetName(name);
    descriptor.AddLevelImage(TEXIMG_RGBA32, TEXTURE_SIZE, TEXTURE_SIZE, name);
    files.push_back({folder + "/" + name + ".tx", Bytes(descriptor.Write())});
}

TRgb Grey(int v)
{
    return TRgb{v, v, v};
}

void AddCityTextures(std::vector<TDemoFile>& files, const std::string& folder)
{
    // Across the road v runs from one kerb (0) to the other (1): white edge lines near both kerbs and
    // a dashed yellow line down the middle.
    AddTexture(files, folder, TEX_ROAD, 101, [](int x, int y) {
        const int n = Noise(10);
        if ((y >= 4 && y <= 6) || (y >= 57 && y <= 59))
            return Grey(215 + n / 2);
        if ((y == 31 || y == 32) && x < 32)
            return TRgb{225 + n / 2, 190 + n / 2, 40};
        return Grey(64 + n);
    });
    // Slabs of 16 pixels with dark joints, each slab a shade of its own.
    AddTexture(files, folder, TEX_PAVEMENT, 102, [](int x, int y) {
        const int n = Noise(6);
        if (x % 16 == 0 || y % 16 == 0)
            return Grey(92 + n);
        const int slab = ((x / 16) * 7 + (y / 16) * 3) % 5;
        return Grey(150 + 4 * slab + n);
    });
    AddTexture(files, folder, TEX_GRASS, 103, [](int, int) {
        const int n = Noise(18);
        return TRgb{58 + n / 2, 128 + n, 46 + n / 3};
    });
    // One window per tile, with a frame and a pale streak across the glass.
    AddTexture(files, folder, TEX_WALL, 104, [](int x, int y) {
        const int n = Noise(8);
        const bool window = x >= 14 && x <= 49 && y >= 12 && y <= 47;
        const bool glass = x >= 17 && x <= 46 && y >= 15 && y <= 44;
        if (glass)
        {
            const int streak = std::abs((x - 17) - (y - 15)) < 4 ? 40 : 0;
            return TRgb{62 + streak, 92 + streak, 124 + streak};
        }
        if (window)
            return Grey(58 + n / 2);
        return TRgb{172 + n, 160 + n, 138 + n};
    });
    // Gravel inside a lighter parapet.
    AddTexture(files, folder, TEX_ROOF, 105, [](int x, int y) {
        const int n = Noise(14);
        if (x < 2 || y < 2 || x >= TEXTURE_SIZE - 2 || y >= TEXTURE_SIZE - 2)
            return Grey(150 + n / 2);
        return Grey(84 + n);
    });
}

// Top half glass (the cabin), bottom half paint with a white stripe under a dark seam.
std::function<TRgb(int, int)> CarBodyPixels(TRgb paint, TRgb seam)
{
    return [paint, seam](int x, int y) {
        const int n = Noise(6);
        if (y < 32)
        {
            if (x < 2 || x >= TEXTURE_SIZE - 2 || y < 2 || y >= 30)
                return Grey(30);
            return TRgb{40 + y, 60 + y, 84 + y};
        }
        if (y == 32 || y == 33)
            return seam;
        if (y >= 44 && y <= 47)
            return Grey(235 + n / 2);
        return TRgb{paint.r + n, paint.g + n / 2, paint.b + n / 2};
    };
}

void AddCarTextures(std::vector<TDemoFile>& files, const std::string& folder)
{
    AddTexture(files, folder, TEX_CAR_BODY, 201, CarBodyPixels(TRgb{182, 28, 26}, TRgb{90, 16, 16}));
    // The selected skin swaps the red paint for blue.
    AddTexture(files, folder, DEMO_CAR_SELECTED_SKIN, 203, CarBodyPixels(TRgb{30, 60, 182}, TRgb{14, 26, 90}));
    // What a part of the body shows once a crash has broken it open, in either paint.
    const auto damaged = [](TRgb paint, TRgb seam) {
        return [paint, seam](int x, int y) {
            const TDemoCarPaint c = demo_DamagedCarPixel(x, y, {paint.r, paint.g, paint.b}, {seam.r, seam.g, seam.b});
            return TRgb{c.r, c.g, c.b};
        };
    };
    AddTexture(files, folder, DEMO_CAR_BASE_SKIN_DAMAGED, 205, damaged(TRgb{182, 28, 26}, TRgb{90, 16, 16}));
    AddTexture(files, folder, DEMO_CAR_SELECTED_SKIN_DAMAGED, 206, damaged(TRgb{30, 60, 182}, TRgb{14, 26, 90}));
    // A round red glow fading to black at the edge, for the brake-light sprites.
    AddTexture(files, folder, DEMO_CAR_BRAKE_LIGHT_TEXTURE, 204, [](int x, int y) {
        const float dx = (float(x) - 31.5f) / 32.0f;
        const float dy = (float(y) - 31.5f) / 32.0f;
        const float glow = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
        return TRgb{int(255.0f * std::sqrt(glow)), int(60.0f * glow * glow), int(40.0f * glow * glow)};
    });
    // A wheel seen side on: hub with five spokes, a bright rim, a dark tyre out to the edges (the
    // tread samples the tyre near the top edge).
    AddTexture(files, folder, TEX_CAR_WHEEL, 202, [](int x, int y) {
        const int n = Noise(8);
        const float dx = (float(x) - 31.5f) / 32.0f;
        const float dy = (float(y) - 31.5f) / 32.0f;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d > 0.62f)
            return Grey(28 + n);
        if (d > 0.55f)
            return Grey(196 + n / 2);
        if (d < 0.12f)
            return Grey(120);
        const float angle = std::atan2(dy, dx);
        const float spoke = std::fabs(std::remainder(angle, 2.0f * PI / 5.0f));
        return Grey(spoke < 0.22f ? 170 + n / 2 : 70 + n / 2);
    });
}

// --- meshes ------------------------------------------------------------------------------------

using Polygon = std::vector<THieMeshVertex>;

// A quad about centre c with half axes u and v; its face normal is u x v, and the corners run
// counter-clockwise seen from that side. The texture spans (u0, v0) at the top left (c - u + v) to
// (u1, v1) at the bottom right (c + u - v).
Polygon Quad(const Vec3& c, const Vec3& u, const Vec3& v, uint32_t colour, float u0, float v0, float u1, float v1)
{
    const Vec3 n = Unit(CrossProduct(u, v));
    return Polygon{
        THieMeshVertex{c - u - v, n, colour, u0, v1},
        THieMeshVertex{c + u - v, n, colour, u1, v1},
        THieMeshVertex{c + u + v, n, colour, u1, v0},
        THieMeshVertex{c - u + v, n, colour, u0, v0},
    };
}

// Upward ground tiles of at most maxStep a side over the rectangle, textured by world position.
void AddGround(std::vector<Polygon>& out, float x0, float z0, float x1, float z1, float maxStep,
               const std::function<void(const Vec3&, float&, float&)>& uv)
{
    const int nx = int(std::ceil((x1 - x0) / maxStep - 1e-4f));
    const int nz = int(std::ceil((z1 - z0) / maxStep - 1e-4f));
    for (int i = 0; i < nx; ++i)
    {
        for (int j = 0; j < nz; ++j)
        {
            const float ax = x0 + (x1 - x0) * float(i) / float(nx);
            const float bx = x0 + (x1 - x0) * float(i + 1) / float(nx);
            const float az = z0 + (z1 - z0) * float(j) / float(nz);
            const float bz = z0 + (z1 - z0) * float(j + 1) / float(nz);
            // This order faces +y.
            Polygon tile;
            for (const Vec3& p : {Vec3{ax, 0.0f, az}, Vec3{ax, 0.0f, bz}, Vec3{bx, 0.0f, bz}, Vec3{bx, 0.0f, az}})
            {
                THieMeshVertex v{p, UP, 0xFFFFFFu, 0.0f, 0.0f};
                uv(p, v.u, v.v);
                tile.push_back(v);
            }
            out.push_back(tile);
        }
    }
}

// The six (or, without its bottom, five) outward faces of an axis-aligned box. Side faces take the
// texture area (u0, v0)-(u1, v1), the top face (tu0, tv0)-(tu1, tv1); each face has its own shade.
void AddBox(std::vector<Polygon>& out, const Vec3& centre, const Vec3& half, bool bottom, float u0, float v0, float u1,
            float v1, float tu0, float tv0, float tu1, float tv1)
{
    const Vec3 sideV = UP * half.y;
    struct Side
    {
        Vec3 normal;
        float along;  // half width of the face
        float out;    // distance of the face from the centre
        uint32_t shade;
    };
    const Side sides[4] = {
        {Vec3{0.0f, 0.0f, 1.0f}, half.x, half.z, 0xFFFFFFu},   // front (+z)
        {Vec3{1.0f, 0.0f, 0.0f}, half.z, half.x, 0xE0E0E0u},   // +x
        {Vec3{0.0f, 0.0f, -1.0f}, half.x, half.z, 0xC4C4C4u},  // back (-z)
        {Vec3{-1.0f, 0.0f, 0.0f}, half.z, half.x, 0xE0E0E0u},  // -x
    };
    for (const Side& s : sides)
    {
        const Vec3 u = CrossProduct(UP, s.normal) * s.along;
        out.push_back(Quad(centre + s.normal * s.out, u, sideV, s.shade, u0, v0, u1, v1));
    }
    // Top: z x x = +y. Bottom: x x z = -y.
    out.push_back(Quad(centre + UP * half.y, Vec3{0.0f, 0.0f, half.z}, Vec3{half.x, 0.0f, 0.0f}, 0xFFFFFFu, tu0, tv0,
                       tu1, tv1));
    if (bottom)
        out.push_back(Quad(centre - UP * half.y, Vec3{half.x, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, half.z}, 0x808080u, tu0,
                           tv0, tu1, tv1));
}

// The ring road as four strips: u runs along the road, v across it from kerb to kerb.
std::vector<Polygon> RoadPolygons()
{
    std::vector<Polygon> out;
    const float in = DEMO_BLOCK_HALF;
    const float outer = DEMO_ROAD_HALF;
    const float width = outer - in;
    // North and south strips take the corners.
    AddGround(out, -outer, in, outer, outer, width, [&](const Vec3& p, float& u, float& v) {
        u = p.x / width;
        v = (p.z - in) / width;
    });
    AddGround(out, -outer, -outer, outer, -in, width, [&](const Vec3& p, float& u, float& v) {
        u = p.x / width;
        v = (p.z + outer) / width;
    });
    AddGround(out, in, -in, outer, in, width, [&](const Vec3& p, float& u, float& v) {
        u = p.z / width;
        v = (p.x - in) / width;
    });
    AddGround(out, -outer, -in, -in, in, width, [&](const Vec3& p, float& u, float& v) {
        u = p.z / width;
        v = (p.x + outer) / width;
    });
    return out;
}

std::vector<Polygon> PavementPolygons()
{
    std::vector<Polygon> out;
    AddGround(out, -DEMO_BLOCK_HALF, -DEMO_BLOCK_HALF, DEMO_BLOCK_HALF, DEMO_BLOCK_HALF, 10.0f,
              [](const Vec3& p, float& u, float& v) {
                  u = p.x / 5.0f;
                  v = p.z / 5.0f;
              });
    return out;
}

std::vector<Polygon> GrassPolygons()
{
    std::vector<Polygon> out;
    const float in = DEMO_ROAD_HALF;
    const float outer = DEMO_GROUND_HALF;
    const auto uv = [](const Vec3& p, float& u, float& v) {
        u = p.x / 10.0f;
        v = p.z / 10.0f;
    };
    AddGround(out, -outer, in, outer, outer, 12.0f, uv);
    AddGround(out, -outer, -outer, outer, -in, 12.0f, uv);
    AddGround(out, in, -in, outer, in, 12.0f, uv);
    AddGround(out, -outer, -in, -in, in, 12.0f, uv);
    return out;
}

// One side of the ground's edge in its own frame: out runs from the block's centre across the edge
// and along runs along it, so that a point is out x s + along x a + y; along x out is up.
struct EdgeSide
{
    Vec3 out, along;
};
constexpr EdgeSide kEdgeSides[4] = {
    {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    {{-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
    {{0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}},
    {{0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}},
};

// The rectangle between s0 and s1 across the side and a0 and a1 along it, at height y, facing up;
// the texture runs one unit a metre along the side.
Polygon EdgeTop(const EdgeSide& side, float s0, float s1, float a0, float a1, float y)
{
    const Vec3 c = side.out * (0.5f * (s0 + s1)) + side.along * (0.5f * (a0 + a1)) + UP * y;
    const float ha = 0.5f * (a1 - a0), hs = 0.5f * (s1 - s0);
    return Quad(c, side.along * ha, side.out * hs, 0xFFFFFFu, a0, 0.0f, a1, s1 - s0);
}

// The upright rectangle at s across the side, from a0 to a1 along it and y0 to y1 up, facing back
// towards the block (inward) or away from it.
Polygon EdgeFace(const EdgeSide& side, float s, float a0, float a1, float y0, float y1, bool inward, uint32_t shade)
{
    const Vec3 n = inward ? -side.out : side.out;
    const Vec3 c = side.out * s + side.along * (0.5f * (a0 + a1)) + UP * (0.5f * (y0 + y1));
    const Vec3 u = CrossProduct(UP, n) * (0.5f * (a1 - a0));
    return Quad(c, u, UP * (0.5f * (y1 - y0)), shade, a0, 0.0f, a1, y1 - y0);
}

// The kerb along the inside of the ground's edge: a top and the face the road side sees. The sides
// across x take the corners, so that no two tops lie over one another.
std::vector<Polygon> EdgeKerbPolygons()
{
    std::vector<Polygon> out;
    const float g = DEMO_GROUND_HALF, w = DEMO_EDGE_KERB_WIDTH, h = DEMO_EDGE_KERB_HEIGHT;
    for (const EdgeSide& side : kEdgeSides)
    {
        const float end = side.out.z != 0.0f ? g : g - w;
        out.push_back(EdgeTop(side, g - w, g, -end, end, h));
        out.push_back(EdgeFace(side, g - w, -(g - w), g - w, 0.0f, h, true, 0xE0E0E0u));
    }
    return out;
}

// The wall on the edge, standing on the kerb: its inner face over the kerb, its top and its outer
// face. The sides across x take the corners.
std::vector<Polygon> EdgeWallPolygons()
{
    std::vector<Polygon> out;
    const float g = DEMO_GROUND_HALF, t = DEMO_EDGE_WALL_THICKNESS;
    const float h = DEMO_EDGE_KERB_HEIGHT, top = DEMO_EDGE_WALL_HEIGHT;
    for (const EdgeSide& side : kEdgeSides)
    {
        const float end = side.out.z != 0.0f ? g + t : g;
        out.push_back(EdgeFace(side, g, -g, g, h, top, true, 0xC8C8C8u));
        out.push_back(EdgeTop(side, g, g + t, -end, end, top));
        out.push_back(EdgeFace(side, g + t, -end, end, 0.0f, top, false, 0xA0A0A0u));
    }
    return out;
}

// A building's walls about its footprint centre, one window tile every four metres.
std::vector<Polygon> WallPolygons(const TDemoBuilding& b)
{
    std::vector<Polygon> out;
    const Vec3 halfUp = UP * (b.height * 0.5f);
    const struct
    {
        Vec3 normal;
        float along, out;
        uint32_t shade;
    } walls[4] = {
        {Vec3{0.0f, 0.0f, 1.0f}, b.halfX, b.halfZ, 0xC8C8C8u},
        {Vec3{1.0f, 0.0f, 0.0f}, b.halfZ, b.halfX, 0xECECECu},
        {Vec3{0.0f, 0.0f, -1.0f}, b.halfX, b.halfZ, 0xC8C8C8u},
        {Vec3{-1.0f, 0.0f, 0.0f}, b.halfZ, b.halfX, 0xECECECu},
    };
    for (const auto& w : walls)
    {
        const Vec3 u = CrossProduct(UP, w.normal) * w.along;
        out.push_back(Quad(halfUp + w.normal * w.out, u, halfUp, w.shade, 0.0f, 0.0f, 2.0f * w.along / 4.0f, b.height / 4.0f));
    }
    return out;
}

std::vector<Polygon> RoofPolygons(const TDemoBuilding& b)
{
    // One texture over the whole roof, so that its parapet runs round the edge.
    return {Quad(UP * b.height, Vec3{0.0f, 0.0f, b.halfZ}, Vec3{b.halfX, 0.0f, 0.0f}, 0xFFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f)};
}

// The body as indexed triangles over shared corner positions: the kind of mesh the car dents, its
// faces joined where they meet so that a dent does not tear them apart. Each polygon becomes a fan
// in its own corner order.
void AppendDentableMesh(std::vector<uint8_t>& out, const std::vector<Polygon>& polygons)
{
    std::vector<Vec3> positions;
    const auto corner = [&positions](const THieMeshVertex& v) {
        int32_t index = 0;
        while (index < int32_t(positions.size()) &&
               !(positions[size_t(index)].x == v.position.x && positions[size_t(index)].y == v.position.y &&
                 positions[size_t(index)].z == v.position.z))
            ++index;
        if (index == int32_t(positions.size()))
            positions.push_back(v.position);
        return THieMeshCorner{index, v.colour, v.u, v.v, v.normal};
    };
    std::vector<THieMeshTriangle> triangles;
    for (const Polygon& polygon : polygons)
        for (size_t k = 1; k + 1 < polygon.size(); ++k)
            triangles.push_back({{corner(polygon[0]), corner(polygon[k]), corner(polygon[k + 1])}});
    hie_AppendIndexedCornerMesh(out, positions, triangles);
}

// A wheel about its own axle (the x axis): a tread of quads and two caps, as indexed triangles with
// a normal and a texture position for every corner.
void AppendWheelMesh(std::vector<uint8_t>& out, float r = DEMO_CAR_WHEEL_RADIUS, float halfWidth = 0.13f)
{
    constexpr int SEGMENTS = 12;
    std::vector<Vec3> positions;
    std::vector<Vec3> radial;
    for (int side = 0; side < 2; ++side)
    {
        for (int k = 0; k < SEGMENTS; ++k)
        {
            const float a = 2.0f * PI * float(k) / float(SEGMENTS);
            positions.push_back(Vec3{side ? halfWidth : -halfWidth, r * std::cos(a), r * std::sin(a)});
            if (side == 0)
                radial.push_back(Vec3{0.0f, std::cos(a), std::sin(a)});
        }
    }
    const int32_t centreLeft = int32_t(positions.size());
    positions.push_back(Vec3{-halfWidth, 0.0f, 0.0f});
    const int32_t centreRight = int32_t(positions.size());
    positions.push_back(Vec3{halfWidth, 0.0f, 0.0f});

    const auto capCorner = [&](int32_t index, float sign) {
        const Vec3& p = positions[size_t(index)];
        return THieMeshCorner{index, 0xFFFFFFu, 0.5f + 0.5f * p.y / r, 0.5f - 0.5f * sign * p.z / r,
                              Vec3{sign, 0.0f, 0.0f}};
    };
    const auto treadCorner = [&](int32_t index, int k) {
        return THieMeshCorner{index, 0xFFFFFFu, 0.45f + 0.1f * float(k % 2), 0.04f, radial[size_t(k % SEGMENTS)]};
    };

    std::vector<THieMeshTriangle> triangles;
    for (int k = 0; k < SEGMENTS; ++k)
    {
        const int k1 = (k + 1) % SEGMENTS;
        // a, b on the left rim, c, d on the right: (a, b, c) and (a, c, d) face outwards.
        const int32_t a = k, b = k1, c = SEGMENTS + k1, d = SEGMENTS + k;
        triangles.push_back({{treadCorner(a, k), treadCorner(b, k + 1), treadCorner(c, k + 1)}});
        triangles.push_back({{treadCorner(a, k), treadCorner(c, k + 1), treadCorner(d, k)}});
        // Right cap faces +x with the angle increasing, the left one -x the other way round.
        triangles.push_back({{capCorner(centreRight, 1.0f), capCorner(SEGMENTS + k, 1.0f), capCorner(SEGMENTS + k1, 1.0f)}});
        triangles.push_back({{capCorner(centreLeft, -1.0f), capCorner(k1, -1.0f), capCorner(k, -1.0f)}});
    }
    hie_AppendIndexedCornerMesh(out, positions, triangles);
}

// --- hierarchies -------------------------------------------------------------------------------

THieWriteDesc::Node Node(uint32_t kind, int32_t index, int32_t child = -1, int32_t sibling = -1)
{
    return THieWriteDesc::Node{kind, index, child, sibling};
}

// The polygons as one indexed coloured mesh, each polygon a fan of triangles over its own vertices.
void AppendIndexedColouredMesh(std::vector<uint8_t>& out, const std::vector<Polygon>& polygons)
{
    std::vector<THieMeshVertex> vertices;
    std::vector<int32_t> indices;
    for (const Polygon& p : polygons)
    {
        const int32_t first = int32_t(vertices.size());
        vertices.insert(vertices.end(), p.begin(), p.end());
        for (int32_t i = 1; i + 1 < int32_t(p.size()); ++i)
            indices.insert(indices.end(), {first, first + i, first + i + 1});
    }
    hie_AppendIndexedVertexMesh(out, false, vertices, indices);
}

void AddCity(std::vector<TDemoFile>& files)
{
    const std::string folder = DEMO_CITY_FOLDER;
    AddCityTextures(files, folder);

    std::vector<uint8_t> meshes, staticMeshes;
    const auto append = [&](const std::vector<Polygon>& polygons) {
        hie_AppendPolygonListMesh(meshes, polygons);
        AppendIndexedColouredMesh(staticMeshes, polygons);
    };
    append(RoadPolygons());
    append(PavementPolygons());
    append(GrassPolygons());
    for (const TDemoBuilding& b : g_DemoBuildings)
    {
        append(WallPolygons(b));
        append(RoofPolygons(b));
    }
    files.push_back({folder + "/" + CITY_MESHES, meshes});
    files.push_back({folder + "/" + CITY_STATIC_MESHES, staticMeshes});

    enum
    {
        SLOT_ROAD,
        SLOT_PAVEMENT,
        SLOT_GRASS,
        SLOT_WALL,
        SLOT_ROOF
    };
    THieWriteDesc desc;
    desc.textures = {TEX_ROAD, TEX_PAVEMENT, TEX_GRASS, TEX_WALL, TEX_ROOF};
    desc.matrices.push_back({Identity(), ""});
    for (const TDemoBuilding& b : g_DemoBuildings)
        desc.matrices.push_back({Translation(b.x, 0.0f, b.z), ""});
    desc.meshCount = 3 + 2 * DEMO_BUILDING_COUNT;
    desc.meshNames = {CITY_MESHES};
    // 0 the root; 1 the ground with its three surfaces; then per building a transform holding its
    // walls and its roof under their textures.
    desc.nodes = {
        Node(HNODE_GROUP, 0, 1),
        Node(HNODE_TRANSFORM, 0, 2, 8),
        Node(HNODE_TEXTURE, SLOT_ROAD, 3, 4),
        Node(HNODE_MESH, 0),
        Node(HNODE_TEXTURE, SLOT_PAVEMENT, 5, 6),
        Node(HNODE_MESH, 1),
        Node(HNODE_TEXTURE, SLOT_GRASS, 7),
        Node(HNODE_MESH, 2),
    };
    for (int32_t i = 0; i < DEMO_BUILDING_COUNT; ++i)
    {
        const int32_t base = int32_t(desc.nodes.size());
        const bool last = i == DEMO_BUILDING_COUNT - 1;
        desc.nodes.push_back(Node(HNODE_TRANSFORM, 1 + i, base + 1, last ? -1 : base + 5));
        desc.nodes.push_back(Node(HNODE_TEXTURE, SLOT_WALL, base + 2, base + 3));
        desc.nodes.push_back(Node(HNODE_MESH, 3 + 2 * i));
        desc.nodes.push_back(Node(HNODE_TEXTURE, SLOT_ROOF, base + 4));
        desc.nodes.push_back(Node(HNODE_MESH, 4 + 2 * i));
    }
    files.push_back({folder + "/" + DEMO_CITY_MODEL, Bytes(hie_WriteDescriptor(desc))});
    desc.meshNames = {CITY_STATIC_MESHES};
    files.push_back({folder + "/" + DEMO_CITY_STATIC_MODEL, Bytes(hie_WriteDescriptor(desc))});
}

// The block's static collision: the same ground, walls and roofs as the model, each polygon with its
// surface slot, the walls and roofs moved to their buildings, and the kerb and wall round the
// ground's edge.
void AddCollision(std::vector<TDemoFile>& files)
{
    const std::string folder = DEMO_CITY_FOLDER;
    std::vector<TDemoCollisionPolygon> polygons;
    const auto add = [&](const std::vector<Polygon>& from, uint32_t slot, const Vec3& offset) {
        for (const Polygon& p : from)
        {
            TDemoCollisionPolygon out{slot, {}};
            for (const THieMeshVertex& v : p)
                out.corners.push_back(v.position + offset);
            polygons.push_back(out);
        }
    };
    const Vec3 origin{0.0f, 0.0f, 0.0f};
    add(RoadPolygons(), DEMO_SURFACE_ROAD, origin);
    add(PavementPolygons(), DEMO_SURFACE_PAVEMENT, origin);
    add(GrassPolygons(), DEMO_SURFACE_GRASS, origin);
    add(EdgeKerbPolygons(), DEMO_SURFACE_PAVEMENT, origin);
    add(EdgeWallPolygons(), DEMO_SURFACE_WALL, origin);
    for (const TDemoBuilding& b : g_DemoBuildings)
    {
        const Vec3 at{b.x, 0.0f, b.z};
        add(WallPolygons(b), DEMO_SURFACE_WALL, at);
        add(RoofPolygons(b), DEMO_SURFACE_BUILDING, at);
    }
    files.push_back({folder + "/" + DEMO_CITY_COLLISION_MESH, demo_WriteCollisionMesh(polygons)});
    files.push_back({folder + "/" + DEMO_CITY_COLLISION,
                     Bytes(std::string("\"") + DEMO_CITY_COLLISION_MESH + "\" \"" + DEMO_CITY_COLLISION_HEADER + "\"\n")});
    // Slot order is line order; the numbers are read and not used.
    files.push_back({folder + "/" + DEMO_CITY_COLLISION_HEADER, Bytes(std::string("#define ASPHALT01 0\n"
                                                                                  "#define GRASS01 1\n"
                                                                                  "#define MATBUILDING 2\n"
                                                                                  "#define PV 3\n"
                                                                                  "#define WALL01 4\n"))});
}

// A rounded square along the middle of the road (east side heading north first, so clockwise seen
// from above), starting where it crosses checkpoint A. The first point is not repeated at the end:
// the line set closes the loop itself.
std::vector<Vec3> PathPoints()
{
    const float mid = 0.5f * (DEMO_BLOCK_HALF + DEMO_ROAD_HALF);
    const float corner = DEMO_BLOCK_HALF;  // centre of each corner arc
    const float radius = mid - corner;
    const float y = DEMO_PATH_HEIGHT;
    std::vector<Vec3> points;
    // Each side (its outward normal at 0, 90, 180 and 270 degrees: east, north, west, south): three
    // points on its straight part, then the arc into the next side.
    for (int side = 0; side < 4; ++side)
    {
        const float a0 = float(side) * 0.5f * PI;
        const Vec3 normal{std::cos(a0), 0.0f, std::sin(a0)};
        const Vec3 along{-std::sin(a0), 0.0f, std::cos(a0)};
        for (float t : {-0.5f, 0.0f, 0.5f})
            points.push_back(normal * mid + along * (t * corner) + UP * y);
        for (int k = 0; k <= 2; ++k)
        {
            const float a = a0 + float(k) * 0.25f * PI;
            const Vec3 centre = normal * corner + along * corner;
            points.push_back(centre + Vec3{std::cos(a), 0.0f, std::sin(a)} * radius + UP * y);
        }
    }
    // Start at the middle of the east side, on checkpoint A.
    std::vector<Vec3> loop(points.begin() + 1, points.end());
    loop.push_back(points[0]);
    return loop;
}

void AddPathAndVolumes(std::vector<TDemoFile>& files)
{
    const std::string folder = DEMO_CITY_FOLDER;
    const std::vector<Vec3> points = PathPoints();
    std::vector<uint8_t> lines;
    SplineLinear_WriteLins(lines, PATH_LINE_NAME, points.data(), int32_t(points.size()));
    files.push_back({folder + "/" + PATH_LINES, lines});

    THieWriteDesc path;
    path.lineSetCount = 1;
    path.lineSetNames = {PATH_LINES};
    path.matrices.push_back({Identity(), ""});
    path.nodes = {Node(HNODE_TRANSFORM, 0, 1), Node(HNODE_LINESET, 0)};
    files.push_back({folder + "/" + DEMO_PATH_MODEL, Bytes(hie_WriteDescriptor(path))});

    std::vector<Vec3> vertices;
    std::vector<SpecialVolumeMeshQuad> quads;
    std::vector<SpecialVolumeDefine> defines;
    for (const TDemoCheckpoint& c : g_DemoCheckpoints)
    {
        SpecialVolume_AddBox(vertices, quads, Translation(c.centre.x, c.centre.y, c.centre.z), c.half, c.typeValue);
        defines.push_back({c.define, c.typeValue});
    }
    files.push_back({folder + "/" + DEMO_VOLUME_MESH,
                     SpecialVolume_WriteMesh(vertices.data(), int32_t(vertices.size()), quads.data(), int32_t(quads.size()))});
    files.push_back({folder + "/" + DEMO_VOLUME_HEADER, Bytes(SpecialVolume_WriteHeader(defines.data(), int32_t(defines.size())))});

    // No type of the demo has sounds or physical effects.
    SpecialVolumeTypeText types[SPECVOL_TYPE_COUNT];
    for (SpecialVolumeTypeText& t : types)
    {
        for (float& v : t.values)
            v = 0.0f;
        for (std::string& s : t.samples)
            s = "NONE";
    }
    files.push_back({std::string("assets/") + DEMO_VOLUME_TYPES, Bytes(SpecialVolume_WriteTypeTable(types))});
}

// The hull of the car body: the side profile at x = -w and x = +w, joined by one face per profile
// edge.
TDemoHull CarHull()
{
    TDemoHull hull;
    const int32_t n = DEMO_CAR_HULL_PROFILE;
    for (const float side : {-DEMO_CAR_HULL_HALF_WIDTH, DEMO_CAR_HULL_HALF_WIDTH})
        for (const auto& zy : DEMO_CAR_HULL_SIDE)
            hull.vertices.push_back(Vec3{side, zy[1], zy[0]});
    // The profile runs counter-clockwise about -x, so the -x side keeps its order and the +x side is
    // reversed.
    std::vector<int32_t> left, right;
    for (int32_t i = 0; i < n; ++i)
    {
        left.push_back(i);
        right.push_back(2 * n - 1 - i);
    }
    hull.faces = {left, right};
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t j = (i + 1) % n;
        hull.faces.push_back({j, i, n + i, n + j});
    }
    return hull;
}

void AddCarBody(std::vector<TDemoFile>& files)
{
    const std::string folder = DEMO_CAR_FOLDER;
    const TDemoHull hull = CarHull();
    const std::vector<uint8_t> shape = demo_WriteShapeBlock(hull);
    // The dimensions are the hull's half extents; the centre of mass lies below the centre of its box.
    // The descriptor gives both as numbers, so that it and the block make the same body.
    const AABox box = demo_HullBox(hull);
    const Vec3 centre{box.centre.x, DEMO_CAR_CENTRE_OF_MASS_HEIGHT, box.centre.z};
    files.push_back({folder + "/" + DEMO_CAR_BODY, demo_WriteBodyBlock(DEMO_CAR_MASS, box.half, centre, shape)});
    files.push_back({folder + "/" + DEMO_CAR_SHAPE, shape});
    const auto real = demo_RealText;
    const std::string text = "\"" + std::string(DEMO_CAR_SHAPE) + "\"\n" + real(DEMO_CAR_MASS) + "\n" +
                             real(box.half.x) + " " + real(box.half.y) + " " + real(box.half.z) + "\n0.0\n" +
                             real(centre.x) + " " + real(centre.y) + " " + real(centre.z) + "\n";
    files.push_back({folder + "/" + DEMO_CAR_BODY_DESCRIPTOR, Bytes(text)});
}

// --- the car's descriptor and data -----------------------------------------------------------

using Curve = std::vector<std::pair<float, float>>;

// Shapes chosen so that the demo car drives like a small car: pulls hardest in the middle of the rev
// range and still pulls at the 8000 rpm limit; grips best at a slip ratio of about a quarter; loses
// grip with camber; meets a drag that grows with the square of its speed.
const Curve kCarCurves[DEMO_CAR_CURVE_COUNT] = {
    // Engine torque against rpm, falling to nothing past the limit (and braking beyond it).
    {{0.0f, 55.0f}, {1000.0f, 62.0f}, {3000.0f, 75.0f}, {5000.0f, 82.0f}, {6500.0f, 78.0f},
     {8000.0f, 64.0f}, {9000.0f, 0.0f}},
    // Grip against slip ratio.
    {{0.0f, 0.0f}, {0.1f, 0.65f}, {0.25f, 1.0f}, {0.5f, 0.9f}, {1.0f, 0.75f}, {10.0f, 0.6f}},
    // Load factor of the camber thrust against the suspension force.
    {{0.0f, 1.0f}, {6000.0f, 0.8f}, {12000.0f, 0.5f}},
    // Camber thrust against camber degrees.
    {{0.0f, 0.0f}, {5.0f, 0.05f}, {15.0f, 0.1f}, {45.0f, 0.1f}, {90.0f, 0.0f}},
    // Grip factor against camber degrees.
    {{0.0f, 1.0f}, {10.0f, 0.98f}, {30.0f, 0.85f}, {60.0f, 0.5f}, {90.0f, 0.2f}},
    // Air resistance against km/h: the body's drag...
    {{0.0f, 0.0f}, {50.0f, 180.0f}, {100.0f, 710.0f}, {150.0f, 1600.0f}, {200.0f, 2850.0f},
     {250.0f, 4450.0f}, {300.0f, 6400.0f}},
    // ...and the tyres' rolling drag.
    {{0.0f, 40.0f}, {300.0f, 160.0f}},
    // Loaded and left alone.
    {{0.0f, 0.0f}, {1.0f, 1.0f}},
};

std::string Quote(const std::string& text)
{
    return "\"" + text + "\"";
}

// The node names of the defines file.
const char* const kWheelNames[DEMO_CAR_WHEEL_COUNT] = {"WHEEL_FL", "WHEEL_FR", "WHEEL_RL", "WHEEL_RR"};

std::string CarDefines()
{
    std::string out = "#define BODY " + std::to_string(DEMO_CAR_BODY_NODE) + "\n";
    for (int32_t i = 0; i < DEMO_CAR_WHEEL_COUNT; ++i)
    {
        out += "#define " + std::string(kWheelNames[i]) + "_OFFSET " + std::to_string(DEMO_CAR_WHEEL_OFFSET_NODES[i]) + "\n";
        out += "#define " + std::string(kWheelNames[i]) + "_CENTRED " + std::to_string(DEMO_CAR_WHEEL_CENTRED_NODES[i]) + "\n";
    }
    out += "#define BRAKE_L " + std::to_string(DEMO_CAR_BRAKE_LIGHT_NODES[0]) + "\n";
    out += "#define BRAKE_R " + std::to_string(DEMO_CAR_BRAKE_LIGHT_NODES[1]) + "\n";
    out += "#define EXHAUST " + std::to_string(DEMO_CAR_EXHAUST_NODE) + "\n";
    out += "#define FIRE_ENGINE " + std::to_string(DEMO_CAR_FIRE_NODE) + "\n";
    out += "#define FIRE_REAR " + std::to_string(DEMO_CAR_REAR_FIRE_NODE) + "\n";
    out += "#define DOOR_L " + std::to_string(DEMO_CAR_DOOR_NODES[0]) + "\n";
    out += "#define DOOR_R " + std::to_string(DEMO_CAR_DOOR_NODES[1]) + "\n";
    out += "#define BONNET " + std::to_string(DEMO_CAR_BONNET_NODE) + "\n";
    out += "#define " + std::string(DEMO_CAR_DRIVER_DEFINE) + " " + std::to_string(DEMO_CAR_DRIVER_NODE) + "\n";
    return out;
}

// In the form the paint shop writes the file, so that the first rewrite changes only what the player
// changed.
std::string CarSkins()
{
    struct Set
    {
        const char* normal;
        const char* damaged;
        int active;
        const char* name;
    };
    const Set sets[DEMO_CAR_SKIN_COUNT] = {{DEMO_CAR_BASE_SKIN, DEMO_CAR_BASE_SKIN_DAMAGED, 0, "Red"},
                                           {DEMO_CAR_SELECTED_SKIN, DEMO_CAR_SELECTED_SKIN_DAMAGED, 1, "Blue"}};
    std::string out = "//Number of texture sets\n" + std::to_string(DEMO_CAR_SKIN_COUNT) + "\n";
    for (const Set& s : sets)
    {
        out += "\n//Normal Texture\n\t" + Quote(s.normal) + "\n";
        out += "//Damaged Texture\n\t" + Quote(s.damaged) + "\n";
        out += "//Active\n\t" + std::to_string(s.active) + "\n";
        out += "//Name\n\t" + Quote(s.name) + "\n";
    }
    return out;
}

// The head (the bend shapes, the inner box a quarter in from every face, the bend lines and the
// toughness), then the clause sets of the top, bottom, left, right, front and rear faces. Positions
// in the conditions are fractions of the car's box from its minimum face: x from the right side, z
// from the rear.
std::string CarDamage()
{
    return Quote(DEMO_CAR_BEND_SHAPE) + "\n"
           "1.0 1.0 1.0 1.0 1.0 1.0\n"
           "0.0 -1.2 1.2 1.0 0.0\n"
           // top
           "1\n"
           "\"\" 2 \"driver\" 0.3 \"steering\" 0.1\n"
           // bottom
           "1\n"
           "\"\" 2 \"transmission\" 0.5 \"engine\" 0.2\n"
           // left
           "3\n"
           "\"z>0.6\" 3 \"lf_wheel\" 1.0 \"lf_brake\" 0.5 \"steering\" 0.4\n"
           "\"z<0.4\" 2 \"lr_wheel\" 1.0 \"lr_brake\" 0.5\n"
           "\"z>0.3&z<0.7\" 1 \"driver\" 0.4\n"
           // right
           "3\n"
           "\"z>0.6\" 3 \"rf_wheel\" 1.0 \"rf_brake\" 0.5 \"steering\" 0.4\n"
           "\"z<0.4\" 2 \"rr_wheel\" 1.0 \"rr_brake\" 0.5\n"
           "\"z>0.3&z<0.7\" 1 \"driver\" 0.4\n"
           // front
           "3\n"
           "\"\" 2 \"engine\" 1.0 \"steering\" 0.3\n"
           "\"x>0.5\" 1 \"lf_wheel\" 0.5\n"
           "\"x<0.5\" 1 \"rf_wheel\" 0.5\n"
           // rear
           "3\n"
           "\"\" 2 \"transmission\" 0.8 \"engine\" 0.2\n"
           "\"x>0.5\" 1 \"lr_wheel\" 0.5\n"
           "\"x<0.5\" 1 \"rr_wheel\" 0.5\n";
}

void AddCarData(std::vector<TDemoFile>& files)
{
    const std::string folder = std::string(DEMO_CAR_FOLDER) + "/";
    files.push_back({folder + DEMO_CAR_DESCRIPTOR, Bytes(demo_CarDescriptorText())});
    // The same car that hovers, and one on spikes, for good.
    const std::string text = demo_CarDescriptorText();
    const std::string start = "TOKENS_START\n";
    files.push_back({folder + DEMO_CAR_HOVER_DESCRIPTOR, Bytes(start + "HOVERMODE\n" + text.substr(start.size()))});
    files.push_back({folder + DEMO_CAR_SPIKES_DESCRIPTOR, Bytes(start + "SPIKES\n" + text.substr(start.size()))});
    files.push_back({folder + DEMO_CAR_DEFINES, Bytes(CarDefines())});
    files.push_back({folder + DEMO_CAR_SKINS, Bytes(CarSkins())});
    files.push_back({folder + DEMO_CAR_DAMAGE, Bytes(CarDamage())});
    for (int32_t i = 0; i < DEMO_CAR_CURVE_COUNT; ++i)
        files.push_back({folder + DEMO_CAR_CURVES[i], demo_WriteCurve(kCarCurves[i])});
}

// The cube about its centre: corner i has x, y and z from bits 0, 1 and 2 of i.
TDemoHull CrateHull()
{
    TDemoHull hull;
    const float h = 0.5f * DEMO_CRATE_SIZE;
    for (int32_t i = 0; i < 8; ++i)
        hull.vertices.push_back(Vec3{(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
    // -x, +x, -y, +y, -z, +z.
    hull.faces = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    return hull;
}

// The block's physics bounds and its loose crate. The crate's dimensions are the cube's full size,
// which gives a solid cube's inertia.
void AddCameraPoints(std::vector<TDemoFile>& files)
{
    std::vector<uint8_t> bytes;
    le_PutI32(bytes, DEMO_CAMERA_POINT_COUNT);
    for (const Vec3& p : g_DemoCameraPoints)
    {
        le_PutF32(bytes, p.x);
        le_PutF32(bytes, p.y);
        le_PutF32(bytes, p.z);
    }
    files.push_back({std::string(DEMO_STUFF_FOLDER) + "/" + DEMO_CAMERA_POINTS, bytes});
}

void AddPhysics(std::vector<TDemoFile>& files)
{
    const std::string folder = DEMO_CITY_FOLDER;
    const float lo = -DEMO_PHYSICS_HALF, hi = DEMO_PHYSICS_HALF;
    files.push_back({folder + "/" + DEMO_CITY_PHYSICS,
                     Bytes("// minX minZ maxX maxZ cell\n" + demo_RealText(lo) + " " + demo_RealText(lo) + " " + demo_RealText(hi) +
                           " " + demo_RealText(hi) + " " + demo_RealText(DEMO_PHYSICS_CELL) + "\n")});
    const TDemoHull hull = CrateHull();
    const Vec3 size{DEMO_CRATE_SIZE, DEMO_CRATE_SIZE, DEMO_CRATE_SIZE};
    files.push_back({folder + "/" + DEMO_CRATE_BODY,
                     demo_WriteBodyBlock(DEMO_CRATE_MASS, size, demo_HullBox(hull).centre, demo_WriteShapeBlock(hull))});
}

void AddCar(std::vector<TDemoFile>& files)
{
    const std::string folder = DEMO_CAR_FOLDER;
    AddCarTextures(files, folder);

    std::vector<uint8_t> meshes;
    AppendWheelMesh(meshes);
    std::vector<Polygon> head;
    AddBox(head, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.1f, 0.12f, 0.1f}, true, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.5f, 1.0f, 1.0f);
    // Under the body node, so of the kind the car dents.
    AppendDentableMesh(meshes, head);

    // Front left, front right, rear left, rear right (x is the car's left).
    const float wheelX = 0.9f;
    const float wheelZ = 1.4f;
    const Vec3 mounts[DEMO_CAR_WHEEL_COUNT] = {
        {wheelX, DEMO_CAR_WHEEL_RADIUS, wheelZ},
        {-wheelX, DEMO_CAR_WHEEL_RADIUS, wheelZ},
        {wheelX, DEMO_CAR_WHEEL_RADIUS, -wheelZ},
        {-wheelX, DEMO_CAR_WHEEL_RADIUS, -wheelZ},
    };

    THieWriteDesc desc;
    desc.version = 2;
    desc.bodies = {DEMO_CAR_BODY};
    desc.textures = {TEX_CAR_BODY, TEX_CAR_WHEEL, DEMO_CAR_BASE_SKIN_DAMAGED};
    desc.matrices.push_back({Identity(), ""});  // body
    for (const Vec3& m : mounts)
        desc.matrices.push_back({Translation(m.x, m.y, m.z), ""});
    for (int32_t i = 0; i < DEMO_CAR_WHEEL_COUNT; ++i)
        desc.matrices.push_back({Identity(), ""});  // each centred node its own, so that each can turn alone
    desc.meshCount = 2;
    desc.meshNames = {CAR_MESHES};
    desc.nodes = {
        Node(HNODE_GROUP, 0, DEMO_CAR_BODY_NODE),
        Node(HNODE_TRANSFORM, 0, DEMO_CAR_BODY_GROUP_NODE, DEMO_CAR_WHEEL_OFFSET_NODES[0]),
        // The body's parts below its own body, then the driver beside them under the body node.
        Node(HNODE_GROUP, 0, DEMO_CAR_BODY_COLLISION_NODE, DEMO_CAR_DRIVER_NODE),
        Node(HNODE_BODY, 0),
    };
    for (int32_t i = 0; i < DEMO_CAR_WHEEL_COUNT; ++i)
    {
        const int32_t offset = int32_t(desc.nodes.size());
        if (offset != DEMO_CAR_WHEEL_OFFSET_NODES[i] || offset + 1 != DEMO_CAR_WHEEL_CENTRED_NODES[i])
            dbg_ThrowError("demogen: wheel %d lands on node %d\n", i, offset);
        desc.nodes.push_back(Node(HNODE_TRANSFORM, 1 + i, offset + 1, offset + 4));
        desc.nodes.push_back(Node(HNODE_TRANSFORM, 1 + DEMO_CAR_WHEEL_COUNT + i, offset + 2));
        desc.nodes.push_back(Node(HNODE_TEXTURE, 1, offset + 3));
        desc.nodes.push_back(Node(HNODE_MESH, 0));
    }
    // The points the descriptor names: brake lights at the rear corners, the exhaust under the rear,
    // the fire-smoke point over the engine. Empty transforms: nothing is drawn at them.
    const Vec3 points[] = {
        {0.6f, 0.8f, -2.2f},
        {-0.6f, 0.8f, -2.2f},
        {0.5f, 0.35f, -2.25f},
        {0.0f, 1.0f, 1.5f},
    };
    const int32_t pointNodes[] = {DEMO_CAR_BRAKE_LIGHT_NODES[0], DEMO_CAR_BRAKE_LIGHT_NODES[1], DEMO_CAR_EXHAUST_NODE,
                                  DEMO_CAR_FIRE_NODE};
    for (size_t i = 0; i < std::size(points); ++i)
    {
        const int32_t node = int32_t(desc.nodes.size());
        if (node != pointNodes[i])
            dbg_ThrowError("demogen: car point %d lands on node %d\n", int(i), node);
        const int32_t matrix = int32_t(desc.matrices.size());
        desc.matrices.push_back({Translation(points[i].x, points[i].y, points[i].z), ""});
        const bool last = i + 1 == std::size(points);
        desc.nodes.push_back(Node(HNODE_TRANSFORM, matrix, -1, last ? -1 : node + 1));
    }
    // The driver's head, in the seat under the cockpit eye; drawn with the body.
    if (int32_t(desc.nodes.size()) != DEMO_CAR_DRIVER_NODE)
        dbg_ThrowError("demogen: the driver lands on node %d\n", int(desc.nodes.size()));
    const int32_t headMatrix = int32_t(desc.matrices.size());
    desc.matrices.push_back({Translation(DEMO_COCKPIT_EYE[0], DEMO_COCKPIT_EYE[1] - 0.05f, DEMO_COCKPIT_EYE[2]), ""});
    desc.nodes.push_back(Node(HNODE_TRANSFORM, headMatrix, DEMO_CAR_DRIVER_NODE + 1));
    desc.nodes.push_back(Node(HNODE_TEXTURE, 0, DEMO_CAR_DRIVER_NODE + 2));
    desc.nodes.push_back(Node(HNODE_MESH, 1));

    demo_AppendCarBody(desc, meshes, files, folder);
    files.push_back({folder + "/" + CAR_MESHES, meshes});

    // The second fire-smoke point, over the boot, after the other points.
    if (int32_t(desc.nodes.size()) != DEMO_CAR_REAR_FIRE_NODE)
        dbg_ThrowError("demogen: the rear fire point lands on node %d\n", int(desc.nodes.size()));
    desc.matrices.push_back({Translation(0.0f, 1.0f, -1.7f), ""});
    desc.nodes[size_t(DEMO_CAR_FIRE_NODE)].nextSibling = DEMO_CAR_REAR_FIRE_NODE;
    desc.nodes.push_back(Node(HNODE_TRANSFORM, int32_t(desc.matrices.size()) - 1));
    if (int32_t(desc.nodes.size()) != DEMO_CAR_NODE_COUNT)
        dbg_ThrowError("demogen: the car has %d nodes\n", int(desc.nodes.size()));
    files.push_back({folder + "/" + DEMO_CAR_MODEL, Bytes(hie_WriteDescriptor(desc))});
}

// The in-car models, placed from the viewer's eye (+z ahead): the steering wheel on node 1, which the
// cockpit turns about its z axis, holding the wheel mesh stood up to face the driver; the cockpit
// adds a dashboard across the car.
void AddCockpit(std::vector<TDemoFile>& files)
{
    const std::string folder = DEMO_CAR_FOLDER;
    std::vector<uint8_t> meshes;
    std::vector<Polygon> dash;
    AddBox(dash, Vec3{-DEMO_COCKPIT_EYE[0], -0.4f, 0.75f}, Vec3{0.72f, 0.08f, 0.1f}, true, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f,
           0.5f, 1.0f, 1.0f);
    hie_AppendPolygonListMesh(meshes, dash);
    AppendWheelMesh(meshes, 0.18f, 0.025f);
    files.push_back({folder + "/" + COCKPIT_MESHES, meshes});

    for (const bool withDash : {true, false})
    {
        THieWriteDesc desc;
        desc.textures = {TEX_CAR_WHEEL, TEX_CAR_BODY};
        desc.matrices.push_back({Translation(0.0f, -0.3f, 0.45f), ""});
        Mat34 standUp = Identity();
        mat33_RotationY(&standUp.rot, 0.5f * PI);
        desc.matrices.push_back({standUp, ""});
        desc.meshCount = 2;
        desc.meshNames = {COCKPIT_MESHES};
        desc.nodes = {
            Node(HNODE_GROUP, 0, 1),
            Node(HNODE_TRANSFORM, 0, 2, withDash ? 5 : -1),
            Node(HNODE_TRANSFORM, 1, 3),
            Node(HNODE_TEXTURE, 0, 4),
            Node(HNODE_MESH, 1),
        };
        if (withDash)
        {
            desc.nodes.push_back(Node(HNODE_TEXTURE, 1, 6));
            desc.nodes.push_back(Node(HNODE_MESH, 0));
        }
        files.push_back({folder + "/" + (withDash ? DEMO_COCKPIT_MODEL : DEMO_COCKPIT_WHEEL_MODEL),
                         Bytes(hie_WriteDescriptor(desc))});
    }
}

// --- surfaces ----------------------------------------------------------------------------------
// The surface attributes of the block's collision header (ASPHALT01, GRASS01 and WALL01 read ASPHALT,
// GRASS and WALL; its MAT and two-letter slots read no file). The sounds are in DemoSounds.cpp.

void AddSurfaces(std::vector<TDemoFile>& files)
{
    const std::string folder = DEMO_SURFACE_FOLDER;
    AddTexture(files, folder, DEMO_SKID_TEXTURE, 701, [](int x, int y) {
        // Two tyre treads across the texture.
        const bool tread = (x % 16) < 6 && (y % 8) < 6;
        return Grey(tread ? 30 + Noise(6) : 60 + Noise(6));
    });
    files.push_back({folder + "/Attribute_ASPHALT.txt",
                     Bytes(std::string("ATTRIBUTE_PROPERTIES_BEGIN\n"
                                       "COLLISION_FRICTION 1.0\n"
                                       "WHEEL_FRICTION 1.0\n"
                                       "HARDNESS 1.0\n"
                                       "SPARKYNESS 0.8\n"
                                       "GENERATE_SKID_MARK\n"
                                       "GENERATE_TYRE_SCREECH\n"
                                       "GENERATE_SMOKE\n"
                                       "SKID_MARK_TEXTURE \"") +
                           DEMO_SKID_TEXTURE +
                           "\"\n"
                           "SKID_MARK_COLOUR 200 20 20 20\n"
                           "DUST_COLOUR 120 90 90 90\n"
                           "SOUND \"" +
                           DEMO_SAMPLE_ROAD +
                           "\"\n"
                           "ATTRIBUTE_PROPERTIES_END\n")});
    // Walls: the default surface, but sparking where a car scrapes along them.
    files.push_back({folder + "/Attribute_WALL.txt", Bytes(std::string("ATTRIBUTE_PROPERTIES_BEGIN\n"
                                                                       "SPARKYNESS ") +
                                                           demo_RealText(DEMO_WALL_SPARKINESS) +
                                                           "\nATTRIBUTE_PROPERTIES_END\n")});
    files.push_back({folder + "/Attribute_GRASS.txt",
                     Bytes(std::string("ATTRIBUTE_PROPERTIES_BEGIN\n"
                                       "WHEEL_FRICTION 0.7\n"
                                       "COLLISION_FRICTION 0.9\n"
                                       "BUMPYNESS 0.3\n"
                                       "FFB_BUMPYNESS 0.4\n"
                                       "DAMPENING 0.2\n"
                                       "GENERATE_GRASS\n"
                                       "GENERATE_DUST\n"
                                       "DUST_COLOUR 176 150 130 80\n"
                                       "GRASS_COLOUR 255 40 160 30\n"
                                       "SOUND \"") +
                           DEMO_SAMPLE_GRASS +
                           "\"\n"
                           "ATTRIBUTE_PROPERTIES_END\n")});
}
}  // namespace

const char* const DEMO_CAR_CURVES[DEMO_CAR_CURVE_COUNT] = {
    "DemoCar_torque.fn", "DemoCar_grip.fn",  "DemoCar_camberload.fn", "DemoCar_camberthrust.fn",
    "DemoCar_cambergrip.fn", "DemoCar_drag.fn", "DemoCar_rolling.fn", "DemoCar_spare.fn",
};

std::string demo_RealText(float v)
{
    char text[32];
    const auto r = std::to_chars(text, text + sizeof(text), v);
    std::string out(text, r.ptr);
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

std::vector<uint8_t> demo_WriteCurve(const std::vector<std::pair<float, float>>& samples)
{
    std::vector<uint8_t> out;
    const auto i32 = [&](int32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    const auto f64 = [&](double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i)
            out.push_back(uint8_t(bits >> (8 * i)));
    };
    out.push_back(0);  // linear
    i32(0);
    i32(0);
    // Offsets and scales, four unused reals, then the inner offsets and scales of flagged samples.
    for (double v : {0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0})
        f64(v);
    i32(int32_t(samples.size()));
    for (const auto& [x, y] : samples)
    {
        f64(double(x));
        f64(double(y));
        f64(0.0);
        out.insert(out.end(), 8, 0);
    }
    return out;
}

TDemoHull demo_CarHull()
{
    return CarHull();
}

std::string demo_CarDescriptorText()
{
    const auto real = demo_RealText;
    std::string out = "TOKENS_START\n"
                      "STEERING_MAX_ANGLE " + real(DEMO_CAR_STEER_DEGREES) + "\n"
                      "STEERING_SPEED_DEPENDENCY 1.0\n"
                      "SMOKE_NULL1 \"EXHAUST\"\n"
                      "TOKENS_END\n";
    out += Quote(DEMO_CAR_SKINS) + "\n" + Quote(DEMO_CAR_MODEL) + "\n" + Quote(DEMO_CAR_DEFINES) + "\n";
    // Body, a name nothing reads, damage, horn and engine sounds.
    out += Quote(DEMO_CAR_BODY_DESCRIPTOR) + " \"DemoCar\" " + Quote(DEMO_CAR_DAMAGE) + " \"NONE\" \"NONE\"\n";
    out += Quote(DEMO_CAR_BRAKE_LIGHT_TEXTURE) + " 0.0 0.0 1.0 1.0 0.25\n";
    out += std::to_string(DEMO_CAR_BRAKE_LIGHT_COUNT) + " \"BRAKE_L\" \"BRAKE_R\"\n";
    out += "2 \"DOOR_L\" \"DOOR_R\"\n1 \"BONNET\"\n";
    out += "\"BODY\" \"DemoCar\" \"DemoCar\"\n";
    out += "2 \"FIRE_ENGINE\" \"FIRE_REAR\"\n";
    // Reverse, then the forward gears (neutral is not written).
    out += std::to_string(DEMO_CAR_GEAR_TABLE - 1) + " " + real(DEMO_CAR_GEAR_RATIOS[0]);
    for (int32_t g = 2; g < DEMO_CAR_GEAR_TABLE; ++g)
        out += " " + real(DEMO_CAR_GEAR_RATIOS[g]);
    out += "\n" + real(DEMO_CAR_FINAL_DRIVE) + " 0.0 0.0 0.0 " + real(DEMO_CAR_IDLE_RPM) + "\n";
    for (const char* curve : DEMO_CAR_CURVES)
        out += Quote(curve) + "\n";
    out += std::to_string(DEMO_CAR_WHEEL_COUNT) + " " + real(DEMO_CAR_WHEEL_WIDTH) + "\n";
    for (int32_t i = 0; i < DEMO_CAR_WHEEL_COUNT; ++i)
    {
        // Centred and offset nodes, placement and steering codes, mass and spin inertia, suspension
        // direction, top and bottom, tilt, radius, spring and damper.
        out += Quote(std::string(kWheelNames[i]) + "_CENTRED") + " " + Quote(std::string(kWheelNames[i]) + "_OFFSET") +
               " " + std::to_string(DEMO_CAR_PLACEMENT[i]) + " " + std::to_string(DEMO_CAR_STEERING[i]) + " " +
               real(DEMO_CAR_WHEEL_MASS) + " " + real(DEMO_CAR_WHEEL_INERTIA) + " 0.0 1.0 0.0 " +
               real(DEMO_CAR_SUSP_TOP) + " " + real(DEMO_CAR_SUSP_BOTTOM) + " 0.0 " + real(DEMO_CAR_WHEEL_RADIUS) +
               " " + real(DEMO_CAR_SPRING) + " " + real(DEMO_CAR_DAMPER) + "\n";
    }
    // The cockpit: its model, the eye, the look-at point and the model offset, the driver to hide.
    out += "cockpit " + Quote(DEMO_COCKPIT_MODEL);
    for (const float* v : {DEMO_COCKPIT_EYE, DEMO_COCKPIT_LOOK_AT, DEMO_COCKPIT_OFFSET})
        out += " " + real(v[0]) + " " + real(v[1]) + " " + real(v[2]);
    out += " " + Quote(DEMO_CAR_DRIVER_DEFINE) + "\n";
    return out;
}

std::vector<TDemoFile> demo_BuildFiles()
{
    std::vector<TDemoFile> files;
    AddCity(files);
    AddCollision(files);
    AddPhysics(files);
    AddPathAndVolumes(files);
    demo_AddRacePathFiles(files);
    AddCameraPoints(files);
    AddCar(files);
    AddCockpit(files);
    AddCarBody(files);
    AddCarData(files);
    demo_AddMortarTailFiles(files);
    AddSurfaces(files);
    demo_AddSoundFiles(files);
    return files;
}

namespace
{
// The demo content is made again at will, so it skips the flush to disk that a player's file gets: a
// folder of several hundred files is written in a fraction of the time. It still replaces each file by
// renaming a finished copy over it, so a reader never sees half a file.
bool WriteDemoFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string temp = path + ".tmp" + std::to_string(long(getpid()));
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}
} // namespace

int32_t demo_WriteFileList(const std::string& gameFolder, const std::vector<TDemoFile>& files, std::string& error)
{
    int32_t written = 0;
    for (const TDemoFile& f : files)
    {
        const std::string path = gameFolder + "/" + f.path;
        std::vector<uint8_t> old;
        if (sys_ReadWholeFile(path.c_str(), old) && old == f.bytes)
            continue;
        const std::string folder = path.substr(0, path.find_last_of('/'));
        if (!sys_MakeDirs(folder.c_str()))
        {
            error = "cannot make the folder " + folder;
            return -1;
        }
        if (!WriteDemoFile(path, f.bytes))
        {
            error = "cannot write " + path;
            return -1;
        }
        ++written;
    }
    return written;
}

int32_t demo_WriteFiles(const std::string& gameFolder, std::string& error)
{
    return demo_WriteFileList(gameFolder, demo_BuildFiles(), error);
}
