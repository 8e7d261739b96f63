/*
 * Makes the files of the demo block's traffic: two box-shaped drone vehicles with their shared
 * texture, the list and options that name them, and the path they drive. demo_BuildTrafficFiles
 * runs the whole job, and the helpers append to the one file vector it passes along.
 * demo_AddDroneType turns a row of the type table into collision, mesh, model and header files,
 * all derived from one half-size vector. demo_TrafficPathSpec lays the lanes out as a closed ring
 * with a light, which becomes the path files. The two key functions return the lines that name the
 * list and the paths for a track and a race.
 */
#include "tools/demogen/DemoTraffic.h"

#include <cmath>
#include <cstdio>

#include "library/foundation/TBuffer.h"
#include "library/render/TTexture.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/CollisionWriter.h"
#include "tools/demogen/DemoSounds.h"

namespace
{
constexpr const char* TEXTURE = "DemoTraffic";
constexpr int32_t TEXTURE_SIZE = 16;
constexpr int32_t WHEELS = 4;
constexpr float PI = 3.14159265f;
// Upper limit of the spacing along a straight; Straight shrinks the step so that the last point
// falls on the end.
constexpr float LANE_STEP = 4.0f;
// Odd, so that one point lies on the top of the arc: 17 points make 16 steps of 11.25 degrees, and
// point 8 is at 90 degrees.
constexpr int32_t TURN_POINTS = 17;

// The sizes are halves: the van is 2.0 wide, 1.9 high and 4.4 long. A row here only makes the
// model files; the traffic list in demo_BuildTrafficFiles names its types and their number by
// hand, so a new row needs an entry there too.
const TDemoDroneType kTypes[] = {
    {DEMO_VAN, Vec3{1.0f, 0.95f, 2.2f}, 0x00E8ECF4u, 1800.0f, true},
    {DEMO_TAXI, Vec3{0.9f, 0.7f, 2.0f}, 0x00F2C230u, 1200.0f, true},
};

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A buffer without data gives an empty file instead of a range built on a null pointer.
std::vector<uint8_t> Bytes(const TBuffer& buffer)
{
    const uint8_t* data = buffer.GetData();
    return data ? std::vector<uint8_t>(data, data + buffer.Size()) : std::vector<uint8_t>();
}

Mat34 Translation(const Vec3& p)
{
    Mat34 m;
    m.SetIdentity();
    m.pos = p;
    return m;
}

// The bits of a vertex's number choose its signs: 1 for +x, 2 for +y, 4 for +z, so vertex 5 is
// (+x, -y, +z). The faces list their corners so that the cross product of the first two edges
// points outward, which BoxPolygons relies on for its normals; reversing a face would turn its
// normal inward.
TDemoHull BoxHull(const Vec3& centre, const Vec3& half)
{
    TDemoHull hull;
    for (int32_t i = 0; i < 8; ++i)
        hull.vertices.push_back(centre +
                                Vec3{i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z});
    hull.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    return hull;
}

// The hull's faces as coloured quads, each with its outward normal.
std::vector<std::vector<THieMeshVertex>> BoxPolygons(const TDemoHull& hull, uint32_t colour)
{
    std::vector<std::vector<THieMeshVertex>> polygons;
    // One texture corner per face corner, so a face may have four corners at most.
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const std::vector<int32_t>& face : hull.faces)
    {
        const Vec3& a = hull.vertices[size_t(face[0])];
        const Vec3& b = hull.vertices[size_t(face[1])];
        const Vec3& c = hull.vertices[size_t(face[2])];
        Vec3 n = CrossProduct(b - a, c - a);
        const float l = n.Length();
        // A face without area keeps its zero normal, which avoids a division by zero.
        n = l > 0.0f ? n * (1.0f / l) : n;
        std::vector<THieMeshVertex> quad;
        for (size_t i = 0; i < face.size(); ++i)
            quad.push_back(THieMeshVertex{hull.vertices[size_t(face[i])], n, colour, uv[i][0], uv[i][1]});
        polygons.push_back(quad);
    }
    return polygons;
}

