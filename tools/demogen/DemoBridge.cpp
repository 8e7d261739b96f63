/*
 * Builds in memory the files of the plank bridge, its ramps and the boat, and returns them as a
 * list of paths and bytes. Shapes start as coloured convex faces, which become mesh bytes; the
 * ramps' faces also become the collision mesh, so what is drawn and what is hit agree. Around the
 * meshes stand descriptors, bodies and text lists that refer to one another by bare file name,
 * while the folder is added only to the path a file is stored under. Renaming a file therefore
 * means changing its constant, not a string. Two further functions return the text lines that link
 * these files to the track.
 */
#include "tools/demogen/DemoBridge.h"

#include <cmath>
#include <cstdio>

#include "library/math/SplineLinear.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/CollisionWriter.h"
#include "tools/demogen/DemoLevel.h"

namespace
{
constexpr const char* PLANK_MESHES = "DemoPlank.mshs";
constexpr const char* RAMP_MESHES = "DemoRamps.mshs";
constexpr const char* RAMP_COLLISION_MESH = "DemoRamps.col";
constexpr const char* BOAT_MESHES = "DemoBoat.mshs";
constexpr const char* BOAT_SHAPE = "DemoBoat.shape";
constexpr const char* BOAT_PATH_LINES = "DemoBoatPath.lins";
constexpr const char* BOAT_SAMPLE_ENGINE = "ROADNOISE";
constexpr const char* BOAT_SAMPLE_SPLASH = "GRASSRUSTLE";
constexpr float PI = 3.14159265f;
// The boat's hull, half extents; its body's mass.
const Vec3 BOAT_HALF{1.2f, 0.25f, 0.6f};
constexpr float BOAT_MASS = 150.0f;
constexpr int32_t BOAT_PATH_POINTS = 12;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Rounds to a thousandth, which is fine enough for the lengths here: the bridge height comes out
// as 1.925.
std::string Real(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(v));
    return text;
}

// A vector of length zero comes back unchanged instead of being divided by zero, so a face without
// area gets a zero normal.
Vec3 Unit(const Vec3& v)
{
    const float l = v.Length();
    return l > 0.0f ? v * (1.0f / l) : v;
}

// Convex faces of corners, each counter-clockwise seen from outside, with one colour a face.
struct Face
{
    std::vector<Vec3> corners;
    uint32_t colour;
};

// Cuts each face into a fan about its first corner. The last two indices are swapped, so triangles
// wind opposite to the face: four corners stored from position 8 give (8, 10, 9) and (8, 11, 10).
// Faces share no positions, so a box takes 24 of them and keeps its edges hard. A face needs at
// least three corners, the first three not in one line, because they give the normal.
void AppendFaces(std::vector<Vec3>& positions, std::vector<THieMeshTriangle>& triangles, const std::vector<Face>& faces)
{
    for (const Face& f : faces)
    {
        const int32_t first = int32_t(positions.size());
        positions.insert(positions.end(), f.corners.begin(), f.corners.end());
        const Vec3 n = Unit(CrossProduct(f.corners[1] - f.corners[0], f.corners[2] - f.corners[0]));
        for (int32_t i = 1; i + 1 < int32_t(f.corners.size()); ++i)
            triangles.push_back(THieMeshTriangle{{{first, f.colour, 0, 0, n},
                                                  {first + i + 1, f.colour, 1, 1, n},
                                                  {first + i, f.colour, 1, 0, n}}});
    }
}

// Adds one mesh at the end of the buffer, with indices counted from 0 again. The order of calls on
// one buffer is thus the mesh number that the HNODE_MESH nodes refer to.
void AppendMesh(std::vector<uint8_t>& out, const std::vector<Face>& faces)
{
    std::vector<Vec3> positions;
    std::vector<THieMeshTriangle> triangles;
    AppendFaces(positions, triangles, faces);
    hie_AppendIndexedCornerMesh(out, positions, triangles);
}

