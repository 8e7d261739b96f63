#include "tools/demogen/DemoNetTracks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "library/math/MathTypes.h"
#include "library/math/SpecialVolume.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/CollisionWriter.h"
#include "tools/demogen/DemoCarBody.h"
#include "tools/demogen/DemoCanvas.h"

namespace
{
using Polygon = std::vector<THieMeshVertex>;
const Vec3 UP{0.0f, 1.0f, 0.0f};

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string Reals(std::initializer_list<float> values)
{
    std::string out;
    for (float v : values)
        out += (out.empty() ? "" : " ") + demo_RealText(v);
    return out;
}

Mat34 Translation(float x, float y, float z)
{
    Mat34 m;
    m.SetIdentity();
    m.pos = Vec3{x, y, z};
    return m;
}

Vec3 Unit(const Vec3& v)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : v;
}

// A flat polygon from its corners, counter-clockwise about its outward normal; the texture repeats
// every `tile` units of the two axes that lie flattest in it.
Polygon Face(const std::vector<Vec3>& corners, uint32_t shade, float tile)
{
    const Vec3 n = Unit(CrossProduct(corners[1] - corners[0], corners[2] - corners[0]));
    Polygon p;
    for (const Vec3& c : corners)
    {
        const bool floor = std::fabs(n.y) > 0.7f;
        const float u = (floor ? c.x : c.x + c.z) / tile;
        const float v = (floor ? c.z : -c.y) / tile;
        p.push_back(THieMeshVertex{c, n, shade, u, v});
    }
    return p;
}

// The floor over the rectangle at height y, in tiles of at most `step` a side, facing +y.
void AddFloor(std::vector<Polygon>& out, float x0, float z0, float x1, float z1, float y, float step)
{
    const int nx = std::max(1, int(std::ceil((x1 - x0) / step - 1e-4f)));
    const int nz = std::max(1, int(std::ceil((z1 - z0) / step - 1e-4f)));
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < nz; ++j)
        {
            const float ax = x0 + (x1 - x0) * float(i) / float(nx), bx = x0 + (x1 - x0) * float(i + 1) / float(nx);
            const float az = z0 + (z1 - z0) * float(j) / float(nz), bz = z0 + (z1 - z0) * float(j + 1) / float(nz);
            out.push_back(Face({{ax, y, az}, {ax, y, bz}, {bx, y, bz}, {bx, y, az}}, 0xFFFFFFu, 8.0f));
        }
}

// A wall standing on y from (x0, z0) to (x1, z1), `thickness` across and `height` tall: its four
// sides and its top.
void AddWall(std::vector<Polygon>& out, float x0, float z0, float x1, float z1, float y, float height,
             float thickness)
{
    const Vec3 a{x0, y, z0}, b{x1, y, z1};
    const Vec3 along = Unit(b - a);
    const Vec3 side = CrossProduct(UP, along) * (0.5f * thickness);  // to the wall's left
    const Vec3 h = UP * height;
    const Vec3 c[8] = {a - side, b - side, b + side, a + side, a - side + h, b - side + h, b + side + h, a + side + h};
    // Right, left, the two ends and the top, each counter-clockwise seen from outside.
    out.push_back(Face({c[0], c[1], c[5], c[4]}, 0xE0E0E0u, 4.0f));
    out.push_back(Face({c[2], c[3], c[7], c[6]}, 0xE0E0E0u, 4.0f));
    out.push_back(Face({c[3], c[0], c[4], c[7]}, 0xC4C4C4u, 4.0f));
    out.push_back(Face({c[1], c[2], c[6], c[5]}, 0xC4C4C4u, 4.0f));
    out.push_back(Face({c[4], c[5], c[6], c[7]}, 0xFFFFFFu, 4.0f));
}

