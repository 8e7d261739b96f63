#pragma once
// Small car bodies for the body damage tests, built node by node: transforms with their animators
// (damage nodes, pivots, excluded transforms), deformable meshes, bodies and switches, written as the
// descriptor and assets the hierarchy loader reads.
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "library/render/MeshRecord.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"

namespace damagetest
{
inline Mat34 Identity()
{
    Mat34 m;
    m.SetIdentity();
    return m;
}

inline Mat34 At(float x, float y, float z)
{
    Mat34 m = Identity();
    m.pos = Vec3{x, y, z};
    return m;
}

// The record of a damage node (subtype 3 or 6): softness, kind, detach threshold, current and open
// angle, and the two textures of its pair.
inline std::vector<THieAnimatorField> DamageFields(float softness, int32_t kind, float detach, float angle, float open)
{
    return {THieAnimatorField::Float(softness), THieAnimatorField::Int(kind),   THieAnimatorField::Float(detach),
            THieAnimatorField::Float(angle),    THieAnimatorField::Int(0),      THieAnimatorField::Int(0),
            THieAnimatorField::Float(open),     THieAnimatorField::Text("panel"), THieAnimatorField::Text("panel_d")};
}

// A door or bonnet pivot (subtype 4): axis, angle and the two limit angles, in degrees.
inline std::vector<THieAnimatorField> PivotFields(int32_t axis, float angle, float limit1, float limit2)
{
    return {THieAnimatorField::Int(axis), THieAnimatorField::Float(angle), THieAnimatorField::Float(limit1),
            THieAnimatorField::Float(limit2)};
}

class CarBuilder
{
public:
    using AddAsset = std::function<void(const std::string&, const std::vector<uint8_t>&)>;

    explicit CarBuilder(std::string prefix = "car") : m_Prefix(std::move(prefix)) {}

    // A node below parent (-1: a root), after the parent's other children.
    int Node(uint32_t kind, int32_t index, int parent)
    {
        m_Nodes.push_back(THieWriteDesc::Node{kind, index, -1, -1});
        m_Children.emplace_back();
        const int n = int(m_Nodes.size()) - 1;
        if (parent >= 0)
            m_Children[size_t(parent)].push_back(n);
        return n;
    }
    int Group(int parent = -1) { return Node(HNODE_GROUP, 0, parent); }

    int Transform(int parent, const Mat34& m, uint32_t subtype = HSUB_PLAIN,
                  const std::vector<THieAnimatorField>& fields = {})
    {
        std::string anim;
        if (subtype != HSUB_PLAIN || !fields.empty())
        {
            anim = m_Prefix + "_t" + std::to_string(m_Desc.matrices.size()) + ".anim";
            m_Assets.push_back({anim, Text(hie_WriteAnimator(subtype, fields))});
        }
        m_Desc.matrices.push_back(THieWriteDesc::Matrix{m, anim});
        return Node(HNODE_TRANSFORM, int32_t(m_Desc.matrices.size()) - 1, parent);
    }

    // A deformable mesh: the positions and triangles of corner indices (one triangle over the first
    // three positions when none are given). Corner k of each triangle gets the texture coordinates uv.
    int Mesh(int parent, const std::vector<Vec3>& positions, std::vector<std::array<int32_t, 3>> triangles = {},
             const std::vector<std::array<float, 6>>& uvs = {})
    {
        if (triangles.empty())
            triangles.push_back({0, 1, 2});
        std::vector<THieMeshTriangle> tris;
        for (size_t t = 0; t < triangles.size(); ++t)
        {
            THieMeshTriangle tri;
            for (int c = 0; c < 3; ++c)
            {
                const float u = t < uvs.size() ? uvs[t][size_t(c) * 2] : 0.0f;
                const float v = t < uvs.size() ? uvs[t][size_t(c) * 2 + 1] : 0.0f;
                tri.corners[c] = THieMeshCorner{triangles[t][size_t(c)], 0xFFFFFF, u, v, Vec3{0.0f, 1.0f, 0.0f}};
            }
            tris.push_back(tri);
        }
        std::vector<uint8_t> bytes;
        hie_AppendIndexedCornerMesh(bytes, positions, tris);
        const std::string name = m_Prefix + "_m" + std::to_string(m_Desc.meshNames.size()) + ".msh";
        m_Assets.push_back({name, bytes});
        m_Desc.meshNames.push_back(name);
        m_Desc.meshCount = int32_t(m_Desc.meshNames.size());
        return Node(HNODE_MESH, m_Desc.meshCount - 1, parent);
    }

    // A body node over a ".dcol" block added by the caller under that name.
    int Body(int parent, const std::string& asset)
    {
        m_Desc.version = 2;
        m_Desc.bodies.push_back(asset);
        return Node(HNODE_BODY, int32_t(m_Desc.bodies.size()) - 1, parent);
    }

    int Material(int parent)
    {
        m_Desc.materials.push_back(THieWriteDesc::Material{});
        return Node(HNODE_MATERIAL, int32_t(m_Desc.materials.size()) - 1, parent);
    }

    int Texture(int parent, const std::string& name)
    {
        m_Desc.textures.push_back(name);
        return Node(HNODE_TEXTURE, int32_t(m_Desc.textures.size()) - 1, parent);
    }

    int Switch(int parent, float farDist, float nearDist = -1.0f)
    {
        m_Desc.ranges.push_back(THieWriteDesc::Range{farDist, nearDist});
        return Node(HNODE_RANGE, int32_t(m_Desc.ranges.size()) - 1, parent);
    }

    // Writes the meshes, animators and the descriptor `name`.
    void Write(const AddAsset& add, const std::string& name)
    {
        THieWriteDesc desc = m_Desc;
        desc.nodes = m_Nodes;
        for (size_t n = 0; n < m_Nodes.size(); ++n)
        {
            const std::vector<int>& kids = m_Children[n];
            desc.nodes[n].firstChild = kids.empty() ? -1 : kids[0];
            for (size_t k = 0; k + 1 < kids.size(); ++k)
                desc.nodes[size_t(kids[k])].nextSibling = kids[k + 1];
        }
        for (const auto& asset : m_Assets)
            add(asset.first, asset.second);
        add(name, Text(hie_WriteDescriptor(desc)));
    }

private:
    static std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

    std::string m_Prefix;
    THieWriteDesc m_Desc;
    std::vector<THieWriteDesc::Node> m_Nodes;
    std::vector<std::vector<int>> m_Children;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> m_Assets;
};

// The damage description head: no bend shapes, every limit fraction 1 (the limit box a quarter of the
// body box in from each face), rear bend line -1.2, front line 1.4.
inline const char* kDamageHead = "\"None\" 1 1 1 1 1 1  0 -1.2 1.4 1 0\n 0\n 0\n 0\n 0\n 0\n 0\n";

// Every vertex position of mesh i, in order.
inline std::vector<Vec3> Positions(const THierarchy& h, int32_t mesh)
{
    std::vector<Vec3> out;
    const TMeshRecord* record = h.m_ppMeshes[mesh];
    const uint8_t* data = static_cast<const uint8_t*>(record->Data());
    uint32_t count;
    std::memcpy(&count, data, 4);
    for (uint32_t i = 0; i < count; ++i)
    {
        Vec3 v;
        std::memcpy(&v, data + 4 + size_t(i) * 12, sizeof v);
        out.push_back(v);
    }
    return out;
}

// Positions equal bit for bit.
inline bool SameBits(const std::vector<Vec3>& a, const std::vector<Vec3>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)) == 0);
}
}  // namespace damagetest
