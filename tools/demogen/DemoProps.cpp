/*
 * Builds the files of two animated props, and the list that names them, in memory. The props are
 * made of boxes, and polygons made for a drawn mesh are used again for the collision mesh, so the
 * two agree. The files refer to one another by name: the list to the descriptions, a description
 * to its model and collision text, and those to the mesh files. Transform nodes place the
 * geometry, and the numbers in the nodes must match the order in which matrices and meshes are
 * added.
 */
#include "tools/demogen/DemoProps.h"

#include <cmath>
#include <string>

#include "library/foundation/TLex.h"
#include "library/math/SplineLinear.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/CollisionWriter.h"

namespace
{
// A texture of the block the props are painted over, tinted by their vertex colours.
constexpr const char* PROP_TEXTURE = "DemoWall";
// These names serve both as file names and as references inside other files, where they stand
// without the folder, so each is spelt once here.
constexpr const char* TURNSTILE_MODEL = "DemoTurnstile.hie";
constexpr const char* TURNSTILE_MESHES = "DemoTurnstile.mshs";
constexpr const char* TURNSTILE_COLLISION = "DemoTurnstile_collision.txt";
constexpr const char* TURNSTILE_COLLISION_MESH = "DemoTurnstile.col";
constexpr const char* SHUTTLE_MODEL = "DemoShuttle.hie";
constexpr const char* SHUTTLE_MESHES = "DemoShuttle.mshs";
constexpr const char* SHUTTLE_COLLISION = "DemoShuttle_collision.txt";
constexpr const char* SHUTTLE_COLLISION_MESH = "DemoShuttle.col";
constexpr const char* SHUTTLE_PATH = "DemoShuttlePath.hie";
constexpr const char* SHUTTLE_PATH_LINES = "DemoShuttlePath.lins";

constexpr uint32_t kYellow = 0xF0C020u;
constexpr uint32_t kRed = 0xD03020u;
constexpr uint32_t kBlue = 0x3060D0u;
constexpr uint32_t kWhite = 0xF0F0F0u;

using Polygon = std::vector<THieMeshVertex>;

Mat34 Translation(const Vec3& at)
{
    Mat34 m;
    m.SetIdentity();
    m.pos = at;
    return m;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The six outward faces of the box about c with half extents h, each corner counter-clockwise seen
// from outside, textured over the whole texture.
void AddBox(std::vector<Polygon>& out, const Vec3& c, const Vec3& h, uint32_t colour)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        for (const float sign : {1.0f, -1.0f})
        {
            Vec3 n{0.0f, 0.0f, 0.0f};
            Vec3 u{0.0f, 0.0f, 0.0f};
            Vec3 v{0.0f, 0.0f, 0.0f};
            // The other two axes follow in cyclic order (for y: z, then x), so that the cross
            // product of a and b is the face's axis in all three cases.
            const int a = (axis + 1) % 3;
            const int b = (axis + 2) % 3;
            // Lets the axis number pick a component, which needs x, y and z to lie one after
            // another in Vec3.
            float* nv = &n.x;
            float* uv = &u.x;
            float* vv = &v.x;
            const float* hv = &h.x;
            nv[axis] = sign;
            // Reversing u with the sign reverses u x v too, so the negative faces also look
            // outwards. For axis x and sign -1, u is -h.y along y and v is h.z along z, and u x v
            // points along -x.
            uv[a] = hv[a] * sign;
            vv[b] = hv[b];
            const Vec3 centre = c + n * hv[axis];
            // Corners c - u - v, c + u - v, c + u + v, c - u + v turn about u x v, which is n.
            // Darker shades on the sides than on top, so that the turning shows.
            const uint32_t shade = axis == 1 && sign > 0.0f ? colour : ((colour >> 1) & 0x7F7F7Fu) + 0x202020u;
            // A halved channel is at most 0x7F, and 0x20 more makes 0x9F, so no channel carries
            // into the next: the 0xF0 of kWhite becomes 0x78 + 0x20 = 0x98.
            out.push_back(Polygon{
                THieMeshVertex{centre - u - v, n, shade, 0.0f, 1.0f},
                THieMeshVertex{centre + u - v, n, shade, 1.0f, 1.0f},
                THieMeshVertex{centre + u + v, n, shade, 1.0f, 0.0f},
                THieMeshVertex{centre - u + v, n, shade, 0.0f, 0.0f},
            });
        }
    }
}

