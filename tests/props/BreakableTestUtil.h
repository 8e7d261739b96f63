#pragma once
// Fixtures of the breakable tests: descriptors and hierarchy-format geometry files written into the
// scene tests' temporary asset folder, and a renderer that keeps every DrawPolygons call with the
// state it was made in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/foundation/TLex.h"
#include "library/props/TBreakable.h"
#include "tests/scene/SceneTestUtil.h"

namespace brktest
{
using namespace scenetest;

struct Material
{
    std::string texture;
    int32_t kind = 2;
    std::string sound = "NONE";
    float crack = 1.0f, breakSpeed = 4.0f, debris = 0.5f;
};

inline std::string DescriptorText(const std::string& geometry, int32_t root, const std::vector<Material>& materials)
{
    std::string t = "\"" + geometry + "\"\n" + std::to_string(root) + "\n" + std::to_string(materials.size()) + "\n";
    for (const Material& m : materials)
    {
        std::string reals;
        for (float v : {m.crack, m.breakSpeed, m.debris, 0.25f, 0.125f})
            TLex::AppendReal(reals += " ", v);
        t += "\"" + m.texture + "\" " + std::to_string(m.kind) + " \"" + m.sound + "\"" + reals + " 7 1.5 2.5\n";
    }
    return t;
}

// A vertical pane across the x axis at x, y from 0 to 2, z from -1 to 1 (corners counter-clockwise
// seen from -x), its u, v the corner's place and its colour given.
inline std::vector<THieMeshVertex> Pane(float x, uint32_t colour = 0x336699, float y0 = 0.0f, float z0 = -1.0f)
{
    return {Vertex(x, y0, z0, colour, 0.0f, 0.0f), Vertex(x, y0, z0 + 2.0f, colour, 0.25f, 0.0f),
            Vertex(x, y0 + 2.0f, z0 + 2.0f, colour, 0.25f, 0.25f), Vertex(x, y0 + 2.0f, z0, colour, 0.0f, 0.25f)};
}

// A geometry file of one texture node over one mesh of the given polygons: group 0 -> texture 1
// (texture 0) -> mesh 2.
inline THieWriteDesc OneMeshGeometry(const std::string& texture)
{
    THieWriteDesc d;
    d.version = 2;
    d.textures = {texture};
    d.materials = {THieWriteDesc::Material{}};
    d.meshCount = 1;
    d.meshNames = {"geom.mshs"};
    d.nodes = {Node(HNODE_GROUP, 0, 1), Node(HNODE_TEXTURE, 0, 2), Node(HNODE_MESH, 0)};
    return d;
}

// DrawPolygons calls as the breakable makes them.
class PolygonRender : public SceneRender
{
public:
    struct Call
    {
        int32_t vertexCount;
        std::vector<TBreakableVertex> vertices;
        uint32_t format;
        uint32_t state;
        TTextureRecord* texture;
        int32_t sortMode;
        uint32_t renderFlags;
    };
    void DrawPolygons(const void* data, int32_t count) override
    {
        const auto* n = static_cast<const int32_t*>(data);
        Call c;
        c.vertexCount = *n;
        const auto* v = reinterpret_cast<const TBreakableVertex*>(n + 1);
        c.vertices.assign(v, v + *n);
        c.format = GetVertexFormat();
        c.state = GetRequestedPair().flags;
        c.texture = GetRequestedPair().texture;
        c.sortMode = GetSortMode();
        c.renderFlags = GetRenderFlags();
        (void)count;
        calls.push_back(c);
    }
    std::vector<Call> calls;
};

class BreakableTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // The breakable's own renderer, which records the polygons it is given.
        hie_SetRender(nullptr);
        m_pRender.reset();
        m_pPolygons = new PolygonRender;
        m_pRender.reset(m_pPolygons);
        hie_SetRender(m_pRender.get());
    }
    void TearDown() override
    {
        g_pRender = nullptr;
        SceneTest::TearDown();
    }

    // Writes "geom.hie" with its meshes and "brk.txt" naming it.
    void WriteBreakable(const THieWriteDesc& geometry, const std::vector<std::vector<std::vector<THieMeshVertex>>>& meshes,
                        const std::vector<Material>& materials, int32_t root = 0)
    {
        std::vector<uint8_t> bytes;
        for (const auto& polygons : meshes)
            hie_AppendPolygonListMesh(bytes, polygons);
        AddAsset("geom.mshs", bytes);
        AddAsset("geom.hie", hie_WriteDescriptor(geometry));
        AddAsset("brk.txt", DescriptorText("geom.hie", root, materials));
    }
    // A breakable of panes: one mesh under texture "fence", one material for it.
    std::unique_ptr<TBreakable> Panes(const std::vector<std::vector<THieMeshVertex>>& panes, int32_t kind = 2)
    {
        WriteBreakable(OneMeshGeometry("fence"), {panes}, {Material{"fence", kind}});
        return std::make_unique<TBreakable>("brk.txt");
    }
    std::string LoadError()
    {
        try
        {
            TBreakable b("brk.txt");
        }
        catch (const ErrorException& e)
        {
            return e.GetText();
        }
        return "";
    }

    PolygonRender* m_pPolygons = nullptr;
};
}  // namespace brktest
