// Edits over a hierarchy's meshes (radius, scale, colours) and the working copies that own their
// own meshes while sharing everything else with the master.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/scene/SceneTestUtil.h"

using namespace scenetest;

namespace
{
// Every vertex colour of a record, by its type's layout.
std::vector<uint32_t> Colours(const TMeshRecord* mesh)
{
    // Colours are gathered in storage order straight from the data words, so the tests do not
    // depend on the code that edits them.
    std::vector<uint32_t> out;
    switch (mesh->Type())
    {
    case MESH_POLYGONLIST:
    {
        // Each polygon has 4 header words, the first being its vertex count n, then n positions of
        // 3 words and n blocks of 6 words with the colour at offset 3. For n = 4 the colours are
        // at words 19, 25, 31 and 37, and the next polygon starts at 40.
        size_t at = 0;
        for (uint32_t k = 0; k < mesh->Count(); ++k)
        {
            const uint32_t n = DataWord(mesh, at);
            for (uint32_t i = 0; i < n; ++i)
                out.push_back(DataWord(mesh, at + 4 + n * 3 + i * 6 + 3));
            at += 4 + n * 9;
        }
        break;
    }
    case MESH_INDEXEDCORNERS:
    {
        // The positions are shared and follow the count; each triangle then has 24 words of its
        // own, with its three corner colours at 6, 7 and 8. With 3 vertices the first triangle's
        // colours are at words 16 to 18.
        const uint32_t v = DataWord(mesh, 0);
        for (uint32_t t = 0; t < mesh->Count(); ++t)
            for (int c = 0; c < 3; ++c)
                out.push_back(DataWord(mesh, 1 + v * 3 + t * 24 + 6 + c));
        break;
    }
    default:
    {
        const uint32_t v = DataWord(mesh, 0);
        // The colour is third from the end of a vertex in both layouts, followed by u and v. For
        // vertex 0 that is word 4 with a stride of 6 and word 7 with the lit stride of 9.
        const size_t stride = mesh->Type() == MESH_INDEXEDLIT ? 9 : 6;
        for (uint32_t i = 0; i < v; ++i)
            out.push_back(DataWord(mesh, 1 + i * stride + stride - 3));
        break;
    }
    }
    return out;
}

std::vector<uint8_t> CornerTriangle(uint32_t colour)
{
    std::vector<uint8_t> out;
    const Vec3 n{0, 0, 1};
    // Each corner carries its own colour, texture coordinates and normal, and refers to a shared
    // position by index. The legs are 2 long, which the scale test relies on when it expects 4
    // after doubling.
    hie_AppendIndexedCornerMesh(out, {Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 2, 0}},
                                {THieMeshTriangle{{{0, colour, 0.0f, 0.0f, n}, {1, colour, 1.0f, 0.0f, n}, {2, colour, 0.0f, 1.0f, n}}}});
    return out;
}

std::vector<uint8_t> VertexTriangle(bool lit, uint32_t colour)
{
    std::vector<uint8_t> out;
    hie_AppendIndexedVertexMesh(out, lit, {Vertex(0, 0, 0, colour), Vertex(1, 0, 0, colour), Vertex(0, 1, 0, colour)}, {0, 1, 2});
    return out;
}

// An empty list returns false, so a record from which no colour was read cannot pass as correct.
bool ContainsOnly(const std::vector<uint32_t>& colours, uint32_t value)
{
    for (uint32_t c : colours)
        if (c != value)
            return false;
    return !colours.empty();
}
}  // namespace

class HierarchyMeshTest : public SceneTest
{
protected:
    // Mesh 0 a polygon list, 1 indexed corners, 2 coloured vertices, 3 lit vertices; mesh i sits
    // under transform i, which moves it by (i, 0, 0); transform 4 is a body owner moved by 100.
    std::unique_ptr<THierarchy> FourMeshes()
    {
        AddAsset("m0.msh", SquareMesh(0.0f, 0x102030));
        AddAsset("m1.msh", CornerTriangle(0x102030));
        AddAsset("m2.msh", VertexTriangle(false, 0x102030));
        AddAsset("m3.msh", VertexTriangle(true, 0x102030));
        AddAsset("owner.anim", "1");
        THieWriteDesc desc;
        desc.textures = {"brick"};
        desc.meshCount = 4;
        desc.meshNames = {"m0.msh", "m1.msh", "m2.msh", "m3.msh"};
        // Matrix i moves by i along x, so each mesh ends up at a different distance and the radius
        // test can tell which one decided the result.
        for (int i = 0; i < 4; ++i)
            desc.matrices.push_back(Matrix(Translation(float(i), 0.0f, 0.0f)));
        desc.matrices.push_back(Matrix(Translation(100.0f, 0.0f, 0.0f), "owner.anim"));
        // root group -> texture -> T0 { m0 }, T1 { m1 }, T2 { m2 }, T3 { m3 }, owner { m0 }
        desc.nodes = {Node(HNODE_GROUP, 0, 1),         Node(HNODE_TEXTURE, 0, 2),      Node(HNODE_TRANSFORM, 0, 3, 4),
                      Node(HNODE_MESH, 0),             Node(HNODE_TRANSFORM, 1, 5, 6), Node(HNODE_MESH, 1),
                      Node(HNODE_TRANSFORM, 2, 7, 8),  Node(HNODE_MESH, 2),            Node(HNODE_TRANSFORM, 3, 9, 10),
                      Node(HNODE_MESH, 3),             Node(HNODE_TRANSFORM, 4, 11),   Node(HNODE_MESH, 0)};
        AddAsset("four.hie", hie_WriteDescriptor(desc));
        return std::make_unique<THierarchy>("four.hie", "", "", "", "");
    }
};