// Keeps each polygon's corner order and drops all but the positions; offset does the work of the
// node translation that places the drawn mesh.
std::vector<TDemoCollisionPolygon> CollisionOf(const std::vector<Polygon>& polygons, const Vec3& offset)
{
    std::vector<TDemoCollisionPolygon> out;
    for (const Polygon& p : polygons)
    {
        TDemoCollisionPolygon c{DEMO_SURFACE_BUILDING, {}};
        for (const THieMeshVertex& v : p)
            c.corners.push_back(v.position + offset);
        out.push_back(c);
    }
    return out;
}

std::string Real(float v)
{
    std::string out;
    TLex::AppendReal(out, v);
    return out;
}

// --- the turnstile ------------------------------------------------------------------------------

// A post with two crossed arms about the origin (the pivot node places it).
std::vector<Polygon> TurnstilePolygons()
{
    std::vector<Polygon> out;
    // The post spans y = 0 to 3.5. The arms span 2.65 to 3.35 and 1.95 to 2.65, so they touch at
    // 2.65 without overlapping.
    AddBox(out, Vec3{0.0f, 1.75f, 0.0f}, Vec3{0.35f, 1.75f, 0.35f}, kWhite);
    AddBox(out, Vec3{0.0f, 3.0f, 0.0f}, Vec3{DEMO_TURNSTILE_ARM, 0.35f, 0.35f}, kYellow);
    AddBox(out, Vec3{0.0f, 2.3f, 0.0f}, Vec3{0.35f, 0.35f, DEMO_TURNSTILE_ARM}, kRed);
    return out;
}

void AddTurnstile(std::vector<TDemoFile>& files, const std::string& folder)
{
    const std::vector<Polygon> polygons = TurnstilePolygons();
    std::vector<uint8_t> meshes;
    hie_AppendPolygonListMesh(meshes, polygons);
    files.push_back({folder + "/" + TURNSTILE_MESHES, meshes});

    THieWriteDesc desc;
    desc.textures = {PROP_TEXTURE};
    desc.matrices = {{Translation(DEMO_TURNSTILE_PIVOT), ""}};
    desc.meshCount = 1;
    desc.meshNames = {TURNSTILE_MESHES};
    // Each node gives its kind, its index in the list for that kind, its first child and its next
    // sibling, -1 meaning none.
    desc.nodes = {{HNODE_TRANSFORM, 0, 1, -1}, {HNODE_TEXTURE, 0, 2, -1}, {HNODE_MESH, 0, -1, -1}};
    files.push_back({folder + "/" + TURNSTILE_MODEL, Bytes(hie_WriteDescriptor(desc))});

    // The collision mesh lies in the model's frame, where node 0 has placed the post.
    files.push_back({folder + "/" + TURNSTILE_COLLISION_MESH,
                     demo_WriteCollisionMesh(CollisionOf(polygons, DEMO_TURNSTILE_PIVOT))});
    files.push_back({folder + "/" + TURNSTILE_COLLISION, Bytes(std::string("\"") + TURNSTILE_COLLISION_MESH + "\"\n")});

    std::string text = std::string("\"") + TURNSTILE_MODEL + "\" \"" + TURNSTILE_COLLISION + "\" \"\"\n" +
                       std::to_string(DEMO_TURNSTILE_KEYS) + "\n";
    // The loop's bound is the count written just before, so the two agree. Four keys of 90 degrees
    // make 360, a full turn in 4 x 1.5 = 6 s.
    for (int32_t k = 0; k < DEMO_TURNSTILE_KEYS; ++k)
        text += Real(DEMO_TURNSTILE_KEY) + " 0.0 0.0 0.0 0.0 1.0 0.0 90.0\n";
    files.push_back({folder + "/" + DEMO_TURNSTILE, Bytes(text)});
}

// --- the shuttle --------------------------------------------------------------------------------

