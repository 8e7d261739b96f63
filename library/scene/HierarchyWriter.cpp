/*
 * Writes the text and binary forms the hierarchy loader reads: descriptors, animator texts and
 * stored mesh records. The descriptor sections go out in the order THierarchy::Load takes them, so
 * a change to one side needs the same change to the other. Input that cannot be written in the
 * format ends in dbg_ThrowError. The mesh writers append to the caller's buffer, so calling them
 * one after another builds the contents of a combined mesh file.
 */
#include "library/scene/HierarchyWriter.h"

#include <cmath>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysText.h"

namespace
{
// The extension as the loader takes it: from the last "." of the file name on.
std::string Extension(const std::string& name)
{
    const size_t slash = name.find_last_of("\\/");
    const size_t dot = name.rfind('.');
    // A dot inside a folder name does not count: "set.1/hull" has no extension, while
    // "set.1/hull.mshs" gives ".mshs".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return name.substr(dot);
}

// AppendReal returns false for a value it cannot write, such as an infinity, and that stops the
// whole descriptor.
void PutReal(std::string& out, float v)
{
    if (!TLex::AppendReal(out, v))
        dbg_ThrowError("hie_WriteDescriptor: a value that is not a finite number cannot be written\n");
}

void PutInt(std::string& out, int64_t v)
{
    out += std::to_string(v);
}

// Names are written between quotes with no escaping, so a quote inside one would end it early and
// shift every token after it.
void PutName(std::string& out, const std::string& name)
{
    if (name.find('"') != std::string::npos)
        dbg_ThrowError("hie_WriteDescriptor: name \"%s\" holds a double quote\n", name.c_str());
    out += '"';
    out += name;
    out += '"';
}

void PutCount(std::string& out, size_t n)
{
    PutInt(out, int64_t(n));
    out += '\n';
}

// The names of a section that is either one combined file or one file per entry.
void PutFileNames(std::string& out, int32_t count, const std::vector<std::string>& names, bool combined,
                  const char* what)
{
    PutInt(out, count);
    if (count <= 0)
    {
        // The loader reads no name after a count of 0, so a stray name would be taken for the next
        // section's count.
        if (!names.empty())
            dbg_ThrowError("hie_WriteDescriptor: names given for %d %s\n", count, what);
        out += '\n';
        return;
    }
    // A combined file takes one name whatever the count: 12 meshes in one ".mshs" need 1 name, 12
    // in separate files need 12.
    const size_t expected = combined ? 1 : size_t(count);
    if (names.size() != expected)
        dbg_ThrowError("hie_WriteDescriptor: %d %s need %u names, %u given\n", count, what, unsigned(expected),
                       unsigned(names.size()));
    for (const std::string& name : names)
    {
        out += ' ';
        PutName(out, name);
    }
    out += '\n';
}

// --- stored meshes ---

void PutVec3(std::vector<uint8_t>& out, const Vec3& v)
{
    le_PutF32(out, v.x);
    le_PutF32(out, v.y);
    le_PutF32(out, v.z);
}

// A channel byte as the float the converter multiplies by 255 and truncates back to that byte.
float ChannelFloat(uint32_t byte)
{
    // The half step puts the value mid-way between two bytes, so rounding in the division cannot
    // drop it to the byte below: 128 becomes 128.5 / 255, which times 255 truncates to 128. For
    // 255 the result is slightly above 1.
    return (float(byte & 0xFFu) + 0.5f) / 255.0f;
}

// Three channel floats, blue first unless redFirst.
void PutColour(std::vector<uint8_t>& out, uint32_t colour, bool redFirst)
{
    // The colour holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The top byte is
    // ignored.
    const float r = ChannelFloat(colour >> 16);
    const float g = ChannelFloat(colour >> 8);
    const float b = ChannelFloat(colour);
    le_PutF32(out, redFirst ? r : b);
    le_PutF32(out, g);
    le_PutF32(out, redFirst ? b : r);
}

// The bounds stored in a mesh header, written as four floats with the centre first.
struct TSphere
{
    Vec3 centre;
    float radius;
};

// The box centre and the farthest point from it.
template <typename GetPoint>
TSphere BoundingSphere(size_t count, GetPoint point)
{
    // An empty set has no first point to start the box from, so it gets a zero sphere at the
    // origin.
    if (count == 0)
        return TSphere{Vec3{0.0f, 0.0f, 0.0f}, 0.0f};
    Vec3 lo = point(0);
    Vec3 hi = lo;
    for (size_t i = 1; i < count; ++i)
    {
        const Vec3 p = point(i);
        lo = Vec3{std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = Vec3{std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    // The radius needs a second pass, as the centre is known only once the box is complete. Points
    // (0,0,0), (4,0,0) and (0,3,0) give the centre (2, 1.5, 0) and the radius 2.5.
    const Vec3 centre = (lo + hi) * 0.5f;
    float radius = 0.0f;
    for (size_t i = 0; i < count; ++i)
        radius = std::fmax(radius, (point(i) - centre).Length());
    return TSphere{centre, radius};
}

void PutSphere(std::vector<uint8_t>& out, const TSphere& sphere)
{
    PutVec3(out, sphere.centre);
    le_PutF32(out, sphere.radius);
}

// Newell's normal of a polygon, unit length (zero for a degenerate one).
template <typename GetPoint>
Vec3 FaceNormal(size_t count, GetPoint point)
{
    Vec3 n{0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < count; ++i)
    {
        const Vec3 a = point(i);
        // The index wraps, so the last point pairs with the first and closes the polygon. For
        // (0,0,0), (1,0,0), (0,1,0) the sum is (0,0,1); the reverse order gives (0,0,-1), so the
        // winding decides which way the face points.
        const Vec3 b = point((i + 1) % count);
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    const float length = n.Length();
    return length > 0.0f ? n * (1.0f / length) : n;
}

// The count shares a header word with the record's form, which sits in the top byte, so only the
// low 24 bits are free for it.
constexpr uint32_t MESH_COUNT_LIMIT = 0x00FFFFFFu;
}  // namespace

// Builds the whole descriptor as text. Links are checked for range only; loops, shared nodes and
// pool indices are checked by the loader when it reads the text back.
std::string hie_WriteDescriptor(const THieWriteDesc& desc)
{
    std::string out;
    // Version 0 or below writes no header, and version 1 writes the header alone. The body count
    // is written from version 2 on and the light count from version 3, even when they are 0,
    // because the loader then expects them.
    if (desc.version > 0)
    {
        out += "\"Version\" ";
        PutInt(out, desc.version);
        out += '\n';
        if (desc.version >= 3)
        {
            PutCount(out, desc.lights.size());
            for (const std::vector<float>& light : desc.lights)
            {
                if (light.size() != 10)
                    dbg_ThrowError("hie_WriteDescriptor: a light record has %u values, not 10\n", unsigned(light.size()));
                for (size_t i = 0; i < light.size(); ++i)
                {
                    out += i ? " " : "";
                    PutReal(out, light[i]);
                }
                out += '\n';
            }
        }
        else if (!desc.lights.empty())
            dbg_ThrowError("hie_WriteDescriptor: lights need version 3\n");
        if (desc.version >= 2)
        {
            PutCount(out, desc.bodies.size());
            for (const std::string& body : desc.bodies)
            {
                PutName(out, body);
                out += '\n';
            }
        }
        else if (!desc.bodies.empty())
            dbg_ThrowError("hie_WriteDescriptor: bodies need version 2\n");
    }
    else if (!desc.lights.empty() || !desc.bodies.empty())
        dbg_ThrowError("hie_WriteDescriptor: lights and bodies need a version header\n");

    out += "# line sets\n";
    // This matches the loader's own test: ".lins" counts in any case, while ".mshs" below must be
    // lower case. If the two disagreed, the loader would look for a different number of names.
    const bool combinedLines = desc.lineSetNames.size() == 1 && sys_EndsWithNoCase(Extension(desc.lineSetNames[0]).c_str(), ".lins");
    PutFileNames(out, desc.lineSetCount, desc.lineSetNames, combinedLines, "line sets");

    out += "# textures\n";
    PutCount(out, desc.textures.size());
    for (const std::string& texture : desc.textures)
    {
        PutName(out, texture);
        out += '\n';
    }

    out += "# materials\n";
    PutCount(out, desc.materials.size());
    for (const THieWriteDesc::Material& m : desc.materials)
    {
        for (float v : m.values)
        {
            PutReal(out, v);
            out += ' ';
        }
        // These are the bits as the text holds them, not the state bits the loader makes of them:
        // 1 here becomes 0x4 once loaded.
        PutInt(out, m.flags);
        out += '\n';
    }

    out += "# matrices\n";
    PutCount(out, desc.matrices.size());
    for (const THieWriteDesc::Matrix& m : desc.matrices)
    {
        for (int row = 0; row < 4; ++row)
        {
            for (int col = 0; col < 3; ++col)
            {
                PutReal(out, m.matrix.At(row, col));
                out += ' ';
            }
            // The loader reads a fourth number in each row and drops it, then insists on the
            // semicolon.
            out += row < 3 ? "0.0 ;" : "1.0 ;";
            out += row < 3 ? ' ' : '\n';
        }
        // The loader turns "NONE" back into an empty name, so a matrix without an animator
        // survives the round trip.
        PutName(out, m.name.empty() ? std::string("NONE") : m.name);
        out += '\n';
    }

    out += "# meshes\n";
    const bool combinedMeshes = desc.meshNames.size() == 1 && Extension(desc.meshNames[0]) == ".mshs";
    PutFileNames(out, desc.meshCount, desc.meshNames, combinedMeshes, "meshes");

    out += "# distance ranges\n";
    PutCount(out, desc.ranges.size());
    for (const THieWriteDesc::Range& r : desc.ranges)
    {
        // The far distance goes first, as the loader reads it.
        PutReal(out, r.farDist);
        out += ' ';
        PutReal(out, r.nearDist);
        out += '\n';
    }

    out += "# nodes: kind, index, first child, next sibling\n";
    PutCount(out, desc.nodes.size());
    const int64_t nodeCount = int64_t(desc.nodes.size());
    for (const THieWriteDesc::Node& n : desc.nodes)
    {
        PutInt(out, n.kind);
        out += ' ';
        PutInt(out, n.index);
        for (const int32_t link : {n.firstChild, n.nextSibling})
        {
            if (link >= nodeCount || link < -1)
                dbg_ThrowError("hie_WriteDescriptor: link to node %d of %d\n", link, int(nodeCount));
            out += ' ';
            if (link < 0)
                out += "NULL";
            else
                PutInt(out, link);
        }
        out += '\n';
    }
    return out;
}

// Writes the text that ReadAnimator takes in: the subtype, then one tagged field per line. The
// order of the fields is their numbering, so moving one changes what the subtype reads.
std::string hie_WriteAnimator(uint32_t subtype, const std::vector<THieAnimatorField>& fields)
{
    std::string out;
    PutInt(out, subtype);
    out += '\n';
    for (const THieAnimatorField& f : fields)
    {
        switch (f.kind)
        {
        case 'I':
            out += "I ";
            PutInt(out, f.i);
            break;
        case 'F':
            out += "F ";
            PutReal(out, f.f);
            break;
        case 'S':
            out += "S ";
            PutName(out, f.s);
            break;
        default:
            dbg_ThrowError("hie_WriteAnimator: field kind '%c' is not I, F or S\n", f.kind);
        }
        out += '\n';
    }
    return out;
}

// Appends a mesh as a list of polygons, each with its own full vertices. The polygon sizes are all
// checked before the first byte is written, so a refused polygon leaves out unchanged.
void hie_AppendPolygonListMesh(std::vector<uint8_t>& out, const std::vector<std::vector<THieMeshVertex>>& polygons)
{
    if (polygons.size() > MESH_COUNT_LIMIT)
        dbg_ThrowError("hie_AppendPolygonListMesh: %u polygons are too many\n", unsigned(polygons.size()));
    std::vector<Vec3> all;
    for (const auto& polygon : polygons)
    {
        if (polygon.size() < 3 || polygon.size() > 128)
            dbg_ThrowError("hie_AppendPolygonListMesh: a polygon of %u vertices (3 to 128 allowed)\n",
                           unsigned(polygon.size()));
        for (const THieMeshVertex& v : polygon)
            all.push_back(v.position);
    }
    // The top byte of this word stays 0, which sets the form apart from the indexed ones below.
    // With the vertex total and the sphere the header is six words, 24 bytes.
    le_PutU32(out, uint32_t(polygons.size()));
    le_PutU32(out, uint32_t(all.size()));
    PutSphere(out, BoundingSphere(all.size(), [&](size_t i) { return all[i]; }));
    for (const auto& polygon : polygons)
    {
        // A polygon takes 16 bytes for its count and normal plus 48 for each vertex, so a triangle
        // takes 160 and a mesh of one triangle 184.
        le_PutU32(out, uint32_t(polygon.size()));
        PutVec3(out, FaceNormal(polygon.size(), [&](size_t i) { return polygon[i].position; }));
        for (const THieMeshVertex& v : polygon)
        {
            PutVec3(out, v.position);
            PutVec3(out, v.normal);
            PutColour(out, v.colour, false);
            le_PutF32(out, 1.0f);
            le_PutF32(out, v.u);
            le_PutF32(out, v.v);
        }
    }
}

// Appends a mesh whose triangles share positions but keep colour, texture coordinates and normal
// for each corner. At most 2048 positions are accepted.
void hie_AppendIndexedCornerMesh(std::vector<uint8_t>& out, const std::vector<Vec3>& positions,
                                 const std::vector<THieMeshTriangle>& triangles)
{
    if (triangles.size() > MESH_COUNT_LIMIT || positions.size() > 2048)
        dbg_ThrowError("hie_AppendIndexedCornerMesh: %u triangles over %u vertices are too many\n",
                       unsigned(triangles.size()), unsigned(positions.size()));
    // Form 1 sits in the top byte: 12 triangles give 0x0100000C.
    le_PutU32(out, 1u << 24 | uint32_t(triangles.size()));
    le_PutU32(out, uint32_t(positions.size()));
    PutSphere(out, BoundingSphere(positions.size(), [&](size_t i) { return positions[i]; }));
    for (const Vec3& p : positions)
        PutVec3(out, p);
    for (const THieMeshTriangle& t : triangles)
    {
        Vec3 corners[3];
        for (int c = 0; c < 3; ++c)
        {
            const int32_t index = t.corners[c].index;
            // The check must come before the lookup, as the face normal is worked out from the
            // positions the indices name.
            if (index < 0 || size_t(index) >= positions.size())
                dbg_ThrowError("hie_AppendIndexedCornerMesh: vertex index %d of %u\n", index, unsigned(positions.size()));
            corners[c] = positions[size_t(index)];
        }
        PutVec3(out, FaceNormal(3, [&](size_t i) { return corners[i]; }));
        // The corner data is grouped by type, not by corner: three indices, three colours, three
        // texture coordinates, three normals. With the face normal in front, a triangle takes 132
        // bytes.
        for (const THieMeshCorner& c : t.corners)
            le_PutU32(out, uint32_t(c.index));
        for (const THieMeshCorner& c : t.corners)
        {
            PutColour(out, c.colour, false);
            le_PutF32(out, 1.0f);
        }
        for (const THieMeshCorner& c : t.corners)
        {
            le_PutF32(out, c.u);
            le_PutF32(out, c.v);
        }
        for (const THieMeshCorner& c : t.corners)
            PutVec3(out, c.normal);
    }
}

// Appends a mesh whose triangles share whole vertices. The form is 3 with normals when lit, and 2
// without them otherwise.
void hie_AppendIndexedVertexMesh(std::vector<uint8_t>& out, bool lit, const std::vector<THieMeshVertex>& vertices,
                                 const std::vector<int32_t>& indices)
{
    // Indices come in threes, one triangle each: 36 make 12 triangles, 35 are refused.
    if (indices.size() % 3 != 0 || indices.size() / 3 > MESH_COUNT_LIMIT || vertices.size() > 2048)
        dbg_ThrowError("hie_AppendIndexedVertexMesh: %u indices over %u vertices do not make a mesh\n",
                       unsigned(indices.size()), unsigned(vertices.size()));
    le_PutU32(out, (lit ? 3u : 2u) << 24 | uint32_t(indices.size() / 3));
    // Here the sphere comes before the vertex count, the other way round from the two forms above.
    PutSphere(out, BoundingSphere(vertices.size(), [&](size_t i) { return vertices[i].position; }));
    le_PutU32(out, uint32_t(vertices.size()));
    for (const THieMeshVertex& v : vertices)
    {
        PutVec3(out, v.position);
        // The normal makes a lit vertex 48 bytes and an unlit one 36. The lit form also stores its
        // colour red first, the unlit one blue first.
        if (lit)
            PutVec3(out, v.normal);
        PutColour(out, v.colour, lit);
        le_PutU32(out, 0);
        le_PutF32(out, v.u);
        le_PutF32(out, v.v);
    }
    for (const int32_t index : indices)
    {
        if (index < 0 || size_t(index) >= vertices.size())
            dbg_ThrowError("hie_AppendIndexedVertexMesh: vertex index %d of %u\n", index, unsigned(vertices.size()));
        le_PutU32(out, uint32_t(index));
    }
}