struct TNetTrack
{
    std::string id;           // the folder, the track's id and its race's name
    std::string displayName;  // the track's NAME
    std::string description;
    float start[3];
    float startAngle;
    int32_t type;
    int32_t laps;
    std::vector<Polygon> floor, walls;
    // The physics bounds: minX minZ maxX maxZ.
    float bounds[4];
    uint32_t floorColour, wallColour;
    std::vector<std::vector<float>> respawnPoints;  // x y z radians
    std::vector<float> checkpointZ;                 // boxes across the whole road
    float checkpointHalfWidth = 0.0f;
    // Floor that drags at the wheels (the block's grass), drawn in its own colour; none on most.
    std::vector<Polygon> grass;
};

constexpr uint32_t GRASS_COLOUR = 0x3C7A30u;

// The polygons as meshes of at most a mesh's vertices each, whole polygons to a mesh.
std::vector<std::vector<uint8_t>> IndexedMeshes(const std::vector<Polygon>& polygons)
{
    constexpr size_t kMaxVertices = 2048;
    std::vector<std::vector<uint8_t>> meshes;
    std::vector<THieMeshVertex> vertices;
    std::vector<int32_t> indices;
    const auto flush = [&] {
        meshes.emplace_back();
        hie_AppendIndexedVertexMesh(meshes.back(), false, vertices, indices);
        vertices.clear();
        indices.clear();
    };
    for (const Polygon& p : polygons)
    {
        if (!vertices.empty() && vertices.size() + p.size() > kMaxVertices)
            flush();
        const int32_t first = int32_t(vertices.size());
        vertices.insert(vertices.end(), p.begin(), p.end());
        for (int32_t i = 1; i + 1 < int32_t(p.size()); ++i)
            indices.insert(indices.end(), {first, first + i, first + i + 1});
    }
    if (!vertices.empty())
        flush();
    return meshes;
}

// A plain texture of one colour with a darker grid line every 16 texels, so that motion shows.
std::vector<TDemoFile> GridTexture(const std::string& name, const std::string& folder, uint32_t rgb)
{
    DemoCanvas canvas(32, 32);
    const uint32_t dark = ((rgb >> 1) & 0x7F7F7Fu);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            canvas.Put(x, y, (x % 16 == 0 || y % 16 == 0) ? dark : rgb, IMG_ALPHA_OPAQUE);
    return canvas.Texture(name.c_str(), folder, true);
}