// The six faces of a box of centre c and half extents h; the top in its own colour, the sides darker.
std::vector<Face> BoxFaces(const Vec3& c, const Vec3& h, uint32_t top, uint32_t side)
{
    // Bits 0, 1 and 2 of the corner number choose the + side in x, y and z: corner 6 is (-x, +y,
    // +z).
    auto p = [&](int i) {
        return Vec3{c.x + (i & 1 ? h.x : -h.x), c.y + (i & 2 ? h.y : -h.y), c.z + (i & 4 ? h.z : -h.z)};
    };
    // In order: top, bottom, -x, +x, -z, +z. The corner order decides which way a normal points:
    // 2, 6, 7 turns about +y, and reversing it would light the top from below. The bottom takes
    // the side colour.
    return {Face{{p(2), p(6), p(7), p(3)}, top},  Face{{p(0), p(1), p(5), p(4)}, side},
            Face{{p(0), p(4), p(6), p(2)}, side}, Face{{p(1), p(3), p(7), p(5)}, side},
            Face{{p(0), p(2), p(3), p(1)}, side}, Face{{p(4), p(5), p(7), p(6)}, side}};
}

// Numbers its corners as BoxFaces does, but lists the faces as -z, +z, -y, +y, -x, +x, also
// counter-clockwise from outside. The box is centred on the origin, so a centre of mass of zero is
// its middle.
TDemoHull BoxHull(const Vec3& half)
{
    TDemoHull hull;
    for (int32_t i = 0; i < 8; ++i)
        hull.vertices.push_back(Vec3{i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z});
    hull.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    return hull;
}

// The child and sibling are positions in the descriptor's node list, with -1 for none, so
// inserting a node means renumbering the links past it.
THieWriteDesc::Node Node(uint32_t kind, int32_t index, int32_t child = -1, int32_t sibling = -1)
{
    return THieWriteDesc::Node{kind, index, child, sibling};
}

// --- the bridge ------------------------------------------------------------------------------------

float BridgeY()
{
    // The plank's top is level with the ramps' tops.
    return DEMO_RAMP_HEIGHT - 0.5f * DEMO_PLANK_THICKNESS;
}

// A plank a few centimetres short of its length, so that neighbours do not rub.
Vec3 PlankHalf()
{
    // Half the length is 0.5 * 2.0 - 0.03 = 0.97, so a plank is 1.94 long. Mesh, hull and body
    // dimensions all come from here and must stay in step.
    return Vec3{DEMO_BRIDGE_HALF_WIDTH, 0.5f * DEMO_PLANK_THICKNESS, 0.5f * DEMO_PLANK_LENGTH - 0.03f};
}

// The files form a chain: the list names the asset, the asset names the plank's model and body,
// and the model names the mesh file.
void AddBridge(std::vector<TDemoFile>& files)
{
    const std::string folder = DEMO_BRIDGE_FOLDER;
    std::vector<uint8_t> meshes;
    AppendMesh(meshes, BoxFaces(Vec3{0, 0, 0}, PlankHalf(), 0x9A6B3Cu, 0x6B4526u));
    files.push_back({folder + "/" + PLANK_MESHES, meshes});
    THieWriteDesc desc;
    desc.meshCount = 1;
    desc.meshNames = {PLANK_MESHES};
    desc.nodes = {Node(HNODE_GROUP, 0, 1), Node(HNODE_MESH, 0)};
    files.push_back({folder + "/" + DEMO_PLANK_MODEL, Bytes(hie_WriteDescriptor(desc))});
    const TDemoHull hull = BoxHull(PlankHalf());
    // The inertia of the whole plank's box: a chain of light, thin planks held taut between its banks
    // would shiver rather than settle.
    files.push_back({folder + "/" + DEMO_PLANK_BODY, demo_WriteBodyBlock(DEMO_PLANK_MASS, PlankHalf() * 2.0f,
                                                                         Vec3{0, 0, 0}, demo_WriteShapeBlock(hull))});
    // The height of the planks' middles: 2.0 less half of 0.15 is 1.925. The asset gets the full
    // plank length of 2.0, not the shortened one, so five planks make 10.0 over a span of 9.6,
    // leaving 0.4 of slack.
    const float y = BridgeY();
    const std::string asset = std::string("// plank model, plank body, planks, start, end, plank length\n\"") +
                              DEMO_PLANK_MODEL + "\" \"" + DEMO_PLANK_BODY + "\" " + std::to_string(DEMO_BRIDGE_PLANKS) +
                              "\n" + Real(DEMO_BRIDGE_X) + " " + Real(y) + " " + Real(DEMO_BRIDGE_Z0) + "\n" +
                              Real(DEMO_BRIDGE_X) + " " + Real(y) + " " + Real(DEMO_BRIDGE_Z0 + DEMO_BRIDGE_SPAN) + "\n" +
                              Real(DEMO_PLANK_LENGTH) + "\n";
    files.push_back({folder + "/" + DEMO_BRIDGE_ASSET, Bytes(asset)});
    files.push_back({folder + "/" + DEMO_BRIDGE_LIST, Bytes(std::string("1\n\"") + DEMO_BRIDGE_ASSET + "\"\n")});
}