TEST_F(HierarchyMeshTest, RadiusEnclosesEveryMeshSphereUnderTheNode)
{
    auto h = FourMeshes();
    const TMeshRecord* lit = h->m_ppMeshes[3];
    // Transform 3 moves this mesh farthest from the origin, so its sphere sets the result: the
    // distance of the moved centre plus the radius. Had the owner's matrix been applied, mesh 0
    // would have been about 100 away and decided it instead.
    const Vec3 litCentre{lit->centre[0] + 3.0f, lit->centre[1], lit->centre[2]};
    const float expected = litCentre.Length() + lit->radius;
    EXPECT_FLOAT_EQ(h->GetRadius(0), expected) << "the body owner's matrix is not applied";
    const TMeshRecord* square = h->m_ppMeshes[0];
    // Nodes 2 and 10 are the two transforms above mesh 0. One moves it by nothing and the other is
    // the body owner, so both give the bare radius of the square.
    EXPECT_FLOAT_EQ(h->GetRadius(2), square->radius);
    EXPECT_FLOAT_EQ(h->GetRadius(10), square->radius);
    const TMeshRecord* corner = h->m_ppMeshes[1];
    const Vec3 cornerCentre{corner->centre[0] + 1.0f, corner->centre[1], corner->centre[2]};
    // The matrix of the start node counts, but its siblings do not; otherwise the farther meshes 2
    // and 3 would raise the result.
    EXPECT_FLOAT_EQ(h->GetRadius(4), cornerCentre.Length() + corner->radius);
    EXPECT_EQ(h->m_RadiusMatrix.pos.x, 0.0f) << "the work matrix is restored after each transform";
}

TEST_F(HierarchyMeshTest, MeshColourMasksEveryVertexOfEveryType)
{
    auto h = FourMeshes();
    h->SetMeshColour(0xFFAABBCCu, 0xFF00FF00u);
    const uint32_t stored = 0xFF102030u;
    // Bits set in the mask come from the new colour and the rest stay as stored: 0xFF00BB00 |
    // 0x00100030 = 0xFF10BB30, so alpha and green change while red and blue remain.
    const uint32_t expected = (0xFFAABBCCu & 0xFF00FF00u) | (stored & ~0xFF00FF00u);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ContainsOnly(Colours(h->m_ppMeshes[i]), expected)) << "mesh " << i;
    // Type-3 records keep red in the third byte as well.
    EXPECT_EQ(Colours(h->m_ppMeshes[3])[0], expected);
}

TEST_F(HierarchyMeshTest, PackedColourAndAlphaChangeOnlyIndexedCornerMeshes)
{
    auto h = FourMeshes();
    // Replaces only the top byte: 0xFF102030 becomes 0x40102030.
    h->SetAlpha(0x40);
    EXPECT_TRUE(ContainsOnly(Colours(h->m_ppMeshes[1]), 0x40102030u));
    for (int i : {0, 2, 3})
        EXPECT_TRUE(ContainsOnly(Colours(h->m_ppMeshes[i]), 0xFF102030u)) << "mesh " << i;
    // With 0 as the second argument nothing of the stored colour survives, not even the alpha set
    // just above. In SetMeshColour a mask of 0 has the opposite effect and keeps every stored bit.
    h->SetPackedColour(0x00000001u, 0u);
    EXPECT_TRUE(ContainsOnly(Colours(h->m_ppMeshes[1]), 0x00000001u));
}

TEST_F(HierarchyMeshTest, ScaleMovesIndexedCornerPositionsAndEveryRadius)
{
    auto h = FourMeshes();
    // Scale() changes the radii in place, so the old values have to be kept for the comparison.
    float radii[4];
    for (int i = 0; i < 4; ++i)
        radii[i] = h->m_ppMeshes[i]->radius;
    const float square0 = DataFloat(h->m_ppMeshes[0], 4);
    EXPECT_FLOAT_EQ(h->Scale(2.0f), radii[3] * 2.0f) << "the last mesh's new radius";
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(h->m_ppMeshes[i]->radius, radii[i] * 2.0f);
    // Word 0 is the vertex count and each position takes 3 words, so word 4 is the x of vertex 1,
    // which was 2 before scaling.
    EXPECT_FLOAT_EQ(DataFloat(h->m_ppMeshes[1], 1 + 3), 4.0f) << "vertex 1 of the corner mesh, x";
    EXPECT_FLOAT_EQ(DataFloat(h->m_ppMeshes[0], 4), square0) << "polygon lists keep their positions";
}