// A white texture with a darker rim, so that the vertex colours show.
void AddTexture(std::vector<TDemoFile>& files, const std::string& folder)
{
    // Four bytes a texel, row by row: texel (3, 2) starts at (2 * 16 + 3) * 4 = 140.
    std::vector<uint8_t> rgba(size_t(TEXTURE_SIZE * TEXTURE_SIZE * 4));
    for (int32_t y = 0; y < TEXTURE_SIZE; ++y)
        for (int32_t x = 0; x < TEXTURE_SIZE; ++x)
        {
            const bool rim = x == 0 || y == 0 || x == TEXTURE_SIZE - 1 || y == TEXTURE_SIZE - 1;
            uint8_t* p = &rgba[size_t((y * TEXTURE_SIZE + x) * 4)];
            p[0] = p[1] = p[2] = rim ? 150 : 255;
            p[3] = 255;
        }
    const TBuffer pixels(rgba.data(), int32_t(rgba.size()));
    const TImage image(IMGFMT_RGBA32, pixels, TEXTURE_SIZE, TEXTURE_SIZE);
    files.push_back({folder + "/" + TEXTURE + ".tga", Bytes(tga_construct(image, nullptr))});
    // The descriptor, the image file and the model's texture list all use the one name; change it
    // only through the constant.
    TTexture descriptor;
    descriptor.SetName(TEXTURE);
    descriptor.AddLevelImage(TEXIMG_RGBA32, TEXTURE_SIZE, TEXTURE_SIZE, TEXTURE);
    files.push_back({folder + "/" + TEXTURE + ".tx", Bytes(descriptor.Write())});
}

// Points every LANE_STEP or so from a to b, both ends included.
std::vector<Vec3> Straight(const Vec3& a, const Vec3& b)
{
    // Rounding up keeps the spacing at or under LANE_STEP: a length of 10 gives 3 steps and 4
    // points, 3.33 apart. The ends must differ, as the step count is also the divisor below.
    const int32_t steps = int32_t(std::ceil((b - a).Length() / LANE_STEP));
    std::vector<Vec3> points;
    for (int32_t i = 0; i <= steps; ++i)
        points.push_back(a + (b - a) * (float(i) / float(steps)));
    return points;
}

// Half a circle round (centre x, z) from angle 0 (west) to pi (east), bulging towards dz's sign.
std::vector<Vec3> Turn(float centreX, float centreZ, float radius, float dz, bool westToEast)
{
    std::vector<Vec3> points;
    for (int32_t i = 0; i < TURN_POINTS; ++i)
    {
        const float a = PI * float(i) / float(TURN_POINTS - 1);
        // The sine is the same both ways, so only the sign of x sets the direction of travel; the
        // bulge depends on dz alone.
        const float x = westToEast ? -std::cos(a) : std::cos(a);
        points.push_back(Vec3{centreX + radius * x, DEMO_TRAFFIC_HEIGHT, centreZ + dz * radius * std::sin(a)});
    }
    return points;
}

// One decimal only: 12.34 is written as "12.3", so a finer spacing would be lost in the list.
std::string RealText(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(v));
    return text;
}
}  // namespace

// The ring runs up the north lane towards +z, round the turn at +end, down the south lane and
// round the turn at -end. Each section starts at the point where the one before it stops. The
// turns meet the lanes because their centre is midway between the two and their radius is half the
// gap, which needs the south lane at the greater x.
TAIPathWriteSpec demo_TrafficPathSpec()
{
    TAIPathWriteSpec spec;
    const float n = DEMO_LANE_NORTH_X, s = DEMO_LANE_SOUTH_X, end = DEMO_LANE_END_Z, light = DEMO_LIGHT_Z;
    const float middle = 0.5f * (n + s), radius = 0.5f * (s - n);
    // sub is an index into the spec's subIntersections, or -1 for a section outside the junction.
    const auto section = [](std::vector<Vec3> points, int32_t sub) {
        TAIPathWriteSection w;
        w.points = std::move(points);
        w.entrySpeed = 8.0f;
        w.topSpeed = 16.0f;
        w.subIntersection = sub;
        return w;
    };
    const float y = DEMO_TRAFFIC_HEIGHT, j = DEMO_JUNCTION_LENGTH;
    // Sized first, because the sections are then assigned by index.
    spec.sections.resize(DEMO_TRAFFIC_SECTIONS);
    spec.sections[DEMO_TRAFFIC_NORTH_TO_LIGHT] = section(Straight({n, y, -end}, {n, y, light}), -1);
    spec.sections[DEMO_TRAFFIC_NORTH_JUNCTION] = section(Straight({n, y, light}, {n, y, light + j}), 0);
    spec.sections[DEMO_TRAFFIC_NORTH_FROM_LIGHT] = section(Straight({n, y, light + j}, {n, y, end}), -1);
    spec.sections[DEMO_TRAFFIC_NORTH_TURN] = section(Turn(middle, end, radius, 1.0f, true), -1);
    spec.sections[DEMO_TRAFFIC_SOUTH_TO_LIGHT] = section(Straight({s, y, end}, {s, y, light}), -1);
    spec.sections[DEMO_TRAFFIC_SOUTH_JUNCTION] = section(Straight({s, y, light}, {s, y, light - j}), 1);
    spec.sections[DEMO_TRAFFIC_SOUTH_FROM_LIGHT] = section(Straight({s, y, light - j}, {s, y, -end}), -1);
    spec.sections[DEMO_TRAFFIC_SOUTH_TURN] = section(Turn(middle, -end, radius, -1.0f, false), -1);

    TAIPathWriteIntersection crossing;
    crossing.position = Vec3{middle, 0.0f, light};
    crossing.period = DEMO_LIGHT_PERIOD;
    // The first all-red phase is as long as every later one.
    crossing.timer = 2.5f * DEMO_LIGHT_PERIOD;
    crossing.lastPhase = DEMO_LIGHT_LAST_PHASE;
    crossing.phase = 0;
    spec.intersections.push_back(crossing);
    TAIPathWriteSubIntersection north;
    north.intersection = 0;
    north.phase = DEMO_LIGHT_NORTH_PHASE;
    TAIPathWriteSubIntersection south = north;
    south.phase = DEMO_LIGHT_SOUTH_PHASE;
    // This order gives the numbers used by the junction sections above: 0 is north, 1 is south.
    spec.subIntersections = {north, south};
    return spec;
}