// The two ramps: a slope up to each end of the bridge, its sides and the drop at its top.
std::vector<Face> RampFaces()
{
    const float x0 = DEMO_BRIDGE_X - DEMO_BRIDGE_HALF_WIDTH, x1 = DEMO_BRIDGE_X + DEMO_BRIDGE_HALF_WIDTH;
    const float h = DEMO_RAMP_HEIGHT;
    std::vector<Face> faces;
    const uint32_t slope = 0xB0B0A8u, side = 0x707068u;
    // South ramp: foot at z0 - length, top at z0; north ramp: top at z1, foot at z1 + length.
    const float zs = DEMO_BRIDGE_Z0, zn = DEMO_BRIDGE_Z0 + DEMO_BRIDGE_SPAN;
    for (int32_t r = 0; r < 2; ++r)
    {
        // The south ramp runs from z = 6 up to 14, the north one from 23.6 down to 31.6.
        const float top = r == 0 ? zs : zn;
        const float foot = r == 0 ? zs - DEMO_RAMP_LENGTH : zn + DEMO_RAMP_LENGTH;
        const Vec3 a{x0, 0, foot}, b{x1, 0, foot}, c{x1, h, top}, d{x0, h, top};
        const Vec3 e{x1, 0, top}, f{x0, 0, top};
        // The ramps mirror each other in z, and mirroring turns a winding round, so each needs its
        // own corner order to keep the normals outward. Neither has an underside, as both stand at
        // y = 0.
        if (r == 0)
        {
            faces.push_back(Face{{a, d, c, b}, slope});
            faces.push_back(Face{{a, f, d}, side});
            faces.push_back(Face{{b, c, e}, side});
            faces.push_back(Face{{f, e, c, d}, side});
        }
        else
        {
            faces.push_back(Face{{a, b, c, d}, slope});
            faces.push_back(Face{{a, d, f}, side});
            faces.push_back(Face{{b, e, c}, side});
            faces.push_back(Face{{f, d, c, e}, side});
        }
    }
    return faces;
}

void AddRamps(std::vector<TDemoFile>& files)
{
    const std::string folder = DEMO_CITY_FOLDER;
    const std::vector<Face> faces = RampFaces();
    std::vector<uint8_t> meshes;
    AppendMesh(meshes, faces);
    files.push_back({folder + "/" + RAMP_MESHES, meshes});
    THieWriteDesc desc;
    desc.meshCount = 1;
    desc.meshNames = {RAMP_MESHES};
    desc.nodes = {Node(HNODE_GROUP, 0, 1), Node(HNODE_MESH, 0)};
    files.push_back({folder + "/" + DEMO_RAMP_MODEL, Bytes(hie_WriteDescriptor(desc))});
    // The slopes drive as road; the block's own slot header names the slots.
    std::vector<TDemoCollisionPolygon> polygons;
    // The colour tells a slope from a side, so this value must match the slope colour in
    // RampFaces; if only one were changed, the slopes would become wall.
    for (const Face& f : faces)
        polygons.push_back(TDemoCollisionPolygon{f.colour == 0xB0B0A8u ? DEMO_SURFACE_ROAD : DEMO_SURFACE_WALL, f.corners});
    files.push_back({folder + "/" + RAMP_COLLISION_MESH, demo_WriteCollisionMesh(polygons)});
    files.push_back({folder + "/" + DEMO_RAMP_COLLISION,
                     Bytes(std::string("\"") + RAMP_COLLISION_MESH + "\" \"" + DEMO_CITY_COLLISION_HEADER + "\"\n")});
}

