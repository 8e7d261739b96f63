// The writers against the readers: what hie_WriteDescriptor and the stored-mesh writers produce
// loads back to the same values, and what they cannot write they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "library/math/SplineLinear.h"
#include "tests/scene/SceneTestUtil.h"

using namespace scenetest;

namespace
{
// Only the index matters to a caller: colour, texture coordinates and normal are valid fillers, so
// a triangle refused with these corners is refused for its indices.
THieMeshCorner Corner(int32_t index)
{
    return THieMeshCorner{index, 0xFFFFFF, 0.0f, 0.0f, Vec3{0.0f, 0.0f, 1.0f}};
}

// Values that print long or round badly.
const float AWKWARD[] = {0.1f, 1.0f / 3.0f, -1e-7f, 16777216.0f, 1e30f, -0.0f, 1e-40f, 123456.789f, -2.5f};
}  // namespace

// Adds nothing to SceneTest, whose SetUp gives each test an empty temporary asset folder and a
// recording renderer, and whose TearDown fails if a THierarchy is still alive.
class HierarchyWriterTest : public SceneTest
{
};

// Builds one description that uses each kind of table, stores it with the assets it names, loads
// it as a THierarchy and compares field by field.
TEST_F(HierarchyWriterTest, DescriptorsLoadBackToTheSameValues)
{
    const Vec3 loop[] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}};
    std::vector<uint8_t> lins;
    SplineLinear_WriteLins(lins, "loop", loop, 3);
    // Takes only the first two of the three points, so a count of 2 on line set 1 shows that the
    // second set was read and not the first again.
    SplineLinear_WriteLins(lins, "loop2", loop, 2);
    AddAsset("block.lins", lins);
    std::vector<uint8_t> meshes = SquareMesh(0.0f);
    // Appended behind the square in the same buffer: one .mshs asset then serves both meshes of
    // the description, and mesh 1 can be told from mesh 0 by its type.
    hie_AppendIndexedVertexMesh(meshes, false, {Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 1, 0)}, {0, 1, 2});
    AddAsset("block.mshs", meshes);
    // Fields are read back by position, so the text is field 1 and the float field 2. The
    // backslash checks that text passes through unchanged.
    AddAsset("wheel.anim", hie_WriteAnimator(7, {THieAnimatorField::Int(0), THieAnimatorField::Text("spin \\ slow"),
                                                 THieAnimatorField::Float(AWKWARD[1])}));

    THieWriteDesc desc;
    desc.version = 3;
    desc.lights.push_back(std::vector<float>(std::begin(AWKWARD), std::end(AWKWARD)));
    // Brings the light to ten values, nine awkward ones and this. A light of nine is among the
    // refused cases below.
    desc.lights[0].push_back(7.0f);
    desc.bodies = {"chassis.bdy"};
    desc.lineSetCount = 2;
    // One name stands for two line sets because a .lins asset holds several; block.mshs does the
    // same for the two meshes.
    desc.lineSetNames = {"block.lins"};
    desc.textures = {"Road", "my texture"};
    THieWriteDesc::Material m;
    m.values[0] = AWKWARD[0];
    m.values[2] = AWKWARD[2];
    m.flags = 2 | 8;
    desc.materials = {m};
    Mat34 awkward;
    // Twelve cells are filled from nine values, so the last row starts over: r = 3, c = 0 gives 9
    // % 9 = 0, which is 0.1f again.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            awkward.At(r, c) = AWKWARD[(r * 3 + c) % 9];
    desc.matrices = {Matrix(awkward, "wheel.anim"), Matrix(Translation(1, 2, 3))};
    desc.meshCount = 2;
    desc.meshNames = {"block.mshs"};
    desc.ranges = {THieWriteDesc::Range{AWKWARD[4], -1.0f}};
    // Child and sibling numbers are positions in this list, -1 meaning no link. Node 0 has the
    // children 1 and 3; node 1 holds the mesh node 2, and node 3 holds the line set node 4
    // followed by the light node 5.
    desc.nodes = {Node(HNODE_GROUP, 0, 1), Node(HNODE_TRANSFORM, 0, 2, 3), Node(HNODE_MESH, 1),
                  Node(HNODE_TRANSFORM, 1, 4), Node(HNODE_LINESET, 1, -1, 5), Node(HNODE_LIGHT, 0)};
    AddAsset("block.hie", hie_WriteDescriptor(desc));

    THierarchy h("block.hie", "", "", "", "");
    ASSERT_EQ(h.m_iLightCount, 1);
    // Compared as bytes because a float comparison takes -0.0f and 0.0f as equal and would miss a
    // lost sign.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(std::memcmp(&h.m_pLights[0].values[i], &AWKWARD[i], 4), 0) << "light value " << i;
    ASSERT_EQ(h.m_iBodyCount, 1);
    EXPECT_EQ(h.m_pBodyNames[0], "chassis.bdy");
    ASSERT_EQ(h.m_iLineSetCount, 2);
    EXPECT_EQ(h.m_pLineSets[1].m_iCount, 2);
    // The renderer logs each load in order, so this also shows that nothing else was requested as
    // a texture and that a name with a space stays whole.
    EXPECT_EQ(m_pRender->loads, (std::vector<std::string>{"Road", "my texture"}));
    ASSERT_EQ(h.m_iMaterialCount, 1);
    EXPECT_EQ(h.m_pMaterials[0].values[0], AWKWARD[0]);
    EXPECT_EQ(h.m_pMaterials[0].values[2], AWKWARD[2]);
    // The flags do not come back as the number written: 2 | 8 is 0x0A in the description and 0x28
    // in the loaded material.
    EXPECT_EQ(h.m_pMaterials[0].flags, 0x28u);
    ASSERT_EQ(h.m_iMatrixCount, 2);
    EXPECT_EQ(std::memcmp(&h.m_pMatrices[0], &awkward, sizeof(Mat34)), 0);
    EXPECT_EQ(h.m_pMatrixNames[0], "wheel.anim");
    EXPECT_TRUE(h.m_pMatrixNames[1].IsEmpty());
    ASSERT_EQ(h.m_iMeshCount, 2);
    EXPECT_EQ(h.m_ppMeshes[1]->Type(), MESH_INDEXEDCOLOURED);
    EXPECT_EQ(h.m_pRanges[0].farDist, AWKWARD[4]);

    ASSERT_EQ(h.m_iNodeCount, 6);
    for (size_t i = 0; i < desc.nodes.size(); ++i)
    {
        const THierarchyNode& n = h.m_pNodes[i];
        EXPECT_EQ(n.m_uKind, desc.nodes[i].kind) << i;
        EXPECT_EQ(n.m_iIndex, desc.nodes[i].index) << i;
        // Loaded links are pointers into the m_pNodes array, so subtracting its start gives the
        // position again, and null is turned into the description's -1.
        EXPECT_EQ(n.m_pFirstChild ? int32_t(n.m_pFirstChild - h.m_pNodes) : -1, desc.nodes[i].firstChild) << i;
        EXPECT_EQ(n.m_pNextSibling ? int32_t(n.m_pNextSibling - h.m_pNodes) : -1, desc.nodes[i].nextSibling) << i;
    }
    const THierarchyNode& wheel = h.m_pNodes[1];
    // The subtype and the fields come from wheel.anim, which node 1 reaches through the name on
    // matrix 0.
    EXPECT_EQ(wheel.m_uSubtype, 7u);
    EXPECT_STREQ(wheel.GetFieldText(1), "spin \\ slow");
    EXPECT_EQ(wheel.GetFieldFloat(2), AWKWARD[1]);
}

