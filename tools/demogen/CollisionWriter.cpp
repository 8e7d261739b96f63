/*
 * Turns hulls and polygon lists into little-endian byte blocks held in memory; saving them is left
 * to the caller. Each block carries its counts ahead of its data, so the shape and mesh writers
 * first check the input and work out normals, edges, boxes or the tree, and only then put out
 * bytes. The body writer merely sets a header before a finished shape block. The order of the put
 * calls is the file layout, so a change to it has to be matched by the loaders.
 */
#include "tools/demogen/CollisionWriter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>
#include <utility>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"

namespace
{
// Flat polygons get a box this much thicker than their plane, so that no box is empty on an axis
// and a query box lying in the plane still reaches them.
constexpr float LEAF_MARGIN = 0.001f;

void PutVec(std::vector<uint8_t>& out, const Vec3& v)
{
    le_PutF32(out, v.x);
    le_PutF32(out, v.y);
    le_PutF32(out, v.z);
}

void PutBox(std::vector<uint8_t>& out, const AABox& box)
{
    PutVec(out, box.centre);
    PutVec(out, box.half);
}

// A zero vector is returned as it is, which avoids a division by zero for faces without area and
// for opposite normals that cancel out.
Vec3 Normalised(const Vec3& v)
{
    const float l = v.Length();
    return l > 0.0f ? v * (1.0f / l) : v;
}

// Sums a term for each edge, including the closing one from the last corner to the first, so no
// single corner decides the result and corners in a straight line do no harm. The square (0,0,0),
// (1,0,0), (1,1,0), (0,1,0) sums to (0,0,2), twice its area, and becomes (0,0,1). Reversing the
// corners flips the sign.
Vec3 NewellNormal(const std::vector<Vec3>& p)
{
    Vec3 n{0, 0, 0};
    const size_t count = p.size();
    for (size_t i = 0; i < count; ++i)
    {
        const Vec3& a = p[i];
        const Vec3& b = p[(i + 1) % count];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return Normalised(n);
}

// Needs at least one point, because the first one seeds both limits. A range of 2 to 6 on an axis
// gives centre 4 and half extent 2.
AABox BoxOf(const std::vector<Vec3>& points)
{
    Vec3 lo = points[0], hi = points[0];
    for (const Vec3& p : points)
    {
        lo = Vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = Vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return AABox{(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

AABox Union(const AABox& a, const AABox& b)
{
    AABox out;
    a.GetUnion(&out, b);
    return out;
}

float Axis(const Vec3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}
}  // namespace

AABox demo_HullBox(const TDemoHull& hull)
{
    if (hull.vertices.empty())
        return AABox{{0, 0, 0}, {0, 0, 0}};
    return BoxOf(hull.vertices);
}

std::vector<uint8_t> demo_WriteShapeBlock(const TDemoHull& hull)
{
    const int32_t vertexCount = int32_t(hull.vertices.size());
    std::vector<Vec3> faceNormals;
    // Each undirected edge with the faces that hold it.
    std::map<std::pair<int32_t, int32_t>, std::vector<size_t>> edgeFaces;
    // The map sorts its edges by corner number; this list keeps the order in which the faces first
    // name them. Edges and edge normals are both written from it, so entry k of one belongs to
    // entry k of the other.
    std::vector<std::pair<int32_t, int32_t>> edgeOrder;
    for (size_t f = 0; f < hull.faces.size(); ++f)
    {
        const std::vector<int32_t>& face = hull.faces[f];
        if (face.size() < 3 || face.size() > 8)
            dbg_ThrowError("demogen: a hull face of %d corners\n", int(face.size()));
        std::vector<Vec3> corners;
        for (int32_t i : face)
        {
            if (i < 0 || i >= vertexCount)
                dbg_ThrowError("demogen: a hull face names corner %d of %d\n", int(i), int(vertexCount));
            corners.push_back(hull.vertices[size_t(i)]);
        }
        faceNormals.push_back(NewellNormal(corners));
        for (size_t k = 0; k < face.size(); ++k)
        {
            const int32_t a = face[k], b = face[(k + 1) % face.size()];
            // Putting the smaller corner first makes 3-7 in one face and 7-3 in its neighbour the
            // same key. minmax returns references, so a and b must stay named variables for as
            // long as key is used.
            const auto key = std::minmax(a, b);
            auto& holders = edgeFaces[key];
            if (holders.empty())
                edgeOrder.push_back(key);
            holders.push_back(f);
        }
    }
    // Besides proving the hull closed, this guarantees that holders[0] and holders[1] exist when
    // the edge normals are written. A box passes with 6 faces of 4 sides, 24 in all, falling on 12
    // edges.
    for (const auto& [edge, holders] : edgeFaces)
        if (holders.size() != 2)
            dbg_ThrowError("demogen: the hull edge %d-%d lies on %d faces\n", int(edge.first), int(edge.second),
                           int(holders.size()));

    std::vector<uint8_t> out;
    PutBox(out, demo_HullBox(hull));
    le_PutI32(out, 0);  // no spheres
    le_PutI32(out, vertexCount);
    for (const Vec3& v : hull.vertices)
        PutVec(out, v);
    le_PutI32(out, int32_t(hull.faces.size()));
    for (size_t f = 0; f < hull.faces.size(); ++f)
    {
        PutVec(out, faceNormals[f]);
        le_PutI32(out, int32_t(hull.faces[f].size()));
        for (int32_t i : hull.faces[f])
            le_PutI32(out, i);
    }
    le_PutI32(out, int32_t(edgeOrder.size()));
    for (const auto& [a, b] : edgeOrder)
    {
        le_PutI32(out, a);
        le_PutI32(out, b);
    }
    for (const auto& edge : edgeOrder)
    {
        const std::vector<size_t>& holders = edgeFaces[edge];
        PutVec(out, Normalised(faceNormals[holders[0]] + faceNormals[holders[1]]));
    }
    return out;
}

std::vector<uint8_t> demo_WriteBodyBlock(float mass, const Vec3& dimensions, const Vec3& centreOfMass,
                                         const std::vector<uint8_t>& shapeBlock)
{
    std::vector<uint8_t> out;
    // The header takes 4 bytes for the mass, 12 for the dimensions, 4 for the zero word and 12 for
    // the centre of mass, so the shape block starts at byte 32.
    le_PutF32(out, mass);
    PutVec(out, dimensions);
    le_PutI32(out, 0);
    PutVec(out, centreOfMass);
    out.insert(out.end(), shapeBlock.begin(), shapeBlock.end());
    return out;
}

std::vector<uint8_t> demo_WriteCollisionMesh(const std::vector<TDemoCollisionPolygon>& polygons)
{
    // Shared corners: the same position gives the same index.
    std::vector<Vec3> vertices;
    // Corners are shared only when their coordinates compare equal; there is no tolerance, so a
    // tiny difference gives a second vertex.
    std::map<std::tuple<float, float, float>, int32_t> index;
    std::vector<std::vector<int32_t>> leaves;
    std::vector<AABox> boxes;
    std::vector<Vec3> centres;
    int32_t cornerTotal = 0;
    for (const TDemoCollisionPolygon& p : polygons)
    {
        if (p.corners.size() < 3)
            dbg_ThrowError("demogen: a collision polygon of %d corners\n", int(p.corners.size()));
        std::vector<int32_t> leaf;
        for (const Vec3& c : p.corners)
        {
            // The size before the push is the index the new vertex will get; for a known position
            // emplace keeps the old index. Two triangles with a common edge give 4 vertices from 6
            // corners.
            const auto [it, added] = index.emplace(std::make_tuple(c.x, c.y, c.z), int32_t(vertices.size()));
            if (added)
                vertices.push_back(c);
            leaf.push_back(it->second);
        }
        // Counts corner references, not distinct vertices, so those two triangles add 6.
        cornerTotal += int32_t(leaf.size());
        leaves.push_back(leaf);
        AABox box = BoxOf(p.corners);
        box.half = box.half + Vec3{LEAF_MARGIN, LEAF_MARGIN, LEAF_MARGIN};
        boxes.push_back(box);
        centres.push_back(box.centre);
    }

    // The tree: inner nodes are numbered after the leaves in the order they are made, children first,
    // so the root is the last.
    struct Inner
    {
        // A child number below leafCount is a leaf; any other number n means inner[n - leafCount].
        AABox box;
        int32_t first, second;
    };
    std::vector<Inner> inner;
    const int32_t leafCount = int32_t(leaves.size());
    // Only this permutation is rearranged while the tree is built. The leaves stay in polygon
    // order, so leaf k is always polygon k.
    std::vector<int32_t> order(static_cast<size_t>(leafCount));
    std::iota(order.begin(), order.end(), 0);
    AABox rootBox{};
    // Builds the subtree over order[begin, end), returns its node number and hands its box back
    // through the last parameter. The range must not be empty. The lambda receives itself as self
    // because it cannot name itself while being defined.
    const auto build = [&](auto&& self, size_t begin, size_t end, AABox& box) -> int32_t {
        if (end - begin == 1)
        {
            box = boxes[size_t(order[begin])];
            return order[begin];
        }
        std::vector<Vec3> spread;
        for (size_t i = begin; i < end; ++i)
            spread.push_back(centres[size_t(order[i])]);
        const int axis = BoxOf(spread).LongestAxis();
        // With two or more leaves both halves hold at least one, so the recursion ends; five
        // leaves split into 2 and 3.
        const size_t middle = begin + (end - begin) / 2;
        // A full sort is not needed, only the lower half before middle. Equal centres are decided
        // by leaf number, so which leaves go to which half does not depend on how the library
        // partitions.
        std::nth_element(order.begin() + std::ptrdiff_t(begin), order.begin() + std::ptrdiff_t(middle),
                         order.begin() + std::ptrdiff_t(end), [&](int32_t a, int32_t b) {
                             const float ca = Axis(centres[size_t(a)], axis), cb = Axis(centres[size_t(b)], axis);
                             return ca < cb || (ca == cb && a < b);
                         });
        AABox firstBox, secondBox;
        const int32_t first = self(self, begin, middle, firstBox);
        const int32_t second = self(self, middle, end, secondBox);
        box = Union(firstBox, secondBox);
        // Added only after both children, which gives the numbering its order. With 3 leaves,
        // numbered 0 to 2, the pair on the right becomes node 3 and the root node 4.
        inner.push_back(Inner{box, first, second});
        return leafCount + int32_t(inner.size()) - 1;
    };
    // An empty mesh gets root -1. A single polygon has no inner nodes, and its leaf 0 is the root.
    const int32_t root = leafCount > 0 ? build(build, 0, size_t(leafCount), rootBox) : -1;

    std::vector<uint8_t> out;
    le_PutI32(out, int32_t(vertices.size()));
    for (const Vec3& v : vertices)
        PutVec(out, v);
    le_PutI32(out, leafCount);
    le_PutI32(out, cornerTotal);
    // Every merge joins two nodes into one, so n leaves bring n - 1 inner nodes: 3 leaves make 5
    // nodes.
    le_PutI32(out, leafCount + int32_t(inner.size()));
    for (int32_t k = 0; k < leafCount; ++k)
    {
        PutBox(out, boxes[size_t(k)]);
        le_PutU32(out, polygons[size_t(k)].attribute);
        le_PutI32(out, int32_t(leaves[size_t(k)].size()));
        for (int32_t i : leaves[size_t(k)])
            le_PutI32(out, i);
    }
    // Inner records carry no tag; only their place after the leafCount leaves tells them apart.
    for (const Inner& n : inner)
    {
        PutBox(out, n.box);
        le_PutI32(out, n.first);
        le_PutI32(out, n.second);
    }
    le_PutI32(out, root);
    return out;
}