void AddTrack(std::vector<TDemoFile>& files, const TNetTrack& t)
{
    const std::string folder = "assets/tracks/" + t.id + "/";
    const std::string floorTexture = t.id + "Floor", wallTexture = t.id + "Wall";
    for (const TDemoFile& f : GridTexture(floorTexture, folder.substr(0, folder.size() - 1), t.floorColour))
        files.push_back(f);
    for (const TDemoFile& f : GridTexture(wallTexture, folder.substr(0, folder.size() - 1), t.wallColour))
        files.push_back(f);
    const bool grass = !t.grass.empty();
    const std::string grassTexture = t.id + "Grass";
    if (grass)
        for (const TDemoFile& f : GridTexture(grassTexture, folder.substr(0, folder.size() - 1), GRASS_COLOUR))
            files.push_back(f);

    // The drawn level: the floor, the walls and any grass under their textures, one transform; each
    // mesh under a texture node of its own, the nodes side by side.
    const std::string meshes = t.id + "Static.mshs", model = t.id + "Static.hie";
    THieWriteDesc desc;
    desc.textures = {floorTexture, wallTexture};
    if (grass)
        desc.textures.push_back(grassTexture);
    desc.matrices.push_back({Translation(0.0f, 0.0f, 0.0f), ""});
    desc.meshNames = {meshes};
    desc.nodes = {THieWriteDesc::Node{HNODE_GROUP, 0, 1, -1}, THieWriteDesc::Node{HNODE_TRANSFORM, 0, 2, -1}};
    std::vector<uint8_t> meshBytes;
    int32_t meshCount = 0;
    for (const auto& [from, slot] : {std::pair{&t.floor, 0}, std::pair{&t.walls, 1}, std::pair{&t.grass, 2}})
        for (const std::vector<uint8_t>& mesh : from->empty() ? std::vector<std::vector<uint8_t>>{} : IndexedMeshes(*from))
        {
            meshBytes.insert(meshBytes.end(), mesh.begin(), mesh.end());
            const int32_t node = int32_t(desc.nodes.size());
            if (meshCount > 0)
                desc.nodes[size_t(node - 2)].nextSibling = node;
            desc.nodes.push_back(THieWriteDesc::Node{HNODE_TEXTURE, slot, node + 1, -1});
            desc.nodes.push_back(THieWriteDesc::Node{HNODE_MESH, meshCount, -1, -1});
            ++meshCount;
        }
    desc.meshCount = meshCount;
    files.push_back({folder + meshes, meshBytes});
    files.push_back({folder + model, Bytes(hie_WriteDescriptor(desc))});

    // The collision: the floor reads the asphalt's attribute, the walls the walls', the grass the
    // grass's.
    std::vector<TDemoCollisionPolygon> polygons;
    for (const auto& [from, slot] : {std::pair{&t.floor, 0u}, std::pair{&t.walls, 1u}, std::pair{&t.grass, 2u}})
        for (const Polygon& p : *from)
        {
            TDemoCollisionPolygon out{slot, {}};
            for (const THieMeshVertex& v : p)
                out.corners.push_back(v.position);
            polygons.push_back(out);
        }
    const std::string collision = t.id + "_collision";
    files.push_back({folder + collision + ".col", demo_WriteCollisionMesh(polygons)});
    files.push_back({folder + collision + ".txt", Bytes(Quoted(collision + ".col") + " " + Quoted(collision + ".h") + "\n")});
    files.push_back({folder + collision + ".h",
                     Bytes(std::string("#define ASPHALT01 0\n#define WALL01 1\n") + (grass ? "#define GRASS01 2\n" : ""))});
    files.push_back({folder + t.id + "_model.TXT", Bytes(Quoted(model) + "\n")});
    files.push_back({folder + t.id + "_static.txt", Bytes("// mesh, render node, merge, collision mesh\n" +
                                                          Quoted(t.id + "_model.TXT") + " 0 1 " +
                                                          Quoted(collision + ".txt") + "\n")});
    files.push_back({folder + t.id + "_physics.txt",
                     Bytes("// minX minZ maxX maxZ cell\n" +
                           Reals({t.bounds[0], t.bounds[1], t.bounds[2], t.bounds[3], 8.0f}) + "\n")});

    std::string track = "// " + t.description + "\nNAME " + Quoted(t.displayName) + "\nDESCRIPTION " +
                        Quoted(t.description) + "\n";
    track += "START_POS " + Reals({t.start[0], t.start[1], t.start[2]}) + "\n";
    track += "START_ANGLE " + demo_RealText(t.startAngle) + "\n";
    track += "PHYSICS_DESCRIPTOR " + Quoted(t.id + "_physics.txt") + "\n";
    track += "STATIC_MESH_DESCRIPTOR " + Quoted(t.id + "_static.txt") + "\n";
    track += "AMBIENT_LIGHT 0.50\nAMBIENT_LIGHT_COLOUR 1.00 1.00 1.00\nSUN_LIGHT_COLOUR 1.00 0.95 0.85\n";
    if (!t.respawnPoints.empty())
    {
        std::string points = "// x y z, and the heading (radians, 0 faces +z)\n";
        for (const std::vector<float>& p : t.respawnPoints)
            points += Reals({p[0], p[1], p[2], p[3]}) + "\n";
        files.push_back({folder + t.id + "RespawnPoints.txt", Bytes(points)});
        track += "RESPAWN_POINTS " + Quoted(t.id + "RespawnPoints.txt") + "\n";
    }
    if (!t.checkpointZ.empty())
    {
        std::vector<Vec3> vertices;
        std::vector<SpecialVolumeMeshQuad> quads;
        std::vector<SpecialVolumeDefine> defines;
        for (size_t i = 0; i < t.checkpointZ.size(); ++i)
        {
            const int32_t value = int32_t(i) + 1;
            SpecialVolume_AddBox(vertices, quads, Translation(0.0f, 3.0f, t.checkpointZ[i]),
                                 Vec3{t.checkpointHalfWidth, 3.0f, 1.0f}, value);
            defines.push_back({std::string("CHECKPOINT") + char('A' + i), value});
        }
        files.push_back({folder + t.id + "Volumes.bin",
                         SpecialVolume_WriteMesh(vertices.data(), int32_t(vertices.size()), quads.data(),
                                                 int32_t(quads.size()))});
        files.push_back({folder + t.id + "Volumes.h",
                         Bytes(SpecialVolume_WriteHeader(defines.data(), int32_t(defines.size())))});
        track += "SPECIAL_VOLUMES " + Quoted(t.id + "Volumes.bin") + "\n";
        track += "SPECIAL_VOLUMES_HEADER " + Quoted(t.id + "Volumes.h") + "\n";
    }
    files.push_back({folder + t.id + ".txt", Bytes(track)});

    char line[160];
    std::string race = "NAME " + Quoted(t.id) + "\nTRACK " + Quoted(t.id) + "\n";
    std::snprintf(line, sizeof line, "TYPE %d\nMISSION 0\nLAPS %d\nTIMER 600.00 600.00 600.00\n", int(t.type),
                  int(t.laps));
    race += line;
    std::snprintf(line, sizeof line, "NUM_CHECKPOINTS %d\nNUM_OPPONENTS 0\nMAX_OPPONENT_VALUE 150\nRACE_ID 1\n",
                  int(t.checkpointZ.size()));
    race += line;
    files.push_back({folder + t.id + "_RaceInfo.txt", Bytes(race + "END\n")});
    for (const char* language : {"UK", "US"})
        files.push_back({std::string("assets/text/") + t.id + "_Strings_" + language + ".txt",
                         Bytes("WORLD " + Quoted(DEMO_NET_WORLD) + "\nDISPLAY_NAME " + Quoted(t.displayName) +
                               "\nDESCRIPTION " + Quoted(t.description) + "\nEND\n")});
}