// --- the boat --------------------------------------------------------------------------------------

// One key of the boat: the hull (bobbing by lift), and the mast with its flag blowing to one side.
void AppendBoatKey(std::vector<uint8_t>& out, float lift, float flagSide)
{
    // Each call adds two meshes, hull then mast with flag. Lift and flag side only move corners
    // and never change their number or order, so the two poses match corner for corner.
    AppendMesh(out, BoxFaces(Vec3{0, lift, 0}, BOAT_HALF, 0xE8E8F0u, 0x2050A0u));
    // The mast is 1.0 tall and its middle sits 0.5 above the hull's top, so it stands on the deck
    // and rises with the lift.
    std::vector<Face> mast = BoxFaces(Vec3{-0.3f, BOAT_HALF.y + 0.5f + lift, 0}, Vec3{0.04f, 0.5f, 0.04f}, 0x604020u, 0x503018u);
    const float top = BOAT_HALF.y + 1.0f + lift;
    const Vec3 p0{-0.3f, top, 0}, p1{-0.3f, top - 0.35f, 0}, tip{-0.85f, top - 0.15f, 0.25f * flagSide};
    // The flag is one triangle given twice with opposite windings, so that it has a front and a
    // normal on both sides.
    mast.push_back(Face{{p0, p1, tip}, 0xE02020u});
    mast.push_back(Face{{p0, tip, p1}, 0xE02020u});
    AppendMesh(out, mast);
}