TEST_F(HierarchyWriterTest, StoredMeshesConvertBackToTheirVertices)
{
    // Every channel byte, through both colour orders.
    std::vector<THieMeshVertex> vertices;
    std::vector<int32_t> indices;
    // The low byte runs up, the middle one down, and the high one takes b * 7 modulo 256, which
    // also meets each value once because 7 is odd. For b = 2 the colour is 0x0EFD02.
    for (uint32_t b = 0; b < 256; ++b)
    {
        const uint32_t colour = b | (255 - b) << 8 | ((b * 7) & 0xFF) << 16;
        vertices.push_back(Vertex(float(b), float(b % 3), -float(b), colour, float(b) / 256.0f, 0.5f));
        vertices.back().normal = Vec3{0.0f, 1.0f, 0.0f};
    }
    // A sliding window over 256 vertices: i runs from 0 to 253, which makes the 254 triangles
    // counted below.
    for (int32_t i = 0; i + 2 < 256; ++i)
        indices.insert(indices.end(), {i, i + 1, i + 2});

    for (bool lit : {false, true})
    {
        std::vector<uint8_t> stored;
        hie_AppendIndexedVertexMesh(stored, lit, vertices, indices);
        TMeshRecord* mesh = nullptr;
        const uint8_t* end = m_pRender->ConvertMesh(stored.data(), stored.size(), &mesh, "test");
        ASSERT_NE(mesh, nullptr);
        // ConvertMesh returns the position after the mesh it read, so this proves that writer and
        // reader agree on the stored length.
        EXPECT_EQ(end, stored.data() + stored.size());
        EXPECT_EQ(mesh->Count(), 254u);
        // Sizes in 4-byte words: position 3, colour 1 and texture coordinates 2 make 6, and a lit
        // vertex has 3 more for a normal between position and colour.
        const size_t stride = lit ? 9 : 6;
        const size_t colourAt = lit ? 6 : 3;
        for (uint32_t v = 0; v < 256; ++v)
        {
            const size_t at = 1 + v * stride;
            EXPECT_EQ(DataFloat(mesh, at), vertices[v].position.x);
            // The converted colour gains a full top byte: 0x0EFD02 becomes 0xFF0EFD02.
            EXPECT_EQ(DataWord(mesh, at + colourAt), 0xFF000000u | vertices[v].colour) << (lit ? "lit " : "") << v;
            EXPECT_EQ(DataFloat(mesh, at + colourAt + 1), vertices[v].u);
            if (lit)
            {
                EXPECT_EQ(DataFloat(mesh, at + 4), 1.0f) << "normal y";
            }
            const Vec3 c{mesh->centre[0], mesh->centre[1], mesh->centre[2]};
            // The small factor allows for rounding, as a vertex lying exactly on the bounding
            // sphere could otherwise land just outside.
            EXPECT_LE((vertices[v].position - c).Length(), mesh->radius * 1.000001f);
        }
        // The indices follow the vertices, one word each. Word 5 is the last corner of the second
        // triangle (1, 2, 3).
        EXPECT_EQ(DataWord(mesh, 1 + 256 * stride + 5), 3u);
        m_pRender->FreeMesh(mesh);
    }
}