TNetTrack Arena()
{
    TNetTrack t{DEMO_ARENA_RACE, "Arena", "A flat square walled all round", {}, 0.0f, DEMO_ARENA_TYPE, 1, {}, {}, {},
                0x5A6E4Au, 0xB0A080u, {}, {}, 0.0f, {}};
    const float h = DEMO_ARENA_HALF, w = h + 0.5f;
    for (int i = 0; i < 3; ++i)
        t.start[i] = DEMO_ARENA_STARTS[0][i];
    t.startAngle = DEMO_ARENA_STARTS[0][3];
    AddFloor(t.floor, -w, -w, w, w, 0.0f, 20.0f);
    AddWall(t.walls, -h, -h, h, -h, 0.0f, 2.0f, 1.0f);
    AddWall(t.walls, h, -h, h, h, 0.0f, 2.0f, 1.0f);
    AddWall(t.walls, h, h, -h, h, 0.0f, 2.0f, 1.0f);
    AddWall(t.walls, -h, h, -h, -h, 0.0f, 2.0f, 1.0f);
    const float b = h + 10.0f;
    t.bounds[0] = t.bounds[1] = -b;
    t.bounds[2] = t.bounds[3] = b;
    for (const auto& p : DEMO_ARENA_STARTS)
        t.respawnPoints.push_back({p[0], p[1], p[2], p[3]});
    return t;
}

TNetTrack Strip()
{
    TNetTrack t{DEMO_STRIP_RACE, "Demo strip", "A straight road with three checkpoints", {}, 0.0f, DEMO_STRIP_TYPE,
                DEMO_STRIP_LAPS, {}, {}, {}, 0x505058u, 0xC8C8C8u, {}, {}, DEMO_STRIP_HALF_WIDTH, {}};
    for (int i = 0; i < 3; ++i)
        t.start[i] = DEMO_STRIP_START[i];
    const float w = DEMO_STRIP_HALF_WIDTH, z0 = DEMO_STRIP_Z0, z1 = DEMO_STRIP_Z1;
    AddFloor(t.floor, -w - 0.5f, z0 - 0.5f, w + 0.5f, z1 + 0.5f, 0.0f, 20.0f);
    AddWall(t.walls, w, z0, w, z1, 0.0f, 2.0f, 1.0f);
    AddWall(t.walls, -w, z1, -w, z0, 0.0f, 2.0f, 1.0f);
    AddWall(t.walls, -w, z0, w, z0, 0.0f, 2.0f, 1.0f);
    AddWall(t.walls, w, z1, -w, z1, 0.0f, 2.0f, 1.0f);
    t.bounds[0] = -w - 16.0f;
    t.bounds[1] = z0 - 16.0f;
    t.bounds[2] = w + 16.0f;
    t.bounds[3] = z1 + 16.0f;
    t.checkpointZ.assign(DEMO_STRIP_CHECKPOINT_Z, DEMO_STRIP_CHECKPOINT_Z + DEMO_STRIP_CHECKPOINTS);
    return t;
}