// The type's name is the stem of its files and the prefix of the header's macros, so it must be a
// valid C identifier when a header is wanted. Heights are relative to the model's origin, which
// rides DEMO_TRAFFIC_HEIGHT above the road.
void demo_AddDroneType(std::vector<TDemoFile>& files, const std::string& folder, const TDemoDroneType& type)
{
    const std::string name = type.name;
    const Vec3 h = type.half;
    // The painted box stands on the wheels' axles; the collision box reaches down to the ground, so
    // that it rests on the road as the drone stands (the wheels inside it).
    const float ground = -DEMO_TRAFFIC_HEIGHT, axle = DEMO_DRONE_WHEEL_RADIUS - DEMO_TRAFFIC_HEIGHT;
    const Vec3 centre{0.0f, axle + h.y, 0.0f};
    // From the ground to the painted roof is the wheel radius plus 2 * h.y, and this takes half of
    // it: for the van, 0.95 plus half the wheel radius.
    const Vec3 bodyHalf{h.x, 0.5f * (axle + 2.0f * h.y - ground), h.z};
    const Vec3 bodyCentre{0.0f, ground + bodyHalf.y, 0.0f};
    const TDemoHull hull = BoxHull(centre, h);
    const std::string bodyAsset = name + "Body.dcol";
    files.push_back({folder + "/" + bodyAsset, demo_WriteBodyBlock(type.mass, bodyHalf * 2.0f, bodyCentre,
                                                                 demo_WriteShapeBlock(BoxHull(bodyCentre, bodyHalf)))});

    // The order of the two appends numbers the meshes: 0 is the body, 1 the wheel that all four
    // wheel nodes share. meshCount below must agree.
    std::vector<uint8_t> meshes;
    hie_AppendPolygonListMesh(meshes, BoxPolygons(hull, type.colour));
    const Vec3 wheelHalf{0.12f, DEMO_DRONE_WHEEL_RADIUS, DEMO_DRONE_WHEEL_RADIUS};
    hie_AppendPolygonListMesh(meshes, BoxPolygons(BoxHull(Vec3{0.0f, 0.0f, 0.0f}, wheelHalf), 0x00202020u));
    const std::string meshName = name + ".mshs";
    files.push_back({folder + "/" + meshName, meshes});

    THieWriteDesc desc;
    desc.version = 2;
    desc.bodies = {bodyAsset};
    desc.textures = {TEXTURE};
    desc.meshCount = 2;
    desc.meshNames = {meshName};
    Mat34 identity;
    identity.SetIdentity();
    // Nodes refer to matrices by position: 0 is the body, 1 and 2 the brake lamps, 3 to 6 the
    // wheels. Keep the order of these pushes.
    desc.matrices.push_back({identity, ""});
    const Vec3 lamps[2] = {{h.x - 0.2f, centre.y, -h.z}, {-(h.x - 0.2f), centre.y, -h.z}};
    desc.matrices.push_back({Translation(lamps[0]), ""});
    desc.matrices.push_back({Translation(lamps[1]), ""});
    // Front left, front right, rear left, rear right (x is the car's left).
    const float wx = h.x - 0.1f, wz = h.z - 0.6f;
    // This order also decides which wheel the header calls WHEEL1 to WHEEL4. The van's mounts are
    // at x 0.9 and z 1.6 either side of the middle.
    const Vec3 mounts[WHEELS] = {{wx, axle, wz}, {-wx, axle, wz}, {wx, axle, -wz}, {-wx, axle, -wz}};
    for (const Vec3& m : mounts)
        desc.matrices.push_back({Translation(m), ""});
    using Node = THieWriteDesc::Node;
    // Each node gives its kind, an index into that kind's table, its first child and its next
    // sibling, with -1 for none. The node constants must equal the places of their entries here:
    // body 4, lamps 5 and 6, first wheel 7.
    desc.nodes = {
        Node{HNODE_GROUP, 0, 1, -1},
        Node{HNODE_TRANSFORM, 0, 2, DEMO_DRONE_BODY_NODE},
        Node{HNODE_TEXTURE, 0, 3, -1},
        Node{HNODE_MESH, 0, -1, -1},
        Node{HNODE_BODY, 0, -1, DEMO_DRONE_LEFT_BRAKE_NODE},
        Node{HNODE_TRANSFORM, 1, -1, DEMO_DRONE_RIGHT_BRAKE_NODE},
        Node{HNODE_TRANSFORM, 2, -1, DEMO_DRONE_FIRST_WHEEL_NODE},
    };
    for (int32_t i = 0; i < WHEELS; ++i)
    {
        const int32_t at = int32_t(desc.nodes.size());
        // A wheel takes three nodes, transform, texture and mesh, so the next wheel is at + 3. The
        // first sits at 7 with its child at 8 and its sibling at 10; the last, at 16, ends the
        // chain.
        desc.nodes.push_back(Node{HNODE_TRANSFORM, 3 + i, at + 1, i + 1 < WHEELS ? at + 3 : -1});
        desc.nodes.push_back(Node{HNODE_TEXTURE, 0, at + 2, -1});
        desc.nodes.push_back(Node{HNODE_MESH, 1, -1, -1});
    }
    files.push_back({folder + "/" + name + ".hie", Bytes(hie_WriteDescriptor(desc))});

    // The model is complete by now; a type without a header only goes without the macros.
    if (!type.header)
        return;
    std::string header = "// " + name + ": node numbers of the model's points\n";
    header += "#define " + name + "_MAIN_NULL " + std::to_string(DEMO_DRONE_ROOT_NODE) + "\n";
    header += "#define " + name + "_COLLISION " + std::to_string(DEMO_DRONE_BODY_NODE) + "\n";
    header += "#define " + name + "_LEFT_BRAKE " + std::to_string(DEMO_DRONE_LEFT_BRAKE_NODE) + "\n";
    header += "#define " + name + "_RIGHT_BRAKE " + std::to_string(DEMO_DRONE_RIGHT_BRAKE_NODE) + "\n";
    // The stride of 3 must match the nodes pushed for each wheel above.
    for (int32_t i = 0; i < WHEELS; ++i)
        header += "#define " + name + "_WHEEL" + std::to_string(i + 1) + " " +
                  std::to_string(DEMO_DRONE_FIRST_WHEEL_NODE + 3 * i) + "\n";
    files.push_back({folder + "/" + name + ".h", Bytes(header)});
}