TEST_F(HierarchyWriterTest, PolygonAndCornerMeshesKeepTheirLayout)
{
    std::vector<uint8_t> stored = SquareMesh(2.0f, 0x00007FFF);
    const Vec3 n{0.0f, 0.0f, 1.0f};
    // Goes into the same buffer as the square, so the second conversion has to start where the
    // first one stopped.
    hie_AppendIndexedCornerMesh(stored, {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}},
                                {THieMeshTriangle{{{0, 0x00FF0000, 0.1f, 0.2f, n}, {1, 0x0000FF00, 0.3f, 0.4f, n}, {2, 0x000000FF, 0.5f, 0.6f, n}}}});
    TMeshRecord* square = nullptr;
    const uint8_t* next = m_pRender->ConvertMesh(stored.data(), stored.size(), &square, "test");
    TMeshRecord* corner = nullptr;
    const uint8_t* end = m_pRender->ConvertMesh(next, size_t(stored.data() + stored.size() - next), &corner, "test");
    ASSERT_NE(square, nullptr);
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(end, stored.data() + stored.size());

    EXPECT_EQ(square->Type(), MESH_POLYGONLIST);
    EXPECT_EQ(DataWord(square, 0), 4u);
    EXPECT_EQ(DataFloat(square, 3), 1.0f) << "counter-clockwise seen from +z faces +z";
    EXPECT_EQ(DataFloat(square, 4 + 2), 2.0f) << "first position z";
    // Word 0 is the vertex count, 1 to 3 the face normal, then four positions take 12 words. From
    // word 16 each vertex has six more, with its colour at 3 and u at 4.
    EXPECT_EQ(DataWord(square, 4 + 12 + 3), 0xFF007FFFu);
    EXPECT_EQ(DataFloat(square, 4 + 12 + 6 + 4), 0.25f) << "second vertex u";
    EXPECT_FLOAT_EQ(square->centre[2], 2.0f);
    // Each corner is 0.5 from the centre in x and in y, so the distance is the root of 0.25 +
    // 0.25.
    EXPECT_FLOAT_EQ(square->radius, std::sqrt(0.5f));

    EXPECT_EQ(corner->Type(), MESH_INDEXEDCORNERS);
    EXPECT_EQ(DataWord(corner, 0), 3u);
    // Skips the position count and three positions. Within the triangle come the face normal at 0,
    // indices at 3, colours at 6, texture coordinate pairs at 9 and corner normals at 15.
    const size_t tri = 1 + 9;
    EXPECT_EQ(DataFloat(corner, tri + 2), 1.0f) << "face normal z";
    EXPECT_EQ(DataWord(corner, tri + 4), 1u);
    EXPECT_EQ(DataWord(corner, tri + 6), 0xFFFF0000u);
    EXPECT_EQ(DataWord(corner, tri + 8), 0xFF0000FFu);
    EXPECT_EQ(DataFloat(corner, tri + 9 + 3), 0.4f);
    EXPECT_EQ(DataFloat(corner, tri + 15 + 8), 1.0f) << "third corner normal z";
    m_pRender->FreeMesh(square);
    m_pRender->FreeMesh(corner);
}