// A wall standing on its line's height along the line, `thickness` across and `height` tall, each
// point's side given by its normal (in the floor's plane): its two long sides, its top and its two
// ends, with no faces between the pieces.
void AddWallStrip(std::vector<Polygon>& out, const std::vector<Vec3>& line, const std::vector<Vec3>& normals,
                  float height, float thickness)
{
    const Vec3 h = UP * height;
    // Counter-clockwise about the outward side, whichever way the corners came.
    const auto face = [&](std::vector<Vec3> corners, const Vec3& outward, uint32_t shade) {
        if (DotProduct(CrossProduct(corners[1] - corners[0], corners[2] - corners[0]), outward) < 0.0f)
            std::reverse(corners.begin(), corners.end());
        out.push_back(Face(corners, shade, 4.0f));
    };
    for (size_t i = 0; i + 1 < line.size(); ++i)
    {
        const Vec3 a = line[i], b = line[i + 1];
        const Vec3 na = normals[i] * (0.5f * thickness), nb = normals[i + 1] * (0.5f * thickness);
        face({a + na, b + nb, b + nb + h, a + na + h}, normals[i] + normals[i + 1], 0xE0E0E0u);
        face({a - na, b - nb, b - nb + h, a - na + h}, (normals[i] + normals[i + 1]) * -1.0f, 0xE0E0E0u);
        face({a + na + h, b + nb + h, b - nb + h, a - na + h}, UP, 0xFFFFFFu);
    }
    const size_t last = line.size() - 1;
    const Vec3 n0 = normals[0] * (0.5f * thickness), n1 = normals[last] * (0.5f * thickness);
    face({line[0] + n0, line[0] - n0, line[0] - n0 + h, line[0] + n0 + h}, line[0] - line[1], 0xC4C4C4u);
    face({line[last] + n1, line[last] - n1, line[last] - n1 + h, line[last] + n1 + h}, line[last] - line[last - 1],
         0xC4C4C4u);
}

// A floor quad from (x0, z0) at height y0 to (x1, z1) at height y1 (z0 below z1), facing up.
void AddRamp(std::vector<Polygon>& out, float x0, float z0, float x1, float z1, float y0, float y1)
{
    out.push_back(Face({{x0, y0, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z0}}, 0xFFFFFFu, 8.0f));
}

