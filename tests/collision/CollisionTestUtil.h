/*
 * Describes shapes and meshes as plain vectors, turns them into the byte layout the constructors
 * parse, and builds objects from those bytes. A test starts from a ready spec such as a box or
 * floor, changes it if needed, and passes it to MakeShape or MakeMesh, or damages the serialised
 * bytes first. The specs are hardly checked, so that faulty data can be written on purpose. The
 * remaining helpers make transforms and read back the global contact list.
 */
#pragma once
// Shape blocks and mesh assets written in memory, the way the asset files lay them out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/collision/CollisionTests.h"
#include "library/collision/TCollisionMesh.h"
#include "library/collision/TCollisionShape.h"
#include "library/foundation/TBuffer.h"

namespace coltest
{
// Appends 32-bit values in the machine's own byte order. Copying with memcpy avoids writing
// through a cast pointer into a byte array.
struct Bytes
{
    std::vector<uint8_t> b;
    void I(int32_t v)
    {
        const size_t at = b.size();
        b.resize(at + 4);
        std::memcpy(&b[at], &v, 4);
    }
    void F(float v)
    {
        const size_t at = b.size();
        b.resize(at + 4);
        std::memcpy(&b[at], &v, 4);
    }
    void V(const Vec3& v)
    {
        F(v.x);
        F(v.y);
        F(v.z);
    }
    TBuffer Buffer() const { return TBuffer(b.data(), int32_t(b.size())); }
};

struct Face
{
    Vec3 normal;
    std::vector<int32_t> corners;
};

struct ShapeSpec
{
    AABox box{{0, 0, 0}, {0, 0, 0}};
    std::vector<TCollisionSphere> spheres;
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
    std::vector<TCollisionEdge> edges;
    std::vector<Vec3> edgeNormals;