TEST_F(HierarchyWriterTest, RefusesWhatTheLoaderCouldNotRead)
{
    // Wraps an edit of a valid one-node description into a call that runs later, so the edit is
    // the only reason for a refusal. The edit is captured by value because the returned function
    // outlives this call.
    auto descriptor = [](std::function<void(THieWriteDesc&)> edit) {
        return [edit] {
            THieWriteDesc d;
            d.nodes = {Node(HNODE_GROUP, 0)};
            edit(d);
            hie_WriteDescriptor(d);
        };
    };
    struct Case
    {
        const char* what;
        std::function<void()> write;
    };
    // Several cases sit just past a limit: with one node a link to 1 is already outside, and with
    // one position so is corner index 1. The upper-case .MSHS is not taken as a combined file,
    // which leaves one name for two meshes.
    const Case cases[] = {
        {"link past the nodes", descriptor([](THieWriteDesc& d) { d.nodes[0].firstChild = 1; })},
        {"quote in a name", descriptor([](THieWriteDesc& d) { d.textures = {"a\"b"}; })},
        {"value that is not a number", descriptor([](THieWriteDesc& d) { d.ranges = {{std::nanf(""), 1.0f}}; })},
        {"infinite value", descriptor([](THieWriteDesc& d) { d.ranges = {{std::numeric_limits<float>::infinity(), 1.0f}}; })},
        {"light of nine values", descriptor([](THieWriteDesc& d) { d.version = 3; d.lights = {std::vector<float>(9, 0.0f)}; })},
        {"bodies without a version", descriptor([](THieWriteDesc& d) { d.bodies = {"b.bdy"}; })},
        {"too few mesh names", descriptor([](THieWriteDesc& d) { d.meshCount = 2; d.meshNames = {"a.msh"}; })},
        {"combined name in upper case", descriptor([](THieWriteDesc& d) { d.meshCount = 2; d.meshNames = {"a.MSHS"}; })},
        {"names without a count", descriptor([](THieWriteDesc& d) { d.lineSetNames = {"a.lins"}; })},
        {"field kind", [] { hie_WriteAnimator(7, {THieAnimatorField{'X', 0, 0.0f, {}}}); }},
        {"polygon of two vertices", [] { std::vector<uint8_t> out; hie_AppendPolygonListMesh(out, {{Vertex(0, 0, 0), Vertex(1, 0, 0)}}); }},
        {"corner index", [] { std::vector<uint8_t> out; hie_AppendIndexedCornerMesh(out, {Vec3{0, 0, 0}}, {THieMeshTriangle{{Corner(0), Corner(1), Corner(0)}}}); }},
        {"vertex index", [] { std::vector<uint8_t> out; hie_AppendIndexedVertexMesh(out, false, {Vertex(0, 0, 0)}, {0, 0, 3}); }},
        {"indices not in threes", [] { std::vector<uint8_t> out; hie_AppendIndexedVertexMesh(out, true, {Vertex(0, 0, 0)}, {0, 0}); }},
    };
    for (const Case& c : cases)
        EXPECT_THROW(c.write(), ErrorException) << c.what;
}