TNetTrack Bulldogs()
{
    TNetTrack t{DEMO_BULLDOGS_RACE, "Bulldogs", "A long corridor with a lane from the runners' end round the king dog", {},
                0.0f, DEMO_BULLDOGS_TYPE, 1, {}, {}, {}, 0x6A5A40u, 0x9098A8u, {}, {}, 0.0f, {}};
    t.start[0] = DEMO_BULLDOGS_RUNNER0[0];
    t.start[1] = DEMO_BULLDOGS_RUNNER0[1];
    t.start[2] = DEMO_BULLDOGS_RUNNER0[2];
    const float y = DEMO_BULLDOGS_FLOOR, w = DEMO_BULLDOGS_HALF_WIDTH, z0 = DEMO_BULLDOGS_Z0, z1 = DEMO_BULLDOGS_Z1;
    const float height = DEMO_BULLDOGS_WALL_HEIGHT;
    const float rx = DEMO_BULLDOGS_RUNNER0[0], kx = DEMO_BULLDOGS_KING[0], kz = DEMO_BULLDOGS_KING[2];
    const float g0 = DEMO_BULLDOGS_GRASS_Z0, g1 = DEMO_BULLDOGS_GRASS_Z1;
    const float gx0 = DEMO_BULLDOGS_GRASS_X0, gx1 = DEMO_BULLDOGS_GRASS_X1;

    // The corridor's floor, asphalt but for the grass round the king's end of the lane; the walls
    // all round.
    AddFloor(t.floor, -w - 0.5f, z0 - 0.5f, w + 0.5f, g0, y, 40.0f);
    AddFloor(t.floor, -w - 0.5f, g0, gx0, g1, y, 40.0f);
    AddFloor(t.grass, gx0, g0, gx1, g1, y, 40.0f);
    AddFloor(t.floor, gx1, g0, w + 0.5f, g1, y, 40.0f);
    AddFloor(t.floor, -w - 0.5f, g1, w + 0.5f, z1 + 0.5f, y, 40.0f);
    AddWall(t.walls, w, z0, w, z1, y, height, 1.0f);
    AddWall(t.walls, -w, z1, -w, z0, y, height, 1.0f);
    AddWall(t.walls, -w, z0, w, z0, y, height, 1.0f);
    AddWall(t.walls, w, z1, -w, z1, y, height, 1.0f);

    // The lane's middle with its heading (sin, cos of the angle from +z): straight along runner 0's x
    // from the low-z end, a half circle at the turn's z onto the king's x, and back along it past the
    // king's start to the lane's closed end. The half circle's radius is half the distance between
    // the two x.
    struct Mid
    {
        float x, z, s, c;
    };
    const float r = 0.5f * (kx - rx), cx = 0.5f * (kx + rx), tz = DEMO_BULLDOGS_TURN_Z;
    const float pi = std::numbers::pi_v<float>;
    std::vector<Mid> middle = {{rx, z0, 0.0f, 1.0f}};
    const int steps = std::max(1, int(std::ceil(pi * r)));
    for (int i = 0; i <= steps; ++i)
    {
        const float a = pi * float(i) / float(steps);
        middle.push_back({cx - r * std::cos(a), tz + r * std::sin(a), std::sin(a), std::cos(a)});
    }
    const float endZ = DEMO_BULLDOGS_LANE_END_Z;
    middle.push_back({kx, endZ, 0.0f, -1.0f});
    // Its two walls, each its thickness's half beyond the lane's edge, each one strip without faces
    // between its pieces that a car scraping along it could catch on; and the wall across its end.
    const float off = DEMO_BULLDOGS_LANE_HALF + 0.5f;
    for (const float side : {1.0f, -1.0f})
    {
        std::vector<Vec3> line, normals;
        for (const Mid& m : middle)
        {
            line.push_back(Vec3{m.x + side * off * m.c, y, m.z - side * off * m.s});
            normals.push_back(Vec3{m.c, 0.0f, -m.s});
        }
        AddWallStrip(t.walls, line, normals, height, 1.0f);
    }
    AddWall(t.walls, kx - off - 0.5f, endZ, kx + off + 0.5f, endZ, y, height, 1.0f);

    // The king's start stands on a grass platform 0.8 under it, a ramp down from it towards the turn.
    const float lx0 = kx - off - 0.5f, lx1 = kx + off + 0.5f, ky = DEMO_BULLDOGS_KING_FLOOR;
    const float p0 = endZ, p1 = kz + DEMO_BULLDOGS_PLATFORM_AHEAD, rampEnd = DEMO_BULLDOGS_RAMP_END_Z;
    AddFloor(t.grass, lx0, p0, lx1, p1, ky, 40.0f);
    AddRamp(t.grass, lx0, p1, lx1, rampEnd, ky, y);
    t.bounds[0] = -w - 16.0f;
    t.bounds[1] = z0 - 16.0f;
    t.bounds[2] = w + 16.0f;
    t.bounds[3] = z1 + 16.0f;
    return t;
}