TEST_F(HierarchyMeshTest, CopiesOwnTheirMeshesAndShareTheRest)
{
    auto master = FourMeshes();
    const int32_t live = THierarchy::GetLiveCount();
    {
        // The inner scope destroys the copy while the master is still in use, so the checks after
        // it can show what the copy's destructor left alone.
        THierarchy copy(*master);
        EXPECT_EQ(THierarchy::GetLiveCount(), live + 1);
        EXPECT_TRUE(copy.m_bInstance);
        EXPECT_EQ(copy.m_Name, "four.hie");
        EXPECT_EQ(copy.m_pNodes, master->m_pNodes);
        EXPECT_EQ(copy.m_pMatrices, master->m_pMatrices);
        EXPECT_EQ(copy.m_iMeshCount, 4);
        ASSERT_NE(copy.m_ppMeshes[1], nullptr);
        EXPECT_NE(copy.m_ppMeshes[1], master->m_ppMeshes[1]);
        EXPECT_EQ(std::memcmp(copy.m_ppMeshes[1], master->m_ppMeshes[1], size_t(m_pRender->GetMeshSize(master->m_ppMeshes[1]))), 0);
        for (int i : {0, 2, 3})
            EXPECT_EQ(copy.m_ppMeshes[i], nullptr) << "a mesh of size 0 is not copied";
        EXPECT_EQ(copy.GetTexture(0), master->GetTexture(0));
        // Slot lookup ignores case: the texture was loaded as "brick".
        EXPECT_EQ(copy.FindTextureSlot("BRICK"), 0);

        copy.SetAlpha(0x10);
        EXPECT_TRUE(ContainsOnly(Colours(copy.m_ppMeshes[1]), 0x10102030u));
        EXPECT_TRUE(ContainsOnly(Colours(master->m_ppMeshes[1]), 0xFF102030u)) << "the master's mesh is untouched";

        // Empty mesh slots are skipped when drawing, so of the five mesh nodes only the one for
        // mesh 1 draws.
        copy.Draw(0, VIS_INSIDE);
        ASSERT_EQ(m_pRender->draws.size(), 1u) << "only the copied mesh is drawn";
        EXPECT_EQ(m_pRender->draws[0].mesh, copy.m_ppMeshes[1]);
    }
    EXPECT_EQ(THierarchy::GetLiveCount(), live);
    EXPECT_TRUE(m_pRender->released.empty()) << "a copy releases none of the master's textures";
    // Drops the copy's draw so that the count below is the master's alone.
    m_pRender->draws.clear();
    master->Draw(0, VIS_INSIDE);
    // Four meshes give five draws because mesh 0 is used twice, under transform 0 and under the
    // body owner.
    EXPECT_EQ(m_pRender->draws.size(), 5u) << "the master is whole after its copy is gone";
}

TEST_F(HierarchyMeshTest, NodeFieldsAndMatricesByNodeNumber)
{
    auto h = FourMeshes();
    EXPECT_TRUE(h->IsTransformNode(2));
    EXPECT_FALSE(h->IsTransformNode(3));
    // A number past the last node is answered with false rather than treated as an error.
    EXPECT_FALSE(h->IsTransformNode(99));
    Mat34 m = Translation(5.0f, 6.0f, 7.0f);
    // The argument is a node number, not a matrix index: node 4 is the transform that refers to
    // matrix 1.
    h->SetNodeMatrix(4, m);
    EXPECT_EQ(h->m_pMatrices[1].pos.y, 6.0f);
    Mat34 out;
    h->GetNodeMatrix(&out, 4);
    EXPECT_EQ(out.pos.z, 7.0f);
    h->SetRenderFlags(0xFFFFFFFFu);
    // Only the bits in 0x180 are accepted; the others are dropped.
    EXPECT_EQ(h->m_RenderFlags, 0x180u);

    THierarchyNode node;
    const int32_t i = 3;
    EXPECT_EQ(node.AddField('I', 4, &i), 4);
    // Six bytes hold "wheel" with its terminator and round up to 8. The three fields take 4 + 8 +
    // 4 = 16 bytes and start at offsets 0, 4 and 12.
    EXPECT_EQ(node.AddField('S', 6, "wheel"), 8);
    EXPECT_EQ(node.AddField('F', 3, "ab"), 4) << "sizes round up to whole words";
    EXPECT_EQ(node.m_iDataSize, 16);
    EXPECT_EQ(node.m_pFieldOffsets[2], 12);
    EXPECT_EQ(node.GetFieldInt(0), 3);
    EXPECT_STREQ(node.GetFieldText(1), "wheel");
    // Field 0 was added as 'I', so asking for it as text gives null instead of a pointer to its
    // bytes.
    EXPECT_EQ(node.GetFieldText(0), nullptr);
    EXPECT_EQ(node.GetFieldInt(7), 0) << "a missing field reads as 0";
}