std::string demo_TrafficTrackKeys()
{
    return std::string("DRONE_DESCRIPTOR \"") + DEMO_TRAFFIC_LIST + "\"\n";
}

// Compares the text, not the pointer, and gives an empty string for other races, so the result can
// be appended without a test. raceName must not be null.
std::string demo_TrafficRaceKeys(const char* raceName)
{
    if (std::string(raceName) != DEMO_TRAFFIC_RACE)
        return std::string();
    return std::string("  DRONE_PATHS \"") + DEMO_TRAFFIC_PATHS + "\"\n";
}

std::vector<TDemoFile> demo_BuildTrafficFiles()
{
    std::vector<TDemoFile> files;
    const std::string folder = DEMO_CITY_FOLDER;
    AddTexture(files, folder);
    for (const TDemoDroneType& type : kTypes)
        demo_AddDroneType(files, folder, type);
    // The leading 2 is the number of quoted types that follow it.
    files.push_back({folder + "/" + DEMO_TRAFFIC_LIST,
                     Bytes("// types, spacing from the start, then each type and how many\n2 " +
                           RealText(DEMO_TRAFFIC_SPACING) + "\n\"" + DEMO_VAN + "\" " + std::to_string(DEMO_VANS) +
                           "\n\"" + DEMO_TAXI + "\" " + std::to_string(DEMO_TAXIS) + "\n")});
    // Only the van has sounds of its own; the taxi drives silent.
    files.push_back({folder + "/" + DEMO_TRAFFIC_OPTIONS,
                     Bytes(std::string("\"") + DEMO_VAN + "\"\n  OPT_SFX \"" + DEMO_SAMPLE_ENGINE +
                           "\"\n  OPT_SFXHORN \"" + DEMO_SAMPLE_GROUP + "\"\nEND\n")});
    for (TDemoFile& f : demo_AIPathFiles(demo_TrafficPathSpec(), folder, DEMO_TRAFFIC_PATHS_BASE))
        files.push_back(std::move(f));
    return files;
}