// The demo car's descriptor with the car's own damage file and engine.
std::string TincanDescriptor()
{
    std::string text = demo_CarDescriptorText();
    for (const auto& [from, to] : {std::pair{std::string(DEMO_CAR_DAMAGE), std::string(DEMO_TINCAN_DAMAGE)},
                                   std::pair{std::string(DEMO_CAR_CURVES[0]), std::string(DEMO_TINCAN_TORQUE)}})
    {
        const size_t at = text.find(Quoted(from));
        if (at != std::string::npos)
            text.replace(at, from.size() + 2, Quoted(to));
    }
    return text;
}

// The demo car's torque five times over: it runs the corridor's length in a fraction of the time.
std::vector<uint8_t> TincanTorque()
{
    return demo_WriteCurve({{0.0f, 275.0f}, {1000.0f, 310.0f}, {3000.0f, 375.0f}, {5000.0f, 410.0f},
                            {6500.0f, 390.0f}, {8000.0f, 320.0f}, {9000.0f, 0.0f}});
}

// The demo car's damage head, then a nose and a tail that take a knock to the engine many times over,
// so that a car hit square at speed is wasted: the slower car of a head-on between two cars at 8 and
// 15 (the faster one takes a fifth of what it does), or a car rammed from behind, whose tail takes
// more than a nose does, so that the rammer lives. The sides, the top and the bottom take little, so
// that a landing or a scrape along a wall leaves it running, but for their last tenth at the front,
// which takes what the nose does: two noses meet at their corners, which lie on the side and the
// bottom as much as on the front, and a corner counted for the bottom left the slower car running.
std::string TincanDamage()
{
    return Quoted(DEMO_CAR_BEND_SHAPE) + "\n"
           "1.0 1.0 1.0 1.0 1.0 1.0\n"
           "0.0 -1.2 1.2 1.0 0.0\n"
           // top
           "2\n"
           "\"\" 1 \"steering\" 0.05\n"
           "\"z>0.9\" 1 \"engine\" 9.0\n"
           // bottom
           "2\n"
           "\"\" 1 \"steering\" 0.05\n"
           "\"z>0.9\" 1 \"engine\" 9.0\n"
           // left
           "2\n"
           "\"\" 1 \"lf_brake\" 0.1\n"
           "\"z>0.9\" 1 \"engine\" 9.0\n"
           // right
           "2\n"
           "\"\" 1 \"rf_brake\" 0.1\n"
           "\"z>0.9\" 1 \"engine\" 9.0\n"
           // front
           "1\n"
           "\"\" 1 \"engine\" 9.0\n"
           // rear
           "1\n"
           "\"\" 1 \"engine\" 12.0\n";
}
}  // namespace

std::string demo_TincanCarRecord()
{
    return std::string("CAR\n  NAME ") + Quoted(DEMO_TINCAN_CAR) + "\n  DESCRIPTOR " + Quoted(DEMO_TINCAN_DESCRIPTOR) +
           "\n  STRENGTH 4\n  COST 40\n  TYPE 1\n  DRIVER_TYPE 0\n  ARMOUR 0\n  POWER 3\n  OFFENSIVE 0\nEND\n";
}

std::string demo_TincanCarStrings()
{
    return "CAR\n"
           "  DISPLAY_NAME \"Tin can\"\n"
           "  DESCRIPTION \"Fast, and gone at the first knock.\"\n"
           "  DRIVER_NAME \"Tam Tin\"\n"
           "  DRIVER_SHORT_NAME \"Tam\"\n"
           "END\n";
}

std::vector<TDemoFile> demo_BuildNetTrackFiles()
{
    std::vector<TDemoFile> files;
    for (const TNetTrack& t : {Arena(), Strip(), Bulldogs()})
        AddTrack(files, t);
    const std::string car = std::string(DEMO_TINCAN_FOLDER) + "/";
    files.push_back({car + DEMO_TINCAN_DESCRIPTOR, Bytes(TincanDescriptor())});
    files.push_back({car + DEMO_TINCAN_DAMAGE, Bytes(TincanDamage())});
    files.push_back({car + DEMO_TINCAN_TORQUE, TincanTorque()});
    return files;
}