    // The order is fixed: box, spheres, vertices, faces, edges, edge normals. Counts come directly
    // before their items, so the sphere count lies at byte 24, after the six floats of the box.
    Bytes Block() const
    {
        Bytes out;
        out.V(box.centre);
        out.V(box.half);
        out.I(int32_t(spheres.size()));
        for (const auto& s : spheres)
        {
            out.V(s.centre);
            out.F(s.radius);
        }
        out.I(int32_t(vertices.size()));
        for (const auto& v : vertices)
            out.V(v);
        out.I(int32_t(faces.size()));
        for (const auto& f : faces)
        {
            out.V(f.normal);
            out.I(int32_t(f.corners.size()));
            for (int32_t c : f.corners)
                out.I(c);
        }
        out.I(int32_t(edges.size()));
        for (const auto& e : edges)
        {
            out.I(e.a);
            out.I(e.b);
        }
        // No count is written for the normals, so edgeNormals must be as long as edges. For the
        // 12-edge box they are the last 144 bytes.
        for (const auto& n : edgeNormals)
            out.V(n);
        return out;
    }
};

// The vector must not have zero length, since its length is the divisor.
inline Vec3 Unit(const Vec3& v)
{
    return v * (1.0f / v.Length());
}

// A box of half extents h about the model origin: vertex bit 0 is +x, bit 1 +y, bit 2 +z; faces
// counter-clockwise about their outward normals; twelve edges with the sums of their faces' normals.
inline ShapeSpec BoxSpec(const Vec3& h)
{
    ShapeSpec s;
    s.box = AABox{{0, 0, 0}, h};
    // Index 5 (binary 101), for example, is the corner +x, -y, +z.
    for (int32_t i = 0; i < 8; ++i)
        s.vertices.push_back(Vec3{(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z});
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t sign = 0; sign < 2; ++sign)
        {
            // The other two axes in cyclic order, so that i cross j points along +k and the quad
            // runs counter-clockwise seen from +k.
            const int32_t i = (k + 1) % 3, j = (k + 2) % 3;
            const int32_t base = sign ? (1 << k) : 0;
            const int32_t quad[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            Face f;
            f.normal = Vec3{0, 0, 0};
            (k == 0 ? f.normal.x : k == 1 ? f.normal.y : f.normal.z) = sign ? 1.0f : -1.0f;
            // For the +x face (k 0, base 1, i 1, j 2) this gives corners 1, 3, 7, 5.
            for (auto& q : quad)
                f.corners.push_back(base | (q[0] << i) | (q[1] << j));
            // Seen from the minus side the same order is clockwise. Exchanging corners 1 and 3
            // reverses it: the -x face goes from 0, 2, 6, 4 to 0, 4, 6, 2.
            if (!sign)
                std::swap(f.corners[1], f.corners[3]);
            s.faces.push_back(f);
        }
    // An edge is made only from the end whose bit k is clear, so it appears once: 4 for each of 3
    // axes.
    for (int32_t a = 0; a < 8; ++a)
        for (int32_t k = 0; k < 3; ++k)
            if (!(a & (1 << k)))
            {
                const int32_t b = a | (1 << k);
                s.edges.push_back(TCollisionEdge{a, b});
                const Vec3 m = s.vertices[a];
                // The signs come from corner a, and the component along the edge is then cleared.
                // Edge 0-1 gets (0, -1, -1) before scaling. The half extents must be positive for
                // the signs to be right.
                Vec3 n{m.x > 0 ? 1.0f : -1.0f, m.y > 0 ? 1.0f : -1.0f, m.z > 0 ? 1.0f : -1.0f};
                (k == 0 ? n.x : k == 1 ? n.y : n.z) = 0.0f;
                s.edgeNormals.push_back(Unit(n));
            }
    return s;
}

// The caller owns the shape. The bytes are freed on return, so the shape must not keep pointers
// into them.
inline TCollisionShape* MakeShape(const ShapeSpec& spec, const char* name = "test.shape")
{
    const Bytes b = spec.Block();
    return new TCollisionShape(b.b.data(), int32_t(b.b.size()), name);
}

struct Leaf
{
    uint32_t attribute;
    std::vector<int32_t> corners;
};

struct MeshSpec
{
    std::vector<Vec3> vertices;
    std::vector<Leaf> leaves;
    // Inner nodes: child indices (leaves first, then inner nodes in this order); boxes are computed.
    std::vector<std::pair<int32_t, int32_t>> inner;
    // Counts through the leaves and then the inner nodes: with two leaves and one inner node, the
    // inner node is 2. The default suits a mesh of a single leaf.
    int32_t root = 0;
    // Corner total written to the file; -1 writes the true sum.
    int32_t cornerTotal = -1;

    AABox LeafBox(const Leaf& l) const
    {
        AABox b{vertices[size_t(l.corners[0])], {0, 0, 0}};
        // Corners out of range are skipped, so a mesh with a bad index can still be written. The
        // first corner must be valid, because the box starts from it without a check.
        for (int32_t c : l.corners)
            if (c >= 0 && c < int32_t(vertices.size()))
                b.AddPoint(vertices[size_t(c)]);
        return b;
    }

    // After the vertices come the leaf count, the corner total and the node count, then the
    // leaves, the inner nodes and the root index. The root is last, so dropping the final two
    // bytes damages it alone.
    Bytes Asset() const
    {
        Bytes out;
        out.I(int32_t(vertices.size()));
        for (const auto& v : vertices)
            out.V(v);
        int32_t total = 0;
        for (const auto& l : leaves)
            total += int32_t(l.corners.size());
        out.I(int32_t(leaves.size()));
        out.I(cornerTotal >= 0 ? cornerTotal : total);
        out.I(int32_t(leaves.size() + inner.size()));
        std::vector<AABox> boxes;
        for (const auto& l : leaves)
            boxes.push_back(LeafBox(l));
        // Inner boxes: the union of every leaf (enough for the walks the tests make).
        AABox all = boxes.empty() ? AABox{{0, 0, 0}, {0, 0, 0}} : boxes[0];
        for (const auto& b : boxes)
            all.GetUnion(&all, b);
        for (size_t k = 0; k < leaves.size(); ++k)
        {
            out.V(boxes[k].centre);
            out.V(boxes[k].half);
            out.I(int32_t(leaves[k].attribute));
            out.I(int32_t(leaves[k].corners.size()));
            for (int32_t c : leaves[k].corners)
                out.I(c);
        }
        for (const auto& n : inner)
        {
            out.V(all.centre);
            out.V(all.half);
            out.I(n.first);
            out.I(n.second);
        }
        out.I(root);
        return out;
    }
};

inline TCollisionMesh* MakeMesh(const MeshSpec& spec, const char* name = "test.mesh")
{
    // The temporary bytes live until the end of this full expression, so they last through the
    // constructor.
    return new TCollisionMesh(spec.Asset().Buffer(), name, nullptr);
}

// A horizontal square at height y, from -s to s, normal up, as one leaf.
inline MeshSpec FloorSpec(float s, float y = 0.0f, uint32_t attribute = 0)
{
    MeshSpec m;
    // The asset stores no normals, so the corner order decides the facing: the first edge runs
    // along +z and the second along +x, and z cross x is +y.
    m.vertices = {{-s, y, -s}, {-s, y, s}, {s, y, s}, {s, y, -s}};
    m.leaves = {{attribute, {0, 1, 2, 3}}};
    return m;
}

inline Mat34 Translation(float x, float y, float z)
{
    Mat34 m;
    m.SetIdentity();
    m.pos = Vec3{x, y, z};
    return m;
}

inline Pose PoseAt(float x, float y, float z)
{
    return Pose{{0, 0, 0, 1}, {x, y, z}};
}

// Copies the records, so the values outlast a clear. The m_pNext in a copy still points to a pool
// node and should not be followed.
inline std::vector<TCollisionHit> ContactList()
{
    std::vector<TCollisionHit> out;
    for (const TCollisionHit* h = col_GetContacts(); h; h = h->m_pNext)
        out.push_back(*h);
    return out;
}

// Evaluates v three times, so the argument must have no side effects. The do-while makes it a
// single statement after an if.
#define EXPECT_VEC3_NEAR(v, ex, ey, ez, tol)                                                                           \
    do                                                                                                                 \
    {                                                                                                                  \
        EXPECT_NEAR((v).x, (ex), (tol));                                                                               \
        EXPECT_NEAR((v).y, (ey), (tol));                                                                               \
        EXPECT_NEAR((v).z, (ez), (tol));                                                                               \
    } while (0)
// Contacts of one kind in a list.
inline int32_t CountKind(const std::vector<TCollisionHit>& list, int32_t kind)
{
    int32_t n = 0;
    for (const auto& h : list)
        n += h.m_kind == kind;
    return n;
}

// A lone edge, from x 0.5 to 3.5 at z 1, crossing the diagonal of a 4 x 4 square at x = 1.
inline ShapeSpec LoneEdge()
{
    ShapeSpec s;
    // Spans exactly the edge in x and is padded by 0.1 in y and z, where the edge has no
    // thickness.
    s.box = AABox{{2, 0, 1}, {1.5f, 0.1f, 0.1f}};
    s.vertices = {{0.5f, 0, 1}, {3.5f, 0, 1}};
    s.edges = {{0, 1}};
    s.edgeNormals = {{0, -1, 0}};
    return s;
}
}  // namespace coltest