void AddShuttle(std::vector<TDemoFile>& files, const std::string& folder)
{
    // Its x axis is the path's forward direction, y up; the paddle wheel's axle runs along z.
    std::vector<Polygon> body;
    AddBox(body, Vec3{0.0f, 0.9f, 0.0f}, Vec3{2.2f, 0.7f, 1.1f}, kBlue);
    // A mount on the roof: the body ends at 0.9 + 0.7 = 1.6, and this spans 1.6 to 1.9.
    AddBox(body, Vec3{0.0f, 1.75f, 0.0f}, Vec3{0.15f, 0.15f, 0.5f}, kWhite);
    std::vector<Polygon> wheel;
    const float r = DEMO_SHUTTLE_WHEEL_RADIUS;
    AddBox(wheel, Vec3{0.0f, 0.0f, 0.0f}, Vec3{r, 0.12f, 0.3f}, kYellow);
    AddBox(wheel, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.12f, r, 0.3f}, kRed);
    std::vector<uint8_t> meshes;
    // The order matters: the body becomes mesh 0 and the wheel mesh 1, the numbers the mesh nodes
    // below use.
    hie_AppendPolygonListMesh(meshes, body);
    hie_AppendPolygonListMesh(meshes, wheel);
    files.push_back({folder + "/" + SHUTTLE_MESHES, meshes});

    // The wheel's boxes are centred on the origin, so it turns in place about this axle. With r =
    // 0.8 the axle is at 2.7, and a paddle pointing down ends at 1.9, the top of the mount.
    const Vec3 axle{0.0f, 1.9f + r, 0.0f};
    THieWriteDesc desc;
    desc.textures = {PROP_TEXTURE};
    desc.matrices = {{Translation(Vec3{0.0f, 0.0f, 0.0f}), ""}, {Translation(axle), ""}};
    desc.meshCount = 2;
    desc.meshNames = {SHUTTLE_MESHES};
    // 0 the root (the pivot, on the path); 1 the body, the drawn subtree; 4 the wheel's axle, drawn
    // by its rotator.
    desc.nodes = {
        {HNODE_TRANSFORM, 0, 1, -1}, {HNODE_TRANSFORM, 0, 2, 4}, {HNODE_TEXTURE, 0, 3, -1}, {HNODE_MESH, 0, -1, -1},
        {HNODE_TRANSFORM, 1, 5, -1}, {HNODE_TEXTURE, 0, 6, -1},  {HNODE_MESH, 1, -1, -1},
    };
    files.push_back({folder + "/" + SHUTTLE_MODEL, Bytes(hie_WriteDescriptor(desc))});
    // Only the body goes into the collision mesh, not the wheel. It needs no offset, as its nodes
    // use the identity matrix.
    files.push_back({folder + "/" + SHUTTLE_COLLISION_MESH, demo_WriteCollisionMesh(CollisionOf(body, Vec3{0, 0, 0}))});
    files.push_back({folder + "/" + SHUTTLE_COLLISION, Bytes(std::string("\"") + SHUTTLE_COLLISION_MESH + "\"\n")});

    const Vec3 ends[2] = {DEMO_SHUTTLE_FROM, DEMO_SHUTTLE_TO};
    std::vector<uint8_t> lines;
    SplineLinear_WriteLins(lines, "DemoShuttlePath", ends, 2);
    files.push_back({folder + "/" + SHUTTLE_PATH_LINES, lines});
    THieWriteDesc path;
    path.lineSetCount = 1;
    path.lineSetNames = {SHUTTLE_PATH_LINES};
    path.matrices = {{Translation(Vec3{0.0f, 0.0f, 0.0f}), ""}};
    path.nodes = {{HNODE_TRANSFORM, 0, 1, -1}, {HNODE_LINESET, 0, -1, -1}};
    files.push_back({folder + "/" + SHUTTLE_PATH, Bytes(hie_WriteDescriptor(path))});

    // The two node numbers written here index desc.nodes above, so reordering those nodes means
    // changing the constants too. The rotator's factor is 1 / 0.8 = 1.25, the radians a wheel of
    // that radius turns for each unit it rolls.
    const std::string text = std::string("\"") + SHUTTLE_MODEL + "\" \"" + SHUTTLE_COLLISION + "\" \"" + SHUTTLE_PATH +
                             "\" \"\"\n" + Real(DEMO_SHUTTLE_SPEED) + "\npingpong " + Real(DEMO_SHUTTLE_PAUSE) +
                             "\nMAIN_RENDER_NULL " + std::to_string(DEMO_SHUTTLE_BODY_NODE) + "\nROTATOR " +
                             std::to_string(DEMO_SHUTTLE_WHEEL_NODE) + " " + Real(1.0f / r) + "\n";
    files.push_back({folder + "/" + DEMO_SHUTTLE, Bytes(text)});
}
}  // namespace

std::vector<TDemoFile> demo_BuildPropFiles()
{
    const std::string folder = DEMO_CITY_FOLDER;
    std::vector<TDemoFile> files;
    AddTurnstile(files, folder);
    AddShuttle(files, folder);
    // The leading 2 counts the entries after it and must change when a prop is added or removed.
    files.push_back({folder + "/" + DEMO_PROP_LIST, Bytes(std::string("2\n0 \"") + DEMO_TURNSTILE + "\"\n1 \"" +
                                                          DEMO_SHUTTLE + "\"\n")});
    return files;
}