void AddBoat(std::vector<TDemoFile>& files)
{
    const std::string folder = DEMO_CITY_FOLDER;
    std::vector<uint8_t> meshes;
    AppendBoatKey(meshes, 0.0f, 1.0f);
    AppendBoatKey(meshes, 0.04f, -1.0f);
    files.push_back({folder + "/" + BOAT_MESHES, meshes});
    THieWriteDesc desc;
    // Counts meshes, not files: both keys' hulls and masts, numbered 0 to 3, lie in the one file.
    // The keys' places in the node list must agree with DEMO_BOAT_KEYS.
    desc.meshCount = 4;
    desc.meshNames = {BOAT_MESHES};
    // 0 the boat; 1 and 4 the keys, each over its hull and its mast.
    desc.nodes = {Node(HNODE_GROUP, 0, 1),    Node(HNODE_GROUP, 0, 2, 4), Node(HNODE_MESH, 0, -1, 3),
                  Node(HNODE_MESH, 1),        Node(HNODE_GROUP, 0, 5),    Node(HNODE_MESH, 2, -1, 6),
                  Node(HNODE_MESH, 3)};
    files.push_back({folder + "/" + DEMO_BOAT_MODEL, Bytes(hie_WriteDescriptor(desc))});

    // Slightly taller than the drawn hull: at the second key the deck is at 0.25 + 0.04 = 0.29,
    // still inside 0.3.
    const Vec3 bodyHalf{BOAT_HALF.x, 0.3f, BOAT_HALF.z};
    files.push_back({folder + "/" + BOAT_SHAPE, demo_WriteShapeBlock(BoxHull(bodyHalf))});
    files.push_back({folder + "/" + DEMO_BOAT_BODY,
                     Bytes(std::string("\"") + BOAT_SHAPE + "\"\n" + Real(BOAT_MASS) + "\n" + Real(bodyHalf.x) + " " +
                           Real(bodyHalf.y) + " " + Real(bodyHalf.z) + "\n0.0\n0.0 0.0 0.0\n")});

    // Round the pond clockwise seen from above, starting at its south end.
    std::vector<Vec3> points;
    for (int32_t i = 0; i < BOAT_PATH_POINTS; ++i)
    {
        // Steps of 30 degrees: i = 0 lies at the centre's z - 10, and i = 3 at its x + 3.5. The
        // first point is not repeated at the end.
        const float a = 2.0f * PI * float(i) / float(BOAT_PATH_POINTS);
        points.push_back(Vec3{DEMO_POND_CENTRE[0] + DEMO_BOAT_RADIUS_X * std::sin(a), DEMO_BOAT_HEIGHT,
                              DEMO_POND_CENTRE[2] - DEMO_BOAT_RADIUS_Z * std::cos(a)});
    }
    std::vector<uint8_t> lins;
    SplineLinear_WriteLins(lins, "DemoBoatPath", points.data(), int32_t(points.size()));
    files.push_back({folder + "/" + BOAT_PATH_LINES, lins});
    THieWriteDesc path;
    path.lineSetCount = 1;
    path.lineSetNames = {BOAT_PATH_LINES};
    // The points already include the pond's centre, so the transform above them must not move them
    // again.
    Mat34 identity;
    identity.SetIdentity();
    path.matrices = {{identity, ""}};
    path.nodes = {Node(HNODE_TRANSFORM, 0, 1), Node(HNODE_LINESET, 0)};
    files.push_back({folder + "/" + DEMO_BOAT_PATH, Bytes(hie_WriteDescriptor(path))});

    files.push_back({folder + "/" + DEMO_BOAT_OPTIONS,
                     Bytes(std::string("OPT_SFX_FILE \"") + BOAT_SAMPLE_ENGINE + "\"\nOPT_BANK_AMOUNT 0.3\n"
                           "OPT_SMOOTH_INDEX 2\nOPT_SFX_ON_FRAMES \"" + BOAT_SAMPLE_SPLASH + "\" 1 1\n")});
    // The text now takes about 150 characters. Past 255 it would be cut without notice, losing the
    // key nodes at its end first.
    char definition[256];
    std::snprintf(definition, sizeof definition,
                  "// model, path, body, speed, two unused, period, start phase, keys\n1\nboat \"%s\" \"%s\" \"%s\" "
                  "%.1f 0.0 0.0 %.1f 0.0 2 %d %d\n",
                  DEMO_BOAT_MODEL, DEMO_BOAT_PATH, DEMO_BOAT_BODY, double(DEMO_BOAT_SPEED), double(DEMO_BOAT_PERIOD),
                  int(DEMO_BOAT_KEYS[0]), int(DEMO_BOAT_KEYS[1]));
    files.push_back({folder + "/" + DEMO_FOLLOWER_LIST, Bytes(definition)});
}
}  // namespace

// Gives only the text; the two lists it names are written by AddBridge and AddBoat.
std::string demo_BridgeTrackKeys()
{
    return std::string("ARTICULATED_BRIDGE_DESCRIPTOR \"") + DEMO_BRIDGE_LIST + "\"\nPATH_FOLLOWERS \"" +
           DEMO_FOLLOWER_LIST + "\"\n";
}

// Refers to the model and collision descriptor that AddRamps writes, so the line is of use only
// along with those files.
std::string demo_RampStaticMeshLine()
{
    return std::string("\"") + DEMO_RAMP_MODEL + "\" 0 0 \"" + DEMO_RAMP_COLLISION + "\"\n";
}

// The three steps use nothing from one another; their order sets only the order of the list.
std::vector<TDemoFile> demo_BuildBridgeFiles()
{
    std::vector<TDemoFile> files;
    AddBridge(files);
    AddRamps(files);
    AddBoat(files);
    return files;
}
