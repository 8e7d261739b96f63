/*
 * Turns one table of box-built objects into the demo's movable-object files: for each kind a
 * descriptor, a mesh file and a collision body, then a shared palette and the block's placement
 * list. AddKind sends the drawn boxes through AppendBoxes and the hull box through HullOf, while
 * the palette text takes the same kind's name and keyword lines. Placements refer to a kind by
 * that name, so renaming a kind means renaming it in g_DemoPlacements too. The contents are
 * gathered in memory as TDemoFile entries appended to the caller's list.
 */
#include "tools/demogen/DemoObjects.h"

#include <cstdio>

#include "library/foundation/TLex.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/CollisionWriter.h"

namespace
{
// An axis-aligned box in the model frame. AppendBoxes draws it, and HullOf makes the body's shape
// from it without reading the colour, so the hulls in the table leave that 0.
struct Box
{
    Vec3 centre;
    // Half the extent along each axis: a y of 0.45 makes a box 0.9 high.
    Vec3 half;
    // Three 8-bit channels, as seen on the top face; AppendBoxes derives the shade of the other
    // five from it.
    uint32_t colour;
};

struct Kind
{
    // The stem of the kind's three files and its name in the palette. It must be unique, or two
    // kinds would produce the same paths.
    const char* name;
    std::vector<Box> whole;   // node 0
    std::vector<Box> second;  // node 1 when the kind has one
    Box hull;                 // the body's shape, in the model frame
    float mass;
    // In the model frame. A placement gives the position of this point, not of the model's origin:
    // the lamp post has y 0.8 here and is placed at y 0.8, so its foot is at 0; the hanging sign
    // has -0.5 and is placed at 3.5, so its hinge is at 4.0.
    Vec3 centreOfMass;
    // Copied unchanged between the OBJECT and END_OBJECT lines, so every line must bring its own
    // newline. An empty string gives an entry without keywords.
    const char* keys;         // the palette's keyword lines
};

// Copies the characters alone; no terminating zero gets into the file.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Built on the first call and kept for the program's life, so the reference stays valid. Table
// order is the order of the palette's entries and of the files. DEMO_OBJECT_KINDS in the header is
// a separate constant, to be raised by hand with a new kind.
const std::vector<Kind>& Kinds()
{
    // A hull need not enclose all that is drawn: the bin's lid reaches y 0.5, but its hull stops
    // at 0.45, so a bin placed at y 0.45 has the bottom of its hull at 0.
    static const std::vector<Kind> kinds = {
        {"DemoBin",
         {{{0, 0, 0}, {0.3f, 0.45f, 0.3f}, 0x3A7D44u}, {{0, 0.47f, 0}, {0.32f, 0.03f, 0.32f}, 0x2A5A30u}},
         {},
         {{0, 0, 0}, {0.3f, 0.45f, 0.3f}, 0},
         15.0f,
         {0, 0, 0},
         "  SFX \"CRASH\"\n"},
        {"DemoLampPost",
         {{{0, 1.8f, 0}, {0.08f, 1.8f, 0.08f}, 0x707884u},
          {{0, 0.15f, 0}, {0.16f, 0.15f, 0.16f}, 0x505860u},
          {{0, 3.7f, 0.35f}, {0.12f, 0.08f, 0.35f}, 0xF0E8A0u}},
         {},
         {{0, 2.0f, 0}, {0.12f, 2.0f, 0.12f}, 0},
         60.0f,
         {0, 0.8f, 0},
         "  TYPE attached\n  DETACH_SFX \"CRASH\"\n  CULL_DISTANCE 60.0\n"},
        {"DemoJunctionBox",
         {{{0, 0.6f, 0}, {0.4f, 0.6f, 0.25f}, 0x8A9098u}, {{0, 0.9f, 0.26f}, {0.2f, 0.12f, 0.01f}, 0xE0C020u}},
         {{{0, 0.6f, 0}, {0.4f, 0.6f, 0.25f}, 0x302820u}, {{0, 0.9f, 0.26f}, {0.2f, 0.12f, 0.01f}, 0x101010u}},
         {{0, 0.6f, 0}, {0.4f, 0.6f, 0.25f}, 0},
         80.0f,
         {0, 0.6f, 0},
         "  TYPE attachedelectric\n  RENDER_NODES 0 1\n  AMBIENT_SFX \"ROADNOISE\" 400\n"},
        {"DemoHangingSign",
         {{{0, -0.55f, 0}, {0.7f, 0.45f, 0.04f}, 0xC04030u}, {{0, -0.05f, 0}, {0.75f, 0.05f, 0.05f}, 0x404040u}},
         {},
         {{0, -0.5f, 0}, {0.75f, 0.5f, 0.05f}, 0},
         10.0f,
         {0, -0.5f, 0},
         "  TYPE swinger 0\n"},
        {"DemoBanner",
         {{{0, 1.0f, 0}, {0.04f, 1.0f, 0.04f}, 0x606060u}, {{0, 1.5f, 0.3f}, {0.02f, 0.45f, 0.3f}, 0x3050D0u}},
         {},
         {{0, 1.0f, 0.15f}, {0.05f, 1.0f, 0.2f}, 0},
         8.0f,
         {0, 1.0f, 0},
         "  TYPE springyswinger 2\n"},
        {"DemoBarrel",
         {{{0, 0, 0}, {0.3f, 0.45f, 0.3f}, 0xC02020u}, {{0, 0.2f, 0}, {0.31f, 0.04f, 0.31f}, 0xE0E0E0u}},
         {},
         {{0, 0, 0}, {0.3f, 0.45f, 0.3f}, 0},
         30.0f,
         {0, 0, 0},
         "  ACTION_FIRST 5 2\n  SFX \"CRASH\"\n"},
        {"DemoMine",
         {{{0, 0, 0}, {0.3f, 0.22f, 0.3f}, 0x404830u}, {{0, 0.24f, 0}, {0.06f, 0.03f, 0.06f}, 0xE02010u}},
         {},
         {{0, 0, 0}, {0.3f, 0.25f, 0.3f}, 0},
         5.0f,
         {0, 0, 0},
         "  ACTION_FIRST 10 10\n"},
        {"DingablesShrapnel1",
         {{{0, 0, 0}, {0.15f, 0.05f, 0.1f}, 0x505050u}},
         {},
         {{0, 0, 0}, {0.15f, 0.05f, 0.1f}, 0},
         2.0f,
         {0, 0, 0},
         "  ACTION_FIRST 0 11\n  ACTION_AFTER 1000 2\n  OPTION_NOFRICTION\n"},
        {"DingablesShrapnel2",
         {{{0, 0, 0}, {0.1f, 0.1f, 0.1f}, 0x604838u}},
         {},
         {{0, 0, 0}, {0.1f, 0.1f, 0.1f}, 0},
         2.0f,
         {0, 0, 0},
         "  ACTION_FIRST 0 11\n  ACTION_AFTER 1000 2\n  OPTION_NOFRICTION\n"},
        {"BIG_BOMBBomb",
         {{{0, 0, 0}, {0.35f, 0.35f, 0.35f}, 0x202020u}, {{0, 0.4f, 0}, {0.06f, 0.06f, 0.06f}, 0xC0A040u}},
         {},
         {{0, 0, 0}, {0.35f, 0.35f, 0.35f}, 0},
         20.0f,
         {0, 0, 0},
         ""},
        {"DemoBuoy",
         {{{0, 0, 0}, {0.3f, 0.4f, 0.3f}, 0xF07010u}, {{0, 0.1f, 0}, {0.31f, 0.08f, 0.31f}, 0xF0F0F0u}},
         {},
         {{0, 0, 0}, {0.3f, 0.4f, 0.3f}, 0},
         10.0f,
         {0, 0, 0},
         "  TYPE floater\n"},
        // The power-ups' objects. A meteor of the storm and a mortar's shell blow up where they land.
        {"DingablesMeteor",
         {{{0, 0, 0}, {0.4f, 0.35f, 0.38f}, 0x6A4030u}, {{0.1f, 0.2f, 0}, {0.25f, 0.2f, 0.25f}, 0xC05020u}},
         {},
         {{0, 0, 0}, {0.4f, 0.35f, 0.38f}, 0},
         40.0f,
         {0, 0, 0},
         "  ACTION_FIRST 0 14\n"},
        {"DingablesSlaughterMine",
         {{{0, 0, 0}, {0.15f, 0.15f, 0.3f}, 0x505840u}, {{0, 0, 0.32f}, {0.08f, 0.08f, 0.04f}, 0xC0A040u}},
         {},
         {{0, 0, 0}, {0.15f, 0.15f, 0.32f}, 0},
         8.0f,
         {0, 0, 0},
         "  ACTION_FIRST 0 14\n"},
        // A dropped mine goes off when a car runs onto it; a smoke canister smokes from the start.
        {"DingablesLandMine",
         {{{0, 0, 0}, {0.35f, 0.08f, 0.35f}, 0x3A4028u}, {{0, 0.1f, 0}, {0.08f, 0.03f, 0.08f}, 0xE02010u}},
         {},
         {{0, 0, 0}, {0.35f, 0.1f, 0.35f}, 0},
         6.0f,
         {0, 0, 0},
         "  ACTION_FIRST 5 2\n"},
        {"DingablesSmokeCarnister",
         {{{0, 0, 0}, {0.12f, 0.25f, 0.12f}, 0x808890u}, {{0, 0.27f, 0}, {0.06f, 0.02f, 0.06f}, 0x303030u}},
         {},
         {{0, 0, 0}, {0.12f, 0.27f, 0.12f}, 0},
         3.0f,
         {0, 0, 0},
         "  ACTION_FIRST 0 7\n"},
    };
    return kinds;
}

// Boxes as indexed triangles wound outward, darker at the sides than on top.
void AppendBoxes(std::vector<uint8_t>& out, const std::vector<Box>& boxes)
{
    std::vector<Vec3> corners;
    std::vector<THieMeshTriangle> triangles;
    // Corner numbers go round the bottom (0 to 3), then round the top in the same order (4 to 7),
    // so corner n + 4 stands over corner n. Each row matches the normal at the same index below;
    // the two tables must be changed together.
    const int32_t faces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    const Vec3 normals[6] = {{0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
    for (const Box& b : boxes)
    {
        // Taken before this box's eight corners are added, since the face table counts from 0 for
        // each box: the second box's corner 3 is index 11 in the shared list.
        const int32_t base = int32_t(corners.size());
        const Vec3 c = b.centre, h = b.half;
        for (const Vec3 d : {Vec3{-1, -1, -1}, Vec3{1, -1, -1}, Vec3{1, -1, 1}, Vec3{-1, -1, 1}, Vec3{-1, 1, -1},
                             Vec3{1, 1, -1}, Vec3{1, 1, 1}, Vec3{-1, 1, 1}})
            corners.push_back(Vec3{c.x + d.x * h.x, c.y + d.y * h.y, c.z + d.z * h.z});
        for (int f = 0; f < 6; ++f)
        {
            // Face 1 is the top and keeps the full colour. Elsewhere each channel is halved, the
            // mask dropping the bit that the shift moves in from the channel above, and 0x20 is
            // added. A halved channel is at most 0x7F, so the sum cannot carry into its neighbour:
            // 0xF0E8A0 becomes 0x989470.
            const uint32_t colour = f == 1 ? b.colour : ((b.colour >> 1) & 0x7F7F7Fu) + 0x202020u;
            const int32_t* q = faces[f];
            const Vec3 n = normals[f];
            // The quad is split along its q[0] to q[2] diagonal. Both triangles take their corners
            // in the reverse of the table's order, so changing one without the other would leave
            // half the face turned the wrong way.
            triangles.push_back(THieMeshTriangle{
                {{base + q[0], colour, 0, 0, n}, {base + q[2], colour, 1, 1, n}, {base + q[1], colour, 1, 0, n}}});
            triangles.push_back(THieMeshTriangle{
                {{base + q[0], colour, 0, 0, n}, {base + q[3], colour, 0, 1, n}, {base + q[2], colour, 1, 1, n}}});
        }
    }
    // All boxes of one call form a single mesh, which is why a second look needs a call of its
    // own.
    hie_AppendIndexedCornerMesh(out, corners, triangles);
}

// The bits of a vertex's number choose its side: bit 0 for x, bit 1 for y, bit 2 for z. Vertex 5
// is thus at +x, -y, +z. This is not the corner numbering of AppendBoxes, so the face tables
// cannot be exchanged.
TDemoHull HullOf(const Box& b)
{
    TDemoHull hull;
    for (int32_t i = 0; i < 8; ++i)
        hull.vertices.push_back(Vec3{b.centre.x + ((i & 1) ? b.half.x : -b.half.x),
                                     b.centre.y + ((i & 2) ? b.half.y : -b.half.y),
                                     b.centre.z + ((i & 4) ? b.half.z : -b.half.z)});
    // In the order -x, +x, -y, +y, -z, +z. Each face runs counter-clockwise seen from outside, so
    // the cross product of its successive edges points out of the hull.
    hull.faces = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    return hull;
}

// Appends the three files of one kind. The descriptor names the other two by bare file name, so
// all three go into the same folder.
void AddKind(std::vector<TDemoFile>& files, const Kind& k)
{
    const std::string folder = DEMO_OBJECTS_FOLDER;
    const std::string name = k.name;
    // Holds the kind's meshes one after another. The order of the AppendBoxes calls gives the
    // index that the mesh nodes use, and meshCount must equal the number of calls.
    std::vector<uint8_t> meshes;
    AppendBoxes(meshes, k.whole);
    THieWriteDesc d;
    d.version = 2;
    d.bodies = {name + ".dcol"};
    d.meshNames = {name + ".mshs"};
    using Node = THieWriteDesc::Node;
    if (k.second.empty())
    {
        d.meshCount = 1;
        // 0: the group over the mesh and the body.
        d.nodes = {Node{HNODE_GROUP, 0, 1, -1}, Node{HNODE_MESH, 0, -1, 2}, Node{HNODE_BODY, 0, -1, -1}};
    }
    else
    {
        // Becomes mesh 1, under group node 1. The groups come first in the node list so that the
        // palette's RENDER_NODES 0 1 names the two looks.
        AppendBoxes(meshes, k.second);
        d.meshCount = 2;
        // 0: the whole object; 1: its second look beside it; the body after both.
        d.nodes = {Node{HNODE_GROUP, 0, 2, 1}, Node{HNODE_GROUP, 0, 3, 4}, Node{HNODE_MESH, 0, -1, -1},
                   Node{HNODE_MESH, 1, -1, -1}, Node{HNODE_BODY, 0, -1, -1}};
    }
    files.push_back({folder + "/" + name + ".hie", Bytes(hie_WriteDescriptor(d))});
    files.push_back({folder + "/" + name + ".mshs", meshes});
    // The body block takes full extents, while the table holds halves.
    const Vec3 size = k.hull.half * 2.0f;
    files.push_back({folder + "/" + name + ".dcol",
                     demo_WriteBodyBlock(k.mass, size, k.centreOfMass, demo_WriteShapeBlock(HullOf(k.hull)))});
}

std::string Real(float v)
{
    std::string out;
    TLex::AppendReal(out, v);
    return out;
}
}  // namespace

// From the south: a post, the junction box, four bins and a post down the east pavement; a sign and
// a banner off the car's line; a barrel on the west pavement; the mine on the pavement beyond the last
// post, where a car that ran down the row meets it; two buoys on the pond.
const TDemoPlacement g_DemoPlacements[DEMO_OBJECT_PLACEMENT_COUNT] = {
    {"DemoLampPost", {29.2f, 0.8f, -6.0f}, true},
    {"DemoJunctionBox", {28.9f, 0.6f, -3.5f}, false},
    {"DemoBin", {28.6f, 0.45f, -1.0f}, true},
    {"DemoBin", {29.1f, 0.45f, 0.6f}, false},
    {"DemoBin", {28.5f, 0.45f, 2.2f}, false},
    {"DemoBin", {29.0f, 0.45f, 3.8f}, true},
    {"DemoLampPost", {29.2f, 0.8f, 6.0f}, false},
    {"DemoHangingSign", {26.0f, 3.5f, 12.0f}, false},
    {"DemoBanner", {26.0f, 1.0f, -12.0f}, true},
    {"DemoBarrel", {-28.8f, 0.45f, 10.0f}, false},
    {"DemoMine", {28.8f, 0.25f, 10.5f}, true},
    {"DemoBuoy", {-51.0f, 0.4f, 4.0f}, false},
    {"DemoBuoy", {-51.0f, 0.4f, -4.0f}, true},
};

// Names the placement file without a folder; demo_AddObjectFiles puts it in the track's own
// folder.
std::string demo_ObjectTrackKeys()
{
    return std::string("MOVABLE_OBJECTS \"") + DEMO_OBJECT_PLACEMENTS + "\"\n";
}

std::string demo_ObjectPaletteText()
{
    std::string out = "// The block's movable objects.\nOBJECTS\n";
    for (const Kind& k : Kinds())
        out += std::string("OBJECT \"") + k.name + "\"\n" + k.keys + "END_OBJECT\n";
    return out;
}

// Every object gets the identity rotation, so the models stand as they were built.
std::string demo_ObjectPlacementText()
{
    std::string out = "// Palette name, position, orientation (x y z w), and an optional integer.\n";
    for (const TDemoPlacement& p : g_DemoPlacements)
    {
        out += std::string("\"") + p.kind + "\" " + Real(p.position.x) + " " + Real(p.position.y) + " " +
               Real(p.position.z) + "  0.0 0.0 0.0 1.0";
        // Records with and without the optional integer are mixed, so that one file shows both
        // forms.
        out += p.trailingInteger ? " 0\n" : "\n";
    }
    return out;
}

void demo_AddObjectFiles(std::vector<TDemoFile>& files)
{
    for (const Kind& k : Kinds())
        AddKind(files, k);
    // The palette lies beside the models, whereas the placements belong to the one track.
    files.push_back({std::string(DEMO_OBJECTS_FOLDER) + "/" + DEMO_OBJECT_PALETTE, Bytes(demo_ObjectPaletteText())});
    files.push_back({std::string(DEMO_CITY_FOLDER) + "/" + DEMO_OBJECT_PLACEMENTS, Bytes(demo_ObjectPlacementText())});
}

std::vector<TDemoFile> demo_BuildObjectFiles()
{
    std::vector<TDemoFile> files;
    demo_AddObjectFiles(files);
    return files;
}
